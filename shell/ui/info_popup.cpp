/*
 * Shows small notice windows that do not take the focus and moves each through the states Built,
 * Open, Closing and Closed. InfoPopups installs itself as the presenter, whose requests reach
 * ShowInfoPopupWindow; that makes room, ties handler and window together, builds the controls and
 * shows them. A click passes its id to the handler's OnResult and then closes the popup, which
 * fades out, tells the handler and frees itself a little later. Popups() lists the existing
 * windows, so a raw pointer can be checked with IsAlive before use.
 */
#include "shell/ui/info_popup.h"

#include "controls/markup_static.h"
#include "core/program_log.h"
#include "core/settings/notification_settings.h"
#include "core/texts.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"
#include "server/passon_handlers.h"
#include "platform/ui/icons.h"
#include "shell/sounds.h"
#include "shell/ui/notification_popups.h"
#include "shell/ui/popup_places.h"
#include "visitors/visitor_popups.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

namespace vexlo {

namespace {

constexpr int kCloseIcon = 2006;
constexpr int kIconSize = 32;

// Texts of the buttons.
constexpr std::uint32_t kOkTextId = 470;
constexpr std::uint32_t kCancelTextId = 471;
constexpr std::uint32_t kYesTextId = 156;
constexpr std::uint32_t kNoTextId = 157;
constexpr std::uint32_t kShowTextId = 34700;
constexpr std::uint32_t kCloseTextId = 329;
constexpr std::uint32_t kAcceptTextId = 34289;
constexpr std::uint32_t kOpenTextId = 32951;

// The popups that exist, oldest first.
std::vector<InfoPopup*>& Popups()
{
    // Filled by the constructor and emptied by the destructor, so it also holds popups that are
    // fading out or waiting to be freed. Code that wants the visible ones has to filter with
    // IsOpen.
    static std::vector<InfoPopup*> popups;
    return popups;
}

QRect Span(int left, int top, int right, int bottom)
{
    // Right and bottom are exclusive edges: Span(125, 80, 190, 100) is 65 wide and 20 high.
    return QRect(left, top, right - left, bottom - top);
}

QString ResText(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// The popup's background below its lighter top edge.
QColor BackgroundColour()
{
    return QColor(0xE8, 0xF0, 0xFB);
}

// Must name the same sets as the switch in Build. A set missing here would let the text run down
// to 110, behind buttons that start at 80.
bool HasButtons(int buttonSet)
{
    switch (buttonSet) {
    case kPopupButtonsOk:
    case kPopupButtonsOkCancel:
    case kPopupButtonsYesNo:
    case kPopupButtonsShowClose:
    case kPopupButtonsAcceptClose:
    case kPopupButtonsOpenClose:
        return true;
    default:
        return false;
    }
}

} // namespace

InfoPopup::InfoPopup(std::unique_ptr<PopupHandler> handler)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_handler(std::move(handler))
{
    setObjectName(QStringLiteral("InfoPopup"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    platform::ui::KeepAnswerableOverModal(*this);
    setFixedSize(kWidth, kHeight);
    // Never active, yet its tip tells what its labels had to shorten.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    m_repeatTimer.setParent(this);
    m_showTimer.setParent(this);
    m_showTimer.setSingleShot(true);
    // The sound setting is looked up at each tick, so switching the event sounds off silences a
    // popup that is already repeating.
    connect(&m_repeatTimer, &QTimer::timeout, this, [this] { PlaySoundIfEnabled(m_sound, false); });
    connect(&m_showTimer, &QTimer::timeout, this, &InfoPopup::Close);
    Popups().push_back(this);
}

InfoPopup::~InfoPopup()
{
    auto& popups = Popups();
    popups.erase(std::remove(popups.begin(), popups.end(), this), popups.end());
}

bool InfoPopup::IsAlive(const InfoPopup* popup)
{
    // Compares addresses without touching the object, so a pointer to a popup that has been freed
    // may be passed.
    const auto& popups = Popups();
    return popup && std::find(popups.begin(), popups.end(), popup) != popups.end();
}

std::vector<InfoPopup*> InfoPopup::GetPopups()
{
    // A copy, so the caller can close popups while looping without disturbing the real list.
    return Popups();
}

QAbstractButton* InfoPopup::AddButton(int id, const QString& text, const QRect& rect)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("PopupButton%1").arg(id));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { font-weight: bold; border: none; padding: 0; background: transparent; }"
        "QPushButton:hover { text-decoration: underline; }"));
    // It keeps its place unless a larger desktop font needs more room, right of the buttons
    // before it (the corner's close button, id 0, lies apart).
    int leftFree = 0;
    // Finds the first free x after the buttons already placed, so buttons must be added from left
    // to right. right() is the last pixel inside, hence the + 1: a button from 100 to 150 with an
    // average character of 7 pixels gives 157, still left of the next one at 180.
    for (const auto& [other, placed] : m_buttons) {
        if (other != 0)
            leftFree = std::max(leftFree, placed->geometry().right() + 1 +
                                              placed->fontMetrics().averageCharWidth());
    }
    PlacePopupButton(*button, rect, leftFree);
    connect(button, &QPushButton::clicked, this, [this, id] { OnItemClicked(id); });
    m_buttons[id] = button;
    return button;
}

void InfoPopup::Build(const std::string& text, const std::string& title)
{
    // Deletes child widgets only, so the two timers, which are children too, survive a rebuild.
    // The button map and the label pointers must be cleared along with them, or they would dangle.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    m_buttons.clear();
    m_title = nullptr;
    m_plainBody = nullptr;
    m_plainBodyText.clear();
    m_markupBody = nullptr;
    const PopupHandler& handler = *m_handler;

    // The text first, so that the buttons stay on top of it; it ends above the buttons, where
    // the words would run into their captions.
    const QRect textRect = Span(46, 35, 300, HasButtons(handler.GetButtonSet()) ? 80 : 110);
    if (handler.IsMarkup()) {
        auto* markup = new MarkupStatic(this);
        markup->setGeometry(textRect);
        // The page on the popup's own background.
        QPalette palette = markup->palette();
        palette.setColor(QPalette::Base, BackgroundColour());
        markup->setPalette(palette);
        markup->SetMarkup(text);
        m_markupBody = markup;
    } else {
        m_plainBody = platform::ui::NewPlainLabel(this);
        m_plainBody->setTextFormat(Qt::PlainText);
        m_plainBody->setWordWrap(true);
        m_plainBody->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_plainBody->setGeometry(textRect);
        // The label holds the shortened text, so the whole is kept here for the tooltip and for
        // GetBodyText.
        m_plainBodyText = QString::fromStdString(text);
        m_plainBody->setText(
            platform::ui::ElideWrapped(m_plainBodyText, m_plainBody->font(), textRect.size()));
        QPalette palette = m_plainBody->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgb(kTextColour));
        m_plainBody->setPalette(palette);
        // Pressing on the text drags the popup.
        m_plainBody->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    m_title = platform::ui::NewPlainLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    const QRect titleRect = Span(46, 16, 300, 41);
    const QString fullTitle = QString::fromStdString(title);
    m_title->setText(platform::ui::ElideLine(fullTitle, QFontMetrics(bold), titleRect.width()));
    m_title->setProperty("fullTitle", fullTitle); // the elided text's whole
    // The labels let the mouse through to drag the popup: the popup tells what they cut.
    const bool cut =
        m_title->text() != fullTitle || (m_plainBody && m_plainBody->text() != m_plainBodyText);
    // An empty tip removes the one of an earlier build. With a markup body just the title can
    // count as cut, since there is no plain text to compare.
    platform::ui::SetPlainToolTip(this, cut ? fullTitle + QLatin1Char('\n') + m_plainBodyText
                                            : QString());
    // The label is no taller than its text needs. At the full 25 pixels it would reach from 16 to
    // 41 and overlap the body, which starts at 35; with a text height of 17 it ends at 33.
    m_title->setGeometry(titleRect.x(), titleRect.y(), titleRect.width(),
                         std::min(titleRect.height(), m_title->sizeHint().height()));
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* icon = new QToolButton(this);
    icon->setObjectName(QStringLiteral("PopupIcon"));
    icon->setAutoRaise(true);
    icon->setFocusPolicy(Qt::NoFocus);
    icon->setIcon(platform::ui::LoadIconById(handler.GetIcon()));
    icon->setIconSize(QSize(kIconSize, kIconSize));
    icon->setGeometry(5, 24, kIconSize + 4, kIconSize + 4);
    icon->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(icon, &QToolButton::clicked, this, [this] { OnItemClicked(0); });

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("PopupClose"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setIcon(platform::ui::LoadIconById(kCloseIcon));
    close->setIconSize(QSize(12, 12));
    close->setGeometry(Span(308, 14, 324, 30));
    connect(close, &QToolButton::clicked, this, [this] { OnItemClicked(0); });
    // Stored under 0, the id that AddButton skips when it looks for free room; the icon answers
    // with 0 as well.
    m_buttons[0] = close;

    // The ids are what the handler receives in OnResult. OK, Show, Accept and Open all answer 1,
    // Cancel and Close answer 2, Yes 6 and No 7, so a handler must know its own button set to read
    // the answer.
    switch (handler.GetButtonSet()) {
    case kPopupButtonsOk:
        AddButton(1, ResText(kOkTextId), Span(125, 80, 190, 100));
        break;
    case kPopupButtonsOkCancel:
        AddButton(1, ResText(kOkTextId), Span(100, 80, 150, 100));
        AddButton(2, ResText(kCancelTextId), Span(180, 80, 230, 100));
        break;
    case kPopupButtonsYesNo:
        AddButton(6, ResText(kYesTextId), Span(110, 80, 150, 100));
        AddButton(7, ResText(kNoTextId), Span(180, 80, 220, 100));
        break;
    case kPopupButtonsShowClose:
        AddButton(1, ResText(kShowTextId), Span(100, 80, 150, 100));
        AddButton(2, ResText(kCloseTextId), Span(180, 80, 230, 100));
        break;
    case kPopupButtonsAcceptClose:
        AddButton(1, ResText(kAcceptTextId), Span(100, 80, 150, 100));
        AddButton(2, ResText(kCloseTextId), Span(180, 80, 230, 100));
        break;
    case kPopupButtonsOpenClose:
        AddButton(1, ResText(kOpenTextId), Span(100, 80, 150, 100));
        AddButton(2, ResText(kCloseTextId), Span(180, 80, 230, 100));
        break;
    default:
        break;
    }
}

QAbstractButton* InfoPopup::GetButton(int id) const
{
    auto it = m_buttons.find(id);
    return it != m_buttons.end() ? it->second : nullptr;
}

QString InfoPopup::GetTitleText() const
{
    return m_title ? m_title->property("fullTitle").toString() : QString();
}

// Empty for a markup body, whose text is not kept here.
QString InfoPopup::GetBodyText() const
{
    return m_plainBody ? m_plainBodyText : QString();
}

QWidget* InfoPopup::GetBody() const
{
    return m_plainBody ? static_cast<QWidget*>(m_plainBody) : m_markupBody;
}

void InfoPopup::Show()
{
    // A popup is shown once: after this the state never returns to Built.
    if (m_state != State::Built)
        return;
    // The place is taken before the window appears, and Close gives it back.
    TakePopupPlace(*this);
    m_state = State::Open;
    setWindowOpacity(0.0);
    show();
    raise();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // With a time of 0 or less the timer is not started and the popup stays until it is answered
    // or closed by code.
    if (m_handler && m_handler->GetTimeShown() > 0)
        m_showTimer.start(m_handler->GetTimeShown());
}

void InfoPopup::Close()
{
    // A popup that was never shown has no place to release and nothing to fade. The state must
    // still be Closing first, because OnStateClosed ignores any other.
    if (m_state == State::Built) {
        m_state = State::Closing;
        OnStateClosed();
        return;
    }
    if (m_state != State::Open)
        return;
    m_state = State::Closing;
    // A popup shown meanwhile may take its place as it fades.
    ReleasePopupPlace(*this);
    m_showTimer.stop();
    // A fade-in that is still running would go on writing the same opacity as the fade-out.
    if (m_fade)
        m_fade->stop();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kFadeMs);
    // Starts from the present opacity: a popup closed halfway through its fade-in goes from 0.5 to
    // 0 instead of flashing up to 1 first.
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, &InfoPopup::OnStateClosed);
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void InfoPopup::OnStateClosed()
{
    if (m_state != State::Closing)
        return;
    m_state = State::Closed;
    hide();
    // The repeat timer runs on through the fade-out and ends here.
    if (m_repeating) {
        m_repeatTimer.stop();
        m_repeating = false;
    }
    // A discarded popup closes without telling its handler.
    if (m_handler && !m_discarded)
        m_handler->OnClosed();
    emit closed();
    QTimer::singleShot(kFreeDelayMs, this, &InfoPopup::FreeWhenIdle);
}

void InfoPopup::FreeWhenIdle()
{
    // The handler's OnResult is still on the call stack, perhaps inside a dialog's loop, and
    // freeing the handler now would destroy the object it runs in. So this tries again after the
    // same delay until the call has returned.
    if (m_inResult) {
        QTimer::singleShot(kFreeDelayMs, this, &InfoPopup::FreeWhenIdle);
        return;
    }
    // The handler goes at once, the window when control is back in the event loop. In between the
    // popup is still listed without a handler, which is why users of the list test for null.
    m_handler.reset();
    deleteLater();
}

void InfoPopup::StartRepeatingSound(int seconds, const std::string& file)
{
    if (file.empty() || seconds <= 0)
        return;
    m_sound = file;
    // The first sound comes at once, the timer's first one a full interval later.
    PlaySoundIfEnabled(m_sound, false);
    m_repeatTimer.start(NotifySecondsToMs(seconds));
    m_repeating = true;
}

void InfoPopup::Discard()
{
    // The flag must be set before Close, which for an unshown popup runs OnStateClosed straight
    // away. It also takes effect on a popup already fading out, where Close itself does nothing.
    m_discarded = true;
    Close();
}

void InfoPopup::DiscardSessionPopups()
{
    for (InfoPopup* popup : GetPopups()) {
        if (popup->m_handler && popup->m_handler->EndsWithSession())
            popup->Discard();
    }
}

void InfoPopup::OnItemClicked(int id)
{
    // A click while the answer still runs (its dialog's loop lets the popup's buttons be
    // clicked) is not a second answer: the same offered file taken twice, or refused while
    // being taken.
    if (m_state != State::Open || m_discarded || m_inResult)
        return;
    // A handler may open a dialog (where to save an offered file) whose loop ends the
    // session: the popup is then discarded and closes, but stays until the handler returned.
    const QPointer<InfoPopup> self(this);
    if (m_handler) {
        m_inResult = true;
        m_handler->OnResult(id);
        // The popup may have been destroyed during the call; from here on no member may be touched
        // unless it still exists.
        if (!self)
            return;
        m_inResult = false;
    }
    // Has no effect if the popup began closing while the handler ran.
    Close();
}

void InfoPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), BackgroundColour());
    // A lighter band behind the title that fades into the background above the text.
    QLinearGradient band(0, 0, 0, 34);
    band.setColorAt(0.0, Qt::white);
    band.setColorAt(1.0, BackgroundColour());
    painter.fillRect(QRect(0, 0, width(), 34), band);
    painter.setPen(QColor(0x76, 0x9A, 0xD0));
    // An outline drawn with a one-pixel pen extends one pixel past the rectangle's width and
    // height, so it is shrunk to keep the right and bottom edges inside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void InfoPopup::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Where the window was grabbed, measured from its corner; moving by this offset keeps the
        // same spot under the pointer.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void InfoPopup::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void InfoPopup::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

// --- the presenter -------------------------------------------------------------------------------

namespace {

// Whether a new popup may open: with the most popups open, the oldest one whose subject the
// operator finds in a list anyway closes for it. A question or a notice always opens (nothing
// else would ask or tell it); a popup kept in a list stays unopened when none can give way.
bool MakeRoomForPopup(bool keptInList)
{
    std::vector<InfoPopup*> open;
    // Popups that are fading out do not count towards the limit.
    for (InfoPopup* popup : Popups()) {
        if (popup->IsOpen())
            open.push_back(popup);
    }
    if (open.size() < InfoPopup::kMaxOpen)
        return true;
    // The list runs from oldest to newest, so the first match is the oldest that may give way.
    const auto givesWay = std::find_if(open.begin(), open.end(), [](const InfoPopup* popup) {
        return popup->GetHandler() && popup->GetHandler()->IsKeptInList();
    });
    if (givesWay != open.end()) {
        (*givesWay)->Close();
        // Close has already moved that popup to Closing and released its place, so the new one can
        // take it without waiting for the fade.
        return true;
    }
    // A popup that is in no list opens even beyond kMaxOpen, so the limit can be exceeded.
    return !keptInList;
}

} // namespace

InfoPopup* ShowInfoPopupWindow(std::unique_ptr<PopupHandler> handler, const std::string& text,
                               const std::string& title)
{
    if (!handler)
        return nullptr;
    if (!MakeRoomForPopup(handler->IsKeptInList())) {
        Log("Too many popups open, not shown: %s", title.c_str());
        // The handler is destroyed on return, without OnResult or OnClosed having been called.
        return nullptr;
    }
    // The move below empties the unique pointer; the raw one stays valid because the popup now
    // owns the handler.
    PopupHandler* raw = handler.get();
    auto* popup = new InfoPopup(std::move(handler));
    raw->SetPopup(popup);
    // Needs both a sound and a repeat interval; with an interval of 0 nothing is played here.
    if (!raw->GetSound().empty() && raw->GetRepeat() > 0)
        popup->StartRepeatingSound(raw->GetRepeat(), raw->GetSound());
    popup->Build(text, title);
    popup->Show();
    return popup;
}

InfoPopups::InfoPopups()
{
    SetInfoPopupPresenter(this);
    // The visitors store and the visitor handlers raise their popups through the shell.
    SetVisitorPopups({&ShowNewVisitorPopup, &ShowLoggingVisitorPopup, &ShowQueuedVisitorPopup,
                      &ShowIncomingChatPopup, &ReviewTransferQuestions});
    // Colleagues' transfer questions and file offers come relayed through the server link.
    RelayHooks& relays = GetRelayHooks();
    relays.transferQuestion = [](const std::string& sender, const std::string& subject,
                                 bool visitor) { ShowTransferQuestion(sender, subject, visitor); };
    relays.incomingFile = [](const std::string& sender, const std::string& fileName,
                             std::int64_t size, const std::string& transferId) {
        // A negative size is passed on as 0.
        ShowIncomingFilePopup(sender, fileName, std::max<std::int64_t>(size, 0), transferId);
    };
}

InfoPopups::~InfoPopups()
{
    // If another presenter has been installed since, the hooks are left alone, so destroying an
    // older object does not disconnect the newer one.
    if (GetInfoPopupPresenter() == this) {
        SetInfoPopupPresenter(nullptr);
        SetVisitorPopups({});
        GetRelayHooks().transferQuestion = nullptr;
        GetRelayHooks().incomingFile = nullptr;
    }
}

InfoPopup* InfoPopups::ShowInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                                     const std::string& title)
{
    return ShowInfoPopupWindow(std::move(handler), text, title);
}

void InfoPopups::CloseInfoPopup(InfoPopup* popup)
{
    // The popup frees itself after closing, so a caller's pointer may be stale and is checked
    // against the list first.
    if (InfoPopup::IsAlive(popup))
        popup->Close();
}

} // namespace vexlo
