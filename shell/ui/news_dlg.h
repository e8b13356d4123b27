#pragma once

// The news panel (NewsDlg): the compact window's "News" tab. One group per channel (in
// order of first appearance), one link per item title; clicking a title shows its
// description under it (clicking it again hides it), clicking a description opens the
// item's link in the web browser. A feed that could not be read is told by a line above
// the channels. The panel joins the news registry (shell/news.h) at construction and leaves
// it when destroyed; items and failures reach it on the main thread only.

#include "shell/news.h"

#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vexlo {

// The tab key and caption (string 35211, "News") of the news panel.
inline constexpr int kNewsTabKey = 35211;

class NewsDlg final : public QWidget, public NewsPanel
{
    Q_OBJECT

public:
    explicit NewsDlg(QWidget* parent = nullptr);
    ~NewsDlg() override;

    // NewsPanel
    void ClearNews() override;
    bool AppendNewsItem(Feed feed) override;
    // A line above the channels, in the order the feeds were read.
    void ShowFeedFailure(const std::string& text) override;

    // Adds one item's title (and, expanded, its description) to its channel's group.
    void AddFeedItem(const Feed& feed, bool expanded);
    // A click on an item id: below 4095 a title (expands or collapses it), from 4095 a
    // description (opens its link). Returns 1 when a link was opened, else 0.
    int OnTaskPanelNotify(int id);

    const std::vector<Feed>& GetItems() const { return m_items; }
    int GetExpandedIndex() const { return m_expanded; }
    // Group captions in order; the captions of a group's items (titles and descriptions).
    QStringList GetGroupCaptions() const;
    QStringList GetGroupTexts(int groupIndex) const;
    // The label of an item id (title or description); null when not shown.
    QLabel* FindItemLabel(int id) const;

private:
    struct Group
    {
        int id = 0;
        QWidget* box = nullptr;
        QVBoxLayout* layout = nullptr;
    };

    void RemoveGroups();

    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    std::vector<Feed> m_items;
    std::map<std::string, int> m_channels; // channel title -> group id
    std::vector<Group> m_groups;
    std::vector<QLabel*> m_failures;
    int m_expanded = -1;
};

// Sets the compact window's news tab caption to "News" (string 35211).
void UpdateNewsTabCaption();

// Installs the main-thread poster of the news registry (queued to the Qt event loop).
void InstallNewsPoster();

} // namespace vexlo
