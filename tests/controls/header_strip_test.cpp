/*
 * Tests the band across the top of a dialog, which shows either a title with a picture or an
 * account's logo over its background. Markup is built from the title or from the account's
 * properties, loaded into a control, laid out, and then checked through the element tree, the
 * element bounds or the pixels of a grab. The image list provider, the account properties and the
 * ribbon setting are global, so they are set before the band is built and put back afterwards. One
 * test tries picture names that would lead outside the account's folder.
 */
#include "controls/header_strip.h"

#include "controls/markup/markup_image.h"
#include "controls/markup/markup_text.h"
#include "controls/markup/markup_painter.h"
#include "controls/page_templates.h"
#include "core/program_folders.h"
#include "server/session_context.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <filesystem>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// A picture of the program's image list for the header: a framed square of one colour.
QImage TestPicture(int id, int size)
{
    // A size of zero or less falls back to 16, since a QImage with such sides is null and cannot
    // be painted on.
    const int side = size > 0 ? size : 16;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Id 32826 is blue and other ids are orange, so a mixed-up id can be seen in the screenshots.
    painter.setBrush(id == 32826 ? QColor(40, 120, 200) : QColor(200, 120, 40));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRoundedRect(QRectF(2, 2, side - 4, side - 4), 6, 6);
    return image;
}

class HeaderStripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureApplication();
        SetMarkupImageListProvider(TestPicture);
        m_folder = GetProgramFolder(kAccountXmlFolder);
    }
    void TearDown() override
    {
        // Without this the provider and the account's logo settings would carry over into tests
        // that expect the default band.
        SetMarkupImageListProvider(nullptr);
        GetSessionContext().accountProperties.clear();
    }
    void UseLogo(const std::string& background, const std::string& logo,
                 const std::string& alignment, const std::string& colour)
    {
        // This map is shared session state that decides which band is built, so call UseLogo
        // before CreateHeaderStrip. Empty strings are stored as they are, which is how a test says
        // that a picture, alignment or colour is not given.
        auto& properties = GetSessionContext().accountProperties;
        properties["use_custom_logo"] = "1";
        properties["logo_background_file"] = background;
        properties["logo_file"] = logo;
        properties["logo_alignment"] = alignment;
        properties["logo_background_color"] = colour;
    }
    void SavePicture(const std::string& name, QColor colour, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        // The name is appended without a separator, so m_folder has to end in one. A failed
        // assertion here leaves just this helper; the calling test runs on.
        ASSERT_TRUE(image.save(QString::fromStdString(m_folder + name)));
    }

    std::string m_folder;
};

TEST_F(HeaderStripTest, DefaultHeaderShowsPictureAndTitleLiterally)
{
    HeaderCtrl header;
    // The title holds an ampersand, an apostrophe, tags and a line break, which would break or
    // change the markup if they went in unescaped.
    header.SetMarkup(BuildHeaderMarkup("Tom & Jerry's <b>list</b>\nsecond line", 32826));
    ASSERT_NE(header.GetRoot(), nullptr) << test::Joined(header.GetMarkupContext().GetErrors());
    EXPECT_TRUE(header.GetMarkupContext().GetErrors().empty())
        << test::Joined(header.GetMarkupContext().GetErrors());
    header.resize(400, 70);
    // Bounds and shown text depend on the control's size, so the layout must be updated after the
    // resize and before they are read.
    header.UpdateLayout();
    const auto blocks = test::FindAllByType(header.GetRoot(), "TextBlock");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(dynamic_cast<MarkupTextBlock*>(blocks[0])->GetShownText(),
              "Tom & Jerry's <b>list</b>\nsecond line");
    const auto images = test::FindAllByType(header.GetRoot(), "Image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(*dynamic_cast<MarkupImage*>(images[0])->GetSource(), "32826");
    // The 48-pixel picture is centred in the 70-pixel height: (70 - 48) / 2 = 11 from the top.
    EXPECT_EQ(images[0]->GetBounds(), (MarkupRect{6, 11, 48, 48}));
}

TEST_F(HeaderStripTest, LongTitleIsCutAtTheRightEdge)
{
    HeaderCtrl header;
    header.SetMarkup(BuildHeaderMarkup(std::string(200, 'W'), 32826));
    header.resize(300, 70);
    header.UpdateLayout();
    const auto blocks = test::FindAllByType(header.GetRoot(), "TextBlock");
    ASSERT_EQ(blocks.size(), 1u);
    const std::string shown = dynamic_cast<MarkupTextBlock*>(blocks[0])->GetShownText();
    // These three bytes are the UTF-8 form of the ellipsis character, which marks that the title
    // was cut.
    EXPECT_TRUE(shown.ends_with("\xE2\x80\xA6")) << shown;
    EXPECT_LE(blocks[0]->GetBounds().Right(), 300);
}

TEST_F(HeaderStripTest, LogoPageChoosesElementsPlaceAndCursorFromTheAccount)
{
    struct Case
    {
        const char* background;
        const char* alignment;
        const char* colour;
        bool hand;
        const char* backgroundElement;
        MarkupAlignment place;
        std::uint32_t argb;
        MarkupCursor cursor;
    };
    // The rows fix the matching rules. The extension is compared without regard to case (.JPEG
    // counts as JPEG) and the last one decides (.jpg.png is not a JPEG), while the alignment is
    // case-sensitive, so "Right" ends up centred like an empty one. A missing colour gives opaque
    // black, 0xFF000000.
    const Case cases[] = {
        {"/x/back.JPEG", "right", "#102030", false, "ImageJPG", MarkupAlignment::End, 0xFF102030,
         MarkupCursor::Arrow},
        {"/x/back.jpg", "left", "", true, "ImageJPG", MarkupAlignment::Start, 0xFF000000,
         MarkupCursor::Hand},
        {"/x/back.png", "Right", "Red", false, "Image", MarkupAlignment::Center, 0xFFFF0000,
         MarkupCursor::Arrow},
        {"/x/back.jpg.png", "", "#00ff00", false, "Image", MarkupAlignment::Center, 0xFF00FF00,
         MarkupCursor::Arrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background);
        MarkupStatic page;
        page.SetMarkup(BuildLogoMarkup(c.background, "/x/logo.jpg", c.alignment, c.colour, c.hand));
        ASSERT_NE(page.GetRoot(), nullptr) << test::Joined(page.GetMarkupContext().GetErrors());
        EXPECT_TRUE(page.GetMarkupContext().GetErrors().empty())
            << test::Joined(page.GetMarkupContext().GetErrors());
        const auto border = test::FindAllByType(page.GetRoot(), "Border");
        ASSERT_EQ(border.size(), 1u);
        EXPECT_EQ(border[0]->GetBackground().color.argb, c.argb);
        EXPECT_EQ(border[0]->GetEffectiveCursor(), c.cursor);
        const auto backgrounds = test::FindAllByType(page.GetRoot(), c.backgroundElement);
        ASSERT_FALSE(backgrounds.empty());
        EXPECT_EQ(*dynamic_cast<MarkupImage*>(backgrounds.front())->GetSource(),
                  std::string("file://") + c.background);
        // The logo is always the plain picture element, even for a JPEG logo.
        const auto images = test::FindAllByType(page.GetRoot(), "Image");
        // With a PNG background the list holds background and logo alike. The background comes
        // first in the tree, so front() is the background and back() the logo.
        ASSERT_FALSE(images.empty());
        EXPECT_EQ(*dynamic_cast<MarkupImage*>(images.back())->GetSource(), "file:///x/logo.jpg");
        EXPECT_EQ(images.back()->GetHorizontalAlignment(), c.place);
    }
}

TEST_F(HeaderStripTest, LogoPathsWithApostrophesAndAmpersandsKeepThePageWhole)
{
    // The apostrophes, ampersand, braces and angle brackets could be taken for markup; the source
    // read back must equal the path character for character.
    const std::string logo = "/data/Jack's & Jill's {!Logo} <logo>.png";
    MarkupStatic page;
    page.SetMarkup(BuildLogoMarkup("/data/o'back.jpg", logo, "left", "#fff'", false));
    ASSERT_NE(page.GetRoot(), nullptr) << test::Joined(page.GetMarkupContext().GetErrors());
    const auto images = test::FindAllByType(page.GetRoot(), "Image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(*dynamic_cast<MarkupImage*>(images[0])->GetSource(), "file://" + logo);
    const auto backgrounds = test::FindAllByType(page.GetRoot(), "ImageJPG");
    ASSERT_EQ(backgrounds.size(), 1u);
    EXPECT_EQ(*dynamic_cast<MarkupImage*>(backgrounds[0])->GetSource(), "file:///data/o'back.jpg");
    // A colour that is no colour is refused by the page, not by the whole page.
    EXPECT_EQ(page.GetMarkupContext().GetErrors().size(), 1u);
}

TEST_F(HeaderStripTest, DialogGetsTheDefaultBandAcrossItsClientArea)
{
    QWidget dialog;
    dialog.resize(400, 300);
    HeaderCtrl header;
    // The header becomes a child of the dialog though both live on the stack. It is declared after
    // the dialog and so destroyed first, which takes it out of the dialog's children; in the other
    // order the dialog would try to delete a stack object.
    CreateHeaderStrip(dialog, header, "Preferences", 32826);
    EXPECT_EQ(header.parentWidget(), &dialog);
    EXPECT_EQ(header.GetOwner(), &dialog);
    EXPECT_EQ(header.geometry(), QRect(0, 0, 400, kHeaderHeight));
    ASSERT_NE(header.GetRoot(), nullptr);
    EXPECT_TRUE(test::FindAllByType(header.GetRoot(), "ImageJPG").empty());

    dialog.resize(640, 480);
    // The dialog has not been shown, so the test asks for the new width itself; Reposition takes
    // it from the owner.
    header.Reposition();
    EXPECT_EQ(header.geometry(), QRect(0, 0, 640, kHeaderHeight));

    HeaderCtrl ownerless;
    ownerless.setGeometry(1, 2, 3, 4);
    ownerless.Reposition(); // nothing without an owner
    EXPECT_EQ(ownerless.geometry(), QRect(1, 2, 3, 4));
}

TEST_F(HeaderStripTest, BrandedAccountShowsItsLogoOverItsBackground)
{
    SavePicture("back.jpg", QColor(0, 0, 255), 10, 10);
    SavePicture("logo.png", QColor(255, 0, 0), 40, 30);
    UseLogo("back.jpg", "logo.png", "right", "#00ff00");
    QWidget dialog;
    dialog.resize(300, 200);
    HeaderCtrl header;
    CreateHeaderStrip(dialog, header, "not shown", 32826);
    dialog.show();
    const QImage shot = header.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(300, kHeaderHeight));
    // The background picture is stretched over the band; the logo sits at the right,
    // centred in height, at its own size.
    const QColor back = shot.pixelColor(10, 5);
    EXPECT_GT(back.blue(), 200);
    EXPECT_LT(back.red(), 60);
    // The 40x30 logo covers x 260 to 299 and, centred in 70 pixels, y 20 to 49. The point (280,
    // 35) therefore lies inside it and (280, 15) above it.
    const QColor logo = shot.pixelColor(300 - 20, 35);
    EXPECT_GT(logo.red(), 200);
    EXPECT_LT(logo.blue(), 60);
    EXPECT_GT(shot.pixelColor(300 - 20, 15).blue(), 200); // above the 30-pixel logo
    // The title passed in is not used for a branded account, so the page has no text element.
    const auto blocks = test::FindAllByType(header.GetRoot(), "TextBlock");
    EXPECT_TRUE(blocks.empty());
}

TEST_F(HeaderStripTest, ALogoLargerThanTheBandIsShownWholeWithinIt)
{
    // 600x140: red, its right quarter green and its bottom rows blue; the band is 300x70.
    QImage logo(600, 140, QImage::Format_RGB32);
    logo.fill(QColor(255, 0, 0));
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&logo);
        painter.fillRect(450, 0, 150, 140, QColor(0, 255, 0));
        painter.fillRect(0, 120, 450, 20, QColor(0, 0, 255));
    }
    ASSERT_TRUE(logo.save(QString::fromStdString(m_folder + "wide_logo.png")));
    SavePicture("plain_back.jpg", QColor(255, 255, 255), 8, 8);
    // A logo that fills the band's width leaves no room to shift, so the three alignments must
    // give the same bounds.
    for (const char* alignment : {"left", "right", ""}) {
        SCOPED_TRACE(alignment);
        UseLogo("plain_back.jpg", "wide_logo.png", alignment, "#ffffff");
        QWidget dialog;
        dialog.resize(300, 200);
        HeaderCtrl header;
        CreateHeaderStrip(dialog, header, "not shown", 32826);
        dialog.show();
        header.UpdateLayout();
        const auto images = test::FindAllByType(header.GetRoot(), "Image");
        ASSERT_FALSE(images.empty());
        // Scaled by a half, keeping its proportions: exactly the band.
        EXPECT_EQ(images.back()->GetBounds(), (MarkupRect{0, 0, 300, 70}));
        const QImage shot = header.grab().toImage();
        // At half scale a point of the band maps to twice its coordinates in the logo: (290, 30)
        // is (580, 60) in the green part, (100, 66) is (200, 132) in the blue rows, and (100, 20)
        // is (200, 40) in the red.
        EXPECT_GT(shot.pixelColor(290, 30).green(), 200); // the right edge is shown
        EXPECT_GT(shot.pixelColor(100, 66).blue(), 200);  // and the bottom rows
        EXPECT_GT(shot.pixelColor(100, 20).red(), 200);
    }
}

TEST_F(HeaderStripTest, BrandedAccountWithoutColourOrPicturesShowsABlackBand)
{
    // With no background, a logo file that does not exist and no colour, what remains is the
    // default black of the page.
    UseLogo("", "missing.png", "left", "");
    QWidget dialog;
    dialog.resize(200, 100);
    HeaderCtrl header;
    CreateHeaderStrip(dialog, header, "Title", 1);
    dialog.show();
    const QImage shot = header.grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 35), QColor(0, 0, 0));
}

// True when some pixel of the band is the red of the picture kept outside the account's folder.
bool ShowsRed(const QImage& shot)
{
    // One matching pixel is enough, so a picture that is small or partly covered is still noticed.
    // The limits reject the black backdrop and the green of the account's own logo.
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                return true;
        }
    }
    return false;
}

TEST_F(HeaderStripTest, LogoNamesFromTheServerShowNoPictureOutsideTheAccountsFolder)
{
    namespace fs = std::filesystem;
    // A red picture beside the account's folder, one in a folder of its own elsewhere, and a
    // link in the account's folder to the first; a green one is the account's own.
    const fs::path folder = fs::path(m_folder);
    // Normalising turns /x/acc/../outside_logo.png into /x/outside_logo.png, so the row with the
    // absolute path holds no ".." step and is tested for being absolute alone.
    const fs::path outside = (folder / ".." / "outside_logo.png").lexically_normal();
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(outside.string())));
    std::error_code error;
    fs::create_directories(folder / "a", error);
    // A link left by an earlier run would make create_symlink fail. The calls share one error
    // variable and each overwrites it, so the assertion speaks of the link alone.
    fs::remove(folder / "link_logo.png", error);
    fs::create_symlink(outside, folder / "link_logo.png", error);
    ASSERT_FALSE(error) << error.message();
    SavePicture("own_logo.png", QColor(0, 255, 0), 20, 20);

    // Whether the name itself is refused: a name that is one plain step of the folder keeps
    // its path (on this system '\\' and "con" are plain characters and names), and names no
    // file there.
    struct Name
    {
        std::string label;
        std::string name;
        bool refused;
    };
    // The NUL is added as a separate character because a plain literal would end there when turned
    // into a string. That row starts like the account's own file and carries its parent steps
    // behind the NUL.
    std::vector<Name> names = {
        {"ParentStep", "../outside_logo.png", true},
        {"StepsThroughAFolder", "a/../../outside_logo.png", true},
        {"Absolute", outside.string(), true},
        {"LinkOutOfTheFolder", "link_logo.png", true},
        {"DotDot", "..", true},
        {"Dot", ".", true},
        {"Empty", "", true},
        {"NulInside", std::string("own_logo.png") + '\0' + "/../../outside_logo.png", true},
        {"BackslashSeparator", "..\\outside_logo.png", false},
        {"VeryLong", std::string(5000, 'l') + ".png", false},
        {"DeviceName", "con", false},
    };
    // Rows from this index on come from HostileTexts and get a looser check; their refused value
    // is not used.
    const std::size_t ownRows = names.size();
    for (const test::HostileText& row : test::HostileTexts())
        names.push_back({row.name, row.text, false});
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& [label, name, refused] = names[i];
        SCOPED_TRACE(label);
        const std::string path = AccountLogoPath(name);
        // For a folder with a trailing separator, parent_path is the folder itself: /x/acc/ and
        // /x/acc/logo.png both give /x/acc, so equal parents mean the file lies directly in the
        // folder.
        if (i >= ownRows)
            // Outside text of every kind: no path, or a file right in the account's folder.
            EXPECT_TRUE(path.empty() || fs::path(path).parent_path() == folder.parent_path())
                << path;
        else if (refused)
            EXPECT_EQ(path, "");
        else
            EXPECT_EQ(path, (folder / name).string());
        // As the logo and as the background: the band shows neither.
        for (const bool asLogo : {true, false}) {
            // The name is tried in one role at a time, with the other left empty and black behind
            // it, so red in the grab points to the outside picture and the message can name the
            // role.
            UseLogo(asLogo ? "" : name, asLogo ? name : "", "left", "#000000");
            QWidget dialog;
            dialog.resize(200, 100);
            HeaderCtrl header;
            CreateHeaderStrip(dialog, header, "Title", 1);
            dialog.show();
            EXPECT_FALSE(ShowsRed(header.grab().toImage())) << (asLogo ? "logo" : "background");
        }
    }

    // The account's own picture, a plain name in its folder, is still shown.
    EXPECT_EQ(AccountLogoPath("own_logo.png"), (folder / "own_logo.png").string());
    // This is the positive case: without it, a band that shows no pictures whatever would pass the
    // checks above.
    UseLogo("", "own_logo.png", "left", "#000000");
    QWidget dialog;
    dialog.resize(200, 100);
    HeaderCtrl header;
    CreateHeaderStrip(dialog, header, "Title", 1);
    dialog.show();
    EXPECT_GT(header.grab().toImage().pixelColor(10, 35).green(), 200);

    // Removing a link leaves its target in place, so both are removed. Errors are ignored here, as
    // the checks are done.
    fs::remove(folder / "link_logo.png", error);
    fs::remove(outside, error);
}

TEST_F(HeaderStripTest, ScreenshotsOfTheBandAreWrittenForReview)
{
    for (const int theme : {34634, 34633}) {
        // The setting has to be written before the strip is built, so that the band can take its
        // look from it.
        GetSessionContext().settings.SetAt("RibbonStyle", std::to_string(theme));
        QWidget dialog;
        dialog.resize(480, 160);
        HeaderCtrl header;
        CreateHeaderStrip(dialog, header, "Canned responses & URL aliases", 32826);
        dialog.show();
        const QImage shot = header.grab().toImage();
        EXPECT_EQ(shot.size(), QSize(480, kHeaderHeight));
        const QString name = theme == 34634 ? "header_strip.png" : "header_strip_blue.png";
        // The temporary from toLatin1 lives until the end of the full expression, so the pointer
        // stays valid while ScreenshotPath reads the name.
        EXPECT_TRUE(shot.save(test::ScreenshotPath(name.toLatin1().constData())));
    }
    // TearDown clears the account properties but not this setting, so it is put back here for the
    // tests that follow.
    GetSessionContext().settings.SetAt("RibbonStyle", "34634");

    SavePicture("shot_back.jpg", QColor(30, 60, 110), 8, 8);
    QImage logo(160, 44, QImage::Format_ARGB32);
    // A new QImage starts with undefined pixels; clearing it to transparent lets the background
    // picture show around the drawing.
    logo.fill(Qt::transparent);
    {
        QPainter painter(&logo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(250, 190, 40));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(2, 2, 40, 40));
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(22);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(50, 0, 110, 44), Qt::AlignVCenter, QStringLiteral("ACME"));
    }
    ASSERT_TRUE(logo.save(QString::fromStdString(m_folder + "shot_logo.png")));
    UseLogo("shot_back.jpg", "shot_logo.png", "left", "#1e3c6e");
    QWidget dialog;
    dialog.resize(480, 160);
    HeaderCtrl header;
    // Title and picture id can stay empty because the branded page shows neither.
    CreateHeaderStrip(dialog, header, "", 0);
    dialog.show();
    EXPECT_TRUE(header.grab().toImage().save(test::ScreenshotPath("header_strip_logo.png")));
}

} // namespace
