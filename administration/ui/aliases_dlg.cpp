#include "administration/ui/aliases_dlg.h"

#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kHeaderPictureId = 32894;
constexpr std::uint32_t kSaveQuestionId = 34719;
constexpr std::uint32_t kRemoveTextId = 35382;
// "Please enter a name: an entry without one is not kept. ..."
constexpr std::uint32_t kEnterNameTextId = 61496;
// "Your changes to the aliases were not saved: your role no longer allows you to manage
// them. ..."
constexpr std::uint32_t kNoRightToSaveTextId = 61497;
// "An alias named %1 is listed already, ..."
constexpr std::uint32_t kNameListedTextId = 61462;
// "While the aliases were coming from the server you added %1, and the server's list has an
// alias of that name already. ..."
constexpr std::uint32_t kEarlyNameListedTextId = 61478;
// "Your changes to the alias were not kept: while you edited it, the aliases came from the
// server with an alias named %1 already, ..."
constexpr std::uint32_t kEditedNameListedTextId = 61591;
constexpr int kValueRole = Qt::UserRole + 2;

Aliasesdlg::EditorRunner& EditorRunnerSlot()
{
    static Aliasesdlg::EditorRunner runner;
    return runner;
}

bool RunEditor(EditAliasDlg& editor)
{
    if (EditorRunnerSlot()) {
        editor.OnInitDialog();
        return EditorRunnerSlot()(editor);
    }
    return editor.DoModal() == IDOK;
}

// A number too large for the type is the largest, not none: "after ever so many page views"
// must not become "at once".
template <typename Value = std::int64_t> Value Number(std::string_view text)
{
    Value value = 0;
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    if (std::from_chars(text.data() + at, text.data() + text.size(), value).ec ==
        std::errc::result_out_of_range)
        return at < text.size() && text[at] == '-' ? std::numeric_limits<Value>::min()
                                                   : std::numeric_limits<Value>::max();
    return value;
}

// The names of the listed aliases but the one being edited (null for a new alias).
std::vector<std::string> NamesBut(const QTreeWidget* tree, const QTreeWidgetItem* edited)
{
    std::vector<std::string> names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item != edited)
            names.push_back(item->text(0).toStdString());
    }
    return names;
}

} // namespace

// --- Aliasesdlg ----------------------------------------------------------------------------

Aliasesdlg::Aliasesdlg(QWidget* parent)
    : ListManagerDlg(IDD, QStringLiteral("Aliases"),
                     {QStringLiteral("Alias name:"), QStringLiteral("Invite message"),
                      QStringLiteral("Time"), QStringLiteral("Page view")},
                     {320, 320, 80, 80}, parent),
      m_serializer(this)
{
}

Aliasesdlg::~Aliasesdlg() = default;

void Aliasesdlg::SetEditorRunner(EditorRunner runner)
{
    EditorRunnerSlot() = std::move(runner);
}

void Aliasesdlg::RemoveAllRows()
{
    GetTree()->clear();
}

void Aliasesdlg::FillRow(QTreeWidgetItem* item, const AliasRow& row)
{
    qDeleteAll(item->takeChildren());
    item->setText(0, QString::fromStdString(row.name));
    item->setData(0, kValueRole, row.invite ? 1 : 0);
    item->setText(1, QString::fromStdString(row.message));
    item->setText(2, row.invite ? QString::fromStdString(AliasesSerializer::FormatTime(row.time))
                                : QString());
    item->setData(2, kValueRole, static_cast<qlonglong>(row.invite ? row.time : -1));
    item->setText(3, row.invite && row.view != -1 ? QString::number(row.view) : QString());
    item->setData(3, kValueRole, row.invite ? row.view : -1);
    for (const std::string& address : row.addresses) {
        if (!address.empty())
            MakeRow(item, {address}, false);
    }
}

void Aliasesdlg::AddAliasRow(const AliasRow& row)
{
    if (row.name.empty())
        return;
    QTreeWidget* tree = GetTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* listed = tree->topLevelItem(i);
        if (Cell(listed, 0) == row.name) {
            // A name listed already only gains the addresses; its rule stays.
            for (const std::string& address : row.addresses) {
                if (!address.empty())
                    MakeRow(listed, {address}, false);
            }
            return;
        }
    }
    QTreeWidgetItem* item = MakeRow(nullptr, {row.name}, false);
    FillRow(item, row);
}

AliasRow Aliasesdlg::RowOf(const QTreeWidgetItem* item) const
{
    AliasRow row;
    row.name = Cell(item, 0);
    row.invite = item->data(0, kValueRole).toInt() == 1;
    row.message = Cell(item, 1);
    row.time = row.invite ? item->data(2, kValueRole).toLongLong() : -1;
    row.view = row.invite ? item->data(3, kValueRole).toInt() : -1;
    for (int i = 0; i < item->childCount(); ++i)
        row.addresses.push_back(Cell(item->child(i), 0));
    return row;
}

std::vector<AliasRow> Aliasesdlg::GetAliasRows() const
{
    std::vector<AliasRow> rows;
    for (int i = 0; i < GetTree()->topLevelItemCount(); ++i)
        rows.push_back(RowOf(GetTree()->topLevelItem(i)));
    return rows;
}

void Aliasesdlg::SelectAlias()
{
    QTreeWidget* tree = GetTree();
    if (!m_selectName.empty()) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            if (Cell(item, 0) != m_selectName)
                continue;
            item->setExpanded(true);
            tree->setCurrentItem(item);
            tree->scrollToItem(item);
            break;
        }
    }
    // Not inside the read: the editor's loop lets the visitor list that handed the page over
    // go, and this window with it, while the document that called here is still reading.
    if (!m_addAddress.empty())
        QMetaObject::invokeMethod(
            this, [this] { RunCommand(kCmdListAdd); }, Qt::QueuedConnection);
}

void Aliasesdlg::OnAdd()
{
    // This window may go while the editor is open (the visitor list it was opened over
    // went), and takes the editor with it: nothing of either is touched then.
    OwnedDialog made(new EditAliasDlg(this));
    EditAliasDlg& editor = *made;
    editor.takenNames = NamesBut(GetTree(), nullptr);
    if (!m_addAddress.empty())
        editor.addresses.push_back(m_addAddress);
    const bool chosen = RunEditor(editor);
    if (made.TakenAway() || !chosen || editor.name.empty())
        return;
    AliasRow row{editor.name,     editor.invite,  editor.time,
                 editor.pageView, editor.message, editor.addresses};
    // The editor refused the names listed when it opened; the list may have come from the
    // server since, with an alias of the typed name. The list keeps one per name: the pages
    // join the listed alias and its rule stays, which the operator has to learn.
    const std::vector<std::string> listed = NamesBut(GetTree(), nullptr);
    const bool joined = std::find(listed.begin(), listed.end(), row.name) != listed.end();
    AddAliasRow(row);
    AfterChange();
    if (joined)
        ShowMessageBox(FormatResString(kEarlyNameListedTextId, IsolateText(row.name)), MB_OK, this);
}

void Aliasesdlg::OnEdit()
{
    QTreeWidgetItem* item = GetTree()->currentItem();
    if (item && item->parent())
        item = item->parent();
    if (!item)
        return;
    const AliasRow row = RowOf(item);
    // As for a new alias: the editor may go with this window.
    OwnedDialog made(new EditAliasDlg(this));
    EditAliasDlg& editor = *made;
    editor.name = row.name;
    editor.invite = row.invite;
    editor.message = row.message;
    editor.personal = !row.message.empty();
    if (row.invite) {
        editor.time = row.time < 0 ? 0 : row.time;
        editor.pageView = row.view < 0 ? 0 : row.view;
    }
    editor.addresses = row.addresses;
    editor.takenNames = NamesBut(GetTree(), item);
    const RowWatch watch(item);
    const bool chosen = RunEditor(editor);
    if (made.TakenAway() || !chosen || editor.name.empty())
        return;
    // The list's copy was read while the editor was open: the alias went with the rest (or
    // was merged into a listed one of its name).
    if (!watch.Row()) {
        TellEditedRowGone();
        return;
    }
    // The editor refused the names listed when it opened; the list may have come from the
    // server since, with an alias of the new name. The list keeps one alias of each name: read
    // back, a second one would join the first and lose its rule without a word.
    const std::vector<std::string> listed = NamesBut(GetTree(), item);
    if (editor.name != row.name &&
        std::find(listed.begin(), listed.end(), editor.name) != listed.end()) {
        ShowMessageBox(FormatResString(kEditedNameListedTextId, IsolateText(editor.name)), MB_OK,
                       this);
        return;
    }
    FillRow(item, {editor.name, editor.invite, editor.time, editor.pageView,
                   editor.personal ? editor.message : std::string(), editor.addresses});
    AfterChange();
}

void Aliasesdlg::AfterChange()
{
    m_modified = true;
    Refilter();
}

void Aliasesdlg::KeepEarlyRows(std::vector<QTreeWidgetItem*> rows)
{
    QTreeWidget* tree = GetTree();
    std::string joined;
    for (QTreeWidgetItem* row : rows) {
        const std::string name = Cell(row, 0);
        const std::vector<std::string> listed = NamesBut(tree, nullptr);
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) {
            AddAliasRow(RowOf(row));
            delete row;
            joined += (joined.empty() ? "" : ", ") + IsolateText(name);
        } else {
            tree->addTopLevelItem(row);
        }
    }
    if (!joined.empty())
        ShowMessageBox(FormatResString(kEarlyNameListedTextId, joined), MB_OK, this);
}

bool Aliasesdlg::AskToSave()
{
    if (!m_modified)
        return true;
    // The right can go while the window is open (the role was changed): the changes cannot
    // be stored, and closing without a word would pass them for kept.
    if (!HasManageRight()) {
        ShowMessageBoxById(kNoRightToSaveTextId, MB_OK, this, kInformationHeadingId, true);
        return true;
    }
    if (ShowMessageBoxById(kSaveQuestionId, MB_YESNO, this) != IDYES)
        return true;
    // A failed save keeps the window and its changes open; the question comes again.
    if (!SaveDocument())
        return false;
    m_modified = false;
    return true;
}

void Aliasesdlg::OnOK()
{
    if (AskToSave())
        ListManagerDlg::OnOK();
}

void Aliasesdlg::reject()
{
    if (AskToSave())
        ListManagerDlg::reject();
}

// --- EditAliasDlg --------------------------------------------------------------------------

EditAliasDlg::EditAliasDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("Alias"));
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Alias name:"), this));
    m_name = new QLineEdit(this);
    platform::ui::SetDlgCtrlID(m_name, 634);
    layout->addWidget(m_name);

    auto* pages = new QGroupBox(QStringLiteral("List of pages"), this);
    auto* pagesLayout = new QVBoxLayout(pages);
    auto* addRow = new QHBoxLayout;
    m_address = new QLineEdit(pages);
    platform::ui::SetDlgCtrlID(m_address, 857);
    auto* add = new QPushButton(QStringLiteral("Add"), pages);
    platform::ui::SetDlgCtrlID(add, 629);
    addRow->addWidget(m_address, 1);
    addRow->addWidget(add);
    pagesLayout->addLayout(addRow);
    pagesLayout->addWidget(platform::ui::NewPlainLabel(
        QStringLiteral("If you want to match a range of url addresses, type '*' at the end."),
        pages));
    m_list = new QTreeWidget(pages);
    platform::ui::SetDlgCtrlID(m_list, 638);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("URL address"), QString()});
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->setRootIsDecorated(false);
    pagesLayout->addWidget(m_list, 1);
    layout->addWidget(pages, 1);
    connect(add, &QPushButton::clicked, this, &EditAliasDlg::OnAddAddress);
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 1)
            delete item;
        else
            m_address->setText(item->text(0));
    });

    auto* rule = new QGroupBox(QStringLiteral("Auto-invite"), this);
    auto* grid = new QGridLayout(rule);
    m_invite = new QCheckBox(QStringLiteral("Enable Auto-invite for this alias"), rule);
    platform::ui::SetDlgCtrlID(m_invite, 661);
    grid->addWidget(m_invite, 0, 0, 1, 2);
    auto* timeLabel = platform::ui::NewPlainLabel(QStringLiteral("Auto-invite time:"), rule);
    grid->addWidget(timeLabel, 1, 0);
    m_time = new QLineEdit(rule);
    platform::ui::SetDlgCtrlID(m_time, 673);
    m_time->setInputMask(QStringLiteral("00 m : 00 s;_"));
    grid->addWidget(m_time, 1, 1);
    auto* viewLabel = platform::ui::NewPlainLabel(QStringLiteral("Page view:"), rule);
    grid->addWidget(viewLabel, 2, 0);
    m_views = new QLineEdit(rule);
    platform::ui::SetDlgCtrlID(m_views, 642);
    grid->addWidget(m_views, 2, 1);
    m_personal = new QCheckBox(QStringLiteral("Use personal Auto-invite"), rule);
    platform::ui::SetDlgCtrlID(m_personal, 35393);
    grid->addWidget(m_personal, 3, 0, 1, 2);
    m_messageLabel = platform::ui::NewPlainLabel(QStringLiteral("Invite message:"), rule);
    grid->addWidget(m_messageLabel, 4, 0);
    m_message = new QLineEdit(rule);
    platform::ui::SetDlgCtrlID(m_message, 35391);
    grid->addWidget(m_message, 4, 1);
    layout->addWidget(rule);
    m_ruleControls = {timeLabel, m_time, viewLabel, m_views, m_personal};
    connect(m_invite, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    connect(m_personal, &QCheckBox::toggled, this, [this] { UpdateControls(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &EditAliasDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    resize(520, 600);
}

EditAliasDlg::~EditAliasDlg() = default;

bool EditAliasDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), kHeaderPictureId);
    m_name->setText(QString::fromStdString(name));
    m_invite->setChecked(invite);
    m_personal->setChecked(personal);
    m_message->setText(QString::fromStdString(message));
    // A new rule starts from the usual defaults.
    if (!invite) {
        pageView = 200;
        time = 30;
    }
    m_views->setText(QString::number(pageView));
    // Two digits of minutes as a rule; a time of 100 minutes or more (a file may hold one)
    // gets the digits it needs, else the mask would cut it and OK would store another time.
    const std::int64_t shown = time < 0 ? 0 : time;
    std::string minutes = std::to_string(shown / 60);
    if (minutes.size() < 2)
        minutes.insert(0, 2 - minutes.size(), '0');
    const std::int64_t seconds = shown % 60;
    m_time->setInputMask(QString(static_cast<qsizetype>(minutes.size()), QLatin1Char('0')) +
                         QStringLiteral(" m : 00 s;_"));
    m_time->setText(QString::fromStdString(minutes + " m : " + (seconds < 10 ? "0" : "") +
                                           std::to_string(seconds) + " s"));
    m_list->clear();
    for (const std::string& address : addresses) {
        if (!address.empty())
            AddAddressRow(address);
    }
    UpdateControls();
    return true;
}

void EditAliasDlg::AddAddressRow(const std::string& address)
{
    auto* item = new QTreeWidgetItem(m_list);
    item->setText(0, QString::fromStdString(address));
    item->setText(1, QString::fromStdString(LoadResString(kRemoveTextId)));
    QFont font = item->font(1);
    font.setUnderline(true);
    item->setFont(1, font);
    item->setForeground(1, QColor(0, 0, 238));
}

void EditAliasDlg::OnAddAddress()
{
    const std::string address = m_address->text().toStdString();
    m_address->clear();
    if (!address.empty())
        AddAddressRow(address);
}

void EditAliasDlg::UpdateControls()
{
    const bool on = m_invite->isChecked();
    for (QWidget* control : m_ruleControls)
        control->setEnabled(on);
    m_messageLabel->setEnabled(on && m_personal->isChecked());
    m_message->setEnabled(on && m_personal->isChecked());
}

void EditAliasDlg::OnOK()
{
    // The list keeps an entry by its name: one without a name would be dropped on OK with
    // all that was typed in it.
    if (m_name->text().isEmpty()) {
        ShowMessageBoxById(kEnterNameTextId, MB_OK, this);
        m_name->setFocus();
        return;
    }
    const std::string typedName = m_name->text().toStdString();
    if (std::find(takenNames.begin(), takenNames.end(), typedName) != takenNames.end()) {
        ShowMessageBox(FormatResString(kNameListedTextId, IsolateText(typedName)), MB_OK, this);
        m_name->setFocus();
        return;
    }
    name = typedName;
    invite = m_invite->isChecked();
    if (invite) {
        // The minutes are all the digits before " m" (the mask may hold more than two).
        const std::string field = m_time->text().toStdString();
        const std::int64_t minutes = Number(field);
        const std::size_t colon = field.find(':');
        const std::int64_t seconds =
            colon == std::string::npos ? 0 : Number(std::string_view(field).substr(colon + 1));
        // As many minutes as the field holds may pass what the seconds count: the longest
        // time then, not a wrapped one.
        if (__builtin_mul_overflow(minutes, 60, &time) ||
            __builtin_add_overflow(time, seconds, &time))
            time = std::numeric_limits<std::int64_t>::max();
        pageView = Number<std::int32_t>(m_views->text().toStdString());
        personal = m_personal->isChecked();
        message = m_message->text().toStdString();
    }
    addresses.clear();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        addresses.push_back(m_list->topLevelItem(i)->text(0).toStdString());
    EndDialog(IDOK);
}

void ManageAliases(QWidget* parent, const std::string& selectName)
{
    // The parent may be the visitor list, which can go while the window is open.
    OwnedDialog dlg(new Aliasesdlg(parent));
    dlg->SetManageMode(true);
    dlg->SetAliasToSelect(selectName);
    dlg.Run();
}

void AddAliasForUrl(QWidget* parent, const std::string& address)
{
    OwnedDialog dlg(new Aliasesdlg(parent));
    dlg->SetManageMode(false);
    dlg->SetAddressToAdd(address);
    dlg.Run();
}

} // namespace vexlo
