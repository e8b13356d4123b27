#include "conversations/ui/history_page.h"

#include "administration/rights_manager.h"
#include "contacts/ui/rizerod_dlg.h"
#include "contacts/ui/rizerod_pages.h"
#include "controls/abstract_list.h"
#include "controls/owned_dialog.h"
#include "controls/report_control.h"
#include "controls/report_items.h"
#include "controls/report_paint_manager.h"
#include "conversations/ui/chat_pane.h"
#include "core/durable_file.h"
#include "core/host_window.h"
#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "platform/registry/registry.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"
#include "platform/ui/status_bar.h"
#include "platform/win/message.h"
#include "server/session_context.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace vexlo {
namespace {

constexpr std::uint32_t kSearchForLabelTextId = 61839; // "Search for:"

constexpr std::uint32_t kFindClickText = 34895; // "Click 'Find' button to download ..."
constexpr std::uint32_t kSearchingText = 34506; // "Searching..."
constexpr std::uint32_t kNoItemsText = 92;
constexpr std::uint32_t kArchiveUnreadableText = 61556;
// "The server's chat history could not be searched: ..."
constexpr std::uint32_t kServerSearchFailedText = 61541;
// "Some lines of your private chats could not be read back ... kept in %1 ..."
constexpr std::uint32_t kUnreadLinesText = 61611;
// "The last lines of your private chats could not be moved into the chat archive ... %1 ..."
constexpr std::uint32_t kWaitingLinesText = 61711;
// "This chat is no longer in the chat history on this computer: ... cleared ..."
constexpr std::uint32_t kLocalChatClearedText = 61608;
constexpr std::uint32_t kHistoryTitleText = 475; // "Chat History"
constexpr std::uint32_t kMenuBarTitleText = 461; // "Menu Bar"
constexpr int kWindowIconId = 2036;
constexpr const char* kBarLayoutValue = "State";
constexpr const char* kAllHistoryRight = "HISTORY_VIEW_ALL_HISTORY";
constexpr const char* kPreviewSetting = "ShowChatHistoryPreview";

QString Res(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string ItemText(const ReportRecord* record, int index)
{
    const ReportRecordItem* item = record ? record->GetItem(index) : nullptr;
    return item ? item->GetCaption().toStdString() : std::string();
}

bool HasItems(const ReportRecord* record, int count)
{
    return record && record->GetItemCount() >= count && record->GetItem(0) && record->GetItem(2) &&
           record->GetItem(4);
}

// The row's chat came from the server, whose clock its stamps follow; the local archive's
// follow this machine's.
bool HasServerStamps(const ReportRecord* record)
{
    const ReportRecordItem* network = record ? record->GetItem(HistoryPage::kNetworkItem) : nullptr;
    return !network || network->GetIconIndex() != kLocalArchiveCode;
}

std::vector<QPixmap> NetworkIcons()
{
    platform::ui::EnsureIconTheme();
    // By network code: own network, local archive, then the outside networks.
    static const char* const kNames[] = {"user-available", "drive-harddisk", "network-workgroup",
                                         "im-icq",         "im-msn",         "im-aim"};
    std::vector<QPixmap> images;
    for (const char* name : kNames) {
        QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
        if (icon.isNull())
            icon = QIcon::fromTheme(QStringLiteral("user-available"));
        images.push_back(icon.pixmap(16, 16));
    }
    return images;
}

std::string ChooseTranscriptFile(QWidget* owner, const QString& proposed)
{
    // The transcript window may close while the dialog is open (a sign-out) and takes the
    // dialog with it: nothing is chosen then.
    OwnedDialog dialog(new QFileDialog(owner, {}, proposed, QStringLiteral("Text (*.txt)")));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.Run() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::string();
    return dialog->selectedFiles().front().toStdString();
}

ChatHistoryDlg::SaveFileChooser& SaveChooser()
{
    static ChatHistoryDlg::SaveFileChooser chooser = &ChooseTranscriptFile;
    return chooser;
}

} // namespace

// --- HistoryPage ------------------------------------------------------------------------------

HistoryPage::HistoryPage(QWidget* parent) : QWidget(parent), m_search(this)
{
    setObjectName(QStringLiteral("HistoryPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);

    auto* bar = new QHBoxLayout;
    bar->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kSearchForLabelTextId)), this));
    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("search"));
    // Far beyond any words an operator looks for, and far below what the archive's query
    // takes as a pattern: a longer text would be reported as an archive that cannot be read.
    m_searchEdit->setMaxLength(kMaxSearchChars);
    bar->addWidget(m_searchEdit, 1);
    m_find = new QPushButton(QStringLiteral("Find"), this);
    m_find->setObjectName(QStringLiteral("find"));
    // Enter in the search box searches; it must not also press a button of the host dialog.
    m_find->setAutoDefault(false);
    bar->addWidget(m_find);
    m_onlyWithMe = new QCheckBox(QStringLiteral("Show only chats with me"), this);
    m_onlyWithMe->setObjectName(QStringLiteral("only_with_me"));
    bar->addWidget(m_onlyWithMe);
    layout->addLayout(bar);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_report = new ReportControl(m_splitter);
    m_report->setObjectName(QStringLiteral("history_report"));
    m_report->SetPaintManager(std::make_unique<ReportPaintManager>());
    m_report->SetImageList(NetworkIcons());
    m_preview = new RichEdit(m_splitter);
    m_preview->setObjectName(QStringLiteral("history_preview"));
    m_preview->SetEditable(false);
    m_preview->ApplyChatFont();
    m_splitter->addWidget(m_report);
    m_splitter->addWidget(m_preview);
    m_splitter->setStretchFactor(0, 2);
    m_splitter->setStretchFactor(1, 1);
    layout->addWidget(m_splitter, 1);

    m_nextLink = platform::ui::NewPlainLabel(this);
    m_nextLink->setObjectName(QStringLiteral("next_chats"));
    m_nextLink->setText(QStringLiteral("<a href=\"next\">%1</a>").arg(Res(kNextLinkId)));
    m_nextLink->setTextFormat(Qt::RichText);
    // Reached by Tab and followed with Enter too: the older chats are not for the mouse alone.
    m_nextLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_nextLink->setAlignment(Qt::AlignRight);
    m_nextLink->setEnabled(false);
    m_nextLink->hide();
    layout->addWidget(m_nextLink);

    connect(m_find, &QPushButton::clicked, this, [this] { OnFind(); });
    connect(m_searchEdit, &QLineEdit::returnPressed, this, [this] { OnFind(); });
    connect(m_onlyWithMe, &QCheckBox::clicked, this, [this] { OnFind(); });
    connect(m_nextLink, &QLabel::linkActivated, this, [this] { ShowNextPage(); });
    connect(m_report, &ReportControl::itemDblClicked, this,
            [this](const ReportItemNotify& notify) { OpenChat(notify.row); });
    connect(m_report, &ReportControl::itemRClicked, this,
            [this](const ReportItemNotify& notify) { ShowRowMenu(notify.row, notify.point); });
    connect(m_report, &ReportControl::reportSelectionChanged, this, [this] { RefreshPreview(); });

    m_preview->setVisible(GetSessionContext().settings.GetBoolSetting(kPreviewSetting));
    m_onlyWithMe->setVisible(GetRightsManager().HasRight(kAllHistoryRight));
    m_onlyWithMe->setChecked(false);
    CreateColumns();
}

HistoryPage::~HistoryPage()
{
    m_search.SetOwner(nullptr);
    if (ChatHistoryDlg* window = m_transcriptWindow) {
        window->DetachOwner();
        window->close();
    }
}

bool HistoryPage::IsPreviewShown() const
{
    return !m_preview->isHidden();
}

void HistoryPage::CreateColumns()
{
    m_report->RemoveAllColumns();
    m_report->ClearSortOrder();
    m_report->ClearGroupsOrder();
    struct ColumnInfo
    {
        int index;
        QString caption;
        int width;
    };
    const ColumnInfo columns[] = {
        {kTranscriptItem, {}, 100},      {kNetworkItem, {}, 23},
        {kDateItem, Res(81), 150},       {kChatItem, Res(82), 230},
        {kMembersItem, Res(97), 200},    {kConferenceItem, Res(35133), 100},
        {kVisitorItem, Res(35537), 200},
    };
    for (const ColumnInfo& info : columns) {
        auto* column = m_report->AddColumn(
            new ReportColumn(info.index, info.caption, info.width, info.index >= kChatItem));
        column->SetSortable(true);
        column->SetVisible(info.index != kTranscriptItem);
    }
    m_report->SetSortColumn(m_report->FindColumn(kDateItem), false);
    ReportControl::Repopulate(m_report);
}

void HistoryPage::ClearResults(const Rizerod& contact)
{
    m_contact = contact;
    m_search.SetRizerod(contact);
    m_report->ResetContent();
    m_report->GetPaintManager().emptyText = Res(kFindClickText);
    ReportControl::Repopulate(m_report);
    // Nothing of the contact before stays: its chat in the preview, or the link to its next
    // chats, which would list them under this contact.
    m_preview->clear();
    m_nextLink->setEnabled(false);
    m_nextLink->hide();
}

void HistoryPage::SetRizerod(const Rizerod& contact, QWidget* ownerDialog)
{
    ClearResults(contact);
    m_ownerDialog = ownerDialog;
    CreateColumns();
    ReportColumn* date = m_report->FindColumn(kDateItem);
    if (!m_report->IsGroupedBy(date))
        m_report->AddGroupColumn(date, false);
    ReportControl::Repopulate(m_report);
    OnFind();
}

void HistoryPage::OnFind()
{
    m_report->GetPaintManager().emptyText = Res(kSearchingText);
    m_report->ResetContent();
    ReportControl::Repopulate(m_report);
    const std::string words = m_searchEdit->text().toStdString();
    m_search.Reset();
    m_archiveFailureTold = false;
    m_serverFailureTold = false;
    m_nextLink->hide();
    m_preview->clear();
    m_selectFirst = true;
    m_search.Search(words, m_onlyWithMe->isVisible() && m_onlyWithMe->isChecked());
}

void HistoryPage::ShowNextPage()
{
    m_nextLink->setEnabled(false);
    m_search.NextPage();
}

void HistoryPage::ShowChats(const std::vector<HistoryChat>& chats)
{
    for (const HistoryChat& chat : chats) {
        auto* record = new ReportRecord;
        record->AddItem(new RecordItemText(Q(chat.transcript)));
        auto* network = record->AddItem(new RecordItemText);
        network->SetIconIndex(chat.networkCode);
        record->AddItem(
            new ItemDate(chat.dateValid ? QDateTime::fromSecsSinceEpoch(chat.time) : QDateTime(),
                         "%Y-%m-%d %H:%M:%S"));
        record->AddItem(new RecordItemText(Q(chat.firstLine)));
        record->AddItem(new RecordItemText(Q(chat.members)));
        record->AddItem(new RecordItemText(Q(chat.conferenceId)));
        record->AddItem(new RecordItemText(Q(chat.visitorId)));
        m_report->AddRecord(record);
    }
    ReportControl::Repopulate(m_report);
    if (m_selectFirst) {
        if (m_report->GetFocusedRow()) {
            RefreshPreview();
        } else {
            for (ReportRow* row : m_report->GetRows()) {
                if (!row->IsGroupRow()) {
                    m_report->SetFocusedRow(row);
                    break;
                }
            }
            RefreshPreview();
        }
        m_selectFirst = false;
    }
    if (m_search.GetReceived() > 0) {
        m_nextLink->show();
        m_nextLink->setEnabled(static_cast<int>(m_search.GetResults().size()) >=
                               m_search.GetOffset() + HistorySearch::kPageSize);
    } else {
        // An archive that could not be read, or a server search that failed, is not an
        // empty one: the list says which.
        m_report->GetPaintManager().emptyText =
            Res(m_search.IsLocalUnreadable() ? kArchiveUnreadableText
                : m_search.IsServerFailed()  ? kServerSearchFailedText
                                             : kNoItemsText);
        m_report->viewport()->update();
    }
    // A sign-out closes the window, and this page with it, while a box is open.
    const QPointer<HistoryPage> self(this);
    // With chats of the server in the list, only a box can say that the local ones are
    // missing; once a run, not at every page.
    if (m_search.IsLocalUnreadable() && m_search.GetReceived() > 0 && !m_archiveFailureTold) {
        m_archiveFailureTold = true;
        ShowMessageBoxById(kArchiveUnreadableText, MB_OK, static_cast<QWidget*>(this),
                           kHistoryTitleText, true);
        if (!self)
            return;
    }
    // Nor that the server's are.
    if (m_search.IsServerFailed() && m_search.GetReceived() > 0 && !m_serverFailureTold) {
        m_serverFailureTold = true;
        ShowMessageBoxById(kServerSearchFailedText, MB_OK, static_cast<QWidget*>(this),
                           kHistoryTitleText, true);
        if (!self)
            return;
    }
    // Nor that the chats listed lack lines the archive kept aside. The file stays until
    // somebody mends it: told once for the page, not at every search.
    if (const std::string& unread = m_search.GetUnreadLinesFile();
        !unread.empty() && !m_unreadLinesTold) {
        m_unreadLinesTold = true;
        // The folder is named after the account and the login, which come from outside: a
        // direction mark in them must not turn the sentence around the path.
        ShowMessageBox(FormatResString(kUnreadLinesText, IsolateText(unread)), MB_OK,
                       static_cast<QWidget*>(this), kHistoryTitleText, true);
        if (!self)
            return;
    }
    // Nor that they lack the last lines, which the archive did not take yet.
    if (const std::string& waiting = m_search.GetWaitingLinesFile();
        !waiting.empty() && !m_waitingLinesTold) {
        m_waitingLinesTold = true;
        ShowMessageBox(FormatResString(kWaitingLinesText, IsolateText(waiting)), MB_OK,
                       static_cast<QWidget*>(this), kHistoryTitleText, true);
    }
}

void HistoryPage::RefreshPreview()
{
    if (!IsPreviewShown())
        return;
    const ReportRow* row = m_report->GetFocusedRow();
    const ReportRecord* record = row ? row->GetRecord() : nullptr;
    if (!HasItems(record, 5) || IsClearedLocalChat(record)) {
        m_preview->clear();
        return;
    }
    RenderTranscript(*m_preview, ItemText(record, kTranscriptItem), HasServerStamps(record));
    m_preview->moveCursor(QTextCursor::Start);
}

void HistoryPage::RenderTranscript(RichEdit& edit, const std::string& transcript, bool serverStamps)
{
    edit.clear();
    std::string day;
    for (const TranscriptEntry& entry : ParseTranscript(transcript)) {
        std::string stamp = entry.stamp;
        FormatTranscriptStamp(stamp, day, serverStamps);
        edit.AppendColoredText(Q(stamp + " "), QColor(85, 85, 85), true, false);
        std::string author = entry.author;
        UnescapeField(author);
        // The author's name heads its message on one line: a line break in a visitor's name
        // would show as a line of somebody else's.
        edit.AppendColoredText(Q(TextOnOneLine(author) + "\r\n"), QColor(51, 153, 255), true,
                               false);
        edit.AppendColoredText(Q(ReadableMessage(entry.message) + "\r\n"), QColor(Qt::black), false,
                               false);
    }
    edit.moveCursor(QTextCursor::Start);
}

bool HistoryPage::IsClearedLocalChat(const ReportRecord* record) const
{
    return !HasServerStamps(record) && m_search.IsLocalHistoryCleared();
}

bool HistoryPage::RefreshClearedLocalChat(const ReportRecord* record)
{
    if (!IsClearedLocalChat(record))
        return false;
    // The row still holds the chat's text: shown, it would pass for a chat the archive keeps.
    // A sign-out closes the window, and this page with it, while the box is open.
    const QPointer<HistoryPage> self(this);
    ShowMessageBoxById(kLocalChatClearedText, MB_OK, static_cast<QWidget*>(this), kHistoryTitleText,
                       true);
    if (self)
        OnFind();
    return true;
}

void HistoryPage::OpenChat(ReportRow* row)
{
    const ReportRecord* record = row ? row->GetRecord() : nullptr;
    if (!HasItems(record, 6) || RefreshClearedLocalChat(record))
        return;
    m_report->SetFocusedRow(row);
    ChatHistoryDlg* window = m_transcriptWindow;
    if (window) {
        window->showNormal();
        window->raise();
        window->activateWindow();
    } else {
        window = new ChatHistoryDlg(this, this);
        m_transcriptWindow = window;
        window->show();
    }
    window->ShowChat(ItemText(record, kDateItem), ItemText(record, kMembersItem),
                     ItemText(record, kTranscriptItem), ItemText(record, kConferenceItem),
                     HasServerStamps(record));
}

void HistoryPage::ShowRowMenu(ReportRow* row, const QPoint& globalPoint)
{
    const ReportRecord* record = row ? row->GetRecord() : nullptr;
    if (!HasItems(record, 6))
        return;
    // Results that arrive while the menu is open rebuild the rows: the chat is found again
    // by its texts afterwards.
    const auto chatOf = [](const ReportRecord* of) {
        return std::vector<std::string>{ItemText(of, kTranscriptItem), ItemText(of, kDateItem),
                                        ItemText(of, kMembersItem), ItemText(of, kConferenceItem)};
    };
    const std::vector<std::string> chat = chatOf(record);
    // The page's child: its window closes while the menu is open (a sign-out, the contact's
    // window closed) and takes the menu with it; nothing is chosen then.
    const QPointer<QMenu> menu = new QMenu(this);
    menu->addAction(QStringLiteral("&Open"))->setData(kOpenCommand);
    QAction* preview = menu->addAction(QStringLiteral("&Toggle Preview Mode"));
    preview->setData(kTogglePreviewCommand);
    preview->setCheckable(true);
    preview->setChecked(IsPreviewShown());
    QAction* group = menu->addAction(QStringLiteral("Toggle Group By"));
    group->setData(kToggleGroupByCommand);
    group->setCheckable(true);
    group->setChecked(!m_report->GetGroupsOrder().empty());
    const int chosen = TrackListMenu(*menu, globalPoint);
    if (!menu)
        return;
    delete menu.data();
    switch (chosen) {
    case kOpenCommand:
        for (ReportRow* now : m_report->GetRows()) {
            if (!now->IsGroupRow() && HasItems(now->GetRecord(), 6) &&
                chatOf(now->GetRecord()) == chat) {
                OpenChat(now);
                break;
            }
        }
        break;
    case kTogglePreviewCommand:
        TogglePreview();
        break;
    case kToggleGroupByCommand:
        ToggleGroupBy();
        break;
    default:
        break;
    }
}

void HistoryPage::TogglePreview()
{
    Preferences& settings = GetSessionContext().settings;
    const bool show = !settings.GetBoolSetting(kPreviewSetting);
    settings.SetIntSetting(kPreviewSetting, show ? 1 : 0, true);
    m_preview->setVisible(show);
    RefreshPreview();
}

void HistoryPage::ToggleGroupBy()
{
    ReportColumn* date = m_report->FindColumn(kDateItem);
    if (!m_report->GetGroupsOrder().empty())
        m_report->ClearGroupsOrder();
    else
        m_report->AddGroupColumn(date, false);
    ReportControl::Repopulate(m_report);
}

bool HistoryPage::HasNeighbourChat(int step) const
{
    const std::vector<ReportRow*>& rows = m_report->GetRows();
    const ReportRow* focused = m_report->GetFocusedRow();
    if (!focused)
        return false;
    for (int index = m_report->GetRowIndex(focused) + step;
         index >= 0 && index < static_cast<int>(rows.size()); index += step) {
        const ReportRow* row = rows[static_cast<std::size_t>(index)];
        if (!row->IsGroupRow() && row->GetRecord())
            return true;
    }
    return false;
}

bool HistoryPage::MoveFocus(int step, std::string& date, std::string& members,
                            std::string& transcript, std::string& conferenceId, bool* serverStamps)
{
    const std::vector<ReportRow*>& rows = m_report->GetRows();
    const ReportRow* focused = m_report->GetFocusedRow();
    if (!focused)
        return false;
    for (int index = m_report->GetRowIndex(focused) + step;
         index >= 0 && index < static_cast<int>(rows.size()); index += step) {
        ReportRow* row = rows[static_cast<std::size_t>(index)];
        if (row->IsGroupRow() || !row->GetRecord())
            continue;
        const ReportRecord* record = row->GetRecord();
        if (RefreshClearedLocalChat(record))
            return false;
        m_report->SetFocusedRow(row);
        transcript = ItemText(record, kTranscriptItem);
        date = ItemText(record, kDateItem);
        members = ItemText(record, kMembersItem);
        conferenceId = ItemText(record, kConferenceItem);
        if (serverStamps)
            *serverStamps = HasServerStamps(record);
        return true;
    }
    return false;
}

bool HistoryPage::GetNextChat(std::string& date, std::string& members, std::string& transcript,
                              std::string& conferenceId, bool* serverStamps)
{
    return MoveFocus(-1, date, members, transcript, conferenceId, serverStamps);
}

bool HistoryPage::GetPreviousChat(std::string& date, std::string& members, std::string& transcript,
                                  std::string& conferenceId, bool* serverStamps)
{
    return MoveFocus(1, date, members, transcript, conferenceId, serverStamps);
}

// --- ChatHistoryDlg ---------------------------------------------------------------------------

void ChatHistoryDlg::SetSaveFileChooser(SaveFileChooser chooser)
{
    // None puts the program's own dialog back.
    SaveChooser() = chooser ? std::move(chooser) : SaveFileChooser(&ChooseTranscriptFile);
}

ChatHistoryDlg::ChatHistoryDlg(HistoryPage* owner, QWidget* parent)
    : QDialog(parent, Qt::Window), m_owner(owner)
{
    setObjectName(QStringLiteral("ChatHistoryDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    platform::ui::SetPlainWindowTitle(this, Res(kHistoryTitleText));
    setWindowIcon(platform::ui::LoadIconById(kWindowIconId));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A frame of bars inside the dialog: the toolbar docks at any side the operator drags it
    // to, and the frame writes and reads that layout as the main window does its own.
    m_bars = new QMainWindow(this, Qt::Widget);
    m_bars->setObjectName(QStringLiteral("history_bars"));
    outer->addWidget(m_bars);

    auto* menuBar = new QMenuBar(m_bars);
    menuBar->setObjectName(Res(kMenuBarTitleText));
    const auto addCommand = [this](QWidget* to, const QString& text, int id) {
        auto* action = new QAction(text, to);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        to->addAction(action);
        return action;
    };
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    addCommand(file, QStringLiteral("Save As..."), kSaveAsCommand);
    addCommand(file, QStringLiteral("&Print"), kPrintCommand);
    addCommand(file, QStringLiteral("Close"), kCloseCommand);
    QMenu* edit = menuBar->addMenu(QStringLiteral("&Edit"));
    addCommand(edit, QStringLiteral("&Search"), kSearchCommand);
    addCommand(edit, QStringLiteral("&Copy"), kCopyCommand);
    QMenu* view = menuBar->addMenu(QStringLiteral("&View"));
    addCommand(view, QStringLiteral("Next chat"), kNextChatCommand);
    addCommand(view, QStringLiteral("Previous chat"), kPreviousChatCommand);
    view->addSeparator();
    QAction* showToolbar = addCommand(view, QStringLiteral("&Toolbar"), kToolbarCommand);
    showToolbar->setCheckable(true);
    showToolbar->setChecked(true);
    QMenu* help = menuBar->addMenu(QStringLiteral("&Help"));
    const char* const helpTexts[] = {"&Contents",         "&Welcome screen",   "&Tip of the day...",
                                     "C&heck for Update", "&Report a Problem", "&Diagnostics...",
                                     "&About..."};
    for (std::size_t i = 0; i < std::size(kHelpCommands); ++i) {
        if (kHelpCommands[i] == 57664)
            help->addSeparator();
        addCommand(help, QString::fromLatin1(helpTexts[i]), kHelpCommands[i]);
    }
    m_bars->setMenuBar(menuBar);

    auto* toolbar = m_toolbar = new QToolBar(QStringLiteral("Standard"), m_bars);
    // The name the saved layout knows the bar by.
    toolbar->setObjectName(QStringLiteral("HistoryBar"));
    toolbar->setFloatable(false);
    // Set here, so that the frame's own style never reaches the buttons styled below.
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    platform::ui::EnsureIconTheme();
    const auto addButton = [&](const QString& text, int id, const char* icon,
                               Qt::ToolButtonStyle style) {
        QAction* action = addCommand(toolbar, text, id);
        action->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
        action->setToolTip(platform::ui::PlainToolTip(text));
        if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action)))
            button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly : style);
    };
    addButton(QStringLiteral("Close"), kCloseCommand, "window-close", Qt::ToolButtonTextOnly);
    toolbar->addSeparator();
    addButton(QStringLiteral("Search"), kSearchCommand, "edit-find", Qt::ToolButtonIconOnly);
    addButton(QStringLiteral("Print"), kPrintCommand, "document-print", Qt::ToolButtonIconOnly);
    toolbar->addSeparator();
    addButton(QStringLiteral("Previous chat"), kPreviousChatCommand, "go-previous",
              Qt::ToolButtonTextBesideIcon);
    addButton(QStringLiteral("Next chat"), kNextChatCommand, "go-next",
              Qt::ToolButtonTextBesideIcon);
    toolbar->addSeparator();
    addButton(QStringLiteral("Contents"), kHelpCommands[0], "help-contents",
              Qt::ToolButtonIconOnly);
    m_bars->addToolBar(Qt::TopToolBarArea, toolbar);

    auto* client = new QWidget(m_bars);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(5, 5, 5, 5);
    const auto field = [this, client, layout](const QString& label, QLabel*& value,
                                              const char* name) {
        auto* row = new QHBoxLayout;
        row->addWidget(platform::ui::NewPlainLabel(label, client));
        value = platform::ui::NewPlainLabel(client);
        value->setObjectName(QString::fromLatin1(name));
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(value, 1);
        layout->addLayout(row);
    };
    field(QStringLiteral("Date:"), m_date, "date");
    field(QStringLiteral("Conference id:"), m_conference, "conference_id");
    field(QStringLiteral("Members:"), m_members, "members");

    m_transcript = new RichEdit(client);
    m_transcript->setObjectName(QStringLiteral("transcript"));
    m_transcript->SetEditable(false);
    m_transcript->ApplyChatFont();
    // The transcript takes Escape for itself (a chat's input stops a search with it); here
    // it closes the window as in any other place of it.
    connect(m_transcript, &RichEdit::escapePressed, this, &ChatHistoryDlg::reject);
    layout->addWidget(m_transcript, 1);
    m_bars->setCentralWidget(client);

    m_statusBar = new platform::ui::StatusBar(m_bars);
    m_bars->setStatusBar(m_statusBar);
    resize(600, 500);

    LoadBarLayout();
    m_stateTimer = new QTimer(this);
    m_stateTimer->setInterval(kStateRefreshMs);
    connect(m_stateTimer, &QTimer::timeout, this, [this] { UpdateCommandState(); });
    m_stateTimer->start();
    UpdateCommandState();
}

void ChatHistoryDlg::LoadBarLayout()
{
    const std::vector<std::uint8_t> state =
        GetSessionContext().settings.GetRegistry().GetBinary(kBarLayoutKey, kBarLayoutValue);
    // A layout the frame does not take (another version's, a damaged one) leaves the bars as
    // made.
    if (!state.empty())
        m_bars->restoreState(QByteArray(reinterpret_cast<const char*>(state.data()),
                                        static_cast<qsizetype>(state.size())));
    // A bar that floats in a window of its own is where it was saved, perhaps on a display
    // that is gone: it comes onto a screen.
    if (m_toolbar->isFloating())
        platform::ui::KeepOnScreen(*m_toolbar);
}

void ChatHistoryDlg::SaveBarLayout() const
{
    const QByteArray state = m_bars->saveState();
    GetSessionContext().settings.GetRegistry().SetBinary(
        kBarLayoutKey, kBarLayoutValue, std::vector<std::uint8_t>(state.begin(), state.end()));
}

void ChatHistoryDlg::reject()
{
    SaveBarLayout();
    QDialog::reject();
}

void ChatHistoryDlg::UpdateCommandState()
{
    const bool hasNext = m_owner && m_owner->HasNextChat();
    const bool hasPrevious = m_owner && m_owner->HasPreviousChat();
    const bool toolbarShown = !m_toolbar->isHidden();
    for (QAction* action : findChildren<QAction*>()) {
        switch (action->data().toInt()) {
        case kNextChatCommand:
            action->setEnabled(hasNext);
            break;
        case kPreviousChatCommand:
            action->setEnabled(hasPrevious);
            break;
        case kToolbarCommand:
            action->setChecked(toolbarShown);
            break;
        default:
            break;
        }
    }
}

ChatHistoryDlg::~ChatHistoryDlg()
{
    if (m_owner && m_owner->m_transcriptWindow == this)
        m_owner->m_transcriptWindow = nullptr;
}

void ChatHistoryDlg::ShowChat(const std::string& date, const std::string& members,
                              const std::string& transcript, const std::string& conferenceId,
                              bool serverStamps)
{
    m_date->setText(Q(date));
    m_conference->setText(Q(conferenceId));
    m_members->setText(Q(members));
    HistoryPage::RenderTranscript(*m_transcript, transcript, serverStamps);
}

void ChatHistoryDlg::ShowNeighbour(bool next)
{
    if (!m_owner)
        return;
    std::string date;
    std::string members;
    std::string transcript;
    std::string conferenceId;
    bool serverStamps = true;
    const bool found =
        next ? m_owner->GetNextChat(date, members, transcript, conferenceId, &serverStamps)
             : m_owner->GetPreviousChat(date, members, transcript, conferenceId, &serverStamps);
    if (found)
        ShowChat(date, members, transcript, conferenceId, serverStamps);
}

bool ChatHistoryDlg::OnCommand(int id)
{
    switch (id) {
    case kSaveAsCommand: {
        const std::string path = SaveChooser()
                                     ? SaveChooser()(this, platform::ui::PlainWindowTitle(this))
                                     : std::string();
        // The save dialog's checks do not see a full disk or a folder that refuses the file.
        if (!path.empty() && !SaveTranscript(path))
            ShowFileNotWritten(path, this);
        return true;
    }
    case kPrintCommand:
        m_transcript->PrintContent();
        return true;
    case kCloseCommand:
        SaveBarLayout();
        close();
        return true;
    case kSearchCommand:
        m_transcript->ShowFind();
        return true;
    case kCopyCommand:
        m_transcript->copy();
        return true;
    case kNextChatCommand:
        ShowNeighbour(true);
        return true;
    case kPreviousChatCommand:
        ShowNeighbour(false);
        return true;
    case kToolbarCommand:
        m_toolbar->setVisible(m_toolbar->isHidden());
        UpdateCommandState();
        return true;
    default:
        break;
    }
    if (std::find(std::begin(kHelpCommands), std::end(kHelpCommands), id) !=
        std::end(kHelpCommands)) {
        platform::PostMessage(GetMainWindow(), platform::WM_COMMAND,
                              static_cast<platform::WPARAM>(id), 0);
        return true;
    }
    return false;
}

std::string ChatHistoryDlg::GetTranscriptText() const
{
    QString text = m_transcript->toPlainText();
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toStdString();
}

bool ChatHistoryDlg::SaveTranscript(const std::string& path) const
{
    // Beside and renamed over: a failed save leaves an older file of that name whole.
    return WriteFileDurably(path, GetTranscriptText(), kSharedFileMode);
}

namespace {

// The contact window's "Chat History" tab: the page of the window's contact.
class RizerodHistoryTab final : public RizerodPage
{
public:
    explicit RizerodHistoryTab(QWidget* parent) : m_page(new HistoryPage(parent)) {}
    QWidget* GetWidget() override { return m_page; }
    void Initialize(RizerodDlg& owner, const Rizerod& contact) override
    {
        m_page->SetRizerod(contact, &owner);
    }
    // Another contact in the same window: the rows go and "Find" searches again.
    void SetRizerod(const Rizerod& contact) override { m_page->ClearResults(contact); }

private:
    HistoryPage* m_page;
};

} // namespace

void InstallRizerodHistoryTab()
{
    SetRizerodPageFactory(kRizerodHistoryPage, [](RizerodDlg&, QWidget* parent) {
        return std::make_unique<RizerodHistoryTab>(parent);
    });
}

} // namespace vexlo
