#pragma once

// For window tests (offscreen): one QApplication for the whole test program, and a way to
// run Qt's event loop until something happened.

#include "core/texts.h"
#include "platform/text/text.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <functional>

namespace vexlo::test {

inline void EnsureQApplication()
{
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "vexlo_ui_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    // As the program does at start: the layer's windows take their texts from the table.
    platform::SetResourceTextLookup(&LoadResString);
}

// Runs the event loop until `done` holds; false when it did not within the guard.
inline bool RunQtUntil(const std::function<bool()>& done, int guardMs = 20000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    // A timer that ends with the call: a single-shot one would stay pending for the whole
    // guard after each call, and a test counting what a long day leaves would count it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(guardMs);
    if (!done())
        loop.exec();
    return done();
}

// Return, Enter and Space pressed and released wherever the keyboard is (the focused widget,
// else the active window, else `fallback`), as an operator typing in another window would.
inline void TypeStrayKeys(QWidget* fallback)
{
    for (const auto& [key, text] : {std::pair{Qt::Key_Return, QStringLiteral("\r")},
                                    std::pair{Qt::Key_Enter, QStringLiteral("\r")},
                                    std::pair{Qt::Key_Space, QStringLiteral(" ")}}) {
        QWidget* typedInto = QApplication::focusWidget();
        if (!typedInto)
            typedInto = QApplication::activeWindow() ? QApplication::activeWindow() : fallback;
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QApplication::sendEvent(typedInto, &event);
        }
    }
}

} // namespace vexlo::test
