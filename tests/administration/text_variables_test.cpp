/*
 * Checks the registry that offers text variables by group and label, each label leading to the
 * {!...} code it stands for. FillTextVariables drops what the registry held and loads the
 * program's own set; the getters then return group and label names in sorted order.
 */
#include "administration/text_variables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlo;

namespace {

TEST(TextVariablesTest, RegistryOffersTheGroupsSorted)
{
    TextVariables registry;
    FillTextVariables(registry);
    std::vector<std::string> groups;
    ASSERT_TRUE(GetTextVariableGroups(groups, registry));
    EXPECT_EQ(groups, (std::vector<std::string>{"Connection", "Current user", "License", "SIP",
                                                "Visitor"}));
    std::vector<std::string> labels;
    ASSERT_TRUE(GetTextVariableLabels(registry, "Current user", labels));
    EXPECT_EQ(labels, (std::vector<std::string>{"E-mail", "ID", "Name", "Password"}));
    ASSERT_TRUE(GetTextVariableLabels(registry, "Visitor", labels));
    EXPECT_EQ(labels.size(), 24u);
}

TEST(TextVariablesTest, LookupsOfUnknownNamesGiveNothing)
{
    TextVariables registry;
    FillTextVariables(registry);
    // Names match by exact case: "Country" gives its code, "country" an empty string, the same as
    // an unknown group.
    const struct
    {
        const char* group;
        const char* label;
        const char* code;
    } rows[] = {
        {"Visitor", "Country", "{!Visitor_Country}"},
        {"License", "ID", "{!Licence_ID}"},
        {"Current user", "ID", "{!User_ID}"},
        {"Connection", "Server Address", "{!Server_Address}"},
        {"Visitor", "country", ""},
        {"Nobody", "ID", ""},
        {"", "", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GetTextVariable(registry, row.group, row.label), row.code)
            << row.group << "/" << row.label;
    // The old entry shows that a failed lookup empties the caller's vector as well as returning
    // false, so no earlier labels can be taken for the answer.
    std::vector<std::string> labels{"stale"};
    EXPECT_FALSE(GetTextVariableLabels(registry, "Nobody", labels));
    EXPECT_TRUE(labels.empty());

    TextVariables empty;
    std::vector<std::string> groups{"stale"};
    EXPECT_FALSE(GetTextVariableGroups(groups, empty));
    EXPECT_TRUE(groups.empty());
}

TEST(TextVariablesTest, ALabelAddedAgainTakesTheNewCode)
{
    TextVariables registry;
    AddTextVariable("G", registry, "L", "{!One}");
    // The second call replaces the first code instead of adding another entry for the label.
    AddTextVariable("G", registry, "L", "{!Two}");
    EXPECT_EQ(GetTextVariable(registry, "G", "L"), "{!Two}");
    FillTextVariables(registry);
    EXPECT_EQ(GetTextVariable(registry, "G", "L"), "") << "filling starts afresh";
}

} // namespace
