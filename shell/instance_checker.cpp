/*
 * Orders starting processes by a named lock and passes a later start's command line to the
 * instance listening on a named channel. The lock and the channel both take their names from
 * m_name, so processes using the same name meet. A hand-over and a successful publication both
 * give the lock back. The channel server sits in a file-level pointer rather than in the checker,
 * so a publication outlasts the object that made it.
 */
#include "shell/instance_checker.h"

#include "core/host_window.h"
#include "core/program_log.h"
#include "platform/ipc/local_channel.h"
#include "platform/ipc/named_lock.h"
#include "platform/text/text.h"

#include <mutex>

namespace vexlo {

namespace {

// The publication of this process: held from PublishWindow to exit, like the mapping
// handle it stands for.
std::mutex g_publishedMutex; // guards g_published
std::unique_ptr<platform::LocalChannelServer> g_published;

} // namespace

CInstanceChecker::CInstanceChecker(std::string name)
    : m_name(std::move(name)), m_startupLock(std::make_unique<platform::NamedLock>(m_name))
{
}

CInstanceChecker::~CInstanceChecker()
{
    ReleaseStartupLock();
}

std::string CInstanceChecker::GetMappingName() const
{
    return m_name + "_CInstanceChecker_MMF";
}

platform::HWND CInstanceChecker::GetWindowToTrack() const
{
    return GetMainWindow();
}

bool CInstanceChecker::LockStartup(std::uint32_t timeoutMs)
{
    return m_startupLock->Lock(timeoutMs);
}

bool CInstanceChecker::IsStartupLocked() const
{
    return m_startupLock->IsHeld();
}

void CInstanceChecker::ReleaseStartupLock()
{
    // Unlocking only while held lets the hand-over, the publication and the destructor each call
    // this in any order.
    if (m_startupLock->IsHeld())
        m_startupLock->Unlock();
}

bool CInstanceChecker::PreviousInstanceRunning() const
{
    return platform::IsChannelListening(GetMappingName());
}

bool CInstanceChecker::ActivatePreviousInstance(std::string_view commandLine,
                                                std::uint32_t timeoutMs)
{
    const std::u16string wide = platform::Utf8ToUtf16(commandLine);
    // The size is in bytes and counts the terminating zero: "ab" gives (2 + 1) * 2 = 6.
    const auto bytes = static_cast<std::uint32_t>((wide.size() + 1) * sizeof(char16_t));
    // The window answers 0 when it refuses the command line (its exit has begun): not taken.
    platform::LRESULT answer = 0;
    const bool answered =
        platform::SendToChannel(GetMappingName(), 0, wide.c_str(), bytes, timeoutMs, &answer);
    const bool taken = answered && answer != 0;
    if (!answered)
        LogColor(kLogRed, "The running instance did not take the command line within %u ms.",
                 static_cast<unsigned>(timeoutMs));
    else if (!taken)
        LogColor(kLogRed, "The running instance refused the command line: it is ending.");
    ReleaseStartupLock();
    return taken;
}

bool CInstanceChecker::PublishWindow()
{
    // Each return of false below leaves the start-up lock as it was, for ReleaseStartupLock or the
    // destructor to release.
    if (PreviousInstanceRunning())
        return false;
    const platform::HWND window = GetWindowToTrack();
    if (!window)
        return false;
    {
        std::lock_guard lock(g_publishedMutex);
        if (g_published)
            return false;
        auto server = std::make_unique<platform::LocalChannelServer>();
        if (!server->Listen(GetMappingName(), window))
            return false;
        // Stored only after Listen succeeded, so a failed attempt leaves g_published null and can
        // be repeated.
        g_published = std::move(server);
    }
    ReleaseStartupLock();
    return true;
}

void ReleasePublishedWindow()
{
    std::unique_ptr<platform::LocalChannelServer> published;
    {
        std::lock_guard lock(g_publishedMutex);
        // The move leaves g_published null, so IsWindowPublished turns false before the channel
        // closes and a second call finds nothing to close.
        published = std::move(g_published);
    }
    // Closed outside the lock: a delivery in progress is completed first.
    if (published)
        published->Close();
}

bool IsWindowPublished()
{
    std::lock_guard lock(g_publishedMutex);
    return g_published != nullptr;
}

} // namespace vexlo
