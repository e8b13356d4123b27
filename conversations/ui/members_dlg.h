#pragma once

// The members dialog: the contacts offered on the left, the chosen ones on the right, and
// buttons that move them across. A conference start shows the status of each colleague
// on the own network and the conference title; a broadcast's recipients show their status
// only; the members of a role are checked on OK so that an account always keeps an
// administrator. The dialog only collects the choice: the caller sends what it means.
// Modal. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <string>
#include <vector>

class QLineEdit;
class QTreeWidget;

namespace vexlo {

class MembersDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 585;
    static constexpr int kTitleLabelId = 807;
    static constexpr int kTitleEditId = 634;
    static constexpr int kCandidatesId = 638;
    static constexpr int kMembersLabelId = 893;
    static constexpr int kCandidatesLabelId = 891;
    static constexpr int kMembersId = 844;
    static constexpr int kAddAllId = 888;
    static constexpr int kAddId = 879;
    static constexpr int kRemoveId = 889;
    static constexpr int kRemoveAllId = 890;
    static constexpr int kMaxTitleLength = 256;
    static constexpr std::uint32_t kDefaultCaptionId = 34804;
    static constexpr std::uint32_t kHeaderPictureId = 32872;
    static constexpr std::uint32_t kAdministratorText = 34672;

    MembersDlg(QWidget* parent, bool showStatus, std::string network, bool showTitle,
               bool roleCheck);
    ~MembersDlg() override;

    bool OnInitDialog() override;

    // Filled before the dialog shows and read after it.
    std::string subject;
    std::string title;
    std::string caption;
    std::vector<std::string> candidates;
    std::vector<std::string> members;
    std::string okText;

    void OnAddAll();
    void OnAdd();
    void OnRemove();
    void OnRemoveAll();
    // Reads the title (one left as it was keeps its bytes); with the role check refuses a choice
    // that leaves no administrator.
    void OnOK();

    // The status picture of a row: the contact's presence on the network (all networks
    // when none is given) as an image of the contact lists.
    static int StatusImage(const std::string& id, const std::string& network);

    QTreeWidget* GetCandidateList() const { return m_candidates; }
    QTreeWidget* GetMemberList() const { return m_members; }
    QLineEdit* GetTitleEdit() const { return m_title; }

private:
    void FillLists();
    void FillList(QTreeWidget* list, const std::vector<std::string>& ids);
    static std::vector<std::string> SelectedIds(const QTreeWidget* list);

    bool m_showStatus;
    std::string m_network;
    bool m_showTitle;
    bool m_roleCheck;
    QLineEdit* m_title = nullptr;
    // The title as the box showed it at first: OK without an edit keeps the title's bytes.
    QString m_shownTitle;
    QTreeWidget* m_candidates = nullptr;
    QTreeWidget* m_members = nullptr;
    HeaderCtrl m_header;
};

} // namespace vexlo
