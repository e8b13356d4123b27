#pragma once

// The notification-area icon of a window: an icon by image id, a tooltip and balloon
// messages. Clicks reach the owner as the mouse messages a tray callback message carries
// (left button down, left double click, right button up), so the owner handles them as it
// always did. On a desktop without a notification area the icon cannot be created and the
// owner runs without one. Main thread.

#include "platform/win/message.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QSystemTrayIcon;

namespace vexlo::platform::ui {

// The mouse messages a tray notification carries.
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONUP = 0x0208;

class TrayIcon final : public QObject
{
    Q_OBJECT

public:
    // (mouse message, global cursor position).
    using NotifyHandler = std::function<void(UINT mouseMessage, const QPoint& position)>;

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a notification area now.
    static bool IsAvailable();

    // Creates and shows the icon; false (nothing created) without a notification area.
    bool Create(const QString& tooltip, int iconId, NotifyHandler notify);
    bool IsCreated() const { return m_icon != nullptr; }
    void Destroy();

    // The image id shown (kept also while the icon does not exist, so it appears with it).
    void SetIcon(int iconId);
    int GetIconId() const { return m_iconId; }
    void SetTooltip(const QString& tooltip);
    QString GetTooltip() const { return m_tooltip; }
    // A balloon message; false without an icon.
    bool ShowBalloon(const QString& title, const QString& text, int timeoutMs = 10000);

private:
    QSystemTrayIcon* m_icon = nullptr;
    NotifyHandler m_notify;
    QString m_tooltip;
    int m_iconId = 0;
};

} // namespace vexlo::platform::ui
