#include "shell/log_file_number.h"

#include "core/program_log.h"
#include "core/settings/preferences.h"
#include "platform/ipc/named_lock.h"
#include "platform/registry/registry.h"
#include "server/session_context.h"

#include <cstdint>

namespace vexlo {

namespace {

constexpr const char* kLogFileNumberLockName = "ZENTRAVO_LOG_FILE_NUMBER";
constexpr std::uint32_t kLogFileNumberLockTimeoutMs = 5000;

} // namespace

int TakeLogFileNumber(Preferences& settings)
{
    platform::Registry& registry = settings.GetRegistry();
    // Two starts at the same moment each read the settings file when they began, and a start
    // writes its changes only at its end: each would take the same number and write to the
    // same log file. One start at a time takes the number the file holds now and writes the
    // next one at once. Past the wait it goes on as before, rather than without a log file.
    platform::NamedLock lock(kLogFileNumberLockName);
    lock.Lock(kLogFileNumberLockTimeoutMs);
    if (const auto current = registry.ReadCurrent()) {
        const std::string stored = current->GetString("Settings", "LogFileNumber");
        if (!stored.empty() && stored != registry.GetString("Settings", "LogFileNumber"))
            registry.SetString("Settings", "LogFileNumber", stored);
    }
    // The log starts before the settings are loaded: the stored number is the one that
    // counts, else every start would begin at the default again.
    settings.LoadSettingFromRegistry("LogFileNumber");
    int number = 0;
    settings.GetIntSetting("LogFileNumber", &number);
    number = ((number % kLogFileCount) + kLogFileCount) % kLogFileCount;
    settings.SetIntSetting("LogFileNumber", (number + 1) % kLogFileCount, true);
    registry.Flush();
    return number;
}

int TakeLogFileNumber()
{
    return TakeLogFileNumber(GetSessionContext().settings);
}

} // namespace vexlo
