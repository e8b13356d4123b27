/*
 * Holds at most one question per visitor id, stamped when asked and used up by the first matching
 * answer. No timer runs: age is checked only when an answer arrives.
 */
#include "server/transfer_questions.h"

#include "core/text_helpers.h"

#include <chrono>

namespace vexlo {

TransferQuestions& TransferQuestions::Instance()
{
    static TransferQuestions questions;
    return questions;
}

// The caller holds m_lock, which is not recursive, so an installed clock must not call back into
// this object.
std::int64_t TransferQuestions::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TransferQuestions::Asked(const std::string& visitorId, const std::string& contactId,
                              const std::string& login)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // Asking again about the same visitor replaces the earlier contact and restarts the time.
    m_questions[visitorId] = Question{contactId, login, Now()};
}

bool TransferQuestions::TakeAnswer(const std::string& visitorId, const std::string& contactId,
                                   const std::string& login)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_questions.find(visitorId);
    if (found == m_questions.end())
        return false;
    // Asked at 1000, an answer at 1120 still counts; one at 1121 closes the question, whoever sent
    // it.
    if (Now() - found->second.askedAt > kTransferQuestionLimitSeconds) {
        m_questions.erase(found);
        return false;
    }
    if (found->second.contactId != contactId ||
        !EqualsIgnoringAsciiCase(found->second.login, login))
        return false;
    m_questions.erase(found);
    return true;
}

void TransferQuestions::Forget(const std::string& visitorId)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_questions.erase(visitorId);
}

bool TransferQuestions::IsOpen(const std::string& visitorId) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // A question past its limit still counts as open until something removes it.
    return m_questions.count(visitorId) != 0;
}

void TransferQuestions::Clear()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_questions.clear();
}

void TransferQuestions::SetClock(Clock clock)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_clock = std::move(clock);
}

} // namespace vexlo
