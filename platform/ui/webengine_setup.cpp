#include "platform/ui/webengine_setup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <unistd.h>

// Qt's setter of the context that all contexts made later share (what Qt::AA_ShareOpenGLContexts
// has the QApplication make); exported by Qt GUI for its own modules, the web engine among
// them, without a public header.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace vexlo::platform::ui {

namespace {

constexpr const char* kChromiumFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

// The shared context PrepareWebEngine or ShareOpenGLContexts set (null once freed), and
// whether it was made (successfully or not: it is made once).
QOpenGLContext* g_sharedContext = nullptr;
bool g_sharedContextMade = false;

void FreeSharedContext()
{
    if (QOpenGLContext::globalShareContext() == g_sharedContext)
        qt_gl_set_global_share_context(nullptr);
    delete g_sharedContext;
    g_sharedContext = nullptr;
    g_sharedContextMade = false;
}

// Sets a context, not made yet, as the one all later contexts share; it is freed with the
// QApplication.
void SetSharedContext()
{
    g_sharedContext = new QOpenGLContext;
    g_sharedContextMade = false;
    qt_gl_set_global_share_context(g_sharedContext);
    qAddPostRoutine(FreeSharedContext);
}

} // namespace

bool PrepareWebEngine()
{
    // The QApplication makes a shared context only when none is set.
    if (!QOpenGLContext::globalShareContext())
        SetSharedContext();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() != 0)
        return false;
    AddChromiumFlag("--no-sandbox");
    return true;
}

void ShareOpenGLContexts()
{
    if (!QOpenGLContext::globalShareContext()) {
        SetSharedContext();
        // The widgets read it; set this late, Qt warns that it belongs before the
        // QApplication.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    // Made as the QApplication would make it: the default format, once, and kept even when
    // it cannot be made (no OpenGL here); the engine then finds it invalid and draws without.
    if (g_sharedContext && QOpenGLContext::globalShareContext() == g_sharedContext &&
        !g_sharedContextMade) {
        g_sharedContextMade = true;
        g_sharedContext->setFormat(QSurfaceFormat::defaultFormat());
        // Set before the QApplication, it found no screen then.
        g_sharedContext->setScreen(QGuiApplication::primaryScreen());
        g_sharedContext->create();
    }
}

void AddChromiumFlag(std::string_view flag)
{
    const QByteArray wanted(flag.data(), static_cast<qsizetype>(flag.size()));
    if (wanted.isEmpty())
        return;
    QByteArray flags = qgetenv(kChromiumFlagsVariable);
    const QList<QByteArray> present = flags.simplified().split(' ');
    if (present.contains(wanted))
        return;
    if (!flags.trimmed().isEmpty())
        flags = flags.trimmed() + ' ';
    else
        flags.clear();
    flags += wanted;
    qputenv(kChromiumFlagsVariable, flags);
}

} // namespace vexlo::platform::ui
