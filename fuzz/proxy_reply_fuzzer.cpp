// Any bytes, cut into any pieces, as an HTTP proxy's reply to CONNECT. The outcome must not
// depend on how the reply was cut, and an accepted reply must split exactly into its header
// and the bytes that follow it.
//
// Input: one byte n (taken modulo 17), n cut positions of two bytes each, then the reply.

#include "server/proxy_reply.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using vexlo::ProxyReply;
    if (size == 0)
        return 0;
    const std::size_t cutCount = data[0] % 17;
    std::size_t offset = 1;
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < cutCount && offset + 2 <= size; ++i, offset += 2)
        cuts.push_back(static_cast<std::size_t>(data[offset]) << 8 | data[offset + 1]);
    const std::string reply(reinterpret_cast<const char*>(data) + offset, size - offset);
    for (std::size_t& cut : cuts)
        cut = std::min(cut, reply.size());
    std::sort(cuts.begin(), cuts.end());

    ProxyReply whole;
    whole.Feed(reply);
    const std::string wholeRemainder = whole.TakeRemainder();

    ProxyReply pieces;
    std::string piecesRemainder;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t end = i < cuts.size() ? cuts[i] : reply.size();
        pieces.Feed(std::string_view(reply).substr(start, end - start));
        piecesRemainder += pieces.TakeRemainder();
        start = end;
    }

    Check(whole.GetOutcome() == pieces.GetOutcome());
    Check(whole.GetStatus() == pieces.GetStatus());
    Check(whole.GetHeader() == pieces.GetHeader());
    Check(wholeRemainder == piecesRemainder);
    Check(whole.GetHeader().size() <= ProxyReply::kMaxHeaderSize);

    switch (whole.GetOutcome()) {
    case ProxyReply::Outcome::Accepted: {
        Check(whole.GetStatus() >= 200 && whole.GetStatus() <= 299);
        Check(std::string(whole.GetHeader()) + wholeRemainder == reply);
        const std::string_view header = whole.GetHeader();
        Check(header.size() >= 2 && header.back() == '\n');
        break;
    }
    case ProxyReply::Outcome::Refused:
        Check(whole.GetStatus() >= 100 && (whole.GetStatus() < 200 || whole.GetStatus() > 299));
        Check(wholeRemainder.empty());
        break;
    case ProxyReply::Outcome::Incomplete:
    case ProxyReply::Outcome::Malformed:
        Check(wholeRemainder.empty());
        break;
    }
    return 0;
}
