#pragma once

// The task panel: a column of groups, each a caption over items with a 32x32 picture and a
// caption; an item is chosen with the mouse or the arrow keys, and the panel tells its
// owner which item has the focus (focusedItemChanged). The preferences window lists its
// pages in one; the news panels draw with the same themes. Themes (PanelManager,
// PanelManager2) take their colours from the current colour scheme at every paint
// (GetThemeColor), so a switch of scheme shows at the next repaint; a panel without one
// draws in the palette's colours. Main thread.

#include <QIcon>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QPainter;

namespace vexlo {

class TaskPanel;

struct TaskPanelItem
{
    int id = 0;
    QString caption;
    QRect rect; // of the last layout
};

struct TaskPanelGroup
{
    int id = 0;
    QString caption;
    bool expandable = false;
    std::vector<TaskPanelItem> items;
    QRect captionRect; // of the last layout
    QRect clientRect;  // the items' area
};

// How a panel is painted.
class TaskPanelTheme
{
public:
    virtual ~TaskPanelTheme() = default;
    // The panel's background, at least as high as its content; with the highlight flag, a
    // rounded frame around the group of the focused item.
    virtual void FillTaskPanel(QPainter& painter, const TaskPanel& panel);
    virtual void FillGroupClientFace(QPainter& painter, const TaskPanelGroup& group);
    virtual void DrawItemCaption(QPainter& painter, const TaskPanelItem& item, bool focused) = 0;
    // The focused item's highlight (both themes).
    virtual void DrawItemHighlight(QPainter& painter, const TaskPanelItem& item);

    bool highlight = true; // frame the active group
    bool shadow = false;   // captions with a shadow
};

// The preferences window's theme: item captions 10 pixels lower, in the theme's text colour.
class PanelManager : public TaskPanelTheme
{
public:
    void DrawItemCaption(QPainter& painter, const TaskPanelItem& item, bool focused) override;
};

// The news panels' theme: item captions in place, in the colour scheme's tab text colour.
class PanelManager2 final : public PanelManager
{
public:
    void DrawItemCaption(QPainter& painter, const TaskPanelItem& item, bool focused) override;
};

class TaskPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kIconSize = 32;
    // The toolkit values the program sets with its theme.
    static constexpr int kHotTrackStyle = 3;
    static constexpr int kBehaviour = 2;

    explicit TaskPanel(QWidget* parent = nullptr);
    ~TaskPanel() override;

    // Installs a PanelManager (owned by the panel), turns the panel's behaviour on, with
    // 32x32 group and item pictures, and lays out again. Returns 1.
    int ApplyTheme();
    // Installs another theme (null: the default drawing).
    void SetTheme(std::unique_ptr<TaskPanelTheme> theme);
    const TaskPanelTheme* GetTheme() const { return m_theme.get(); }
    int GetHotTrackStyle() const { return m_hotTrackStyle; }
    int GetBehaviour() const { return m_behaviour; }
    QSize GetIconSize() const { return m_iconSize; }

    // A group that cannot be collapsed, with an empty picture under its id; a second group
    // of an id replaces the first in the lookup.
    TaskPanelGroup* AddGroup(int id, const QString& caption);
    // An item of the group with the id (its picture registered under the item id); null,
    // and nothing added, for an unknown group.
    TaskPanelItem* AddItem(const QIcon& icon, const QString& caption, int groupId, int itemId);
    TaskPanelGroup* FindGroup(int id);
    const std::vector<std::unique_ptr<TaskPanelGroup>>& GetGroups() const { return m_groups; }
    // The picture registered under an id (null icon when none).
    QIcon GetImage(int id) const;

    // The focused item's id; 0 for none. Setting it tells the owner when it changed.
    int GetFocusedItem() const { return m_focused; }
    void SetFocusedItem(int id);
    // The item under a point of the panel; 0 for none.
    int ItemAt(QPoint point) const;
    // The group of the focused item; null for none.
    const TaskPanelGroup* GetActiveGroup() const;
    // The height the groups take.
    int GetContentHeight() const { return m_contentHeight; }

    // Lays the groups out in the panel's width.
    void Reposition();

    QSize sizeHint() const override;

signals:
    // The focused item changed (the toolkit's notification to the panel's owner).
    void focusedItemChanged(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<TaskPanelItem*> AllItems();

    std::vector<std::unique_ptr<TaskPanelGroup>> m_groups;
    std::map<int, TaskPanelGroup*> m_groupsById;
    std::map<int, QIcon> m_images;
    std::unique_ptr<TaskPanelTheme> m_theme;
    QSize m_iconSize{16, 16};
    int m_hotTrackStyle = 0;
    int m_behaviour = 0;
    int m_focused = 0;
    int m_contentHeight = 0;
};

} // namespace vexlo
