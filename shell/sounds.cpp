#include "shell/sounds.h"

#include "core/host_services.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/popup_handler.h"
#include "core/session_frame.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "sdk/plugin_abi.h"
#include "server/session_context.h"

#include <cstdint>
#include <mutex>
#include <set>

namespace vexlo {

namespace {

std::atomic<SoundOutput*> g_output{nullptr};

// "The sound %1 cannot be played: the file is missing or cannot be read. ..."
constexpr std::uint32_t kSoundUnreadableTextId = 61694;
// "The sound %1 cannot be played: it is not a WAVE sound the program can decode. ..."
constexpr std::uint32_t kSoundNotDecodableTextId = 61701;

// "The dial-key sound %1 cannot be played: ... it comes with the program ..."
constexpr std::uint32_t kProgramSoundNotPlayedTextId = 61703;

// A plug-in may name any number of files: past this many the operator has seen the point,
// and the set of files told of stops growing.
constexpr std::size_t kMostFilesReported = 64;

bool SoundsEnabled(const Preferences& settings)
{
    return settings.GetBoolSetting("SoundEnabled");
}

platform::LRESULT PlayEventSound(platform::WPARAM, platform::LPARAM data, platform::LPARAM)
{
    const auto* record = reinterpret_cast<const SoundRecord*>(data);
    if (!record || record->size != sizeof(SoundRecord))
        return 1;
    if (!record->sound) {
        StopSounds();
        return 0;
    }
    const std::string sound = PluginTextToUtf8(record->sound);
    if (record->isFile) {
        // A file the plug-in names plays even with the event sounds switched off.
        if (!sound.empty())
            PlaySoundFile(sound, record->loop != 0, record->sync == 0);
        return 0;
    }
    PlaySettingSound(sound, record->loop != 0, record->sync == 0, false);
    return 0;
}

// The program's own sound files played so far. Only the program names them (a dozen dial
// keys), so the set stays small.
std::mutex g_programSoundsMutex;
std::set<std::string> g_programSounds;

bool IsProgramSound(const std::string& file)
{
    std::lock_guard lock(g_programSoundsMutex);
    return g_programSounds.count(file) != 0;
}

} // namespace

void ReportSoundNotPlayed(const std::string& file, SoundFault fault)
{
    // Every chat or visitor names the same file again: one notice per file, not a pile of
    // popups over the chat the operator is typing in.
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard lock(mutex);
        if (told.size() >= kMostFilesReported || !told.insert(file).second)
            return;
    }
    // A file of the program's own cannot be chosen anew in Preferences: the notice says
    // where it comes from instead.
    const std::uint32_t textId = IsProgramSound(file)              ? kProgramSoundNotPlayedTextId
                                 : fault == SoundFault::Unreadable ? kSoundUnreadableTextId
                                                                   : kSoundNotDecodableTextId;
    // The path is outside text (a setting, a plug-in): shown as it is, on one line.
    ShowSessionInfoPopup(std::make_unique<PopupHandler>(),
                         FormatResString(textId, IsolateText(TextOnOneLine(file))),
                         LoadResString(kInformationHeadingId));
}

void SetSoundOutput(SoundOutput* output)
{
    g_output = output;
}

SoundOutput* GetSoundOutput()
{
    return g_output.load();
}

// --- the beeper ------------------------------------------------------------------------------

ThreadBeeper::~ThreadBeeper()
{
    StopPlaying();
}

void ThreadBeeper::StopPlaying()
{
    m_playing = false;
    Stop(true);
}

void ThreadBeeper::Run()
{
    // Each tone lasts while the thread waits on its stop event, so a stop ends the wait at
    // once instead of after the tone and the pause.
    while (m_playing) {
        for (const int tone : kTones) {
            if (SoundOutput* output = GetSoundOutput())
                output->PlayTone(tone, kToneMs);
            if (m_stopEvent.Wait(kToneMs))
                return;
        }
        if (!m_playing || m_stopEvent.Wait(kPauseMs))
            return;
    }
}

// --- the player -------------------------------------------------------------------------------

SoundPlayer::~SoundPlayer()
{
    if (m_beeper)
        m_beeper->StopPlaying();
}

void SoundPlayer::StartBeeper()
{
    if (m_beeper)
        return;
    m_beeper = std::make_unique<ThreadBeeper>();
    m_beeper->Start();
}

void SoundPlayer::StopSounds()
{
    if (SoundOutput* output = GetSoundOutput())
        output->StopFiles();
    if (m_beeper) {
        m_beeper->StopPlaying();
        m_beeper.reset();
    }
}

SoundPlayer& GetSoundPlayer()
{
    static SoundPlayer player;
    return player;
}

bool PlaySoundFile(const std::string& file, bool loop, bool asynchronous)
{
    if (file.empty() || file == "$")
        return false;
    SoundOutput* output = GetSoundOutput();
    return output && output->PlayFile(file, loop, !asynchronous);
}

bool PlayProgramSoundFile(const std::string& file)
{
    if (file.empty())
        return false;
    {
        std::lock_guard lock(g_programSoundsMutex);
        g_programSounds.insert(file);
    }
    return PlaySoundFile(file, false, true);
}

bool PlaySoundIfEnabled(const Preferences& settings, const std::string& file, bool loop)
{
    if (!SoundsEnabled(settings) || file.empty())
        return false;
    return PlaySoundFile(file, loop, true);
}

bool PlaySoundIfEnabled(const std::string& file, bool loop)
{
    return PlaySoundIfEnabled(GetSessionContext().settings, file, loop);
}

bool PlaySettingSound(const Preferences& settings, std::string_view setting, bool loop,
                      bool asynchronous, bool force)
{
    if (!force && !SoundsEnabled(settings))
        return false;
    const std::string file = settings.GetStringSetting(setting);
    if (file.empty())
        return false;
    return PlaySoundFile(file, loop, asynchronous);
}

bool PlaySettingSound(std::string_view setting, bool loop, bool asynchronous, bool force)
{
    return PlaySettingSound(GetSessionContext().settings, setting, loop, asynchronous, force);
}

void StopSounds()
{
    GetSoundPlayer().StopSounds();
}

void StartBeeper()
{
    GetSoundPlayer().StartBeeper();
}

void RegisterPlayEventSoundService()
{
    SetHostServiceBody(u"PlayEventSound", PlayEventSound);
}

} // namespace vexlo
