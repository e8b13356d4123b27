#pragma once

// The "Notifications" page of the preferences window: one row per event that announces
// itself, a check box turning it on or off (always on, and so disabled, for calls,
// transfers and incoming files) and an "Edit" link opening the event's NotificationDlg on
// the page's copy of its setting. The load pass copies the settings object's records, the
// save pass writes the copies back to it and to the chat database; Cancel drops them.
// Main thread.

#include "core/chat_database.h"
#include "preferences/ui/preferences_page.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;

namespace vexlo {

class PreferencesNotifies;
class ServiceLink;

// One event's row.
struct NotifyInfo
{
    std::string key;
    std::uint32_t stringId = 0;
    QCheckBox* check = nullptr;
    ServiceLink* link = nullptr;
    PreferencesPage* page = nullptr;
    bool alwaysOn = false;
};

class PreferencesNotifies final : public PreferencesPage
{
    Q_OBJECT

public:
    static constexpr int kPageId = 35550;
    static constexpr int kSubtitleId = 35551;
    static constexpr std::uint32_t kEditText = 32812;
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 350;

    PreferencesNotifies(std::string caption, QIcon icon, bool communicatorMode,
                        QWidget* parent = nullptr);
    ~PreferencesNotifies() override;

    void Exchange(bool save) override;
    // The row's link was clicked: the event's dialog on the page's copy; OK keeps its values.
    void OnEditLink(const NotifyInfo& row);

    const std::vector<std::unique_ptr<NotifyInfo>>& GetRows() const { return m_rows; }
    const std::map<std::string, EventNotifyInfo>& GetCopies() const { return m_copies; }

private:
    std::vector<std::unique_ptr<NotifyInfo>> m_rows;
    std::map<std::string, EventNotifyInfo> m_copies;
};

// Registers the "Notifications", "Instant messengers" and "News" pages with the preferences
// window; Uninstall removes them and the pages' host (PreferencesPagesHost).
void InstallPreferencesPages();
void UninstallPreferencesPages();

} // namespace vexlo
