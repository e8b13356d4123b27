// The sound module: WAVE files through QSoundEffect and the speaker melody's tones as
// generated samples on the default audio output (shell/ui/sound/sound_module.h).

#include "shell/ui/sound/sound_module.h"
#include "shell/wave_synth.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QFile>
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
    ModuleSoundOutput(SoundLogFn log, SoundFailedFn failed) : m_log(log), m_failed(failed) {}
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
    void Failed(const std::string& path, SoundFault fault) const
    {
        if (m_failed)
            m_failed(path.data(), path.size(), static_cast<int>(fault));
    }
    // Whether the file can be opened and starts as a WAVE sound (a RIFF or RIFX header of the
    // WAVE form); the operator is told otherwise.
    bool CheckFile(const std::string& path, const QString& file);
    bool HasAudioDevice();
    // Whether the effect's output device opens now; the log says once when it does not.
    bool DeviceOpens();
    // Run once the effect has tried to open its output for the sound just started.
    void CheckStart();
    void StartTone(int frequency, int milliseconds);

    SoundLogFn m_log = nullptr;
    SoundFailedFn m_failed = nullptr;
    QSoundEffect* m_effect = nullptr;
    std::string m_source; // the path the effect was given last
    bool m_reportedNoDevice = false;
    bool m_reportedToneFault = false;
    bool m_reportedFileFault = false;
    // The effect's output is still to be opened for the sound just started (its file loads).
    bool m_startPending = false;
    // The device did not open when the sound the effect holds started: its "playing" is
    // nothing heard.
    bool m_startFailed = false;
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

bool ModuleSoundOutput::DeviceOpens()
{
    QAudioFormat format;
    format.setSampleRate(kSynthSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device =
        m_effect ? m_effect->audioDevice() : QMediaDevices::defaultAudioOutput();
    // A device this probe cannot tell about is taken to work: a sound playing on it is not
    // cut off.
    if (!device.isFormatSupported(format))
        return true;
    QBuffer nothing;
    nothing.open(QIODevice::ReadOnly);
    QAudioSink probe(device, format);
    probe.start(&nothing);
    const bool opens = probe.state() != QAudio::StoppedState;
    probe.stop();
    if (!opens && !m_reportedFileFault) {
        m_reportedFileFault = true;
        Log("The audio output device cannot be opened: sounds are not played.");
    }
    return opens;
}

void ModuleSoundOutput::CheckStart()
{
    m_startFailed = m_effect && m_effect->isPlaying() && !DeviceOpens();
}

bool ModuleSoundOutput::CheckFile(const std::string& path, const QString& file)
{
    if (!QFileInfo(file).isFile()) {
        Log("Sound file " + path + " not found.");
        Failed(path, SoundFault::Unreadable);
        return false;
    }
    QFile wave(file);
    if (!wave.open(QIODevice::ReadOnly)) {
        Log("Sound file " + path + " cannot be read: " + wave.errorString().toStdString());
        Failed(path, SoundFault::Unreadable);
        return false;
    }
    // Checked here rather than left to the effect: without an audio device the effect never
    // loads the file, and the operator would not learn that it can never play.
    // "RIFX" is the same form with its numbers most significant byte first: the effect plays
    // it, so it is no reason to keep the events silent.
    const QByteArray header = wave.read(12);
    if (header.size() != 12 || (!header.startsWith("RIFF") && !header.startsWith("RIFX")) ||
        header.mid(8, 4) != "WAVE") {
        Log("Sound file " + path + " is not a WAVE sound.");
        Failed(path, SoundFault::NotDecodable);
        return false;
    }
    return true;
}

bool ModuleSoundOutput::PlayFile(const std::string& path, bool loop, bool wait)
{
    const QString file = QString::fromStdString(path);
    if (!CheckFile(path, file))
        return false;
    if (!HasAudioDevice())
        return false;
    // A sound that still plays is not cut off. But Qt's effect whose output failed to open
    // (busy, or gone since it was listed) says "playing" for good, with no signal of the
    // failure: one such file would keep every later sound silent for the rest of the run.
    // Whether the device opened is asked when the sound starts, not now: a device that was
    // busy then and is free now would otherwise keep that sound "playing" and refuse every
    // later one. A sound that never started is given up and the new one tried in its place.
    if (m_effect && m_effect->isPlaying()) {
        if (!m_startFailed)
            return false;
        m_effect->stop();
    }
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        // A file with a WAVE header whose contents the effect cannot decode fails only once
        // it is loaded, after PlayFile has returned true.
        connect(m_effect, &QSoundEffect::statusChanged, this, [this] {
            if (m_effect->status() == QSoundEffect::Error) {
                Log("Sound file " + m_source + " cannot be decoded.");
                Failed(m_source, SoundFault::NotDecodable);
            }
            // The effect opens its output once the file has loaded, after it says so.
            if (m_effect->status() == QSoundEffect::Ready && m_startPending) {
                m_startPending = false;
                QMetaObject::invokeMethod(
                    this, [this] { CheckStart(); }, Qt::QueuedConnection);
            }
        });
    }
    m_source = path;
    m_startPending = false;
    m_startFailed = false;
    m_effect->setSource(QUrl::fromLocalFile(file));
    m_effect->setLoopCount(loop ? QSoundEffect::Infinite : 1);
    m_effect->play();
    // A file loaded before has its output opened by play() itself.
    if (m_effect->status() == QSoundEffect::Ready)
        CheckStart();
    else
        m_startPending = true;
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
    // A device that is listed but cannot be opened (busy, or gone since it was listed) leaves
    // the output stopped at start() without a change to signal: freed here, or every tone of
    // a ringing beeper would stay with its samples for the rest of the run.
    if (sink->state() == QAudio::StoppedState) {
        if (!m_reportedToneFault) {
            m_reportedToneFault = true;
            Log("The audio output device cannot be opened: tones are not played.");
        }
        delete sink;
    }
}

} // namespace

} // namespace vexlo

extern "C" __attribute__((visibility("default"))) int vexlo_sound_module_version()
{
    return vexlo::kSoundModuleVersion;
}

extern "C" __attribute__((visibility("default"))) vexlo::SoundOutput*
vexlo_create_sound_output(vexlo::SoundLogFn log, vexlo::SoundFailedFn failed)
{
    return new vexlo::ModuleSoundOutput(log, failed);
}
