#pragma once

// The base of the program's dialogs: a resizable window whose controls follow its size
// (Qt layouts), the near-white background RGB(252,252,254) for the dialog and its controls
// with the window-text colour, a list of control ids set in bold at initialisation, and the
// dialog's texts taken from the string table by dialog and control id, so that a loaded
// language shows its own texts for the same ids.
//
// A derived dialog builds its controls in its constructor, giving each its control id
// (platform::ui::SetDlgCtrlID); that is its template. Initialisation runs once, when the
// dialog is first shown (DoModal, Create or a plain show): the texts are put in place, then
// OnInitDialog runs. Main thread.

#include <QColor>
#include <QFont>
#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QShowEvent;

namespace vexlo {

class HeaderCtrl;

class Dialog : public QDialog
{
    Q_OBJECT

public:
    // The background of every dialog and of its controls.
    static constexpr QRgb kBackgroundColor = qRgb(252, 252, 254);

    // A dialog of the template; id 0 binds none (such a dialog is made with Create later).
    explicit Dialog(std::uint32_t templateId, QWidget* parent = nullptr);
    ~Dialog() override;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Shows the dialog modally and returns how it ended (QDialog's result, or the id that
    // EndDialog gave); -1 when no template is bound.
    int DoModal();
    // Modeless creation with the template: the help id becomes the template id's low 16
    // bits; the dialog is initialised and shown. False, and nothing shown, for id 0.
    bool Create(std::uint32_t templateId, QWidget* parent);
    // Ends a modal dialog with a result (a button id such as IDOK or IDCANCEL).
    void EndDialog(int result);

    // Turns the themed window frame on. Qt's own window frame already follows the desktop's
    // theme, so this only records the wish; true.
    bool EnableThemedFrame();
    // Adds the header strip across the top of the client area, with the title and a
    // picture id of the program's image list.
    void CreateHeader(HeaderCtrl& header, std::string text, std::uint32_t pictureId);

    // The initialisation: sets the bold font on every control whose id is in the font
    // list (ids without a control are skipped) and empties the list, so a second call sets
    // nothing. Derived dialogs call the base first. True.
    virtual bool OnInitDialog();

    // A control of the dialog by id; null when there is none.
    QWidget* GetDlgItem(int id) const;

    std::uint32_t GetTemplateId() const { return m_templateId; }
    std::uint32_t GetHelpId() const { return m_helpId; }
    bool HasThemedFrame() const { return m_themedFrame; }
    bool IsInitialised() const { return m_initialised; }

    // The font that the controls of the font list get: the application's font, bold.
    static QFont BoldFont();

    // Escape and Cancel. A dialog embedded in another window (a page, a preview pane) is no
    // window of its own and stays in its window: a dialog around it cancels instead.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

    // Ids of the controls to be set in bold; derived dialogs append to it in their
    // constructor or in OnInitDialog before they call the base.
    std::vector<std::uint32_t> m_fontControls;

private:
    // Texts from the string table, then OnInitDialog; once per dialog.
    void InitDialog();

    std::uint32_t m_templateId = 0;
    std::uint32_t m_helpId = 0;
    bool m_themedFrame = false;
    bool m_initialised = false;
};

} // namespace vexlo
