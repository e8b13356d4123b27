/*
 * Announces an incoming chat message with a small fading window and a blinking tray icon, and
 * opens the chat when the user asks for it. NotifyMessage makes one popup per owner and
 * ShowMessage fills the window, starts the timers and sets the icon. ClosePopup takes away just
 * the window and the sound, so the icon goes on blinking after the popup has timed out. ShowChat
 * ends both, takes the popup out of its owner, opens the chat and lets the object free itself.
 * Until then the owner holds the popup and must stay valid, as m_owner is a plain pointer.
 */
#include "shell/ui/tray_popup.h"

#include "conversations/chat_manager.h"
#include "core/settings/notification_settings.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/menu/menu.h"
#include "platform/ui/icons.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"
#include "platform/ui/tray.h"
#include "server/session_context.h"
#include "shell/sounds.h"
#include "shell/ui/popup_places.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <map>
#include <optional>

namespace vexlo {

namespace {

constexpr std::uint32_t kMessageFromTextId = 378;
constexpr std::uint32_t kShowTextId = 34700;
constexpr std::uint32_t kCloseTextId = 329;
constexpr int kMessageIcon = 2036;
constexpr int kUnreadIcon = 2003;
constexpr int kCloseIcon = 2006;
constexpr int kFadeMs = 500;
// The tray icon's menu: a language file may bring its own under this id.
constexpr platform::UINT kTrayMenuId = 76;
constexpr const char* kTrayMenuResource = R"(POPUP "Tray" {
    MENUITEM "&Show Message", 77
})";

// Takes edges, with right and bottom just outside the rectangle: Span(46, 16, 300, 30) is 254 wide
// and 14 high.
QRect Span(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

QString ResText(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// The icon's menu in the current language: the language's menu 76 when it has one, the
// built-in one otherwise.
platform::Menu TrayMenu()
{
    std::optional<platform::Menu> loaded = platform::LoadMenu(kTrayMenuId);
    if (!loaded) {
        loaded = platform::ParseMenuResource(kTrayMenuResource, nullptr);
        if (loaded)
            platform::MenuResources::Instance().Register(kTrayMenuId, *loaded);
    }
    if (!loaded)
        return {};
    // The resource's outer level holds just the "Tray" popup; its submenu has the commands to
    // show.
    if (const platform::Menu* popup = loaded->GetSubMenu(0))
        return *popup;
    return *loaded;
}

// The message text: a link that reports its click.
class ClickableLabel final : public QLabel
{
public:
    ClickableLabel(QWidget* parent, std::function<void()> clicked)
        : QLabel(parent), m_clicked(std::move(clicked))
    {
        // Shows names and texts from outside: never rich text.
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The click counts on release and inside the label, so the user can still cancel it by moving
    // off before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_clicked();
    }

private:
    std::function<void()> m_clicked;
};

// The visible popup: painted in the colours of its theme, dragged by pressing outside its
// buttons and the message.
class MessagePopupWindow final : public QWidget
{
public:
    // The window has no parent, so TrayPopup has to delete it. It takes no focus and shows without
    // activation, so typing in another window goes on undisturbed.
    explicit MessagePopupWindow(int theme)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus),
          m_theme(theme)
    {
        setObjectName(QStringLiteral("TrayPopup"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        platform::ui::KeepAnswerableOverModal(*this);
        setFixedSize(TrayPopup::kWidth, TrayPopup::kHeight);
        // Never active, yet its tip tells what its labels had to shorten.
        setAttribute(Qt::WA_AlwaysShowToolTips);
    }

    // Filled by ShowMessage and read back by TrayPopup's getters. The buttons are children of the
    // window and are freed with it; the map does not own them.
    std::map<int, QAbstractButton*> buttons;
    QLabel* title = nullptr;
    QLabel* message = nullptr;
    QString fullTitle;
    QString fullMessage; // the elided message's whole

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Top, bottom and border colours of the popup themes.
        static const std::map<int, std::array<QColor, 3>> kColours = {
            {0, {QColor(0xFF, 0xFF, 0xFF), QColor(0xEC, 0xEC, 0xEC), QColor(0x80, 0x80, 0x80)}},
            {1, {QColor(0xFF, 0xFF, 0xFF), QColor(0xC4, 0xDA, 0xFA), QColor(0x4C, 0x7B, 0xC4)}},
            {2, {QColor(0xF7, 0xF7, 0xF7), QColor(0xD4, 0xD7, 0xDC), QColor(0x6B, 0x6F, 0x76)}},
            {4, {QColor(0xFF, 0xFF, 0xFF), QColor(0xD6, 0xE6, 0xFA), QColor(0x76, 0x9A, 0xD0)}},
        };
        // Theme numbers without a row, such as 3, are painted like 4.
        auto it = kColours.find(m_theme);
        const auto& colours = it != kColours.end() ? it->second : kColours.at(4);
        QPainter painter(this);
        QLinearGradient background(0, 0, 0, height());
        background.setColorAt(0.0, colours[0]);
        background.setColorAt(1.0, colours[1]);
        painter.fillRect(rect(), background);
        painter.setPen(colours[2]);
        // A one-pixel pen draws the right and bottom lines one pixel past the rectangle; without
        // the adjustment they would fall outside the window.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_dragging = true;
            // The distance from the window's corner to the cursor stays fixed during a drag. A
            // press at (510, 420) on a window at (500, 400) stores (10, 20); moving to (530, 450)
            // then puts the corner at (520, 430).
            m_offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging)
            move(event->globalPosition().toPoint() - m_offset);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }

private:
    int m_theme;
    bool m_dragging = false;
    QPoint m_offset;
};

// The cast is unchecked: it holds because ShowMessage stores nothing but a MessagePopupWindow in
// m_popup.
MessagePopupWindow* AsWindow(QWidget* popup)
{
    return static_cast<MessagePopupWindow*>(popup);
}

} // namespace

// Wires the three timers without starting them. Blinking and sound repeat until they are stopped,
// while the show timer fires once and closes the popup.
TrayPopup::TrayPopup()
{
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_blinkOn = !m_blinkOn;
        if (m_trayIcon)
            m_trayIcon->SetIcon(m_blinkOn ? kMessageIcon : kUnreadIcon);
    });
    connect(&m_soundTimer, &QTimer::timeout, this, [this] { PlaySoundIfEnabled(m_sound, false); });
    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, [this] { ClosePopup(); });
}

TrayPopup::~TrayPopup()
{
    // The owner frees the popup itself, so it is not called back here.
    SetTrayIcon(false);
    // The window has no parent to free it. Its fade animations are its children and go with it.
    delete m_popup.data();
}

// Folds the program's themes into the four looks that paintEvent has colours for: 3 gives 1, 4
// gives 2, and 5, 6 or an unknown value gives 4.
int TrayPopup::GetPopupTheme(int theme)
{
    switch (theme) {
    case 0:
        return 0;
    case 1:
    case 3:
        return 1;
    case 2:
    case 4:
        return 2;
    default:
        return 4;
    }
}

// Returns null when popups are off for this event, and also when the owner's existing popup is of
// another class, as the dynamic_cast then fails.
TrayPopup* TrayPopup::NotifyMessage(MessagePopupOwner& owner, const std::string& rizerodId,
                                    const std::string& protocol, const std::string& text)
{
    // One popup per chat: later messages leave it as it is.
    if (MessagePopup* existing = owner.GetMessagePopup())
        return dynamic_cast<TrayPopup*>(existing);
    EventNotifyInfo info;
    if (!GetEventNotifyInfo("IncomingMessage", info) || !info.showPopup)
        return nullptr;
    auto* popup = new TrayPopup;
    // The owner gets the popup before it is shown. ShowChat later compares the owner's popup with
    // itself to decide whether to take it out.
    owner.SetMessagePopup(popup);
    popup->ShowMessage(rizerodId, &owner, protocol, text);
    return popup;
}

void TrayPopup::ShowMessage(const std::string& rizerodId, MessagePopupOwner* owner,
                            const std::string& protocol, const std::string& text)
{
    m_rizerodId = rizerodId;
    m_protocol = protocol;
    m_owner = owner;
    // The name heads the one-line title and the tray's tip: a line break in it would push the
    // title down over the message.
    const QString name =
        QString::fromStdString(TextOnOneLine(ChatManager::Instance().GetClientName(rizerodId)));
    const QString title = QString::fromStdString(
        FormatResString(kMessageFromTextId, IsolateText(name.toStdString())));

    EventNotifyInfo info;
    GetEventNotifyInfo("IncomingMessage", info);
    m_theme = GetPopupTheme(GetSessionContext().settings.GetIntSetting("Theme"));
    m_timeShown = NotifySecondsToMs(info.hideTimer);

    // A repeated call replaces the earlier window. The QPointer makes this a plain delete of null
    // the first time.
    delete m_popup.data();
    auto* window = new MessagePopupWindow(m_theme);
    m_popup = window;

    window->title = platform::ui::NewPlainLabel(window);
    window->title->setTextFormat(Qt::PlainText);
    QFont bold = window->title->font();
    bold.setBold(true);
    window->title->setFont(bold);
    const QRect titleRect = Span(46, 16, 300, 30);
    window->fullTitle = title;
    // Measured with the bold font the label uses; the normal font's widths would let the title run
    // past its 254 pixels.
    window->title->setText(platform::ui::ElideLine(title, QFontMetrics(bold), titleRect.width()));
    // A larger desktop font may need more than the planned 14 pixels, so the height grows to the
    // label's own hint.
    window->title->setGeometry(titleRect.x(), titleRect.y(), titleRect.width(),
                               std::max(titleRect.height(), window->title->sizeHint().height()));
    // Presses pass through the title to the window, which can then be dragged by it. The icon
    // below is set up the same way.
    window->title->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* icon = platform::ui::NewPlainLabel(window);
    icon->setPixmap(platform::ui::LoadIconById(kMessageIcon).pixmap(32, 32));
    icon->setGeometry(5, 24, 32, 32);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* close = new QToolButton(window);
    close->setObjectName(QStringLiteral("PopupClose"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setIcon(platform::ui::LoadIconById(kCloseIcon));
    close->setIconSize(QSize(12, 12));
    close->setGeometry(Span(308, 14, 324, 30));
    // The corner's close button closes the popup as "Close" does.
    connect(close, &QToolButton::clicked, this, [this] { ClosePopup(); });
    // The corner button has an id of its own, so that GetButton can tell it from the "Close"
    // button below.
    window->buttons[kCloseButtonId] = close;

    auto* message = new ClickableLabel(window, [this] { OnItemClicked(kTextId); });
    message->setObjectName(QStringLiteral("PopupMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QRect messageRect = Span(46, 33, 300, 63);
    message->setGeometry(messageRect);
    window->fullMessage = QString::fromStdString(text);
    message->setText(
        platform::ui::ElideWrapped(window->fullMessage, message->font(), messageRect.size()));
    // The tip is set when the title or the message was shortened; otherwise it would repeat what
    // can be read already.
    if (message->text() != window->fullMessage || window->title->text() != title)
        platform::ui::SetPlainToolTip(window, title + QLatin1Char('\n') + window->fullMessage);
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 61, 178));
    message->setPalette(palette);
    window->message = message;

    // The buttons keep their places unless a larger desktop font needs more room.
    int leftFree = 0;
    // leftFree is carried from one call to the next, so buttons have to be added from left to
    // right. The click handler copies id because it runs long after this lambda's references have
    // ended.
    const auto addButton = [&](int id, std::uint32_t textId, const QRect& rect) {
        auto* button = new QPushButton(ResText(textId), window);
        button->setObjectName(QStringLiteral("PopupButton%1").arg(id));
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { font-weight: bold; border: none; padding: 0; background: "
                           "transparent; } QPushButton:hover { text-decoration: underline; }"));
        leftFree = PlacePopupButton(*button, rect, leftFree);
        connect(button, &QPushButton::clicked, this, [this, id] { OnItemClicked(id); });
        window->buttons[id] = button;
    };
    addButton(kShowId, kShowTextId, Span(100, 65, 150, 85));
    addButton(kCloseId, kCloseTextId, Span(180, 65, 230, 85));

    // The timer first fires after a full interval, so it plays the repeats and not a sound at the
    // moment of showing. An empty path or an interval of 0 leaves it off.
    if (!info.soundPath.empty() && info.repeatTimer > 0) {
        m_sound = info.soundPath;
        m_soundTimer.start(NotifySecondsToMs(info.repeatTimer));
    }

    TakePopupPlace(*window);
    // Set before show(), or the popup would flash at full strength ahead of its fade.
    window->setWindowOpacity(0.0);
    window->show();
    // The animation is a child of the window, so it cannot outlive its target; when it ends
    // earlier it deletes itself.
    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // The time runs from the start of the fade-in, so it includes those 500 ms. With 0 the popup
    // stays until it is closed.
    if (m_timeShown > 0)
        m_showTimer.start(m_timeShown);

    SetTrayIcon(true, name);
}

// An existing icon is removed first in both cases, so a call with show set replaces the icon and
// its tip. The blink timer stops before the icon goes and starts again for the new one.
void TrayPopup::SetTrayIcon(bool show, const QString& partnerName)
{
    const QString tooltip = QString::fromStdString(
        FormatResString(kMessageFromTextId, IsolateText(partnerName.toStdString())));
    if (m_trayIcon) {
        m_blinkTimer.stop();
        m_trayIcon->Destroy();
        m_trayIcon.reset();
    }
    if (!show)
        return;
    m_trayIcon = std::make_unique<platform::ui::TrayIcon>();
    // The click is queued with this object as its context, so Qt drops the call if the popup has
    // been freed before it runs.
    m_trayIcon->Create(tooltip, kUnreadIcon, [this](platform::UINT mouseMessage, const QPoint&) {
        // The icon may go while its click is handled.
        QMetaObject::invokeMethod(
            this, [this, mouseMessage] { OnTrayNotify(mouseMessage); }, Qt::QueuedConnection);
    });
    // Matches the unread icon given to Create, so the first tick changes the picture to the
    // message icon.
    m_blinkOn = false;
    m_blinkTimer.start(kBlinkMs);
}

void TrayPopup::OnTrayNotify(unsigned mouseMessage)
{
    switch (mouseMessage) {
    case platform::ui::WM_RBUTTONUP: {
        const platform::Menu menu = TrayMenu();
        // The menu runs an event loop of its own: meanwhile the chat window may free this
        // popup (looked at, or closed), or a "Show" already run may have let it go.
        const QPointer<TrayPopup> self(this);
        const platform::UINT chosen = platform::ui::TrackPopupMenu(menu, QCursor::pos(), nullptr);
        if (self && chosen == kShowMessageCommand)
            self->ShowChat();
        break;
    }
    // One click can queue several of these messages. The first ShowChat clears m_owner, so a later
    // one finds no owner and does not open the chat again.
    case platform::ui::WM_LBUTTONDOWN:
    case platform::ui::WM_LBUTTONUP:
    case platform::ui::WM_LBUTTONDBLCLK:
        ShowChat();
        break;
    default:
        break;
    }
}

// A click on the message text does the same as "Show".
void TrayPopup::OnItemClicked(int id)
{
    switch (id) {
    case kCloseId:
        ClosePopup();
        break;
    case kShowId:
    case kTextId:
        ShowChat();
        break;
    default:
        break;
    }
}

// Stops the sound and the time-out even when the window is already gone, then fades the window
// out. The tray icon is left alone; ShowChat and the destructor remove it.
void TrayPopup::ClosePopup()
{
    m_showTimer.stop();
    m_soundTimer.stop();
    // During the fade-out the window still counts as visible, so a second call passes here and
    // fades on from the opacity reached.
    if (!m_popup || !m_popup->isVisible())
        return;
    // The place is given back at the start of the fade, not at its end.
    ReleasePopupPlace(*m_popup);
    QPointer<QWidget> window = m_popup;
    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(kFadeMs);
    // Starts from the current opacity, so closing during the fade-in does not make the window jump
    // to full strength first.
    fade->setStartValue(window->windowOpacity());
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, window, [window] {
        if (window)
            window->hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Works once per popup: m_owner is cleared before the owner is called, so a nested or repeated
// call skips the whole block.
void TrayPopup::ShowChat()
{
    ClosePopup();
    SetTrayIcon(false);
    if (MessagePopupOwner* owner = m_owner) {
        m_owner = nullptr;
        // The owner may hold another popup by now, which must stay. Once this one is taken out,
        // the owner no longer frees it, hence the delayed deletion below.
        if (owner->GetMessagePopup() == this)
            owner->SetMessagePopup(nullptr);
        ChatManager& chats = ChatManager::Instance();
        // Both ids are read before a chat is opened. A visitor id wins over a conference id; with
        // both empty, the chat is opened by the sender's id and protocol kept from ShowMessage.
        const std::string visitorId = owner->GetChatVisitorId();
        const std::string conferenceId = owner->GetChatConferenceId();
        if (!visitorId.empty())
            chats.ShowVisitorChat(visitorId);
        else if (!conferenceId.empty())
            chats.OpenConferenceChat(conferenceId);
        else
            chats.OpenRizerodChat(m_rizerodId, m_protocol);
    }
    // Nothing refers to this popup any more: it frees itself once its popup has faded.
    QTimer::singleShot(kFadeMs + 100, this, [this] { deleteLater(); });
}

// Still true while the window fades out, as it is hidden when the fade ends.
bool TrayPopup::IsPopupOpen() const
{
    return m_popup && m_popup->isVisible();
}

bool TrayPopup::HasTrayIcon() const
{
    return m_trayIcon != nullptr;
}

// Gives the whole title, not the shortened one on the label. It stays available after the popup
// has closed, because closing hides the window without freeing it.
QString TrayPopup::GetTitleText() const
{
    return m_popup ? AsWindow(m_popup)->fullTitle : QString();
}

QString TrayPopup::GetMessageText() const
{
    return m_popup ? AsWindow(m_popup)->fullMessage : QString();
}

// Null when ShowMessage has not made a window, or when the id has no button, as with kTextId,
// whose label GetMessageItem returns.
QAbstractButton* TrayPopup::GetButton(int id) const
{
    if (!m_popup)
        return nullptr;
    const auto& buttons = AsWindow(m_popup)->buttons;
    auto it = buttons.find(id);
    return it != buttons.end() ? it->second : nullptr;
}

QWidget* TrayPopup::GetMessageItem() const
{
    return m_popup ? AsWindow(m_popup)->message : nullptr;
}

} // namespace vexlo
