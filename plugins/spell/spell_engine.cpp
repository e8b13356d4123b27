#include "plugins/spell/spell_engine.h"

#include <QChar>
#include <QLockFile>
#include <QString>

#include <hunspell/hunspell.hxx>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace vexlo::spell {

namespace {

constexpr const char* kSystemDictionaries = "/usr/share/hunspell/";

bool EndsWith(const std::string& text, std::string_view tail)
{
    if (text.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char a = text[text.size() - tail.size() + i];
        const char b = tail[i];
        if (QChar::toLower(static_cast<char32_t>(static_cast<unsigned char>(a))) !=
            QChar::toLower(static_cast<char32_t>(static_cast<unsigned char>(b))))
            return false;
    }
    return true;
}

bool IsFile(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The code point at a position and how many units it takes; a lone surrogate reads as
// U+FFFD, which is no letter.
char32_t CodePointAt(std::u16string_view text, std::size_t at, std::size_t& units)
{
    const char16_t c = text[at];
    units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF) {
        units = 2;
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    }
    if (c >= 0xD800 && c <= 0xDFFF)
        return 0xFFFD;
    return c;
}

bool IsWordCodePoint(char32_t code)
{
    if (QChar::isLetterOrNumber(code))
        return true;
    const QChar::Category category = QChar::category(code);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

bool IsWordAt(std::u16string_view text, std::size_t at)
{
    std::size_t units = 0;
    return at < text.size() && IsWordCodePoint(CodePointAt(text, at, units));
}

bool IsWordAfter(std::u16string_view text, std::size_t at)
{
    return at > 0 && at <= text.size() &&
           (IsWordAt(text, at - 1) || (at >= 2 && text[at - 1] >= 0xDC00 &&
                                       text[at - 1] <= 0xDFFF && IsWordAt(text, at - 2)));
}

// A soft hyphen: where a line may break, invisible otherwise, so no end of a word.
constexpr char16_t kSoftHyphen = u'\u00AD';

// Joiners inside a word: apostrophes, the dot of a domain name and soft hyphens.
bool IsJoiner(char16_t c)
{
    return c == u'\'' || c == u'\u2019' || c == u'.' || c == kSoftHyphen;
}

// The word as it reads: a text pasted from a web page may hold soft hyphens.
std::u16string WithoutSoftHyphens(std::u16string_view word)
{
    std::u16string plain(word);
    std::erase(plain, kSoftHyphen);
    return plain;
}

// The end of the word that starts at `start`.
std::size_t WordEnd(std::u16string_view text, std::size_t start)
{
    std::size_t at = start;
    while (at < text.size()) {
        std::size_t units = 0;
        if (IsWordCodePoint(CodePointAt(text, at, units))) {
            at += units;
            continue;
        }
        if (IsJoiner(text[at]) && at > start) {
            // A text from a web page may hold soft hyphens in a row (one from its markup, one
            // from its hyphenation), and none of them ends the word.
            std::size_t after = at + 1;
            while (after < text.size() && text[after] == kSoftHyphen)
                ++after;
            if (IsWordAt(text, after)) {
                at = after;
                continue;
            }
        }
        break;
    }
    return at;
}

// The next word at or after `from`: [start, end), or start == text.size().
std::pair<std::size_t, std::size_t> NextWord(std::u16string_view text, std::size_t from)
{
    std::size_t at = from;
    // A cursor inside a word starts at that word's end.
    while (at < text.size() && !IsWordAt(text, at))
        ++at;
    if (at >= text.size())
        return {text.size(), text.size()};
    return {at, WordEnd(text, at)};
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\u00A0';
}

// A hyphen between two words makes them one compound ("well-known").
bool IsHyphenBetween(std::u16string_view text, std::size_t at)
{
    return at < text.size() &&
           (text[at] == u'-' || text[at] == u'\u2010' || text[at] == u'\u2011') &&
           IsWordAfter(text, at) && IsWordAt(text, at + 1);
}

// The word just before `start` when only blanks lie between; empty otherwise, and empty for
// the last part of a compound, which is no word of its own to be repeated.
std::u16string_view PreviousWord(std::u16string_view text, std::size_t start)
{
    std::size_t at = start;
    while (at > 0 && IsBlank(text[at - 1]))
        --at;
    if (at == start || !IsWordAfter(text, at))
        return {};
    const std::size_t end = at;
    std::size_t begin = at;
    while (begin > 0) {
        if (IsWordAfter(text, begin)) {
            --begin;
            continue;
        }
        // The joiners WordEnd takes inside a word: soft hyphens in a row, after one other
        // joiner or none.
        std::size_t joiners = begin;
        while (joiners > 0 && text[joiners - 1] == kSoftHyphen)
            --joiners;
        if (joiners < begin && IsWordAfter(text, joiners)) {
            begin = joiners;
            continue;
        }
        if (joiners > 0 && IsJoiner(text[joiners - 1]) && IsWordAfter(text, joiners - 1)) {
            begin = joiners - 1;
            continue;
        }
        break;
    }
    if (begin > 0 && IsHyphenBetween(text, begin - 1))
        return {};
    return text.substr(begin, end - begin);
}

bool IsSentenceStart(std::u16string_view text, std::size_t start)
{
    std::size_t at = start;
    while (at > 0 && (IsBlank(text[at - 1]) || text[at - 1] == u'\n' || text[at - 1] == u'\r'))
        --at;
    return at == 0 || text[at - 1] == u'.' || text[at - 1] == u'!' || text[at - 1] == u'?';
}

QString ToQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

std::u16string Lower(std::u16string_view text)
{
    return FromQString(ToQString(text).toLower());
}

// The word with its accents composed onto their letters, as the dictionaries write words;
// empty when it already is so.
std::u16string ComposedOrEmpty(std::u16string_view word)
{
    const QString text = ToQString(word);
    const QString composed = text.normalized(QString::NormalizationForm_C);
    return composed == text ? std::u16string() : FromQString(composed);
}

std::u16string Capitalized(std::u16string_view text)
{
    QString result = ToQString(text);
    if (!result.isEmpty())
        result[0] = result[0].toUpper();
    return FromQString(result);
}

bool StartsUpper(std::u16string_view text)
{
    return !text.empty() && QChar::isUpper(static_cast<char32_t>(text[0]));
}

// Converts between UTF-8 and a dictionary's encoding; false when a character has no form
// there.
bool Convert(const std::string& from, const std::string& to, const std::string& in,
             std::string& out)
{
    out.clear();
    if (from == to) {
        out = in;
        return true;
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string buffer(in.size() * 4 + 16, '\0');
    char* source = const_cast<char*>(in.data());
    std::size_t sourceLeft = in.size();
    char* target = buffer.data();
    std::size_t targetLeft = buffer.size();
    const std::size_t result = iconv(cd, &source, &sourceLeft, &target, &targetLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1) || sourceLeft != 0)
        return false;
    out.assign(buffer.data(), buffer.size() - targetLeft);
    return true;
}

// Damerau's distance (adjacent swaps count once) between two short words.
int SlipDistance(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (std::size_t i = 0; i <= n; ++i)
        d[i][0] = static_cast<int>(i);
    for (std::size_t j = 0; j <= m; ++j)
        d[0][j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

int Score(std::u16string_view word, std::u16string_view suggestion)
{
    const std::u16string a = Lower(word);
    const std::u16string b = Lower(suggestion);
    const int distance = SlipDistance(a, b);
    if (distance == 0)
        return 95; // only the case differs
    return std::max(0, 100 - 15 * distance);
}

} // namespace

struct SpellEngine::Lexicon
{
    // A main dictionary is built with its first use: hunspell takes tens of milliseconds to
    // read one, and the plug-in is loaded at every start of the program.
    std::string base;                             // a main dictionary's files less ".aff", or
    mutable std::unique_ptr<Hunspell> dictionary; // (built from them when first used)
    mutable std::string encoding;                 // (its encoding, as iconv names it)
    TextLexicon text;                             // a text lexicon
    std::string path;                             // its file; empty in memory or for a dictionary

    bool IsDictionary() const { return !base.empty(); }
    Hunspell* Dictionary() const
    {
        if (!dictionary && !base.empty()) {
            dictionary =
                std::make_unique<Hunspell>((base + ".aff").c_str(), (base + ".dic").c_str());
            encoding = dictionary->get_dict_encoding();
            if (encoding.empty())
                encoding = "ISO8859-1";
        }
        return dictionary.get();
    }
};

bool IsPresent(const std::string& path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool ReadFileBytes(const std::string& path, std::string& bytes)
{
    // A pipe or a device named as a word list would keep the reader waiting for ever.
    if (!IsFile(path))
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // A word list is far below this; anything larger (a wrong file linked in, a device) is
    // not read whole into memory but taken as a file that cannot be read, so it is left as
    // it is.
    std::string contents(kMaxWordFileBytes + 1, '\0');
    file.read(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (file.bad() || static_cast<std::size_t>(file.gcount()) > kMaxWordFileBytes)
        return false;
    contents.resize(static_cast<std::size_t>(file.gcount()));
    bytes = std::move(contents);
    return true;
}

namespace {

// The file a write of `link` goes to: a link's target; empty when a link leads nowhere.
std::string WrittenPath(const std::string& link)
{
    // A dictionary linked to a file elsewhere (a shared folder) is written there: putting a
    // file in the link's place would part it from the share.
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link, error)))
        return link;
    const std::filesystem::path target = std::filesystem::canonical(link, error);
    return error ? std::string() : target.string();
}

std::function<void()>& LexiconWriteObserver()
{
    static std::function<void()> observer;
    return observer;
}

} // namespace

WordFileLock::WordFileLock(const std::string& path)
{
    // Instances that reach one list through different links lock the same file.
    std::string written = WrittenPath(path);
    // A link that leads nowhere is not written through; its own name is locked.
    if (written.empty())
        written = path;
    m_lock = std::make_unique<QLockFile>(QString::fromStdString(written + ".lock"));
    m_held = m_lock->tryLock(kWordFileLockTimeoutMs);
}

WordFileLock::~WordFileLock() = default;

void SetLexiconWriteObserver(std::function<void()> observer)
{
    LexiconWriteObserver() = std::move(observer);
}

bool WriteFileBytes(const std::string& link, const std::string& bytes)
{
    const std::string path = WrittenPath(link);
    if (path.empty())
        return false;
    const std::string temporary = path + ".new";
    const int descriptor =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    // On disk before the rename: otherwise a power loss can leave the list's name on a file
    // whose words were never written, and the operator's own words are gone.
    const bool whole = written == bytes.size() && ::fsync(descriptor) == 0;
    if (::close(descriptor) != 0 || !whole) {
        std::remove(temporary.c_str());
        return false;
    }
    // The new file takes the old one's permissions: a list the operator kept private, or
    // opened to the group that shares it, stays so.
    if (struct stat old = {}; ::stat(path.c_str(), &old) == 0)
        ::chmod(temporary.c_str(), old.st_mode & 07777);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    // The rename itself lives in the folder.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int directory =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

bool ResolveDescriptor(const std::string& path, std::string& base)
{
    std::string bytes;
    if (!IsFile(path) || !ReadFileBytes(path, bytes))
        return false;
    // The dictionary's name is the descriptor's first line that is not a comment.
    std::istringstream lines(bytes);
    std::string name;
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && line.front() != '#') {
            name = line;
            break;
        }
    }
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    base = name.front() == '/' ? name : kSystemDictionaries + name;
    return IsFile(base + ".aff") && IsFile(base + ".dic");
}

SpellEngine::SpellEngine() = default;
SpellEngine::~SpellEngine() = default;

void SpellEngine::SetOption(std::uint32_t bit, bool on)
{
    if (on)
        m_options |= bit;
    else
        m_options &= ~bit;
}

int SpellEngine::OpenLexicon(const std::string& path)
{
    std::string bytes;
    if (!IsFile(path) || !ReadFileBytes(path, bytes))
        return -2;
    auto lexicon = std::make_unique<Lexicon>();
    if (EndsWith(path, ".clx")) {
        std::string base;
        if (!ResolveDescriptor(path, base))
            return -3;
        lexicon->base = base;
    } else if (EndsWith(path, ".tlx")) {
        if (!IsLexiconText(bytes))
            return -2;
        lexicon->text.Parse(bytes);
        lexicon->path = path;
    } else {
        return -4;
    }
    const int id = m_nextId++;
    m_lexicons[id] = std::move(lexicon);
    return id;
}

int SpellEngine::CreateLexicon(const std::string& path, std::uint32_t language)
{
    if (!path.empty() && IsFile(path))
        return OpenLexicon(path);
    // Another instance may make the same list now and add its first word: its file is opened,
    // not written over with an empty one.
    std::optional<WordFileLock> lock;
    if (!path.empty()) {
        lock.emplace(path);
        if (!lock->IsHeld())
            return -2;
        if (IsFile(path))
            return OpenLexicon(path);
    }
    // Something else under the name (a link whose target is gone) is not replaced.
    if (!path.empty() && IsPresent(path))
        return -2;
    auto lexicon = std::make_unique<Lexicon>();
    lexicon->text.SetLanguage(language);
    lexicon->path = path;
    if (!path.empty() && !WriteFileBytes(path, lexicon->text.Serialize()))
        return -2;
    const int id = m_nextId++;
    m_lexicons[id] = std::move(lexicon);
    return id;
}

bool SpellEngine::HasDictionary() const
{
    return std::any_of(m_lexicons.begin(), m_lexicons.end(),
                       [](const auto& lexicon) { return lexicon.second->IsDictionary(); });
}

void SpellEngine::CloseLexicon(int id)
{
    m_lexicons.erase(id);
}

bool SpellEngine::AddToLexicon(int id, std::u16string_view word, char16_t action,
                               std::u16string_view other)
{
    // Looked up as it reads, the word is kept so.
    if (word.find(kSoftHyphen) != std::u16string_view::npos)
        return AddToLexicon(id, WithoutSoftHyphens(word), action, other);
    const auto found = m_lexicons.find(id);
    if (found == m_lexicons.end() || found->second->IsDictionary())
        return false;
    Lexicon& lexicon = *found->second;
    std::optional<WordFileLock> lock;
    if (!lexicon.path.empty()) {
        lock.emplace(lexicon.path);
        if (!lock->IsHeld())
            return false;
    }
    // Another instance of the program may have changed the file since this one read it (a
    // word of its own added): the word goes into the file as it is now, so that theirs stay.
    if (std::string bytes;
        !lexicon.path.empty() && IsFile(lexicon.path) && ReadFileBytes(lexicon.path, bytes)) {
        // Saved as "Unicode" since it was read: a rewrite as UTF-8 lines would break it.
        if (!IsLexiconText(bytes))
            return false;
        TextLexicon current;
        current.Parse(bytes);
        lexicon.text = std::move(current);
    } else if (!lexicon.path.empty() && IsPresent(lexicon.path)) {
        // There but unreadable now: writing this copy over it would drop what was added since.
        return false;
    }
    const LexiconEntry* kept = lexicon.text.Find(word);
    const std::optional<LexiconEntry> previous =
        kept ? std::optional<LexiconEntry>(*kept) : std::nullopt;
    if (!lexicon.text.Add(word, action, other))
        return false;
    // A copy: the observer may remove itself.
    if (const std::function<void()> observer = LexiconWriteObserver(); observer && lock)
        observer();
    if (lexicon.path.empty() || WriteFileBytes(lexicon.path, lexicon.text.Serialize()))
        return true;
    // A word the file did not take would be gone at the next start while it looks taken:
    // the lexicon stays as its file is.
    if (previous)
        lexicon.text.Add(word, previous->action, previous->other);
    else
        lexicon.text.Remove(word);
    return false;
}

bool SpellEngine::IsSkipped(std::u16string_view word) const
{
    bool digit = false;
    bool letter = false;
    bool dot = false;
    int upper = 0;
    int lower = 0;
    for (std::size_t at = 0; at < word.size();) {
        std::size_t units = 0;
        const char32_t code = CodePointAt(word, at, units);
        at += units;
        if (code == u'.')
            dot = true;
        if (QChar::isDigit(code))
            digit = true;
        if (QChar::isLetter(code)) {
            letter = true;
            if (QChar::isUpper(code))
                ++upper;
            else if (QChar::isLower(code))
                ++lower;
        }
    }
    if (!letter)
        return true; // a number
    if (digit && GetOption(kIgnoreMixedDigits))
        return true;
    if (dot && GetOption(kIgnoreDomainNames))
        return true;
    if (upper > 1 && lower == 0)
        return GetOption(kIgnoreAllCapsWords);
    if (StartsUpper(word) && GetOption(kIgnoreCappedWords))
        return true;
    const bool laterUpper = upper > (StartsUpper(word) ? 1 : 0);
    return laterUpper && lower > 0 && GetOption(kIgnoreMixedCase);
}

std::uint16_t SpellEngine::CheckWord(std::u16string_view word, std::u16string& replacement) const
{
    if (word.find(kSoftHyphen) != std::u16string_view::npos)
        return CheckWord(WithoutSoftHyphens(word), replacement);
    // A letter and its combining accent (as some keyboards and pasted texts have it) is the
    // same word as the accented letter. A word the operator listed as it was typed, with its
    // combining accents, is still found as listed.
    if (const std::u16string composed = ComposedOrEmpty(word); !composed.empty()) {
        const std::uint16_t code = CheckWord(composed, replacement);
        if (code != kMisspelledWord)
            return code;
        replacement.clear();
    }
    const bool caseSensitive = GetOption(kCaseSensitive);
    const std::u16string lower = Lower(word);
    // Lexicons opened later speak first: the operator's own words over the shipped lists.
    bool haveDictionary = false;
    for (auto it = m_lexicons.rbegin(); it != m_lexicons.rend(); ++it) {
        const Lexicon& lexicon = *it->second;
        if (lexicon.IsDictionary()) {
            haveDictionary = true;
            continue;
        }
        const LexiconEntry* entry = lexicon.text.Find(word);
        bool folded = false;
        if (!entry && lower != word) {
            // "Teh" at the start of a sentence is the listed "teh"; a word listed with its
            // capitals needs them when the case counts.
            entry = lexicon.text.Find(lower);
            folded = entry != nullptr;
            if (entry && caseSensitive && entry->action == kActionIgnore && !StartsUpper(word))
                entry = nullptr;
        }
        if (!entry)
            continue;
        switch (entry->action) {
        case kActionIgnore:
            return 0;
        case kActionExclude:
            return kMisspelledWord;
        case kActionAutoChange:
        case kActionAutoChangeCase:
            replacement = folded && StartsUpper(word) ? Capitalized(entry->other) : entry->other;
            return kAutoChangeWord;
        default:
            replacement = folded && StartsUpper(word) ? Capitalized(entry->other) : entry->other;
            return kConditionalChangeWord;
        }
    }
    if (!haveDictionary)
        return 0;
    if (word.size() > kLongestWord)
        return kMisspelledWord;
    // hunspell knows the typographic apostrophe as the plain one.
    std::u16string plain(word);
    std::replace(plain.begin(), plain.end(), u'\u2019', u'\'');
    const std::string utf8 = EncodeUtf8(plain);
    const std::string lowerUtf8 = EncodeUtf8(Lower(plain));
    for (const auto& [id, lexicon] : m_lexicons) {
        Hunspell* dictionary = lexicon->Dictionary();
        if (!dictionary)
            continue;
        std::string encoded;
        if (Convert("UTF-8", lexicon->encoding, utf8, encoded) && dictionary->spell(encoded))
            return 0;
        if (!caseSensitive && Convert("UTF-8", lexicon->encoding, lowerUtf8, encoded) &&
            dictionary->spell(encoded))
            return 0;
    }
    return kMisspelledWord;
}

CheckResult SpellEngine::Check(std::u16string_view text, std::size_t cursor) const
{
    CheckResult result;
    for (std::size_t at = std::min(cursor, text.size()); at < text.size();) {
        const auto [start, end] = NextWord(text, at);
        if (start >= text.size())
            break;
        at = end;
        const std::u16string_view word = text.substr(start, end - start);
        result.start = start;
        result.end = end;
        // The first part of a compound ("known known-how") repeats no word either.
        if (GetOption(kReportDoubledWords) && !IsHyphenBetween(text, end)) {
            const std::u16string_view previous = PreviousWord(text, start);
            if (!previous.empty() && Lower(previous) == Lower(word)) {
                result.code = kDoubledWord;
                return result;
            }
        }
        if (IsSkipped(word))
            continue;
        std::u16string replacement;
        const std::uint16_t code = CheckWord(word, replacement);
        if (code != 0) {
            result.code = code;
            result.replacement = std::move(replacement);
            return result;
        }
        if (GetOption(kReportUncappedWords) && !StartsUpper(word) && IsSentenceStart(text, start)) {
            result.code = kUncappedWord;
            result.replacement = Capitalized(word);
            return result;
        }
    }
    return CheckResult{};
}

std::vector<Suggestion> SpellEngine::Suggest(std::u16string_view word, int depth,
                                             std::size_t limit) const
{
    std::vector<Suggestion> suggestions;
    if (word.find(kSoftHyphen) != std::u16string_view::npos)
        return Suggest(WithoutSoftHyphens(word), depth, limit);
    if (word.empty() || word.size() > kLongestWord)
        return suggestions;
    // A deeper search weighs more of the dictionary's candidates.
    const std::size_t candidates = depth >= 75 ? 64 : depth <= 30 ? 6 : 16;
    std::u16string plain(word);
    std::replace(plain.begin(), plain.end(), u'\u2019', u'\'');
    const std::string utf8 = EncodeUtf8(plain);
    for (const auto& [id, lexicon] : m_lexicons) {
        Hunspell* dictionary = lexicon->Dictionary();
        if (!dictionary)
            continue;
        std::string encoded;
        if (!Convert("UTF-8", lexicon->encoding, utf8, encoded))
            continue;
        std::size_t taken = 0;
        for (const std::string& found : dictionary->suggest(encoded)) {
            if (taken++ >= candidates)
                break;
            std::string back;
            std::u16string candidate;
            if (!Convert(lexicon->encoding, "UTF-8", found, back) || !DecodeUtf8(back, candidate))
                continue;
            if (!GetOption(kSuggestSplitWords) && candidate.find(u' ') != std::u16string::npos)
                continue;
            const bool known =
                std::any_of(suggestions.begin(), suggestions.end(),
                            [&](const Suggestion& s) { return s.word == candidate; });
            if (!known)
                suggestions.push_back(Suggestion{candidate, Score(word, candidate)});
        }
    }
    std::stable_sort(suggestions.begin(), suggestions.end(),
                     [](const Suggestion& a, const Suggestion& b) { return a.score > b.score; });
    if (suggestions.size() > limit)
        suggestions.resize(limit);
    return suggestions;
}

} // namespace vexlo::spell
