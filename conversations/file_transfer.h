#pragma once

// What the file transfer window shows, apart from the window itself: the byte and rate
// texts, the rate averaged over the last few samples, and what "Open" hands to the desktop.
// Main thread.

#include <cstdint>
#include <deque>
#include <string>

namespace vexlo {

// "1023 B", "1 KB", "2.86 MB", "1.50 GB": below 1024 bytes in bytes, below 1 MiB in whole
// kilobytes, below 1 GiB in megabytes and above in gigabytes, with two decimals.
std::string FormatTransferBytes(double bytes);
// "0 B/s", "512 B/s", "100 KB/s".
std::string FormatTransferRate(std::uint64_t bytesPerSecond);
// "<done> of <size>".
std::string FormatTransferProgress(double done, double size);

// The transfer rate over the last five samples, one sample for each whole second or more
// between two looks.
class TransferRateMeter final
{
public:
    static constexpr std::size_t kMaxSamples = 5;

    // Starts counting at the tick with what was transferred by then.
    void Start(std::uint32_t nowMs, std::int64_t transferred);
    // A look at the tick: false when less than a second passed (nothing changes), else the
    // sample is taken and the rate is new.
    bool Sample(std::uint32_t nowMs, std::int64_t transferred);
    // Bytes per second over the kept samples; 0 without any.
    std::uint64_t GetRate() const;
    std::size_t GetSampleCount() const { return m_samples.size(); }

private:
    struct Sample_
    {
        std::int64_t bytes;
        std::uint32_t seconds;
    };
    std::uint32_t m_lastTick = 0;
    std::int64_t m_lastBytes = 0;
    std::int64_t m_sumBytes = 0;
    std::uint64_t m_sumSeconds = 0;
    std::deque<Sample_> m_samples;
};

// What "Open" hands to the desktop for a received file: the file itself, or its folder for
// a file the desktop would run (one with an execute permission, a .desktop launcher, or a
// program or script of another system).
std::string TransferOpenTarget(const std::string& path);

} // namespace vexlo
