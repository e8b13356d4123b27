/*
 * Shows a single-selection list whose rows pair a picture with one line of text. The texts are
 * ordinary QListWidget items, while the pictures sit in m_imageList; the two meet only when a row
 * is painted, where the delegate asks GetImage for the picture with the row's number. LayoutItem
 * is the one place that decides where fill, picture and text go. Calls that take an index accept
 * one out of range and answer with an empty value or false.
 */
#include "controls/list_box.h"
#include "platform/ui/plain_text.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace vexlo {

class ListBox::ItemDelegate final : public QStyledItemDelegate
{
public:
    ItemDelegate(ListBox* owner) : QStyledItemDelegate(owner), m_owner(owner) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kItemHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (!index.isValid())
            return;
        const ItemLayout layout = LayoutItem(option.rect);
        const QPalette& palette = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        const bool enabled = option.state & QStyle::State_Enabled;
        // The system's colours do not change with the box's state: take the active ones.
        painter->save();
        painter->fillRect(
            layout.fill,
            palette.color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base));
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.rect = layout.fill;
            m_owner->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_owner);
        }
        QColor textColour = palette.color(QPalette::Active, QPalette::WindowText);
        // Selection is tested before the disabled state, so a selected row of a disabled box keeps
        // the text colour that goes with its highlighted fill.
        if (selected)
            textColour = palette.color(QPalette::Active, QPalette::HighlightedText);
        else if (!enabled)
            textColour = palette.color(QPalette::Disabled, QPalette::WindowText);
        const QPixmap picture = m_owner->GetImage(index.row());
        if (!picture.isNull())
            painter->drawPixmap(layout.picture.topLeft(), picture);
        painter->setPen(textColour);
        // QRect takes inclusive corners here: for a 200 x 44 row at 0, 0 the text runs from 36, 14
        // to 199, 43, which leaves 164 pixels for the elided line.
        const QRect textRect(layout.text, QPoint(option.rect.right(), option.rect.bottom()));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          platform::ui::ElideLine(index.data(Qt::DisplayRole).toString(),
                                                  painter->fontMetrics(), textRect.width()));
        painter->restore();
    }

private:
    ListBox* m_owner;
};

ListBox::ListBox(QWidget* parent) : QListWidget(parent)
{
    // A view does not own its delegate; it is freed as a child of the box, which its constructor
    // passes on as parent.
    setItemDelegate(new ItemDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

ListBox::~ListBox() = default;

int ListBox::AddImage(const QPixmap& picture)
{
    // A null picture still takes a place in the list, so the pictures after it keep the row
    // numbers the owner counts on.
    m_imageList.append(picture.isNull()
                           ? picture
                           : picture.scaled(kImageSize, kImageSize, Qt::IgnoreAspectRatio,
                                            Qt::SmoothTransformation));
    return static_cast<int>(m_imageList.size()) - 1;
}

QPixmap ListBox::GetImage(int index) const
{
    if (index < 0 || index >= m_imageList.size())
        return {};
    return m_imageList[index];
}

int ListBox::AddString(const QString& text)
{
    addItem(text);
    return count() - 1;
}

QString ListBox::GetText(int index) const
{
    const QListWidgetItem* entry = item(index);
    return entry ? entry->text() : QString();
}

bool ListBox::DeleteString(int index)
{
    if (index < 0 || index >= count())
        return false;
    // takeItem hands the item to the caller, so it must be deleted here. The pictures stay as they
    // are: once row 1 is gone, the old row 2 becomes row 1 and shows picture 1.
    delete takeItem(index);
    return true;
}

int ListBox::GetCurSel() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.front());
}

bool ListBox::SetCurSel(int index)
{
    // Any index out of range clears the selection, but only -1 counts as success: with 3 rows, 5
    // clears and returns false.
    if (index < 0 || index >= count()) {
        clearSelection();
        setCurrentRow(-1);
        return index == -1;
    }
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    return true;
}

ListBox::ItemLayout ListBox::LayoutItem(const QRect& item)
{
    ItemLayout layout;
    layout.fill = item.adjusted(1, 1, -1, -1);
    const int pictureTop = item.top() + (item.height() - kImageSize) / 2;
    layout.picture = QRect(item.left() + 2, pictureTop, kImageSize, kImageSize);
    layout.text = QPoint(item.left() + 36, pictureTop + 8);
    return layout;
}

} // namespace vexlo
