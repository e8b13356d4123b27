#pragma once

// The popups of the events that need the operator's attention: a visitor that arrives,
// signs in to chat, waits in the queue or starts a chat, waiting callback requests, a
// transfer asked by another operator, an incoming call and a file offered by another
// operator. Each event function looks up the event's notification setting, plays its sound
// and shows an InfoPopup with the event's handler, whose buttons carry the operator's
// answer. They return the popup shown, or null. Main thread.

#include "core/chat_database.h"
#include "core/popup_handler.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vexlo {

// Button ids that the popups report.
inline constexpr int kPopupButtonFirst = 1; // "OK", "Show", "Accept", "Open"
inline constexpr int kPopupButtonYes = 6;

// Colleagues' questions (transfers, file offers) stay open until the operator answers them.
// A colleague's program that sends them without end would open a window for each: with this
// many waiting, a new one is answered "no" at once, so its sender does not wait for it, and
// the operator is told.
inline constexpr std::size_t kMaxWaitingColleagueQuestions = 20;

// A popup about a visitor: it forgets itself on the visitor when it goes.
class CustomerPopupHandler : public PopupHandler
{
public:
    explicit CustomerPopupHandler(std::string visitorId) : m_visitorId(std::move(visitorId)) {}
    void OnClosed() override;
    const std::string& GetVisitorId() const { return m_visitorId; }

private:
    std::string m_visitorId;
};

// "Show" brings the visitor's row forward.
class NewCustomerPopupHandler final : public CustomerPopupHandler
{
public:
    using CustomerPopupHandler::CustomerPopupHandler;
    void OnResult(int buttonId) override;
};

// "Accept" takes the queued visitor, when the store still knows it.
class QueuePopupHandler final : public CustomerPopupHandler
{
public:
    using CustomerPopupHandler::CustomerPopupHandler;
    void OnResult(int buttonId) override;
};

// "Open" opens the visitor's chat.
class IncomingChatPopupHandler final : public CustomerPopupHandler
{
public:
    using CustomerPopupHandler::CustomerPopupHandler;
    void OnResult(int buttonId) override;
};

// "Show" brings up the callback requests.
class NewCallbackHandler final : public PopupHandler
{
public:
    explicit NewCallbackHandler(std::string callbackId) : m_callbackId(std::move(callbackId)) {}
    void OnResult(int buttonId) override;

private:
    std::string m_callbackId;
};

// Another operator asks to hand over a visitor or a call: "Yes" accepts, any other button
// declines; the answer goes back to that operator.
class TransferQuestion final : public PopupHandler
{
public:
    TransferQuestion(std::string askingRizerodId, std::string subject, bool isVisitor)
        : m_askingRizerodId(std::move(askingRizerodId)), m_subject(std::move(subject)),
          m_isVisitor(isVisitor)
    {
    }
    void OnResult(int buttonId) override;
    // Looks at the visitor asked about as the visitors list now has it. While the asking
    // operator chats with the visitor the question stands. Once the visitor left the site,
    // or the chat seen with the asking operator ended, went to another operator or came to
    // this one, no answer can hand it over: the open question closes unanswered, and unless
    // the chat came here the operator is told why.
    void Review();
    // Whether this asks the same as a question of these values.
    bool Asks(const std::string& askingRizerodId, const std::string& subject, bool isVisitor) const
    {
        return m_askingRizerodId == askingRizerodId && m_subject == subject &&
               m_isVisitor == isVisitor;
    }
    // Whether this asks about taking over that visitor.
    bool IsAbout(const std::string& visitorId) const
    {
        return m_isVisitor && m_subject == visitorId;
    }

private:
    std::string m_askingRizerodId;
    std::string m_subject; // the visitor id, or the call's text
    bool m_isVisitor;
    // The visitors list showed the visitor on chat with the asking operator since the
    // question came: a later change of that chat is one the question did not know of.
    bool m_chatSeen = false;
    // The operator's answer is under way (its box may be open): the question is answered,
    // whatever happens to the chat meanwhile.
    bool m_answered = false;
};

// A ringing call: "Yes" answers it, any other button hangs up; the ringing stops when the
// popup goes.
class IncomingCallHandler final : public PopupHandler
{
public:
    IncomingCallHandler(int callId, std::string remoteAddress, std::string rizerodId)
        : m_callId(callId), m_remoteAddress(std::move(remoteAddress)),
          m_rizerodId(std::move(rizerodId))
    {
    }
    void OnResult(int buttonId) override;
    void OnClosed() override;

private:
    int m_callId;
    std::string m_remoteAddress;
    std::string m_rizerodId;
};

// Another operator offers a file: "Yes" lets the operator choose where to save it and
// starts the download; the answer goes back to the sender either way.
class IncomingFileQuestion final : public PopupHandler
{
public:
    IncomingFileQuestion(std::string transferId, std::string fileName, std::string senderLogin,
                         std::int64_t fileSize)
        : m_transferId(std::move(transferId)), m_fileName(std::move(fileName)),
          m_senderLogin(std::move(senderLogin)), m_fileSize(fileSize)
    {
    }
    void OnResult(int buttonId) override;
    const std::string& GetTransferId() const { return m_transferId; }
    const std::string& GetSenderLogin() const { return m_senderLogin; }

private:
    std::string m_transferId;
    std::string m_fileName;
    std::string m_senderLogin;
    std::int64_t m_fileSize;
};

// Lets the operator choose where to save an offered file and starts its download; true when
// it was accepted. Without one the session's own save dialog and transfer take it.
using FileAcceptor = std::function<bool(const std::string& transferId, const std::string& fileName,
                                        std::int64_t size)>;
void SetFileAcceptor(FileAcceptor acceptor);

// The answer to an incoming call (true: answer, false: hang up). The telephony installs it.
using CallAnswerer = std::function<void(int callId, bool answer, const std::string& remote,
                                        const std::string& rizerodId)>;
void SetCallAnswerer(CallAnswerer answerer);

// Copies the event's sound and repeat time into the handler when both are set; with
// timeShown also the hide time (in milliseconds).
void ApplyNotifyInfo(PopupHandler& handler, const EventNotifyInfo& info, bool timeShown);

InfoPopup* ShowNewVisitorPopup(const std::string& visitorId);
InfoPopup* ShowLoggingVisitorPopup(const std::string& visitorId);
InfoPopup* ShowQueuedVisitorPopup(const std::string& visitorId);
InfoPopup* ShowIncomingChatPopup(const std::string& visitorId);
InfoPopup* ShowNewCallbackPopup(const std::string& callbackId, int waitingRequests);
// A visitor (isVisitor) or a call (the call's text as subject) handed over by an operator.
InfoPopup* ShowTransferQuestion(const std::string& askingRizerodId, const std::string& subject,
                                bool isVisitor);
// The visitor's state changed: its open transfer questions look at it again
// (TransferQuestion::Review).
void ReviewTransferQuestions(const std::string& visitorId);
InfoPopup* ShowIncomingCallPopup(int callId, const std::string& remoteAddress);
InfoPopup* ShowIncomingFilePopup(const std::string& senderLogin, const std::string& fileName,
                                 std::int64_t fileSize, const std::string& transferId);
// The "Dial" sound, when that event is enabled.
void PlayDialSound();

} // namespace vexlo
