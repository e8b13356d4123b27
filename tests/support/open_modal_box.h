#pragma once

// An application-modal box the operator has open while a window comes by itself. Offscreen
// windows have no stacking order, but the active window and the modal widget are told: the
// box must stay the one that waits for the operator and has the focus, for a window that
// came could take no input until the box is answered.

#include "tests/support/qt_app.h"

#include <QApplication>
#include <QDialog>
#include <QString>

namespace vexlo::test {

class OpenModalBox
{
public:
    OpenModalBox()
    {
        m_box.setObjectName(QStringLiteral("OpenModalBox"));
        m_box.setWindowModality(Qt::ApplicationModal);
        m_box.show();
        m_active = RunQtUntil([this] { return QApplication::activeWindow() == &m_box; }, 5000);
    }
    ~OpenModalBox() { m_box.hide(); }

    OpenModalBox(const OpenModalBox&) = delete;
    OpenModalBox& operator=(const OpenModalBox&) = delete;

    // Whether the box became the active window when it opened.
    bool Active() const { return m_active; }

    // The name of the window that has the focus after what came was handled (the box's
    // when it stayed in front).
    static QString ActiveWindowName()
    {
        QApplication::processEvents();
        const QWidget* active = QApplication::activeWindow();
        return active ? active->objectName() + QLatin1Char(' ') + active->metaObject()->className()
                      : QStringLiteral("(none)");
    }

    // Whether the box still waits for the operator and has the focus.
    bool StillInFront() const
    {
        QApplication::processEvents();
        return QApplication::activeModalWidget() == &m_box &&
               QApplication::activeWindow() == &m_box;
    }

    QDialog& Box() { return m_box; }

private:
    QDialog m_box;
    bool m_active = false;
};

} // namespace vexlo::test
