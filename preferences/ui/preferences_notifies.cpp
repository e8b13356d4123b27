/*
 * Lays out one check box and edit link per event and moves each event's notification record
 * between the settings object, the page's copies and the chat database. The load pass of Exchange
 * fills the copies, OnEditLink replaces a single copy, and the save pass joins the copies with the
 * check boxes before writing them out. Load must therefore run before save, or empty records would
 * overwrite those in the settings object. The event key ties a row, its copy and its stored record
 * together.
 */
#include "preferences/ui/preferences_notifies.h"

#include "core/message_box.h"
#include "core/settings/preferences.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "preferences/ui/notification_dlg.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_dlg.h"
#include "preferences/ui/preferences_im.h"
#include "preferences/ui/preferences_news.h"
#include "server/session_context.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace vexlo {

namespace {

// The navigator's pictures of the two pages.
constexpr int kNotificationsPageIcon = 2111;
constexpr int kNewsPageIcon = 2191;
constexpr std::uint32_t kNotStoredTextId = 61347;

// The key finds the event's record, and the string id is both the check box's caption and its
// control id, so two rows must not share one.
struct EventRow
{
    const char* key;
    std::uint32_t stringId;
    bool alwaysOn;
};

// The first six only in contact-centre mode.
constexpr EventRow kEventRows[] = {
    {"NewWebClient", 388, false},
    {"LoggingWebClient", 389, false},
    {"QueuedVisitor", 35396, false},
    {"IncomingChat", 178, false},
    {"VisitorTransfer", 35482, true},
    {"NewCallback", 34250, false},
    {"IncomingMessage", 179, false},
    {"IncomingCall", 411, true},
    {"Dial", 290, false},
    {"CallTransfer", 35488, true},
    {"FileTransfer", 32933, true},
};
// Index of the first row shown in communicator mode: the loops then start at IncomingMessage and
// lay out five rows instead of eleven. An event added to the leading group must raise this count.
constexpr std::size_t kContactCentreRows = 6;

Preferences& Settings()
{
    return GetSessionContext().settings;
}

// The record of an event; an empty one (every flag and number 0) when there is none.
template <typename Records> EventNotifyInfo RecordOf(const Records& records, const std::string& key)
{
    const auto found = records.find(key);
    if (found != records.end())
        return found->second;
    EventNotifyInfo empty;
    empty.name = key;
    return empty;
}

} // namespace

PreferencesNotifies::PreferencesNotifies(std::string caption, QIcon icon, bool communicatorMode,
                                         QWidget* parent)
    : PreferencesPage(kPageId, caption, kApplicationGroup, std::move(icon), parent)
{
    Add<PreferencesTitle>(caption, kPageId, true, this);
    Add<PreferencesSubtitle>(LoadResString(kSubtitleId), kSubtitleId, this);
    const QString edit = QString::fromStdString(LoadResString(kEditText));
    // A font taller than the desktop's makes every row taller by g; a caption longer than
    // the room left of the links widens the page.
    const int g = PreferencesControl::TextGrow();
    // Read after the title and subtitle are added, since AddControl raises the page's height by
    // theirs; the first row starts 4 below them.
    const int firstTop = GetPageRect().height() + 4;
    const QLabel linkProbe(edit);
    // The links take at most half the widest row, the captions the rest.
    const int linkWidth =
        std::clamp(linkProbe.sizeHint().width(), 60, PreferencesControl::kMaxRowWidth / 2);
    int width = kWidth;
    for (std::size_t n = communicatorMode ? kContactCentreRows : 0; n < std::size(kEventRows);
         ++n) {
        // A throwaway box measures the caption. With 35 to its left, a 60 wide link and a 28
        // margin, a 340 wide caption asks for 463, subject to the cap below, while a 300 wide one
        // needs 423 and leaves kWidth's 440.
        const QCheckBox probe(QString::fromStdString(LoadResString(kEventRows[n].stringId)));
        width = std::max(width, 35 + probe.sizeHint().width() + linkWidth + 28);
    }
    width = std::min(width, PreferencesControl::kMaxRowWidth);
    const int checkRight = width - 28 - linkWidth;
    int i = 0;
    for (std::size_t n = communicatorMode ? kContactCentreRows : 0; n < std::size(kEventRows);
         ++n, ++i) {
        const EventRow& event = kEventRows[n];
        auto row = std::make_unique<NotifyInfo>();
        row->key = event.key;
        row->stringId = event.stringId;
        row->alwaysOn = event.alwaysOn;
        row->page = this;
        const int top = firstTop + (24 + g) * i;
        row->check = new QCheckBox(QString::fromStdString(LoadResString(event.stringId)), this);
        platform::ui::SetDlgCtrlID(row->check, static_cast<int>(event.stringId));
        row->check->setGeometry(35, top, checkRight - 35, 16 + g);
        row->check->setEnabled(!event.alwaysOn);
        row->link = new ServiceLink(this);
        row->link->setText(edit);
        row->link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->link->setGeometry(checkRight, top, linkWidth, 16 + g);
        // The callback keeps a plain pointer to the heap object, which stays put when the vector
        // takes over the unique_ptr or grows.
        const NotifyInfo* held = row.get();
        row->link->callback = [this, held](ServiceLink&) { OnEditLink(*held); };
        m_rows.push_back(std::move(row));
    }
    SetPageSize(width, std::max(kHeight, firstTop + (24 + g) * i + 4));
}

PreferencesNotifies::~PreferencesNotifies() = default;

void PreferencesNotifies::Exchange(bool save)
{
    Preferences::Notifications& records = Settings().GetNotifications();
    if (!save) {
        for (const auto& row : m_rows) {
            EventNotifyInfo record = RecordOf(records, row->key);
            row->check->setChecked(row->alwaysOn || record.enabled);
            m_copies[row->key] = std::move(record);
        }
        return;
    }
    bool stored = true;
    for (const auto& row : m_rows) {
        EventNotifyInfo record = RecordOf(m_copies, row->key);
        // The check box wins over the enabled flag in the copy, whatever the dialog left there.
        record.enabled = row->alwaysOn || row->check->isChecked();
        records[row->key] = record;
        // The save call stands before the && so that a failed row does not keep the later ones
        // from being written.
        stored = SaveNotificationSetting(record, GetChatsDatabase()) && stored;
    }
    // The records above still apply for this run; without a word the old rows would come
    // back at the next sign-in.
    if (!stored)
        ShowMessageBoxById(kNotStoredTextId, MB_OK, static_cast<QWidget*>(this),
                           kInformationHeadingId, true);
}

// Edits a local record taken from the copy and puts it back only on OK; the settings object and
// the database stay untouched until the save pass.
void PreferencesNotifies::OnEditLink(const NotifyInfo& row)
{
    const std::string key = row.key;
    EventNotifyInfo record = RecordOf(m_copies, key);
    // On the heap and watched: a sign-in started elsewhere (the tray's status menu) closes
    // the preferences window, and this page with the dialog, while the dialog is open.
    QPointer<PreferencesNotifies> self(this);
    QPointer<NotificationDlg> dialog =
        new NotificationDlg(key, LoadResString(row.stringId), record, this);
    const int result = dialog->DoModal();
    if (!self || !dialog)
        return;
    // Takes over the dialog so that it is deleted on both ways out instead of lingering as a child
    // of the page.
    const std::unique_ptr<NotificationDlg> done(dialog.data());
    if (result != NotificationDlg::kOkId)
        return;
    done->GetResult(record);
    m_copies[key] = std::move(record);
}

// Each source is called with the window to fill, so captions, icons and the communicator mode are
// read when a page is built, not at installation.
void InstallPreferencesPages()
{
    SetPreferencesPageSource(PreferencesDlg::kNotificationsPage,
                             {[](PreferencesDlg& window) {
                                  window.AddPage(std::make_unique<PreferencesNotifies>(
                                      LoadResString(PreferencesNotifies::kPageId),
                                      platform::ui::LoadIconById(kNotificationsPageIcon),
                                      GetSessionContext().communicatorMode));
                              },
                              {}});
    SetPreferencesPageSource(PreferencesDlg::kNewsPage,
                             {[](PreferencesDlg& window) {
                                  window.AddPage(std::make_unique<PreferencesNews>(
                                      LoadResString(PreferencesNews::kPageId),
                                      platform::ui::LoadIconById(kNewsPageIcon)));
                              },
                              {}});
    InstallPreferencesIMPage();
}

void UninstallPreferencesPages()
{
    // An empty source takes the place of each registered one; the instant messengers page,
    // installed through its own function, is cleared here as well.
    SetPreferencesPageSource(PreferencesDlg::kNotificationsPage, {});
    SetPreferencesPageSource(PreferencesDlg::kNewsPage, {});
    SetPreferencesPageSource(PreferencesDlg::kInstantMessengersPage, {});
    SetPreferencesPagesHost({});
}

} // namespace vexlo
