/*
 * Requests to play a file or a tone are kept in arrival order and stops are counted, but nothing
 * sounds. One mutex guards all three records, as tones come from the beeper's thread while a test
 * reads. Files, tones and stops are kept apart, so their order relative to each other is lost.
 */
#pragma once

// A sound output that records what would be heard, installed while it lives.

#include "shell/sounds.h"

#include <mutex>
#include <string>
#include <vector>

namespace vexlo::test {

class RecordingSoundOutput final : public SoundOutput
{
public:
    struct Played
    {
        std::string file;
        bool loop;
        bool wait;
        bool operator==(const Played&) const = default;
    };

    RecordingSoundOutput() { SetSoundOutput(this); }
    ~RecordingSoundOutput() override
    {
        // Runs while this output is still installed and its members are alive, so a call it causes
        // can still be recorded.
        StopSounds();
        SetSoundOutput(nullptr);
    }

    bool PlayFile(const std::string& path, bool loop, bool wait) override
    {
        std::lock_guard lock(m_mutex);
        m_files.push_back({path, loop, wait});
        // Returns at once even when `wait` is true; the flag is only recorded.
        return true;
    }
    void StopFiles() override
    {
        std::lock_guard lock(m_mutex);
        ++m_stops;
    }
    // The beeper's thread.
    void PlayTone(int frequency, int) override
    {
        std::lock_guard lock(m_mutex);
        m_tones.push_back(frequency);
    }

    std::vector<Played> Files() const
    {
        std::lock_guard lock(m_mutex);
        // The copy is made before the lock is released, so later calls cannot change it.
        return m_files;
    }
    std::vector<std::string> FileNames() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> names;
        for (const Played& played : m_files)
            names.push_back(played.file);
        return names;
    }
    std::vector<int> Tones() const
    {
        std::lock_guard lock(m_mutex);
        return m_tones;
    }
    int Stops() const
    {
        std::lock_guard lock(m_mutex);
        return m_stops;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_files.clear();
        m_tones.clear();
        m_stops = 0;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Played> m_files;
    std::vector<int> m_tones;
    int m_stops = 0;
};

} // namespace vexlo::test
