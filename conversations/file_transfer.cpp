/*
 * Formats byte counts and rates as display text, measures a transfer's speed, and chooses what to
 * open for a transferred file. The meter works on differences: Start sets the tick and byte count
 * that the first Sample is measured from, and each accepted Sample becomes the base of the next.
 * GetRate reads only the running sums those samples maintain.
 */
#include "conversations/file_transfer.h"

#include "core/text_helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace vexlo {

namespace {

std::string Printf(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Extensions of files that a desktop runs rather than shows.
constexpr std::array<std::string_view, 14> kRunnableExtensions = {
    ".desktop",  ".exe", ".com", ".bat", ".cmd", ".msi", ".sh",
    ".appimage", ".jar", ".run", ".bin", ".scr", ".vbs", ".ps1"};

} // namespace

std::string FormatTransferBytes(double bytes)
{
    constexpr double kKilo = 1024.0;
    // The unit is chosen before rounding, so 1048575 bytes still print as "1024 KB".
    if (bytes < kKilo)
        return Printf("%0.0f B", bytes);
    if (bytes < kKilo * kKilo)
        return Printf("%0.0f KB", bytes / kKilo);
    if (bytes < kKilo * kKilo * kKilo)
        return Printf("%0.2f MB", bytes / kKilo / kKilo);
    return Printf("%0.2f GB", bytes / kKilo / kKilo / kKilo);
}

std::string FormatTransferRate(std::uint64_t bytesPerSecond)
{
    if (bytesPerSecond == 0)
        return "0 B/s";
    if (bytesPerSecond < 1024)
        return Printf("%0.0f B/s", static_cast<double>(bytesPerSecond));
    return Printf("%0.0f KB/s", static_cast<double>(bytesPerSecond) / 1024.0);
}

std::string FormatTransferProgress(double done, double size)
{
    return FormatTransferBytes(done) + " of " + FormatTransferBytes(size);
}

void TransferRateMeter::Start(std::uint32_t nowMs, std::int64_t transferred)
{
    m_lastTick = nowMs;
    m_lastBytes = transferred;
    m_sumBytes = 0;
    m_sumSeconds = 0;
    m_samples.clear();
}

bool TransferRateMeter::Sample(std::uint32_t nowMs, std::int64_t transferred)
{
    // Unsigned subtraction survives a wrap of the tick counter: from 4294967000 to 1704 gives 2000
    // ms, so 2 seconds.
    const std::uint32_t seconds = (nowMs - m_lastTick) / 1000;
    // The base stays untouched here, so these bytes count in the next sample that is accepted.
    if (seconds == 0)
        return false;
    const std::int64_t bytes = transferred - m_lastBytes;
    m_samples.push_back({bytes, seconds});
    m_sumBytes += bytes;
    m_sumSeconds += seconds;
    // Both sums must shed exactly what leaves the queue, or the rate drifts from the window.
    if (m_samples.size() > kMaxSamples) {
        m_sumBytes -= m_samples.front().bytes;
        m_sumSeconds -= m_samples.front().seconds;
        m_samples.pop_front();
    }
    m_lastTick = nowMs;
    m_lastBytes = transferred;
    return true;
}

std::uint64_t TransferRateMeter::GetRate() const
{
    // A negative sum, when the count fell back, would turn huge in the unsigned cast below.
    if (m_sumSeconds == 0 || m_sumBytes <= 0)
        return 0;
    return static_cast<std::uint64_t>(m_sumBytes) / m_sumSeconds;
}

std::string TransferOpenTarget(const std::string& path)
{
    const std::filesystem::path file(path);
    const std::string extension = LowerAsciiText(file.extension().string());
    bool runnable = std::find(kRunnableExtensions.begin(), kRunnableExtensions.end(), extension) !=
                    kRunnableExtensions.end();
    struct stat info
    {
    };
    // Any execute bit is enough; when stat fails, the extension alone decides.
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        runnable = true;
    if (!runnable)
        return path;
    const std::filesystem::path folder = file.parent_path();
    // A bare "setup.exe" has no parent path, hence the current folder.
    return folder.empty() ? std::string(".") : folder.string();
}

} // namespace vexlo
