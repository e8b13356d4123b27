#include "shell/ui/sound_output.h"

#include "shell/wave_synth.h"
#include "tests/server/session_fixture.h"
#include "tests/support/fresh_process.h"
#include "tests/support/mapped_libraries.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fstream>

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
