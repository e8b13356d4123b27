/*
 * Puts an icon in the notification area and turns Qt's activation reasons into mouse messages for
 * one handler. The image id and tooltip are stored apart from the Qt icon, which exists only
 * between a successful Create and Destroy. Without it the setters just store their value.
 */
#include "platform/ui/tray.h"

#include "platform/ui/icons.h"

#include <QCursor>
#include <QSystemTrayIcon>

namespace vexlo::platform::ui {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {}

TrayIcon::~TrayIcon()
{
    Destroy();
}

bool TrayIcon::IsAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::Create(const QString& tooltip, int iconId, NotifyHandler notify)
{
    // An icon that exists is left as it is and the new arguments are ignored.
    if (m_icon)
        return true;
    m_tooltip = tooltip;
    m_iconId = iconId;
    m_notify = std::move(notify);
    // The arguments are stored before this test, so they are kept even when creation fails.
    if (!IsAvailable())
        return false;
    m_icon = new QSystemTrayIcon(LoadIconById(iconId), this);
    m_icon->setToolTip(tooltip);
    // The signal carries no position, so the handler gets the cursor's.
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (!m_notify)
                    return;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    m_notify(WM_LBUTTONDOWN, QCursor::pos());
                    break;
                case QSystemTrayIcon::DoubleClick:
                    m_notify(WM_LBUTTONDBLCLK, QCursor::pos());
                    break;
                case QSystemTrayIcon::Context:
                    m_notify(WM_RBUTTONUP, QCursor::pos());
                    break;
                case QSystemTrayIcon::MiddleClick:
                    m_notify(WM_MBUTTONUP, QCursor::pos());
                    break;
                default:
                    break;
                }
            });
    m_icon->show();
    return true;
}

void TrayIcon::Destroy()
{
    if (!m_icon)
        return;
    m_icon->hide();
    delete m_icon;
    // Null means "not created", so a second Destroy, such as the destructor's, does nothing.
    m_icon = nullptr;
}

void TrayIcon::SetIcon(int iconId)
{
    m_iconId = iconId;
    if (m_icon)
        m_icon->setIcon(LoadIconById(iconId));
}

void TrayIcon::SetTooltip(const QString& tooltip)
{
    m_tooltip = tooltip;
    if (m_icon)
        m_icon->setToolTip(tooltip);
}

bool TrayIcon::ShowBalloon(const QString& title, const QString& text, int timeoutMs)
{
    if (!m_icon)
        return false;
    m_icon->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
    return true;
}

} // namespace vexlo::platform::ui
