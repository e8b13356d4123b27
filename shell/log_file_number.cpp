#include "shell/log_file_number.h"

#include "core/program_log.h"
#include "core/settings/preferences.h"
#include "server/session_context.h"

namespace vexlo {

int TakeLogFileNumber(Preferences& settings)
{
    // The log starts before the settings are loaded: the stored number is the one that
    // counts, else every start would begin at the default again.
    settings.LoadSettingFromRegistry("LogFileNumber");
    int number = 0;
    settings.GetIntSetting("LogFileNumber", &number);
    number = ((number % kLogFileCount) + kLogFileCount) % kLogFileCount;
    settings.SetIntSetting("LogFileNumber", (number + 1) % kLogFileCount, true);
    return number;
}

int TakeLogFileNumber()
{
    return TakeLogFileNumber(GetSessionContext().settings);
}

} // namespace vexlo
