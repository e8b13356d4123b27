/*
 * Builds a status bar as an ordered list of records, each tying an id to a widget that Qt lays
 * out. m_panes runs in the same order as the widgets on screen, with the message pane first from
 * the constructor on. The setters look a record up by id, cast its widget to the type they need
 * and report false when either step fails. The icon, the tooltip as given and the wanted
 * visibility are kept in the record, and the getters answer from there.
 */
#include "platform/ui/status_bar.h"

#include "platform/ui/plain_text.h"

#include <QLabel>
#include <QProgressBar>
#include <QStyle>

#include <algorithm>

namespace vexlo::platform::ui {

// The message pane is not made through AddPane, because it must be a normal widget with a stretch
// factor while the other panes are permanent ones. Starting m_panes with it makes index 0 its
// fixed place.
StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    QLabel* message = NewPlainLabel(this);
    message->setObjectName(QStringLiteral("status_pane_0"));
    addWidget(message, 1);
    m_panes.push_back({kMessagePaneId, StatusPaneKind::Text, message, {}, true, false, {}});
}

StatusBar::~StatusBar() = default;

// The result points into m_panes, so it holds only until a pane is added, inserted or removed.
StatusBar::Pane* StatusBar::Find(int id)
{
    auto it =
        std::find_if(m_panes.begin(), m_panes.end(), [id](const Pane& p) { return p.id == id; });
    return it != m_panes.end() ? &*it : nullptr;
}

const StatusBar::Pane* StatusBar::Find(int id) const
{
    auto it =
        std::find_if(m_panes.begin(), m_panes.end(), [id](const Pane& p) { return p.id == id; });
    return it != m_panes.end() ? &*it : nullptr;
}

bool StatusBar::AddPane(int id, StatusPaneKind kind, int width)
{
    if (Find(id))
        return false;
    QWidget* widget = nullptr;
    if (kind == StatusPaneKind::Indicator) {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setMaximumHeight(fontMetrics().height());
        widget = bar;
    } else {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        if (kind == StatusPaneKind::Icon)
            label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        widget = label;
    }
    widget->setObjectName(QStringLiteral("status_pane_%1").arg(id));
    if (width > 0)
        widget->setFixedWidth(width);
    addPermanentWidget(widget);
    widget->show();
    m_panes.push_back({id, kind, widget, {}, true, false, {}});
    return true;
}

bool StatusBar::InsertCustomPane(int id, QWidget* widget, int position)
{
    if (!widget)
        return false;
    // Ownership passes with the call, so a refused widget is deleted here and the caller must not
    // touch it after a false.
    if (Find(id) || position < 1) {
        delete widget;
        return false;
    }
    // With three panes, position 10 is cut to 3 and appends, while position 1 lands right after
    // the message pane. The same index serves the layout and m_panes, which keeps the two in step.
    const std::size_t at =
        std::min<std::size_t>(static_cast<std::size_t>(position), m_panes.size());
    widget->setParent(this);
    widget->setObjectName(QStringLiteral("status_pane_%1").arg(id));
    // The message pane is the bar's one normal widget: the permanent ones count after it.
    insertPermanentWidget(static_cast<int>(at), widget);
    widget->show();
    m_panes.insert(m_panes.begin() + static_cast<std::ptrdiff_t>(at),
                   Pane{id, StatusPaneKind::Custom, widget, {}, true, false, {}});
    return true;
}

bool StatusBar::RemovePane(int id)
{
    // Without the message pane another pane would move to index 0, and the positions
    // InsertCustomPane counts from would no longer hold.
    if (id == kMessagePaneId)
        return false;
    auto it =
        std::find_if(m_panes.begin(), m_panes.end(), [id](const Pane& p) { return p.id == id; });
    if (it == m_panes.end())
        return false;
    // removeWidget only hides the widget and takes it out of the layout, so it is deleted
    // separately. deleteLater waits for the event loop, which lets a pane be removed from a
    // handler of its own widget.
    removeWidget(it->widget);
    it->widget->deleteLater();
    m_panes.erase(it);
    return true;
}

bool StatusBar::HasPane(int id) const
{
    return Find(id) != nullptr;
}

std::vector<int> StatusBar::GetPaneIds() const
{
    std::vector<int> ids;
    for (const Pane& pane : m_panes)
        ids.push_back(pane.id);
    return ids;
}

// An unknown id also gives Text; HasPane tells the two cases apart.
StatusPaneKind StatusBar::GetPaneKind(int id) const
{
    const Pane* pane = Find(id);
    return pane ? pane->kind : StatusPaneKind::Text;
}

bool StatusBar::SetPaneText(int id, const QString& text)
{
    Pane* pane = Find(id);
    auto* label = pane ? qobject_cast<QLabel*>(pane->widget) : nullptr;
    if (!label)
        return false;
    // A QLabel shows either a pixmap or a text. The record's icon is left alone, so GetPaneIcon
    // still returns it after a text has taken its place.
    if (pane->kind == StatusPaneKind::Icon && !pane->icon.isNull() && !text.isEmpty())
        label->setPixmap(QPixmap());
    label->setText(text);
    return true;
}

QString StatusBar::GetPaneText(int id) const
{
    const Pane* pane = Find(id);
    auto* label = pane ? qobject_cast<QLabel*>(pane->widget) : nullptr;
    return label ? label->text() : QString();
}

bool StatusBar::SetPaneIcon(int id, const QIcon& icon)
{
    Pane* pane = Find(id);
    auto* label = pane ? qobject_cast<QLabel*>(pane->widget) : nullptr;
    if (!label)
        return false;
    pane->icon = icon;
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
    label->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(size, size));
    if (pane->kind == StatusPaneKind::Icon)
        label->adjustSize();
    return true;
}

QIcon StatusBar::GetPaneIcon(int id) const
{
    const Pane* pane = Find(id);
    return pane ? pane->icon : QIcon();
}

bool StatusBar::SetPaneTooltip(int id, const QString& tooltip)
{
    Pane* pane = Find(id);
    if (!pane)
        return false;
    // A tip may quote a peer's reply (a proxy's first line): shown as it is, never as markup.
    pane->tooltip = tooltip;
    pane->widget->setToolTip(PlainToolTip(tooltip));
    return true;
}

QString StatusBar::GetPaneTooltip(int id) const
{
    const Pane* pane = Find(id);
    return pane ? pane->tooltip : QString();
}

bool StatusBar::SetPaneVisible(int id, bool visible)
{
    Pane* pane = Find(id);
    if (!pane)
        return false;
    // IsPaneVisible answers from this flag, because QWidget::isVisible is also false while the
    // window around the bar is hidden.
    pane->visible = visible;
    pane->widget->setVisible(visible);
    return true;
}

bool StatusBar::IsPaneVisible(int id) const
{
    const Pane* pane = Find(id);
    return pane && pane->visible;
}

bool StatusBar::SetIndicatorBusy(int id, bool busy)
{
    Pane* pane = Find(id);
    auto* bar = pane ? qobject_cast<QProgressBar*>(pane->widget) : nullptr;
    if (!bar)
        return false;
    pane->busy = busy;
    if (busy) {
        // QProgressBar shows its busy animation for the range 0..0. Leaving the busy state starts
        // again at 0; the earlier position is not restored.
        bar->setRange(0, 0);
    } else {
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    return true;
}

bool StatusBar::IsIndicatorBusy(int id) const
{
    const Pane* pane = Find(id);
    return pane && pane->busy;
}

bool StatusBar::SetIndicatorPosition(int id, int percent)
{
    Pane* pane = Find(id);
    auto* bar = pane ? qobject_cast<QProgressBar*>(pane->widget) : nullptr;
    if (!bar)
        return false;
    pane->busy = false;
    bar->setRange(0, 100);
    // QProgressBar ignores values outside its range, so 150 is cut to 100 and -5 to 0.
    bar->setValue(std::clamp(percent, 0, 100));
    return true;
}

QWidget* StatusBar::GetPaneWidget(int id) const
{
    const Pane* pane = Find(id);
    return pane ? pane->widget : nullptr;
}

} // namespace vexlo::platform::ui
