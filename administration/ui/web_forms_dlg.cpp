#include "administration/ui/web_forms_dlg.h"

#include "administration/rights_manager.h"
#include "administration/text_variables.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kNameLabelTextId = 61777; // "Name:"

constexpr std::uint32_t kColumnId = 35406;
constexpr std::uint32_t kRemoveQuestionId = 35404;
constexpr std::uint32_t kHeadingId = 35406;
// "Please enter a name for the web form: ..."
constexpr std::uint32_t kEnterNameTextId = 61432;
// "Your changes could not be stored: you are not connected to the server. ..."
constexpr std::uint32_t kNotConnectedTextId = 61636;
// "The web form could not be deleted: you are not connected to the server. ..."
constexpr std::uint32_t kNotDeletedTextId = 61637;
// "Nothing was changed: your role no longer allows you to manage web forms."
constexpr std::uint32_t kNoRightTextId = 61680;
// "The web form was not stored: your role no longer allows you to manage web forms. ..."
constexpr std::uint32_t kNoRightToStoreTextId = 61681;
// "Nothing was changed: the web forms were read again while this window was open, ..."
constexpr std::uint32_t kFormNoLongerListedTextId = 61635;
constexpr const char* kManagePanelRight = "APPLICATION_OBJ_MANAGE_PANEL";
constexpr int kListIconId = 1061;
constexpr int kWindowIconId = 2115;
constexpr std::uint32_t kHeaderPictureId = 32894;
constexpr int kIdRole = Qt::UserRole;

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// The right to manage web forms can go while a window is open (another operator changed the
// own role): nothing may then be stored or removed in its name. Without the link the
// commands' own answers say why; this only speaks for a signed-in operator.
bool MayManageWebForms(QWidget* parent, std::uint32_t textId)
{
    if (!GetSessionContext().signedIn || GetRightsManager().HasRight(kManagePanelRight))
        return true;
    ShowMessageBoxById(textId, MB_OK, parent, kHeadingId, true);
    return false;
}

// The view keeps its forms by id, and reads them anew at every sign-in: once the session
// that listed a row ended, its id is nobody's form or another operator's. A command acts on
// the id only while the view still holds the form the row showed.
bool IsListedAsShown(const WebPanelHost& host, int id, const std::vector<FormRecord>& records)
{
    const auto record = std::find_if(records.begin(), records.end(),
                                     [id](const FormRecord& shown) { return shown.id == id; });
    if (record == records.end() || !host.captions)
        return false;
    const std::map<int, std::string> captions = host.captions();
    const auto current = captions.find(id);
    return current != captions.end() && current->second == record->name;
}

} // namespace

// --- the manager --------------------------------------------------------------------------------

WebFormManagerDlg::WebFormManagerDlg(WebPanelHost host, QWidget* parent)
    : Dialog(IDD, parent), m_host(std::move(host))
{
    setWindowTitle(QStringLiteral("Web Forms Manager"));
    auto* layout = new QHBoxLayout(this);
    m_list = WithId(new QTreeWidget(this), kListId);
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(1);
    layout->addWidget(m_list, 1);
    auto* buttons = new QVBoxLayout;
    auto* add = WithId(new QPushButton(QStringLiteral("New..."), this), kNewId);
    m_properties = WithId(new QPushButton(QStringLiteral("Properties..."), this), kPropertiesId);
    m_delete = WithId(new QPushButton(QStringLiteral("Delete..."), this), kDeleteId);
    auto* close = WithId(new QPushButton(QStringLiteral("Close"), this), 1);
    for (QPushButton* button : {add, m_properties, m_delete, close}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
        if (button == m_delete)
            buttons->addStretch(1);
    }
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &WebFormManagerDlg::OnNew);
    connect(m_properties, &QPushButton::clicked, this, &WebFormManagerDlg::OnProperties);
    connect(m_delete, &QPushButton::clicked, this, &WebFormManagerDlg::OnDelete);
    connect(close, &QPushButton::clicked, this, &WebFormManagerDlg::accept);
    // Keyboard, mouse and a refill alike: the buttons act on the row shown selected.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &WebFormManagerDlg::UpdateButtons);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_list->setCurrentItem(item);
        EditForm(item->data(0, kIdRole).toInt());
    });
    resize(420, 300);
}

WebFormManagerDlg::~WebFormManagerDlg() = default;

bool WebFormManagerDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(kWindowIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    m_list->setHeaderLabels({Text(LoadResString(kColumnId))});
    m_list->setColumnWidth(0, 300);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    FillList();
    return true;
}

void WebFormManagerDlg::FillList()
{
    m_list->clear();
    m_records.clear();
    if (!m_host.captions) {
        UpdateButtons();
        return;
    }
    static const QIcon icon = platform::ui::LoadIconById(kListIconId);
    for (const auto& [id, name] : m_host.captions()) {
        if (name.empty())
            continue;
        m_records.push_back({id, name});
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, Text(name));
        row->setIcon(0, icon);
        row->setData(0, kIdRole, id);
    }
    UpdateButtons();
}

void WebFormManagerDlg::UpdateButtons()
{
    const bool selected = FocusedRecord() != nullptr;
    m_properties->setEnabled(selected);
    m_delete->setEnabled(selected);
}

const FormRecord* WebFormManagerDlg::FocusedRecord() const
{
    // The focus alone marks no row: after a Ctrl+click or a refill it stays on one the list
    // does not show as selected.
    const QTreeWidgetItem* row = m_list->selectedItems().value(0);
    if (!row)
        return nullptr;
    const int id = row->data(0, kIdRole).toInt();
    for (const FormRecord& record : m_records) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

void WebFormManagerDlg::EditForm(int id)
{
    if (!MayManageWebForms(this, kNoRightTextId))
        return;
    if (!IsListedAsShown(m_host, id, m_records)) {
        FillList();
        ShowMessageBoxById(kFormNoLongerListedTextId, MB_OK, this, kHeadingId, true);
        return;
    }
    if (m_host.edit && m_host.edit(id))
        FillList();
}

void WebFormManagerDlg::OnNew()
{
    if (!MayManageWebForms(this, kNoRightTextId))
        return;
    if (m_host.add && m_host.add())
        FillList();
}

void WebFormManagerDlg::OnProperties()
{
    if (const FormRecord* record = FocusedRecord())
        EditForm(record->id);
}

void WebFormManagerDlg::OnDelete()
{
    const FormRecord* record = FocusedRecord();
    if (!record)
        return;
    const int id = record->id;
    if (!MayManageWebForms(this, kNoRightTextId))
        return;
    // The forms are kept with the own contact on the server: without the link the tab would
    // go and the form come back at the next sign-in.
    if (!GetSessionContext().sessionReady) {
        ShowMessageBoxById(kNotDeletedTextId, MB_OK, this, kHeadingId, true);
        return;
    }
    if (ShowMessageBox(FormatResString(kRemoveQuestionId, IsolateText(record->name)), MB_YESNO,
                       this, kHeadingId) != IDYES)
        return;
    // The right may have gone while the question was open, and the session with the form
    // that was asked about.
    if (!MayManageWebForms(this, kNoRightTextId))
        return;
    if (!IsListedAsShown(m_host, id, m_records)) {
        FillList();
        ShowMessageBoxById(kFormNoLongerListedTextId, MB_OK, this, kHeadingId, true);
        return;
    }
    if (m_host.remove)
        m_host.remove(id);
    FillList();
}

// --- the form window ----------------------------------------------------------------------------

WebFormDlg::WebFormDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("Custom Web Form"));
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(
        platform::ui::NewPlainLabel(QString::fromStdString(LoadResString(kNameLabelTextId)), this));
    m_name = WithId(new QLineEdit(this), kNameId);
    layout->addWidget(m_name);
    layout->addWidget(platform::ui::NewPlainLabel(QStringLiteral("HTML Implementation"), this));
    m_html = WithId(new QPlainTextEdit(this), kHtmlId);
    // Tab goes on to the variable pickers and the buttons, as in the other fields.
    m_html->setTabChangesFocus(true);
    layout->addWidget(m_html, 1);
    auto* pickers = new QHBoxLayout;
    m_group = WithId(new QComboBox(this), kGroupId);
    m_variable = WithId(new QComboBox(this), kVariableId);
    m_code = WithId(new QLineEdit(this), kCodeId);
    m_code->setReadOnly(true);
    pickers->addWidget(m_group);
    pickers->addWidget(m_variable);
    pickers->addWidget(m_code, 1);
    layout->addLayout(pickers);
    layout->addWidget(platform::ui::NewPlainLabel(
        QStringLiteral("Copy and paste selected variable name into your HTML template."), this));
    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), 1);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), 2);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_group, &QComboBox::currentIndexChanged, this, [this] { OnGroupChanged(); });
    connect(m_variable, &QComboBox::currentIndexChanged, this, [this] { OnVariableChanged(); });
    connect(ok, &QPushButton::clicked, this, &WebFormDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &WebFormDlg::reject);
    resize(560, 440);
}

WebFormDlg::~WebFormDlg() = default;

bool WebFormDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), kHeaderPictureId);
    std::vector<std::string> groups;
    GetTextVariableGroups(groups, GetTextVariables());
    const QSignalBlocker block(m_group);
    m_group->clear();
    for (const std::string& group : groups)
        m_group->addItem(Text(group));
    m_group->setCurrentIndex(m_group->count() > 0 ? 0 : -1);
    OnGroupChanged();
    m_html->setPlainText(Text(html));
    m_name->setText(Text(name));
    m_shownHtml = m_html->toPlainText();
    m_shownName = m_name->text();
    m_name->setFocus();
    return true;
}

void WebFormDlg::OnGroupChanged()
{
    std::vector<std::string> labels;
    GetTextVariableLabels(GetTextVariables(), m_group->currentText().toStdString(), labels);
    {
        const QSignalBlocker block(m_variable);
        m_variable->clear();
        for (const std::string& label : labels)
            m_variable->addItem(Text(label));
        m_variable->setCurrentIndex(m_variable->count() > 0 ? 0 : -1);
    }
    OnVariableChanged();
}

void WebFormDlg::OnVariableChanged()
{
    m_code->setText(Text(GetTextVariable(GetTextVariables(), m_group->currentText().toStdString(),
                                         m_variable->currentText().toStdString())));
}

void WebFormDlg::OnOK()
{
    // The view keeps no form without a name (it is the caption of its tab): OK would drop
    // what was typed without a word.
    if (m_name->text().trimmed().isEmpty()) {
        ShowMessageBoxById(kEnterNameTextId, MB_OK, this, kHeadingId);
        m_name->setFocus();
        return;
    }
    // The form is stored with the own contact on the server: without the link its tab would
    // show until the next sign-in and then be gone.
    if (!GetSessionContext().sessionReady) {
        ShowMessageBoxById(kNotConnectedTextId, MB_OK, this, kHeadingId, true);
        return;
    }
    if (!MayManageWebForms(this, kNoRightToStoreTextId))
        return;
    // A name or HTML text left as the field showed it is stored again with the bytes it came
    // with: read back from the field, a server's invalid UTF-8 would come back replaced and a
    // long name cut.
    if (m_html->toPlainText() != m_shownHtml)
        html = m_html->toPlainText().toStdString();
    if (m_name->text() != m_shownName)
        name = m_name->text().toStdString();
    EndDialog(IDOK);
}

std::function<int(WebFormDlg&)>& WebFormDlg::Runner()
{
    static std::function<int(WebFormDlg&)> runner = [](WebFormDlg& dialog) {
        return dialog.DoModal();
    };
    return runner;
}

} // namespace vexlo
