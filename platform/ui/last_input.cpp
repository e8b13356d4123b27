/*
 * Two sources tell when the user was last active: an event filter on the application stamps
 * m_lastInput at input events, and the X server's idle counter covers the whole desktop.
 * Desktop::Open either yields a fully working X source or null, and with null the filter's stamp
 * alone counts. GetLastInputTick asks the server anew on each call and returns the later of the
 * two times, both on the clock of Now().
 */
#include "platform/ui/last_input.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <chrono>
#include <memory>

#include <dlfcn.h>

namespace vexlo::platform::ui {

// The screen-saver extension's idle time, through libXss and libX11 loaded at run time, so
// that the program neither needs them to build nor to start.
struct LastInputTracker::Desktop
{
    // The extension's info record (XScreenSaverInfo).
    struct Info
    {
        // The library allocates and fills this record, so the order and types of the fields must
        // match its own struct; a changed field would shift idle.
        unsigned long window;
        int state;
        int kind;
        unsigned long tilOrSince;
        unsigned long idle; // milliseconds since the last input
        unsigned long eventMask;
    };
    using AllocInfo = Info* (*)();
    using QueryInfo = int (*)(void* display, unsigned long drawable, Info* info);
    using DefaultRootWindow = unsigned long (*)(void* display);
    using Free = int (*)(void* data);

    void* xss = nullptr;
    void* x11 = nullptr;
    // Borrowed from Qt's connection, so the destructor leaves it open.
    void* display = nullptr;
    Info* info = nullptr;
    QueryInfo query = nullptr;
    DefaultRootWindow root = nullptr;
    Free free = nullptr;

    static Desktop* Open()
    {
#if QT_CONFIG(xcb)
        auto* x11App =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11App || !x11App->display())
            return nullptr;
        auto desktop = std::make_unique<Desktop>();
        desktop->display = x11App->display();
        // The screen-saver extension registers hooks on the display that the display's
        // close calls when the application ends, long after this object: the library
        // must stay mapped until the process ends.
        desktop->xss = dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        desktop->x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        // From here on an early return lets the unique_ptr run the destructor, which releases
        // whatever was loaded so far.
        if (!desktop->xss || !desktop->x11)
            return nullptr;
        auto alloc = reinterpret_cast<AllocInfo>(dlsym(desktop->xss, "XScreenSaverAllocInfo"));
        desktop->query = reinterpret_cast<QueryInfo>(dlsym(desktop->xss, "XScreenSaverQueryInfo"));
        desktop->root =
            reinterpret_cast<DefaultRootWindow>(dlsym(desktop->x11, "XDefaultRootWindow"));
        desktop->free = reinterpret_cast<Free>(dlsym(desktop->x11, "XFree"));
        if (!alloc || !desktop->query || !desktop->root || !desktop->free)
            return nullptr;
        desktop->info = alloc();
        // A trial query: a server that cannot answer is ruled out here, so HasDesktopIdleTime is
        // true only if one query has succeeded.
        if (!desktop->info || !desktop->Query())
            return nullptr;
        return desktop.release();
#else
        return nullptr;
#endif
    }

    // False when the server does not answer (no extension).
    bool Query()
    {
        return query(display, root(display), info) != 0;
    }

    ~Desktop()
    {
        // Must come before the dlclose calls, as free points into libX11.
        if (info && free)
            free(info);
        if (xss)
            dlclose(xss);
        if (x11)
            dlclose(x11);
    }
};

LastInputTracker::LastInputTracker(QObject* parent) : QObject(parent), m_lastInput(Now())
{
    m_desktop = Desktop::Open();
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

LastInputTracker::~LastInputTracker()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    delete m_desktop;
}

std::uint64_t LastInputTracker::Now()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

bool LastInputTracker::HasDesktopIdleTime() const
{
    return m_desktop != nullptr;
}

std::uint64_t LastInputTracker::GetLastInputTick() const
{
    // With now 100000 and idle 3000 the desktop's input was at 97000: it replaces an own stamp of
    // 95000, but not one of 99000. The test idle <= now keeps the unsigned subtraction from
    // wrapping to a huge tick. A failed query leaves the own stamp.
    std::uint64_t last = m_lastInput;
    if (m_desktop && m_desktop->Query()) {
        const std::uint64_t now = Now();
        const std::uint64_t idle = m_desktop->info->idle;
        if (idle <= now && now - idle > last)
            last = now - idle;
    }
    return last;
}

bool LastInputTracker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        m_lastInput = Now();
        break;
    default:
        break;
    }
    // The base class returns false, so the event still reaches its receiver; the filter only
    // watches.
    return QObject::eventFilter(watched, event);
}

} // namespace vexlo::platform::ui
