#pragma once

// The sound player's output through Qt Multimedia: WAVE files with QSoundEffect, the
// speaker melody's tones as generated samples on the default audio output. Without an audio
// device nothing is heard and the log says so once. It installs itself while it lives.
// Main thread, except PlayTone.

#include "shell/sounds.h"

#include <QObject>

#include <memory>

class QSoundEffect;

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

private:
    bool HasAudioDevice();
    void StartTone(int frequency, int milliseconds);

    QSoundEffect* m_effect = nullptr;
    bool m_reportedNoDevice = false;
};

} // namespace vexlo
