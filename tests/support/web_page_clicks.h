#pragma once

// Drives a page of the web engine as the operator would: a click at a point of the view (a
// script's click() is no gesture of the operator's, and the engine treats some links
// differently without one), and a click on a page's link "l" until the link has seen it.

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <utility>

namespace vexlo::test {

// Counts the clicks that reach the link "l"; put it after the link in the page.
inline constexpr const char* kLinkClickCounter =
    "<script>document.getElementById('l').addEventListener('click', function () {"
    " window.linkClicks = (window.linkClicks | 0) + 1; });</script>";

// The script's result, once the page has run it.
inline QVariant EvaluateInPage(QWebEnginePage* page, const QString& script)
{
    // Shared with the answer: one that comes after the wait gave up has somewhere to go.
    const auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    page->runJavaScript(script, [answer](const QVariant& result) {
        answer->second = result;
        answer->first = true;
    });
    EXPECT_TRUE(RunQtUntil([&] { return answer->first; }, 30000)) << script.toStdString();
    return answer->second;
}

inline void ClickViewAt(QWebEngineView* view, const QPoint& point)
{
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    const QPointF local(point);
    const QPointF global(target->mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Clicks the middle of the page's link "l" (a page with kLinkClickCounter) until the link has
// seen the click: a view that has just changed pages may not take input yet.
inline void ClickPageLink(QWebEngineView* view)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QVariantList middle =
            EvaluateInPage(view->page(),
                           QStringLiteral("(function () {"
                                          " var r = document.getElementById('l')"
                                          ".getBoundingClientRect();"
                                          " return [r.left + r.width / 2, r.top + r.height / 2];"
                                          " })()"))
                .toList();
        if (middle.size() == 2)
            ClickViewAt(view, QPoint(middle[0].toInt(), middle[1].toInt()));
        for (int trip = 0; trip < 20; ++trip)
            if (EvaluateInPage(view->page(), QStringLiteral("window.linkClicks | 0")).toInt() > 0)
                return;
    }
    ADD_FAILURE() << "the link never took the click";
}

} // namespace vexlo::test
