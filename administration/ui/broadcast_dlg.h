#pragma once

// The broadcast window: one text to many contacts at once, everybody, a company, a
// department, a contact group, or contacts picked by hand. The window only chooses; the
// contact store sends (RizerodStore::BroadcastToRizerods). Modal; main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace vexlo {

class MembersDlg;

class BroadcastDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 579;
    static constexpr int kTypeId = 656;
    static constexpr int kTargetId = 657;
    static constexpr int kMessageId = 673;
    static constexpr int kMembersId = 629;
    static constexpr int kOnlineOnlyId = 660;
    static constexpr int kPrivateId = 661;
    enum Type { kPublic, kCompany, kDepartment, kGroup, kSelected, kTypeCount };

    // recipients: the caller's list, refilled as the target changes and final after OK.
    BroadcastDlg(std::vector<std::string>& recipients, QWidget* parent = nullptr);
    ~BroadcastDlg() override;

    bool OnInitDialog() override;

    // Set before the window shows (kSelected for a list given), read after OK.
    int type = kPublic;
    std::string text;
    bool onlineOnly = false;
    bool privateMessage = false;

    // The "To:" list for the type, and the recipients it gives.
    void SetUpTarget(int newType);
    // The recipients of the chosen "To:" entry.
    void OnTargetChanged();
    void OnMembers();
    void OnSend();

    QComboBox* GetTypeList() const { return m_type; }
    QComboBox* GetTargetList() const { return m_target; }
    QPlainTextEdit* GetMessageEdit() const { return m_message; }
    QCheckBox* GetOnlineOnlyBox() const { return m_onlineOnly; }
    QCheckBox* GetPrivateBox() const { return m_private; }

    // How the member picker runs (tests answer it without a modal loop): its result.
    static std::function<int(MembersDlg&)>& MembersRunner();
    // How the window itself runs for the contact store.
    static std::function<int(BroadcastDlg&)>& Runner();

private:
    std::vector<std::string>& m_recipients;
    HeaderCtrl m_header;
    QComboBox* m_type = nullptr;
    QComboBox* m_target = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QCheckBox* m_onlineOnly = nullptr;
    QCheckBox* m_private = nullptr;
    bool m_settingUp = false;
};

// Has the contact store open the broadcast window.
void InstallBroadcastWindow();

} // namespace vexlo
