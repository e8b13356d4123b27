#include "platform/ipc/named_lock.h"

#include "platform/folders/folders.h"
#include "platform/log/log.h"
#include "platform/win/event.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace vexlo::platform {

namespace {

// Well below NAME_MAX, leaving room for the extension.
constexpr std::size_t kMaxEncodedName = 200;

bool IsSafeFileNameByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

std::string EncodeFileName(const std::string& name, std::size_t maxLength)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (IsSafeFileNameByte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    // A leading dot would make the file hidden, and "." or ".." would not be a file at all.
    if (out.empty() || out[0] == '.')
        out.insert(0, "%");
    if (out.size() > maxLength) {
        // Long names keep a readable head and stay distinct through a hash of the whole.
        std::uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : name)
            hash = (hash ^ c) * 1099511628211ull;
        char tail[20];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        out.resize(maxLength - std::strlen(tail));
        out += tail;
    }
    return out;
}

} // namespace

std::string RuntimePathForName(const std::string& name, const std::string& extension,
                               std::size_t maxPathLength)
{
    const std::string folder = RuntimeFolder();
    if (folder.empty())
        return {};
    std::size_t maxName = kMaxEncodedName;
    // A short limit (a socket address) shortens the name to its hashed form; a folder too
    // deep for even that gives a path the caller refuses.
    constexpr std::size_t kShortestHashedName = 24;
    if (maxPathLength != 0 && folder.size() + extension.size() + kShortestHashedName <= maxPathLength)
        maxName = std::min(maxName, maxPathLength - folder.size() - extension.size());
    return folder + EncodeFileName(name, maxName) + extension;
}

NamedLock::NamedLock(std::string name) : m_name(std::move(name)) {}

NamedLock::~NamedLock()
{
    // The file stays: removing it would let a later process lock a new file while another
    // still holds the old one.
    Unlock();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool NamedLock::OpenFile()
{
    if (m_fd >= 0)
        return true;
    const std::string path = RuntimePathForName(m_name, ".lock");
    if (path.empty()) {
        Log(LogLevel::Error, "NamedLock: no runtime folder for lock \"" + m_name + "\"");
        return false;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        Log(LogLevel::Error, "NamedLock: cannot open " + path + ": " + std::strerror(errno));
        return false;
    }
    m_fd = fd;
    return true;
}

bool NamedLock::TryLockOnce(bool* failedHard)
{
    *failedHard = false;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            *failedHard = true;
            Log(LogLevel::Error,
                "NamedLock: flock failed for \"" + m_name + "\": " + std::strerror(errno));
        }
        return false;
    }
}

bool NamedLock::TryLock()
{
    if (m_held.load())
        return true;
    if (!OpenFile())
        return false;
    bool failedHard = false;
    if (!TryLockOnce(&failedHard))
        return false;
    m_held.store(true);
    return true;
}

bool NamedLock::Lock(std::uint32_t timeoutMs)
{
    if (m_held.load())
        return true;
    if (!OpenFile())
        return false;

    if (timeoutMs == INFINITE) {
        for (;;) {
            if (::flock(m_fd, LOCK_EX) == 0)
                break;
            if (errno != EINTR) {
                Log(LogLevel::Error,
                    "NamedLock: flock failed for \"" + m_name + "\": " + std::strerror(errno));
                return false;
            }
        }
        m_held.store(true);
        return true;
    }

    // flock has no timed wait: poll without blocking, sleeping between tries. The holder is
    // normally another program's start-up, so a few milliseconds of latency do not matter.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        bool failedHard = false;
        if (TryLockOnce(&failedHard)) {
            m_held.store(true);
            return true;
        }
        if (failedHard)
            return false;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(pause, left + std::chrono::milliseconds(1)));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void NamedLock::Unlock()
{
    if (!m_held.load())
        return;
    // LOCK_UN does not block; EINTR cannot leave it half done, but retry to be sure.
    while (::flock(m_fd, LOCK_UN) != 0 && errno == EINTR) {
    }
    m_held.store(false);
}

} // namespace vexlo::platform
