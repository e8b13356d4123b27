#include "shell/ui/sound_output.h"

#include "tests/server/session_fixture.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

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
    }
    EXPECT_EQ(GetSoundOutput(), nullptr);
}

} // namespace
