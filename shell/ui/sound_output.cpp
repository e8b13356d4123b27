#include "shell/ui/sound_output.h"

#include "core/program_log.h"
#include "platform/folders/folders.h"
#include "platform/module/module.h"
#include "shell/ui/sound/sound_module.h"

namespace vexlo {

namespace {

// The module, loaded once and kept for the life of the process: outputs made by it may
// live until the end, and Qt Multimedia does not survive being unloaded.
struct SoundModule
{
    std::string path;
    CreateSoundOutputFn create = nullptr;
    bool tried = false;
};

SoundModule& Module()
{
    static SoundModule module;
    return module;
}

void LogFromModule(const char* line)
{
    Log("%s", line);
}

void FailedInModule(const char* path, std::size_t size, int fault)
{
    ReportSoundNotPlayed(std::string(path, size), static_cast<SoundFault>(fault));
}

CreateSoundOutputFn LoadModule()
{
    SoundModule& module = Module();
    if (module.tried)
        return module.create;
    module.tried = true;
    std::string why;
    auto create = reinterpret_cast<CreateSoundOutputFn>(platform::LoadProgramModule(
        GetSoundModulePath(), kSoundModuleVersionSymbol, kSoundModuleVersion,
        kCreateSoundOutputSymbol, &why));
    if (!create) {
        Log("Sounds are not played: %s", why.c_str());
        return nullptr;
    }
    module.create = create;
    return create;
}

} // namespace

void SetSoundModulePath(std::string path)
{
    Module().path = std::move(path);
}

std::string GetSoundModulePath()
{
    const std::string& path = Module().path;
    return path.empty() ? platform::ExecutableFolder() + kSoundModuleFile : path;
}

bool QtSoundOutput::IsModuleLoaded()
{
    return Module().create != nullptr;
}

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
    m_output.reset();
}

SoundOutput* QtSoundOutput::Output()
{
    if (!m_output && !m_failed) {
        CreateSoundOutputFn create = LoadModule();
        if (create)
            m_output.reset(create(&LogFromModule, &FailedInModule));
        m_failed = !m_output;
    }
    return m_output.get();
}

bool QtSoundOutput::PlayFile(const std::string& path, bool loop, bool wait)
{
    SoundOutput* output = Output();
    return output && output->PlayFile(path, loop, wait);
}

void QtSoundOutput::StopFiles()
{
    // Nothing plays before the first sound has loaded the module.
    if (m_output)
        m_output->StopFiles();
}

void QtSoundOutput::PlayTone(int frequency, int milliseconds)
{
    QMetaObject::invokeMethod(
        this,
        [this, frequency, milliseconds] {
            if (SoundOutput* output = Output())
                output->PlayTone(frequency, milliseconds);
        },
        Qt::QueuedConnection);
}

} // namespace vexlo
