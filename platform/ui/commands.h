#pragma once

// Commands by id, as a window's menus, ribbon, tray menu and accelerators reach them: each
// id has a handler (what the command does) and may have an update rule (whether it is
// enabled now, ticked, and with which text). Update rules run before a menu opens and when
// the event loop falls idle, and every view of the commands (ribbon buttons, menu items,
// actions) takes the answer; a command without a rule is enabled when it has a handler.
// Main thread.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QAction;
class QTimer;

namespace vexlo::platform::ui {

// What an update rule decides for one command. A rule sets only what it cares for; what it
// leaves alone keeps the default (enabled when the command has a handler, no check mark,
// the view's own text).
class CmdUI final
{
public:
    explicit CmdUI(int id) : m_id(id) {}

    int GetId() const { return m_id; }
    void Enable(bool enabled = true) { m_enabled = enabled; }
    // 0 unticked, 1 ticked, 2 indeterminate.
    void SetCheck(int check = 1) { m_check = check; }
    void SetText(const QString& text) { m_text = text; }

    std::optional<bool> GetEnabled() const { return m_enabled; }
    std::optional<int> GetCheck() const { return m_check; }
    const std::optional<QString>& GetText() const { return m_text; }

private:
    int m_id;
    std::optional<bool> m_enabled;
    std::optional<int> m_check;
    std::optional<QString> m_text;
};

// The answer of one command's update.
struct CommandState
{
    bool enabled = false;
    std::optional<int> check; // set when the rule ticks or unticks the command
    std::optional<QString> text;
};

class CommandRouter final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void()>;
    using RangeHandler = std::function<void(int id)>;
    using UpdateRule = std::function<void(CmdUI&)>;

    explicit CommandRouter(QObject* parent = nullptr);
    ~CommandRouter() override;

    // Handlers and rules for one id, or for every id of first..last (a single id wins over
    // a range). Setting again replaces; an empty function removes.
    void SetHandler(int id, Handler handler);
    void SetRangeHandler(int first, int last, RangeHandler handler);
    void SetUpdateRule(int id, UpdateRule rule);
    void SetRangeUpdateRule(int first, int last, UpdateRule rule);

    bool HasHandler(int id) const;
    // A rule for the id (its own or a range's) is set.
    bool HasUpdateRule(int id) const { return FindUpdateRule(id) != nullptr; }
    // Runs the command's handler, as a WM_COMMAND does: no update rule is asked. False when
    // the id has no handler.
    bool Execute(int id);
    // What a click on a view of the command does: asks the rule first and runs the handler
    // only when the command is enabled now. False when it did not run.
    bool Invoke(int id);

    // Runs the update of one command.
    CommandState QueryState(int id) const;

    // The action of a command (made on first use, owned by the router): triggering it calls
    // Invoke; the update pass keeps its enabled state, check mark and text.
    QAction* GetAction(int id);
    // The text the command's action shows when no update rule sets one, for a command the
    // string table has no text for (a toolbar's own captions).
    void SetActionText(int id, const QString& text);

    // Runs every update now: the router's actions take their state, then updateCommandUI()
    // asks every other view to query the commands it shows.
    void UpdateCommandUI();
    // Idle updates: when the event loop is about to wait after it handled something, the
    // update runs (at most every interval; a later one is scheduled when the last was too
    // recent). On by default.
    void SetIdleUpdates(bool enabled);
    bool GetIdleUpdates() const { return m_idleUpdates; }
    // Where the idle updates read their milliseconds (a monotonic clock by default); an empty
    // function restores the default.
    using Clock = std::function<qint64()>;
    void SetClock(Clock clock) { m_clock = std::move(clock); }

signals:
    // Emitted by UpdateCommandUI: views query the state of the commands they show.
    void updateCommandUI();
    // A command's handler ran (after it returned).
    void commandExecuted(int id);

private:
    struct Range
    {
        int first;
        int last;
    };
    struct RangeCompare
    {
        bool operator()(const Range& a, const Range& b) const
        {
            return a.first != b.first ? a.first < b.first : a.last < b.last;
        }
    };

    const RangeHandler* FindRangeHandler(int id) const;
    const UpdateRule* FindUpdateRule(int id) const;
    void OnAboutToBlock();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ApplyToAction(QAction* action, const CommandState& state);
    qint64 NowMs() const;

    std::map<int, Handler> m_handlers;
    std::map<Range, RangeHandler, RangeCompare> m_rangeHandlers;
    std::map<int, UpdateRule> m_rules;
    std::map<Range, UpdateRule, RangeCompare> m_rangeRules;
    std::map<int, QAction*> m_actions;
    std::map<int, QString> m_actionTexts; // the text an action shows when no rule sets one
    bool m_idleUpdates = false;
    bool m_dirty = true;
    bool m_updating = false;
    Clock m_clock;
    qint64 m_lastUpdateMs = 0;
    QTimer* m_idleTimer = nullptr;
};

// The text of a command for menus and actions: the label part of the string-table text of
// its id (before a line feed); empty when the table has none.
QString GetCommandText(int id);

} // namespace vexlo::platform::ui
