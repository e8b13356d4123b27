#pragma once

// The visitor and call transfers this program offered to colleagues and that are not
// answered yet. A colleague's "accepted" hands a running chat or call over, so it counts only
// as the answer to a question we asked: for that visitor (or the call: there is one at a
// time), from the contact we asked, relayed from that contact's own login, within the time
// limit. Main thread (the dialog asks, the relay
// handler answers); the guard makes a stray call from elsewhere harmless.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vexlo {

// How long a question waits for its answer.
inline constexpr std::int64_t kTransferQuestionLimitSeconds = 120;
// The key of the call's question in place of a visitor id: no id from the server starts with
// a control character.
inline constexpr const char* kCallTransferQuestion = "\x1F"
                                                     "call";

class TransferQuestions final
{
public:
    // Seconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;

    static TransferQuestions& Instance();

    TransferQuestions(const TransferQuestions&) = delete;
    TransferQuestions& operator=(const TransferQuestions&) = delete;

    // A question about the visitor went to the contact, whose login on the link is sender.
    void Asked(const std::string& visitorId, const std::string& contactId,
               const std::string& login);
    // An answer about the visitor, from contactId, relayed from login. True when it answers
    // the open question; that question is closed. An answer from anyone else leaves it open;
    // a question past its time limit is closed and answers nothing.
    bool TakeAnswer(const std::string& visitorId, const std::string& contactId,
                    const std::string& login);
    // The chat ended: its question is closed.
    void Forget(const std::string& visitorId);
    bool IsOpen(const std::string& visitorId) const;
    void Clear();

    // Tests set a clock; an empty one restores the steady clock.
    void SetClock(Clock clock);

private:
    TransferQuestions() = default;
    std::int64_t Now() const;

    struct Question
    {
        std::string contactId;
        std::string login;
        std::int64_t askedAt = 0;
    };
    mutable std::mutex m_lock; // guards m_questions and m_clock
    std::map<std::string, Question> m_questions;
    Clock m_clock;
};

} // namespace vexlo
