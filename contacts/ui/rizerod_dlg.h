#pragma once

// "Rizerod details": the modeless window in which the operator views and edits one contact
// (a new one, a shared or private one, a colleague or the own contact). It works on its own
// copy of the contact; the tabs (General, Chat History, Calendar, All Fields) exchange
// values with that copy, and only the save commands send it, through
// RizerodStore::SaveRizerod. A save that fails keeps the window on its contact with its
// changes marked, so nothing typed is lost while the link is down. The window also imports
// and exports the contact as a vCard file, moves to the previous or next contact and starts
// a chat or an e-mail with it. One window per contact: the contact store keeps them by id.
// Main thread.

#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_store.h"
#include "controls/dialog.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QMenuBar;
class QTabWidget;
class QTimer;
class QToolBar;

namespace vexlo::platform::ui {
class CommandRouter;
}

namespace vexlo {

class GeneralPage;
class RizerodPage;

class RizerodDlg final : public Dialog, public RizerodWindow
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 362;
    static constexpr int kMenuBarId = 34347;
    static constexpr int kToolBarId = 34346;
    static constexpr int kTabControlId = 4097;
    static constexpr int kContactComboId = 34501;
    // How far a window opens right of and below the one opened last.
    static constexpr int kCascade = 30;

    // Commands.
    static constexpr int kCmdNew = 34352;
    static constexpr int kCmdNewSameCompany = 34365;
    static constexpr int kCmdNewSameGroup = 34512;
    static constexpr int kCmdSave = 34349;
    static constexpr int kCmdSaveAndClose = 34354;
    static constexpr int kCmdSaveAndNew = 34355;
    static constexpr int kCmdSearch = 34483;
    static constexpr int kCmdImportRizerods = 34375;
    static constexpr int kCmdImportVCard = 34363;
    static constexpr int kCmdExportVCard = 34353;
    static constexpr int kCmdRemove = 34356;
    static constexpr int kCmdClose = 34357;
    static constexpr int kCmdPrevious = 34358;
    static constexpr int kCmdNext = 34359;
    static constexpr int kCmdSendMessage = 34368;
    static constexpr int kCmdSendDocument = 34370;
    static constexpr int kCmdSendEmail = 34369;
    static constexpr int kCmdChatHistory = 34371;
    static constexpr int kCmdAddUser = 34531;

    explicit RizerodDlg(QWidget* parent = nullptr);
    ~RizerodDlg() override;

    // --- RizerodWindow
    void LoadRizerod(const Rizerod& contact, bool isUser, bool publicDataFlag) override;
    void RefreshPages() override;
    bool CreateRizerodWindow(void* parent) override;
    void SelectPage(int page) override;
    void BringToFront() override;
    void MoveRizerodId(const std::string& newId) override;

    bool OnInitDialog() override;
    // The operator changed the tab: the page left writes into the window's contact, the
    // page entered reads it. True.
    bool SwitchPage(int page);
    // General and All Fields write into the window's contact, the selected one last.
    void CollectPages();
    // Sends the window's contact; false, with the window and its changes kept as they are,
    // when the store could not send it, or when the contact left the list (removed by a
    // re-download or deleted) while the window was open: nothing is added again and the
    // operator is told. A new contact's creation goes out once: until the server has
    // answered it the window sends nothing, its save commands are off and its caption says
    // it is being saved; a creation that failed leaves the window marked changed and its
    // save commands on again.
    bool Save();
    // The window's contact is being created on the server.
    bool IsCreating() const;
    // Asks whether to save changed pages (only when the operator may edit the contact).
    // False when the operator chose to save and the save failed: the changes stay marked.
    bool AskSaveChanges();
    // The caption: the typed name (else the stored name, own-network id or e-mail) and
    // "Rizerod" or "User".
    void UpdateTitle(const std::string& typedName);
    // The contact drop-down and the navigation list again from the store.
    void FillContactCombo();
    // Moves the window to another contact after asking to save this one; false when it
    // stayed (the save failed, the contact is not loaded, or its own window came forward).
    bool MoveToRizerod(const std::string& id);
    // Commands by id, as the menu, toolbar and keys run them.
    platform::ui::CommandRouter& GetRouter() const { return *m_router; }
    bool RunCommand(int id);
    bool IsCommandEnabled(int id) const;

    const Rizerod& GetRizerod() const { return m_contact; }
    // The contact's values as the server had them when loaded or last saved.
    const Props& GetLoadedValues() const { return m_loadedValues; }
    bool IsUser() const { return m_isUser; }
    bool GetPublicDataFlag() const { return m_publicDataFlag; }
    int GetCurrentPage() const { return m_currentPage; }
    int GetPreviousPage() const { return m_previousPage; }
    GeneralPage& GetGeneralPage() const { return *m_generalPage; }
    // The page installed for the id (1, 2, 4); null when none.
    RizerodPage* GetPage(int page) const;
    QTabWidget* GetTabs() const { return m_tabs; }
    QComboBox* GetContactCombo() const { return m_combo; }
    QMenuBar* GetMenuBar() const { return m_menuBar; }
    QToolBar* GetToolBar() const { return m_toolBar; }
    const std::vector<std::string>& GetNavigation() const { return m_navigation; }
    // Whether a page holds changes not yet saved.
    bool IsModified() const;
    // The session whose contact this is ends. With askToSave a changed contact is offered
    // for saving first, as the close box does (the window stays when that save failed);
    // without, what was not saved is dropped and the window goes.
    void CloseWithSession(bool askToSave);

    // The file dialogs of the vCard commands: an empty answer is a cancel. Tests replace them.
    using FileChooser = std::function<std::string(QWidget* owner, const std::string& offered)>;
    static void SetVCardFileChoosers(FileChooser open, FileChooser save);

protected:
    // The close path (Escape, the close box, Alt+F4, "Close"): asks, then goes, unless the
    // operator chose to save and the save failed.
    void reject() override;
    void accept() override {} // Enter never closes the window

private:
    void RegisterCommands();
    void BuildBars();
    void ClearModified();
    // Values still being typed in the pages' cells become their values.
    void CommitEdits();
    void ImportVCard();
    void ExportVCard();
    void NewFromSame(const char* name);
    // The creation of the contact under the (temporary) id ended, under newId when created.
    // True when this window still shows the contact (and told of a failure itself).
    bool CreationEnded(const std::string& id, bool created, const std::string& newId);
    // Once created: the values the server's contact lacks stay as changes, and the operator
    // is told. True when any did.
    bool KeepValuesNotStored();
    bool CanEditThis() const;

    std::unique_ptr<platform::ui::CommandRouter> m_router;
    Rizerod m_contact{{}, {}, true};
    int m_currentPage = 0;
    int m_previousPage = -1;
    bool m_isUser = false;
    bool m_publicDataFlag = false;
    // The values the window started from (or last saved): a save sends only what differs.
    Props m_loadedValues;
    bool m_switching = false;
    // The temporary id of the contact whose creation waits for the server's answer.
    std::string m_creatingId;
    // The window's picture file that creation sent: once created, it is not sent again.
    std::string m_creatingPicture;
    // The window shows a contact of the list (loaded from it, or created by the server for
    // this window). Should it leave the list meanwhile, a save must not add it back.
    bool m_listed = false;
    GeneralPage* m_generalPage = nullptr;
    std::map<int, std::unique_ptr<RizerodPage>> m_pages;
    std::vector<int> m_tabPages; // page id of each tab, in tab order
    QTabWidget* m_tabs = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QComboBox* m_combo = nullptr;
    QTimer* m_timer = nullptr;
    std::map<int, std::string> m_comboIds;
    std::vector<std::string> m_navigation;
};

// Makes the contact store open this window for every contact opening, and move a window
// to the server's id of a contact it added. Called once at start.
void InstallRizerodDlg();
// CloseWithSession on every open contact window: a window left open would save the ended
// session's contact into the next operator's list.
void CloseRizerodWindows(bool askToSave);

} // namespace vexlo
