// The contact store's look-ups and presence: names through the dictionary, display names,
// phone numbers, the combined presence of several networks.

#include "contacts/rizerod_store.h"
#include "server/session_context.h"
#include "telephony/phone_manager.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// GoogleTest builds a new fixture for each test, so contacts and presence records put into m_store
// never reach the next one.
class RizerodStoreTest : public ::testing::Test
{
protected:
    // Adds dictionary rows and no contacts, which lets a test call it again after
    // ClearDictionary() without disturbing the contacts it has inserted.
    void SetUp() override
    {
        RizerodStore& store = m_store;
        // Keys follow list position: "1" is name, "3" ZENTRAVO, "5" state, "6" type, "9" VEXLO.
        // The tests write contact properties under these numbers, so a row inserted in the middle
        // would shift the meaning of their data; new rows belong at the end.
        int key = 1;
        for (const auto& [name, type] :
             std::vector<std::pair<const char*, const char*>>{{"name", "text"},
                                                              {"nick", "text"},
                                                              {"ZENTRAVO", "im"},
                                                              {"ICQ", "im"},
                                                              {"state", "system"},
                                                              {"type", "system"},
                                                              {"mobile", "phone"},
                                                              {"workphone", "phone"},
                                                              {"VEXLO", "im"},
                                                              {"acl", "system"},
                                                              {"chat_group_id", "system"}})
            store.AddDictionaryRow(std::to_string(key++), name, type, "$");
    }

    void Network(const std::string& id, const std::string& network, int status)
    {
        Uin uin;
        uin.network = network;
        uin.status = status;
        // Only code 6 raises the flag. Code 12 is stored with offline false, so the
        // InvisibleIsOffline row passes only if the store judges by the status code as well.
        uin.offline = status == 6;
        m_store.SetRizerodUin(id, network, uin);
    }

    RizerodStore m_store;
};

// One row of network codes going in and the three answers expected from the store.
struct PresenceCase
{
    const char* name;
    int zentravo; // 0: no record
    int icq;
    bool banned;
    int combined;
    bool offline;
    bool offlineOnZentravo;
};

// GoogleTest finds this overload by argument type and prints the row's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const PresenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class PresenceTest : public RizerodStoreTest, public ::testing::WithParamInterface<PresenceCase>
{
};

TEST_P(PresenceTest, NetworksCombineIntoOneCode)
{
    const PresenceCase& c = GetParam();
    // Key "5" is the state property, so a ban is a property of the contact itself and not a code
    // held by a network.
    m_store.InsertRizerod("c1", {{"1", "Ann"}, {"5", c.banned ? "banned" : "normal"}}, true);
    // A zero skips the call entirely: the contact then has no record for that network, which
    // differs from a record holding code 6.
    if (c.zentravo != 0)
        Network("c1", "ZENTRAVO", c.zentravo);
    if (c.icq != 0)
        Network("c1", "ICQ", c.icq);
    EXPECT_EQ(m_store.GetRizerodStatus("c1"), c.combined);
    EXPECT_EQ(m_store.IsOffline("c1"), c.offline);
    EXPECT_EQ(m_store.IsOfflineOn("ZENTRAVO", "c1"), c.offlineOnZentravo);
}

// Online (5) wins over away (7), and away over offline (6); 10 combines as 5, 12 as 6. Code 8
// arises in two ways that differ in IsOffline: a banned contact gives 8 and counts as offline even
// with 5 on both networks, while 8 held by ZENTRAVO gives 8 and does not.
const PresenceCase kPresenceCases[] = {
    {"NoRecordIsOffline", 0, 0, false, 6, true, true},
    {"OnlineOnOneAwayOnAnother", 7, 5, false, 5, false, false},
    {"AwayAndOffline", 7, 6, false, 7, false, false},
    {"FreeForChatCountsAsOnline", 6, 10, false, 5, false, true},
    {"InvisibleIsOffline", 12, 0, false, 6, true, true},
    {"BlockedWhateverTheNetworksSay", 5, 5, true, 8, true, true},
    {"ANetworkHoldingBlockedEndsTheWalk", 8, 5, false, 8, false, false},
};

INSTANTIATE_TEST_SUITE_P(Codes, PresenceTest, ::testing::ValuesIn(kPresenceCases),
                         [](const ::testing::TestParamInfo<PresenceCase>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and free of blanks and punctuation.
                             return std::string(info.param.name);
                         });

TEST_F(RizerodStoreTest, NamesGoThroughTheDictionaryOnly)
{
    m_store.InsertRizerod("c1", {{"1", "Ann"}, {"3", "ann@x.com"}, {"name", "wrong"}}, true);
    m_store.InsertRizerod("c2", {{"2", "bobby"}, {"4", "12345"}}, true);
    m_store.InsertRizerod("c3", {{"3", "cleo@x.com"}}, true);
    EXPECT_EQ(m_store.GetRizerodProperty("c1", "name"), "Ann");
    // A name the dictionary lacks reads empty, even where a value sits under that text.
    m_store.ClearDictionary();
    // c1 still holds "wrong" under the literal key "name", so a fallback from dictionary key to
    // raw text would show up here.
    EXPECT_EQ(m_store.GetRizerodProperty("c1", "name"), "");
    // Restores the same keys; the contacts inserted above are still in the store.
    SetUp();
    // Without a name the nick is used, and c3, having neither, shows its ZENTRAVO id.
    EXPECT_EQ(m_store.GetDisplayName("c2"), "bobby");
    EXPECT_EQ(m_store.GetDisplayName("c3"), "cleo@x.com");
    // With a network given, the first argument is an id on that network. "c3" is a contact id, so
    // nothing matches and the result is empty.
    EXPECT_EQ(m_store.GetDisplayName("c3", "ZENTRAVO"), "");
    EXPECT_EQ(m_store.GetDisplayName("cleo@x.com", "ZENTRAVO"), "cleo@x.com");
    EXPECT_EQ(m_store.GetDisplayName("ann@x.com", "ZENTRAVO"), "Ann");
    // Not loaded: the id itself.
    EXPECT_EQ(m_store.GetDisplayName("c9"), "c9");
    // Contacts without a value of a property.
    std::vector<std::string> ids;
    EXPECT_EQ(m_store.ListRizerodsByValue("", ids, "acl"), 3);
    // All three contacts lack this property too, but a name outside the dictionary lists nobody.
    EXPECT_EQ(m_store.ListRizerodsByValue("", ids, "unknown"), 0);
}

// A number to look up and the contact id expected, empty when no contact may match.
struct PhoneCase
{
    const char* name;
    const char* number;
    const char* found;
};

void PrintTo(const PhoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class PhoneTest : public RizerodStoreTest, public ::testing::WithParamInterface<PhoneCase>
{
};

TEST_P(PhoneTest, NumbersMatchAtTheEnd)
{
    // Values sit under mobile ("7"), workphone ("8") and the VEXLO id ("9"). c2's empty workphone
    // is there to catch an empty search matching an empty value.
    m_store.InsertRizerod("c1", {{"7", "+48 12 1212"}, {"9", "77"}}, true);
    m_store.InsertRizerod("c2", {{"8", ""}}, true);
    m_store.InsertRizerod("c3", {{"8", "555 0100"}}, true);
    GetPhoneManager().SetInternalSipDomain("sip.example.com");
    EXPECT_EQ(m_store.FindRizerodByPhone(GetParam().number), GetParam().found);
}

// Without blanks c1's mobile is +48121212. "12" occurs in it three times and matches because the
// last one ends the value; "4812" occurs only near the start. "0 0 121212" shrinks to 121212,
// whereas "000" shrinks to nothing and finds nobody. The SIP address finds c1 through its VEXLO id
// 77.
const PhoneCase kPhoneCases[] = {
    {"TheLastOccurrenceCounts", "12", "c1"},
    {"LeadingZerosAndBlanksIgnored", "0 0 121212", "c1"},
    {"NotAtTheEnd", "4812", ""},
    {"EmptyNumberMatchesNothing", "", ""},
    {"OnlyZerosMatchNothing", "000", ""},
    {"BlanksInTheValueIgnored", "5550100", "c3"},
    {"InternalSipAddress", "vexlo77@sip.example.com", "c1"},
};

INSTANTIATE_TEST_SUITE_P(Numbers, PhoneTest, ::testing::ValuesIn(kPhoneCases),
                         [](const ::testing::TestParamInfo<PhoneCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RizerodStoreTest, AProtocolGoingOfflineResetsItsNetwork)
{
    m_store.InsertRizerod("c1", {{"1", "Ann"}}, true);
    Uin uin;
    uin.userId = "ann";
    uin.status = 5;
    // Starts online with a user id, so each value checked after the reset has had to change.
    uin.offline = false;
    m_store.SetRizerodUin("c1", "ICQ", uin);
    m_store.ResetNetworkPresence("ICQ");
    const Uin reset = m_store.GetRizerodUin("c1", "ICQ");
    EXPECT_EQ(reset.status, 6);
    EXPECT_TRUE(reset.offline);
    EXPECT_EQ(reset.userId, "");
    EXPECT_EQ(reset.network, "ICQ");
}

// Sorting ignores case: anna, Bob, Zed gives c2, c3, c1, where byte order would put anna last. c4
// would come first by name but is left out for its type.
TEST_F(RizerodStoreTest, NormalContactsAreListedInTheListsOrder)
{
    m_store.InsertRizerod("c1", {{"1", "Zed"}, {"6", "normal"}}, true);
    m_store.InsertRizerod("c2", {{"1", "anna"}, {"6", "normal"}}, true);
    m_store.InsertRizerod("c3", {{"1", "Bob"}, {"6", "normal"}}, true);
    m_store.InsertRizerod("c4", {{"1", "aaron"}, {"6", "temporary"}}, true);
    EXPECT_EQ(m_store.ListNormalRizerods(), (std::vector<std::string>{"c2", "c3", "c1"}));
}

// "proxyim_3_Jabber" is labelled by the part after the number; "proxyim_x" lacks that shape and
// keeps its whole name. Key "99" is not in the dictionary and still yields a property, of type
// text.
TEST_F(RizerodStoreTest, LabelsComeFromTheNameOfTheEntry)
{
    m_store.AddDictionaryRow("20", "proxyim_3_Jabber", "im", "$");
    m_store.AddDictionaryRow("21", "proxyim_x", "im", "$");
    EXPECT_EQ(m_store.GetProperty("20").GetDisplayName(), "Jabber");
    EXPECT_EQ(m_store.GetProperty("21").GetDisplayName(), "proxyim_x");
    EXPECT_EQ(m_store.GetProperty("3").GetDisplayName(), "Vexlo Pro");
    EXPECT_EQ(m_store.GetProperty("1").labelId, 251);
    EXPECT_EQ(m_store.GetProperty("99").type, "text");
}

} // namespace
} // namespace vexlo
