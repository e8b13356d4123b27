#pragma once

// The sound player: the WAVE files that the sound settings name, played for the program's
// parts and for plug-ins (host service "PlayEventSound"), and the speaker melody that loops
// while an incoming call rings (ThreadBeeper). The sounds go to a SoundOutput that the
// window side installs (Qt Multimedia); without one nothing is heard. Main thread, except
// where a comment says otherwise.

#include "server/thread.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

class Preferences;

// Where the sounds are heard.
class SoundOutput
{
public:
    virtual ~SoundOutput() = default;
    // Plays a WAVE file, looping when asked; with wait it returns when the sound has ended.
    // False when nothing plays: the file cannot be read, there is no audio device, or a
    // sound is still playing (that one is not interrupted). A file that cannot be read or
    // decoded goes to ReportSoundNotPlayed, also when the decoder finds it out later.
    virtual bool PlayFile(const std::string& path, bool loop, bool wait) = 0;
    // Stops every file that plays.
    virtual void StopFiles() = 0;
    // Starts a tone of the frequency for the time and returns at once. Any thread.
    virtual void PlayTone(int frequency, int milliseconds) = 0;
};

// Why a sound file stays silent.
enum class SoundFault : int {
    Unreadable = 1,   // missing, not a file, or it cannot be opened
    NotDecodable = 2, // read, but not a WAVE sound the output can play
};

// Tells the operator, in a popup that does not take the focus, that the file stays silent
// and where the sound is chosen: once per file in a run, not at every event that names it.
// Main thread.
void ReportSoundNotPlayed(const std::string& file, SoundFault fault);

// Installs the output (borrowed; null removes it). Main thread; the beeper reads it.
void SetSoundOutput(SoundOutput* output);
SoundOutput* GetSoundOutput();

// The speaker melody, C major up and down in tones of 100 ms, repeated after a pause of a
// second until it is stopped. It waits on its stop event between tones, so stopping it
// returns at once.
class ThreadBeeper final : public Thread
{
public:
    // The melody's tones in hertz.
    static constexpr int kTones[] = {262, 329, 392, 523, 392, 329, 262};
    static constexpr int kToneMs = 100;
    static constexpr int kPauseMs = 1000;

    ~ThreadBeeper() override;
    // Clears the playing flag and stops the thread, waiting for it.
    void StopPlaying();
    bool IsPlaying() const { return m_playing; }

protected:
    // The beeper's thread.
    void Run() override;

private:
    std::atomic<bool> m_playing{true};
};

class SoundPlayer final
{
public:
    SoundPlayer() = default;
    // Stops a running beeper.
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Starts the beeper when none runs.
    void StartBeeper();
    // Stops the files that play and the beeper.
    void StopSounds();
    const ThreadBeeper* GetBeeper() const { return m_beeper.get(); }

private:
    std::unique_ptr<ThreadBeeper> m_beeper;
};

// The process-wide player, built on first use.
SoundPlayer& GetSoundPlayer();

// Plays one WAVE file; "$" (the server's empty value) and an empty name play nothing. Not
// while another sound still plays. asynchronous false waits until it has ended.
bool PlaySoundFile(const std::string& file, bool loop, bool asynchronous);
// Plays one of the program's own sounds (the dial keys), once, without waiting. No setting
// chooses them, so one that stays silent is told as the program's own file, not as one to
// choose again in Preferences.
bool PlayProgramSoundFile(const std::string& file);
// Asynchronously, when "SoundEnabled" is 1 and the name is not empty.
bool PlaySoundIfEnabled(const std::string& file, bool loop);
// The file that the setting names, when "SoundEnabled" is 1 or force is set.
bool PlaySettingSound(std::string_view setting, bool loop, bool asynchronous, bool force);
// Both with the given settings instead of the session's.
bool PlaySoundIfEnabled(const Preferences& settings, const std::string& file, bool loop);
bool PlaySettingSound(const Preferences& settings, std::string_view setting, bool loop,
                      bool asynchronous, bool force);
void StopSounds();
void StartBeeper();

// Gives the host service "PlayEventSound" its body. Main thread, after the host services
// are registered.
void RegisterPlayEventSoundService();

} // namespace vexlo
