#include "platform/ui/font_warm_up.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

namespace vexlo::platform::ui {

FontconfigWarmUp::FontconfigWarmUp() : m_done(m_loaded.get_future().share())
{
    m_thread = std::thread([this] {
        // Loads the configuration and caches the process then uses (fontconfig keeps one
        // current configuration; a thread asking for it meanwhile loads its own, and one of
        // the two is kept).
        static_cast<void>(FcInit());
        m_loaded.set_value();
    });
}

FontconfigWarmUp::~FontconfigWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
}

void FontconfigWarmUp::Wait() const
{
    m_done.wait();
}

FontWarmUp::FontWarmUp(const FontconfigWarmUp& fontconfig)
{
    // Without a window system there is no font database to fill.
    if (!QGuiApplication::instance())
        return;
    m_thread = std::thread([&fontconfig] {
        // Filling the database meanwhile would load fontconfig a second time.
        fontconfig.Wait();
        static_cast<void>(QFontDatabase::families());
    });
}

FontWarmUp::~FontWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace vexlo::platform::ui
