#include "platform/ui/webengine_setup.h"

#include <QByteArray>
#include <QCoreApplication>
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

QOpenGLContext* g_sharedContext = nullptr;

void FreeSharedContext()
{
    if (QOpenGLContext::globalShareContext() == g_sharedContext)
        qt_gl_set_global_share_context(nullptr);
    delete g_sharedContext;
    g_sharedContext = nullptr;
}

} // namespace

bool PrepareWebEngine()
{
    if (::geteuid() != 0)
        return false;
    AddChromiumFlag("--no-sandbox");
    return true;
}

void ShareOpenGLContexts()
{
    if (!QOpenGLContext::globalShareContext()) {
        // Made as the QApplication makes it: the default format, and set even when it cannot
        // be made (no OpenGL here), which the engine then finds invalid and draws without.
        g_sharedContext = new QOpenGLContext;
        g_sharedContext->setFormat(QSurfaceFormat::defaultFormat());
        g_sharedContext->create();
        qt_gl_set_global_share_context(g_sharedContext);
        qAddPostRoutine(FreeSharedContext);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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
