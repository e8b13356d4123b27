#pragma once

// The customise sheet's quick-access page: the commands of the application menu on one
// side, the quick-access bar on the other, with Add, Remove and Reset (the default set).
// OK puts the chosen bar on the ribbon and keeps it; Cancel changes nothing. The keyboard,
// menu and options pages of the window toolkit's sheet are not offered. Modal; main thread.

#include "controls/dialog.h"

#include <vector>

class QListWidget;
class QPushButton;

namespace vexlo {

class CustomizeDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t kTemplateId = 35001;
    static constexpr int kCommandsId = 101;
    static constexpr int kQuickAccessId = 102;
    static constexpr int kAddId = 103;
    static constexpr int kRemoveId = 104;
    static constexpr int kResetId = 105;
    static constexpr int kCommandsCaptionId = 106;
    static constexpr int kQuickAccessCaptionId = 107;

    // The commands offered, the bar as it is now and its default set.
    CustomizeDlg(std::vector<int> candidates, std::vector<int> current, std::vector<int> defaults,
                 QWidget* parent = nullptr);

    // The bar as the page shows it now.
    std::vector<int> GetQuickAccess() const;

    void OnAdd();
    void OnRemove();
    void OnReset();

    QListWidget* GetCommandList() const { return m_commands; }
    QListWidget* GetQuickAccessList() const { return m_quickAccess; }

private:
    void Fill(const std::vector<int>& ids);
    void UpdateButtons();

    std::vector<int> m_defaults;
    QListWidget* m_commands = nullptr;
    QListWidget* m_quickAccess = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace vexlo
