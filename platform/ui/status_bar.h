#pragma once

// A status bar of panes addressed by id: the message pane (id 0, stretching, left) and,
// after it in the order they were added, text panes, icon panes and progress-indicator
// panes. Panes keep their ids, so the program sets "pane 32883's text" or "shows pane
// 35190" as it always did. Main thread.

#include <QIcon>
#include <QStatusBar>
#include <QString>

#include <vector>

class QLabel;
class QProgressBar;

namespace vexlo::platform::ui {

enum class StatusPaneKind {
    Text,      // a text
    Icon,      // an icon (and optionally a text), sized to its content
    Indicator, // a busy or progress indicator
    Custom,    // a widget the caller made (InsertCustomPane)
};

// The message pane's id.
inline constexpr int kMessagePaneId = 0;

class StatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    // Adds a pane after the others; a width above 0 fixes it. False when the id exists.
    bool AddPane(int id, StatusPaneKind kind, int width = 0);
    // Inserts a pane widget made by the caller at a position among the panes (0 is the
    // message pane, so positions start at 1; past the end appends). The bar owns the widget
    // from now on. False, and the widget deleted, when the id exists or the position is 0.
    bool InsertCustomPane(int id, QWidget* widget, int position);
    bool RemovePane(int id);
    bool HasPane(int id) const;
    // Pane ids in order, the message pane first.
    std::vector<int> GetPaneIds() const;
    StatusPaneKind GetPaneKind(int id) const;

    // Text of a text or icon pane (the message pane too); false for an unknown id.
    bool SetPaneText(int id, const QString& text);
    QString GetPaneText(int id) const;
    bool SetPaneIcon(int id, const QIcon& icon);
    QIcon GetPaneIcon(int id) const;
    // The pane's tool tip, shown as plain text (empty: none).
    bool SetPaneTooltip(int id, const QString& tooltip);
    QString GetPaneTooltip(int id) const;
    // A hidden pane keeps its content and takes no room.
    bool SetPaneVisible(int id, bool visible);
    bool IsPaneVisible(int id) const;
    // Indicator panes: busy shows a running indicator, otherwise the position of 0..100.
    bool SetIndicatorBusy(int id, bool busy);
    bool IsIndicatorBusy(int id) const;
    bool SetIndicatorPosition(int id, int percent);

    // The widget of a pane (a QLabel or a QProgressBar); null for an unknown id.
    QWidget* GetPaneWidget(int id) const;

private:
    struct Pane
    {
        int id;
        StatusPaneKind kind;
        QWidget* widget;
        QIcon icon;
        bool visible = true;
        bool busy = false;
        QString tooltip; // as given; the widget holds it escaped
    };
    Pane* Find(int id);
    const Pane* Find(int id) const;

    std::vector<Pane> m_panes;
};

} // namespace vexlo::platform::ui
