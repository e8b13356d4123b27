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

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One device in the list, the default output, which no format fails on but which cannot be
// opened: Qt's output on it stops at start() with an open error.
QList<QAudioDevice> QMediaDevices::audioOutputs()
{
    return {QMediaDevices::defaultAudioOutput()};
}

bool QAudioDevice::isFormatSupported(const QAudioFormat&) const
{
    return true;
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

// The beeper rings all day with a tone after a tone: each one whose output cannot open
// is freed at once instead of staying with its samples for the rest of the run, and the
// log says once why nothing is heard.
TEST(SoundModuleTest, TonesOnADeviceThatCannotOpenAreFreedAndLoggedOnce)
{
    static int argc = 1;
    static char name[] = "sound_module_tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has an audio device: its open does not fail";
    const CreateSoundOutputFn create = LoadModule();
    ASSERT_NE(create, nullptr) << dlerror();
    std::unique_ptr<SoundOutput> output(create(&KeepLine, &IgnoreFailed));
    auto* object = dynamic_cast<QObject*>(output.get());
    ASSERT_NE(object, nullptr);

    for (int tone = 0; tone < 20; ++tone) {
        output->PlayTone(440 + tone, 200);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(object->findChildren<QAudioSink*>().size(), 0);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "The audio output device cannot be opened: tones are not played."}));
}

} // namespace
} // namespace vexlo
