/*
 * Opens, reuses and closes the chat-history windows of contacts and visitors. The free functions
 * first look for an open window with the same id and parent, and otherwise make one, fill it and
 * bring it to the front. Filling sets the stored id, the title and the label, then hands a contact
 * record to the page, which starts the search by itself. That stored id is what later calls match
 * on, so each fill has to set it. All windows share one stored placement.
 */
#include "conversations/ui/history_dlg.h"

#include "contacts/rizerod_store.h"
#include "conversations/ui/history_page.h"
#include "core/product_info.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"
#include "server/session_context.h"
#include "platform/ui/icons.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexlo {

CHistoryDlg::CHistoryDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CHistoryDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    const QIcon icon = platform::ui::LoadIconById(GetProductIcon());
    if (!icon.isNull())
        setWindowIcon(icon);
    auto* layout = new QVBoxLayout(this);
    // The header strip spans the top; the page lies below it, above "Close".
    layout->setContentsMargins(2, kHeaderHeight + 2, 2, 6);
    m_client = platform::ui::NewPlainLabel(this);
    m_client->setTextFormat(Qt::PlainText);
    layout->addWidget(m_client);
    m_page = new HistoryPage(this);
    layout->addWidget(m_page, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // "Close" has the reject role in a button box, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    // Enter belongs to the page's search box, never to "Close".
    for (QAbstractButton* button : buttons->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setAutoDefault(false);
    }
    layout->addWidget(buttons);
    CreateHeaderStrip(*this, m_header, LoadResString(kHeaderText), kHeaderPicture);
    // This size holds when no placement is stored or restoreGeometry cannot read the stored one.
    resize(640, 520);
    const std::vector<std::uint8_t> placement =
        GetSessionContext().settings.GetRegistry().GetBinary(kPlacementKey, kPlacementEntry);
    if (!placement.empty())
        restoreGeometry(QByteArray(reinterpret_cast<const char*>(placement.data()),
                                   static_cast<qsizetype>(placement.size())));
}

CHistoryDlg::~CHistoryDlg()
{
    // Saved here, not on a button, so every way of destroying the window keeps its place. With
    // several windows open, the last one destroyed decides where the next one appears.
    const QByteArray geometry = saveGeometry();
    GetSessionContext().settings.GetRegistry().SetBinary(
        kPlacementKey, kPlacementEntry,
        std::vector<std::uint8_t>(geometry.begin(), geometry.end()));
}

// Defined here because turning the page into a QWidget needs its full class, which the header only
// declares.
QWidget* CHistoryDlg::GetList() const
{
    return m_page;
}

void CHistoryDlg::showEvent(QShowEvent* event)
{
    // The stored place may be on a display that is gone or at a larger resolution; Qt brings
    // back only a window wholly off its screen, and keeps its size.
    QDialog::showEvent(event);
    platform::ui::KeepOnScreen(*this);
}

void CHistoryDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The layout only leaves a margin for the strip and does not manage it, so each resize has to
    // place it again.
    m_header.Reposition();
}

void CHistoryDlg::ShowClientHistory(const std::string& clientId, const std::string& nick)
{
    m_clientId = clientId;
    const std::string& name = nick.empty() ? clientId : nick;
    // A name's right-to-left override stays inside its own island.
    platform::ui::SetPlainWindowTitle(
        this, QString::fromStdString(FormatResString(kTitleText, IsolateText(name))));
    // Nick "Ann" with id "v17" gives "Ann (v17)"; without a nick, or with one equal to the id, it
    // gives just "v17". Name and id are isolated separately, so that a direction mark in one
    // cannot reorder the brackets or the other.
    m_client->setText(QString::fromStdString(name == clientId ? IsolateText(clientId)
                                                              : IsolateText(name) + " (" +
                                                                    IsolateText(clientId) + ")"));

    // A visitor is searched as a contact whose own-network id is the client id.
    const RizerodStore& store = GetRizerodStore();
    Rizerod visitor(clientId, {}, false);
    for (const auto& [property, value] :
         {std::pair<const char*, std::string>{"ZENTRAVO", clientId}, {"nick", nick}}) {
        Property field;
        // A property the store knows is set under its key, an unknown one under the plain name.
        visitor.SetProperty(store.FindPropertyByName(&field, property) ? field.key : property,
                            value);
    }
    // Comes last: the page clears its old results and searches at once, so the record must be
    // complete by now.
    m_page->SetRizerod(visitor, nullptr);
}

void CHistoryDlg::ShowRizerodHistory(const Rizerod& contact)
{
    m_clientId = contact.GetId();
    const std::string name = GetRizerodStore().GetDisplayName(contact.GetId());
    platform::ui::SetPlainWindowTitle(
        this, QString::fromStdString(FormatResString(kTitleText, IsolateText(name))));
    m_client->setText(QString::fromStdString(IsolateText(name)));
    m_page->SetRizerod(contact, nullptr);
}

namespace {

// Finds the window by id and parent, so the same id under another parent gets a window of its own.
// A dialog counts as top-level even with a parent. The window found keeps its title and results;
// nothing is searched again.
CHistoryDlg* RaiseOpenWindow(const std::string& id, QWidget* parent)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* open = qobject_cast<CHistoryDlg*>(window);
        if (open && open->GetClientId() == id && open->parentWidget() == parent) {
            open->show();
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    return nullptr;
}

CHistoryDlg* Present(CHistoryDlg* window)
{
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace

CHistoryDlg* ShowRizerodHistory(const std::string& rizerodId, QWidget* parent)
{
    // Looked up before any open window, so an id no longer in the store gives null even while its
    // window is open.
    const Rizerod* contact = GetRizerodStore().FindRizerod(rizerodId);
    if (!contact)
        return nullptr;
    if (CHistoryDlg* open = RaiseOpenWindow(rizerodId, parent))
        return open;
    // The window deletes itself on closing, so the returned pointer is valid only until then.
    auto* window = new CHistoryDlg(parent);
    window->ShowRizerodHistory(*contact);
    return Present(window);
}

CHistoryDlg* ShowVisitorHistory(const std::string& visitorId, const std::string& nick,
                                QWidget* parent)
{
    if (visitorId.empty())
        return nullptr;
    if (CHistoryDlg* open = RaiseOpenWindow(visitorId, parent))
        return open;
    auto* window = new CHistoryDlg(parent);
    window->ShowClientHistory(visitorId, nick);
    return Present(window);
}

void CloseHistoryWindows()
{
    // A closed window goes a moment later: the list stays valid while it is walked.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* history = qobject_cast<CHistoryDlg*>(window))
            history->close();
    }
}

} // namespace vexlo
