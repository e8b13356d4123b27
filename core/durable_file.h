#pragma once

// Files written whole and durably: the bytes go to a temporary file of this writer's own
// ("<path>.tmp-<pid>-<n>", with only the start of a name too long to take that), are synced, and
// the temporary file is renamed over the old one (whose folder is synced too), so a crash or a kill
// at any moment leaves either the old file or the new one, never a part. A throttled writer does
// that off the calling thread, at most once per interval, with the latest bytes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vexlo {

// False when any step failed; the previous file then stays and the temporary one goes. The
// program's own files are the operator's alone (0600); a file the operator saves for others
// to read passes kSharedFileMode, which the umask then narrows as it does for any new file.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kSharedFileMode = 0666;
bool WriteFileDurably(const std::string& path, std::string_view bytes,
                      unsigned mode = kPrivateFileMode);

// Writes all the bytes to the descriptor, again after an interruption by a signal; false when
// a write failed or took nothing (errno tells why), with part of the bytes perhaps written.
bool WriteAll(int descriptor, std::string_view bytes);

class ThrottledFileWriter final
{
public:
    explicit ThrottledFileWriter(std::chrono::milliseconds interval = std::chrono::seconds(1));
    // Writes what is still waiting, then ends the thread.
    ~ThrottledFileWriter();
    ThrottledFileWriter(const ThrottledFileWriter&) = delete;
    ThrottledFileWriter& operator=(const ThrottledFileWriter&) = delete;

    // The file's new content; replaces content submitted before that was not written yet.
    // Any thread; never waits for the disk.
    void Submit(std::string path, std::string bytes);
    // Waits until everything submitted so far is written (or failed); true when the last
    // write succeeded.
    bool Flush();
    // The file whose latest write failed, until a later write of that file succeeds (a write
    // of another file does not clear it); empty when there is none. Any thread; never waits
    // for the disk, so the owner learns of a failed write without a Flush.
    std::string GetFailedPath() const;
    // Files written so far (a test counts them).
    std::uint64_t GetWriteCount() const;

private:
    void Run();

    const std::chrono::milliseconds m_interval;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    struct Pending
    {
        std::string path;
        std::string bytes;
    };
    std::optional<Pending> m_pending; // guarded by m_mutex
    bool m_writing = false;           // guarded by m_mutex
    bool m_stopping = false;          // guarded by m_mutex
    bool m_flushing = false;          // guarded by m_mutex
    bool m_lastOk = true;             // guarded by m_mutex
    std::string m_failedPath;         // guarded by m_mutex
    std::uint64_t m_writes = 0;       // guarded by m_mutex
    std::thread m_thread;
};

} // namespace vexlo
