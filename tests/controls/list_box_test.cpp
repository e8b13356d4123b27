/*
 * Checks a list box that paints its own items: where the parts of an item go, which picture and
 * colours it uses, and how strings are added, selected and deleted by index. The drawing tests
 * grab the viewport as an image and look at its pixels in places worked out by LayoutItem, so
 * painting and layout are checked against each other. Render has to come after the items, palette,
 * font and enabled state are set, because it captures the list as it is at that moment.
 */
#include "controls/list_box.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

using namespace vexlo;

namespace {

class ListBoxTest : public ::testing::Test
{
protected:
    // Qt needs an application object before the first pixmap or widget is made, so this runs once
    // ahead of all tests of the suite.
    static void SetUpTestSuite()
    {
        vexlo::test::EnsureQApplication();
    }

    static QPixmap Solid(const QColor& colour, int size = 16)
    {
        QPixmap picture(size, size);
        picture.fill(colour);
        return picture;
    }

    // Paints the list's items as the list would and gives the viewport's image.
    static QImage Render(ListBox& list)
    {
        list.resize(240, 200);
        list.show();
        // Showing a widget leaves layout and paint work in the event queue; handling it here
        // settles the item rectangles that the tests ask for after Render.
        QApplication::processEvents();
        return list.viewport()->grab().toImage();
    }

    // Whether any pixel of the rectangle has exactly the colour.
    static bool Contains(const QImage& image, const QRect& area, const QColor& colour)
    {
        // QRect's bottom and right are the last row and column inside the rectangle, so both loops
        // include them.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    }
};

TEST_F(ListBoxTest, ItemPartsArePlacedAsTheOwnerDrawnListDrawsThem)
{
    // The fill lies one pixel inside the item on each side. The picture starts 2 pixels in and
    // ends at x 34, and the text begins 2 pixels after that, at 36, and 14 below the item's top.
    const ListBox::ItemLayout layout = ListBox::LayoutItem(QRect(0, 44, 200, 44));
    EXPECT_EQ(layout.fill, QRect(1, 45, 198, 42));
    EXPECT_EQ(layout.picture, QRect(2, 50, 32, 32)); // 44 + (44 - 32) / 2
    EXPECT_EQ(layout.text, QPoint(36, 58));
    // An odd height rounds the picture's offset down.
    EXPECT_EQ(ListBox::LayoutItem(QRect(10, 0, 100, 45)).picture.top(), 6);
}

// Pictures are numbered in the order they are added, and an item shows the one with its own index.
// Item 2 has no picture 2, so neither colour may appear in its picture place.
TEST_F(ListBoxTest, EachItemShowsThePictureOfItsNumberAndIs44PixelsHigh)
{
    ListBox list;
    EXPECT_EQ(list.AddImage(Solid(Qt::green)), 0); // scaled to 32 x 32
    EXPECT_EQ(list.AddImage(Solid(Qt::blue, 64)), 1);
    EXPECT_EQ(list.GetImage(0).size(), QSize(32, 32));
    EXPECT_TRUE(list.GetImage(5).isNull());
    EXPECT_EQ(list.AddString(QStringLiteral("first")), 0);
    EXPECT_EQ(list.AddString(QStringLiteral("second")), 1);
    EXPECT_EQ(list.AddString(QStringLiteral("third, no picture")), 2);

    const QImage image = Render(list);
    EXPECT_EQ(list.visualItemRect(list.item(1)).height(), ListBox::kItemHeight);
    EXPECT_EQ(list.visualItemRect(list.item(1)).top(), ListBox::kItemHeight);
    // Item rectangles are in viewport coordinates, the same as the grabbed image's, so they can be
    // used on it directly.
    const QRect firstPicture = ListBox::LayoutItem(list.visualItemRect(list.item(0))).picture;
    const QRect secondPicture = ListBox::LayoutItem(list.visualItemRect(list.item(1))).picture;
    const QRect thirdPicture = ListBox::LayoutItem(list.visualItemRect(list.item(2))).picture;
    EXPECT_EQ(image.pixelColor(firstPicture.center()), QColor(Qt::green));
    // The corner tells a scaled picture from the 16 x 16 original, which would not cover both this
    // pixel and the centre.
    EXPECT_EQ(image.pixelColor(firstPicture.bottomRight()), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(secondPicture.center()), QColor(Qt::blue));
    EXPECT_FALSE(Contains(image, thirdPicture, Qt::green));
    EXPECT_FALSE(Contains(image, thirdPicture, Qt::blue));
}

TEST_F(ListBoxTest, SelectedItemIsDrawnInHighlightColoursEvenWhenDisabled)
{
    ListBox list;
    QPalette palette = list.palette();
    const QColor highlight(0, 0, 200);
    const QColor highlightText(250, 10, 10);
    const QColor grey(120, 120, 120);
    // The highlight is the same in all three groups, whichever one the list paints with. Grey is
    // set for the disabled group alone, so finding it in the other item shows that the disabled
    // colours were used there.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, highlightText);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, grey);
    list.setPalette(palette);
    QFont font = list.font();
    // Exact colour matches need pixels that lie wholly inside a letter. Large bold strokes have
    // them, while the smoothed edges of small thin letters could be nothing but blends.
    font.setPixelSize(20);
    font.setBold(true);
    list.setFont(font);
    list.AddString(QStringLiteral("MMMM"));
    list.AddString(QStringLiteral("MMMM"));
    ASSERT_TRUE(list.SetCurSel(0));
    EXPECT_EQ(list.GetCurSel(), 0);
    list.setEnabled(false);

    const QImage image = Render(list);
    const QRect selected = list.visualItemRect(list.item(0));
    const QRect other = list.visualItemRect(list.item(1));
    const QRect selectedText(ListBox::LayoutItem(selected).text, selected.bottomRight());
    const QRect otherText(ListBox::LayoutItem(other).text, other.bottomRight());
    // The fill's top left pixel lies outside both picture and text, so it shows the bare
    // background.
    EXPECT_EQ(image.pixelColor(ListBox::LayoutItem(selected).fill.topLeft()), highlight);
    EXPECT_TRUE(Contains(image, selectedText, highlightText));
    EXPECT_FALSE(Contains(image, otherText, highlightText));
    EXPECT_TRUE(Contains(image, otherText, grey));
}

// With two items index 2 is refused, while -1 is accepted and clears the selection. Deleting item
// 0 moves "b" down to index 0. Reading past the end gives an empty string, and deleting there
// gives false.
TEST_F(ListBoxTest, ItemsAreAddedReadDeletedAndSelectedByIndex)
{
    ListBox list;
    list.AddString(QStringLiteral("a"));
    list.AddString(QStringLiteral("b"));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_FALSE(list.SetCurSel(2));
    EXPECT_TRUE(list.SetCurSel(1));
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_TRUE(list.SetCurSel(-1));
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_TRUE(list.DeleteString(0));
    EXPECT_FALSE(list.DeleteString(5));
    EXPECT_EQ(list.GetText(0), QStringLiteral("b"));
    EXPECT_EQ(list.GetText(3), QString());
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
}

} // namespace
