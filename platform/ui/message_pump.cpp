#include "platform/ui/message_pump.h"

#include "platform/log/log.h"
#include "platform/win/message.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

namespace vexlo::platform::ui {

MessagePump::MessagePump(QObject* parent) : QObject(parent)
{
    SetMainThread();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &MessagePump::Pump);

    const int fd = GetQueueWakeFd();
    if (fd < 0) {
        Log(LogLevel::Error, "The message queue cannot wake the event loop");
        return;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &MessagePump::Pump);
}

MessagePump::~MessagePump()
{
    // Nobody will run procedures queued to the main thread any more; release their callers.
    CancelQueuedProcedures();
}

int MessagePump::Exec()
{
    if (m_quitBeforeExec) {
        m_quitBeforeExec = false;
        return m_quitCode;
    }
    m_inExec = true;
    const int exitCode = QCoreApplication::exec();
    m_inExec = false;
    return exitCode;
}

void MessagePump::Pump()
{
    // Clear the wake first: whatever arrives while we pump wakes us again.
    AcknowledgeQueueWakeFd();
    int exitCode = 0;
    if (!PumpMessages(&exitCode)) {
        if (!m_inExec) {
            m_quitBeforeExec = true;
            m_quitCode = exitCode;
        }
        QCoreApplication::exit(exitCode);
    }
    // A window a message showed has its controls' first updates queued as events, which the
    // event loop would deliver after this turn's window-system events, so after the window's
    // first paint: taken now, the first paint covers them, instead of a second paint of the
    // same controls.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    const int due = NextTimerDueMs();
    if (due < 0)
        m_timer->stop();
    else
        m_timer->start(due);
}

} // namespace vexlo::platform::ui
