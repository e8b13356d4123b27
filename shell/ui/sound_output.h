#pragma once

// The program's sound output: it installs itself while it lives and loads the sound module
// (shell/ui/sound/sound_module.h) with the first sound, so that a start maps none of the
// audio libraries. Without the module, or without an audio device, nothing is heard and the
// log says why once. Main thread, except PlayTone.

#include "shell/sounds.h"

#include <QObject>

#include <memory>
#include <string>

namespace vexlo {

class QtSoundOutput final : public QObject, public SoundOutput
{
    Q_OBJECT

public:
    explicit QtSoundOutput(QObject* parent = nullptr);
    // Stops the sounds (the beeper too) and uninstalls itself.
    ~QtSoundOutput() override;

    bool PlayFile(const std::string& path, bool loop, bool wait) override;
    void StopFiles() override;
    // Any thread: the tone starts on the main thread.
    void PlayTone(int frequency, int milliseconds) override;

    // Whether the module is loaded (tests: a start loads none).
    static bool IsModuleLoaded();

private:
    // The module's output, made on first use; null when the module cannot be loaded.
    SoundOutput* Output();

    std::unique_ptr<SoundOutput> m_output;
    bool m_failed = false;
};

// The module's path: beside the program unless a test or benchmark sets another.
void SetSoundModulePath(std::string path);
std::string GetSoundModulePath();

} // namespace vexlo
