#pragma once

// The spelling engine of the spell plug-in: a session of option bits and lexicons over
// hunspell. Main lexicons are hunspell dictionaries named by small descriptor files (".clx")
// or text lexicons (".tlx", the auto-correction lists); user lexicons are text lexicons,
// kept in their files; a lexicon may also live in memory only (the ignore-all list).
// Text is UTF-16 with the positions of the chat input; each hunspell dictionary is spoken
// to in its own encoding.

#include "plugins/spell/text_lexicon.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Hunspell;
class QLockFile;

namespace vexlo::spell {

// Option bits.
inline constexpr std::uint32_t kIgnoreCappedWords = 0x1;
inline constexpr std::uint32_t kIgnoreMixedCase = 0x2;
inline constexpr std::uint32_t kIgnoreMixedDigits = 0x4;
inline constexpr std::uint32_t kIgnoreAllCapsWords = 0x8;
inline constexpr std::uint32_t kReportUncappedWords = 0x10;
inline constexpr std::uint32_t kReportDoubledWords = 0x100;
inline constexpr std::uint32_t kCaseSensitive = 0x200;
inline constexpr std::uint32_t kSuggestSplitWords = 0x2000;
inline constexpr std::uint32_t kPhoneticSuggestions = 0x4000;
inline constexpr std::uint32_t kTypographicalSuggestions = 0x8000;
inline constexpr std::uint32_t kIgnoreDomainNames = 0x40000;
// What a new session starts with.
inline constexpr std::uint32_t kDefaultOptions = kIgnoreAllCapsWords | kIgnoreMixedDigits |
                                                 kIgnoreDomainNames | kReportDoubledWords |
                                                 kPhoneticSuggestions | kTypographicalSuggestions;

// Check results.
inline constexpr std::uint16_t kMisspelledWord = 0x1;
inline constexpr std::uint16_t kAutoChangeWord = 0x2;
inline constexpr std::uint16_t kConditionalChangeWord = 0x4;
inline constexpr std::uint16_t kUncappedWord = 0x10;
inline constexpr std::uint16_t kEndOfText = 0x40;
inline constexpr std::uint16_t kDoubledWord = 0x80;

// Words longer than this are reported as they are, without asking a dictionary.
inline constexpr std::size_t kLongestWord = 100;

struct CheckResult
{
    std::uint16_t code = kEndOfText;
    std::size_t start = 0; // the reported word: [start, end), never empty
    std::size_t end = 0;
    std::u16string replacement; // for an auto or conditional change
};

struct Suggestion
{
    std::u16string word;
    int score = 0; // 0 to 100; a word one slip away scores 85
};

class SpellEngine
{
public:
    SpellEngine();
    ~SpellEngine();
    SpellEngine(const SpellEngine&) = delete;
    SpellEngine& operator=(const SpellEngine&) = delete;

    // Back to a new session's options.
    void ResetOptions() { m_options = kDefaultOptions; }
    void SetOption(std::uint32_t bit, bool on);
    bool GetOption(std::uint32_t bit) const { return (m_options & bit) != 0; }

    // Opens a lexicon file: a ".clx" descriptor of a hunspell dictionary or a ".tlx" text
    // lexicon. Its id (from 0), or a negative error: -2 a missing or unreadable file (a text
    // lexicon that is no UTF-8 text, such as one saved as UTF-16, included), -3 a
    // descriptor whose dictionary is not installed, -4 an unknown kind of file.
    int OpenLexicon(const std::string& path);
    // A new, empty text lexicon: in its file (created at once; -2 when it cannot be
    // written or something that is no file, such as a broken link, has the name; an
    // existing file is opened instead) or, with an empty path, in memory.
    int CreateLexicon(const std::string& path, std::uint32_t language);
    void CloseLexicon(int id);
    // Adds an entry and writes a file lexicon back; false when the lexicon is not a text
    // lexicon, the entry is not valid or the file could not be written (the lexicon then
    // keeps what its file holds). A file lexicon is read again first: what another instance
    // of the program wrote into it since stays; one that is no lexicon text now is left as it
    // is (false).
    bool AddToLexicon(int id, std::u16string_view word, char16_t action,
                      std::u16string_view other = {});
    bool IsOpen(int id) const { return m_lexicons.count(id) != 0; }
    // Whether a main dictionary is open: without one no word can be found misspelt.
    bool HasDictionary() const;

    // The next word from `cursor` on that is reported, or kEndOfText.
    CheckResult Check(std::u16string_view text, std::size_t cursor) const;
    // Up to `limit` suggestions for a word, best first; `depth` (30, 50, 75) is how far
    // the search goes.
    std::vector<Suggestion> Suggest(std::u16string_view word, int depth,
                                    std::size_t limit = 8) const;

private:
    struct Lexicon;

    // kMisspelledWord, kAutoChangeWord, kConditionalChangeWord or 0 for a word.
    std::uint16_t CheckWord(std::u16string_view word, std::u16string& replacement) const;
    bool IsSkipped(std::u16string_view word) const;

    std::uint32_t m_options = kDefaultOptions;
    std::map<int, std::unique_ptr<Lexicon>> m_lexicons;
    int m_nextId = 0;
};

// The hunspell dictionary a ".clx" descriptor names: the path of its files without ".aff"
// and ".dic"; false when the descriptor cannot be read or its dictionary is not installed.
bool ResolveDescriptor(const std::string& path, std::string& base);

// Whether anything is at the path, a link whose target is gone included: such a name may
// lead to the operator's words (a share not mounted now), so it is never written over with
// a file made from what could be read.
bool IsPresent(const std::string& path);
// Reads a whole file; false when it cannot be read or is larger than any word list.
inline constexpr std::size_t kMaxWordFileBytes = 16u << 20;
bool ReadFileBytes(const std::string& path, std::string& bytes);
// Writes a file through a temporary beside it, so a failure leaves the old one; a link is
// written through to its file (false when it leads nowhere). The old file's permissions stay.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// Another instance of the program (another profile, or a start that overlaps a closing run)
// may add words to the same word list: each reads the list, changes it and writes it whole,
// so one that wrote between another's reading and writing would lose its words, and two
// writing at once share the temporary file. Every change of a word list holds this lock from
// its reading to its writing. It is a lock file beside the list's file ("<file>.lock", a
// link's target's); one that a killed instance left is taken over.
inline constexpr int kWordFileLockTimeoutMs = 2000;
class WordFileLock final
{
public:
    explicit WordFileLock(const std::string& path);
    ~WordFileLock();
    WordFileLock(const WordFileLock&) = delete;
    WordFileLock& operator=(const WordFileLock&) = delete;
    // False when the lock could not be had (held by another instance past the wait, or a
    // folder where no file can be made): the list is then left as it is.
    bool IsHeld() const { return m_held; }

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
};

// Called by SpellEngine::AddToLexicon when it has read a file lexicon anew and is about to
// write it back: there another instance of the program may change the file (tests stand in
// for it). An empty function removes the observer.
void SetLexiconWriteObserver(std::function<void()> observer);

} // namespace vexlo::spell
