// The rows of the preferences pages: the value forms the window moves in and out (times,
// weekdays, lists, radio groups, passwords), the tips, and where the page stacks its rows.

#include "preferences/ui/preferences_control.h"

#include "preferences/ui/preferences_page.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// The call must take effect before main starts the tests, so it sits in a static initialiser; the
// value itself is not used.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// What typing the characters into the focused widget sends.
void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // Digits get their real key code, so '7' gives Key_0 + 7 = Key_7, and any other character
        // goes out as Key_A. A line edit inserts the event's text, not its key code, so letters
        // still arrive as written.
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void ClickLeft(QWidget* widget, QPoint at = {})
{
    // A null point stands for "the centre", which means that the corner (0, 0) cannot be clicked
    // through this helper.
    if (at.isNull())
        at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(widget->mapToGlobal(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The release names the left button as its cause but reports no button as held, since by then
    // none is down; the press above reports it in both places.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(widget->mapToGlobal(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void MoveMouse(QWidget* widget, QPoint at)
{
    // With no button held, Qt hands a move on only to a widget that has mouse tracking switched
    // on, so a page without it would not see this event.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// A page on a host window, created and shown, with the rows a test adds before.
class PageFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        m_host = std::make_unique<QWidget>();
        m_host->resize(600, 600);
        m_page = std::make_unique<PreferencesPage>(1, "Test", PreferencesPage::kApplicationGroup,
                                                   QIcon(), nullptr);
    }

    void TearDown() override
    {
        // CreateAt makes the page a child of the host. If the host went first, it would delete the
        // page as its child, and m_page would then delete it a second time.
        m_page.reset();
        m_host.reset();
    }

    // Call this after the rows are added and their options set. An ASSERT returns only from the
    // function it stands in, so a failure here is recorded but the calling test runs on.
    void Create()
    {
        ASSERT_TRUE(m_page->CreateAt(m_host.get(), 0, 0, true));
        m_host->show();
    }

    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<PreferencesPage> m_page;
};

// --- time fields ----------------------------------------------------------------------------

struct TimeCase
{
    const char* name;
    // True for hours and minutes, false for minutes and seconds. Both forms count sixty small
    // units to the large one, so "90" is 1 and 30 in either.
    bool hours;
    const char* stored;
    const char* shown;
    const char* saved;
};

void PrintTo(const TimeCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.stored << " -> \"" << c.shown << "\" -> " << c.saved << ")";
}

class TimeFieldTest : public PageFixture, public ::testing::WithParamInterface<TimeCase>
{
};

// Checks the row first and then the two conversion functions by themselves. The row hands back the
// stored text itself, so even "soon" survives, while parsing what is shown would give 0.
TEST_P(TimeFieldTest, ShowsTheDurationAndGivesItBack)
{
    const TimeCase& c = GetParam();
    auto* time = m_page->Add<PreferencesTime>("Time", 10, m_page.get());
    time->hours = c.hours;
    auto* checkEdit = m_page->Add<PreferencesCheckEdit>("Away after", 11, m_page.get());
    checkEdit->timeMode = true;
    Create();

    time->SetValue(c.stored);
    EXPECT_EQ(time->GetEdit()->displayText().toStdString(), c.shown);
    // Untouched, the value goes back as it came.
    EXPECT_EQ(time->GetValue(), c.stored);
    EXPECT_EQ(FormatDuration(c.stored, c.hours), c.shown);
    // Parsing needs no unit flag: "01 m : 30 s" is 1 * 60 + 30 = 90 and "01 h : 15 m" is 1 * 60 +
    // 15 = 75. At the upper end 35791394 * 60 + 7 is exactly 2147483647, the largest int.
    EXPECT_EQ(std::to_string(ParseDuration(c.shown)), c.saved);
    if (!c.hours) {
        // The away field of a check box row is always minutes and seconds.
        checkEdit->SetValue(c.stored);
        EXPECT_EQ(checkEdit->GetValue(), c.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Durations, TimeFieldTest,
    ::testing::Values(
        TimeCase{"FifteenMinutes", false, "900", "15 m : 00 s", "900"},
        TimeCase{"UnderAMinute", false, "59", "00 m : 59 s", "59"},
        TimeCase{"MinuteAndAHalf", false, "90", "01 m : 30 s", "90"},
        TimeCase{"NineInTheMorning", true, "540", "09 h : 00 m", "540"},
        TimeCase{"FourInTheAfternoon", true, "960", "16 h : 00 m", "960"},
        TimeCase{"HourAndAQuarter", true, "75", "01 h : 15 m", "75"},
        TimeCase{"NotANumber", false, "soon", "00 m : 00 s", "0"},
        TimeCase{"HundredMinutes", false, "6000", "100 m : 00 s", "6000"},
        TimeCase{"TwoHours", false, "7200", "120 m : 00 s", "7200"},
        TimeCase{"LargestNumber", false, "2147483647", "35791394 m : 07 s", "2147483647"},
        // Beyond an int it shows the largest, not a wrapped other number.
        TimeCase{"TenDigits", false, "9999999999", "35791394 m : 07 s", "2147483647"},
        TimeCase{"TwelveDigits", true, "999999999999", "35791394 h : 07 m", "2147483647"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageFixture, TimeFieldReadsWhatTheOperatorTyped)
{
    auto* time = m_page->Add<PreferencesTime>("Time", 10, m_page.get());
    Create();
    time->GetEdit()->setFocus();
    time->GetEdit()->selectAll();
    // Four digits fill both halves without the separator being typed: 01 and 30 make 1 * 60 + 30 =
    // 90.
    TypeText(time->GetEdit(), QStringLiteral("0130"));
    EXPECT_EQ(time->GetValue(), "90");
    // A field left half typed counts the digits that are there.
    time->GetEdit()->selectAll();
    // The lone digit counts as 2 minutes, not as the tens of 20, so the value is 2 * 60 = 120.
    TypeText(time->GetEdit(), QStringLiteral("2"));
    EXPECT_EQ(time->GetValue(), "120");
    // A field widened for a long duration reads every digit typed into it.
    time->SetValue("6000");
    time->GetEdit()->setFocus();
    time->GetEdit()->selectAll();
    // The field now shows "100 m : 00 s", with three digits for the minutes, so the five typed
    // digits split into 120 and 30: 120 * 60 + 30 = 7230.
    TypeText(time->GetEdit(), QStringLiteral("12030"));
    EXPECT_EQ(time->GetValue(), "7230");
}

// A check box text and whether its row sizes the box to that text. Long texts appear with the flag
// off too, because they must not be cut in either mode.
struct CheckEditCase
{
    const char* text;
    bool autoWidth;
};

void PrintTo(const CheckEditCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"' << (c.autoWidth ? " auto-width" : "");
}

class CheckEditWidthTest : public PageFixture, public ::testing::WithParamInterface<CheckEditCase>
{
};

TEST_P(CheckEditWidthTest, TheCheckBoxShowsItsWholeTextBeforeTheField)
{
    auto* row = m_page->Add<PreferencesCheckEdit>(GetParam().text, 11, m_page.get());
    row->timeMode = true;
    row->autoWidth = GetParam().autoWidth;
    Create();

    // The page is a child of the host and holds one row, so the search from the host can find just
    // this row's check box.
    const auto* box = m_host->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_GE(box->width(), box->sizeHint().width());
    // QRect::right() is x + width - 1, the last column inside the box, so the field may start at
    // right() + 1 at the earliest.
    EXPECT_GE(row->GetEdit()->x(), box->geometry().right() + 1);
    EXPECT_GE(row->GetEdit()->width(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CheckEditWidthTest,
    ::testing::Values(CheckEditCase{"Away after", true},
                      CheckEditCase{"Show 'Away' status when inactive for", true},
                      CheckEditCase{"W", true}, CheckEditCase{"Time spent on site:", false},
                      CheckEditCase{"Number of visited pages:", false},
                      CheckEditCase{"Liczba odwiedzonych stron witryny:", false}));

// Without autoWidth, texts that fit leave the fields at a common x, so rows below each other line
// up; only a text too long for that may push its own field to the right.
TEST_F(PageFixture, ShortCheckBoxTextsKeepTheirFieldsInOneColumn)
{
    auto* first = m_page->Add<PreferencesCheckEdit>("Time:", 11, m_page.get());
    auto* second = m_page->Add<PreferencesCheckEdit>("Pages:", 12, m_page.get());
    Create();
    EXPECT_EQ(first->GetEdit()->x(), second->GetEdit()->x());
}

// --- weekdays -------------------------------------------------------------------------------

struct WeekCase
{
    const char* name;
    const char* stored;
    const char* checked; // Sunday .. Saturday, by bit
    // Differs from the stored mask when no day is set: "0" comes back as "1", because Sunday is
    // checked in its place.
    const char* value;
};

void PrintTo(const WeekCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.stored << ")";
}

class WeekTest : public PageFixture, public ::testing::WithParamInterface<WeekCase>
{
};

TEST_P(WeekTest, ChecksTheDaysOfTheMask)
{
    const WeekCase& c = GetParam();
    auto* week = m_page->Add<PreferencesWeek>(m_page.get());
    Create();
    week->SetValue(c.stored);
    EXPECT_EQ(week->GetValue(), c.value);
    std::string checked;
    // Bit 0 is written first, so the string runs opposite to the usual binary notation. 62 = 2 + 4
    // + 8 + 16 + 32 sets bits 1 to 5 and gives "0111110"; 65 = 1 + 64 gives "1000001", Sunday and
    // Saturday.
    for (int bit = 0; bit < 7; ++bit)
        checked += week->GetDayBox(bit)->isChecked() ? '1' : '0';
    EXPECT_EQ(checked, c.checked);
}

INSTANTIATE_TEST_SUITE_P(Masks, WeekTest,
                         ::testing::Values(WeekCase{"MondayToFriday", "62", "0111110", "62"},
                                           WeekCase{"NoDayGivesSunday", "0", "1000000", "1"},
                                           WeekCase{"Weekend", "65", "1000001", "65"},
                                           WeekCase{"EveryDay", "127", "1111111", "127"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Walks the boxes in the order 1, 2, 3, 4, 5, 6, 0, comparing each with its right-hand neighbour;
// after Saturday, bit 6, the neighbour is Sunday, bit 0.
TEST_F(PageFixture, WeekBoxesRunMondayToSundayFromTheLeft)
{
    auto* week = m_page->Add<PreferencesWeek>(m_page.get());
    Create();
    // Sunday is bit 0 but the rightmost box.
    for (int bit = 1; bit < 7; ++bit)
        EXPECT_LT(week->GetDayBox(bit)->x(), week->GetDayBox(bit == 6 ? 0 : bit + 1)->x()) << bit;
    EXPECT_EQ(week->GetDayBox(1)->text(), QStringLiteral("Mon"));
    EXPECT_EQ(week->GetDayBox(0)->text(), QStringLiteral("Sun"));
}

// --- drop-down lists, radio groups, passwords --------------------------------------------------

TEST_F(PageFixture, ComboGainsMissingItemsAndSelectsUnlessAddOnly)
{
    auto* combo = m_page->Add<PreferencesCombo>("Day view", 10, m_page.get());
    Create();
    EXPECT_EQ(combo->GetValue(), "");
    // The second argument set to true asks for the item to be put into the list without being
    // chosen, which is how the options are supplied before the stored value.
    combo->SetValue("Day", true);
    combo->SetValue("Week", true);
    EXPECT_EQ(combo->GetList()->count(), 2);
    // Adding only leaves the selection where it was.
    combo->GetList()->setCurrentIndex(0);
    combo->SetValue("Month", true);
    EXPECT_EQ(combo->GetValue(), "Day");
    EXPECT_EQ(combo->GetList()->count(), 3);
    // An item already there (whatever its case) is selected, not added again.
    combo->SetValue("WEEK", false);
    EXPECT_EQ(combo->GetList()->count(), 3);
    // The value is the list's own spelling, "Week", not the "WEEK" that was asked for.
    EXPECT_EQ(combo->GetValue(), "Week");
    // A value the list lacks is added and also selected, so a stored choice outside the known
    // options is not lost.
    combo->SetValue("Year", false);
    EXPECT_EQ(combo->GetList()->count(), 4);
    EXPECT_EQ(combo->GetValue(), "Year");
}

TEST_F(PageFixture, RadioGroupTakesOptionValuesThenTheChoice)
{
    auto* radio = m_page->Add<PreferencesRadio>("Pick", 10, m_page.get(), 2);
    radio->AddOption("");
    radio->AddOption("");
    Create();
    // Calls with true hand the options their values in the order the options were added, so "a"
    // goes to the first and "b" to the second. Calls with false then check the option that holds
    // the given value.
    radio->SetValue("a", true);
    radio->SetValue("b", true);
    radio->SetValue("b", false);
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(radio->GetOptionValues().size(), 2u);
    EXPECT_EQ(radio->GetOptionValues()[0], "a");
    EXPECT_EQ(radio->GetOptionValues()[1], "b");
    EXPECT_EQ(radio->GetValue(), "b");
    radio->SetValue("a", false);
    EXPECT_EQ(radio->GetValue(), "a");
    // A value no option has checks none.
    radio->SetValue("c", false);
    EXPECT_EQ(radio->GetValue(), "");
}

TEST_F(PageFixture, PasswordPlaceholderStandsForTheStoredPasswordUntilTypedOver)
{
    auto* edit = m_page->Add<PreferencesEdit>("Password", 10, m_page.get());
    edit->password = true;
    Create();
    edit->GetEdit()->setText(QStringLiteral("typed"));
    // An empty stored password keeps what the field shows.
    edit->SetValue("");
    EXPECT_EQ(edit->GetEdit()->text(), QStringLiteral("typed"));
    edit->SetValue("s3cret");
    // The widget holds just the placeholder, while GetValue returns the real password kept by the
    // row. Reading the widget's text directly would therefore yield the placeholder.
    EXPECT_EQ(edit->GetEdit()->text().toStdString(), PreferencesEdit::kPasswordPlaceholder);
    EXPECT_EQ(edit->GetValue(), "s3cret");
    // Selecting all makes the first key replace the placeholder. From then on the row returns what
    // was typed and no longer the stored password.
    edit->GetEdit()->selectAll();
    TypeText(edit->GetEdit(), QStringLiteral("new-one"));
    EXPECT_EQ(edit->GetValue(), "new-one");
}

// A value longer than the operator may type (a plug-in's, the server's phone account) is
// shown whole and goes back whole when left as it is.
TEST_F(PageFixture, AStoredValueLongerThanTheFieldComesBackWhole)
{
    auto* edit = m_page->Add<PreferencesEdit>("Address", 10, m_page.get());
    auto* checkEdit = m_page->Add<PreferencesCheckEdit>("Pages", 11, m_page.get());
    Create();
    // Longer than 300 characters and ending in a two-byte UTF-8 letter, so both a cut at a length
    // limit and a broken conversion would show in the comparison.
    std::vector<std::string> values = {"https://example.com/?" + std::string(300, 'x') +
                                       "\xc3\xa9"};
    for (const test::HostileText& row : test::HostileTexts()) {
        // A line edit holds one line of Unicode text; invalid UTF-8 or line breaks could not come
        // back byte for byte, so those samples are left out.
        if (row.validUtf8 && row.singleLine)
            values.push_back(row.text);
    }
    for (PreferencesControl* row : std::initializer_list<PreferencesControl*>{edit, checkEdit}) {
        SCOPED_TRACE(row->GetText());
        for (const std::string& value : values) {
            row->SetValue(value);
            EXPECT_EQ(row->GetValue(), value) << value.substr(0, 40);
        }
        // A short value after the long ones shows that the row has let go of the earlier text and
        // does not return it again.
        row->SetValue("short");
        EXPECT_EQ(row->GetValue(), "short");
    }
}

TEST_F(PageFixture, DigitsOnlyEditRefusesLetters)
{
    auto* edit = m_page->Add<PreferencesEdit>("Max", 10, m_page.get());
    edit->digitsOnly = true;
    Create();
    edit->GetEdit()->setFocus();
    // The keys arrive one by one, so the "a" is refused by itself and the "2" after it is still
    // accepted, leaving "12".
    TypeText(edit->GetEdit(), QStringLiteral("1a2"));
    EXPECT_EQ(edit->GetValue(), "12");
}

// --- tips -----------------------------------------------------------------------------------

struct TipCase
{
    const char* name;
    const char* text;
    const char* label;
    const char* tip;
    // Kept apart from the tip text, since a text without a line feed gives an empty tip and must
    // also make ShowTip return false.
    bool hasTip;
};

void PrintTo(const TipCase& c, std::ostream* out)
{
    *out << c.name;
}

class TipTest : public PageFixture, public ::testing::WithParamInterface<TipCase>
{
};

// Tests the split by itself and then through a real check box row: the label becomes the box's
// text, and the rest appears as the tip's body under the label as its title.
TEST_P(TipTest, LabelAndTipComeFromTheText)
{
    const TipCase& c = GetParam();
    const ControlText split = SplitControlText(c.text);
    EXPECT_EQ(split.label, c.label);
    EXPECT_EQ(split.tip, c.tip);
    EXPECT_EQ(split.hasTip, c.hasTip);

    auto* box = m_page->Add<PreferencesCheckBox>(c.text, 10, m_page.get());
    Create();
    EXPECT_EQ(m_page->findChild<QCheckBox*>()->text().toStdString(), c.label);
    EXPECT_EQ(box->ShowTip(box->GetRect().center()), c.hasTip);
    if (c.hasTip) {
        EXPECT_EQ(box->GetTipTitle().toStdString(), c.label);
        EXPECT_EQ(box->GetTipBody().toStdString(), c.tip);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TipTest,
    ::testing::Values(
        TipCase{"LabelAndBody",
                "Enable sounds\nThis setting lets you turn on/off sound support in the "
                "application.",
                "Enable sounds",
                "This setting lets you turn on/off sound support in the application.", true},
        TipCase{"NoLineFeedNoTip", "Enable sounds", "Enable sounds", "", false},
        TipCase{"OnlyTheFirstFeedSplits", "A\nB\nC", "A", "B\nC", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The line feed alone does not bring a tip: this text would give a check box row one, but a
// drop-down list row shows none.
TEST_F(PageFixture, RowsWithoutTipsShowNone)
{
    auto* combo = m_page->Add<PreferencesCombo>("List\nwith a second line", 10, m_page.get());
    Create();
    EXPECT_FALSE(combo->ShowTip(combo->GetRect().center()));
}

TEST_F(PageFixture, OverlappingRowsShowTheEarlierRowsTip)
{
    auto* first = m_page->Add<PreferencesCheckBox>("First\nfirst tip", 10, m_page.get());
    auto* second = m_page->Add<PreferencesCheckBox>("Second\nsecond tip", 11, m_page.get());
    Create();
    // The second row moved onto the first one.
    second->Create(0, -second->GetRect().top());
    ASSERT_TRUE(first->GetRect().intersects(second->GetRect()));
    EXPECT_EQ(m_page->RowAt(first->GetRect().center()), first);
    // The move goes to the page and not to a row, so it is the page's own choice between the two
    // rows that is tested.
    MoveMouse(m_page.get(), first->GetRect().center() + QPoint(0, 2));
    EXPECT_EQ(first->GetTipBody(), QStringLiteral("first tip"));
    EXPECT_TRUE(second->GetTipBody().isEmpty());
}

// --- stacking -------------------------------------------------------------------------------

TEST_F(PageFixture, RowsStackFromTheTopAndThePageGrowsWithThem)
{
    auto* title = m_page->Add<PreferencesTitle>("Title", 1, true, m_page.get());
    auto* section = m_page->Add<PreferencesTitle>("Section", 2, false, m_page.get());
    auto* radio = m_page->Add<PreferencesRadio>("Radio", 3, m_page.get(), 3);
    // A null control is accepted and takes no room: the height below counts four rows.
    m_page->AddControl(nullptr);
    auto* separator = m_page->Add<PreferencesSeparator>(m_page.get());
    // Title 24, section 30, radio group 16 for each of its 3 options plus 28 = 76, and separator
    // 10 make 140. The page knows this size before its windows are created.
    EXPECT_EQ(m_page->GetPageRect().height(), 24 + 30 + (16 * 3 + 28) + 10);
    EXPECT_EQ(m_page->GetPageRect().width(), PreferencesControl::kRowWidth);
    Create();
    EXPECT_EQ(title->GetRect().top(), 0);
    EXPECT_EQ(section->GetRect().top(), 24);
    EXPECT_EQ(radio->GetRect().top(), 54);
    // Each top is the sum of the heights above it: 24 + 30 = 54 for the radio group, and 54 + 76 =
    // 130 here.
    EXPECT_EQ(separator->GetRect().top(), 54 + 76);
    EXPECT_EQ(m_page->FindControl(3), radio);
    EXPECT_EQ(m_page->FindControl(99), nullptr);
}

TEST_F(PageFixture, ControlsMadeDisabledStayDisabled)
{
    auto* edit = m_page->Add<PreferencesEdit>("Domain", 10, m_page.get());
    // The flag is set while the row has no window yet, and creating the row has to carry it over
    // to the widget.
    edit->enabled = false;
    auto* box = m_page->Add<PreferencesCheckBox>("On", 11, m_page.get());
    box->enabled = false;
    Create();
    EXPECT_FALSE(edit->GetEdit()->isEnabled());
    EXPECT_FALSE(m_page->findChild<QCheckBox*>()->isEnabled());
}

// A link text as given and as shown. One "&" marks an access key and is dropped, while "&&" stands
// for a single visible "&".
struct LinkTextCase
{
    const char* given;
    const char* shown;
};

void PrintTo(const LinkTextCase& c, std::ostream* out)
{
    *out << '"' << c.given << "\" -> \"" << c.shown << '"';
}

class LinkTextTest : public PageFixture, public ::testing::WithParamInterface<LinkTextCase>
{
};

TEST_P(LinkTextTest, ALinkShowsItsTextWithoutAccessKeyMarkers)
{
    auto* link = m_page->Add<PreferencesLink>(GetParam().given, 10, m_page.get());
    Create();
    EXPECT_EQ(link->GetLink().text().toStdString(), GetParam().shown);
}

// In "&&&Save" the first two signs make one "&" and the third is dropped as a marker, giving
// "&Save". A sign at the very end is dropped too. The last case shows that tags and entities are
// plain text here: "&amp;" just loses its "&".
INSTANTIATE_TEST_SUITE_P(
    Texts, LinkTextTest,
    ::testing::Values(LinkTextCase{"&Dictionaries", "Dictionaries"},
                      LinkTextCase{"Manage blocked contacts", "Manage blocked contacts"},
                      LinkTextCase{"Terms && Conditions", "Terms & Conditions"},
                      LinkTextCase{"&&&Save", "&Save"}, LinkTextCase{"Ends with &", "Ends with "},
                      LinkTextCase{"<b>&amp;</b>", "<b>amp;</b>"}));

TEST_F(PageFixture, LinkAndButtonsCallTheirCallbacks)
{
    int linkClicks = 0;
    int buttonClicks = 0;
    auto* link = m_page->Add<PreferencesLink>("Manage", 10, m_page.get());
    // A link row takes its callback through the link it owns, whereas a button gets its own
    // together with its caption in AddButton.
    link->GetLink().callback = [&linkClicks](ServiceLink&) { ++linkClicks; };
    auto* buttons = m_page->Add<PreferencesButtons>(m_page.get());
    buttons->AddButton("Connect", [&buttonClicks](ServiceButton&) { ++buttonClicks; });
    Create();
    // A press and a release at the centre of the widget, which together must count as exactly one
    // click.
    ClickLeft(&link->GetLink());
    ASSERT_EQ(buttons->GetButtons().size(), 1u);
    ClickLeft(buttons->GetButtons()[0]);
    EXPECT_EQ(linkClicks, 1);
    EXPECT_EQ(buttonClicks, 1);
}

// The row's buttons (Connect and Disconnect on the phone page) take their captions from the
// language: however long one is, every button stays whole on the row, clear of the others,
// for the operator to press.
TEST_F(PageFixture, EveryButtonOfARowStaysOnTheRowWithAnyCaption)
{
    for (const test::HostileText& hostile : test::HostileTexts()) {
        // The long caption is tried in both places, since the first button can push the second one
        // off the row and the second can run over the edge by itself.
        for (const bool first : {true, false}) {
            SCOPED_TRACE(std::string(hostile.name) + (first ? ", first" : ", second"));
            // Each round needs a page of its own, as rows are added before Create. Assigning to
            // m_page deletes the previous page, which also takes it off the host, so the host can
            // be used again.
            m_page = std::make_unique<PreferencesPage>(
                1, "Test", PreferencesPage::kApplicationGroup, QIcon(), nullptr);
            auto* buttons = m_page->Add<PreferencesButtons>(m_page.get());
            buttons->AddButton(first ? hostile.text : "Connect", {});
            buttons->AddButton(first ? "Disconnect" : hostile.text, {});
            Create();
            const std::vector<ServiceButton*>& made = buttons->GetButtons();
            ASSERT_EQ(made.size(), 2u);
            for (const ServiceButton* button : made) {
                EXPECT_GE(button->x(), 0);
                EXPECT_LE(button->geometry().right(), PreferencesControl::kRowWidth);
                // Geometry is relative to the parent, so the button is checked against whatever
                // widget holds it; a button reaching beyond that widget would be clipped and
                // partly out of reach.
                EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry()));
            }
            // Two buttons can each lie within the row and still cover one another, so the overlap
            // needs a check of its own.
            EXPECT_FALSE(made[0]->geometry().intersects(made[1]->geometry()));
        }
    }
}

} // namespace
