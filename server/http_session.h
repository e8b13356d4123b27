#pragma once

// A small blocking HTTP(S) client for what the program fetches outside the server protocol:
// the news and tips feed and the plug-in descriptors and packages. Each call makes and
// frees its own transfer; both block the calling thread (a worker thread) until the
// transfer ends. HTTPS verifies the server's certificate against the same trust store as
// the server link (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply).

#include "core/session_services.h"

#include <atomic>
#include <chrono>
#include <string>

namespace vexlo {

class HttpSession final
{
public:
    HttpSession() = delete;

    // http(s): GETs the URL (following redirects, never from https down to http) and, when
    // the status is 200 and the whole body arrived, appends the body to text, decoded once
    // as a whole (valid UTF-8 as it is, anything else as Windows-1252). file: appends the
    // local file's lines without their line ends. Any failure: false, text untouched; no
    // log line.
    static bool GetString(const std::string& url, std::string& text);

    // http(s) only: as GetString, but the body is appended as it arrived, undecoded, for
    // readers that decode it themselves (an XML document names its own encoding). A body
    // that passes limit bytes ends the transfer: logged, false, bytes untouched, so that a
    // peer that never stops cannot fill the memory. contentType, when given, gets the
    // reply's Content-Type header (empty without one), which may name the body's charset.
    // stop, when given, ends the transfer (false) within about a second of being set, even
    // while the server holds its reply. within, when above zero, bounds the whole transfer
    // (connection and redirects included): one not done by then ends, false, bytes
    // untouched. Without it only a stalled transfer is given up, and a peer that sends a
    // byte now and then is read on.
    static bool GetBytes(const std::string& url, std::string& bytes, std::size_t limit,
                         std::string* contentType = nullptr,
                         const std::atomic<bool>* stop = nullptr,
                         std::chrono::seconds within = std::chrono::seconds::zero());

    // http(s) only: creates (or empties) the local file first, then GETs the URL into it,
    // within the file bounds (FileBounds). True when the status was 200 and the whole body
    // was written. Failures are logged in red and, when failure is given, said there; a
    // failed transfer leaves what was written on disk.
    static bool GetFile(const std::string& url, const std::string& localPath,
                        HttpFileFailure* failure = nullptr);

    // The bounds GetFile keeps (HttpFileBounds' defaults until set); any thread. Tests set
    // small ones so that a peer can pass them quickly.
    static HttpFileBounds FileBounds();
    static void SetFileBounds(const HttpFileBounds& bounds);
};

} // namespace vexlo
