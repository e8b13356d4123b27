#pragma once

// "Custom Visitor Details": the modal editor of the custom visitor details panel, an HTML
// template with a name and an on/off switch. Two lists pick a text variable (a type, then
// a variable of it) whose placeholder shows in a read-only box, to be copied into the
// template. The caller hands in the three values and reads them back after OK; the dialog
// stores nothing. OK without a name keeps the window open. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace vexlo {

class AdvancedDetailsDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35389;
    static constexpr int kNameId = 673;
    static constexpr int kHtmlId = 634;
    static constexpr int kEnableId = 660;
    static constexpr int kTypeId = 656;
    static constexpr int kVariableId = 839;
    static constexpr int kPlaceholderId = 828;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr std::uint32_t kTitleText = 35390;
    static constexpr std::uint32_t kSubtitleText = 32894;
    // "The custom visitor details need a name: ..."
    static constexpr std::uint32_t kNameNeededText = 61677;

    explicit AdvancedDetailsDlg(QWidget* parent = nullptr);
    ~AdvancedDetailsDlg() override;

    bool OnInitDialog() override;
    void OnTypeChanged();
    void OnVariableChanged();
    void OnOK();

    // In and out: set before the dialog runs, read after OK.
    std::string panelName;
    std::string panelHtml;
    bool enabled = false;

    const std::string& GetPlaceholder() const { return m_placeholder; }
    QComboBox* GetTypeList() const { return m_types; }
    QComboBox* GetVariableList() const { return m_variables; }
    QCheckBox* GetEnableBox() const { return m_enable; }
    QLineEdit* GetNameBox() const { return m_name; }
    QPlainTextEdit* GetHtmlBox() const { return m_html; }

private:
    void ShowPlaceholder();

    HeaderCtrl m_header;
    QLineEdit* m_name;
    QPlainTextEdit* m_html;
    QCheckBox* m_enable;
    QComboBox* m_types;
    QComboBox* m_variables;
    QLineEdit* m_placeholderBox;
    std::string m_placeholder;
};

} // namespace vexlo
