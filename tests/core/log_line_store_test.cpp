/*
 * Drives a bounded store of coloured text lines through its public calls and compares what it
 * hands back with a list built beside it. Appended lines enter at the new end and leave from the
 * old end once the line limit or the byte limit is passed. A follower first gets the lines already
 * held from Follow, then collects later ones with TakeNew, while the result of Append says whether
 * it has to be woken. The last test runs these same calls from several threads at once, so the
 * hand-over between Follow and TakeNew must leave no gap and no overlap.
 */
#include "core/log_line_store.h"

#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

// Drops the colours, so that a test about which lines stay compares just their texts and order.
std::vector<std::string> Texts(const std::vector<LogLine>& lines)
{
    std::vector<std::string> texts;
    for (const LogLine& line : lines)
        texts.push_back(line.text);
    return texts;
}

TEST(LogLineStoreTest, KeepsEveryLineExactlyWithItsColourInOrder)
{
    // Both limits lie far above what is written, so no line leaves and a difference can only come
    // from how a line is stored.
    LogLineStore store(1000, 1 << 20);
    std::vector<LogLine> expected;
    std::string text;
    std::uint32_t colour = 0;
    for (const test::HostileText& row : test::HostileTexts()) {
        const std::string line = "<01:02:03> " + row.text;
        // The line goes in with CR LF but is expected back without it: the line end is not part of
        // the stored text.
        store.Append(line + "\r\n", colour);
        expected.push_back({line, colour});
        text += line + "\r\n";
        // The step changes all three low bytes, giving 0, 0x010203, 0x020406 and so on, so a
        // colour attached to the wrong line shows up.
        colour += 0x010203;
    }
    // An empty line, and one that does not end in CR LF.
    store.Append("", 7);
    // GetText ends each line with CR LF whether or not it was appended with one, which is why the
    // expected text gains one here.
    store.Append("no end", 8);
    expected.push_back({"", 7});
    expected.push_back({"no end", 8});
    text += "\r\nno end\r\n";

    EXPECT_EQ(store.GetLines(), expected);
    EXPECT_EQ(store.GetText(), text);
    EXPECT_EQ(store.LineCount(), expected.size());
}

// The oldest lines leave first, when there are too many and when their text is too long;
// a line longer than the whole store is cut, never within a UTF-8 sequence.
TEST(LogLineStoreTest, TheOldestLinesLeaveAtEitherLimit)
{
    struct Case
    {
        const char* name;
        std::size_t maxLines;
        std::size_t maxBytes;
        std::vector<std::string> appended;
        std::vector<std::string> kept;
    };
    const std::string big(40000, 'b'); // more than one block
    // The byte limit counts text alone. With limit 10, "aaaa" and "bbbb" make 8; "cccc" would make
    // 12, so "aaaa" leaves and 8 remain. In "cut before a sequence" the fourth byte would be the
    // first half of a two-byte character, so the cut falls back to 3 bytes.
    const std::vector<Case> cases = {
        {"line limit", 3, 1000, {"1", "2", "3", "4", "5"}, {"3", "4", "5"}},
        {"byte limit", 100, 10, {"aaaa", "bbbb", "cccc"}, {"bbbb", "cccc"}},
        {"exactly at the byte limit", 100, 8, {"aaaa", "bbbb"}, {"aaaa", "bbbb"}},
        {"a line of the whole limit", 100, 8, {"aaaa", "bbbbbbbb"}, {"bbbbbbbb"}},
        {"cut to the limit", 100, 4, {"abcdefgh"}, {"abcd"}},
        {"cut before a sequence", 100, 4, {"abc\xC3\xA9z"}, {"abc"}},
        {"cut after a sequence", 100, 5, {"abc\xC3\xA9z"}, {"abc\xC3\xA9"}},
        {"large lines across blocks", 2, 1 << 20, {big, "small", big}, {"small", big}},
        {"one line kept", 1, 100, {"x", "y"}, {"y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLineStore store(c.maxLines, c.maxBytes);
        for (const std::string& line : c.appended)
            store.Append(line, 0);
        EXPECT_EQ(Texts(store.GetLines()), c.kept);
        // TextBytes must fall as lines leave, and it counts neither line ends nor colours.
        std::size_t bytes = 0;
        for (const std::string& line : c.kept)
            bytes += line.size();
        EXPECT_EQ(store.TextBytes(), bytes);
    }
}

TEST(LogLineStoreTest, ManyLinesKeepTheNewestAcrossBlocks)
{
    constexpr int kMax = 5000, kWritten = 23456;
    LogLineStore store(kMax, 1 << 30);
    for (int i = 0; i < kWritten; ++i)
        store.Append("line " + std::to_string(i), static_cast<std::uint32_t>(i));
    const std::vector<LogLine> lines = store.GetLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMax));
    for (int i = 0; i < kMax; ++i) {
        // The first line kept is number 23456 - 5000 = 18456 and the last is 23455.
        const int n = kWritten - kMax + i;
        ASSERT_EQ(lines[i], (LogLine{"line " + std::to_string(n), static_cast<std::uint32_t>(n)}));
    }
}

TEST(LogLineStoreTest, AFollowerGetsEveryLineOnceAndIsToldOncePerBatch)
{
    LogLineStore store(100, 1 << 20);
    // Append returns true just for the first line after the follower has caught up; later lines
    // join the same batch silently until TakeNew empties it.
    EXPECT_FALSE(store.Append("before", 1)) << "nobody follows yet";
    EXPECT_EQ(Texts(store.Follow()), std::vector<std::string>{"before"});
    EXPECT_TRUE(store.IsFollowed());
    EXPECT_TRUE(store.Append("one", 2));
    EXPECT_FALSE(store.Append("two", 3)) << "told already";
    EXPECT_EQ(store.TakeNew(), (std::vector<LogLine>{{"one", 2}, {"two", 3}}));
    EXPECT_TRUE(store.TakeNew().empty());
    EXPECT_TRUE(store.Append("three", 4)) << "a new batch";

    // Cleared, the lines not taken are gone too.
    store.Clear();
    // Clear also ends the batch opened by "three". If it did not, the next Append would return
    // false and the follower would never be woken for "after clear".
    EXPECT_TRUE(store.TakeNew().empty());
    EXPECT_EQ(store.LineCount(), 0u);
    EXPECT_TRUE(store.Append("after clear", 5));

    store.Unfollow();
    EXPECT_FALSE(store.IsFollowed());
    EXPECT_FALSE(store.Append("unfollowed", 6));
    EXPECT_TRUE(store.TakeNew().empty());
    // Unfollow discards what was waiting for the follower but not the stored lines, so a new
    // Follow returns both the line never taken and the one written meanwhile.
    EXPECT_EQ(Texts(store.Follow()), (std::vector<std::string>{"after clear", "unfollowed"}));
}

TEST(LogLineStoreTest, AFollowerFarBehindGetsTheNewestLinesOfTheLimit)
{
    LogLineStore store(3, 1 << 20);
    store.Follow();
    for (const char* line : {"1", "2", "3", "4", "5"})
        store.Append(line, 0);
    // The waiting lines obey the line limit too, so a follower that never collects cannot make
    // them grow without end.
    EXPECT_EQ(Texts(store.TakeNew()), (std::vector<std::string>{"3", "4", "5"}));
}

// Writers on several threads and a follower that starts and stops: the follower sees every
// line written while it follows exactly once, in order, and the store ends with them all.
TEST(LogLineStoreTest, WritersAndAFollowerOnOtherThreadsLoseNothing)
{
    constexpr int kThreads = 4, kLines = 5000;
    // The line limit equals the total written, 4 * 5000 = 20000, so nothing leaves and each
    // writer's numbers can be checked from 0.
    LogLineStore store(kThreads * kLines, 1 << 30);
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&store, t] {
            for (int i = 0; i < kLines; ++i)
                store.Append(std::to_string(t) + " " + std::to_string(i), 0);
        });
    std::thread follower([&] {
        while (!done) {
            // The lines held and the start of following must be taken in one step; a line appended
            // between the two would be lost or seen twice.
            std::vector<LogLine> seen = store.Follow();
            for (int round = 0; round < 20; ++round)
                for (LogLine& line : store.TakeNew())
                    seen.push_back(std::move(line));
            // Each writer's lines come in the order it wrote them, none twice.
            std::vector<int> next(kThreads, 0);
            for (const LogLine& line : seen) {
                // A line such as "2 17" gives writer 2, because stoi stops at the space, and then
                // number 17.
                const int t = std::stoi(line.text);
                const int i = std::stoi(line.text.substr(line.text.find(' ') + 1));
                ASSERT_EQ(i, next[t]) << line.text;
                next[t] = i + 1;
            }
            store.Unfollow();
        }
    });
    for (auto& writer : writers)
        writer.join();
    // Set after the writers are joined, so the follower keeps restarting while they write, and
    // before its own join, which would otherwise wait forever.
    done = true;
    follower.join();
    EXPECT_EQ(store.LineCount(), static_cast<std::size_t>(kThreads * kLines));
}

} // namespace
} // namespace vexlo
