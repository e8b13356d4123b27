/*
 * Follows a notification popup from being shown with a handler to freeing itself. An answer
 * reaches the handler's OnResult, then come OnClosed and the handler's destruction;
 * RecordingHandler writes these steps into the fixture's m_events, so a test compares their order
 * as one list. Closing goes on in the Qt event loop, so the tests run the loop until a condition
 * holds and do not expect the end at once. Open popups also share a screen corner and a list of
 * live popups, which the fixture clears after each test.
 */
#include "shell/ui/info_popup.h"

#include "server/session_context.h"
#include "tests/support/cut_texts.h"
#include "tests/support/event_counter.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/live_objects.h"
#include "tests/support/qt_app.h"
#include "tests/support/recording_sound_output.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// A handler that writes down what happens to it.
class RecordingHandler final : public PopupHandler
{
public:
    // Only a reference is kept, because the popup owns the handler and frees it at a time of its
    // own. The list must therefore outlive the popup.
    explicit RecordingHandler(std::vector<std::string>& events) : m_events(events) {}
    // This entry is how a test sees that the popup has let go of its handler.
    ~RecordingHandler() override { m_events.push_back("freed"); }
    void OnResult(int id) override { m_events.push_back("result " + std::to_string(id)); }
    void OnClosed() override { m_events.push_back("closed"); }

private:
    std::vector<std::string>& m_events;
};

class InfoPopupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        Preferences& settings = GetSessionContext().settings;
        m_savedSounds = settings.GetStringSetting("SoundEnabled");
        // Switched on whatever the session had, so a test that expects silence has to turn sounds
        // off itself.
        settings.SetAt("SoundEnabled", "1");
    }
    void TearDown() override
    {
        // Popups that a test left open are deleted while m_events still exists, because their
        // handlers write "freed" into it.
        for (InfoPopup* popup : InfoPopup::GetPopups())
            delete popup;
        GetSessionContext().settings.SetAt("SoundEnabled", m_savedSounds);
    }

    // All handlers write to the same list, so with several popups open their entries stand in the
    // order in which things happened.
    std::unique_ptr<RecordingHandler> Handler(int buttonSet = kPopupButtonsOk)
    {
        auto handler = std::make_unique<RecordingHandler>(m_events);
        handler->SetButtonSet(buttonSet);
        return handler;
    }

    static bool WaitGone(const InfoPopup* popup)
    {
        // IsAlive is static and is handed the pointer, so it can be asked after the popup has
        // freed itself, when a member call no longer could.
        return test::RunQtUntil([popup] { return !InfoPopup::IsAlive(popup); });
    }

    InfoPopups m_presenter;
    test::RecordingSoundOutput m_sounds;
    std::vector<std::string> m_events;
    std::string m_savedSounds;
};

TEST_F(InfoPopupTest, AButtonRunsTheResultThenClosedAndThePopupFreesItself)
{
    InfoPopup* popup = ShowInfoPopup(Handler(kPopupButtonsYesNo), "Really?", "Question");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetHandler()->GetPopup(), popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->size(), QSize(329, 110));
    EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(popup->geometry()));
    // Together with the area check this places the popup wholly in the lower right quarter of the
    // available screen.
    EXPECT_GT(popup->x(), area.center().x());
    EXPECT_GT(popup->y(), area.center().y());

    popup->GetButton(6)->click();
    // The result arrives during the click itself, but the closing does not: "closed" is added only
    // once the event loop runs.
    EXPECT_EQ(m_events, std::vector<std::string>{"result 6"});
    ASSERT_TRUE(test::RunQtUntil([&] { return m_events.size() >= 2; }));
    EXPECT_EQ(m_events, (std::vector<std::string>{"result 6", "closed"}));
    // After "closed" the popup is hidden but not yet freed, so it may still be used up to the wait
    // below.
    EXPECT_FALSE(popup->isVisible());
    ASSERT_TRUE(WaitGone(popup));
    EXPECT_EQ(m_events, (std::vector<std::string>{"result 6", "closed", "freed"}));
}

// An operator with a larger desktop font reads every button set's captions whole; the buttons
// stay inside the popup, below its text and apart from each other, and the popup keeps its
// size.
TEST_F(InfoPopupTest, EveryButtonSetShowsItsCaptionsWholeAtTheDesktopFontAndALargerOne)
{
    struct Row
    {
        int buttonSet;
        std::vector<int> ids;
    };
    const Row rows[] = {{kPopupButtonsOk, {1}},
                        {kPopupButtonsOkCancel, {1, 2}},
                        {kPopupButtonsYesNo, {6, 7}},
                        {kPopupButtonsShowClose, {1, 2}},
                        {kPopupButtonsAcceptClose, {1, 2}},
                        {kPopupButtonsOpenClose, {1, 2}}};
    // 0 keeps the desktop font. For 16 the larger font lasts as long as the optional, which ends
    // with this pass of the loop.
    for (const int pointSize : {0, 16}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(pointSize) + " pt, set " + std::to_string(row.buttonSet));
            InfoPopup* popup = ShowInfoPopup(Handler(row.buttonSet), "Really?", "Question");
            ASSERT_NE(popup, nullptr);
            QApplication::processEvents();
            for (const std::string& cut : test::CutTexts(*popup))
                ADD_FAILURE() << cut;
            EXPECT_EQ(popup->size(), QSize(329, 110));
            std::vector<QRect> taken;
            for (const int id : row.ids) {
                QAbstractButton* button = popup->GetButton(id);
                ASSERT_NE(button, nullptr) << id;
                EXPECT_TRUE(popup->rect().contains(button->geometry())) << id;
                EXPECT_GE(button->height(), button->fontMetrics().height()) << id;
                // 80 is the top of the button row, the same y as in the rectangles of the
                // ButtonSetCase table; the text has the space above it.
                EXPECT_GE(button->y(), 80) << id;
                // Comparing each button with the earlier ones covers every pair once.
                for (const QRect& other : taken)
                    EXPECT_FALSE(button->geometry().intersects(other)) << id;
                taken.push_back(button->geometry());
            }
            // Deleted outright instead of closed, so it is gone before the next popup is placed.
            delete popup;
        }
    }
}

TEST_F(InfoPopupTest, PopupsInTheCornerNeverCoverEachOther)
{
    std::vector<InfoPopup*> up;
    for (const char* text : {"first", "second", "third"})
        up.push_back(ShowInfoPopup(Handler(), text, "Notice"));
    ASSERT_EQ(up.size(), 3u);
    // QRect::bottom() is the last row inside the rectangle, so this means four free rows between
    // neighbours. If the lower popup starts at 600, the one above ends at 595 and rows 596 to 599
    // stay empty. The first popup is the lowest and later ones stack upwards.
    EXPECT_EQ(up[1]->geometry().bottom() + 4, up[0]->geometry().top() - 1);
    EXPECT_EQ(up[2]->geometry().bottom() + 4, up[1]->geometry().top() - 1);

    // The lowest one closes; the next popup takes its place, not the top one's.
    const QRect lowest = up[0]->geometry();
    // No event loop runs between this call and the next popup, so the place must become free when
    // closing starts, not when the popup is freed.
    up[0]->Close();
    InfoPopup* next = ShowInfoPopup(Handler(), "fourth", "Notice");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->geometry(), lowest);
    for (InfoPopup* other : {up[1], up[2]})
        EXPECT_FALSE(next->geometry().intersects(other->geometry()));
}

TEST_F(InfoPopupTest, PopupsGoBackAboveAWindowTheProgramRaisesButNotAboveAMenu)
{
    InfoPopup* popup = ShowInfoPopup(Handler(), "A visitor", "Queue");
    ASSERT_NE(popup, nullptr);
    // Qt sends this event to a widget that is raised, so the count tells how often the popup was
    // brought to the front.
    test::EventCounter raises(QEvent::ZOrderChange);
    popup->installEventFilter(&raises);
    // A fixed number of turns, because some of the checks expect no change and so have no
    // condition to wait for. Several turns also let work posted in one of them run in a later one.
    const auto settle = [] {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    };

    // An open menu has to stay above the popups, so neither showing nor raising it may bring a
    // popup forward.
    QWidget menu(nullptr, Qt::Popup);
    menu.show();
    menu.raise();
    settle();
    EXPECT_EQ(raises.count, 0);
    menu.hide();

    // QWidget's destroy() and create() are protected, so a subclass is needed to call them.
    struct RemadeWindow : QWidget
    {
        void Remake()
        {
            destroy();
            create();
        }
    } window;
    window.resize(300, 200);
    window.show();
    window.raise();
    settle();
    EXPECT_EQ(raises.count, 1); // once for the show and the raise together

    // Its native window made again (a browser page's first show does it) is on top anew.
    window.Remake();
    settle();
    EXPECT_EQ(raises.count, 2);

    popup->Close();
    window.raise();
    settle();
    EXPECT_EQ(raises.count, 2); // a closing popup holds no place and is left where it is
}

// The operator types in a window of the program while a question comes up. Wherever the
// platform sends the next keys, the end of a line or a space meant for the typing answers
// nothing: the question stays open for the operator's own click.
TEST_F(InfoPopupTest, KeysTypedWhileAQuestionComesUpAnswerNothing)
{
    QWidget window;
    auto* input = new QLineEdit(&window);
    window.resize(300, 100);
    window.show();
    window.activateWindow();
    input->setFocus();
    // Activation takes effect through the event loop. Without this wait the popups might come up
    // before the operator's field has the focus, and the test would not show the case it is about.
    ASSERT_TRUE(test::RunQtUntil([&] { return QApplication::focusWidget() == input; }));

    for (const int buttonSet :
         {kPopupButtonsOk, kPopupButtonsOkCancel, kPopupButtonsYesNo, kPopupButtonsShowClose,
          kPopupButtonsAcceptClose, kPopupButtonsOpenClose}) {
        SCOPED_TRACE(buttonSet);
        InfoPopup* popup = ShowInfoPopup(Handler(buttonSet), "Incoming call", "Call");
        ASSERT_NE(popup, nullptr);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        test::TypeStrayKeys(popup);
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_events.empty()); // no answer given
        EXPECT_TRUE(popup->IsOpen());
        delete popup;
        // Deleting the popup has added "freed", which would fail the check for an empty list with
        // the next button set. The focus then goes back to the input, so each set starts from the
        // same state.
        m_events.clear();
        window.activateWindow();
        input->setFocus();
    }
}

TEST_F(InfoPopupTest, TheCornerButtonReportsZero)
{
    InfoPopup* popup = ShowInfoPopup(Handler(kPopupButtonsShowClose), "text", "title");
    ASSERT_NE(popup, nullptr);
    // 0 is the corner close button, and its click counts as an answer: OnResult(0) runs before
    // OnClosed. A timeout or CloseInfoPopup records no result at all.
    popup->GetButton(0)->click();
    ASSERT_TRUE(WaitGone(popup));
    EXPECT_EQ(m_events, (std::vector<std::string>{"result 0", "closed", "freed"}));
}

// A handler whose answer opens a dialog: while the dialog's loop runs, the popup's buttons
// are still there to be clicked.
class ClickingAgainHandler final : public PopupHandler
{
public:
    explicit ClickingAgainHandler(std::vector<std::string>& events) : m_events(events) {}
    void OnResult(int id) override
    {
        m_events.push_back("result " + std::to_string(id));
        // Clicks Yes, No and the corner button from inside the first answer, the state that a
        // dialog's nested loop makes possible. An accepted click would enter OnResult again and
        // add another entry.
        for (int again : {6, 7, 0})
            GetPopup()->GetButton(again)->click();
    }

private:
    std::vector<std::string>& m_events;
};

TEST_F(InfoPopupTest, AButtonClickedWhileTheAnswerRunsIsNotASecondAnswer)
{
    // Yes on an offered file opens where to save it; a second Yes meanwhile would take the
    // same file twice, No would refuse what is being taken.
    auto handler = std::make_unique<ClickingAgainHandler>(m_events);
    handler->SetButtonSet(kPopupButtonsYesNo);
    InfoPopup* popup = ShowInfoPopup(std::move(handler), "a file", "Incoming file transfer");
    ASSERT_NE(popup, nullptr);
    popup->GetButton(6)->click();
    EXPECT_EQ(m_events, std::vector<std::string>{"result 6"});
    ASSERT_TRUE(WaitGone(popup));
    // This handler records neither closing nor freeing, so a further entry could only be a second
    // answer.
    EXPECT_EQ(m_events, std::vector<std::string>{"result 6"});
}

struct ButtonSetCase
{
    const char* name;
    int buttonSet;
    std::vector<int> ids;
    // Runs parallel to ids: texts[i] is the caption of the button ids[i].
    std::vector<QString> texts;
    // Place of the button ids[0] inside the popup; not looked at when the set has no buttons.
    QRect first;
};

void PrintTo(const ButtonSetCase& c, std::ostream* os)
{
    *os << c.name << " (set " << c.buttonSet << ")";
}

class InfoPopupButtonsTest : public InfoPopupTest,
                             public ::testing::WithParamInterface<ButtonSetCase>
{
};

TEST_P(InfoPopupButtonsTest, EachSetHasItsButtonsAtTheirPlaces)
{
    const ButtonSetCase& c = GetParam();
    InfoPopup* popup = ShowInfoPopup(Handler(c.buttonSet), "text", "title");
    ASSERT_NE(popup, nullptr);
    // Goes through the ids of all the sets and not just the expected ones, so a surplus button
    // fails the test as a missing one does.
    for (int id : {1, 2, 6, 7}) {
        const auto at = std::find(c.ids.begin(), c.ids.end(), id);
        QAbstractButton* button = popup->GetButton(id);
        if (at == c.ids.end()) {
            EXPECT_EQ(button, nullptr) << id;
            continue;
        }
        ASSERT_NE(button, nullptr) << id;
        // The position in ids selects the caption: for YesNo, id 7 is at index 1, so its text must
        // be "No".
        EXPECT_EQ(button->text(), c.texts[at - c.ids.begin()]);
    }
    if (!c.ids.empty()) {
        EXPECT_EQ(popup->GetButton(c.ids.front())->geometry(), c.first);
    }
    EXPECT_NE(popup->GetButton(0), nullptr) << "every popup has its close button";
}

// The sets are given as plain numbers, so a changed value of a kPopupButtons constant does not
// silently change what is tested. Set 5 gives a popup without answer buttons, with just the corner
// button.
INSTANTIATE_TEST_SUITE_P(
    Sets, InfoPopupButtonsTest,
    ::testing::Values(
        ButtonSetCase{"Ok", 0, {1}, {"OK"}, QRect(125, 80, 65, 20)},
        ButtonSetCase{"OkCancel", 1, {1, 2}, {"OK", "Cancel"}, QRect(100, 80, 50, 20)},
        ButtonSetCase{"YesNo", 4, {6, 7}, {"Yes", "No"}, QRect(110, 80, 40, 20)},
        ButtonSetCase{"ShowClose", 7, {1, 2}, {"Show", "Close"}, QRect(100, 80, 50, 20)},
        ButtonSetCase{"AcceptClose", 8, {1, 2}, {"Accept", "Close"}, QRect(100, 80, 50, 20)},
        ButtonSetCase{"OpenClose", 9, {1, 2}, {"Open", "Close"}, QRect(100, 80, 50, 20)},
        ButtonSetCase{"Other", 5, {}, {}, {}}),
    [](const ::testing::TestParamInfo<ButtonSetCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(InfoPopupTest, PlainTextIsNeverReadAsMarkup)
{
    InfoPopup* popup = ShowInfoPopup(Handler(), "<b>x</b> & <Run>y</Run>", "<i>Nick</i>");
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->IsBodyMarkup());
    EXPECT_EQ(popup->GetBodyText(), "<b>x</b> & <Run>y</Run>");
    EXPECT_EQ(popup->GetTitleText(), "<i>Nick</i>");
    // A QLabel left at its default format guesses from the text whether it is markup, and these
    // texts would pass for it. Each label therefore has to be set to plain text.
    for (QLabel* label : popup->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// A text longer than the popup's lines ends in an ellipsis above the buttons, whole in the
// popup's tip; one that fits is shown as it is, with no tip. With and without buttons.
TEST_F(InfoPopupTest, ALongTextEndsInAnEllipsisAboveTheButtonsAndIsWholeInTheTip)
{
    // U+2068 and U+2069 are Unicode's marks for isolating the direction of an inserted text. They
    // belong to the message, so GetBodyText must return them along with the rest.
    const std::string longText =
        "Operator \u2068Bob Colleague\u2069 sends you the file \u2068price list for the whole "
        "of December and "
        "January 2027, with the new prices of the winter offers and the shipping costs for "
        "every country (final, checked twice).txt\u2069. Do you want to receive it?";
    // Set 5 has no buttons, so GetButton(6) is null there and the check against the button's top
    // is skipped. The cast gives both entries of the list the same type.
    for (const int buttons : {int(kPopupButtonsYesNo), 5}) {
        InfoPopup* popup = ShowInfoPopup(Handler(buttons), longText, "Incoming file transfer");
        ASSERT_NE(popup, nullptr);
        auto* body = qobject_cast<QLabel*>(popup->GetBody());
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->text().endsWith(QChar(0x2026))) << body->text().toStdString();
        // The shortened text, wrapped at the label's width, needs no more height than the label
        // has, so no line is cut off at the bottom.
        EXPECT_LE(body->heightForWidth(body->width()), body->height());
        if (QAbstractButton* yes = popup->GetButton(6)) {
            EXPECT_LE(body->geometry().bottom(), yes->geometry().top());
        }
        // Only the label is shortened; the popup keeps the full message.
        EXPECT_EQ(popup->GetBodyText().toStdString(), longText);
        EXPECT_TRUE(popup->toolTip().contains(QStringLiteral("receive it?")));

        InfoPopup* shortOne = ShowInfoPopup(Handler(buttons), "Really?", "Question");
        ASSERT_NE(shortOne, nullptr);
        EXPECT_EQ(qobject_cast<QLabel*>(shortOne->GetBody())->text(), QStringLiteral("Really?"));
        EXPECT_TRUE(shortOne->toolTip().isEmpty());
    }
}

TEST_F(InfoPopupTest, ATimeShownClosesThePopupAndZeroKeepsIt)
{
    auto staying = Handler();
    InfoPopup* stays = ShowInfoPopup(std::move(staying), "stays", "0");
    auto leaving = std::make_unique<RecordingHandler>(m_events);
    leaving->SetTimeShown(200);
    InfoPopup* leaves = ShowInfoPopup(std::move(leaving), "leaves", "200");
    ASSERT_TRUE(WaitGone(leaves));
    EXPECT_TRUE(InfoPopup::IsAlive(stays));
    EXPECT_TRUE(stays->IsOpen());
    // A timeout closes without an answer, so no result comes first. The popup that stays was shown
    // earlier and has written nothing.
    EXPECT_EQ(m_events, (std::vector<std::string>{"closed", "freed"}));
}

TEST_F(InfoPopupTest, TheSoundRepeatsWhileThePopupIsOpen)
{
    auto handler = Handler();
    handler->SetSound("/snd/queue.wav", 1);
    InfoPopup* popup = ShowInfoPopup(std::move(handler), "text", "title");
    ASSERT_NE(popup, nullptr);
    // No event loop has run yet, so the first play belongs to the showing itself; the second one
    // below needs the loop.
    EXPECT_EQ(m_sounds.FileNames(), std::vector<std::string>{"/snd/queue.wav"}) << "at once";
    EXPECT_TRUE(popup->IsRepeatingSound());
    ASSERT_TRUE(test::RunQtUntil([&] { return m_sounds.Files().size() >= 2; }));
    // The play is neither looped nor synchronous: the repetition is a series of single plays,
    // which can end with the popup.
    EXPECT_EQ(m_sounds.Files().back(),
              (test::RecordingSoundOutput::Played{"/snd/queue.wav", false, false}));
    CloseInfoPopup(popup);
    ASSERT_TRUE(test::RunQtUntil([&] { return !popup->isVisible(); }));
    EXPECT_FALSE(popup->IsRepeatingSound());
}

TEST_F(InfoPopupTest, WithSoundsOffThePopupShowsSilently)
{
    // Has to come before the popup is shown, because the first play happens at that moment.
    GetSessionContext().settings.SetAt("SoundEnabled", "0");
    auto handler = Handler();
    handler->SetSound("/snd/queue.wav", 1);
    InfoPopup* popup = ShowInfoPopup(std::move(handler), "text", "title");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(m_sounds.Files().empty());
}

TEST_F(InfoPopupTest, ClosingAFreedPopupDoesNothing)
{
    InfoPopup* popup = ShowInfoPopup(Handler(), "text", "title");
    CloseInfoPopup(popup);
    ASSERT_TRUE(WaitGone(popup));
    // The pointer now refers to a freed popup, so the call must find out that it is gone without
    // using it.
    CloseInfoPopup(popup);
    EXPECT_EQ(m_events, (std::vector<std::string>{"closed", "freed"}));
    // Without a handler no popup is made, and the caller gets null.
    EXPECT_EQ(ShowInfoPopup(nullptr, "text", "title"), nullptr);
}

// Popups come and go all day: shown with every kind of outside text, some answered with a
// button, some closed from outside, some timing out by themselves. After the first rounds, a
// round leaves no popup, object, widget, open file or thread behind.
TEST_F(InfoPopupTest, PopupsShownAndDismissedAllDayLeaveNothingBehind)
{
    const auto round = [&] {
        std::vector<InfoPopup*> shown;
        // Each text adds three popups in a fixed order: one to be answered, one to be closed from
        // outside and one that times out. The loop below tells them apart by i % 3, so the order
        // of the push_back calls must match it.
        for (const test::HostileText& hostile : test::HostileTexts()) {
            auto answered = Handler(kPopupButtonsYesNo);
            answered->SetSound("/snd/queue.wav", 1);
            shown.push_back(ShowInfoPopup(std::move(answered), hostile.text, hostile.text));
            shown.push_back(ShowInfoPopup(Handler(), hostile.text, "closed"));
            auto leaving = Handler(kPopupButtonsOkCancel);
            // The shortest time used here, so these popups go by themselves; the loop below does
            // nothing for i % 3 == 2.
            leaving->SetTimeShown(1);
            shown.push_back(ShowInfoPopup(std::move(leaving), "leaves", hostile.text));
        }
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // A failed assertion in here leaves only the lambda; the ASSERT_NO_FATAL_FAILURE
            // around the rounds is what ends the test.
            ASSERT_NE(shown[i], nullptr) << i;
            if (i % 3 == 0)
                shown[i]->GetButton(6)->click();
            else if (i % 3 == 1)
                CloseInfoPopup(shown[i]);
        }
        for (const InfoPopup* popup : shown)
            ASSERT_TRUE(WaitGone(popup));
        ASSERT_TRUE(InfoPopup::GetPopups().empty());
        // Objects given to deleteLater() wait for this event. Sending it now frees them before the
        // round ends, so they are not counted as left behind.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_events.clear();
    };
    // Each round waits for its popups to be freed, a second after they faded.
    ASSERT_NO_FATAL_FAILURE(test::ExpectRoundsLeaveNothingBehind(round, 5));
}

} // namespace
