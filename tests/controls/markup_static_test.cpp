/*
 * Runs the MarkupStatic widget as a window would: pages are set, sized, laid out or painted, fed
 * with synthetic Qt events, and judged by pixels, geometry and handler calls. Positions are
 * meaningful after a layout, so the tests resize and then call UpdateLayout or grab before they
 * use element bounds. The theme setting, the image list provider and the log's sink are shared by
 * the whole process, so whatever a test changes there has to be put back. Picture files are
 * written to the program's own folder, which the support header moves to a private home.
 */
#include "controls/markup_static.h"

#include "controls/edit.h"
#include "controls/markup/markup_image.h"
#include "controls/markup/markup_painter.h"
#include "controls/markup/markup_text.h"
#include "controls/markup_edit.h"
#include "controls/markup_slider.h"
#include "controls/page_templates.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "server/session_context.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>

#include <mutex>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

class MarkupStaticTest : public ::testing::Test
{
protected:
    // A QWidget needs the application object to exist first. The style is saved because the
    // session settings outlive a single test.
    void SetUp() override
    {
        test::EnsureApplication();
        m_savedStyle = GetSessionContext().settings.GetStringSetting("RibbonStyle");
    }
    // The provider a test installs captures that test's locals by reference, and these are gone by
    // now, so it must not stay registered.
    void TearDown() override
    {
        GetSessionContext().settings.SetAt("RibbonStyle", m_savedStyle);
        SetMarkupImageListProvider(nullptr);
    }
    static void Move(QWidget& widget, QPointF at)
    {
        // No button is held, so this is a plain hover. sendEvent delivers at once, which lets the
        // caller check the result on its next line.
        QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
    }
    static void Leave(QWidget& widget)
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }

private:
    std::string m_savedStyle;
};

TEST_F(MarkupStaticTest, PageSetBeforeTheWindowShowsIsPaintedAtTheFirstPaint)
{
    MarkupStatic page;
    page.SetMarkup("<Page><Border Margin='10' Background='#ff0000'/></Page>");
    page.resize(60, 40);
    // grab paints the widget without showing it, and this first paint also has to lay out the
    // page.
    const QImage shot = page.grab().toImage();
    // The margin of 10 leaves the border x 10 to 50 and y 10 to 30. The point (30, 20) is its
    // centre, while (2, 2) lies in the margin, where the window's base colour shows.
    EXPECT_EQ(shot.pixelColor(30, 20), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(2, 2), page.palette().color(QPalette::Base));
    EXPECT_EQ(page.GetLayoutRect(), QRect(0, 0, 60, 40));
}

TEST_F(MarkupStaticTest, PageThatCannotBeReadIsLoggedAndShowsOnlyTheWindowColour)
{
    std::vector<std::string> lines;
    std::mutex mutex;
    // The lock guards the list whichever thread the log calls the sink on.
    GetProgramLog().SetViewSink([&](const std::string& line, std::uint32_t) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    MarkupStatic page;
    page.SetMarkup("<Page><Border Background='#ff0000'></Page>");
    // The sink refers to locals of this test, so it is removed before they go, and before the
    // lines are read without the lock.
    GetProgramLog().SetViewSink(nullptr);
    // The border is not closed, so the page has no root, and the red of its valid part must not
    // appear in the paint below.
    EXPECT_EQ(page.GetRoot(), nullptr);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("Markup: "), std::string::npos) << lines.front();
    page.resize(40, 40);
    EXPECT_EQ(page.grab().toImage().pixelColor(20, 20), page.palette().color(QPalette::Base));
    // Mouse input without a page goes nowhere.
    Move(page, {20, 20});
    Leave(page);
}

TEST_F(MarkupStaticTest, EditBoxesAndSlidersGetTheirWindowsAtTheFirstPaint)
{
    MarkupStatic page;
    std::vector<std::pair<std::string, QWidget*>> created;
    // One handler serves both events and tells the element types apart by cast. The entries keep
    // the order of creation, which the indexes below rely on.
    const auto record = [&](MarkupElement& sender, MarkupEventArgs& args) {
        if (args.handled || !sender.HasTag())
            return;
        args.handled = true;
        if (auto* edit = dynamic_cast<MarkupEdit*>(&sender))
            created.emplace_back(sender.GetTag(), edit->GetEdit());
        else if (auto* slider = dynamic_cast<MarkupSlider*>(&sender))
            created.emplace_back(sender.GetTag(), slider->GetSlider());
    };
    // Handlers have to be registered before the first paint, as that is when the create events are
    // raised.
    page.GetMarkupContext().AddHandler(kEditBoxCreateEvent, record);
    page.GetMarkupContext().AddHandler(kSliderCreateEvent, record);
    page.SetMarkup("<Page><StackPanel Margin='5'>"
                   "<EditBox Tag='Number' Width='120' Height='22' HorizontalAlignment='Left'/>"
                   "<EditBox Tag='Password' IsPassword='true' Width='120' Height='22' "
                   "Margin='0,4,0,0' HorizontalAlignment='Left'/>"
                   "<Slider Tag='Volume' Width='100' Height='24' HorizontalAlignment='Left'/>"
                   "</StackPanel></Page>");
    EXPECT_TRUE(created.empty()); // no window before the page is painted
    page.resize(200, 100);
    page.show();
    page.grab();
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[0].first, "Number");
    EXPECT_EQ(created[1].first, "Password");
    EXPECT_EQ(created[2].first, "Volume");
    auto* number = qobject_cast<Edit*>(created[0].second);
    auto* password = qobject_cast<Edit*>(created[1].second);
    auto* volume = qobject_cast<QSlider*>(created[2].second);
    ASSERT_TRUE(number && password && volume);
    EXPECT_EQ(number->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(volume->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(number->parentWidget(), &page);
    // The panel's margin puts the first box at 5, 5. It ends at 5 + 22 = 27, the second box's
    // margin of 4 moves that one to 31, and the slider follows at 31 + 22 = 53.
    EXPECT_EQ(number->geometry(), QRect(5, 5, 120, 22));
    EXPECT_EQ(password->geometry(), QRect(5, 31, 120, 22));
    EXPECT_EQ(volume->geometry(), QRect(5, 53, 100, 24));

    // Painted again, or after the host is resized, nothing new is made or moved.
    page.resize(400, 300);
    page.grab();
    EXPECT_EQ(created.size(), 3u);
    EXPECT_EQ(number->geometry(), QRect(5, 5, 120, 22));

    // A new page takes the old page's windows with it.
    QPointer<QWidget> gone = number;
    page.SetMarkup("<Page><TextBlock>other</TextBlock></Page>");
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(page.findChildren<QLineEdit*>().isEmpty());
    EXPECT_TRUE(page.findChildren<QSlider*>().isEmpty());
}

TEST_F(MarkupStaticTest, HoverButtonsTakeTheThemeColoursOfTheMomentAsBackground)
{
    MarkupStatic page;
    // The two borders lie side by side, b at x 0 to 40 and c at 40 to 80. The second one has its
    // pair of actions the other way round: it dims on enter and highlights on leave.
    page.SetMarkup("<Page><StackPanel Orientation='Horizontal'>"
                   "<Border Name='b' Width='40' CornerRadius='4' MouseEnter='HighlightButton' "
                   "MouseLeave='DimButton' Background='#000000'/>"
                   "<Border Name='c' Width='40' MouseEnter='DimButton2' "
                   "MouseLeave='HighlightButton2'/>"
                   "</StackPanel></Page>");
    page.resize(100, 20);
    page.show();
    // Hover needs the bounds to find the element under the mouse, so the layout comes before the
    // first move.
    page.UpdateLayout();
    MarkupElement& b = *page.GetRoot()->FindByName("b");
    MarkupElement& c = *page.GetRoot()->FindByName("c");

    GetSessionContext().settings.SetAt("RibbonStyle", "34633");
    Move(page, {10, 10});
    EXPECT_EQ(b.GetBackground().color, ColorRefToMarkup(GetThemeColor(1)));
    // A single move from x 10 to x 50 both leaves b and enters c, so both backgrounds change.
    Move(page, {50, 10});
    EXPECT_EQ(b.GetBackground().color, ColorRefToMarkup(GetThemeColor(2)));
    EXPECT_EQ(c.GetBackground().color, ColorRefToMarkup(GetThemeColor(3)));
    Leave(page);
    EXPECT_EQ(c.GetBackground().color, ColorRefToMarkup(GetThemeColor(0)));

    // After a theme change the next hover shows the new theme.
    GetSessionContext().settings.SetAt("RibbonStyle", "34637");
    // Read after the setting has changed, because the expected colour follows the style in force
    // at the time of the call.
    const MarkupColor scenicLight = ColorRefToMarkup(GetThemeColor(1));
    Move(page, {10, 10});
    EXPECT_EQ(b.GetBackground().color, scenicLight);
    // The hovered background is what is painted.
    const QImage shot = page.grab().toImage();
    // The middle of the 40 by 20 border, well away from its rounded corners.
    const QColor painted = shot.pixelColor(20, 10);
    EXPECT_EQ(painted, MarkupPainter::ToQColor(scenicLight));
}

TEST_F(MarkupStaticTest, ClicksOnTheWindowReachTheOwnersHandlerWithTheTag)
{
    MarkupStatic page;
    std::vector<std::string> tags;
    page.GetMarkupContext().AddHandler(kHyperlinkClickEvent,
                                       [&](MarkupElement& sender, MarkupEventArgs& args) {
                                           // An event from a link without a tag is left unhandled
                                           // and unrecorded.
                                           if (args.handled || !sender.HasTag())
                                               return;
                                           args.handled = true;
                                           tags.push_back(sender.GetTag());
                                       });
    page.SetMarkup("<Page><TextBlock>Open <Hyperlink Tag='History'>history</Hyperlink> or "
                   "<Hyperlink>no tag</Hyperlink></TextBlock></Page>");
    page.resize(300, 30);
    page.show();
    page.UpdateLayout();
    const auto links = test::FindAllByType(page.GetRoot(), "Hyperlink");
    ASSERT_EQ(links.size(), 2u);
    // Both links are clicked in the same way, so the single entry expected at the end comes from
    // the tag check and not from a missed click.
    for (MarkupElement* link : links) {
        const MarkupRect r = link->GetBounds();
        const QPointF at(r.x + r.width / 2, r.y + r.height / 2);
        Move(page, at);
        EXPECT_EQ(page.cursor().shape(), Qt::PointingHandCursor);
        // Qt reports the buttons still down after the event: the press therefore lists the left
        // button, while the release names it as the cause and lists none.
        QMouseEvent press(QEvent::MouseButtonPress, at, page.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, page.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&page, &release);
    }
    EXPECT_EQ(tags, std::vector<std::string>{"History"}); // a link without a tag is ignored
}

TEST_F(MarkupStaticTest, ProgramPicturesLoadFromFilesResourcesAndTheImageList)
{
    std::vector<std::pair<int, int>> asked;
    // Notes each request and answers with a square of the asked size, or of 16 pixels when the
    // size is zero or less.
    SetMarkupImageListProvider([&](int id, int size) {
        asked.emplace_back(id, size);
        QImage image(size > 0 ? size : 16, size > 0 ? size : 16, QImage::Format_ARGB32);
        image.fill(QColor(0, 255, 0)); // the resource mask colour
        return image;
    });
    const std::string folder = GetProgramFolder(kAccountXmlFolder);
    QImage wide(40, 20, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    ASSERT_TRUE(wide.save(QString::fromStdString(folder + "wide.png")));

    MarkupStatic page;
    // The folder's path is escaped so that a quote or an ampersand in it cannot end or break the
    // Source attribute.
    page.SetMarkup(
        "<Page><StackPanel Orientation='Horizontal'>"
        "<ImageJPG Name='file' Width='60' Height='60' Stretch='Uniform' Source='file://" +
        EscapeMarkupAttribute(folder + "wide.png") +
        "'/><ImageJPG Name='res' Width='24' Height='24' Source='res://#35027'/>"
        "<ImageJPG Name='id' Width='32' Height='32' Source='34224'/>"
        "<ImageJPG Name='missing' Source='file:///no/such.png'/>"
        "<ImageJPG Name='unknown' Source='res://no-such-resource'/>"
        "</StackPanel></Page>");
    ASSERT_NE(page.GetRoot(), nullptr);
    page.resize(200, 60);
    page.UpdateLayout();
    MarkupElement& root = *page.GetRoot();
    // Uniform scaling takes the smaller factor: 60 / 40 = 1.5 against 60 / 20 = 3, so the 40 by 20
    // picture becomes 60 by 30.
    EXPECT_EQ(root.FindByName("file")->GetRenderSize(), (MarkupSize{60, 30}));
    EXPECT_EQ(root.FindByName("res")->GetRenderSize(), (MarkupSize{24, 24}));
    EXPECT_EQ(root.FindByName("id")->GetRenderSize(), (MarkupSize{32, 32}));
    // A picture that cannot be loaded takes no room, and the page around it still loads.
    EXPECT_EQ(root.FindByName("missing")->GetRenderSize(), (MarkupSize{0, 0}));
    EXPECT_EQ(root.FindByName("unknown")->GetRenderSize(), (MarkupSize{0, 0}));
    // Each numbered picture is asked for once, at the size its element declares. The file and the
    // two sources that fail do not reach the provider.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{35027, 24}, {34224, 32}}));

    // A resource picture shows its mask colour as transparent; an image-list one does not.
    const auto* res = dynamic_cast<const MarkupQtPicture*>(
        dynamic_cast<MarkupImage*>(root.FindByName("res"))->GetPicture());
    const auto* id = dynamic_cast<const MarkupQtPicture*>(
        dynamic_cast<MarkupImage*>(root.FindByName("id"))->GetPicture());
    ASSERT_TRUE(res && id);
    // The whole image has the mask colour, so one pixel tells whether the mask was applied: alpha
    // 0 if it was, 255 if not.
    EXPECT_EQ(res->GetImage().pixelColor(3, 3).alpha(), 0);
    EXPECT_EQ(id->GetImage().pixelColor(3, 3).alpha(), 255);
}

// A picture file from outside may declare any size (a contact's picture of 5000 pixels a
// side fits in a few kilobytes): it is kept no larger than a screen, in its proportions.
TEST_F(MarkupStaticTest, AHugePictureFileIsKeptAtMostScreenSized)
{
    const std::string folder = GetProgramFolder(kAccountXmlFolder);
    struct Case
    {
        const char* file;
        QSize declared;
        QSize decoded;
    };
    // The longer side is limited to 2048 and the other follows: 16000 by 400 shrinks by 0.128, and
    // 400 * 0.128 = 51.2 gives 51. The small picture is not enlarged.
    for (const Case& c : {Case{"huge.png", {5000, 5000}, {2048, 2048}},
                          Case{"banner.png", {16000, 400}, {2048, 51}},
                          Case{"small.png", {300, 120}, {300, 120}}}) {
        SCOPED_TRACE(c.file);
        // One bit a pixel keeps the 5000 by 5000 source near 3 MB in memory instead of 100 MB at
        // 32 bits. The fill is needed because a new QImage holds uninitialised data.
        QImage picture(c.declared, QImage::Format_Mono);
        picture.fill(0);
        const std::string path = folder + c.file;
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        MarkupStatic page;
        page.SetMarkup("<Page><Image Name='picture' Source='file://" + EscapeMarkupAttribute(path) +
                       "'/></Page>");
        ASSERT_NE(page.GetRoot(), nullptr);
        page.resize(200, 100);
        page.UpdateLayout();
        const auto* shown = dynamic_cast<MarkupImage*>(page.GetRoot()->FindByName("picture"));
        ASSERT_TRUE(shown && shown->GetPicture());
        // The size of the kept picture is compared, not the element's, so the layout of the page
        // has no part in the result.
        EXPECT_EQ(shown->GetPicture()->GetSize(),
                  (MarkupSize{c.decoded.width(), c.decoded.height()}));
    }
}

// A page's font family the machine has is used; one it lacks (the program's pages name
// another desktop's font) and any text a page from outside puts there are drawn in the
// program's font, at the page's size and weight.
TEST_F(MarkupStaticTest, AFamilyThatIsNotInstalledIsDrawnInTheProgramsFont)
{
    const QString programFamily = QApplication::font().family();
    QString installed;
    for (const QString& family : QFontDatabase::families()) {
        // QFontInfo names the font really used, so a family that resolves to itself is present. It
        // must also differ from the program's font, or using it could not be told from falling
        // back.
        if (QFontInfo(QFont(family)).family() == family &&
            QFontInfo(QFont(family)).family() != QFontInfo(QApplication::font()).family()) {
            installed = family;
            break;
        }
    }
    ASSERT_FALSE(installed.isEmpty()) << "the tests need two installed font families";

    const auto fontOf = [](const std::string& family) {
        MarkupFont font;
        font.family = family;
        font.size = 17;
        font.bold = true;
        return MarkupQtResources::ToQFont(font);
    };
    const QFont kept = fontOf(installed.toStdString());
    EXPECT_EQ(QFontInfo(kept).family(), installed);
    EXPECT_EQ(kept.pixelSize(), 17);
    EXPECT_TRUE(kept.bold());

    std::vector<std::string> missing = {"No Such Family 4f1c", ""};
    // Added where the machine lacks it; where it is installed, the name would rightly be used and
    // the checks below would not apply.
    if (!QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        missing.emplace_back("Tahoma");
    for (const test::HostileText& row : test::HostileTexts())
        missing.push_back(row.text);
    MarkupQtResources& resources = MarkupQtResources::Shared();
    MarkupFont programFont;
    programFont.size = 17;
    programFont.bold = true;
    // The reference width, measured with no family set. Equal widths below show that measuring
    // falls back to the same font as drawing.
    const int programWidth = resources.GetTextWidth(programFont, "Sign in to your account");
    for (const std::string& family : missing) {
        SCOPED_TRACE(family);
        const QFont font = fontOf(family);
        // QFont::family returns the name requested, so this proves that ToQFont replaced the name
        // itself and did not leave the choice to Qt's font matching.
        EXPECT_EQ(font.family(), programFamily);
        EXPECT_EQ(font.pixelSize(), 17);
        EXPECT_TRUE(font.bold());
        MarkupFont markupFont = programFont;
        markupFont.family = family;
        EXPECT_EQ(resources.GetTextWidth(markupFont, "Sign in to your account"), programWidth);
    }
    // Asked again after many other names, an installed family is still used.
    EXPECT_EQ(QFontInfo(fontOf(installed.toStdString())).family(), installed);
}

} // namespace
