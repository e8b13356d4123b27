#pragma once

// The pane a protocol plug-in's status-bar item shows in a status bar: the icon of the
// protocol's state, 20 pixels wide, with the protocol's description as its tooltip. A click
// asks the protocol for its menu ("GetMouseMenu", data a platform::Menu to fill) and sends
// the chosen entry back as the pane's command. Main thread.

#include <QIcon>
#include <QWidget>

#include <string>

namespace vexlo {

class StatusBarPane final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 20;
    static constexpr int kIconSize = 16;

    StatusBarPane(std::u16string plugin, std::u16string command, QWidget* parent = nullptr);
    ~StatusBarPane() override;

    const std::u16string& GetPluginName() const { return m_plugin; }
    const std::u16string& GetCommand() const { return m_command; }
    void SetIcon(const QIcon& icon);
    const QIcon& GetIcon() const { return m_icon; }
    bool IsPressed() const { return m_pressed; }

    // The click at a screen point: the protocol's menu there, and the chosen entry sent to
    // it (value and data the entry's id). Nothing without a plug-in name, or when the
    // plug-in gave no menu.
    void OnClick(const QPoint& globalPoint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Ends a press (release, right press or Escape): the pane drawn up, the keyboard given
    // back, then the click at that point.
    void EndPress(const QPoint& globalPoint);

    std::u16string m_plugin;
    std::u16string m_command;
    QIcon m_icon;
    bool m_pressed = false;
    bool m_tracking = false;
};

} // namespace vexlo
