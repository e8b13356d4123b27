/*
 * Builds a markup page from the stored values and opens the link on a left click. The setters only
 * store, so a new picture or colour shows after the next Refresh.
 */
#include "controls/logo_panel.h"

#include "controls/header_strip.h"
#include "controls/markup/markup_element.h"
#include "core/url_opener.h"

#include <QMouseEvent>

namespace vexlo {

LogoPanel::LogoPanel(QWidget* parent) : MarkupStatic(parent)
{
    setObjectName(QStringLiteral("logo_panel"));
}

LogoPanel::~LogoPanel() = default;

void LogoPanel::Refresh()
{
    SetMarkup(
        BuildLogoMarkup(m_backgroundFile, m_logoFile, m_alignment, m_textColor, !m_link.empty()));
    update();
}

void LogoPanel::Clear()
{
    GetMarkupContext().SetRoot(nullptr);
    update();
}

void LogoPanel::OnClick()
{
    // OpenUrl drops the blanks and refuses what is not a web or mail address.
    if (!m_link.empty())
        OpenUrlOrShowError(m_link, this);
}

void LogoPanel::mouseReleaseEvent(QMouseEvent* event)
{
    MarkupStatic::mouseReleaseEvent(event);
    // Qt sends the release to the widget that got the press, even outside it, so the position is
    // checked.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        OnClick();
}

} // namespace vexlo
