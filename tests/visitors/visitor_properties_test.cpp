#include "visitors/visitor.h"

#include "core/line_escape.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

// The names the server gives most visitors and other names, also ones that differ from a
// common name by a letter or are a single odd byte, each keep their own value through
// changes and clearing of the others.
TEST(VisitorPropertiesTest, CommonAndOtherNamesKeepTheirOwnValues)
{
    const std::vector<std::string> names = {"host",
                                            "nick",
                                            "version",
                                            "ip",
                                            "skill",
                                            "conference_id",
                                            "latitude",
                                            "longitude",
                                            "country_short",
                                            "country",
                                            "region",
                                            "city",
                                            "zipcode",
                                            "timezone",
                                            "isp",
                                            "netspeed",
                                            "domain",
                                            "email",
                                            "company",
                                            "job",
                                            "phone",
                                            "hos",
                                            "hostx",
                                            "Host",
                                            "ip ",
                                            std::string(1, '\x01'),
                                            std::string(1, '\x03'),
                                            std::string(200, 'n'),
                                            ""};
    const ResourceRef<Visitor> visitor(new Visitor("v1"));
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        expected[names[i]] = "value " + std::to_string(i);
        visitor->SetProperty(expected[names[i]], names[i]);
    }
    for (std::size_t i = 0; i < names.size(); i += 2) {
        expected[names[i]] = i % 4 == 0 ? std::string() : "longer value " + std::to_string(i);
        visitor->SetProperty(expected[names[i]], names[i]);
    }
    for (const auto& [name, value] : expected)
        EXPECT_EQ(visitor->GetProperty(name), value) << "name of " << name.size() << " bytes";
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

// The properties share one block in which every name and value carries its length, one
// byte up to 127 and more above: whatever is set, replaced by a longer or shorter value or
// cleared, before, between or after the others, the rest reads back as it was.
TEST(VisitorPropertiesTest, ManyPropertiesOfEveryLengthReadBackAfterChanges)
{
    const std::size_t sizes[] = {1, 15, 16, 127, 128, 129, 300, 16383, 16384, 100000};
    const ResourceRef<Visitor> visitor(new Visitor("v1"));
    std::map<std::string, std::string> expected;
    const auto set = [&](const std::string& name, const std::string& value) {
        visitor->SetProperty(value, name);
        if (value.empty())
            expected.erase(name);
        else
            expected[name] = value;
    };
    const auto check = [&](const char* step) {
        for (const auto& [name, value] : expected)
            EXPECT_EQ(visitor->GetProperty(name), value) << step << ": " << name.size();
    };
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        set(std::string(sizes[i], static_cast<char>('a' + i)),
            std::string(sizes[std::size(sizes) - 1 - i], static_cast<char>('A' + i)));
    check("all set");
    const struct
    {
        std::size_t property; // which of the names above
        std::size_t size;     // the new value's length, 0 to clear it
    } changes[] = {
        {0, 100000}, {9, 1}, {4, 127}, {5, 0}, {3, 16384}, {5, 128}, {0, 0}, {9, 0}, {7, 2},
    };
    for (const auto& change : changes) {
        set(std::string(sizes[change.property], static_cast<char>('a' + change.property)),
            std::string(change.size, 'z'));
        check("after a change");
    }
    for (const std::size_t size : sizes)
        EXPECT_EQ(visitor->GetProperty(std::string(size, 'q')), "") << size;
}

// The custom variables are read from the text the server sent whenever they are asked
// for: a new text replaces every earlier variable, and values come back as sent.
TEST(VisitorPropertiesTest, CustomVariablesFollowTheLastText)
{
    const ResourceRef<Visitor> visitor(new Visitor("v1"));
    const struct
    {
        const char* text;
        std::map<std::string, std::string> variables;
        const char* shown;
    } steps[] = {
        {"a=1&b=x%20y", {{"a", "1"}, {"b", "x%20y"}}, "a: 1; b: x y; "},
        {"c=3", {{"c", "3"}}, "c: 3; "},
        {"=1&d&e=&f=a=b", {{"e", ""}, {"f", "a=b"}}, "e: ; f: a=b; "},
        {"", {}, ""},
    };
    for (const auto& step : steps) {
        visitor->SetCustomVariables(step.text);
        EXPECT_EQ(visitor->GetCustomVariablesRaw(), step.text);
        EXPECT_EQ(visitor->GetCustomVariables(), step.variables) << step.text;
        EXPECT_EQ(visitor->GetCustomVariablesText(), step.shown) << step.text;
    }
    for (const test::HostileText& hostile : test::HostileTexts()) {
        // The separators are the text's own syntax; a server line reaches the visitor
        // decoded to valid UTF-8.
        if (hostile.text.find_first_of("&=%") != std::string::npos || !hostile.validUtf8)
            continue;
        visitor->SetCustomVariables("v=" + hostile.text);
        const std::map<std::string, std::string> variables = visitor->GetCustomVariables();
        ASSERT_EQ(variables.size(), 1u) << test::HostileTextName(hostile);
        EXPECT_EQ(variables.at("v"), hostile.text) << test::HostileTextName(hostile);
    }
}

} // namespace
