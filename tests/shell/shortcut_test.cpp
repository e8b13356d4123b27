/*
 * Runs the shortcut functions against a temporary XDG home and inspects the desktop entries they
 * leave on disk. Entries are read back as text and picked apart by key, and several are also given
 * to the external desktop-file-validate tool through a shell. One test goes further and has gio
 * launch an entry, with a small script standing in as the program. Loaded language texts outlive a
 * single test, so the fixture clears them after each one.
 */
#include "shell/shortcut.h"

#include "core/program_folders.h"
#include "core/texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace vexlo {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, so a missing entry shows up as a
    // failed comparison, not as an error here.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs a command line through the shell; its exit code and what it printed.
struct RunResult
{
    // Stays -1 when the pipe cannot be opened or the shell is ended by a signal; a real exit code
    // lies between 0 and 255.
    int exitCode = -1;
    std::string output;
};

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

RunResult RunCommand(const std::string& command)
{
    RunResult result;
    // Error output is joined to the pipe so that a failed check can show the tool's messages.
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[512];
    // Reads until the command closes its output; only then can pclose wait for it without the
    // command blocking on a full pipe.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code itself. A tool that is not installed gives
    // the shell's 127, so the validator checks fail then and are not skipped.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The line of the entry that starts with key + "=", without the key.
std::string EntryValue(const std::string& entry, const std::string& key)
{
    std::istringstream lines(entry);
    // The "=" belongs to the prefix, so "Name" does not match a line "Name[de]=...". For
    // "Name=Old" the value starts at 4 + 1 and is "Old". The first match wins, and a missing key
    // looks the same as an empty value.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

// A loaded language that names the program differently.
class TranslatedName final : public LanguageTexts
{
public:
    explicit TranslatedName(std::string name) : m_name(std::move(name)) {}
    std::optional<std::string> FindText(std::uint32_t id) const override
    {
        if (id == 57344)
            return m_name;
        return std::nullopt;
    }

private:
    std::string m_name;
};

// The files below a folder, by their relative paths, sorted.
std::vector<std::string> FilesUnder(const fs::path& root)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are left out, so one left empty does not count as something written.
        if (!entry.is_directory())
            files.push_back(entry.path().lexically_relative(root).string());
    }
    // Directory iteration has no fixed order; sorting lets the result be compared with a literal
    // list.
    std::sort(files.begin(), files.end());
    return files;
}

class ShortcutTest : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT too, so a translated name cannot reach the next test.
    void TearDown() override { SetLanguageTexts(nullptr); }

    fs::path AutoStartEntry() const
    {
        return home.root() / "config" / "autostart" / (GetShortcutName() + ".desktop");
    }
    fs::path SendToEntry() const
    {
        return home.root() / "data" / "applications" / (GetShortcutName() + ".desktop");
    }

    test::ScopedXdgHome home;
};

TEST_F(ShortcutTest, EntriesGoToTheXdgFoldersOfTheHome)
{
    EXPECT_EQ(GetShortcutFolderPath(ShortcutFolder::AutoStart),
              (home.root() / "config" / "autostart").string() + "/");
    EXPECT_EQ(GetShortcutFolderPath(ShortcutFolder::SendTo),
              (home.root() / "data" / "applications").string() + "/");
    EXPECT_EQ(GetShortcutName(), "Vexlo Pro");
}

TEST_F(ShortcutTest, BothEntriesPassTheDesktopFileValidator)
{
    ASSERT_TRUE(CreateSendToShortcut());
    ASSERT_TRUE(UpdateAutoStartShortcut(true));
    for (const fs::path& entry : {AutoStartEntry(), SendToEntry()}) {
        ASSERT_TRUE(fs::exists(entry)) << entry;
        const RunResult check = RunCommand("desktop-file-validate " + ShellQuote(entry.string()));
        EXPECT_EQ(check.exitCode, 0) << entry << "\n" << check.output;
        // The validator can print warnings and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_EQ(check.output, "") << entry;
    }
}

TEST_F(ShortcutTest, EntriesStartTheProgramWithTheirSwitches)
{
    ASSERT_TRUE(CreateSendToShortcut());
    ASSERT_TRUE(UpdateAutoStartShortcut(true));
    // The path stands here without escapes, which fits as long as the test program's own path
    // holds no character that the Exec rules escape.
    const std::string program = "\"" + GetExeDirectory() + GetExeFileName() + "\"";
    const std::string autoStart = ReadFile(AutoStartEntry());
    EXPECT_EQ(EntryValue(autoStart, "Exec"), program + " /nosplash");
    EXPECT_EQ(EntryValue(autoStart, "Name"), "Vexlo Pro");
    const std::string sendTo = ReadFile(SendToEntry());
    EXPECT_EQ(EntryValue(sendTo, "Exec"), program + " /sendto %f");
    EXPECT_EQ(EntryValue(sendTo, "MimeType"), "application/octet-stream;");
    EXPECT_EQ(EntryValue(sendTo, "NoDisplay"), "true");
}

TEST_F(ShortcutTest, SendToEntryIsRewrittenAtEveryStart)
{
    // The stream below creates the file but not its folders.
    fs::create_directories(SendToEntry().parent_path());
    std::ofstream(SendToEntry()) << "[Desktop Entry]\nType=Application\nName=Old\nExec=old\n";
    ASSERT_TRUE(CreateSendToShortcut());
    EXPECT_EQ(EntryValue(ReadFile(SendToEntry()), "Name"), "Vexlo Pro");
    EXPECT_NE(EntryValue(ReadFile(SendToEntry()), "Exec"), "old");
}

// A start writes both entries; one already as it should be is not written again, one that
// differs (even by a longer tail) is.
TEST_F(ShortcutTest, AnEntryAlreadyAsItShouldBeIsNotWrittenAgain)
{
    const struct
    {
        const char* name;
        std::function<bool()> write;
        fs::path entry;
    } cases[] = {
        {"send to", [] { return CreateSendToShortcut(); }, SendToEntry()},
        {"auto start", [] { return UpdateAutoStartShortcut(true); }, AutoStartEntry()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.write());
        const std::string written = ReadFile(c.entry);
        struct stat before = {};
        ASSERT_EQ(::stat(c.entry.c_str(), &before), 0);
        ASSERT_TRUE(c.write());
        struct stat after = {};
        ASSERT_EQ(::stat(c.entry.c_str(), &after), 0);
        // A new file renamed over the entry brings its own inode, which the unchanged content
        // alone would not reveal.
        EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten although unchanged";
        EXPECT_EQ(ReadFile(c.entry), written);

        // The old text is now a proper prefix of the file, so a comparison that stops at the
        // expected length would miss the difference.
        std::ofstream(c.entry, std::ios::app) << "X-Extra=1\n";
        ASSERT_TRUE(c.write());
        EXPECT_EQ(ReadFile(c.entry), written);
    }
}

TEST_F(ShortcutTest, AutoStartOffRemovesTheEntryAndDoesNotMindWhenThereIsNone)
{
    ASSERT_TRUE(UpdateAutoStartShortcut(true));
    ASSERT_TRUE(fs::exists(AutoStartEntry()));
    EXPECT_TRUE(UpdateAutoStartShortcut(false));
    EXPECT_FALSE(fs::exists(AutoStartEntry()));
    EXPECT_TRUE(UpdateAutoStartShortcut(false));
    EXPECT_FALSE(fs::exists(AutoStartEntry()));
}

// Start-up writes the entries before the language is loaded, the preferences switch
// auto-start later with it: both name the same file, whatever the translation holds; the
// translation is only the name the desktop shows.
TEST_F(ShortcutTest, ATranslatedNameNeverNamesTheEntrysFile)
{
    ASSERT_TRUE(CreateSendToShortcut());
    ASSERT_TRUE(UpdateAutoStartShortcut(true));
    const std::vector<std::string> both = {"config/autostart/Vexlo Pro.desktop",
                                           "data/applications/Vexlo Pro.desktop"};
    ASSERT_EQ(FilesUnder(home.root()), both);

    struct Case
    {
        std::string name;
        std::string translation;
        bool shownAsIs; // the Name line holds the translation exactly
    };
    // The first literal is split because a hex escape takes in all hex digits that follow:
    // unsplit, the "be" of "bersetzt" would become part of \x9C.
    std::vector<Case> cases = {
        {"WithSlashes",
         "../../escape/Vexlo \xC3\x9C"
         "bersetzt",
         true},
        {"OtherName", "Vexlo Profi", true},
    };
    // For these rows the Name line may differ from the text; the entry must still validate and
    // stay in its place.
    for (const test::HostileText& row : test::HostileTexts())
        cases.push_back({row.name, row.text, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLanguageTexts(std::make_shared<TranslatedName>(c.translation));
        ASSERT_TRUE(UpdateAutoStartShortcut(true));
        EXPECT_EQ(FilesUnder(home.root()), both) << "nothing written outside the folder";
        const std::string entry = ReadFile(AutoStartEntry());
        if (c.shownAsIs) {
            EXPECT_EQ(EntryValue(entry, "Name"), c.translation);
        }
        const RunResult check =
            RunCommand("desktop-file-validate " + ShellQuote(AutoStartEntry().string()));
        EXPECT_EQ(check.exitCode, 0) << check.output;

        // The translation is still loaded here. If the file name followed it, the removal would
        // look for another file and leave "Vexlo Pro.desktop" behind.
        EXPECT_TRUE(UpdateAutoStartShortcut(false));
        EXPECT_EQ(FilesUnder(home.root()), std::vector<std::string>{both[1]})
            << "switching auto-start off leaves no entry";
    }
}

TEST_F(ShortcutTest, ConfigFolderWithCharactersBeyondAsciiGetsTheEntry)
{
    const fs::path config = home.root() / "Konfigurati\xc3\xb6n \xe6\x97\xa5\xe6\x9c\xac";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1); // put back by the home's destructor
    ASSERT_TRUE(UpdateAutoStartShortcut(true));
    // Spelled out because AutoStartEntry() looks below the home's "config" folder, not the one set
    // above.
    const fs::path entry = config / "autostart" / "Vexlo Pro.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const RunResult check = RunCommand("desktop-file-validate " + ShellQuote(entry.string()));
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(ShortcutTest, AFolderThatCannotBeMadeFailsQuietly)
{
    // A file where the autostart folder should be.
    fs::create_directories(home.root() / "config");
    // A plain file in the way blocks the folder even for root, whom missing write permission would
    // not stop.
    std::ofstream(home.root() / "config" / "autostart") << "in the way";
    EXPECT_FALSE(UpdateAutoStartShortcut(true));
}

// A program whose path holds blanks, quotes and the characters the Exec rules escape is
// started by a desktop launcher with exactly its path and the Send To arguments. (GLib
// looks the program up before it expands "%%", so a '%' in the path is left out here.)
TEST_F(ShortcutTest, ProgramPathWithBlanksAndQuotesSurvivesTheLauncher)
{
    if (RunCommand("command -v gio").exitCode != 0)
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    const fs::path folder = home.root() / "it's a \"quoted\" $HOME `dir` \\ back \xc3\xb6";
    fs::create_directories(folder);
    const fs::path program = folder / "Vexlo Pro";
    const fs::path record = home.root() / "arguments.txt";
    {
        // The block closes the script before it is launched: its text is flushed, and Linux
        // refuses to execute a file still open for writing.
        std::ofstream script(program);
        // Records its own path and each argument on a line of its own. The rename at the end makes
        // the record appear complete, so waiting for the file to exist is enough.
        script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > "
               << ShellQuote(record.string() + ".tmp") << " && mv "
               << ShellQuote(record.string() + ".tmp") << " " << ShellQuote(record.string())
               << "\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    const fs::path sent = home.root() / "a file to send.txt";
    std::ofstream(sent) << "x";

    CShortcut shortcut;
    shortcut.SetArguments("/sendto %f");
    shortcut.SetExtraLines("MimeType=application/octet-stream;\nNoDisplay=true\n");
    ASSERT_TRUE(shortcut.Create(program.string(), "Tricky", ShortcutFolder::SendTo, {}, {}, 0));
    const fs::path entry = home.root() / "data" / "applications" / "Tricky.desktop";
    const RunResult check = RunCommand("desktop-file-validate " + ShellQuote(entry.string()));
    EXPECT_EQ(check.exitCode, 0) << check.output;

    const RunResult launch =
        RunCommand("gio launch " + ShellQuote(entry.string()) + " " + ShellQuote(sent.string()));
    ASSERT_EQ(launch.exitCode, 0) << launch.output;
    // The launcher does not wait for the program to finish, so the record may appear after gio has
    // returned.
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(record); }));
    // Three lines in all: the blanks in "a file to send.txt" must not split it into several
    // arguments.
    EXPECT_EQ(ReadFile(record), program.string() + "\n/sendto\n" + sent.string() + "\n");
}

} // namespace
} // namespace vexlo
