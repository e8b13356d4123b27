#include "contacts/ui/rizerod_card_sources.h"

#include "contacts/rizerod_store.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace vexlo;

namespace {

struct OwnIdentityCase
{
    const char* name;
    // The operator's own id, and its contact's properties (none: no contact).
    const char* myId;
    Props properties;
    OperatorIdentity expected;
};

void PrintTo(const OwnIdentityCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnIdentityTest : public ::testing::TestWithParam<OwnIdentityCase>
{
protected:
    void SetUp() override { test::EnsureQApplication(); }
    void TearDown() override
    {
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }
};

TEST_P(OwnIdentityTest, TheIdentityPanelIsGivenTheOwnContactAsStored)
{
    const OwnIdentityCase& c = GetParam();
    RizerodStore& store = GetRizerodStore();
    // Each property is its own dictionary entry, keyed by its name.
    for (const char* key : {"name", "nick", "job", "company", "status_text"})
        store.AddDictionaryRow(key, key, "text", "$");
    store.SetMyId(c.myId);
    if (!c.properties.empty())
        store.InsertRizerod(c.myId, c.properties, false);

    const OperatorIdentity own = ReadOperatorIdentity();
    EXPECT_EQ(own.known, c.expected.known);
    EXPECT_EQ(own.name, c.expected.name);
    EXPECT_EQ(own.job, c.expected.job);
    EXPECT_EQ(own.company, c.expected.company);
    EXPECT_EQ(own.statusText, c.expected.statusText);
}

const OwnIdentityCase kOwnIdentityCases[] = {
    // Texts go out as stored: the pages escape them.
    {"EveryLineAsStored",
     "me",
     {{"name", "Ann <O'Neil>"},
      {"job", "Head & \"Support\""},
      {"company", "{!TextColor} Ltd"},
      {"status_text", "busy\nback soon"}},
     {true, "Ann <O'Neil>", "Head & \"Support\"", "{!TextColor} Ltd", "busy\nback soon"}},
    {"TheNickWithoutAName", "me", {{"nick", "ann<1>"}}, {true, "ann<1>", "", "", ""}},
    {"AnOwnIdWithoutAContactShowsTheId", "me", {}, {false, "me", "", "", ""}},
    {"NobodySignedIn", "", {}, {false, "", "", "", ""}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OwnIdentityTest, ::testing::ValuesIn(kOwnIdentityCases),
                         [](const ::testing::TestParamInfo<OwnIdentityCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// The server names its dictionary entries by number: the record holds "12", not
// "status_text", and only the dictionary says which is which.
TEST_F(OwnIdentityTest, TheIdentityReadsTheOwnContactThroughTheServersDictionaryKeys)
{
    RizerodStore& store = GetRizerodStore();
    const struct
    {
        const char* key;
        const char* name;
    } dictionary[] = {{"1", "name"}, {"12", "status_text"}, {"13", "job"}, {"14", "company"}};
    for (const auto& entry : dictionary)
        store.AddDictionaryRow(entry.key, entry.name, "text", "$");
    store.SetMyId("me");
    store.InsertRizerod(
        "me", {{"1", "Ann"}, {"12", "back at 3"}, {"13", "Support lead"}, {"14", "Acme"}}, false);

    const OperatorIdentity own = ReadOperatorIdentity();
    EXPECT_TRUE(own.known);
    EXPECT_EQ(own.name, "Ann");
    EXPECT_EQ(own.job, "Support lead");
    EXPECT_EQ(own.company, "Acme");
    EXPECT_EQ(own.statusText, "back at 3");
}

} // namespace
