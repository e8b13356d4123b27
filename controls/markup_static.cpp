/*
 * Connects a markup page to a Qt widget. SetMarkup hands the text to the context, which holds the
 * element tree; each paint then lays the page out in the current rectangle and renders it through
 * a MarkupPainter. Mouse events go the other way, from Qt to the context in widget coordinates,
 * and the cursor is updated after a move or a leave. When the page needs repainting, the context
 * reaches the widget through Host.
 */
#include "controls/markup_static.h"

#include "controls/markup/markup_image.h"
#include "controls/markup/markup_painter.h"
#include "controls/markup/markup_parser.h"
#include "controls/markup_edit.h"
#include "controls/markup_slider.h"
#include "controls/page_templates.h"
#include "core/program_log.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <mutex>

namespace vexlo {

// Has no state but the reference to its widget, which owns it. FromContext relies on this type to
// find the way back from a context to its widget.
class MarkupStatic::Host final : public MarkupHost
{
public:
    explicit Host(MarkupStatic& owner) : m_owner(owner) {}
    void InvalidateHost() override { m_owner.update(); }
    MarkupStatic& Owner() const { return m_owner; }

private:
    MarkupStatic& m_owner;
};

namespace {

MarkupColor ThemeMarkupColor(unsigned kind)
{
    // The theme is asked at each call, so a colour is not kept from an earlier theme.
    return ColorRefToMarkup(GetThemeColor(kind));
}

Qt::CursorShape ToCursorShape(MarkupCursor cursor)
{
    switch (cursor) {
    case MarkupCursor::Hand:
        return Qt::PointingHandCursor;
    case MarkupCursor::IBeam:
        return Qt::IBeamCursor;
    case MarkupCursor::Wait:
        return Qt::WaitCursor;
    case MarkupCursor::Cross:
        return Qt::CrossCursor;
    case MarkupCursor::SizeWE:
        return Qt::SizeHorCursor;
    case MarkupCursor::SizeNS:
        return Qt::SizeVerCursor;
    case MarkupCursor::No:
        return Qt::ForbiddenCursor;
    case MarkupCursor::Default:
    case MarkupCursor::Arrow:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

void RegisterProgramMarkupElements()
{
    // Several widgets may be made, but the table must get these names once.
    static std::once_flag once;
    std::call_once(once, [] {
        MarkupTypeTable& table = MarkupTypeTable::Instance();
        table.Register("EditBox", [] { return std::make_unique<MarkupEdit>(); });
        table.Register("ImageJPG", [] { return std::make_unique<MarkupImage>("ImageJPG"); });
        table.Register("Slider", [] { return std::make_unique<MarkupSlider>(); });
    });
}

MarkupStatic::MarkupStatic(QWidget* parent)
    : QWidget(parent), m_host(std::make_unique<Host>(*this)),
      m_context(std::make_unique<MarkupContext>(MarkupQtResources::Shared()))
{
    // The element types have to be in the table before a page that uses them is parsed.
    RegisterProgramMarkupElements();
    m_context->SetHost(m_host.get());
    // Without tracking, Qt reports moves only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // Buttons made of borders light up under the mouse in the theme's colours.
    const auto themeBackground = [](unsigned kind) {
        // The kind is captured by value because the delegate outlives this constructor.
        return [kind](MarkupElement& sender, MarkupEventArgs&) {
            sender.SetBackground(MarkupBrush::Solid(ThemeMarkupColor(kind)));
        };
    };
    m_context->RegisterDelegate("HighlightButton", themeBackground(1));
    m_context->RegisterDelegate("DimButton", themeBackground(2));
    m_context->RegisterDelegate("HighlightButton2", themeBackground(0));
    m_context->RegisterDelegate("DimButton2", themeBackground(3));
}

MarkupStatic::~MarkupStatic()
{
    // The page goes first: its edit and slider windows are children of this window.
    m_context->SetRoot(nullptr);
}

MarkupStatic* MarkupStatic::FromContext(const MarkupContext& context)
{
    // The cast gives null both for a context without a host and for one with another kind of host.
    const auto* host = dynamic_cast<const Host*>(context.GetHost());
    return host ? &host->Owner() : nullptr;
}

void MarkupStatic::SetMarkup(std::string_view text)
{
    const bool made = m_context->SetMarkup(text);
    // Errors are logged even when a page was made, since a page can be shown in spite of some.
    for (const std::string& error : m_context->GetErrors())
        LogColor(kLogRed, "Markup: %s", error.c_str());
    if (!made)
        LogColor(kLogRed, "Markup: the page cannot be shown");
    update();
}

void MarkupStatic::UpdateLayout()
{
    m_layoutRect = rect();
    m_context->Layout(
        {m_layoutRect.x(), m_layoutRect.y(), m_layoutRect.width(), m_layoutRect.height()});
}

void MarkupStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Comes before the test for a root, so that a widget without a page still paints its area.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (!GetRoot())
        return;
    // Layout runs at each paint, so a resize needs no handler of its own.
    UpdateLayout();
    MarkupPainter dc(painter);
    m_context->Render(dc);
}

void MarkupStatic::ApplyCursor()
{
    const MarkupCursor cursor = m_context->GetCursor();
    // Unsetting lets the widget take its parent's cursor again; an explicit Arrow would override
    // it.
    if (cursor == MarkupCursor::Default)
        unsetCursor();
    else
        setCursor(ToCursorShape(cursor));
}

void MarkupStatic::mouseMoveEvent(QMouseEvent* event)
{
    if (GetRoot()) {
        const QPoint p = event->position().toPoint();
        m_context->OnMouseMove({p.x(), p.y()});
        ApplyCursor();
    }
    QWidget::mouseMoveEvent(event);
}

void MarkupStatic::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (GetRoot() && event->button() == Qt::LeftButton)
        m_context->OnMouseDown({p.x(), p.y()});
    // A static window keeps its clicks to itself.
    event->accept();
}

void MarkupStatic::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (GetRoot() && event->button() == Qt::LeftButton)
        m_context->OnMouseUp({p.x(), p.y()});
    // An accepted event is not passed on to the parent widget.
    event->accept();
}

void MarkupStatic::leaveEvent(QEvent* event)
{
    if (GetRoot()) {
        // Lets the page end its hover state, as no further move will arrive once the mouse is
        // outside.
        m_context->OnMouseLeave();
        ApplyCursor();
    }
    QWidget::leaveEvent(event);
}

} // namespace vexlo
