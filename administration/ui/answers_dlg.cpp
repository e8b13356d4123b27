/*
 * Lets an operator pick and maintain canned responses: a tree of groups and responses, an editor
 * for one entry, and a choice between file and server as the source of an import. Adding and
 * editing copy an entry's values into the editor, and the tree changes only after the editor ended
 * with OK and a name. The editor carries these values in plain fields, which are moved to its
 * controls when it opens and back when OK is accepted. Process-wide slots can replace the editor
 * and both file dialogs. Since a window may be destroyed while a dialog runs above it, nested
 * dialogs are held by OwnedDialog and rows or windows are checked before they are used again.
 */
#include "administration/ui/answers_dlg.h"

#include "administration/text_variables.h"
#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/rights.h"
#include "core/session_services.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kHeaderPictureId = 32894;
// "Please enter a name: an entry without one is not kept. ..."
constexpr std::uint32_t kEnterNameTextId = 61496;

// The slot is a function-local static, so it is constructed on first use whatever the order of
// static initialisation. An empty function means the real editor runs; setting an empty one brings
// it back.
AnswersDlg::EditorRunner& EditorRunnerSlot()
{
    static AnswersDlg::EditorRunner runner;
    return runner;
}

// Open and save have separate slots, so one can be replaced while the other still shows the real
// dialog.
ImportXMLDlg::FileChooser& OpenChooserSlot()
{
    static ImportXMLDlg::FileChooser chooser;
    return chooser;
}

ImportXMLDlg::FileChooser& SaveChooserSlot()
{
    static ImportXMLDlg::FileChooser chooser;
    return chooser;
}

// The three references are both input and output. With the real editor they are written only after
// IDOK, so a cancelled edit leaves the caller's values as they were.
bool RunEditor(QWidget* parent, std::string& name, std::string& text, bool& group)
{
    if (EditorRunnerSlot())
        return EditorRunnerSlot()(parent, name, text, group);
    // The list's window, the parent, may go while the editor is open (its chat window
    // closed at a sign-out), and takes the editor with it.
    OwnedDialog editor(new EditAnswerDlg(parent));
    editor->name = name;
    editor->text = text;
    editor->group = group;
    if (editor.Run() != IDOK)
        return false;
    name = editor->name;
    text = editor->text;
    group = editor->group;
    return true;
}

// Connects the import and export interface, which knows no widget types, to the dialogs below. The
// void pointer must have been made from a QWidget pointer, because the static_cast back does not
// check or adjust it.
class ImportChooser final : public XmlImportChooser
{
public:
    bool ChooseImport(void* parent, std::string& fileName) override
    {
        // The list's window, the parent, may go while this is open.
        OwnedDialog dlg(new ImportXMLDlg(static_cast<QWidget*>(parent)));
        if (dlg.Run() != IDOK)
            return false;
        // True with an empty name means an import from the server: ImportXMLDlg ends with IDOK and
        // no name only when that source is chosen.
        fileName = dlg->GetFileName();
        return true;
    }
    bool ChooseExport(void* parent, std::string& fileName) override
    {
        fileName = ImportXMLDlg::ChooseSaveFile(static_cast<QWidget*>(parent));
        // Export has no server choice, so here an empty name can only mean that no file was
        // chosen.
        return !fileName.empty();
    }
};

} // namespace

// --- AnswersDlg ----------------------------------------------------------------------------

AnswersDlg::AnswersDlg(QWidget* parent)
    : ListManagerDlg(IDD, QStringLiteral("Canned Responses"),
                     {QStringLiteral("Response Name"), QStringLiteral("Response Text")}, {250, 600},
                     parent),
      m_serializer(this)
{
}

AnswersDlg::~AnswersDlg() = default;

void AnswersDlg::SetEditorRunner(EditorRunner runner)
{
    EditorRunnerSlot() = std::move(runner);
}

void AnswersDlg::RemoveAllRows()
{
    // Clearing deletes the items, so every Row handed out by AddGroupRow and every item pointer
    // kept elsewhere is dangling afterwards.
    GetTree()->clear();
}

// The returned Row is the tree item itself behind an opaque type. Pass it as the parent of the
// group's entries, and only until the rows are removed.
AnswersOwner::Row AnswersDlg::AddGroupRow(const std::string& name, const std::string& text,
                                          Row parent)
{
    return MakeRow(static_cast<QTreeWidgetItem*>(parent), {name, text}, true);
}

void AnswersDlg::AddResponseRow(Row parent, const std::string& name, const std::string& text)
{
    MakeRow(static_cast<QTreeWidgetItem*>(parent), {name, text}, false);
}

std::vector<XmlTreeRow> AnswersDlg::GetRows() const
{
    std::vector<XmlTreeRow> rows;
    for (int i = 0; i < GetTree()->topLevelItemCount(); ++i)
        rows.push_back(TreeRowOf(GetTree()->topLevelItem(i)));
    return rows;
}

void AnswersDlg::OnAdd()
{
    std::string name;
    std::string text;
    bool group = false;
    // The real editor refuses an empty name; the second test covers a replaced runner. Nothing of
    // this window is touched on the way out, since it may have gone together with the editor.
    if (!RunEditor(this, name, text, group) || name.empty())
        return;
    // The place is worked out after the editor has closed, so no item pointer is held while the
    // tree can change. A current group takes the new row; a current response passes it to its own
    // parent. With "Hello" current inside the group "Greetings", the new row joins "Greetings";
    // with "Hello" at the top level, parent() is null, as it is when nothing is current.
    QTreeWidgetItem* parent = GetTree()->currentItem();
    if (parent && !IsGroup(parent))
        parent = parent->parent();
    QTreeWidgetItem* row = MakeRow(parent, {name, text}, group);
    GetTree()->setCurrentItem(row);
    AfterChange();
}

void AnswersDlg::OnEdit()
{
    QTreeWidgetItem* row = GetTree()->currentItem();
    if (!row)
        return;
    std::string name = Cell(row, 0);
    std::string text = Cell(row, 1);
    bool group = IsGroup(row);
    // The watch must exist before the editor opens: the raw row pointer cannot tell whether its
    // item was deleted meanwhile, while the watch then answers null.
    const RowWatch watch(row);
    if (!RunEditor(this, name, text, group) || name.empty())
        return;
    // The server's copy was read while the editor was open, and the row went with the rest.
    if (!watch.Row()) {
        TellEditedRowGone();
        return;
    }
    row->setText(0, QString::fromStdString(name));
    row->setText(1, QString::fromStdString(text));
    ApplyEditedGroup(row, group);
    AfterChange();
}

// The rows keep variables unexpanded; they are replaced only here, for the visitor the response is
// meant for.
std::string AnswersDlg::GetSelection(const std::string& visitorId) const
{
    return ExpandTextVariables(GetResult(), &visitorId, TextEncoding::None);
}

// --- EditAnswerDlg -------------------------------------------------------------------------

EditAnswerDlg::EditAnswerDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("Canned Response"));
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    // The top margin grows by the header's height, so that the first label starts below the header
    // strip made in OnInitDialog.
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Response name:"), this));
    m_name = new QLineEdit(this);
    platform::ui::SetDlgCtrlID(m_name, 722);
    layout->addWidget(m_name);
    layout->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Response text:"), this));
    m_text = new QPlainTextEdit(this);
    // Tab goes on to the next control, as in the other fields: a tab typed into a response
    // would reach the visitor, and OK could not be reached by Tab from here.
    m_text->setTabChangesFocus(true);
    platform::ui::SetDlgCtrlID(m_text, 723);
    layout->addWidget(m_text, 1);

    auto* variables = new QGroupBox(QStringLiteral("Dynamic variables"), this);
    auto* grid = new QGridLayout(variables);
    grid->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Select type"), variables), 0, 0);
    m_groups = new QComboBox(variables);
    grid->addWidget(m_groups, 0, 1);
    grid->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Select variable"), variables), 1,
                    0);
    m_variables = new QComboBox(variables);
    grid->addWidget(m_variables, 1, 1);
    grid->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Variable name"), variables), 2, 0);
    m_code = new QLineEdit(variables);
    // The code is shown only for copying: read-only still allows selection, and nothing here
    // inserts it into the response by itself.
    m_code->setReadOnly(true);
    grid->addWidget(m_code, 2, 1);
    grid->addWidget(
        platform::ui::NewPlainLabel(
            QStringLiteral("Copy and paste selected variable name into response."), variables),
        3, 0, 1, 2);
    layout->addWidget(variables);

    m_group = new QCheckBox(QStringLiteral("This is group item"), this);
    platform::ui::SetDlgCtrlID(m_group, 726);
    layout->addWidget(m_group);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &EditAnswerDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    // This signal also fires when code clears or fills the box, not only on the operator's choice.
    // The methods that refill a box therefore block its signals and call the handler themselves.
    connect(m_groups, &QComboBox::currentIndexChanged, this, [this] { OnGroupChosen(); });
    connect(m_variables, &QComboBox::currentIndexChanged, this, [this] { OnVariableChosen(); });
    resize(520, 560);
}

EditAnswerDlg::~EditAnswerDlg() = default;

// Moves the fields to the controls, so the caller must set name, text and group before the dialog
// runs; later changes to the fields would not be shown.
bool EditAnswerDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), kHeaderPictureId);
    m_name->setText(QString::fromStdString(name));
    m_text->setPlainText(QString::fromStdString(text));
    m_group->setChecked(group);
    std::vector<std::string> groups;
    GetTextVariableGroups(groups, GetTextVariables());
    {
        // Without the block, clear() and the first addItem() would each run OnGroupChosen on a
        // half-filled list.
        const QSignalBlocker block(m_groups);
        m_groups->clear();
        for (const std::string& item : groups)
            m_groups->addItem(QString::fromStdString(item));
        m_groups->model()->sort(0);
        // The search comes after the sort, because sorting moves the entries and an index found
        // earlier could point to another group. When the text is missing, findText gives -1 and
        // the first group is taken.
        const int visitor = m_groups->findText(QString::fromStdString(LoadResString(34033)));
        m_groups->setCurrentIndex(visitor >= 0 ? visitor : 0);
    }
    // Called by hand because the selection above was made with signals blocked. It has to precede
    // the next search, as it fills the variables of the chosen group.
    OnGroupChosen();
    const int nick = m_variables->findText(QString::fromStdString(LoadResString(34042)));
    if (nick >= 0)
        m_variables->setCurrentIndex(nick);
    OnVariableChosen();
    return true;
}

// Replaces the variable list with that of the current group, sorted, and selects its first entry.
// The code field is then refreshed directly, since the blocked box reports no change.
void EditAnswerDlg::OnGroupChosen()
{
    std::vector<std::string> labels;
    GetTextVariableLabels(GetTextVariables(), m_groups->currentText().toStdString(), labels);
    {
        const QSignalBlocker block(m_variables);
        m_variables->clear();
        for (const std::string& label : labels)
            m_variables->addItem(QString::fromStdString(label));
        m_variables->model()->sort(0);
        m_variables->setCurrentIndex(0);
    }
    OnVariableChosen();
}

void EditAnswerDlg::OnVariableChosen()
{
    // The displayed texts of both boxes are the lookup key, so the entries must stay exactly as
    // the variable functions returned them.
    m_code->setText(QString::fromStdString(
        GetTextVariable(GetTextVariables(), m_groups->currentText().toStdString(),
                        m_variables->currentText().toStdString())));
}

void EditAnswerDlg::OnOK()
{
    // The list keeps an entry by its name: one without a name would be dropped on OK with
    // all that was typed in it.
    if (m_name->text().isEmpty()) {
        ShowMessageBoxById(kEnterNameTextId, MB_OK, this);
        m_name->setFocus();
        return;
    }
    // The results are stored before EndDialog, because RunEditor reads them as soon as the dialog
    // has ended with IDOK. Cancel skips this and leaves the fields unchanged.
    name = m_name->text().toStdString();
    text = m_text->toPlainText().toStdString();
    group = m_group->isChecked();
    EndDialog(IDOK);
}

// --- ImportXMLDlg --------------------------------------------------------------------------

ImportXMLDlg::ImportXMLDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("Import data"));
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    m_fromFile = new QRadioButton(QStringLiteral("Import XML from file"), this);
    platform::ui::SetDlgCtrlID(m_fromFile, 668);
    m_fromServer = new QRadioButton(QStringLiteral("Import XML from server"), this);
    platform::ui::SetDlgCtrlID(m_fromServer, 669);
    // Radio buttons with the same parent exclude each other, so one of the two is on from the
    // start and OnOK needs to test only the file button.
    m_fromServer->setChecked(true);
    layout->addWidget(m_fromFile);
    layout->addWidget(m_fromServer);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("Import"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &ImportXMLDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    CreateHeader(m_header, "Import data", kHeaderPictureId);
    resize(360, 220);
}

ImportXMLDlg::~ImportXMLDlg() = default;

// Has three outcomes: server chosen gives IDOK with an empty name, a chosen file gives IDOK with
// its name, and a file choice that was cancelled gives IDCANCEL.
void ImportXMLDlg::OnOK()
{
    m_fileName.clear();
    if (m_fromFile->isChecked()) {
        // The list's window may go while the file is chosen, and this dialog with it.
        const QPointer<ImportXMLDlg> self(this);
        // The name stays in a local until the guard has been tested: writing straight to
        // m_fileName would touch freed memory if this dialog was destroyed meanwhile.
        std::string chosen = ChooseOpenFile(this);
        if (!self)
            return;
        m_fileName = std::move(chosen);
        // Ending with IDOK here would be taken for an import from the server, as the empty name is
        // what marks that source.
        if (m_fileName.empty()) {
            EndDialog(IDCANCEL);
            return;
        }
    }
    EndDialog(IDOK);
}

void ImportXMLDlg::SetOpenFileChooser(FileChooser chooser)
{
    OpenChooserSlot() = std::move(chooser);
}

void ImportXMLDlg::SetSaveFileChooser(FileChooser chooser)
{
    SaveChooserSlot() = std::move(chooser);
}

std::string ImportXMLDlg::ChooseOpenFile(QWidget* parent)
{
    if (OpenChooserSlot())
        return OpenChooserSlot()(parent);
    // The list's window, the parent's parent, may go while this is open.
    OwnedDialog dialog(
        new QFileDialog(parent, QString(), QString(), QStringLiteral("XML file (*.xml)")));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // This mode accepts a single file that exists, so the first selected entry is the whole
    // answer.
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog.Run() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().front().toStdString();
}

std::string ImportXMLDlg::ChooseSaveFile(QWidget* parent)
{
    if (SaveChooserSlot())
        return SaveChooserSlot()(parent);
    // The list's window, the parent, may go while this is open.
    OwnedDialog dialog(
        new QFileDialog(parent, QString(), QString(), QStringLiteral("XML file (*.xml)")));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Added only when the typed name has no suffix: "replies" becomes "replies.xml", while
    // "replies.txt" stays as typed.
    dialog->setDefaultSuffix(QStringLiteral("xml"));
    if (dialog.Run() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().front().toStdString();
}

// The chooser has no state, so one instance serves all callers. It lives until the process ends
// and is not the caller's to delete.
XmlImportChooser& GetImportXmlChooser()
{
    static ImportChooser chooser;
    return chooser;
}

std::string ChooseCannedResponse(QWidget* parent, const std::string& visitorId)
{
    // The parent is a chat window, which may close while the list is open (a sign-out).
    OwnedDialog dlg(new AnswersDlg(parent));
    dlg->SetManageMode(false);
    // An entry without text, such as a group that only holds others, counts as no choice; the
    // caller gets an empty string, the same as on Cancel.
    if (dlg.Run() != IDOK || dlg->GetResponseText().empty())
        return {};
    return dlg->GetSelection(visitorId);
}

// The dialog lives on the stack with a parent, so the parent must outlive this call: a destroyed
// parent would also delete its child, which was not allocated with new.
void ManageCannedResponses(QWidget* parent)
{
    AnswersDlg dlg(parent);
    dlg.SetManageMode(true);
    dlg.DoModal();
}

} // namespace vexlo
