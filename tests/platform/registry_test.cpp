/*
 * Exercises a Registry that keeps typed values under nested keys in one JSON file, covering
 * storage, damaged files, files with a higher format version and several writers on one file.
 * Tests commonly change the file through one object and then open a second one on the same path,
 * so that what is checked came from disk and not from memory. The fixture gives each test its own
 * folder and collects the error lines of the platform log. WriteCounter watches that folder to
 * tell how often the file was written, and two child roles act as other processes, one to be
 * killed at work and one to compete for the file.
 */
#include "platform/registry/registry.h"

#include "platform/log/log.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened yields an empty string, the same as an empty file, because the
    // iterator is at its end from the start.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text has left the
    // stream's buffer before the function returns and a Registry opened next can read it. Old
    // content is truncated.
    std::ofstream(path, std::ios::binary) << text;
}

// The names come in whatever order the directory gives them, so callers that compare more than one
// have to sort. A folder that does not exist makes the iterator throw, which fails the test.
std::vector<std::string> FilesStartingWith(const fs::path& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test that does not scan the rest of the name.
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    return names;
}

// A registry file in a fresh folder, with the error lines the platform log receives.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetLogSink([this](LogLevel level, const std::string& text) {
            if (level == LogLevel::Error)
                m_errors.push_back(text);
        });
    }

    // The sink captured this fixture's address, so it has to be taken out before the fixture and
    // its m_errors are destroyed; a later log line would otherwise write into a dead object.
    void TearDown() override { SetLogSink(nullptr); }

    // Only the name is built here. In a new folder no such file exists, so a test that opens a
    // Registry without calling WriteFile first starts from nothing.
    std::string Path() const { return m_dir.str() + "/registry.json"; }

    test::TempDir m_dir;
    std::vector<std::string> m_errors;
};

// The type selects which one of text, dword and bytes is stored and compared; the other two are
// fillers that the test does not look at.
struct RoundTripCase
{
    const char* name;
    ValueType type;
    std::string text;
    std::uint32_t dword;
    Bytes bytes;
};

Bytes AllByteValues()
{
    Bytes bytes(256);
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// The texts cover UTF-8 sequences of two, three and four bytes, characters JSON must escape, and a
// NUL, for which the string needs its explicit length of 3. Binary data is stored as base64, so
// the byte cases reach its corners: FB FF BF encodes to "+/+/", the two characters that are
// neither letters nor digits, and a single 00 encodes to "AA==", with two padding characters.
const RoundTripCase kRoundTripCases[] = {
    {"SzEmpty", ValueType::Sz, "", 0, {}},
    {"SzAscii", ValueType::Sz, "1033", 0, {}},
    {"SzUtf8AndEscapes",
     ValueType::Sz,
     "Zo\xC3\xAB \xE2\x82\xAC\xF0\x9F\x98\x80 \"q\"\\\r\n\t",
     0,
     {}},
    {"SzEmbeddedNul", ValueType::Sz, std::string("a\0b", 3), 0, {}},
    {"DwordZero", ValueType::Dword, "", 0, {}},
    {"DwordMax", ValueType::Dword, "", 0xFFFFFFFFu, {}},
    {"DwordTypical", ValueType::Dword, "", 34634, {}},
    {"BinaryEmpty", ValueType::Binary, "", 0, {}},
    {"BinaryWithZeros", ValueType::Binary, "", 0, {0, 1, 0, 255, 0}},
    {"BinaryHighBits", ValueType::Binary, "", 0, {0xFB, 0xFF, 0xBF}},
    {"BinaryOneByte", ValueType::Binary, "", 0, {0}},
    {"BinaryAllByteValues", ValueType::Binary, "", 0, AllByteValues()},
};

class RegistryRoundTripTest : public RegistryTest,
                              public ::testing::WithParamInterface<RoundTripCase>
{
};

TEST_P(RegistryRoundTripTest, ValueSurvivesInANewObjectOnTheSameFile)
{
    const RoundTripCase& c = GetParam();
    const char* key = "Software\\Zentravo\\Settings";
    {
        // The writer lives in its own block, so it is gone before the reader opens the file and
        // nothing can be handed over in memory.
        Registry writer(Path());
        // A value of another type is replaced, so the file holds only the last one.
        ASSERT_TRUE(writer.SetString(key, "Value", "previous"));
        ASSERT_TRUE(writer.SetDword(key, "Value", 1));
        // This overwrites the DWORD 1 stored just above. For the DWORD cases it is a change of
        // data, for the others a change of type as well.
        switch (c.type) {
        case ValueType::Sz:
            ASSERT_TRUE(writer.SetString(key, "Value", c.text));
            break;
        case ValueType::Dword:
            ASSERT_TRUE(writer.SetDword(key, "Value", c.dword));
            break;
        default:
            ASSERT_TRUE(writer.SetBinary(key, "Value", c.bytes));
            break;
        }
    }
    Registry reader(Path());
    ASSERT_EQ(reader.GetValueType(key, "Value"), c.type);
    switch (c.type) {
    case ValueType::Sz:
        // The defaults passed to these three reads occur in no case of the table, so a value that
        // was lost can't pass for one that was stored. With \"\" as the default, for example, the
        // empty text case would succeed even if nothing had been saved.
        EXPECT_EQ(reader.GetString(key, "Value", "default"), c.text);
        break;
    case ValueType::Dword:
        EXPECT_EQ(reader.GetDword(key, "Value", 12345), c.dword);
        break;
    default:
        EXPECT_EQ(reader.GetBinary(key, "Value", {9, 9}), c.bytes);
        break;
    }
    // A single name shows that the three stores replaced one another and did not leave entries
    // side by side.
    EXPECT_EQ(reader.EnumValueNames(key), std::vector<std::string>{"Value"});
    EXPECT_TRUE(m_errors.empty());
}

// The case names become part of the test names, which the test library requires to be unique and
// made of letters, digits and underscores. A new row has to keep to that.
INSTANTIATE_TEST_SUITE_P(Registry, RegistryRoundTripTest, ::testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, MissingOrWrongTypeReadsTheDefault)
{
    Registry registry(Path());
    ASSERT_TRUE(registry.SetString("Settings", "Text", "hello"));
    ASSERT_TRUE(registry.SetDword("Settings", "Number", 5));
    ASSERT_TRUE(registry.SetBinary("Settings", "Blob", Bytes{1, 2}));

    const struct
    {
        const char* key;
        const char* name;
    } cases[] = {
        {"Settings", "Text"},   {"Settings", "Number"}, {"Settings", "Blob"},
        {"Settings", "Absent"}, {"NoSuchKey", "Text"},  {"Settings/Text", "Text"},
    };
    // Each pair is read with the getters that do not fit its type. Settings / Number is a DWORD,
    // so the string read must give \"default\" and the binary read {7}, while the DWORD read is
    // skipped. The last three pairs have no value, so all three getters must fall back.
    // \"Settings/Text\" as a key shows that a value's name is not taken for a subkey.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.name);
        const ValueType type = registry.GetValueType(c.key, c.name);
        if (type != ValueType::Sz) {
            EXPECT_EQ(registry.GetString(c.key, c.name, "default"), "default");
        }
        if (type != ValueType::Dword) {
            EXPECT_EQ(registry.GetDword(c.key, c.name, 77), 77u);
        }
        if (type != ValueType::Binary) {
            EXPECT_EQ(registry.GetBinary(c.key, c.name, Bytes{7}), Bytes{7});
        }
    }
    EXPECT_EQ(registry.GetValueType("Settings", "Absent"), ValueType::None);
    EXPECT_EQ(registry.GetValueType("NoSuchKey", "Text"), ValueType::None);
    // With no default argument the fallback is an empty string or 0, for a value of the wrong type
    // too, so a caller who needs to tell the difference has to ask GetValueType.
    EXPECT_EQ(registry.GetString("Settings", "Number"), "");
    EXPECT_EQ(registry.GetDword("Settings", "Text"), 0u);
}

TEST_F(RegistryTest, KeyPathsAndNamesMatchApartFromCaseAndKeepTheirSpelling)
{
    {
        Registry registry(Path());
        ASSERT_TRUE(registry.SetString("Software\\Zentravo\\Settings", "Language", "1033"));
        // Any separator, doubled or at the ends, and any case reach the same value.
        ASSERT_TRUE(registry.SetString("/SOFTWARE//zentravo/settings/", "LANGUAGE", "1045"));
        EXPECT_EQ(registry.GetString("software/ZENTRAVO\\Settings", "language"), "1045");
    }
    // Opening the file again shows which spelling was stored: the second store changed the data to
    // 1045 but left the names as the first store wrote them.
    Registry registry(Path());
    EXPECT_EQ(registry.GetString("Software/Zentravo/Settings", "Language"), "1045");
    // The empty path is the root, so this lists the top-level keys.
    EXPECT_EQ(registry.EnumSubKeys(""), std::vector<std::string>{"Software"});
    EXPECT_EQ(registry.EnumSubKeys("software"), std::vector<std::string>{"Zentravo"});
    EXPECT_EQ(registry.EnumValueNames("SOFTWARE\\ZENTRAVO\\SETTINGS"),
              std::vector<std::string>{"Language"});
    EXPECT_TRUE(registry.KeyExists("software\\zentravo"));
    // A path segment has to match as a whole: \"zentravo2\" is not found merely because
    // \"zentravo\" is its beginning.
    EXPECT_FALSE(registry.KeyExists("software\\zentravo2"));
}

TEST_F(RegistryTest, EnumerationIsSortedApartFromCase)
{
    Registry registry(Path());
    // The names are added out of order and in mixed case on purpose. A plain byte comparison would
    // give Alpha, Delta, beta, gamma, as capitals come before small letters; the order expected
    // below puts beta between the two.
    for (const char* name : {"beta", "Alpha", "gamma", "Delta"}) {
        ASSERT_TRUE(registry.SetDword("Operators", name, 1));
        ASSERT_TRUE(registry.CreateKey(std::string("Operators/") + name + "@x.com"));
    }
    EXPECT_EQ(registry.EnumValueNames("Operators"),
              (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
    EXPECT_EQ(
        registry.EnumSubKeys("Operators"),
        (std::vector<std::string>{"Alpha@x.com", "beta@x.com", "Delta@x.com", "gamma@x.com"}));
    // A key that does not exist gives an empty list and no error.
    EXPECT_TRUE(registry.EnumSubKeys("Nowhere").empty());
}

TEST_F(RegistryTest, DeleteKeyTakesItsSubkeysAndNothingElse)
{
    {
        Registry registry(Path());
        ASSERT_TRUE(registry.SetDword("A/B/C", "v", 1));
        ASSERT_TRUE(registry.SetDword("A/B", "v", 2));
        ASSERT_TRUE(registry.SetDword("A/D", "v", 3));
        // \"AB\" begins with the same letters as the path \"A/B\" without its separator, so it
        // would be lost if deletion went by text prefix and not by segments.
        ASSERT_TRUE(registry.SetDword("AB", "v", 4));
        ASSERT_TRUE(registry.SetDword("A", "v", 5));

        // This removes A/B and, with it, A/B/C, so the next two calls find nothing and return
        // false. The root, given as an empty path, can't be deleted, and a path that was never
        // there is also reported as false.
        EXPECT_TRUE(registry.DeleteKey("a\\b"));
        EXPECT_FALSE(registry.DeleteKey("A/B"));
        EXPECT_FALSE(registry.DeleteKey("A/B/C"));
        EXPECT_FALSE(registry.DeleteKey(""));
        EXPECT_FALSE(registry.DeleteKey("Missing/Key"));
    }
    // The checks run on a newly loaded object, so they prove that both the deletion and what was
    // spared reached the file.
    Registry registry(Path());
    EXPECT_FALSE(registry.KeyExists("A/B/C"));
    EXPECT_FALSE(registry.KeyExists("A/B"));
    EXPECT_EQ(registry.GetDword("A/D", "v"), 3u);
    EXPECT_EQ(registry.GetDword("AB", "v"), 4u);
    EXPECT_EQ(registry.GetDword("A", "v"), 5u);
    EXPECT_EQ(registry.EnumSubKeys("A"), std::vector<std::string>{"D"});
}

TEST_F(RegistryTest, DeleteValueLeavesTheKey)
{
    {
        Registry registry(Path());
        ASSERT_TRUE(registry.SetString("Settings", "Theme", "1"));
        ASSERT_TRUE(registry.SetString("Settings", "Keep", "2"));
        EXPECT_TRUE(registry.DeleteValue("settings", "THEME"));
        EXPECT_FALSE(registry.DeleteValue("Settings", "Theme"));
        EXPECT_FALSE(registry.DeleteValue("Missing", "Theme"));
        // This takes the last value of the key. The key itself has to stay, empty, and still be
        // there after the file is loaded again.
        EXPECT_TRUE(registry.DeleteValue("Settings", "Keep"));
    }
    Registry registry(Path());
    EXPECT_TRUE(registry.KeyExists("Settings"));
    EXPECT_TRUE(registry.EnumValueNames("Settings").empty());
    EXPECT_EQ(registry.GetValueType("Settings", "Theme"), ValueType::None);
}

// Counts the writes of the registry file as the kernel reports them: each write makes a
// temp file of its own name (identical events would be merged, distinct names are not).
class WriteCounter final
{
public:
    // Counting begins here: files created in the folder earlier are not seen. IN_NONBLOCK lets
    // Take stop when the queue is empty instead of hanging, and IN_CLOEXEC keeps the descriptor
    // out of programs started by exec. IN_MODIFY is there for WaitForWrite; Take ignores those
    // events.
    explicit WriteCounter(const fs::path& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MODIFY);
    }
    ~WriteCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns its descriptor, and a copy would close the same one a second time.
    WriteCounter(const WriteCounter&) = delete;
    WriteCounter& operator=(const WriteCounter&) = delete;

    bool ok() const { return m_fd >= 0; }

    // Waits until a file in the folder is created or written to; false on time-out.
    bool WaitForWrite(int timeoutMs)
    {
        // Old events are discarded first, so the poll below can only be ended by something that
        // happens from now on. Their count is lost, so a test can't mix this call with totals from
        // Take.
        Take();
        pollfd pfd{m_fd, POLLIN, 0};
        // The event is not read here, so it stays queued for the next Take. An error from poll
        // gives -1 and so counts as false, like a time-out.
        return ::poll(&pfd, 1, timeoutMs) > 0;
    }

    // Writes since the last call.
    int Take()
    {
        int count = 0;
        // One read fills the buffer with as many whole events as fit. The alignment is needed
        // because the bytes are then accessed as inotify_event structures.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // An empty queue makes the non-blocking read return -1, which is the normal way out of
            // the loop; the count then covers everything read so far.
            if (n <= 0)
                return count;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Only the creation of a temp file counts. The modify events that follow for the
                // same file, and events for other names in the folder, are passed over, so one
                // write adds exactly one however many pieces it is written in.
                if ((event->mask & IN_CREATE) && event->len > 0 &&
                    std::string(event->name).rfind("registry.json.tmp-", 0) == 0)
                    ++count;
                // Events vary in length: len covers the name with its padding, and is 0 when there
                // is no name. With the 16-byte header and a len of 32 the next event starts 48
                // bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

TEST_F(RegistryTest, DeferWritesWritesOnceAtScopeEnd)
{
    WriteCounter writes(m_dir.path());
    ASSERT_TRUE(writes.ok());
    Registry registry(Path());

    // Without a batch every change is written through.
    ASSERT_TRUE(registry.SetDword("Settings", "Before", 1));
    ASSERT_TRUE(registry.SetDword("Settings", "Before", 2));
    ASSERT_TRUE(registry.DeleteValue("Settings", "Before"));
    // Two stores and one deletion make three writes. The call also empties the queue, so the next
    // count starts from zero.
    EXPECT_EQ(writes.Take(), 3);

    {
        // While this object lives, changes are made in memory and return true although nothing has
        // been written yet.
        Registry::DeferWrites batch(registry);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(registry.SetDword("Settings", "Value" + std::to_string(i), i));
        {
            // Batches nest. The end of this inner one must not write, which the zero count below
            // confirms; only the end of the outer one does.
            Registry::DeferWrites inner(registry);
            ASSERT_TRUE(registry.SetString("Settings", "Inner", "x"));
        }
        EXPECT_FALSE(registry.DeleteKey("Settings/Missing"));
        EXPECT_EQ(writes.Take(), 0);
        EXPECT_FALSE(Registry(Path()).KeyExists("Settings/Value0"));
        // A new object on the same path sees the file as it is, without the pending values, and so
        // reads the default of 77.
        EXPECT_EQ(Registry(Path()).GetDword("Settings", "Value0", 77), 77u);
    }
    // A hundred numbers and one text become a single write when the outer batch ends.
    EXPECT_EQ(writes.Take(), 1);

    Registry reader(Path());
    // The default of 1000 lies outside the stored range of 0 to 99, so a lost value can't look
    // right.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(reader.GetDword("Settings", "Value" + std::to_string(i), 1000), unsigned(i));
    EXPECT_EQ(reader.GetString("Settings", "Inner"), "x");

    // A batch without changes writes nothing.
    {
        Registry::DeferWrites batch(registry);
    }
    EXPECT_EQ(writes.Take(), 0);
}

TEST_F(RegistryTest, StoringWhatIsStoredWritesNothing)
{
    WriteCounter writes(m_dir.path());
    ASSERT_TRUE(writes.ok());
    Registry registry(Path());
    ASSERT_TRUE(registry.SetString("Settings", "Language", "1033"));
    ASSERT_TRUE(registry.SetDword("Settings", "Port", 443));
    ASSERT_TRUE(registry.SetBinary("Settings", "Blob", Bytes{1, 2, 3}));
    // This both checks the three first stores and clears the queue, so that the zero expected
    // further down belongs to the repeated stores alone.
    EXPECT_EQ(writes.Take(), 3);

    // The same values again (a name spelt in another case is the same value).
    EXPECT_TRUE(registry.SetString("Settings", "Language", "1033"));
    EXPECT_TRUE(registry.SetDword("settings", "PORT", 443));
    EXPECT_TRUE(registry.SetBinary("Settings", "Blob", Bytes{1, 2, 3}));
    {
        Registry::DeferWrites batch(registry);
        EXPECT_TRUE(registry.SetString("Settings", "Language", "1033"));
    }
    EXPECT_EQ(writes.Take(), 0);

    // Another value, or the same text as another type, is written.
    EXPECT_TRUE(registry.SetString("Settings", "Language", "1045"));
    // Port was the DWORD 443 and becomes the text \"443\", so the comparison that skips a write
    // has to look at the type as well as the content.
    EXPECT_TRUE(registry.SetString("Settings", "Port", "443"));
    EXPECT_EQ(writes.Take(), 2);
    EXPECT_EQ(Registry(Path()).GetString("Settings", "Port"), "443");
}

// Writes complete rounds as fast as it can until it is killed: every value of a round
// carries the round's number, so a file holding a mix of two rounds shows.
Bytes RoundBlob(std::uint32_t round)
{
    Bytes blob(256 * 1024);
    // The sum is cut to its low byte: round 1 starts at 31, round 2 at 62, and round 9 at 279 -
    // 256 = 23. Neighbouring rounds therefore differ in every byte, and a blob stitched together
    // from two of them can't equal either.
    for (std::size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<std::uint8_t>(round * 31 + i);
    return blob;
}

VEXLO_CHILD_ROLE(RegistryWriter)
{
    Registry registry(args.at(0));
    // Each new child goes on from the number in the file, so rounds keep rising from one kill to
    // the next and the parent can measure progress against the last round it saw.
    std::uint32_t round = registry.GetDword("Loop", "Round", 0);
    for (;;) {
        ++round;
        // The batch is made inside the loop, so it ends with each pass and the four values below
        // go to disk in one write. Declared outside the loop it would not end, and nothing would
        // be written.
        Registry::DeferWrites batch(registry);
        registry.SetDword("Loop", "Round", round);
        registry.SetString("Loop", "Text", "round " + std::to_string(round));
        registry.SetBinary("Loop", "Blob", RoundBlob(round));
        // This repeats the round number in a subkey, away from the other three values, so the
        // parent can compare two distant places in the file.
        registry.SetDword("Loop\\Check", "Round", round);
    }
}

TEST_F(RegistryTest, InterruptedWriteLeavesOldFileIntact)
{
    const unsigned seed = std::random_device{}();
    // The seed differs on every run, so it is attached to each failure message; with it the same
    // delays can be drawn again, though the timing of the processes still varies.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killDelayUs(0, 20000);

    std::uniform_int_distribution<int> inWriteDelayUs(0, 1000);
    // The watch is on the folder, so it sees the files the child process creates there, not only
    // those of this process.
    WriteCounter writes(m_dir.path());
    ASSERT_TRUE(writes.ok());

    std::uint32_t lastRound = 0;
    int killsInsideAWrite = 0;
    for (int kill = 0; kill < 12; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        test::ChildProcess writer("RegistryWriter", {Path()});
        // Let it write a couple of rounds, then kill it: at any moment on even rounds, just
        // after a write began on odd ones, which is where a torn file would come from.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Each pass opens a new Registry because an existing one would go on answering from
        // memory. If the last kill left round 7, this waits until the file holds at least round 9,
        // which proves that the new child loaded the file and wrote to it.
        while (Registry(Path()).GetDword("Loop", "Round", 0) < lastRound + 2) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer made no progress";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (kill % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(killDelayUs(random)));
        } else {
            // Returning from here means that a file has just been created or written to, so the
            // short delay of up to 1 ms that follows tends to put the kill inside the write. The
            // even passes use up to 20 ms from an arbitrary point.
            ASSERT_TRUE(writes.WaitForWrite(60000)) << "the writer stopped writing";
            std::this_thread::sleep_for(std::chrono::microseconds(inWriteDelayUs(random)));
        }
        writer.Kill();
        // A temp file left behind means the child died before its write was finished; the
        // comparison adds 0 or 1. This has to come before the next Registry is opened on the path,
        // because opening clears such files away.
        killsInsideAWrite += !FilesStartingWith(m_dir.path(), "registry.json.tmp").empty();

        // The raw text is checked before a Registry opens it. Opening a broken file would move it
        // aside and start empty, and the damage would only show indirectly.
        const std::string text = ReadFile(Path());
        ASSERT_TRUE(nlohmann::json::accept(text)) << "the file is not whole JSON";
        Registry registry(Path());
        const std::uint32_t round = registry.GetDword("Loop", "Round", 0);
        // The child may have finished more rounds before it was killed, so the number is a lower
        // bound. The checks after it tie the text, the subkey and the blob to the very same round.
        EXPECT_GE(round, lastRound + 2);
        EXPECT_EQ(registry.GetString("Loop", "Text"), "round " + std::to_string(round));
        EXPECT_EQ(registry.GetDword("Loop/Check", "Round", 0), round);
        EXPECT_TRUE(registry.GetBinary("Loop", "Blob") == RoundBlob(round));
        lastRound = round;
    }
    // How many kills hit a write depends on timing, so the figure is only recorded with the
    // results and is no condition for passing.
    RecordProperty("KillsInsideAWrite", killsInsideAWrite);
    EXPECT_TRUE(m_errors.empty()) << (m_errors.empty() ? "" : m_errors.front());
    EXPECT_TRUE(FilesStartingWith(m_dir.path(), "registry.json.corrupt").empty());
    // Temp files of the killed writers are cleared when the file is next opened.
    EXPECT_TRUE(FilesStartingWith(m_dir.path(), "registry.json.tmp").empty());
}

struct CorruptCase
{
    const char* name;
    std::string content;
};

// Each row must be refused as a whole. 4294967296 is one more than a DWORD can hold, and \"$\" is
// not a base64 character. \"Settings\" beside \"SETTINGS\" would be two keys under one name, since
// lookups ignore case, and a key called \"A/B\" could not be reached, since a path is split there.
// The versions -2 and 0.5 are below 1 and so don't count as a newer format, unlike the 2.5 in
// kNewerFileCases.
const CorruptCase kCorruptCases[] = {
    {"NotJson", "{\"version\":1,\"keys\":{\"Settings\":"},
    {"EmptyFile", ""},
    {"Binary", std::string("\x00\xFF\x13\x37", 4)},
    {"JsonArray", "[1,2,3]"},
    {"NoVersion", R"({"keys":{}})"},
    {"NegativeVersion", R"({"version":-2,"keys":{}})"},
    {"DecimalVersionBelowThisOne", R"({"version":0.5,"keys":{}})"},
    {"VersionAsText", R"({"version":"2","keys":{}})"},
    {"KeysNotObject", R"({"version":1,"keys":[]})"},
    {"UnknownType", R"({"version":1,"values":{"V":{"type":"QWORD","data":1}}})"},
    {"DwordAsText", R"({"version":1,"values":{"V":{"type":"DWORD","data":"5"}}})"},
    {"DwordNegative", R"({"version":1,"values":{"V":{"type":"DWORD","data":-1}}})"},
    {"DwordTooLarge", R"({"version":1,"values":{"V":{"type":"DWORD","data":4294967296}}})"},
    {"BadBase64", R"({"version":1,"values":{"V":{"type":"BINARY","data":"AB$="}}})"},
    {"SameNameApartFromCase", R"({"version":1,"keys":{"Settings":{},"SETTINGS":{}}})"},
    {"KeyNameWithSeparator", R"({"version":1,"keys":{"A/B":{}}})"},
};

class RegistryCorruptFileTest : public RegistryTest,
                                public ::testing::WithParamInterface<CorruptCase>
{
};

TEST_P(RegistryCorruptFileTest, IsKeptAsideAndTheRegistryStartsEmpty)
{
    const std::string content = GetParam().content;
    WriteFile(Path(), content);

    // Opening the file is enough to have it set aside; no read or write is needed to trigger it.
    Registry registry(Path());

    EXPECT_TRUE(registry.EnumSubKeys("").empty());
    EXPECT_TRUE(registry.EnumValueNames("").empty());
    const auto kept = FilesStartingWith(m_dir.path(), "registry.json.corrupt-");
    // This is an ASSERT because the lines below use kept[0] and must not run on an empty list.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(std::regex_match(kept[0], std::regex(R"(registry\.json\.corrupt-\d{8}-\d{6})")))
        << kept[0];
    // The set-aside file has to hold the same bytes as before, so that its content can still be
    // recovered by hand.
    EXPECT_EQ(ReadFile(m_dir.path() / kept[0]), content);
    ASSERT_FALSE(m_errors.empty());
    // The first error line must name the set-aside file, so that whoever reads the log can find
    // it.
    EXPECT_NE(m_errors[0].find(kept[0]), std::string::npos) << m_errors[0];

    // The registry works on afresh and writes a new file beside the kept one.
    ASSERT_TRUE(registry.SetString("Settings", "Language", "1033"));
    EXPECT_EQ(Registry(Path()).GetString("Settings", "Language"), "1033");
    EXPECT_EQ(ReadFile(m_dir.path() / kept[0]), content);
}

INSTANTIATE_TEST_SUITE_P(Registry, RegistryCorruptFileTest, ::testing::ValuesIn(kCorruptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file a newer version of the program wrote: this version reads what it understands, and
// never writes over it (doing so would lose what only the newer version understands, and in
// a shape that version may no longer read).
struct NewerFileCase
{
    const char* name;
    std::string content;
    std::string language; // the "Settings/Language" this version reads from it
};

// Here unknown parts are skipped where a version 1 file would be refused: the QWORD value in the
// version 7 row is ignored, while UnknownType in kCorruptCases condemns the whole file. Other rows
// add unknown members and an array in place of a key. 18446744073709551615 is the largest unsigned
// 64-bit number; read as a signed one it would become -1 and look like a negative version.
const NewerFileCase kNewerFileCases[] = {
    {"NewerVersionOnly",
     R"({"version":2,"keys":{"Settings":{"values":{"Language":{"type":"SZ","data":"1031"}}}}})",
     "1031"},
    {"ValueOfANewerType",
     R"({"version":7,"keys":{"Settings":{"values":{)"
     R"("Language":{"type":"SZ","data":"1036"},"Big":{"type":"QWORD","data":99}}}}})",
     "1036"},
    {"MembersOfANewerShape",
     R"({"version":3,"created":"2027-01-01","keys":{"Settings":{"values":{)"
     R"("Language":{"type":"SZ","data":"1040","note":"x"}},"flags":[1]},"Odd":[]}})",
     "1040"},
    {"DecimalVersion",
     R"({"version":2.5,"keys":{"Settings":{"values":{"Language":{"type":"SZ","data":"1043"}}}}})",
     "1043"},
    {"HugeVersion",
     R"({"version":18446744073709551615,"keys":{"Settings":{"values":{)"
     R"("Language":{"type":"SZ","data":"1033"}}}}})",
     "1033"},
};

class RegistryNewerFileTest : public RegistryTest,
                              public ::testing::WithParamInterface<NewerFileCase>
{
};

TEST_P(RegistryNewerFileTest, IsReadButNeverOverwritten)
{
    const std::string content = GetParam().content;
    WriteFile(Path(), content);

    Registry registry(Path());

    EXPECT_EQ(registry.GetString("Settings", "Language"), GetParam().language);
    EXPECT_TRUE(registry.WrittenByNewerVersion());
    EXPECT_NE(registry.GetLoadProblem().find("newer version"), std::string::npos)
        << registry.GetLoadProblem();
    // Such a file is not damaged, so it has to stay in its place and no copy may be set aside.
    EXPECT_TRUE(FilesStartingWith(m_dir.path(), "registry.json.corrupt-").empty());

    // A change is used in memory, reported as not saved, and the file stays as it was.
    EXPECT_FALSE(registry.SetString("Settings", "Language", "2057"));
    EXPECT_EQ(registry.GetString("Settings", "Language"), "2057");
    EXPECT_TRUE(registry.LastWriteFailed());
    EXPECT_FALSE(registry.Flush());
    EXPECT_EQ(ReadFile(Path()), content);
}

INSTANTIATE_TEST_SUITE_P(Registry, RegistryNewerFileTest, ::testing::ValuesIn(kNewerFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, AFileTakenOverByANewerVersionMeanwhileIsNotOverwritten)
{
    // This object starts with no file and writes one in version 1, so at this point it has no
    // reason to think of a newer format.
    Registry registry(Path());
    ASSERT_TRUE(registry.SetString("Settings", "Language", "1033"));
    const std::string newer =
        R"({"version":2,"keys":{"Settings":{"values":{"Language":{"type":"SZ","data":"1031"}}}}})";
    WriteFile(Path(), newer);

    // The object can only learn of the replacement by looking at the file again when it writes. It
    // then refuses, and the flags checked below change although the file was fine when it was
    // opened.
    EXPECT_FALSE(registry.SetString("Settings", "Skin", "Dark"));
    EXPECT_TRUE(registry.LastWriteFailed());
    EXPECT_TRUE(registry.WrittenByNewerVersion());
    EXPECT_EQ(ReadFile(Path()), newer);
    EXPECT_TRUE(FilesStartingWith(m_dir.path(), "registry.json.corrupt-").empty());
}

// Once this version's file is back (the newer build was given up), changes are written
// again, and a later failure to write is no longer put down to a newer version.
TEST_F(RegistryTest, AFileGivenBackByANewerVersionIsWrittenAgain)
{
    Registry registry(Path());
    WriteFile(Path(),
              R"({"version":2,"keys":{"Settings":{"values":{"Skin":{"type":"SZ","data":"X"}}}}})");
    // The write is refused, but the change remains pending in memory; the end of the test depends
    // on that.
    EXPECT_FALSE(registry.SetString("Settings", "Language", "1031"));
    ASSERT_TRUE(registry.WrittenByNewerVersion());

    // This is a valid file of version 1 with no keys, so any value found afterwards must have been
    // written by the object.
    WriteFile(Path(), R"({"version":1})");
    EXPECT_TRUE(registry.SetString("Settings", "Skin", "Dark"));
    EXPECT_FALSE(registry.LastWriteFailed());
    EXPECT_FALSE(registry.WrittenByNewerVersion());
    Registry again(Path());
    // The Language change from the refused write arrives together with the new Skin, and the \"X\"
    // that stood in the replaced file is gone.
    EXPECT_EQ(again.GetString("Settings", "Language"), "1031");
    EXPECT_EQ(again.GetString("Settings", "Skin"), "Dark");
}

TEST_F(RegistryTest, SecondCorruptFileDoesNotOverwriteTheFirst)
{
    WriteFile(Path(), "first broken file");
    {
        // The constructor alone sets the file aside. Both openings follow closely on one another,
        // so the second has to find a name that the first did not take.
        Registry registry(Path());
    }
    WriteFile(Path(), "second broken file");
    {
        Registry registry(Path());
    }

    std::vector<std::string> contents;
    for (const auto& name : FilesStartingWith(m_dir.path(), "registry.json.corrupt-"))
        contents.push_back(ReadFile(m_dir.path() / name));
    // The directory gives the two names in no fixed order, so the contents are sorted before they
    // are compared.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first broken file", "second broken file"}));
}

TEST_F(RegistryTest, ReadsTheDocumentedFileShape)
{
    // Files written by earlier builds and by hand must keep loading.
    WriteFile(Path(), R"({
  "version": 1,
  "values": {"AtRoot": {"type": "DWORD", "data": 7}},
  "keys": {
    "Settings": {
      "values": {
        "Language": {"type": "SZ", "data": "1033"},
        "Layout": {"type": "BINARY", "data": "AAH/"}
      },
      "keys": {"Empty": {}}
    }
  }
})");
    Registry registry(Path());
    EXPECT_TRUE(m_errors.empty());
    // The empty path addresses values that hang directly on the root, outside any key.
    EXPECT_EQ(registry.GetDword("", "AtRoot"), 7u);
    EXPECT_EQ(registry.GetString("Settings", "Language"), "1033");
    // \"AAH/\" stands for the six-bit numbers 0, 0, 7 and 63, which join to the bytes 00 01 FF.
    EXPECT_EQ(registry.GetBinary("Settings", "Layout"), (Bytes{0x00, 0x01, 0xFF}));
    EXPECT_TRUE(registry.KeyExists("Settings/Empty"));
}

// Another tool may have stored text in a legacy code page, or a byte may have been
// damaged: one bad sequence inside a text must not cost the operator every other setting
// and login profile. It reads as U+FFFD, as a bad sequence given to a Set does.
TEST_F(RegistryTest, BadUtf8InATextKeepsTheRestOfTheFile)
{
    // The number of replacement characters matters. The cut-off sequence E2 82 is a proper
    // beginning and becomes one U+FFFD, while C0 and AF can't begin any sequence and become one
    // each.
    const struct
    {
        const char* name;
        std::string stored; // the bytes between the quotes of the JSON text
        std::string read;
    } cases[] = {
        {"Latin1", "Caf\xE9", "Caf\xEF\xBF\xBD"},
        {"Truncated", "ab\xE2\x82", "ab\xEF\xBF\xBD"},
        {"LoneContinuation", "\x80x", "\xEF\xBF\xBDx"},
        {"Overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_errors.clear();
        // Every case has a file of its own in the shared folder, so a file set aside in one case
        // can't be mistaken for that of another. The errors are cleared for the same reason.
        const std::string path = m_dir.str() + "/" + c.name + ".json";
        WriteFile(path, "{\"version\": 1, \"keys\": {\"Settings\": {\"values\": {"
                        "\"Language\": {\"type\": \"SZ\", \"data\": \"1045\"}, "
                        "\"StopChatMessage\": {\"type\": \"SZ\", \"data\": \"" +
                            c.stored + "\"}}}}}");
        Registry registry(path);
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(m_errors.empty()) << m_errors.front();
        EXPECT_TRUE(FilesStartingWith(m_dir.path(), std::string(c.name) + ".json.corrupt").empty());
        EXPECT_EQ(registry.GetString("Settings", "Language"), "1045");
        EXPECT_EQ(registry.GetString("Settings", "StopChatMessage"), c.read);
        // A later write keeps both and leaves valid text behind.
        ASSERT_TRUE(registry.SetString("Settings", "Theme", "6"));
        // The JSON parser refuses text that is not valid UTF-8, so this passes only if the bad
        // bytes were replaced in the file too and not just in what the getter returns.
        EXPECT_TRUE(nlohmann::json::accept(ReadFile(path)));
        Registry reread(path);
        EXPECT_EQ(reread.GetString("Settings", "Language"), "1045");
        EXPECT_EQ(reread.GetString("Settings", "StopChatMessage"), c.read);
    }
}

// What another process wrote since this object read the file shows in a fresh read, with
// this object's own unwritten changes over it, and this object's memory stays as it was.
TEST_F(RegistryTest, ReadCurrentShowsTheFileAsItIsNowWithOwnChanges)
{
    Registry ours(Path());
    ASSERT_TRUE(ours.SetString("Operators", "DefaultOperator", "anna@example.com"));
    Registry other(Path());
    ASSERT_TRUE(other.SetString("Operator_0", "ID", "bob@example.com"));
    {
        Registry::DeferWrites batch(ours);
        ASSERT_TRUE(ours.SetDword("Operators", "Count", 1));
        // The three reads that follow have different sources: bob's ID was written to the file by
        // the other object, Count exists only in the open batch, and DefaultOperator is in both
        // places.
        const std::unique_ptr<const Registry> current = ours.ReadCurrent();
        EXPECT_EQ(current->GetString("Operator_0", "ID"), "bob@example.com");
        EXPECT_EQ(current->GetDword("Operators", "Count"), 1u);
        EXPECT_EQ(current->GetString("Operators", "DefaultOperator"), "anna@example.com");
        // The fresh view is a separate object. The key it found in the file must not slip into the
        // memory of the one that was asked.
        EXPECT_FALSE(ours.KeyExists("Operator_0"));
    }
    // Without a file, memory is all there is.
    fs::remove(Path());
    const std::unique_ptr<const Registry> current = ours.ReadCurrent();
    EXPECT_EQ(current->GetDword("Operators", "Count"), 1u);
    // The other object's key was only in the file, so it is gone with it. This also shows that the
    // write at the end of the batch did not load that key into memory.
    EXPECT_FALSE(current->KeyExists("Operator_0"));
}

TEST_F(RegistryTest, UnwritableFolderFailsTheSetButKeepsTheValue)
{
    const fs::path folder = m_dir.path() / "config";
    fs::create_directory(folder);
    const std::string path = (folder / "registry.json").string();
    Registry registry(path);
    ASSERT_TRUE(registry.SetString("Settings", "Saved", "yes"));

    // A file where the folder was: no write can succeed, even for root.
    fs::rename(folder, m_dir.path() / "config.away");
    // A plain file now bears the folder's name, so the registry's path leads through something
    // that is not a directory.
    WriteFile(folder, "in the way");

    EXPECT_FALSE(registry.SetDword("Settings", "Pending", 7));
    EXPECT_FALSE(m_errors.empty());
    // The store failed on disk but holds in memory, and Flush then tries the write again and
    // reports the same failure.
    EXPECT_EQ(registry.GetDword("Settings", "Pending"), 7u);
    EXPECT_FALSE(registry.Flush());

    // The plain file has to go first, because a directory can't be renamed onto it.
    fs::remove(folder);
    fs::rename(m_dir.path() / "config.away", folder);

    // The next write carries the pending change too.
    ASSERT_TRUE(registry.SetString("Settings", "Later", "x"));
    Registry reader(path);
    EXPECT_EQ(reader.GetString("Settings", "Saved"), "yes");
    EXPECT_EQ(reader.GetDword("Settings", "Pending"), 7u);
    EXPECT_EQ(reader.GetString("Settings", "Later"), "x");
}

TEST_F(RegistryTest, ChangesFromManyThreadsAreAllKept)
{
    Registry registry(Path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop changes it while threads are
        // starting, and the registry by reference, so the threads must be joined before it is
        // destroyed.
        threads.emplace_back([&registry, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string name = "T" + std::to_string(t) + "_" + std::to_string(i);
                // The value encodes its writer and step: thread 3 at step 24 stores 324. The
                // result is not checked here; a lost store shows when the file is read back.
                registry.SetDword("Threads/" + std::to_string(t), name, t * 100 + i);
                // This asks for the thread's own name under its neighbour's key, where it does not
                // exist. The answer is of no interest; the call only makes reads run alongside the
                // writes of other threads.
                registry.GetDword("Threads/" + std::to_string((t + 1) % 4), name, 0);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    Registry reader(Path());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) {
            const std::string name = "T" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_EQ(reader.GetDword("Threads/" + std::to_string(t), name, 0),
                      unsigned(t * 100 + i));
        }
    }
}

// Two objects on one file stand for two processes (two instances of the program on one
// user's settings): each loaded the file before the other wrote.
struct SharedStep
{
    // Batch serves as both brackets: the first such step of a writer opens a batch and the next
    // one ends it. Fields that an operation does not need are left empty.
    enum class Op { Set, DeleteValue, DeleteKey, CreateKey, Batch };
    int who; // 0 or 1
    Op op;
    std::string path;
    std::string name;
    std::string value;
};

struct SharedExpect
{
    std::string path;
    std::string name;
    std::optional<std::string> value; // nullopt: the value must be gone
};

struct SharedFileCase
{
    const char* name;
    std::vector<SharedStep> initial; // written through a third object before both load
    std::vector<SharedStep> steps;
    std::vector<SharedExpect> expect;
};

using Op = SharedStep::Op;

// Writers record changes against their own memory and apply them to the current file. In the stale
// value case the second writer still remembers AutoLogon as 1, so storing 1 is no change and the
// first writer's 0 survives, while X goes from 0 to 1 and is written. In the delete and recreate
// case the deletion has to be applied before the new ID; otherwise the Status that the second
// writer added would remain.
const SharedFileCase kSharedFileCases[] = {
    {"DifferentKeysFirstThenSecond",
     {{0, Op::Set, "Settings", "AutoLogon", "1"}},
     {{0, Op::Set, "Settings", "Language", "1045"}, {1, Op::Set, "Settings", "Theme", "dark"}},
     {{"Settings", "AutoLogon", "1"},
      {"Settings", "Language", "1045"},
      {"Settings", "Theme", "dark"}}},
    {"DifferentKeysSecondThenFirst",
     {{0, Op::Set, "Settings", "AutoLogon", "1"}},
     {{1, Op::Set, "Settings", "Theme", "dark"}, {0, Op::Set, "Settings", "Language", "1045"}},
     {{"Settings", "AutoLogon", "1"},
      {"Settings", "Language", "1045"},
      {"Settings", "Theme", "dark"}}},
    {"SameKeyKeepsTheLastWriters",
     {{0, Op::Set, "Operators", "DefaultOperator", "first@example.com"}},
     {{0, Op::Set, "Operators", "DefaultOperator", "a@example.com"},
      {1, Op::Set, "Operators", "DefaultOperator", "b@example.com"}},
     {{"Operators", "DefaultOperator", "b@example.com"}}},
    {"SameKeyKeepsTheLastWritersOtherOrder",
     {{0, Op::Set, "Operators", "DefaultOperator", "first@example.com"}},
     {{1, Op::Set, "Operators", "DefaultOperator", "b@example.com"},
      {0, Op::Set, "Operators", "DefaultOperator", "a@example.com"}},
     {{"Operators", "DefaultOperator", "a@example.com"}}},
    // The second instance saves every setting it holds at its close: what it never changed
    // must not go back to the value it read at its start.
    {"StoringTheStaleValueWritesNothing",
     {{0, Op::Set, "Settings", "AutoLogon", "1"}, {0, Op::Set, "Settings", "X", "0"}},
     {{0, Op::Set, "Settings", "AutoLogon", "0"},
      {1, Op::Batch, "", "", ""},
      {1, Op::Set, "Settings", "AutoLogon", "1"},
      {1, Op::Set, "Settings", "X", "1"},
      {1, Op::Batch, "", "", ""}},
     {{"Settings", "AutoLogon", "0"}, {"Settings", "X", "1"}}},
    {"AnUnrelatedWriteCarriesNoStaleValue",
     {{0, Op::Set, "Dialogs/Login", "Left", "100"}},
     {{0, Op::Set, "Dialogs/Login", "Left", "300"}, {1, Op::Set, "Settings", "Y", "y"}},
     {{"Dialogs/Login", "Left", "300"}, {"Settings", "Y", "y"}}},
    {"ADeletedKeyStaysDeleted",
     {{0, Op::Set, "Operator1", "ID", "old@example.com"}},
     {{0, Op::DeleteKey, "Operator1", "", ""}, {1, Op::Set, "Settings", "Y", "y"}},
     {{"Operator1", "ID", std::nullopt}, {"Settings", "Y", "y"}}},
    {"AKeyTheOtherAddedSurvivesADeleteOfAnother",
     {{0, Op::Set, "Operator0", "ID", "a@example.com"}},
     {{1, Op::Set, "Operator1", "ID", "b@example.com"}, {0, Op::DeleteKey, "Operator0", "", ""}},
     {{"Operator0", "ID", std::nullopt}, {"Operator1", "ID", "b@example.com"}}},
    {"ADeletedValueStaysDeleted",
     {{0, Op::Set, "Settings", "Password", "digest"}},
     {{0, Op::DeleteValue, "Settings", "Password", ""}, {1, Op::Set, "Settings", "Y", "y"}},
     {{"Settings", "Password", std::nullopt}, {"Settings", "Y", "y"}}},
    {"ADeleteThenARecreateKeepsTheOrder",
     {{0, Op::Set, "Operator0", "ID", "a@example.com"}},
     {{1, Op::Set, "Operator0", "Status", "2"},
      {0, Op::Batch, "", "", ""},
      {0, Op::DeleteKey, "Operator0", "", ""},
      {0, Op::Set, "Operator0", "ID", "c@example.com"},
      {0, Op::Batch, "", "", ""}},
     {{"Operator0", "ID", "c@example.com"}, {"Operator0", "Status", std::nullopt}}},
    {"ABatchEndingLaterKeepsWhatWasWrittenMeanwhile",
     {},
     {{0, Op::Batch, "", "", ""},
      {0, Op::Set, "Settings", "A", "a"},
      {1, Op::Set, "Settings", "B", "b"},
      {0, Op::CreateKey, "Empty", "", ""},
      {0, Op::Batch, "", "", ""}},
     {{"Settings", "A", "a"}, {"Settings", "B", "b"}}},
};

class RegistrySharedFileTest : public RegistryTest,
                               public ::testing::WithParamInterface<SharedFileCase>
{
protected:
    // The batch is passed in by reference because it has to stay open between calls, until a later
    // step ends it.
    static void Apply(Registry& registry, const SharedStep& step,
                      std::optional<Registry::DeferWrites>& batch)
    {
        switch (step.op) {
        case Op::Set:
            EXPECT_TRUE(registry.SetString(step.path, step.name, step.value));
            break;
        case Op::DeleteValue:
            EXPECT_TRUE(registry.DeleteValue(step.path, step.name));
            break;
        case Op::DeleteKey:
            EXPECT_TRUE(registry.DeleteKey(step.path));
            break;
        case Op::CreateKey:
            EXPECT_TRUE(registry.CreateKey(step.path));
            break;
        case Op::Batch: // opens a batch, or ends the open one
            // Resetting the optional destroys the DeferWrites, and that is the moment the
            // collected changes are written.
            if (batch)
                batch.reset();
            else
                batch.emplace(registry);
            break;
        }
    }
};

TEST_P(RegistrySharedFileTest, EachWritesOnlyWhatItChanged)
{
    const SharedFileCase& c = GetParam();
    {
        Registry setup(Path());
        // Apply needs a batch slot, but the initial lists contain no Batch step, so this one stays
        // empty. The who of an initial step is ignored as well.
        std::optional<Registry::DeferWrites> none;
        for (const SharedStep& step : c.initial)
            Apply(setup, step, none);
    }
    // Both objects are opened before any step runs, so each remembers the initial state and is out
    // of date as soon as the other writes.
    Registry first(Path());
    Registry second(Path());
    Registry* writers[] = {&first, &second};
    // Declared after the two registries and so destroyed before them, as a batch still open would
    // have to write through a registry that exists. Each writer has its own slot, so their batches
    // can overlap.
    std::optional<Registry::DeferWrites> batches[2];
    for (const SharedStep& step : c.steps)
        Apply(*writers[step.who], step, batches[step.who]);
    // With a batch still open its changes would not be in the file yet, and the reader below would
    // report a fault of the table as one of the registry.
    ASSERT_FALSE(batches[0] || batches[1]) << "a case leaves a batch open";

    Registry reader(Path());
    for (const SharedExpect& e : c.expect) {
        SCOPED_TRACE(e.path + " " + e.name);
        if (e.value) {
            EXPECT_EQ(reader.GetString(e.path, e.name, "<missing>"), *e.value);
        } else {
            // The type is asked for and not the text, because an empty text would look much like a
            // deleted value.
            EXPECT_EQ(reader.GetValueType(e.path, e.name), ValueType::None);
        }
    }
    EXPECT_TRUE(m_errors.empty()) << (m_errors.empty() ? "" : m_errors.front());
}

INSTANTIATE_TEST_SUITE_P(Registry, RegistrySharedFileTest, ::testing::ValuesIn(kSharedFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, AWriteThatChangesNothingOnDiskDoesNotWrite)
{
    Registry first(Path());
    Registry second(Path());
    ASSERT_TRUE(first.SetString("Settings", "Language", "1045"));
    // The counter starts after the first object's write, so only what the second one does is
    // counted.
    WriteCounter writes(m_dir.path());
    ASSERT_TRUE(writes.ok());
    // The other already wrote the same value.
    EXPECT_TRUE(second.SetString("Settings", "Language", "1045"));
    EXPECT_EQ(writes.Take(), 0);
    EXPECT_TRUE(second.Flush());
    EXPECT_EQ(writes.Take(), 0);
}

TEST_F(RegistryTest, AFileSpoiltByAnotherWriterIsKeptAsideAndOursWritten)
{
    Registry registry(Path());
    ASSERT_TRUE(registry.SetString("Settings", "Language", "1033"));
    WriteFile(Path(), "{\"version\":1,\"keys\":");

    // The write finds a file it can't read, so it has nothing to merge with. The Language expected
    // below can therefore only come from this object's memory.
    ASSERT_TRUE(registry.SetString("Settings", "Theme", "dark"));

    Registry reader(Path());
    EXPECT_EQ(reader.GetString("Settings", "Language"), "1033");
    EXPECT_EQ(reader.GetString("Settings", "Theme"), "dark");
    const auto kept = FilesStartingWith(m_dir.path(), "registry.json.corrupt-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(m_dir.path() / kept[0]), "{\"version\":1,\"keys\":");
    // Setting the file aside during a write is reported in the log, just as it is when a file is
    // opened.
    EXPECT_FALSE(m_errors.empty());
}

TEST_F(RegistryTest, AFileRemovedMeanwhileIsWrittenWhole)
{
    Registry registry(Path());
    ASSERT_TRUE(registry.SetString("Settings", "Language", "1033"));
    fs::remove(Path());

    // Only Theme has changed, but with no file to add it to, everything in memory has to be
    // written, or Language would be lost.
    ASSERT_TRUE(registry.SetString("Settings", "Theme", "dark"));

    Registry reader(Path());
    EXPECT_EQ(reader.GetString("Settings", "Language"), "1033");
    EXPECT_EQ(reader.GetString("Settings", "Theme"), "dark");
}

// Each writes its own values one write at a time, as fast as it can, into a file the
// other writes too.
VEXLO_CHILD_ROLE(SharedFileWriter)
{
    Registry registry(args.at(0));
    const std::string who = args.at(1);
    for (int i = 0; i < 60; ++i) {
        // A failed store ends the child with exit code 2, which the parent's check for 0 turns
        // into a test failure.
        if (!registry.SetDword("Writers/" + who, "V" + std::to_string(i), static_cast<unsigned>(i)))
            return 2;
        // All the children write this one value, while the numbered ones go to a key of each
        // child's own. Every pass therefore mixes a contested write with an uncontested one.
        registry.SetString("Writers", "Last", who);
    }
    return 0;
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    {
        Registry setup(Path());
        ASSERT_TRUE(setup.SetString("Settings", "Kept", "yes"));
    }
    std::vector<std::unique_ptr<test::ChildProcess>> writers;
    // All three children are started before any is waited for; waiting inside this loop would run
    // them one after another and they would not compete.
    for (const char* who : {"a", "b", "c"})
        writers.push_back(std::make_unique<test::ChildProcess>(
            "SharedFileWriter", std::vector<std::string>{Path(), who}));
    for (auto& writer : writers)
        EXPECT_EQ(writer->Wait(120000), 0);

    Registry reader(Path());
    EXPECT_EQ(reader.GetString("Settings", "Kept"), "yes");
    for (const char* who : {"a", "b", "c"}) {
        for (int i = 0; i < 60; ++i) {
            // Three writers with 60 values each make 180 that must all be there. The default of
            // 999 is outside the range of 0 to 59, so a lost value is noticed.
            EXPECT_EQ(reader.GetDword(std::string("Writers/") + who, "V" + std::to_string(i), 999),
                      unsigned(i))
                << who << i;
        }
    }
    // Which child wrote last is a matter of chance, so any of the three names is right, but the
    // value must be exactly one of them.
    const std::string last = reader.GetString("Writers", "Last");
    EXPECT_TRUE(last == "a" || last == "b" || last == "c") << last;
    EXPECT_TRUE(FilesStartingWith(m_dir.path(), "registry.json.tmp").empty());
}

TEST(RegistryDefaultPathTest, IsInTheConfigFolder)
{
    // This has to stay alive while DefaultPath is called, since the expected path lies under its
    // folder and not in the user's real home. No registry file is opened here.
    test::ScopedXdgHome home;
    EXPECT_EQ(Registry::DefaultPath(), (home.root() / "config/VexloPro/registry.json").string());
}

} // namespace
} // namespace vexlo::platform
