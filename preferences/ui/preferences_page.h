#pragma once

// One page of the preferences window: a child dialog showing its rows stacked from the top
// (PreferencesControl), with the page id, caption, navigator group and icon the window's
// task panel shows. Pages with a layout of their own derive from it and override Exchange
// for the values their rows do not carry. Enter and Escape inside a page never close it.
// Main thread.

#include "controls/dialog.h"

#include <QIcon>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class PreferencesControl;

class PreferencesPage : public Dialog
{
    Q_OBJECT

public:
    // The empty child template every page is made from.
    static constexpr std::uint32_t kTemplateId = 40;
    // Navigator groups: the built-in pages and the pages plug-ins add.
    static constexpr int kApplicationGroup = 34081;
    static constexpr int kAddonsGroup = 51000;

    PreferencesPage(int pageId, std::string caption, int groupId, QIcon icon,
                    QWidget* parent = nullptr);
    ~PreferencesPage() override;

    // Appends a row (null is ignored); the page grows by its height and widens to its width.
    void AddControl(std::unique_ptr<PreferencesControl> control);
    // Convenience for builders: constructs the row on this page and appends it; the row.
    template <typename Control, typename... Args> Control* Add(Args&&... args)
    {
        auto control = std::make_unique<Control>(std::forward<Args>(args)...);
        Control* added = control.get();
        AddControl(std::move(control));
        return added;
    }
    // The first row with the id; null when none.
    PreferencesControl* FindControl(int id) const;
    const std::vector<std::unique_ptr<PreferencesControl>>& GetControls() const
    {
        return m_controls;
    }

    int GetPageId() const { return m_pageId; }
    std::string GetCaption() const { return m_caption; }
    int GetGroupId() const { return m_groupId; }
    const QIcon& GetIcon() const { return m_icon; }
    // The rectangle the rows need (moved by CreateAt).
    const QRect& GetPageRect() const { return m_pageRect; }

    // Creates the page's window as a child of parent at (dx, dy), shown (with OnShown) or
    // hidden; false when there is no parent.
    bool CreateAt(QWidget* parent, int dx, int dy, bool show);
    // Whether CreateAt made the window.
    bool HasWindow() const { return m_created; }

    // The page was shown by the window's navigator.
    virtual void OnShown() {}
    // The page's own load (false) or save (true) of values no row carries.
    virtual void Exchange(bool /*save*/) {}
    // An address typed on the page whose port cannot be stored as typed (IsUsableAddress),
    // as typed; empty when there is none. The window's OK refuses while there is one; a save
    // on closing keeps the stored address instead and says so.
    virtual std::string UnusableAddress() const { return {}; }

    // Stacks the rows: each row's Create at x 0 and y the heights of the rows before it.
    bool OnInitDialog() override;

    // The first row (in row order) whose rectangle holds the point; null when none. A mouse
    // move over the page shows that row's tip.
    PreferencesControl* RowAt(QPoint point) const;

    // Enter and Escape inside a page do nothing.
    void accept() override {}
    void reject() override {}

protected:
    // A page laid out by itself: the rectangle it needs, at least as large as its rows'.
    void SetPageSize(int width, int height);
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pointer is over a point of the page: the row under it shows its tip once.
    void OnPointerAt(QPoint point);

    std::vector<std::unique_ptr<PreferencesControl>> m_controls;
    int m_pageId;
    QIcon m_icon;
    QRect m_pageRect{0, 0, 0, 0};
    std::string m_caption;
    int m_groupId;
    bool m_created = false;
    PreferencesControl* m_tipRow = nullptr;
};

} // namespace vexlo
