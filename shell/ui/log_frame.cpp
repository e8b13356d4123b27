#include "shell/ui/log_frame.h"

#include "core/texts.h"
#include "platform/menu/menu.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"

#include <QAction>
#include <QCloseEvent>
#include <QHideEvent>
#include <QMenuBar>
#include <QMetaObject>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

namespace vexlo {

namespace {

constexpr std::uint32_t kAppNameId = 57344;     // "Vexlo Pro"
constexpr std::uint32_t kIdleMessageId = 57345; // the status bar's idle text
constexpr int kTabControlId = 4097;

// The window's menu, registered as resource 302 unless a language put its own there.
constexpr const char* kLogMenuResource = R"(
POPUP "&Log"
BEGIN
    MENUITEM "&Enable Logging", 32885
END
POPUP "&View"
BEGIN
    MENUITEM "&Clear Window", 32890
    MENUITEM "Always &On Top", 32888
END
)";

platform::Menu LoadLogMenu()
{
    if (auto menu = platform::LoadMenu(kLogFrameResourceId))
        return *menu;
    auto menu = platform::ParseMenuResource(kLogMenuResource, nullptr);
    platform::MenuResources::Instance().Register(kLogFrameResourceId, *menu);
    return *menu;
}

QColor FromColorRef(std::uint32_t colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// A logged line as one line of the view. Logged text holds what servers, visitors and
// colleagues sent; a line break in it would show as a line of its own that looks logged,
// so breaks and other control characters show as their visible symbols (tabs stay). A
// direction embedding or override in it would rule the rest of the line and turn the
// program's words after it around: it shows as a replacement character.
QString ShownLine(const std::string& line)
{
    QString text = QString::fromStdString(line);
    for (QChar& c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20 && code != u'\t')
            c = QChar(char16_t(0x2400 + code)); // the control pictures
        else if (code == 0x7F)
            c = QChar(char16_t(0x2421));
        else if (code == 0x2028 || code == 0x2029)
            c = QChar(char16_t(0x2424)); // the newline symbol
        else if (code == 0xFDD0 || code == 0xFDD1)
            c = QChar(QChar::ReplacementCharacter); // the document's frame marks
        else if (code >= 0x202A && code <= 0x202E)
            c = QChar(QChar::ReplacementCharacter); // LRE, RLE, PDF, LRO, RLO
    }
    return text;
}

} // namespace

CEditControlView::CEditControlView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
    // The lines and the empty block that ends the document.
    setMaximumBlockCount(kMaxLogViewLines + 1);
}

void CEditControlView::AppendLines(const std::vector<LogLine>& lines)
{
    if (lines.empty())
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    // The document always ends with an empty line, the way the logged text ends with CR LF.
    // One edit, from before the move: outside it the cursor lays out every line it moves to
    // or writes to find its column, and each line keeps that layout (some kilobytes) for as
    // long as it stays in the view. Inside it only painted lines are laid out. Lines of one
    // colour go in as one text; each is plain text, never markup, and one line.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (std::size_t first = 0; first < lines.size();) {
        const std::uint32_t colour = lines[first].colour;
        QString text;
        std::size_t next = first;
        for (; next < lines.size() && lines[next].colour == colour; ++next) {
            if (next > first)
                text += QLatin1Char('\n');
            text += ShownLine(lines[next].text);
        }
        QTextCharFormat format;
        format.setForeground(FromColorRef(colour));
        cursor.insertText(text, format);
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        first = next;
    }
    cursor.endEditBlock();
    if (atBottom)
        bar->setValue(bar->maximum());
}

std::string CEditControlView::GetText() const
{
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text.toStdString();
}

CChildView::CChildView(QWidget* parent) : QTabWidget(parent), m_view(new CEditControlView(this))
{
    platform::ui::SetDlgCtrlID(this, kTabControlId);
    addTab(m_view, QString::fromStdString(LoadResString(kAppNameId)));
}

CLogFrame::CLogFrame(ProgramLog& log) : m_log(log), m_childView(new CChildView(this))
{
    setCentralWidget(m_childView);
    ReloadTexts();
    // A default window grown by an eighth of its size on each side.
    resize(640 * 5 / 4, 480 * 5 / 4);

    m_log.SetViewSink([this](const std::string& line, std::uint32_t colour) {
        // Any thread, under the log's lock. The view hears of new lines once per batch,
        // later on its own thread, and only while it follows them (shown); a notice still
        // queued when the window is destroyed is dropped with it.
        if (m_lines.Append(line, colour))
            QMetaObject::invokeMethod(
                this, [this] { ShowNewLines(); }, Qt::QueuedConnection);
    });
}

CLogFrame::~CLogFrame()
{
    m_log.SetViewSink(nullptr);
}

void CLogFrame::BuildMenuBar()
{
    const platform::Menu menu = LoadLogMenu();
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const platform::MenuItem* top = menu.ItemAt(i);
        if (!top || !top->subMenu)
            continue;
        QMenu* popup = menuBar()->addMenu(QString::fromStdString(top->text));
        connect(popup, &QMenu::aboutToShow, this, &CLogFrame::UpdateCommandUi);
        for (int j = 0; j < top->subMenu->GetMenuItemCount(); ++j) {
            const platform::MenuItem* item = top->subMenu->ItemAt(j);
            if (item->flags & platform::MF_SEPARATOR) {
                popup->addSeparator();
                continue;
            }
            QAction* action = popup->addAction(QString::fromStdString(item->text));
            const std::uint32_t id = item->id;
            action->setCheckable(id == ID_LOG_ENABLE || id == ID_VIEW_ALWAYS_ON_TOP);
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            m_actions[id] = action;
        }
    }
    UpdateCommandUi();
}

void CLogFrame::ReloadTexts()
{
    platform::ui::SetPlainWindowTitle(this,
                                      QString::fromStdString(LoadResString(kLogFrameResourceId)));
    m_childView->setTabText(0, QString::fromStdString(LoadResString(kAppNameId)));
    // A new bar in place of the old one, which goes later with its menus: one of them may be
    // open while the language changes.
    m_actions.clear();
    setMenuBar(new QMenuBar(this));
    BuildMenuBar();
    statusBar()->showMessage(QString::fromStdString(LoadResString(kIdleMessageId)));
}

QAction* CLogFrame::FindAction(std::uint32_t id) const
{
    auto it = m_actions.find(id);
    return it != m_actions.end() ? it->second : nullptr;
}

void CLogFrame::UpdateCommandUi()
{
    if (QAction* action = FindAction(ID_LOG_ENABLE))
        action->setChecked(m_log.IsEnabled());
    if (QAction* action = FindAction(ID_VIEW_ALWAYS_ON_TOP))
        action->setChecked(m_topMost);
}

bool CLogFrame::OnCommand(std::uint32_t id)
{
    switch (id) {
    case ID_LOG_ENABLE:
        m_log.SetEnabled(!m_log.IsEnabled());
        break;
    case ID_VIEW_CLEAR:
        m_lines.Clear();
        GetView()->clear();
        break;
    case ID_VIEW_ALWAYS_ON_TOP:
        SetAlwaysOnTop(!m_topMost);
        break;
    default:
        return false;
    }
    UpdateCommandUi();
    return true;
}

void CLogFrame::SetAlwaysOnTop(bool on)
{
    m_topMost = on;
    const bool visible = isVisible();
    // Changing the flag hides the window; show it again where it was, without activating,
    // and with its view as it was (lines and scroll position).
    m_changingFlags = true;
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    m_changingFlags = false;
    if (visible) {
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

void CLogFrame::Show()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

std::string CLogFrame::GetText() const
{
    return m_lines.GetText();
}

void CLogFrame::ShowNewLines()
{
    if (m_lines.IsFollowed())
        GetView()->AppendLines(m_lines.TakeNew());
}

void CLogFrame::showEvent(QShowEvent* event)
{
    // Also sent when a minimised window is restored: the view then already follows.
    if (!m_lines.IsFollowed()) {
        CEditControlView* view = GetView();
        view->clear();
        view->AppendLines(m_lines.Follow());
        // Opened on the newest lines.
        view->moveCursor(QTextCursor::End);
    }
    QMainWindow::showEvent(event);
    // Hidden, the window keeps its place; the display it was on may be gone when it is shown
    // again, and on a small screen its own size is more than the screen.
    platform::ui::KeepOnScreen(*this);
}

void CLogFrame::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // A spontaneous hide is the window system's (minimised): the window is still open.
    if (event->spontaneous() || m_changingFlags)
        return;
    m_lines.Unfollow();
    GetView()->clear();
}

void CLogFrame::closeEvent(QCloseEvent* event)
{
    // The window lives as long as the program: its close box only hides it.
    event->ignore();
    hide();
}

std::unique_ptr<LogWindow> CreateLogFrame(ProgramLog& log)
{
    return std::make_unique<CLogFrame>(log);
}

} // namespace vexlo
