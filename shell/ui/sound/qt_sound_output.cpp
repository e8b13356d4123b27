// The sound module: WAVE files through QSoundEffect and the speaker melody's tones as
// generated samples on the default audio output (shell/ui/sound/sound_module.h).

#include "shell/ui/sound/sound_module.h"
#include "shell/wave_synth.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <string>

namespace vexlo {

namespace {

// A synchronous sound gives up waiting after this long.
constexpr int kLongestWaitMs = 60000;

class ModuleSoundOutput final : public QObject, public SoundOutput
{
public:
    explicit ModuleSoundOutput(SoundLogFn log) : m_log(log) {}
    ~ModuleSoundOutput() override { StopFiles(); }

    bool PlayFile(const std::string& path, bool loop, bool wait) override;
    void StopFiles() override;
    void PlayTone(int frequency, int milliseconds) override;

private:
    void Log(const std::string& line) const
    {
        if (m_log)
            m_log(line.c_str());
    }
    bool HasAudioDevice();
    void StartTone(int frequency, int milliseconds);

    SoundLogFn m_log = nullptr;
    QSoundEffect* m_effect = nullptr;
    bool m_reportedNoDevice = false;
};

bool ModuleSoundOutput::HasAudioDevice()
{
    if (!QMediaDevices::audioOutputs().isEmpty())
        return true;
    if (!m_reportedNoDevice) {
        m_reportedNoDevice = true;
        Log("No audio output device: sounds are not played.");
    }
    return false;
}

bool ModuleSoundOutput::PlayFile(const std::string& path, bool loop, bool wait)
{
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile()) {
        Log("Sound file " + path + " not found.");
        return false;
    }
    if (!HasAudioDevice())
        return false;
    // A sound that still plays is not cut off.
    if (m_effect && m_effect->isPlaying())
        return false;
    if (!m_effect)
        m_effect = new QSoundEffect(this);
    m_effect->setSource(QUrl::fromLocalFile(file));
    m_effect->setLoopCount(loop ? QSoundEffect::Infinite : 1);
    m_effect->play();
    if (wait && !loop) {
        QEventLoop done;
        QPointer<QSoundEffect> effect = m_effect;
        connect(effect, &QSoundEffect::playingChanged, &done, [&done, effect] {
            if (!effect || !effect->isPlaying())
                done.quit();
        });
        connect(effect, &QSoundEffect::statusChanged, &done, [&done, effect] {
            if (!effect || effect->status() == QSoundEffect::Error)
                done.quit();
        });
        QTimer::singleShot(kLongestWaitMs, &done, &QEventLoop::quit);
        done.exec();
    }
    return true;
}

void ModuleSoundOutput::StopFiles()
{
    if (m_effect)
        m_effect->stop();
}

void ModuleSoundOutput::PlayTone(int frequency, int milliseconds)
{
    QMetaObject::invokeMethod(
        this, [this, frequency, milliseconds] { StartTone(frequency, milliseconds); },
        Qt::QueuedConnection);
}

void ModuleSoundOutput::StartTone(int frequency, int milliseconds)
{
    if (!HasAudioDevice())
        return;
    QAudioFormat format;
    format.setSampleRate(kSynthSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isFormatSupported(format))
        return;
    const std::vector<std::int16_t> samples = SynthesizeTone(frequency, milliseconds);
    auto* sink = new QAudioSink(device, format, this);
    auto* buffer = new QBuffer(sink);
    buffer->setData(reinterpret_cast<const char*>(samples.data()),
                    static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
    buffer->open(QIODevice::ReadOnly);
    connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState) {
            sink->disconnect();
            sink->deleteLater();
        }
    });
    sink->start(buffer);
}

} // namespace

} // namespace vexlo

extern "C" __attribute__((visibility("default"))) int vexlo_sound_module_version()
{
    return vexlo::kSoundModuleVersion;
}

extern "C" __attribute__((visibility("default"))) vexlo::SoundOutput*
vexlo_create_sound_output(vexlo::SoundLogFn log)
{
    return new vexlo::ModuleSoundOutput(log);
}
