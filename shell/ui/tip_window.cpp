/*
 * Shows one tip at a time in a modeless window and keeps that window between showings.
 * TipHolder::Show builds the window, creates it once and then asks for the next tip, which passes
 * from NextTip through m_tipText to the text box in UpdateControls. The check box and
 * m_showAtStartup mirror each other: ReadCheckBox copies the box into the flag, UpdateControls
 * copies the flag back. The settings are written in OnOK alone, while reject returns to the flag
 * last stored. OnInitDialog has to run before OnNextTip, since it makes the text box and sets the
 * check box.
 */
#include "shell/ui/tip_window.h"

#include "core/settings/preferences.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"
#include "server/session_context.h"
#include "shell/tip_holder.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vexlo {

namespace {

constexpr std::uint32_t kHeadingTextId = 9348;
constexpr std::uint32_t kCaptionId = 32964;
constexpr std::uint32_t kDidYouKnowId = 32966;
constexpr std::uint32_t kShowAtStartupTextId = 32967;
constexpr std::uint32_t kNextTipTextId = 32968;
constexpr std::uint32_t kCloseTextId = 32969;
constexpr int kTipIconId = 2042;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

TipWindow::TipWindow(QWidget* parent) : Dialog(IDD, parent)
{
    // The window is hidden and shown again, so closing it must not free it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_heading = LoadResString(kHeadingTextId);
    Preferences& settings = GetSessionContext().settings;
    int value = 1;
    // When the setting cannot be read, tips at start-up count as on.
    m_showAtStartup = settings.GetIntSetting("TipAtStartUp", &value) ? value != 0 : true;
    m_storedShowAtStartup = m_showAtStartup;
    m_tipIndex = settings.GetIntSetting("TipIndex");
    // A virtual call from a constructor stays in this class: an override of NextTip does not
    // supply this first tip.
    NextTip(m_tipText);

    // The tip area across the top, then the check box and the two buttons.
    m_areaFrame = new QWidget(this);
    platform::ui::SetDlgCtrlID(m_areaFrame, kAreaId);
    m_areaFrame->setFixedHeight(170);
    m_areaFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_showBox = new QCheckBox(this);
    platform::ui::SetDlgCtrlID(m_showBox, kShowAtStartupId);
    auto* next = new QPushButton(this);
    platform::ui::SetDlgCtrlID(next, kNextTipId);
    auto* close = new QPushButton(this);
    platform::ui::SetDlgCtrlID(close, kCloseId);
    close->setDefault(true);
    connect(next, &QPushButton::clicked, this, &TipWindow::OnNextTip);
    connect(close, &QPushButton::clicked, this, &TipWindow::OnOK);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_showBox);
    buttons->addStretch();
    buttons->addWidget(next);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(m_areaFrame);
    layout->addLayout(buttons);
    buttons->setContentsMargins(8, 0, 8, 0);
    resize(460, 220);
}

TipWindow::~TipWindow() = default;

bool TipWindow::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    // Fonts given earlier through SetFonts are kept. Both fonts are set together, so testing one
    // is enough.
    if (!m_bodyFont) {
        const QFont system = QApplication::font();
        QFont heading = system;
        heading.setPointSize(12);
        heading.setBold(system.family() != QStringLiteral("Segoe UI"));
        SetFonts(heading, system);
    }
    // QRect's bottom() is the last row inside it. With a width of 460 and an area frame 170 high
    // at the top, m_area ends at row 168 and the text runs from (52, 44) to (453, 162).
    m_area = QRect(0, 0, width(), m_areaFrame->geometry().bottom());
    m_textRect = QRect(QPoint(52, 44), QPoint(m_area.right() - 6, m_area.bottom() - 6));

    m_tipBox = new QTextBrowser(this);
    m_tipBox->setObjectName(QStringLiteral("tip_text"));
    m_tipBox->setReadOnly(true);
    m_tipBox->setFrameShape(QFrame::NoFrame);
    // The browser would otherwise load a clicked address as its own document; anchorClicked still
    // reports the click.
    m_tipBox->setOpenLinks(false);
    m_tipBox->setFont(*m_bodyFont);
    m_tipBox->setGeometry(m_textRect);
    m_tipBox->viewport()->setAutoFillBackground(false);
    connect(m_tipBox, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { OpenUrlOrShowError(url.toString().toStdString(), this); });
    m_tipBox->show();

    platform::ui::SetPlainWindowTitle(this, Q(LoadResString(kCaptionId)));
    SetHeading(LoadResString(kDidYouKnowId));
    m_showBox->setText(Q(LoadResString(kShowAtStartupTextId)));
    GetDlgItem(kNextTipId)->setProperty("text", Q(LoadResString(kNextTipTextId)));
    GetDlgItem(kCloseId)->setProperty("text", Q(LoadResString(kCloseTextId)));
    UpdateControls();
    return true;
}

void TipWindow::SetFonts(const QFont& heading, const QFont& body)
{
    m_headingFont = std::make_unique<QFont>(heading);
    m_bodyFont = std::make_unique<QFont>(body);
}

void TipWindow::NextTip(std::string& text)
{
    TakeNextTip(GetSessionContext().communicatorMode, &m_tipIndex, &text);
}

void TipWindow::SetHeading(const std::string& heading)
{
    m_heading = heading;
    update();
}

void TipWindow::ReadCheckBox()
{
    if (m_showBox)
        m_showAtStartup = m_showBox->isChecked();
}

void TipWindow::UpdateControls()
{
    m_showBox->setChecked(m_showAtStartup);
    if (m_tipBox) {
        // Web addresses in a tip become links the operator can follow.
        QString html = Q(m_tipText).toHtmlEscaped();
        // Runs after the escaping: in the other order the inserted anchor tags would be escaped
        // too and shown as text. An address ends at the first white space.
        static const QRegularExpression address(QStringLiteral(R"((https?://[^\s<]+))"));
        html.replace(address, QStringLiteral("<a href=\"\\1\">\\1</a>"));
        m_tipBox->setHtml(html);
    }
}

// The box is read first because UpdateControls writes m_showAtStartup back to it; without that, a
// click on the box since the last read would be undone.
void TipWindow::OnNextTip()
{
    ReadCheckBox();
    NextTip(m_tipText);
    update(m_area);
    UpdateControls();
}

void TipWindow::OnOK()
{
    ReadCheckBox();
    Preferences& settings = GetSessionContext().settings;
    settings.SetIntSetting("TipAtStartUp", m_showAtStartup ? 1 : 0, true);
    settings.SetIntSetting("TipIndex", m_tipIndex, true);
    m_storedShowAtStartup = m_showAtStartup;
    // The outcome is set without accept(), so QDialog does not send its finished signal.
    hide();
    setResult(QDialog::Accepted);
}

void TipWindow::reject()
{
    // Escape: the window goes, nothing is stored, and the check box is dropped too: the
    // window is kept for later calls in this run, which must see the flag as stored (the
    // start-up call reads it, and a later "Close" would store the dropped box).
    m_showAtStartup = m_storedShowAtStartup;
    if (m_showBox)
        m_showBox->setChecked(m_showAtStartup);
    hide();
    setResult(QDialog::Rejected);
}

void TipWindow::paintEvent(QPaintEvent* event)
{
    Dialog::paintEvent(event);
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(m_area, colours.color(QPalette::Base));
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawLine(m_area.bottomLeft(), m_area.bottomRight());
    platform::ui::LoadIconById(kTipIconId).paint(&painter, QRect(8, 8, 32, 32));
    if (m_headingFont)
        painter.setFont(*m_headingFont);
    painter.setPen(QColor(0, 51, 153));
    // drawText takes the baseline, so the ascent is added to put the top of the heading at 14. The
    // font has to be set before it is measured.
    painter.drawText(QPoint(52, 14 + painter.fontMetrics().ascent()), Q(m_heading));
}

// --- the holder ------------------------------------------------------------------------------

TipHolder& TipHolder::Instance()
{
    static TipHolder holder;
    return holder;
}

// The QPointer turns null when the window's parent frees it; the next call then builds a new one
// and resets m_created. A start-up call with the box off still builds the window object, but
// neither creates nor shows it.
void TipHolder::Show(bool force, QWidget* parent)
{
    if (!m_window) {
        m_window = new TipWindow(parent);
        m_parent = parent;
        m_created = false;
    }
    if (!m_window->GetShowAtStartup() && !force)
        return;
    if (!m_created) {
        m_created = m_window->Create(TipWindow::IDD, parent);
        if (!m_created)
            return;
    }
    // Reads the check box, so it must not run before creation has set it: a fresh QCheckBox is
    // unchecked and would turn the flag off.
    m_window->OnNextTip();
    // An anchor centred at (500, 400) and a window of 460 by 220, whose rect centre is (229, 109),
    // give the position (271, 291).
    if (QWidget* anchor = m_window->parentWidget())
        m_window->move(anchor->geometry().center() - m_window->rect().center());
    m_window->show();
    // Also shown by itself once a session is ready: an open modal window stays above it.
    platform::ui::RaiseBelowModal(*m_window, true);
}

// Visibility is read before Destroy clears the window. The new window reads the stored settings,
// so a change of the box that was not stored is dropped.
void TipHolder::Recreate()
{
    const bool visible = m_window && m_window->isVisible();
    QWidget* parent = m_parent;
    Destroy();
    if (visible)
        Show(true, parent);
}

void TipHolder::Destroy()
{
    delete m_window.data();
    m_window = nullptr;
    m_created = false;
}

} // namespace vexlo
