#pragma once

// A small HTTP/1.1 server on loopback for download tests, plain or over TLS (with a
// certificate from TestCa). Each connection carries one request; replies are written with a
// Content-Length, or chunked in pieces of a given size.

#include "tests/support/tls_fixture.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexlo::test {

struct HttpRequest
{
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // names in lower case
};

struct HttpReply
{
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Above 0: chunked transfer encoding, one write per piece of this many bytes.
    std::size_t pieceSize = 0;
};

class LocalHttpServer final
{
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    // Plain HTTP, or HTTPS with the certificate.
    explicit LocalHttpServer(const std::optional<CertificateFiles>& certificate = std::nullopt);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // A path with a query that has no route of its own takes the route of the path without
    // it; paths without a route get 404.
    void Route(const std::string& path, Handler handler);
    std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;
    int Requests() const { return m_requests; }

private:
    void Serve();
    void Answer(LoopbackPeer& peer);

    bool m_https;
    LoopbackServer m_server;
    std::mutex m_mutex; // guards m_routes
    std::map<std::string, Handler> m_routes;
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace vexlo::test
