#include "server/http_session.h"

#include "core/program_log.h"
#include "platform/text/text.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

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

void InitCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool ParseUrl(const std::string& url, ParsedUrl& parsed)
{
    CURLU* handle = curl_url();
    if (!handle)
        return false;
    bool ok = false;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
            const std::string name = scheme;
            ok = true;
            if (name == "http")
                parsed.scheme = Scheme::Http;
            else if (name == "https")
                parsed.scheme = Scheme::Https;
            else if (name == "file")
                parsed.scheme = Scheme::File;
            curl_free(scheme);
        }
        char* path = nullptr;
        if (ok && parsed.scheme == Scheme::File &&
            curl_url_get(handle, CURLUPART_PATH, &path, CURLU_URLDECODE) == CURLUE_OK && path) {
            parsed.path = path;
            curl_free(path);
        }
    }
    curl_url_cleanup(handle);
    return ok;
}

bool IsFolder(const char* path)
{
    struct stat info;
    return path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// OpenSSL's default trust store, as the server link uses it: the file and folder that
// SSL_CERT_FILE and SSL_CERT_DIR name, or the system's.
std::string TrustFile()
{
    const char* file = std::getenv(X509_get_default_cert_file_env());
    return file && *file ? file : X509_get_default_cert_file();
}

std::string TrustFolder()
{
    const char* folder = std::getenv(X509_get_default_cert_dir_env());
    return folder && *folder ? folder : X509_get_default_cert_dir();
}

struct Transfer
{
    CURL* curl = nullptr;
    long status = 0;
    bool statusKnown = false;
    std::function<void()> onStatusOk;
    std::function<bool(const char*, std::size_t)> sink;

    bool CheckStatus()
    {
        if (!statusKnown) {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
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

enum class Result { Ok, BadStatus, TransferFailed };

// A server certificate must name its host in subjectAltName: libcurl would fall back to the
// subject's common name when the extension is missing, which browsers refuse. Runs on the
// transfer's thread, inside the handshake.
int RequireAltNames(int ok, X509_STORE_CTX* store)
{
    if (ok && X509_STORE_CTX_get_error_depth(store) == 0) {
        X509* certificate = X509_STORE_CTX_get_current_cert(store);
        if (certificate && X509_get_ext_by_NID(certificate, NID_subject_alt_name, -1) < 0) {
            X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
            return 0;
        }
    }
    return ok;
}

CURLcode RequireAltNamesOnTheContext(CURL*, void* context, void*)
{
    SSL_CTX_set_verify(static_cast<SSL_CTX*>(context), SSL_VERIFY_PEER, RequireAltNames);
    return CURLE_OK;
}

// One GET. error and errorText describe a failed transfer; status is the final status.
Result Get(const std::string& url, Scheme scheme, Transfer& transfer, int* error,
           std::string* errorText)
{
    InitCurl();
    CURL* curl = curl_easy_init();
    if (!curl) {
        *error = CURLE_FAILED_INIT;
        *errorText = curl_easy_strerror(CURLE_FAILED_INIT);
        return Result::TransferFailed;
    }
    transfer.curl = curl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: text/*");
    headers = curl_slist_append(headers, "User-Agent: ZentravoApplication");
    const std::string trustFile = TrustFile();
    const std::string trustFolder = TrustFolder();

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leads from https back to plain http (nor to any other scheme).
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     scheme == Scheme::Https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that stalls for a minute is given up; large packages may take long.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, RequireAltNamesOnTheContext);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(curl, CURLOPT_CAINFO, trustFile.c_str());
    if (IsFolder(trustFolder.c_str()))
        curl_easy_setopt(curl, CURLOPT_CAPATH, trustFolder.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    Result result = Result::Ok;
    if (transfer.statusKnown && transfer.status != 200) {
        result = Result::BadStatus;
    } else if (code != CURLE_OK) {
        *error = code;
        *errorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
        result = Result::TransferFailed;
    } else if (!transfer.CheckStatus()) {
        result = Result::BadStatus;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    transfer.curl = nullptr;
    return result;
}

// The lines of a local file joined without their line ends.
bool ReadFileLines(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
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

} // namespace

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

bool HttpSession::GetBytes(const std::string& url, std::string& bytes, std::size_t limit)
{
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed) || (parsed.scheme != Scheme::Http && parsed.scheme != Scheme::Https))
        return false;
    std::string body;
    bool tooLarge = false;
    Transfer transfer;
    transfer.sink = [&body, &tooLarge, limit](const char* data, std::size_t size) {
        if (size > limit - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, size);
        return true;
    };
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
    return true;
}

bool HttpSession::GetFile(const std::string& url, const std::string& localPath)
{
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed) || (parsed.scheme != Scheme::Http && parsed.scheme != Scheme::Https))
        return false;

    std::FILE* file = std::fopen(localPath.c_str(), "wb");
    if (!file) {
        LogColor(kLogRed, "WriteData: Error creating file %s\n", localPath.c_str());
        return false;
    }
    Transfer transfer;
    transfer.onStatusOk = [] { LogColor(kLogRed, "HttpSession.Info: Status Code is %d\n", 200); };
    transfer.sink = [file](const char* data, std::size_t size) {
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
    if (result == Result::BadStatus)
        LogColor(kLogRed, "HttpSession.Error: Exiting with Exception(%d)",
                 static_cast<int>(transfer.status));
    else if (result == Result::TransferFailed)
        LogColor(kLogRed, "HttpSession.Error %d, %s", error, errorText.substr(0, 1024).c_str());
    return ok;
}

} // namespace vexlo
