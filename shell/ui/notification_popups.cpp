#include "shell/ui/notification_popups.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_manager.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/settings/notification_settings.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"
#include "shell/sounds.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/main_frame.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/callback_control.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/ui/visitor_popup.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"

#include <QPointer>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

// Titles and texts.
constexpr std::uint32_t kNewVisitorTitleId = 388;
constexpr std::uint32_t kLoggingVisitorTitleId = 389;
constexpr std::uint32_t kQueuedVisitorTitleId = 35396;
constexpr std::uint32_t kIncomingChatTitleId = 178;
constexpr std::uint32_t kCallbackTitleId = 34250;
constexpr std::uint32_t kCallbackTextId = 34251;
constexpr std::uint32_t kChatTransferTitleId = 35482;
constexpr std::uint32_t kChatTransferTextId = 35483;
constexpr std::uint32_t kCallTransferTitleId = 35488;
constexpr std::uint32_t kCallTransferTextId = 35489;
constexpr std::uint32_t kIncomingCallTitleId = 34952;
constexpr std::uint32_t kIncomingCallTextId = 34947;
constexpr std::uint32_t kIncomingFileTitleId = 32933;
constexpr std::uint32_t kIncomingFileTextId = 32918;
constexpr std::uint32_t kVisitorNickId = 35158;
// "The visitor was not taken: they are no longer waiting in the queue. ..."
constexpr std::uint32_t kVisitorNotQueuedTextId = 61692;
// "Your answer was not sent: you are not connected to the server, ..."
constexpr std::uint32_t kAnswerNotSentTextId = 61542;
// "No chat will come: the visitor left the site before you answered."
constexpr std::uint32_t kTransferVisitorLeftTextId = 61762;
// "No chat will come: another operator took the visitor's chat before you answered."
constexpr std::uint32_t kTransferChatElsewhereTextId = 61774;
// "Operator %1 no longer asks you to take visitor %2: ..." the visitor left the site, the
// chat ended, another operator took it.
constexpr std::uint32_t kQuestionEndedVisitorLeftTextId = 61771;
constexpr std::uint32_t kQuestionEndedChatEndedTextId = 61772;
constexpr std::uint32_t kQuestionEndedChatElsewhereTextId = 61773;
// "The file was not received: you are not connected to the server, ..."
constexpr std::uint32_t kFileNotReceivedTextId = 61543;
// "The document %1 will not be received: the connection to the server was lost while you
// chose where to save it. ..."
constexpr std::uint32_t kNotReceivedOfflineTextId = 61480;
// "Questions from colleagues were answered no for you: %1 of them already wait ..."
constexpr std::uint32_t kQuestionsRefusedTextId = 61575;
constexpr std::uint32_t kQuestionsRefusedTitleId = 61576;

// Icons.
constexpr int kVisitorIcon = 1061;
constexpr int kCallIcon = 2026;
constexpr int kFileIcon = 2043;
constexpr int kQuestionIcon = 6;

// The main view's callback tab.
constexpr int kCallbackViewTab = 33237;

FileAcceptor& InstalledFileAcceptor()
{
    static FileAcceptor acceptor;
    return acceptor;
}

CallAnswerer& InstalledCallAnswerer()
{
    static CallAnswerer answerer;
    return answerer;
}

// The nick of a registered visitor, else "Visitor".
std::string VisitorNick(const std::string& visitorId)
{
    if (ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(visitorId, false)) {
        std::string nick = visitor->GetProperty("nick");
        if (!nick.empty())
            return nick;
    }
    return LoadResString(kVisitorNickId);
}

// A name from outside amid a question's words: on one line, so that line breaks in it cannot
// break the question over lines of its own and push its end out of the popup, and in its own
// direction island.
std::string NameInQuestion(std::string_view name)
{
    return IsolateText(TextOnOneLine(name));
}

// Where the chat that a visitor transfer question asks about stands, as the visitors list
// has it.
enum class ChatAskedAbout {
    kUnknown,   // the list does not know the visitor, or not whose chat it is
    kWithAsker, // on chat with the asking operator, as when the question came
    kLeft,      // the visitor left the site
    kEnded,     // on no operator's chat any more (closed, browsing, back in the queue)
    kElsewhere, // on chat with another operator
    kHere,      // on chat with this operator
};

ChatAskedAbout ChatOfQuestion(const std::string& visitorId, const std::string& askingRizerodId)
{
    const ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(visitorId, false);
    if (!visitor)
        return ChatAskedAbout::kUnknown;
    switch (visitor->GetState()) {
    case kVisitorLeft:
        return ChatAskedAbout::kLeft;
    case kVisitorChatting:
    case kVisitorBusy: {
        // Whose chat it is: the server names its operator by the login, which is the asking
        // contact's own-network id. The state alone may lag behind the operator while a
        // visitor's record is being refreshed.
        const std::string& chatOperator = visitor->GetOperatorId();
        if (chatOperator.empty() || chatOperator == "$")
            return ChatAskedAbout::kUnknown;
        const std::string asker = GetRizerodStore().GetRizerodProperty(askingRizerodId, "ZENTRAVO");
        if (!asker.empty() && EqualsIgnoringAsciiCase(chatOperator, asker))
            return ChatAskedAbout::kWithAsker;
        return IsCurrentOperatorId(chatOperator) ? ChatAskedAbout::kHere
                                                 : ChatAskedAbout::kElsewhere;
    }
    case kVisitorSupervised:
        // Supervised by this operator: whose chat it is shows elsewhere.
        return ChatAskedAbout::kUnknown;
    default:
        return ChatAskedAbout::kEnded;
    }
}

// The setting of an event that always shows (a missing one counts as empty).
EventNotifyInfo NotifyInfoOf(const char* eventName)
{
    EventNotifyInfo info;
    GetEventNotifyInfo(eventName, info);
    return info;
}

// The visitor events: nothing when the event is off; the sound now unless the popup repeats
// it; the popup only with the popup flag.
InfoPopup* ShowVisitorEvent(const char* eventName, const std::string& visitorId,
                            std::unique_ptr<PopupHandler> handler, int buttonSet,
                            std::uint32_t titleId)
{
    EventNotifyInfo info;
    if (visitorId.empty() || !GetEventNotifyInfo(eventName, info) || !info.enabled)
        return nullptr;
    if (!info.showPopup || info.repeatTimer == 0)
        PlaySoundIfEnabled(info.soundPath, false);
    if (!info.showPopup)
        return nullptr;
    handler->SetButtonSet(buttonSet);
    handler->SetIcon(kVisitorIcon);
    handler->SetMarkup(true);
    // The visitor stays in the visitors list.
    handler->SetKeptInList(true);
    ApplyNotifyInfo(*handler, info, true);
    return ShowInfoPopup(std::move(handler), BuildVisitorPopupMarkup(visitorId),
                         LoadResString(titleId));
}

// Whether kMaxWaitingColleagueQuestions questions of colleagues wait open for the operator's
// answer.
bool TooManyQuestionsWaiting()
{
    std::size_t waiting = 0;
    for (const InfoPopup* popup : InfoPopup::GetPopups()) {
        const PopupHandler* handler = popup->GetHandler();
        if (popup->IsOpen() && (dynamic_cast<const TransferQuestion*>(handler) ||
                                dynamic_cast<const IncomingFileQuestion*>(handler)))
            ++waiting;
    }
    return waiting >= kMaxWaitingColleagueQuestions;
}

// A question past the bound: its sender hears "no" now rather than waiting for an answer
// that no window asks for, and the operator learns that questions were answered for them.
// One notice says it while it is up, however many follow.
void RefuseUnshownQuestion(const Command& answer)
{
    Log("A colleague's question was answered no: %zu questions wait for an answer already.",
        kMaxWaitingColleagueQuestions);
    if (!SendServerCommand(answer))
        Log("The answer to a colleague's question was not sent: the link is down.");
    static QPointer<InfoPopup> notice;
    if (notice && notice->IsOpen())
        return;
    auto handler = std::make_unique<PopupHandler>();
    handler->SetEndsWithSession(true);
    notice = ShowInfoPopup(
        std::move(handler),
        FormatResString(kQuestionsRefusedTextId, std::to_string(kMaxWaitingColleagueQuestions)),
        LoadResString(kQuestionsRefusedTitleId));
}

void TellNotSent(std::uint32_t textId)
{
    ShowMessageBoxById(textId, MB_OK, nullptr, kInformationHeadingId, true);
}

// Sends an answer to another operator. While the server link is down (the popup stays up
// while the link comes back) it reaches nobody: the colleague would wait for it, and the
// operator who answered hears that it did not go. Returns whether it went.
bool SendAnswer(const Command& command, std::uint32_t notSentTextId)
{
    if (SendServerCommand(command))
        return true;
    TellNotSent(notSentTextId);
    return false;
}

// The receive started for an accepted offer whose acceptance cannot reach its sender: it
// ends now rather than waiting for bytes that never come, and its window says so.
void StopAcceptedReceive(const std::string& transferId)
{
    if (const auto transfer = OperatorTransfers::Instance().Find(transferId, true))
        transfer->StopTransfer(false);
}

} // namespace

// --- handlers ----------------------------------------------------------------------------------

void CustomerPopupHandler::OnClosed()
{
    if (ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(m_visitorId, false))
        visitor->ForgetPopup(GetPopup());
}

void NewCustomerPopupHandler::OnResult(int buttonId)
{
    if (buttonId != kPopupButtonFirst)
        return;
    if (CMainFrame* frame = GetMainFrame())
        frame->ShowVisitor(&GetVisitorId());
}

void QueuePopupHandler::OnResult(int buttonId)
{
    if (buttonId != kPopupButtonFirst)
        return;
    // A visitor who left the queue meanwhile (left the site, taken by a colleague, back to
    // browsing) is not taken, and the operator who pressed "Accept" hears why.
    const ResourceRef<Visitor> visitor =
        VisitorsManager::Instance().FindVisitor(GetVisitorId(), false);
    if (!visitor || visitor->GetState() != kVisitorQueued) {
        ShowMessageBoxById(kVisitorNotQueuedTextId, MB_OK, nullptr, kInformationHeadingId, true);
        return;
    }
    // Taking is a request to the server: with the link down it reaches nobody, and the
    // operator would wait for a chat that never comes.
    if (!IsServerLinkUp()) {
        TellVisitorActionNotSent(nullptr);
        return;
    }
    if (!visitor->CanAccept()) {
        ShowMessageBoxById(kTakeNoRightTextId, MB_OK, nullptr, kInformationHeadingId, true);
        return;
    }
    // The link may end on its own thread between the look above and the send: told alike.
    if (!visitor->Accept())
        TellVisitorActionNotSent(nullptr);
}

void IncomingChatPopupHandler::OnResult(int buttonId)
{
    // The popup stays while the chat ends or goes to a colleague: "Open" then shows the
    // ended chat as it is rather than taking it up again.
    if (buttonId == kPopupButtonFirst)
        ChatManager::Instance().ShowVisitorChat(GetVisitorId());
}

void NewCallbackHandler::OnResult(int buttonId)
{
    if (buttonId != kPopupButtonFirst)
        return;
    CMainFrame* frame = GetMainFrame();
    if (!frame)
        return;
    frame->ShowMainWindowOrLogin(true);
    if (GetSessionContext().settings.GetBoolSetting("LiteMode"))
        frame->SetLiteMode(false, true);
    if (MainView* view = frame->GetMainView())
        view->ShowTab(kCallbackViewTab, true, true);
    if (CallbackControl* callbacks = FindCallbackControl())
        callbacks->SelectCallback(m_callbackId);
}

void TransferQuestion::OnResult(int buttonId)
{
    m_answered = true;
    const bool accepted = buttonId == kPopupButtonYes;
    // The visitor left the site, or another operator has the chat, since before the question
    // came (a later change closes the question): no chat can come of a "yes", so the
    // operator hears it rather than wait for one. The answer still goes as given: the
    // colleague's program drops it for a chat it no longer has, and a "no" there would read
    // as a refusal the operator never made.
    std::uint32_t noChatTextId = 0;
    if (accepted && m_isVisitor) {
        const ChatAskedAbout chat = ChatOfQuestion(m_subject, m_askingRizerodId);
        if (chat == ChatAskedAbout::kLeft)
            noChatTextId = kTransferVisitorLeftTextId;
        else if (chat == ChatAskedAbout::kElsewhere)
            noChatTextId = kTransferChatElsewhereTextId;
    }
    RizerodStore& rizerods = GetRizerodStore();
    const std::string recipient = rizerods.GetRizerodProperty(m_askingRizerodId, "ZENTRAVO");
    if (SendAnswer(
            CmdTransferAnswer(recipient, rizerods.GetMyId(), m_subject, m_isVisitor, accepted),
            kAnswerNotSentTextId) &&
        noChatTextId != 0)
        TellNotSent(noChatTextId);
}

void TransferQuestion::Review()
{
    if (!m_isVisitor || m_answered)
        return;
    const ChatAskedAbout chat = ChatOfQuestion(m_subject, m_askingRizerodId);
    if (chat == ChatAskedAbout::kWithAsker) {
        m_chatSeen = true;
        return;
    }
    InfoPopup* popup = GetPopup();
    if (!popup || !popup->IsOpen())
        return;
    // Without the chat seen with the asking operator, only the visitor's leaving is sure to
    // end what was asked: the list may not have shown that chat yet.
    std::uint32_t textId = 0;
    switch (chat) {
    case ChatAskedAbout::kLeft:
        textId = kQuestionEndedVisitorLeftTextId;
        break;
    case ChatAskedAbout::kEnded:
        textId = m_chatSeen ? kQuestionEndedChatEndedTextId : 0;
        break;
    case ChatAskedAbout::kElsewhere:
        textId = m_chatSeen ? kQuestionEndedChatElsewhereTextId : 0;
        break;
    case ChatAskedAbout::kHere:
        // The asking operator handed the chat over without waiting: its window opens.
        if (m_chatSeen) {
            Log("The transfer question about %s closes: the chat came here.", m_subject.c_str());
            popup->Discard();
        }
        return;
    default:
        return;
    }
    if (textId == 0)
        return;
    // The asking operator's program stopped waiting for the answer when the chat changed:
    // an answer sent now means nothing there, and the question must not outlive the chat it
    // asked about and take a "yes" for the visitor's next one.
    Log("The transfer question about %s closes unanswered: the chat it asked about changed.",
        m_subject.c_str());
    const std::string text = FormatResString2(
        textId, NameInQuestion(GetRizerodStore().GetDisplayName(m_askingRizerodId)),
        NameInQuestion(VisitorNick(m_subject)));
    popup->Discard();
    auto notice = std::make_unique<PopupHandler>();
    notice->SetEndsWithSession(true);
    ShowInfoPopup(std::move(notice), text, LoadResString(kChatTransferTitleId));
}

void IncomingCallHandler::OnResult(int buttonId)
{
    const bool answer = buttonId == kPopupButtonYes;
    if (const CallAnswerer& answerer = InstalledCallAnswerer()) {
        answerer(m_callId, answer, m_remoteAddress, m_rizerodId);
        return;
    }
    if (!answer && GetPhoneManager().GetCallId() == m_callId) {
        GetPhoneManager().HangUp();
        return;
    }
    Log("AnswerCall: %d", m_callId);
}

void IncomingCallHandler::OnClosed()
{
    // The ringing (a looping sound, the speaker melody) ends with the popup.
    StopSounds();
}

void IncomingFileQuestion::OnResult(int buttonId)
{
    // Copies: the save dialog's loop may end the session, which closes this popup.
    const std::string transferId = m_transferId;
    const std::string fileName = m_fileName;
    const std::string senderLogin = m_senderLogin;
    const std::int64_t fileSize = m_fileSize;
    bool accepted = false;
    if (buttonId == kPopupButtonYes) {
        // The sender sends only once the acceptance reached them: with the link down no
        // place to save is asked for a file that cannot come.
        if (!IsServerLinkUp()) {
            TellNotSent(kFileNotReceivedTextId);
            return;
        }
        if (const FileAcceptor& acceptor = InstalledFileAcceptor())
            accepted = acceptor(transferId, fileName, fileSize);
        else
            accepted = GetSessionContext().ChooseAndAcceptFile(transferId, fileName, fileSize);
        // The receive belongs to its sender: another colleague's offer under the same id is
        // then told apart from a repeat of this one.
        if (accepted) {
            if (const auto receive = OperatorTransfers::Instance().Find(transferId, true))
                receive->SetPeer(senderLogin);
        }
    }
    // The offer belonged to a session that ended meanwhile (the link went while the save
    // dialog was open, and may be back by now): nobody waits for its answer, and the sender
    // never sends. A receive started for it would only wait in vain.
    if (const InfoPopup* popup = GetPopup(); popup && popup->IsDiscarded()) {
        if (accepted) {
            StopAcceptedReceive(transferId);
            ShowMessageBox(FormatResString(kNotReceivedOfflineTextId,
                                           IsolateText(SafeOfferedFileName(fileName))),
                           MB_OK, nullptr);
        }
        return;
    }
    // Not taken while a file of that id is being received from the same colleague (they
    // repeated an offer accepted before): their end knows the id by the send of that file
    // alone, and a "no" would end it. The repeat goes unanswered; another colleague's offer
    // under the id hears its "no".
    if (!accepted && OperatorTransfers::Instance().IsReceivingFrom(transferId, senderLogin)) {
        Log("The answer to the repeated file offer %s is not sent: a file under that id is being "
            "received.",
            transferId.c_str());
        return;
    }
    if (SendServerCommand(CmdSendFileAnswer(senderLogin, fileName, transferId, accepted ? 1 : 0)))
        return;
    // The sender never learns that the file is awaited.
    if (accepted)
        StopAcceptedReceive(transferId);
    TellNotSent(accepted ? kFileNotReceivedTextId : kAnswerNotSentTextId);
}

void SetFileAcceptor(FileAcceptor acceptor)
{
    InstalledFileAcceptor() = std::move(acceptor);
}

void SetCallAnswerer(CallAnswerer answerer)
{
    InstalledCallAnswerer() = std::move(answerer);
}

// --- the events --------------------------------------------------------------------------------

void ApplyNotifyInfo(PopupHandler& handler, const EventNotifyInfo& info, bool timeShown)
{
    if (!info.soundPath.empty() && info.repeatTimer > 0)
        handler.SetSound(info.soundPath, info.repeatTimer);
    if (timeShown)
        handler.SetTimeShown(NotifySecondsToMs(info.hideTimer));
}

InfoPopup* ShowNewVisitorPopup(const std::string& visitorId)
{
    return ShowVisitorEvent("NewWebClient", visitorId,
                            std::make_unique<NewCustomerPopupHandler>(visitorId),
                            kPopupButtonsShowClose, kNewVisitorTitleId);
}

InfoPopup* ShowLoggingVisitorPopup(const std::string& visitorId)
{
    return ShowVisitorEvent("LoggingWebClient", visitorId,
                            std::make_unique<NewCustomerPopupHandler>(visitorId),
                            kPopupButtonsShowClose, kLoggingVisitorTitleId);
}

InfoPopup* ShowQueuedVisitorPopup(const std::string& visitorId)
{
    // Only an operator who may pick visitors gets "Accept"; the others can look at the
    // visitor.
    if (GetRightsManager().HasRight("APPLICATION_OBJ_CHAT_SELECTION"))
        return ShowVisitorEvent("QueuedVisitor", visitorId,
                                std::make_unique<QueuePopupHandler>(visitorId),
                                kPopupButtonsAcceptClose, kQueuedVisitorTitleId);
    return ShowVisitorEvent("QueuedVisitor", visitorId,
                            std::make_unique<NewCustomerPopupHandler>(visitorId),
                            kPopupButtonsShowClose, kQueuedVisitorTitleId);
}

InfoPopup* ShowIncomingChatPopup(const std::string& visitorId)
{
    return ShowVisitorEvent("IncomingChat", visitorId,
                            std::make_unique<IncomingChatPopupHandler>(visitorId),
                            kPopupButtonsOpenClose, kIncomingChatTitleId);
}

InfoPopup* ShowNewCallbackPopup(const std::string& callbackId, int waitingRequests)
{
    EventNotifyInfo info;
    if (callbackId.empty() || !GetEventNotifyInfo("NewCallback", info) || !info.enabled)
        return nullptr;
    if (!info.showPopup || info.repeatTimer == 0)
        PlaySoundIfEnabled(info.soundPath, false);
    if (!info.showPopup)
        return nullptr;
    auto handler = std::make_unique<NewCallbackHandler>(callbackId);
    handler->SetButtonSet(kPopupButtonsShowClose);
    handler->SetIcon(kCallIcon);
    // The request stays in the callback list, which the session's end empties: "Show" would
    // then look for a request that is gone, over the login.
    handler->SetKeptInList(true);
    handler->SetEndsWithSession(true);
    ApplyNotifyInfo(*handler, info, true);
    return ShowInfoPopup(std::move(handler),
                         FormatResString(kCallbackTextId, std::to_string(waitingRequests)),
                         LoadResString(kCallbackTitleId));
}

InfoPopup* ShowTransferQuestion(const std::string& askingRizerodId, const std::string& subject,
                                bool isVisitor)
{
    if (askingRizerodId.empty() || subject.empty())
        return nullptr;
    // The colleague asks again while the question is still open: it is one question, asked
    // once. A second window would take a second answer, and a "no" sent for the repeat
    // because too many questions wait would end what the open one still asks.
    for (InfoPopup* popup : InfoPopup::GetPopups()) {
        const auto* asked = dynamic_cast<const TransferQuestion*>(popup->GetHandler());
        if (popup->IsOpen() && asked && asked->Asks(askingRizerodId, subject, isVisitor)) {
            Log("The transfer question about %s came again: it is open.", subject.c_str());
            return popup;
        }
    }
    if (TooManyQuestionsWaiting()) {
        RizerodStore& rizerods = GetRizerodStore();
        RefuseUnshownQuestion(
            CmdTransferAnswer(rizerods.GetRizerodProperty(askingRizerodId, "ZENTRAVO"),
                              rizerods.GetMyId(), subject, isVisitor, false));
        return nullptr;
    }
    const EventNotifyInfo info = NotifyInfoOf(isVisitor ? "VisitorTransfer" : "CallTransfer");
    if (info.repeatTimer == 0)
        PlaySoundIfEnabled(info.soundPath, false);
    const std::string askingName = GetRizerodStore().GetDisplayName(askingRizerodId);
    std::string text;
    std::string title;
    if (isVisitor) {
        text = FormatResString2(kChatTransferTextId, NameInQuestion(askingName),
                                NameInQuestion(VisitorNick(subject)));
        title = LoadResString(kChatTransferTitleId);
    } else {
        text = FormatResString2(kCallTransferTextId, NameInQuestion(askingName),
                                NameInQuestion(subject));
        title = LoadResString(kCallTransferTitleId);
    }
    auto handler = std::make_unique<TransferQuestion>(askingRizerodId, subject, isVisitor);
    // Notes whether the asking operator is seen on chat with the visitor now.
    handler->Review();
    handler->SetEndsWithSession(true);
    handler->SetButtonSet(kPopupButtonsYesNo);
    handler->SetIcon(kQuestionIcon);
    ApplyNotifyInfo(*handler, info, false);
    return ShowInfoPopup(std::move(handler), text, title);
}

void ReviewTransferQuestions(const std::string& visitorId)
{
    // Collected first: a review closes its popup and may open a notice.
    std::vector<TransferQuestion*> questions;
    for (InfoPopup* popup : InfoPopup::GetPopups()) {
        auto* question = dynamic_cast<TransferQuestion*>(popup->GetHandler());
        if (popup->IsOpen() && question && question->IsAbout(visitorId))
            questions.push_back(question);
    }
    for (TransferQuestion* question : questions)
        question->Review();
}

InfoPopup* ShowIncomingCallPopup(int callId, const std::string& remoteAddress)
{
    const EventNotifyInfo info = NotifyInfoOf("IncomingCall");
    // Without a repeat time the ring loops until the popup goes.
    if (info.repeatTimer == 0)
        PlaySoundIfEnabled(info.soundPath, true);
    auto handler = std::make_unique<IncomingCallHandler>(callId, remoteAddress, std::string());
    handler->SetButtonSet(kPopupButtonsYesNo);
    handler->SetIcon(kCallIcon);
    ApplyNotifyInfo(*handler, info, false);
    return ShowInfoPopup(std::move(handler),
                         FormatResString(kIncomingCallTextId, NameInQuestion(remoteAddress)),
                         LoadResString(kIncomingCallTitleId));
}

InfoPopup* ShowIncomingFilePopup(const std::string& senderLogin, const std::string& fileName,
                                 std::int64_t fileSize, const std::string& transferId)
{
    if (senderLogin.empty() || fileName.empty() || transferId.empty())
        return nullptr;
    // The same colleague offers the same file again while its question is still open: it is
    // one offer, asked once. A second window would take a second answer (a "no" there, or
    // one sent because too many questions wait, ends the send the open one would accept).
    for (InfoPopup* popup : InfoPopup::GetPopups()) {
        const auto* asked = dynamic_cast<const IncomingFileQuestion*>(popup->GetHandler());
        if (popup->IsOpen() && asked && asked->GetTransferId() == transferId &&
            EqualsIgnoringAsciiCase(asked->GetSenderLogin(), senderLogin)) {
            Log("The file offer %s of %s came again: its question is open.", transferId.c_str(),
                senderLogin.c_str());
            return popup;
        }
    }
    if (TooManyQuestionsWaiting()) {
        RefuseUnshownQuestion(CmdSendFileAnswer(senderLogin, fileName, transferId, 0));
        return nullptr;
    }
    const EventNotifyInfo info = NotifyInfoOf("FileTransfer");
    if (info.repeatTimer == 0)
        PlaySoundIfEnabled(info.soundPath, false);
    RizerodStore& rizerods = GetRizerodStore();
    std::string sender = senderLogin;
    const std::string senderId = rizerods.FindRizerodByProperty("ZENTRAVO", senderLogin, false);
    if (!senderId.empty()) {
        std::string name = rizerods.GetDisplayName(senderId);
        if (!name.empty())
            sender = std::move(name);
    }
    auto handler =
        std::make_unique<IncomingFileQuestion>(transferId, fileName, senderLogin, fileSize);
    handler->SetEndsWithSession(true);
    handler->SetButtonSet(kPopupButtonsYesNo);
    handler->SetIcon(kFileIcon);
    ApplyNotifyInfo(*handler, info, false);
    return ShowInfoPopup(
        std::move(handler),
        FormatResString2(kIncomingFileTextId, NameInQuestion(sender), NameInQuestion(fileName)),
        LoadResString(kIncomingFileTitleId));
}

void PlayDialSound()
{
    EventNotifyInfo info;
    if (GetEventNotifyInfo("Dial", info) && info.enabled)
        PlaySoundIfEnabled(info.soundPath, false);
}

} // namespace vexlo
