#include "conversations/ui/moderated_chat_wnd.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/owned_dialog.h"
#include "controls/report_paint_manager.h"
#include "conversations/chat_notices.h"
#include "conversations/ui/chat_pane.h"
#include "core/durable_file.h"
#include "core/host_window.h"
#include "core/message_box.h"
#include "core/product_info.h"
#include "core/session_services.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "platform/menu/menu.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"
#include "platform/win/message.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/visitors_manager.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace vexlo {

namespace {

constexpr std::uint32_t kPromptText = 34297;
constexpr std::uint32_t kListTitle = 34269;
constexpr std::uint32_t kJoinText = 34296;
constexpr std::uint32_t kCloseText = 329;
constexpr std::uint32_t kSendText = 262;
constexpr std::uint32_t kDropHeading = 34294;
constexpr std::uint32_t kGoodbyeText = 393;
constexpr std::uint32_t kHeaderPicture = 32790;
constexpr std::uint32_t kDropPicture = 32863;
constexpr int kJoinCommand = 34279;
constexpr int kAcceptCommand = 34287;
constexpr int kRemoveCommand = 34288;
constexpr int kVipCommand = 34292;
constexpr int kKickCommand = 34300;
constexpr int kBanCommand = 34301;
constexpr platform::UINT kMenuId = 1060; // the window's menu, a language file may bring its own
constexpr std::uint32_t kAddOnsText = 34651;
constexpr std::uint32_t kSpellingText = 61482;
constexpr std::uint32_t kSecureTip = 32787;
constexpr std::uint32_t kSecureIcon = 2005;
// A line of the room flashes the window's task-bar entry on this beat until it is looked at.
constexpr int kFlashPeriodMs = 900;
// "Nothing was sent: the visitor is no longer in this chat."
constexpr std::uint32_t kLeftTheChatText = 61507;
// "The chat was not joined: you are not connected to the server. ..."
constexpr std::uint32_t kJoinNotSentText = 61509;
// "The chat is not joined yet: the server has not answered your first request to join it ..."
constexpr std::uint32_t kJoinWaitingText = 61741;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

QString Text(std::uint32_t id)
{
    return Q(LoadResString(id));
}

// The add-ons manager is for those who may manage plug-ins or networks.
bool MayManageAddOns()
{
    return GetRightsManager().HasRight("APPLICATION_OBJ_PLUGIN_MANAGER") ||
           GetRightsManager().HasRight("APPLICATION_OBJ_PROTOCOLS_MANAGER");
}

QColor ColourOf(std::uint32_t colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// Sees every key pressed in the program before the widget it is meant for does.
class KeyDownWatcher final : public QObject
{
public:
    KeyDownWatcher(QObject* parent, std::function<void(QObject*)> onKeyDown)
        : QObject(parent), m_onKeyDown(std::move(onKeyDown))
    {
        qApp->installEventFilter(this);
    }
    ~KeyDownWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            m_onKeyDown(watched);
        return false;
    }

private:
    std::function<void(QObject*)> m_onKeyDown;
};

QPushButton* MakeButton(QWidget* parent, int id, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    platform::ui::SetDlgCtrlID(button, id);
    return button;
}

// A participant's name: bold in the VIP's red or the contact's blue.
class ColouredItem final : public RecordItemText
{
public:
    ColouredItem(const QString& text, QRgb colour) : RecordItemText(text), colour(colour) {}
    QRgb colour;
};

class ParticipantsPaintManager final : public ReportPaintManager
{
public:
    void DrawItemCaption(QPainter& painter, const ReportControl& report, const ReportRow* row,
                         const ReportColumn* column, const ReportRecordItem* item, QRect textRect,
                         bool selected) const override
    {
        const auto* coloured = dynamic_cast<const ColouredItem*>(item);
        if (!coloured || selected) {
            ReportPaintManager::DrawItemCaption(painter, report, row, column, item, textRect,
                                                selected);
            return;
        }
        painter.save();
        QFont font = textFont;
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(coloured->colour));
        painter.drawText(textRect.adjusted(4, 0, -2, 0),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         coloured->GetCaption());
        painter.restore();
    }
};

class RoomRecord final : public AbstractRecord
{
public:
    RoomRecord(const ChatInfo& info, ModeratedChatsDlg* dlg) : m_dlg(dlg)
    {
        SetId(info.GetId());
        AddItem(new RecordItemText(Q(info.GetTitle())));
        AddItem(new RecordItemText(Text(IsModeratedChatId(info.GetId()) ? 34299 : 34298)));
        AddItem(new RecordItemText(Q(info.GetVip())));
        AddItem(new RecordItemText(Q(info.GetDescription())));
        AddItem(new RecordItemText(Q(info.GetWebAddress())))->SetHyperlink(true);
        AddItem(new RecordItemText(ModeratedChatsDlg::FormatChatTime(info.GetStart())));
        AddItem(new RecordItemText(ModeratedChatsDlg::FormatChatTime(info.GetEnd())));
        AddItem(new RecordItemText(Q(info.GetId())));
    }
    void OnClick(const ReportItemNotify*, AbstractList*) override { m_dlg->SelectChat(GetId()); }
    void OnDoubleClick(const ReportItemNotify*, AbstractList*) override
    {
        m_dlg->SelectChat(GetId());
        m_dlg->JoinChat();
    }
    void OnContextMenu(const ReportItemNotify* notify, AbstractList*) override
    {
        // The list may be refilled (this record freed) or the window closed while the menu is
        // open: a refill also drops the choice, so nothing is joined then.
        const QPointer<ModeratedChatsDlg> dlg = m_dlg;
        dlg->SelectChat(GetId());
        QMenu menu;
        menu.addAction(Text(kJoinCommand))->setData(kJoinCommand);
        if (TrackListMenu(menu, notify ? notify->point : QPoint()) == kJoinCommand && dlg)
            dlg->JoinChat();
    }

private:
    ModeratedChatsDlg* m_dlg;
};

class QuestionRecord final : public AbstractRecord
{
public:
    explicit QuestionRecord(const ModeratedQuestion& question) : m_question(question)
    {
        SetId(question.senderId);
        AddItem(new RecordItemText(QStringLiteral("\u2610")));
        AddItem(new RecordItemText(Q(FormatLocalTime(question.time, "%H:%M:%S"))));
        AddItem(new RecordItemText(Q(question.name)));
        AddItem(new RecordItemText(Q(question.group)));
        AddItem(new RecordItemText(Q(question.senderId)));
        SetPreviewItem(new PreviewItem(Q(question.text)));
    }
    // A question passed on leaves the list, and the next one moves up into its place: the rest
    // of that mouse gesture (the double click and the release after a tick, a tick's release
    // after a double click) would pass that one on as well, unread. A gesture passes on the
    // question its press was on, once; Enter (no notice) acts on the focused row.
    void OnDoubleClick(const ReportItemNotify* notify, AbstractList* list) override
    {
        auto* questions = dynamic_cast<ModeratedListControl*>(list);
        if (!questions)
            return;
        const int index = IndexIn(questions, notify);
        if (!notify || questions->MayPassOn(index))
            questions->AcceptQuestion(index);
    }
    // The "Accept" cell works as a check box: ticking it passes the question on.
    void OnClick(const ReportItemNotify* notify, AbstractList* list) override
    {
        auto* questions = dynamic_cast<ModeratedListControl*>(list);
        if (!questions || !notify || !notify->column || notify->column->GetItemIndex() != 0)
            return;
        const int index = IndexIn(questions, notify);
        if (questions->MayPassOn(index))
            questions->AcceptQuestion(index);
    }
    void OnContextMenu(const ReportItemNotify* notify, AbstractList* list) override
    {
        auto* questions = dynamic_cast<ModeratedListControl*>(list);
        if (!questions)
            return;
        const int index = IndexIn(questions, notify);
        const std::vector<ModeratedQuestion>& waiting = questions->GetRoom().GetQuestions();
        if (index < 0 || static_cast<std::size_t>(index) >= waiting.size())
            return;
        // While the menu is open, server lines go on: a new question or another moderator's
        // answer fills the list again (this record goes with it) and moves the questions. The
        // command goes to the question the menu was opened on, found again by what it is.
        const ModeratedQuestion asked = waiting[static_cast<std::size_t>(index)];
        const QPointer<ModeratedListControl> alive(questions);
        QMenu menu;
        menu.addAction(Text(kAcceptCommand))->setData(kAcceptCommand);
        menu.addAction(Text(kRemoveCommand))->setData(kRemoveCommand);
        const int chosen = TrackListMenu(menu, notify ? notify->point : QPoint());
        if (!alive || (chosen != kAcceptCommand && chosen != kRemoveCommand))
            return;
        const std::vector<ModeratedQuestion>& now = alive->GetRoom().GetQuestions();
        const auto found =
            std::find_if(now.begin(), now.end(), [&asked](const ModeratedQuestion& question) {
                return question.time == asked.time && question.senderId == asked.senderId &&
                       question.text == asked.text;
            });
        if (found == now.end())
            return;
        const int current = static_cast<int>(found - now.begin());
        if (chosen == kAcceptCommand)
            alive->AcceptQuestion(current);
        else
            alive->RemoveQuestion(current);
    }

    const ModeratedQuestion& GetQuestion() const { return m_question; }

private:
    int IndexIn(ModeratedListControl* list, const ReportItemNotify*)
    {
        ReportRecords& records = list->GetReport().GetRecords();
        for (int i = 0; i < records.GetCount(); ++i)
            if (records.GetAt(i) == this)
                return i;
        return -1;
    }

    ModeratedQuestion m_question;
};

class ParticipantRecord final : public AbstractRecord
{
public:
    void OnContextMenu(const ReportItemNotify* notify, AbstractList* list) override
    {
        auto* visitors = dynamic_cast<ModeratedVisitorsControl*>(list);
        if (!visitors)
            return;
        const std::string id = GetId();
        VisitorsManager& store = VisitorsManager::Instance();
        ResourceRef<Visitor> visitor;
        if (store.HasVisitor(id))
            visitor = store.FindVisitor(id, false);
        const bool vip = visitor && visitor->vip;
        QMenu menu;
        const std::pair<int, std::uint32_t> items[] = {
            {kVipCommand, vip ? 34305u : static_cast<std::uint32_t>(kVipCommand)},
            {kKickCommand, static_cast<std::uint32_t>(kKickCommand)},
            {kBanCommand, static_cast<std::uint32_t>(kBanCommand)}};
        for (const auto& [command, text] : items) {
            QAction* action = menu.addAction(Text(text));
            action->setData(command);
            // Contacts have no rights to change and are not kicked from here.
            action->setEnabled(static_cast<bool>(visitor));
        }
        // Server lines go on while the menu is open: the room and its window may be gone by
        // then (found again by the chat's id), and the visitor out of the room or the store.
        const QPointer<ModeratedVisitorsControl> alive(visitors);
        const std::string chatId = visitors->GetRoom().GetChatId();
        const int chosen = TrackListMenu(menu, notify ? notify->point : QPoint());
        const ChatInfo* chat = ChatInfoRegistry::Instance().Find(chatId);
        if (!alive || !chat || !chat->window || !visitor ||
            (chosen != kVipCommand && chosen != kKickCommand && chosen != kBanCommand))
            return;
        ModeratedChat& room = *chat->window;
        if (std::find(chat->members.begin(), chat->members.end(), id) == chat->members.end() ||
            !store.HasVisitor(id)) {
            ShowMessageBoxById(kLeftTheChatText, MB_OK, alive.data(), kInformationHeadingId, true);
            return;
        }
        if (chosen != kVipCommand) {
            KickVisitor(visitor.Get(), chosen == kBanCommand, alive);
            return;
        }
        // The flag changes only when the server reports the member again: a request that
        // does not go out would leave the moderator waiting for a change that never comes.
        if (!IsServerLinkUp() || !room.ToggleVip(id))
            TellVisitorActionNotSent(alive);
    }
};

} // namespace

// --- the list of chats ------------------------------------------------------------------------

ModeratedChatsReport::ModeratedChatsReport(QWidget* parent) : AbstractList(parent) {}

void ModeratedChatsReport::CreateReport()
{
    CreateColumns();
}

void ModeratedChatsReport::CreateColumns()
{
    ReportControl& report = GetReport();
    report.RemoveAllColumns();
    const std::pair<std::uint32_t, int> columns[] = {{34142, 150}, {34036, 70},  {34271, 150},
                                                     {34272, 200}, {34089, 100}, {34273, 150},
                                                     {34274, 150}, {0, 100}};
    int index = 0;
    for (const auto& [text, width] : columns) {
        auto* column = report.AddColumn(
            new ReportColumn(index, text ? Text(text) : QStringLiteral("group"), width, true));
        if (index == 1 || index == 7)
            column->SetVisible(false);
        ++index;
    }
}

ModeratedChatsDlg::ModeratedChatsDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    platform::ui::SetPlainWindowTitle(this, Text(kListTitle));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, kHeaderHeight + 8, 11, 11);
    m_prompt = platform::ui::NewPlainLabel(Text(kPromptText), this);
    layout->addWidget(m_prompt);
    m_report = new ModeratedChatsReport(this);
    platform::ui::SetDlgCtrlID(m_report, kReportId);
    layout->addWidget(m_report, 1);
    auto* buttons = new QHBoxLayout;
    m_join = MakeButton(this, kJoinId, Text(kJoinText));
    m_join->setVisible(false);
    buttons->addWidget(m_join);
    buttons->addStretch();
    m_close = MakeButton(this, 1, Text(kCloseText));
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    resize(672, 410);
    connect(m_join, &QPushButton::clicked, this, [this] { JoinChat(); });
    connect(m_close, &QPushButton::clicked, this, [this] { Destroy(); });
}

ModeratedChatsDlg::~ModeratedChatsDlg()
{
    ChatInfoRegistry::Instance().ListClosed(this);
}

bool ModeratedChatsDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    CreateHeader(m_header, LoadResString(kListTitle), kHeaderPicture);
    m_report->OnInitDialog();
    return true;
}

QString ModeratedChatsDlg::FormatChatTime(const std::string& text)
{
    if (text == "$")
        return {};
    if (text.size() != 14)
        return Q(text);
    std::int64_t time = 0;
    if (!ParseTimestamp(text, time, false))
        return {};
    return Q(FormatLocalTime(time, "%Y-%m-%d %H:%M:%S"));
}

void ModeratedChatsDlg::AddRow(const ChatInfo& info)
{
    if (m_destroyed)
        return;
    m_report->setVisible(true);
    m_join->setVisible(true);
    // The server describes a chat again when the list is asked for twice before its answers
    // come: the chat keeps its one row, with the newer texts, where it stood. The row itself
    // stays, and with it the operator's selection and focus on it.
    ReportRecords& records = m_report->GetReport().GetRecords();
    for (int i = 0; i < records.GetCount(); ++i) {
        auto* record = dynamic_cast<RoomRecord*>(records.GetAt(i));
        if (record && record->GetId() == info.GetId()) {
            const RoomRecord fresh(info, this);
            for (int item = 0; item < fresh.GetItemCount(); ++item) {
                ReportRecordItem* cell = record->GetItem(item);
                const ReportRecordItem* newer = fresh.GetItem(item);
                if (cell && newer)
                    cell->SetCaption(newer->GetCaption());
            }
            ReportControl::Repopulate(&m_report->GetReport());
            return;
        }
    }
    m_report->GetReport().AddRecord(new RoomRecord(info, this));
    ReportControl::Repopulate(&m_report->GetReport());
}

void ModeratedChatsDlg::RemoveAllRows()
{
    // The row last clicked goes with its rows: a join waits for a new choice.
    m_selected.clear();
    m_report->Clear();
}

void ModeratedChatsDlg::RefreshTexts()
{
    m_report->CreateColumns();
    platform::ui::SetPlainWindowTitle(this, Text(kListTitle));
    m_prompt->setText(Text(kPromptText));
    m_join->setText(Text(kJoinText));
    m_close->setText(Text(kCloseText));
}

void ModeratedChatsDlg::Raise()
{
    showNormal();
    raise();
    activateWindow();
}

void ModeratedChatsDlg::Destroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    ChatInfoRegistry::Instance().ListClosed(this);
    hide();
    deleteLater();
}

void ModeratedChatsDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    Destroy();
}

bool ModeratedChatsDlg::JoinChat()
{
    if (m_selected.empty())
        return false;
    if (m_joining.contains(m_selected)) {
        // Said, not silent: a join the server leaves unanswered would otherwise leave the
        // button dead without a word.
        ShowMessageBoxById(kJoinWaitingText, MB_OK, this, kInformationHeadingId);
        return true;
    }
    if (SendServerCommand(CmdJoinModerator(m_selected))) {
        m_joining.insert(m_selected);
        return true;
    }
    ShowMessageBoxById(kJoinNotSentText, MB_OK, this, kInformationHeadingId, true);
    return false;
}

// --- questions and participants ---------------------------------------------------------------

ModeratedListControl::ModeratedListControl(ModeratedChat& room, QWidget* parent)
    : AbstractList(parent), m_room(room)
{
}

void ModeratedListControl::CreateReport()
{
    GetReport().viewport()->installEventFilter(this);
    Reload();
}

namespace {

bool SameQuestion(const ModeratedQuestion& a, const ModeratedQuestion& b)
{
    return a.time == b.time && a.senderId == b.senderId && a.text == b.text;
}

} // namespace

bool ModeratedListControl::MayPassOn(int index)
{
    if (!m_pressed)
        return true;
    const std::vector<ModeratedQuestion>& waiting = m_room.GetQuestions();
    if (m_gestureActed || !m_pressedQuestion || index < 0 ||
        static_cast<std::size_t>(index) >= waiting.size())
        return false;
    // The list may have been filled again since the press for other reasons too (a new
    // question, another moderator's answer): the click counts while the question under the
    // mouse is still the one pressed on.
    if (!SameQuestion(waiting[static_cast<std::size_t>(index)], *m_pressedQuestion))
        return false;
    m_gestureActed = true;
    return true;
}

bool ModeratedListControl::eventFilter(QObject* watched, QEvent* event)
{
    // The press that the toolkit turns into a double click starts no gesture of its own: the
    // double click belongs to the first press.
    if (watched == GetReport().viewport() && event->type() == QEvent::MouseButtonPress &&
        !(static_cast<QMouseEvent*>(event)->flags() & Qt::MouseEventCreatedDoubleClick)) {
        m_pressed = true;
        m_gestureActed = false;
        m_pressedQuestion.reset();
        const ReportRow* row =
            GetReport().HitTestRow(static_cast<QMouseEvent*>(event)->position().toPoint());
        const ReportRecord* record = row ? row->GetRecord() : nullptr;
        ReportRecords& records = GetReport().GetRecords();
        const std::vector<ModeratedQuestion>& waiting = m_room.GetQuestions();
        for (int i = 0; record && i < records.GetCount(); ++i) {
            if (records.GetAt(i) == record) {
                if (static_cast<std::size_t>(i) < waiting.size())
                    m_pressedQuestion = waiting[static_cast<std::size_t>(i)];
                break;
            }
        }
    }
    return AbstractList::eventFilter(watched, event);
}

void ModeratedListControl::Reload()
{
    ReportControl& report = GetReport();
    // The columns go with the rows (a language change names them anew): what the moderator
    // picked, and where the list was scrolled, are taken first.
    const Picks picks = TakePicks();
    const int top = report.GetTopRowIndex();
    report.RemoveAllColumns();
    const std::pair<std::uint32_t, int> columns[] = {
        {34289, 50}, {81, 120}, {34087, 200}, {0, 200}, {0, 200}};
    int index = 0;
    for (const auto& [text, width] : columns) {
        auto* column = report.AddColumn(new ReportColumn(
            index, text ? Text(text) : Q(index == 3 ? "Group" : "ID"), width, true));
        if (index >= 3)
            column->SetVisible(false);
        ++index;
    }
    FillRows(picks);
    report.SetTopRowIndex(top);
}

ModeratedListControl::Picks ModeratedListControl::TakePicks()
{
    ReportControl& report = GetReport();
    ReportRecords& records = report.GetRecords();
    const auto pickOf = [&records](const ReportRow* row) -> std::optional<Pick> {
        const auto* record = row ? dynamic_cast<const QuestionRecord*>(row->GetRecord()) : nullptr;
        if (!record)
            return std::nullopt;
        Pick pick{record->GetQuestion()};
        for (int i = 0; i < records.GetCount() && records.GetAt(i) != record; ++i) {
            const auto* other = dynamic_cast<const QuestionRecord*>(records.GetAt(i));
            if (other && SameQuestion(other->GetQuestion(), pick.question))
                ++pick.twin;
        }
        return pick;
    };
    Picks picks;
    picks.focused = pickOf(report.GetFocusedRow());
    for (const ReportRow* row : report.GetSelectedRows()) {
        if (std::optional<Pick> pick = pickOf(row))
            picks.selected.push_back(std::move(*pick));
    }
    // At the very top the list stays there, so that the questions that come first show.
    if (const int top = report.GetTopRowIndex(); top > 0)
        picks.firstShown = pickOf(report.GetRow(top));
    return picks;
}

void ModeratedListControl::FillRows()
{
    FillRows(TakePicks());
}

void ModeratedListControl::FillRows(const Picks& picks)
{
    ReportControl& report = GetReport();
    // The records are made anew at each question that comes or goes: the questions the
    // moderator picked are picked again by what they are, wherever the list moved them, or
    // Enter would pass on nothing, or the question that moved into the picked place. One
    // answered meanwhile leaves no pick on another.
    ReportRecords& records = report.GetRecords();
    records.RemoveAll();
    for (const ModeratedQuestion& question : m_room.GetQuestions())
        report.AddRecord(new QuestionRecord(question));
    ReportControl::Repopulate(&report);
    // The row of a pick: the like at its place, or the last like when fewer are left.
    const auto rowOf = [&records, &report](const Pick& pick) -> ReportRow* {
        ReportRow* found = nullptr;
        int twin = 0;
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* record = dynamic_cast<const QuestionRecord*>(records.GetAt(i));
            if (!record || !SameQuestion(record->GetQuestion(), pick.question))
                continue;
            found = report.FindRow(record);
            if (twin++ == pick.twin)
                break;
        }
        return found;
    };
    if (picks.firstShown) {
        if (const int first = report.GetRowIndex(rowOf(*picks.firstShown)); first >= 0)
            report.SetTopRowIndex(first);
    }
    // The focus brings its row into view: the list stays where the moderator scrolled it.
    const int top = report.GetTopRowIndex();
    if (picks.focused)
        report.SetFocusedRow(rowOf(*picks.focused), true);
    report.SetTopRowIndex(top);
    for (const Pick& pick : picks.selected)
        report.SelectRow(rowOf(pick), true);
}

void ModeratedListControl::AcceptQuestion(int index)
{
    if (index >= 0)
        m_room.AcceptQuestion(static_cast<std::size_t>(index));
}

void ModeratedListControl::RemoveQuestion(int index)
{
    if (index >= 0)
        m_room.RemoveQuestion(static_cast<std::size_t>(index));
}

ModeratedVisitorsControl::ModeratedVisitorsControl(ModeratedChat& room, QWidget* parent)
    : AbstractList(parent), m_room(room)
{
}

void ModeratedVisitorsControl::CreateReport()
{
    GetReport().SetPaintManager(std::make_unique<ParticipantsPaintManager>());
    Reload();
}

void ModeratedVisitorsControl::Reload()
{
    ReportControl& report = GetReport();
    // The rows are made anew (a language change names the column anew): the participants
    // the moderator picked stay picked, and the list stays where it was scrolled.
    const ListPicks picks = TakeListPicks(report);
    report.RemoveAllColumns();
    report.AddColumn(new ReportColumn(0, Text(34087), 200, true));
    report.AddColumn(new ReportColumn(1, QStringLiteral("ID"), 200, true))->SetVisible(false);
    report.GetRecords().RemoveAll();
    std::vector<std::string> members;
    ChatInfoRegistry::Instance().GetMembers(m_room.GetChatId(), &members);
    for (const std::string& id : members)
        if (!id.empty())
            AddParticipant(id);
    ReportControl::Repopulate(&report);
    RestoreListPicks(report, picks);
}

bool ModeratedVisitorsControl::HasParticipant(const std::string& memberId) const
{
    const ReportRecords& records =
        const_cast<ModeratedVisitorsControl*>(this)->GetReport().GetRecords();
    for (int i = 0; i < records.GetCount(); ++i)
        if (const auto* record = dynamic_cast<const AbstractRecord*>(records.GetAt(i));
            record && record->GetId() == memberId)
            return true;
    return false;
}

bool ModeratedVisitorsControl::AddParticipant(const std::string& memberId)
{
    if (memberId.empty() || HasParticipant(memberId))
        return false;
    auto record = std::make_unique<ParticipantRecord>();
    record->SetId(memberId);
    bool known = false;
    VisitorsManager& visitors = VisitorsManager::Instance();
    if (visitors.HasVisitor(memberId)) {
        ResourceRef<Visitor> visitor = visitors.FindVisitor(memberId, false);
        const QString nick = Q(visitor->GetProperty("nick"));
        if (visitor->vip)
            record->AddItem(new ColouredItem(nick, qRgb(255, 0, 0)));
        else
            record->AddItem(new RecordItemText(nick));
        known = true;
    }
    const RizerodStore& store = GetRizerodStore();
    if (store.HasRizerod(memberId)) {
        record->AddItem(new ColouredItem(Q(store.GetDisplayName(memberId)), qRgb(0, 0, 255)));
        known = true;
    }
    if (!known)
        return false;
    record->AddItem(new RecordItemText(Q(memberId)));
    GetReport().AddRecord(record.release());
    ReportControl::Repopulate(&GetReport());
    return true;
}

void ModeratedVisitorsControl::RemoveParticipant(const std::string& memberId)
{
    ReportRecords& records = GetReport().GetRecords();
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = dynamic_cast<const AbstractRecord*>(records.GetAt(i));
        if (record && record->GetId() == memberId) {
            records.RemoveAt(i);
            break;
        }
    }
    ReportControl::Repopulate(&GetReport());
}

// --- the reason of a stop ---------------------------------------------------------------------

ModeratedDropDlg::ModeratedDropDlg(QWidget* parent) : Dialog(IDD, parent)
{
    platform::ui::SetPlainWindowTitle(this, Text(IDD));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, kHeaderHeight + 8, 11, 11);
    auto* group = new QGroupBox(QStringLiteral("Reason for ending the moderated chat"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_edit = new QLineEdit(group);
    m_edit->setMinimumWidth(300);
    platform::ui::SetDlgCtrlID(m_edit, kReasonId);
    groupLayout->addWidget(m_edit);
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* ok = MakeButton(this, 1, QStringLiteral("OK"));
    ok->setDefault(true);
    QPushButton* cancel = MakeButton(this, 2, QStringLiteral("Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        reason = m_edit->text().toStdString();
        EndDialog(1);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

bool ModeratedDropDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    setWindowIcon(platform::ui::LoadIconById(GetProductIcon()));
    m_edit->setText(Q(reason.empty() ? LoadResString(kGoodbyeText) : reason));
    CreateHeader(m_header, LoadResString(kDropHeading), kDropPicture);
    m_edit->setFocus();
    return true;
}

// --- the room's window --------------------------------------------------------------------

ModeratedChatWnd::ModeratedChatWnd(ModeratedChat& room, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_room(&room)
{
    platform::ui::SetPlainWindowTitle(this, Text(1060));
    setDockNestingEnabled(true);
    m_conversation = new RichEdit(this);
    m_conversation->SetEditable(false);
    m_conversation->installEventFilter(this);
    setCentralWidget(m_conversation);

    QDockWidget* questionsDock = nullptr;
    if (room.IsModerated()) {
        questionsDock = new QDockWidget(Text(34285), this);
        questionsDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        m_questions = new ModeratedListControl(room, questionsDock);
        questionsDock->setWidget(m_questions);
        addDockWidget(Qt::BottomDockWidgetArea, questionsDock);
    }
    auto* visitorsDock = new QDockWidget(Text(32822), this);
    visitorsDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_visitors = new ModeratedVisitorsControl(room, visitorsDock);
    visitorsDock->setWidget(m_visitors);
    addDockWidget(Qt::RightDockWidgetArea, visitorsDock);

    auto* inputDock = new QDockWidget(this);
    inputDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    inputDock->setTitleBarWidget(new QWidget(inputDock));
    auto* pane = new QWidget(inputDock);
    pane->setMinimumHeight(140);
    auto* paneLayout = new QVBoxLayout(pane);
    m_input = new RichEdit(pane);
    m_input->setObjectName(QStringLiteral("moderatedInput"));
    // Key releases and clicks go to the spell checker, as in a chat's input.
    m_input->SetSpellEvents(true);
    m_input->installEventFilter(this);
    paneLayout->addWidget(m_input, 1);
    auto* buttons = new QHBoxLayout;
    m_close = MakeButton(pane, kCmdCloseWindow, Text(kCloseText));
    m_send = MakeButton(pane, kCmdSendText, Text(kSendText));
    // The "Autoenter" switch beside Send: its caption says what it switches, its pressed
    // look shows that Enter sends.
    m_toggle = new QToolButton(pane);
    m_toggle->setObjectName(QStringLiteral("AutoenterButton"));
    m_toggle->setText(QStringLiteral("Autoenter"));
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    platform::ui::SetPlainToolTip(m_toggle,
                                  QStringLiteral("Send the message when Enter is pressed"));
    m_toggle->setCheckable(true);
    buttons->addWidget(m_close);
    buttons->addStretch();
    buttons->addWidget(m_send);
    buttons->addWidget(m_toggle);
    paneLayout->addLayout(buttons);
    inputDock->setWidget(pane);
    addDockWidget(Qt::BottomDockWidgetArea, inputDock);
    // The waiting questions lie under the conversation, the input under them, both as wide
    // as the window less the visitors beside.
    if (questionsDock)
        splitDockWidget(questionsDock, inputDock, Qt::Vertical);

    statusBar()->showMessage(QString());
    m_securePane = platform::ui::NewPlainLabel(this);
    m_securePane->setObjectName(QStringLiteral("securePane"));
    m_securePane->setPixmap(platform::ui::LoadIconById(kSecureIcon).pixmap(16, 16));
    m_securePane->setToolTip(platform::ui::PlainToolTip(Text(kSecureTip)));
    statusBar()->addPermanentWidget(m_securePane);
    // A room opened while the link is down (a join answered just before it dropped) says so.
    m_securePane->setVisible(GetSessionServices().IsSignedIn());
    m_flashTimer = new QTimer(this);
    connect(m_flashTimer, &QTimer::timeout, this, [this] { OnFlashTick(); });
    // Any key pressed in the window ends the flashing a line started.
    new KeyDownWatcher(this, [this](QObject* watched) {
        if (IsFlashing() && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == this)
            StopFlashing();
    });
    BuildMenus();
    connect(m_send, &QPushButton::clicked, this, [this] { SendText(); });
    connect(m_close, &QPushButton::clicked, this, [this] { close(); });
    connect(m_toggle, &QToolButton::clicked, this, [this] { m_actions[kCmdAutoenter]->trigger(); });
    resize(800, 620);
    // A new room opens in the middle of the screen the main window is on.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    resizeDocks({visitorsDock}, {200}, Qt::Horizontal);
    if (questionsDock)
        resizeDocks({questionsDock}, {150}, Qt::Vertical);
    SetActive(room.IsActive());
    m_toggle->setChecked(room.SendsOnEnter());
    if (m_questions)
        m_questions->OnInitDialog();
    m_visitors->OnInitDialog();
    // The edit commands follow the pane last worked in. The focus goes to the widget that
    // takes it (a list's report, a button of the input pane), not to the pane that holds it;
    // a window of its own (the find dialog) changes no pane.
    connect(qApp, &QApplication::focusChanged, this, [this, pane](QWidget*, QWidget* now) {
        if (now && isAncestorOf(now))
            m_inputActive = pane->isAncestorOf(now);
    });
}

ModeratedChatWnd::~ModeratedChatWnd()
{
    if (m_room && m_room->GetView() == this)
        m_room->SetView(nullptr);
}

QTextEdit* ModeratedChatWnd::GetConversation() const
{
    return m_conversation;
}

QAction* ModeratedChatWnd::GetAction(int command) const
{
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

void ModeratedChatWnd::BuildMenus()
{
    platform::ui::ClearMenuBar(menuBar());
    m_actions.clear();
    Preferences& settings = GetSessionContext().settings;
    // The menu's words in the current language. The items and their order stay the window's
    // own, so every command keeps its action; a word the language's menu lacks stays the
    // built-in one.
    const std::optional<platform::Menu> language = platform::LoadMenu(kMenuId);
    const auto word = [&language](int command, const QString& builtIn) {
        platform::UINT position = 0;
        const platform::Menu* holder =
            language ? language->FindMenuItem(static_cast<platform::UINT>(command), &position)
                     : nullptr;
        const platform::MenuItem* item =
            holder ? holder->ItemAt(static_cast<int>(position)) : nullptr;
        return item && !item->text.empty() ? QString::fromStdString(item->text) : builtIn;
    };
    // A pop-up's word: the pop-up at that position of the menu (the language's menu bar when
    // no menu is given), or with a negative position the menu's first pop-up.
    const auto popupWord = [&language](const platform::Menu* within, int position,
                                       const QString& builtIn) {
        if (!within)
            within = language ? &*language : nullptr;
        const platform::MenuItem* item = nullptr;
        for (int i = position < 0 ? 0 : position; within && i < within->GetMenuItemCount(); ++i) {
            const platform::MenuItem* candidate = within->ItemAt(i);
            if (candidate && candidate->subMenu) {
                item = candidate;
                break;
            }
            if (position >= 0)
                break;
        }
        return item && !item->text.empty() ? QString::fromStdString(item->text) : builtIn;
    };
    const platform::Menu* languageView = language ? language->GetSubMenu(2) : nullptr;
    auto add = [this, &word](QMenu* menu, int command, const QString& text, auto handler) {
        QAction* action = menu->addAction(word(command, text));
        action->setData(command);
        connect(action, &QAction::triggered, this, handler);
        m_actions[command] = action;
        return action;
    };
    QMenu* chat = menuBar()->addMenu(popupWord(nullptr, 0, QStringLiteral("&Chat")));
    add(chat, kCmdStopChat, QStringLiteral("St&op Chat..."), [this] {
        if (m_room)
            m_room->StopChat();
    });
    add(chat, kCmdSendText, QStringLiteral("Se&nd Text"), [this] { SendText(); });
    EnableRoomActions(m_room && m_room->IsActive());
    QAction* autoenter = add(chat, kCmdAutoenter, QStringLiteral("&Autoenter"), [this, &settings] {
        if (!m_room)
            return;
        m_room->SetSendOnEnter(!m_room->SendsOnEnter());
        // Each switch reaches the settings file at once, as the chat window's do: saved only
        // with all settings at the close, a killed program would start with the old one.
        settings.SetAt("Autoenter", m_room->SendsOnEnter() ? "1" : "0");
        settings.WriteSettingToRegistry("Autoenter");
        m_actions[kCmdAutoenter]->setChecked(m_room->SendsOnEnter());
        m_toggle->setChecked(m_room->SendsOnEnter());
    });
    autoenter->setCheckable(true);
    autoenter->setChecked(m_room && m_room->SendsOnEnter());
    add(chat, kCmdSaveChat, QStringLiteral("&Save Chat"), [this] { SaveChat(); });
    add(chat, kCmdCloseWindow, QStringLiteral("C&lose Window"), [this] { close(); });
    QMenu* edit = menuBar()->addMenu(popupWord(nullptr, 1, QStringLiteral("&Edit")));
    add(edit, kCmdUndo, QStringLiteral("&Undo"), [this] {
        if (m_input->IsEditable())
            m_input->undo();
    });
    edit->addSeparator();
    add(edit, kCmdCut, QStringLiteral("Cu&t"), [this] {
        if (m_inputActive && m_input->IsEditable())
            m_input->cut();
    });
    add(edit, kCmdCopy, QStringLiteral("&Copy"), [this] {
        if (m_inputActive)
            m_input->copy();
        else
            m_conversation->copy();
    });
    add(edit, kCmdPaste, QStringLiteral("&Paste"), [this] {
        if (m_inputActive && m_input->IsEditable())
            m_input->paste();
    });
    add(edit, kCmdSelectAll, QStringLiteral("&Select All"), [this] {
        if (m_inputActive)
            m_input->selectAll();
        else
            m_conversation->selectAll();
    });
    edit->addSeparator();
    add(edit, kCmdFind, QStringLiteral("&Find Message"), [this] { m_conversation->ShowFind(); });
    QAction* spelling = add(edit, kCmdSpelling, Text(kSpellingText), [this] {
        m_input->ToggleSpelling();
        // The mark says what the spell checker now does; without one nothing changed.
        const int check = RichEdit::GetSpellingCheck();
        m_actions[kCmdSpelling]->setChecked(check < 0 ? !m_actions[kCmdSpelling]->isChecked()
                                                      : check == 1);
    });
    spelling->setCheckable(true);
    add(edit, kCmdClear, QStringLiteral("C&lear Chat Window"), [this] {
        m_conversation->clear();
        m_lineBlocks.clear();
        if (m_room)
            m_room->ClearLines();
    });
    QMenu* view = menuBar()->addMenu(popupWord(nullptr, 2, QStringLiteral("&View")));
    QAction* top = add(view, kCmdAlwaysOnTop, QStringLiteral("&Always On Top"), [this] {
        const bool on = !(windowFlags() & Qt::WindowStaysOnTopHint);
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        m_actions[kCmdAlwaysOnTop]->setChecked(on);
        show();
    });
    top->setCheckable(true);
    top->setChecked(windowFlags() & Qt::WindowStaysOnTopHint);
    QAction* sounds = add(view, kCmdSounds, QStringLiteral("&Enable Sounds"), [this, &settings] {
        if (!m_room)
            return;
        m_room->SetSounds(!m_room->SoundsOn());
        settings.SetAt("ChatWindowSounds", m_room->SoundsOn() ? "1" : "0");
        settings.WriteSettingToRegistry("ChatWindowSounds");
        m_actions[kCmdSounds]->setChecked(m_room->SoundsOn());
    });
    sounds->setCheckable(true);
    sounds->setChecked(m_room && m_room->SoundsOn());
    QAction* stamps =
        add(view, kCmdTimestamp, QStringLiteral("Sh&ow Timestamp"), [this, &settings] {
            if (!m_room)
                return;
            m_room->SetShowTimestamps(!m_room->ShowsTimestamps());
            settings.SetAt("ChatWindowShowTimestamp", m_room->ShowsTimestamps() ? "1" : "0");
            settings.WriteSettingToRegistry("ChatWindowShowTimestamp");
            m_actions[kCmdTimestamp]->setChecked(m_room->ShowsTimestamps());
        });
    stamps->setCheckable(true);
    stamps->setChecked(m_room && m_room->ShowsTimestamps());

    // The program's own settings, themes and help are the main window's.
    const auto post = [](int id) {
        platform::PostMessage(GetMainWindow(), platform::WM_COMMAND,
                              static_cast<platform::WPARAM>(id), 0);
    };
    view->addSeparator();
    QMenu* themes =
        view->addMenu(languageView ? popupWord(languageView, -1, QStringLiteral("&Theme"))
                                   : QStringLiteral("&Theme"));
    const char* const themeNames[] = {"Office 2000", "Office XP", "Office 2003", "Native XP",
                                      "Whidbey"};
    for (int id = kCmdFirstTheme; id <= kCmdLastTheme; ++id) {
        add(themes, id, QString::fromLatin1(themeNames[id - kCmdFirstTheme]), [post, id] {
            post(id);
        })->setCheckable(true);
    }
    QMenu* tools = menuBar()->addMenu(popupWord(nullptr, 3, QStringLiteral("&Tools")));
    add(tools, kCmdPreferences, QStringLiteral("P&references..."),
        [post] { post(kMainPreferences); });
    add(tools, kCmdAddOns, Text(kAddOnsText), [post] {
        if (MayManageAddOns())
            post(kCmdAddOns);
    });
    QMenu* help = menuBar()->addMenu(popupWord(nullptr, 4, QStringLiteral("&Help")));
    const std::pair<int, const char*> helpItems[] = {
        {kCmdContents, "&Contents"},
        {kCmdTipOfTheDay, "&Tip of the day..."},
        {kCmdCheckForUpdate, "C&heck for Update"},
        {kCmdReportProblem, "&Report a Problem"},
        {kCmdDiagnostics, "&Diagnostics..."},
    };
    for (const auto& [id, text] : helpItems)
        add(help, id, QString::fromLatin1(text), [post, id = id] { post(id); });
    for (QMenu* menu : {chat, edit, view, themes, tools, help})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenuStates(); });
    UpdateMenuStates();
}

void ModeratedChatWnd::UpdateMenuStates()
{
    for (int id : {kCmdCut, kCmdPaste})
        GetAction(id)->setEnabled(m_inputActive);
    const int theme = GetSessionContext().settings.GetIntSetting("Theme");
    for (int id = kCmdFirstTheme; id <= kCmdLastTheme; ++id)
        GetAction(id)->setChecked(id - kCmdFirstTheme == theme);
    GetAction(kCmdAddOns)->setEnabled(MayManageAddOns());
    // Without a spell checker the mark is left as it is.
    const int spelling = RichEdit::GetSpellingCheck();
    if (spelling >= 0)
        GetAction(kCmdSpelling)->setChecked(spelling == 1);
}

void ModeratedChatWnd::SaveChat()
{
    if (!m_room || m_conversation->toPlainText().isEmpty())
        return;
    // The room may end while the dialog is open (a sign-out, the server closing it): this
    // window goes then, and takes the dialog with it; nothing is saved.
    OwnedDialog dialog(new QFileDialog(this, QString(), QStringLiteral("chat.txt"),
                                       QStringLiteral("Text (*.txt)")));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (dialog.Run() != QDialog::Accepted || dialog->selectedFiles().isEmpty() || !m_room)
        return;
    const QString path = dialog->selectedFiles().front();
    if (path.isEmpty())
        return;
    // Saved as UTF-8, beside and renamed over: a failure leaves an older file of that name
    // whole, and the operator is told.
    const std::string file = path.toStdString();
    if (!WriteFileDurably(file, m_room->GetTranscript(), kSharedFileMode))
        ShowFileNotWritten(file, this);
}

void ModeratedChatWnd::AppendLine(const ModeratedLine& line)
{
    const int blocksBefore = m_conversation->document()->blockCount();
    QTextCursor cursor(m_conversation->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat head;
    head.setFontWeight(QFont::Bold);
    head.setForeground(ColourOf(line.senderColour));
    cursor.insertText(Q(line.stamp) + Q(line.name) + QStringLiteral(":\n"), head);
    QTextCharFormat body;
    body.setForeground(ColourOf(line.textColour));
    cursor.insertText(Q(line.text) + QStringLiteral("\n"), body);
    m_conversation->setTextCursor(cursor);
    m_conversation->ensureCursorVisible();
    m_lineBlocks.push_back(m_conversation->document()->blockCount() - blocksBefore);
}

void ModeratedChatWnd::DropOldestLines(std::size_t count)
{
    int blocks = 0;
    for (; count > 0 && !m_lineBlocks.empty(); --count) {
        blocks += m_lineBlocks.front();
        m_lineBlocks.pop_front();
    }
    if (blocks == 0)
        return;
    QTextDocument* document = m_conversation->document();
    QTextCursor cursor(document);
    const QTextBlock firstKept = document->findBlockByNumber(blocks);
    if (firstKept.isValid())
        cursor.setPosition(firstKept.position(), QTextCursor::KeepAnchor);
    else
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void ModeratedChatWnd::QuestionsChanged()
{
    if (m_questions)
        m_questions->FillRows();
}

void ModeratedChatWnd::AddParticipant(const std::string& memberId)
{
    m_visitors->AddParticipant(memberId);
}

void ModeratedChatWnd::RemoveParticipant(const std::string& memberId)
{
    m_visitors->RemoveParticipant(memberId);
}

void ModeratedChatWnd::SetActive(bool active)
{
    // An ended room takes no more typing, but what the operator had typed and not sent stays
    // where it can be selected and copied, and is there to send when the room runs again.
    m_input->SetInputOpen(active);
    m_send->setEnabled(active);
    EnableRoomActions(active);
    statusBar()->clearMessage();
}

void ModeratedChatWnd::EnableRoomActions(bool active)
{
    // An ended room takes no more lines and is not stopped again: its menu items would do
    // nothing, as its Send button would.
    if (QAction* send = GetAction(kCmdSendText))
        send->setEnabled(active);
    if (QAction* stop = GetAction(kCmdStopChat))
        stop->setEnabled(active && m_room && m_room->IsModerated());
}

void ModeratedChatWnd::ShowAndRaise()
{
    show();
    // Every line of the room brings it forward: an open modal window stays above it.
    platform::ui::RaiseBelowModal(*this, true);
}

void ModeratedChatWnd::SetTitle(const std::string& title)
{
    platform::ui::SetPlainWindowTitle(this, Q(title));
}

void ModeratedChatWnd::Alert()
{
    if (m_room && m_room->SoundsOn())
        PlayChatSound(GetSessionContext().settings.GetStringSetting("Sound_IncomingMessage"));
    if (!m_flashTimer->isActive())
        m_flashTimer->start(kFlashPeriodMs);
}

bool ModeratedChatWnd::IsFlashing() const
{
    return m_flashTimer && m_flashTimer->isActive();
}

void ModeratedChatWnd::OnFlashTick()
{
    if (isVisible() && isActiveWindow() && !isMinimized()) {
        // Looked at: the flashing ends and the operator can answer at once.
        StopFlashing();
        m_input->setFocus();
        return;
    }
    QApplication::alert(this, kFlashPeriodMs);
    m_flashed = true;
}

void ModeratedChatWnd::StopFlashing()
{
    if (!IsFlashing())
        return;
    m_flashTimer->stop();
    if (m_flashed && isVisible())
        activateWindow();
    m_flashed = false;
}

void ModeratedChatWnd::showEvent(QShowEvent* event)
{
    // The room opens at its own size in the middle of the main window's screen; on a smaller
    // screen its title bar would lie above the screen's top, out of the operator's reach.
    QMainWindow::showEvent(event);
    platform::ui::KeepOnScreen(*this);
}

void ModeratedChatWnd::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && IsFlashing()) {
        StopFlashing();
        m_input->setFocus();
    }
}

void ModeratedChatWnd::ShowSecurePane(bool show)
{
    m_securePane->setVisible(show);
}

void ModeratedChatWnd::ShowStatus(const std::string& text)
{
    statusBar()->showMessage(Q(text));
}

bool ModeratedChatWnd::AskStopReason(std::string& reason)
{
    // The room may end while the dialog is open (a sign-out, the server closing it): this
    // window goes then, and takes the dialog with it.
    OwnedDialog dlg(new ModeratedDropDlg(this));
    dlg->reason = reason;
    if (dlg.Run() != 1)
        return false;
    reason = dlg->reason;
    return true;
}

void ModeratedChatWnd::Refresh()
{
    BuildMenus();
    m_close->setText(Text(kCloseText));
    m_send->setText(Text(kSendText));
    if (m_questions)
        m_questions->Reload();
    m_visitors->Reload();
}

void ModeratedChatWnd::RoomDestroyed()
{
    m_room = nullptr;
    deleteLater();
}

void ModeratedChatWnd::SendText()
{
    if (!m_room || !m_room->IsActive())
        return;
    if (m_room->SendText(m_input->toPlainText().toStdString()))
        m_input->clear();
}

void ModeratedChatWnd::closeEvent(QCloseEvent* event)
{
    // The window is kept for the next join; an ended room runs again then.
    event->ignore();
    hide();
    StopFlashing();
    if (m_room)
        m_room->OnWindowClosed();
}

void ModeratedChatWnd::keyPressEvent(QKeyEvent* event)
{
    // Escape that no pane of the window used puts the window away, as closing it does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool ModeratedChatWnd::eventFilter(QObject* watched, QEvent* event)
{
    // The input and the conversation take Escape for themselves; here it closes the window.
    if ((watched == m_input || watched == m_conversation) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && m_room && m_room->SendsOnEnter() && !(key->modifiers() & Qt::ShiftModifier)) {
            SendText();
            return true;
        }
        // The input would send on the program's setting; this room follows its own switch.
        if (enter) {
            if (m_input->IsEditable())
                m_input->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void InstallModeratedChatWindows(QWidget* mainWindow)
{
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    if (!mainWindow) {
        registry.SetListFactory(nullptr);
        registry.SetViewFactory(nullptr);
        return;
    }
    registry.SetListFactory([mainWindow](void* parent) -> ModeratedChatsList* {
        auto* owner = parent ? static_cast<QWidget*>(parent) : mainWindow;
        auto* dlg = new ModeratedChatsDlg(owner);
        dlg->setWindowFlag(Qt::Window);
        dlg->Create(ModeratedChatsDlg::IDD, owner);
        return dlg;
    });
    registry.SetViewFactory([mainWindow](ModeratedChat& room) -> ModeratedChatView* {
        return new ModeratedChatWnd(room, mainWindow);
    });
}

} // namespace vexlo
