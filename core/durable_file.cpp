#include "core/durable_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

namespace vexlo {

bool WriteAll(int descriptor, std::string_view bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count == 0)
                errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

namespace {

// What follows a temporary file's stem: ".tmp-", the process id and the count, each at most
// ten digits.
constexpr std::size_t kLongestTemporarySuffix = 5 + 10 + 1 + 10;

// The start of a temporary file's name: the file's own name, or, for a name so long that the
// folder would refuse it with the suffix (one the operator typed in a save dialog), as much
// of its start as leaves room, cut where a character begins.
std::string TemporaryStem(const std::string& name)
{
    if (name.size() + kLongestTemporarySuffix <= NAME_MAX)
        return name;
    std::size_t cut = NAME_MAX - kLongestTemporarySuffix;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

// "<path>.tmp-<pid>-<n>": two writers of one file (two instances on one login, or two
// threads) never write into the same temporary file, whose mix could be renamed in.
std::string TemporaryPathFor(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    const std::string name = std::filesystem::path(path).filename().string();
    return path.substr(0, path.size() - name.size()) + TemporaryStem(name) + ".tmp-" +
           std::to_string(::getpid()) + '-' + std::to_string(++counter);
}

// A writer killed between making its temporary file and the rename leaves that file behind.
// The first write of a file in this run removes the ones whose writer is gone: the old shared
// "<name>.tmp" and each "<name>.tmp-<pid>-<n>" of a process that no longer runs. Once per
// file, so a folder of many files is not read at every write.
void RemoveLeftTemporaries(const std::filesystem::path& target)
{
    // Never destroyed: files are still written while the process's statics go at exit.
    static auto* const mutex = new std::mutex;
    static auto* const done = new std::set<std::string>;
    {
        std::lock_guard lock(*mutex);
        if (!done->insert(target.string()).second)
            return;
    }
    const std::string name = target.filename().string();
    const std::string prefix = TemporaryStem(name) + ".tmp-";
    std::error_code error;
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        bool left = entry == name + ".tmp";
        if (!left && entry.starts_with(prefix)) {
            const char* first = entry.data() + prefix.size();
            const char* last = entry.data() + entry.size();
            pid_t pid = 0;
            const auto [next, status] = std::from_chars(first, last, pid);
            left = status == std::errc() && next != last && *next == '-' && pid > 0 &&
                   pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
        }
        if (left) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

} // namespace

bool WriteFileDurably(const std::string& path, std::string_view bytes, unsigned mode)
{
    const std::filesystem::path target(path);
    std::error_code error;
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    const std::string temporary = TemporaryPathFor(path);
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                  static_cast<mode_t>(mode));
    if (descriptor < 0)
        return false;
    // Synced before the rename: otherwise a crash can leave the new name on empty blocks.
    const bool ok = WriteAll(descriptor, bytes) && ::fsync(descriptor) == 0;
    if (::close(descriptor) != 0 || !ok) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    RemoveLeftTemporaries(target);
    // The rename itself lives in the folder.
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

ThrottledFileWriter::ThrottledFileWriter(std::chrono::milliseconds interval)
    : m_interval(interval), m_thread([this] { Run(); })
{
}

ThrottledFileWriter::~ThrottledFileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ThrottledFileWriter::Submit(std::string path, std::string bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = Pending{std::move(path), std::move(bytes)};
    }
    m_wake.notify_all();
}

bool ThrottledFileWriter::Flush()
{
    std::unique_lock lock(m_mutex);
    // A flush does not wait out the interval: the owner wants the file now.
    m_flushing = true;
    m_wake.notify_all();
    m_done.wait(lock, [this] { return !m_pending && !m_writing; });
    m_flushing = false;
    return m_lastOk;
}

std::string ThrottledFileWriter::GetFailedPath() const
{
    std::lock_guard lock(m_mutex);
    return m_failedPath;
}

std::uint64_t ThrottledFileWriter::GetWriteCount() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

void ThrottledFileWriter::Run()
{
    std::unique_lock lock(m_mutex);
    auto last = std::chrono::steady_clock::now() - m_interval;
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_stopping; });
        if (!m_pending)
            return;
        // At most one write per interval; what comes meanwhile replaces what waits. A
        // flush or the end of the program cut the wait short.
        const auto due = last + m_interval;
        while (!m_stopping && !m_flushing && std::chrono::steady_clock::now() < due)
            m_wake.wait_until(lock, due);
        Pending pending = std::move(*m_pending);
        m_pending.reset();
        m_writing = true;
        lock.unlock();
        const bool ok = WriteFileDurably(pending.path, pending.bytes);
        lock.lock();
        m_writing = false;
        m_lastOk = ok;
        // The file keeps its older content until a write of it succeeds.
        if (!ok)
            m_failedPath = pending.path;
        else if (pending.path == m_failedPath)
            m_failedPath.clear();
        ++m_writes;
        last = std::chrono::steady_clock::now();
        m_done.notify_all();
    }
}

} // namespace vexlo
