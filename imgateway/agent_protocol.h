#pragma once

// The instant-messaging gateway's binary message set: one message per frame, an 8-byte
// header (message id, frame length, both 32-bit little-endian) and the message's fields.
// Every message can be written and read, also those the program only sends, only receives
// or never uses. Texts are UTF-8 in 8-bit strings; codes are kept in their in-memory
// numbering (imgateway/agent_codes.h).
//
// Frames never exceed 65,535 bytes: the reader refuses a longer one as soon as its header
// is there, and no writer produces one (a buddy list is split into several frames of whole
// entries; a message that cannot fit is refused). Texts cut to a field's cap are cut after
// the last whole UTF-8 character that fits, so the other side never sees half a character.
//
// The codec keeps no state: readers and writers touch only their arguments and constant
// tables, so any thread may use them.

#include "imgateway/agent_codes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::AgentProtocol {

using Bytes = std::vector<std::uint8_t>;

// The largest frame any reader accepts and any writer produces.
inline constexpr std::size_t kMaxFrameLength = 0xFFFF;
inline constexpr std::size_t kHeaderLength = 8;
// The request cookie of an instance opened only for property questions.
inline constexpr std::uint32_t PropertyInstanceFlag = 0x80000000u;

// Wire ids.
enum MessageId : std::uint32_t {
    IdPing = 0x0001,
    IdAuthorize = 0x0101,
    IdAuthorizeResponse = 0x0102,
    IdGetAvailableProtocols = 0x0103,
    IdGetAvailableProtocolsResponse = 0x0104,
    IdGetProtocolStatusBitmap = 0x0105,
    IdGetProtocolStatusBitmapResponse = 0x0106,
    IdCreateProtocolInstance = 0x0107,
    IdCreateProtocolInstanceResponse = 0x0108,
    IdGetProtocolLinks = 0x0109,
    IdGetProtocolLinksResponse = 0x0110,
    IdGetProtocolStatusBitmapMd5 = 0x0111,
    IdIMUnknownInstance = 0x0201,
    IdIMDestroyInstance = 0x0202,
    IdIMInstanceDestroyed = 0x0203,
    IdIMConnectionStatus = 0x0211,
    IdIMSignOn = 0x0212,
    IdIMTxtMessage = 0x0213,
    IdIMChangeStatus = 0x0214,
    IdIMNotifyList = 0x0215,
    IdIMAddBuddyList = 0x0216,
    IdIMRemoveBuddyList = 0x0217,
    IdIMBlockBuddyList = 0x0218,
    IdIMUnblockBuddyList = 0x0219,
    IdIMImportRizerods = 0x0220,
    IdIMImportRizerodsReply = 0x0221,
    IdIMSearchRizerods = 0x0222,
    IdIMSearchRizerodsResult = 0x0223,
    IdIMGetRizerodAvatar = 0x0224,
    IdIMGetRizerodAvatarResult = 0x0225,
    IdIMGetProtocolProperty = 0x0301,
    IdIMProtocolProperty = 0x0302,
    IdIMFileSend = 0x0401,
    IdIMFileSessionState = 0x0402,
    IdIMFileBuffer = 0x0403,
    IdIMFileIncoming = 0x0404,
    IdIMFileIncomingAccept = 0x0405,
    IdIMFileIncomingReject = 0x0406,
};

// In-memory kind codes: the session dispatches on these, never on the wire id.
enum MessageKind : int {
    KindUnknown = 0,
    KindPing = 1,
    KindAuthorize = 2,
    KindAuthorizeResponse = 3,
    KindGetAvailableProtocols = 4,
    KindGetAvailableProtocolsResponse = 5,
    KindGetProtocolStatusBitmap = 6,
    KindGetProtocolStatusBitmapResponse = 7,
    KindGetProtocolLinks = 8,
    KindGetProtocolLinksResponse = 9,
    KindCreateProtocolInstance = 10,
    KindCreateProtocolInstanceResponse = 11,
    KindGetProtocolStatusBitmapMd5 = 12,
    KindIMUnknownInstance = 13,
    KindIMDestroyInstance = 14,
    KindIMInstanceDestroyed = 15,
    KindIMConnectionStatus = 16,
    KindIMSignOn = 17,
    KindIMTxtMessage = 18,
    KindIMChangeStatus = 19,
    KindIMNotifyList = 20,
    KindIMAddBuddyList = 21,
    KindIMRemoveBuddyList = 22,
    KindIMBlockBuddyList = 23,
    KindIMUnblockBuddyList = 24,
    KindIMImportRizerods = 25,
    KindIMImportRizerodsReply = 26,
    KindIMSearchRizerods = 27,
    KindIMSearchRizerodsResult = 28,
    KindIMGetRizerodAvatar = 29,
    KindIMGetRizerodAvatarResult = 30,
    KindIMGetProtocolProperty = 31,
    KindIMProtocolProperty = 32,
    KindIMFileSend = 33,
    KindIMFileSessionState = 34,
    KindIMFileBuffer = 35,
    KindIMFileIncoming = 36,
    KindIMFileIncomingAccept = 37,
    KindIMFileIncomingReject = 38,
};

class APHeader
{
public:
    explicit APHeader(int messageKind) : kind(messageKind) {}
    virtual ~APHeader() = default;
    // Appends the message's frame (several for a long text or a long buddy list) to `out`,
    // passed empty. False when the message cannot be written; `out` then holds nothing
    // usable.
    virtual bool Serialize(Bytes& out) const = 0;

    const int kind;
};

using APMessagePtr = std::shared_ptr<APHeader>;

// One whole frame off the front of `buffer`, which is not changed. True with a message:
// `consumed` bytes (the frame length) were read. True without one: more bytes are needed.
// False: wrong data, nothing consumed.
bool ParseAgentPacket(std::span<const std::uint8_t> buffer, APMessagePtr& message,
                      std::size_t& consumed);
bool ParseAgentPacket(std::string_view buffer, APMessagePtr& message, std::size_t& consumed);

// A frame whose id is not in the table: read and dropped, writes nothing.
class APUnknown final : public APHeader
{
public:
    APUnknown() : APHeader(KindUnknown) {}
    bool Serialize(Bytes& out) const override;
};

class APIMBase : public APHeader
{
public:
    APIMBase(int messageKind, std::uint32_t instance) : APHeader(messageKind), instanceId(instance)
    {
    }
    std::uint32_t instanceId;
};

// --- keep-alive, authorization, networks ----------------------------------------------------

class APPing final : public APHeader
{
public:
    APPing() : APHeader(KindPing) {}
    bool Serialize(Bytes& out) const override;
};

class APAuthorize final : public APHeader
{
public:
    APAuthorize(std::uint32_t t1 = 0, std::uint32_t t2 = 0, std::uint16_t m = 3,
                std::string user = {})
        : APHeader(KindAuthorize), ticket1(t1), ticket2(t2), marker(m), userId(std::move(user))
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t ticket1;
    std::uint32_t ticket2;
    std::uint16_t marker;
    std::string userId;
};

class APAuthorizeResponse final : public APHeader
{
public:
    explicit APAuthorizeResponse(int r = 0) : APHeader(KindAuthorizeResponse), result(r) {}
    bool Serialize(Bytes& out) const override;
    int result;
};

class APGetAvailableProtocols final : public APHeader
{
public:
    APGetAvailableProtocols() : APHeader(KindGetAvailableProtocols) {}
    bool Serialize(Bytes& out) const override;
};

struct ProtocolEntry
{
    ProtocolEntry(std::uint32_t id = 0, std::string text = {})
        : networkId(id), name(std::move(text))
    {
    }
    bool operator==(const ProtocolEntry&) const = default;
    std::uint32_t networkId;
    std::string name;
};

class APGetAvailableProtocolsResponse final : public APHeader
{
public:
    explicit APGetAvailableProtocolsResponse(std::vector<ProtocolEntry> list = {})
        : APHeader(KindGetAvailableProtocolsResponse), protocols(std::move(list))
    {
    }
    bool Serialize(Bytes& out) const override;
    std::vector<ProtocolEntry> protocols;
};

class APGetProtocolStatusBitmap final : public APHeader
{
public:
    explicit APGetProtocolStatusBitmap(std::uint32_t id = 0)
        : APHeader(KindGetProtocolStatusBitmap), networkId(id)
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t networkId;
};

class APGetProtocolStatusBitmapResponse final : public APHeader
{
public:
    APGetProtocolStatusBitmapResponse(std::uint32_t id = 0, Bytes image = {})
        : APHeader(KindGetProtocolStatusBitmapResponse), networkId(id), bitmap(std::move(image))
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t networkId;
    Bytes bitmap;
};

class APGetProtocolStatusBitmapMd5 final : public APHeader
{
public:
    APGetProtocolStatusBitmapMd5(std::uint32_t id = 0, std::string digest = {})
        : APHeader(KindGetProtocolStatusBitmapMd5), networkId(id), md5(std::move(digest))
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t networkId;
    std::string md5;
};

class APGetProtocolLinks final : public APHeader
{
public:
    explicit APGetProtocolLinks(std::uint32_t id = 0)
        : APHeader(KindGetProtocolLinks), networkId(id)
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t networkId;
};

class APGetProtocolLinksResponse final : public APHeader
{
public:
    APGetProtocolLinksResponse(std::uint32_t id = 0, std::string first = {},
                               std::string second = {})
        : APHeader(KindGetProtocolLinksResponse), networkId(id), firstLink(std::move(first)),
          secondLink(std::move(second))
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t networkId;
    std::string firstLink;
    std::string secondLink;
};

// --- instances -------------------------------------------------------------------------------

class APCreateProtocolInstance final : public APHeader
{
public:
    APCreateProtocolInstance(std::uint32_t id = 0, std::uint32_t cookie = 0,
                             std::string accountLogin = {}, std::string accountPassword = {})
        : APHeader(KindCreateProtocolInstance), networkId(id), requestCookie(cookie),
          login(std::move(accountLogin)), password(std::move(accountPassword))
    {
    }
    // Refused, never cut: a login over 128 or a password over 64 bytes.
    bool Serialize(Bytes& out) const override;
    std::uint32_t networkId;
    std::uint32_t requestCookie;
    std::string login;
    std::string password;
};

class APCreateProtocolInstanceResponse final : public APHeader
{
public:
    APCreateProtocolInstanceResponse(std::uint32_t instance = 0, std::uint32_t cookie = 0)
        : APHeader(KindCreateProtocolInstanceResponse), instanceId(instance), requestCookie(cookie)
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t instanceId;
    std::uint32_t requestCookie;
};

class APIMUnknownInstance final : public APIMBase
{
public:
    explicit APIMUnknownInstance(std::uint32_t instance = 0)
        : APIMBase(KindIMUnknownInstance, instance)
    {
    }
    bool Serialize(Bytes& out) const override;
};

class APIMDestroyInstance final : public APIMBase
{
public:
    explicit APIMDestroyInstance(std::uint32_t instance = 0)
        : APIMBase(KindIMDestroyInstance, instance)
    {
    }
    bool Serialize(Bytes& out) const override;
};

class APIMInstanceDestroyed final : public APIMBase
{
public:
    explicit APIMInstanceDestroyed(std::uint32_t instance = 0)
        : APIMBase(KindIMInstanceDestroyed, instance)
    {
    }
    bool Serialize(Bytes& out) const override;
};

class APIMConnectionStatus final : public APIMBase
{
public:
    APIMConnectionStatus(std::uint32_t instance = 0, int status = StatusSignedOn)
        : APIMBase(KindIMConnectionStatus, instance), connectionStatus(status)
    {
    }
    bool Serialize(Bytes& out) const override;
    int connectionStatus;
};

class APIMSignOn final : public APIMBase
{
public:
    APIMSignOn(std::uint32_t instance = 0, int s = GatewayStatusOnline, std::string text = {})
        : APIMBase(KindIMSignOn, instance), status(s), statusText(std::move(text))
    {
    }
    bool Serialize(Bytes& out) const override;
    int status;
    std::string statusText;
};

class APIMChangeStatus final : public APIMBase
{
public:
    APIMChangeStatus(std::uint32_t instance = 0, int s = GatewayStatusOnline, std::string text = {})
        : APIMBase(KindIMChangeStatus, instance), status(s), statusText(std::move(text))
    {
    }
    bool Serialize(Bytes& out) const override;
    int status;
    std::string statusText;
};

class APIMGetProtocolProperty final : public APIMBase
{
public:
    APIMGetProtocolProperty(std::uint32_t instance = 0, std::string name = {})
        : APIMBase(KindIMGetProtocolProperty, instance), propertyName(std::move(name))
    {
    }
    bool Serialize(Bytes& out) const override;
    std::string propertyName;
};

class APIMProtocolProperty final : public APIMBase
{
public:
    APIMProtocolProperty(std::uint32_t instance = 0, bool isFound = false, bool second = false,
                         std::string name = {}, std::string value = {})
        : APIMBase(KindIMProtocolProperty, instance), found(isFound), secondFlag(second),
          propertyName(std::move(name)), propertyValue(std::move(value))
    {
    }
    bool Serialize(Bytes& out) const override;
    bool found;
    bool secondFlag;
    std::string propertyName;
    std::string propertyValue;
};

// --- contacts and buddy lists ---------------------------------------------------------------

struct BuddyStatus
{
    BuddyStatus(std::string id = {}, int s = GatewayStatusOnline, std::string text = {})
        : rizerodId(std::move(id)), status(s), statusText(std::move(text))
    {
    }
    bool operator==(const BuddyStatus&) const = default;
    std::string rizerodId;
    int status;
    std::string statusText;
};

class APIMNotifyList final : public APIMBase
{
public:
    APIMNotifyList(std::uint32_t instance = 0, std::vector<BuddyStatus> list = {})
        : APIMBase(KindIMNotifyList, instance), buddies(std::move(list))
    {
    }
    // Refused when a status has no wire code or the entries do not fit one frame.
    bool Serialize(Bytes& out) const override;
    std::vector<BuddyStatus> buddies;
};

// The four buddy-list messages: a list of contact ids. A list too long for one frame is
// written as several frames of whole entries.
class APIMBuddyList : public APIMBase
{
public:
    APIMBuddyList(int messageKind, std::uint32_t wireId, std::uint32_t instance,
                  std::vector<std::string> ids)
        : APIMBase(messageKind, instance), rizerodIds(std::move(ids)), m_wireId(wireId)
    {
    }
    bool Serialize(Bytes& out) const override;
    std::vector<std::string> rizerodIds;

private:
    std::uint32_t m_wireId;
};

class APIMAddBuddyList final : public APIMBuddyList
{
public:
    APIMAddBuddyList(std::uint32_t instance = 0, std::vector<std::string> ids = {})
        : APIMBuddyList(KindIMAddBuddyList, IdIMAddBuddyList, instance, std::move(ids))
    {
    }
};

class APIMRemoveBuddyList final : public APIMBuddyList
{
public:
    APIMRemoveBuddyList(std::uint32_t instance = 0, std::vector<std::string> ids = {})
        : APIMBuddyList(KindIMRemoveBuddyList, IdIMRemoveBuddyList, instance, std::move(ids))
    {
    }
};

class APIMBlockBuddyList final : public APIMBuddyList
{
public:
    APIMBlockBuddyList(std::uint32_t instance = 0, std::vector<std::string> ids = {})
        : APIMBuddyList(KindIMBlockBuddyList, IdIMBlockBuddyList, instance, std::move(ids))
    {
    }
};

class APIMUnblockBuddyList final : public APIMBuddyList
{
public:
    APIMUnblockBuddyList(std::uint32_t instance = 0, std::vector<std::string> ids = {})
        : APIMBuddyList(KindIMUnblockBuddyList, IdIMUnblockBuddyList, instance, std::move(ids))
    {
    }
};

class APIMImportRizerods final : public APIMBase
{
public:
    explicit APIMImportRizerods(std::uint32_t instance = 0)
        : APIMBase(KindIMImportRizerods, instance)
    {
    }
    bool Serialize(Bytes& out) const override;
};

struct ImportedRizerod
{
    ImportedRizerod(std::string id = {}, std::string first = {}, std::string last = {},
                    std::string nick = {}, std::string display = {}, std::string mobilePhone = {},
                    std::string mail = {}, std::vector<std::string> groupNames = {})
        : rizerodId(std::move(id)), firstName(std::move(first)), lastName(std::move(last)),
          nickname(std::move(nick)), displayName(std::move(display)),
          mobile(std::move(mobilePhone)), email(std::move(mail)), groups(std::move(groupNames))
    {
    }
    bool operator==(const ImportedRizerod&) const = default;
    std::string rizerodId;
    std::string firstName;
    std::string lastName;
    std::string nickname;
    std::string displayName;
    std::string mobile;
    std::string email;
    std::vector<std::string> groups;
};

class APIMImportRizerodsReply final : public APIMBase
{
public:
    APIMImportRizerodsReply(std::uint32_t instance = 0, bool ok = false,
                            std::vector<ImportedRizerod> list = {})
        : APIMBase(KindIMImportRizerodsReply, instance), succeeded(ok), contacts(std::move(list))
    {
    }
    // Refused when the entries do not fit one frame.
    bool Serialize(Bytes& out) const override;
    bool succeeded;
    std::vector<ImportedRizerod> contacts;
};

class APIMSearchRizerods final : public APIMBase
{
public:
    APIMSearchRizerods(std::uint32_t instance = 0, std::uint32_t searchKindValue = 1,
                       std::uint32_t number = 0, std::vector<std::string> texts = {},
                       bool flag = false)
        : APIMBase(KindIMSearchRizerods, instance), searchKind(searchKindValue),
          searchNumber(number), searchFlag(flag)
    {
        for (std::size_t i = 0; i < texts.size() && i < 8; ++i)
            searchText[i] = std::move(texts[i]);
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t searchKind;
    std::uint32_t searchNumber;
    // searchText1 .. searchText8.
    std::string searchText[8];
    bool searchFlag;
};

struct FoundRizerod
{
    FoundRizerod(std::string id = {}, std::string first = {}, std::string last = {},
                 std::string nick = {}, std::string display = {}, std::string mobilePhone = {},
                 std::string mail = {}, int code = 0)
        : rizerodId(std::move(id)), firstName(std::move(first)), lastName(std::move(last)),
          nickname(std::move(nick)), displayName(std::move(display)),
          mobile(std::move(mobilePhone)), email(std::move(mail)), foundCode(code)
    {
    }
    bool operator==(const FoundRizerod&) const = default;
    std::string rizerodId;
    std::string firstName;
    std::string lastName;
    std::string nickname;
    std::string displayName;
    std::string mobile;
    std::string email;
    int foundCode;
};

class APIMSearchRizerodsResult final : public APIMBase
{
public:
    APIMSearchRizerodsResult(std::uint32_t instance = 0, bool ok = false, std::string header = {},
                             std::vector<FoundRizerod> list = {})
        : APIMBase(KindIMSearchRizerodsResult, instance), succeeded(ok),
          headerText(std::move(header)), results(std::move(list))
    {
    }
    // Refused when the entries do not fit one frame.
    bool Serialize(Bytes& out) const override;
    bool succeeded;
    std::string headerText;
    std::vector<FoundRizerod> results;
};

// --- texts, avatars, file transfer ------------------------------------------------------------

class APIMTxtMessage final : public APIMBase
{
public:
    APIMTxtMessage(std::uint32_t instance = 0, std::string id = {}, std::string body = {},
                   std::uint32_t time = 0, bool timed = false)
        : APIMBase(KindIMTxtMessage, instance), rizerodId(std::move(id)), text(std::move(body)),
          timestamp(time), hasTimestamp(timed)
    {
    }
    // One frame per piece of at most 49,999 bytes; an empty text writes nothing; a contact
    // id over 128 bytes is refused.
    bool Serialize(Bytes& out) const override;
    std::string rizerodId;
    std::string text;
    std::uint32_t timestamp;
    bool hasTimestamp;
};

class APIMGetRizerodAvatar final : public APIMBase
{
public:
    APIMGetRizerodAvatar(std::uint32_t instance = 0, std::string id = {}, std::string second = {})
        : APIMBase(KindIMGetRizerodAvatar, instance), rizerodId(std::move(id)),
          secondText(std::move(second))
    {
    }
    bool Serialize(Bytes& out) const override;
    std::string rizerodId;
    std::string secondText;
};

class APIMGetRizerodAvatarResult final : public APIMBase
{
public:
    APIMGetRizerodAvatarResult(std::uint32_t instance = 0, std::string id = {},
                               std::string second = {}, std::string third = {}, Bytes data = {})
        : APIMBase(KindIMGetRizerodAvatarResult, instance), rizerodId(std::move(id)),
          secondText(std::move(second)), thirdText(std::move(third)), avatarData(std::move(data))
    {
    }
    // Refused when the frame would exceed the frame limit.
    bool Serialize(Bytes& out) const override;
    std::string rizerodId;
    std::string secondText;
    std::string thirdText;
    Bytes avatarData;
};

// APIMFileSend and APIMFileIncoming share one layout.
class APIMFileOffer : public APIMBase
{
public:
    APIMFileOffer(int messageKind, std::uint32_t wireId, std::uint32_t instance,
                  std::uint32_t transfer, std::uint32_t n1, std::uint32_t n2, std::string id,
                  std::string second, std::string third)
        : APIMBase(messageKind, instance), transferId(transfer), number1(n1), number2(n2),
          rizerodId(std::move(id)), secondText(std::move(second)), thirdText(std::move(third)),
          m_wireId(wireId)
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t transferId;
    std::uint32_t number1;
    std::uint32_t number2;
    std::string rizerodId;
    std::string secondText;
    std::string thirdText;

private:
    std::uint32_t m_wireId;
};

class APIMFileSend final : public APIMFileOffer
{
public:
    APIMFileSend(std::uint32_t instance = 0, std::uint32_t transfer = 0, std::uint32_t n1 = 0,
                 std::uint32_t n2 = 0, std::string id = {}, std::string second = {},
                 std::string third = {})
        : APIMFileOffer(KindIMFileSend, IdIMFileSend, instance, transfer, n1, n2, std::move(id),
                        std::move(second), std::move(third))
    {
    }
};

class APIMFileIncoming final : public APIMFileOffer
{
public:
    APIMFileIncoming(std::uint32_t instance = 0, std::uint32_t transfer = 0, std::uint32_t n1 = 0,
                     std::uint32_t n2 = 0, std::string id = {}, std::string second = {},
                     std::string third = {})
        : APIMFileOffer(KindIMFileIncoming, IdIMFileIncoming, instance, transfer, n1, n2,
                        std::move(id), std::move(second), std::move(third))
    {
    }
};

class APIMFileSessionState final : public APIMBase
{
public:
    APIMFileSessionState(std::uint32_t instance = 0, std::uint32_t transfer = 0, bool flag = false,
                         int state = 0, std::uint32_t n1 = 0, std::uint32_t n2 = 0)
        : APIMBase(KindIMFileSessionState, instance), transferId(transfer), stateFlag(flag),
          fileState(state), number1(n1), number2(n2)
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t transferId;
    bool stateFlag;
    int fileState;
    std::uint32_t number1;
    std::uint32_t number2;
};

class APIMFileBuffer final : public APIMBase
{
public:
    APIMFileBuffer(std::uint32_t instance = 0, std::uint32_t transfer = 0, Bytes bytes = {})
        : APIMBase(KindIMFileBuffer, instance), transferId(transfer), data(std::move(bytes))
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t transferId;
    Bytes data;
};

class APIMFileIncomingAccept final : public APIMBase
{
public:
    APIMFileIncomingAccept(std::uint32_t instance = 0, std::uint32_t transfer = 0,
                           std::uint32_t n1 = 0, std::uint32_t n2 = 0)
        : APIMBase(KindIMFileIncomingAccept, instance), transferId(transfer), number1(n1),
          number2(n2)
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t transferId;
    std::uint32_t number1;
    std::uint32_t number2;
};

class APIMFileIncomingReject final : public APIMBase
{
public:
    APIMFileIncomingReject(std::uint32_t instance = 0, std::uint32_t transfer = 0,
                           std::string second = {})
        : APIMBase(KindIMFileIncomingReject, instance), transferId(transfer),
          secondText(std::move(second))
    {
    }
    bool Serialize(Bytes& out) const override;
    std::uint32_t transferId;
    std::string secondText;
};

// The bytes of a text as a writer copies them into a field of `cap` (NUL included): up to
// the first NUL, cut after the last whole UTF-8 character within cap - 1 bytes. Bytes that
// are not UTF-8 are cut by bytes.
std::string_view CutText(std::string_view text, std::size_t cap);

// The class name of a kind code ("APAuthorize"), for logs; "APUnknown" for any other.
const char* KindName(int kind);

} // namespace vexlo::AgentProtocol
