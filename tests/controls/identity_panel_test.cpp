/*
 * Builds the operator's profile card and the one-line identity strip as markup text, loads them
 * into real panels and checks the texts, links, pictures and commands that come out. The fixture
 * gives each test a signed-in session and a picture provider that draws in memory, and puts the
 * session back afterwards. The usual path is Show, which parses and lays out a page, and then
 * Texts, which reads what the text blocks display. A card page still holds the {!Picture}
 * placeholder when it is built, so a test either replaces it first or hands the page to
 * ShowRizerodAvatar. Mouse tests send Qt events straight to the panel.
 */
#include "controls/identity_panel.h"

#include "contacts/rizerod_store.h"
#include "controls/markup/markup_image.h"
#include "controls/markup/markup_painter.h"
#include "controls/markup/markup_text.h"
#include "controls/page_templates.h"
#include "core/program_folders.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "server/session_context.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// Draws the picture for an image number without a resource file: the default person picture is a
// head and shoulders, any other number a disc, green for 34224 and grey otherwise. A size of zero
// or less gives 16 x 16, so the painter has an image to draw on.
QImage StatusPicture(int id, int size)
{
    const int side = size > 0 ? size : 16;
    QImage image(side, side, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so without this fill the corners round the disc
    // would be random.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (id == kDefaultPersonPictureId) {
        painter.fillRect(image.rect(), QColor(225, 230, 238));
        painter.setBrush(QColor(150, 160, 175));
        // With a side of 60 the head is a 24 x 24 circle at (18, 9) and the shoulders a 42 x 36
        // ellipse at (9, 36). That ellipse would reach down to 72, so the image's edge cuts its
        // lower part off.
        painter.drawEllipse(QRectF(side * 0.3, side * 0.15, side * 0.4, side * 0.4));
        painter.drawEllipse(QRectF(side * 0.15, side * 0.6, side * 0.7, side * 0.6));
        return image;
    }
    painter.setBrush(id == 34224 ? QColor(60, 170, 60) : QColor(150, 150, 150));
    // Two pixels stay free on every side: in a 16 x 16 image the disc is 12 x 12.
    painter.drawEllipse(QRectF(2, 2, side - 4, side - 4));
    return image;
}

// Keeps the command numbers in the order they arrive, repeats included, so a test can check how
// often the panel asked as well as what for.
class RecordingOwner final : public IdentityPanelOwner
{
public:
    void RunCommand(unsigned commandId) override { commands.push_back(commandId); }
    std::vector<unsigned> commands;
};

class IdentityPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureApplication();
        SetMarkupImageListProvider(StatusPicture);
        SessionContext& session = GetSessionContext();
        // Saved before they are overwritten below, because the page builders read the same session
        // that the tests change.
        m_savedSignedIn = session.signedIn;
        m_savedStatus = session.status;
        session.signedIn = true;
        // Signed in with status 5 gives status picture 34224, which the profile card test looks
        // for in its page.
        session.status = 5;
    }
    void TearDown() override
    {
        // Runs even when a test stopped at a failed ASSERT, so neither the provider nor the
        // changed session reaches the next test.
        SetMarkupImageListProvider(nullptr);
        GetSessionContext().signedIn = m_savedSignedIn;
        GetSessionContext().status = m_savedStatus;
    }
    // The operator's own contact as its owner hands it in.
    static OperatorIdentity Me(std::string name, std::string job = {}, std::string company = {},
                               std::string statusText = {})
    {
        // The leading flag is set to true here; tests that need the case without a contact pass
        // OperatorIdentity{} instead.
        return {true, std::move(name), std::move(job), std::move(company), std::move(statusText)};
    }
    // The page shown in a panel of the given size, checked to have parsed cleanly.
    void Show(IdentityPanel& panel, const std::string& page, int width, int height)
    {
        panel.SetMarkup(page);
        // ASSERT_NE returns from Show alone, which is why Show returns void; the resize and layout
        // below are skipped when there is no tree.
        ASSERT_NE(panel.GetRoot(), nullptr) << test::Joined(panel.GetMarkupContext().GetErrors());
        EXPECT_TRUE(panel.GetMarkupContext().GetErrors().empty())
            << test::Joined(panel.GetMarkupContext().GetErrors());
        // UpdateLayout takes no size, so the panel gets its new one first. Calling it directly
        // makes positions and shown texts ready without showing the panel.
        panel.resize(width, height);
        panel.UpdateLayout();
    }
    // Gives one string per TextBlock, in the order the search returns them, and the tests rely on
    // that order: on the card, index 0 holds name, job and company, index 2 the description and
    // index 3 the Personalize text.
    static std::vector<std::string> Texts(MarkupStatic& panel)
    {
        std::vector<std::string> texts;
        for (MarkupElement* block : test::FindAllByType(panel.GetRoot(), "TextBlock"))
            texts.push_back(dynamic_cast<MarkupTextBlock*>(block)->GetShownText());
        return texts;
    }

private:
    bool m_savedSignedIn = false;
    int m_savedStatus = 0;
};

// Statuses 3, 4 and 5 share one picture, while 7, 10, 11 and 12 have their own; 6 and 99 fall to
// 34523. Signed out also gives 34523, even with status 5, so the sign-in flag is decided before
// the status.
TEST_F(IdentityPanelTest, StatusPictureFollowsTheSessionStatus)
{
    struct Case
    {
        bool signedIn;
        int status;
        unsigned picture;
    };
    const Case cases[] = {
        {true, 3, 34224},  {true, 4, 34224},  {true, 5, 34224},  {true, 7, 32780},
        {true, 10, 34221}, {true, 11, 34222}, {true, 12, 34233}, {true, 6, 34523},
        {true, 99, 34523}, {false, 5, 34523}, {false, 7, 34523},
    };
    for (const Case& c : cases) {
        GetSessionContext().signedIn = c.signedIn;
        GetSessionContext().status = c.status;
        EXPECT_EQ(GetOperatorStatusPicture(), c.picture)
            << "signed in " << c.signedIn << ", status " << c.status;
    }
}

// The fields hold angle brackets, quotes, an ampersand and a text that looks like a placeholder.
// Each must show as typed, so the builder has to escape them and must not fill in a placeholder
// that came from a field. The line break in the description becomes a blank, whereas name, job and
// company each end in a line break of their own.
TEST_F(IdentityPanelTest, ProfileCardShowsTheOperatorLiterallyWithLinksInTheDescription)
{
    const std::string page = BuildOperatorProfileMarkup(
        Me("Ann <O'Neil> & Co", "Head of \"Support\"", "{!TextColor} Ltd",
           "busy, see www.x.pl/a?b=1&c=2\nback soon"));
    EXPECT_NE(page.find("{!Picture}"), std::string::npos); // left for the owner
    EXPECT_NE(page.find("Source='34224'"), std::string::npos);

    IdentityPanel panel(nullptr);
    std::string shown = page;
    ReplacePlaceholder(shown, "{!Picture}", "35027");
    Show(panel, shown, 320, 100);
    const std::vector<std::string> texts = Texts(panel);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Ann <O'Neil> & Co\nHead of \"Support\"\n{!TextColor} Ltd\n");
    EXPECT_EQ(texts[2], "busy, see www.x.pl/a?b=1&c=2 back soon");
    EXPECT_EQ(texts[3], "Personalize \xC2\xBB");

    const auto links = test::FindAllByType(panel.GetRoot(), "Hyperlink");
    std::vector<std::string> tags;
    for (MarkupElement* link : links)
        tags.push_back(link->GetTag());
    // The address is percent-encoded inside the tag, so / reads %2F, ? reads %3F and = reads %3D.
    // The ampersand is written as &amp; before that step and therefore reads %26amp%3B.
    EXPECT_EQ(tags, (std::vector<std::string>{"ChangeStatus", "ChangeDescription",
                                              "link:www.x.pl%2Fa%3Fb%3D1%26amp%3Bc%3D2"}));
}

TEST_F(IdentityPanelTest, EmptyDescriptionOnTheCardInvitesAMessageButNotOnTheStrip)
{
    IdentityPanel panel(nullptr);
    std::string card = BuildOperatorProfileMarkup(Me("Ann"));
    ReplacePlaceholder(card, "{!Picture}", "35027");
    Show(panel, card, 320, 100);
    // A contact without a description gets the text of resource 35083 in its place on the card;
    // the strip below shows the name alone, with no blank after it.
    EXPECT_EQ(Texts(panel)[2], LoadResString(35083));
    EXPECT_EQ(Texts(panel)[0], "Ann\n"); // no empty lines for job and company

    Show(panel, BuildIdentityMarkup(Me("Ann")), 320, 30);
    EXPECT_EQ(Texts(panel).back(), "Ann");
}

// OperatorIdentity{} must still give pages that parse without errors. The name line stays as a
// lone line break, and the description is empty instead of the invitation that a contact without a
// description gets.
TEST_F(IdentityPanelTest, WithoutTheOwnContactBothPagesAreEmptyAndStillWhole)
{
    GetSessionContext().signedIn = false;
    IdentityPanel panel(nullptr);
    std::string card = BuildOperatorProfileMarkup(OperatorIdentity{});
    EXPECT_NE(card.find("Source='34523'"), std::string::npos);
    ReplacePlaceholder(card, "{!Picture}", "35027");
    Show(panel, card, 320, 100);
    EXPECT_EQ(Texts(panel)[0], "\n");
    EXPECT_EQ(Texts(panel)[2], "");
    Show(panel, BuildIdentityMarkup(OperatorIdentity{}), 320, 30);
    EXPECT_EQ(Texts(panel).back(), "");
}

// A line feed and a carriage return with line feed each become one blank, so the three lines of
// the description join the name on a single line.
TEST_F(IdentityPanelTest, StripShowsNameAndDescriptionOnOneLineWithClickableLinks)
{
    IdentityPanel panel(nullptr);
    Show(panel, BuildIdentityMarkup(Me("ann<1>", {}, {}, "at www.a.pl\nthen\r\nhome")), 400, 30);
    EXPECT_EQ(Texts(panel).back(), "ann<1> at www.a.pl then home");

    std::vector<std::string> clicked;
    panel.GetMarkupContext().AddHandler(kHyperlinkClickEvent,
                                        [&](MarkupElement& sender, MarkupEventArgs& args) {
                                            // The handled flag keeps one click from being recorded
                                            // twice: the first sender with a tag sets it, and a
                                            // later call with the same arguments returns here. A
                                            // sender without a tag leaves it clear.
                                            if (args.handled || !sender.HasTag())
                                                return;
                                            args.handled = true;
                                            clicked.push_back(sender.GetTag());
                                        });
    panel.show();
    for (const char* tag : {"ChangeStatus", "link:www.a.pl"}) {
        MarkupElement* link = panel.GetRoot()->FindByTag(tag);
        ASSERT_NE(link, nullptr) << tag;
        // Bounds are in the panel's own coordinates, so the centre of the link serves as the local
        // mouse position as it is, and press and release both land inside the link.
        const MarkupRect r = link->GetBounds();
        const QPointF at(r.x + r.width / 2, r.y + r.height / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, panel.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &press);
        // The button is already up on release, so the held buttons are NoButton, while the press
        // names the left button in both places.
        QMouseEvent release(QEvent::MouseButtonRelease, at, panel.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &release);
    }
    EXPECT_EQ(clicked, (std::vector<std::string>{"ChangeStatus", "link:www.a.pl"}));
}

// The name, job and company come from the operator's profile on the server: whatever they
// hold, each stays on its own line of the card (name, job, company) and the name on the strip's
// one line, and the pages parse without a complaint.
TEST_F(IdentityPanelTest, EachProfileFieldKeepsItsOwnLineWhateverItHolds)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        for (const int field : {0, 1, 2}) {
            SCOPED_TRACE(field);
            // Made anew for each round, so just one field holds the hostile text and the two
            // traces tell which one failed.
            OperatorIdentity me = Me("Ann", "Lead", "Acme");
            std::string* const fields[] = {&me.name, &me.job, &me.company};
            *fields[field] = row.text;

            IdentityPanel card(nullptr);
            std::string page = BuildOperatorProfileMarkup(me);
            ReplacePlaceholder(page, "{!Picture}", "35027");
            Show(card, page, 320, 100);
            const std::string profile = Texts(card).front();
            // One line break after each of the three filled fields. A break let through from the
            // text would make a fourth, and a field that ran into the next would leave two.
            EXPECT_EQ(std::count(profile.begin(), profile.end(), '\n'), 3) << profile;

            IdentityPanel strip(nullptr);
            Show(strip, BuildIdentityMarkup(me), 320, 30);
            EXPECT_EQ(Texts(strip).back().find('\n'), std::string::npos);
        }
    }
}

// The event goes to the panel through sendEvent, which delivers before it returns, so the commands
// can be read straight away. Two double clicks must give two commands: the panel asks each time
// and leaves the switching to its owner.
TEST_F(IdentityPanelTest, DoubleClickAsksTheOwnerToSwitchTheForm)
{
    RecordingOwner owner;
    IdentityPanel panel(&owner);
    panel.SetMarkup(BuildIdentityMarkup(OperatorIdentity{}));
    panel.resize(300, 30);
    const QPointF at(150, 15);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, panel.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &twice);
    QApplication::sendEvent(&panel, &twice);
    EXPECT_EQ(owner.commands,
              (std::vector<unsigned>{kIdentityPanelCommand, kIdentityPanelCommand}));

    IdentityPanel alone(nullptr);
    QApplication::sendEvent(&alone, &twice); // no owner: nothing happens
}

TEST_F(IdentityPanelTest, AvatarPutsTheCachedPictureOrTheDefaultIntoThePage)
{
    const std::string cached = GetAvatarCachePath("me");
    QImage picture(30, 40, QImage::Format_RGB32);
    picture.fill(QColor(200, 80, 80));
    // The page names the picture by its file path, so a real file has to be at the cache path
    // before the avatar is asked for.
    ASSERT_TRUE(picture.save(QString::fromStdString(cached)));

    IdentityPanel panel(nullptr);
    const std::string card = BuildOperatorProfileMarkup(Me("Ann"));
    // The card still holds {!Picture} here. The panel fills it with the cached file's address, or
    // with 35027 for a contact that has none, as "other" shows below.
    panel.ShowRizerodAvatar("me", card, false, false);
    ASSERT_NE(panel.GetRoot(), nullptr);
    auto images = test::FindAllByType(panel.GetRoot(), "ImageJPG");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(*dynamic_cast<MarkupImage*>(images[0])->GetSource(), "file://" + cached);
    panel.resize(320, 100);
    panel.UpdateLayout();
    // 30 x 40 scaled into 60 x 60: 45 x 60, centred in the frame.
    EXPECT_EQ(images[0]->GetRenderSize(), (MarkupSize{45, 60}));

    panel.ShowRizerodAvatar("other", card, false, false);
    // The elements are searched for again after each call instead of keeping pointers from the
    // page shown before.
    images = test::FindAllByType(panel.GetRoot(), "ImageJPG");
    EXPECT_EQ(*dynamic_cast<MarkupImage*>(images[0])->GetSource(), "35027");
    // Takes a path and no page: it changes the picture on the card already shown, from 35027 to
    // the file.
    panel.ShowPictureFile(cached);
    images = test::FindAllByType(panel.GetRoot(), "ImageJPG");
    EXPECT_EQ(*dynamic_cast<MarkupImage*>(images[0])->GetSource(), "file://" + cached);
}

// Passes as soon as both images could be saved; how they look is not compared with anything.
TEST_F(IdentityPanelTest, ScreenshotsOfThePanelAreWrittenForReview)
{
    const OperatorIdentity me = Me("Anna Kowalska", "Support team lead", "ACME & Sons",
                                   "In a meeting until 3, see www.acme.example/status");
    IdentityPanel card(nullptr);
    card.ShowRizerodAvatar("me-without-picture", BuildOperatorProfileMarkup(me), true, false);
    card.resize(320, 104);
    card.show();
    EXPECT_TRUE(card.grab().toImage().save(test::ScreenshotPath("identity_panel_card.png")));

    IdentityPanel strip(nullptr);
    strip.SetMarkup(BuildIdentityMarkup(me));
    strip.resize(420, 30);
    strip.show();
    EXPECT_TRUE(strip.grab().toImage().save(test::ScreenshotPath("identity_panel_strip.png")));
}

} // namespace
