#pragma once

// What the session observer hands to a network's plug-in with a posted command. Each payload
// is allocated by the observer and belongs to the plug-in once the command is posted: the
// plug-in's command handler deletes it (as a ProxyIMPayload, whose destructor is virtual).

#include "imgateway/proxy_im_session_observer.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlo {

// How many payloads exist; a diagnostic, as CountLiveHostCommandRecords is for records:
// payloads in flight, or leaked.
inline std::atomic<long>& LiveProxyIMPayloads()
{
    static std::atomic<long> count{0};
    return count;
}
inline long CountLiveProxyIMPayloads()
{
    return LiveProxyIMPayloads().load();
}

struct ProxyIMPayload
{
    ProxyIMPayload() { ++LiveProxyIMPayloads(); }
    ProxyIMPayload(const ProxyIMPayload&) { ++LiveProxyIMPayloads(); }
    ProxyIMPayload& operator=(const ProxyIMPayload&) = default;
    virtual ~ProxyIMPayload() { --LiveProxyIMPayloads(); }
};

struct ProxyIMLinksPayload final : ProxyIMPayload
{
    std::u16string firstLink;
    std::u16string secondLink;
};

struct ProxyIMTextPayload final : ProxyIMPayload
{
    std::u16string senderId;
    std::u16string text;
    std::int64_t time = 0; // seconds since 1970
};

struct ProxyIMBuddyStatusPayload final : ProxyIMPayload
{
    std::vector<ProxyIMBuddyStatus> buddies;
};

struct ProxyIMImportedPayload final : ProxyIMPayload
{
    bool succeeded = false;
    std::vector<ProxyIMImportedRizerod> contacts;
};

struct ProxyIMFoundPayload final : ProxyIMPayload
{
    bool succeeded = false;
    std::vector<ProxyIMFoundRizerod> contacts;
    // The search answered (ProxyIMSession::StartSearch); 0 before any.
    std::uint32_t search = 0;
    ProxyIMSearchState state = ProxyIMSearchState::Ended;
};

struct ProxyIMStatusImagesPayload final : ProxyIMPayload
{
    std::vector<std::uint8_t> bitmap; // the BMP strip as the gateway sent it
};

// Frees a payload a posted command carried; null does nothing.
inline void FreeProxyIMPayload(std::uintptr_t data)
{
    delete reinterpret_cast<ProxyIMPayload*>(data);
}

} // namespace vexlo
