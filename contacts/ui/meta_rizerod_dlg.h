#pragma once

// The meta-contact window: for one contact (the person) the operator picks the other
// entries that stand for the same person, to merge into it. It only collects the choice;
// the contact store merges. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QListWidget;

namespace vexlo {

class MetaRizerodDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 347;
    static constexpr int kPersonLabelId = 665;
    static constexpr int kChosenId = 666;
    static constexpr int kAllId = 667;
    static constexpr int kAddId = 832;
    static constexpr int kRemoveId = 818;
    static constexpr int kCreateId = 1;
    static constexpr int kCancelId = 2;
    static constexpr std::uint32_t kHeaderPictureId = 32894;

    explicit MetaRizerodDlg(QWidget* parent = nullptr);
    ~MetaRizerodDlg() override;

    // Set before DoModal: the person's contact id.
    std::string person;
    // After OK: the ids in "New MetaRizerod:", in its order.
    std::vector<std::string> chosen;

    bool OnInitDialog() override;
    // Moves the selected entry across (nothing without a selection).
    void OnAdd();
    void OnRemove();
    void OnCreate();

    QListWidget* GetAllBox() const { return m_all; }
    QListWidget* GetChosenBox() const { return m_chosen; }
    const std::vector<std::string>& GetIds() const { return m_ids; }

private:
    static void Move(QListWidget* from, QListWidget* to);

    HeaderCtrl m_header;
    QListWidget* m_all = nullptr;
    QListWidget* m_chosen = nullptr;
    QLabel* m_personLabel = nullptr;
    // The ids offered; each item's data is its index here, so two entries of one name stay
    // apart.
    std::vector<std::string> m_ids;
};

// Installs the context-menu presenter, the ban-list editor and the meta-contact window for
// the contact store.
void InstallRizerodActionWindows();

} // namespace vexlo
