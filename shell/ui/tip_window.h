#pragma once

// The modeless "Tip of the Day" window and the holder of its one instance. The window shows
// a heading, one tip of the session mode's list, "Show tips at startup" and the buttons
// "Next Tip" and "Close"; "Close" stores the check box as "TipAtStartUp" and the position
// as "TipIndex", Escape stores nothing. Main thread.

#include "controls/dialog.h"

#include <QFont>
#include <QPointer>
#include <QRect>

#include <memory>
#include <string>

class QCheckBox;
class QTextBrowser;

namespace vexlo {

class TipWindow : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 9312;
    static constexpr int kCloseId = 1;
    static constexpr int kShowAtStartupId = 100;
    static constexpr int kNextTipId = 101;
    static constexpr int kAreaId = 102;

    // Reads "TipAtStartUp" and "TipIndex" and takes one tip (each new window moves on one).
    explicit TipWindow(QWidget* parent = nullptr);
    ~TipWindow() override;

    bool OnInitDialog() override;

    // Sets the fonts before the window is created; without them the system's are used.
    virtual void SetFonts(const QFont& heading, const QFont& body);
    // Takes the next tip of the list into text.
    virtual void NextTip(std::string& text);
    virtual void SetHeading(const std::string& heading);

    // "Next Tip": the next tip is shown.
    void OnNextTip();
    // "Close": the settings are stored and the window closes.
    void OnOK();

    const std::string& GetTipText() const { return m_tipText; }
    int GetTipIndex() const { return m_tipIndex; }
    bool GetShowAtStartup() const { return m_showAtStartup; }
    QCheckBox* GetShowAtStartupBox() const { return m_showBox; }
    QTextBrowser* GetTipBox() const { return m_tipBox; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    void ReadCheckBox();
    void UpdateControls();

    std::string m_heading;
    std::string m_tipText;
    bool m_showAtStartup = true;
    bool m_storedShowAtStartup = true; // as read or last stored by "Close"
    int m_tipIndex = 0;
    QRect m_area;
    QRect m_textRect;
    std::unique_ptr<QFont> m_headingFont;
    std::unique_ptr<QFont> m_bodyFont;
    QCheckBox* m_showBox = nullptr;
    QTextBrowser* m_tipBox = nullptr;
    QWidget* m_areaFrame = nullptr;
};

// The one tip window of the process.
class TipHolder final
{
public:
    static TipHolder& Instance();

    // Creates the window when there is none; shows it unless the start-up call finds
    // "Show tips at startup" off. A forced call (the command) always shows it.
    void Show(bool force, QWidget* parent);
    // The language changed: the window is built again and shown when it was visible.
    void Recreate();
    // Frees the window (at exit).
    void Destroy();

    TipWindow* GetWindow() const { return m_window; }

private:
    QPointer<TipWindow> m_window;
    QPointer<QWidget> m_parent;
    bool m_created = false;
};

} // namespace vexlo
