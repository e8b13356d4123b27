#pragma once

// The thin horizontal bar between two panes that the operator drags up or down to share the
// parent's height between them. The bar only keeps its position and tells its parent to lay itself
// out again (a resize event with the parent's unchanged size); the parent reads
// GetPosition and places the panes and the bar (MoveTo) around it. The position stays
// between one fifth of the parent's height and four fifths. Main thread.

#include <QColor>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

namespace vexlo {

class Splitter final : public QWidget
{
    Q_OBJECT

public:
    // The control id of every splitter bar.
    static constexpr int kSplitterId = 0xFFFF;

    explicit Splitter(QWidget* parent = nullptr);
    ~Splitter() override;

    // Makes the bar a visible child of the parent in the rectangle, whose top becomes the
    // position. With own paint the bar fills itself with the theme's dark background colour
    // and never erases its background (no flicker while the parent is resized); without,
    // it shows what lies under it, as an empty static control does.
    bool Create(const QRect& rect, QWidget* parent, bool ownPaint);

    // The parent's layout: the position becomes the top, kept inside the allowed band; the
    // bar moves to exactly the rectangle given, whatever the band allowed.
    void MoveTo(int top, int left, int width, int height);

    // The bar's position along its drag direction (its top), in the parent's coordinates.
    int GetPosition() const { return m_position; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Keeps the position between h / 5 and h - h / 5 of the parent's height h.
    void ClampToParent();
    void NotifyParent();
    // The theme's dark background colour (theme colour kind 4).
    static QColor BarColour();

    int m_position = 0;
    bool m_ownPaint = false;
};

} // namespace vexlo
