#pragma once

// The canned responses of the account (mesg.xml): the manager window, the editor of one
// response and the "Import data" window the list documents share.
//
// AnswersDlg opens in manage mode from the main window (every change is written to the
// local file at once; Publish uploads) and in select mode from a chat (OK or a double click
// picks the focused response). Groups are the bold rows. Modal, main thread.

#include "administration/ui/list_manager_dlg.h"
#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "core/xml_serializer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace vexlo {

class AnswersDlg final : public ListManagerDlg, public AnswersOwner
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35362;

    explicit AnswersDlg(QWidget* parent = nullptr);
    ~AnswersDlg() override;

    // The kept response text expanded for the chat's visitor.
    std::string GetSelection(const std::string& visitorId) const;
    const std::string& GetResponseText() const { return GetResult(); }

    // --- AnswersOwner -----------------------------------------------------------------------
    void RemoveAllRows() override;
    Row AddGroupRow(const std::string& name, const std::string& text, Row parent) override;
    void AddResponseRow(Row parent, const std::string& name, const std::string& text) override;
    std::vector<XmlTreeRow> GetRows() const override;

    AnswersSerializer& GetSerializer() { return m_serializer; }

    // The editor the Add and Edit commands run; tests replace it. Answers false for Cancel.
    using EditorRunner =
        std::function<bool(QWidget* parent, std::string& name, std::string& text, bool& group)>;
    static void SetEditorRunner(EditorRunner runner);

protected:
    XMLSerializer& Document() override { return m_serializer; }
    const char* RightName() const override { return "APPLICATION_OBJ_MANAGE_PREDEFS"; }
    std::uint32_t DeleteQuestionId() const override { return 35374; }
    void OnAdd() override;
    void OnEdit() override;

private:
    AnswersSerializer m_serializer;
};

// One canned response: name, text, group flag, and the variable pickers whose code the
// operator copies into the text.
class EditAnswerDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35365;

    explicit EditAnswerDlg(QWidget* parent = nullptr);
    ~EditAnswerDlg() override;

    bool OnInitDialog() override;

    std::string name;
    std::string text;
    bool group = false;

    QComboBox* GetGroupCombo() const { return m_groups; }
    QComboBox* GetVariableCombo() const { return m_variables; }
    QLineEdit* GetCodeEdit() const { return m_code; }
    QLineEdit* GetNameEdit() const { return m_name; }
    QPlainTextEdit* GetTextEdit() const { return m_text; }
    QCheckBox* GetGroupCheck() const { return m_group; }

    void OnGroupChosen();
    void OnVariableChosen();
    void OnOK();

private:
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QCheckBox* m_group = nullptr;
    QComboBox* m_groups = nullptr;
    QComboBox* m_variables = nullptr;
    QLineEdit* m_code = nullptr;
    HeaderCtrl m_header;
};

// "Import data": a file, or the server's copy.
class ImportXMLDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 349;

    explicit ImportXMLDlg(QWidget* parent = nullptr);
    ~ImportXMLDlg() override;

    // The chosen file; empty for the server's copy.
    const std::string& GetFileName() const { return m_fileName; }
    QRadioButton* GetFileRadio() const { return m_fromFile; }
    QRadioButton* GetServerRadio() const { return m_fromServer; }

    // "Import": with "from file", the open-file dialog; cancelling it cancels the import
    // (the server's copy must not replace unpublished edits unasked).
    void OnOK();

    // The open and save dialogs for .xml files: the chosen path, empty for Cancel. Tests
    // replace them.
    using FileChooser = std::function<std::string(QWidget* parent)>;
    static void SetOpenFileChooser(FileChooser chooser);
    static void SetSaveFileChooser(FileChooser chooser);
    static std::string ChooseOpenFile(QWidget* parent);
    static std::string ChooseSaveFile(QWidget* parent);

private:
    QRadioButton* m_fromFile = nullptr;
    QRadioButton* m_fromServer = nullptr;
    HeaderCtrl m_header;
    std::string m_fileName;
};

// The "Import data" window and the export file dialog as core's import chooser.
XmlImportChooser& GetImportXmlChooser();

// Runs the canned responses in select mode for the chat's visitor; the response expanded,
// empty for Cancel or none.
std::string ChooseCannedResponse(QWidget* parent, const std::string& visitorId);
// Runs the manager from the main window.
void ManageCannedResponses(QWidget* parent);

} // namespace vexlo
