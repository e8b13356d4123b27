#include "preferences/ui/preferences_control.h"

#include "controls/page_templates.h"
#include "core/plugin_manager.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "preferences/ui/preferences_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QCursor>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <limits>
#include <numeric>
#include <cstdio>

namespace vexlo {

namespace {

constexpr QRgb kCaptionFace = qRgb(252, 252, 254);
constexpr int kTipDelayMs = 1000;
constexpr int kTipOffset = 15;
// The weekday boxes, left to right, with their captions and the bit each stands for.
constexpr int kDayCaptionFirst = 34593; // "Mon" .. "Sun"
constexpr int kDayBits[7] = {1, 2, 3, 4, 5, 6, 0};
constexpr int kDayWidth = 53;
constexpr int kLinkChildId = 807;
// The narrowest a check box row leaves its field when its text is long.
constexpr int kLeastFieldWidth = 100;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The leading decimal number of a text, as the C library reads it; 0 for none. A number
// beyond the range of int reads as the nearest end of it, never as a wrapped other number.
int LeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1000000000)
        value = value * 10 + (text[i++] - '0');
    value = std::min<long long>(value, std::numeric_limits<int>::max());
    return static_cast<int>(negative ? -value : value);
}

QColor ThemeColor(unsigned kind)
{
    const std::uint32_t value = GetThemeColor(kind);
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The face of subtitles and radio captions: bold text on the near-white caption face.
QLabel* MakeToolkitCaption(const QString& text, QWidget* parent)
{
    auto* caption = platform::ui::NewPlainLabel(text, parent);
    caption->setFont(Dialog::BoldFont());
    caption->setAutoFillBackground(true);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kCaptionFace));
    palette.setColor(QPalette::WindowText,
                     QApplication::palette().color(QPalette::Active, QPalette::WindowText));
    caption->setPalette(palette);
    caption->setFrameShape(QFrame::Box);
    caption->setFrameShadow(QFrame::Plain);
    caption->setStyleSheet(
        QStringLiteral("QLabel { border: 1px solid #dcdce0; padding-left: 4px; }"));
    return caption;
}

QLineEdit* MakeEdit(QWidget* parent, bool timeMode, bool hours, bool digitsOnly, bool password)
{
    auto* edit = new QLineEdit(parent);
    if (timeMode) {
        // Qt's mask letter "h" is a hex digit: the unit letter is escaped.
        edit->setInputMask(hours ? QStringLiteral("00 \\h : 00 m;_")
                                 : QStringLiteral("00 m : 00 s;_"));
        edit->setProperty("vexloHours", hours);
    } else {
        edit->setMaxLength(PreferencesEdit::kMaxLength);
    }
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    if (digitsOnly && !timeMode)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

// Shows a stored text in a field whole: what the operator may type is limited, but a longer
// value (a plug-in's, the server's) cut to that limit would go back cut when left as it is.
void ShowWhole(QLineEdit* edit, const QString& text)
{
    if (text.size() > edit->maxLength())
        edit->setMaxLength(static_cast<int>(text.size()));
    edit->setText(text);
}

// Shows a duration in a time field whose first part is as wide as the value needs (two
// digits at least), so that no stored value is cut.
void ShowDuration(QLineEdit* edit, std::string_view value, bool hours)
{
    const std::string shown = FormatDuration(value, hours);
    const std::size_t firstDigits = std::max<std::size_t>(2, shown.find(' '));
    const QString digits(static_cast<int>(firstDigits), QLatin1Char('0'));
    edit->setInputMask(hours ? digits + QStringLiteral(" \\h : 00 m;_")
                             : digits + QStringLiteral(" m : 00 s;_"));
    edit->setText(Q(shown));
}

} // namespace

// --- value forms ------------------------------------------------------------------------

ControlText SplitControlText(std::string_view text)
{
    ControlText result;
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos) {
        result.label = std::string(text);
        return result;
    }
    result.label = std::string(text.substr(0, feed));
    result.tip = std::string(text.substr(feed + 1));
    result.hasTip = true;
    return result;
}

std::string FormatDuration(std::string_view value, bool hours)
{
    const int n = LeadingNumber(value);
    char text[48];
    std::snprintf(text, sizeof text, hours ? "%02d h : %02d m" : "%02d m : %02d s", n / 60, n % 60);
    return text;
}

namespace {

// The two parts of a shown duration, as ParseDuration reads them.
void DurationParts(std::string_view shown, long long* first, int* second)
{
    const auto twoDigits = [](std::string_view part) {
        return LeadingNumber(part.substr(0, std::min<std::size_t>(2, part.size())));
    };
    // The first part holds as many digits as it shows; a blank ends it.
    std::size_t firstEnd = 0;
    while (firstEnd < shown.size() && shown[firstEnd] >= '0' && shown[firstEnd] <= '9')
        ++firstEnd;
    *first = LeadingNumber(shown.substr(0, std::max<std::size_t>(firstEnd, 2)));
    *second = 0;
    const std::size_t colon = shown.find(':');
    if (colon != std::string_view::npos && colon + 2 <= shown.size())
        *second = twoDigits(shown.substr(colon + 2));
}

} // namespace

int ParseDuration(std::string_view shown)
{
    long long first = 0;
    int second = 0;
    DurationParts(shown, &first, &second);
    const long long total = first * 60 + second;
    return total > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                   : static_cast<int>(total);
}

bool IsValidDuration(std::string_view shown, bool hours)
{
    long long first = 0;
    int second = 0;
    DurationParts(shown, &first, &second);
    if (second < 0 || second > 59)
        return false;
    return !hours || first * 60 + second <= 24 * 60;
}

// --- ServiceButton, ServiceLink, Caption ----------------------------------------------------

ServiceButton::ServiceButton(QString caption, Callback callback, QWidget* parent)
    : QPushButton(std::move(caption), parent), m_callback(std::move(callback))
{
}

void ServiceButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_callback)
        m_callback(*this);
    QPushButton::mouseReleaseEvent(event);
}

ServiceLink::ServiceLink(QWidget* parent) : QLabel(parent)
{
    // Shows names and texts from outside: never rich text.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    SetHover(false);
}

void ServiceLink::Click()
{
    if (callback) {
        // What the callback opens may outlive the page: a window closed meanwhile takes this
        // link with it, so the callback runs from a copy and nothing here is touched after.
        QPointer<ServiceLink> self(this);
        const Callback call = callback;
        call(*this);
        if (!self)
            return;
    }
    if (!pluginName.empty() && !commandName.empty()) {
        const std::u16string command = platform::Utf8ToUtf16(commandName);
        SendPluginCommand(platform::Utf8ToUtf16(pluginName), command.c_str(), 0, 0);
    }
}

void ServiceLink::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && isEnabled())
        Click();
}

void ServiceLink::enterEvent(QEnterEvent* event)
{
    SetHover(true);
    QLabel::enterEvent(event);
}

void ServiceLink::leaveEvent(QEvent* event)
{
    SetHover(false);
    QLabel::leaveEvent(event);
}

void ServiceLink::SetHover(bool hover)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, hover ? QColor(255, 0, 0) : QColor(0, 0, 255));
    setPalette(palette);
}

Caption::Caption(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text))
{
    setFont(Dialog::BoldFont());
}

void Caption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::white);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    painter.fillPath(face, ThemeColor(4));
    painter.setPen(ThemeColor(4));
    painter.drawPath(face);
    if (m_text.isEmpty())
        return;
    painter.setPen(ThemeColor(5));
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width() - 4);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
}

// --- the base row -------------------------------------------------------------------------

PreferencesControl::PreferencesControl(std::string text, int id, PreferencesPage* page, int height,
                                       bool hasTip, int lines)
    : m_rect(0, 0, kRowWidth, height), m_grow(TextGrow()), m_id(id), m_text(std::move(text)),
      m_hasTip(hasTip), m_page(page)
{
    m_rect.setHeight(height + lines * m_grow);
}

PreferencesControl::~PreferencesControl() = default;

int PreferencesControl::TextGrow()
{
    // The letters of one line (a label asks for a pixel more at some sizes); a check box's
    // own spare room around its text may overlap the row's edges, as it does at the desktop
    // font. A caption face adds its border.
    const QLabel label(QStringLiteral("Xg"));
    const std::unique_ptr<QLabel> caption(MakeToolkitCaption(QStringLiteral("Xg"), nullptr));
    return std::max({0, QFontMetrics(QApplication::font()).height() - 16,
                     label.sizeHint().height() - 16, caption->sizeHint().height() - 16});
}

void PreferencesControl::Create(int dx, int dy)
{
    m_rect.translate(dx, dy);
}

QString PreferencesControl::GetLabel() const
{
    return Q(SplitControlText(m_text).label);
}

bool PreferencesControl::ShowTip(QPoint point)
{
    if (!m_hasTip)
        return false;
    const ControlText text = SplitControlText(m_text);
    if (!text.hasTip)
        return false;
    m_tipTitle = Q(text.label);
    m_tipBody = Q(text.tip);
    QWidget* page = ParentWindow();
    if (!page)
        return true;
    const QString html = QStringLiteral("<b>%1</b><br>%2")
                             .arg(m_tipTitle.toHtmlEscaped(), m_tipBody.toHtmlEscaped());
    const QRect row = m_rect;
    const QPoint at = page->mapToGlobal(point + QPoint(kTipOffset, 0));
    QPointer<QWidget> guard(page);
    QTimer::singleShot(kTipDelayMs, page, [guard, html, at, row] {
        // Only while the pointer is still over the row.
        if (guard && row.contains(guard->mapFromGlobal(QCursor::pos())))
            // rich text: title and body were escaped above.
            QToolTip::showText(at, html, guard, row);
    });
    return true;
}

QWidget* PreferencesControl::ParentWindow() const
{
    return m_page && m_page->HasWindow() ? m_page : nullptr;
}

QString PreferencesControl::ButtonText(const QString& text) const
{
    return literalText ? platform::ui::PlainCaption(text) : text;
}

QRect PreferencesControl::Centred(int left, int right, int n) const
{
    const int top = m_rect.top() + (m_rect.height() - n) / 2;
    return QRect(QPoint(left, top), QPoint(right - 1, top + n - 1));
}

void PreferencesControl::PlaceLabelledField(const QIcon& icon, QWidget* field, int grow)
{
    CreateIcon(icon);
    auto* label = platform::ui::NewPlainLabel(GetLabel(), field->parentWidget());
    // A label longer than the left half (a long language, a large font) moves the field
    // right, leaving it room to type, as the check box rows do.
    int split = Right() / 2 - 20;
    const int needed = 35 + label->sizeHint().width();
    if (needed > split)
        split = std::min(needed, Right() - 3 - kLeastFieldWidth);
    Place(label, Centred(35, split, 16 + m_grow), 0, false);
    Place(field, Centred(split, Right() - 3, 20 + m_grow).adjusted(0, -grow, 0, grow), m_id, true);
}

void PreferencesControl::Place(QWidget* widget, const QRect& rect, int childId, bool input)
{
    widget->setGeometry(rect);
    if (childId != 0)
        platform::ui::SetDlgCtrlID(widget, childId);
    if (input)
        widget->setEnabled(enabled);
    widget->show();
}

void PreferencesControl::CreateIcon(const QIcon& icon, bool top)
{
    QWidget* page = ParentWindow();
    auto* cell = platform::ui::NewPlainLabel(page);
    cell->setAlignment(Qt::AlignCenter);
    if (!icon.isNull())
        cell->setPixmap(icon.pixmap(kIconSize, kIconSize));
    const int y = top ? m_rect.top() - 1 : m_rect.top() + (m_rect.height() - kIconSize) / 2 - 1;
    Place(cell, QRect(3, y, kIconSize, kIconSize), 0, false);
}

// --- titles, subtitles, separators ---------------------------------------------------------

PreferencesTitle::PreferencesTitle(std::string text, int id, bool pageTitle, PreferencesPage* page)
    : PreferencesControl(std::move(text), id, page, pageTitle ? 24 : 30, false),
      m_pageTitle(pageTitle)
{
}

void PreferencesTitle::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    auto* caption = new Caption(GetLabel(), page);
    const int top = m_rect.top() + (m_pageTitle ? 0 : 6);
    Place(caption, QRect(QPoint(0, top), QPoint(m_rect.right(), m_rect.bottom() - 4)), m_id, false);
}

PreferencesSubtitle::PreferencesSubtitle(std::string text, int id, PreferencesPage* page)
    : PreferencesControl(std::move(text), id, page, 24, false)
{
}

void PreferencesSubtitle::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    if (QWidget* page = ParentWindow())
        Place(MakeToolkitCaption(GetLabel(), page), m_rect, m_id, false);
}

PreferencesSeparator::PreferencesSeparator(PreferencesPage* page)
    : PreferencesControl({}, 0, page, 10, false, 0)
{
}

void PreferencesSeparator::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    const int mid = m_rect.top() + m_rect.height() / 2;
    auto* light = new QFrame(page);
    light->setAutoFillBackground(true);
    light->setPalette(QPalette(Qt::white));
    Place(light, QRect(6, mid - 1, Right() - 6, 2), 0, false);
    auto* dark = new QFrame(page);
    dark->setAutoFillBackground(true);
    dark->setPalette(QPalette(Qt::gray));
    Place(dark, QRect(6, mid - 1, Right() - 7, 1), 0, false);
}

// --- check box ----------------------------------------------------------------------------

PreferencesCheckBox::PreferencesCheckBox(std::string text, int id, PreferencesPage* page,
                                         QIcon icon)
    : PreferencesControl(std::move(text), id, page, 24, true), m_icon(std::move(icon))
{
}

void PreferencesCheckBox::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    CreateIcon(m_icon);
    m_box = new QCheckBox(ButtonText(GetLabel()), page);
    Place(m_box, Centred(35, Right() - 8, 16 + m_grow), m_id, true);
}

int PreferencesCheckBox::NeededWidth() const
{
    const QCheckBox probe(ButtonText(GetLabel()));
    return std::max(kRowWidth, 35 + probe.sizeHint().width() + 8);
}

int PreferencesCheckBox::GetCheck() const
{
    return m_box && m_box->isChecked() ? 1 : 0;
}

void PreferencesCheckBox::SetCheck(int value)
{
    if (m_box)
        m_box->setChecked(value == 1);
}

// --- check box with a field -------------------------------------------------------------------

PreferencesCheckEdit::PreferencesCheckEdit(std::string text, int id, PreferencesPage* page)
    : PreferencesControl(std::move(text), id, page, 26, true)
{
}

void PreferencesCheckEdit::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    CreateIcon({});
    m_box = new QCheckBox(ButtonText(GetLabel()), page);
    int boxRight = Right() / 2 - 20;
    int editLeft = boxRight;
    // What the style's box, the space after it and the text take: a box that ends before
    // that cuts its text.
    const int needed = 35 + m_box->sizeHint().width();
    if (autoWidth) {
        const int textWidth = QFontMetrics(m_box->font()).horizontalAdvance(GetLabel());
        // As far as the row leaves the field room to type.
        boxRight =
            std::min(std::max(27 + textWidth + 24, needed), Right() - 3 - kLeastFieldWidth - 8);
        editLeft = boxRight + 8;
    } else if (needed > boxRight) {
        // A text longer than the left half moves the field right, leaving it room to type.
        boxRight = std::min(needed, Right() - 3 - kLeastFieldWidth - 8);
        editLeft = boxRight + 8;
    }
    Place(m_box, Centred(35, boxRight, 16 + m_grow), m_id, true);
    m_edit = MakeEdit(page, timeMode, false, digitsOnly, false);
    Place(m_edit, Centred(editLeft, Right() - 3, 20 + m_grow), m_id, true);
}

int PreferencesCheckEdit::NeededWidth() const
{
    const QCheckBox probe(ButtonText(GetLabel()));
    int boxRight = 35 + probe.sizeHint().width();
    if (autoWidth) {
        const int textWidth = QFontMetrics(probe.font()).horizontalAdvance(GetLabel());
        boxRight = std::max(27 + textWidth + 24, boxRight);
    }
    return std::max(kRowWidth, boxRight + 8 + kLeastFieldWidth + 3);
}

int PreferencesCheckEdit::GetCheck() const
{
    return m_box && m_box->isChecked() ? 1 : 0;
}

void PreferencesCheckEdit::SetCheck(int value)
{
    if (m_box)
        m_box->setChecked(value == 1);
}

std::string PreferencesCheckEdit::GetValue() const
{
    if (!m_edit)
        return {};
    if (timeMode) {
        // A value the operator did not touch goes back as it came, and so does one that
        // does not say what was meant (the window refuses it before).
        if (!m_edit->isModified() || HasInvalidValue())
            return m_stored;
        return std::to_string(ParseDuration(m_edit->displayText().toStdString()));
    }
    return m_edit->text().toStdString();
}

bool PreferencesCheckEdit::HasInvalidValue() const
{
    return timeMode && m_edit && m_edit->isModified() &&
           !IsValidDuration(m_edit->displayText().toStdString(), false);
}

void PreferencesCheckEdit::SetValue(const std::string& text, bool)
{
    if (!m_edit)
        return;
    m_stored = text;
    if (timeMode)
        ShowDuration(m_edit, text, false);
    else
        ShowWhole(m_edit, Q(text));
}

// --- radio group ----------------------------------------------------------------------------

PreferencesRadio::PreferencesRadio(std::string text, int id, PreferencesPage* page, int optionCount,
                                   QIcon icon)
    : PreferencesControl(std::move(text), id, page, 16 * optionCount + 28, false, optionCount + 1),
      m_icon(std::move(icon))
{
}

void PreferencesRadio::AddOption(const std::string& value)
{
    m_values.push_back(value);
    if (QWidget* page = ParentWindow()) {
        // An option added after creation takes its place below the others.
        auto* button = new QRadioButton(ButtonText(Q(value)), page);
        const int i = static_cast<int>(m_buttons.size());
        Place(button, OptionRect(i), 0, true);
        m_buttons.push_back(button);
    }
}

void PreferencesRadio::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    CreateIcon(m_icon, true);
    Place(MakeToolkitCaption(GetLabel(), page),
          QRect(QPoint(25, m_rect.top() + 4), QPoint(Right() - 4, m_rect.top() + 19 + m_grow)),
          m_id, false);
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        auto* button = new QRadioButton(ButtonText(Q(m_values[i])), page);
        Place(button, OptionRect(static_cast<int>(i)), 0, true);
        button->setChecked(i == 0);
        m_buttons.push_back(button);
    }
}

QRect PreferencesRadio::OptionRect(int i) const
{
    const int line = 16 + m_grow;
    return QRect(35, m_rect.top() + 4 + line + line * i, Right() - 3 - 35, line);
}

int PreferencesRadio::NeededWidth() const
{
    int widest = 0;
    for (const std::string& value : m_values) {
        const QRadioButton probe(ButtonText(Q(value)));
        widest = std::max(widest, probe.sizeHint().width());
    }
    return std::max(kRowWidth, 35 + widest + 3);
}

std::string PreferencesRadio::GetValue() const
{
    for (std::size_t i = 0; i < m_buttons.size() && i < m_values.size(); ++i) {
        if (m_buttons[i]->isChecked())
            return m_values[i];
    }
    return {};
}

void PreferencesRadio::SetValue(const std::string& text, bool addOnly)
{
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (!m_values[i].empty())
            continue;
        m_values[i] = text;
        if (i < m_buttons.size())
            m_buttons[i]->setText(ButtonText(Q(text)));
        break;
    }
    if (addOnly)
        return;
    // Radio buttons of one parent exclude each other: clear them all, then check the one.
    for (QRadioButton* button : m_buttons)
        button->setAutoExclusive(false);
    for (std::size_t i = 0; i < m_buttons.size() && i < m_values.size(); ++i)
        m_buttons[i]->setChecked(m_values[i] == text);
    for (QRadioButton* button : m_buttons)
        button->setAutoExclusive(true);
}

// --- drop-down list -------------------------------------------------------------------------

PreferencesCombo::PreferencesCombo(std::string text, int id, PreferencesPage* page, QIcon icon)
    : PreferencesControl(std::move(text), id, page, 26, false), m_icon(std::move(icon))
{
}

void PreferencesCombo::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    m_list = new QComboBox(page);
    m_list->setEditable(false);
    m_list->setMaxVisibleItems(8);
    PlaceLabelledField(m_icon, m_list, 2);
}

std::string PreferencesCombo::GetValue() const
{
    if (!m_list || m_list->currentIndex() < 0)
        return {};
    return m_list->currentText().toStdString();
}

void PreferencesCombo::SetValue(const std::string& text, bool addOnly)
{
    if (!m_list)
        return;
    const QString value = Q(text);
    int index = m_list->findText(value, Qt::MatchFixedString);
    if (index < 0) {
        m_list->addItem(value);
        index = m_list->count() - 1;
    }
    if (!addOnly)
        m_list->setCurrentIndex(index);
}

// --- edit -----------------------------------------------------------------------------------

PreferencesEdit::PreferencesEdit(std::string text, int id, PreferencesPage* page, QIcon icon)
    : PreferencesControl(std::move(text), id, page, 26, true), m_icon(std::move(icon))
{
}

void PreferencesEdit::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    m_edit = MakeEdit(page, false, false, digitsOnly, password);
    PlaceLabelledField(m_icon, m_edit);
}

std::string PreferencesEdit::GetValue() const
{
    if (!m_edit)
        return {};
    const std::string text = m_edit->text().toStdString();
    if (password && text == kPasswordPlaceholder)
        return m_password;
    return text;
}

void PreferencesEdit::SetValue(const std::string& text, bool)
{
    if (!m_edit)
        return;
    if (!password) {
        ShowWhole(m_edit, Q(text));
        return;
    }
    m_password = text;
    if (!text.empty())
        m_edit->setText(QString::fromLatin1(kPasswordPlaceholder));
}

// --- time -----------------------------------------------------------------------------------

PreferencesTime::PreferencesTime(std::string text, int id, PreferencesPage* page, QIcon icon)
    : PreferencesControl(std::move(text), id, page, 26, true), m_icon(std::move(icon))
{
}

void PreferencesTime::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    m_edit = MakeEdit(page, true, hours, false, false);
    PlaceLabelledField(m_icon, m_edit);
}

std::string PreferencesTime::GetValue() const
{
    if (!m_edit)
        return {};
    // A value the operator did not touch goes back as it came, and so does one that does
    // not say what was meant (the window refuses it before).
    if (!m_edit->isModified() || HasInvalidValue())
        return m_stored;
    return std::to_string(ParseDuration(m_edit->displayText().toStdString()));
}

bool PreferencesTime::HasInvalidValue() const
{
    return m_edit && m_edit->isModified() &&
           !IsValidDuration(m_edit->displayText().toStdString(), hours);
}

void PreferencesTime::SetValue(const std::string& text, bool)
{
    if (!m_edit)
        return;
    m_stored = text;
    ShowDuration(m_edit, text, hours);
}

// --- link -----------------------------------------------------------------------------------

PreferencesLink::PreferencesLink(std::string text, int id, PreferencesPage* page, QIcon icon)
    : PreferencesControl(std::move(text), id, page, 24, false), m_icon(std::move(icon)),
      m_ownedLink(std::make_unique<ServiceLink>()), m_link(m_ownedLink.get())
{
}

namespace {

// Link texts, the plug-ins' among them, are written for the desktop convention in which "&"
// marks the access key and "&&" stands for one ampersand; a link shows neither marker.
QString WithoutAccessKeys(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            shown += text[i];
            continue;
        }
        // A lone "&" only marks the letter after it.
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            shown += QLatin1Char('&');
            ++i;
        }
    }
    return shown;
}

} // namespace

void PreferencesLink::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    CreateIcon(m_icon);
    m_link->setText(WithoutAccessKeys(GetLabel()));
    m_link->setParent(page);
    m_ownedLink.release(); // the page owns it now
    Place(m_link, Centred(35, Right() - 8, 16 + m_grow), kLinkChildId, true);
}

int PreferencesLink::NeededWidth() const
{
    const QLabel probe(WithoutAccessKeys(GetLabel()));
    return std::max(kRowWidth, 35 + probe.sizeHint().width() + 8);
}

// --- buttons --------------------------------------------------------------------------------

int CaptionWidth(const QPushButton& button)
{
    const QString caption = QString(button.text()).remove(QLatin1Char('&'));
    return std::min(button.sizeHint().width(),
                    button.fontMetrics().horizontalAdvance(caption) +
                        2 * button.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button));
}

std::vector<int> SharedWidths(const std::vector<int>& least, const std::vector<int>& needed,
                              int room)
{
    const auto widths = [&least, &needed](int most) {
        std::vector<int> result;
        for (std::size_t i = 0; i < least.size(); ++i)
            result.push_back(std::max(least[i], std::min(needed[i], most)));
        return result;
    };
    const auto total = [](const std::vector<int>& of) {
        return std::accumulate(of.begin(), of.end(), 0);
    };
    if (needed.empty())
        return {};
    // The largest width any one may take so that all fit.
    int fits = 0;
    int over = std::max(*std::max_element(needed.begin(), needed.end()), 0) + 1;
    while (over - fits > 1) {
        const int most = fits + (over - fits) / 2;
        (total(widths(most)) <= room ? fits : over) = most;
    }
    return widths(fits);
}

PreferencesButtons::PreferencesButtons(PreferencesPage* page)
    : PreferencesControl({}, kId, page, 30, false)
{
}

void PreferencesButtons::AddButton(const std::string& caption, ServiceButton::Callback callback)
{
    m_pending.emplace_back(caption, std::move(callback));
}

void PreferencesButtons::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    CreateIcon({});
    const int top = m_rect.top() + (m_rect.height() - 24 - m_grow) / 2 - 1;
    // 80 wide, 5 apart, unless a caption needs more room (a long language, a large font), as
    // far as the row leaves room.
    constexpr int kGap = 5;
    int left = Right() / 2 - 20;
    std::vector<ServiceButton*> made;
    std::vector<int> needed;
    for (auto& [caption, callback] : m_pending) {
        made.push_back(new ServiceButton(Q(caption), std::move(callback), page));
        needed.push_back(CaptionWidth(*made.back()));
    }
    const int gaps = made.empty() ? 0 : kGap * (static_cast<int>(made.size()) - 1);
    const std::vector<int> widths =
        SharedWidths(std::vector<int>(made.size(), 80), needed, Right() - 3 - left - gaps);
    for (std::size_t i = 0; i < made.size(); ++i) {
        Place(made[i], QRect(left, top, widths[i], 24 + m_grow), 0, true);
        left += widths[i] + kGap;
        m_buttons.push_back(made[i]);
    }
    m_pending.clear();
}

// --- week -----------------------------------------------------------------------------------

PreferencesWeek::PreferencesWeek(PreferencesPage* page)
    : PreferencesControl({}, kId, page, 24, false)
{
}

void PreferencesWeek::Create(int dx, int dy)
{
    PreferencesControl::Create(dx, dy);
    QWidget* page = ParentWindow();
    if (!page)
        return;
    CreateIcon({});
    const int dayWidth = DayWidth();
    for (int i = 0; i < 7; ++i) {
        auto* box = new QCheckBox(Q(LoadResString(kDayCaptionFirst + i)), page);
        const int left = 35 + dayWidth * i;
        Place(box, Centred(left, left + dayWidth, 16 + m_grow), kId, true);
        m_boxes[kDayBits[i]] = box;
    }
}

int PreferencesWeek::DayWidth()
{
    int width = kDayWidth;
    for (int i = 0; i < 7; ++i) {
        const QCheckBox probe(Q(LoadResString(kDayCaptionFirst + i)));
        width = std::max(width, probe.sizeHint().width());
    }
    // Seven days side by side within the widest row.
    return std::min(width, (kMaxRowWidth - 35) / 7);
}

int PreferencesWeek::NeededWidth() const
{
    return std::max(kRowWidth, 35 + 7 * DayWidth());
}

QCheckBox* PreferencesWeek::GetDayBox(int bit) const
{
    return bit >= 0 && bit < 7 ? m_boxes[bit] : nullptr;
}

std::string PreferencesWeek::GetValue() const
{
    if (!m_boxes[0])
        return {};
    int mask = 0;
    for (int bit = 0; bit < 7; ++bit) {
        if (m_boxes[bit]->isChecked())
            mask |= 1 << bit;
    }
    if (mask == 0) {
        // A week without a working day would leave the calendar nothing to show.
        m_boxes[0]->setChecked(true);
        mask = 1;
    }
    return std::to_string(mask);
}

void PreferencesWeek::SetValue(const std::string& text, bool)
{
    const int mask = LeadingNumber(text);
    for (int bit = 0; bit < 7; ++bit) {
        if (m_boxes[bit])
            m_boxes[bit]->setChecked((mask & (1 << bit)) != 0);
    }
}

} // namespace vexlo
