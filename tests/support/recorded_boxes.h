#pragma once

// A message-box presenter for tests: keeps every box asked for and answers each with OK, so
// a test sees what the operator would have been told without a window.

#include "core/message_box.h"

#include <vector>

namespace vexlo::test {

class RecordedBoxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        shown.push_back(request);
        return IDOK;
    }
    std::vector<MessageBoxRequest> shown;
};

} // namespace vexlo::test
