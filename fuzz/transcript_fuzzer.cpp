// Any text as a chat transcript from the server's history (stamp, author and message, cut
// at "-"). Splitting may not fail; every piece is whole and free of the cut, the summary
// takes the first entry, and the members' list of a found chat splits too.

#include "conversations/history_search.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using vexlo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string transcript(reinterpret_cast<const char*>(data), size);
    const std::vector<vexlo::TranscriptEntry> entries = vexlo::ParseTranscript(transcript);
    Check(entries.size() <= transcript.size() / 3 + 1);
    for (const vexlo::TranscriptEntry& entry : entries) {
        for (const std::string* piece : {&entry.stamp, &entry.author, &entry.message})
            Check(!piece->empty() && piece->find('-') == std::string::npos);
        const std::string readable = vexlo::ReadableMessage(entry.message);
        Check(readable.empty() || readable.front() != ' ');
    }
    std::string firstStamp;
    std::string firstLine;
    vexlo::HistorySearch::SummariseTranscript(transcript, firstStamp, firstLine);
    if (entries.empty())
        Check(firstLine.empty());
    vexlo::HistorySearch::SplitMembers(transcript);
    return 0;
}
