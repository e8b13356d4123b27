// Windows that show a visitor's, a colleague's or a server's text in a label: the text stays
// characters (no picture read from a file, no second line) and keeps its own direction
// island, so a right-to-left override in a name never turns the program's words around.

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "conversations/ui/transfer_dlg.h"
#include "core/settings/notification_settings.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "server/passon_handlers.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/notification_popups.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/label_probe.h"
#include "tests/support/qt_app.h"
#include "tests/support/recording_sound_output.h"
#include "tests/support/temp_home.h"
#include "visitors/ui/client_info_dlg.h"
#include "visitors/ui/transfer_visitor_dlg.h"
#include "visitors/ui/visitor_popup.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// The stores as a session has them: a colleague "Bob Colleague" (c2) and a visitor v9 whose
// nick each case sets.
class OutsideTextWindowsTest : public ::testing::Test
{
protected:
    // Prepares state shared by the whole process: the session's settings, the rizerod store and
    // the transfer window factory. Each of them outlives the fixture, so TearDown has to undo
    // whatever is set up here.
    void SetUp() override
    {
        // Qt needs a QApplication before the first widget is constructed, so this comes before
        // anything that may open a window.
        test::EnsureQApplication();
        Preferences& settings = GetSessionContext().settings;
        // The copy is taken before the defaults overwrite the shared settings; in the opposite
        // order TearDown would write the defaults back instead of the earlier values.
        m_savedNotifications = settings.GetNotifications();
        SetDefaultNotifications(settings);
        GetRizerodStore().AddDictionaryRow("name", "name", "text", "$");
        GetRizerodStore().AddDictionaryRow("ZENTRAVO", "ZENTRAVO", "im", "$");
        GetRizerodStore().InsertRizerod(
            "c2", {{"name", "Bob Colleague"}, {"ZENTRAVO", "bob@example.com"}}, true);
        // Each transfer window is noted as it is made.
        SetTransferWindowFactory([this](const std::shared_ptr<TransferHandler>& transfer) {
            auto* dlg = new TransferDlg(transfer);
            dlg->Create(TransferDlg::kTemplateId, nullptr);
            m_transferWindows.push_back(dlg);
            return dlg->GetMessageWindow();
        });
    }
    void TearDown() override
    {
        // Transfers are stopped first, before the windows made for them are deleted in the next
        // loop.
        for (const auto& transfer : m_transfers)
            transfer->StopTransfer(true);
        // A window that was already deleted has left a null QPointer behind, and deleting null
        // does nothing, so no window is deleted twice.
        for (const QPointer<TransferDlg>& dlg : m_transferWindows)
            delete dlg.data();
        // The factory's lambda holds this fixture's address; left in place, a transfer opened by a
        // later test would write into a destroyed object.
        SetTransferWindowFactory(nullptr);
        // Cases may return with their popup still open; the parameterized window test relies on
        // this loop to delete its popups.
        for (InfoPopup* popup : InfoPopup::GetPopups())
            delete popup;
        GetSessionContext().settings.GetNotifications() = m_savedNotifications;
        VisitorsManager::Instance().Clear();
        GetRizerodStore().Clear();
    }

    // Puts the visitor in the store under the fixed id "v9", the id that the transfer questions
    // and the visitor popup are then asked for. Call it before opening such a window, since they
    // receive the id and not the nick.
    void AddVisitor(const std::string& nick)
    {
        auto* visitor = new Visitor("v9");
        // The value comes first and the property's name second; both are strings, so swapping them
        // would still compile.
        visitor->SetProperty(nick, "nick");
        VisitorsManager::Instance().AddVisitor(visitor);
    }

    // The file-transfer window of a file received at path.
    TransferDlg* ReceiveInto(const std::filesystem::path& path)
    {
        // A name holding slashes becomes a chain of folders, and they all have to exist before the
        // transfer opens its file. For a name without a slash, such as "a[*]b", only the folder
        // passed in front of it is made.
        std::filesystem::create_directories(path.parent_path());
        auto transfer = std::make_shared<TransferHandler>();
        // Noted before Open, so that TearDown also stops a transfer whose opening failed.
        m_transfers.push_back(transfer);
        // The window does not come back from Open: the factory set in SetUp notes it in
        // m_transferWindows during the call, and the newest entry is the one for this transfer. A
        // failed opening or an empty list gives null, which callers check.
        if (!transfer->Open(true, path.string(), "t1", 1024) || m_transferWindows.empty())
            return nullptr;
        return m_transferWindows.back().data();
    }

    InfoPopups m_presenter;
    test::RecordingSoundOutput m_sounds;
    test::TempDir m_dir;
    // Settings as they were before SetUp, kept by value so that changes to the shared settings
    // don't reach them.
    Preferences::Notifications m_savedNotifications;
    std::vector<std::shared_ptr<TransferHandler>> m_transfers;
    // QPointer turns null by itself when a window is deleted elsewhere, so TearDown can go through
    // the list without knowing which windows are left.
    std::vector<QPointer<TransferDlg>> m_transferWindows;
};

// --- a name that names a picture file -------------------------------------------------------

struct WindowCase
{
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters, digits and underscores, as googletest demands.
    const char* name;
    // Opens the window that shows the outside text; null when it could not.
    std::function<QWidget*(OutsideTextWindowsTest&, const std::string& text,
                           const std::filesystem::path& folder)>
        open;
};

// Googletest finds this through the argument's namespace and uses it to print the parameter;
// without it a failure would show the struct as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.name;
}

// The helpers are protected in the base fixture, and the lambdas of the instantiation below stand
// outside any class. Redeclaring the helpers as public here lets those lambdas call them.
class OutsideTextWindowTest : public OutsideTextWindowsTest,
                              public ::testing::WithParamInterface<WindowCase>
{
public:
    using OutsideTextWindowsTest::AddVisitor;
    using OutsideTextWindowsTest::ReceiveInto;
};

// The name is markup for a picture that really exists. If a window took it for rich text, the
// label would grow to the picture's height and the file would be read; the test looks for both
// signs and for the text format as well.
TEST_P(OutsideTextWindowTest, ANameOfMarkupStaysOneLineAndReadsNoFile)
{
    const std::filesystem::path picture = m_dir.path() / "tall.png";
    // The picture must be in place before the watch and the window: markup naming a missing file
    // would leave every label small and the check would prove nothing.
    test::WriteProbePicture(picture);
    test::FileReadWatch watch(picture);
    // A watch that failed to start could not report a read, so the test stops here rather than
    // pass on its silence.
    ASSERT_TRUE(watch.Valid());
    const QString nick = test::ProbeNick(picture);
    QPointer<QWidget> window = GetParam().open(*this, nick.toStdString(), m_dir.path());
    ASSERT_NE(window, nullptr);
    // Showing the window and running the event loop lets layout and painting happen, the steps in
    // which rich text would load its picture.
    window->show();
    QApplication::processEvents();
    // A popup shortens a long name in its label and shows it whole in its tip.
    bool shown =
        window->windowTitle().contains(nick) || window->toolTip().contains(nick.toHtmlEscaped());
    // The search takes in labels nested at any depth, so the program's own captions are held to
    // the same rules as the label with the name.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show along with the window, so labels hidden on
        // purpose are left out whatever state the window itself is in.
        if (label->text().isEmpty() || !label->isVisibleTo(window))
            continue;
        // One place that holds the whole name is enough: the title, the tip or any label. The tip
        // is compared in escaped form, where "<img" is written "&lt;img".
        shown = shown || label->text().contains(nick);
        // With Qt's default format, AutoText, a label decides from its content whether to render
        // markup, so the format has to be set to plain text explicitly.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        // The label takes the size its own content asks for; otherwise the height measured next
        // could be one the layout stretched or squeezed.
        label->adjustSize();
        // A wrapping label may rightly take several lines, so it is only held under a quarter of
        // the picture's height, which a drawn picture would exceed. A label that doesn't wrap must
        // be exactly one line high.
        if (label->wordWrap())
            EXPECT_LT(label->heightForWidth(label->width()), test::kProbePictureHeight / 4)
                << label->text().toStdString();
        else
            EXPECT_TRUE(test::IsOneLineHigh(*label)) << label->text().toStdString();
    }
    EXPECT_TRUE(shown) << "the window shows the name";
    // Checked last, so that a read during opening, painting or measuring would all count.
    EXPECT_FALSE(watch.Touched());
    // Popups and transfer windows are left to TearDown, which deletes them from its own lists; the
    // other windows have no owner but this test.
    if (!qobject_cast<InfoPopup*>(window.data()) && !qobject_cast<TransferDlg*>(window.data()))
        delete window.data();
}

// A visitor's nick of any text stands on one line beside "Visitor:" in the transfer window.
TEST_F(OutsideTextWindowsTest, TheTransferWindowShowsAnyNickOnOneLine)
{
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        auto dlg = std::make_unique<TransferVisitorDlg>();
        // The nick is set before Create, so it is there when the window's controls are made.
        dlg->visitorNick = QString::fromStdString(hostile.text);
        dlg->Create(TransferVisitorDlg::IDD, nullptr);
        bool found = false;
        for (QLabel* label : dlg->findChildren<QLabel*>()) {
            const QString shown = label->text();
            // Besides carriage return and line feed, U+2028 and U+2029 are Unicode's line and
            // paragraph separators, which Qt also breaks lines at.
            for (const QChar lineBreak : {QChar(u'\r'), QChar(u'\n'), QChar(0x2028), QChar(0x2029)})
                EXPECT_FALSE(shown.contains(lineBreak)) << shown.toStdString();
            // The nick has a label to itself, so the whole text is compared, and against the
            // one-line form: a raw nick with a line break could never equal what is shown.
            found = found || shown == QString::fromStdString(TextOnOneLine(hostile.text));
        }
        EXPECT_TRUE(found) << "the window shows the nick";
    }
}

// The questions of the popups name a visitor, a caller or a file amid the program's words.
// A line break in the name would break the question over lines of its own, and a few of them
// push the question's end out of the popup: each name shows on one line.
TEST_F(OutsideTextWindowsTest, ThePopupsQuestionsShowAnyNameOnOneLine)
{
    struct Question
    {
        // Names the row in the failure trace.
        const char* name;
        // Shows the question about text; named is the name it is to show, when not text itself.
        std::function<InfoPopup*(const std::string& text, std::string& named)> show;
    };
    const Question questions[] = {
        {"ChatTransferQuestion",
         [this](const std::string& text, std::string& named) {
             AddVisitor(text);
             // The question names the nick as the visitors store keeps it.
             named = VisitorsManager::Instance().FindVisitor("v9", false)->GetProperty("nick");
             // With true the second argument is a visitor's id and the nick is looked up; with
             // false, in the next row, it is the caller's text itself.
             return ShowTransferQuestion("c2", "v9", true);
         }},
        {"CallTransferQuestion",
         [](const std::string& text, std::string&) {
             return ShowTransferQuestion("c2", text, false);
         }},
        // The question closes when the visitor leaves, and a notice names the visitor.
        {"ChatTransferEndedNotice",
         [this](const std::string& text, std::string& named) -> InfoPopup* {
             AddVisitor(text);
             named = VisitorsManager::Instance().FindVisitor("v9", false)->GetProperty("nick");
             // The notice under test follows from a question that is open when the visitor leaves,
             // so the question has to be shown first.
             if (!ShowTransferQuestion("c2", "v9", true))
                 return nullptr;
             // The popups open before the removal are noted, and the first one not among them
             // afterwards is taken for the notice. This needs the notice to appear within
             // RemoveVisitor itself, as no events are processed in between.
             const std::vector<InfoPopup*> before = InfoPopup::GetPopups();
             VisitorsManager::Instance().RemoveVisitor("v9");
             for (InfoPopup* popup : InfoPopup::GetPopups())
                 if (std::find(before.begin(), before.end(), popup) == before.end())
                     return popup;
             return nullptr;
         }},
        {"IncomingCall",
         [](const std::string& text, std::string&) { return ShowIncomingCallPopup(7, text); }},
        {"FileOffer",
         [](const std::string& text, std::string&) {
             return ShowIncomingFilePopup("bob@example.com", text, 1, "t9");
         }},
    };
    for (const Question& question : questions) {
        SCOPED_TRACE(question.name);
        for (const test::HostileText& hostile : test::HostileTexts()) {
            SCOPED_TRACE(hostile.name);
            // Starts as the hostile text, and only the rows that go through the visitors store
            // replace it with the stored form.
            std::string named = hostile.text;
            InfoPopup* popup = question.show(hostile.text, named);
            ASSERT_NE(popup, nullptr);
            const QString body = popup->GetBodyText();
            // The whole question is searched and not just the name, since a break anywhere in it
            // would split the sentence.
            for (const QChar lineBreak : {QChar(u'\r'), QChar(u'\n'), QChar(0x2028), QChar(0x2029)})
                EXPECT_FALSE(body.contains(lineBreak)) << body.toStdString();
            // Malformed bytes are replaced when the text becomes a QString, so they can't be found
            // again in the body. Such names are still held to the line break check above.
            if (hostile.validUtf8) {
                // The isolate marks around names are taken out before the search, which leaves
                // their placement to the direction tests further down.
                EXPECT_NE(test::WithoutIsolates(body.toStdString()).find(TextOnOneLine(named)),
                          std::string::npos)
                    << "the popup shows the name";
            }
            // Popup and visitor go before the next text, so that each round starts without a "v9"
            // and without this popup on screen.
            delete popup;
            VisitorsManager::Instance().Clear();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OutsideTextWindowTest,
    ::testing::Values(WindowCase{"TransferVisitorDialog",
                                 [](OutsideTextWindowsTest&, const std::string& nick,
                                    const std::filesystem::path&) -> QWidget* {
                                     auto* dlg = new TransferVisitorDlg();
                                     dlg->visitorNick = QString::fromStdString(nick);
                                     dlg->Create(TransferVisitorDlg::IDD, nullptr);
                                     return dlg;
                                 }},
                      // The received file's path holds the name: its folders spell "<img src=...>".
                      WindowCase{"FileTransferWindow",
                                 [](OutsideTextWindowsTest& test, const std::string& nick,
                                    const std::filesystem::path& folder) -> QWidget* {
                                     // The cast holds because this suite runs only on
                                     // OutsideTextWindowTest objects. The path is joined as a
                                     // string, so slashes inside the markup separate folders.
                                     return static_cast<OutsideTextWindowTest&>(test).ReceiveInto(
                                         folder.string() + "/" + nick);
                                 }},
                      WindowCase{"FileOfferPopup",
                                 [](OutsideTextWindowsTest&, const std::string& nick,
                                    const std::filesystem::path&) -> QWidget* {
                                     return ShowIncomingFilePopup("bob@example.com", nick, 1024,
                                                                  "t9");
                                 }},
                      WindowCase{"ChatTransferQuestion",
                                 [](OutsideTextWindowsTest& test, const std::string& nick,
                                    const std::filesystem::path&) -> QWidget* {
                                     // The visitor has to be stored first: the question is given
                                     // only the id "v9" and takes the nick from the store.
                                     static_cast<OutsideTextWindowTest&>(test).AddVisitor(nick);
                                     return ShowTransferQuestion("c2", "v9", true);
                                 }},
                      WindowCase{"CallTransferQuestion",
                                 [](OutsideTextWindowsTest&, const std::string& nick,
                                    const std::filesystem::path&) -> QWidget* {
                                     return ShowTransferQuestion("c2", nick, false);
                                 }},
                      WindowCase{"IncomingCallPopup",
                                 [](OutsideTextWindowsTest&, const std::string& nick,
                                    const std::filesystem::path&) -> QWidget* {
                                     return ShowIncomingCallPopup(7, nick);
                                 }},
                      WindowCase{"VisitorInfoWindow",
                                 [](OutsideTextWindowsTest&, const std::string& nick,
                                    const std::filesystem::path&) -> QWidget* {
                                     auto* dlg = new ClientInfoDlg();
                                     // Here the nick is looked for in the window's title, where
                                     // the test's first check finds it.
                                     dlg->SetTitle(nick);
                                     return dlg;
                                 }}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// --- a title mark in a name -----------------------------------------------------------------

// Qt takes "[*]" in a window title for the place of the window's modified mark and leaves it
// out of what shows; a visitor's nick or a peer's file name with it shows whole in the title
// of the window made for it, on the window system's title bar too.
TEST_F(OutsideTextWindowsTest, AWindowTitledWithANameShowsItsModifiedMarksAsTheyAre)
{
    const struct
    {
        const char* window;
        std::function<QWidget*(const std::string& name)> open;
        std::string expected; // the program's words around "@", the isolated name
    } windows[] = {
        {"VisitorInfoWindow",
         [](const std::string& name) -> QWidget* {
             auto* dlg = new ClientInfoDlg();
             dlg->SetTitle(name);
             return dlg;
         },
         "@ - details"},
        {"FileTransferWindow",
         [this](const std::string& name) -> QWidget* {
             // These names have no slash, so the whole name is the file's name inside "in", the
             // part the title is expected to show.
             return ReceiveInto(m_dir.path() / "in" / name);
         },
         "File transfer @"},
    };
    for (const auto& window : windows) {
        // Qt reads a doubled "[*][*]" as one literal mark and a single one as the placeholder. The
        // names therefore cover a mark inside text, a mark alone, and a pair followed by a single
        // one; each must come out with as many marks as it went in.
        for (const std::string name : {"a[*]b", "[*]", "[*][*] and [*]"}) {
            SCOPED_TRACE(std::string(window.window) + " " + name);
            std::string expected = window.expected;
            // U+2068 opens an isolate and U+2069 closes it. For "a[*]b" the pattern "@ - details"
            // becomes the isolated "a[*]b" followed by " - details".
            expected.replace(expected.find('@'), 1, "\u2068" + name + "\u2069");
            QPointer<QWidget> shown = window.open(name);
            ASSERT_NE(shown, nullptr);
            // The native window behind a widget exists only once it has been shown, and
            // windowHandle would be null before that.
            shown->show();
            QApplication::processEvents();
            ASSERT_NE(shown->windowHandle(), nullptr);
            // The handle's title is what Qt passes on after dealing with the marks; windowTitle
            // would return the string as it was set and hide a lost mark.
            EXPECT_EQ(shown->windowHandle()->title().toStdString(), expected);
            // The transfer window stays in the fixture's list and is deleted by TearDown.
            if (qobject_cast<ClientInfoDlg*>(shown.data()))
                delete shown.data();
        }
    }
}

// --- a right-to-left override ---------------------------------------------------------------

struct DirectionCase
{
    const char* name;
    // The text the program builds around the outside text.
    std::function<std::string(OutsideTextWindowsTest&, const std::string& text)> build;
    // The program's words around "@", where the isolated text stands.
    std::string expected;
};

void PrintTo(const DirectionCase& c, std::ostream* out)
{
    *out << c.name;
}

class OutsideTextDirectionTest : public OutsideTextWindowsTest,
                                 public ::testing::WithParamInterface<DirectionCase>
{
public:
    using OutsideTextWindowsTest::AddVisitor;
    using OutsideTextWindowsTest::ReceiveInto;
    // Gives the lambdas of the instantiation the temporary folder, which is protected in the base
    // fixture.
    const std::filesystem::path& Folder() const { return m_dir.path(); }
};

// A missing popup yields a marker text, so the comparison fails with a readable message instead of
// dereferencing null.
std::string BodyOf(const InfoPopup* popup)
{
    return popup ? popup->GetBodyText().toStdString() : std::string("<no popup>");
}

// Compares the built text character by character: the name must stand between its isolate marks,
// which confine the override, with the program's words unchanged on both sides.
TEST_P(OutsideTextDirectionTest, AnOverrideInTheNameLeavesTheProgramsWordsInOrder)
{
    const DirectionCase& c = GetParam();
    std::string rtl;
    for (const test::HostileText& row : test::HostileTexts())
        if (std::string(row.name) == "RightToLeftOverride")
            rtl = row.text;
    // If no row carried that name, the text would stay empty and the cases would run without any
    // override in them.
    ASSERT_FALSE(rtl.empty());
    std::string expected = c.expected;
    const std::size_t at = expected.find('@');
    // Replacing at npos would throw, so a pattern without "@" is reported here as a failed check.
    ASSERT_NE(at, std::string::npos);
    // Only the first "@" is replaced, so a pattern must not have another one before the name's
    // place. "Call from @." becomes "Call from ", the isolated name and the full stop.
    expected.replace(at, 1, "\u2068" + rtl + "\u2069");
    EXPECT_EQ(c.build(*this, rtl), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OutsideTextDirectionTest,
    ::testing::Values(
        DirectionCase{"RefusedDocument",
                      [](OutsideTextWindowsTest&, const std::string& name) {
                          // The answer "0" is the one that yields the refusal sentence.
                          return SendFileAnswerText(name, "0");
                      },
                      "Operator refused to receive the document: @."},
        DirectionCase{"ChatTransferQuestion",
                      [](OutsideTextWindowsTest& test, const std::string& name) {
                          static_cast<OutsideTextDirectionTest&>(test).AddVisitor(name);
                          // Two names meet in this sentence, and each has an isolate of its own,
                          // so an override in the visitor's nick can't reach the colleague's name
                          // either.
                          return BodyOf(ShowTransferQuestion("c2", "v9", true));
                      },
                      "Operator \u2068Bob Colleague\u2069 wants to transfer visitor @ to you. Do "
                      "you agree?"},
        DirectionCase{"FileOffer",
                      [](OutsideTextWindowsTest&, const std::string& name) {
                          return BodyOf(ShowIncomingFilePopup("bob@example.com", name, 1, "t9"));
                      },
                      "Operator \u2068Bob Colleague\u2069 sends you the file @. Do you want to "
                      "receive it?"},
        DirectionCase{"IncomingCall",
                      [](OutsideTextWindowsTest&, const std::string& name) {
                          return BodyOf(ShowIncomingCallPopup(7, name));
                      },
                      "Call from @. Do you want to answer it?"},
        DirectionCase{"FileTransferWindowTitle",
                      [](OutsideTextWindowsTest& test, const std::string& name) {
                          auto& self = static_cast<OutsideTextDirectionTest&>(test);
                          TransferDlg* dlg = self.ReceiveInto(self.Folder() / "in" / name);
                          // The window belongs to the fixture's list, so only its title is copied
                          // out here.
                          return dlg ? dlg->windowTitle().toStdString() : "<no window>";
                      },
                      "File transfer @"},
        DirectionCase{"VisitorInfoWindowTitle",
                      [](OutsideTextWindowsTest&, const std::string& name) {
                          // The title can be read without showing the window, so a local object is
                          // enough.
                          ClientInfoDlg dlg;
                          dlg.SetTitle(name);
                          return dlg.windowTitle().toStdString();
                      },
                      "@ - details"},
        DirectionCase{"VisitorPopup",
                      [](OutsideTextWindowsTest& test, const std::string& name) {
                          static_cast<OutsideTextDirectionTest&>(test).AddVisitor(name);
                          const std::string markup = BuildVisitorPopupMarkup("v9");
                          const std::size_t bold = markup.find("<Bold>");
                          const std::size_t end = markup.find("</Bold>");
                          // The 6 is the length of "<Bold>". In "<Bold>Ann</Bold>" the tags are
                          // found at 0 and 9, so 3 characters are taken from position 6 and
                          // "[Ann]" is returned. If a tag is missing, the whole markup is
                          // returned, which fails the comparison and shows what was built.
                          return bold == std::string::npos || end == std::string::npos
                                     ? markup
                                     : "[" + markup.substr(bold + 6, end - bold - 6) + "]";
                      },
                      "[@]"}),
    [](const ::testing::TestParamInfo<DirectionCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
