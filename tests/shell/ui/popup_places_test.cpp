#include "shell/ui/popup_places.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <memory>
#include <vector>

namespace vexlo {
namespace {

// A popup taller than the work area, alone in the corner or after the column of popups is
// full, lies from the work area's top down: its title and close button stay on the screen.
TEST(PopupPlacesTest, APopupTallerThanTheWorkAreaKeepsItsTopOnIt)
{
    test::EnsureQApplication();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* name;
        int popupsBefore; // ordinary popups already up
        int height;
    } cases[] = {
        {"alone, a little taller", 0, area.height() + 10},
        {"alone, twice as tall", 0, area.height() * 2},
        {"the column full", (area.height() / 114) + 1, area.height() + 10},
        {"the column full, twice as tall", (area.height() / 114) + 1, area.height() * 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<QWidget>> up;
        for (int i = 0; i < c.popupsBefore; ++i) {
            auto popup = std::make_unique<QWidget>(nullptr, Qt::ToolTip);
            popup->resize(329, 110);
            TakePopupPlace(*popup);
            up.push_back(std::move(popup));
        }
        QWidget tall(nullptr, Qt::ToolTip);
        tall.resize(329, c.height);
        TakePopupPlace(tall);
        EXPECT_EQ(tall.geometry().top(), area.top());
        EXPECT_TRUE(area.contains(tall.geometry().topRight())) << tall.geometry().x();
        ReleasePopupPlace(tall);
    }
    // An ordinary popup still goes to the lowest place once the others are gone.
    QWidget later(nullptr, Qt::ToolTip);
    later.resize(329, 110);
    TakePopupPlace(later);
    EXPECT_TRUE(area.contains(later.geometry()));
    EXPECT_GT(later.geometry().top(), area.center().y());
    ReleasePopupPlace(later);
}

} // namespace
} // namespace vexlo
