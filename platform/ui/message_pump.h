#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

namespace vexlo::platform::ui {

// Lets Qt's event loop pump the main thread's window-message queue: a post, a send or a
// queued procedure from any thread wakes the loop at once through the queue's wake
// descriptor, and the next window timer is armed as a Qt timer. Nested loops (a modal
// QDialog::exec, a QMessageBox) keep pumping, since they run the same notifier.
//
// A WM_QUIT (PostQuitMessage, or one posted to the thread) ends the running loop with its
// exit code; the quit stays the queue's state until a GetMessage retrieves it.
//
// Create it on the main thread after the QApplication; it makes that thread the main
// thread of the message layer.
class MessagePump final : public QObject
{
    Q_OBJECT

public:
    explicit MessagePump(QObject* parent = nullptr);
    ~MessagePump() override;

    // Runs the application's loop (QApplication::exec) until a quit; returns its exit code.
    // Qt forgets a QCoreApplication::exit made before its loop runs: a quit that came while
    // the start still showed a box (the box's own loop ended with it) would leave the
    // process running with no window. Such a quit ends this at once, with its exit code.
    int Exec();

private:
    void Pump();

    bool m_inExec = false;
    bool m_quitBeforeExec = false;
    int m_quitCode = 0;

    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace vexlo::platform::ui
