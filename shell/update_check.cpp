#include "shell/update_check.h"

#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "shell/crash_handler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vexlo {

namespace {

constexpr std::uint32_t kUpdateHeadingId = 496;      // "Update"
constexpr std::uint32_t kUpdateQuestionId = 35143;   // "A new update is available! ..."
constexpr std::uint32_t kAppUpdateHeadingId = 35187; // "Application update"
constexpr std::uint32_t kNoNewVersionId = 35219;     // "No new version available."
// "The update check failed: the updater was ended by signal %1 ..."
constexpr std::uint32_t kCheckerKilledTextId = 61726;
// "The update check failed: the updater's answer could not be read (%1). ..."
constexpr std::uint32_t kCheckerLostTextId = 61727;
// "The update check failed: no thread could be started for it."
constexpr std::uint32_t kNoCheckThreadTextId = 61719;
// "The update check failed: the updater could not be started (%1)."
constexpr std::uint32_t kCheckerNotStartedTextId = 61723;
// "The update check failed: the updater did not answer within %1 seconds."
constexpr std::uint32_t kCheckerSilentTextId = 61728;
// "The update failed: the updater could not be started (%1)."
constexpr std::uint32_t kUpdaterNotStartedTextId = 61729;
constexpr const char* kCheckSwitch = "-checkforupdates";
// The log keeps its own English line; the operator reads the same in the loaded language.
constexpr const char* kNotFound = "Updater not found.";
constexpr std::uint32_t kNotFoundTextId = 61776; // "Updater not found."
// How often a running checker is looked at while waiting for it.
constexpr std::uint32_t kPollMs = 20;

std::atomic<std::uint32_t> g_waitMs{kUpdaterWaitMs};

// The checks whose body has not returned. A check's thread is nobody's to join (it frees
// itself), so the end of the program finds the checks to stop here; a check it could not
// wait for still finds the list when it ends, so the list is never freed.
struct RunningChecks
{
    std::mutex mutex;
    std::condition_variable left;
    std::vector<ThreadUpdater*> checks; // guarded by mutex
};

RunningChecks& Running()
{
    static auto* const running = new RunningChecks;
    return *running;
}

void Leave(ThreadUpdater* check)
{
    RunningChecks& running = Running();
    {
        std::lock_guard lock(running.mutex);
        std::erase(running.checks, check);
    }
    running.left.notify_all();
}

std::string ErrorText(int error)
{
    return std::strerror(error);
}

// "9 (Killed)": the number for the log reader, the name for the operator.
std::string SignalName(int signal)
{
    const char* description = ::strsignal(signal);
    return std::to_string(signal) + (description ? std::string(" (") + description + ")" : "");
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

bool IsFile(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Starts the updater in its own folder and its own process group (so that ending a checking
// run also ends what it started); 0 and errno set when it could not be started.
pid_t SpawnUpdater(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string folder = FolderOf(path);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return 0;
    }
    return pid;
}

// Ends a checking run whose answer nobody will act on (it did not answer in time, or the
// program ends) and reaps it: left alone it would run on beside a later check, and once
// ended it would stay a zombie of this process.
void EndCheckingRun(pid_t pid)
{
    if (::kill(-pid, SIGKILL) != 0)
        ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Starts the updater without parameters and without waiting for it. It is started through
// a child that ends at once, so the updater is nobody's child here and never lingers as a
// zombie. False (errno set) when it could not be started.
bool StartUpdaterDetached(const std::string& path)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    // Everything the children use is made before the fork: between fork and exec only
    // async-signal-safe calls are allowed in a threaded process.
    const std::string folder = FolderOf(path);
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = error;
        return false;
    }
    if (middle == 0) {
        ::close(report[0]);
        const pid_t updater = ::fork();
        if (updater == 0) {
            ::setsid();
            int error = 0;
            if (::chdir(folder.c_str()) == 0)
                ::execve(path.c_str(), argv, environ);
            error = errno;
            [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        if (updater < 0) {
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The write end closes with a successful exec: nothing to read then.
    int error = 0;
    ssize_t n;
    do
        n = ::read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        errno = error;
        return false;
    }
    return true;
}

} // namespace

std::string GetUpdaterPath()
{
    // The folder of GetProgramFolder kind 22, looked at without being made: an installed
    // program's folder is not the user's to write to.
    // Empty when the program's folder is unknown: "Updater not found." rather than a
    // program of the working folder's.
    return PathBesideProgram(std::string("Updater/") + kUpdaterFileName);
}

void SetUpdaterWait(std::uint32_t waitMs)
{
    g_waitMs = waitMs;
}

bool EndUpdateChecks(std::chrono::milliseconds bound)
{
    RunningChecks& running = Running();
    std::unique_lock lock(running.mutex);
    // A listed check cannot be freed meanwhile: it leaves the list under this lock first.
    for (ThreadUpdater* check : running.checks)
        check->Stop(false);
    return running.left.wait_for(lock, bound, [&running] { return running.checks.empty(); });
}

int StartUpdateCheck(bool automatic)
{
    return StartUpdateCheck(automatic, GetUpdaterPath());
}

int StartUpdateCheck(bool automatic, const std::string& path)
{
    const int accountType = GetSessionContext().loginInfo.accountType;
    if (accountType == 2 || accountType == 8)
        return 0;
    if (!IsFile(path)) {
        Log("%s", kNotFound);
        if (!automatic)
            ShowMessageBox(LoadResString(kNotFoundTextId), MB_OK, nullptr, kAppUpdateHeadingId,
                           false);
        return 1;
    }
    auto* thread = new ThreadUpdater(automatic, path, g_waitMs);
    thread->SetAutoDelete(true);
    if (!thread->Start()) {
        // No thread will free it nor take it off the running checks the end waits for.
        delete thread;
        const std::string text = LoadResString(kNoCheckThreadTextId);
        LogColor(kLogRed, "%s", text.c_str());
        if (!automatic)
            ShowMessageBox(text, MB_OK, nullptr, kAppUpdateHeadingId, true);
    }
    return 1;
}

ThreadUpdater::ThreadUpdater(bool automatic, std::string updaterPath, std::uint32_t waitMs)
    : m_automatic(automatic), m_updaterPath(std::move(updaterPath)), m_waitMs(waitMs)
{
    // Listed from its making on the main thread, so an end of the program that comes right
    // after the start still stops it.
    RunningChecks& running = Running();
    std::lock_guard lock(running.mutex);
    running.checks.push_back(this);
}

ThreadUpdater::~ThreadUpdater()
{
    // A check that never ran.
    Leave(this);
}

void ThreadUpdater::Run()
{
    Check();
    // Nothing of the program is used after this: the end of the program may go on now.
    Leave(this);
}

void ThreadUpdater::Check()
{
    // Stopped between its start and here: the program ends, no updater is started.
    if (m_stopEvent.IsSet())
        return;
    ThreadCrashStack crashStack;
    Log("Checking for updates: %s %s", m_updaterPath.c_str(), kCheckSwitch);
    const pid_t pid = SpawnUpdater(m_updaterPath, {kCheckSwitch});
    if (pid == 0) {
        ReportCheckFailure(FormatResString(kCheckerNotStartedTextId, ErrorText(errno)));
        return;
    }

    int status = 0;
    bool ended = false;
    int waitError = 0;
    for (std::uint32_t waited = 0;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            ended = true;
            break;
        }
        if (r < 0 && errno != EINTR) {
            // Nothing of it is left to wait for or to end.
            waitError = errno;
            break;
        }
        if (waited >= m_waitMs)
            break;
        // The stop event doubles as the pause; it is set only when the program asks the
        // thread to end.
        if (m_stopEvent.Wait(kPollMs)) {
            EndCheckingRun(pid);
            return;
        }
        waited += kPollMs;
    }
    if (!ended && waitError == 0)
        EndCheckingRun(pid);
    // The program ends: nobody is left to answer a box, and its texts are about to go.
    if (m_stopEvent.IsSet())
        return;
    if (waitError != 0) {
        ReportCheckFailure(FormatResString(kCheckerLostTextId, ErrorText(waitError)));
        return;
    }
    // Killed or crashed: no answer was given, and above all no "go ahead" for an update.
    if (ended && WIFSIGNALED(status)) {
        ReportCheckFailure(FormatResString(kCheckerKilledTextId, SignalName(WTERMSIG(status))));
        return;
    }
    if (!ended) {
        const std::uint32_t seconds = (m_waitMs + 999) / 1000;
        ReportCheckFailure(FormatResString(kCheckerSilentTextId, std::to_string(seconds)));
        return;
    }
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    Log("The updater answered %d.", exitCode);

    if (m_automatic) {
        if (exitCode == kUpdaterNewVersion &&
            ShowMessageBoxById(kUpdateQuestionId, MB_YESNO, nullptr, kUpdateHeadingId) == IDYES)
            RunUpdate();
        return;
    }
    if (exitCode == kUpdaterNoNewVersion) {
        ShowMessageBoxById(kNoNewVersionId, MB_OK, nullptr, kAppUpdateHeadingId);
        return;
    }
    // The updater shows its own window for the update.
    RunUpdate();
}

void ThreadUpdater::ReportCheckFailure(const std::string& text)
{
    LogColor(kLogRed, "%s", text.c_str());
    if (!m_automatic)
        ShowMessageBox(text, MB_OK, nullptr, kAppUpdateHeadingId, true);
}

void ThreadUpdater::RunUpdate()
{
    Log("Starting the updater: %s", m_updaterPath.c_str());
    if (StartUpdaterDetached(m_updaterPath))
        return;
    // The operator asked for this run (or for the check): say why nothing comes.
    const std::string text = FormatResString(kUpdaterNotStartedTextId, ErrorText(errno));
    LogColor(kLogRed, "%s", text.c_str());
    ShowMessageBox(text, MB_OK, nullptr, kAppUpdateHeadingId, true);
}

} // namespace vexlo
