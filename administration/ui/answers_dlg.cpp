#include "administration/ui/answers_dlg.h"

#include "administration/text_variables.h"
#include "core/message_box.h"
#include "core/rights.h"
#include "core/session_services.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog_items.h"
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
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

constexpr const char* kRight = "APPLICATION_OBJ_MANAGE_PREDEFS";
constexpr std::uint32_t kNoPermissionTextId = 33211;
constexpr std::uint32_t kPublishQuestionId = 994;
constexpr std::uint32_t kExportHeadingId = 484;
constexpr std::uint32_t kDeleteQuestionId = 35374;
constexpr std::uint32_t kDeleteHeadingId = 489;
constexpr std::uint32_t kHeaderPictureId = 32894;
constexpr int kGroupRole = Qt::UserRole + 1;

AnswersDlg::EditorRunner& EditorRunnerSlot()
{
    static AnswersDlg::EditorRunner runner;
    return runner;
}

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

bool RunEditor(QWidget* parent, std::string& name, std::string& text, bool& group)
{
    if (EditorRunnerSlot())
        return EditorRunnerSlot()(parent, name, text, group);
    EditAnswerDlg editor(parent);
    editor.name = name;
    editor.text = text;
    editor.group = group;
    if (editor.DoModal() != IDOK)
        return false;
    name = editor.name;
    text = editor.text;
    group = editor.group;
    return true;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Cell(const QTreeWidgetItem* item, int column)
{
    return item->text(column).toStdString();
}

XmlTreeRow RowOf(const QTreeWidgetItem* item)
{
    XmlTreeRow row{Cell(item, 0), Cell(item, 1), AnswersDlg::IsGroup(item), {}};
    for (int i = 0; i < item->childCount(); ++i)
        row.children.push_back(RowOf(item->child(i)));
    return row;
}

// Shows the rows that match, and their parents; true when this row or one below matches.
bool ApplyFilter(QTreeWidgetItem* item, const std::string& filter)
{
    bool any = false;
    for (int i = 0; i < item->childCount(); ++i)
        any = ApplyFilter(item->child(i), filter) || any;
    const bool own = filter.empty() || Lower(Cell(item, 0)).find(filter) != std::string::npos ||
                     Lower(Cell(item, 1)).find(filter) != std::string::npos;
    item->setHidden(!(own || any));
    return own || any;
}

class ImportChooser final : public XmlImportChooser
{
public:
    bool ChooseImport(void* parent, std::string& fileName) override
    {
        ImportXMLDlg dlg(static_cast<QWidget*>(parent));
        if (dlg.DoModal() != IDOK)
            return false;
        fileName = dlg.GetFileName();
        return true;
    }
    bool ChooseExport(void* parent, std::string& fileName) override
    {
        fileName = ImportXMLDlg::ChooseSaveFile(static_cast<QWidget*>(parent));
        return !fileName.empty();
    }
};

} // namespace

// --- AnswersDlg ----------------------------------------------------------------------------

AnswersDlg::AnswersDlg(QWidget* parent) : Dialog(IDD, parent), m_serializer(this)
{
    setWindowTitle(QStringLiteral("Canned Responses"));
    auto* layout = new QVBoxLayout(this);
    auto* menuBar = new QMenuBar(this);
    auto* toolBar = new QToolBar(QStringLiteral("Standard"), this);
    layout->setMenuBar(menuBar);
    auto add = [&](QMenu* menu, int id, const char* text, QKeySequence keys = {}) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        m_actions[id] = action;
        return action;
    };
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    add(file, kCmdListSave, "&Save", QKeySequence(Qt::CTRL | Qt::Key_S));
    add(file, kCmdListSaveToFile, "&Save To File");
    add(file, kCmdListPublish, "&Publish");
    add(file, kCmdListImport, "&Import");
    file->addSeparator();
    add(file, kCmdListClose, "&Close");
    QMenu* edit = menuBar->addMenu(QStringLiteral("&Edit"));
    add(edit, kCmdListAdd, "A&dd", QKeySequence(Qt::CTRL | Qt::Key_N));
    add(edit, kCmdListEdit, "&Edit", QKeySequence(Qt::CTRL | Qt::Key_E));
    add(edit, kCmdListRemove, "Re&move", QKeySequence(Qt::Key_Delete));
    edit->addSeparator();
    add(edit, kCmdListExpandAll, "E&xpand All");
    add(edit, kCmdListCollapseAll, "&Collapse All");
    QMenu* help = menuBar->addMenu(QStringLiteral("&Help"));
    add(help, kCmdListContents, "&Contents");
    for (int id : {kCmdListSave, kCmdListAdd, kCmdListEdit, kCmdListRemove, kCmdListPublish,
                   kCmdListImport, kCmdListContents})
        toolBar->addAction(m_actions[id]);
    layout->addWidget(toolBar);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Filter:"), this));
    m_filter = new QLineEdit(this);
    filterRow->addWidget(m_filter, 1);
    layout->addLayout(filterRow);
    connect(m_filter, &QLineEdit::textChanged, this,
            [this](const QString& text) { SetFilterText(text.toStdString()); });

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({QStringLiteral("Response Name"), QStringLiteral("Response Text")});
    m_tree->header()->resizeSection(0, 250);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_tree, 1);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (m_manage)
            RunCommand(kCmdListEdit);
        else
            OnOK();
    });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this,
            [this, edit](const QPoint& at) { edit->exec(m_tree->viewport()->mapToGlobal(at)); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateCommands(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    platform::ui::SetDlgCtrlID(m_ok, IDOK);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &AnswersDlg::OnOK);

    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &AnswersDlg::UpdateCommands);
    resize(900, 560);
}

AnswersDlg::~AnswersDlg() = default;

bool AnswersDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    RemoveAllRows();
    m_timer.start();
    UpdateCommands();
    m_serializer.Load();
    return true;
}

bool AnswersDlg::IsGroup(const QTreeWidgetItem* item)
{
    return item && item->data(0, kGroupRole).toBool();
}

void AnswersDlg::SetEditorRunner(EditorRunner runner)
{
    EditorRunnerSlot() = std::move(runner);
}

QAction* AnswersDlg::GetAction(int command) const
{
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

QTreeWidgetItem* AnswersDlg::MakeRow(QTreeWidgetItem* parent, const std::string& name,
                                     const std::string& text, bool group)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(name));
    item->setText(1, QString::fromStdString(text));
    item->setData(0, kGroupRole, group);
    QFont font = item->font(0);
    font.setBold(group);
    item->setFont(0, font);
    if (parent) {
        parent->addChild(item);
        parent->setExpanded(true);
    } else {
        m_tree->addTopLevelItem(item);
    }
    if (group)
        item->setExpanded(true);
    return item;
}

void AnswersDlg::RemoveAllRows()
{
    m_tree->clear();
}

AnswersOwner::Row AnswersDlg::AddGroupRow(const std::string& name, const std::string& text,
                                          Row parent)
{
    return MakeRow(static_cast<QTreeWidgetItem*>(parent), name, text, true);
}

void AnswersDlg::AddResponseRow(Row parent, const std::string& name, const std::string& text)
{
    MakeRow(static_cast<QTreeWidgetItem*>(parent), name, text, false);
}

std::vector<XmlTreeRow> AnswersDlg::GetRows() const
{
    std::vector<XmlTreeRow> rows;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        rows.push_back(RowOf(m_tree->topLevelItem(i)));
    return rows;
}

bool AnswersDlg::HasManageRight() const
{
    return HasRight(kRight);
}

bool AnswersDlg::IsCommandEnabled(int command) const
{
    const bool right = HasManageRight();
    const bool ready = GetSessionServices().IsSessionReady();
    switch (command) {
    case kCmdListSave:
    case kCmdListSaveToFile:
        return right;
    case kCmdListPublish:
    case kCmdListImport:
    case kCmdListAdd:
        return right && ready;
    case kCmdListEdit:
    case kCmdListRemove:
        return right && m_tree->currentItem();
    case kCmdListClose:
    case kCmdListExpandAll:
    case kCmdListCollapseAll:
    case kCmdListContents:
        return true;
    default:
        return false;
    }
}

void AnswersDlg::UpdateCommands()
{
    for (const auto& [id, action] : m_actions)
        action->setEnabled(IsCommandEnabled(id));
}

void AnswersDlg::RunCommand(int command)
{
    if (!IsCommandEnabled(command) && command != kCmdListClose) {
        // Rights can be withdrawn while the window is open: ask again, say why.
        if (!HasManageRight())
            ShowMessageBoxById(kNoPermissionTextId, MB_OK, this);
        return;
    }
    switch (command) {
    case kCmdListSave:
        m_serializer.Save();
        break;
    case kCmdListSaveToFile:
        m_serializer.Export(this);
        break;
    case kCmdListPublish:
        OnPublish();
        break;
    case kCmdListImport:
        m_serializer.Import(this);
        ApplyFilter(m_tree->invisibleRootItem(), Lower(m_filterText));
        break;
    case kCmdListClose:
        OnOK();
        break;
    case kCmdListAdd:
        OnAdd();
        break;
    case kCmdListEdit:
        OnEdit();
        break;
    case kCmdListRemove:
        OnRemove();
        break;
    case kCmdListExpandAll:
        m_tree->expandAll();
        break;
    case kCmdListCollapseAll:
        m_tree->collapseAll();
        break;
    case kCmdListContents:
        GetSessionContext().OpenManual();
        break;
    default:
        break;
    }
    UpdateCommands();
}

void AnswersDlg::AfterChange()
{
    m_serializer.Save();
    ApplyFilter(m_tree->invisibleRootItem(), Lower(m_filterText));
}

void AnswersDlg::OnAdd()
{
    std::string name;
    std::string text;
    bool group = false;
    if (!RunEditor(this, name, text, group) || name.empty())
        return;
    QTreeWidgetItem* parent = m_tree->currentItem();
    if (parent && !IsGroup(parent))
        parent = parent->parent();
    QTreeWidgetItem* row = MakeRow(parent, name, text, group);
    m_tree->setCurrentItem(row);
    AfterChange();
}

void AnswersDlg::OnEdit()
{
    QTreeWidgetItem* row = m_tree->currentItem();
    if (!row)
        return;
    std::string name = Cell(row, 0);
    std::string text = Cell(row, 1);
    bool group = IsGroup(row);
    if (!RunEditor(this, name, text, group) || name.empty())
        return;
    row->setText(0, QString::fromStdString(name));
    row->setText(1, QString::fromStdString(text));
    row->setData(0, kGroupRole, group);
    QFont font = row->font(0);
    font.setBold(group);
    row->setFont(0, font);
    AfterChange();
}

void AnswersDlg::OnRemove()
{
    if (!m_tree->currentItem())
        return;
    if (ShowMessageBoxById(kDeleteQuestionId, MB_YESNO, this, kDeleteHeadingId) != IDYES)
        return;
    std::vector<QTreeWidgetItem*> selected;
    for (QTreeWidgetItem* item : m_tree->selectedItems())
        selected.push_back(item);
    if (selected.empty())
        selected.push_back(m_tree->currentItem());
    // A selected row inside another selected row goes with its parent.
    std::erase_if(selected, [&](QTreeWidgetItem* item) {
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            if (std::find(selected.begin(), selected.end(), up) != selected.end())
                return true;
        return false;
    });
    for (QTreeWidgetItem* item : selected)
        delete item;
    AfterChange();
}

void AnswersDlg::OnPublish()
{
    if (ShowMessageBoxById(kPublishQuestionId, MB_YESNO, this, kExportHeadingId) != IDYES)
        return;
    m_serializer.Upload();
}

void AnswersDlg::SetFilterText(const std::string& text)
{
    if (text == m_filterText)
        return;
    m_filterText = text;
    m_tree->expandAll();
    ApplyFilter(m_tree->invisibleRootItem(), Lower(text));
}

void AnswersDlg::OnOK()
{
    if (const QTreeWidgetItem* row = m_tree->currentItem())
        m_response = Cell(row, 1);
    m_timer.stop();
    EndDialog(IDOK);
}

std::string AnswersDlg::GetSelection(const std::string& visitorId) const
{
    return ExpandTextVariables(m_response, &visitorId, TextEncoding::None);
}

// --- EditAnswerDlg -------------------------------------------------------------------------

EditAnswerDlg::EditAnswerDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("Canned Response"));
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(new QLabel(QStringLiteral("Response name:"), this));
    m_name = new QLineEdit(this);
    platform::ui::SetDlgCtrlID(m_name, 722);
    layout->addWidget(m_name);
    layout->addWidget(new QLabel(QStringLiteral("Response text:"), this));
    m_text = new QPlainTextEdit(this);
    platform::ui::SetDlgCtrlID(m_text, 723);
    layout->addWidget(m_text, 1);

    auto* variables = new QGroupBox(QStringLiteral("Dynamic variables"), this);
    auto* grid = new QGridLayout(variables);
    grid->addWidget(new QLabel(QStringLiteral("Select type"), variables), 0, 0);
    m_groups = new QComboBox(variables);
    grid->addWidget(m_groups, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Select variable"), variables), 1, 0);
    m_variables = new QComboBox(variables);
    grid->addWidget(m_variables, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Variable name"), variables), 2, 0);
    m_code = new QLineEdit(variables);
    m_code->setReadOnly(true);
    grid->addWidget(m_code, 2, 1);
    grid->addWidget(
        new QLabel(QStringLiteral("Copy and paste selected variable name into response."),
                   variables),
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
    connect(m_groups, &QComboBox::currentIndexChanged, this, [this] { OnGroupChosen(); });
    connect(m_variables, &QComboBox::currentIndexChanged, this, [this] { OnVariableChosen(); });
    resize(520, 560);
}

EditAnswerDlg::~EditAnswerDlg() = default;

bool EditAnswerDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    CreateHeader(m_header, windowTitle().toStdString(), kHeaderPictureId);
    m_name->setText(QString::fromStdString(name));
    m_text->setPlainText(QString::fromStdString(text));
    m_group->setChecked(group);
    std::vector<std::string> groups;
    GetTextVariableGroups(groups, GetTextVariables());
    {
        const QSignalBlocker block(m_groups);
        m_groups->clear();
        for (const std::string& item : groups)
            m_groups->addItem(QString::fromStdString(item));
        m_groups->model()->sort(0);
        const int visitor = m_groups->findText(QString::fromStdString(LoadResString(34033)));
        m_groups->setCurrentIndex(visitor >= 0 ? visitor : 0);
    }
    OnGroupChosen();
    const int nick = m_variables->findText(QString::fromStdString(LoadResString(34042)));
    if (nick >= 0)
        m_variables->setCurrentIndex(nick);
    OnVariableChosen();
    return true;
}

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
    m_code->setText(QString::fromStdString(
        GetTextVariable(GetTextVariables(), m_groups->currentText().toStdString(),
                        m_variables->currentText().toStdString())));
}

void EditAnswerDlg::OnOK()
{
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

void ImportXMLDlg::OnOK()
{
    m_fileName.clear();
    if (m_fromFile->isChecked()) {
        m_fileName = ChooseOpenFile(this);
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
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                        QStringLiteral("XML file (*.xml)"))
        .toStdString();
}

std::string ImportXMLDlg::ChooseSaveFile(QWidget* parent)
{
    if (SaveChooserSlot())
        return SaveChooserSlot()(parent);
    QFileDialog dialog(parent, QString(), QString(), QStringLiteral("XML file (*.xml)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

XmlImportChooser& GetImportXmlChooser()
{
    static ImportChooser chooser;
    return chooser;
}

std::string ChooseCannedResponse(QWidget* parent, const std::string& visitorId)
{
    AnswersDlg dlg(parent);
    dlg.SetManageMode(false);
    if (dlg.DoModal() != IDOK || dlg.GetResponseText().empty())
        return {};
    return dlg.GetSelection(visitorId);
}

void ManageCannedResponses(QWidget* parent)
{
    AnswersDlg dlg(parent);
    dlg.SetManageMode(true);
    dlg.DoModal();
}

} // namespace vexlo
