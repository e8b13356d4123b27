#include "administration/ui/multi_account_wizard_dlg.h"

#include "administration/rights_manager.h"
#include "administration/ui/users_dlg.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "platform/win/message.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kHeaderTitleId = 35150;
constexpr std::uint32_t kHeaderPictureId = 32872;
constexpr std::uint32_t kStatusHeadingId = 34154;
constexpr std::uint32_t kNextTextId = 34717;
constexpr std::uint32_t kCreateTextId = 35138;
constexpr std::uint32_t kFinishTextId = 34718;
constexpr std::uint32_t kSubtitleIds[] = {35151, 35152, 0, 35153};
constexpr std::uint32_t kImportFailedId = 35156;
constexpr std::uint32_t kSampleAddressId = 35177;
constexpr std::uint32_t kSuccessId = 35154;
constexpr std::uint32_t kFailedId = 35157;
constexpr std::uint32_t kRefusedReasonId = 34712;
constexpr std::uint32_t kCreatingId = 34559;
// Messages of our own: lines after the 100th, rows whose answer never came or that never
// went out, and the page 3 subtitle of such a run.
constexpr std::uint32_t kLeftOutId = 61410;
constexpr std::uint32_t kLinkLostReasonId = 61411;
constexpr std::uint32_t kNotSentReasonId = 61412;
constexpr std::uint32_t kNotCompletedId = 61413;
constexpr std::uint32_t kFileTooLargeId = 61580;
constexpr std::uint32_t kBeingCreatedReasonId = 61570;
// The preview of an import row whose account a run created.
constexpr std::uint32_t kCreatedBeforeId = 61712;
constexpr platform::UINT kLinkWatchMs = 250;
constexpr platform::UINT_PTR kLinkWatchTimer = 1;
constexpr platform::UINT kSendHeldMessage = platform::WM_USER + 1;
constexpr int kColumnWidth = 100;

MultiAccountWizardDlg*& OpenWizard()
{
    static MultiAccountWizardDlg* window = nullptr;
    return window;
}

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

QString Res(std::uint32_t id)
{
    return Text(LoadResString(id));
}

QTreeWidget* MakeList(QWidget* parent, int id, const QString& firstHeading, int firstWidth)
{
    auto* list = WithId(new QTreeWidget(parent), id);
    list->setRootIsDecorated(false);
    list->setColumnCount(kBulkFieldCount + 1);
    QStringList headings{firstHeading};
    for (int field = 0; field < kBulkFieldCount; ++field)
        headings << Res(BulkFieldHeadingId(field));
    list->setHeaderLabels(headings);
    list->setColumnWidth(0, firstWidth);
    // A heading wider than the usual column (a larger desktop font) widens its column
    // rather than being cut off.
    for (int column = 1; column <= kBulkFieldCount; ++column)
        list->setColumnWidth(column,
                             std::max(kColumnWidth, list->header()->sectionSizeHint(column)));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// The most characters a cell shows of a field. The list lays a cell's whole text out each
// time it measures or paints the row, so a field of megabytes (a file of one endless line)
// would hold the window for minutes; no name, address or phone comes near this.
constexpr qsizetype kShownCharacters = 256;

// The beginning of a long text and an ellipsis; a shorter text whole.
QString Shown(QString text)
{
    if (text.size() <= kShownCharacters)
        return text;
    qsizetype cut = kShownCharacters;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    return text + QChar(0x2026);
}

// The row's sixteen texts on cells 1 to 16 (at most kShownCharacters of each, on one line:
// a quoted field of the file may run over several lines, whose rest would look like rows of
// their own); its preview line as a child row across the list. The password is not shown.
QTreeWidgetItem* MakeRow(QTreeWidget* list, const DataRecord& record)
{
    auto* item = new QTreeWidgetItem(list);
    for (int field = 0; field < kBulkFieldCount; ++field) {
        const std::string& text = record.texts[field];
        // As many dots as the password has characters, within the same bound.
        const auto dots = static_cast<qsizetype>(
            std::min<std::size_t>(text.size(), static_cast<std::size_t>(kShownCharacters) + 1));
        item->setText(field + 1, field == kBulkPassword && !text.empty()
                                     ? Shown(QString(dots, QChar(0x2022)))
                                     : Shown(Text(TextOnOneLine(text))));
    }
    if (!record.preview.empty()) {
        auto* preview = new QTreeWidgetItem(item);
        preview->setText(0, Text(record.preview));
        preview->setFlags(Qt::ItemIsEnabled);
        preview->setFirstColumnSpanned(true);
        item->setExpanded(true);
    }
    return item;
}

// The account's login as the server knows it.
std::string LowerAddress(const std::string& email)
{
    std::string lower;
    lower.reserve(email.size());
    for (const char c : email)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

// An import row whose account a run created: not to be chosen again.
void MarkCreatedBefore(DataRecord& row)
{
    row.valid = false;
    row.checked = false;
    row.preview = LoadResString(kCreatedBeforeId);
}

// An import row a run sends.
bool IsChosen(const DataRecord& record)
{
    return record.valid && record.checked && CanCreateAccount(record.texts);
}

} // namespace

MultiAccountWizardDlg* GetMultiAccountWizard()
{
    return OpenWizard();
}

MultiAccountWizardDlg::MultiAccountWizardDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Accounts wizard"));
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    m_title = WithId(platform::ui::NewPlainLabel(QStringLiteral("Create new accounts"), this), 807);
    layout->addWidget(m_title);
    m_creating = WithId(platform::ui::NewPlainLabel(Res(kCreatingId), this), 34559);
    layout->addWidget(m_creating);
    m_subtitle = WithId(platform::ui::NewPlainLabel(this), 842);
    m_subtitle->setWordWrap(true);
    m_subtitle->setTextFormat(Qt::PlainText);
    layout->addWidget(m_subtitle);

    m_fileLabel = WithId(
        platform::ui::NewPlainLabel(QStringLiteral("Import employees from file:"), this), 843);
    layout->addWidget(m_fileLabel);
    auto* fileRow = new QHBoxLayout;
    m_file = WithId(new QLineEdit(this), kFileEditId);
    m_browse = WithId(new QPushButton(QStringLiteral("Browse..."), this), kBrowseId);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_browse);
    layout->addLayout(fileRow);
    m_sampleLink = WithId(platform::ui::NewPlainLabel(this), kSampleLinkId);
    m_sampleLink->setTextFormat(Qt::RichText);
    // Reached by Tab and followed with Enter too, not by the mouse alone.
    m_sampleLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                          Qt::LinksAccessibleByKeyboard);
    layout->addWidget(m_sampleLink);

    m_progress = WithId(new QProgressBar(this), 863);
    m_progress->setRange(0, 0); // marquee
    layout->addWidget(m_progress);
    m_importList = MakeList(this, kImportListId, QString(), 20);
    layout->addWidget(m_importList, 1);
    m_selectAll =
        WithId(new QCheckBox(QStringLiteral("Select / deselect all"), this), kSelectAllId);
    m_selectAll->setTristate(true);
    layout->addWidget(m_selectAll);
    m_resultList = MakeList(this, kResultListId, Res(kStatusHeadingId), 70);
    layout->addWidget(m_resultList, 1);
    layout->addStretch(0);

    auto* buttons = new QHBoxLayout;
    m_back = WithId(new QPushButton(QStringLiteral("< Back"), this), kBackId);
    m_next = WithId(new QPushButton(this), kNextId);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), 2);
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Enter closes nothing: no button is the default.
    for (QPushButton* button : {m_back, m_next, cancel, m_browse})
        button->setAutoDefault(false);

    connect(m_next, &QPushButton::clicked, this, &MultiAccountWizardDlg::OnNext);
    connect(m_back, &QPushButton::clicked, this, &MultiAccountWizardDlg::OnBack);
    connect(m_browse, &QPushButton::clicked, this, &MultiAccountWizardDlg::OnBrowse);
    connect(cancel, &QPushButton::clicked, this, &MultiAccountWizardDlg::close);
    connect(m_file, &QLineEdit::textChanged, this, [this] { UpdateNextForFile(); });
    connect(m_selectAll, &QCheckBox::pressed, this,
            [this] { m_selectAllState = m_selectAll->checkState(); });
    connect(m_selectAll, &QCheckBox::clicked, this, &MultiAccountWizardDlg::OnSelectAllClicked);
    connect(m_importList, &QTreeWidget::itemChanged, this,
            &MultiAccountWizardDlg::OnImportItemChanged);
    connect(m_sampleLink, &QLabel::linkActivated, this,
            [this](const QString& address) { OpenUrlOrShowError(address.toStdString(), this); });
    // The program's own message queue carries the answers, so the wizard's timer and its
    // deferred sends go through it too.
    m_window = platform::CreateMessageWindow([this](platform::HWND hwnd, platform::UINT message,
                                                    platform::WPARAM wParam,
                                                    platform::LPARAM lParam) -> platform::LRESULT {
        if (message == platform::WM_TIMER && wParam == kLinkWatchTimer) {
            if (!GetSessionContext().signedIn)
                OnLinkLost();
            return 0;
        }
        if (message == kSendHeldMessage) {
            SendHeld(static_cast<std::size_t>(wParam));
            return 0;
        }
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    });
    resize(720, 480);
}

MultiAccountWizardDlg::~MultiAccountWizardDlg()
{
    // Closed while answers were still due: the lists must not stay frozen for the session.
    ResumeRefresh();
    if (m_window) {
        platform::KillTimer(m_window, kLinkWatchTimer);
        platform::DestroyWindow(m_window);
    }
    if (OpenWizard() == this)
        OpenWizard() = nullptr;
}

void MultiAccountWizardDlg::WatchLink(bool on)
{
    if (!m_window)
        return;
    if (on)
        platform::SetTimer(m_window, kLinkWatchTimer, kLinkWatchMs);
    else
        platform::KillTimer(m_window, kLinkWatchTimer);
}

void MultiAccountWizardDlg::SendHeld(std::size_t index)
{
    if (index >= m_pending.size() || !m_pending[index].held)
        return;
    SendRow(index);
    EndRunIfDone();
}

bool MultiAccountWizardDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    CreateHeader(m_header, LoadResString(kHeaderTitleId), kHeaderPictureId);
    const QString address = Res(kSampleAddressId).toHtmlEscaped();
    m_sampleLink->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                              .arg(address, QStringLiteral("Download sample file with data to "
                                                           "import")));
    platform::ui::SetPlainToolTip(m_sampleLink, Res(kSampleAddressId));
    ShowPage(kPageFile);
    return true;
}

void MultiAccountWizardDlg::UpdateNextForFile()
{
    if (m_page == kPageFile)
        m_next->setEnabled(!m_file->text().isEmpty());
}

void MultiAccountWizardDlg::UpdateCreate()
{
    if (m_page == kPageChoose)
        m_next->setEnabled(std::any_of(m_import.begin(), m_import.end(), IsChosen));
}

void MultiAccountWizardDlg::ShowPage(int page)
{
    m_page = page;
    const bool creating = page == kPageCreating;
    m_title->setVisible(!creating);
    m_creating->setVisible(creating);
    m_progress->setVisible(creating);
    for (QWidget* widget : {static_cast<QWidget*>(m_fileLabel), static_cast<QWidget*>(m_file),
                            static_cast<QWidget*>(m_browse), static_cast<QWidget*>(m_sampleLink)})
        widget->setVisible(page == kPageFile);
    m_importList->setVisible(page == kPageChoose);
    m_selectAll->setVisible(page == kPageChoose);
    m_resultList->setVisible(page == kPageResult);
    m_back->setVisible(page != kPageFile);
    if (page == kPageResult) {
        ShowResultSubtitle();
    } else {
        const std::uint32_t subtitle = kSubtitleIds[page];
        m_subtitle->setText(subtitle ? Res(subtitle) : QString());
    }
    switch (page) {
    case kPageFile:
        m_next->setText(Res(kNextTextId));
        m_file->setFocus();
        UpdateNextForFile();
        break;
    case kPageChoose:
        m_next->setText(Res(kCreateTextId));
        m_back->setEnabled(true);
        FillImportList();
        UpdateCreate();
        break;
    case kPageCreating:
        m_next->setText(Res(kCreateTextId));
        m_next->setEnabled(false);
        m_back->setEnabled(false);
        break;
    default:
        m_next->setText(Res(kFinishTextId));
        m_next->setEnabled(true);
        m_back->setEnabled(true);
        FillResultList();
        break;
    }
}

void MultiAccountWizardDlg::OnNext()
{
    switch (m_page) {
    case kPageFile:
        if (!ImportCsv()) {
            ShowMessageBoxById(m_fileTooLarge ? kFileTooLargeId : kImportFailedId, MB_OK, this);
            return;
        }
        ShowPage(kPageChoose);
        if (m_leftOut > 0) {
            // Only the file's first hundred are taken; the rest must not vanish unseen.
            ShowMessageBox(FormatResString2(kLeftOutId, std::to_string(kMaxEmployeeLines),
                                            std::to_string(m_leftOut)),
                           MB_OK, this);
        }
        return;
    case kPageResult:
        close();
        return;
    case kPageChoose:
        if (std::none_of(m_import.begin(), m_import.end(), IsChosen))
            return;
        // The wizard stays open as long as the operator likes: the right to manage operators
        // can have gone since it opened. The rows stay chosen for when it is back.
        if (!MayManageOperators(this))
            return;
        ShowPage(kPageCreating);
        CreateAccounts();
        return;
    default:
        return;
    }
}

void MultiAccountWizardDlg::OnBack()
{
    if (m_page == kPageChoose)
        ShowPage(kPageFile);
    else if (m_page == kPageCreating && !m_sending && !m_suspended)
        ShowPage(kPageChoose);
    else if (m_page == kPageResult)
        ShowPage(kPageChoose);
}

void MultiAccountWizardDlg::OnBrowse()
{
    // A sign-out closes the wizard while the dialog is open and takes the dialog with it:
    // nothing is chosen then, and nothing of the wizard that went is touched.
    OwnedDialog dialog(
        new QFileDialog(this, QString(), m_file->text(), QStringLiteral("CSV (*.csv)")));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog.Run() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    const QString path = dialog->selectedFiles().front();
    if (!path.isEmpty())
        m_file->setText(path);
}

bool MultiAccountWizardDlg::ImportCsv()
{
    m_import.clear();
    m_leftOut = 0;
    m_selectAll->setCheckState(Qt::Checked);
    BulkImport import = ReadBulkAccounts(m_file->text().toStdString());
    m_fileTooLarge = import.tooLarge;
    if (!import.ok) {
        FillImportList();
        return false;
    }
    m_import = std::move(import.rows);
    m_leftOut = import.leftOut;
    for (DataRecord& row : m_import) {
        if (m_created.count(LowerAddress(row.texts[kBulkEmail])) != 0)
            MarkCreatedBefore(row);
    }
    FillImportList();
    return true;
}

void MultiAccountWizardDlg::FillImportList()
{
    m_filling = true;
    m_importList->clear();
    for (const DataRecord& record : m_import) {
        QTreeWidgetItem* item = MakeRow(m_importList, record);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (record.valid)
            flags |= Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        item->setCheckState(0, record.checked ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
}

void MultiAccountWizardDlg::FillResultList()
{
    m_resultList->clear();
    for (const DataRecord& record : m_results) {
        QTreeWidgetItem* item = MakeRow(m_resultList, record);
        if (record.done)
            item->setText(0, Res(record.valid ? kSuccessId : kFailedId));
    }
}

void MultiAccountWizardDlg::OnSelectAllClicked()
{
    // The box goes from unchecked to checked and from checked or indeterminate to
    // unchecked; the indeterminate state is only ever set by a row's click.
    m_selectAll->setCheckState(m_selectAllState == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
    OnSelectAll();
}

void MultiAccountWizardDlg::OnSelectAll()
{
    if (m_selectAll->checkState() == Qt::PartiallyChecked)
        m_selectAll->setCheckState(Qt::Unchecked);
    const bool checked = m_selectAll->checkState() == Qt::Checked;
    for (DataRecord& record : m_import) {
        if (record.valid)
            record.checked = checked;
    }
    FillImportList();
    UpdateCreate();
}

void MultiAccountWizardDlg::OnImportItemChanged(QTreeWidgetItem* item, int column)
{
    if (m_filling || column != 0 || item->parent())
        return;
    const int row = m_importList->indexOfTopLevelItem(item);
    if (row < 0 || row >= static_cast<int>(m_import.size()))
        return;
    DataRecord& record = m_import[static_cast<std::size_t>(row)];
    const bool checked = item->checkState(0) == Qt::Checked;
    if (!record.valid || checked == record.checked)
        return;
    record.checked = checked;
    m_selectAll->setCheckState(Qt::PartiallyChecked);
    UpdateCreate();
}

void MultiAccountWizardDlg::SetRowChecked(int row, bool checked)
{
    if (QTreeWidgetItem* item = m_importList->topLevelItem(row))
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void MultiAccountWizardDlg::CreateAccounts()
{
    m_results.clear();
    m_pending.clear();
    // A run starts afresh: what an earlier run counted has ended with it.
    m_sent = 0;
    m_answered = 0;
    if (!m_suspended) {
        GetRizerodStore().BeginBulkChange();
        m_suspended = true;
    }
    m_sending = true;
    for (std::size_t rowIndex = 0; rowIndex < m_import.size(); ++rowIndex) {
        const DataRecord& row = m_import[rowIndex];
        if (!IsChosen(row))
            continue;
        DataRecord result;
        result.texts = row.texts;
        result.result = true;
        result.valid = true;
        // The role as the account gets it, shown by its display name.
        result.texts[kBulkRole] = GetRoleDisplayName(BulkRoleName(row.texts[kBulkRole]));
        Pending pending;
        pending.properties = BuildBulkAccountProps(row.texts);
        pending.kind = BulkAccountKind(row.texts[kBulkAccountType]);
        pending.importRow = rowIndex;
        const std::string email = LowerAddress(row.texts[kBulkEmail]);
        result.texts[kBulkEmail] = email;
        // A second row of an address on its way waits for that answer: the answers share
        // the login, and the pending values of the one created must not go with the other.
        for (std::size_t i = 0; i < m_results.size(); ++i) {
            if (!m_results[i].done && m_results[i].texts[kBulkEmail] == email)
                pending.held = true;
        }
        // A login whose account is being created outside this run (the single wizard, a
        // wizard closed before its answers came) keeps the details kept for it until that
        // answer: a second request would replace them, and its answer could not be told
        // from the first's.
        if (!pending.held && ProcManager::GetInstance().FindPendingProps(email)) {
            result.valid = false;
            result.done = true;
            result.preview = LoadResString(kBeingCreatedReasonId);
            pending.waitsElsewhere = true;
            pending.notCompleted = true;
        }
        m_results.push_back(std::move(result));
        m_pending.push_back(std::move(pending));
        if (!m_pending.back().held && !m_results.back().done)
            SendRow(m_results.size() - 1);
    }
    m_sending = false;
    EndRunIfDone();
    if (m_page == kPageCreating)
        WatchLink(true);
}

bool MultiAccountWizardDlg::SendRow(std::size_t index)
{
    DataRecord& row = m_results[index];
    Pending& pending = m_pending[index];
    pending.held = false;
    const std::string& email = row.texts[kBulkEmail];
    ProcManager& procedures = ProcManager::GetInstance();
    procedures.AddPendingProps(email, pending.properties);
    if (!SendServerCommand(CmdAddOperator(row.texts[kBulkPassword], email,
                                          GetSessionContext().settings.GetLanguageCode(),
                                          pending.kind))) {
        procedures.RemovePendingProps(email);
        Log("The account of %s could not be requested: the server is not connected.",
            email.c_str());
        row.valid = false;
        row.done = true;
        row.preview = LoadResString(kNotSentReasonId);
        pending.notCompleted = true;
        return false;
    }
    ++m_sent;
    return true;
}

bool MultiAccountWizardDlg::OnAccountResult(const std::string& email, bool success)
{
    std::size_t index = m_results.size();
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        if (!m_results[i].done && !m_pending[i].held && m_results[i].texts[kBulkEmail] == email) {
            index = i;
            break;
        }
    }
    if (index == m_results.size()) {
        if (!success && TakeLateRefusal(email))
            return true;
        if (success && TakeLateSuccess(email))
            return true;
        // The answer a row not sent waited for has come: a link ending later takes nothing
        // from that row, and its reason stays true.
        for (std::size_t i = 0; i < m_results.size(); ++i) {
            if (m_results[i].texts[kBulkEmail] == email)
                m_pending[i].waitsElsewhere = false;
        }
        if (m_page != kPageCreating && !WaitsElsewhere())
            WatchLink(false);
        return false;
    }
    DataRecord& row = m_results[index];
    row.valid = success;
    row.done = true;
    row.preview = success ? std::string() : LoadResString(kRefusedReasonId);
    ++m_answered;
    // "< Back" leads to another run over the same list, meant for the rows that failed: a
    // created account must not be asked for again, where the server's refusal would show
    // it as failed.
    if (success) {
        m_created.insert(email);
        if (m_pending[index].importRow < m_import.size())
            MarkCreatedBefore(m_import[m_pending[index].importRow]);
    }
    // The next row of the address goes out now that its answer cannot be mistaken.
    for (std::size_t i = index + 1; i < m_results.size(); ++i) {
        if (m_pending[i].held && m_results[i].texts[kBulkEmail] == email) {
            // After the contact store has forgotten this answer's values.
            if (!m_window || !platform::PostMessage(m_window, kSendHeldMessage, i, 0))
                SendHeld(i);
            break;
        }
    }
    if (m_page == kPageResult)
        FillResultList();
    EndRunIfDone();
    return true;
}

bool MultiAccountWizardDlg::TakeLateRefusal(const std::string& email)
{
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        if (!m_pending[i].lost || m_results[i].texts[kBulkEmail] != email)
            continue;
        // The operator reads the outcome in the row that told of its loss; the account
        // wizard is for a refusal whose window has gone.
        m_pending[i].lost = false;
        m_pending[i].notCompleted = false;
        m_results[i].preview = LoadResString(kRefusedReasonId);
        if (m_page == kPageResult) {
            FillResultList();
            ShowResultSubtitle();
        }
        return true;
    }
    return false;
}

bool MultiAccountWizardDlg::TakeLateSuccess(const std::string& email)
{
    // An answer read before the link ended reaches the frame before the next sign-in does:
    // after one, a success answers a creation sent since (the single wizard's), which tells
    // it in its own box, whether or not that link has ended in turn.
    const unsigned signIns = GetSessionContext().signIns;
    for (Pending& pending : m_pending) {
        if (pending.lostInSignIn != signIns)
            pending.createdLate = false;
    }
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        if (!m_pending[i].createdLate || m_results[i].texts[kBulkEmail] != email)
            continue;
        m_pending[i].createdLate = false;
        m_pending[i].notCompleted = false;
        DataRecord& row = m_results[i];
        row.valid = true;
        row.preview.clear();
        // Not asked for again by a later run, as for an answer that came in time.
        m_created.insert(email);
        if (m_pending[i].importRow < m_import.size())
            MarkCreatedBefore(m_import[m_pending[i].importRow]);
        if (m_page == kPageResult) {
            FillResultList();
            ShowResultSubtitle();
        } else if (m_page == kPageChoose) {
            FillImportList();
        }
        // The new colleague is listed, as the contact store does for an answer it takes.
        GetRizerodStore().RefreshLists();
        if (UsersDlg* users = GetUsersWindow())
            users->FillList();
        return true;
    }
    return false;
}

bool MultiAccountWizardDlg::WaitsElsewhere() const
{
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [](const Pending& pending) { return pending.waitsElsewhere; });
}

bool MultiAccountWizardDlg::NotCompleted() const
{
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [](const Pending& pending) { return pending.notCompleted; });
}

void MultiAccountWizardDlg::ShowResultSubtitle()
{
    m_subtitle->setText(Res(NotCompleted() ? kNotCompletedId : kSubtitleIds[kPageResult]));
}

void MultiAccountWizardDlg::EndRunIfDone()
{
    if (m_sending || m_answered != m_sent || m_page != kPageCreating)
        return;
    for (const Pending& pending : m_pending) {
        if (pending.held)
            return;
    }
    // A row told to wait for a creation outside the run must learn when that answer cannot
    // come any more.
    WatchLink(WaitsElsewhere());
    ResumeRefresh();
    if (UsersDlg* users = GetUsersWindow())
        users->FillList();
    ShowPage(kPageResult);
}

void MultiAccountWizardDlg::OnLinkLost()
{
    WatchLink(false);
    // The answer those rows were told to wait for will not come, and the link's end dropped
    // the details that held their logins: choosing them again sends them.
    bool changed = false;
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        if (!m_pending[i].waitsElsewhere)
            continue;
        m_pending[i].waitsElsewhere = false;
        m_results[i].preview = LoadResString(kLinkLostReasonId);
        changed = true;
    }
    if (m_page != kPageCreating) {
        if (changed && m_page == kPageResult)
            FillResultList();
        return;
    }
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        DataRecord& row = m_results[i];
        if (row.done)
            continue;
        row.valid = false;
        row.done = true;
        row.preview = LoadResString(kLinkLostReasonId);
        // The link's end dropped the details of every login whose answer cannot come; those
        // still kept belong to a refusal already on its way, which this row or, once the
        // window is gone, the account wizard it reopens is filled from. A later refusal of a
        // login without one answers another creation, whose wizard must hear it.
        m_pending[i].lost = !m_pending[i].held && ProcManager::GetInstance().FindPendingProps(
                                                      row.texts[kBulkEmail]) != nullptr;
        // Without a refusal kept for it, an answer read before the end can only be a success
        // still on its way to the frame.
        m_pending[i].createdLate = !m_pending[i].held && !m_pending[i].lost;
        m_pending[i].lostInSignIn = GetSessionContext().signIns;
        m_pending[i].held = false;
        m_pending[i].notCompleted = true;
    }
    // The link's end has zeroed the count already.
    m_suspended = false;
    m_answered = m_sent;
    ShowPage(kPageResult);
}

void MultiAccountWizardDlg::ResumeRefresh()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    RizerodStore& store = GetRizerodStore();
    if (store.GetPendingAdds() > 1) {
        store.EndBulkChange();
        return;
    }
    // The last hold: the new colleagues need rows of their own, which showing the old
    // rows again would not give them.
    store.SetPendingAdds(0);
    store.RefreshLists();
    store.UpdateOnlineCountCaption();
}

bool ShowMultiAccountWizard(void* parent)
{
    MultiAccountWizardDlg*& window = OpenWizard();
    if (window) {
        window->showNormal();
        window->raise();
        window->activateWindow();
        return true;
    }
    auto* created = new MultiAccountWizardDlg(static_cast<QWidget*>(parent));
    window = created;
    if (!created->Create(MultiAccountWizardDlg::IDD, static_cast<QWidget*>(parent))) {
        window = nullptr;
        delete created;
        return false;
    }
    return true;
}

void InstallMultiAccountWizard()
{
    AccountWindows windows = GetAccountWindows();
    windows.takeBulkAnswer = [](const std::string& login, bool success) {
        MultiAccountWizardDlg* wizard = GetMultiAccountWizard();
        return wizard && wizard->OnAccountResult(login, success);
    };
    SetAccountWindows(std::move(windows));
}

} // namespace vexlo
