#include "core/url_opener.h"

#include "core/message_box.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace vexlo {
namespace {

std::mutex g_openerMutex; // guards g_opener
UrlOpener g_opener;

constexpr std::uint32_t kCannotOpenAddressTextId = 61011;
constexpr std::uint32_t kOpenFailedHeadingId = 61520;
constexpr std::uint32_t kOpenFailedTextId = 61521;
constexpr std::uint32_t kNoAddressTextId = 61522;
constexpr std::uint32_t kRefusedAddressTextId = 61523;
constexpr std::uint32_t kNoOpenerTextId = 61524;
constexpr std::uint32_t kOpenerRefusedTextId = 61525;

// Runs "xdg-open <address>" without a shell; a thread reaps the child so that no zombie
// is left behind.
bool SpawnXdgOpen(const std::string& address, std::string* reason)
{
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (error != 0) {
        LogColor(kLogRed, "Failed to open address: %s (%s)", AddressForLog(address).c_str(),
                 std::strerror(error));
        if (reason)
            *reason = FormatResString(kNoOpenerTextId, std::strerror(error));
        return false;
    }
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// A parameter name as the server reads it: "%XX" escapes decoded (either case of hex), so
// that "tick%65t" is taken for the "ticket" it is.
std::string DecodedName(std::string_view name)
{
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && hex(name[i + 1]) >= 0 &&
            hex(name[i + 2]) >= 0) {
            out += static_cast<char>(hex(name[i + 1]) * 16 + hex(name[i + 2]));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

// Parameter names whose values let whoever reads them in as the operator, or sign requests
// as the operator. Whole names only: "keyword", "monkey" and "author" are no secrets.
bool IsSecretName(std::string_view encodedName)
{
    static constexpr std::string_view kSecrets[] = {
        "ticket",       "password",      "passwd",     "pwd",         "pass",    "session",
        "sessionid",    "session_id",    "sessionkey", "session_key", "sid",     "token",
        "access_token", "refresh_token", "auth",       "key",         "api_key", "apikey",
        "secret",       "client_secret", "sig",        "signature",
    };
    const std::string name = DecodedName(encodedName);
    for (const std::string_view secret : kSecrets) {
        if (EqualsIgnoringAsciiCase(name, secret))
            return true;
    }
    return false;
}

} // namespace

std::string AddressForLog(std::string_view address)
{
    std::string shown(address);
    // The parameters first: the password's end found below is a guess that may take in the
    // '?' or '#' that starts them (an '@' in a parameter before the first value), and the
    // secrets after it must be masked all the same.
    const std::size_t parameters = shown.find_first_of("?#");
    for (std::size_t start = parameters == std::string::npos ? std::string::npos : parameters + 1;
         start <= shown.size();) {
        std::size_t end = shown.find_first_of("&;#?", start);
        if (end == std::string::npos)
            end = shown.size();
        const std::size_t equals = shown.find('=', start);
        if (equals != std::string::npos && equals < end &&
            IsSecretName(std::string_view(shown).substr(start, equals - start)) &&
            end > equals + 1) {
            shown.replace(equals + 1, end - equals - 1, "***");
            end = equals + 4;
        }
        start = end + 1;
    }
    // A password in "scheme://user:password@host".
    const std::size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const std::size_t authorityStart = scheme + 3;
        // The user name holds none of "/?#@[" (a '[' starts an IPv6 host, whose colons start
        // nothing); a colon after it starts the password, or a port. A password written
        // unescaped may hold "/", "?" or "#" (and "@"): it runs to the last '@' before the
        // first parameter value ('=' after a '?' or '#'), which
        // may itself hold an address with an '@'. A port (digits up to "/?#" or the end)
        // starts no password, so a path "/@name" after it stays as it is.
        const std::size_t colon = shown.find_first_of(":/?#@[", authorityStart);
        if (colon != std::string::npos && shown[colon] == ':') {
            const std::size_t portEnd = shown.find_first_not_of("0123456789", colon + 1);
            const bool port = portEnd > colon + 1 &&
                              (portEnd == std::string::npos ||
                               std::string_view("/?#").find(shown[portEnd]) != std::string::npos);
            const std::size_t query = shown.find_first_of("?#", colon);
            const std::size_t value =
                query == std::string::npos ? std::string::npos : shown.find('=', query);
            const std::size_t at = shown.rfind(
                '@', value == std::string::npos ? std::string::npos : value - 1);
            if (!port && at != std::string::npos && at > colon)
                shown.replace(colon + 1, at - colon - 1, "***");
        }
    }
    return shown;
}

UrlOpener SetUrlOpener(UrlOpener opener)
{
    std::lock_guard lock(g_openerMutex);
    std::swap(g_opener, opener);
    return opener;
}

std::string MakeOpenableUrl(std::string_view address)
{
    std::string url;
    url.reserve(address.size());
    for (const char c : address) {
        if (c != ' ')
            url += c;
    }
    if (StartsWithIgnoringAsciiCase(url, "www."))
        url.insert(0, "http://");
    // Anything below the blank (line ends, tabs, NUL) has no place in an address and could
    // confuse the program that receives it.
    const bool hasControl = std::any_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    const bool allowed = (StartsWithIgnoringAsciiCase(url, "http://") && url.size() > 7) ||
                         (StartsWithIgnoringAsciiCase(url, "https://") && url.size() > 8) ||
                         (StartsWithIgnoringAsciiCase(url, "mailto:") && url.size() > 7);
    if (hasControl || !allowed)
        return {};
    return url;
}

bool OpenUrl(std::string_view address)
{
    return OpenUrl(address, nullptr);
}

bool OpenUrl(std::string_view address, std::string* reason)
{
    const std::string url = MakeOpenableUrl(address);
    if (url.empty()) {
        const std::string shown(address);
        LogColor(kLogRed, "Refused to open address: %s", AddressForLog(shown).c_str());
        if (reason) {
            const bool blank = shown.find_first_not_of(" \t\r\n") == std::string::npos;
            *reason = LoadResString(blank ? kNoAddressTextId : kRefusedAddressTextId);
        }
        return false;
    }
    UrlOpener opener;
    {
        std::lock_guard lock(g_openerMutex);
        opener = g_opener;
    }
    if (!opener)
        return SpawnXdgOpen(url, reason);
    if (opener(url))
        return true;
    LogColor(kLogRed, "Failed to open address: %s", AddressForLog(url).c_str());
    if (reason)
        *reason = LoadResString(kOpenerRefusedTextId);
    return false;
}

bool OpenUrlOrShowError(std::string_view address, void* parent)
{
    std::string reason;
    if (OpenUrl(address, &reason))
        return true;
    ShowOpenFailure(FormatResString(kCannotOpenAddressTextId, IsolateText(address)), reason, parent);
    return false;
}

void ShowOpenFailure(const std::string& what, const std::string& reason, void* parent)
{
    ShowMessageBox(FormatResString2(kOpenFailedTextId, what, reason), MB_OK, parent,
                   kOpenFailedHeadingId, true);
}

bool OpenMailTo(std::string_view address)
{
    return OpenUrl("mailto:" + std::string(address));
}

} // namespace vexlo
