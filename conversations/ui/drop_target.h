#pragma once

// The drop target of a chat window's card: files and text dragged onto it are handed to
// the receiver. While dragging, the receiver says whether it takes the drop (a chat window
// takes one while a member is not offline); a drop gives the receiver the first dropped
// file's full path, or the dropped text. The desktop draws the drag image itself.
// Main thread.

#include <QObject>
#include <QPoint>

#include <memory>
#include <string>

class QMimeData;
class QWidget;

namespace vexlo {

class ChatDlg;

// What a drop target hands on.
class IDragTarget
{
public:
    virtual ~IDragTarget() = default;
    // Dropped files (their first path) and dropped text.
    static constexpr int kFormatFiles = 15;
    static constexpr int kFormatText = 1;

    // The drag entered the window.
    virtual void DragEnter() = 0;
    // Whether the drop would be taken (the move effect) or not.
    virtual bool DragOver(const QPoint& point, int format, const std::string& text) = 0;
    virtual void Drop(const QPoint& point, const std::string& text, int format) = 0;
};

class DropTarget final : public QObject
{
    Q_OBJECT

public:
    // Takes the receiver over; watches the widget's drags (the widget accepts drops).
    DropTarget(std::unique_ptr<IDragTarget> receiver, QWidget* widget);
    ~DropTarget() override;

    // The first format present: files, then text; 0 for none, and for addresses that are
    // not local files.
    static int FormatOf(const QMimeData& data);
    // The first dropped file's full path; empty when none is a local file.
    static std::string FirstFile(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<IDragTarget> m_receiver;
};

// The receiver of a chat window: the window comes to the front when a drag enters, takes
// a drop of local files while a member is not offline, and offers the first to its members.
// Dragged text is refused, even when it reads as a path or file address.
std::unique_ptr<IDragTarget> MakeChatDragTarget(ChatDlg* dlg, QWidget* window);

} // namespace vexlo
