#include "visitors/visitor.h"

#include "core/line_escape.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <string>

using namespace vexlo;

namespace {

// The named properties: set, replaced, cleared ("$" or empty), names that start alike kept
// apart, and a name never set reading as empty.
TEST(VisitorPropertiesTest, SetReplaceClearAndReadBack)
{
    const ResourceRef<Visitor> visitor(new Visitor("v1"));
    Visitor& v = *visitor;
    const struct
    {
        const char* value;
        const char* name;
    } steps[] = {
        {"Berlin", "city"}, {"10115", "zip"},  {"Mitte", "city_district"},
        {"DE", "country"},  {"Paris", "city"}, {"$", "zip"},
        {"", "country"},    {"x", "c"},        {"host.example.net", "host"},
    };
    for (const auto& step : steps)
        v.SetProperty(step.value, step.name);
    const struct
    {
        const char* name;
        const char* value;
    } expected[] = {
        {"city", "Paris"}, {"city_district", "Mitte"},
        {"zip", ""},       {"country", ""},
        {"c", "x"},        {"host", "host.example.net"},
        {"nick", ""},      {"", ""},
        {"cit", ""},       {"cityx", ""},
    };
    for (const auto& e : expected)
        EXPECT_EQ(v.GetProperty(e.name), e.value) << e.name;
    v.SetProperty("Berlin", "city");
    EXPECT_EQ(v.GetProperty("city"), "Berlin");
    EXPECT_EQ(v.GetProperty("city_district"), "Mitte");
}

// What a server sends as a property value comes back as the same characters once the
// wire's field escapes are undone, under any name, also a hostile one.
TEST(VisitorPropertiesTest, HostileValuesAndNamesComeBackUnchanged)
{
    const ResourceRef<Visitor> visitor(new Visitor("v1"));
    for (const test::HostileText& hostile : test::HostileTexts()) {
        std::string plain = hostile.text;
        UnescapeField(plain);
        visitor->SetProperty(hostile.text, "nick");
        EXPECT_EQ(visitor->GetProperty("nick"), plain) << test::HostileTextName(hostile);
        visitor->SetProperty("v", hostile.text);
        EXPECT_EQ(visitor->GetProperty(hostile.text), "v") << test::HostileTextName(hostile);
    }
    EXPECT_EQ(visitor->GetProperty("host"), "");
}

} // namespace
