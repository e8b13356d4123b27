#include "core/shared_text.h"

// GCC 12 reports the table's own moves as out of bounds when it inlines them here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "tests/support/hostile_texts.h"
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace vexlo;

namespace {

// Every text comes back as the same characters, an empty one holds nothing, and equal
// texts held by many share one copy that goes with its last holder.
TEST(SharedTextTest, TextsComeBackAndEqualOnesShareOneCopy)
{
    const std::size_t before = SharedText::GetPoolSize();
    std::vector<std::string> texts = {"Mozilla/5.0 Firefox/120.0", "de", "1", std::string(1, '\0')};
    for (const test::HostileText& hostile : test::HostileTexts())
        texts.emplace_back(std::string_view(hostile.text));
    {
        std::vector<SharedText> first;
        std::vector<SharedText> second;
        for (const std::string& text : texts) {
            first.emplace_back(text);
            second.emplace_back();
            second.back() = std::string(text); // an equal text from another string
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(first[i].str(), texts[i]) << i;
            EXPECT_EQ(second[i].str(), texts[i]) << i;
            EXPECT_EQ(first[i].size(), texts[i].size()) << i;
            EXPECT_TRUE(first[i] == second[i]) << i;
            EXPECT_EQ(first[i].c_str(), second[i].c_str()) << "one copy: " << i;
        }
        // Hostile rows repeat some texts (the placeholders are distinct): count them once.
        std::vector<std::string> distinct = texts;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_EQ(SharedText::GetPoolSize(), before + distinct.size());
    }
    EXPECT_EQ(SharedText::GetPoolSize(), before) << "the last holders let every text go";

    SharedText empty(std::string_view{});
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.str(), "");
    EXPECT_EQ(SharedText::GetPoolSize(), before);
}

// Assigning, copying, moving and clearing: a holder that takes another text leaves the
// others with theirs.
TEST(SharedTextTest, AHolderThatChangesLeavesTheOthersTheirText)
{
    const std::size_t before = SharedText::GetPoolSize();
    SharedText a("Berlin");
    SharedText b = a;
    SharedText c;
    c = b;
    b = std::string_view("Paris");
    EXPECT_EQ(a.str(), "Berlin");
    EXPECT_EQ(b.str(), "Paris");
    EXPECT_EQ(c.str(), "Berlin");
    a = a;
    EXPECT_EQ(a.str(), "Berlin");
    SharedText d = std::move(c);
    EXPECT_TRUE(c.empty()); // NOLINT(bugprone-use-after-move): a moved-from holder is empty
    EXPECT_EQ(d.str(), "Berlin");
    a.clear();
    d = std::string_view("");
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(SharedText::GetPoolSize(), before + 1) << "only Paris is held";
    EXPECT_TRUE(b == "Paris");
    EXPECT_FALSE(b == "Pari");
}

// Holders are made and let go on several threads at once; every text stays whole and the
// pool ends as it began.
TEST(SharedTextTest, HoldersOnSeveralThreads)
{
    const std::size_t before = SharedText::GetPoolSize();
    const std::vector<std::string> texts = {"alpha", "beta", "gamma", "delta"};
    std::vector<std::thread> threads;
    std::vector<int> faults(8, 0);
    for (std::size_t t = 0; t < faults.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; ++round) {
                const std::string& text =
                    texts[(t + static_cast<std::size_t>(round)) % texts.size()];
                SharedText held(text);
                SharedText copy = held;
                held = std::string_view(texts[static_cast<std::size_t>(round) % texts.size()]);
                if (copy.str() != text)
                    ++faults[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int fault : faults)
        EXPECT_EQ(fault, 0);
    EXPECT_EQ(SharedText::GetPoolSize(), before);
}

} // namespace
