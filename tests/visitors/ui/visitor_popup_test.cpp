/*
 * Checks the markup the visitor popup is built from, going through the shared visitor store. Each
 * test puts a visitor under the id "v1" into that store, asks for the popup by id, and compares
 * the result either with markup built from a hand-filled PopupVisitor or with the expected "Last
 * visit" text. The store and the session's time difference outlive a single test, so both have to
 * be put back afterwards.
 */
#include "visitors/ui/visitor_popup.h"

#include "controls/page_templates.h"
#include "core/text_helpers.h"
#include "server/session_context.h"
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
    // The store is a process-wide singleton: without this, "v1" would still be there for the next
    // test.
    void TearDown() override { VisitorsManager::Instance().RemoveVisitor("v1"); }
};

TEST_F(VisitorPopupTest, ThePopupShowsTheVisitorTheStoreHolds)
{
    auto* visitor = new Visitor("v1");
    visitor->SetProperty("Polska", "country");
    visitor->SetProperty("Pomorze", "region");
    visitor->SetProperty("Gdynia", "city");
    visitor->pageTitle = "Tom's shop";
    // This stamp has no seconds, so the popup shows it unconverted and the expected value below
    // can hold the same text.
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
    // Formatted through the default locale rather than written out, so the expectation holds
    // whatever locale the tests run under.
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
        // Every pass reuses the id "v1", so the visitor of the pass before has to go first.
        VisitorsManager::Instance().RemoveVisitor("v1");
        auto* visitor = new Visitor("v1");
        visitor->lastVisit = c.stamp;
        VisitorsManager::Instance().AddVisitor(visitor);
        const std::string markup = BuildVisitorPopupMarkup("v1");
        // Searching up to the closing tag pins the end of the text: a date followed by leftover
        // characters would not match.
        EXPECT_NE(
            markup.find("Last visit: " + EscapeMarkup(c.shown.toStdString()) + "</TextBlock>"),
            std::string::npos)
            << markup;
    }
}

// The last visit is stamped by the server's clock: shown by the operator's, which may be
// hours ahead or behind, into another day.
TEST_F(VisitorPopupTest, TheLastVisitIsShownByTheOperatorsClock)
{
    // A reference into the session itself, so assigning to it changes the clock offset the popup
    // uses.
    std::int64_t& difference = GetSessionContext().loginInfo.timeDifference;
    const std::int64_t saved = difference;
    const struct
    {
        // In seconds: 6 * 3600 moves 20:15 on 1 December to 02:15 on the 2nd, and -9 * 3600 moves
        // 05:30 back to 20:30 on 30 November.
        std::int64_t difference; // local time minus the server's
        const char* stamp;
        QDateTime local;
    } cases[] = {
        {0, "20261201101500", {QDate(2026, 12, 1), QTime(10, 15)}},
        {6 * 3600, "20261201201500", {QDate(2026, 12, 2), QTime(2, 15)}},
        {-9 * 3600, "2026-12-01 05:30:00", {QDate(2026, 11, 30), QTime(20, 30)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        difference = c.difference;
        VisitorsManager::Instance().RemoveVisitor("v1");
        auto* visitor = new Visitor("v1");
        visitor->lastVisit = c.stamp;
        VisitorsManager::Instance().AddVisitor(visitor);
        const std::string shown = QLocale().toString(c.local, QLocale::ShortFormat).toStdString();
        const std::string markup = BuildVisitorPopupMarkup("v1");
        // A non-fatal check, so a failing case still reaches the line that restores the saved
        // offset.
        EXPECT_NE(markup.find("Last visit: " + EscapeMarkup(shown) + "</TextBlock>"),
                  std::string::npos)
            << markup;
    }
    difference = saved;
}

} // namespace
