#include "conversations/ui/drop_target.h"

#include "conversations/chat_dlg.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace vexlo {

namespace {

// The copy effect while Control is held, the move effect otherwise.
Qt::DropAction EffectOf(Qt::KeyboardModifiers modifiers)
{
    return modifiers & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction;
}

class ChatDragTarget final : public IDragTarget
{
public:
    ChatDragTarget(ChatDlg* dlg, QWidget* window) : m_dlg(dlg), m_window(window) {}

    void DragEnter() override
    {
        if (!m_window)
            return;
        m_window->window()->raise();
        m_window->window()->activateWindow();
    }
    // Only files dragged from the desktop are taken. Dragged text is never read as the name
    // of a file to send, even when it looks like one: a path or file address a colleague
    // wrote, selected and dragged here, would otherwise send that file from this machine to
    // everyone in the chat. Refusing text also keeps its source from deleting it as moved.
    bool DragOver(const QPoint&, int format, const std::string&) override
    {
        return format == kFormatFiles && m_dlg && m_dlg->CanTakeDrop();
    }
    void Drop(const QPoint&, const std::string& path, int format) override
    {
        if (format == kFormatFiles && m_dlg && !path.empty())
            m_dlg->OnDropFile(path);
    }

private:
    ChatDlg* m_dlg;
    QPointer<QWidget> m_window;
};

} // namespace

DropTarget::DropTarget(std::unique_ptr<IDragTarget> receiver, QWidget* widget)
    : QObject(widget), m_receiver(std::move(receiver))
{
    if (widget) {
        widget->setAcceptDrops(true);
        widget->installEventFilter(this);
    }
}

DropTarget::~DropTarget() = default;

int DropTarget::FormatOf(const QMimeData& data)
{
    // Addresses that are not local files (a link dragged from a browser) are neither files
    // nor text: Qt reads addresses as text too.
    if (data.hasUrls())
        return FirstFile(data).empty() ? 0 : IDragTarget::kFormatFiles;
    if (data.hasText())
        return IDragTarget::kFormatText;
    return 0;
}

std::string DropTarget::FirstFile(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty() || !urls.front().isLocalFile())
        return {};
    return urls.front().toLocalFile().toStdString();
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_receiver)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        m_receiver->DragEnter();
        if (FormatOf(*drag->mimeData()) == 0) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(EffectOf(drag->modifiers()));
        drag->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const QMimeData& data = *drag->mimeData();
        const int format = FormatOf(data);
        const std::string text =
            format == IDragTarget::kFormatText ? data.text().toStdString() : std::string();
        if (format != 0 && m_receiver->DragOver(drag->position().toPoint(), format, text)) {
            drag->setDropAction(Qt::MoveAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData& data = *drop->mimeData();
        const QPoint point = drop->position().toPoint();
        // Files and text in that order. The desktop puts the files' addresses beside them
        // as text too; they are offered once, as files.
        const int format = FormatOf(data);
        if (format == IDragTarget::kFormatFiles)
            m_receiver->Drop(point, FirstFile(data), format);
        else if (format == IDragTarget::kFormatText)
            m_receiver->Drop(point, data.text().toStdString(), format);
        drop->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

std::unique_ptr<IDragTarget> MakeChatDragTarget(ChatDlg* dlg, QWidget* window)
{
    return std::make_unique<ChatDragTarget>(dlg, window);
}

} // namespace vexlo
