#include "preferences/domain_identity.h"

#include "tests/support/kerberos_realm.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vexlo;
using vexlo::test::KerberosRealm;

TEST(DomainIdentityTest, PrincipalNameIsTheCachedTicketsClientInLowerCase)
{
    if (!KerberosRealm::Available())
        GTEST_SKIP() << "krb5-kdc, krb5-admin-server or krb5-user missing";
    KerberosRealm realm;
    ASSERT_TRUE(realm.started()) << realm.log();
    EXPECT_EQ(GetWindowsPrincipalName(), "operator@vexlo.test");
}

TEST(DomainIdentityTest, WithoutATicketThePrincipalIsTheDomainAccountNameOrEmpty)
{
    KerberosRealm realm(false);
    // This test's account is a local one (no "@"): no principal name.
    const std::string principal = GetWindowsPrincipalName();
    EXPECT_TRUE(principal.empty() || principal.find('@') != std::string::npos) << principal;
    EXPECT_FALSE(GetWindowsDisplayName().empty());
}
