/*
 * Runs the window in which the operator enables, disables, updates and adds plug-ins and switches
 * the gateway's networks on and off. A click on a row sets the selection that the shared settings
 * controls act on; changes go to the plug-in manager, the preferences or the plug-in folders, and
 * those that need a restart are remembered until the window closes. Other threads reach the window
 * through its message window: plug-in codes are sent, protocol notices are posted and kept in a
 * map until handled. The add-ons mutex of the preferences guards the pointer to the open window,
 * so that it cannot go while a notice is being posted.
 */
#include "core/ui/addin_manager_dlg.h"

#include "controls/owned_dialog.h"
#include "controls/report_control.h"
#include "controls/report_paint_manager.h"
#include "core/host_services.h"
#include "core/main_frame_interface.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_download.h"
#include "core/plugin_manager.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/rights.h"
#include "core/session_services.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/rizerods_port.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace vexlo {

namespace {

// Posted protocol notices by the window they were posted to, until handled or the window
// closes.
std::mutex g_noticeLock;
// The key is the notice's own address, the same value that travels as LPARAM. By it the window
// tells a posted notice, which it takes over, from one that was sent and belongs to the sender.
std::map<const AddinProtocolNotice*,
         std::pair<platform::HWND, std::unique_ptr<AddinProtocolNotice>>>
    g_notices; // guarded by g_noticeLock

// Moves the notice out of the map to the caller, or gives null when the address is not there. The
// address is only compared, never read through, so any value may be passed; a second call for the
// same notice finds nothing.
std::unique_ptr<AddinProtocolNotice> TakeNotice(platform::LPARAM data)
{
    std::lock_guard lock(g_noticeLock);
    const auto found = g_notices.find(reinterpret_cast<const AddinProtocolNotice*>(data));
    if (found == g_notices.end())
        return nullptr;
    std::unique_ptr<AddinProtocolNotice> notice = std::move(found->second.second);
    g_notices.erase(found);
    return notice;
}

void DropNotices(platform::HWND window)
{
    // Declared before the lock, so it is destroyed after it: the notices are freed once the mutex
    // is released.
    std::vector<std::unique_ptr<AddinProtocolNotice>> dropped;
    std::lock_guard lock(g_noticeLock);
    for (auto it = g_notices.begin(); it != g_notices.end();) {
        if (it->second.first == window) {
            dropped.push_back(std::move(it->second.second));
            it = g_notices.erase(it);
        } else {
            ++it;
        }
    }
}

constexpr std::uint32_t kSubtitleTextId = 32941;
constexpr std::uint32_t kAvailableAddinsTextId = 32942;
constexpr std::uint32_t kAvailableProtocolsTextId = 32944;
constexpr std::uint32_t kInstallFailedTextId = 32946;
constexpr std::uint32_t kInstalledTextId = 32955;
constexpr std::uint32_t kCopyrightTextId = 34199;
constexpr std::uint32_t kDisabledTextId = 34310;
constexpr std::uint32_t kEnabledTextId = 34311;
constexpr std::uint32_t kRestartQuestionTextId = 34312;
constexpr std::uint32_t kAddinPageTextId = 34315;
constexpr std::uint32_t kPendingInstallTextId = 34316;
constexpr std::uint32_t kPluginFailedTextId = 34317;
constexpr std::uint32_t kDownloadedTextId = 34318;
constexpr std::uint32_t kDownloadingTextId = 34319;
constexpr std::uint32_t kUpdateFailedTextId = 34322;
constexpr std::uint32_t kUpdatingTextId = 34323;
constexpr std::uint32_t kUpdatedTextId = 34324;
constexpr std::uint32_t kNoPermissionTextId = 33211;
constexpr std::uint32_t kRestartFailedTextId = 61515;
// "Your add-on choices could not be saved to %1. ..."
constexpr std::uint32_t kChoicesNotSavedTextId = 61547;
constexpr std::uint32_t kNetworksNotStoredTextId = 61472;
constexpr std::uint32_t kGatewayLostTextId = 61695;
constexpr std::uint32_t kGatewayRefusedTextId = 61696;
constexpr std::uint32_t kNoGatewayTextId = 61697;
constexpr std::uint32_t kGatewayUnreachableTextId = 61476;
constexpr std::uint32_t kAddinIconId = 2017;
constexpr std::uint32_t kHeaderPictureId = 2017;
// A plug-in of this kind shows as pending install, and its row offers neither enabling nor
// updating.
constexpr std::uint32_t kKindAbstract = 255;
// Plug-ins of this kind are left out of the add-on list.
constexpr std::uint32_t kKindProtocol = 1;
// The settings controls stay disabled for the plug-in of this name.
constexpr const char16_t* kServerPluginName = u"ZENTRAVO";
// Columns of the add-on list and of the network list.
constexpr int kNameColumn = 0;
constexpr int kDescriptionColumn = 1;
constexpr int kCompanyColumn = 2;
constexpr int kAddinStatusColumn = 3;
constexpr int kNetworkStatusColumn = 2;

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

QString FromUtf16(const char16_t* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

std::mutex& StarterMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read and written under StarterMutex only.
RestartStarter& StarterSlot()
{
    static RestartStarter starter;
    return starter;
}

// Its functions may be empty, so each is tested before it is called.
AddinGatewayRequests& GatewayRequests()
{
    static AddinGatewayRequests requests; // main thread
    return requests;
}

// Copies the file to a temporary name beside the target and renames it over the target only
// once it is whole and on disk: a copy that fails half-way (a full disk) leaves no cut library
// under the target's name, which the next start would load, or move over the installed
// plug-in. The temporary name does not end as a library's, so no start takes it for one.
bool CopyWhole(const std::string& from, const std::string& to)
{
    namespace fs = std::filesystem;
    // The name lies in the target's own folder, so the rename at the end stays within one file
    // system and replaces the name in a single step. mkstemp writes the real characters over the
    // X's in this string.
    std::string temporary = to + ".copy-XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    std::error_code error;
    // mkstemp has already created the file, so without overwrite_existing the copy would fail
    // because its target exists.
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, error);
    if (!error) {
        // The copy is opened again just to be flushed. This has to come before the rename, or a
        // crash could leave the final name on a file whose content never reached the disk.
        const int copied = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        // errno is taken here, before close can change it.
        if (copied < 0 || ::fsync(copied) != 0)
            error.assign(errno, std::generic_category());
        if (copied >= 0)
            ::close(copied);
    }
    if (!error)
        fs::rename(temporary, to, error);
    if (error) {
        // A separate error code, as a failing removal changes nothing in the result.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

bool StoreNetworkList()
{
    return StoreProtocolAccountsList(GetSettings());
}

} // namespace

// Starts the program anew and, when it started, asks the main window to exit.
bool RestartApplication()
{
    RestartStarter starter;
    {
        // The starter is copied under the lock and run without it, so a slow start holds up nobody
        // who sets another one.
        std::lock_guard lock(StarterMutex());
        starter = StarterSlot();
    }
    if (!starter) {
        Log("The program cannot restart itself here.");
        return false;
    }
    // The exit is asked for only after the new start succeeded; a failed one leaves this program
    // running.
    if (!starter())
        return false;
    // Posted rather than sent: the callers are in the middle of closing a window and finish that
    // before the exit is handled. Without a main window the result is still true, but nothing is
    // asked to exit.
    if (MainFrameInterface* frame = GetMainFrameInterface())
        platform::PostMessage(frame->GetSafeHwnd(), platform::WM_COMMAND, kExitCommandId, 0);
    return true;
}

namespace {

// Hands the widget back with its own type, so that creating it, giving it its id and storing it
// fit in one expression.
template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

ReportControl* MakeList(QWidget* parent, int id)
{
    auto* list = WithId(new ReportControl(parent), id);
    list->SetPaintManager(std::make_unique<ReportPaintManager>(false));
    std::vector<QPixmap> images;
    // The list's only image, at index 0, which AddPluginRow gives to the description item.
    images.push_back(platform::ui::LoadIconById(kAddinIconId).pixmap(16, 16));
    list->SetImageList(std::move(images));
    return list;
}

} // namespace

void SetRestartStarter(RestartStarter starter)
{
    std::lock_guard lock(StarterMutex());
    StarterSlot() = std::move(starter);
}

void SetAddinGatewayRequests(AddinGatewayRequests requests)
{
    GatewayRequests() = std::move(requests);
}

// --- AddinTabControl -----------------------------------------------------------------------

AddinTabControl::AddinTabControl(QWidget* parent) : QTabWidget(parent)
{
    platform::ui::SetDlgCtrlID(this, AddinManagerDlg::kTabControlId);
}

// The key goes into the tab's data because the rights decide which tabs exist: an operator with
// the network right alone has the network tab at index 0. Tabs are therefore looked up by key, not
// by position.
void AddinTabControl::AddTab(QWidget* page, const QString& caption, int key)
{
    const int index = addTab(page, caption);
    tabBar()->setTabData(index, key);
}

int AddinTabControl::GetTabKey(int index) const
{
    // No current tab (index -1) gives 0, as does a tab without a key.
    return index < 0 ? 0 : tabBar()->tabData(index).toInt();
}

int AddinTabControl::FindTab(int key) const
{
    for (int i = 0; i < count(); ++i) {
        if (GetTabKey(i) == key)
            return i;
    }
    return -1;
}

// --- AddinManagerDlg -----------------------------------------------------------------------

AddinManagerDlg::AddinManagerDlg(QWidget* parent) : Dialog(IDD, parent)
{
    // The window deletes itself once it is closed. Code that goes on after a message box has to
    // check that the window still exists.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 520);
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    // The top margin grows by the header's height, which leaves room for the band that
    // OnInitDialog creates.
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(platform::ui::NewPlainLabel(
        QStringLiteral("View and manage add-ons that are installed on your profile:"), this));
    m_tabs = new AddinTabControl(this);
    m_addinList = MakeList(this, kAddinListId);
    m_networkList = MakeList(this, kNetworkListId);
    // Both lists exist whatever the rights are, and each is shown only when its tab is added. The
    // filling and note functions can therefore use them without a null test.
    m_addinList->hide();
    m_networkList->hide();
    layout->addWidget(m_tabs, 1);
    m_gatewayNote = WithId(platform::ui::NewPlainLabel(this), kGatewayNoteId);
    m_gatewayNote->setWordWrap(true);
    m_gatewayNote->hide();
    layout->addWidget(m_gatewayNote);

    auto* settingsRow = new QHBoxLayout;
    auto* settings = new QGroupBox(QStringLiteral("Settings"), this);
    auto* settingsLayout = new QVBoxLayout(settings);
    settingsLayout->addWidget(platform::ui::NewPlainLabel(
        QStringLiteral("Select plugin on the list.\nThen enable or disable selected plugin."),
        settings));
    auto* radios = new QHBoxLayout;
    m_enabled = WithId(new QRadioButton(settings), kEnabledId);
    m_disabled = WithId(new QRadioButton(settings), kDisabledId);
    m_enabled->setEnabled(false);
    m_disabled->setEnabled(false);
    radios->addWidget(m_enabled);
    radios->addWidget(m_disabled);
    radios->addStretch(1);
    settingsLayout->addLayout(radios);
    settingsRow->addWidget(settings, 1);
    auto* side = new QVBoxLayout;
    m_update = WithId(new QPushButton(this), kUpdateId);
    m_addNew = WithId(new QPushButton(this), kAddNewId);
    side->addWidget(m_update);
    side->addWidget(m_addNew);
    side->addStretch(1);
    settingsRow->addLayout(side);
    layout->addLayout(settingsRow);

    auto* bottom = new QHBoxLayout;
    m_link = WithId(platform::ui::NewPlainLabel(this), kDownloadLinkId);
    m_link->setCursor(Qt::PointingHandCursor);
    // Reached by Tab and followed with Enter too, not by the mouse alone.
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    bottom->addWidget(m_link);
    bottom->addStretch(1);
    m_restart = WithId(new QPushButton(this), kRestartId);
    m_restart->hide();
    auto* ok = WithId(new QPushButton(this), platform::IDOK);
    ok->setDefault(true);
    bottom->addWidget(m_restart);
    bottom->addWidget(ok);
    layout->addLayout(bottom);

    connect(m_enabled, &QRadioButton::clicked, this, &AddinManagerDlg::OnEnabled);
    connect(m_disabled, &QRadioButton::clicked, this, &AddinManagerDlg::OnDisabled);
    connect(m_update, &QPushButton::clicked, this, &AddinManagerDlg::OnUpdate);
    connect(m_addNew, &QPushButton::clicked, this, &AddinManagerDlg::OnAddNew);
    connect(m_restart, &QPushButton::clicked, this, &AddinManagerDlg::OnRestart);
    connect(ok, &QPushButton::clicked, this, &AddinManagerDlg::OnOK);
    // Both tabs share one set of settings controls, so a switch drops the selection; otherwise the
    // buttons would still show the state of a row on the hidden tab.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        UpdateSelection(nullptr);
        UpdateGatewayNote();
    });
    for (ReportControl* list : {m_addinList, m_networkList}) {
        connect(list, &ReportControl::itemClicked, this,
                [this](const ReportItemNotify& notify) { UpdateSelection(notify.row); });
        connect(list, &ReportControl::keyDown, this, [this, list](int key) {
            // After key 38 or 40 the settings controls follow the focused row, as they follow a
            // click; other keys leave the selection alone.
            if (key == 38 || key == 40)
                UpdateSelection(list->GetFocusedRow());
        });
    }

    m_messageWindow = platform::CreateMessageWindow(
        [this](platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
               platform::LPARAM lParam) -> platform::LRESULT {
            if (msg == WM_ADDIN_PLUGIN_STATUS) {
                // The pointer belongs to the sender, so the name is copied into a string before it
                // is handled.
                const auto* name = reinterpret_cast<const char16_t*>(wParam);
                OnPluginStatus(name ? std::u16string(name) : std::u16string(),
                               static_cast<int>(lParam));
                return 1;
            }
            if (msg == WM_ADDIN_PROTOCOLS) {
                // A posted notice is this window's to free; anything else was sent and
                // stays the sender's.
                if (std::unique_ptr<AddinProtocolNotice> notice = TakeNotice(lParam)) {
                    // Kind 1 passes the fault value itself, kinds 2 and 3 the address of a member
                    // of the notice. The notice lives to the end of this block, so those addresses
                    // hold while the message is handled; a notice of any other kind is just freed.
                    if (wParam == 1)
                        OnProtocolMessage(wParam, notice->fault);
                    else if (wParam == 2)
                        OnProtocolMessage(wParam,
                                          reinterpret_cast<platform::LPARAM>(&notice->networks));
                    else if (wParam == 3)
                        OnProtocolMessage(wParam,
                                          reinterpret_cast<platform::LPARAM>(&notice->images));
                    return 1;
                }
                OnProtocolMessage(wParam, lParam);
                return 1;
            }
            return platform::DefWindowProc(hwnd, msg, wParam, lParam);
        },
        "AddinManagerDlg");
}

AddinManagerDlg::~AddinManagerDlg()
{
    Preferences& settings = GetSettings();
    {
        // The window takes itself out of the settings first. PostAddinProtocolNotice holds this
        // mutex from reading the pointer until it has posted, so from here on no new notice can be
        // stored for this window, and the clean-up below misses none.
        std::lock_guard lock(settings.GetAddinManagerMutex());
        // A window whose Create failed was never entered, so another value must stay.
        if (settings.GetAddinManager() == this)
            settings.SetAddinManager(nullptr);
    }
    platform::DestroyWindow(m_messageWindow);
    // Posts still pending for the window were dropped with it.
    DropNotices(m_messageWindow);
    // OnOK and OnRestart set this flag. closeEvent, when it asks by itself, restarts before the
    // window closes and leaves the flag alone, so the program is not started twice.
    if (m_restartOnClose && !RestartApplication()) {
        // The operator asked for the restart and waits for it: the box comes once this
        // window is gone, as no box runs inside its destruction.
        QTimer::singleShot(0, [] {
            ShowMessageBoxById(kRestartFailedTextId, MB_OK, nullptr, kInformationHeadingId, true);
        });
    }
}

bool AddinManagerDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    if (windowTitle().isEmpty())
        setWindowTitle(QStringLiteral("Add-ons Manager"));
    const QString title = platform::ui::PlainWindowTitle(this);
    // The header strip has one line: the subtitle's first part ("Manage your add-ons")
    // goes into the tooltip of the band.
    CreateHeader(m_header, title.toStdString(), kHeaderPictureId);
    m_header.setToolTip(
        platform::ui::PlainToolTip(Text(kSubtitleTextId).section(QLatin1Char('\n'), 0, 0)));
    // The two rights are tested separately, so the window may have one tab or both.
    if (HasRight("APPLICATION_OBJ_PLUGIN_MANAGER")) {
        m_addinList->show();
        m_tabs->AddTab(m_addinList, Text(kAddinTabKey), kAddinTabKey);
    }
    if (HasRight("APPLICATION_OBJ_PROTOCOLS_MANAGER")) {
        m_networkList->show();
        m_tabs->AddTab(m_networkList, Text(kNetworkTabKey), kNetworkTabKey);
    }
    // Captured by value, as the link can be followed long after this function has returned.
    const std::string address = LoadResString(kAddinPageTextId);
    connect(m_link, &QLabel::linkActivated, this,
            [this, address] { OpenUrlOrShowError(address, this); });
    m_link->setTextFormat(Qt::RichText);
    // The item's present text becomes the words of the link, escaped so that "&" or "<" in it
    // shows as itself. The "#" is only a placeholder: the click handler opens the captured
    // address.
    m_link->setText(QStringLiteral("<a href=\"#\" style=\"color:#0000EE\">%1</a>")
                        .arg(platform::ui::GetDlgItemText(this, kDownloadLinkId).toHtmlEscaped()));

    // The add-on list.
    m_addinList->AddColumn(
        new ReportColumn(kNameColumn, QStringLiteral("Name"), 300, false, -1, false, false));
    m_addinList->AddColumn(
        new ReportColumn(kDescriptionColumn, Text(kAvailableAddinsTextId), 300, false));
    m_addinList->AddColumn(new ReportColumn(kCompanyColumn, Text(kCopyrightTextId), 200, false));
    m_addinList->AddColumn(
        new ReportColumn(kAddinStatusColumn, QStringLiteral("Status"), 100, true));
    FillAddinList();
    m_update->setEnabled(false);

    // The network list stays empty until the gateway sends its networks.
    m_networkList->AddColumn(
        new ReportColumn(kNameColumn, QStringLiteral("Name"), 300, false, -1, false, false));
    m_networkList->AddColumn(
        new ReportColumn(kDescriptionColumn, Text(kAvailableProtocolsTextId), 300, false));
    m_networkList->AddColumn(
        new ReportColumn(kNetworkStatusColumn, QStringLiteral("Status"), 100, true));
    ReportControl::Repopulate(m_networkList);
    // OnPluginStatus ignores every code until this is set, because the lists have no columns or
    // rows before.
    m_listsReady = true;
    // The gateway's answer fills the network list.
    if (GatewayRequests().getProtocols)
        GatewayRequests().getProtocols();
    return true;
}

// A key whose tab the rights left out falls back to the first tab. The selection and the note are
// refreshed here because Qt reports no tab change when the wanted tab is already the current one.
void AddinManagerDlg::SelectTabByKey(int key)
{
    const int index = m_tabs->FindTab(key);
    m_tabs->setCurrentIndex(index >= 0 ? index : 0);
    UpdateSelection(nullptr);
    UpdateGatewayNote();
}

// The note's text is kept while the other tab is open, so it shows again on the way back; clearing
// the text is what ends it.
void AddinManagerDlg::UpdateGatewayNote()
{
    // It is about the networks: shown with their tab.
    m_gatewayNote->setVisible(!m_gatewayNote->text().isEmpty() &&
                              m_tabs->GetTabKey(m_tabs->currentIndex()) == kNetworkTabKey);
}

QString AddinManagerDlg::GetGatewayNote() const
{
    // Asks whether the note would show with the dialog, so the answer also holds while the dialog
    // itself is hidden.
    return m_gatewayNote->isVisibleTo(this) ? m_gatewayNote->text() : QString();
}

bool AddinManagerDlg::IsAddinTab() const
{
    return m_tabs->GetTabKey(m_tabs->currentIndex()) == kAddinTabKey;
}

// The name item carries the plug-in's address as a number. Null comes back for no record, for a
// record without that item and for one whose address ForgetPlugin has cleared.
Plugin* AddinManagerDlg::GetRowPlugin(const ReportRecord* record)
{
    const ReportRecordItem* name = record ? record->GetItem(kNameColumn) : nullptr;
    return name ? reinterpret_cast<Plugin*>(name->GetItemData()) : nullptr;
}

// --- rows ----------------------------------------------------------------------------------

void AddinManagerDlg::FillAddinList()
{
    // The selected row goes: the settings controls must not offer a change for it.
    if (IsAddinTab())
        UpdateSelection(nullptr);
    // The pointer leads into the list's own records, so it is cleared before they are thrown away.
    m_selectedAddin = nullptr;
    m_addinList->ResetContent();
    for (const std::u16string& name : GetPluginManager().GetPluginNames(0))
        AddPluginRow(name);
    ReportControl::Repopulate(m_addinList);
}

void AddinManagerDlg::AddPluginRow(const std::u16string& name)
{
    if (name.empty())
        return;
    PluginManager& manager = GetPluginManager();
    Plugin* plugin = manager.FindPlugin(name);
    const PluginInfo* info = plugin ? plugin->GetInfo() : nullptr;
    // Names without a loaded entry or without information get no row, and neither do protocol
    // plug-ins.
    if (!plugin || !info || info->kind == kKindProtocol)
        return;
    auto* record = m_addinList->AddRecord(new ReportRecord);
    record->AddItem(new RecordItemText(QString::fromStdU16String(name)))
        ->SetItemData(reinterpret_cast<std::uintptr_t>(plugin));
    QString description = FromUtf16(info->description);
    if (info->version != 0) {
        // One pass: a "%2" in the plug-in's own words is not a hole for the version. The
        // version is isolated: right-to-left words before it (or an override in them) would
        // otherwise take its parentheses and digits into their own direction. The words stay
        // first, untouched, for the column's sorting.
        const QString version = QStringLiteral("(%1.%2.%3.%4)")
                                    .arg(QString::number(info->version >> 24),
                                         QString::number((info->version >> 16) & 0xFF),
                                         QString::number((info->version >> 8) & 0xFF),
                                         QString::number(info->version & 0xFF));
        description =
            QStringLiteral("%1 %2").arg(description, platform::ui::IsolateDirection(version));
    }
    auto* descriptionItem = record->AddItem(new RecordItemText(description));
    descriptionItem->SetEditable(false);
    descriptionItem->SetIconIndex(0);
    record->AddItem(new RecordItemText(FromUtf16(info->company)));
    const std::u16string text(name);
    // The pending kind is tested first, so such a row reads as pending even when its name is
    // banned.
    const QString status = info->kind == kKindAbstract            ? Text(kPendingInstallTextId)
                           : manager.IsPluginBanned(text.c_str()) ? Text(kDisabledTextId)
                                                                  : Text(kEnabledTextId);
    record->AddItem(new RecordItemText(status));
}

// Compares the name column's caption, which AddPluginRow fills with the plug-in's exact name,
// letter case included. Null when the plug-in has no row.
ReportRecord* AddinManagerDlg::FindAddinRecord(const std::u16string& name) const
{
    const QString wanted = QString::fromStdU16String(name);
    for (const auto& record : m_addinList->GetRecords()) {
        const ReportRecordItem* item = record->GetItem(kNameColumn);
        if (item && item->GetCaption() == wanted)
            return record.get();
    }
    return nullptr;
}

// The note replaces the row's earlier one, and an empty text serves to take it back. A name
// without a row only redraws the list.
void AddinManagerDlg::SetPluginRowNote(const std::u16string& name, const QString& text)
{
    if (ReportRecord* record = FindAddinRecord(name))
        record->SetPreviewItem(new PreviewItem(text));
    ReportControl::Repopulate(m_addinList);
}

// Finds the row by the number kept in its name item, which FillProtocolList sets to the network's
// id.
void AddinManagerDlg::SetProtocolRowNote(std::uint32_t id, const QString& text)
{
    for (const auto& record : m_networkList->GetRecords()) {
        const ReportRecordItem* item = record->GetItem(kNameColumn);
        if (item && item->GetItemData() == id) {
            record->SetPreviewItem(new PreviewItem(text));
            break;
        }
    }
    ReportControl::Repopulate(m_networkList);
}

void AddinManagerDlg::FillProtocolList(const AddinNetworks& networks)
{
    // The gateway answers again: what kept it away is over.
    m_gatewayNote->clear();
    UpdateGatewayNote();
    // The selected row goes: the settings controls must not offer a change for it.
    if (!IsAddinTab())
        UpdateSelection(nullptr);
    m_selectedNetwork = nullptr;
    // Row notes go with the old records, but m_pendingNetworks stays. An answer still on its way
    // is matched by id and finds the network's new row.
    m_networkList->ResetContent();
    const Preferences& settings = GetSettings();
    for (const AddinNetwork& network : networks) {
        auto* record = m_networkList->AddRecord(new ReportRecord);
        // The caption is a key made of id and name, from which ProtocolIdFromKey reads the id
        // again when the row is selected. The id is also kept as item data, by which the note
        // functions find the row.
        record
            ->AddItem(new RecordItemText(
                QString::fromStdString(MakeProtocolKey(network.id, network.name))))
            ->SetItemData(network.id);
        record->AddItem(new RecordItemText(QString::fromStdString(network.name)))
            ->SetEditable(false);
        record->AddItem(new RecordItemText(
            settings.HasImProtocol(network.id) ? Text(kEnabledTextId) : Text(kDisabledTextId)));
    }
    ReportControl::Repopulate(m_networkList);
}

// Changes the row alone. The caller removes the entry from m_pendingNetworks, since OnGatewayDown
// is walking that map while it calls this, and the caller also redraws the list.
void AddinManagerDlg::FailPendingNetwork(std::uint32_t id, const QString& reason)
{
    for (const auto& record : m_networkList->GetRecords()) {
        const ReportRecordItem* item = record->GetItem(kNameColumn);
        if (item && item->GetItemData() == id) {
            SetStatusText(record.get(), kNetworkStatusColumn, Text(kPluginFailedTextId));
            // Its "Pending install" is over: nothing more comes for it.
            record->SetPreviewItem(new PreviewItem(reason));
            break;
        }
    }
}

void AddinManagerDlg::OnGatewayDown(AddinGatewayFault fault)
{
    // Any fault other than a refusal or a missing gateway reads as a lost link.
    const QString reason = Text(fault == kAddinGatewayRefused ? kGatewayRefusedTextId
                                : fault == kAddinNoGateway    ? kNoGatewayTextId
                                                              : kGatewayLostTextId);
    // The requests of the link that ended are gone with it: no pictures come for the
    // networks waiting to be enabled, so they are not enabled, and say why.
    for (const auto& [id, name] : m_pendingNetworks)
        FailPendingNetwork(id, reason);
    // With the entries gone, a picture answer that still comes in is ignored and cannot enable a
    // network already shown as failed.
    m_pendingNetworks.clear();
    ReportControl::Repopulate(m_networkList);
    m_gatewayNote->setText(reason);
    UpdateGatewayNote();
}

void AddinManagerDlg::OnGatewayUnreachable()
{
    // The requests wait for the link, which the program keeps trying: nothing fails yet,
    // but the empty list is not left without a word.
    m_gatewayNote->setText(Text(kGatewayUnreachableTextId));
    UpdateGatewayNote();
}

// Brings the settings controls in line with a row. They are first all switched off and cleared, so
// each early return below leaves nothing to click; a null row, or one without a record, also
// forgets the selection of both tabs.
void AddinManagerDlg::UpdateSelection(ReportRow* row)
{
    m_enabled->setEnabled(false);
    m_disabled->setEnabled(false);
    m_update->setEnabled(false);
    // Qt does not let the checked button of an exclusive pair be unchecked. With one button taken
    // out of the pair the other is alone in it, so both can be cleared; afterwards the pair is
    // restored.
    m_enabled->setAutoExclusive(false);
    m_enabled->setChecked(false);
    m_disabled->setChecked(false);
    m_enabled->setAutoExclusive(true);
    ReportRecord* record = row ? row->GetRecord() : nullptr;
    if (!record) {
        m_selectedAddin = nullptr;
        m_selectedNetwork = nullptr;
        return;
    }
    if (IsAddinTab()) {
        m_selectedAddin = record;
        Plugin* plugin = GetRowPlugin(record);
        const PluginInfo* info = plugin ? plugin->GetInfo() : nullptr;
        // The row stays selected, but there is nothing to switch for it.
        if (!info || plugin->GetName() == kServerPluginName || info->kind == kKindAbstract)
            return;
        m_enabled->setEnabled(true);
        m_disabled->setEnabled(true);
        // Updates need the plug-in download; the button waits for it.
        m_update->setEnabled(CanStartPluginInstall() &&
                             !GetSessionServices().GetPluginUpdateUrl(info->name).empty());
        // Checking a button in code emits no clicked signal, so showing the present state does not
        // run OnEnabled or OnDisabled.
        const bool banned = GetPluginManager().IsPluginBanned(info->name);
        (banned ? m_disabled : m_enabled)->setChecked(true);
        return;
    }
    m_selectedNetwork = record;
    const ReportRecordItem* key = record->GetItem(kNameColumn);
    // 0 stands for no network throughout this window, so a key that yields 0 leaves the controls
    // disabled.
    const std::uint32_t id = key ? ProtocolIdFromKey(key->GetCaption().toStdString()) : 0;
    if (id == 0)
        return;
    m_enabled->setEnabled(true);
    m_disabled->setEnabled(true);
    (GetSettings().HasImProtocol(id) ? m_enabled : m_disabled)->setChecked(true);
}

// --- commands ------------------------------------------------------------------------------

void AddinManagerDlg::SetStatusText(ReportRecord* record, int column, const QString& text)
{
    // Does nothing for a null record or a column that the record lacks.
    if (ReportRecordItem* item = record ? record->GetItem(column) : nullptr)
        item->SetCaption(text);
}

// Once set, the need for a restart lasts until the window is gone: switching a plug-in back does
// not withdraw it.
void AddinManagerDlg::NeedRestart()
{
    m_restartNeeded = true;
    m_restart->show();
}

// The result tells whether the add-on tab is the current one, not whether something changed. It is
// true even without a usable selection, so that OnEnabled and OnDisabled stop there and do not go
// on to a network.
bool AddinManagerDlg::SetSelectedAddinBanned(bool banned)
{
    if (!IsAddinTab())
        return false;
    if (Plugin* plugin = GetRowPlugin(m_selectedAddin)) {
        // The ban is recorded in the plug-in manager at once, while the button for the restart
        // appears below.
        if (banned)
            GetPluginManager().BanPlugin(plugin->GetName());
        else
            GetPluginManager().UnbanPlugin(plugin->GetName());
        SetStatusText(m_selectedAddin, kAddinStatusColumn,
                      Text(banned ? kDisabledTextId : kEnabledTextId));
        ReportControl::Repopulate(m_addinList);
        NeedRestart();
    }
    return true;
}

std::uint32_t AddinManagerDlg::GetSelectedNetworkId() const
{
    if (!m_selectedNetwork)
        return 0;
    return ProtocolIdFromKey(m_selectedNetwork->GetItem(kNameColumn)->GetCaption().toStdString());
}

void AddinManagerDlg::OnEnabled()
{
    if (SetSelectedAddinBanned(false))
        return;
    const std::uint32_t id = GetSelectedNetworkId();
    if (id == 0)
        return;
    const ReportRecordItem* name = m_selectedNetwork->GetItem(kDescriptionColumn);
    // The entry is made before the request, so that even an immediate answer finds it. It keeps
    // the network's name because the row may have been rebuilt by the time the answer comes.
    m_pendingNetworks[id] = name ? name->GetCaption().toStdString() : std::string();
    SetProtocolRowNote(id, Text(kPendingInstallTextId));
    // Its answer arrives as WM_ADDIN_PROTOCOLS 3.
    if (GatewayRequests().getStatusImages)
        GatewayRequests().getStatusImages(id);
}

void AddinManagerDlg::OnDisabled()
{
    if (SetSelectedAddinBanned(true))
        return;
    const std::uint32_t id = GetSelectedNetworkId();
    if (id == 0)
        return;
    // Disabling needs no answer from the gateway and takes effect in the settings here, unlike
    // enabling, which waits for the pictures.
    GetSettings().RemoveImProtocol(id);
    SetStatusText(m_selectedNetwork, kNetworkStatusColumn, Text(kDisabledTextId));
    // The change holds for this run either way; the note says when the next sign-in
    // undoes it.
    SetProtocolRowNote(id, StoreNetworkList() ? QString() : Text(kNetworksNotStoredTextId));
    NeedRestart();
}

void AddinManagerDlg::OnUpdate()
{
    if (Plugin* plugin = GetRowPlugin(m_selectedAddin))
        GetPluginManager().UpdatePlugin(plugin);
}

void AddinManagerDlg::OnAddNew()
{
    // The file chosen is a plug-in, so the add-on tab comes to the front first.
    SelectTabByKey(kAddinTabKey);
    // The window closes at a sign-out or another operator's login even while the file is
    // chosen, and takes the dialog with it: nothing is installed then, and nothing here is
    // touched.
    OwnedDialog dialog(new QFileDialog(this));
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The order of the tests matters: the chosen files are read only after it is known that the
    // dialog was accepted and not taken away.
    if (dialog.Run() != QDialog::Accepted || dialog.TakenAway() ||
        dialog->selectedFiles().isEmpty())
        return;
    const QString path = dialog->selectedFiles().front();
    if (!path.isEmpty())
        InstallPluginFile(path.toStdString());
}

// Puts a plug-in file into the user's plug-in folder or, failing that, into the folder for the
// next start. Nothing is loaded here, so either way a restart is needed; false is returned, after
// a message, when neither copy worked.
bool AddinManagerDlg::InstallPluginFile(const std::string& path)
{
    namespace fs = std::filesystem;
    // Empty for a path that ends in a slash; both copies are then skipped and the failure is
    // reported.
    const std::string fileName = fs::path(path).filename().string();
    const std::string target = GetProgramFolder(kUserPluginsFolder) + fileName;
    std::error_code error;
    // symlink_status looks at a link itself and does not follow it, so a link that leads nowhere
    // also counts as a file already there and is left in place.
    bool copied = !fileName.empty() && fs::is_regular_file(path, error) &&
                  !fs::exists(fs::symlink_status(target, error)) && CopyWhole(path, target);
    // Also tried when the name was free but the direct copy failed, not only when a file of that
    // name exists.
    if (!copied && !fileName.empty() && fs::is_regular_file(path, error)) {
        // A file of that name is there (and may be loaded): the next start moves this one
        // over it.
        const std::string staged = GetProgramFolder(kTempPluginsFolder) + fileName;
        copied = CopyWhole(path, staged);
    }
    if (!copied) {
        Log("Failed to move plugin file %s to %s", path.c_str(), target.c_str());
        ShowMessageBoxById(kInstallFailedTextId, MB_OK, this, kInformationHeadingId, true);
        return false;
    }
    Log("Successfully installed plugin %s to %s", path.c_str(), target.c_str());
    // Comes before the box, because the window may be taken away while the box waits; after it no
    // member is touched.
    NeedRestart();
    ShowMessageBoxById(kInstalledTextId, MB_OK, this);
    return true;
}

// May show a box, during which the window can be taken away and deleted. Callers hold a QPointer
// to it and test that before they touch a member again.
void AddinManagerDlg::SaveChoices()
{
    Preferences& settings = GetSettings();
    settings.SaveAll();
    // The banned add-ons are read at the next start only: without a word, the restart asked
    // for next would bring back every add-on the operator just disabled.
    // (A file a newer version wrote is never written: that is said at start and at close.)
    if (const platform::Registry& registry = settings.GetRegistry();
        registry.LastWriteFailed() && !registry.WrittenByNewerVersion())
        ShowMessageBox(FormatResString(kChoicesNotSavedTextId, IsolateText(registry.FilePath())),
                       MB_OK, this, kInformationHeadingId, true);
}

void AddinManagerDlg::OnRestart()
{
    m_restartOnClose = true;
    // Lets closeEvent accept at once without asking about the restart; the destructor then carries
    // it out.
    m_closing = true;
    close();
}

void AddinManagerDlg::OnOK()
{
    // A second click while one of the boxes below is waiting must not start the closing again.
    if (m_closing)
        return;
    m_closing = true;
    // Turns null when the window is deleted, which is how the code after each box learns that it
    // is gone.
    const QPointer<AddinManagerDlg> self(this);
    SaveChoices();
    if (!self)
        return;
    // A sign-out or another operator's login takes the window away while the question
    // waits: then nothing of it is touched and no restart follows, as for any window taken
    // away so.
    const bool restart =
        m_restartNeeded && ShowMessageBoxById(kRestartQuestionTextId, MB_YESNO, this) == IDYES;
    if (!self)
        return;
    // Only noted here. The restart itself runs in the destructor, when the window has already left
    // the settings.
    m_restartOnClose = restart;
    close();
}

void AddinManagerDlg::closeEvent(QCloseEvent* event)
{
    // OnOK and OnRestart have settled the matter before they call close. The flag is also set
    // while the questions of OnOK wait, so a close from elsewhere passes without a second
    // question.
    if (m_closing) {
        event->accept();
        return;
    }
    // Taken away while a question waits (see OnOK): nothing of it is touched.
    const QPointer<AddinManagerDlg> self(this);
    SaveChoices();
    if (!self)
        return;
    const bool restart =
        m_restartNeeded && ShowMessageBoxById(kRestartQuestionTextId, MB_YESNO, this) == IDYES;
    if (!self)
        return;
    if (restart) {
        // Started before the close is accepted, unlike after OnOK, so that a failure can still
        // keep the window open.
        if (!RestartApplication()) {
            // The window stays open: the changes are still to be applied.
            ShowMessageBoxById(kRestartFailedTextId, MB_OK, this, kInformationHeadingId, true);
            event->ignore();
            return;
        }
    }
    // Set only now: after a failed restart it has to stay false, so that the next attempt to close
    // saves and asks again.
    m_closing = true;
    event->accept();
}

// --- messages ------------------------------------------------------------------------------

void AddinManagerDlg::ForgetPlugin(const std::u16string& name)
{
    if (ReportRecord* record = FindAddinRecord(name)) {
        // The row and its note stay, but the address is cleared, since the plug-in behind it may
        // go away. GetRowPlugin gives null from then on, and no command reaches the plug-in
        // through this row.
        record->GetItem(kNameColumn)->SetItemData(0);
        if (record == m_selectedAddin)
            UpdateSelection(nullptr);
    }
}

void AddinManagerDlg::OnPluginStatus(const std::u16string& name, int code)
{
    if (!m_listsReady)
        return;
    switch (code) {
    case kPluginInstallCancelled:
        // The empty text takes away the progress note set earlier.
        SetPluginRowNote(name, QString());
        break;
    case kPluginInstallFailed: {
        SetPluginRowNote(name, Text(kPluginFailedTextId));
        // Only a pending entry goes away after a failure; a listed plug-in stays.
        Plugin* plugin = GetPluginManager().FindPlugin(name);
        const PluginInfo* info = plugin ? plugin->GetInfo() : nullptr;
        if (!info || info->kind == PLUGIN_KIND_ANNOUNCED)
            ForgetPlugin(name);
        break;
    }
    case kPluginInstallDownloading:
        // The list is rebuilt before the note is set: the plug-in may have no row yet, and
        // rebuilding afterwards would throw the note away with the old rows.
        FillAddinList();
        SetPluginRowNote(name, Text(kDownloadingTextId));
        break;
    case kPluginInstallDownloaded:
        NeedRestart();
        SetPluginRowNote(name, Text(kDownloadedTextId));
        break;
    case kPluginUpdateStarted:
        FillAddinList();
        SetPluginRowNote(name, Text(kUpdatingTextId));
        break;
    case kPluginUpdateFailed:
        // The installed plug-in is still listed and loaded.
        SetPluginRowNote(name, Text(kUpdateFailedTextId));
        break;
    case kPluginUpdated:
        NeedRestart();
        SetPluginRowNote(name, Text(kUpdatedTextId));
        break;
    default:
        break;
    }
}

// The kind decides what data is: the fault value for 1, the address of the networks for 2, the
// address of one network's pictures for 3. The addresses are used only during this call, and a
// null one is ignored.
void AddinManagerDlg::OnProtocolMessage(platform::WPARAM kind, platform::LPARAM data)
{
    if (kind == 1) {
        if (data == kAddinGatewayUnreachable)
            OnGatewayUnreachable();
        else if (data == kAddinGatewayRefused || data == kAddinNoGateway)
            OnGatewayDown(static_cast<AddinGatewayFault>(data));
        else
            OnGatewayDown(kAddinGatewayLost);
        return;
    }
    if (kind == 2 && data) {
        FillProtocolList(*reinterpret_cast<const AddinNetworks*>(data));
        return;
    }
    if (kind != 3 || !data)
        return;
    const auto& images = *reinterpret_cast<const AddinNetworkImages*>(data);
    // Pictures count only for a network that waits to be enabled; an answer for any other id
    // changes nothing.
    const auto pending = m_pendingNetworks.find(images.id);
    if (pending == m_pendingNetworks.end())
        return;
    // An empty picture is the gateway's way of failing this one network, so its row turns to
    // failed and no reason is given.
    if (images.image.empty()) {
        FailPendingNetwork(images.id, QString());
        ReportControl::Repopulate(m_networkList);
    } else {
        // The network is enabled here, not at the click. The note then says whether the new list
        // could also be stored.
        GetSettings().AddImProtocol(images.id, pending->second);
        SetProtocolRowNote(images.id,
                           Text(StoreNetworkList() ? kDownloadedTextId : kNetworksNotStoredTextId));
        NeedRestart();
    }
    // Erased last, because the name read through the iterator is needed above.
    m_pendingNetworks.erase(pending);
}

// --- opening -------------------------------------------------------------------------------

void ShowAddinManager(QWidget* parent, int tabKey)
{
    // Either right is enough to open the window; OnInitDialog then adds only the tabs the operator
    // may use.
    if (!HasRight("APPLICATION_OBJ_PLUGIN_MANAGER") &&
        !HasRight("APPLICATION_OBJ_PROTOCOLS_MANAGER")) {
        ShowMessageBoxById(kNoPermissionTextId, MB_OK, parent, kInformationHeadingId, true);
        return;
    }
    Preferences& settings = GetSettings();
    AddinManagerDlg* window = nullptr;
    {
        std::lock_guard lock(settings.GetAddinManagerMutex());
        window = settings.GetAddinManager();
    }
    if (!window) {
        // Made outside the lock: its set-up asks the gateway session, whose thread may be
        // waiting for this lock with the session's mutex held. Only the main thread opens
        // the window, so nobody else sets it meanwhile.
        window = new AddinManagerDlg(parent);
        // A window that could not be set up was never shown or closed, so it does not delete
        // itself and is deleted by hand.
        if (!window->Create(AddinManagerDlg::IDD, parent)) {
            delete window;
            return;
        }
        std::lock_guard lock(settings.GetAddinManagerMutex());
        // From here on other threads find the window; until now their notices were turned away for
        // want of one.
        settings.SetAddinManager(window);
    }
    window->showNormal();
    window->raise();
    window->activateWindow();
    // Also runs for a window that was already open: it changes to the wanted tab and drops the
    // selection.
    window->SelectTabByKey(tabKey);
}

// Hands a notice over to the open window, from any thread. False when no window is open or the
// post is refused; the notice is then freed here and the caller has nothing to clean up.
bool PostAddinProtocolNotice(int kind, std::unique_ptr<AddinProtocolNotice> notice)
{
    // A null notice is replaced by an empty one, so the map holds no null for the window to read
    // through.
    if (!notice)
        notice = std::make_unique<AddinProtocolNotice>();
    Preferences& settings = GetSettings();
    // This mutex is taken before g_noticeLock, and that order has to be kept. The destructor
    // releases it before it drops the notices, so the two never wait for each other.
    std::lock_guard lock(settings.GetAddinManagerMutex());
    AddinManagerDlg* manager = settings.GetAddinManager();
    if (!manager)
        return false;
    const platform::HWND window = manager->GetMessageWindow();
    // The address is noted before the move, which leaves notice empty.
    const AddinProtocolNotice* key = notice.get();
    {
        std::lock_guard noticeLock(g_noticeLock);
        // Stored before it is posted. The other way round, the main thread could handle the
        // message first, not find the notice and take it for one that was sent.
        g_notices.emplace(key, std::make_pair(window, std::move(notice)));
    }
    // The window cannot close meanwhile: its destructor takes the add-ons lock.
    if (platform::PostMessage(window, WM_ADDIN_PROTOCOLS, static_cast<platform::WPARAM>(kind),
                              reinterpret_cast<platform::LPARAM>(key)))
        return true;
    // The result is not used: the returned pointer frees the notice at once.
    TakeNotice(reinterpret_cast<platform::LPARAM>(key));
    return false;
}

// Counts the notices of all windows that were stored and not yet handled or dropped.
std::size_t CountPendingAddinProtocolNotices()
{
    std::lock_guard lock(g_noticeLock);
    return g_notices.size();
}

void NotifyAddinManager(const std::u16string& pluginName, int code)
{
    platform::HWND window = nullptr;
    {
        Preferences& settings = GetSettings();
        // Only the handle is fetched under the lock. Sending while holding it could block for
        // good, as the main thread, which has to handle the message, may itself be waiting for
        // this mutex.
        std::lock_guard lock(settings.GetAddinManagerMutex());
        if (AddinManagerDlg* manager = settings.GetAddinManager())
            window = manager->GetMessageWindow();
    }
    // Sent and not posted, because the name travels as a bare pointer into the caller's string,
    // which has to last until the window has copied it.
    if (window)
        platform::SendMessage(window, WM_ADDIN_PLUGIN_STATUS,
                              reinterpret_cast<platform::WPARAM>(pluginName.c_str()),
                              static_cast<platform::LPARAM>(code));
}

} // namespace vexlo
