#pragma once

// The user lexicons: text files of one entry a line, "word<TAB><action><other word>", with
// an optional first line "#LID <language>". Read and written as UTF-8 (any line end), so
// every language keeps its letters. Entries stay sorted by word; a word added again
// replaces its entry. Lines the lexicon cannot read (a hand-edited file's comments, or
// words an editor saved in an 8-bit code page) are kept as they are and written back.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::spell {

// What a lexicon entry tells about its word.
inline constexpr char16_t kActionIgnore = u'i';      // spelt correctly
inline constexpr char16_t kActionExclude = u'e';     // always reported as misspelt
inline constexpr char16_t kActionAutoChange = u'a';  // replaced by the other word at once
inline constexpr char16_t kActionConditional = u'c'; // the other word is offered
inline constexpr char16_t kActionAutoChangeCase = u'A';
inline constexpr char16_t kActionConditionalCase = u'C';

bool IsLexiconAction(char16_t action);

// The language values of the lexicons ("am", "br", "pl" as two bytes; 0x7878 for none).
inline constexpr std::uint32_t kLanguageAmerican = 0x616D;
inline constexpr std::uint32_t kLanguageBritish = 0x6272;
inline constexpr std::uint32_t kLanguagePolish = 0x706C;
inline constexpr std::uint32_t kLanguageNone = 0x7878;

// A language value from a first line's number: Windows language ids of the supported
// languages become their values, any other number is taken as a value itself.
std::uint32_t LanguageFromNumber(std::uint32_t number);

struct LexiconEntry
{
    char16_t action = kActionIgnore;
    std::u16string other;
};

class TextLexicon
{
public:
    // The file's contents: entries of well-formed lines; lines of another shape (an unknown
    // action, an action that needs another word without one, text that is not UTF-8, a
    // comment) are no entries but are kept. The language of a "#" first line, else
    // kLanguageNone.
    void Parse(std::string_view bytes);
    // The file as it is written: the "#LID" line, the entries, then the kept lines as they
    // were read, CR LF after each.
    std::string Serialize() const;

    // Adds or replaces an entry; false for an empty word, one with a line break, a TAB or a
    // NUL, one that starts with "#" (a comment when read back), or an unknown action.
    bool Add(std::u16string_view word, char16_t action, std::u16string_view other = {});
    bool Remove(std::u16string_view word);
    const LexiconEntry* Find(std::u16string_view word) const;

    const std::map<std::u16string, LexiconEntry>& Entries() const { return m_entries; }
    std::uint32_t Language() const { return m_language; }
    void SetLanguage(std::uint32_t language) { m_language = language; }

private:
    std::map<std::u16string, LexiconEntry> m_entries;
    // The operator's own lines the lexicon does not understand: a rewrite must not lose them.
    std::vector<std::string> m_keptLines;
    std::uint32_t m_language = kLanguageNone;
};

// Whether a file's bytes can be read as a lexicon. A list an editor saved as "Unicode"
// (UTF-16 or UTF-32, with or without a byte order mark) or a binary file holds NUL bytes:
// read as UTF-8 lines none of its words would count, and a rewrite would break the rest
// of it, so such a file is taken as one that cannot be read and is left as it is.
bool IsLexiconText(std::string_view bytes);

// UTF-8 <-> UTF-16; false (and nothing) for bytes that are not UTF-8.
bool DecodeUtf8(std::string_view bytes, std::u16string& text);
std::string EncodeUtf8(std::u16string_view text);

} // namespace vexlo::spell
