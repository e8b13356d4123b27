// Any bytes as a news feed the reader downloaded: the RSS document read into items, and the
// same bytes as an item's description turned into plain text. Neither may fail or hang; an
// item always has its channel and title, and a plain text never begins or ends with a blank or a
// line end.

#include "fuzz/fuzz_support.h"
#include "shell/news.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vexlo::fuzz::Check;

// Blanks, tabs and line ends; other control characters are the text's own.
bool Trimmed(const std::string& text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    return text.empty() || (kBlanks.find(text.front()) == kBlanks.npos &&
                            kBlanks.find(text.back()) == kBlanks.npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<vexlo::Feed> items;
    if (vexlo::ReadNewsFeed(bytes, items)) {
        for (const vexlo::Feed& item : items) {
            Check(!item.channel.empty() && !item.title.empty());
            Check(Trimmed(item.description));
        }
    } else {
        Check(items.empty());
    }
    Check(Trimmed(vexlo::HtmlToText(bytes)));
    return 0;
}
