/*
 * Checks event sounds, the beeper and the wave synthesis against exact expected values. An event
 * sound goes in as a SoundRecord through the "PlayEventSound" service, is resolved against the
 * session's settings and comes out as an entry in the fixture's recording output. The session
 * context is shared between tests, so the fixture saves the settings it overwrites and restores
 * them. The wave tests need no fixture, because the functions they call return their bytes or
 * samples directly.
 */
#include "shell/sounds.h"

#include "core/host_services.h"
#include "core/service_registry.h"
#include "sdk/plugin_abi.h"
#include "server/session_context.h"
#include "shell/wave_synth.h"
#include "tests/support/recording_sound_output.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

using Played = test::RecordingSoundOutput::Played;

// The session's sound settings, put back afterwards.
class SoundsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterHostServices();
        RegisterPlayEventSoundService();
        Preferences& settings = GetSessionContext().settings;
        // The old values must be read before the writes below, or TearDown would put the test's
        // own values back.
        for (const char* key : {"SoundEnabled", "Sound_IncomingChat", "Sound_NewCallback"})
            m_saved.push_back({key, settings.GetStringSetting(key)});
        settings.SetAt("Sound_IncomingChat", "/snd/chat.wav");
        // "$" marks a setting that is present but names no sound; the case that uses it expects
        // nothing to play.
        settings.SetAt("Sound_NewCallback", "$");
    }
    void TearDown() override
    {
        for (const auto& [key, value] : m_saved)
            GetSessionContext().settings.SetAt(key, value);
    }

    static void SoundsOn(bool on)
    {
        GetSessionContext().settings.SetAt("SoundEnabled", on ? "1" : "0");
    }

    // The record crosses the service call as a bare LPARAM, so the service has to check it itself.
    // It answers 0 for a record it accepts and 1 for one it refuses.
    static platform::LRESULT PlayEventSound(const SoundRecord* record)
    {
        return InvokeService("PlayEventSound", 0, reinterpret_cast<platform::LPARAM>(record), 0);
    }

    // GoogleTest builds a new fixture for each test, so the recorded files, tones and stops start
    // empty every time.
    test::RecordingSoundOutput m_output;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

struct EventSoundCase
{
    const char* name;
    // A settings key when isFile is false, the path itself when it is true.
    const char16_t* sound;
    bool isFile;
    bool soundsOn;
    // Plays expected in order; an empty list means that nothing may reach the output.
    std::vector<Played> played;
};

void PrintTo(const EventSoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayEventSoundTest : public SoundsTest, public ::testing::WithParamInterface<EventSoundCase>
{
};

TEST_P(PlayEventSoundTest, PlaysWhatTheRecordNames)
{
    const EventSoundCase& c = GetParam();
    SoundsOn(c.soundsOn);
    SoundRecord record{};
    record.size = sizeof(SoundRecord);
    record.sound = c.sound;
    record.isFile = c.isFile;
    // The first flag of a recorded play follows loop and the second follows sync. With loop set
    // and sync left at zero, each expected play here reads true, false.
    record.loop = 1;
    // Playing nothing is no error: the result is 0 also when sounds are off, the setting is
    // unknown or the path is empty.
    EXPECT_EQ(PlayEventSound(&record), 0);
    EXPECT_EQ(m_output.Files(), c.played);
}

// The SoundEnabled switch governs settings only: with it off, Sound_IncomingChat plays nothing
// while "/snd/own.wav", given as a file, still plays. "$" is silent both as a setting's value and
// as a file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayEventSoundTest,
    ::testing::Values(
        EventSoundCase{"SettingWithSoundsOn",
                       u"Sound_IncomingChat",
                       false,
                       true,
                       {{"/snd/chat.wav", true, false}}},
        EventSoundCase{"SettingWithSoundsOff", u"Sound_IncomingChat", false, false, {}},
        EventSoundCase{
            "FileWithSoundsOff", u"/snd/own.wav", true, false, {{"/snd/own.wav", true, false}}},
        EventSoundCase{"SettingOfTheServersEmptyValue", u"Sound_NewCallback", false, true, {}},
        EventSoundCase{"FileNamedDollar", u"$", true, true, {}},
        EventSoundCase{"UnknownSetting", u"Sound_Nothing", false, true, {}},
        EventSoundCase{"EmptyFile", u"", true, true, {}}),
    [](const ::testing::TestParamInfo<EventSoundCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(SoundsTest, PlayEventSoundChecksTheRecordAndStopsOnANullSound)
{
    SoundsOn(true);
    EXPECT_EQ(PlayEventSound(nullptr), 1);
    SoundRecord record{};
    // One byte too small, so the record must be refused although its sound is a usable path.
    record.size = sizeof(SoundRecord) - 1;
    record.sound = u"/snd/own.wav";
    record.isFile = 1;
    EXPECT_EQ(PlayEventSound(&record), 1);
    EXPECT_TRUE(m_output.Files().empty());

    // With the full size the same path is accepted. Now sync is set and loop is zero, so the
    // recorded flags are false, true.
    record.size = sizeof(SoundRecord);
    record.sync = 1;
    EXPECT_EQ(PlayEventSound(&record), 0);
    EXPECT_EQ(m_output.Files(), (std::vector<Played>{{"/snd/own.wav", false, true}}));
    // A null sound inside a valid record asks for a stop and returns 0, unlike a null record,
    // which is refused with 1.
    record.sound = nullptr;
    EXPECT_EQ(PlayEventSound(&record), 0);
    EXPECT_EQ(m_output.Stops(), 1);
}

TEST_F(SoundsTest, TheBeeperPlaysTheMelodyUntilStopped)
{
    SoundPlayer player;
    player.StartBeeper();
    const ThreadBeeper* beeper = player.GetBeeper();
    ASSERT_NE(beeper, nullptr);
    player.StartBeeper();
    EXPECT_EQ(player.GetBeeper(), beeper) << "a second start makes no second thread";

    // The tones arrive from the beeper's thread, so the test waits for a full melody. More may
    // have been recorded by the time the list is copied, which is why only the first seven are
    // compared.
    ASSERT_TRUE(test::WaitFor([&] { return m_output.Tones().size() >= 7; }));
    const std::vector<int> tones = m_output.Tones();
    EXPECT_EQ(std::vector<int>(tones.begin(), tones.begin() + 7),
              (std::vector<int>{262, 329, 392, 523, 392, 329, 262}));
    // Stopping in the pause after the melody does not wait for the pause to end: the thread
    // waits on its stop event, so it is gone when StopSounds returns.
    player.StopSounds();
    EXPECT_EQ(player.GetBeeper(), nullptr);
    // Counted once the thread is gone, so a larger number later can only come from the restarted
    // beeper.
    const std::size_t heard = m_output.Tones().size();
    player.StartBeeper();
    ASSERT_TRUE(test::WaitFor([&] { return m_output.Tones().size() > heard; }));
}

TEST(WaveSynthTest, AWaveFileHasThePcmHeaderAndTheSamples)
{
    const std::vector<std::int16_t> samples = {0, 1, -1, 0x1234};
    const std::string file = MakeWaveFile(samples, 8000);
    // Four samples of 2 bytes make a data length of 8 and a RIFF length of 36 + 8 = 44. Numbers
    // are stored low byte first: the rate 8000 is 0x1F40, the byte rate 8000 * 2 = 16000 is
    // 0x3E80, and the sample 0x1234 ends the file as 0x34, 0x12.
    const unsigned char header[] = {'R', 'I', 'F',  'F',  44, 0, 0, 0, 'W', 'A',  'V',  'E',  'f',
                                    'm', 't', ' ',  16,   0,  0, 0, 1, 0,   1,    0,    0x40, 0x1F,
                                    0,   0,   0x80, 0x3E, 0,  0, 2, 0, 16,  0,    'd',  'a',  't',
                                    'a', 8,   0,    0,    0,  0, 0, 1, 0,   0xFF, 0xFF, 0x34, 0x12};
    // Has to stop the test on a mismatch, or memcmp could read past the end of a shorter file.
    ASSERT_EQ(file.size(), sizeof header);
    EXPECT_EQ(std::memcmp(file.data(), header, sizeof header), 0);
}

TEST(WaveSynthTest, TonesHaveTheirLengthAndStartAndEndSilent)
{
    // 100 ms at 22050 samples a second is 2205 samples. A level of 0.5 puts the peak at about half
    // of 32768, hence the limit of 16384; the lower bound of 15000 shows that the silent ends do
    // not weaken the whole tone.
    const std::vector<std::int16_t> tone = SynthesizeTone(440, 100, 22050, 0.5);
    ASSERT_EQ(tone.size(), 2205u);
    EXPECT_EQ(tone.front(), 0);
    EXPECT_EQ(tone.back(), 0);
    const auto loudest = *std::max_element(tone.begin(), tone.end());
    EXPECT_GT(loudest, 15000);
    EXPECT_LE(loudest, 16384);
    const std::vector<std::int16_t> melody = SynthesizeMelody({{440, 100}, {0, 50}});
    // The melody takes no rate, and its length shows 22050 again. The 50 ms part would be 1102.5
    // samples and is cut to 1102; its frequency of 0 makes it a rest, so all samples from 2205 on
    // are zero.
    EXPECT_EQ(melody.size(), 2205u + 1102u);
    EXPECT_TRUE(std::all_of(melody.begin() + 2205, melody.end(), [](auto s) { return s == 0; }));
}

} // namespace
