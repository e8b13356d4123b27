#include "visitors/ui/visitor_popup.h"

#include "controls/page_templates.h"
#include "tests/support/qt_app.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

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

} // namespace
