/*
 * Serves the files of a folder over HTTPS from memory. The constructor starts with the server's
 * base address, because XML texts are expanded with it, then walks the folder and turns what it
 * reads into fixed replies. Later changes on disk therefore do not show.
 */
#include "testserver/www_server.h"

#include "tests/support/http_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vexlo::testserver {

namespace {

std::string ContentType(const std::filesystem::path& path)
{
    // The comparison is case-sensitive, so "FEED.XML" is served as plain text.
    const std::string extension = path.extension().string();
    if (extension == ".xml" || extension == ".rss")
        return "application/rss+xml";
    if (extension == ".html" || extension == ".htm")
        return "text/html";
    if (extension == ".png")
        return "image/png";
    return "text/plain";
}

} // namespace

WwwServer::WwwServer(const std::string& folder, const test::CertificateFiles& certificate)
    : m_server(std::make_unique<test::LocalHttpServer>(certificate))
{
    namespace fs = std::filesystem;
    const std::string base = GetBaseUrl();
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty walk instead of an
    // exception, and the file count stays 0.
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        test::HttpReply reply;
        reply.headers = {{"Content-Type", ContentType(entry.path())}};
        reply.body.assign(std::istreambuf_iterator<char>(in), {});
        // XML documents may name other files of the folder by its address.
        if (entry.path().extension() == ".xml")
            reply.body = ExpandWww(std::move(reply.body), base);
        const std::string path = "/" + fs::relative(entry.path(), folder).generic_string();
        // The handler holds its own copy of the reply, which outlives this loop pass.
        m_server->Route(path, [reply](const test::HttpRequest&) { return reply; });
        ++m_files;
    }
}

WwwServer::~WwwServer() = default;

std::string WwwServer::GetBaseUrl() const
{
    const std::string any = m_server->Url("/");
    return any.substr(0, any.size() - 1);
}

std::string ExpandWww(std::string text, const std::string& baseUrl)
{
    static constexpr std::string_view kPlaceholder = "{www}";
    // The search resumes behind the inserted address: in "a{www}/b" the match is at 1, and the
    // next search starts at 1 plus the address length.
    for (std::size_t pos = 0; (pos = text.find(kPlaceholder, pos)) != std::string::npos;
         pos += baseUrl.size())
        text.replace(pos, kPlaceholder.size(), baseUrl);
    return text;
}

} // namespace vexlo::testserver
