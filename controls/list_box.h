#pragma once

// A list box that draws its items itself, each 44 pixels high with a 32 x 32 picture:
// item n shows picture n of the box's image list, and its text to the right of it. The
// owner adds the pictures and the items. Main thread.

#include <QList>
#include <QListWidget>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>

namespace vexlo {

class ListBox final : public QListWidget
{
    Q_OBJECT

public:
    static constexpr int kItemHeight = 44;
    static constexpr int kImageSize = 32;

    explicit ListBox(QWidget* parent = nullptr);
    ~ListBox() override;

    // Adds a picture to the image list (scaled to 32 x 32); its index.
    int AddImage(const QPixmap& picture);
    int GetImageCount() const { return static_cast<int>(m_imageList.size()); }
    // The picture of an index; a null pixmap when there is none.
    QPixmap GetImage(int index) const;

    // Items: add at the end (the new index), count, text, delete, empty; selection by index
    // (-1 for none).
    int AddString(const QString& text);
    int GetCount() const { return count(); }
    QString GetText(int index) const;
    bool DeleteString(int index);
    void ResetContent() { clear(); }
    int GetCurSel() const;
    bool SetCurSel(int index);

    // Where an item's parts go: the rectangle filled behind it (the item less 1 pixel on
    // each side), the picture box (2 pixels from the left, centred vertically) and the top
    // left of the text (36 pixels from the left, 8 below the picture's top).
    struct ItemLayout
    {
        QRect fill;
        QRect picture;
        QPoint text;
    };
    static ItemLayout LayoutItem(const QRect& item);

private:
    class ItemDelegate;

    QList<QPixmap> m_imageList;
};

} // namespace vexlo
