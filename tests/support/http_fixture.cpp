/*
 * Serves canned replies over loopback from a thread of its own, one connection at a time. Serve
 * accepts a peer and hands it to Answer, which reads and parses the request head, looks up the
 * handler and writes the reply in one go or in chunks. The test's thread and the server's thread
 * share the route table, under the mutex, and two atomics for the stop flag and the request count.
 */
#include "tests/support/http_fixture.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace vexlo::test {

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    // getline cuts only at the line feed, so the carriage return of each CR LF is still at the end
    // of the text here.
    const std::size_t end = text.find_last_not_of(" \t\r");
    return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

bool ParseRequest(const std::string& head, HttpRequest& request)
{
    std::istringstream in(head);
    std::string line;
    if (!std::getline(in, line))
        return false;
    std::istringstream first(line);
    std::string version;
    first >> request.method >> request.path >> version;
    if (request.method.empty() || request.path.empty())
        return false;
    while (std::getline(in, line)) {
        // Only the first colon splits: "Host: a:80" gives "host" and "a:80". A repeated header
        // keeps its last value, and the blank line ending the head has no colon.
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    }
    return true;
}

} // namespace

LocalHttpServer::LocalHttpServer(const std::optional<CertificateFiles>& certificate)
    : m_https(certificate.has_value()),
      m_server(certificate ? LoopbackServer(*certificate) : LoopbackServer())
{
    m_thread = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // The flag must be set before the join, as Serve leaves its loop only on seeing it; the
    // members it uses are destroyed after that.
    m_stop = true;
    m_thread.join();
}

void LocalHttpServer::Route(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(handler);
}

std::string LocalHttpServer::Url(const std::string& path, const std::string& host) const
{
    return std::string(m_https ? "https" : "http") + "://" + host + ":" +
           std::to_string(m_server.port()) + path;
}

void LocalHttpServer::Serve()
{
    while (!m_stop) {
        // A short wait, so that the destructor is not kept waiting.
        if (!m_server.Pending(50))
            continue;
        auto peer = m_server.Accept(10000);
        if (peer)
            Answer(*peer);
    }
}

void LocalHttpServer::Answer(LoopbackPeer& peer)
{
    const std::string head = peer.ReadUntil("\r\n\r\n");
    HttpRequest request;
    if (head.find("\r\n\r\n") == std::string::npos || !ParseRequest(head, request))
        return;
    // Counted before the reply goes out, so a client holding its reply finds itself counted. A
    // head that is cut short or unparsable is neither counted nor answered.
    ++m_requests;
    Handler handler;
    {
        // The handler is copied out and runs without the lock, so it may call Route itself.
        std::lock_guard lock(m_mutex);
        auto found = m_routes.find(request.path);
        if (found == m_routes.end())
            found = m_routes.find(request.path.substr(0, request.path.find('?')));
        if (found != m_routes.end())
            handler = found->second;
    }
    HttpReply reply;
    if (handler) {
        reply = handler(request);
    } else {
        reply.status = 404;
        reply.reason = "Not Found";
        reply.body = "no such document";
    }

    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n";
    if (reply.pieceSize == 0) {
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
        peer.Send(out);
    } else {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        if (!peer.Send(out))
            return;
        // A body of 10 bytes with pieceSize 4 goes out as pieces of 4, 4 and 2. An empty body
        // skips the loop and sends just the closing zero chunk.
        for (std::size_t offset = 0; offset < reply.body.size(); offset += reply.pieceSize) {
            const std::string piece = reply.body.substr(offset, reply.pieceSize);
            char size[32];
            // Chunk sizes are hexadecimal: a piece of 16 bytes is announced as "10".
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            if (!peer.Send(size + piece + "\r\n"))
                return;
        }
        peer.Send("0\r\n\r\n");
    }
    peer.Close();
}

} // namespace vexlo::test
