// OpenSSL is bound with its first use: a process of the program's code maps neither libssl
// nor libcrypto until the first TLS connection or crypto call, and one that cannot load them
// fails every such use cleanly, with the reason in the log and in the sign-in's failure. This
// test program links OpenSSL itself (its TLS peers), so the checks run in a probe program of
// the model code alone (tests/server/openssl_probe_main.cpp).

#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace vexlo {
namespace {

using test::CertificateFiles;
using test::LoopbackServer;

struct ProbeRun
{
    int exitCode = -1;
    std::vector<std::string> lines;

    // The text after "<key> " of the first line starting so; "(none)" when there is none.
    std::string Value(const std::string& key) const
    {
        for (const std::string& line : lines)
            if (line.rfind(key + " ", 0) == 0)
                return line.substr(key.size() + 1);
        return "(none)";
    }
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> log;
        for (const std::string& line : lines)
            if (line.rfind("log ", 0) == 0)
                log.push_back(line.substr(4));
        return log;
    }
    std::string All() const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }
};

// Runs the probe with its arguments; libraryPath, when given, is searched first for libraries
// (LD_LIBRARY_PATH), as the loader does for any program.
ProbeRun RunProbe(const std::string& arguments, const std::string& libraryPath = {})
{
    std::string command;
    if (!libraryPath.empty())
        command = "LD_LIBRARY_PATH='" + libraryPath + "' ";
    command += std::string("'") + VEXLO_OPENSSL_PROBE + "' " + arguments;
    ProbeRun run;
    FILE* output = ::popen(command.c_str(), "r");
    if (!output)
        return run;
    std::string text;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, output)) > 0)
        text.append(buffer, count);
    const int status = ::pclose(output);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        run.lines.push_back(line);
    return run;
}

class OpenSslBindingTest : public ::testing::Test
{
protected:
    OpenSslBindingTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }

    test::TempDir m_dir;
    test::TestCa m_ca;
    test::ScopedTrustStore m_trust;
    CertificateFiles m_cert;
};

// A password stored by the program as it was before still decrypts, and the first crypto call
// is what maps both libraries.
TEST_F(OpenSslBindingTest, TheFirstCryptoCallMapsOpenSsl)
{
    const ProbeRun run = RunProbe("crypto");
    ASSERT_EQ(run.exitCode, 0) << run.All();
    EXPECT_EQ(run.Value("mapped before"), "0 0") << run.All();
    EXPECT_EQ(run.Value("decrypted"), "password1");
    EXPECT_EQ(run.Value("encrypted"), "HjHFrU5aaRY=");
    EXPECT_EQ(run.Value("md5"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(run.Value("mapped after"), "1 1") << run.All();
    EXPECT_TRUE(run.LogLines().empty()) << run.All();
}

// The first TLS connection maps them and works as every later one: verified against the
// trusted CA and the host name, bytes both ways.
TEST_F(OpenSslBindingTest, TheFirstTlsConnectionMapsOpenSsl)
{
    LoopbackServer server(m_cert);
    auto probe = std::async(std::launch::async,
                            [&server] { return RunProbe("tls " + std::to_string(server.port())); });
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->ReadUntil("\n"), "hello\n");
    ASSERT_TRUE(peer->Send("welcome\n"));
    const ProbeRun run = probe.get();
    ASSERT_EQ(run.exitCode, 0) << run.All();
    EXPECT_EQ(run.Value("mapped before"), "0 0") << run.All();
    EXPECT_EQ(run.Value("outcome"), "received") << run.All();
    EXPECT_EQ(run.Value("received"), "welcome");
    EXPECT_EQ(run.Value("mapped after"), "1 1") << run.All();
}

// Whichever library cannot be loaded: one red log line names it with the loader's reason,
// every password and digest comes back empty (as a value that cannot be read), and a sign-in
// over TLS fails at once with the reason the operator is shown, also where TLS was to start
// inside a proxy's tunnel. Nothing hangs or crashes.
TEST_F(OpenSslBindingTest, LibrariesThatCannotBeLoadedFailEveryUseWithTheReason)
{
    for (const char* library : {"libcrypto.so.3", "libssl.so.3"}) {
        SCOPED_TRACE(library);
        const test::TempDir folder;
        // Found before the system's copy, and no library: the loader refuses it.
        const std::string path = folder.str() + "/" + library;
        std::ofstream(path) << "not a library\n";
        const std::string line = std::string("TLS and encryption are not available (") + library +
                                 "): " + path + ": file too short";

        const ProbeRun crypto = RunProbe("crypto", folder.str());
        ASSERT_EQ(crypto.exitCode, 0) << crypto.All();
        EXPECT_EQ(crypto.Value("decrypted"), "");
        EXPECT_EQ(crypto.Value("encrypted"), "");
        EXPECT_EQ(crypto.Value("md5"), "");
        const std::vector<std::string> log = crypto.LogLines();
        ASSERT_EQ(log.size(), 1u) << crypto.All();
        EXPECT_EQ(log[0].rfind("255 ", 0), 0u) << log[0]; // red
        EXPECT_NE(log[0].find(line), std::string::npos) << log[0];

        LoopbackServer server(m_cert);
        const ProbeRun tls = RunProbe("tls " + std::to_string(server.port()), folder.str());
        ASSERT_EQ(tls.exitCode, 0) << tls.All();
        EXPECT_EQ(tls.Value("outcome"), "connect-failed") << tls.All();
        EXPECT_EQ(tls.Value("failure"),
                  "TLS failed: the TLS library cannot be loaded: " + path + ": file too short");
        EXPECT_EQ(tls.LogLines().size(), 1u) << tls.All();

        // TLS that was to start on a connection made in the clear (a proxy's tunnel).
        LoopbackServer proxy;
        const ProbeRun tunnel = RunProbe("tunnel " + std::to_string(proxy.port()), folder.str());
        ASSERT_EQ(tunnel.exitCode, 0) << tunnel.All();
        EXPECT_EQ(tunnel.Value("outcome"), "tls-failed") << tunnel.All();
        EXPECT_EQ(tunnel.Value("failure"),
                  "TLS failed: the TLS library cannot be loaded: " + path + ": file too short");
    }
}

} // namespace
} // namespace vexlo
