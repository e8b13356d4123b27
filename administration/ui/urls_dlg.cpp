#include "administration/ui/urls_dlg.h"

#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kNameLabelTextId = 61777; // "Name:"

constexpr std::uint32_t kHeaderPictureId = 32894;
// "Please enter a name: an entry without one is not kept. ..."
constexpr std::uint32_t kEnterNameTextId = 61496;

UrlsDlg::EditorRunner& EditorRunnerSlot()
{
    static UrlsDlg::EditorRunner runner;
    return runner;
}

bool RunEditor(QWidget* parent, std::string& name, std::string& address, bool& folder)
{
    if (EditorRunnerSlot())
        return EditorRunnerSlot()(parent, name, address, folder);
    // The list's window, the parent, may go while the editor is open (its chat window
    // closed at a sign-out), and takes the editor with it.
    OwnedDialog editor(new EditUrlsDlg(parent));
    editor->name = name;
    editor->address = address;
    editor->folder = folder;
    if (editor.Run() != IDOK)
        return false;
    name = editor->name;
    address = editor->address;
    folder = editor->folder;
    return true;
}

// An address is shown as a link.
void ShowAsLink(QTreeWidgetItem* item)
{
    QFont font = item->font(1);
    font.setUnderline(true);
    item->setFont(1, font);
    item->setForeground(1, QColor(0, 0, 238));
}

} // namespace

UrlsDlg::UrlsDlg(QWidget* parent)
    : ListManagerDlg(IDD, QStringLiteral("URL Addresses"),
                     {QStringLiteral("Name"), QStringLiteral("URL Address")}, {250, 600}, parent),
      m_serializer(this)
{
}

UrlsDlg::~UrlsDlg() = default;

void UrlsDlg::SetEditorRunner(EditorRunner runner)
{
    EditorRunnerSlot() = std::move(runner);
}

void UrlsDlg::RemoveAllRows()
{
    GetTree()->clear();
}

UrlsOwner::Row UrlsDlg::AddFolderRow(const std::string& title, const std::string& content,
                                     Row parent)
{
    return MakeRow(static_cast<QTreeWidgetItem*>(parent), {title, content}, true);
}

void UrlsDlg::AddUrlRow(const std::string& url, const std::string& title, Row parent)
{
    ShowAsLink(MakeRow(static_cast<QTreeWidgetItem*>(parent), {title, url}, false));
}

std::vector<XmlTreeRow> UrlsDlg::GetRows() const
{
    std::vector<XmlTreeRow> rows;
    for (int i = 0; i < GetTree()->topLevelItemCount(); ++i)
        rows.push_back(TreeRowOf(GetTree()->topLevelItem(i)));
    return rows;
}

void UrlsDlg::OnAdd()
{
    std::string name;
    std::string address;
    bool folder = false;
    if (!RunEditor(this, name, address, folder) || name.empty())
        return;
    QTreeWidgetItem* parent = GetTree()->currentItem();
    if (parent && !IsGroup(parent))
        parent = parent->parent();
    QTreeWidgetItem* row = MakeRow(parent, {name, address}, folder);
    ShowAsLink(row);
    GetTree()->setCurrentItem(row);
    AfterChange();
}

void UrlsDlg::OnEdit()
{
    QTreeWidgetItem* row = GetTree()->currentItem();
    if (!row)
        return;
    std::string name = Cell(row, 0);
    std::string address = Cell(row, 1);
    bool folder = IsGroup(row);
    const RowWatch watch(row);
    if (!RunEditor(this, name, address, folder) || name.empty())
        return;
    // The server's copy was read while the editor was open, and the row went with the rest.
    if (!watch.Row()) {
        TellEditedRowGone();
        return;
    }
    row->setText(0, QString::fromStdString(name));
    row->setText(1, QString::fromStdString(address));
    ApplyEditedGroup(row, folder);
    ShowAsLink(row);
    AfterChange();
}

// --- EditUrlsDlg ---------------------------------------------------------------------------

EditUrlsDlg::EditUrlsDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("URL Address"));
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(
        platform::ui::NewPlainLabel(QString::fromStdString(LoadResString(kNameLabelTextId)), this));
    m_name = new QLineEdit(this);
    platform::ui::SetDlgCtrlID(m_name, 722);
    layout->addWidget(m_name);
    layout->addWidget(platform::ui::NewPlainLabel(QStringLiteral("URL Address:"), this));
    m_address = new QPlainTextEdit(this);
    // Tab goes on to the next control: a tab typed into an address would break it.
    m_address->setTabChangesFocus(true);
    platform::ui::SetDlgCtrlID(m_address, 723);
    layout->addWidget(m_address, 1);
    m_folder = new QCheckBox(QStringLiteral("This is group item"), this);
    platform::ui::SetDlgCtrlID(m_folder, 726);
    layout->addWidget(m_folder);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &EditUrlsDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    resize(480, 360);
}

EditUrlsDlg::~EditUrlsDlg() = default;

bool EditUrlsDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), kHeaderPictureId);
    m_name->setText(QString::fromStdString(name));
    m_address->setPlainText(QString::fromStdString(address));
    m_folder->setChecked(folder);
    return true;
}

void EditUrlsDlg::OnOK()
{
    // The list keeps an entry by its name: one without a name would be dropped on OK with
    // all that was typed in it.
    if (m_name->text().isEmpty()) {
        ShowMessageBoxById(kEnterNameTextId, MB_OK, this);
        m_name->setFocus();
        return;
    }
    name = m_name->text().toStdString();
    address = m_address->toPlainText().toStdString();
    folder = m_folder->isChecked();
    EndDialog(IDOK);
}

std::string ChoosePredefinedUrl(QWidget* parent)
{
    // The parent is a chat window, which may close while the list is open (a sign-out).
    OwnedDialog dlg(new UrlsDlg(parent));
    dlg->SetManageMode(false);
    if (dlg.Run() != IDOK)
        return {};
    return dlg->GetSelection();
}

void ManagePredefinedUrls(QWidget* parent)
{
    UrlsDlg dlg(parent);
    dlg.SetManageMode(true);
    dlg.DoModal();
}

} // namespace vexlo
