#pragma once

// For the tests that open a window at a larger font: the captions and labels of the shown
// window that need more room than they were given (the operator sees them cut off), and
// whether the window still fits a small screen.

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace vexlo::test {

// The smallest screen the windows must fit on.
inline constexpr int kSmallScreenWidth = 1280;
inline constexpr int kSmallScreenHeight = 720;

// The application font at `pointSize` for as long as it lives; the font before it after.
class LargerFont final
{
public:
    explicit LargerFont(int pointSize) : m_before(QApplication::font())
    {
        QFont font = m_before;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    ~LargerFont() { QApplication::setFont(m_before); }
    LargerFont(const LargerFont&) = delete;
    LargerFont& operator=(const LargerFont&) = delete;

private:
    QFont m_before;
};

inline std::string Describe(const QWidget& widget, const QString& text)
{
    return (QString::fromLatin1(widget.metaObject()->className()) + QLatin1String(" \"") + text +
            QLatin1String("\""))
        .toStdString();
}

// The shown buttons, unwrapped labels and tab captions inside `window` (it included) whose
// text is wider than the widget, one line each. Widgets hidden or of zero size are not
// looked at: the operator does not see them.
inline std::vector<std::string> CutTexts(QWidget& window)
{
    std::vector<std::string> cut;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&window) || !widget->isVisible() || widget->width() <= 0)
            continue;
        if (auto* push = qobject_cast<QPushButton*>(widget)) {
            // A push button's size hint holds the style's least button width, which a
            // short caption does not need: the caption and the frame's margins are what
            // must fit.
            const QString caption = QString(push->text()).remove(QLatin1Char('&'));
            const int needed = std::min(
                push->sizeHint().width(),
                push->fontMetrics().horizontalAdvance(caption) +
                    2 * push->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push));
            if (!caption.isEmpty() && needed > push->width())
                cut.push_back(Describe(*push, push->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
                cut.push_back(Describe(*button, button->text()));
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().isEmpty() && !label->wordWrap() &&
                label->sizeHint().width() > label->width())
                cut.push_back(Describe(*label, label->text()));
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect room = tabs->tabRect(i);
                if (room.isValid() &&
                    (tabs->elideMode() != Qt::ElideNone || tabs->usesScrollButtons()) &&
                    QFontMetrics(tabs->font()).horizontalAdvance(tabs->tabText(i)) > room.width())
                    cut.push_back(Describe(*tabs, tabs->tabText(i)));
            }
        }
    }
    return cut;
}

// The shown buttons and labels inside `window` (it included) whose text is taller than the
// widget, one line each: the operator sees the letters cut at the top or the bottom. A
// wrapped label needs the height of its lines at its width.
inline std::vector<std::string> CutTextsVertically(QWidget& window)
{
    std::vector<std::string> cut;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&window) || !widget->isVisible() || widget->height() <= 0)
            continue;
        if (auto* push = qobject_cast<QPushButton*>(widget)) {
            // The frame may overlap the caption's spare room; the letters themselves must fit.
            if (!push->text().isEmpty() && push->fontMetrics().height() > push->height())
                cut.push_back(Describe(*push, push->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A check box's or an option's spare room around its text may overlap the
            // window's edges; its letters must fit.
            if (!button->text().isEmpty() && button->fontMetrics().height() > button->height())
                cut.push_back(Describe(*button, button->text()));
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty())
                continue;
            const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                                 : label->sizeHint().height();
            if (needed > label->height())
                cut.push_back(Describe(*label, label->text()));
        }
    }
    return cut;
}

// The shown column headers inside `window` whose caption is wider than its section, one line
// each: the operator sees those captions cut off. A sort indicator's room is not counted (no
// window checked with it shows the toolkit's own).
inline std::vector<std::string> CutHeaders(QWidget& window)
{
    std::vector<std::string> cut;
    for (QHeaderView* header : window.findChildren<QHeaderView*>()) {
        if (header->orientation() != Qt::Horizontal || !header->isVisibleTo(&window) ||
            !header->isVisible() || header->width() <= 0)
            continue;
        const int margins =
            2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i) || header->sectionSize(i) <= 0)
                continue;
            const QString caption =
                header->model()->headerData(i, header->orientation()).toString();
            const QFont font = header->font();
            if (!caption.isEmpty() &&
                QFontMetrics(font).horizontalAdvance(caption) + margins > header->sectionSize(i))
                cut.push_back(Describe(*header, caption));
        }
    }
    return cut;
}

// True when the window's least size fits the small screen.
inline bool FitsSmallScreen(const QWidget& window)
{
    QSize least = window.minimumSize();
    if (window.layout() != nullptr)
        least = least.expandedTo(window.layout()->totalMinimumSize());
    return least.width() <= kSmallScreenWidth && least.height() <= kSmallScreenHeight;
}

} // namespace vexlo::test
