#pragma once

// The program's command bars on the platform's toolkit (QMenuBar, QToolBar, QStatusBar):
// menu bars and toolbars that remember which command ids the program hid or disabled and
// apply that again after the operator resets a bar, the process-wide list of those bars, a
// text-only control and the status bar that leaves its indicator pane to the frame. A
// "control" of a bar is one of its actions with a command id (platform::ui's
// kMenuCommandProperty), including those of its nested pop-up menus. Main thread.

#include "platform/menu/menu.h"
#include "platform/ui/status_bar.h"

#include <QMenuBar>
#include <QToolBar>
#include <QWidgetAction>

#include <map>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace vexlo {

// The bar flags every bar is made with: docks at each of the four sides, hides wrapped
// controls, never floats.
inline constexpr unsigned kBarFlags = 47;

// What the program does to a bar's controls by command id.
class Control
{
public:
    virtual ~Control() = default;
    virtual void SetVisible(int id, bool visible) = 0;
    // 1 or 0 for the first control with the id; -1 when the bar has no controls.
    virtual int IsVisible(int id) const = 0;
    virtual void SetEnabled(int id, bool enabled) = 0;
    // 1 or 0; -1 without controls or without a control of the id.
    virtual int GetEnabled(int id) const = 0;
    // After the bar's controls were made again: the ids recorded as disabled are disabled
    // again, those recorded as hidden hidden again.
    virtual void ReapplyStates() = 0;
};

// Every existing menu bar and toolbar; a bar adds itself when made, removes itself when
// gone.
class UiControlRegistry final
{
public:
    // Adds once; a second add of the same bar does nothing.
    void Add(Control* control);
    void Remove(Control* control);
    const std::vector<Control*>& GetControls() const { return m_controls; }

private:
    std::vector<Control*> m_controls;
};
UiControlRegistry& GetUiControlRegistry();

// The bars' shared handling of their controls.
class CommandBarControls
{
public:
    // The bar's controls in order, nested pop-ups after their item.
    static std::vector<QAction*> Collect(const QWidget& bar);
    static int GetId(const QAction* action);
    // Whether a separator stands right before the action in its widget.
    static bool BeginsGroup(const QAction* action);
    // Puts a separator before the action (or takes it away).
    static void SetBeginGroup(QAction* action, bool begin);
};

// Actions whose enabled state the program set by hand: update rules leave it alone.
void SetManualUpdate(QAction* action);

class MenuBar final : public QMenuBar, public Control
{
    Q_OBJECT

public:
    // The most controls one SetVisible changes.
    static constexpr int kMaxControlsPerCall = 11;

    explicit MenuBar(QWidget* parent = nullptr);
    ~MenuBar() override;

    // The bar's controls from the menu (each top item a pop-up); Reset makes them again
    // from it.
    void LoadMenu(const platform::Menu& menu);
    // The toolkit's reset: the controls as loaded, then the program's records again.
    void Reset();
    unsigned GetBarFlags() const { return m_flags; }

    void SetVisible(int id, bool visible) override;
    int IsVisible(int id) const override;
    void SetEnabled(int id, bool enabled) override;
    int GetEnabled(int id) const override;
    void ReapplyStates() override;

private:
    platform::Menu m_source;
    std::map<int, bool> m_visibility;
    std::map<int, bool> m_enabled;
    unsigned m_flags = kBarFlags;
};

class ToolBar final : public QToolBar, public Control
{
    Q_OBJECT

public:
    explicit ToolBar(QWidget* parent = nullptr);
    ~ToolBar() override;

    void SetName(const QString& name) { m_name = name; }
    const QString& GetName() const { return m_name; }
    // The bar's buttons from the menu's items (separators start groups); Reset makes them
    // again from it.
    void LoadToolBar(const platform::Menu& menu);
    // The toolkit's reset: the controls as loaded, then the program's records again (once
    // the plug-in host exists, as plug-in buttons may be among them).
    void Reset();
    unsigned GetBarFlags() const { return m_flags; }

    // A toolbar acts on the first control of the id only.
    void SetVisible(int id, bool visible) override;
    int IsVisible(int id) const override;
    void SetEnabled(int id, bool enabled) override;
    int GetEnabled(int id) const override;
    void ReapplyStates() override;

private:
    platform::Menu m_source;
    std::map<int, bool> m_visibility;
    std::map<int, bool> m_enabled;
    std::vector<QMenu*> m_popups; // the buttons' drop-down menus, owned
    QString m_name;
    unsigned m_flags = kBarFlags;
};

// A control that shows its text only. Docked left or right it is at least 22 pixels wide,
// elsewhere at least 22 pixels high.
class CControlStatic final : public QWidgetAction
{
    Q_OBJECT

public:
    static constexpr int kMinimumExtent = 22;

    explicit CControlStatic(const QString& text, QObject* parent = nullptr);

protected:
    QWidget* createWidget(QWidget* parent) override;
};

// The status bar of the main frame and the compact window: its indicator pane (35185) is
// the frame's to draw; the bar paints no frame or background of its own there.
class IndicatorStatusBar final : public platform::ui::StatusBar
{
    Q_OBJECT

public:
    static constexpr int kIndicatorPaneId = 35185;

    explicit IndicatorStatusBar(QWidget* parent = nullptr);
    // Adds the indicator pane (a busy/progress indicator) after the others.
    bool AddIndicatorPane(int width = 0);
    // Whether the bar draws the pane's frame: every visible pane but the indicator.
    bool IsPaneDrawn(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vexlo
