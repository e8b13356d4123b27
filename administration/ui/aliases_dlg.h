#pragma once

// The account's URL aliases (alias.xml): the manager window and the editor of one alias
// (name, page addresses, auto-invitation rule). Changes are kept in the window until Save,
// Publish or the closing question; every write also replaces the process's alias store and
// recomputes the visitors' aliases. Modal, main thread.

#include "administration/aliases_serializer.h"
#include "administration/ui/list_manager_dlg.h"
#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace vexlo {

class EditAliasDlg;

class Aliasesdlg final : public ListManagerDlg, public AliasesOwner
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35377;

    explicit Aliasesdlg(QWidget* parent = nullptr);
    ~Aliasesdlg() override;

    // From the opener, before the window opens: the alias to focus, the page to add.
    void SetAliasToSelect(std::string name) { m_selectName = std::move(name); }
    void SetAddressToAdd(std::string address) { m_addAddress = std::move(address); }

    // --- AliasesOwner -----------------------------------------------------------------------
    void RemoveAllRows() override;
    void AddAliasRow(const AliasRow& row) override;
    std::vector<AliasRow> GetAliasRows() const override;
    void SelectAlias() override;

    // Closing: with the right and unsaved changes, "Do you want to save changes?"; a save
    // that fails is shown and the window stays open with its changes.
    void OnOK() override;
    bool IsModified() const { return m_modified; }
    AliasesSerializer& GetSerializer() { return m_serializer; }

    // Runs the alias editor; tests replace it with one that drives the real editor (already
    // initialised) and answers whether it ended with OK.
    using EditorRunner = std::function<bool(EditAliasDlg& editor)>;
    static void SetEditorRunner(EditorRunner runner);

protected:
    XMLSerializer& Document() override { return m_serializer; }
    const char* RightName() const override { return "APPLICATION_OBJ_MANAGE_ALIAS"; }
    std::uint32_t DeleteQuestionId() const override { return 35383; }
    void OnAdd() override;
    void OnEdit() override;
    void AfterChange() override;
    void AfterImport() override { m_modified = true; }
    // An alias made while the list was awaited under a name the list brings is one alias
    // (the list keeps one per name): its pages join the listed one, and the operator is told.
    void KeepEarlyRows(std::vector<QTreeWidgetItem*> rows) override;
    void reject() override;

private:
    void FillRow(QTreeWidgetItem* item, const AliasRow& row);
    AliasRow RowOf(const QTreeWidgetItem* item) const;
    bool AskToSave();

    AliasesSerializer m_serializer;
    std::string m_selectName;
    std::string m_addAddress;
    bool m_modified = false;
};

class EditAliasDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35380;

    explicit EditAliasDlg(QWidget* parent = nullptr);
    ~EditAliasDlg() override;

    bool OnInitDialog() override;
    void OnOK();

    std::string name;
    std::vector<std::string> addresses;
    bool invite = false;
    std::int64_t time = 30;
    std::int32_t pageView = 200;
    bool personal = false;
    std::string message;
    // The names of the other aliases listed in the manager: OK refuses one of them, as the
    // list keeps one alias per name and the second one's rule would be lost.
    std::vector<std::string> takenNames;

    QLineEdit* GetNameEdit() const { return m_name; }
    QLineEdit* GetAddressEdit() const { return m_address; }
    QTreeWidget* GetAddressList() const { return m_list; }
    QCheckBox* GetInviteCheck() const { return m_invite; }
    QCheckBox* GetPersonalCheck() const { return m_personal; }
    QLineEdit* GetTimeEdit() const { return m_time; }
    QLineEdit* GetPageViewEdit() const { return m_views; }
    QLineEdit* GetMessageEdit() const { return m_message; }
    // "Add": the address edit's text as a new row; the edit is emptied.
    void OnAddAddress();
    void UpdateControls();

private:
    void AddAddressRow(const std::string& address);

    QLineEdit* m_name = nullptr;
    QLineEdit* m_address = nullptr;
    QTreeWidget* m_list = nullptr;
    QCheckBox* m_invite = nullptr;
    QCheckBox* m_personal = nullptr;
    QLineEdit* m_time = nullptr;
    QLineEdit* m_views = nullptr;
    QLineEdit* m_message = nullptr;
    std::vector<QWidget*> m_ruleControls;
    QLabel* m_messageLabel = nullptr;
    HeaderCtrl m_header;
};

// The openers: the main window's "Aliases", the visitor list's "Show alias" (focusing the
// alias) and "Add alias for this URL" (the editor with the page listed).
void ManageAliases(QWidget* parent, const std::string& selectName = {});
void AddAliasForUrl(QWidget* parent, const std::string& address);

} // namespace vexlo
