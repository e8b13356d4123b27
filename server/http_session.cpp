#include "server/http_session.h"

#include "core/chosen_file.h"
#include "core/program_log.h"
#include "platform/crypto/openssl_library.h"
#include "platform/module/module.h"
#include "platform/text/text.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sys/stat.h>

namespace vexlo {

namespace {

enum class Scheme { Http, Https, File, Other };

struct ParsedUrl
{
    Scheme scheme = Scheme::Other;
    std::string path; // percent-decoded, for file URLs
};

// libcurl, with the TLS, LDAP, SSH and name libraries it brings, would be a fifth of the
// program's start to map, and nothing is fetched before the sign-in: the library is bound
// with the first transfer and stays loaded.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlApi
{
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) urlSet = nullptr;
    decltype(&curl_url_get) urlGet = nullptr;
    decltype(&curl_url_cleanup) urlCleanup = nullptr;
    decltype(&curl_free) free = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    // Taken by name: curl's headers make the call a type-checking macro.
    decltype(&(curl_easy_setopt)) easySetopt = nullptr;
    decltype(&(curl_easy_getinfo)) easyGetinfo = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

// The bound library, initialised; null when it cannot be loaded (logged once, with why).
const CurlApi* Curl()
{
    static const CurlApi* const api = []() -> const CurlApi* {
        static CurlApi bound;
        std::string why;
        platform::HMODULE library = platform::LoadLibrary(kCurlLibrary);
        if (!library) {
            why = platform::GetModuleError();
        } else {
            using platform::BindProc;
            bool ok = true;
            ok &= BindProc(library, "curl_global_init", bound.globalInit, why);
            ok &= BindProc(library, "curl_url", bound.url, why);
            ok &= BindProc(library, "curl_url_set", bound.urlSet, why);
            ok &= BindProc(library, "curl_url_get", bound.urlGet, why);
            ok &= BindProc(library, "curl_url_cleanup", bound.urlCleanup, why);
            ok &= BindProc(library, "curl_free", bound.free, why);
            ok &= BindProc(library, "curl_easy_init", bound.easyInit, why);
            ok &= BindProc(library, "curl_easy_setopt", bound.easySetopt, why);
            ok &= BindProc(library, "curl_easy_getinfo", bound.easyGetinfo, why);
            ok &= BindProc(library, "curl_easy_perform", bound.easyPerform, why);
            ok &= BindProc(library, "curl_easy_cleanup", bound.easyCleanup, why);
            ok &= BindProc(library, "curl_easy_strerror", bound.easyStrerror, why);
            ok &= BindProc(library, "curl_slist_append", bound.slistAppend, why);
            ok &= BindProc(library, "curl_slist_free_all", bound.slistFreeAll, why);
            if (ok && bound.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK)
                return &bound;
            if (ok)
                why = "its initialisation failed";
            platform::FreeLibrary(library);
        }
        LogColor(kLogRed, "Web transfers are not available (%s): %s", kCurlLibrary, why.c_str());
        return nullptr;
    }();
    return api;
}

bool ParseUrl(const std::string& url, ParsedUrl& parsed)
{
    const CurlApi* curl = Curl();
    if (!curl)
        return false;
    CURLU* handle = curl->url();
    if (!handle)
        return false;
    bool ok = false;
    if (curl->urlSet(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        if (curl->urlGet(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
            const std::string name = scheme;
            ok = true;
            if (name == "http")
                parsed.scheme = Scheme::Http;
            else if (name == "https")
                parsed.scheme = Scheme::Https;
            else if (name == "file")
                parsed.scheme = Scheme::File;
            curl->free(scheme);
        }
        char* path = nullptr;
        if (ok && parsed.scheme == Scheme::File &&
            curl->urlGet(handle, CURLUPART_PATH, &path, CURLU_URLDECODE) == CURLUE_OK && path) {
            parsed.path = path;
            curl->free(path);
        }
    }
    curl->urlCleanup(handle);
    return ok;
}

bool IsFolder(const char* path)
{
    struct stat info;
    return path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// OpenSSL's default trust store, as the server link uses it: the file and folder that
// SSL_CERT_FILE and SSL_CERT_DIR name, or the system's.
std::string TrustFile(const platform::OpenSslLibrary& ssl)
{
    const char* file = std::getenv(ssl.X509_get_default_cert_file_env());
    return file && *file ? file : ssl.X509_get_default_cert_file();
}

std::string TrustFolder(const platform::OpenSslLibrary& ssl)
{
    const char* folder = std::getenv(ssl.X509_get_default_cert_dir_env());
    return folder && *folder ? folder : ssl.X509_get_default_cert_dir();
}

struct Transfer
{
    const CurlApi* api = nullptr;
    CURL* curl = nullptr;
    long status = 0;
    bool statusKnown = false;
    std::function<void()> onStatusOk;
    std::function<bool(const char*, std::size_t)> sink;
    // Given up when slower than lowSpeedLimit bytes a second for lowSpeedTime seconds.
    long lowSpeedLimit = 1;
    long lowSpeedTime = 60;
    curl_off_t maxFileSize = 0; // a declared length beyond it ends the transfer; 0: none
    long maxSeconds = 0;        // the whole transfer ends after it; 0: no such bound
    std::string contentType;    // the final reply's Content-Type, when it gave one
    const std::atomic<bool>* stop = nullptr; // set: the transfer ends

    bool CheckStatus()
    {
        if (!statusKnown) {
            api->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            statusKnown = true;
            if (status == 200 && onStatusOk)
                onStatusOk();
        }
        return status == 200;
    }
};

std::size_t WriteBody(char* data, std::size_t, std::size_t size, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    // Only a 200 reply's body is wanted; stopping here ends the transfer.
    if (!transfer->CheckStatus())
        return 0;
    return transfer->sink(data, size) ? size : 0;
}

// Called while the transfer goes on, about once a second even when nothing arrives: a
// transfer whose caller no longer waits for it ends here.
int CheckStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->stop && transfer->stop->load() ? 1 : 0;
}

enum class Result { Ok, BadStatus, TransferFailed };

// A server certificate must name its host in subjectAltName: libcurl would fall back to the
// subject's common name when the extension is missing, which browsers refuse. Runs on the
// transfer's thread, inside the handshake.
// OpenSSL is bound by then: a transfer only sets this up once it is.
int RequireAltNames(int ok, X509_STORE_CTX* store)
{
    const platform::OpenSslLibrary& ssl = *platform::LoadOpenSsl();
    if (ok && ssl.X509_STORE_CTX_get_error_depth(store) == 0) {
        X509* certificate = ssl.X509_STORE_CTX_get_current_cert(store);
        if (certificate && ssl.X509_get_ext_by_NID(certificate, NID_subject_alt_name, -1) < 0) {
            ssl.X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
            return 0;
        }
    }
    return ok;
}

CURLcode RequireAltNamesOnTheContext(CURL*, void* context, void*)
{
    platform::LoadOpenSsl()->SSL_CTX_set_verify(static_cast<SSL_CTX*>(context), SSL_VERIFY_PEER,
                                                RequireAltNames);
    return CURLE_OK;
}

// One GET. error and errorText describe a failed transfer; status is the final status.
Result Get(const std::string& url, Scheme scheme, Transfer& transfer, int* error,
           std::string* errorText)
{
    const CurlApi* api = Curl();
    // The server's certificate is checked against OpenSSL's trust store with OpenSSL's rules:
    // without OpenSSL no https transfer is made, and a plain one is never redirected to one.
    const platform::OpenSslLibrary* ssl = platform::LoadOpenSsl();
    if (api && !ssl && scheme == Scheme::Https) {
        *error = CURLE_SSL_ENGINE_INITFAILED;
        *errorText = "the TLS library cannot be loaded: " + platform::OpenSslLoadError();
        return Result::TransferFailed;
    }
    CURL* curl = api ? api->easyInit() : nullptr;
    if (!curl) {
        *error = CURLE_FAILED_INIT;
        *errorText = api ? api->easyStrerror(CURLE_FAILED_INIT) : "no web transfer library";
        return Result::TransferFailed;
    }
    transfer.api = api;
    transfer.curl = curl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    headers = api->slistAppend(headers, "Accept: text/*");
    headers = api->slistAppend(headers, "User-Agent: ZentravoApplication");
    const std::string trustFile = ssl ? TrustFile(*ssl) : std::string();
    const std::string trustFolder = ssl ? TrustFolder(*ssl) : std::string();

    api->easySetopt(curl, CURLOPT_URL, url.c_str());
    api->easySetopt(curl, CURLOPT_HTTPGET, 1L);
    api->easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leads from https back to plain http (nor to any other scheme).
    const char* redirects = !ssl ? "http" : scheme == Scheme::Https ? "https" : "http,https";
    api->easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, redirects);
    api->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->easySetopt(curl, CURLOPT_MAXREDIRS, 10L);
    api->easySetopt(curl, CURLOPT_HTTPHEADER, headers);
    api->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easySetopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that stalls is given up; large packages may take long.
    api->easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, transfer.lowSpeedLimit);
    api->easySetopt(curl, CURLOPT_LOW_SPEED_TIME, transfer.lowSpeedTime);
    if (transfer.maxFileSize > 0)
        api->easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, transfer.maxFileSize);
    if (transfer.maxSeconds > 0)
        api->easySetopt(curl, CURLOPT_TIMEOUT, transfer.maxSeconds);
    api->easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    api->easySetopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    if (ssl) {
        api->easySetopt(curl, CURLOPT_SSL_CTX_FUNCTION, RequireAltNamesOnTheContext);
        api->easySetopt(curl, CURLOPT_CAINFO, trustFile.c_str());
        if (IsFolder(trustFolder.c_str()))
            api->easySetopt(curl, CURLOPT_CAPATH, trustFolder.c_str());
    }
    api->easySetopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    api->easySetopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    api->easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (transfer.stop) {
        api->easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
        api->easySetopt(curl, CURLOPT_XFERINFOFUNCTION, CheckStop);
        api->easySetopt(curl, CURLOPT_XFERINFODATA, &transfer);
    }

    const CURLcode code = api->easyPerform(curl);
    const char* contentType = nullptr;
    if (api->easyGetinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        transfer.contentType = contentType;
    Result result = Result::Ok;
    if (transfer.statusKnown && transfer.status != 200) {
        result = Result::BadStatus;
    } else if (code != CURLE_OK) {
        *error = code;
        *errorText = errorBuffer[0] ? errorBuffer : api->easyStrerror(code);
        result = Result::TransferFailed;
    } else if (!transfer.CheckStatus()) {
        result = Result::BadStatus;
    }
    api->slistFreeAll(headers);
    api->easyCleanup(curl);
    transfer.curl = nullptr;
    return result;
}

// A local file read as a document: far above any text document. Whatever else stands under
// the name (a pipe, a device, a folder) fails at once rather than holding the caller.
constexpr std::uintmax_t kLargestLocalDocumentBytes = 64 * 1024 * 1024;

// The lines of a local file joined without their line ends.
bool ReadFileLines(const std::string& path, std::string& text)
{
    std::string bytes;
    if (ReadChosenFile(path, kLargestLocalDocumentBytes, bytes) != ChosenFileRead::kRead)
        return false;
    std::string joined;
    joined.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            continue;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        joined.push_back(bytes[i]);
    }
    text += platform::AnsiToUtf8(joined);
    return true;
}

std::mutex g_boundsLock;
HttpFileBounds g_fileBounds; // guarded by g_boundsLock

} // namespace

HttpFileBounds HttpSession::FileBounds()
{
    std::lock_guard lock(g_boundsLock);
    return g_fileBounds;
}

void HttpSession::SetFileBounds(const HttpFileBounds& bounds)
{
    std::lock_guard lock(g_boundsLock);
    g_fileBounds = bounds;
}

bool HttpSession::GetString(const std::string& url, std::string& text)
{
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed))
        return false;
    if (parsed.scheme == Scheme::File)
        return ReadFileLines(parsed.path, text);
    if (parsed.scheme != Scheme::Http && parsed.scheme != Scheme::Https)
        return false;

    std::string body;
    Transfer transfer;
    transfer.sink = [&body](const char* data, std::size_t size) {
        body.append(data, size);
        return true;
    };
    int error = 0;
    std::string errorText;
    if (Get(url, parsed.scheme, transfer, &error, &errorText) != Result::Ok)
        return false;
    // Decoded once as a whole: a character whose bytes arrived in two pieces stays whole.
    text += platform::AnsiToUtf8(body);
    return true;
}

bool HttpSession::GetBytes(const std::string& url, std::string& bytes, std::size_t limit,
                           std::string* contentType, const std::atomic<bool>* stop,
                           std::chrono::seconds within)
{
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed) || (parsed.scheme != Scheme::Http && parsed.scheme != Scheme::Https))
        return false;
    std::string body;
    bool tooLarge = false;
    Transfer transfer;
    if (within.count() > 0)
        transfer.maxSeconds = static_cast<long>(within.count());
    transfer.sink = [&body, &tooLarge, limit](const char* data, std::size_t size) {
        if (size > limit - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, size);
        return true;
    };
    transfer.stop = stop;
    int error = 0;
    std::string errorText;
    const Result result = Get(url, parsed.scheme, transfer, &error, &errorText);
    if (tooLarge) {
        LogColor(kLogRed, "HttpSession.Error: the reply passed %zu bytes and was dropped", limit);
        return false;
    }
    if (result != Result::Ok)
        return false;
    bytes += body;
    if (contentType)
        *contentType = transfer.contentType;
    return true;
}

bool HttpSession::GetFile(const std::string& url, const std::string& localPath,
                          HttpFileFailure* failure)
{
    HttpFileFailure ignored = HttpFileFailure::None;
    HttpFileFailure& why = failure ? *failure : ignored;
    why = HttpFileFailure::Other;
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed) || (parsed.scheme != Scheme::Http && parsed.scheme != Scheme::Https))
        return false;

    std::FILE* file = std::fopen(localPath.c_str(), "wb");
    if (!file) {
        LogColor(kLogRed, "WriteData: Error creating file %s", localPath.c_str());
        return false;
    }
    const HttpFileBounds bounds = FileBounds();
    std::uint64_t written = 0;
    bool tooLarge = false;
    Transfer transfer;
    transfer.lowSpeedLimit = bounds.minBytesPerSecond;
    transfer.lowSpeedTime = bounds.slowSeconds;
    transfer.maxFileSize = static_cast<curl_off_t>(bounds.maxBytes);
    transfer.onStatusOk = [] { LogColor(kLogRed, "HttpSession.Info: Status Code is %d", 200); };
    // A body without a declared length is counted as it arrives: a server that never stops
    // would otherwise fill the disk.
    transfer.sink = [file, &written, &tooLarge, &bounds](const char* data, std::size_t size) {
        if (size > bounds.maxBytes - written) {
            tooLarge = true;
            return false;
        }
        written += size;
        return std::fwrite(data, 1, size, file) == size;
    };
    int error = 0;
    std::string errorText;
    const Result result = Get(url, parsed.scheme, transfer, &error, &errorText);
    bool ok = result == Result::Ok;
    if (std::fclose(file) != 0 && ok) {
        LogColor(kLogRed, "WriteData: Error writing file %s", localPath.c_str());
        ok = false;
    }
    if (tooLarge || (result == Result::TransferFailed && error == CURLE_FILESIZE_EXCEEDED)) {
        LogColor(kLogRed, "HttpSession.Error: the file passed %llu bytes and was dropped",
                 static_cast<unsigned long long>(bounds.maxBytes));
        why = HttpFileFailure::TooLarge;
        return false;
    }
    if (result == Result::BadStatus)
        LogColor(kLogRed, "HttpSession.Error: Exiting with Exception(%d)",
                 static_cast<int>(transfer.status));
    else if (result == Result::TransferFailed)
        LogColor(kLogRed, "HttpSession.Error %d, %s", error, errorText.substr(0, 1024).c_str());
    if (result == Result::TransferFailed && error == CURLE_OPERATION_TIMEDOUT)
        why = HttpFileFailure::TooSlow;
    if (ok)
        why = HttpFileFailure::None;
    return ok;
}

} // namespace vexlo
