#pragma once

// A named pipe (FIFO) with a writer ready on a thread of its own: the first reader that opens
// it gets the bytes. A window that is to refuse a pipe unread shows that it did by the writer
// never being reached. The writer is stopped and joined at destruction.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::test {

class PipeWriter
{
public:
    PipeWriter(std::string path, std::string bytes) : m_path(std::move(path))
    {
        ::unlink(m_path.c_str());
        m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
        if (!m_made)
            return;
        m_writer = std::thread([this, bytes = std::move(bytes)] { Write(bytes); });
    }
    ~PipeWriter()
    {
        m_stop = true;
        if (m_writer.joinable())
            m_writer.join();
        ::unlink(m_path.c_str());
    }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    bool Made() const { return m_made; }
    // A reader opened the pipe (so far).
    bool Reached() const { return m_reached; }
    const std::string& Path() const { return m_path; }

private:
    void Write(const std::string& bytes)
    {
        // A reader that goes early must not end the test program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // Opening for writing without waiting fails until a reader has it open.
        int fd = -1;
        while (!m_stop && (fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd < 0)
            return;
        m_reached = true;
        ::fcntl(fd, F_SETFL, 0);
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t count = ::write(fd, bytes.data() + sent, bytes.size() - sent);
            if (count <= 0)
                break;
            sent += static_cast<std::size_t>(count);
        }
        ::close(fd);
    }

    std::string m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reached{false};
    std::thread m_writer;
};

} // namespace vexlo::test
