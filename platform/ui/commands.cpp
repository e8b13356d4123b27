/*
 * Runs commands from tables keyed by id or id range and keeps their actions in step with what the
 * update rules answer. A triggered action goes through Invoke, which queries the state afresh, and
 * then Execute, which picks the handler and marks the router dirty. Events seen by the
 * application-wide filter can set that mark too. Just before the event loop waits, a dirty router
 * runs UpdateCommandUI, at once or through a single-shot timer. The tables and marks have no lock,
 * so calls belong on the router's own thread.
 */
#include "platform/ui/commands.h"

#include "platform/text/text.h"
#include "platform/ui/icons.h"
#include "platform/ui/menu_view.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace vexlo::platform::ui {

namespace {

// The shortest time between two idle updates; a burst of events runs one update.
constexpr int kIdleUpdateIntervalMs = 100;

} // namespace

QString GetCommandText(int id)
{
    const QString text = QString::fromStdString(LoadResourceText(static_cast<std::uint32_t>(id)));
    // "Open\nOpens a file" gives "Open"; a text without a line feed is returned whole.
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return end < 0 ? text : text.left(end);
}

CommandRouter::CommandRouter(QObject* parent) : QObject(parent)
{
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, &CommandRouter::UpdateCommandUI);
    // The timer has to exist by now, since the idle slot connected here uses it. The flag starts
    // out false, so this call gets past the early return and really connects.
    SetIdleUpdates(true);
}

CommandRouter::~CommandRouter() = default;

qint64 CommandRouter::NowMs() const
{
    // A span, not a date: the wall clock jumps when the computer's time is set.
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CommandRouter::SetHandler(int id, Handler handler)
{
    if (handler)
        m_handlers[id] = std::move(handler);
    else
        m_handlers.erase(id);
}

void CommandRouter::SetRangeHandler(int first, int last, RangeHandler handler)
{
    if (handler)
        m_rangeHandlers[{first, last}] = std::move(handler);
    else
        m_rangeHandlers.erase({first, last});
}

void CommandRouter::SetUpdateRule(int id, UpdateRule rule)
{
    if (rule)
        m_rules[id] = std::move(rule);
    else
        m_rules.erase(id);
}

void CommandRouter::SetRangeUpdateRule(int first, int last, UpdateRule rule)
{
    if (rule)
        m_rangeRules[{first, last}] = std::move(rule);
    else
        m_rangeRules.erase({first, last});
}

const CommandRouter::RangeHandler* CommandRouter::FindRangeHandler(int id) const
{
    // Ranges are tried by lowest first id, then lowest last id, and the first that holds the id
    // wins. For id 12, 5..30 beats 10..15, while 10..15 beats 10..20.
    for (const auto& [range, handler] : m_rangeHandlers) {
        if (id >= range.first && id <= range.last)
            return &handler;
    }
    return nullptr;
}

const CommandRouter::UpdateRule* CommandRouter::FindUpdateRule(int id) const
{
    if (auto it = m_rules.find(id); it != m_rules.end())
        return &it->second;
    for (const auto& [range, rule] : m_rangeRules) {
        if (id >= range.first && id <= range.last)
            return &rule;
    }
    return nullptr;
}

bool CommandRouter::HasHandler(int id) const
{
    return m_handlers.count(id) > 0 || FindRangeHandler(id) != nullptr;
}

bool CommandRouter::Execute(int id)
{
    // Copies: a handler may replace itself or the router's tables while it runs, or end the
    // window that owns the router ("Exit" closes the window whose menu it came from).
    const QPointer<CommandRouter> alive(this);
    if (auto it = m_handlers.find(id); it != m_handlers.end()) {
        Handler handler = it->second;
        handler();
    } else if (const RangeHandler* range = FindRangeHandler(id)) {
        RangeHandler handler = *range;
        handler(id);
    } else {
        return false;
    }
    // The handler did run, so the answer is true, but the router is gone and no member may be
    // touched nor signal emitted.
    if (!alive)
        return true;
    m_dirty = true;
    emit commandExecuted(id);
    return true;
}

bool CommandRouter::Invoke(int id)
{
    if (!QueryState(id).enabled)
        return false;
    return Execute(id);
}

CommandState CommandRouter::QueryState(int id) const
{
    CmdUI ui(id);
    if (const UpdateRule* rule = FindUpdateRule(id))
        (*rule)(ui);
    CommandState state;
    // A rule's explicit answer wins even without a handler: such a command shows as enabled, yet
    // Execute still returns false for it.
    state.enabled = ui.GetEnabled().value_or(HasHandler(id));
    state.check = ui.GetCheck();
    state.text = ui.GetText();
    return state;
}

QAction* CommandRouter::GetAction(int id)
{
    if (auto it = m_actions.find(id); it != m_actions.end())
        return it->second;
    auto* action = new QAction(this);
    action->setData(id);
    const QString text = GetCommandText(id);
    m_actionTexts[id] = text;
    action->setText(text);
    action->setIcon(GetCommandIcon(id));
    connect(action, &QAction::triggered, this, [this, id] { Invoke(id); });
    // Stored before the first query, so a rule that asks for this same action finds it instead of
    // making a second one. The id in its data and the default text must also be set by then, as
    // ApplyToAction reads both.
    m_actions.emplace(id, action);
    ApplyToAction(action, QueryState(id));
    return action;
}

void CommandRouter::SetActionText(int id, const QString& text)
{
    // Fetched first because making the action stores the string-table text, which would otherwise
    // overwrite the new one.
    QAction* action = GetAction(id);
    m_actionTexts[id] = text;
    action->setText(text);
}

void CommandRouter::ApplyToAction(QAction* action, const CommandState& state)
{
    const int id = action->data().toInt();
    // An action carrying this property keeps the enabled state it was given elsewhere; its check
    // mark and text are still updated.
    if (!action->property(kManualUpdateProperty).toBool())
        action->setEnabled(state.enabled);
    if (state.check) {
        // An action has only two check states, so 1 and 2 both show as ticked.
        action->setCheckable(true);
        action->setChecked(*state.check != 0);
    }
    // Falling back to the stored text also undoes a rule's earlier text once the rule stops
    // setting one.
    action->setText(state.text ? *state.text : m_actionTexts[id]);
}

void CommandRouter::UpdateCommandUI()
{
    // A rule or a slot of updateCommandUI may call back in here; the nested call does nothing and
    // the running pass goes on.
    if (m_updating)
        return;
    m_updating = true;
    // Cleared before the rules run, so a change made during the pass marks the router again and
    // leads to another one.
    m_dirty = false;
    m_lastUpdateMs = NowMs();
    for (const auto& [id, action] : m_actions)
        ApplyToAction(action, QueryState(id));
    emit updateCommandUI();
    m_updating = false;
}

void CommandRouter::SetIdleUpdates(bool enabled)
{
    if (enabled == m_idleUpdates)
        return;
    m_idleUpdates = enabled;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher)
        return;
    if (enabled) {
        // Direct, so the slot runs before the loop goes to sleep rather than as a queued event
        // after it.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &CommandRouter::OnAboutToBlock, Qt::DirectConnection);
        if (QCoreApplication* application = QCoreApplication::instance())
            application->installEventFilter(this);
    } else {
        disconnect(dispatcher, nullptr, this, nullptr);
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(this);
        m_idleTimer->stop();
    }
}

bool CommandRouter::eventFilter(QObject* watched, QEvent* event)
{
    // Whatever the loop handles may change what the rules test; what the update pass itself
    // causes (repaints, relayouts, its own timer) does not, so the updates come to rest.
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::LayoutRequest:
        break;
    case QEvent::Timer:
        // The router's own timer already runs the pass from its timeout; marking it dirty here
        // would cause one more pass for nothing.
        if (watched != m_idleTimer)
            m_dirty = true;
        break;
    default:
        m_dirty = true;
        break;
    }
    // The filter only watches; every event goes on to its receiver.
    return false;
}

void CommandRouter::OnAboutToBlock()
{
    if (!m_dirty || m_updating)
        return;
    const qint64 since = NowMs() - m_lastUpdateMs;
    // A clock that reads earlier than the last pass says nothing of how long ago it was: the
    // update runs now rather than waiting out the difference.
    if (since < 0 || since >= kIdleUpdateIntervalMs) {
        m_idleTimer->stop();
        UpdateCommandUI();
    } else if (!m_idleTimer->isActive()) {
        // Waits out the rest of the interval: with the last pass at 1000 ms and now 1040, the
        // timer fires in 60 ms. Later calls leave a running timer alone, so steady events can't
        // keep pushing the update back.
        m_idleTimer->start(static_cast<int>(kIdleUpdateIntervalMs - since));
    }
}

} // namespace vexlo::platform::ui
