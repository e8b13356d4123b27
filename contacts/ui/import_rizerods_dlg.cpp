#include "contacts/ui/import_rizerods_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_import_readers.h"
#include "contacts/rizerod_store.h"
#include "controls/owned_dialog.h"
#include "core/chosen_file.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/proc_manager.h"

#include <QApplication>
#include <QBoxLayout>
#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

namespace vexlo {

namespace {

constexpr int kWindowIconId = 2126;
constexpr std::uint32_t kHeaderTitleId = 34207; // "Import contacts"
constexpr std::uint32_t kHeaderPictureId = 32866;
constexpr std::uint32_t kFullNameTextId = 34087;
constexpr std::uint32_t kGroupLabelTextId = 61784; // "Group:"
constexpr std::uint32_t kNoItemsTextId = 92;
constexpr std::uint32_t kFileSourceTextId = 35220; // "Vexlonet (from file)"
constexpr std::uint32_t kEnterGroupTextId = 35071; // "(Enter group name)"
constexpr std::uint32_t kSuccessTextId = 35154;
constexpr std::uint32_t kFailedTextId = 35157;
constexpr std::uint32_t kNoAnswerYetTextId = 61826; // "No answer yet"
// "The contact file could not be read: %1. ..."
constexpr std::uint32_t kFileNotReadTextId = 61442;
// "No contacts could be imported from %1: the file is not a contact export ..."
constexpr std::uint32_t kNothingInFileTextId = 61483;
// "A contact that %1 offered was left out: ..."
constexpr std::uint32_t kLeftOutTextId = 61578;
// "%1 more contacts were left out: one import lists at most %2 contacts. ..."
constexpr std::uint32_t kRowsLeftOutTextId = 61627;
constexpr int kFailedIconId = 2015;
constexpr int kSuccessIconId = 2183;
constexpr int kMaxGroupLength = 128;
// The server's own protocol plug-in: its contacts are the list itself.
constexpr char16_t kServerProtocol[] = u"ZENTRAVO";

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

std::string ChooseContactFile(QWidget* owner)
{
    // The import window closes at a sign-out while the file dialog is open, and takes the
    // dialog with it: then nothing is chosen.
    OwnedDialog dialog(new QFileDialog(owner));
    dialog->setNameFilters({QStringLiteral("XML (*.xml)"), QStringLiteral("Text (*.txt)")});
    dialog->setDefaultSuffix(QStringLiteral("xml"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog.Run() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::string();
    return dialog->selectedFiles().front().toStdString();
}

ImportRizerodsDlg::FileChooser& Chooser()
{
    static ImportRizerodsDlg::FileChooser chooser = ChooseContactFile;
    return chooser;
}

QPointer<ImportRizerodsDlg>& OpenDialog()
{
    static QPointer<ImportRizerodsDlg> dialog;
    return dialog;
}

QPointer<ImportReportDlg>& ShownReport()
{
    static QPointer<ImportReportDlg> report;
    return report;
}

QTreeWidget* MakeList(QWidget* parent, int id)
{
    auto* list = WithId(new QTreeWidget(parent), id);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setColumnCount(2);
    return list;
}

// Both lists: the hidden key and "Full Name", sorted by name.
void SetUpColumns(QTreeWidget& list)
{
    list.setHeaderLabels({QStringLiteral("id"), Text(kFullNameTextId)});
    list.setColumnHidden(0, true);
    list.header()->setSectionResizeMode(1, QHeaderView::Stretch);
    list.setSortingEnabled(true);
    list.sortByColumn(1, Qt::AscendingOrder);
    list.setToolTip(platform::ui::PlainToolTip(Text(kNoItemsTextId)));
}

// Contact exports are at most a few megabytes; a larger file is refused before it is read
// whole into memory.
constexpr std::uintmax_t kLargestImportFile = 64 * 1024 * 1024;

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    // Bounded while reading, not only by the size seen before: a file still growing, or one
    // whose size says nothing of its content, must not fill memory.
    if (ReadChosenFile(path, kLargestImportFile, bytes) != ChosenFileRead::kRead) {
        Log("Import contact list - %s cannot be read or is larger than %ju bytes", path.c_str(),
            kLargestImportFile);
        return false;
    }
    return true;
}

Props ToProps(const ImportedFields& fields)
{
    Props properties;
    for (const auto& [name, value] : fields)
        SetPropByFieldName(value, name, properties);
    return properties;
}

std::u16string Utf16(const std::string& text)
{
    return platform::Utf8ToUtf16(text);
}

// The network property of the ids a source offers: the messenger's files give its numbers.
std::string NetworkOf(const std::string& source)
{
    return source == kImportFileSource ? std::string(kVexloNetwork) : source;
}

// The name of the plug-in of a network, for the report's column; empty when none.
std::string SourceName(const std::string& network)
{
    if (Plugin* plugin = GetPluginManager().FindPlugin(Utf16(network)))
        return platform::Utf16ToUtf8(plugin->GetName());
    return {};
}

} // namespace

// --- the import window ------------------------------------------------------------------------

ImportRizerodsDlg::ImportRizerodsDlg(QWidget* parent, std::string source, std::string group)
    : Dialog(IDD, parent), m_source(std::move(source)), m_group(std::move(group))
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    auto* sourceRow = new QHBoxLayout;
    m_sourceBox = WithId(new QComboBox(this), kSourceId);
    m_importButton = WithId(new QPushButton(this), kImportId);
    m_importButton->setAutoDefault(false);
    sourceRow->addWidget(m_sourceBox, 1);
    sourceRow->addWidget(m_importButton);
    layout->addLayout(sourceRow);

    auto* lists = new QHBoxLayout;
    m_imported = MakeList(this, kImportedId);
    m_toAdd = MakeList(this, kToAddId);
    auto* moves = new QVBoxLayout;
    moves->addStretch(1);
    for (const int id : {kAddAllId, kAddId, kRemoveId, kRemoveAllId}) {
        auto* button = WithId(new QPushButton(this), id);
        button->setAutoDefault(false);
        moves->addWidget(button);
        if (id == kAddAllId)
            connect(button, &QPushButton::clicked, this, &ImportRizerodsDlg::OnAddAll);
        else if (id == kAddId)
            connect(button, &QPushButton::clicked, this, &ImportRizerodsDlg::OnAdd);
        else if (id == kRemoveId)
            connect(button, &QPushButton::clicked, this, &ImportRizerodsDlg::OnRemove);
        else
            connect(button, &QPushButton::clicked, this, &ImportRizerodsDlg::OnRemoveAll);
    }
    moves->addStretch(1);
    auto* importedColumn = new QVBoxLayout;
    importedColumn->addWidget(
        platform::ui::NewPlainLabel(QStringLiteral("Imported contacts"), this));
    importedColumn->addWidget(m_imported, 1);
    auto* toAddColumn = new QVBoxLayout;
    toAddColumn->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Rizerods to add"), this));
    toAddColumn->addWidget(m_toAdd, 1);
    lists->addLayout(importedColumn, 1);
    lists->addLayout(moves);
    lists->addLayout(toAddColumn, 1);
    layout->addLayout(lists, 1);

    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(platform::ui::NewPlainLabel(Text(kGroupLabelTextId), this));
    m_groupBox = WithId(new QComboBox(this), kGroupId);
    m_groupBox->setEditable(true);
    m_groupBox->setInsertPolicy(QComboBox::NoInsert);
    m_groupBox->lineEdit()->setMaxLength(kMaxGroupLength);
    groupRow->addWidget(m_groupBox, 1);
    m_private = WithId(new QCheckBox(this), kPrivateId);
    groupRow->addWidget(m_private);
    layout->addLayout(groupRow);

    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(this), kOkId);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(this), kCancelId);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(m_importButton, &QPushButton::clicked, this, &ImportRizerodsDlg::OnImport);
    connect(ok, &QPushButton::clicked, this, &ImportRizerodsDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &ImportRizerodsDlg::reject);
    connect(m_sourceBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_sourceIds.size()))
            m_source = m_sourceIds[static_cast<std::size_t>(index)];
    });
    connect(m_imported, &QTreeWidget::itemDoubleClicked, this, &ImportRizerodsDlg::OnAdd);
    connect(m_toAdd, &QTreeWidget::itemDoubleClicked, this, &ImportRizerodsDlg::OnRemove);
    m_importPause.setSingleShot(true);
    m_importPause.setInterval(kImportPauseMs);
    connect(&m_importPause, &QTimer::timeout, this, [this] { m_importButton->setEnabled(true); });
    SetOpenImportWindow(this);
    resize(560, 460);
}

ImportRizerodsDlg::~ImportRizerodsDlg()
{
    if (FindImportRizerodsDlg() == this)
        SetOpenImportWindow(nullptr);
}

bool ImportRizerodsDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    CreateHeader(m_header, LoadResString(kHeaderTitleId), kHeaderPictureId);
    const QIcon icon = platform::ui::LoadIconById(kWindowIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    SetUpColumns(*m_imported);
    SetUpColumns(*m_toAdd);

    // The sources, each id kept at the position its text took in the sorted box.
    const QSignalBlocker quiet(m_sourceBox);
    const auto insert = [this](const std::string& id, const QString& text) {
        int at = 0;
        while (at < m_sourceBox->count() && m_sourceBox->itemText(at) < text)
            ++at;
        m_sourceBox->insertItem(at, text);
        m_sourceIds.insert(m_sourceIds.begin() + at, id);
    };
    std::vector<std::string> protocols;
    for (const std::u16string& name : GetPluginManager().GetPluginNames(PLUGIN_KIND_PROTOCOL)) {
        if (name == kServerProtocol)
            continue;
        const std::string id = platform::Utf16ToUtf8(name);
        protocols.push_back(id);
        insert(id, QString::fromStdU16String(name));
    }
    insert(kImportFileSource, Text(kFileSourceTextId));
    int selected = 0;
    if (std::find(protocols.begin(), protocols.end(), m_source) != protocols.end())
        selected = static_cast<int>(std::find(m_sourceIds.begin(), m_sourceIds.end(), m_source) -
                                    m_sourceIds.begin());
    m_sourceBox->setCurrentIndex(selected);
    m_source = m_sourceIds[static_cast<std::size_t>(selected)];

    std::vector<std::string> groups;
    GetRizerodStore().GetGroupNames(groups);
    // Each entry keeps its group's name as stored: the box takes kMaxGroupLength characters,
    // and a longer name (written by another program) chosen there would come back cut, the
    // name of another group.
    std::vector<std::pair<QString, std::string>> sorted;
    for (const std::string& group : groups) {
        if (!group.empty())
            sorted.emplace_back(QString::fromStdString(group), group);
    }
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [shown, group] : sorted)
        m_groupBox->addItem(shown, QByteArray::fromStdString(group));
    m_groupBox->setEditText(m_group.empty() ? Text(kEnterGroupTextId)
                                            : QString::fromStdString(m_group));

    m_private->setChecked(true);
    m_private->setEnabled(GetRightsManager().HasRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS"));
    return true;
}

void ImportRizerodsDlg::SelectSource(const std::string& id)
{
    const auto found = std::find(m_sourceIds.begin(), m_sourceIds.end(), id);
    if (found != m_sourceIds.end())
        m_sourceBox->setCurrentIndex(static_cast<int>(found - m_sourceIds.begin()));
}

const Props* ImportRizerodsDlg::FindImported(const std::string& key) const
{
    const auto found = m_importedProps.find(key);
    return found == m_importedProps.end() ? nullptr : &found->second;
}

void ImportRizerodsDlg::AddRow(QTreeWidget& list, const std::string& key, const QString& name)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(key));
    item->setText(1, name);
    list.addTopLevelItem(item);
}

bool ImportRizerodsDlg::AddImportedRizerod(const Props& properties, const std::string& source)
{
    if (m_closing || source.empty())
        return false;
    // A source may offer without end (a plug-in relaying a huge list): the list keeps the
    // first ones, and the rest is counted and told once the source's report has returned.
    if (m_importedProps.size() >= kMostImportedRizerods) {
        if (m_rowsLeftOut++ == 0) {
            QTimer::singleShot(0, this, [this] {
                if (!m_closing)
                    TellRowsLeftOut();
            });
        }
        return false;
    }
    const std::string key = std::to_string(m_importedProps.size());
    m_importedProps[key] = properties;
    m_importedNetworks[key] = NetworkOf(source);
    AddRow(*m_imported, key, QString::fromStdString(GetImportedName(properties)));
    return true;
}

void ImportRizerodsDlg::TellRizerodLeftOut(const std::string& source)
{
    if (m_closing || m_toldLeftOut)
        return;
    m_toldLeftOut = true;
    // Told once the plug-in's report has returned: a box opened inside it would hold the
    // plug-in (and the rest of its list) until the operator closed it.
    QTimer::singleShot(0, this, [this, source] {
        if (!m_closing)
            ShowMessageBox(FormatResString(kLeftOutTextId, IsolateText(source)), MB_OK, this,
                           kInformationHeadingId, true);
    });
}

void ImportRizerodsDlg::TellRowsLeftOut()
{
    ShowMessageBox(FormatResString2(kRowsLeftOutTextId, std::to_string(m_rowsLeftOut),
                                    std::to_string(kMostImportedRizerods)),
                   MB_OK, this, kInformationHeadingId, true);
}

void ImportRizerodsDlg::OnImport()
{
    m_imported->clear();
    m_toAdd->clear();
    m_importedProps.clear();
    m_importedNetworks.clear();
    m_toldLeftOut = false;
    m_rowsLeftOut = 0;
    if (m_source.empty())
        return;
    if (m_source == kImportFileSource) {
        // The window may be gone when the file dialog ends (a sign-out closed it).
        const QPointer<ImportRizerodsDlg> self(this);
        const std::string path = Chooser()(this);
        if (!self || path.empty())
            return;
        // A file that cannot be read, or that offers nothing (another kind of file, a broken
        // contact book, contacts without numbers), leaves the list empty: the operator learns
        // why instead of facing an empty list.
        if (!ImportFile(path))
            ShowMessageBox(FormatResString(kFileNotReadTextId, IsolateText(path)), MB_OK, this,
                           kInformationHeadingId, true);
        else if (m_importedProps.empty())
            ShowMessageBox(FormatResString(kNothingInFileTextId, IsolateText(path)), MB_OK, this,
                           kInformationHeadingId, true);
        else if (m_rowsLeftOut > 0)
            TellRowsLeftOut();
        return;
    }
    auto* protocol = dynamic_cast<ProtocolPlugin*>(GetPluginManager().FindPlugin(Utf16(m_source)));
    if (!protocol)
        return;
    protocol->ImportRizerodList();
    m_importButton->setEnabled(false);
    m_importPause.start();
}

bool ImportRizerodsDlg::ImportFile(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    const bool text = QFileInfo(QString::fromStdString(path))
                          .suffix()
                          .compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0;
    if (text) {
        const TextExportResult result = ReadTextExport(bytes);
        for (const std::string& line : result.unparsedLines)
            Log("Import contact list - cannot parse line: %s", line.c_str());
        if (result.unparsedLeftOut > 0)
            Log("Import contact list - %zu more lines cannot be parsed", result.unparsedLeftOut);
        for (const ImportedFields& fields : result.rizerods)
            AddImportedRizerod(ToProps(fields), kImportFileSource);
        m_rowsLeftOut += result.leftOut;
    } else {
        std::size_t leftOut = 0;
        for (const ImportedFields& fields : ReadRizerodBook(bytes, kMostImportedRizerods, &leftOut))
            AddImportedRizerod(ToProps(fields), kImportFileSource);
        m_rowsLeftOut += leftOut;
    }
    return true;
}

void ImportRizerodsDlg::MoveRows(QTreeWidget& from, QTreeWidget& to, bool all)
{
    if (!all && !from.currentItem() && from.topLevelItemCount() > 0)
        from.setCurrentItem(from.topLevelItem(0));
    std::vector<QTreeWidgetItem*> moving;
    for (int row = 0; row < from.topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = from.topLevelItem(row);
        if (all || item->isSelected())
            moving.push_back(item);
    }
    for (QTreeWidgetItem* item : moving) {
        AddRow(to, item->text(0).toStdString(), item->text(1));
        delete from.takeTopLevelItem(from.indexOfTopLevelItem(item));
    }
}

void ImportRizerodsDlg::OnAdd()
{
    MoveRows(*m_imported, *m_toAdd, false);
}

void ImportRizerodsDlg::OnRemove()
{
    MoveRows(*m_toAdd, *m_imported, false);
}

void ImportRizerodsDlg::OnAddAll()
{
    MoveRows(*m_imported, *m_toAdd, true);
}

void ImportRizerodsDlg::OnRemoveAll()
{
    MoveRows(*m_toAdd, *m_imported, true);
}

void ImportRizerodsDlg::OnOK()
{
    // The chosen rows by the network of their ids, in row order: each row is created on the
    // network of the source that offered it, whatever source the box shows now.
    const std::string group = ChosenGroup();
    const bool shared = !m_private->isChecked();
    std::vector<ImportRequest> requests;
    for (int row = 0; row < m_toAdd->topLevelItemCount(); ++row) {
        const std::string key = m_toAdd->topLevelItem(row)->text(0).toStdString();
        const Props* found = FindImported(key);
        const auto network = m_importedNetworks.find(key);
        if (!found || network == m_importedNetworks.end())
            continue;
        auto request = std::find_if(requests.begin(), requests.end(), [&](const auto& other) {
            return other.network == network->second;
        });
        if (request == requests.end()) {
            requests.push_back(ImportRequest{{}, network->second, group, shared});
            request = std::prev(requests.end());
        }
        request->rizerods.push_back(*found);
    }
    m_importPause.stop();
    if (!requests.empty()) {
        // The report outlives this window: it shows once every creation of every network has
        // ended, with the lines of each network in turn.
        struct Outcome
        {
            std::vector<std::vector<ReportItem>> lines;
            std::size_t pending = 0;
        };
        const auto outcome = std::make_shared<Outcome>();
        outcome->lines.resize(requests.size());
        outcome->pending = requests.size();
        QPointer<QWidget> owner = parentWidget();
        const std::string sourceName =
            requests.size() == 1 ? SourceName(requests.front().network) : std::string();
        for (std::size_t at = 0; at < requests.size(); ++at) {
            CreateImportedRizerods(
                requests[at], [outcome, at, owner, sourceName](std::vector<ReportItem> items) {
                    outcome->lines[at] = std::move(items);
                    if (--outcome->pending != 0)
                        return;
                    auto* report = new ImportReportDlg(owner, sourceName);
                    for (const std::vector<ReportItem>& lines : outcome->lines) {
                        for (const ReportItem& item : lines)
                            report->AddItem(item.name, item.networkId, item.success, item.message,
                                            item.waiting);
                    }
                    ShownReport() = report;
                    report->setWindowModality(Qt::ApplicationModal);
                    report->show();
                });
        }
    }
    CloseWindow();
}

std::string ImportRizerodsDlg::ChosenGroup() const
{
    const QString text = m_groupBox->currentText();
    if (text == Text(kEnterGroupTextId))
        return {};
    // The group the window opened with, or one chosen from the list, is that group by its
    // bytes; only a name typed anew is taken from the box.
    if (!m_group.empty() && text == QString::fromStdString(m_group).left(kMaxGroupLength))
        return m_group;
    const int index = m_groupBox->currentIndex();
    if (index >= 0 && m_groupBox->itemText(index).left(kMaxGroupLength) == text)
        return m_groupBox->itemData(index).toByteArray().toStdString();
    return text.toStdString();
}

void ImportRizerodsDlg::CloseWindow()
{
    reject();
}

void ImportRizerodsDlg::reject()
{
    // Gone for every caller at once ("Cancel", the close box, Escape, OK); the object goes
    // a moment later.
    m_closing = true;
    m_importPause.stop();
    if (FindImportRizerodsDlg() == this)
        SetOpenImportWindow(nullptr);
    if (OpenDialog() == this)
        OpenDialog() = nullptr;
    Dialog::reject();
    deleteLater();
}

void ImportRizerodsDlg::SetFileChooser(FileChooser chooser)
{
    Chooser() = chooser ? std::move(chooser) : ChooseContactFile;
}

// --- the report -------------------------------------------------------------------------------

ImportReportDlg::ImportReportDlg(QWidget* parent, std::string sourceName)
    : Dialog(IDD, parent), m_sourceName(std::move(sourceName))
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    auto* title = platform::ui::NewPlainLabel(QStringLiteral("Rizerods import report"), this);
    title->setFont(BoldFont());
    layout->addWidget(title);
    layout->addWidget(platform::ui::NewPlainLabel(
        QStringLiteral("Rizerods import completed. Verify the status of the operation."), this));
    m_report = WithId(new QTreeWidget(this), kReportId);
    m_report->setRootIsDecorated(false);
    m_report->setColumnCount(3);
    layout->addWidget(m_report, 1);
    auto* buttons = new QHBoxLayout;
    auto* close = WithId(new QPushButton(this), kCloseId);
    close->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] {
        done(kCloseId);
        deleteLater();
    });
    resize(480, 380);
}

bool ImportReportDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    CreateHeader(m_header, LoadResString(kHeaderTitleId), kHeaderPictureId);
    const QIcon icon = platform::ui::LoadIconById(kWindowIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    m_report->setHeaderLabels(
        {QString(), Text(kFullNameTextId), QString::fromStdString(m_sourceName)});
    m_report->setColumnWidth(0, 90);
    m_report->setColumnWidth(1, 160);
    m_report->setColumnHidden(2, m_sourceName.empty());
    const QIcon success = platform::ui::LoadIconById(kSuccessIconId);
    const QIcon failed = platform::ui::LoadIconById(kFailedIconId);
    for (const ReportItem& line : m_items) {
        auto* item = new QTreeWidgetItem;
        // A line still waiting has neither outcome yet: the contact may still be created.
        if (line.waiting) {
            item->setText(0, Text(kNoAnswerYetTextId));
        } else {
            item->setIcon(0, line.success ? success : failed);
            item->setText(0, Text(line.success ? kSuccessTextId : kFailedTextId));
        }
        item->setText(1, QString::fromStdString(line.name));
        item->setText(2, QString::fromStdString(line.networkId));
        m_report->addTopLevelItem(item);
        // The message is the line's preview.
        if (!line.message.empty()) {
            auto* preview = new QTreeWidgetItem(item);
            preview->setText(0, QString::fromStdString(line.message));
            preview->setFirstColumnSpanned(true);
            item->setExpanded(true);
        }
    }
    return true;
}

void ImportReportDlg::AddItem(const std::string& name, const std::string& networkId, bool success,
                              const std::string& message, bool waiting)
{
    m_items.push_back(ReportItem{name, networkId, success, message, waiting});
}

void ImportReportDlg::reject()
{
    // The close box ends the report like "Close".
    done(kCloseId);
    deleteLater();
}

void ImportReportDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape does nothing: "Close" ends the report.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    Dialog::keyPressEvent(event);
}

// --- opening ----------------------------------------------------------------------------------

void InstallImportRizerodsDlg()
{
    SetImportWindowOpener([](const std::string& source, const std::string& group,
                             void* parent) -> ImportRizerodsWindow* {
        if (ImportRizerodsDlg* open = OpenDialog()) {
            open->raise();
            open->activateWindow();
            return open;
        }
        auto* dialog = new ImportRizerodsDlg(static_cast<QWidget*>(parent), source, group);
        OpenDialog() = dialog;
        dialog->show();
        return dialog;
    });
}

ImportRizerodsDlg* GetOpenImportRizerodsDlg()
{
    return OpenDialog();
}

ImportReportDlg* GetShownImportReport()
{
    return ShownReport();
}

void CloseImportReports()
{
    // Two imports made in turn each show their own report: the last one is not enough.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* report = qobject_cast<ImportReportDlg*>(window); report && report->isVisible())
            report->reject();
    }
}

} // namespace vexlo
