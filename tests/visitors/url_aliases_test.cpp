/*
 * Checks the alias store, which gives web addresses readable names. SetAlias files address
 * patterns and invitation settings under a name, FindAliasForUrl searches the patterns of all
 * names for an address, and GetAlias reads the settings back by name.
 */
#include "visitors/url_aliases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlo;

namespace {

// An exact pattern wins, then the longest prefix ending in "*". For ".../orders/4711" both "Shop"
// and "Orders" match, and "Orders" has the longer prefix.
TEST(UrlAliasesTest, FindAliasForUrl)
{
    AliasMap store;
    SetAlias("Shop", store, false, 0, 0, "https://shop.example.com/*", "");
    SetAlias("Orders", store, false, 0, 0, "https://shop.example.com/orders/*", "");
    SetAlias("Cart", store, false, 0, 0, "https://shop.example.com/orders/cart", "");
    // Two prefixes of the same length: the first met (by name) keeps the match.
    SetAlias("A-first", store, false, 0, 0, "https://tie.example.com/ab*", "");
    SetAlias("B-second", store, false, 0, 0, "https://tie.example.com/ac*", "");
    // A second pattern joins the first under the same name. It does not end in "*", so it matches
    // only an address spelled exactly like it.
    SetAlias("B-second", store, false, 0, 0, "https://tie.example.com/a*x", "");
    SetAlias("C-tie", store, false, 0, 0, "https://tie.example.com/ab*", "");
    SetAlias("Star", store, false, 0, 0, "*", "");
    SetAlias("Inner", store, false, 0, 0, "https://in.example.com/*/page", "");
    const struct
    {
        const char* address;
        // Empty when no pattern matches.
        const char* alias;
    } cases[] = {
        {"https://shop.example.com/shoes", "Shop"},
        {"https://shop.example.com/orders/4711", "Orders"},
        {"https://shop.example.com/orders/", "Orders"},
        // Exact before any prefix.
        {"https://shop.example.com/orders/cart", "Cart"},
        {"https://tie.example.com/abc", "A-first"},
        {"https://tie.example.com/acc", "B-second"},
        // Letter case counts.
        {"https://SHOP.example.com/shoes", ""},
        // A lone "*" matches nothing; a "*" inside a pattern is an ordinary character.
        {"https://other.example.com/", ""},
        {"", ""},
        {"https://in.example.com/x/page", ""},
        {"https://in.example.com/*/page", "Inner"},
        {"https://tie.example.com/a*x", "B-second"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindAliasForUrl(store, c.address), c.alias) << c.address;
}

TEST(UrlAliasesTest, SetAliasKeepsEachAddressOnceNewestFirst)
{
    AliasMap store;
    SetAlias("Shop", store, false, 0, 0, "https://a/*", "");
    SetAlias("Shop", store, true, 90, 4, "https://b/*", "Hi");
    // The address is already listed, so the order stays b, a; the settings are replaced by time
    // 95, view 5 and "Hello".
    SetAlias("Shop", store, true, 95, 5, "https://a/*", "Hello");
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store["Shop"]->patterns, (std::vector<std::string>{"https://b/*", "https://a/*"}));
    // -7 is never stored, so it shows whether GetAlias wrote to the variable.
    std::int32_t view = -7;
    std::int64_t time = -7;
    bool invite = false;
    std::string text;
    ASSERT_TRUE(GetAlias(store, "Shop", view, time, invite, text));
    EXPECT_EQ(view, 5);
    EXPECT_EQ(time, 95);
    EXPECT_TRUE(invite);
    EXPECT_EQ(text, "Hello");
    view = -7;
    // Names are case-sensitive, and a failed lookup leaves view as it was.
    EXPECT_FALSE(GetAlias(store, "shop", view, time, invite, text));
    EXPECT_EQ(view, -7);
    ClearAliases(store);
    EXPECT_TRUE(store.empty());
}

} // namespace
