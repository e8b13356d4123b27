#include "shell/ui/sound_output.h"

#include "core/program_log.h"
#include "shell/wave_synth.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace vexlo {

namespace {

// A synchronous sound gives up waiting after this long.
constexpr int kLongestWaitMs = 60000;

} // namespace

QtSoundOutput::QtSoundOutput(QObject* parent) : QObject(parent)
{
    SetSoundOutput(this);
}

QtSoundOutput::~QtSoundOutput()
{
    // The beeper's thread calls PlayTone until it is stopped.
    StopSounds();
    if (GetSoundOutput() == this)
        SetSoundOutput(nullptr);
}

bool QtSoundOutput::HasAudioDevice()
{
    if (!QMediaDevices::audioOutputs().isEmpty())
        return true;
    if (!m_reportedNoDevice) {
        m_reportedNoDevice = true;
        Log("No audio output device: sounds are not played.");
    }
    return false;
}

bool QtSoundOutput::PlayFile(const std::string& path, bool loop, bool wait)
{
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile()) {
        Log("Sound file %s not found.", path.c_str());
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

void QtSoundOutput::StopFiles()
{
    if (m_effect)
        m_effect->stop();
}

void QtSoundOutput::PlayTone(int frequency, int milliseconds)
{
    QMetaObject::invokeMethod(
        this, [this, frequency, milliseconds] { StartTone(frequency, milliseconds); },
        Qt::QueuedConnection);
}

void QtSoundOutput::StartTone(int frequency, int milliseconds)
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

} // namespace vexlo
