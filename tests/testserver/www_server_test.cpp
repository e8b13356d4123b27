// The test server's web side: the demo's plug-in descriptor is served with the server's own
// address filled in, so that the program can fetch the library it names.

#include "core/plugin_download.h"
#include "server/http_session.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "testserver/www_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vexlo {
namespace {

namespace fs = std::filesystem;

// Fetches the descriptor over HTTPS, parses it and then downloads the library from the address
// found in it, so the filled-in address is proved by use and not only by its text.
TEST(WwwServerTest, TheSampleDescriptorNamesALibraryTheServerHands)
{
    test::TempDir dir;
    test::TestCa ca(dir.path());
    // The server's certificate comes from this test's own authority, so the client has to trust
    // that authority's file before it can connect.
    test::ScopedTrustStore trust(ca.caFile());
    const test::CertificateFiles certificate = ca.Issue({"localhost", "127.0.0.1"});
    const fs::path folder = dir.path() / "www";
    fs::create_directories(folder / "plugins");
    fs::copy_file(VEXLO_TESTSERVER_SCENARIOS "www/plugins/sample.xml",
                  folder / "plugins" / "sample.xml");
    std::ofstream(folder / "plugins" / "prefs_plugin_a.so", std::ios::binary) << "{www} as is";

    const testserver::WwwServer www(folder.string(), certificate);
    std::string text;
    ASSERT_TRUE(HttpSession::GetString(www.GetBaseUrl() + "/plugins/sample.xml", text));
    PluginDescriptor descriptor;
    bool wellFormed = false;
    ASSERT_TRUE(ParsePluginDescriptor(text, descriptor, &wellFormed)) << text;
    EXPECT_EQ(descriptor.name, u"TestPrefsA");
    ASSERT_EQ(descriptor.files.size(), 1u);
    const std::string address = descriptor.files.begin()->second;
    EXPECT_EQ(address, www.GetBaseUrl() + "/plugins/prefs_plugin_a.so");
    EXPECT_EQ(address.rfind("https://", 0), 0u);

    std::string bytes;
    ASSERT_TRUE(HttpSession::GetBytes(address, bytes, 1 << 20));
    EXPECT_EQ(bytes, "{www} as is") << "only XML documents are filled in";
}

} // namespace
} // namespace vexlo
