/*
 * Decides what the desktop is asked to open by resolving the file's MIME type twice, once from the
 * extension and once from the bytes, and falls back to the containing folder when the two do not
 * fit together. TransferOpenTarget decides first, and only a path it returns unchanged reaches the
 * type checks.
 */
#include "conversations/ui/received_file_opener.h"

#include "conversations/file_transfer.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <array>
#include <string_view>

namespace vexlo {

namespace {

constexpr std::array<std::string_view, 19> kShowableTypes = {
    "text/plain",
    "text/csv",
    "application/pdf",
    "application/rtf",
    "image/png",
    "image/jpeg",
    "image/gif",
    "image/bmp",
    "image/webp",
    "image/tiff",
    "application/msword",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.oasis.opendocument.text",
    "application/vnd.oasis.opendocument.spreadsheet",
    "application/vnd.oasis.opendocument.presentation",
};

// Compares whole type names, so a type that merely inherits a listed one, such as a script type
// based on text/plain, does not match.
bool IsShowable(const QMimeType& type)
{
    const std::string name = type.name().toStdString();
    return std::find(kShowableTypes.begin(), kShowableTypes.end(), name) != kShowableTypes.end();
}

std::string FolderOf(const std::string& path)
{
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    return folder.isEmpty() ? std::string(".") : folder.toStdString();
}

} // namespace

std::string ReceivedFileOpenTarget(const std::string& path)
{
    const std::string target = TransferOpenTarget(path);
    if (target != path)
        return target;
    const QMimeDatabase database;
    const QString file = QString::fromStdString(path);
    const QMimeType byName = database.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    const QMimeType byContent = database.mimeTypeForFile(file, QMimeDatabase::MatchContent);
    // Unrecognised content resolves to application/octet-stream, Qt's default type. It has to be
    // refused here, since Qt treats that type as a base of other file types and the inherits()
    // test below would let it pass.
    if (!IsShowable(byName) || byContent.isDefault())
        return FolderOf(path);
    // Office documents are archives by content; the name's type must come from the content's.
    if (byContent != byName && !byName.inherits(byContent.name()))
        return FolderOf(path);
    return path;
}

} // namespace vexlo
