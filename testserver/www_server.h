#pragma once

// The test server's web side: the files of one folder (testserver/scenarios/www/ for the
// demo) served over HTTPS on a loopback port of its own, with the test server's
// certificate, so that the program's downloads (news feeds, plug-in descriptors and their
// files) have something to read. The files are read once at start; a file's path below the
// folder is its address path. In ".xml" files "{www}" stands for the server's address.

#include "tests/support/tls_fixture.h"

#include <memory>
#include <string>

namespace vexlo::test {
class LocalHttpServer;
}

namespace vexlo::testserver {

class WwwServer final
{
public:
    WwwServer(const std::string& folder, const test::CertificateFiles& certificate);
    ~WwwServer();
    WwwServer(const WwwServer&) = delete;
    WwwServer& operator=(const WwwServer&) = delete;

    // "https://127.0.0.1:<port>".
    std::string GetBaseUrl() const;
    int GetFileCount() const { return m_files; }

private:
    std::unique_ptr<test::LocalHttpServer> m_server;
    int m_files = 0;
};

// Replaces every "{www}" in a scenario text with the base address.
std::string ExpandWww(std::string text, const std::string& baseUrl);

} // namespace vexlo::testserver
