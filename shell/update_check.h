#pragma once

// The update check. The program does not update itself: an outside updater program,
// "Updater" in the "Updater" folder beside the program, is started in checking mode
// ("-checkforupdates") and answers by its exit code: 1 a new version is available (asked
// for by the automatic check after the first sign-in), 3 no new version (asked for by the
// command). Started again without parameters it performs the update. Debian's packages
// update the program there, so the updater is usually absent: that is logged, and the
// command tells the operator.

#include "server/thread.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vexlo {

inline constexpr const char* kUpdaterFileName = "Updater";
// How long a checking run is waited for.
inline constexpr std::uint32_t kUpdaterWaitMs = 120000;
// Exit codes of a checking run.
inline constexpr int kUpdaterNewVersion = 1;
inline constexpr int kUpdaterNoNewVersion = 3;

// The updater's path: the "Updater" folder beside the program (GetProgramFolder kind 22)
// + "Updater".
std::string GetUpdaterPath();

// Starts a check on its own thread. Accounts of types 2 and 8 get none: 0, nothing done.
// Otherwise 1: the check was started when the updater is there; else "Updater not found."
// is logged and, for the command (not automatic), shown to the operator, as is a check whose
// thread could not be started. Main thread.
int StartUpdateCheck(bool automatic);
// The same with the updater at that path.
int StartUpdateCheck(bool automatic, const std::string& path);

// How long later checks wait for a checking run (kUpdaterWaitMs unless changed).
void SetUpdaterWait(std::uint32_t waitMs);

// How long the end of the program waits for the checks it stopped.
inline constexpr std::chrono::milliseconds kUpdateCheckEndWait{2000};

// The end of the program: asks every running check to stop and waits until each has ended,
// at most `bound` (a check waiting for a box the main thread no longer shows cannot end
// sooner). A stopped check shows and starts nothing more. True when all have ended. Main
// thread, before the program releases what the checks use (the texts, the log).
bool EndUpdateChecks(std::chrono::milliseconds bound = kUpdateCheckEndWait);

// The check's worker thread: it frees itself when it ends (auto-delete). While it exists
// and its body has not returned, EndUpdateChecks can reach it.
class ThreadUpdater final : public Thread
{
public:
    ThreadUpdater(bool automatic, std::string updaterPath, std::uint32_t waitMs);
    ~ThreadUpdater() override;

protected:
    // Worker thread: the checking run, then the question, the answer or the update run.
    // An updater that cannot be started, does not answer in time or ends by a signal is
    // logged and, for the command, reported in a box; nothing more is started then. A
    // checking run that did not answer in time, or whose check is stopped, is ended and
    // reaped.
    void Run() override;

private:
    // The check itself (Run's body).
    void Check();
    // Starts the updater without parameters for the update itself.
    void RunUpdate();
    // A failed check: logged in red and, for the command, shown in a box.
    void ReportCheckFailure(const std::string& text);

    bool m_automatic;
    std::string m_updaterPath;
    std::uint32_t m_waitMs;
};

} // namespace vexlo
