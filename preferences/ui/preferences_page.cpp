/*
 * Stacks a page's rows, sizes the page to hold them and shows a row's tip when the pointer enters
 * it. Rows are added first, each growing the page rectangle; initialisation then gives them one
 * common width and places them top to bottom. Mouse moves over the page itself and over its child
 * widgets both end in OnPointerAt.
 */
#include "preferences/ui/preferences_page.h"

#include "preferences/ui/preferences_control.h"

#include <QMouseEvent>

#include <algorithm>

namespace vexlo {

PreferencesPage::PreferencesPage(int pageId, std::string caption, int groupId, QIcon icon,
                                 QWidget* parent)
    : Dialog(kTemplateId, parent), m_pageId(pageId), m_icon(std::move(icon)),
      m_caption(std::move(caption)), m_groupId(groupId)
{
    setMouseTracking(true);
}

PreferencesPage::~PreferencesPage() = default;

void PreferencesPage::AddControl(std::unique_ptr<PreferencesControl> control)
{
    if (!control)
        return;
    m_pageRect.setHeight(m_pageRect.height() + control->GetHeight());
    m_pageRect.setWidth(std::max(
        m_pageRect.width(), std::min(control->NeededWidth(), PreferencesControl::kMaxRowWidth)));
    m_controls.push_back(std::move(control));
}

// Only ever grows the rectangle, so a page asking for less than its rows need keeps the rows'
// size.
void PreferencesPage::SetPageSize(int width, int height)
{
    m_pageRect.setWidth(std::max(m_pageRect.width(), width));
    m_pageRect.setHeight(std::max(m_pageRect.height(), height));
}

PreferencesControl* PreferencesPage::FindControl(int id) const
{
    for (const auto& control : m_controls) {
        if (control->GetId() == id)
            return control.get();
    }
    return nullptr;
}

bool PreferencesPage::CreateAt(QWidget* parent, int dx, int dy, bool show)
{
    if (!parent)
        return false;
    // Set ahead of Create so that HasWindow already answers true while the window is being made; a
    // failure takes it back.
    m_created = true;
    // A page made without a parent is a window of its own until it is placed here.
    setParent(parent, Qt::Widget);
    if (!Create(kTemplateId, parent)) {
        m_created = false;
        return false;
    }
    m_pageRect.translate(dx, dy);
    setGeometry(m_pageRect);
    if (show) {
        this->show();
        OnShown();
    } else {
        hide();
    }
    return true;
}

bool PreferencesPage::OnInitDialog()
{
    Dialog::OnInitDialog();
    // One width for all rows, so that their fields line up: what the widest caption needs.
    int width = 0;
    for (const auto& control : m_controls)
        width = std::max(width, control->NeededWidth());
    width = std::min(width, PreferencesControl::kMaxRowWidth);
    m_pageRect.setWidth(std::max(m_pageRect.width(), width));
    int y = 0;
    for (const auto& control : m_controls) {
        control->SetWidth(width);
        // Heights of 30 and 24 for the first two rows put the third at y 54.
        control->Create(0, y);
        y += control->GetHeight();
    }
    // The rows' windows cover most of the page: their moves count as the page's.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setMouseTracking(true);
        // Runs after the rows' Create calls so that widgets made there are found too; findChildren
        // also reaches nested ones.
        child->installEventFilter(this);
    }
    return true;
}

bool PreferencesPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        auto* child = qobject_cast<QWidget*>(watched);
        const auto* move = static_cast<QMouseEvent*>(event);
        // The event gives the child's coordinates, while RowAt compares with rectangles in the
        // page's.
        if (child)
            OnPointerAt(child->mapTo(this, move->position().toPoint()));
    }
    return Dialog::eventFilter(watched, event);
}

void PreferencesPage::OnPointerAt(QPoint point)
{
    PreferencesControl* row = RowAt(point);
    if (row == m_tipRow)
        return;
    // Remembering null as well lets a tip show again when the pointer leaves a row for bare page
    // and comes back.
    m_tipRow = row;
    if (row)
        row->ShowTip(point);
}

PreferencesControl* PreferencesPage::RowAt(QPoint point) const
{
    for (const auto& control : m_controls) {
        if (control->GetRect().contains(point))
            return control.get();
    }
    return nullptr;
}

void PreferencesPage::mouseMoveEvent(QMouseEvent* event)
{
    OnPointerAt(event->position().toPoint());
    Dialog::mouseMoveEvent(event);
}

} // namespace vexlo
