/*
 * Turns a mode and index into a tip's string id and steps the caller's index; after the last tip
 * it holds 12, which the next call wraps to 0.
 */
#include "shell/tip_holder.h"

#include "core/texts.h"

namespace vexlo {

std::uint32_t TipStringId(bool communicatorMode, int index)
{
    return (communicatorMode ? kCommunicatorTipsFirstId : kCustomerChatTipsFirstId) +
           static_cast<std::uint32_t>(index);
}

void TakeNextTip(bool communicatorMode, int* index, std::string* text)
{
    if (*index >= kTipCount || *index < 0)
        *index = 0;
    *text = LoadResString(TipStringId(communicatorMode, *index));
    ++*index;
}

} // namespace vexlo
