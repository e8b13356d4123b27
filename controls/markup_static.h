#pragma once

// The window that shows one markup page: it parses the page text at once, lays the page out
// in its client rectangle and paints it at every paint, reports the mouse to the page
// (hover delegates, clicks routed to the handlers owners add on its context), and hosts
// the windows of the page's edit boxes and sliders. Its context knows four hover delegates:
// "HighlightButton", "DimButton", "HighlightButton2" and "DimButton2", which give the
// hovered element a theme colour as its background. A page that cannot be read is logged
// and shows nothing but the window colour. Main thread.

#include "controls/markup/markup_context.h"

#include <QWidget>

#include <memory>
#include <string_view>

namespace vexlo {

class MarkupElement;

// Adds the program's elements "EditBox", "ImageJPG" and "Slider" to the markup type table
// (once per process; every MarkupStatic does it when it is made).
void RegisterProgramMarkupElements();

class MarkupStatic : public QWidget
{
    Q_OBJECT

public:
    explicit MarkupStatic(QWidget* parent = nullptr);
    ~MarkupStatic() override;
    MarkupStatic(const MarkupStatic&) = delete;
    MarkupStatic& operator=(const MarkupStatic&) = delete;

    // Replaces the page: the old tree and every window of it go; a text that cannot be read
    // leaves no page (the reason is logged). Repaints when the window is shown.
    void SetMarkup(std::string_view text);

    // The context that owners add their click and "Create" handlers to.
    MarkupContext& GetMarkupContext() { return *m_context; }
    // The root of the page, or null.
    MarkupElement* GetRoot() const { return m_context->GetRoot(); }
    // The client rectangle of the last layout.
    QRect GetLayoutRect() const { return m_layoutRect; }

    // Lays the page out in the current client rectangle without painting, so that element
    // rectangles can be read before the first paint.
    void UpdateLayout();

    // The control whose context this is, or null.
    static MarkupStatic* FromContext(const MarkupContext& context);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class Host;

    void ApplyCursor();

    std::unique_ptr<Host> m_host;
    std::unique_ptr<MarkupContext> m_context;
    QRect m_layoutRect;
};

} // namespace vexlo
