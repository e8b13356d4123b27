#pragma once

// The log window "Diagnostics": a frame with a menu bar ("&Log", "&View"), a status bar and
// one tab holding the read-only view of the program log's lines, each in its colour. It is
// created hidden at start and lives until the program ends; its close box only hides it.
// Lines are handed over by the log on any thread and appended on the window's thread.

#include "core/program_log.h"

#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QAction;

namespace vexlo {

inline constexpr std::uint32_t kLogFrameResourceId = 302; // menu and title
inline constexpr std::uint32_t ID_LOG_ENABLE = 32885;
inline constexpr std::uint32_t ID_VIEW_ALWAYS_ON_TOP = 32888;
inline constexpr std::uint32_t ID_VIEW_CLEAR = 32890;
// The view keeps at most this many lines; older ones leave from the top.
inline constexpr int kMaxLogViewLines = 100000;

// The log's text view: read-only, no word wrap, scrolls along with new lines while it is
// at the bottom.
class CEditControlView final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CEditControlView(QWidget* parent = nullptr);

    // Appends one log line ("<time> text\r\n") at the end in the COLORREF colour.
    void OnLogAppend(const QString& line, std::uint32_t colour);
    // The whole text, each line ending in CR LF as it was logged.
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
    std::string GetText() const override;

    CEditControlView* GetView() const { return m_childView->GetView(); }
    bool IsAlwaysOnTop() const { return m_topMost; }
    // Runs a command of the window's menu; false for an id it does not have.
    bool OnCommand(std::uint32_t id);
    // The menu bar's action of a command id; null when there is none.
    QAction* FindAction(std::uint32_t id) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenuBar();
    void UpdateCommandUi();
    void SetAlwaysOnTop(bool on);

    ProgramLog& m_log;
    CChildView* m_childView;
    bool m_topMost = false;
    std::map<std::uint32_t, QAction*> m_actions;
};

// The window factory the program gives the log (ProgramLog::SetWindowFactory).
std::unique_ptr<LogWindow> CreateLogFrame(ProgramLog& log);

} // namespace vexlo
