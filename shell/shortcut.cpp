#include "shell/shortcut.h"

namespace vexlo {

bool CreateSendToShortcut()
{
    return false;
}

bool UpdateAutoStartShortcut(bool)
{
    return false;
}

} // namespace vexlo
