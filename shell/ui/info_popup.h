#pragma once

// The notification popup window: a small frameless window that stays on top at the bottom
// right of the screen's work area, with a title, an icon, a close button in the corner, a
// text (plain or markup) and up to two buttons of its handler's button set. It fades in and
// out over 500 ms, can be dragged by pressing outside its buttons, closes by itself after
// its handler's time shown, plays its handler's sound again at intervals while it is open,
// and frees itself and its handler a second after it closed. InfoPopups is the presenter
// that the rest of the program reaches them through. Main thread.

#include "core/popup_handler.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

class QAbstractButton;
class QLabel;
class QPropertyAnimation;

namespace vexlo {

class InfoPopup final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 329;
    static constexpr int kHeight = 110;
    static constexpr int kFadeMs = 500;
    // How long a closed popup waits before it frees itself and its handler.
    static constexpr int kFreeDelayMs = 1000;
    // The text's colour, RGB(0, 61, 178).
    static constexpr unsigned kTextColour = 0x003DB2;
    // How many popups are open at once at most, as long as some of them may give way (a
    // flood of visitors would otherwise cover the screen with popups that stay for good).
    static constexpr std::size_t kMaxOpen = 5;

    // The popup of a handler (owned from here on); shown by Show.
    explicit InfoPopup(std::unique_ptr<PopupHandler> handler);
    ~InfoPopup() override;

    // Lays the popup out from the handler (BuildPopup): title, icon, close button, text and
    // the buttons of its set. Markup text is parsed as markup; plain text shows as it is.
    void Build(const std::string& text, const std::string& title);
    // Fades the popup in at its place and starts its time shown.
    void Show();
    // Closes the popup when it is open (fading out); its handler's OnClosed follows.
    void Close();
    // Plays the file now and every seconds while the popup is open; nothing for an empty file
    // or seconds <= 0.
    void StartRepeatingSound(int seconds, const std::string& file);

    PopupHandler* GetHandler() const { return m_handler.get(); }
    bool IsOpen() const { return m_state == State::Open; }
    // Closed without a word to its handler (the session it asked for ended).
    bool IsDiscarded() const { return m_discarded; }
    bool IsRepeatingSound() const { return m_repeating; }
    // The widget of an item by its id (0: the close button), or null.
    QAbstractButton* GetButton(int id) const;
    // The title and the plain text whole, as the popup was given them; its tool tip shows
    // them where the popup had to shorten either.
    QString GetTitleText() const;
    QString GetBodyText() const;
    bool IsBodyMarkup() const { return m_markupBody != nullptr; }
    QWidget* GetBody() const;

    // A click on an item: the handler's OnResult with the id, then the popup closes.
    void OnItemClicked(int id);
    // Closes the popup without a word to its handler: nothing is answered.
    void Discard();
    // Discards every popup whose handler ends with the session.
    static void DiscardSessionPopups();

    // Whether the popup still exists (not yet freed).
    static bool IsAlive(const InfoPopup* popup);
    // The popups that exist now, oldest first.
    static std::vector<InfoPopup*> GetPopups();

signals:
    // The popup has closed (faded out); it is freed kFreeDelayMs later.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class State { Built, Open, Closing, Closed };

    QAbstractButton* AddButton(int id, const QString& text, const QRect& rect);
    void OnStateClosed();
    // Frees the handler and the popup, or waits another kFreeDelayMs while the handler's
    // OnResult still runs (a dialog of its own, whose loop may close the popup meanwhile).
    void FreeWhenIdle();

    std::unique_ptr<PopupHandler> m_handler;
    State m_state = State::Built;
    std::string m_sound;
    bool m_repeating = false;
    bool m_discarded = false; // closed without a word to the handler
    bool m_inResult = false;  // the handler's OnResult runs
    QTimer m_repeatTimer;
    QTimer m_showTimer;
    QLabel* m_title = nullptr;
    QLabel* m_plainBody = nullptr;
    QString m_plainBodyText; // the whole of the plain text, which the label may show shortened
    QWidget* m_markupBody = nullptr;
    std::map<int, QAbstractButton*> m_buttons;
    QPointer<QPropertyAnimation> m_fade;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

// The presenter: popups through ShowInfoPopup (core/popup_handler.h). It installs itself
// while it lives.
class InfoPopups final : public InfoPopupPresenter
{
public:
    InfoPopups();
    ~InfoPopups() override;
    InfoPopups(const InfoPopups&) = delete;
    InfoPopups& operator=(const InfoPopups&) = delete;

    InfoPopup* ShowInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                             const std::string& title) override;
    void CloseInfoPopup(InfoPopup* popup) override;
};

// Makes, builds and shows the popup of a handler (null for none): the handler learns its
// popup, and a handler with a sound and a repeat time starts the repetition. With
// InfoPopup::kMaxOpen popups open, the oldest one whose subject is kept in a list gives way;
// a new popup kept in a list is not shown (null) when none can give way. Others (questions,
// notices) always show.
InfoPopup* ShowInfoPopupWindow(std::unique_ptr<PopupHandler> handler, const std::string& text,
                               const std::string& title);

} // namespace vexlo
