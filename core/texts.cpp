/*
 * Finds the text of a string id, first in the language installed by SetLanguageTexts, then in a
 * table parsed once from the compiled-in text. The Format functions load a text this way and fill
 * its inserts, and state names are mapped to ids that take the same path. The only state that
 * changes is the language pointer, guarded by a mutex; the parsed table is constant after its
 * first use and is read without a lock.
 */
#include "core/texts.h"

#include "core/program_log.h"

#include <charconv>
#include <mutex>

namespace vexlo {

namespace detail {
// The text of app/resources/strings.tsv, compiled in by the build.
extern const char kBuiltInStringTable[];
} // namespace detail

namespace {

std::mutex g_languageMutex;
std::shared_ptr<const LanguageTexts> g_language; // guarded by g_languageMutex

const std::map<std::uint32_t, std::string>& BuiltInTexts()
{
    static const std::map<std::uint32_t, std::string> texts = [] {
        std::vector<std::string> errors;
        auto parsed = ParseStringTable(GetBuiltInStringTable(), &errors);
        // Logging runs inside the initialisation of the static table, so the logger must not ask
        // for a built-in text here: entering it again on the same thread is undefined.
        for (const std::string& error : errors)
            LogColor(kLogRed, "String table: %s", error.c_str());
        return parsed;
    }();
    return texts;
}

// False for an unknown escape or a lone backslash at the end; out then holds only the part before
// it and must be dropped.
bool Unescape(std::string_view text, std::string* out)
{
    out->clear();
    out->reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case 't':
            *out += '\t';
            break;
        case 'n':
            *out += '\n';
            break;
        case '\\':
            *out += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

struct StateText
{
    const char* state;
    std::uint32_t id;
};

constexpr StateText kStateTexts[] = {
    {"queued", 34260},
    {"calling", 34252},
    {"agent onhold", 34253},
    {"talking", 34254},
    {"visitor onhold", 34255},
    {"rejected", 34256},
    {"dialing cancelled", 34257},
    {"call endedbyagent", 34258},
    {"canceled", 34261},
    {"timeout", 34262},
    {"busy", 34263},
    {"refused", 34264},
    {"call endedbyvisitor", 34265},
    {"failed", 34267},
};

} // namespace

void SetLanguageTexts(std::shared_ptr<const LanguageTexts> texts)
{
    // The previous language may be destroyed by the assignment while the lock is held, so its
    // destructor must not load a text.
    std::lock_guard lock(g_languageMutex);
    g_language = std::move(texts);
}

std::string LoadResString(std::uint32_t id)
{
    std::shared_ptr<const LanguageTexts> language;
    {
        // Only the pointer is copied under the lock. The copy keeps the language alive through
        // FindText even when another thread replaces it meanwhile.
        std::lock_guard lock(g_languageMutex);
        language = g_language;
    }
    if (language) {
        // An empty text from the language still counts as found; only a missing one falls back to
        // the built-in table.
        if (auto text = language->FindText(id))
            return std::move(*text);
    }
    return LoadBuiltInResString(id);
}

std::string LoadBuiltInResString(std::uint32_t id)
{
    const auto& builtIn = BuiltInTexts();
    auto it = builtIn.find(id);
    return it != builtIn.end() ? it->second : std::string();
}

std::string FormatResString(std::uint32_t id, std::string_view arg1)
{
    const std::string_view args[] = {arg1};
    return FormatInserts(LoadResString(id), args);
}

std::string FormatResString2(std::uint32_t id, std::string_view arg1, std::string_view arg2)
{
    const std::string_view args[] = {arg1, arg2};
    return FormatInserts(LoadResString(id), args);
}

std::string FormatInserts(std::string_view text, std::span<const std::string_view> args)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        std::size_t index;
        // "%1" gives index 0, "%9" 8, "%A" 9 and "%Z" 34. In "%%1" the first "%" is copied and the
        // "%1" after it is replaced.
        if (text[i] == '%' && next >= '1' && next <= '9')
            index = static_cast<std::size_t>(next - '1');
        else if (text[i] == '%' && next >= 'A' && next <= 'Z')
            index = static_cast<std::size_t>(next - 'A') + 9;
        else {
            out += text[i];
            continue;
        }
        ++i;
        // An argument is appended without being scanned: "%1 of %2" with "%2" and "x" gives "%2 of
        // x".
        if (index < args.size())
            out += args[index];
        else
            out += '?';
    }
    return out;
}

std::string GetStateDisplayText(std::string_view state)
{
    for (const auto& entry : kStateTexts) {
        if (state == entry.state)
            return LoadResString(entry.id);
    }
    return "Unknown";
}

std::map<std::uint32_t, std::string> ParseStringTable(std::string_view text,
                                                      std::vector<std::string>* errors)
{
    std::map<std::uint32_t, std::string> table;
    auto report = [&](int lineNumber, const std::string& what) {
        if (errors)
            errors->push_back("line " + std::to_string(lineNumber) + ": " + what);
    };
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            report(lineNumber, "no tab between id and text");
            continue;
        }
        std::uint32_t id = 0;
        const std::string_view idText = line.substr(0, tab);
        // Reads no sign or blank; "12x" stops before the end and a number beyond 32 bits sets ec,
        // so both are reported.
        auto [ptr, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
        if (ec != std::errc() || ptr != idText.data() + idText.size() || idText.empty()) {
            report(lineNumber, "bad id \"" + std::string(idText) + "\"");
            continue;
        }
        std::string value;
        // Only the first tab separates; later raw tabs stay in the text.
        if (!Unescape(line.substr(tab + 1), &value)) {
            report(lineNumber, "bad escape in the text of " + std::string(idText));
            continue;
        }
        if (!table.emplace(id, std::move(value)).second)
            report(lineNumber, "id " + std::string(idText) + " given twice");
    }
    return table;
}

std::string_view GetBuiltInStringTable()
{
    return detail::kBuiltInStringTable;
}

} // namespace vexlo
