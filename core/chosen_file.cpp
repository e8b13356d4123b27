#include "core/chosen_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo {

ChosenFileRead ReadChosenFile(const std::string& path, std::uintmax_t maxBytes, std::string& bytes)
{
    bytes.clear();
    if (path.empty())
        return ChosenFileRead::kCannotOpen;
    // A device is not even opened: opening some has effects of its own.
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0)
        return ChosenFileRead::kCannotOpen;
    if (!S_ISREG(status.st_mode))
        return ChosenFileRead::kNotAFile;
    // Without waiting: the name may have been given to a pipe since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return ChosenFileRead::kCannotOpen;
    const auto finish = [fd](ChosenFileRead result) {
        ::close(fd);
        return result;
    };
    if (::fstat(fd, &status) != 0)
        return finish(ChosenFileRead::kCannotOpen);
    if (!S_ISREG(status.st_mode))
        return finish(ChosenFileRead::kNotAFile);
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes)
        return finish(ChosenFileRead::kTooLarge);
    // The size may change while the file is read (a log still written): one byte past the
    // bound is enough to refuse it.
    std::string read;
    read.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const std::uintmax_t room = maxBytes + 1 - read.size();
        const std::size_t want =
            room < sizeof buffer ? static_cast<std::size_t>(room) : sizeof buffer;
        const ssize_t count = ::read(fd, buffer, want);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return finish(ChosenFileRead::kReadFailed);
        if (count == 0)
            break;
        read.append(buffer, static_cast<std::size_t>(count));
        if (read.size() > maxBytes)
            return finish(ChosenFileRead::kTooLarge);
    }
    bytes = std::move(read);
    return finish(ChosenFileRead::kRead);
}

} // namespace vexlo
