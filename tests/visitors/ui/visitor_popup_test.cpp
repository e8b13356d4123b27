#include "visitors/ui/visitor_popup.h"

#include "controls/page_templates.h"
#include "core/text_helpers.h"
#include "tests/support/qt_app.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

using namespace vexlo;

namespace {

class VisitorPopupTest : public ::testing::Test
{
protected:
    void SetUp() override { test::EnsureQApplication(); }
    void TearDown() override { VisitorsManager::Instance().RemoveVisitor("v1"); }
};

TEST_F(VisitorPopupTest, ThePopupShowsTheVisitorTheStoreHolds)
{
    auto* visitor = new Visitor("v1");
    visitor->SetProperty("Polska", "country");
    visitor->SetProperty("Pomorze", "region");
    visitor->SetProperty("Gdynia", "city");
    visitor->pageTitle = "Tom's shop";
    visitor->lastVisit = "2024-01-02 10:00";
    visitor->browserIconId = 7;
    visitor->flagIconId = 5001;
    VisitorsManager::Instance().AddVisitor(visitor);

    PopupVisitor expected;
    expected.pageTitle = "Tom's shop";
    expected.country = "Polska";
    expected.region = "Pomorze";
    expected.city = "Gdynia";
    expected.lastVisit = "2024-01-02 10:00";
    expected.browserIconId = 7;
    expected.flagIconId = 5001;
    EXPECT_EQ(BuildVisitorPopupMarkup("v1"), BuildPopupMarkup(&expected));
    // A visitor the store does not hold is a new visitor.
    EXPECT_EQ(BuildVisitorPopupMarkup("nobody"), BuildPopupMarkup(nullptr));
}

// The popup's "Last visit" is a date of the operator's locale, not the server's raw stamp;
// a text that is no stamp is shown as it came.
TEST_F(VisitorPopupTest, TheLastVisitIsADateOfTheOperatorsLocale)
{
    const QString day =
        QLocale().toString(QDateTime(QDate(2026, 12, 1), QTime(10, 15)), QLocale::ShortFormat);
    const struct
    {
        const char* stamp;
        QString shown;
    } cases[] = {
        {"20261201101500", day},
        {"2026-12-01 10:15:00", day},
        {"2026-11-28 15:00", QStringLiteral("2026-11-28 15:00")},
        {"20261399999999", QStringLiteral("20261399999999")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        VisitorsManager::Instance().RemoveVisitor("v1");
        auto* visitor = new Visitor("v1");
        visitor->lastVisit = c.stamp;
        VisitorsManager::Instance().AddVisitor(visitor);
        const std::string markup = BuildVisitorPopupMarkup("v1");
        EXPECT_NE(
            markup.find("Last visit: " + EscapeMarkup(c.shown.toStdString()) + "</TextBlock>"),
            std::string::npos)
            << markup;
    }
}

} // namespace
