#pragma once

// Web forms: the operator's own pages that the main view shows in tabs of their own. The
// manager lists them by name and lets the view add, edit and remove them; the form window
// edits one form's name and HTML and shows the code of a text variable to copy into it. Both
// modal; main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace vexlo {

// What the manager needs of the main view's web panels (the shell hands it over).
struct WebPanelHost
{
    // Through the form window: true when a form was added or changed.
    std::function<bool()> add;
    std::function<bool(int id)> edit;
    std::function<bool(int id)> remove;
    // Id -> name of every form.
    std::function<std::map<int, std::string>()> captions;
};

// One row of the manager's list.
struct FormRecord
{
    int id = 0;
    std::string name;
};

class WebFormManagerDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35403;
    static constexpr int kListId = 638;
    static constexpr int kNewId = 629;
    static constexpr int kPropertiesId = 636;
    static constexpr int kDeleteId = 882;

    explicit WebFormManagerDlg(WebPanelHost host, QWidget* parent = nullptr);
    ~WebFormManagerDlg() override;

    bool OnInitDialog() override;

    void FillList();
    void EditForm(int id);
    void OnNew();
    void OnProperties();
    // Asks, then removes the selected form; nothing without one.
    void OnDelete();

    const std::vector<FormRecord>& GetRecords() const { return m_records; }
    QTreeWidget* GetList() const { return m_list; }
    QPushButton* GetPropertiesButton() const { return m_properties; }
    QPushButton* GetDeleteButton() const { return m_delete; }

private:
    // The selected row's form; null when the list shows none selected.
    const FormRecord* FocusedRecord() const;
    void UpdateButtons();

    WebPanelHost m_host;
    std::vector<FormRecord> m_records;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_properties = nullptr;
    QPushButton* m_delete = nullptr;
};

class WebFormDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35399;
    static constexpr int kNameId = 673;
    static constexpr int kHtmlId = 634;
    static constexpr int kCodeId = 828;
    static constexpr int kGroupId = 656;
    static constexpr int kVariableId = 839;

    explicit WebFormDlg(QWidget* parent = nullptr);
    ~WebFormDlg() override;

    bool OnInitDialog() override;

    // Set before the window shows, read after OK (the HTML as typed, codes unexpanded).
    std::string name;
    std::string html;

    void OnGroupChanged();
    void OnVariableChanged();
    void OnOK();

    QLineEdit* GetNameEdit() const { return m_name; }
    QPlainTextEdit* GetHtmlEdit() const { return m_html; }
    QLineEdit* GetCodeEdit() const { return m_code; }
    QComboBox* GetGroupCombo() const { return m_group; }
    QComboBox* GetVariableCombo() const { return m_variable; }

    // How the window runs for the main view (tests answer it without a modal loop).
    static std::function<int(WebFormDlg&)>& Runner();

private:
    HeaderCtrl m_header;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_html = nullptr;
    QLineEdit* m_code = nullptr;
    QComboBox* m_group = nullptr;
    QComboBox* m_variable = nullptr;
    // The name and HTML as the fields showed them when the window opened: a field shows invalid
    // UTF-8 as replacement characters and keeps at most its maximum length, so a text left as
    // shown is given back as it came, not as the field holds it.
    QString m_shownName;
    QString m_shownHtml;
};

} // namespace vexlo
