#pragma once

// The accounts wizard: operator accounts for many employees at once. Page 0 takes a
// semicolon-separated file, page 1 lists its employees with their problems for the operator
// to choose from, page 2 sends one creation command per chosen employee and waits for the
// server's answers, page 3 shows "Success" or "Failed" per row. While it creates, the
// contact lists are not refilled; they are once, when the run ends, the window goes or the
// link does. One window at most, modeless; main thread.

#include "administration/bulk_accounts.h"
#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "platform/win/message.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vexlo {

class MultiAccountWizardDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35149;
    static constexpr int kFileEditId = 634;
    static constexpr int kNextId = 34542;
    static constexpr int kBackId = 34543;
    static constexpr int kBrowseId = 629;
    static constexpr int kImportListId = 638;
    static constexpr int kResultListId = 844;
    static constexpr int kSelectAllId = 660;
    static constexpr int kSampleLinkId = 865;
    enum Page { kPageFile, kPageChoose, kPageCreating, kPageResult };

    explicit MultiAccountWizardDlg(QWidget* parent = nullptr);
    ~MultiAccountWizardDlg() override;

    bool OnInitDialog() override;

    void OnNext();
    void OnBack();
    void OnBrowse();
    void OnSelectAll();
    // Reads the file of the file edit into the import list; false (list empty) when it
    // cannot, m_fileTooLarge then telling whether the file was refused for its size.
    bool ImportCsv();
    // Sends a creation command for every valid, checked import row.
    void CreateAccounts();
    // The server's answer for an address: true when a waiting row of the result list took it.
    bool OnAccountResult(const std::string& email, bool success);
    // The link went: no answer will come for the rows still waiting.
    void OnLinkLost();

    int GetPage() const { return m_page; }
    void ShowPage(int page);
    int GetSent() const { return m_sent; }
    int GetAnswered() const { return m_answered; }
    int GetLeftOut() const { return m_leftOut; }
    const std::vector<DataRecord>& GetImportRecords() const { return m_import; }
    const std::vector<DataRecord>& GetResultRecords() const { return m_results; }
    // Checks or unchecks an import row as a click in its box would.
    void SetRowChecked(int row, bool checked);

    QLineEdit* GetFileEdit() const { return m_file; }
    QPushButton* GetNextButton() const { return m_next; }
    QPushButton* GetBackButton() const { return m_back; }
    QTreeWidget* GetImportList() const { return m_importList; }
    QTreeWidget* GetResultList() const { return m_resultList; }
    QCheckBox* GetSelectAllBox() const { return m_selectAll; }
    QLabel* GetSampleLink() const { return m_sampleLink; }
    QLabel* GetSubtitle() const { return m_subtitle; }

private:
    // One row of the result list beyond what it shows: its properties while it waits to be
    // sent (a second row of an address that is still on its way).
    struct Pending
    {
        Props properties;
        std::string kind;
        bool held = false;
        // Sent, and the link ended before its answer came: a refusal read before that end
        // may still be on its way to the row.
        bool lost = false;
        // Sent, and the link ended before its answer came, with no refusal on its way: an
        // account created just before that end is still to be told.
        bool createdLate = false;
        // The sign-in whose link's end left the row without its answer: a success handled
        // after a later sign-in answers a creation sent since, even once that link ended too.
        unsigned lostInSignIn = 0;
        // Not sent: its login was being created outside the run, whose answer it waits for.
        bool waitsElsewhere = false;
        // The run ended without this row's outcome (not sent, or the link took its answer):
        // the result page says the creation was not completed while a row is so.
        bool notCompleted = false;
        // The import row it came from.
        std::size_t importRow = 0;
    };

    bool SendRow(std::size_t index);
    // A refusal read before the link ended, for a row that run gave up on: the row shows it.
    bool TakeLateRefusal(const std::string& email);
    // The same for an account the server created: the row shows it as created.
    bool TakeLateSuccess(const std::string& email);
    // Whether a row waits for an answer to a creation outside the run.
    bool WaitsElsewhere() const;
    // Whether a row of the run is still without its outcome.
    bool NotCompleted() const;
    // Page 3's subtitle, as the rows now stand.
    void ShowResultSubtitle();
    void FillImportList();
    void FillResultList();
    void OnImportItemChanged(QTreeWidgetItem* item, int column);
    // Once nothing waits any more: the lists refill, page 3.
    void EndRunIfDone();
    void ResumeRefresh();
    void UpdateNextForFile();
    // Create is offered only while a row is chosen: a run of none would end as completed.
    void UpdateCreate();
    void WatchLink(bool on);
    // Sends a row that waited for the answer of its address's row before it.
    void SendHeld(std::size_t index);
    void OnSelectAllClicked();

    HeaderCtrl m_header;
    int m_page = kPageFile;
    int m_sent = 0;
    int m_answered = 0;
    int m_leftOut = 0;
    bool m_fileTooLarge = false;
    bool m_sending = false;
    bool m_suspended = false; // the contact lists' refreshing is held by this window
    bool m_filling = false;
    // The select-all box's state before a click (the box cycles checked, unchecked).
    int m_selectAllState = 2; // a row of the run was never answered or never sent
    std::vector<DataRecord> m_import;
    std::vector<DataRecord> m_results;
    std::vector<Pending> m_pending; // parallel to m_results
    // The addresses (in lower case) of the accounts a run of this window created: a file
    // read again, once its failed rows are mended, brings them back.
    std::set<std::string> m_created;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_fileLabel = nullptr;
    QLineEdit* m_file = nullptr;
    QPushButton* m_browse = nullptr;
    QLabel* m_sampleLink = nullptr;
    QLabel* m_creating = nullptr;
    QProgressBar* m_progress = nullptr;
    QTreeWidget* m_importList = nullptr;
    QTreeWidget* m_resultList = nullptr;
    QCheckBox* m_selectAll = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_back = nullptr;
    // Carries the link watch's timer and the deferred sends.
    platform::HWND m_window = nullptr;
};

// The open wizard; null when none.
MultiAccountWizardDlg* GetMultiAccountWizard();
// Brings the open wizard to the front, or creates it over parent. False when it could not
// be created.
bool ShowMultiAccountWizard(void* parent);
// Has the contact store hand the server's answers to the open wizard.
void InstallMultiAccountWizard();

} // namespace vexlo
