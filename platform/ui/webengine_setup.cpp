#include "platform/ui/webengine_setup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include <unistd.h>

namespace vexlo::platform::ui {

namespace {

constexpr const char* kChromiumFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

} // namespace

bool PrepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() != 0)
        return false;
    AddChromiumFlag("--no-sandbox");
    return true;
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
