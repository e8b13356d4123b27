/*
 * Builds the window of one conversation, stacking a profile card above a splitter that holds the
 * message view and the input pane, and ties it to its chat window object. Calls from the chat
 * object pass through the view methods to these three children, while card clicks, timer ticks and
 * the end of the window go back to it. The children must exist before the window registers as the
 * view, since the view methods use them unchecked. Commands from the right-click menu take another
 * path, through the router of the frame that holds the chat.
 */
#include "conversations/ui/chat_dlg_window.h"

#include "administration/rights_manager.h"
#include "controls/markup/markup_button.h"
#include "controls/markup/markup_text.h"
#include "conversations/ui/chat_cards.h"
#include "conversations/ui/chat_frame_window.h"
#include "conversations/ui/drop_target.h"
#include "conversations/ui/chat_pane.h"
#include "server/session_context.h"
#include "conversations/ui/html_chat_dlg.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/menu_view.h"
#include "visitors/visitors_manager.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

namespace vexlo {

ChatProfile::ChatProfile(ChatDlg* owner, QWidget* parent) : MarkupStatic(parent), m_owner(owner)
{
    setObjectName(QStringLiteral("chatProfile"));
}

// The conference test comes first because a conference may carry a visitor id too, which would
// otherwise draw it as a plain visitor chat. What is neither conference nor visitor is drawn as a
// contact, from the first member alone.
std::string ChatProfile::BuildMarkup(const ChatDlg& owner)
{
    const bool expanded = owner.IsProfileExpanded();
    const std::string visitor = owner.GetRizerodId();
    if (owner.IsConference()) {
        return expanded ? BuildConferenceCardMarkup(visitor, owner.GetMembers())
                        : BuildConferenceHeaderMarkup(owner.GetMembers(), visitor);
    }
    if (!visitor.empty())
        return expanded ? BuildVisitorCardMarkup(visitor) : BuildVisitorHeaderMarkup(visitor);
    // A chat without members yet yields an empty id here instead of an index past the end.
    const std::string first = owner.GetMembers().empty() ? std::string() : owner.GetMembers()[0];
    const bool ownNetwork = owner.GetProtocol() == "ZENTRAVO";
    const RightsManager& rights = GetRightsManager();
    // Protocol and right must both hold: on any protocol but "ZENTRAVO" the invite and file flags
    // are false whatever rights the operator has.
    const bool invite = ownNetwork && rights.HasRight("APPLICATION_OBJ_CREATE_CONFERENCE");
    const bool files = ownNetwork && rights.HasRight("APPLICATION_OBJ_SEND_FILE");
    return expanded ? BuildRizerodCardMarkup(first, owner.IsPrivate(), invite, files)
                    : BuildRizerodButtonsMarkup(first, owner.IsPrivate(), invite, files);
}

void ChatProfile::Refresh()
{
    if (!m_owner)
        return;
    // The fixed height and the markup follow the same expanded flag, so both are renewed together;
    // changing only one would leave a full card cut to 50 pixels or a bar in a space of 156.
    const int height = m_owner->IsProfileExpanded() ? kExpandedHeight : kCollapsedHeight;
    setFixedHeight(height);
    SetMarkup(BuildMarkup(*m_owner));
}

void ChatProfile::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_owner) {
        m_owner->ToggleProfile();
        return;
    }
    MarkupStatic::mouseDoubleClickEvent(event);
}

ChatDlgWindow::ChatDlgWindow(ChatDlg* dlg, QWidget* parent) : QWidget(parent), m_dlg(dlg)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    m_profile = new ChatProfile(dlg, this);
    // Only the value 1 starts the card expanded; 0 or 2 gives the bar. This overwrites the state
    // the chat had before, each time a window is made for it.
    if (dlg)
        dlg->SetProfileExpanded(GetSessionContext().settings.GetIntSetting("ShowChatProfile") == 1);
    platform::ui::SetDlgCtrlID(m_profile, kProfilePane);
    layout->addWidget(m_profile);
    // Files dropped on the card go to the chat's members.
    new DropTarget(MakeChatDragTarget(dlg, this), m_profile);
    // The card's buttons (by name) and links (by target) are the chat window's commands.
    for (const auto* event : {&kButtonClickEvent, &kHyperlinkClickEvent}) {
        // The kind of event is copied into the handler, as the loop variable is gone when a click
        // arrives.
        const bool button = event == &kButtonClickEvent;
        m_profile->GetMarkupContext().AddHandler(
            *event, [this, button](MarkupElement& sender, MarkupEventArgs& args) {
                // An element without a tag names no command, so its click stays unhandled for
                // others.
                if (args.handled || !m_dlg || !sender.HasTag())
                    return;
                args.handled = true;
                m_dlg->OnMarkupClick(button, sender.GetTag());
            });
    }

    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_view = new HtmlChatDlg(dlg, dlg && dlg->IsConference(), splitter);
    platform::ui::SetDlgCtrlID(m_view, kMessagePane);
    m_pane = new ChatPane(dlg, splitter);
    platform::ui::SetDlgCtrlID(m_pane, kInputPane);
    splitter->addWidget(m_view);
    splitter->addWidget(m_pane);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    // QSplitter treats these as shares of the height there is: at 900 pixels the messages get
    // about 680 and the input about 220.
    splitter->setSizes({340, 110});
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);
    setFocusProxy(m_pane->GetInput());

    if (m_dlg) {
        m_dlg->SetView(this);
        // Runs after SetView so that the chat can already reach this window as its view while it
        // sets itself up.
        m_dlg->OnInitDialog();
        m_typingClock.setInterval(ChatDlg::kTypingTimerMs);
        connect(&m_typingClock, &QTimer::timeout, this, [this] {
            if (m_dlg)
                m_dlg->OnTimer(ChatDlg::kTypingTimer);
        });
        m_typingClock.start();
    }
}

ChatDlgWindow::~ChatDlgWindow()
{
    DestroyMessagePopup();
    // A chat that has since been given another view, or none, must not be told that its window
    // ended. The chat object is read here, so it has to outlive this window.
    if (m_dlg && m_dlg->GetView() == this)
        m_dlg->OnDestroy();
}

void ChatDlgWindow::AddMessage(const std::string& stamp, int style, bool scroll, bool inFront,
                               const std::string& author, const std::string& text)
{
    m_view->AddMessage(QString::fromStdString(stamp), style, scroll, inFront,
                       QString::fromStdString(author), QString::fromStdString(text));
}

void ChatDlgWindow::AddInfoLine(const std::string& stamp, const std::string& text)
{
    m_view->AddInfoLine(QString::fromStdString(stamp), QString::fromStdString(text));
}

void ChatDlgWindow::ShowVisitorDetails(const std::string& visitorId)
{
    // An id that finds no visitor leaves the message view as it is.
    if (const ResourceRef<Visitor> visitor =
            VisitorsManager::Instance().FindVisitor(visitorId, false))
        m_view->ShowVisitorDetails(*visitor);
}

void ChatDlgWindow::RenderTranscript()
{
    m_view->RenderTranscript();
}

std::string ChatDlgWindow::GetInputText() const
{
    return m_pane->GetText();
}

void ChatDlgWindow::SetInputText(const std::string& text)
{
    m_pane->SetText(text);
}

void ChatDlgWindow::EnableInput(bool on)
{
    m_pane->EnableInput(on);
}

void ChatDlgWindow::SetChatBar(const ChatBarInfo& info)
{
    m_pane->SetChatBar(info);
}

bool ChatDlgWindow::IsVisible() const
{
    // Qt also reports false when a parent is hidden, so a chat in a background tab or in a closed
    // frame counts as not visible.
    return isVisible();
}

void ChatDlgWindow::Hide()
{
    hide();
    // A closed chat stays hidden until it is opened again (or never): its page is let go
    // until then, so that closed chats do not each hold a renderer process.
    m_view->DiscardPage();
}

void ChatDlgWindow::ShowMessagePopup(const std::string& from, const std::string& protocol,
                                     const std::string& text)
{
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function.
    vexlo::ShowMessagePopup(*this, from, protocol, text);
}

void ChatDlgWindow::DestroyMessagePopup()
{
    if (MessagePopup* popup = m_popup) {
        // The slot is emptied before the delete, so that anything asking for the popup during its
        // destruction finds none and cannot delete it twice.
        m_popup = nullptr;
        delete popup;
    }
}

void ChatDlgWindow::RefreshProfile()
{
    m_profile->Refresh();
}

void ChatDlgWindow::ApplyChatFont()
{
    m_view->ApplyFont();
    m_pane->GetInput()->ApplyChatFont();
}

std::string ChatDlgWindow::GetChatVisitorId() const
{
    return m_dlg ? m_dlg->GetRizerodId() : std::string();
}

std::string ChatDlgWindow::GetChatConferenceId() const
{
    // Empty for a chat that is no conference, even if it has a group id.
    return m_dlg && m_dlg->IsConference() ? m_dlg->GetGroupId() : std::string();
}

void ChatDlgWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window made while hidden (a line in a background tab) builds its card when it shows.
    m_profile->Refresh();
}

void ChatDlgWindow::focusInEvent(QFocusEvent* event)
{
    DestroyMessagePopup();
    QWidget::focusInEvent(event);
    m_pane->GetInput()->setFocus();
}

void ChatDlgWindow::ShowViewContextMenu(const QPoint& screen)
{
    struct Item
    {
        int command;
        const char* text;
        bool enabled;
    };
    // The numbers must match the ones the frame's router handles, such as 57632 for clearing and
    // 57636 for finding. In the texts "&" marks the access key and the tab sets off the shortcut.
    static constexpr Item kItems[] = {{57635, "Cu&t", false},
                                      {57634, "&Copy", true},
                                      {57637, "&Paste", false},
                                      {57642, "Select &All\tCtrl+A", true},
                                      {57632, "C&lear Chat Window", true},
                                      {57636, "&Find", true}};
    // On the heap and watched: this window closes while the menu is open (a sign-out, the
    // chat ended by the server) and takes the menu with it; nothing is chosen then.
    auto* menu = new QMenu(this);
    for (const Item& item : kItems) {
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.command);
        action->setEnabled(item.enabled);
    }
    const QPointer<ChatDlgWindow> self = this;
    const int command = platform::ui::ExecOwnedMenu(menu, screen);
    // Must precede any use of a member, since m_dlg went with the window.
    if (!self)
        return;
    // The frame is looked up after the menu closes, because the chat may have moved to another
    // frame meanwhile. Without a frame the choice is dropped.
    auto* frame = m_dlg ? dynamic_cast<ChatFrameWindow*>(m_dlg->GetFrame()) : nullptr;
    if (command != 0 && frame)
        frame->GetRouter().Invoke(command);
}

} // namespace vexlo
