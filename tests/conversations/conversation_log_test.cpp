#include "conversations/conversation_log.h"

#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "tests/support/failing_writes.h"
#include "tests/support/forked_check.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vexlo;

namespace {

std::int64_t Local(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a view is told, one line per call.
class RecordingLogView final : public ConversationLogView
{
public:
    void AddRow(const std::string& key, const Conversation& entry, bool unread) override
    {
        calls.push_back("add " + key + " " + entry.message + (unread ? " unread" : ""));
    }
    void UpdateRow(const std::string& key, const Conversation& entry, bool unread) override
    {
        calls.push_back("update " + key + " " + entry.message + (unread ? " unread" : ""));
    }
    void RemoveAllRows() override { calls.push_back("clear"); }
    std::vector<std::string> calls;
};

// Contacts c2 (Bob, with an own-network id and a phone number) and c3 (Carol, none).
class ConversationLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("4", "ZENTRAVO", "im", "$");
        store.AddDictionaryRow("18", "workphone", "phone", "$");
        store.StoreNewRizerod("c2", {{"1", "Bob"}, {"4", "bob@example.com"}, {"18", "555 123"}},
                              true);
        store.StoreNewRizerod("c3", {{"1", "Carol"}}, true);
        m_path = (m_dir.path() / "XML" / "conversations.xml").string();
        m_log.SetFilePath(m_path);
    }
    void TearDown() override
    {
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    vexlo::test::TempDir m_dir;
    std::string m_path;
    ConversationLog m_log;
};

TEST_F(ConversationLogTest, TwoLinesOfOneContactLeaveOneEntryWithTheSecond)
{
    RecordingLogView view;
    m_log.SetView(&view);
    m_log.AddChat("c2", "ZENTRAVO", 100, "first");
    m_log.AddChat("c2", "ZENTRAVO", 200, "second");
    ASSERT_EQ(m_log.GetEntries().size(), 1u);
    const Conversation* entry = m_log.Find("c2");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->message, "second");
    EXPECT_EQ(entry->time, 200);
    EXPECT_EQ(entry->protoId, "bob@example.com");
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"add c2 first unread", "update c2 second unread"}));

    m_log.AddChat("c3", "ZENTRAVO", 300, "");
    EXPECT_EQ(m_log.Find("c3")->protoId, "c3") << "without a network id the contact id stands in";
    EXPECT_EQ(view.calls.back(), "add c3 ") << "an empty line is not unread";
    m_log.AddChat("gone", "ZENTRAVO", 300, "hello");
    EXPECT_EQ(m_log.Find("gone"), nullptr) << "a contact the store lacks is dropped";
    EXPECT_EQ(view.calls.size(), 3u);
}

TEST_F(ConversationLogTest, LineEndsBecomeBlanks)
{
    m_log.AddChat("c2", "ZENTRAVO", 1, "one\r\ntwo\nthree");
    EXPECT_EQ(m_log.Find("c2")->message, "one two three");
    m_log.AddVisitorChat("v1", "Anna", 2, "a\r\n\r\nb\r");
    EXPECT_EQ(m_log.FindEntry(ConversationLog::Kind::Visitor, "v1")->message, "a  b\r");
}

TEST_F(ConversationLogTest, CallsAreKeyedByContactOrByTheNumberWithoutBlanks)
{
    struct Case
    {
        const char* sip;
        const char* contact;
        bool success;
        const char* key;
        const char* event;
    };
    const Case cases[] = {
        {"+49 30 1234 567", "", false, "+49301234567", "call_failed"},
        {"555 123", "c2", true, "call:c2", "call_success"},
    };
    for (const Case& c : cases) {
        m_log.AddCallResult(c.sip, c.contact, 10, c.success);
        const Conversation* entry = m_log.Find(c.key);
        ASSERT_NE(entry, nullptr) << c.key;
        EXPECT_EQ(entry->event, c.event);
        EXPECT_EQ(entry->sip, c.sip);
    }
    m_log.AddOutgoingCall("+49 30 1234 567", "", 20);
    EXPECT_EQ(m_log.Find("+49301234567")->event, "call_outgoing");
    EXPECT_EQ(m_log.GetEntries().size(), 2u);
}

TEST_F(ConversationLogTest, ARestartListsChatsAndCallsButNotConferencesOrVisitors)
{
    m_log.AddChat("c2", "ZENTRAVO", Local(2026, 3, 1, 9, 0, 0), "see you");
    m_log.AddConference("1030", "Order 4711", Local(2026, 3, 1, 9, 1, 0), "stock?");
    m_log.AddVisitorChat("v1", "Anna", Local(2026, 3, 1, 9, 2, 0), "thanks");
    m_log.AddCallResult("030 999", "", Local(2026, 3, 1, 9, 3, 0), false);
    ASSERT_TRUE(m_log.Flush());

    ConversationLog restarted;
    RecordingLogView view;
    restarted.SetView(&view);
    restarted.SetFilePath(m_path);
    ASSERT_TRUE(restarted.Load(m_path));
    std::vector<std::string> keys;
    for (const auto& [key, entry] : restarted.GetEntries())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"030999", "c2"}));
    const Conversation* chat = restarted.Find("c2");
    EXPECT_EQ(chat->message, "see you");
    EXPECT_EQ(chat->time, Local(2026, 3, 1, 9, 0, 0));
    EXPECT_EQ(chat->protocol, "ZENTRAVO");
    EXPECT_EQ(chat->protoId, "bob@example.com");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"clear", "add 030999 ", "add c2 see you"}))
        << "loaded entries are not unread";

    // A file that cannot be read leaves the log as it was.
    EXPECT_FALSE(restarted.Load((m_dir.path() / "missing.xml").string()));
    EXPECT_EQ(restarted.GetEntries().size(), 2u);
}

// A caller known by a display name is listed by that name and called back at the address the
// call came from, after a restart too. Entries without an address (every other call, and the
// files of before) are written and read as they were: their number is what a call-back dials.
TEST_F(ConversationLogTest, ANamedCallerKeepsTheAddressACallBackDialsAcrossARestart)
{
    m_log.AddCallResult("Alice Caller", "", 100, true, "alice@sip.example");
    m_log.AddCallResult("Bert", "", 200, false, "bert@sip.example");
    m_log.AddCallResult("030 999", "", 300, false, "030 999");
    m_log.AddOutgoingCall("0301", "", 400);
    ASSERT_TRUE(m_log.Flush());
    const std::string file = ReadFile(m_path);
    EXPECT_EQ(file.find("address=\"030 999\""), std::string::npos) << file;
    // The address comes before "proto_id", whose absence marks an entry the damage cut.
    EXPECT_LT(file.find("address=\"alice@sip.example\""),
              file.find("proto_id", file.find("Alice")));

    ConversationLog restarted;
    ASSERT_TRUE(restarted.Load(m_path));
    struct Case
    {
        const char* key;
        const char* sip;
        const char* address;
    };
    for (const Case& c : {Case{"AliceCaller", "Alice Caller", "alice@sip.example"},
                          Case{"Bert", "Bert", "bert@sip.example"}, Case{"030999", "030 999", ""},
                          Case{"0301", "0301", ""}}) {
        const Conversation* entry = restarted.Find(c.key);
        ASSERT_NE(entry, nullptr) << c.key;
        EXPECT_EQ(entry->sip, c.sip) << c.key;
        EXPECT_EQ(entry->address, c.address) << c.key;
    }

    // A file of before, without addresses, reads as it did.
    const std::string older = (m_dir.path() / "older.xml").string();
    std::ofstream(older, std::ios::binary)
        << "<root><Conversations><Conversation rizerod_id=\"\" sip=\"Dora\" "
           "event=\"call_success\" msg=\"\" date=\"2026-01-03T09:00:00\" protocol=\"\" "
           "proto_id=\"\"/></Conversations></root>";
    ConversationLog before;
    ASSERT_TRUE(before.Load(older));
    ASSERT_NE(before.Find("Dora"), nullptr);
    EXPECT_EQ(before.Find("Dora")->sip, "Dora");
    EXPECT_EQ(before.Find("Dora")->address, "");
}

// A newer version keeps more of each entry in the same file. What it added (any text, as
// read) stays with the entries this version writes back unchanged; a new event of a
// conversation is this version's own entry and carries only what this version knows.
TEST_F(ConversationLogTest, AttributesOfANewerVersionStayWithTheEntriesTheyCameWith)
{
    const auto extras = [](std::string_view prefix) {
        std::vector<std::pair<std::string, std::string>> attributes;
        int index = 0;
        for (const vexlo::test::HostileText& row : vexlo::test::HostileTexts()) {
            // XML cannot hold a NUL, and a file holds UTF-8.
            if (row.validUtf8 && row.text.find('\0') == std::string::npos)
                attributes.emplace_back(std::string(prefix) + std::to_string(index++), row.text);
        }
        return attributes;
    };
    const auto write = [](pugi::xml_node list,
                          const std::vector<std::pair<std::string, std::string>>& known,
                          const std::vector<std::pair<std::string, std::string>>& added) {
        pugi::xml_node node = list.append_child("Conversation");
        for (const auto& [name, value] : known)
            node.append_attribute(name.c_str()) = value.c_str();
        for (const auto& [name, value] : added)
            node.append_attribute(name.c_str()) = value.c_str();
    };
    const auto addedOf = [](const pugi::xml_node& node) {
        std::vector<std::pair<std::string, std::string>> added;
        for (const pugi::xml_attribute attribute : node.attributes()) {
            const std::string name = attribute.name();
            if (name.rfind("newer_", 0) == 0 || name.rfind("later_", 0) == 0)
                added.emplace_back(name, attribute.value());
        }
        return added;
    };
    pugi::xml_document newer;
    pugi::xml_node list = newer.append_child("root").append_child("Conversations");
    // Written after "proto_id", as a newer version may well write them.
    write(list,
          {{"rizerod_id", ""},
           {"sip", "0301"},
           {"event", "call_outgoing"},
           {"msg", ""},
           {"date", "2026-03-01T09:00:00"},
           {"protocol", ""},
           {"proto_id", ""}},
          extras("newer_"));
    write(list,
          {{"rizerod_id", "c2"},
           {"sip", ""},
           {"event", "chat"},
           {"msg", "hello"},
           {"date", "2026-03-01T10:00:00"},
           {"protocol", "ZENTRAVO"},
           {"proto_id", "bob@example.com"}},
          {{"later_mood", "cheerful"}});
    std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
    ASSERT_TRUE(newer.save_file(m_path.c_str()));

    ASSERT_TRUE(m_log.Load(m_path));
    m_log.AddChat("c2", "ZENTRAVO", Local(2026, 3, 2, 8, 0, 0), "a new line");
    m_log.AddChat("c3", "ZENTRAVO", Local(2026, 3, 2, 9, 0, 0), "hi");
    ASSERT_TRUE(m_log.Flush());

    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(m_path.c_str()));
    const pugi::xml_node entries = saved.child("root").child("Conversations");
    const pugi::xml_node call = entries.find_child_by_attribute("Conversation", "sip", "0301");
    const pugi::xml_node chat = entries.find_child_by_attribute("Conversation", "rizerod_id", "c2");
    ASSERT_TRUE(call && chat);
    EXPECT_EQ(addedOf(call), extras("newer_"));
    EXPECT_EQ(addedOf(chat), (std::vector<std::pair<std::string, std::string>>{}));
    EXPECT_EQ(std::string(chat.attribute("msg").value()), "a new line");
    // "proto_id" still ends each entry: reading takes an entry without it for one cut short.
    for (const pugi::xml_node& node : entries.children("Conversation"))
        EXPECT_STREQ(node.last_attribute().name(), "proto_id");

    ConversationLog again;
    ASSERT_TRUE(again.Load(m_path));
    ASSERT_NE(again.Find("0301"), nullptr);
    EXPECT_EQ(again.Find("0301")->otherAttributes, extras("newer_"));
}

// At sign-in a colleague's line can come before the operator's file is read. The change
// must neither write over the file's entries nor be lost when the file is read.
TEST_F(ConversationLogTest, AChangeBeforeTheFileIsReadKeepsTheFileAndJoinsIt)
{
    const vexlo::test::ScopedXdgHome home;
    m_log.AddChat("c2", "ZENTRAVO", Local(2026, 3, 1, 9, 0, 0), "yesterday's chat");
    ASSERT_TRUE(m_log.Flush());
    const std::string stored = ReadFile(m_path);

    struct Case
    {
        const char* name;
        bool fileThere;
    };
    for (const Case c : {Case{"the operator's file", true}, Case{"no file yet", false}}) {
        SCOPED_TRACE(c.name);
        // Where the program's own log saves while no path is set: the operator's file.
        const std::filesystem::path path = ConversationLog::GetDefaultPath();
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::remove(path);
        if (c.fileThere) {
            std::ofstream(path, std::ios::binary) << stored;
        }
        ConversationLog signingIn;
        signingIn.AddChat("c3", "ZENTRAVO", Local(2026, 3, 2, 8, 0, 0), "hello again");
        ASSERT_TRUE(signingIn.Flush());
        if (c.fileThere) {
            EXPECT_EQ(ReadFile(path), stored) << "nothing written before the file was read";
        }
        EXPECT_EQ(signingIn.Load(path.string()), c.fileThere);
        std::vector<std::string> keys;
        for (const auto& [key, entry] : signingIn.GetEntries())
            keys.push_back(key);
        const std::vector<std::string> expected =
            c.fileThere ? std::vector<std::string>{"c2", "c3"} : std::vector<std::string>{"c3"};
        EXPECT_EQ(keys, expected);
        ASSERT_TRUE(signingIn.Flush());
        const std::string written = ReadFile(path);
        EXPECT_NE(written.find("hello again"), std::string::npos);
        EXPECT_EQ(written.find("yesterday's chat") != std::string::npos, c.fileThere);
        std::filesystem::remove(path);
    }
}

// A file cut short (a copy that stopped, a disk that filled under another program) or
// damaged part-way keeps the entries before the damage: they are listed and written back
// whole, instead of all being lost to the next line's save. A file without any entry is not
// taken and leaves the log as it was.
TEST_F(ConversationLogTest, ADamagedFileKeepsTheEntriesBeforeTheDamage)
{
    m_log.AddCallResult("030 999", "", 100, true);
    m_log.AddChat("c2", "ZENTRAVO", 200, "see you");
    m_log.AddChat("c3", "ZENTRAVO", 300, "bye");
    ASSERT_TRUE(m_log.Flush());
    const std::string whole = ReadFile(m_path);
    const std::size_t last = whole.find("rizerod_id=\"c3\"");
    ASSERT_NE(last, std::string::npos) << whole;

    struct Case
    {
        const char* name;
        std::string bytes;
        bool taken;
    };
    const Case cases[] = {
        {"cut inside the last entry", whole.substr(0, last + 5), true},
        {"cut inside the last entry's message", whole.substr(0, whole.find("bye", last) + 1), true},
        {"cut inside the last entry's network id",
         whole.substr(0, whole.find("proto_id=\"", last) + 11), true},
        {"cut after an entry", whole.substr(0, whole.rfind('<', last)), true},
        {"damaged in the middle", whole.substr(0, last) + "\x01<<>&" + whole.substr(last), true},
        {"no entry", whole.substr(0, whole.find("<Conversation ")), false},
        {"not XML",
         "\x7f"
         "ELF garbage",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (m_dir.path() / "damaged.xml").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        ConversationLog restarted;
        restarted.SetFilePath((m_dir.path() / "XML" / "other.xml").string());
        restarted.AddChat("c3", "ZENTRAVO", 50, "before");
        ASSERT_TRUE(restarted.Flush());
        EXPECT_EQ(restarted.Load(path), c.taken);
        if (!c.taken) {
            ASSERT_EQ(restarted.GetEntries().size(), 1u);
            EXPECT_EQ(restarted.Find("c3")->message, "before");
            continue;
        }
        ASSERT_NE(restarted.Find("030999"), nullptr);
        ASSERT_NE(restarted.Find("c2"), nullptr);
        EXPECT_EQ(restarted.Find("c2")->message, "see you");
        EXPECT_EQ(restarted.Find("c2")->time, 200);
        // The entry the damage cut is not listed with a part of its message or none.
        EXPECT_EQ(restarted.Find("c3"), nullptr);
        ASSERT_TRUE(restarted.Flush());

        // Written back whole: the next start reads it without damage.
        const std::string back = ReadFile(path);
        EXPECT_NE(back.find("</root>"), std::string::npos) << back;
        EXPECT_EQ(back.find('\x01'), std::string::npos) << back;
        ConversationLog next;
        ASSERT_TRUE(next.Load(path));
        EXPECT_EQ(next.GetEntries().size(), restarted.GetEntries().size());
        EXPECT_EQ(next.Find("c2")->message, "see you");
    }
}

// What a damaged file still holds after the damage (the conversations the log cannot read)
// is never written over: the file is kept aside under a free name, with every byte, and the
// operator is told where. A missing or empty file holds nothing and is not kept.
TEST_F(ConversationLogTest, AFileThatCannotBeReadWholeIsKeptAsideAndTold)
{
    m_log.AddChat("c2", "ZENTRAVO", 200, "see you");
    m_log.AddChat("c3", "ZENTRAVO", 300, "after the damage");
    ASSERT_TRUE(m_log.Flush());
    const std::string whole = ReadFile(m_path);
    const std::size_t last = whole.find("<Conversation rizerod_id=\"c3\"");
    ASSERT_NE(last, std::string::npos) << whole;

    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    const std::unique_ptr<void, void (*)(void*)> presenter(
        &boxes, [](void*) { SetMessageBoxPresenter(nullptr); });
    struct Case
    {
        const char* name;
        std::string bytes;
        bool taken;
    };
    const Case cases[] = {
        {"damaged in the middle", whole.substr(0, last) + "<<\x01>" + whole.substr(last), true},
        {"cut short", whole.substr(0, whole.find("after", last)), true},
        {"not XML",
         "\x7f"
         "ELF garbage",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const std::string path = (dir.path() / "conversations.xml").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        boxes.shown.clear();
        ConversationLog restarted;
        EXPECT_EQ(restarted.Load(path), c.taken);
        ASSERT_TRUE(restarted.Flush());
        // A later change is saved too: it must not land over the damaged bytes either.
        restarted.SetFilePath(path);
        restarted.AddChat("c2", "ZENTRAVO", 400, "later");
        ASSERT_TRUE(restarted.Flush());

        const std::string aside = path + ".damaged1";
        EXPECT_EQ(ReadFile(aside), c.bytes) << "every byte of the damaged file is kept";
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text,
                  FormatResString2(61488, IsolateText(path), IsolateText(aside)));
        EXPECT_NE(boxes.shown[0].text.find(aside), std::string::npos) << boxes.shown[0].text;
        EXPECT_TRUE(boxes.shown[0].error);
        ConversationLog next;
        ASSERT_TRUE(next.Load(path)) << "the new file reads whole";
        ASSERT_NE(next.Find("c2"), nullptr);
        EXPECT_EQ(next.Find("c2")->message, "later");
    }

    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty file" : "no file");
        const test::TempDir dir;
        const std::string path = (dir.path() / "conversations.xml").string();
        if (empty)
            std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
        boxes.shown.clear();
        ConversationLog fresh;
        EXPECT_FALSE(fresh.Load(path));
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_FALSE(std::filesystem::exists(path + ".damaged1"));
    }
}

// A file that cannot be read whole and cannot be kept aside either (no free name beside it,
// a folder that refuses the move) is told, and no save writes over what it still holds: not
// the load, not a later change.
TEST_F(ConversationLogTest, AFileThatCannotBeKeptAsideIsToldAndNotWrittenOver)
{
    m_log.AddChat("c2", "ZENTRAVO", 200, "see you");
    m_log.AddChat("c3", "ZENTRAVO", 300, "after the damage");
    ASSERT_TRUE(m_log.Flush());
    const std::string whole = ReadFile(m_path);
    const std::size_t last = whole.find("<Conversation rizerod_id=\"c3\"");
    ASSERT_NE(last, std::string::npos) << whole;

    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    const std::unique_ptr<void, void (*)(void*)> presenter(
        &boxes, [](void*) { SetMessageBoxPresenter(nullptr); });
    enum class Stuck { NoFreeName, ReadOnlyFolder };
    struct Case
    {
        const char* name;
        Stuck stuck;
        std::string bytes;
        bool taken;
    };
    const Case cases[] = {
        {"damaged in the middle, no free name", Stuck::NoFreeName,
         whole.substr(0, last) + "<<\x01>" + whole.substr(last), true},
        {"not XML, no free name", Stuck::NoFreeName, std::string("\x7f") + "ELF garbage", false},
        {"damaged in the middle, read-only folder", Stuck::ReadOnlyFolder,
         whole.substr(0, last) + "<<\x01>" + whole.substr(last), true},
        {"not XML, read-only folder", Stuck::ReadOnlyFolder, std::string("\x7f") + "ELF garbage",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const std::string path = (dir.path() / "conversations.xml").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        if (c.stuck == Stuck::NoFreeName) {
            for (int n = 1; n <= 1000; ++n)
                std::ofstream(path + ".damaged" + std::to_string(n)) << "older";
        }
        std::optional<test::FailingWrites> readOnly;
        if (c.stuck == Stuck::ReadOnlyFolder) {
            readOnly.emplace(test::WriteFailure::ReadOnlyFolder, dir.str());
            if (!readOnly->Applies())
                continue; // root moves the file all the same
        }
        boxes.shown.clear();
        ConversationLog restarted;
        restarted.AddChat("c3", "ZENTRAVO", 350, "meanwhile");
        EXPECT_EQ(restarted.Load(path), c.taken);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, FormatResString(61503, IsolateText(path)));
        EXPECT_TRUE(boxes.shown[0].error);
        if (c.taken) {
            ASSERT_NE(restarted.Find("c2"), nullptr) << "what could be read is listed";
            EXPECT_EQ(restarted.Find("c2")->message, "see you");
        }
        ASSERT_NE(restarted.Find("c3"), nullptr);
        EXPECT_EQ(restarted.Find("c3")->message, "meanwhile");
        restarted.AddChat("c2", "ZENTRAVO", 400, "later");
        restarted.Flush();
        readOnly.reset();
        EXPECT_EQ(ReadFile(path), c.bytes) << "every byte of the file stays";
        EXPECT_EQ(boxes.shown.size(), 1u) << "told once, not at every change";
    }
}

// Something else under the file's name (a pipe no one writes to, a device, a folder) holds
// no conversations: the opening goes on at once as without a file, nothing told, nothing
// moved aside.
TEST_F(ConversationLogTest, APipeOrADeviceUnderTheLogsNameIsNotWaitedOn)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    const std::unique_ptr<void, void (*)(void*)> presenter(
        &boxes, [](void*) { SetMessageBoxPresenter(nullptr); });
    enum class Kind { Pipe, Device, Folder };
    const struct
    {
        const char* name;
        Kind kind;
        unsigned seconds;
    } cases[] = {
        {"a pipe with no writer", Kind::Pipe, 10},
        {"a device linked by name", Kind::Device, 2},
        {"a folder", Kind::Folder, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const std::string path = (dir.path() / "conversations.xml").string();
        if (c.kind == Kind::Pipe)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else if (c.kind == Kind::Device)
            std::filesystem::create_symlink("/dev/zero", path);
        else
            std::filesystem::create_directory(path);
        boxes.shown.clear();
        EXPECT_EQ(test::RunInChild(c.seconds,
                                   [&] {
                                       ConversationLog restarted;
                                       return !restarted.Load(path) &&
                                              restarted.GetEntries().empty() &&
                                              boxes.shown.empty() &&
                                              !std::filesystem::exists(path + ".damaged1");
                                   }),
                  0);
    }
}

TEST_F(ConversationLogTest, ADeletedContactsChatIsGoneAtTheNextLoadAndFromTheFile)
{
    m_log.AddChat("c2", "ZENTRAVO", 100, "hi");
    m_log.AddChat("c3", "ZENTRAVO", 200, "hello");
    ASSERT_TRUE(m_log.Flush());
    ASSERT_NE(ReadFile(m_path).find("rizerod_id=\"c3\""), std::string::npos);

    GetRizerodStore().Clear();
    GetRizerodStore().StoreNewRizerod("c2", {{"1", "Bob"}}, true);
    ConversationLog next;
    ASSERT_TRUE(next.Load(m_path));
    EXPECT_NE(next.Find("c2"), nullptr);
    EXPECT_EQ(next.Find("c3"), nullptr);
    ASSERT_TRUE(next.Flush());
    const std::string file = ReadFile(m_path);
    EXPECT_EQ(file.find("rizerod_id=\"c3\""), std::string::npos) << file;
    EXPECT_NE(file.find("rizerod_id=\"c2\""), std::string::npos) << file;
}

TEST_F(ConversationLogTest, TheFileWritesTheDayBeforeTheMonth)
{
    m_log.AddChat("c2", "ZENTRAVO", Local(2026, 12, 10, 15, 7, 12), "x");
    ASSERT_TRUE(m_log.Flush());
    const std::string file = ReadFile(m_path);
    EXPECT_NE(file.find("date=\"2026-10-12T15:07:12\""), std::string::npos) << file;
    for (const char* name : {"rizerod_id", "sip", "event", "msg", "date", "protocol", "proto_id"})
        EXPECT_NE(file.find(std::string(name) + "=\""), std::string::npos) << name;

    struct Case
    {
        std::int64_t time;
        const char* text;
    };
    const Case cases[] = {
        {Local(2026, 12, 10, 15, 7, 12), "2026-10-12T15:07:12"},
        {Local(2026, 1, 2, 0, 0, 0), "2026-02-01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConversationLog::FormatFileDate(c.time), c.text);
        std::int64_t back = 0;
        ASSERT_TRUE(ConversationLog::ParseFileDate(c.text, back)) << c.text;
        EXPECT_EQ(back, c.time) << c.text;
    }
    std::int64_t time = 0;
    EXPECT_TRUE(ConversationLog::ParseFileDate("10:20:30", time));
    for (const char* bad : {"", "2026-13-13", "2026-10-12T25:00:00", "tomorrow", "2026-10-12T"})
        EXPECT_FALSE(ConversationLog::ParseFileDate(bad, time)) << bad;
}

TEST_F(ConversationLogTest, AFailedWriteKeepsThePreviousFile)
{
    m_log.AddChat("c2", "ZENTRAVO", 100, "kept");
    ASSERT_TRUE(m_log.Flush());
    const std::string before = ReadFile(m_path);
    {
        // A full disk: the write fails, the old file stays.
        const test::FailingWrites full(test::WriteFailure::FullDisk, {}, 16);
        ASSERT_TRUE(full.Applies());
        m_log.AddChat("c2", "ZENTRAVO", 200, "lost");
        EXPECT_FALSE(m_log.Flush());
        EXPECT_EQ(ReadFile(m_path), before);
        EXPECT_FALSE(m_log.Save(m_path));
    }
    EXPECT_TRUE(m_log.Save(m_path));
    EXPECT_NE(ReadFile(m_path).find("msg=\"lost\""), std::string::npos);
    // No temporary file is left behind.
    const std::filesystem::path file(m_path);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind(file.filename().string() + ".tmp", 0),
                  std::string::npos)
            << entry.path();
}

// A write that fails on the log's own thread is told to the operator at the next change, as
// any file that could not be written: once while the disk stays full, and again when a write
// fails after the file was written once more.
TEST_F(ConversationLogTest, AFailedBackgroundWriteIsToldOnceAtTheNextChange)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    const std::unique_ptr<void, void (*)(void*)> presenter(
        &boxes, [](void*) { SetMessageBoxPresenter(nullptr); });
    m_log.AddChat("c2", "ZENTRAVO", 100, "kept");
    ASSERT_TRUE(m_log.Flush());
    std::uint64_t writes = m_log.GetFileWriteCount();
    // Each change waits for the write of the one before, without a Flush.
    const auto change = [&](std::int64_t time, const std::string& text) {
        m_log.AddChat("c2", "ZENTRAVO", time, text);
        ++writes;
        ASSERT_TRUE(test::WaitFor([&] { return m_log.GetFileWriteCount() >= writes; }));
    };
    const std::string told = FormatResString(61346, IsolateText(m_path));
    {
        const test::FailingWrites full(test::WriteFailure::FullDisk, {}, 16);
        ASSERT_TRUE(full.Applies());
        change(200, "first lost");
        EXPECT_TRUE(boxes.shown.empty());
        change(300, "second lost");
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, told);
        EXPECT_TRUE(boxes.shown[0].error);
    }
    change(400, "written");
    EXPECT_TRUE(m_log.Flush());
    EXPECT_NE(ReadFile(m_path).find("msg=\"written\""), std::string::npos);
    EXPECT_EQ(boxes.shown.size(), 1u) << "told once while the disk was full";
    {
        const test::FailingWrites full(test::WriteFailure::FullDisk, {}, 16);
        ASSERT_TRUE(full.Applies());
        change(500, "lost again");
        EXPECT_FALSE(m_log.Flush());
    }
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, told);
}

TEST_F(ConversationLogTest, ALongChatWritesTheFileAtMostOnceASecondAndLoadingNever)
{
    // 5,000 lines with one contact: the file follows the chat, not every line of it.
    std::int64_t textBytes = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int line = 0; line < 5000; ++line) {
        std::string text = "line " + std::to_string(line) + " ";
        text.resize(100, 'y');
        textBytes += static_cast<std::int64_t>(text.size());
        m_log.AddChat("c2", "ZENTRAVO", 1000 + line, text);
    }
    ASSERT_TRUE(m_log.Flush());
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    EXPECT_LE(m_log.GetFileWriteCount(), static_cast<std::uint64_t>(seconds) + 2);
    EXPECT_LT(static_cast<std::int64_t>(m_log.GetFileWriteCount() * ReadFile(m_path).size()),
              10 * textBytes);
    EXPECT_NE(ReadFile(m_path).find("line 4999 "), std::string::npos) << "the last line is kept";

    // Loading a file of many entries writes it back once, not once per entry.
    for (int contact = 0; contact < 50; ++contact) {
        const std::string id = "k" + std::to_string(contact);
        GetRizerodStore().StoreNewRizerod(id, {{"1", id}}, true);
        m_log.AddChat(id, "ZENTRAVO", 2000 + contact, "hi");
    }
    ASSERT_TRUE(m_log.Flush());
    ConversationLog loaded;
    ASSERT_TRUE(loaded.Load(m_path));
    ASSERT_TRUE(loaded.Flush());
    EXPECT_EQ(loaded.GetFileWriteCount(), 1u);
    EXPECT_EQ(loaded.GetEntries().size(), 51u);
}

// Every caller whose number belongs to no contact gets an entry of its own, kept across
// runs: a day of calls from new numbers, day after day, must not make the file and the list
// grow for ever. The oldest such calls leave; contacts' calls and chats stay, and a file
// that grew before is cut back when it loads.
TEST_F(ConversationLogTest, CallsOfNumbersWithoutAContactKeepOnlyTheNewest)
{
    RecordingLogView view;
    m_log.SetView(&view);
    m_log.AddChat("c2", "ZENTRAVO", 1, "old chat");
    m_log.AddCallResult("555 123", "c2", 2, true);
    const int calls = static_cast<int>(kMaxNumberCallEntries) + 700;
    for (int call = 0; call < calls; ++call) {
        const std::string number = "+49 30 " + std::to_string(100000 + call);
        if (call % 2 == 0)
            m_log.AddCallResult(number, "", 1000 + call, call % 4 == 0);
        else
            m_log.AddOutgoingCall(number, "", 1000 + call);
    }
    ASSERT_TRUE(m_log.Flush());
    EXPECT_EQ(m_log.GetEntries().size(), kMaxNumberCallEntries + 2);
    EXPECT_NE(m_log.Find("c2"), nullptr);
    EXPECT_NE(m_log.Find("call:c2"), nullptr);
    EXPECT_EQ(m_log.Find("+4930100000"), nullptr) << "the oldest number left";
    EXPECT_NE(m_log.Find("+4930" + std::to_string(100000 + calls - 1)), nullptr);
    EXPECT_NE(m_log.Find("+4930" + std::to_string(100000 + calls - kMaxNumberCallEntries)),
              nullptr);
    // The view lists what the log keeps.
    view.calls.clear();
    m_log.RemoveVisitorEntry("none");
    m_log.AddVisitorChat("v1", "Anna", 5000, "hi");
    m_log.RemoveVisitorEntry("v1");
    EXPECT_EQ(view.calls.size(), kMaxNumberCallEntries + 4) << "add v1, clear, then every row";

    // A file written before the bound held more: loading keeps the newest.
    std::ostringstream file;
    file << "<root><Conversations>";
    for (int call = 0; call < calls; ++call)
        file << "<Conversation rizerod_id=\"\" sip=\"0800 " << 100000 + call
             << "\" event=\"call_failed\" msg=\"\" date=\"2026-01-03T09:00:00\" "
                "protocol=\"\" proto_id=\"\"/>";
    file << "</Conversations></root>";
    const std::filesystem::path grown = m_dir.path() / "grown.xml";
    std::ofstream(grown, std::ios::binary) << file.str();
    ConversationLog loaded;
    ASSERT_TRUE(loaded.Load(grown.string()));
    ASSERT_TRUE(loaded.Flush());
    EXPECT_EQ(loaded.GetEntries().size(), kMaxNumberCallEntries);
    const std::string rewritten = ReadFile(grown);
    std::size_t written = 0;
    for (std::size_t at = rewritten.find("<Conversation "); at != std::string::npos;
         at = rewritten.find("<Conversation ", at + 1))
        ++written;
    EXPECT_EQ(written, kMaxNumberCallEntries);
}

TEST_F(ConversationLogTest, ReplaceKeyMovesTheChatAndRemovingRefillsTheView)
{
    RecordingLogView view;
    m_log.SetView(&view);
    GetRizerodStore().StoreNewRizerod("tmp", {{"1", "Temp"}}, true);
    m_log.AddChat("tmp", "ZENTRAVO", 100, "hi");
    m_log.AddVisitorChat("v1", "Anna", 50, "hello");
    EXPECT_FALSE(m_log.ReplaceKey("c3", "nothing"));
    EXPECT_TRUE(m_log.ReplaceKey("c3", "tmp"));
    EXPECT_EQ(m_log.Find("tmp"), nullptr);
    ASSERT_NE(m_log.Find("c3"), nullptr);
    EXPECT_EQ(m_log.Find("c3")->message, "hi");
    view.calls.clear();
    m_log.RemoveVisitorEntry("v1");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"clear", "add c3 hi"}));
    view.calls.clear();
    m_log.RemoveVisitorEntry("v1");
    EXPECT_TRUE(view.calls.empty());
    m_log.RefreshEntry("c3");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"update c3 hi"})) << "refreshed rows read";
}

} // namespace
