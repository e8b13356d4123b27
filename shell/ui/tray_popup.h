#pragma once

// The message popup of a chat window that the operator is not looking at: a popup like the
// other notifications ("Message from: ..." with the first unread message, "Show" and
// "Close") and a second tray icon that blinks until the operator opens the chat. "Close"
// and the popup's time shown only close the popup: the icon keeps blinking and the chat
// shows no second popup until its window was looked at. "Show", a click on the message or
// the icon's "Show Message" open the chat, remove the icon and free the TrayPopup. The chat
// window owns it (MessagePopupOwner) and frees it when it is closed or looked at. Main
// thread.

#include "conversations/chat_notices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>

class QAbstractButton;
class QLabel;
class QWidget;

namespace vexlo {

namespace platform::ui {
class TrayIcon;
}

class TrayPopup final : public QObject, public MessagePopup
{
    Q_OBJECT

public:
    static constexpr int kWidth = 329;
    static constexpr int kHeight = 95;
    static constexpr int kBlinkMs = 500;
    // Item ids: the buttons, the message text and the close button.
    static constexpr int kShowId = 1;
    static constexpr int kCloseId = 2;
    static constexpr int kTextId = -2;
    static constexpr int kCloseButtonId = -1;
    // The tray icon's menu command.
    static constexpr int kShowMessageCommand = 77;

    TrayPopup();
    // Removes the tray icon and the popup.
    ~TrayPopup() override;

    // A message arrived in a chat that the operator is not looking at: shows the popup
    // unless the chat has one already or "IncomingMessage" asks for none. The popup (new or
    // existing), or null.
    static TrayPopup* NotifyMessage(MessagePopupOwner& owner, const std::string& rizerodId,
                                    const std::string& protocol, const std::string& text);

    // Fills and shows the popup and the blinking tray icon.
    void ShowMessage(const std::string& rizerodId, MessagePopupOwner* owner,
                     const std::string& protocol, const std::string& text);
    // Shows (creating it) or removes the tray icon, its tooltip naming the partner.
    void SetTrayIcon(bool show, const QString& partnerName = {});
    // "Show": closes the popup, removes the icon, opens the chat and frees this object.
    void ShowChat();
    // The popup control's item click.
    void OnItemClicked(int id);
    // The tray icon's clicks (mouse message as the tray reports it) and menu command.
    void OnTrayNotify(unsigned mouseMessage);

    // The toolkit's popup theme for the main frame's "Theme" value.
    static int GetPopupTheme(int theme);

    QWidget* GetPopupWindow() const { return m_popup; }
    bool IsPopupOpen() const;
    bool HasTrayIcon() const;
    bool IsRepeatingSound() const { return m_soundTimer.isActive(); }
    int GetPopupThemeCode() const { return m_theme; }
    int GetTimeShown() const { return m_timeShown; }
    QString GetTitleText() const;
    QString GetMessageText() const;
    QAbstractButton* GetButton(int id) const;
    QWidget* GetMessageItem() const;
    MessagePopupOwner* GetOwner() const { return m_owner; }

private:
    void ClosePopup();

    QPointer<QWidget> m_popup;
    std::unique_ptr<platform::ui::TrayIcon> m_trayIcon;
    QTimer m_blinkTimer;
    QTimer m_soundTimer;
    QTimer m_showTimer;
    std::string m_rizerodId;
    std::string m_protocol;
    MessagePopupOwner* m_owner = nullptr;
    std::string m_sound;
    int m_theme = 4;
    int m_timeShown = 0;
    bool m_blinkOn = false;
};

} // namespace vexlo
