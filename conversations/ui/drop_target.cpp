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

// The text of the drop: a local file address becomes its path.
std::string LocalPathOf(const std::string& text)
{
    if (text.starts_with("/"))
        return text;
    const QUrl url(QString::fromStdString(text).trimmed());
    return url.isLocalFile() ? url.toLocalFile().toStdString() : std::string();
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
    bool DragOver(const QPoint&, int, const std::string&) override
    {
        return m_dlg && m_dlg->CanTakeDrop();
    }
    void Drop(const QPoint&, const std::string& text, int) override
    {
        // A dropped item that is not a local file is ignored.
        const std::string path = LocalPathOf(text);
        if (m_dlg && !path.empty())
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
    if (data.hasUrls())
        return IDragTarget::kFormatFiles;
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
        if (data.hasUrls()) {
            const std::string path = FirstFile(data);
            if (!path.empty())
                m_receiver->Drop(point, path, IDragTarget::kFormatFiles);
        } else if (data.hasText()) {
            m_receiver->Drop(point, data.text().toStdString(), IDragTarget::kFormatText);
        }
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
