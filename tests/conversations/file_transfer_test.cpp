/*
 * Checks the texts for transfer sizes and rates, the meter that averages the transfer speed, and
 * the choice of opening a file or only its folder. The text and folder tests run tables of cases,
 * while the meter test drives one meter through a timeline in which each step builds on the
 * samples before it. The folder tests write real files into a temporary directory, since the
 * execute permission counts as well as the name.
 */
#include "conversations/file_transfer.h"
#include "tests/support/operator_locale.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace vexlo;

namespace {

TEST(TransferTextsTest, BytesAndRates)
{
    // The unit follows from the unrounded byte count: 1048575 is still below 1 MB, so it rounds to
    // "1024 KB" rather than "1.00 MB". KB are whole numbers (1536 / 1024 = 1.5 gives "2 KB"), MB
    // and GB have two decimals.
    const struct
    {
        double bytes;
        const char* text;
    } sizes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {1024 * 1024 - 1, "1024 KB"},
        {1024 * 1024, "1.00 MB"},
        {3000000, "2.86 MB"},
        {1024.0 * 1024 * 1024, "1.00 GB"},
        {5368709120.0, "5.00 GB"},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(FormatTransferBytes(c.bytes), c.text) << c.bytes;

    const struct
    {
        std::uint64_t rate;
        const char* text;
    } rates[] = {
        {0, "0 B/s"}, {1, "1 B/s"}, {1023, "1023 B/s"}, {1024, "1 KB/s"}, {102400, "100 KB/s"}};
    for (const auto& c : rates)
        EXPECT_EQ(FormatTransferRate(c.rate), c.text) << c.rate;

    EXPECT_EQ(FormatTransferProgress(0, 3000000), "0 B of 2.86 MB");
}

TEST(TransferRateMeterTest, AveragesTheLastFiveSamples)
{
    TransferRateMeter meter;
    meter.Start(1000, 0);
    // Less than a second: no sample.
    EXPECT_FALSE(meter.Sample(1500, 50000));
    EXPECT_EQ(meter.GetRate(), 0u);

    // A steady 102,400 bytes a second.
    std::int64_t bytes = 0;
    std::uint32_t tick = 1000;
    // The refused sample must not move the starting point: measured from tick 1500 and 50000
    // bytes, the first rate would be 104800. Seven rounds go past the five samples kept.
    for (int second = 1; second <= 7; ++second) {
        tick += 1000;
        bytes += 102400;
        ASSERT_TRUE(meter.Sample(tick, bytes));
        EXPECT_EQ(meter.GetRate(), 102400u) << second;
        EXPECT_EQ(meter.GetSampleCount(), std::min<std::size_t>(second, 5)) << second;
    }
    // Then nothing for five seconds: the fast samples drop out one by one.
    for (int second = 1; second <= 5; ++second) {
        tick += 1000;
        ASSERT_TRUE(meter.Sample(tick, bytes));
        // With one idle sample among five the average is 102400 * 4 / 5 = 81920; after five it is
        // 0.
        EXPECT_EQ(meter.GetRate(), 102400u * (5 - second) / 5) << second;
    }
    EXPECT_EQ(FormatTransferRate(meter.GetRate()), "0 B/s");

    // The tick wraps around 32 bits.
    meter.Start(0xFFFFFC18u, 0);
    // 0xFFFFFC18 is 1000 below 2^32, so unsigned subtraction gives 2000 ms, and 204800 bytes over
    // 2 seconds make 102400. Start must also have dropped the idle samples, or they would pull the
    // average down.
    ASSERT_TRUE(meter.Sample(1000, 204800));
    EXPECT_EQ(meter.GetRate(), 102400u);
}

TEST(TransferOpenTargetTest, ProgramsOpenTheirFolder)
{
    test::TempDir dir;
    const std::filesystem::path folder = dir.path();
    // Either the execute bit ("tool") or the last extension ("run.sh" without the bit) is enough
    // for the folder; "data.bin.txt" counts as .txt.
    const struct
    {
        const char* name;
        bool executable;
        bool opensFolder;
    } cases[] = {
        {"notes.txt", false, false}, {"photo.JPG", false, false},    {"tool", true, true},
        {"run.sh", false, true},     {"start.desktop", false, true}, {"Start.DESKTOP", false, true},
        {"setup.exe", false, true},  {"data.bin.txt", false, false},
    };
    for (const auto& c : cases) {
        const std::filesystem::path file = folder / c.name;
        std::ofstream(file) << "x";
        if (c.executable)
            ::chmod(file.c_str(), 0755);
        EXPECT_EQ(TransferOpenTarget(file.string()),
                  c.opensFolder ? folder.string() : file.string())
            << c.name;
    }
}

// In a Turkish locale the C library lower-cases 'I' to itself, and a file named in capitals
// with an 'I' in its extension would be opened (run) instead of its folder.
TEST(TransferOpenTargetTest, ProgramsOpenTheirFolderInATurkishLocale)
{
    test::ScopedOperatorLocale turkish("tr_TR");
    // Without the locale the test would pass without exercising the Turkish case rule.
    if (!turkish.Active())
        GTEST_SKIP() << "no tr_TR locale can be made here";
    test::TempDir dir;
    for (const char* name : {"setup.MSI", "game.APPIMAGE", "firmware.BIN", "launch.Desktop"}) {
        const std::filesystem::path file = dir.path() / name;
        // No execute bit is set here, so the extension alone must lead to the folder.
        std::ofstream(file) << "x";
        EXPECT_EQ(TransferOpenTarget(file.string()), dir.str()) << name;
    }
}

} // namespace
