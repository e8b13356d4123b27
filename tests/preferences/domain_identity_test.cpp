#include "preferences/domain_identity.h"

#include "server/kerberos_client.h"
#include "tests/support/fresh_process.h"
#include "tests/support/kerberos_realm.h"
#include "tests/support/mapped_libraries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vexlo;
using vexlo::test::KerberosRealm;

TEST(DomainIdentityTest, PrincipalNameIsTheCachedTicketsClientInLowerCase)
{
    if (!KerberosRealm::Available())
        GTEST_SKIP() << "krb5-kdc, krb5-admin-server or krb5-user missing";
    // The Kerberos libraries are mapped with their first use, not when the program starts.
    // The tests before may have used them in this process: the start is a fresh process's.
    test::ExpectInFreshProcess([] {
        EXPECT_FALSE(test::IsLibraryMapped("/libkrb5.so"));
        EXPECT_FALSE(test::IsLibraryMapped("/libgssapi_krb5.so"));
        KerberosRealm realm;
        ASSERT_TRUE(realm.started()) << realm.log();
        EXPECT_EQ(GetWindowsPrincipalName(), "operator@vexlo.test");
        EXPECT_TRUE(test::IsLibraryMapped("/libkrb5.so"));
        EXPECT_TRUE(test::IsLibraryMapped("/libgssapi_krb5.so"));
    });
}

// When the Kerberos libraries cannot be loaded, the principal name falls back to the
// account's and a domain sign-in's exchange fails at once with the reason; nothing crashes
// or waits. The loader reads its search path when a process starts, so each case runs in a
// child started with a file that is no library first on that path.
TEST(DomainIdentityTest, KerberosLibrariesThatCannotBeLoadedFailTheDomainSignInWithTheReason)
{
    for (const char* library : {"libgssapi_krb5.so.2", "libkrb5.so.3"}) {
        SCOPED_TRACE(library);
        const test::UnloadableLibrary unloadable(library);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                const std::string principal = GetWindowsPrincipalName();
                const bool fallback = principal.empty() || principal.find('@') != std::string::npos;
                // Port 9 (discard) is never asked: the libraries are looked for first.
                const int exchange = KerberosExchange("127.0.0.1", 9, "host/vexlo.test", "m");
                std::exit(fallback && exchange == -1 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), std::string("loading the libraries: .*") + library);
    }
}

TEST(DomainIdentityTest, WithoutATicketThePrincipalIsTheDomainAccountNameOrEmpty)
{
    KerberosRealm realm(false);
    // This test's account is a local one (no "@"): no principal name.
    const std::string principal = GetWindowsPrincipalName();
    EXPECT_TRUE(principal.empty() || principal.find('@') != std::string::npos) << principal;
    EXPECT_FALSE(GetWindowsDisplayName().empty());
}
