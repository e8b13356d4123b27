// The tool tips of events: who it is for, who made and changed it, private events in other
// calendars, and texts that operators typed shown as typed (escaped in the markup).

#include "calendar/event_info.h"
#include "contacts/rizerod_store.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo {
namespace {

// Checks the tool tip markup built for calendar events against names held in the contact store.
// The fixture fills that shared store before each test and empties it afterwards, so "c2" and "c3"
// resolve to names while "c1", the operator looking on, has no entry. One test compares whole
// strings line by line through this helper, which inserts its value as given, so callers pass text
// already escaped. The other searches the complete tool tip for fragments.
std::string LineOf(const std::string& label, const std::string& value)
{
    return "<TextBlock TextWrapping='Wrap' FontWeight='normal' FontStyle='italic'>" + label +
           ": <Bold>" + value + "</Bold></TextBlock>";
}

class EventInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store outlives a single test, so rows left by an earlier one are cleared first.
        RizerodStore& rizerods = GetRizerodStore();
        rizerods.Clear();
        rizerods.ClearDictionary();
        rizerods.AddDictionaryRow("1", "name", "text", "$");
        Props bob;
        // The key "1" is the id of the "name" row added above; the tags in the value show whether
        // names are escaped too.
        bob["1"] = "Bob <b>Colleague</b>";
        ASSERT_TRUE(rizerods.InsertRizerod("c2", bob, true));
        Props carol;
        carol["1"] = "Carol";
        ASSERT_TRUE(rizerods.InsertRizerod("c3", carol, true));
    }
    void TearDown() override
    {
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }
};

TEST_F(EventInfoTest, LinesByTargetCreatorAndEditor)
{
    struct Case
    {
        const char* name;
        int type;
        const char* target;
        const char* creator;
        const char* editor;
        std::string expected;
    };
    const std::string bob = "Bob &lt;b&gt;Colleague&lt;/b&gt;";
    // A creator or editor line is expected only for someone other than "c1", and an editor line
    // only when the editor also differs from the creator: "c2" then "c3" gives both lines, "c2"
    // then "c1" just the first.
    const Case cases[] = {
        {"own, made by the owner", TargetUser, "c1", "c1", "c1", ""},
        {"for Bob, made by the owner", TargetUser, "c2", "c1", "c1", LineOf("Assigned to", bob)},
        {"public, made by Bob", TargetAllUsers, "", "c2", "c2",
         LineOf("Assigned to", "All users") + LineOf("Created by", bob)},
        {"a group typed by someone", TargetGroup, "<Sales & Co>", "c2", "c3",
         LineOf("Assigned to", "&lt;Sales &amp; Co&gt;") + LineOf("Created by", bob) +
             LineOf("Modified by", "Carol")},
        {"changed by the owner", TargetDepartment, "Support", "c2", "c1",
         LineOf("Assigned to", "Support") + LineOf("Created by", bob)},
        {"an unknown target type", 9, "x", "c1", "c1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarEvent event(nullptr);
        event.targetType = c.type;
        event.SetTarget(c.target);
        event.SetOwner(c.creator);
        event.SetModifiedBy(c.editor);
        EXPECT_EQ(BuildEventInfoMarkup(event, "c1"), c.expected);
    }
}

TEST_F(EventInfoTest, PrivateEventsAndTypedMarkupInTheToolTip)
{
    CalendarEvent event(nullptr);
    event.subject = "</TextBlock><Bold>{!EventInfo}</Bold>";
    event.body = "/Calendar/Events/Event/Subject & more";
    event.SetOwner("c2");
    event.SetModifiedBy("c2");
    event.SetTarget("c2");
    const std::string tip = BuildEventToolTipMarkup(event, "c2", "c1");
    EXPECT_NE(tip.find("&lt;/TextBlock&gt;&lt;Bold&gt;{!EventInfo}&lt;/Bold&gt;"),
              std::string::npos);
    EXPECT_NE(tip.find("/Calendar/Events/Event/Subject &amp; more"), std::string::npos);
    // Bob made the event and it is his calendar being shown, so no creator is named.
    EXPECT_EQ(tip.find("Created by"), std::string::npos);

    event.isPrivate = true;
    EXPECT_EQ(BuildEventToolTipMarkup(event, "c2", "c1"), "<TextBlock>Private event</TextBlock>");
    // In the own calendar a private event shows in full.
    event.SetTarget("c1");
    // The same private event now targets "c1"; a creator line proves the short placeholder was not
    // used.
    EXPECT_NE(BuildEventToolTipMarkup(event, "c1", "c1").find("Created by"), std::string::npos);
}

} // namespace
} // namespace vexlo
