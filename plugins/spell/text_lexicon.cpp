/*
 * Turns the bytes of a user lexicon into a sorted map of entries and back into bytes. Parse splits
 * the bytes into lines, decodes them one by one and passes them through Add, so entries from a
 * file and entries added by the program obey the same rules. A line that fails on the way is kept
 * as raw bytes, and Serialize puts it after the entries. Parse does not ask IsLexiconText itself,
 * so a caller has to do that before parsing and rewriting a file.
 */
#include "plugins/spell/text_lexicon.h"

#include <charconv>
#include <vector>

namespace vexlo::spell {

bool IsLexiconAction(char16_t action)
{
    switch (action) {
    case kActionIgnore:
    case kActionExclude:
    case kActionAutoChange:
    case kActionConditional:
    case kActionAutoChangeCase:
    case kActionConditionalCase:
        return true;
    default:
        return false;
    }
}

namespace {

// True for unknown characters as well, so it tells something useful only once IsLexiconAction has
// accepted the action; Add tests in that order.
bool NeedsOtherWord(char16_t action)
{
    return action != kActionIgnore && action != kActionExclude;
}

// The refused characters are those that shape the file: a word "a<TAB>b" would read back as the
// word "a" with the action "b", and a line break would split the entry in two.
bool IsValidWord(std::u16string_view word)
{
    if (word.empty())
        return false;
    for (char16_t c : word) {
        if (c == u'\t' || c == u'\r' || c == u'\n' || c == 0)
            return false;
    }
    return true;
}

// "#LID 24941": the second token is the language; false for a line that names none. `own`
// tells whether the line is just that, as this lexicon writes it: any other first comment
// that names a language ("# 3 desks share this list") is the operator's text as well.
bool ReadLanguageLine(std::string_view line, std::uint32_t& language, bool& own)
{
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return false;
    std::string_view number = line.substr(blank + 1);
    // from_chars does not skip blanks, so they have to go first.
    while (!number.empty() && number.front() == ' ')
        number.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number too large for 32 bits is an error too, and the line then counts as naming no
    // language.
    if (error != std::errc() || end == number.data())
        return false;
    // The language is set even when the line turns out not to be the lexicon's own: "# 3 desks
    // share this list" gives language 3 with own false.
    language = LanguageFromNumber(value);
    std::string_view rest(end, static_cast<std::size_t>(number.data() + number.size() - end));
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    own = line.substr(0, blank) == "#LID" && rest.empty();
    return true;
}

} // namespace

// Values already in lexicon form must pass through unchanged, because Serialize writes those:
// "#LID 1033" is read as 0x616D, written as "#LID 24941", and read as 24941 again.
std::uint32_t LanguageFromNumber(std::uint32_t number)
{
    switch (number) {
    case 1033:
        return kLanguageAmerican;
    case 2057:
        return kLanguageBritish;
    case 1045:
        return kLanguagePolish;
    default:
        return number;
    }
}

bool IsLexiconText(std::string_view bytes)
{
    // The bytes FF and FE do not occur in UTF-8. Testing the mark as well catches a UTF-16 file
    // whose characters happen to contain no zero byte.
    const bool unicodeMark = bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
    return !unicodeMark && bytes.find('\0') == std::string_view::npos;
}

bool DecodeUtf8(std::string_view bytes, std::u16string& text)
{
    text.clear();
    // The byte count is an upper bound: one to three bytes make one UTF-16 unit, and four bytes
    // make two.
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::uint32_t code = 0;
        std::size_t length = 0;
        // C0 and C1 could only begin overlong forms, and F5 upwards would pass the end of Unicode.
        // They match no branch, nor does a stray continuation byte (80 to BF), so all of these
        // fail at the end.
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1F;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            length = 4;
        } else {
            return false;
        }
        // Must come before the loop below, which reads the following bytes without a check of its
        // own.
        if (i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Six more bits for each following byte: "Ž" is C5 BD, so 5 shifted by six, joined
            // with 3D, gives 0x17D.
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            // For example, 0x1F600 becomes 0xF600, whose upper and lower ten bits give the pair
            // D83D DE00.
            code -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return true;
}

std::string EncodeUtf8(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Undoes the split made in DecodeUtf8: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
            // is 0x1F600. The extra step of i skips the second half, which would otherwise be
            // taken for a lone surrogate.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        if (code < 0x80) {
            bytes.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (code >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (code >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (code >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return bytes;
}

// Replaces everything held before, the language included. If a word occurs on several lines, the
// last well-formed one wins and the earlier ones are not kept.
void TextLexicon::Parse(std::string_view bytes)
{
    m_entries.clear();
    m_keptLines.clear();
    m_language = kLanguageNone;
    // A byte order mark that an editor put in front is no part of the first word.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    // Lines end in CR LF, LF or, from older editors, CR alone.
    std::vector<std::string_view> lines;
    // A final line break yields one more empty line, which is skipped later. When no break is
    // left, start becomes size + 1 and the loop ends.
    for (std::size_t start = 0; start <= bytes.size();) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty())
            continue;
        if (line.front() == '#') {
            // The first line is rewritten as "#LID <language>": a comment of the operator's
            // that also named the language is kept beside it.
            bool own = false;
            // Empty lines still count in i, so a language line below a blank first line is kept as
            // a comment and sets no language.
            if (i == 0 && ReadLanguageLine(line, m_language, own) && own)
                continue;
            m_keptLines.emplace_back(line);
            continue;
        }
        std::u16string text;
        bool added = false;
        if (DecodeUtf8(line, text)) {
            // Splits at the first TAB: "teh<TAB>athe" gives the word "teh", the action 'a' and the
            // other word "the". A TAB at the very end leaves no action, so that line is kept
            // instead.
            const std::size_t tab = text.find(u'\t');
            if (tab == std::u16string::npos)
                added = Add(text, kActionIgnore);
            else if (tab + 1 < text.size())
                added = Add(std::u16string_view(text).substr(0, tab), text[tab + 1],
                            std::u16string_view(text).substr(tab + 2));
        }
        if (!added)
            m_keptLines.emplace_back(line);
    }
}

std::string TextLexicon::Serialize() const
{
    std::string bytes = "#LID " + std::to_string(m_language) + "\r\n";
    for (const auto& [word, entry] : m_entries) {
        bytes += EncodeUtf8(word);
        bytes += '\t';
        // The cast loses nothing, since Add admits only actions that are ASCII letters.
        bytes += static_cast<char>(entry.action);
        bytes += EncodeUtf8(entry.other);
        bytes += "\r\n";
    }
    for (const std::string& line : m_keptLines) {
        // Raw bytes, not encoded again: text in another code page survives the rewrite unchanged.
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

// IsValidWord has to be tested first, as front() on an empty word is undefined. A refused call
// changes nothing.
bool TextLexicon::Add(std::u16string_view word, char16_t action, std::u16string_view other)
{
    // A line that starts with "#" reads back as a comment: such a word would not stay one.
    if (!IsValidWord(word) || word.front() == u'#' || !IsLexiconAction(action))
        return false;
    // The other word is required or forbidden by the action: 'i' with another word is refused just
    // like 'a' without one.
    if (NeedsOtherWord(action) ? !IsValidWord(other) : !other.empty())
        return false;
    m_entries[std::u16string(word)] = LexiconEntry{action, std::u16string(other)};
    return true;
}

// Matches the exact spelling, case included, and does not look at kept lines.
bool TextLexicon::Remove(std::u16string_view word)
{
    return m_entries.erase(std::u16string(word)) > 0;
}

// The pointer leads into the map. It outlasts additions, though adding the same word changes what
// it shows, and it dangles after Remove of that word or after Parse.
const LexiconEntry* TextLexicon::Find(std::u16string_view word) const
{
    const auto found = m_entries.find(std::u16string(word));
    return found == m_entries.end() ? nullptr : &found->second;
}

} // namespace vexlo::spell
