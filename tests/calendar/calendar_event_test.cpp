// The program's calendar event and its document: a document written by hand in the form the
// other operators' programs write, read and written back to the byte; the ids a document
// carries; and which calendars show an event.

#include "calendar/calendar_event.h"
#include "calendar/calendar_event_store.h"
#include "contacts/rizerod_store.h"
#include "core/settings/preferences.h"
#include "platform/calendar/prop_exchange.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

// A weekly master (Tuesdays at 9:00, an hour) with a moved and a deleted occurrence; "<",
// "&", quotes and "%" in its texts, a line break in its body.
const std::string kMasterDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Event EventID=\"12\" StartTime=\"2026-01-12T09:00:00\" EndTime=\"2026-01-12T10:00:00\" "
    "Subject=\"Team &lt;weekly> 100% &amp; &quot;more&quot;\" Location=\"Room 2\" "
    "Body=\"Agenda:&#13;&#10;- sales\" LabelID=\"3\" IsReminder=\"1\" "
    "CreationTime=\"2026-20-11T08:00:00\" LastModificationTime=\"2026-21-11T08:30:00\" "
    "RecurrenceState=\"1\" RecurrencePatternID=\"3\" Owner=\"c1\" ModifiedBy=\"c2\" "
    "TargetType=\"1\">\r\n"
    "\t<Pattern PatternID=\"3\" StartTime=\"09:00:00\" DurationMinutes=\"60\" "
    "RecurrenceType=\"2\" RecurrenceOpt_Data1=\"1\" RecurrenceOpt_Data2=\"4\" "
    "PatternStartDate=\"2026-01-12\" PatternEndDate=\"00:00:00\" MasterEventID=\"12\">\r\n"
    "\t\t<Exception EventID=\"13\" StartTime=\"2026-10-12T14:00:00\" "
    "EndTime=\"2026-10-12T15:00:00\" Subject=\"Team &lt;weekly> moved\" "
    "CreationTime=\"2026-20-11T08:00:00\" LastModificationTime=\"2026-21-11T08:30:00\" "
    "RecurrenceState=\"3\" RecurrencePatternID=\"3\" "
    "RException_StartTimeOrig=\"2026-08-12T09:00:00\" "
    "RException_EndTimeOrig=\"2026-08-12T10:00:00\" Owner=\"c1\" ModifiedBy=\"c3\" "
    "Target=\"Sales\" TargetType=\"2\" />\r\n"
    "\t\t<Exception EventID=\"14\" StartTime=\"2026-15-12T09:00:00\" "
    "EndTime=\"2026-15-12T10:00:00\" CreationTime=\"2026-20-11T08:00:00\" "
    "LastModificationTime=\"2026-21-11T08:30:00\" RecurrenceState=\"3\" "
    "RecurrencePatternID=\"3\" RExceptionDeleted=\"1\" "
    "RException_StartTimeOrig=\"2026-15-12T09:00:00\" "
    "RException_EndTimeOrig=\"2026-15-12T10:00:00\" />\r\n"
    "\t</Pattern>\r\n"
    "</Event>\r\n";

TEST(CalendarEventTest, AHandWrittenRecurringDocumentReadsAndWritesBackToTheByte)
{
    std::uint32_t smallest = 0xFFFFFFFF;
    cal::CalEventPtr event = CreateEventFromXml(kMasterDocument, nullptr, &smallest);
    ASSERT_TRUE(event);
    EXPECT_EQ(smallest, 3u); // the pattern's id is the smallest read
    auto& master = static_cast<CalendarEvent&>(*event);
    EXPECT_EQ(master.subject, "Team <weekly> 100% & \"more\"");
    EXPECT_EQ(master.body, "Agenda:\r\n- sales");
    EXPECT_EQ(master.GetOwner(), "c1");
    EXPECT_EQ(master.GetModifiedBy(), "c2");
    EXPECT_EQ(master.GetTarget(), "");
    EXPECT_EQ(master.targetType, TargetAllUsers);
    ASSERT_TRUE(master.pattern);
    ASSERT_EQ(master.pattern->exceptions.size(), 2u);
    const auto& moved = static_cast<CalendarEvent&>(*master.pattern->exceptions[0]);
    EXPECT_EQ(moved.GetModifiedBy(), "c3");
    EXPECT_EQ(moved.GetTarget(), "Sales");
    EXPECT_EQ(moved.targetType, TargetGroup);
    EXPECT_TRUE(master.pattern->exceptions[1]->exceptionDeleted);

    EXPECT_EQ(WriteEventXml(*event), kMasterDocument);

    // Shown over December: the 1st, the moved one on the 10th, the 22nd and 29th.
    const auto shown =
        cal::ExpandEvent(event, cal::MakeTime(2026, 12, 1), cal::MakeTime(2027, 1, 1));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].event->subject, "Team <weekly> moved");
}

TEST(CalendarEventTest, AnOccurrenceWithTwoExceptionsShowsOnceAsTheFirst)
{
    // A second exception for the 8th, moved to the 11th, after the one moving it to the 10th.
    std::string document = kMasterDocument;
    const std::string second =
        "\t\t<Exception EventID=\"15\" StartTime=\"2026-11-12T16:00:00\" "
        "EndTime=\"2026-11-12T17:00:00\" Subject=\"Team again\" RecurrenceState=\"3\" "
        "RecurrencePatternID=\"3\" RException_StartTimeOrig=\"2026-08-12T09:00:00\" "
        "RException_EndTimeOrig=\"2026-08-12T10:00:00\" />\r\n";
    const std::size_t end = document.find("\t</Pattern>");
    ASSERT_NE(end, std::string::npos);
    document.insert(end, second);

    cal::CalEventPtr event = CreateEventFromXml(document, nullptr, nullptr);
    ASSERT_TRUE(event);
    const auto shown =
        cal::ExpandEvent(event, cal::MakeTime(2026, 12, 1), cal::MakeTime(2027, 1, 1));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].event->subject, "Team <weekly> moved");
    for (const auto& occurrence : shown)
        EXPECT_NE(occurrence.event->subject, "Team again");
    EXPECT_EQ(WriteEventXml(*event), kMasterDocument);
}

// Another program may leave out an exception's state, or write another: the element is an
// exception by where it stands, and which occurrence it replaces is kept to the byte.
TEST(CalendarEventTest, AnExceptionWithoutItsStateKeepsItsOriginalStart)
{
    const std::string moved = "EventID=\"13\"";
    const std::string deleted = "EventID=\"14\"";
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> edits; // element, new state text
    };
    const Case cases[] = {
        {"moved one without a state", {{moved, ""}}},
        {"deleted one without a state", {{deleted, ""}}},
        {"both without a state", {{moved, ""}, {deleted, ""}}},
        {"moved one with state 0", {{moved, "RecurrenceState=\"0\" "}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string document = kMasterDocument;
        for (const auto& [element, state] : c.edits) {
            const std::size_t at = document.find(element);
            ASSERT_NE(at, std::string::npos);
            const std::string written = "RecurrenceState=\"3\" ";
            const std::size_t stateAt = document.find(written, at);
            ASSERT_NE(stateAt, std::string::npos);
            document.replace(stateAt, written.size(), state);
        }
        cal::CalEventPtr event = CreateEventFromXml(document, nullptr, nullptr);
        ASSERT_TRUE(event);
        ASSERT_TRUE(event->pattern);
        ASSERT_EQ(event->pattern->exceptions.size(), 2u);
        EXPECT_EQ(event->pattern->exceptions[0]->exceptionStartOrig, cal::MakeTime(2026, 12, 8, 9));
        EXPECT_TRUE(event->pattern->exceptions[1]->exceptionDeleted);
        // The 8th shows once, moved to the 10th; the 15th not at all.
        const auto shown =
            cal::ExpandEvent(event, cal::MakeTime(2026, 12, 1), cal::MakeTime(2027, 1, 1));
        ASSERT_EQ(shown.size(), 4u);
        EXPECT_EQ(shown[1].event->subject, "Team <weekly> moved");
        EXPECT_EQ(WriteEventXml(*event), kMasterDocument);
    }
}

// Texts colleagues put into events (no project-wide table of hostile texts exists yet, so
// this file keeps its own): they travel in documents unchanged and never break them.
const char* const kHostileTexts[] = {
    "</Event><Event Subject=\"x\">",
    "<script>alert(1)</script>",
    "a\"b'c&amp;d",
    "%s%n%d",
    "\x01\x02 control",
    "line\r\nbreak\ttab",
    "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 utf-8",
    "]]><!--",
    "../../etc/passwd",
    "",
};

TEST(CalendarEventTest, HostileTextsTravelInDocumentsUnchanged)
{
    for (const char* text : kHostileTexts) {
        SCOPED_TRACE(text);
        CalendarEvent event(nullptr);
        event.subject = text;
        event.location = text;
        event.body = text;
        event.SetOwner(text);
        event.SetTarget(text);
        event.targetType = TargetGroup;
        const std::string document = WriteEventXml(event);
        auto read = CreateEventFromXml(document, nullptr, nullptr);
        ASSERT_TRUE(read);
        auto& back = static_cast<CalendarEvent&>(*read);
        // Control characters other than tab, CR and LF cannot stand in XML 1.0: they may be
        // dropped, but nothing else changes.
        if (std::string(text).find('\x01') == std::string::npos) {
            EXPECT_EQ(back.subject, text);
            EXPECT_EQ(back.body, text);
            EXPECT_EQ(back.GetTarget(), text);
        }
        EXPECT_EQ(back.targetType, TargetGroup);
        EXPECT_EQ(WriteEventXml(back), document);
    }
}

// kMasterDocument as a newer program writes it: attributes and child elements this program
// does not know on the event, its pattern and its moved exception, all holding value.
std::string WithUnknownParts(std::string value)
{
    auto document = cal::PropExchange::ForLoading(kMasterDocument, "Event");
    auto pattern = document->Section("Pattern");
    auto exceptions = pattern->Items("Exception");
    document->SwitchToStoring();
    document->Text("FutureFlag", value);
    auto note = document->Section("FutureNote");
    note->Text("Value", value);
    note->Section("Deeper")->Text("Value", value);
    pattern->SwitchToStoring();
    pattern->Text("FutureRule", value);
    pattern->Section("FutureRange")->Text("Value", value);
    exceptions[0]->SwitchToStoring();
    exceptions[0]->Text("FutureSeat", value);
    exceptions[0]->Section("FutureSeatMap")->Text("Value", value);
    return document->GetXml();
}

// The unknown parts a document holds, by where they stand (an exception by the start of the
// occurrence it replaces).
std::map<std::string, std::string> UnknownPartsOf(const std::string& xml)
{
    std::map<std::string, std::string> found;
    auto document = cal::PropExchange::ForLoading(xml, "Event");
    if (!document)
        return found;
    // Every element is asked for every level's names: parts that move to another element
    // count as wrong.
    auto collect = [&found](cal::PropExchange& element, const std::string& where) {
        for (const char* attribute : {"FutureFlag", "FutureRule", "FutureSeat"}) {
            std::string value;
            element.Text(attribute, value, "(absent)");
            if (value != "(absent)")
                found[where + " " + attribute] = value;
        }
        for (const char* child : {"FutureNote", "FutureRange", "FutureSeatMap"}) {
            if (!element.HasSection(child))
                continue;
            std::string value;
            auto section = element.Section(child);
            section->Text("Value", value);
            found[where + " " + child] = value;
            if (section->HasSection("Deeper")) {
                section->Section("Deeper")->Text("Value", value);
                found[where + " " + child + "/Deeper"] = value;
            }
        }
    };
    collect(*document, "Event");
    if (!document->HasSection("Pattern"))
        return found;
    auto pattern = document->Section("Pattern");
    collect(*pattern, "Pattern");
    for (auto& exception : pattern->Items("Exception")) {
        std::string original;
        exception->Text("RException_StartTimeOrig", original);
        collect(*exception, "Exception " + original);
    }
    return found;
}

// An operator edits a series a newer program wrote, in each way the calendar stores an edit:
// the document written for the edited event keeps every attribute and element this program
// does not know, with the values that came. Only an exception the edit takes away goes with
// its parts, and an exception the edit makes has none (not the series' own).
TEST(CalendarEventTest, WhatThisProgramDoesNotKnowOutlivesAnEdit)
{
    using Edit = std::function<bool(cal::MemoryDataProvider&, const cal::CalEventPtr& stored)>;
    // The occurrence the 1st of December 2026 shows (0, 9:00) or the moved one of the 10th (1).
    const auto shownOn = [](cal::MemoryDataProvider& provider, std::size_t index) {
        const auto shown =
            provider.RetrieveEvents(cal::MakeTime(2026, 12, 1), cal::MakeTime(2026, 12, 11));
        EXPECT_EQ(shown.size(), 2u);
        return shown.size() == 2u ? shown[index] : cal::Occurrence{};
    };
    const auto retitled = [](const cal::Occurrence& occurrence) {
        cal::CalEventPtr copy = occurrence.event->Clone();
        copy->subject = "Retitled";
        copy->startTime += 3600;
        copy->endTime += 3600;
        return copy;
    };
    const std::vector<std::string> all = {"Event FutureFlag",
                                          "Event FutureNote",
                                          "Event FutureNote/Deeper",
                                          "Pattern FutureRule",
                                          "Pattern FutureRange",
                                          "Exception 2026-08-12T09:00:00 FutureSeat",
                                          "Exception 2026-08-12T09:00:00 FutureSeatMap"};
    const struct
    {
        const char* name;
        Edit edit;
        std::vector<std::string> kept;
    } cases[] = {
        {"SeriesRetitled",
         [](cal::MemoryDataProvider& provider, const cal::CalEventPtr& stored) {
             cal::CalEventPtr copy = stored->Clone();
             copy->subject = "Retitled";
             return provider.ChangeEvent(copy);
         },
         all},
        {"OccurrenceMoved",
         [&](cal::MemoryDataProvider& provider, const cal::CalEventPtr&) {
             const cal::Occurrence shown = shownOn(provider, 0);
             return shown.event &&
                    cal::StoreEditedEvent(provider, retitled(shown), shown.event->startTime,
                                          shown.event->endTime);
         },
         all},
        {"OccurrenceDeleted",
         [&](cal::MemoryDataProvider& provider, const cal::CalEventPtr&) {
             const cal::Occurrence shown = shownOn(provider, 0);
             return shown.event && cal::DeleteShownEvent(provider, shown, false);
         },
         all},
        {"ExceptionMovedAgain",
         [&](cal::MemoryDataProvider& provider, const cal::CalEventPtr&) {
             const cal::Occurrence shown = shownOn(provider, 1);
             return shown.event &&
                    cal::StoreEditedEvent(provider, retitled(shown), shown.event->startTime,
                                          shown.event->endTime);
         },
         all},
        {"ExceptionDeleted",
         [&](cal::MemoryDataProvider& provider, const cal::CalEventPtr&) {
             const cal::Occurrence shown = shownOn(provider, 1);
             return shown.event && cal::DeleteShownEvent(provider, shown, false);
         },
         all},
        {"ExceptionsDropped",
         [](cal::MemoryDataProvider& provider, const cal::CalEventPtr& stored) {
             cal::CalEventPtr copy = stored->Clone();
             copy->pattern->exceptions.clear();
             return provider.ChangeEvent(copy);
         },
         {all.begin(), all.begin() + 5}},
        {"RecurrenceRemoved",
         [](cal::MemoryDataProvider& provider, const cal::CalEventPtr& stored) {
             cal::CalEventPtr copy = stored->Clone();
             copy->pattern.reset();
             copy->recurrenceState = cal::kNotRecurring;
             copy->recurrencePatternId = 0;
             return provider.ChangeEvent(copy);
         },
         {all.begin(), all.begin() + 3}},
    };
    for (const auto& c : cases) {
        for (const test::HostileText& row : test::HostileTexts()) {
            SCOPED_TRACE(std::string(c.name) + " " + row.name);
            const std::string colleagues = WithUnknownParts(row.text);
            const auto came = UnknownPartsOf(colleagues);
            ASSERT_EQ(came.size(), all.size());
            cal::MemoryDataProvider provider;
            cal::CalEventPtr read = CreateEventFromXml(colleagues, &provider, nullptr);
            ASSERT_TRUE(read);
            ASSERT_TRUE(provider.AddEvent(read));
            ASSERT_TRUE(c.edit(provider, read));

            const std::string written = WriteEventXml(*provider.GetEvent(12));
            std::map<std::string, std::string> expected;
            for (const std::string& where : c.kept)
                expected[where] = came.at(where);
            EXPECT_EQ(UnknownPartsOf(written), expected);
            // What this program knows has its new value beside them.
            auto back = CreateEventFromXml(written, nullptr, nullptr);
            ASSERT_TRUE(back);
            bool retitledSomewhere = back->subject == "Retitled";
            if (back->pattern) {
                for (const auto& exception : back->pattern->exceptions)
                    retitledSomewhere = retitledSomewhere || exception->subject == "Retitled";
            }
            EXPECT_EQ(retitledSomewhere, c.name == std::string("SeriesRetitled") ||
                                             c.name == std::string("OccurrenceMoved") ||
                                             c.name == std::string("ExceptionMovedAgain"));
        }
    }
}

TEST(CalendarEventTest, DocumentsThatCannotBecomeEvents)
{
    EXPECT_FALSE(CreateEventFromXml("", nullptr, nullptr));
    EXPECT_FALSE(CreateEventFromXml("<Event", nullptr, nullptr));
    EXPECT_FALSE(CreateEventFromXml("<Calendar/>", nullptr, nullptr));
    // A master without its pattern is not made at all.
    EXPECT_FALSE(CreateEventFromXml("<Event RecurrenceState=\"1\"/>", nullptr, nullptr));
    // Missing program properties read as empty and a personal event.
    auto plain = CreateEventFromXml("<Event Subject=\"x\"/>", nullptr, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(static_cast<CalendarEvent&>(*plain).GetOwner(), "");
    EXPECT_EQ(static_cast<CalendarEvent&>(*plain).targetType, TargetUser);
}

TEST(CalendarEventTest, SettingTheServersIdRewritesOnlyTheEventId)
{
    CalendarDataItem item;
    item.id = 0xFFFFFFFD;
    item.document = kMasterDocument;
    EXPECT_EQ(SetEventIdInXml(item, 40), 12u);
    EXPECT_EQ(item.id, 40u);
    std::string expected = kMasterDocument;
    expected.replace(expected.find("EventID=\"12\""), 12, "EventID=\"40\"");
    EXPECT_EQ(item.document, expected);

    CalendarDataItem broken;
    broken.document = "not xml";
    EXPECT_EQ(SetEventIdInXml(broken, 41), 0u);
    EXPECT_EQ(broken.document, "not xml");
    EXPECT_EQ(broken.id, 41u);
}

TEST(CalendarEventTest, CopyingKeepsOrLeavesTheProgramsProperties)
{
    CalendarEvent source(nullptr);
    source.SetOwner("c7");
    source.SetTarget("Sales");
    source.targetType = TargetGroup;
    source.subject = "copied";
    source.fromStore = true;
    CalendarEvent target(nullptr);
    target.CopyFrom(source);
    EXPECT_EQ(target.GetOwner(), "c7");
    EXPECT_EQ(target.targetType, TargetGroup);
    EXPECT_FALSE(target.fromStore);

    cal::CalEvent plain;
    plain.subject = "plain";
    target.CopyFrom(plain);
    EXPECT_EQ(target.subject, "plain");
    EXPECT_EQ(target.GetOwner(), "c7");
    EXPECT_EQ(target.targetType, TargetGroup);
}

TEST(CalendarEventTest, WhichCalendarsShowAnEvent)
{
    // The owner "c5": group "Sales", department "Support", no company.
    RizerodStore& rizerods = GetRizerodStore();
    rizerods.Clear();
    rizerods.ClearDictionary();
    rizerods.AddDictionaryRow("5", "group", "text", "$");
    rizerods.AddDictionaryRow("6", "department", "text", "$");
    rizerods.AddDictionaryRow("7", "company", "text", "$");
    Props properties;
    properties["5"] = "Sales";
    properties["6"] = "Support";
    ASSERT_TRUE(rizerods.InsertRizerod("c5", properties, true));

    struct Case
    {
        int targetType;
        const char* target;
        const char* creator;
        const char* setting; // the setting that decides; null: never shown
    };
    const Case cases[] = {
        {TargetUser, "c5", "c9", "CalendarShowMyEvents"},
        {TargetAllUsers, "", "c9", "CalendarShowPublicEvents"},
        {TargetGroup, "Sales", "c9", "CalendarShowGroupEvents"},
        {TargetDepartment, "Support", "c9", "CalendarShowDepartmentEvents"},
        // Both sides empty: a company event of an owner without a company.
        {TargetCompany, "", "c9", "CalendarShowCompanyEvents"},
        {TargetUser, "c8", "c5", "CalendarShowOtherEvents"}, // made for someone else
        {TargetGroup, "Support", "c9", nullptr},
        {TargetUser, "c8", "c9", nullptr},
    };
    const char* settings[] = {"CalendarShowMyEvents",      "CalendarShowPublicEvents",
                              "CalendarShowGroupEvents",   "CalendarShowDepartmentEvents",
                              "CalendarShowCompanyEvents", "CalendarShowOtherEvents"};
    for (const Case& c : cases) {
        CalendarDataItem item;
        item.targetType = c.targetType;
        item.target = c.target;
        item.owner = item.modifiedBy = c.creator;
        SCOPED_TRACE(std::to_string(c.targetType) + " " + c.target);
        for (const char* key : settings)
            GetSettings().SetAt(key, "1");
        EXPECT_EQ(IsEventVisible(item, "c5"), c.setting != nullptr);
        EXPECT_FALSE(IsEventVisible(item, ""));
        if (c.setting) {
            GetSettings().SetAt(c.setting, "0");
            EXPECT_FALSE(IsEventVisible(item, "c5"));
        }
    }
    for (const char* key : settings)
        GetSettings().SetAt(key, "1");
    rizerods.Clear();
    rizerods.ClearDictionary();
}

} // namespace
} // namespace vexlo
