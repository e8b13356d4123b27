#pragma once

// Texts that visitors, colleagues, servers, feeds and files may send. Every place that
// shows, stores or uses outside text as a name or path runs this whole table: each row must
// come back as the same characters (or be refused with a clear error), never as markup,
// script, a placeholder filled later, a format field, a second line or a file read.

#include <string>
#include <string_view>
#include <vector>

namespace vexlo::test {

struct HostileText
{
    const char* name; // a test-name-safe label
    std::string text; // UTF-8 as received (rows marked binary may be invalid UTF-8)
    bool validUtf8;   // false for the rows that are not valid UTF-8
    bool singleLine;  // false for the rows that hold a line break
};

// Every template placeholder the program's pages use, so a value never becomes a hole.
inline const std::vector<std::string_view>& TemplatePlaceholderNames()
{
    static const std::vector<std::string_view> names = {
        "{!Text}",      "{!Link}",           "{!Msg}",          "{!AuthorTag}",
        "{!Author}",    "{!Time}",           "{!Picture}",      "{!PictureBorder}",
        "{!AppName}",   "{!Font}",           "{!ParamName}",    "{!ParamValue}",
        "{!TextColor}", "{!BackgroundDark}", "{!DescFontSize}", "{!Name}",
    };
    return names;
}

inline const std::vector<HostileText>& HostileTexts()
{
    static const std::vector<HostileText> rows = [] {
        std::vector<HostileText> r = {
            {"Script", "<script>document.title='pwned'</script>", true, true},
            {"ImageOnError", "<img src=x onerror=\"document.title='pwned'\">", true, true},
            {"LocalImage", "<img src=\"/dev/zero\">", true, true},
            {"LocalImageFileUrl", "<img src='file:///etc/passwd'>", true, true},
            {"Bold", "<b>bold</b>", true, true},
            {"AttributeBreakSingle", "x' onmouseover='document.title=1' y='", true, true},
            {"AttributeBreakDouble", "x\" onmouseover=\"document.title=1\" y=\"", true, true},
            {"LinkWithPlaceholder", "http://a.example/{!Text}'onmouseover='document.title=1'x",
             true, true},
            {"JavascriptLink", "javascript:document.title=1", true, true},
            {"Entities", "&lt;b&gt; &amp; &#60;", true, true},
            {"PrintfFields", "%s %d %n %1 %2 %%", true, true},
            {"Quotes", "'\"`", true, true},
            {"Braces", "{{}} {0} ${x}", true, true},
            {"CarriageReturn", "before\rafter", true, false},
            {"LineFeed", "before\nafter", true, false},
            {"CrLf", "before\r\nafter", true, false},
            {"TrailingCr", "ends with cr\r", true, false},
            {"Nul", std::string("before\0after", 12), true, true},
            {"InvalidUtf8", "bad \xC3\x28 \xFF\xFE end", false, true},
            {"RightToLeftOverride",
             "\xE2\x80\xAE"
             "evil.exe",
             true, true},
            {"PathTraversal", "../../../x", true, true},
            {"Tabs", "a\tb", true, true},
        };
        for (const std::string_view placeholder : TemplatePlaceholderNames())
            r.push_back({"Placeholder", std::string(placeholder), true, true});
        r.push_back({"LongWithoutBlank", std::string(100000, 'W'), true, true});
        // Give the placeholder rows distinct labels for test names.
        static std::vector<std::string> labels;
        labels.reserve(r.size());
        int n = 0;
        for (HostileText& row : r)
            if (std::string_view(row.name) == "Placeholder")
                row.name = labels.emplace_back("Placeholder" + std::to_string(n++)).c_str();
        return r;
    }();
    return rows;
}

// For TEST_P names: the row's label.
inline std::string HostileTextName(const HostileText& row)
{
    return row.name;
}

// A shown text without the isolate marks (U+2068, U+2069) that keep an outside text's
// direction to itself: a text of several lines is isolated line by line, so the outside text
// is found whole in what shows only without them.
inline std::string WithoutIsolates(std::string text)
{
    for (const char* mark : {"\u2068", "\u2069"}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.erase(at, 3);
    }
    return text;
}

// The text as a place of one line (a window title) shows it: each line break of the table's
// rows (CR, LF, CR LF) as one blank.
inline std::string AsOneLine(std::string text)
{
    for (std::size_t at = text.find_first_of("\r\n"); at != std::string::npos;
         at = text.find_first_of("\r\n", at + 1)) {
        if (text.compare(at, 2, "\r\n") == 0)
            text.erase(at + 1, 1);
        text[at] = ' ';
    }
    return text;
}

} // namespace vexlo::test
