#pragma once

// The status description window: the operator types the short text every contact sees
// beside the presence, or picks one used before on this computer (the chat database's
// list of status descriptions). It only edits the text and that list; the caller applies
// the text after OK. Modal, main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;

namespace vexlo {

class DescriptionDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 564;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kRemoveId = 629;
    static constexpr int kTextId = 838;
    static constexpr int kTitleId = 860;
    // The longest description that can be typed.
    static constexpr int kMaxLength = 256;

    explicit DescriptionDlg(QWidget* parent = nullptr);
    ~DescriptionDlg() override;

    bool OnInitDialog() override;

    // Set before the window opens, read after OK.
    std::string text;

    QComboBox* GetTextBox() const { return m_textBox; }
    const std::vector<std::string>& GetRemembered() const { return m_remembered; }

    // "Remove": the shown text leaves the remembered list (stored on OK only).
    void OnRemove();
    // Stores the removals and the text, then ends with OK.
    void OnOK();

private:
    QComboBox* m_textBox = nullptr;
    HeaderCtrl m_header;
    std::vector<std::string> m_remembered;
    std::vector<std::string> m_removed;
};

// Opens the window over parent with the own contact's description; after OK the presence
// is set again with the new text. True on OK. While the session is not ready (no window
// opens then), or when the link is down once the window closes, the operator is told and the
// description stays as it was (false).
bool EditOwnStatusDescription(QWidget* parent);
// A network's plug-in asks for that network's own description: the window shows the own
// contact's "status_text_<networkKey>"; on OK the text is stored there and handed back in
// text. True on OK; Cancel changes nothing, and so does a text the server could not get
// (the link down before, or dropped while the window was open), which the operator is told.
bool EditStatusDescription(const std::string& networkKey, std::string& text,
                           QWidget* parent = nullptr);

} // namespace vexlo
