/*
 * Answers two history procedures from rows kept in memory per person. Install registers one rule
 * for each procedure, and both lead to Answer, which records the call, filters the person's rows
 * with Like and cuts out the requested page. Rows and recorded calls share one mutex, since a test
 * may add rows or read calls while connections are being answered.
 */
#include "testserver/history_backend.h"

#include "testserver/server_replies.h"

#include <cctype>
#include <cstdlib>

namespace vexlo::testserver {
namespace {

bool LikeAt(const std::string& text, std::size_t t, const std::string& pattern, std::size_t p)
{
    while (p < pattern.size()) {
        if (pattern[p] == '%') {
            // Tries every possible length for the run, including the empty one and the whole rest,
            // hence "<=". For "Hello" and "h%o" the tails from 1 to 3 fail, and the one from 4
            // matches.
            for (std::size_t from = t; from <= text.size(); ++from) {
                if (LikeAt(text, from, pattern, p + 1))
                    return true;
            }
            return false;
        }
        if (t >= text.size())
            return false;
        // The casts are needed because std::tolower is undefined for negative char values, which
        // bytes above 127 can be.
        if (pattern[p] != '_' && std::tolower(static_cast<unsigned char>(pattern[p])) !=
                                     std::tolower(static_cast<unsigned char>(text[t])))
            return false;
        ++p;
        ++t;
    }
    // The pattern must cover the whole text: "Hel" does not match "Hello", "Hel%" does.
    return t == text.size();
}

} // namespace

bool HistoryBackend::Like(const std::string& text, const std::string& pattern)
{
    return LikeAt(text, 0, pattern, 0);
}

void HistoryBackend::Add(const std::string& person, std::vector<std::string> row)
{
    std::lock_guard lock(m_mutex);
    m_rows[person].push_back(std::move(row));
}

void HistoryBackend::Install(TestServer& server)
{
    for (const char* procedure : {"searchHistoryForTwo", "searchHistoryCheckRights"}) {
        Pattern pattern("VAZO0084C");
        pattern.Field(2, procedure);
        server.Always(Rule(std::move(pattern)).Respond([this](const Received& command) {
            return Answer(command);
        }));
    }
}

std::vector<HistoryCall> HistoryBackend::GetCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<Send> HistoryBackend::Answer(const Received& command)
{
    const auto field = [&](std::size_t index) {
        return index < command.fields.size() ? command.fields[index] : std::string();
    };
    HistoryCall call{field(2), field(3), field(4), field(5), field(6), field(7)};
    ProcTable table;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
        const int offset = std::atoi(call.offset.c_str());
        // An empty count means a page of 25; an empty offset becomes 0 through atoi.
        const int count = call.count.empty() ? 25 : std::atoi(call.count.c_str());
        int index = 0;
        const auto found = m_rows.find(call.person);
        if (found != m_rows.end()) {
            for (const std::vector<std::string>& row : found->second) {
                // Cell 7 holds the transcript; a row too short to have one is not filtered.
                if (row.size() > 7 && !Like(row[7], call.pattern))
                    continue;
                // The index counts matching rows only, so offset 2 and count 2 give the third and
                // fourth match.
                if (index >= offset && index < offset + count)
                    table.rows.push_back(row);
                ++index;
            }
        }
    }
    return ProcResultLines(field(1), table);
}

} // namespace vexlo::testserver
