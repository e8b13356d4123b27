#pragma once

// The preferences window: one modeless window with a task panel of pages on the left, the
// selected page on the right and OK, Cancel, Help and "Default Settings" along the bottom.
// It reads the settings into its pages once when it opens and writes them back once on
// OK: setting keys into the settings object (each written at once), "list" and "sip" to the
// own contact on the server, the default phone and the sound devices to the phone manager;
// the settings are then applied program-wide (ApplyPreferences). At most one exists; the
// settings object holds it while it is open. Main thread.
//
// The window builds the "General settings", "Privacy", "Calendar", "Online Visitors" and
// "Phone" pages itself. The pages with a class of their own and the plug-ins' pages come
// from page sources registered by slot (SetPreferencesPageSource), each at its place in the
// page order: accounts, notifications, instant messengers, then, after "Phone", news and
// the plug-in pages.

#include "controls/dialog.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QPushButton;

namespace vexlo {

class PreferencesControl;
class PreferencesPage;
class ServerKeptCollection;
class TaskPanel;

class PreferencesDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34069;
    static constexpr int kNavigatorId = 34070;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kHelpId = 34071;
    static constexpr int kDefaultSettingsId = 325;
    // The task panel's notification that its focused item changed.
    static constexpr int kFocusChangedCode = 9;

    // Page ids (the string ids of their captions; "Online Visitors" is the exception).
    static constexpr int kGeneralPage = 34564;
    static constexpr int kPrivacyPage = 34153;
    static constexpr int kCalendarPage = 34482;
    static constexpr int kVisitorsPage = 34099;
    static constexpr int kAccountsPage = 185;
    static constexpr int kNotificationsPage = 35550;
    static constexpr int kInstantMessengersPage = 34101;
    static constexpr int kPhonePage = 34088;
    static constexpr int kNewsPage = 35211;

    // Layout: the navigator's width, where pages stand, and the least page-area height.
    static constexpr int kNavigatorWidth = 240;
    static constexpr int kPageLeft = 248;
    static constexpr int kPageTop = 12;
    static constexpr int kMinPageAreaHeight = 480;

    // Builds the pages (no windows yet). A requested page that none of them has becomes 0;
    // the initial text is for the instant-messengers page (the network it shows first).
    PreferencesDlg(std::string initialText, QWidget* parent, int requestedPageId);
    ~PreferencesDlg() override;

    // Appends a page (page sources call it while the window builds its pages).
    void AddPage(std::unique_ptr<PreferencesPage> page);
    PreferencesPage* FindPage(int pageId) const;
    // Shows the page with the id (hiding the others) and focuses its navigator item; false,
    // nothing changed, when no page has it.
    bool SelectPage(int pageId);
    // The first row with the id, searching the pages in order; null when none.
    PreferencesControl* FindControl(int controlId) const;
    // The load (false) or save (true) pass.
    void ExchangeValues(bool save);
    // One page under "Add-ons" for each page record of the plug-ins, with the controls
    // recorded for it (records match only within one plug-in).
    void AddPluginPages();
    // The plug-ins' value records into their controls (load) or back (save).
    void ExchangePluginValues(bool save);
    // Asks whether to save before someone else closes the window; Yes saves (and the
    // settings are applied when the window goes), No keeps nothing. A phone account that
    // could not be read back as typed is left as stored, and so is an address whose port
    // cannot be stored (PreferencesPage::UnusableAddress) and a time that does not say what
    // was meant (PreferencesControl::HasInvalidValue); the operator is told.
    void AskSaveOnClose();
    // The own property "sip" from the "Phone" page's account rows; the first field is "1"
    // with force or with "Enable account" ticked.
    std::string BuildSipSettings(bool force) const;

    bool OnInitDialog() override;
    // OK: the save pass, then the window goes with its settings applied. A phone account or
    // an address or a time that could not be stored as typed is refused first, saying why.
    void OnOK();
    // "Default Settings": asks; unless No, the frame restores the defaults and every row
    // shows them again. Nothing is applied.
    void OnDefaultSettings();
    // The navigator's notification: code 9 shows the page of the focused item.
    void OnTaskPanelNotify(int code);
    // Destroys the window: the settings object forgets it, the settings are applied when
    // they were saved, and the object is freed from the event loop.
    void DestroyWindow();

    // The links and buttons of the built-in pages.
    void OnManageBlockedRizerodsLink();
    void OnManageHiddenDomainsLink();
    void OnImPrivacyLink();
    void OnClearPrivateChatsLink();
    void OnSipConnect();
    void OnSipDisconnect();

    const std::vector<std::unique_ptr<PreferencesPage>>& GetPages() const { return m_pages; }
    TaskPanel* GetTaskPanel() const { return m_navigator; }
    int GetRequestedPage() const { return m_requestedPage; }
    const std::string& GetInitialText() const { return m_initialText; }
    bool IsApplied() const { return m_applied; }
    bool IsBlockedRizerodsChanged() const { return m_blockedRizerodsChanged; }
    bool IsSipEditable() const { return m_sipEditable; }
    bool HasSeveralProtocols() const { return m_severalProtocols; }
    // Contact-centre mode: the session is not in communicator mode.
    bool IsContactCentreMode() const;
    // The page the navigator shows (its focused item); 0 for none.
    int GetShownPage() const;

    void accept() override { OnOK(); }
    void reject() override { DestroyWindow(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void AddGeneralPage();
    void AddPrivacyPage();
    void AddCalendarPage();
    void AddVisitorsPage();
    void AddPhonePage();
    // The pages of a registered source, if any.
    void AddSourcePages(int slot);
    bool HasPhonePage() const;
    void LoadBuiltInValues();
    void SaveBuiltInValues();
    // The first "Phone" account row whose value holds the separator "sip" joins its fields
    // with; 0 when none does (or the account is not editable).
    int SipRowWithSeparator() const;
    // The first row, in page order, whose typed value does not say what was meant
    // (PreferencesControl::HasInvalidValue), with its page; null when none.
    PreferencesControl* InvalidRow(PreferencesPage** page) const;
    // One message naming the server-kept settings the saving pass changed only locally.
    void TellServerKeptNotStored(const ServerKeptCollection& notStored);
    // The first "Phone" account row (domain or proxy) naming a port that is not a number
    // from 1 to 65535; 0 when none does (or the account is not editable).
    int SipRowWithBadPort() const;
    // Tells why the phone account as typed cannot be stored or connected, and answers true;
    // false when it can.
    bool RefuseUnusableSipAccount();
    void ShowOnly(int pageId);

    TaskPanel* m_navigator = nullptr;
    std::vector<std::unique_ptr<PreferencesPage>> m_pages;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
    QPushButton* m_defaults = nullptr;
    int m_requestedPage = 0;
    std::string m_initialText;
    bool m_applied = false;
    bool m_blockedRizerodsChanged = false;
    bool m_sipEditable = false;
    // "list" and "sip" as loaded: a saving pass tells which changes the server did not get.
    int m_loadedListed = 0;
    std::string m_loadedSip;
    // The built-in check boxes as loaded, by row id.
    std::map<int, int> m_loadedChecks;
    // What each plug-in control showed as loaded, by control id, in the form saved back: a
    // control left so gives its plug-in the value as it came.
    std::map<int, std::string> m_loadedPluginValues;
    // The stored phone password did not decipher here (enciphered under another profile):
    // the row shows none, and the account is not written back until one is typed.
    bool m_sipPasswordUnread = false;
    bool m_severalProtocols = false;
    bool m_destroyed = false;
};

// --- page sources --------------------------------------------------------------------------

// The places in the page order where pages built elsewhere join: the slot is the page id
// of the page that stands there (kPluginPagesSlot: after every built-in page).
inline constexpr int kPluginPagesSlot = 51000;

struct PreferencesPageSource
{
    // Appends the slot's pages with PreferencesDlg::AddPage; may add none (a page shown
    // only under a condition).
    std::function<void(PreferencesDlg& window)> build;
    // Values no page row carries (the plug-ins' value records), moved at the start of the
    // window's load and save passes; may be empty.
    std::function<void(PreferencesDlg& window, bool save)> exchange;
};
// Registers (or, with an empty source, removes) the source of a slot: kAccountsPage,
// kNotificationsPage, kInstantMessengersPage, kNewsPage or kPluginPagesSlot.
void SetPreferencesPageSource(int slot, PreferencesPageSource source);

// --- what the window needs of the frame -------------------------------------------------------

struct PreferencesDlgHost
{
    // Restores the default command bars and settings and applies them; true when done.
    std::function<bool()> resetToolbars;
};
void SetPreferencesDlgHost(PreferencesDlgHost host);

// Gives ShowPreferencesDlg (and the plug-ins' page opener) this window.
void InstallPreferencesDlg();
// The open window, or null.
PreferencesDlg* GetOpenPreferencesDlg();
// When the window is open: asks whether to save, then destroys it. The frame's close, its
// sign-out and a new sign-in call it.
void ClosePreferencesDlgAsking();

} // namespace vexlo
