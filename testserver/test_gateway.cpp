/*
 * Plays a TLS messaging gateway for tests: it accepts clients, answers their frames from a
 * scripted world or from rules, and lets a test push, delay, stall or cut traffic. AcceptLoop
 * gives each connection a thread running Serve, which owns the socket, parses incoming frames and
 * passes them to OnMessage. OnMessage picks a rule or falls back to Play, and the answers go
 * through Queue to the connection's timed outgoing list, which Serve drains. Connections, rules,
 * world and received messages are shared under m_mutex, and m_changed wakes the waiting test
 * calls. Start must succeed before addresses are handed out, and Stop joins the threads before it
 * frees the TLS context.
 */
#include "testserver/test_gateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

namespace vexlo::testserver {

using namespace AgentProtocol;

namespace {

using Clock = std::chrono::steady_clock;

// Counted from the start of the connection's thread, not from the last byte received.
constexpr int kHandshakeTimeoutMs = 10000;
// The longest single wait in Serve. Notifying m_changed does not wake a thread in poll, so a
// pushed frame or a Drop may take up to this long to be noticed.
constexpr int kTickMs = 10;
// The pause between the bytes of a frame written byte by byte.
constexpr auto kBytePause = std::chrono::milliseconds(3);
// A buddy answers a text after this long.
constexpr Milliseconds kAnswerDelay(800);
// Buddy statuses per notice, well within one frame.
constexpr std::size_t kStatusesPerNotice = 150;

// Keeps the other flags of the descriptor by reading them first and adding the one bit.
void SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writing to a connection the peer has closed raises SIGPIPE, which by default ends the whole test
// process. Blocked on the thread that writes, the same write fails with an error that Serve can
// handle.
void BlockSigpipeOnThisThread()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// Takes the oldest entry of the calling thread's error queue and drops the others, so they do not
// show up in a later call. The queue may be empty, for instance when a handshake merely ran out of
// time.
std::string OpenSslError()
{
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 0x7F are where char is signed.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Just the haystack is lowered here, so the caller must pass a needle that is lower case already.
// An empty needle is found in any text.
bool Contains(const std::string& haystack, const std::string& lowerNeedle)
{
    return Lower(haystack).find(lowerNeedle) != std::string::npos;
}

std::string Quote(const std::string& text)
{
    // Outside text in a log line: printable ASCII as is, everything else escaped.
    std::string out = "\"";
    // Works on bytes, not characters: a line feed becomes \x0A, a double quote \x22, and a
    // two-byte UTF-8 letter two escapes. A log entry therefore stays on one line.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Room for the four characters of an escape such as \x0A and the closing zero.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out + "\"";
}

// Keeps empty parts, so positions stay meaningful: "a^^b" gives "a", "" and "b". Empty text gives
// one empty part, so the result has at least one element.
std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // For the last part end is npos, and end - start is then larger than what is left; substr
        // cuts it to the rest of the text.
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Cuts at the first blank and skips further blanks before the rest: "5  bob pw" gives "5" and "bob
// pw". Both results are views into the caller's text and must not outlive it. Without a blank the
// rest is empty.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text)
{
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return {text, {}};
    std::string_view rest = text.substr(blank + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    return {text.substr(0, blank), rest};
}

// Accepts the text only if all of it is a decimal number: "12x", "-1", empty text and values
// beyond 64 bits are refused. On "12x" the value has already been overwritten with 12, so callers
// must read it only after true.
bool ParseNumber(std::string_view text, std::uint64_t* value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

// The words must match exactly, in lower case. On an unknown word the status is left untouched.
bool ParseStatus(std::string_view word, int* status)
{
    static const std::pair<std::string_view, int> names[] = {
        {"online", GatewayStatusOnline},
        {"away", GatewayStatusAway},
        {"shown-offline", GatewayStatusShownOffline},
        {"invisible", GatewayStatusInvisible},
        {"offline", GatewayStatusOffline},
    };
    for (const auto& [name, value] : names) {
        if (word == name) {
            *status = value;
            return true;
        }
    }
    return false;
}

std::uint32_t Now()
{
    return static_cast<std::uint32_t>(std::time(nullptr));
}

} // namespace

// Pairs the wire bytes of a message with its log text. If the message cannot be serialized the
// bytes are left empty, and Queue drops such a send along with its delay and description.
GatewaySend Frames(const APHeader& message, Milliseconds delay)
{
    GatewaySend send;
    send.delay = delay;
    if (!message.Serialize(send.bytes))
        send.bytes.clear();
    send.description = DescribeMessage(message);
    return send;
}

// The first cast that matches decides the details, so a class derived from another one in this
// chain has to be tested before its base. Kinds without a branch show their name alone. The
// tickets of an authorization and the password of an instance are not written to the text.
std::string DescribeMessage(const APHeader& message)
{
    std::string text = KindName(message.kind);
    // Stands apart from the chain below because it applies to the instance messages as a group:
    // they get the number first and their own details after it.
    if (auto* m = dynamic_cast<const APIMBase*>(&message))
        text += " instance=" + std::to_string(m->instanceId);
    if (auto* m = dynamic_cast<const APAuthorize*>(&message)) {
        text += " user=" + Quote(m->userId);
    } else if (auto* m = dynamic_cast<const APAuthorizeResponse*>(&message)) {
        text += " result=" + std::to_string(m->result);
    } else if (auto* m = dynamic_cast<const APGetAvailableProtocolsResponse*>(&message)) {
        for (const ProtocolEntry& entry : m->protocols)
            text += " " + std::to_string(entry.networkId) + "=" + Quote(entry.name);
    } else if (auto* m = dynamic_cast<const APGetProtocolStatusBitmap*>(&message)) {
        text += " network=" + std::to_string(m->networkId);
    } else if (auto* m = dynamic_cast<const APGetProtocolStatusBitmapMd5*>(&message)) {
        text += " network=" + std::to_string(m->networkId) + " md5=" + Quote(m->md5);
    } else if (auto* m = dynamic_cast<const APGetProtocolStatusBitmapResponse*>(&message)) {
        text += " network=" + std::to_string(m->networkId) +
                " bytes=" + std::to_string(m->bitmap.size());
    } else if (auto* m = dynamic_cast<const APGetProtocolLinks*>(&message)) {
        text += " network=" + std::to_string(m->networkId);
    } else if (auto* m = dynamic_cast<const APGetProtocolLinksResponse*>(&message)) {
        text += " network=" + std::to_string(m->networkId) + " " + Quote(m->firstLink) + " " +
                Quote(m->secondLink);
    } else if (auto* m = dynamic_cast<const APCreateProtocolInstance*>(&message)) {
        text += " network=" + std::to_string(m->networkId) +
                " cookie=" + std::to_string(m->requestCookie) + " login=" + Quote(m->login);
    } else if (auto* m = dynamic_cast<const APCreateProtocolInstanceResponse*>(&message)) {
        text += " instance=" + std::to_string(m->instanceId) +
                " cookie=" + std::to_string(m->requestCookie);
    } else if (auto* m = dynamic_cast<const APIMConnectionStatus*>(&message)) {
        text += " status=" + std::to_string(m->connectionStatus);
    } else if (auto* m = dynamic_cast<const APIMSignOn*>(&message)) {
        text += " status=" + std::to_string(m->status) + " " + Quote(m->statusText);
    } else if (auto* m = dynamic_cast<const APIMChangeStatus*>(&message)) {
        text += " status=" + std::to_string(m->status) + " " + Quote(m->statusText);
    } else if (auto* m = dynamic_cast<const APIMTxtMessage*>(&message)) {
        text += " contact=" + Quote(m->rizerodId) + " text=" + Quote(m->text);
    } else if (auto* m = dynamic_cast<const APIMNotifyList*>(&message)) {
        for (const BuddyStatus& buddy : m->buddies)
            text += " " + Quote(buddy.rizerodId) + "=" + std::to_string(buddy.status);
    } else if (auto* m = dynamic_cast<const APIMBuddyList*>(&message)) {
        // Lists of contacts are logged by size, since one frame can hold a great many ids.
        text += " count=" + std::to_string(m->rizerodIds.size());
    } else if (auto* m = dynamic_cast<const APIMImportRizerodsReply*>(&message)) {
        text += " contacts=" + std::to_string(m->contacts.size());
    } else if (auto* m = dynamic_cast<const APIMSearchRizerods*>(&message)) {
        text += " kind=" + std::to_string(m->searchKind) + " text=" + Quote(m->searchText[0]);
    } else if (auto* m = dynamic_cast<const APIMSearchRizerodsResult*>(&message)) {
        text += " found=" + std::to_string(m->results.size());
    } else if (auto* m = dynamic_cast<const APIMGetProtocolProperty*>(&message)) {
        text += " name=" + Quote(m->propertyName);
    } else if (auto* m = dynamic_cast<const APIMProtocolProperty*>(&message)) {
        text += " name=" + Quote(m->propertyName) + (m->found ? " found" : " not found");
    }
    return text;
}

// --- the status picture ---------------------------------------------------------------------

Bytes DrawStatusStrip(std::uint32_t networkId)
{
    // Builds a 24-bit BMP in memory, nine pictures of 16 by 16 side by side. The result depends on
    // the network id alone, which the MD5 comparison in Play relies on: the same network must give
    // the same bytes each time.
    constexpr int kSize = 16;
    constexpr int kCount = 9;
    constexpr int width = kSize * kCount;
    // BMP rows are padded to a multiple of four bytes. Here 144 pixels take 432 bytes, which
    // already fits, so the rounding matters once the size or count changes.
    constexpr int rowBytes = (width * 3 + 3) / 4 * 4;
    constexpr int pixelBytes = rowBytes * kSize;
    // The 54 bytes are the 14 of the file header and the 40 of the info header. With 432 * 16 =
    // 6912 bytes of pixels the file has 6966 bytes; header fields not set below stay zero.
    Bytes bmp(54 + pixelBytes, 0);
    // BMP numbers are little-endian whatever the host is: the size 6966, or 0x1B36, is stored as
    // 36 1B 00 00.
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        bmp[at] = static_cast<std::uint8_t>(v);
        bmp[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v);
        put16(at + 2, v >> 16);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    // A positive height means the rows are stored from the bottom up, so y = 0 in the loops below
    // is the lowest row of the picture.
    put32(22, kSize);
    put16(26, 1);
    put16(28, 24);
    put32(34, pixelBytes);
    // Each network its own hue for "online"; away is amber, offline grey; a described
    // status gets a white dot.
    const std::uint8_t hue[3] = {static_cast<std::uint8_t>(60 + (networkId * 70) % 190),
                                 static_cast<std::uint8_t>(200 - (networkId * 40) % 120),
                                 static_cast<std::uint8_t>(40 + (networkId * 90) % 200)};
    // The remainders keep each hue component within one byte. Network 1 gives 130, 160, 130 and
    // network 2 gives 200, 120, 220, so neighbouring networks are easy to tell apart in a test.
    for (int index = 0; index < kCount; ++index) {
        std::uint8_t rgb[3] = {150, 150, 150};
        if (index >= 7)
            std::memcpy(rgb, hue, 3);
        else if (index == 5 || index == 6)
            rgb[0] = 240, rgb[1] = 180, rgb[2] = 30;
        else if (index == 4)
            rgb[0] = 110, rgb[1] = 110, rgb[2] = 160;
        // These are the indexes that get the white dot: one among the grey pictures, one amber and
        // one in the network's hue.
        const bool described = index == 1 || index == 5 || index == 7;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // Coordinates are doubled so that the centre of an even-sized square, 7.5, becomes
                // the whole number 15. Pixel (0, 0) gives 225 + 225 = 450, more than 15 * 15, and
                // lies outside the disc; pixel (7, 7) gives 2 and lies inside.
                const int dx = 2 * x - 15;
                const int dy = 2 * y - 15;
                const int d = dx * dx + dy * dy;
                std::uint8_t* pixel = &bmp[54 + y * rowBytes + (index * kSize + x) * 3];
                if (d > 15 * 15) {
                    pixel[0] = 255, pixel[1] = 0, pixel[2] = 255; // transparent magenta
                } else if (described &&
                           (2 * x - 23) * (2 * x - 23) + (2 * y - 7) * (2 * y - 7) < 25) {
                    // The dot is centred at x = 11.5, y = 3.5, which is the lower right because
                    // rows run upwards. Pixel (11, 3) gives 1 + 1 = 2, below 25, and turns white.
                    pixel[0] = pixel[1] = pixel[2] = 255;
                } else {
                    // BMP stores blue first, so the components are written in reverse.
                    pixel[0] = rgb[2], pixel[1] = rgb[1], pixel[2] = rgb[0];
                }
            }
        }
    }
    return bmp;
}

// Returns 32 lower-case hex digits. Play lowers the digest it receives before comparing, so a
// client may send either case.
std::string Md5Hex(const Bytes& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Two digits and the closing zero that snprintf writes.
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// --- the world of a scenario ------------------------------------------------------------------

bool GatewayWorld::Parse(const std::vector<std::string>& lines, std::string* error)
{
    // Reads the scenario line by line into networks and accounts, replacing what was there. Lines
    // build on earlier ones: "links" and "property" belong to the last network, and the lines
    // after an "account" to that account. A blank line is an error, because its empty keyword
    // matches nothing.
    networks.clear();
    accounts.clear();
    int number = 0;
    // Empties both lists so that a failed parse does not leave half a world behind. Line numbers
    // in the message start at 1, and a null error pointer is allowed.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "gateway line " + std::to_string(number) + ": " + why;
        networks.clear();
        accounts.clear();
        return false;
    };
    // Pads to seven fields, so f[0] to f[6] can be read even if the line gives just an id. Extra
    // fields are kept, and "import" takes them as groups.
    auto contact = [](std::string_view text) {
        std::vector<std::string> fields = Split(text, '^');
        fields.resize(std::max<std::size_t>(fields.size(), 7));
        return fields;
    };
    for (const std::string& line : lines) {
        ++number;
        auto [keyword, rest] = SplitWord(line);
        std::uint64_t value = 0;
        if (keyword == "network") {
            // The name is the rest of the line and may contain blanks.
            auto [id, name] = SplitWord(rest);
            if (!ParseNumber(id, &value) || name.empty())
                return fail("\"network\" wants an id and a name");
            GatewayNetwork network;
            network.id = static_cast<std::uint32_t>(value);
            network.name = std::string(name);
            networks.push_back(std::move(network));
            continue;
        }
        if (keyword == "links" || keyword == "property") {
            if (networks.empty())
                return fail("\"" + std::string(keyword) + "\" follows no \"network\"");
            auto [first, second] = SplitWord(rest);
            if (first.empty())
                return fail("\"" + std::string(keyword) + "\" wants two values");
            if (keyword == "links") {
                networks.back().firstLink = std::string(first);
                networks.back().secondLink = std::string(second);
            } else {
                networks.back().properties[std::string(first)] = std::string(second);
            }
            continue;
        }
        if (keyword == "account") {
            auto [id, tail] = SplitWord(rest);
            // The login ends at the first blank, while the password takes the rest of the line and
            // may contain blanks itself.
            auto [login, password] = SplitWord(tail);
            if (!ParseNumber(id, &value) || login.empty() || password.empty())
                return fail("\"account\" wants a network id, a login and a password");
            GatewayAccount account;
            account.networkId = static_cast<std::uint32_t>(value);
            account.login = std::string(login);
            account.password = std::string(password);
            accounts.push_back(std::move(account));
            continue;
        }
        if (accounts.empty())
            return fail("\"" + std::string(keyword) + "\" follows no \"account\"");
        // The reference holds for this round of the loop: nothing below adds an account, which
        // could move the vector's elements.
        GatewayAccount& account = accounts.back();
        // A "change" is a "buddy" with a time in front. "change after 500 bob away at lunch" gives
        // a delay of 500 ms, the id "bob", the status away and the description "at lunch".
        if (keyword == "buddy" || keyword == "change") {
            Milliseconds delay(0);
            if (keyword == "change") {
                auto [after, tail] = SplitWord(rest);
                auto [ms, remainder] = SplitWord(tail);
                if (after != "after" || !ParseNumber(ms, &value))
                    return fail("\"change\" wants \"after <ms>\"");
                delay = Milliseconds(value);
                // With the time cut off, both keywords share the parsing below.
                rest = remainder;
            }
            auto [id, tail] = SplitWord(rest);
            auto [word, description] = SplitWord(tail);
            int status = 0;
            if (id.empty() || !ParseStatus(word, &status))
                return fail("\"" + std::string(keyword) +
                            "\" wants an id and a status (online, away, shown-offline, "
                            "invisible, offline)");
            BuddyStatus buddy(std::string(id), status, std::string(description));
            if (keyword == "buddy")
                account.buddies.push_back(std::move(buddy));
            else
                account.changes.push_back({delay, std::move(buddy)});
        } else if (keyword == "says") {
            // In "says after 1000 bob hello there" the text is the rest of the line, "hello
            // there", and it must not be empty.
            auto [after, tail] = SplitWord(rest);
            auto [ms, remainder] = SplitWord(tail);
            auto [from, text] = SplitWord(remainder);
            if (after != "after" || !ParseNumber(ms, &value) || from.empty() || text.empty())
                return fail("\"says\" wants \"after <ms> <id> <text>\"");
            account.says.push_back({Milliseconds(value), std::string(from), std::string(text)});
        } else if (keyword == "answer") {
            auto [from, text] = SplitWord(rest);
            if (from.empty() || text.empty())
                return fail("\"answer\" wants an id and a text");
            // One answer per contact is kept: a second line for the same id replaces the first.
            account.answers[std::string(from)] = std::string(text);
        } else if (keyword == "import") {
            std::vector<std::string> f = contact(rest);
            if (f[0].empty())
                return fail("\"import\" wants id^first^last^nick^display^mobile^email[^group]");
            // Fields from the eighth on are the groups. "id1^A^B^^^^^Friends^Work" leaves f[3] to
            // f[6] empty and passes "Friends" and "Work". The padding above makes f.begin() + 7
            // valid for short lines too.
            account.imports.emplace_back(f[0], f[1], f[2], f[3], f[4], f[5], f[6],
                                         std::vector<std::string>(f.begin() + 7, f.end()));
        } else if (keyword == "found") {
            std::vector<std::string> f = contact(rest);
            if (f[0].empty())
                return fail("\"found\" wants id^first^last^nick^display^mobile^email");
            // Fields after the seventh are ignored here, unlike for "import".
            account.found.emplace_back(f[0], f[1], f[2], f[3], f[4], f[5], f[6], 0);
        } else {
            return fail("unknown gateway line \"" + std::string(keyword) + "\"");
        }
    }
    return true;
}

// --- connections --------------------------------------------------------------------------------

struct TestGateway::Connection
{
    // One frame waiting to be written. Queue fills the list in order of due time, and Serve takes
    // frames from its front once they are due.
    struct Outgoing
    {
        Clock::time_point due;
        Bytes bytes;
        // Serve writes such a frame one byte per round and moves due forward after each byte.
        bool byteByByte = false;
        // Logged when the first bytes are taken for writing, then cleared, so a frame sent in
        // pieces appears once in the log.
        std::string description;
        // Part of it is written: nothing goes before it any more.
        bool started = false;
    };

    // Counts from 1 in order of acceptance. Connections stay in m_connections after they end, so a
    // number is not given out twice.
    int id = 0;
    // Set before the thread starts and closed by Serve, which is why Serve reads it without the
    // mutex.
    int fd = -1;
    std::thread thread;
    // Guarded by the gateway's m_mutex.
    bool open = false;
    // Stays true once set. During the handshake both open and closed are false, and after a failed
    // handshake closed is set although open never was.
    bool closed = false;
    // Acted on before queued frames are looked at, so what is still waiting is not sent.
    bool dropRequested = false;
    // Acted on once the queue and the write buffer are empty, so the frames queued before are
    // written first.
    bool closeRequested = false;
    bool stalled = false;
    // The due time of the last frame in sequence. Queue starts the next batch no earlier, which
    // keeps batches in order.
    Clock::time_point lastDue{};
    std::deque<Outgoing> outgoing;
    bool authorized = false;
    std::string login;
    // Keyed by numbers from m_nextInstance, which all connections share. An instance is known only
    // to the connection that created it.
    std::map<std::uint32_t, Instance> instances;
};

TestGateway::TestGateway(Options options) : m_options(std::move(options)) {}

TestGateway::~TestGateway()
{
    Stop();
}

// Sets up TLS first and the socket second, and names the failed step in m_error. After a failure
// some of it may still be allocated; Stop, which the destructor calls, releases it. The accept
// thread starts last, when the port is known and the context is complete.
bool TestGateway::Start()
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context) {
        m_error = "TLS: " + OpenSslError();
        return false;
    }
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // Serve keeps unsent bytes in a vector that grows and is cut at the front. A partial write
    // lets SSL_write report progress early, and the moving-buffer mode lets a repeated call pass
    // the bytes from a different address.
    SSL_CTX_set_mode(m_context,
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A client that closes TCP without the TLS closing alert then counts as a regular end, so
    // Serve logs it as closed by the client and not as lost.
    SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // The last check catches a key that is readable but does not belong to the certificate, which
    // would otherwise show up as failing handshakes.
    if (SSL_CTX_use_certificate_chain_file(m_context, m_options.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_context, m_options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(m_context) != 1) {
        m_error = "certificate " + m_options.certFile + " / key " + m_options.keyFile + ": " +
                  OpenSslError();
        return false;
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    if (::inet_pton(AF_INET, m_options.host.c_str(), &address.sin_addr) != 1) {
        m_error = "not an IPv4 address: " + m_options.host;
        return false;
    }
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0) {
        m_error = "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) +
                  ": " + std::strerror(errno);
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    // Reads back the port the system picked when the option was 0.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // A connection may vanish between poll and accept4. On a blocking listener accept4 would then
    // wait for the next client and keep Stop waiting with it.
    SetNonBlocking(m_listener);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order matters: the accept thread ends first, so m_connections no longer grows and can be
// walked without the mutex, and the context is freed after the last connection thread has ended.
// The mutex is not held while joining because those threads need it. Do not call this from a
// rule's callback, which runs on one of the threads joined here. A second call finds nothing left
// to do.
void TestGateway::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
    for (auto& connection : m_connections) {
        if (connection->thread.joinable())
            connection->thread.join();
    }
    if (m_context) {
        SSL_CTX_free(m_context);
        m_context = nullptr;
    }
}

// The port is known after a successful Start, so build addresses after it.
std::string TestGateway::GetAddress(const std::string& host) const
{
    return host + ":" + std::to_string(m_port);
}

void TestGateway::SetLog(LogSink sink)
{
    std::lock_guard lock(m_logMutex);
    m_log = std::move(sink);
}

// The sink runs under m_logMutex, so lines from several connection threads reach it one at a time.
// Serve and OnMessage call this without holding m_mutex, so a slow sink does not block the rest of
// the gateway.
void TestGateway::Log(const std::string& text) const
{
    std::lock_guard lock(m_logMutex);
    if (m_log)
        m_log(text);
}

// Takes effect with the next message, also on open connections, because Play looks up networks and
// accounts anew each time. Instances that exist already are kept.
void TestGateway::SetWorld(GatewayWorld world)
{
    std::lock_guard lock(m_mutex);
    m_world = std::move(world);
}

// Logins are stored in lower case, and Play lowers the user id it receives, so case does not
// matter. A later ticket for the same login replaces the earlier one. Use does not consume a
// ticket, so a client can reconnect with it.
void TestGateway::AllowTicket(std::uint32_t ticket1, std::uint32_t ticket2, std::string login)
{
    std::lock_guard lock(m_mutex);
    m_tickets[Lower(login)] = {ticket1, ticket2};
}

// Updates the world first, so a client that adds the buddy later gets the new status, and then
// notifies signed-on instances that watch the buddy already. An id the account does not have yet
// is added. Unlike for tickets, the login must match exactly, including case.
void TestGateway::SetBuddyStatus(std::uint32_t networkId, const std::string& login,
                                 const BuddyStatus& status)
{
    std::lock_guard lock(m_mutex);
    for (GatewayAccount& account : m_world.accounts) {
        if (account.networkId != networkId || account.login != login)
            continue;
        auto it =
            std::find_if(account.buddies.begin(), account.buddies.end(),
                         [&](const BuddyStatus& b) { return b.rizerodId == status.rizerodId; });
        if (it != account.buddies.end())
            *it = status;
        else
            account.buddies.push_back(status);
    }
    for (auto& connection : m_connections) {
        if (!connection->open)
            continue;
        for (const auto& [id, instance] : connection->instances) {
            if (!instance.signedOn || instance.networkId != networkId || instance.login != login ||
                std::find(instance.watched.begin(), instance.watched.end(), status.rizerodId) ==
                    instance.watched.end())
                continue;
            Queue(connection.get(), {Frames(APIMNotifyList(id, {status}))});
        }
    }
    m_changed.notify_all();
}

// Adds a rule that answers one message. Rules of this kind are tried before the lasting ones,
// oldest first, so several for the same kind are used up in the order they were added.
int TestGateway::Expect(GatewayRule rule)
{
    std::lock_guard lock(m_mutex);
    const int id = m_nextRuleId++;
    m_rules.push_back({id, true, std::move(rule)});
    return id;
}

// Adds a rule that can match any number of times. Among these the newest match wins, so a test can
// override a general rule by adding another one later.
int TestGateway::Always(GatewayRule rule)
{
    std::lock_guard lock(m_mutex);
    const int id = m_nextRuleId++;
    m_rules.push_back({id, false, std::move(rule)});
    return id;
}

// A used one-time rule stays in the list, so its count can still be read. An unknown id gives 0,
// the same as a rule that has not matched.
int TestGateway::MatchCount(int ruleId) const
{
    std::lock_guard lock(m_mutex);
    for (const StoredRule& stored : m_rules) {
        if (stored.id == ruleId)
            return stored.matched;
    }
    return 0;
}

// Call with m_mutex held. Connections that are still in the handshake or have ended are left out,
// so a push to them does nothing. The pointers stay usable because the gateway does not remove
// connections from its list.
std::vector<TestGateway::Connection*> TestGateway::FindConnections(int connection) const
{
    std::vector<Connection*> found;
    for (const auto& c : m_connections) {
        if (c->open && (connection == kAllConnections || c->id == connection))
            found.push_back(c.get());
    }
    return found;
}

// Call with m_mutex held. Delays add up within a batch: 100 and 200 ms make frames due at 100 and
// 300, and a batch queued right after with no delay is due at 300 as well. An independent send
// counts from now and leaves that sequence alone, though it is not due before the point the
// sequence has reached.
void TestGateway::Queue(Connection* connection, std::vector<GatewaySend> sends)
{
    // Kept in due order behind a frame being written byte by byte, so a frame timed for
    // later holds up nothing due before it.
    const auto insert = [connection](Clock::time_point due, GatewaySend& send) {
        auto at = connection->outgoing.begin();
        // A frame that is partly on the wire must be finished first; anything put in front would
        // land in the middle of it.
        if (at != connection->outgoing.end() && at->started)
            ++at;
        // Passing frames with an equal due time keeps them in the order they were queued.
        while (at != connection->outgoing.end() && at->due <= due)
            ++at;
        connection->outgoing.insert(
            at, {due, std::move(send.bytes), send.byteByByte, std::move(send.description), false});
    };
    const auto now = Clock::now();
    auto base = std::max(now, connection->lastDue);
    for (GatewaySend& send : sends) {
        // Empty bytes come from a message that could not be serialized. Its delay is skipped too.
        if (send.bytes.empty())
            continue;
        if (send.independent) {
            insert(std::max(now + send.delay, base), send);
            continue;
        }
        base += send.delay;
        insert(base, send);
    }
    // Independent sends did not move base, so a message timed for five seconds ahead does not hold
    // back the next reply.
    connection->lastDue = base;
}

// The frame is built anew for each connection because Queue moves the bytes out. The connection's
// thread picks it up within a tick.
void TestGateway::Push(const APHeader& message, int connection, Milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    for (Connection* c : FindConnections(connection))
        Queue(c, {Frames(message, delay)});
}

// Sends the bytes as they are, without framing, so a test can send broken or partial frames. An
// empty list is dropped by Queue.
void TestGateway::PushRaw(Bytes bytes, int connection)
{
    std::lock_guard lock(m_mutex);
    for (Connection* c : FindConnections(connection)) {
        GatewaySend send;
        send.bytes = bytes;
        send.description = "[" + std::to_string(bytes.size()) + " raw bytes]";
        Queue(c, {std::move(send)});
    }
}

// Tests how a client puts a frame together from tiny pieces. Other frames wait until the last byte
// is out.
void TestGateway::PushByteByByte(const APHeader& message, int connection)
{
    std::lock_guard lock(m_mutex);
    for (Connection* c : FindConnections(connection)) {
        GatewaySend send = Frames(message);
        send.byteByByte = true;
        send.description += " (byte by byte)";
        Queue(c, {std::move(send)});
    }
}

// Makes Serve cut the connection without a TLS goodbye. Frames still waiting are discarded. The
// call returns at once; use WaitForClosed to see the end.
void TestGateway::Drop(int connection)
{
    {
        std::lock_guard lock(m_mutex);
        for (Connection* c : FindConnections(connection))
            c->dropRequested = true;
    }
    m_changed.notify_all();
}

// Ends the connection in an orderly way after the queued frames are written, including those timed
// for later. A stalled connection stays open until the stall is lifted.
void TestGateway::Close(int connection)
{
    {
        std::lock_guard lock(m_mutex);
        for (Connection* c : FindConnections(connection))
            c->closeRequested = true;
    }
    m_changed.notify_all();
}

// While stalled, the connection neither reads nor writes, so a client sees a live socket that
// gives no answer. Due frames pile up and go out when the stall ends. Drop and Stop still work.
void TestGateway::Stall(bool stalled, int connection)
{
    std::lock_guard lock(m_mutex);
    for (Connection* c : FindConnections(connection))
        c->stalled = stalled;
}

// Counts connections whose handshake has ended, including failed ones and those closed since, so a
// short-lived connection is not missed. The count runs over the gateway's whole life, not over
// what is open now.
bool TestGateway::WaitForConnections(int count, Milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        return std::count_if(m_connections.begin(), m_connections.end(),
                             [](const auto& c) { return c->open || c->closed; }) >= count;
    });
}

// Counts accepted sockets, so one still in its handshake is included here although
// WaitForConnections does not count it yet.
int TestGateway::GetConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

bool TestGateway::IsOpen(int connection) const
{
    std::lock_guard lock(m_mutex);
    return !FindConnections(connection).empty();
}

// An id that does not exist yet is waited for as well, since the connection may still come. The
// call then returns false when the time is up.
bool TestGateway::WaitForClosed(int connection, Milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        for (const auto& c : m_connections) {
            if (c->id == connection)
                return c->closed;
        }
        return false;
    });
}

// Hands out each received message at most once, oldest first, and finds messages that arrived
// before the call. Two calls for the same kind therefore return two different messages. The result
// is null on timeout or when the gateway stops. The filter runs with m_mutex held, so it should do
// no more than inspect the message.
APMessagePtr TestGateway::WaitForMessage(int kind, Milliseconds timeout,
                                         std::function<bool(const APHeader&)> where)
{
    std::unique_lock lock(m_mutex);
    APMessagePtr found;
    m_changed.wait_for(lock, timeout, [&] {
        for (std::size_t i = 0; i < m_received.size(); ++i) {
            const APMessagePtr& message = m_received[i].message;
            if (!m_taken[i] && message->kind == kind && (!where || where(*message))) {
                m_taken[i] = true;
                found = message;
                return true;
            }
        }
        // Ends the wait during Stop with nothing found, so a waiting test does not sit out its
        // full timeout.
        return m_stopping;
    });
    return found;
}

// Also answers for a connection that has ended, since its instances are kept. Instances the client
// destroyed are missing.
std::map<std::uint32_t, std::uint32_t> TestGateway::GetInstances(int connection) const
{
    std::lock_guard lock(m_mutex);
    std::map<std::uint32_t, std::uint32_t> instances;
    for (const auto& c : m_connections) {
        if (c->id != connection)
            continue;
        for (const auto& [id, instance] : c->instances)
            instances[id] = instance.networkId;
    }
    return instances;
}

void TestGateway::AcceptLoop()
{
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        pollfd entry{m_listener, POLLIN, 0};
        // The short timeout lets the loop see m_stopping, as nothing else interrupts poll.
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        // Stop may have begun while the connection was being accepted. Checked under the same lock
        // that adds it, so no thread is started after the stop.
        if (m_stopping) {
            ::close(fd);
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->id = static_cast<int>(m_connections.size()) + 1;
        connection->fd = fd;
        // The list may move its owning pointers when it grows, but the connection itself stays
        // where it is, so the thread can keep this address.
        Connection* raw = connection.get();
        m_connections.push_back(std::move(connection));
        raw->thread = std::thread([this, raw] { Serve(raw); });
    }
}

// Runs one connection from handshake to close on its own thread. Each round moves due frames to a
// write buffer under the mutex, then reads, handles whole frames, writes and polls without it. The
// socket is non-blocking and no wait exceeds a tick, so stop, drop and close requests are noticed
// soon. A reply queued by OnMessage is written in the next round.
void TestGateway::Serve(Connection* connection)
{
    BlockSigpipeOnThisThread();
    const std::string name = "g" + std::to_string(connection->id);
    SSL* ssl = SSL_new(m_context);
    // The SSL object does not take over the descriptor, which is why SSL_free is followed by a
    // separate close on each way out.
    SSL_set_fd(ssl, connection->fd);
    bool handshakeDone = false;
    const auto handshakeEnd = Clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                break;
        }
        if (Clock::now() >= handshakeEnd)
            break;
        // On a non-blocking socket this returns early and has to be repeated. WANT_READ and
        // WANT_WRITE say what to wait for; another error ends the handshake.
        const int result = SSL_accept(ssl);
        if (result == 1) {
            handshakeDone = true;
            break;
        }
        const int error = SSL_get_error(ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            break;
        pollfd entry{connection->fd,
                     static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        ::poll(&entry, 1, kTickMs);
    }
    if (!handshakeDone) {
        Log("== " + name + " TLS handshake failed: " + OpenSslError());
        SSL_free(ssl);
        ::close(connection->fd);
        {
            std::lock_guard lock(m_mutex);
            // Marked closed without having been open, so WaitForConnections and WaitForClosed both
            // see the failed attempt.
            connection->closed = true;
        }
        m_changed.notify_all();
        return;
    }
    {
        // From here on the push, drop and stall calls can find the connection.
        std::lock_guard lock(m_mutex);
        connection->open = true;
    }
    m_changed.notify_all();
    Log("== " + name + " connected");

    enum class End { PeerClosed, Dropped, Closed, Stopped, Failed, WrongData } end = End::Failed;
    // Bytes that do not make up a whole frame yet stay here until more arrive.
    Bytes received;
    // Bytes taken off the queue that TLS has not accepted yet. They keep their order across rounds
    // when the socket is full.
    Bytes writeBuffer;
    // Descriptions are gathered under the mutex and logged at the start of the next round, so the
    // log sink is not called with m_mutex held.
    std::vector<std::string> sent;
    std::uint8_t buffer[16384];
    for (;;) {
        for (const std::string& line : sent)
            Log("-> " + name + " " + line);
        sent.clear();
        bool stalled = false;
        int waitMs = kTickMs;
        bool closeNow = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                end = End::Stopped;
                break;
            }
            if (connection->dropRequested) {
                end = End::Dropped;
                break;
            }
            stalled = connection->stalled;
            const auto now = Clock::now();
            while (!stalled && !connection->outgoing.empty() &&
                   connection->outgoing.front().due <= now) {
                Connection::Outgoing& next = connection->outgoing.front();
                // Takes one byte and stops. A three-byte frame starting at 0 ms has its bytes due
                // at about 0, 3 and 6 ms. The last byte goes through the ordinary path below,
                // which removes the frame from the queue.
                if (next.byteByByte && next.bytes.size() > 1) {
                    if (!next.description.empty())
                        sent.push_back(next.description);
                    next.description.clear();
                    writeBuffer.push_back(next.bytes.front());
                    next.bytes.erase(next.bytes.begin());
                    // Tells Queue to put nothing in front of the rest of this frame.
                    next.started = true;
                    next.due = now + kBytePause;
                    break;
                }
                if (!next.description.empty())
                    sent.push_back(next.description);
                writeBuffer.insert(writeBuffer.end(), next.bytes.begin(), next.bytes.end());
                connection->outgoing.pop_front();
            }
            if (!connection->outgoing.empty() && !stalled) {
                const auto due = connection->outgoing.front().due - now;
                // Rounded up, so a frame due in 2.4 ms waits 3 ms and the loop does not spin with
                // a wait of zero. A frame due in 700 ms gives one tick, and one that is overdue
                // gives 0.
                waitMs = std::clamp(
                    static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due).count()), 0,
                    kTickMs);
            }
            // Looks at the write buffer as well as the queue, because bytes taken from the queue
            // may not have left yet.
            closeNow = connection->closeRequested && writeBuffer.empty() && !stalled &&
                       connection->outgoing.empty();
        }
        if (closeNow) {
            end = End::Closed;
            break;
        }
        if (stalled) {
            // Sleeps and does not poll, since unread input would make poll return at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
            continue;
        }
        bool peerClosed = false;
        bool failed = false;
        bool wrongData = false;
        // Reads until TLS has no more to give. Decrypted data may sit inside the SSL object, where
        // poll on the socket cannot see it.
        for (;;) {
            const int count = SSL_read(ssl, buffer, sizeof buffer);
            if (count > 0) {
                received.insert(received.end(), buffer, buffer + count);
                continue;
            }
            const int error = SSL_get_error(ssl, count);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                break;
            if (error == SSL_ERROR_ZERO_RETURN)
                peerClosed = true;
            else
                failed = true;
            // SSL_get_error consults the thread's error queue, so an old entry left there could
            // distort a later result.
            ERR_clear_error();
            break;
        }
        // Every whole frame received, in order.
        for (;;) {
            // Runs even if the peer has just closed, so frames that arrived together with the
            // close are still recorded. A false result means bytes that are no valid frame; true
            // with no message means the frame is not complete yet.
            APMessagePtr message;
            std::size_t consumed = 0;
            if (!ParseAgentPacket(received, message, consumed)) {
                wrongData = true;
                break;
            }
            if (!message)
                break;
            // Removed before the message is handled, so the next round of the loop starts at the
            // following frame.
            received.erase(received.begin(), received.begin() + static_cast<long>(consumed));
            OnMessage(connection, message);
        }
        while (!failed && !peerClosed && !writeBuffer.empty()) {
            const int count =
                SSL_write(ssl, writeBuffer.data(), static_cast<int>(writeBuffer.size()));
            if (count > 0) {
                // TLS may take a part of the buffer, and the rest is offered again.
                writeBuffer.erase(writeBuffer.begin(), writeBuffer.begin() + count);
                continue;
            }
            const int error = SSL_get_error(ssl, count);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                failed = true;
                ERR_clear_error();
            }
            break;
        }
        // Checked first, so a client that sends bad data and then closes is reported for the data.
        if (wrongData) {
            end = End::WrongData;
            break;
        }
        if (peerClosed || failed) {
            end = peerClosed ? End::PeerClosed : End::Failed;
            break;
        }
        // Waits for writability only with bytes left to write. An idle socket is writable nearly
        // all the time, and poll would return immediately.
        pollfd entry{connection->fd,
                     static_cast<short>(POLLIN | (writeBuffer.empty() ? 0 : POLLOUT)), 0};
        ::poll(&entry, 1, waitMs);
    }
    // Leaving the loop in the middle of a round skips the logging at its top, so those lines are
    // written here.
    for (const std::string& line : sent)
        Log("-> " + name + " " + line);
    switch (end) {
    case End::Dropped: {
        // A linger time of zero makes close send a reset and discard unsent data, so the client
        // sees a broken connection and not a regular end.
        const linger reset{1, 0};
        ::setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        Log("== " + name + " dropped");
        break;
    }
    case End::Closed:
    case End::Stopped:
        // Sends the TLS closing alert and then ends the TCP sending side. It does not wait for the
        // client's own alert.
        SSL_shutdown(ssl);
        ::shutdown(connection->fd, SHUT_WR);
        Log("== " + name + " closed");
        break;
    case End::PeerClosed:
        Log("== " + name + " closed by the client");
        break;
    case End::WrongData:
        Log("== " + name + " wrong data from the client; closed");
        break;
    case End::Failed:
        Log("== " + name + " connection lost");
        break;
    }
    SSL_free(ssl);
    ::close(connection->fd);
    {
        // Set after the descriptor is closed, so when WaitForClosed returns true the socket is
        // really gone.
        std::lock_guard lock(m_mutex);
        connection->open = false;
        connection->closed = true;
        connection->outgoing.clear();
    }
    m_changed.notify_all();
}

// Runs on the connection's thread. A matching rule replaces Play completely, including the state
// Play would set: a rule that answers the authorization does not mark the connection as
// authorized. Called without m_mutex, which is taken here in separate steps.
void TestGateway::OnMessage(Connection* connection, const APMessagePtr& message)
{
    Log("<- g" + std::to_string(connection->id) + " " + DescribeMessage(*message));
    const GatewayReceived received{connection->id, message};
    std::vector<GatewaySend> sends;
    std::function<std::vector<GatewaySend>(const GatewayReceived&)> respond;
    std::function<void(TestGateway&, const GatewayReceived&)> then;
    bool ruled = false;
    {
        std::lock_guard lock(m_mutex);
        // The two lists grow together, so m_taken[i] belongs to m_received[i] for WaitForMessage.
        m_received.push_back(received);
        m_taken.push_back(false);
        auto matches = [&](const StoredRule& stored) {
            return stored.rule.m_kind == message->kind &&
                   (!stored.rule.m_where || stored.rule.m_where(*message));
        };
        StoredRule* found = nullptr;
        for (StoredRule& stored : m_rules) {
            if (stored.once && stored.matched == 0 && matches(stored)) {
                found = &stored;
                break;
            }
        }
        // Walks backwards, so the newest lasting rule that matches is chosen, and not at all if a
        // one-time rule was found.
        for (auto it = m_rules.rbegin(); !found && it != m_rules.rend(); ++it) {
            if (!it->once && matches(*it))
                found = &*it;
        }
        if (found) {
            ++found->matched;
            ruled = true;
            // Copied because the rule list may grow once the mutex is released, which could move
            // the rule.
            sends = found->rule.m_replies;
            respond = found->rule.m_respond;
            then = found->rule.m_then;
        } else {
            // The request is set before the refusal is queued, but Serve reads it on this same
            // thread after this method returns, so the refusal is still sent first.
            bool closeAfter = false;
            sends = Play(connection, *message, &closeAfter);
            if (closeAfter)
                connection->closeRequested = true;
        }
    }
    // Called without the mutex, so the callback may use the gateway. Its sends follow the rule's
    // fixed replies, and their delays count on from them.
    if (respond) {
        std::vector<GatewaySend> more = respond(received);
        sends.insert(sends.end(), more.begin(), more.end());
    }
    {
        std::lock_guard lock(m_mutex);
        Queue(connection, std::move(sends));
    }
    m_changed.notify_all();
    // Comes last, with the replies queued already, so an ordinary push from the callback goes out
    // after them.
    if (ruled && then)
        then(*this, received);
}

// Call with m_mutex held, and do not keep the pointer beyond that: SetWorld replaces the list it
// points into.
const GatewayNetwork* TestGateway::FindNetwork(std::uint32_t id) const
{
    for (const GatewayNetwork& network : m_world.networks) {
        if (network.id == id)
            return &network;
    }
    return nullptr;
}

// The same locking and lifetime rules as for FindNetwork. The login must match exactly, and null
// means the account does not exist.
const GatewayAccount* TestGateway::FindAccount(std::uint32_t networkId,
                                               const std::string& login) const
{
    for (const GatewayAccount& account : m_world.accounts) {
        if (account.networkId == networkId && account.login == login)
            return &account;
    }
    return nullptr;
}

// Computes the default answer of the scripted world, with m_mutex held by OnMessage. The checks
// form a ladder: authorization, then requests about networks, then those for an existing instance,
// then those that need a sign-on. A new message kind has to be placed on the right step. An empty
// result means silence.
std::vector<GatewaySend> TestGateway::Play(Connection* connection, const APHeader& message,
                                           bool* closeAfter)
{
    // Before the authorization check, so a ping does not get an unauthorized client disconnected.
    if (message.kind == KindPing)
        return {};
    if (auto* m = dynamic_cast<const APAuthorize*>(&message)) {
        // The user id is matched without regard to case, but both ticket halves must agree. The
        // answer carries 0 when accepted and 1 when refused.
        const auto ticket = m_tickets.find(Lower(m->userId));
        const bool good = ticket != m_tickets.end() && ticket->second.ticket1 == m->ticket1 &&
                          ticket->second.ticket2 == m->ticket2;
        if (!good) {
            // A refused client is not served further.
            *closeAfter = true;
            return {Frames(APAuthorizeResponse(1))};
        }
        connection->authorized = true;
        connection->login = m->userId;
        return {Frames(APAuthorizeResponse(0))};
    }
    // Anything else before the authorization ends the connection without an answer.
    if (!connection->authorized) {
        *closeAfter = true;
        return {};
    }
    if (message.kind == KindGetAvailableProtocols) {
        std::vector<ProtocolEntry> list;
        for (const GatewayNetwork& network : m_world.networks)
            list.emplace_back(network.id, network.name);
        return {Frames(APGetAvailableProtocolsResponse(std::move(list)))};
    }
    // An unknown network gets an answer with an empty picture, so the client is not left waiting.
    if (auto* m = dynamic_cast<const APGetProtocolStatusBitmap*>(&message)) {
        Bytes picture;
        if (FindNetwork(m->networkId))
            picture = DrawStatusStrip(m->networkId);
        return {Frames(APGetProtocolStatusBitmapResponse(m->networkId, std::move(picture)))};
    }
    if (auto* m = dynamic_cast<const APGetProtocolStatusBitmapMd5*>(&message)) {
        if (!FindNetwork(m->networkId))
            return {};
        // Drawn again for each request; the digest matches because the drawing is the same for the
        // same network.
        Bytes picture = DrawStatusStrip(m->networkId);
        // The caller holds this picture already.
        if (Lower(m->md5) == Md5Hex(picture))
            return {};
        return {Frames(APGetProtocolStatusBitmapResponse(m->networkId, std::move(picture)))};
    }
    if (auto* m = dynamic_cast<const APGetProtocolLinks*>(&message)) {
        const GatewayNetwork* network = FindNetwork(m->networkId);
        return {Frames(APGetProtocolLinksResponse(m->networkId, network ? network->firstLink : "",
                                                  network ? network->secondLink : ""))};
    }
    // An unknown network is answered with instance 0. The cookie comes back unchanged, so the
    // client can tell which request the answer belongs to. The password is stored here and
    // compared at the sign-on.
    if (auto* m = dynamic_cast<const APCreateProtocolInstance*>(&message)) {
        if (!FindNetwork(m->networkId))
            return {Frames(APCreateProtocolInstanceResponse(0, m->requestCookie))};
        const std::uint32_t id = m_nextInstance++;
        connection->instances[id] = {m->networkId, m->login, m->password, false, {}};
        return {Frames(APCreateProtocolInstanceResponse(id, m->requestCookie))};
    }
    auto* im = dynamic_cast<const APIMBase*>(&message);
    if (!im)
        return {};
    // Looks in this connection's own instances, so a number created on another connection is
    // unknown here.
    const auto found = connection->instances.find(im->instanceId);
    if (found == connection->instances.end())
        return {Frames(APIMUnknownInstance(im->instanceId))};
    // A copy that stays usable after the instance is erased below.
    const std::uint32_t id = im->instanceId;
    Instance& instance = found->second;
    // May be null for a login the world does not contain, so each use below checks it.
    const GatewayAccount* account = FindAccount(instance.networkId, instance.login);
    const GatewayNetwork* network = FindNetwork(instance.networkId);

    // After a wrong login or password the instance stays, not signed on. On success the status
    // goes first, followed by the timed messages and status changes of the account.
    if (message.kind == KindIMSignOn) {
        if (!account || account->password != instance.password)
            return {Frames(APIMConnectionStatus(id, StatusAuthorizationError))};
        instance.signedOn = true;
        std::vector<GatewaySend> sends{Frames(APIMConnectionStatus(id, StatusSignedOn))};
        // What happens after the sign-on, on one time line.
        struct Event
        {
            Milliseconds at;
            GatewaySend send;
        };
        std::vector<Event> events;
        for (const GatewayAccount::Timed& says : account->says)
            events.push_back(
                {says.delay, Frames(APIMTxtMessage(id, says.from, says.text, Now(), true))});
        for (const GatewayAccount::Change& change : account->changes)
            events.push_back({change.delay, Frames(APIMNotifyList(id, {change.status}))});
        // A stable sort keeps events with the same time in the order they were added, messages
        // before status changes.
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.at < b.at; });
        for (Event& event : events) {
            // Each time counts from the sign-on: events at 500 and 1000 ms are due at 500 and
            // 1000, not at 500 and 1500. Being independent, they do not delay replies to what the
            // client sends meanwhile.
            event.send.delay = event.at;
            event.send.independent = true;
            sends.push_back(std::move(event.send));
        }
        return sends;
    }
    if (message.kind == KindIMDestroyInstance) {
        connection->instances.erase(found);
        return {Frames(APIMInstanceDestroyed(id))};
    }
    // Answered before the sign-on too. A missing property is reported as not found, so the client
    // gets a reply in either case.
    if (auto* m = dynamic_cast<const APIMGetProtocolProperty*>(&message)) {
        if (network) {
            const auto property = network->properties.find(m->propertyName);
            if (property != network->properties.end())
                return {Frames(
                    APIMProtocolProperty(id, true, false, m->propertyName, property->second))};
        }
        return {Frames(APIMProtocolProperty(id, false, false, m->propertyName, ""))};
    }
    // The requests below are ignored without a reply until the instance is signed on.
    if (!instance.signedOn)
        return {};
    if (auto* m = dynamic_cast<const APIMAddBuddyList*>(&message)) {
        std::vector<BuddyStatus> statuses;
        // Watching a buddy twice has no further effect, so SetBuddyStatus sends one notice per
        // instance. The reply lists the ids asked for in their order, and an id the account does
        // not know is reported as offline.
        for (const std::string& buddy : m->rizerodIds) {
            if (std::find(instance.watched.begin(), instance.watched.end(), buddy) ==
                instance.watched.end())
                instance.watched.push_back(buddy);
            BuddyStatus status(buddy, GatewayStatusOffline, "");
            if (account) {
                for (const BuddyStatus& known : account->buddies) {
                    if (known.rizerodId == buddy)
                        status = known;
                }
            }
            statuses.push_back(std::move(status));
        }
        std::vector<GatewaySend> sends;
        // Splits long lists: 400 statuses go out as notices of 150, 150 and 100. An empty request
        // gives no notice.
        for (std::size_t start = 0; start < statuses.size(); start += kStatusesPerNotice) {
            const auto end =
                statuses.begin() +
                static_cast<long>(std::min(statuses.size(), start + kStatusesPerNotice));
            sends.push_back(Frames(APIMNotifyList(
                id, std::vector<BuddyStatus>(statuses.begin() + static_cast<long>(start), end))));
        }
        return sends;
    }
    if (auto* m = dynamic_cast<const APIMRemoveBuddyList*>(&message)) {
        for (const std::string& buddy : m->rizerodIds)
            std::erase(instance.watched, buddy);
        return {};
    }
    if (auto* m = dynamic_cast<const APIMTxtMessage*>(&message)) {
        if (!account)
            return {};
        // The answer depends on the contact alone, not on the text sent. It is queued in sequence
        // and not as independent, so later replies on this connection wait behind its delay.
        const auto answer = account->answers.find(m->rizerodId);
        if (answer == account->answers.end())
            return {};
        return {
            Frames(APIMTxtMessage(id, m->rizerodId, answer->second, Now(), true), kAnswerDelay)};
    }
    if (message.kind == KindIMImportRizerods) {
        return {Frames(APIMImportRizerodsReply(
            id, true, account ? account->imports : std::vector<ImportedRizerod>{}))};
    }
    if (auto* m = dynamic_cast<const APIMSearchRizerods*>(&message)) {
        // Uses the first search text only. Empty text returns all people of the account; otherwise
        // a match inside the id, first name, last name, nickname or email is enough. Without an
        // account the result is empty but still sent.
        const std::string wanted = Lower(m->searchText[0]);
        std::vector<FoundRizerod> results;
        if (account) {
            for (const FoundRizerod& person : account->found) {
                if (wanted.empty() || Contains(person.rizerodId, wanted) ||
                    Contains(person.firstName, wanted) || Contains(person.lastName, wanted) ||
                    Contains(person.nickname, wanted) || Contains(person.email, wanted))
                    results.push_back(person);
            }
        }
        return {Frames(APIMSearchRizerodsResult(id, true, "", std::move(results)))};
    }
    return {};
}

// Links the main test server with the gateway: the reply names the gateway's address, and the
// number in the client's command becomes its ticket. The address is read while the rule is built,
// so the gateway must be started by then, and it must outlive the rule.
Rule GatewayTicketRule(TestGateway& gateway, const std::string& host)
{
    return When("VAZO0078C")
        .Reply("VAZO0078R^$^" + gateway.GetAddress(host))
        .Then([&gateway](TestServer& server, const Received& command) {
            std::uint64_t ticket = 0;
            // A missing field gives empty text, which ParseNumber refuses, so no ticket is
            // allowed.
            const std::string& field = command.fields.size() > 1 ? command.fields[1] : "";
            if (!ParseNumber(field, &ticket))
                return;
            // The low 32 bits are the first half and the high 32 bits the second: 4294967298 is
            // 2^32 + 2 and gives 2 and 1. The login comes from the server connection that sent the
            // command, and Play expects the same one with these halves.
            gateway.AllowTicket(static_cast<std::uint32_t>(ticket),
                                static_cast<std::uint32_t>(ticket >> 32),
                                server.GetLogin(command.connection));
        });
}

} // namespace vexlo::testserver
