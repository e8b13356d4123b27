#pragma once

// Stored window places a window must open on the screen from: one mostly beyond the screen's
// right edge, one far away (a display that is gone), one larger and one taller than the
// screen (a larger resolution), and every hostile text as damaged bytes. The places are the
// bytes QWidget::saveGeometry writes for a window of the given size.

#include "tests/support/hostile_texts.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::test {

struct StoredPlace
{
    std::string name;
    std::vector<std::uint8_t> stored;
};

inline std::vector<StoredPlace> StoredPlacesAround(QSize size)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto geometryOf = [](const QRect& place) {
        QWidget closed;
        closed.setGeometry(place);
        const QByteArray bytes = closed.saveGeometry();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    std::vector<StoredPlace> places = {
        {"MostlyBeyondTheRightEdge", geometryOf(QRect(QPoint(area.right() - 20, 50), size))},
        {"FarAway", geometryOf(QRect(QPoint(area.right() + 9000, area.bottom() + 7000), size))},
        {"LargerThanTheScreen",
         geometryOf(QRect(area.left() + 10, area.top() + 30, area.width() * 3, area.height() * 2))},
        {"TallerThanTheScreen",
         geometryOf(QRect(area.left() + 10, area.top() + 30, size.width(), area.height() * 2))},
    };
    for (const HostileText& hostile : HostileTexts())
        places.push_back(
            {hostile.name, std::vector<std::uint8_t>(hostile.text.begin(), hostile.text.end())});
    return places;
}

} // namespace vexlo::test
