// The notification settings dialog, offscreen: its rules as tables over a sounds folder
// holding some of the program's sounds.

#include "preferences/ui/notification_dlg.h"

#include "core/popup_handler.h"
#include "core/texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/shown_captions.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <climits>
#include <filesystem>
#include <functional>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;
namespace fs = std::filesystem;

namespace {

// Opens the notification settings dialog on a stored event setting, works its check boxes, edits
// and sound list, and compares the setting read back after OK with what was expected. The fixture
// puts a temporary sounds folder and a recording sound output behind the dialog through the
// preferences host, so the host must be in place before a dialog is opened. Message boxes and
// popups go to recorders that single tests install and take out again. The constant here is needed
// for its initialiser's side effect, which runs at start-up, ahead of the tests.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// Keeps each popup as "title|text" and opens nothing. The handler comes in by value and dies with
// the call, and the null return means the code under test has to manage without a popup object.
class Presenter final : public InfoPopupPresenter
{
public:
    InfoPopup* ShowInfoPopup(std::unique_ptr<PopupHandler>, const std::string& text,
                             const std::string& title) override
    {
        shown.push_back(title + "|" + text);
        return nullptr;
    }
    void CloseInfoPopup(InfoPopup*) override {}
    std::vector<std::string> shown;
};

// Owns the one dialog most tests work on, along with the folder and the flags its host callback
// uses. The helpers reach the dialog through m_dialog, so Open has to come before them.
class NotificationDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        // The sub-folder "other" holds files that lie outside the offered sounds, for the tests on
        // browsing and on stored paths from elsewhere.
        m_folder = m_dir.path();
        fs::create_directories(m_folder / "other");
        // Not every default sound is there: "new visitor.wav" and "dial.wav" are missing.
        for (const char* name : {"ring.wav", "calling.wav", "incoming message.wav",
                                 "incoming chat.wav", "chat transfer.wav", "incoming file.wav"})
            Touch(m_folder / name);
        PreferencesPagesHost host;
        host.soundsFolder = m_folder.string();
        // The callback reads m_outputPlays when a sound is played, not when the host is set, so a
        // test can make the output fail after SetUp has run. The path is recorded in either case.
        host.playSound = [this](const std::string& path) {
            m_played.push_back(path);
            return m_outputPlays;
        };
        SetPreferencesPagesHost(host);
    }

    void TearDown() override
    {
        // The dialog goes first, while its host is still in place. The empty host then replaces
        // the callback, which holds a pointer to this fixture and must not be called once the
        // fixture is gone.
        m_dialog.reset();
        SetPreferencesPagesHost({});
    }

    // The start of a WAVE file: the RIFF header of the WAVE form.
    static void Touch(const fs::path& path)
    {
        // The length is given because the literal holds zero bytes: without it the string would
        // end after "RIFF" and one more byte. Four letters, four size bytes and the eight of
        // "WAVEfmt " make 16.
        std::ofstream(path, std::ios::binary) << std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
    }

    // The returned reference holds until the next Open or TearDown, since a second call replaces
    // the dialog and destroys the earlier one. Tests use this to start afresh within a loop.
    NotificationDlg& Open(const std::string& event, const EventNotifyInfo& info)
    {
        m_dialog = std::make_unique<NotificationDlg>(event, "Caption", info);
        return *m_dialog;
    }
    // The cast gives null when the id is absent or belongs to another kind of widget. Callers use
    // the result unchecked, so a changed id shows up as a crash here rather than as a failed
    // expectation.
    QCheckBox* Box(int id) const { return qobject_cast<QCheckBox*>(m_dialog->GetDlgItem(id)); }
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(m_dialog->GetDlgItem(id)); }
    QComboBox* List() const
    {
        return qobject_cast<QComboBox*>(m_dialog->GetDlgItem(NotificationDlg::kSoundListId));
    }
    // Toggles the box as a user's click would, running the handlers tied to it. Qt ignores click()
    // on a disabled button, so the box has to be enabled at that point.
    void Click(int id) const { Box(id)->click(); }
    // Setting the index from code does not send the combo box's activated signal, so the selection
    // handler is called by hand after it. The index must be set first, as the handler works on the
    // current entry.
    void Choose(int index) const
    {
        List()->setCurrentIndex(index);
        m_dialog->OnSoundSelChange();
    }
    // OnOK has to run before GetResult, which copies out what was accepted. The dialog object
    // stays alive afterwards, so a test can change more fields and call this again.
    EventNotifyInfo Ok() const
    {
        m_dialog->OnOK();
        EventNotifyInfo result;
        m_dialog->GetResult(result);
        return result;
    }
    std::string Sound(const char* name) const { return (m_folder / name).string(); }

    vexlo::test::TempDir m_dir;
    fs::path m_folder;
    std::vector<std::string> m_played;
    bool m_outputPlays = true;
    std::unique_ptr<NotificationDlg> m_dialog;
};

TEST_F(NotificationDlgTest, ListOffersTheSoundsThatExistInDefaultOrder)
{
    Open("IncomingChat", {});
    std::vector<std::string> entries;
    for (int i = 0; i < List()->count(); ++i)
        entries.push_back(List()->itemText(i).toStdString());
    // Other tests count on these positions: index 0 is the entry for no sound and index 1 is
    // "ring.wav". A default whose file is missing leaves no gap, and files in the "other"
    // sub-folder do not appear.
    EXPECT_EQ(entries, (std::vector<std::string>{"-- No sound --", "ring.wav", "calling.wav",
                                                 "incoming message.wav", "incoming chat.wav",
                                                 "chat transfer.wav", "incoming file.wav"}));
}

// An event and whether its popup is forced: the box is then ticked and locked, whatever the stored
// setting says.
struct MandatoryCase
{
    const char* event;
    bool mandatory;
};
// GoogleTest finds this overload by argument type and prints the event name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const MandatoryCase& c, std::ostream* os)
{
    *os << c.event;
}

class MandatoryPopupTest : public NotificationDlgTest,
                           public ::testing::WithParamInterface<MandatoryCase>
{
};

TEST_P(MandatoryPopupTest, PopupIsForcedOnlyForCallsTransfersAndFiles)
{
    const MandatoryCase& c = GetParam();
    // The fields are name, enabled, show popup, hide seconds, sound path and repeat seconds. Popup
    // off with 7 hide seconds is stored on purpose, so that a forced event has to override both
    // values.
    EventNotifyInfo stored{c.event, true, false, 7, {}, 0};
    Open(c.event, stored);
    EXPECT_EQ(Box(NotificationDlg::kShowWindowId)->isChecked(), c.mandatory);
    EXPECT_EQ(Box(NotificationDlg::kShowWindowId)->isEnabled(), !c.mandatory);
    EXPECT_EQ(Box(NotificationDlg::kHideAfterId)->isEnabled(), false); // popup off or forced
    EXPECT_EQ(m_dialog->GetDlgItem(NotificationDlg::kExampleId)->isEnabled(), !c.mandatory);
    const EventNotifyInfo result = Ok();
    EXPECT_EQ(result.showPopup, c.mandatory);
    // A forced popup does not hide by itself, so the stored 7 becomes 0. For other events the 7
    // survives OK even though the popup is off and "Hide after" is disabled: a greyed field keeps
    // its value.
    EXPECT_EQ(result.hideTimer, c.mandatory ? 0 : 7);
    EXPECT_EQ(result.name, c.event);
    EXPECT_TRUE(result.enabled);
}

// "SomethingElse" stands for an event the dialog has no rule for, which is treated as not forced.
// The event doubles as the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Events, MandatoryPopupTest,
    ::testing::Values(MandatoryCase{"IncomingCall", true}, MandatoryCase{"VisitorTransfer", true},
                      MandatoryCase{"CallTransfer", true}, MandatoryCase{"FileTransfer", true},
                      MandatoryCase{"IncomingChat", false}, MandatoryCase{"Dial", false},
                      MandatoryCase{"SomethingElse", false}),
    [](const auto& info) { return std::string(info.param.event); });

TEST_F(NotificationDlgTest, RepeatingTicksThePopup)
{
    // Starts with a sound but with the popup off and no repeat time, the one state in which
    // ticking "Repeat" has to change another box.
    Open("IncomingChat", {"IncomingChat", true, false, 0, Sound("incoming chat.wav"), 0});
    ASSERT_FALSE(Box(NotificationDlg::kShowWindowId)->isChecked());
    EXPECT_FALSE(Edit(NotificationDlg::kRepeatEditId)->isEnabled());
    Click(NotificationDlg::kRepeatId);
    // A repeating sound needs the popup, so ticking "Repeat" turns it on. That in turn frees "Hide
    // after", which is disabled while the popup is off.
    EXPECT_TRUE(Box(NotificationDlg::kShowWindowId)->isChecked());
    EXPECT_TRUE(Box(NotificationDlg::kHideAfterId)->isEnabled());
    EXPECT_TRUE(Edit(NotificationDlg::kRepeatEditId)->isEnabled());
    Edit(NotificationDlg::kRepeatEditId)->setText("15");
    const EventNotifyInfo result = Ok();
    EXPECT_TRUE(result.showPopup);
    EXPECT_EQ(result.repeatTimer, 15);
    EXPECT_EQ(result.soundPath, Sound("incoming chat.wav"));
}

struct PlayCase
{
    const char* name;
    const char* event;
    const char* expected; // the entry that ticking "Play" selects
};
void PrintTo(const PlayCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlayPicksSoundTest : public NotificationDlgTest,
                           public ::testing::WithParamInterface<PlayCase>
{
};

// With no stored sound, "Play" starts unticked and the list is disabled at index 0. Ticking it
// takes the event's own default if that file exists, or else falls back to "ring.wav": "Dial" does
// so because "dial.wav" is missing, "Whatever" because it has no default.
TEST_P(PlayPicksSoundTest, TickingPlayWithoutSoundPicksOne)
{
    const PlayCase& c = GetParam();
    Open(c.event, {c.event, true, true, 0, {}, 0});
    ASSERT_EQ(List()->currentIndex(), 0);
    EXPECT_FALSE(List()->isEnabled());
    Click(NotificationDlg::kPlayId);
    EXPECT_EQ(List()->currentText().toStdString(), c.expected);
    EXPECT_TRUE(List()->isEnabled());
    // The list shows bare file names, but the setting stores the full path.
    EXPECT_EQ(Ok().soundPath, Sound(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Events, PlayPicksSoundTest,
                         ::testing::Values(PlayCase{"OwnDefault", "IncomingMessage",
                                                    "incoming message.wav"},
                                           PlayCase{"OwnDefaultMissing", "Dial", "ring.wav"},
                                           PlayCase{"UnknownEvent", "Whatever", "ring.wav"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationDlgTest, NoSoundUnticksPlayAndPlayAgainPicksTheDefault)
{
    Open("IncomingChat", {"IncomingChat", true, true, 0, Sound("ring.wav"), 0});
    ASSERT_TRUE(Box(NotificationDlg::kPlayId)->isChecked());
    ASSERT_EQ(List()->currentText(), "ring.wav");
    // Picking the empty entry is the same as turning "Play" off: the box is unticked, the list is
    // disabled and an empty path is saved.
    Choose(0);
    EXPECT_FALSE(Box(NotificationDlg::kPlayId)->isChecked());
    EXPECT_FALSE(List()->isEnabled());
    EXPECT_EQ(Ok().soundPath, "");
    // Ticking "Play" again goes to the event's default, "incoming chat.wav", and not back to the
    // "ring.wav" that was selected before.
    Click(NotificationDlg::kPlayId);
    EXPECT_EQ(List()->currentText(), "incoming chat.wav");
    // Choosing a sound while "Play" is off ticks it.
    Click(NotificationDlg::kPlayId);
    Choose(1);
    EXPECT_TRUE(Box(NotificationDlg::kPlayId)->isChecked());
    EXPECT_EQ(Ok().soundPath, Sound("ring.wav"));
}

TEST_F(NotificationDlgTest, BrowsingToAListedNameKeepsTheOldPath)
{
    Open("IncomingChat", {"IncomingChat", true, true, 0, Sound("ring.wav"), 0});
    const std::string other = (m_folder / "other" / "ring.wav").string();
    Touch(other);
    const int entries = List()->count();
    // This file exists too, under a name already listed. The dialog keeps its sounds in a map from
    // bare name to full path, so two files of one name cannot both be offered, and the first one
    // stays.
    m_dialog->AddSoundFile(other);
    EXPECT_EQ(List()->count(), entries);
    EXPECT_EQ(m_dialog->GetSoundMap().at("ring.wav"), Sound("ring.wav"));

    const std::string fresh = (m_folder / "other" / "chime.wav").string();
    Touch(fresh);
    m_dialog->AddSoundFile(fresh);
    // A name not yet listed gets its own entry, which is selected at once, and OK saves the path
    // in the other folder.
    EXPECT_EQ(List()->count(), entries + 1);
    EXPECT_EQ(List()->currentText(), "chime.wav");
    EXPECT_EQ(Ok().soundPath, fresh);
}

// A sign-in started elsewhere closes the preferences, and this dialog over them, while
// "Browse" asks for a sound: the file dialog goes with them and ends as cancelled.
TEST_F(NotificationDlgTest, ABrowseDialogWhoseWindowClosesEndsAsCancelled)
{
    const std::string fresh = (m_folder / "other" / "chime.wav").string();
    Touch(fresh);
    // The dialog is a child of this window and is deleted with it, so it is held by a QPointer and
    // not by m_dialog, which would delete it a second time. The QPointer turns null when the
    // dialog goes.
    auto* preferences = new QWidget;
    const QPointer<NotificationDlg> dialog =
        new NotificationDlg("IncomingChat", "Caption",
                            {"IncomingChat", true, true, 0, Sound("ring.wav"), 0}, preferences);
    bool opened = false;
    QTimer watch;
    // OnBrowse does not return while the file dialog is open, so the closing has to happen from a
    // timer served by that dialog's event loop. Ticks that come before the file dialog is up find
    // no such modal widget and simply wait for the next one.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!files)
            return;
        opened = true;
        // Stopped before the delete, so no later tick can reach the preferences pointer again. A
        // real file is selected first, so a dialog wrongly taken as accepted would have a path to
        // hand over.
        watch.stop();
        files->selectFile(QString::fromStdString(fresh));
        delete preferences;
    });
    watch.start(5);
    // By the time the file dialog ends, the object this was called on has been destroyed. OnBrowse
    // must therefore return without touching its own members or widgets.
    dialog->OnBrowse();
    watch.stop();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(NotificationDlgTest, StoredSoundFromElsewhereIsListedAndKept)
{
    const std::string own = (m_folder / "other" / "bell.wav").string();
    Touch(own);
    // A stored path outside the sounds folder gets an entry of its own as long as the file exists,
    // so opening the dialog and pressing OK does not lose the user's sound.
    Open("IncomingChat", {"IncomingChat", true, true, 0, own, 0});
    EXPECT_TRUE(Box(NotificationDlg::kPlayId)->isChecked());
    EXPECT_EQ(List()->currentText(), "bell.wav");
    EXPECT_EQ(Ok().soundPath, own);
}

TEST_F(NotificationDlgTest, GoneSoundLoadsUntickedAndSavesEmpty)
{
    // A stored path whose file no longer exists is dropped on loading, so pressing OK without a
    // change replaces it with an empty one.
    Open("IncomingChat", {"IncomingChat", true, true, 0, (m_folder / "gone.wav").string(), 0});
    EXPECT_FALSE(Box(NotificationDlg::kPlayId)->isChecked());
    EXPECT_EQ(List()->currentIndex(), 0);
    EXPECT_EQ(Ok().soundPath, "");
}

struct NumberCase
{
    const char* name;
    const char* hide;
    const char* repeat;
    int hideSaved;
    int repeatSaved;
};
void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class NumberFieldsTest : public NotificationDlgTest,
                         public ::testing::WithParamInterface<NumberCase>
{
};

TEST_P(NumberFieldsTest, TickedFieldsSaveTheirLeadingNumber)
{
    const NumberCase& c = GetParam();
    // Times above zero load as ticked boxes with the number in the edit, which leaves both fields
    // ready to be overwritten by the case.
    Open("IncomingChat", {"IncomingChat", true, true, 5, Sound("ring.wav"), 9});
    ASSERT_TRUE(Box(NotificationDlg::kHideAfterId)->isChecked());
    ASSERT_EQ(Edit(NotificationDlg::kHideEditId)->text(), "5");
    ASSERT_EQ(Edit(NotificationDlg::kRepeatEditId)->text(), "9");
    Edit(NotificationDlg::kHideEditId)->setText(c.hide);
    Edit(NotificationDlg::kRepeatEditId)->setText(c.repeat);
    const EventNotifyInfo result = Ok();
    EXPECT_EQ(result.hideTimer, c.hideSaved);
    EXPECT_EQ(result.repeatTimer, c.repeatSaved);
}

// An empty field saves 0 and leading zeros do not matter, so "007" gives 7. With a 32-bit int,
// 2147483648 is the first value that no longer fits, which tests the limit itself, while the other
// entry lies far beyond it.
INSTANTIATE_TEST_SUITE_P(Fields, NumberFieldsTest,
                         ::testing::Values(NumberCase{"Empty", "", "", 0, 0},
                                           NumberCase{"Numbers", "30", "120", 30, 120},
                                           NumberCase{"Zero", "0", "007", 0, 7},
                                           // Past what an int holds: the longest time, not
                                           // a number that wrapped round to a negative one.
                                           NumberCase{"PastTheLargest", "99999999999", "2147483648",
                                                      INT_MAX, INT_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationDlgTest, CaptionsComeInTheLoadedLanguage)
{
    // The dialog is built inside the callback, so each call reads the captions of a new dialog
    // made under the language loaded at that moment. The table pairs string ids with their English
    // captions.
    vexlo::test::ExpectCaptionsFollowTheLanguage(
        [this] {
            return vexlo::test::ShownCaptions(
                Open("IncomingChat", {"IncomingChat", true, true, 5, Sound("ring.wav"), 9}));
        },
        {{61854, "Show notification window"},
         {61855, "Hide after"},
         {61856, "seconds"},
         {61857, "Play"},
         {61858, "Browse"},
         {61859, "Repeat sound every"},
         {61860, "(show example)"},
         {61861, "If you want to play the sound in loop, you must enable 'Show notification "
                 "window' option."}});
}

TEST_F(NotificationDlgTest, UntickedFieldsSaveZero)
{
    Open("IncomingChat", {"IncomingChat", true, true, 5, Sound("ring.wav"), 9});
    // Both boxes start ticked because the stored times are 5 and 9, so one click turns each off.
    // The box then decides: an unticked field saves 0.
    Click(NotificationDlg::kHideAfterId);
    Click(NotificationDlg::kRepeatId);
    EXPECT_FALSE(Edit(NotificationDlg::kHideEditId)->isEnabled());
    const EventNotifyInfo result = Ok();
    EXPECT_EQ(result.hideTimer, 0);
    EXPECT_EQ(result.repeatTimer, 0);
}

TEST_F(NotificationDlgTest, TestPlayPlaysTheSelectedSoundOnly)
{
    Open("IncomingChat", {"IncomingChat", true, true, 0, {}, 0});
    // With no sound selected the button does nothing. The comparison further down also proves that
    // the second press hands over exactly one file.
    m_dialog->OnTestPlay();
    EXPECT_TRUE(m_played.empty());
    Click(NotificationDlg::kPlayId);
    m_dialog->OnTestPlay();
    EXPECT_EQ(m_played, (std::vector<std::string>{Sound("incoming chat.wav")}));
}

// The test button with a sound that stays silent: the operator is told why, naming the file.
TEST_F(NotificationDlgTest, TestPlayTellsWhyTheSoundStaysSilent)
{
    const struct
    {
        const char* name;
        std::function<void(const fs::path&)> make; // the selected file, made before the press
        bool outputPlays;
        // Also the id of the message template. In these rows 61618 goes with a path that is no
        // ordinary file, 61619 with content that does not start as a WAVE file, and 61620 with an
        // output that reports failure.
        std::uint32_t told; // 0: nothing said
        bool handedOn;      // the file went to the sound output
    } cases[] = {
        {"a WAVE file that plays", [](const fs::path& p) { Touch(p); }, true, 0, true},
        {"a big-endian WAVE file",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << std::string("RIFX\0\0\0\x24WAVEfmt ", 16);
         },
         true, 0, true},
        {"removed since it was chosen", [](const fs::path&) {}, true, 61618, false},
        {"a folder of that name", [](const fs::path& p) { fs::create_directory(p); }, true, 61618,
         false},
        {"an MP3 named .wav",
         [](const fs::path& p) { std::ofstream(p) << "ID3 tag, then MPEG frames"; }, true, 61619,
         false},
        {"a RIFF video named .wav",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << std::string("RIFF\x24\0\0\0AVI LIST", 16);
         },
         true, 61619, false},
        {"cut after the first bytes", [](const fs::path& p) { std::ofstream(p) << "RIFF"; }, true,
         61619, false},
        {"an empty file", [](const fs::path& p) { std::ofstream{p}; }, true, 61619, false},
        {"no audio output", [](const fs::path& p) { Touch(p); }, false, 61620, true},
    };
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_folder / "other" / "chosen.wav";
        // The path is shared by all cases, so what the last one left has to go first: remove_all
        // copes with a file, a folder or nothing at all.
        fs::remove_all(file);
        c.make(file);
        m_outputPlays = c.outputPlays;
        m_played.clear();
        boxes.shown.clear();
        Open("IncomingChat", {});
        // The file may already be missing here and is still accepted. Its state is judged when the
        // test button is pressed, which is what the removed and folder cases depend on.
        m_dialog->AddSoundFile(file.string());
        m_dialog->OnTestPlay();
        // A file that fails the checks never reaches the output. With no audio output the count is
        // still 1, because the failure is known only from the callback's answer.
        EXPECT_EQ(m_played.size(), c.handedOn ? 1u : 0u);
        if (c.told == 0) {
            EXPECT_TRUE(boxes.shown.empty());
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].error);
        EXPECT_EQ(boxes.shown[0].parent, static_cast<QWidget*>(m_dialog.get()));
        const std::string said = boxes.shown[0].text;
        EXPECT_NE(said.find(file.string()), std::string::npos) << said;
        const std::string template_ = LoadResString(c.told);
        // Compares the text up to the placeholder, which tells the right message from the others
        // without depending on how the name is filled in.
        EXPECT_EQ(said.substr(0, template_.find("%1")), template_.substr(0, template_.find("%1")));
    }
    SetMessageBoxPresenter(nullptr);
}

// A file name from outside (a download, a colleague's share) is named in the box as it is:
// one line, its characters unchanged, never a filled placeholder; OK keeps it as chosen.
TEST_F(NotificationDlgTest, TestPlayNamesAHostileFileAsItIs)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    // None of the files in this test is created, so the message for a missing file is the one
    // expected in every row.
    const std::string template_ = LoadResString(61618);
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        boxes.shown.clear();
        m_played.clear();
        Open("IncomingChat", {});
        // Joined as plain strings because the path operator would drop the folder if the name
        // began with a slash.
        const std::string path = (m_folder / "other").string() + "/" + row.text + ".wav";
        Click(NotificationDlg::kPlayId);
        m_dialog->AddSoundFile(path);
        m_dialog->OnTestPlay();
        EXPECT_TRUE(m_played.empty());
        ASSERT_EQ(boxes.shown.size(), 1u);
        const std::string& said = boxes.shown[0].text;
        EXPECT_EQ(said.find('\n'), std::string::npos);
        EXPECT_EQ(said.find('\r'), std::string::npos);
        // Only names that can stand in one line of valid text are expected unchanged. One with a
        // line break, for instance, cannot be, as the box text has just been checked to have none.
        if (row.singleLine && row.validUtf8 && row.text.find('\0') == std::string::npos) {
            EXPECT_NE(said.find(path), std::string::npos);
        }
        // The text after the name is the program's own, whatever the name holds.
        const std::string after = template_.substr(template_.find("%1") + 2);
        // Guards the subtraction below: the sizes are unsigned, so a text shorter than the ending
        // would wrap round to a huge start position.
        ASSERT_GE(said.size(), after.size());
        EXPECT_EQ(said.substr(said.size() - after.size()), after);
        // What was chosen is what OK stores, byte for byte.
        EXPECT_EQ(Ok().soundPath, path);
    }
    SetMessageBoxPresenter(nullptr);
}

TEST_F(NotificationDlgTest, ExampleLinkShowsTheExamplePopup)
{
    Presenter presenter;
    SetInfoPopupPresenter(&presenter);
    // The link works by itself, with no settings dialog open; it needs just the popup presenter
    // set above.
    ExampleLink link;
    link.ShowExample();
    // The presenter is a local object, so the global pointer to it is cleared before it goes out
    // of scope.
    SetInfoPopupPresenter(nullptr);
    EXPECT_EQ(presenter.shown,
              (std::vector<std::string>{"Example popup notification|Example popup notification"}));
}

} // namespace
