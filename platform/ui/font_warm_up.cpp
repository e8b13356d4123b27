#include "platform/ui/font_warm_up.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace vexlo::platform::ui {

FontWarmUp::FontWarmUp()
{
    // Without a window system there is no font database to fill.
    if (!QGuiApplication::instance())
        return;
    m_thread = std::thread([] { static_cast<void>(QFontDatabase::families()); });
}

FontWarmUp::~FontWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace vexlo::platform::ui
