#pragma once

// For the tests of labels that show outside text: a name "<img src=FILE>" pointing at a
// tall picture, and a watch that tells whether anything opened or read that file. A label
// that took the name as rich text would grow to the picture's height and read it.

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace vexlo::test {

// The picture a hostile name points at: 40 x 600 pixels, far taller than a line.
inline constexpr int kProbePictureHeight = 600;

inline void WriteProbePicture(const std::filesystem::path& path)
{
    QImage picture(40, kProbePictureHeight, QImage::Format_RGB32);
    picture.fill(QColor(Qt::red));
    picture.save(QString::fromStdString(path.string()), "PNG");
}

// The nick that names the picture.
inline QString ProbeNick(const std::filesystem::path& picture)
{
    return QStringLiteral("<img src=\"%1\">").arg(QString::fromStdString(picture.string()));
}

// Watches one file for being opened or read, from construction on.
class FileReadWatch final
{
public:
    explicit FileReadWatch(const std::filesystem::path& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~FileReadWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileReadWatch(const FileReadWatch&) = delete;
    FileReadWatch& operator=(const FileReadWatch&) = delete;

    bool Valid() const { return m_fd >= 0; }

    // True when the file was opened or read since the last call.
    bool Touched()
    {
        bool touched = false;
        alignas(inotify_event) char buffer[4096];
        ssize_t count;
        while ((count = ::read(m_fd, buffer, sizeof buffer)) > 0)
            touched = true;
        return touched;
    }

private:
    int m_fd;
};

// True when the label, laid out at its width, is at most one line of its font high (a
// little room for margins).
inline bool IsOneLineHigh(const QLabel& label)
{
    const int width = label.width() > 0 ? label.width() : label.sizeHint().width();
    const int height =
        label.hasHeightForWidth() ? label.heightForWidth(width) : label.sizeHint().height();
    return height < 2 * QFontMetrics(label.font()).height();
}

} // namespace vexlo::test
