#include "platform/ui/screen_place.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>

namespace vexlo::platform::ui {

namespace {

std::int64_t Area(const QRect& rect)
{
    return rect.isEmpty() ? 0 : std::int64_t{rect.width()} * rect.height();
}

} // namespace

QRect PlaceOnScreens(const QRect& frame, const std::vector<QRect>& availableAreas)
{
    if (availableAreas.empty())
        return frame;
    for (const QRect& area : availableAreas) {
        if (area.contains(frame))
            return frame;
    }
    const QRect* best = &availableAreas.front();
    std::int64_t bestShown = 0;
    for (const QRect& area : availableAreas) {
        const std::int64_t shown = Area(area.intersected(frame));
        if (shown > bestShown) {
            bestShown = shown;
            best = &area;
        }
    }
    // A window larger than the screen cannot lie within it; one whose title bar is on the
    // screens from end to end, with a lower corner on a screen too, and that is stretched
    // over two of them (side by side or one above the other) is where the operator put it.
    // On one screen alone it is larger than that screen, its lower edge or the end of its
    // title bar out of reach; so is the lower edge of one taller than the screens it spans.
    if (frame.width() > best->width() || frame.height() > best->height()) {
        const auto onAScreen = [&availableAreas](const QPoint& point) {
            return std::any_of(availableAreas.begin(), availableAreas.end(),
                               [&point](const QRect& area) { return area.contains(point); });
        };
        const auto screensShowing =
            std::count_if(availableAreas.begin(), availableAreas.end(),
                          [&frame](const QRect& area) { return area.intersects(frame); });
        if (onAScreen(frame.topLeft()) && onAScreen(frame.topRight()) &&
            (onAScreen(frame.bottomLeft()) || onAScreen(frame.bottomRight())) && screensShowing > 1)
            return frame;
    }
    // Stored on a larger display: the window shrinks to the screen, else the buttons at the
    // end of its title bar and its lower edges lie beyond the screen's edge. Partly on that
    // screen, it moves no further than into it (a cascade keeps its step where it can).
    QRect placed(frame.topLeft(), frame.size().boundedTo(best->size()));
    const bool larger = placed.size() != frame.size();
    if (larger && bestShown > 0) {
        placed.moveLeft(
            std::clamp(placed.left(), best->left(), best->right() + 1 - placed.width()));
        placed.moveTop(std::clamp(placed.top(), best->top(), best->bottom() + 1 - placed.height()));
    } else {
        placed.moveCenter(best->center());
    }
    return placed;
}

QRect MoveOntoNearestScreen(const QRect& frame, const std::vector<QRect>& availableAreas)
{
    if (availableAreas.empty() ||
        std::any_of(availableAreas.begin(), availableAreas.end(),
                    [&frame](const QRect& area) { return area.intersects(frame); }))
        return frame;
    // The gap between two rectangles along one axis; 0 where they overlap on it.
    const auto gap = [](std::int64_t start, std::int64_t end, std::int64_t areaStart,
                        std::int64_t areaEnd) {
        return std::max({std::int64_t{0}, areaStart - end, start - areaEnd});
    };
    const QRect* nearest = nullptr;
    double nearestDistance = 0;
    for (const QRect& area : availableAreas) {
        if (area.isEmpty())
            continue;
        const double dx = gap(frame.left(), frame.right(), area.left(), area.right());
        const double dy = gap(frame.top(), frame.bottom(), area.top(), area.bottom());
        const double distance = dx * dx + dy * dy;
        if (!nearest || distance < nearestDistance) {
            nearest = &area;
            nearestDistance = distance;
        }
    }
    if (!nearest)
        return frame;
    const auto fit = [](int start, int length, int areaStart, int areaLength) {
        return std::max(areaStart, std::min(start, areaStart + areaLength - length));
    };
    return QRect(QPoint(fit(frame.left(), frame.width(), nearest->left(), nearest->width()),
                        fit(frame.top(), frame.height(), nearest->top(), nearest->height())),
                 frame.size());
}

std::vector<QRect> AvailableScreenAreas()
{
    std::vector<QRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        areas.push_back(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas.push_back(screen->availableGeometry());
    }
    return areas;
}

bool KeepOnScreen(QWidget& window)
{
    if (!window.isWindow() || window.isMaximized() || window.isFullScreen())
        return false;
    const std::vector<QRect> areas = AvailableScreenAreas();
    const QRect frame = window.frameGeometry();
    QRect placed = PlaceOnScreens(frame, areas);
    if (placed == frame)
        return false;
    if (placed.size() != frame.size()) {
        // resize() sets the size within the frame; a minimum size may keep it larger.
        window.resize(window.size() - (frame.size() - placed.size()));
        const QRect resized = window.frameGeometry();
        if (resized.size() != placed.size()) {
            const QRect* area = &areas.front();
            for (const QRect& candidate : areas) {
                if (candidate.contains(placed.center()))
                    area = &candidate;
            }
            // Still larger than the screen one way: a start on the screen stays there (a
            // cascade of such windows), any other goes to the screen's edge, so that the
            // title bar's start is reachable; the other way it lies within the screen.
            const auto fit = [](int start, int length, int areaStart, int areaLength) {
                if (length > areaLength) {
                    const bool onArea = start >= areaStart && start < areaStart + areaLength;
                    return onArea ? start : areaStart;
                }
                return std::clamp(start, areaStart, areaStart + areaLength - length);
            };
            placed = QRect(QPoint(fit(frame.left(), resized.width(), area->left(), area->width()),
                                  fit(frame.top(), resized.height(), area->top(), area->height())),
                           resized.size());
        }
    }
    // move() places the frame's corner, title bar included.
    window.move(placed.topLeft());
    return window.frameGeometry() != frame;
}

void RaiseBelowModal(QWidget& window, bool activate)
{
    window.raise();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->window() != window.window()) {
        modal->raise();
        // Showing a window may have given it the focus, which it cannot use while the modal
        // one waits: while the program has the focus the modal window takes it back, and that
        // takes nothing from another program.
        if (activate || QApplication::activeWindow())
            modal->activateWindow();
        return;
    }
    if (activate)
        window.activateWindow();
}

namespace {

class AnswerableOverModal final : public QObject
{
public:
    explicit AnswerableOverModal(QWidget& notice) : QObject(&notice), m_notice(notice) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_notice) {
            // The modal window the notice belongs to closed: while another one still waits
            // (the one that opened it), the notice becomes that one's own instead, or nobody's.
            if (watched == m_owner && event->type() == QEvent::Hide)
                FollowNextModal();
            return false;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->window() == &m_notice)
            return false;
        if (event->type() == QEvent::WindowBlocked) {
            // Qt leaves a modal window's input to the windows it is the transient parent of.
            Follow(modal->window());
        } else if (event->type() == QEvent::WindowActivate) {
            modal->activateWindow();
        }
        return false;
    }

private:
    void Follow(QWidget* modal)
    {
        QWindow* own = m_notice.windowHandle();
        if (!own || !modal->windowHandle())
            return;
        if (m_owner != modal) {
            Forget();
            m_owner = modal;
            modal->installEventFilter(this);
            // A modal window deleted without being hidden first.
            m_ownerGone = connect(modal, &QObject::destroyed, this, [this] {
                m_owner = nullptr;
                FollowNextModal();
            });
        }
        own->setTransientParent(modal->windowHandle());
    }

    void Forget()
    {
        if (m_owner)
            m_owner->removeEventFilter(this);
        disconnect(m_ownerGone);
        m_owner = nullptr;
    }

    void FollowNextModal()
    {
        QWidget* next = QApplication::activeModalWidget();
        // Only minimised: it still waits for the operator.
        if (next && m_owner && next->window() == m_owner)
            return;
        Forget();
        if (next && next->window() != &m_notice) {
            Follow(next->window());
            return;
        }
        if (QWindow* own = m_notice.windowHandle())
            own->setTransientParent(nullptr);
    }

    QWidget& m_notice;
    // The modal window whose own the notice is, watched until it closes.
    QPointer<QWidget> m_owner;
    QMetaObject::Connection m_ownerGone;
};

} // namespace

void KeepAnswerableOverModal(QWidget& notice)
{
    notice.installEventFilter(new AnswerableOverModal(notice));
}

} // namespace vexlo::platform::ui
