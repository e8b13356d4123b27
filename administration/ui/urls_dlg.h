#pragma once

// The account's predefined URL addresses (url.xml): the manager window and the editor of
// one entry. A chat picks an address in select mode; it is handed over exactly as stored
// (text variable codes included). Modal, main thread.

#include "administration/ui/list_manager_dlg.h"
#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "core/xml_serializer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace vexlo {

class UrlsDlg final : public ListManagerDlg, public UrlsOwner
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35371;

    explicit UrlsDlg(QWidget* parent = nullptr);
    ~UrlsDlg() override;

    // The address (or a folder's text) focused at OK, as stored.
    const std::string& GetSelection() const { return GetResult(); }

    // --- UrlsOwner --------------------------------------------------------------------------
    void RemoveAllRows() override;
    Row AddFolderRow(const std::string& title, const std::string& content, Row parent) override;
    void AddUrlRow(const std::string& url, const std::string& title, Row parent) override;
    std::vector<XmlTreeRow> GetRows() const override;

    UrlsSerializer& GetSerializer() { return m_serializer; }

    // The editor the Add and Edit commands run; tests replace it. False for Cancel.
    using EditorRunner =
        std::function<bool(QWidget* parent, std::string& name, std::string& address, bool& folder)>;
    static void SetEditorRunner(EditorRunner runner);

protected:
    XMLSerializer& Document() override { return m_serializer; }
    // The canned responses' right governs the addresses too.
    const char* RightName() const override { return "APPLICATION_OBJ_MANAGE_PREDEFS"; }
    std::uint32_t DeleteQuestionId() const override { return 153; }
    void OnAdd() override;
    void OnEdit() override;

private:
    UrlsSerializer m_serializer;
};

// One address: name, address (or a folder's text), folder flag.
class EditUrlsDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35373;

    explicit EditUrlsDlg(QWidget* parent = nullptr);
    ~EditUrlsDlg() override;

    bool OnInitDialog() override;
    void OnOK();

    std::string name;
    std::string address;
    bool folder = false;

    QLineEdit* GetNameEdit() const { return m_name; }
    QPlainTextEdit* GetAddressEdit() const { return m_address; }

private:
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_address = nullptr;
    QCheckBox* m_folder = nullptr;
    HeaderCtrl m_header;
};

// The addresses in select mode for a chat: the chosen one as stored, empty for none.
std::string ChoosePredefinedUrl(QWidget* parent);
void ManagePredefinedUrls(QWidget* parent);

} // namespace vexlo
