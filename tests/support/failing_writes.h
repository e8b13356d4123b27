#pragma once

// Real write failures for tests of what a failed save tells the operator and keeps: a
// folder made read-only, and a full disk (the process's file size limit, with SIGXFSZ
// ignored so that the write fails instead of ending the program). Root writes into a
// read-only folder anyway: such a case checks Applies() and is left out then.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>

namespace vexlo::test {

enum class WriteFailure {
    ReadOnlyFolder,
    FullDisk,
};

inline const char* WriteFailureName(WriteFailure failure)
{
    return failure == WriteFailure::ReadOnlyFolder ? "ReadOnlyFolder" : "FullDisk";
}

inline void PrintTo(WriteFailure failure, std::ostream* out)
{
    *out << WriteFailureName(failure);
}

// Makes writes into the folder fail for the object's lifetime: the folder read-only, or no
// file growing beyond `bytes` (the folder is then not touched).
class FailingWrites final
{
public:
    FailingWrites(WriteFailure failure, const std::string& folder, rlim_t bytes = 0)
        : m_failure(failure), m_folder(folder)
    {
        if (failure == WriteFailure::ReadOnlyFolder) {
            struct stat info
            {
            };
            m_hadMode = ::stat(folder.c_str(), &info) == 0;
            m_mode = info.st_mode & 07777;
            if (m_hadMode)
                ::chmod(folder.c_str(), 0555);
            m_applies = m_hadMode && ::access(folder.c_str(), W_OK) != 0;
            return;
        }
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
        rlimit limit = m_oldLimit;
        limit.rlim_cur = bytes;
        m_applies = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FailingWrites()
    {
        if (m_failure == WriteFailure::ReadOnlyFolder) {
            if (m_hadMode)
                ::chmod(m_folder.c_str(), m_mode);
            return;
        }
        ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

    // False when writes would still succeed (a read-only folder for root).
    bool Applies() const { return m_applies; }

private:
    WriteFailure m_failure;
    std::string m_folder;
    bool m_hadMode = false;
    mode_t m_mode = 0;
    bool m_applies = false;
    rlimit m_oldLimit{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

} // namespace vexlo::test
