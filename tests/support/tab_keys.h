#pragma once

// For window tests: Tab and Shift+Tab typed into a control, as an operator who works with the
// keyboard alone moves through a window.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace vexlo::test {

// Tab (or Shift+Tab when `back`) pressed and released in `control`.
inline void TypeTab(QWidget* control, bool back = false)
{
    const Qt::Key key = back ? Qt::Key_Backtab : Qt::Key_Tab;
    const Qt::KeyboardModifiers modifiers = back ? Qt::ShiftModifier : Qt::NoModifier;
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, modifiers, back ? QString() : QStringLiteral("\t"));
        QApplication::sendEvent(control, &event);
    }
}

} // namespace vexlo::test
