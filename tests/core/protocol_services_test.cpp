// The contact, chat and protocol services as a plug-in calls them: each case is a record
// sent through the plug-in channel and what it changed in the stores.

#include "contacts/import_rizerods.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_window_services.h"
#include "conversations/conversation_log.h"
#include "conversations/support_ruzaru.h"
#include "core/plugin_host.h"
#include "core/protocol_services.h"
#include "platform/text/text.h"
#include "tests/core/plugins/plugin_test_support.h"
#include "tests/support/hostile_texts.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;
namespace fs = std::filesystem;

namespace {

// The chat windows as the services see them: two open windows and what they were told.
class RecordingChatWindows final : public ChatWindowServices
{
public:
    // The constructor installs this object as the chat windows the services talk to, and the
    // destructor takes it out again. A test therefore has chat windows just while the object
    // lives, and a call made before it is built meets none.
    RecordingChatWindows() { SetChatWindowServices(this); }
    ~RecordingChatWindows() override { SetChatWindowServices(nullptr); }

    bool HandleIncomingMessage(const ChatMessageRecord& message) override
    {
        // The message is recorded before the answer is given, so a test can still inspect one that
        // was refused.
        messages.push_back(message);
        return acceptMessages;
    }
    void NotifyMemberStatus(const std::string& memberId, const std::string& groupId,
                            const std::string& network, int kind) override
    {
        // The four fields become one string, so a test compares a whole change at once. An empty
        // group id leaves two slashes in a row, as in "c1//ICQ/3".
        memberChanges.push_back(memberId + "/" + groupId + "/" + network + "/" +
                                std::to_string(kind));
    }
    void NotifyProtocolState(int state) override { states.push_back(state); }
    bool FindChatWindow(int number, std::string* protocol, std::string* groupId) override
    {
        // Number 7 is the one that finds a window here; for another number the output strings stay
        // as they were.
        if (number != 7)
            return false;
        // Either output may be null and is then skipped, so a caller can ask for the protocol or
        // the group alone.
        if (protocol)
            *protocol = "ICQ";
        if (groupId)
            *groupId = "2048";
        return true;
    }
    bool SendText(int number, const std::string& text) override
    {
        // A refused text is not recorded, so sentTexts holds just what reached window 7.
        if (number != 7)
            return false;
        sentTexts.push_back(text);
        return true;
    }

    // A test sets this to false to make HandleIncomingMessage refuse, which shows whether the
    // service passes the refusal on.
    bool acceptMessages = true;
    std::vector<ChatMessageRecord> messages;
    std::vector<std::string> memberChanges;
    std::vector<int> states;
    std::vector<std::string> sentTexts;
};

// The stores, managers and hooks used here are shared by the whole process, so SetUp fills them
// with a small known population and TearDown empties them. The tests rely on these exact ids and
// addresses when they expect a certain contact, visitor or customer.
class ProtocolServicesTest : public PluginHostFixture
{
protected:
    void SetUp() override
    {
        PluginHostFixture::SetUp();
        RegisterProtocolServices();
        const fs::path root = m_temp.path();
        PluginManager::Folders folders;
        // The string form of a joined path has no closing separator, so each folder gets its "/"
        // here.
        folders.programPlugins = (root / "Plugins").string() + "/";
        folders.program = root.string() + "/";
        folders.userPlugins = (root / "data" / "Plugins").string() + "/";
        folders.tempPlugins = (root / "data" / "Temp" / "Plugins").string() + "/";
        folders.phone = (root / "data" / "Phone").string() + "/";
        folders.tempPhone = (root / "data" / "Temp" / "Phone").string() + "/";
        // The program folder is left out because it is the temporary root itself. Missing parents
        // such as data and data/Temp are created on the way.
        for (const std::string* folder : {&folders.programPlugins, &folders.userPlugins,
                                          &folders.tempPlugins, &folders.phone, &folders.tempPhone})
            fs::create_directories(*folder);
        // The factory is given the address of m_server, and loading the plug-ins fills it. The
        // assertions end the set-up at a failed load, and the test body is then not run, so tests
        // may use m_server without checking it.
        GetPluginManager().LoadAllPlugins(RecordingServerFactory(&m_server), folders);
        ASSERT_NE(m_server, nullptr);
        ASSERT_NE(LoadTestPlugin("good_plugin"), nullptr);

        RizerodStore& store = GetRizerodStore();
        // The dictionary rows below are numbered by hand from 1, so rows or contacts left from
        // before must go first.
        store.Clear();
        store.ClearDictionary();
        int key = 1;
        for (const char* name : {"name", "ICQ", "type", "group", "ZENTRAVO"})
            store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
        // Keys: 1 name, 2 ICQ, 3 type, 4 group, 5 ZENTRAVO.
        store.InsertRizerod("c1", {{"1", "Ann"}, {"2", "111"}, {"3", "normal"}}, true);
        // Bob has no ICQ address, and the third contact is "temporary": the buddy list leaves such
        // a contact out, and an address look-up takes it only when no listed contact has the
        // address.
        store.InsertRizerod("c2", {{"1", "Bob"}, {"3", "normal"}}, true);
        store.InsertRizerod("c3", {{"1", "Cid"}, {"2", "333"}, {"3", "temporary"}}, true);
        // The visitor is handed to the manager as a raw pointer. The fixture does not delete it
        // itself; TearDown clears the manager.
        auto* visitor = new Visitor("v1");
        visitor->SetProperty("Warsaw", "city");
        // The first value contains an encoded blank, so a test can tell the raw text from a
        // decoded value.
        visitor->SetCustomVariables("plan=gold%20plus&ref=mail");
        VisitorsManager::Instance().AddVisitor(visitor);
        // No contact of the fixture has the address 999, so a report for it can reach the customer
        // alone.
        SupportRuzaru::Instance().AddCustomer("s1", {{"ICQ", "999"}});
    }

    void TearDown() override
    {
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        VisitorsManager::Instance().Clear();
        SupportRuzaru::Instance().Clear();
        CloseImportRizerodsDlgs();
        // The opener and the refresher may be lambdas that refer to locals of a test body that has
        // already returned. Left installed, they would touch dead objects when a later test
        // reached them.
        SetImportWindowOpener(nullptr);
        ConversationLog::Instance().SetEntryRefresher(nullptr);
        PluginHostFixture::TearDown();
    }

    // Calls a service in the name of the plug-in "TestGood". In these tests 0 means that the
    // service did what was asked and 1 that it could not; a yes or no, such as that of HasBuddy,
    // comes back through the data pointer instead.
    int Call(const char16_t* service, std::uintptr_t value, const void* data)
    {
        return CallAsPlugin(u"TestGood", service, value, reinterpret_cast<std::uintptr_t>(data));
    }
    // Passes the pointer itself as the number, not a copy of the text, so the string must live
    // until the call returns.
    static std::uintptr_t Text(const char16_t* text)
    {
        return reinterpret_cast<std::uintptr_t>(text);
    }

    TempDir m_temp;
    RecordingProtocolPlugin* m_server = nullptr;
};

// The record keeps the pointers it is given, so both strings must outlive it. The fixed 3 comes
// out as the last part of what NotifyMemberStatus records, and "busy" becomes the stored
// description unless a test sets another text.
BuddyStatusRecord Presence(const char16_t* network, const char16_t* address, int status)
{
    return BuddyStatusRecord{
        sizeof(BuddyStatusRecord), network, address, 3, status, 9, u"busy", nullptr};
}

} // namespace

TEST_F(ProtocolServicesTest, BuddyStatusReachesTheContactItsChatsItsLogEntryAndTheCustomer)
{
    RecordingChatWindows chats;
    std::vector<std::string> refreshed;
    ConversationLog::Instance().SetEntryRefresher(
        [&](const std::string& key) { refreshed.push_back(key); });

    struct Case
    {
        const char* name;
        const char16_t* address;
        int status;
        const char* contact; // the contact that has the address, or ""
        bool customer;       // the support-centre customer has it
    };
    // The order matters for the check after the loop: the customer gets status 7 in the third row,
    // and the row for nobody that follows must leave it alone.
    const Case cases[] = {
        {"contact online", u"111", 5, "c1", false},
        {"contact offline", u"111", 6, "c1", false},
        {"customer only", u"999", 7, "", true},
        {"nobody", u"555", 5, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists are emptied for each row, so that what an earlier row caused cannot meet the
        // expectation of the next one.
        chats.memberChanges.clear();
        refreshed.clear();
        BuddyStatusRecord record = Presence(u"ICQ", c.address, c.status);
        EXPECT_EQ(Call(u"SetBuddyStatus", 0, &record), 0);
        if (*c.contact) {
            const Uin uin = GetRizerodStore().GetRizerodUin(c.contact, "ICQ");
            EXPECT_EQ(uin.status, c.status);
            // Of the two statuses the contact rows send, 6 must mark the presence as offline and 5
            // must not.
            EXPECT_EQ(uin.offline, c.status == 6);
            EXPECT_EQ(uin.description, "busy");
            EXPECT_EQ(refreshed, std::vector<std::string>{c.contact});
        } else {
            EXPECT_TRUE(refreshed.empty());
        }
        // The contact and customer rows expect exactly one notice with an empty group, for example
        // "c1//ICQ/3" for the first. The last row expects none at all.
        const std::vector<std::string> expected =
            *c.contact   ? std::vector<std::string>{std::string(c.contact) + "//ICQ/3"}
            : c.customer ? std::vector<std::string>{"s1//ICQ/3"}
                         : std::vector<std::string>{};
        EXPECT_EQ(chats.memberChanges, expected);
    }
    const Uin* customer = SupportRuzaru::Instance().GetCustomerPresence("s1", "ICQ");
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->status, 7);
}

TEST_F(ProtocolServicesTest, MultiBuddyStatusAppliesTheValidRecordsAndReportsABadOne)
{
    BuddyStatusRecord good = Presence(u"ICQ", u"111", 5);
    BuddyStatusRecord customer = Presence(u"ICQ", u"999", 5);
    // The null pointer stands between two filled records. The batch as a whole answers 1, yet the
    // contact reported before the gap has its new status.
    const BuddyStatusRecord* records[] = {&good, nullptr, &customer};
    EXPECT_EQ(Call(u"SetMultiBuddyStatus", 3, records), 1);
    EXPECT_EQ(GetRizerodStore().GetRizerodUin("c1", "ICQ").status, 5);
    EXPECT_EQ(SupportRuzaru::Instance().GetCustomerPresence("s1", "ICQ"), nullptr)
        << "the support centre is not told in a batch";
    // The first record sent alone answers 0, so it was not the one that caused the 1 above.
    const BuddyStatusRecord* valid[] = {&good};
    EXPECT_EQ(Call(u"SetMultiBuddyStatus", 1, valid), 0);
}

// A batch finds each report's contact as a single look-up does: a listed contact before a
// "temporary" one, then the first by id, the address compared as sent (letter case counts),
// on the report's own network only; and it sees what changed in the store before it.
TEST_F(ProtocolServicesTest, ABatchFindsEachReportsContactAsOneLookUpDoes)
{
    RizerodStore& store = GetRizerodStore();
    // Keys: 1 name, 2 ICQ, 3 type, 5 ZENTRAVO.
    const auto add = [&](const std::string& id, const std::string& type, const std::string& icq) {
        // The id doubles as the name. Type and address go in under the dictionary keys 3 and 2, so
        // the look-up by network name has to go through the dictionary.
        store.InsertRizerod(id, {{"1", id}, {"2", icq}, {"3", type}}, true);
    };
    // The ids are chosen so that each rule can be told from the others. "a-temp" sorts before
    // "b-listed" and must still lose, while "d-listed" sorts before "e-temp" and wins. "k9" and
    // "t2" are inserted before "k10" and "t1", so the order of insertion would give a different
    // answer from the order of ids.
    add("a-temp", "temporary", "444");
    add("b-listed", "normal", "444");
    add("d-listed", "normal", "555");
    add("e-temp", "temporary", "555");
    add("k9", "normal", "666");
    add("k10", "normal", "666");
    add("t2", "temporary", "777");
    add("t1", "temporary", "777");
    add("m1", "normal", "Op@Example.com");
    add("m2", "normal", "op@example.com");
    add("m3", "normal", "UPPER@example.com");
    // This contact has an empty address, and the row with an empty address below expects nobody:
    // two empty values must not count as a match.
    add("x-empty", "normal", "");
    // The address 111 is also that of "c1" on ICQ, so a look-up that ignored the network would mix
    // up the two contacts.
    store.InsertRizerod("n1", {{"1", "n1"}, {"3", "normal"}, {"5", "111"}}, true);

    struct Case
    {
        std::string network;
        std::u16string address;
        std::string contact; // who gets the report, or ""
    };
    std::vector<Case> cases = {
        {"ICQ", u"111", "c1"},
        {"ICQ", u"333", "c3"},       // only a temporary one has it
        {"ICQ", u"444", "b-listed"}, // listed, after a temporary one by id
        {"ICQ", u"555", "d-listed"}, // listed, before a temporary one by id
        {"ICQ", u"666", "k10"},      // "k10" comes before "k9"
        {"ICQ", u"777", "t1"},
        {"ICQ", u"Op@Example.com", "m1"},
        {"ICQ", u"op@example.com", "m2"},
        {"ICQ", u"upper@example.com", ""},
        {"ICQ", u"", ""},
        {"ICQ", u"999", ""},
        {"ZENTRAVO", u"111", "n1"}, // the same address on another network
        {"ZENTRAVO", u"444", ""},
        {"MSN", u"111", ""}, // a network the dictionary lacks
    };
    // An outside address, as the host receives it: a listed contact wins over the temporary
    // one before it.
    int row = 0;
    for (const HostileText& hostile : HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        // Building the string from c_str() cuts it at the first NUL, which is all that a record
        // with a bare text pointer can carry.
        const std::u16string sent(platform::Utf8ToUtf16(hostile.text).c_str());
        // The stored address is made from the UTF-16 text that is sent, not from the original
        // bytes, so that both sides still match where a conversion or the cut changed the text.
        const std::string address = platform::Utf16ToUtf8(sent);
        const std::string id = "h" + std::to_string(row++);
        // The temporary contact, such as "h0a", sorts before the listed "h0b", so taking the first
        // by id would pick the wrong one.
        add(id + "a", "temporary", address);
        add(id + "b", "normal", address);
        cases.push_back({"ICQ", sent, id + "b"});
    }

    // Sends one batch in which each report carries its own text, "report 0", "report 1" and so on.
    // Reading the descriptions back from the store then shows which report reached which contact.
    const auto run = [&](const std::vector<Case>& batch) {
        std::vector<std::u16string> networks;
        std::vector<std::u16string> tags;
        // The records point into these strings. Without the reserved room a growing vector would
        // move them, and a short string keeps its characters inside the object, so earlier records
        // would be left with dangling pointers.
        networks.reserve(batch.size());
        tags.reserve(batch.size());
        std::vector<BuddyStatusRecord> records;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            networks.push_back(platform::Utf8ToUtf16(batch[i].network));
            tags.push_back(u"report " + platform::Utf8ToUtf16(std::to_string(i)));
            records.push_back(Presence(networks.back().c_str(), batch[i].address.c_str(), 5));
            records.back().text = tags.back().c_str();
        }
        // The addresses of the records are taken in a loop of their own, after the vector has
        // stopped growing; taken earlier, they could point into storage already given up.
        std::vector<const BuddyStatusRecord*> pointers;
        for (const BuddyStatusRecord& record : records)
            pointers.push_back(&record);
        // Presence from an earlier batch is wiped first, so a description found afterwards must
        // come from this one.
        for (const std::string& id : store.GetRizerodIds())
            store.FindRizerod(id)->GetUins().clear();
        EXPECT_EQ(Call(u"SetMultiBuddyStatus", pointers.size(), pointers.data()), 0);

        std::map<std::string, std::string> expected;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const Case& c = batch[i];
            const std::string address = platform::Utf16ToUtf8(c.address);
            // The single look-up is held to the same table as the batch, which is how the two are
            // shown to agree.
            EXPECT_EQ(store.FindRizerodByProperty(c.network, address, true), c.contact)
                << "report " << i;
            // The network is part of the key because one contact may be reached on several. If two
            // reports name the same contact and network, the later one is expected to remain.
            if (!c.contact.empty())
                expected[c.contact + " on " + c.network] = "report " + std::to_string(i);
        }
        // The search covers all contacts in the store and not just the expected ones, so a report
        // that went astray appears as an extra entry and fails the comparison.
        std::map<std::string, std::string> reached;
        for (const std::string& id : store.GetRizerodIds()) {
            for (const char* network : {"ICQ", "ZENTRAVO", "MSN"}) {
                const std::string description = store.GetRizerodUin(id, network).description;
                if (!description.empty())
                    reached[id + " on " + network] = description;
            }
        }
        EXPECT_EQ(reached, expected);
    };
    run(cases);

    // Addresses change through the contact's properties between batches: the next batch
    // finds them where they are now.
    store.FindRizerod("b-listed")->GetProperties()["2"] = "888";
    // These edits go straight into the properties, without a call that tells the store, so an
    // index kept from the first batch would be out of date. "b-listed" has moved to 888, which
    // leaves 444 to "a-temp", and "k9" takes 666 once "k10" has lost it. "m2" turns temporary but
    // is still found, as no listed contact has that exact address.
    store.FindRizerod("m2")->GetProperties()["3"] = "temporary";
    store.FindRizerod("k10")->GetProperties().erase("2");
    run({{"ICQ", u"444", "a-temp"},
         {"ICQ", u"888", "b-listed"},
         {"ICQ", u"op@example.com", "m2"},
         {"ICQ", u"666", "k9"}});
}

// The status text is what any user of the network chose: the contact and the customer get
// it as the characters sent, on one line, cut to 256 characters and never inside one, alone
// or in a batch.
TEST_F(ProtocolServicesTest, AStatusTextIsStoredAsOneBoundedLine)
{
    // What the host receives: the text up to its first NUL, as UTF-16 (the plug-in's form).
    const auto sent = [](const std::string& text) {
        return std::u16string(platform::Utf8ToUtf16(text).c_str());
    };
    struct Case
    {
        std::string what;
        std::u16string text;
    };
    std::vector<Case> cases;
    for (const HostileText& row : HostileTexts())
        cases.push_back({row.name, sent(row.text)});
    // The line break gives two blanks, one for each of its characters. The expected line is
    // therefore "Away", two blanks and 250 times "W", which makes 256 characters.
    cases.push_back(
        {"a megabyte with line breaks", u"Away\r\n" + std::u16string(1024 * 1024, u'W')});
    // Each face takes two UTF-16 units, 600 in total. The cut belongs after 256 faces, which are
    // 512 units; counting units instead of characters would stop at 128 faces.
    std::u16string faces;
    for (int i = 0; i < 300; ++i)
        faces += u"\U0001F600";
    cases.push_back({"300 characters outside the basic plane", faces});

    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The same characters with line breaks as blanks, the first 256 of them (a pair of
        // surrogates is one character).
        std::u16string shown;
        // Two counters run side by side: "at" moves over UTF-16 units and "characters" counts what
        // the limit applies to, so a pair moves the first by two and the second by one.
        for (std::size_t at = 0, characters = 0; at < test.text.size() && characters < 256;
             ++characters) {
            // A high surrogate with a unit behind it is taken together with that unit, so the cut
            // cannot fall between them. One at the very end of the text counts as a character by
            // itself.
            const bool pair =
                test.text[at] >= 0xD800 && test.text[at] < 0xDC00 && at + 1 < test.text.size();
            for (const char16_t c : test.text.substr(at, pair ? 2 : 1))
                shown += c == u'\r' || c == u'\n' ? u' ' : c;
            at += pair ? 2 : 1;
        }
        const std::string expected = platform::Utf16ToUtf8(shown);

        BuddyStatusRecord contact = Presence(u"ICQ", u"111", 5);
        contact.text = test.text.c_str();
        BuddyStatusRecord customer = Presence(u"ICQ", u"999", 5);
        customer.text = test.text.c_str();
        // The contact and the customer are reported separately, because a batch does not tell the
        // support centre.
        EXPECT_EQ(Call(u"SetBuddyStatus", 0, &contact), 0);
        EXPECT_EQ(Call(u"SetBuddyStatus", 0, &customer), 0);
        EXPECT_EQ(GetRizerodStore().GetRizerodUin("c1", "ICQ").description, expected);
        const Uin* presence = SupportRuzaru::Instance().GetCustomerPresence("s1", "ICQ");
        ASSERT_NE(presence, nullptr);
        EXPECT_EQ(presence->description, expected);

        BuddyStatusRecord other = Presence(u"ICQ", u"333", 5);
        other.text = test.text.c_str();
        // The check after the batch looks at "c3", since "c1" already has the expected text from
        // the single call and would prove nothing.
        const BuddyStatusRecord* batch[] = {&contact, &other};
        EXPECT_EQ(Call(u"SetMultiBuddyStatus", 2, batch), 0);
        EXPECT_EQ(GetRizerodStore().GetRizerodUin("c3", "ICQ").description, expected);
    }
}

TEST_F(ProtocolServicesTest, ContactQueriesAnswerThroughTextObjects)
{
    // One text object serves the whole test, so each answer has to replace the one before it. It
    // is freed once, at the end.
    PluginText text{};
    RizerodLookupRecord known{sizeof(RizerodLookupRecord), u"ICQ", u"111"};
    // This service takes the text to fill as its value and the question as its data, the reverse
    // of GetBuddyDispname below, hence the cast through Text.
    EXPECT_EQ(Call(u"GetRizerodID", Text(reinterpret_cast<const char16_t*>(&text)), &known), 0);
    EXPECT_EQ(PluginTextView(text.text), u"c1");
    RizerodLookupRecord unknown{sizeof(RizerodLookupRecord), u"ICQ", u"404"};
    EXPECT_EQ(Call(u"GetRizerodID", Text(reinterpret_cast<const char16_t*>(&text)), &unknown), 1);
    EXPECT_EQ(PluginTextView(text.text), u"") << "emptied when none is found";

    EXPECT_EQ(Call(u"GetBuddyDispname", Text(u"c2"), &text), 0);
    EXPECT_EQ(PluginTextView(text.text), u"Bob");
    // Without a contact id there is nobody to name, and the call is refused.
    EXPECT_EQ(Call(u"GetBuddyDispname", 0, &text), 1);

    // A visitor answers with its own property, a contact through the dictionary's names.
    BuddyPropertyRecord property{sizeof(BuddyPropertyRecord), u"city", &text};
    EXPECT_EQ(Call(u"GetBuddyProperty", Text(u"v1"), &property), 0);
    EXPECT_EQ(PluginTextView(text.text), u"Warsaw");
    // The same record is sent again with another property name; its text pointer still leads to
    // the shared text object.
    property.property = u"ICQ";
    EXPECT_EQ(Call(u"GetBuddyProperty", Text(u"c1"), &property), 0);
    EXPECT_EQ(PluginTextView(text.text), u"111");
    EXPECT_EQ(Call(u"GetBuddyProperty", Text(u"nobody"), &property), 1);

    // The starting 7 is neither of the two possible answers, so the 1 below must have been written
    // by the service.
    std::uint8_t has = 7;
    EXPECT_EQ(Call(u"HasBuddy", Text(u"c3"), &has), 0);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(Call(u"HasBuddy", Text(u"v1"), &has), 0);
    // The call itself still answers 0, because the question could be answered; the "no" is in the
    // byte. A visitor does not count as a contact.
    EXPECT_EQ(has, 0);
    EXPECT_EQ(Call(u"HasVisitor", Text(u"v1"), &has), 0);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(Call(u"HasVisitor", Text(u"v1"), nullptr), 1);

    // An empty name gives the raw text; a name its value, decoded.
    VisitorParamRecord param{sizeof(VisitorParamRecord), u"", &text};
    EXPECT_EQ(Call(u"GetVisitorParam", Text(u"v1"), &param), 0);
    EXPECT_EQ(PluginTextView(text.text), u"plan=gold%20plus&ref=mail");
    param.name = u"plan";
    EXPECT_EQ(Call(u"GetVisitorParam", Text(u"v1"), &param), 0);
    // The value runs from behind "plan=" to the "&", and its %20 becomes a blank.
    EXPECT_EQ(PluginTextView(text.text), u"gold plus");
    param.name = u"missing";
    // A name the visitor does not have and a visitor nobody knows are refused alike.
    EXPECT_EQ(Call(u"GetVisitorParam", Text(u"v1"), &param), 1);
    EXPECT_EQ(Call(u"GetVisitorParam", Text(u"v9"), &param), 1);
    // A record without a text to fill gets no answer, for the raw text as for a name.
    for (const char16_t* name : {u"", u"plan"}) {
        VisitorParamRecord unanswerable{sizeof(VisitorParamRecord), name, nullptr};
        EXPECT_EQ(Call(u"GetVisitorParam", Text(u"v1"), &unanswerable), 1)
            << platform::Utf16ToUtf8(name);
    }
    plugin_text_free(&text);
}

TEST_F(ProtocolServicesTest, BuddyListTakesNormalContactsAndTellsAProtocolTheirAddresses)
{
    PluginTextList list{};
    EXPECT_EQ(Call(u"GetBuddyList", 0, &list), 0);
    std::vector<std::u16string> ids;
    // The texts are copied out here because the list is freed before the test ends.
    for (std::uint32_t i = 0; i < list.count; ++i)
        ids.emplace_back(list.texts[i]);
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"c1", u"c2"})) << "c3 is temporary";
    plugin_text_list_free(&list);
    EXPECT_EQ(Call(u"GetBuddyList", 0, nullptr), 1);

    // With a network, a protocol plug-in hears each address and then the whole list.
    GetRizerodStore().MergeRizerodProps("c2", {{"5", "bob@x"}});
    // "c2" got its address first, yet "ann@x" is expected before "bob@x": the order follows the
    // contacts and not the time of the change.
    GetRizerodStore().MergeRizerodProps("c1", {{"5", "ann@x"}});
    std::vector<std::u16string> notified;
    int lists = 0;
    // The pointers in a command are read during the call, and the addresses are copied into
    // strings, so nothing here relies on them afterwards.
    m_server->onCommand = [&](const RecordingProtocolPlugin::Command& command) {
        if (command.name == u"AddNotify")
            notified.emplace_back(reinterpret_cast<const char16_t*>(command.value));
        // This adds up the entries and not the lists, so the 2 expected below stands for one list
        // with both addresses; the same list sent twice would give 4.
        if (command.name == u"SetNotifyList")
            lists += static_cast<int>(reinterpret_cast<const PluginTextList*>(command.data)->count);
        return 0;
    };
    // The last argument names the caller, here the protocol itself, whereas Call speaks as
    // "TestGood". No list to fill is passed, and the call still succeeds, unlike the one without a
    // network above.
    EXPECT_EQ(InvokeService("GetBuddyList", reinterpret_cast<platform::LPARAM>(u"ZENTRAVO"), 0,
                            reinterpret_cast<platform::LPARAM>(u"ZENTRAVO")),
              0);
    EXPECT_EQ(notified, (std::vector<std::u16string>{u"ann@x", u"bob@x"}));
    EXPECT_EQ(lists, 2);
}

TEST_F(ProtocolServicesTest, OfferedContactsGoToTheOneImportWindow)
{
    BuddyInfoRecord info{sizeof(BuddyInfoRecord), nullptr, u"444", u"", u"Dee", u"Friends"};
    // Nothing has been installed yet that could open a window, so both services refuse.
    EXPECT_EQ(Call(u"AddBuddyInfo", 0, &info), 1) << "no window can be shown yet";
    EXPECT_EQ(Call(u"ShowImportDialog", 0, nullptr), 1);

    // The window as the contacts' window part keeps it: one, registered while open.
    struct RecordingWindow final : ImportRizerodsWindow
    {
        bool AddImportedRizerod(const Props& properties, const std::string& source) override
        {
            offered.push_back(properties);
            sources.push_back(source);
            return true;
        }
        void TellRizerodLeftOut(const std::string&) override {}
        // Closing takes the window out of its registration, which is why FindImportRizerodsDlg
        // returns null at the end.
        void CloseWindow() override { SetOpenImportWindow(nullptr); }
        std::vector<Props> offered;
        std::vector<std::string> sources;
    } window;
    std::vector<std::string> opened;
    // The opener registers the window before returning it, so the second offer finds it open and
    // does not call the opener again.
    SetImportWindowOpener([&](const std::string& source, const std::string&, void*) {
        opened.push_back(source);
        SetOpenImportWindow(&window);
        return &window;
    });
    // The row is named after the calling plug-in. Through it the address 444 gets the key 6 in the
    // offered properties; the keys 1 to 5 are taken by SetUp.
    GetRizerodStore().AddDictionaryRow("6", "TestGood", "im", "$");
    EXPECT_EQ(Call(u"AddBuddyInfo", 0, &info), 0);
    BuddyInfoRecord named{sizeof(BuddyInfoRecord), nullptr, nullptr, u"Eve", u"E.", nullptr};
    EXPECT_EQ(Call(u"AddBuddyInfo", 0, &named), 0);
    EXPECT_EQ(opened, std::vector<std::string>{"TestGood"}) << "opened once";
    EXPECT_EQ(FindImportRizerodsDlg(), &window);
    ASSERT_EQ(window.offered.size(), 2u);
    // The first name in the record is empty, so the second one, "Dee", is used. The next contact
    // has both and keeps the first, "Eve"; its null fields give no properties at all.
    EXPECT_EQ(window.offered[0], (Props{{"1", "Dee"}, {"4", "Friends"}, {"6", "444"}}));
    EXPECT_EQ(window.offered[1], (Props{{"1", "Eve"}}));
    EXPECT_EQ(window.sources, (std::vector<std::string>{"TestGood", "TestGood"}));
    // Unlike an offer, this service calls the opener although the window is open, which adds a
    // second entry to the list.
    EXPECT_EQ(Call(u"ShowImportDialog", 0, nullptr), 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"TestGood", "TestGood"}))
        << "the service raises the window with the caller preselected";
    // The window is a local of this test, so it is closed while it still exists.
    CloseImportRizerodsDlgs();
    EXPECT_EQ(FindImportRizerodsDlg(), nullptr);
}

TEST_F(ProtocolServicesTest, MessagesAndChatWindowsGoThroughTheChatWindows)
{
    NewMessageRecord message{
        sizeof(NewMessageRecord), u"111", u"Ann", u"Hi", u"ICQ", u"me", 1700, 2};
    EXPECT_EQ(Call(u"NewMessage", 0, &message), 1) << "no chat window takes it yet";

    RecordingChatWindows chats;
    EXPECT_EQ(Call(u"NewMessage", 0, &message), 0);
    ASSERT_EQ(chats.messages.size(), 1u);
    // The sender's address has been turned into the id of the contact that has it, while
    // protocolId keeps the address as it was sent.
    EXPECT_EQ(chats.messages[0].senderId, "c1");
    EXPECT_EQ(chats.messages[0].protocolId, "111");
    EXPECT_EQ(chats.messages[0].text, "Hi");
    EXPECT_EQ(chats.messages[0].time, 1700);
    // All the pointers in this record are null, and it must still arrive at the chat window, with
    // an empty sender id. The 1 comes from the window, which now refuses messages.
    NewMessageRecord stranger{
        sizeof(NewMessageRecord), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0};
    chats.acceptMessages = false;
    EXPECT_EQ(Call(u"NewMessage", 0, &stranger), 1);
    EXPECT_EQ(chats.messages.back().senderId, "");

    PluginText text{};
    EXPECT_EQ(Call(u"GetChatProtocol", 7, &text), 0);
    EXPECT_EQ(PluginTextView(text.text), u"ICQ");
    // No window has the number 8, and 0 stands for no window; the two are refused in the same way.
    EXPECT_EQ(Call(u"GetChatProtocol", 8, &text), 1);
    EXPECT_EQ(Call(u"GetChatProtocol", 0, &text), 1);
    // The video plug-in always talks over the server protocol, window or not.
    EXPECT_EQ(InvokeService("GetChatProtocol", 12345, reinterpret_cast<platform::LPARAM>(&text),
                            reinterpret_cast<platform::LPARAM>(u"ZTVideo")),
              0);
    EXPECT_EQ(PluginTextView(text.text), u"ZENTRAVO");
    EXPECT_EQ(Call(u"GetChatGroup", 7, &text), 0);
    EXPECT_EQ(PluginTextView(text.text), u"2048");
    EXPECT_EQ(Call(u"GetChatGroup", 7, nullptr), 1);
    plugin_text_free(&text);

    // The target window goes in the value of the call and not in the record, so the same record
    // can be sent to 7 and then to 3.
    MessageTextRecord say{sizeof(MessageTextRecord), 0, 0, u"Hello there", {}};
    EXPECT_EQ(Call(u"SendMessage", 7, &say), 0);
    EXPECT_EQ(Call(u"SendMessage", 3, &say), 1);
    EXPECT_EQ(chats.sentTexts, std::vector<std::string>{"Hello there"});

    // The chat windows hear the protocols' states.
    ProtocolStatusRecord state{sizeof(ProtocolStatusRecord), u"ZENTRAVO", 6};
    EXPECT_EQ(Call(u"SetProtocolStatus", 0, &state), 0);
    EXPECT_EQ(chats.states, std::vector<int>{6});
}

// A plug-in names a chat window by its number: a number no window carries reaches none, also
// one that would name an open window if it were cut down to the width of a window number.
TEST_F(ProtocolServicesTest, AnUnknownWindowNumberReachesNoWindow)
{
    RecordingChatWindows chats;
    // This is the highest bit of a pointer-sized number. With 64 bits, wide + 7 has the low half
    // 7, and the next entry is 0xFFFFFFFF00000007, whose low half is 7 as well. Narrowed before
    // the look-up, either would reach the open window.
    const std::uintptr_t wide = std::uintptr_t{1} << (sizeof(std::uintptr_t) * 8 - 1);
    const std::uintptr_t unknown[] = {0, 8, wide + 7, ~std::uintptr_t{0} - 0xFFFFFFFFu + 7,
                                      static_cast<std::uintptr_t>(-7)};
    for (const std::uintptr_t number : unknown) {
        PluginText text{};
        EXPECT_EQ(Call(u"GetChatProtocol", number, &text), 1) << number;
        EXPECT_EQ(Call(u"GetChatGroup", number, &text), 1) << number;
        // A refused query must leave the text object untouched, which is also why nothing is freed
        // here.
        EXPECT_EQ(text.text, nullptr) << number;
        MessageTextRecord say{sizeof(MessageTextRecord), 0, 0, u"Hello there", {}};
        EXPECT_EQ(Call(u"SendMessage", number, &say), 1) << number;
    }
    EXPECT_TRUE(chats.sentTexts.empty());
}

TEST_F(ProtocolServicesTest, ACommandWithoutALinkIsRefusedWhateverItsReceiver)
{
    struct Case
    {
        const char* name;
        const char16_t* sender;
        const char16_t* receiver;
    };
    // The rows vary the sender, including none, and the kind of receiver, while the answer stays
    // 1: without a link it must depend on neither.
    const Case cases[] = {
        {"to an operator", u"Whiteboard", u"op@x.com"},
        {"desktop offer to an operator", u"DesktopShare", u"op@x.com"},
        {"desktop offer to a visitor", u"DesktopShare", u"v1"},
        {"video offer to a visitor", u"ZTVideo", u"v1"},
        {"another plug-in to a visitor", u"Whiteboard", u"v1"},
        {"no sender", nullptr, u"op@x.com"},
    };
    for (const Case& c : cases) {
        PluginSendCommandRecord record{
            sizeof(PluginSendCommandRecord), 0, c.receiver, u"A", 5, u"B C"};
        EXPECT_EQ(InvokeService("SendCommand", 0, reinterpret_cast<platform::LPARAM>(&record),
                                reinterpret_cast<platform::LPARAM>(c.sender)),
                  1)
            << c.name;
    }
}

TEST_F(ProtocolServicesTest, AProtocolRegistersItsStatusItemWithItsImages)
{
    // The protocol name is null here, so the item takes its name from the caller, "ZENTRAVO".
    ProtocolRegistration registration{sizeof(ProtocolRegistration), nullptr,
                                      kServerStatusStripResource, u"ProtocolHandler", 77};
    EXPECT_EQ(InvokeService("AddProtocolPlugin", 0,
                            reinterpret_cast<platform::LPARAM>(&registration),
                            reinterpret_cast<platform::LPARAM>(u"ZENTRAVO")),
              0);
    EXPECT_EQ(m_server->GetRegistrationValue(), 77u);
    ASSERT_FALSE(m_server->GetImageList().empty());
    // This refers to the host's own collection, so the checks after the image update see the new
    // state through it.
    const auto& items = GetPluginHost().GetStatusItems();
    ASSERT_EQ(items.size(), 1u);
    const PluginHost::StatusItem& item = items.begin()->second;
    EXPECT_EQ(item.protocol, u"ZENTRAVO");
    EXPECT_EQ(item.number, static_cast<std::uint32_t>(kServerPluginId));
    EXPECT_EQ(item.command, u"ProtocolHandler");
    EXPECT_EQ(item.text, std::optional<std::u16string>(u"Vexlo Pro"));
    EXPECT_EQ(item.images, m_server->GetImageList());

    // A plug-in library is no protocol; a registration needs a sender.
    EXPECT_EQ(Call(u"AddProtocolPlugin", 0, &registration), 1);
    EXPECT_EQ(
        InvokeService("AddProtocolPlugin", 0, reinterpret_cast<platform::LPARAM>(&registration), 0),
        1);
    // A new strip replaces the images; the item stays the same one.
    const std::uint32_t pixels[4] = {1, 2, 3, 4};
    // The strip is two by two pixels and gives a single image with the four values in their order.
    const PluginImageStrip strip{sizeof(PluginImageStrip), 2, 2, pixels};
    // The caller is "TestGood" this time, so the record has to name the protocol. The field that
    // held a resource number above now holds a pointer to the strip, which must live through the
    // call. The closing 0 must not replace the 77.
    ProtocolRegistration update{sizeof(ProtocolRegistration), u"ZENTRAVO",
                                reinterpret_cast<std::uintptr_t>(&strip), u"ProtocolHandler", 0};
    EXPECT_EQ(Call(u"UpdateProtocolPluginImageList", 0, &update), 0);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items.begin()->second.images.size(), 1u);
    EXPECT_EQ(items.begin()->second.images[0].pixels, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(m_server->GetRegistrationValue(), 77u) << "an update keeps the registration value";
}

TEST_F(ProtocolServicesTest, AProtocolGoingOfflineDropsItsNetworksPresence)
{
    // The server plug-in's network is "ZENTRAVO"; its state carries from one row to the next.
    struct Case
    {
        const char* name;
        int state;
        bool dropped;
    };
    // The rows only work in this order. State 2 drops the presence when it is new and not when it
    // is repeated, while state 6 drops it both times.
    const Case cases[] = {
        {"connecting for the first time", 2, true},
        {"still connecting", 2, false},
        {"online", 5, false},
        {"offline", 6, true},
        {"offline again", 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The presence is put back before each row, so a drop in an earlier row cannot pass for
        // one in this row.
        Uin online;
        online.userId = "ann@x";
        online.network = "ZENTRAVO";
        online.status = 5;
        online.offline = false;
        GetRizerodStore().SetRizerodUin("c1", "ZENTRAVO", online);
        ProtocolStatusRecord state{sizeof(ProtocolStatusRecord), u"ZENTRAVO", c.state};
        EXPECT_EQ(Call(u"SetProtocolStatus", 0, &state), 0);
        const Uin uin = GetRizerodStore().GetRizerodUin("c1", "ZENTRAVO");
        // A dropped presence reads back as status 6 with an empty user id; one that was kept still
        // has the 5 and the id set above.
        EXPECT_EQ(uin.status, c.dropped ? 6 : 5);
        EXPECT_EQ(uin.userId, c.dropped ? "" : "ann@x");
        EXPECT_EQ(m_server->GetState(), c.state);
    }
}

TEST_F(ProtocolServicesTest, RegistrationPutsBackTheBodiesASubsystemProvided)
{
    std::uint8_t has = 7;
    {
        // The replacement holds until the end of this block. It writes 9, which the regular
        // service does not answer in these tests, so the check can tell which body ran.
        ScopedServiceBody stand(
            u"HasBuddy",
            [](platform::WPARAM, platform::LPARAM data, platform::LPARAM) -> platform::LRESULT {
                *reinterpret_cast<std::uint8_t*>(data) = 9;
                return 0;
            });
        EXPECT_EQ(Call(u"HasBuddy", Text(u"c1"), &has), 0);
        EXPECT_EQ(has, 9);
    }
    EXPECT_EQ(Call(u"HasBuddy", Text(u"c1"), &has), 1) << "no body until registered again";
    // Registering again restores the regular body, although SetUp has already registered the
    // services once.
    RegisterProtocolServices();
    EXPECT_EQ(Call(u"HasBuddy", Text(u"c1"), &has), 0);
    EXPECT_EQ(has, 1);
}
