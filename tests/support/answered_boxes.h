#pragma once

// A message-box presenter for tests that answers every box with the answer the test set
// (Yes unless told) and keeps the boxes' texts; it can run a step of the test while the
// next box is still open, as a server line or a second window would come meanwhile.

#include "core/message_box.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::test {

class AnsweredBoxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
        return answer;
    }
    std::vector<std::string> texts;
    int answer = IDYES;
    // Runs once, while the next box is open.
    std::function<void()> whileOpen;
};

} // namespace vexlo::test
