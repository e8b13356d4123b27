#pragma once

// The notification popups as the rest of the program sees them. A popup handler says how a
// popup looks (buttons, icon, how long it stays, the sound it repeats) and what its buttons
// do; the popup window (InfoPopup, shell/ui) shows any handler, owns it, and frees both a
// second after the popup closed. The window side installs itself as the presenter; without
// one (headless) a popup's title and text go to the program log. Main thread.

#include <memory>
#include <string>

namespace vexlo {

class InfoPopup;

// Button sets of a popup and the ids their buttons report (the icon and the corner's close
// button report 0).
enum PopupButtonSet : int {
    kPopupButtonsOk = 0,          // "OK" (1)
    kPopupButtonsOkCancel = 1,    // "OK" (1), "Cancel" (2)
    kPopupButtonsYesNo = 4,       // "Yes" (6), "No" (7)
    kPopupButtonsShowClose = 7,   // "Show" (1), "Close" (2)
    kPopupButtonsAcceptClose = 8, // "Accept" (1), "Close" (2)
    kPopupButtonsOpenClose = 9,   // "Open" (1), "Close" (2)
};

// The icon a popup shows when its handler names none.
inline constexpr int kDefaultPopupIcon = 6;

class PopupHandler
{
public:
    PopupHandler() = default;
    virtual ~PopupHandler() = default;
    PopupHandler(const PopupHandler&) = delete;
    PopupHandler& operator=(const PopupHandler&) = delete;

    // A button (or the icon, or the close button: id 0) was pressed; the popup closes next.
    virtual void OnResult(int /*buttonId*/) {}
    // The popup is gone, however it closed.
    virtual void OnClosed() {}

    int GetButtonSet() const { return m_buttonSet; }
    void SetButtonSet(int buttonSet) { m_buttonSet = buttonSet; }
    int GetIcon() const { return m_icon; }
    void SetIcon(int icon) { m_icon = icon; }
    // Milliseconds until the popup closes by itself; 0 keeps it until it is closed.
    int GetTimeShown() const { return m_timeShown; }
    void SetTimeShown(int milliseconds) { m_timeShown = milliseconds; }
    // The text is markup rather than plain text.
    bool IsMarkup() const { return m_markup; }
    void SetMarkup(bool markup) { m_markup = markup; }
    // The sound repeated every repeat seconds while the popup is open.
    const std::string& GetSound() const { return m_sound; }
    int GetRepeat() const { return m_repeat; }
    void SetSound(std::string sound, int repeatSeconds)
    {
        m_sound = std::move(sound);
        m_repeat = repeatSeconds;
    }
    // A question of the signed-in session (a file offer, a transfer), or a popup about its
    // records that go with it (callback requests, support customers): it goes, unanswered,
    // when the session ends.
    bool EndsWithSession() const { return m_endsWithSession; }
    void SetEndsWithSession(bool ends) { m_endsWithSession = ends; }
    // The popup's subject stays in a list the operator can open (a visitor, a callback
    // request, a customer): with too many popups up, such a popup gives way to newer ones.
    bool IsKeptInList() const { return m_keptInList; }
    void SetKeptInList(bool kept) { m_keptInList = kept; }
    // The popup showing this handler, set by the window; null once it is gone.
    InfoPopup* GetPopup() const { return m_popup; }
    void SetPopup(InfoPopup* popup) { m_popup = popup; }

private:
    int m_buttonSet = kPopupButtonsOk;
    int m_icon = kDefaultPopupIcon;
    int m_timeShown = 0;
    InfoPopup* m_popup = nullptr;
    bool m_markup = false;
    bool m_endsWithSession = false;
    bool m_keptInList = false;
    std::string m_sound;
    int m_repeat = 0;
};

// Shows the popups; the window side implements it.
class InfoPopupPresenter
{
public:
    virtual ~InfoPopupPresenter() = default;
    // The title on top, the text below; the popup owns the handler from here on. Null when
    // no popup could be shown (the handler is then freed).
    virtual InfoPopup* ShowInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                                     const std::string& title) = 0;
    // Closes a popup that is still open (its handler's OnClosed runs); nothing for one that
    // is gone.
    virtual void CloseInfoPopup(InfoPopup* popup) = 0;
};

// Installs the presenter (borrowed; null removes it).
void SetInfoPopupPresenter(InfoPopupPresenter* presenter);
InfoPopupPresenter* GetInfoPopupPresenter();

// A popup for the handler; nothing for a null handler. Without a presenter the title and
// the text are logged and null comes back.
InfoPopup* ShowInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                         const std::string& title);
// InfoPopup::Close for those that hold a popup: closes it when it is still open.
void CloseInfoPopup(InfoPopup* popup);

} // namespace vexlo
