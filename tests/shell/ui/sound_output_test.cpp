#include "shell/ui/sound_output.h"

#include "core/message_box.h"
#include "core/popup_handler.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "preferences/ui/notification_dlg.h"
#include "shell/wave_synth.h"
#include "telephony/phone_manager.h"
#include "tests/server/session_fixture.h"
#include "tests/support/fresh_process.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/mapped_libraries.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <vector>

using namespace vexlo;

namespace {

TEST(QtSoundOutputTest, InstallsItselfAndPlaysNoMissingFile)
{
    test::EnsureQApplication();
    {
        QtSoundOutput output;
        EXPECT_EQ(GetSoundOutput(), &output);
        test::LogCapture log;
        EXPECT_FALSE(output.PlayFile("/nonexistent/ring.wav", false, true));
        EXPECT_TRUE(log.ProgramLogContains("Sound file /nonexistent/ring.wav not found."))
            << log.ProgramLog();
        // A tone from another thread is only queued to the main thread.
        output.PlayTone(440, 10);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(GetSoundOutput(), nullptr);
}

// Records the popups instead of showing them, installed while it lives.
class RecordedPopups final : public InfoPopupPresenter
{
public:
    RecordedPopups() { SetInfoPopupPresenter(this); }
    ~RecordedPopups() override { SetInfoPopupPresenter(nullptr); }
    InfoPopup* ShowInfoPopup(std::unique_ptr<PopupHandler>, const std::string& text,
                             const std::string& title) override
    {
        shown.push_back(title + "|" + text);
        return nullptr;
    }
    void CloseInfoPopup(InfoPopup*) override {}
    std::vector<std::string> shown;
};

// The one popup the operator should get for a file that stays silent.
std::string SilentFileNotice(std::uint32_t textId, const std::string& path)
{
    return LoadResString(kInformationHeadingId) + "|" +
           FormatResString(textId, IsolateText(TextOnOneLine(path)));
}

constexpr std::uint32_t kUnreadableNotice = 61694;
constexpr std::uint32_t kNotDecodableNotice = 61701;
constexpr std::uint32_t kProgramSoundNotice = 61703;

struct SilentFileCase
{
    const char* name;
    // Makes the file in the folder and gives its path.
    std::function<std::string(const std::string& folder)> make;
    std::uint32_t notice;
};

void PrintTo(const SilentFileCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

class SilentSoundFileTest : public ::testing::TestWithParam<SilentFileCase>
{
};

// An event's sound file that cannot play is heard by nobody: the operator is told once,
// however many events name it, and not again when the next chat arrives.
TEST_P(SilentSoundFileTest, TellsTheOperatorOncePerFile)
{
    test::EnsureQApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = GetParam().make(folder.path().toStdString());
    RecordedPopups popups;
    QtSoundOutput output;
    EXPECT_FALSE(output.PlayFile(path, false, false));
    EXPECT_FALSE(output.PlayFile(path, true, true));
    EXPECT_EQ(popups.shown, (std::vector<std::string>{SilentFileNotice(GetParam().notice, path)}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SilentSoundFileTest,
    ::testing::Values(
        SilentFileCase{"Missing", [](const std::string& f) { return f + "/gone.wav"; },
                       kUnreadableNotice},
        SilentFileCase{"Folder",
                       [](const std::string& f) {
                           std::filesystem::create_directory(f + "/folder.wav");
                           return f + "/folder.wav";
                       },
                       kUnreadableNotice},
        SilentFileCase{"Empty", [](const std::string& f) { return WriteFile(f + "/e.wav", ""); },
                       kNotDecodableNotice},
        SilentFileCase{
            "Text",
            [](const std::string& f) { return WriteFile(f + "/t.wav", "this is no sound at all"); },
            kNotDecodableNotice},
        SilentFileCase{"RiffOfAnotherForm",
                       [](const std::string& f) {
                           return WriteFile(f + "/v.wav", std::string("RIFF\4\0\0\0AVI ", 12));
                       },
                       kNotDecodableNotice}),
    [](const ::testing::TestParamInfo<SilentFileCase>& info) {
        return std::string(info.param.name);
    });

// A WAVE sound of 16-bit samples with its numbers most significant byte first ("RIFX"), as
// some editors and big-endian machines write it.
std::string BigEndianWave(const std::vector<std::int16_t>& samples, std::uint32_t rate)
{
    std::string out;
    const auto put = [&out](std::uint32_t value, int bytes) {
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    out += "RIFX";
    put(36 + data, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // one channel
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out += "data";
    put(data, 4);
    for (const std::int16_t sample : samples)
        put(static_cast<std::uint16_t>(sample), 2);
    return out;
}

// A WAVE sound the output decodes is no silent file, in either byte order: it plays (or,
// without an audio device, says so in the log), and the operator gets no notice to replace it.
TEST(QtSoundOutputTest, AWaveSoundOfEitherByteOrderIsNotToldAsSilent)
{
    test::EnsureQApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::vector<std::int16_t> tone = SynthesizeTone(880, 60);
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"little.wav", MakeWaveFile(tone)},
        {"big.wav", BigEndianWave(tone, kSynthSampleRate)},
    };
    QtSoundOutput output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile(folder.filePath(c.name).toStdString(), c.bytes);
        RecordedPopups popups;
        output.PlayFile(path, false, false);
        output.StopFiles();
        EXPECT_EQ(popups.shown, std::vector<std::string>{});
    }
}

class SilentSoundFileNameTest : public ::testing::TestWithParam<test::HostileText>
{
};

// The file's name comes from a setting or a plug-in: the notice shows it as it is, on one
// line, whole (a NUL does not cut it short), and a name like another's is its own file.
TEST_P(SilentSoundFileNameTest, NamesTheFileAsItIs)
{
    test::EnsureQApplication();
    const std::string path = "/nonexistent/sounds/" + GetParam().text;
    RecordedPopups popups;
    QtSoundOutput output;
    EXPECT_FALSE(output.PlayFile(path, false, false));
    EXPECT_FALSE(output.PlayFile(path, false, false));
    EXPECT_EQ(popups.shown, (std::vector<std::string>{SilentFileNotice(kUnreadableNotice, path)}));
}

INSTANTIATE_TEST_SUITE_P(HostileTexts, SilentSoundFileNameTest,
                         ::testing::ValuesIn(test::HostileTexts()),
                         [](const ::testing::TestParamInfo<test::HostileText>& info) {
                             return test::HostileTextName(info.param);
                         });

// A dial key's sound comes with the program (the phone window's port names it in the
// program's sounds folder); no setting chooses it. One that stays silent is told as the
// program's own file, not with the advice to choose another sound in Preferences, where the
// dial keys are not offered. An event's sound in the same folder keeps its own notice.
TEST(QtSoundOutputTest, ADialKeySoundThatStaysSilentIsToldAsTheProgramsOwn)
{
    test::EnsureQApplication();
    QTemporaryDir unique;
    ASSERT_TRUE(unique.isValid());
    // Names no other test (or run) of this process has told of.
    const std::string tag = QFileInfo(unique.path()).fileName().toStdString();
    const std::string sounds = GetProgramFolder(kSoundsFolder);
    const struct
    {
        const char* name;
        const char* bytes; // null: no such file
        bool dialKey;      // played by the phone window's port, else as an event's sound
        std::uint32_t notice;
    } cases[] = {
        {"DialKeyMissing", nullptr, true, kProgramSoundNotice},
        {"DialKeyNoWave", "this is no sound at all", true, kProgramSoundNotice},
        {"EventSoundMissing", nullptr, false, kUnreadableNotice},
    };
    QtSoundOutput output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "dtmf " + tag + " " + c.name + ".wav";
        const std::string path = sounds + file;
        if (c.bytes)
            WriteFile(path, c.bytes);
        RecordedPopups popups;
        if (c.dialKey) {
            const PhoneWindowPort& port = GetPhoneWindowPort();
            ASSERT_TRUE(port.playProgramSound);
            port.playProgramSound(file);
        } else {
            EXPECT_FALSE(PlaySoundFile(path, false, true));
        }
        EXPECT_EQ(popups.shown, (std::vector<std::string>{SilentFileNotice(c.notice, path)}));
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

// The Notifications window's test button hands the file to this output. Whatever the file's
// name holds, the operator learns once why it stays silent: in the window or in a popup,
// never both, and never with the reason of another file. In a process of its own: the
// popups told before in this one would hide a second notice.
TEST(NotificationsTestPlayTest, ASilentFileIsToldOnce)
{
    test::ExpectInFreshProcess([] {
        test::EnsureQApplication();
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        PreferencesPagesHost host;
        host.playSound = [](const std::string& path) { return PlaySoundFile(path, false, true); };
        SetPreferencesPagesHost(host);
        QtSoundOutput output;
        RecordedPopups popups;
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        for (const test::HostileText& row : test::HostileTexts()) {
            SCOPED_TRACE(row.name);
            // The start of a WAVE sound under the name's bytes, as the system takes them (up
            // to a NUL); a name with a folder in it stays inside the test's folder unmade.
            const std::string path = folder.path().toStdString() + "/" + row.text + ".wav";
            if (row.text.find('/') == std::string::npos)
                std::ofstream(path, std::ios::binary) << std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
            popups.shown.clear();
            boxes.shown.clear();
            NotificationDlg dialog("IncomingChat", "Caption", {});
            dialog.AddSoundFile(path);
            dialog.OnTestPlay();
            std::vector<std::string> told = popups.shown;
            for (const MessageBoxRequest& box : boxes.shown)
                told.push_back(box.text);
            EXPECT_LE(told.size(), 1u) << ::testing::PrintToString(told);
        }
        SetMessageBoxPresenter(nullptr);
        SetPreferencesPagesHost({});
        // By the bytes: a name that is no UTF-8 is one the folder's own removal cannot name.
        std::error_code ignored;
        std::filesystem::remove_all(folder.path().toStdString(), ignored);
    });
}

// The audio libraries are mapped with the first sound, not with the output: a start that
// plays nothing maps none of them, and the first sound still plays. The tests before have
// played sounds in this process: the start is a fresh process's.
TEST(QtSoundOutputTest, TheFirstSoundLoadsTheAudioLibrariesAndPlays)
{
    test::ExpectInFreshProcess([] {
        test::EnsureQApplication();
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const std::string wave = folder.filePath("ding.wav").toStdString();
        std::ofstream(wave, std::ios::binary) << MakeWaveFile(SynthesizeTone(880, 60));

        QtSoundOutput output;
        output.StopFiles();
        EXPECT_FALSE(QtSoundOutput::IsModuleLoaded());
        EXPECT_FALSE(test::IsLibraryMapped("libQt6Multimedia"));

        test::LogCapture log;
        const bool played = output.PlayFile(wave, false, true);
        EXPECT_TRUE(QtSoundOutput::IsModuleLoaded()) << log.ProgramLog();
        EXPECT_TRUE(test::IsLibraryMapped("libQt6Multimedia"));
        // A machine without a sound card (CI) says so instead of playing.
        EXPECT_TRUE(played ||
                    log.ProgramLogContains("No audio output device: sounds are not played."))
            << log.ProgramLog();
        output.PlayTone(440, 10);
        QCoreApplication::processEvents();
    });
}

// The module is tried once per process: a fresh one whose module is missing.
TEST(QtSoundOutputTest, AMissingModuleSaysWhyOnceAndPlaysNothing)
{
    test::ExpectInFreshProcess([] {
        test::EnsureQApplication();
        SetSoundModulePath("/nonexistent/libvexlo_sound.so");
        QtSoundOutput output;
        test::LogCapture log;
        EXPECT_FALSE(output.PlayFile("/nonexistent/ring.wav", false, false));
        EXPECT_FALSE(output.PlayFile("/nonexistent/ring.wav", false, false));
        output.PlayTone(440, 10);
        QCoreApplication::processEvents();
        const std::string all = log.ProgramLog();
        const std::string why = "Sounds are not played: ";
        const std::size_t first = all.find(why);
        EXPECT_NE(first, std::string::npos) << all;
        EXPECT_EQ(all.find(why, first + 1), std::string::npos) << all;
        EXPECT_FALSE(QtSoundOutput::IsModuleLoaded());
    });
}

} // namespace
