#pragma once

// The tips of the day: two lists of twelve string ids, one per product mode, and the step
// that takes the next tip. The window that shows them is shell/ui/tip_window.h.

#include <cstdint>
#include <string>

namespace vexlo {

inline constexpr int kTipCount = 12;
// The first string id of each list, ascending from there.
inline constexpr std::uint32_t kCommunicatorTipsFirstId = 34841;
inline constexpr std::uint32_t kCustomerChatTipsFirstId = 34829;

// The string id of the tip at the index of the mode's list; the index must be 0 to 11.
std::uint32_t TipStringId(bool communicatorMode, int index);

// Takes the tip at *index into *text (an index outside 0 to 11 starts again at 0) and moves
// the index on by one.
void TakeNextTip(bool communicatorMode, int* index, std::string* text);

} // namespace vexlo
