#pragma once

// The log window "Diagnostics": a frame with a menu bar ("&Log", "&View"), a status bar and
// one tab holding the read-only view of the program log's lines, each in its colour. It is
// made when first shown (the log keeps the lines for it until then) and lives until the
// program ends; its close box only hides it.
// Lines are handed over by the log on any thread and kept in a compact store; the text view
// holds them only while the window is shown (filled when it is shown, following new lines
// on the window's thread, emptied when it is hidden), because a laid-out document line
// costs some hundred bytes more than its text for every line of the whole run.

#include "core/log_line_store.h"
#include "core/program_log.h"

#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;

namespace vexlo {

inline constexpr std::uint32_t kLogFrameResourceId = 302; // menu and title
inline constexpr std::uint32_t ID_LOG_ENABLE = 32885;
inline constexpr std::uint32_t ID_VIEW_ALWAYS_ON_TOP = 32888;
inline constexpr std::uint32_t ID_VIEW_CLEAR = 32890;

// The log's text view: read-only, no word wrap, scrolls along with new lines while it is
// at the bottom.
class CEditControlView final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CEditControlView(QWidget* parent = nullptr);

    // Appends log lines ("<time> text") at the end, each in its COLORREF colour.
    void AppendLines(const std::vector<LogLine>& lines);
    // The whole text shown, each line ending in CR LF.
    std::string GetText() const;
};

// The frame's client: a tab control with one tab, captioned with the application's name,
// that holds the view.
class CChildView final : public QTabWidget
{
    Q_OBJECT

public:
    explicit CChildView(QWidget* parent = nullptr);

    CEditControlView* GetView() const { return m_view; }

private:
    CEditControlView* m_view;
};

class CLogFrame final : public QMainWindow, public LogWindow
{
    Q_OBJECT

public:
    // Builds the window, hidden, and makes it the log's view.
    explicit CLogFrame(ProgramLog& log);
    // The log stops handing lines over before the view goes.
    ~CLogFrame() override;

    void Show() override;
    // Every line the window keeps, shown or not, each ending in CR LF.
    std::string GetText() const override;
    const LogLineStore& GetLines() const { return m_lines; }

    CEditControlView* GetView() const { return m_childView->GetView(); }
    bool IsAlwaysOnTop() const { return m_topMost; }
    // Runs a command of the window's menu; false for an id it does not have.
    bool OnCommand(std::uint32_t id);
    // The menu bar's action of a command id; null when there is none.
    QAction* FindAction(std::uint32_t id) const;
    // The title, the tab, the menus and the idle text in the current language: the window
    // lives through language changes.
    void ReloadTexts();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Window thread: appends the lines logged since the last call while the view follows.
    void ShowNewLines();
    void BuildMenuBar();
    void UpdateCommandUi();
    void SetAlwaysOnTop(bool on);

    ProgramLog& m_log;
    LogLineStore m_lines{kMaxLogViewLines, kMaxLogViewBytes};
    CChildView* m_childView;
    bool m_topMost = false;
    bool m_changingFlags = false; // the window is hidden only to be shown again at once
    std::map<std::uint32_t, QAction*> m_actions;
};

// The window factory the program gives the log (ProgramLog::SetWindowFactory).
std::unique_ptr<LogWindow> CreateLogFrame(ProgramLog& log);

} // namespace vexlo
