#pragma once

// The contact search: people who are not contacts yet, found in the service's user
// directory ("findUsers") and, when its protocol plug-in is loaded and online, on the
// Vexlonet network. Both fill one result list; a found person is viewed, added to the
// contacts or written to. At most one window, modeless; it deletes itself when closed.
// Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "server/proc_manager.h"
#include "server/props.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vexlo {

class SearchRizerodsDlg;

// The sink of "findUsers": a member of the window, never deleted by the calls.
class SearchHandler final : public IDataSink
{
public:
    explicit SearchHandler(SearchRizerodsDlg& dialog) : m_dialog(dialog) { autoDelete = false; }
    void OnResult(const std::string& requestId, Dataset& dataset) override;
    void OnFailure(const std::string& requestId) override;

private:
    SearchRizerodsDlg& m_dialog;
};

class SearchRizerodsDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 562;
    static constexpr int kCloseId = 1;
    static constexpr int kQueryId = 634;
    static constexpr int kFindId = 629;
    static constexpr int kOwnDirectoryId = 660;
    static constexpr int kVexlonetId = 661;
    static constexpr int kMessageId = 34084;
    static constexpr int kViewProfileId = 636;
    static constexpr int kAddId = 882;
    static constexpr int kSendMessageId = 883;
    static constexpr int kResultsId = 844;
    static constexpr int kMaxQueryLength = 256;
    // The result list's columns.
    enum Column { kKey, kLogin, kName, kJob, kCompany, kEmail, kWebsite, kOwnId, kVexloId };

    explicit SearchRizerodsDlg(QWidget* parent = nullptr);
    ~SearchRizerodsDlg() override;

    bool OnInitDialog() override;

    // "%" then, for the query and each non-empty field (company, job title, city, web,
    // phone), the text with every blank as "_" followed by "%": "anna maria" gives
    // "%anna_maria%". "%" alone when everything is empty.
    static std::string BuildSearchPattern(const std::string& query,
                                          const std::vector<std::string>& fields = {});

    // "&Find": sends the search to the checked sources.
    void OnFind();
    // One found person: network "" for the directory, "VEXLO" for the network's results
    // (key: the plug-in name and the user id; properties under dictionary keys). A network's
    // person is not taken when the search shown did not ask the network: an earlier search
    // (of this window or of one closed before) found them.
    void AddResult(const std::string& network, const std::string& key, const Props& properties);
    // One source ended its search.
    void OnSearchFinished();
    // The network ended its search, with rows or with nobody found; nothing when the search
    // shown did not ask the network.
    void OnNetworkSearchFinished();
    // The directory could not be searched (the call could not go out, or the link ended
    // before the answer): said in the window, never taken for "nobody found".
    void OnSearchFailed();
    // The network's search could not go out, failed, or ended with the network's sign-on:
    // said the same way. Nothing when the search shown did not ask the network. unanswered:
    // the network left it unanswered, and searching it works again only once the operator
    // has signed on to it again, which the message says.
    void OnNetworkSearchFailed(bool unanswered = false);

    // The selected row read back: its properties, the contact it is (or the id a new one
    // gets), the protocol to chat on and whether it is new. False without a selected row,
    // or when the row names nobody.
    bool ReadSelectedResult(Props& properties, std::string& id, std::string& protocol,
                            bool& isNew) const;
    // The actions on the selected row.
    void OnViewProfile();
    void OnAddSelected();
    void OnSendMessage();
    void OnResultActivated();
    // Selects the row (tests; a click does the same).
    void SelectRow(int row);

    QLineEdit* GetQueryBox() const { return m_query; }
    QCheckBox* GetOwnDirectoryBox() const { return m_ownDirectory; }
    QCheckBox* GetVexlonetBox() const { return m_vexlonet; }
    QLabel* GetMessageLabel() const { return m_message; }
    QTreeWidget* GetResults() const { return m_results; }
    QPushButton* GetViewProfileButton() const { return m_viewProfile; }
    QPushButton* GetAddButton() const { return m_add; }
    QPushButton* GetSendMessageButton() const { return m_sendMessage; }
    int GetResultCount() const { return m_resultCount; }

    // How a found person's contact window opens: a loaded contact's own window by id, or a
    // new contact's filled from the properties (the contact store's windows by default;
    // tests replace it). "View profile" stays disabled while no contact window can be made.
    using ProfileOpener = std::function<void(QWidget* parent, const std::string& id,
                                             const Props& properties, bool isNew)>;
    static void SetProfileOpener(ProfileOpener opener);

    void reject() override;

private:
    void OpenChat(const std::string& id, const std::string& protocol);
    void ShowContextMenu(const QPoint& at);

    HeaderCtrl m_header;
    SearchHandler m_sink{*this};
    QLineEdit* m_query = nullptr;
    QCheckBox* m_ownDirectory = nullptr;
    QCheckBox* m_vexlonet = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_viewProfile = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_sendMessage = nullptr;
    QTreeWidget* m_results = nullptr;
    // Never shown, but part of the pattern: company, job title, city, web, phone.
    std::vector<QLineEdit*> m_fields;
    QTreeWidgetItem* m_selected = nullptr;
    int m_resultCount = 0;
    // This search's directory part failed: an empty answer of another source does not turn
    // the failure into "cannot be found".
    bool m_searchFailed = false;
    // The search shown asked the network too.
    bool m_networkAsked = false;
};

// Opens the one search window or brings it forward; the window.
SearchRizerodsDlg* ShowSearchRizerodsDialog(QWidget* parent);
// The open search window (the Vexlonet plug-in's results reach it here); null when none.
SearchRizerodsDlg* GetSearchRizerodsDlg();
// Closes the open search window, if any: its people were found in the directory of the
// session that ends, and adding or writing to them would act in the next one.
void CloseSearchRizerodsDlg();

} // namespace vexlo
