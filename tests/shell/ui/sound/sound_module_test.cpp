// The sound module against an audio device that is listed but cannot be opened (busy, or
// gone since it was listed): this program stands in for the device list, so the module's
// own Qt audio output meets the failure as it would on an operator's machine. A program of
// its own: the stand-ins hold for every library it loads.

#include "shell/ui/sound/sound_module.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QList>
#include <QMediaDevices>
#include <QObject>
#include <QSoundEffect>
#include <QString>
#include <QUrl>

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// One device in the list, the default output, which no format fails on but which cannot be
// opened: Qt's output on it stops at start() with an open error.
QList<QAudioDevice> QMediaDevices::audioOutputs()
{
    return {QMediaDevices::defaultAudioOutput()};
}

// Cleared, the module can no longer tell whether the device opens and takes it to work: as
// far as the module knows, the device is back.
bool g_deviceTellsFormats = true;

bool QAudioDevice::isFormatSupported(const QAudioFormat&) const
{
    return g_deviceTellsFormats;
}

namespace vexlo {
namespace {

std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void KeepLine(const char* line)
{
    LogLines().emplace_back(line);
}

void IgnoreFailed(const char*, std::size_t, int) {}

CreateSoundOutputFn LoadModule()
{
    const std::filesystem::path module =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / kSoundModuleFile;
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<CreateSoundOutputFn>(dlsym(handle, kCreateSoundOutputSymbol))
                  : nullptr;
}

// The module loaded as the program loads it, with a fresh log, under a Qt application of
// the test's own; skipped where this machine has a device whose open does not fail.
class SoundModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "sound_module_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
        if (!QMediaDevices::defaultAudioOutput().isNull())
            GTEST_SKIP() << "this machine has an audio device: its open does not fail";
        const CreateSoundOutputFn create = LoadModule();
        ASSERT_NE(create, nullptr) << dlerror();
        LogLines().clear();
        output_.reset(create(&KeepLine, &IgnoreFailed));
        object_ = dynamic_cast<QObject*>(output_.get());
        ASSERT_NE(object_, nullptr);
    }

    void TearDown() override { g_deviceTellsFormats = true; }

    // Declared first: the output is freed before the application it lives in.
    std::unique_ptr<QCoreApplication> app_;
    std::unique_ptr<SoundOutput> output_;
    QObject* object_ = nullptr;
};

// The beeper rings all day with a tone after a tone: each one whose output cannot open
// is freed at once instead of staying with its samples for the rest of the run, and the
// log says once why nothing is heard.
TEST_F(SoundModuleTest, TonesOnADeviceThatCannotOpenAreFreedAndLoggedOnce)
{
    for (int tone = 0; tone < 20; ++tone) {
        output_->PlayTone(440 + tone, 200);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(object_->findChildren<QAudioSink*>().size(), 0);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "The audio output device cannot be opened: tones are not played."}));
}

// A short PCM WAVE sound the effect loads and would play: 8 kHz, mono, 16 bits.
void WriteWave(const std::filesystem::path& path)
{
    const std::uint32_t samples = 800;
    const std::uint32_t dataSize = samples * 2;
    std::string bytes = "RIFF";
    const auto put32 = [&bytes](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto put16 = [&bytes](std::uint16_t v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    };
    put32(36 + dataSize);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    bytes += "data";
    put32(dataSize);
    for (std::uint32_t i = 0; i < samples; ++i)
        put16(static_cast<std::uint16_t>(i % 40 < 20 ? 8000 : -8000));
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the event loop until the condition holds; false when it does not within the guard,
// which only a fault reaches.
template <typename Condition> bool ProcessUntil(Condition condition)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Qt's effect stays "playing" for good once its output failed to open, and a sound that
// still plays is never cut off: one such file would keep every later sound (an incoming
// chat, a ringing call) silent for the rest of the run. Each later sound is tried anew, and
// the log says once why nothing is heard.
TEST_F(SoundModuleTest, AFileOnADeviceThatCannotOpenLeavesTheNextSoundsTheirTurn)
{
    char folder[] = "/tmp/vexlo-sound-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path dir(folder);
    const std::vector<std::string> files = {(dir / "chat.wav").string(),
                                            (dir / "ring.wav").string(),
                                            (dir / "chat again.wav").string()};
    for (const std::string& file : files)
        WriteWave(file);

    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(output_->PlayFile(file, false, false));
        auto* effect = object_->findChild<QSoundEffect*>();
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->source(), QUrl::fromLocalFile(QString::fromStdString(file)));
        // Loaded from the file on Qt's own thread: the effect says when it has it.
        ASSERT_TRUE(ProcessUntil([effect] {
            return effect->status() == QSoundEffect::Ready ||
                   effect->status() == QSoundEffect::Error;
        }));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "The audio output device cannot be opened: sounds are not played."}));

    // The device was busy when the last sound started and is free by the next one: that one
    // is played, not refused for a sound that never started.
    g_deviceTellsFormats = false;
    const std::string next = (dir / "after.wav").string();
    WriteWave(next);
    EXPECT_TRUE(output_->PlayFile(next, false, false));
    auto* effect = object_->findChild<QSoundEffect*>();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->source(), QUrl::fromLocalFile(QString::fromStdString(next)));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vexlo
