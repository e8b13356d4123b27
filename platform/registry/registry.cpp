#include "platform/registry/registry.h"

#include "platform/folders/folders.h"
#include "platform/log/log.h"
#include "platform/text/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <variant>

namespace vexlo::platform {

struct detail::RegistryValue
{
    std::variant<std::string, std::uint32_t, std::vector<std::uint8_t>> data;

    ValueType Type() const
    {
        switch (data.index()) {
        case 0:
            return ValueType::Sz;
        case 1:
            return ValueType::Dword;
        default:
            return ValueType::Binary;
        }
    }
};

// Children are held by their folded (ASCII lower-case) name, which gives the
// case-insensitive lookup and order; each keeps its stored spelling beside it.
struct detail::RegistryKey
{
    struct NamedValue
    {
        std::string name;
        RegistryValue value;
    };

    std::string name;
    std::map<std::string, NamedValue> values;
    std::map<std::string, std::unique_ptr<RegistryKey>> subkeys;
};

// One change made through this object, kept until the file holds it: a write replays the
// pending changes over the file as it is then, so only what this object changed is written.
struct detail::RegistryChange
{
    enum class Kind { Set, DeleteValue, DeleteKey, CreateKey };

    Kind kind = Kind::Set;
    std::vector<std::string> path; // the key's parts, valid UTF-8
    std::string name;              // the value's name (Set, DeleteValue), valid UTF-8
    RegistryValue value;           // Set
};

namespace {

using Json = nlohmann::json;
using Key = detail::RegistryKey;
using Value = detail::RegistryValue;
using Change = detail::RegistryChange;

constexpr int kFileVersion = 1;
// Deeper trees are not something the program writes; the limit keeps a hostile file from
// exhausting the stack.
constexpr int kMaxDepth = 128;

std::string ErrnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

std::string Fold(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::vector<std::string> SplitKeyPath(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (i > start)
                parts.push_back(MakeValidUtf8(path.substr(start, i - start)));
            start = i + 1;
        }
    }
    return parts;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeBase64(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (n > 1)
            group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (n > 2)
            group |= bytes[i + 2];
        out += kBase64Alphabet[(group >> 18) & 0x3F];
        out += kBase64Alphabet[(group >> 12) & 0x3F];
        out += n > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        out += n > 2 ? kBase64Alphabet[group & 0x3F] : '=';
    }
    return out;
}

int Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict: padded groups of four, nothing else; the registry only reads what it wrote or
// what a person typed carefully.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& out)
{
    if (text.size() % 4 != 0)
        return false;
    out.clear();
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (padding == 1 && text[i + 2] == '=')
            return false;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int digit = j >= 4 - padding ? 0 : Base64Digit(text[i + j]);
            if (digit < 0)
                return false;
            group = (group << 6) | static_cast<std::uint32_t>(digit);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(group));
    }
    return true;
}

// The shape, one object per key (the root included, which adds "version"):
//   {"values": {"Language": {"type": "SZ", "data": "1033"}, ...}, "keys": {"Sub": {...}}}
// DWORD data is a number, BINARY data is base64 text. Empty members are left out.

Json ValueToJson(const Value& value)
{
    Json out = Json::object();
    if (const auto* text = std::get_if<std::string>(&value.data)) {
        out["type"] = "SZ";
        out["data"] = *text;
    } else if (const auto* dword = std::get_if<std::uint32_t>(&value.data)) {
        out["type"] = "DWORD";
        out["data"] = *dword;
    } else {
        out["type"] = "BINARY";
        out["data"] = EncodeBase64(std::get<std::vector<std::uint8_t>>(value.data));
    }
    return out;
}

Json KeyToJson(const Key& key)
{
    Json out = Json::object();
    if (!key.values.empty()) {
        Json values = Json::object();
        for (const auto& [folded, named] : key.values)
            values[named.name] = ValueToJson(named.value);
        out["values"] = std::move(values);
    }
    if (!key.subkeys.empty()) {
        Json keys = Json::object();
        for (const auto& [folded, sub] : key.subkeys)
            keys[sub->name] = KeyToJson(*sub);
        out["keys"] = std::move(keys);
    }
    return out;
}

bool ValueFromJson(const Json& in, Value& value, std::string& error)
{
    if (!in.is_object() || !in.contains("type") || !in.contains("data") ||
        !in["type"].is_string()) {
        error = "a value is not {\"type\", \"data\"}";
        return false;
    }
    const std::string type = in["type"].get<std::string>();
    const Json& data = in["data"];
    if (type == "SZ" && data.is_string()) {
        value.data = data.get<std::string>();
        return true;
    }
    if (type == "DWORD" && data.is_number_unsigned() && data.get<std::uint64_t>() <= 0xFFFFFFFFu) {
        value.data = static_cast<std::uint32_t>(data.get<std::uint64_t>());
        return true;
    }
    std::vector<std::uint8_t> bytes;
    if (type == "BINARY" && data.is_string() && DecodeBase64(data.get<std::string>(), bytes)) {
        value.data = std::move(bytes);
        return true;
    }
    error = "a value of type \"" + type + "\" has data that does not fit it";
    return false;
}

// Strict for a file of this version: anything this version would not have written makes the
// file unusable. Lenient for a file of a newer version (`lenient`): what this version cannot
// understand there (a value of a newer type, a member of a newer shape) is passed over, so
// the rest still reads.
bool KeyFromJson(const Json& in, Key& key, int depth, bool lenient, std::string& error)
{
    if (!in.is_object()) {
        error = "a key is not an object";
        return false;
    }
    if (depth > kMaxDepth) {
        error = "keys are nested too deeply";
        return false;
    }
    if (in.contains("values")) {
        const Json& values = in["values"];
        if (!values.is_object()) {
            error = "\"values\" is not an object";
            if (!lenient)
                return false;
        } else {
            for (const auto& [name, item] : values.items()) {
                Key::NamedValue named{name, {}};
                if (!ValueFromJson(item, named.value, error)) {
                    if (!lenient)
                        return false;
                    continue;
                }
                if (!key.values.emplace(Fold(name), std::move(named)).second) {
                    error = "two values named \"" + name + "\" apart from case";
                    if (!lenient)
                        return false;
                }
            }
        }
    }
    if (in.contains("keys")) {
        const Json& keys = in["keys"];
        if (!keys.is_object()) {
            error = "\"keys\" is not an object";
            return lenient;
        }
        for (const auto& [name, item] : keys.items()) {
            if (name.empty() || name.find_first_of("/\\") != std::string::npos) {
                error = "a key name is empty or holds a separator";
                if (!lenient)
                    return false;
                continue;
            }
            auto sub = std::make_unique<Key>();
            sub->name = name;
            if (!KeyFromJson(item, *sub, depth + 1, lenient, error)) {
                if (!lenient)
                    return false;
                continue;
            }
            if (!key.subkeys.emplace(Fold(name), std::move(sub)).second) {
                error = "two keys named \"" + name + "\" apart from case";
                if (!lenient)
                    return false;
            }
        }
    }
    return true;
}

// A settings file's text as a tree; false with the reason when it is not one. A file of a
// newer version (`newerVersion`, its version as written, not empty) reads as far as this version
// understands it; it is not this version's to replace.
bool ParseSettings(const std::string& text, Key& root, std::string& problem,
                   std::string& newerVersion)
{
    newerVersion.clear();
    try {
        // A text stored by another tool in a legacy code page, or a damaged byte, is one
        // bad value, not a reason to set every setting aside: it reads as U+FFFD, as it
        // would have been stored through a Set.
        const Json json = Json::parse(MakeValidUtf8(text), nullptr, false);
        if (json.is_discarded()) {
            problem = "it is not JSON";
            return false;
        }
        // Any number above this version's is a later format's, "2.5" as much as 2: set aside as
        // damage, the file would be lost to the version that wrote it.
        if (json.is_object() && json.contains("version") && json["version"].is_number() &&
            (json["version"].is_number_unsigned()
                 ? json["version"].get<std::uint64_t>() > static_cast<std::uint64_t>(kFileVersion)
                 : json["version"].get<double>() > kFileVersion)) {
            newerVersion = json["version"].dump();
            std::string ignored;
            KeyFromJson(json, root, 0, true, ignored);
            return true;
        }
        if (!json.is_object() || !json.contains("version") || json["version"] != kFileVersion) {
            problem = "it is not a version-1 settings file";
            return false;
        }
        std::string shapeError;
        if (!KeyFromJson(json, root, 0, false, shapeError)) {
            problem = "its shape is wrong: " + shapeError;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        problem = std::string("it could not be read: ") + e.what();
        return false;
    }
}

std::string NewerFileText(const std::string& path, const std::string& version)
{
    return "the settings file " + path +
           " was written by a newer version of the program (file version " + version + ")";
}

Key* WalkTo(Key& root, const std::vector<std::string>& path)
{
    Key* key = &root;
    for (const std::string& part : path) {
        const auto it = key->subkeys.find(Fold(part));
        if (it == key->subkeys.end())
            return nullptr;
        key = it->second.get();
    }
    return key;
}

Key& WalkCreating(Key& root, const std::vector<std::string>& path, bool& created)
{
    Key* key = &root;
    for (const std::string& part : path) {
        auto& slot = key->subkeys[Fold(part)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = part;
            created = true;
        }
        key = slot.get();
    }
    return *key;
}

// Applies one change to a tree; true when the tree changed. The same code runs on this
// object's memory and, at a write, on the file's current tree.
bool ApplyChange(Key& root, const Change& change)
{
    switch (change.kind) {
    case Change::Kind::Set: {
        bool changed = false;
        Key& key = WalkCreating(root, change.path, changed);
        auto [it, inserted] = key.values.try_emplace(Fold(change.name));
        if (inserted)
            it->second.name = change.name;
        else if (it->second.value.data == change.value.data)
            return changed;
        it->second.value = change.value;
        return true;
    }
    case Change::Kind::DeleteValue: {
        Key* key = WalkTo(root, change.path);
        return key && key->values.erase(Fold(change.name)) > 0;
    }
    case Change::Kind::DeleteKey: {
        if (change.path.empty())
            return false;
        const std::vector<std::string> parentPath(change.path.begin(), change.path.end() - 1);
        Key* parent = WalkTo(root, parentPath);
        return parent && parent->subkeys.erase(Fold(change.path.back())) > 0;
    }
    case Change::Kind::CreateKey: {
        bool created = false;
        WalkCreating(root, change.path, created);
        return created;
    }
    }
    return false;
}

std::unique_ptr<Key> CopyKey(const Key& key)
{
    auto copy = std::make_unique<Key>();
    copy->name = key.name;
    copy->values = key.values;
    for (const auto& [folded, sub] : key.subkeys)
        copy->subkeys.emplace(folded, CopyKey(*sub));
    return copy;
}

// Two writers of one file take turns through a lock on "<file>.lock": each reads the file,
// adds its changes and replaces it while the other waits. A holder that never lets go (a
// stopped process) costs a writer kLockWaitMs, then it writes all the same: the rename is
// atomic, so the worst is that the other's concurrent change is not carried.
constexpr int kLockWaitMs = 10000;

class WriteLock final
{
public:
    explicit WriteLock(const std::string& filePath)
    {
        const std::string lockPath = filePath + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Without a lock file there is no folder to write the settings to either: the
        // write itself reports that.
        if (m_fd < 0)
            return;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                Log(LogLevel::Error, "the settings file " + filePath +
                                         " is still locked by another writer after " +
                                         std::to_string(kLockWaitMs) + " ms; writing anyway");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Log(LogLevel::Error, "cannot lock " + lockPath + ": " + ErrnoText(errno));
    }
    ~WriteLock()
    {
        if (m_fd < 0)
            return;
        if (m_locked)
            ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    int m_fd = -1;
    bool m_locked = false;
};

bool ReadWholeFile(const std::string& path, std::string& text, int& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TempPrefix(const std::string& path)
{
    return path + ".tmp-";
}

// Temp files are named "<file>.tmp-<pid>-<n>": unique within and across processes, and the
// pid tells a later run whether the writer died mid-write.
std::string TempPathFor(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    return TempPrefix(path) + std::to_string(::getpid()) + '-' + std::to_string(++counter);
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The new file is complete and on disk before it replaces the old one, and the rename is
// on disk before we report success.
bool WriteFileAtomically(const std::string& path, const std::string& text)
{
    const std::string tempPath = TempPathFor(path);
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        Log(LogLevel::Error, "cannot write the settings file " + path + ": " + ErrnoText(error));
        return false;
    }
    bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        Log(LogLevel::Error, "cannot write the settings file " + path + ": " + ErrnoText(error));
        return false;
    }
    const std::string folder = FolderOf(path);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || ::fsync(dirFd) != 0) {
        error = errno;
        if (dirFd >= 0)
            ::close(dirFd);
        Log(LogLevel::Error, "cannot flush the folder " + folder + ": " + ErrnoText(error));
        return false;
    }
    ::close(dirFd);
    return true;
}

// Renames without ever replacing an existing file.
bool RenameNoReplace(const std::string& from, const std::string& to, int& error)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    if (error != EINVAL && error != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

std::string TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

Registry::Registry(std::string filePath)
    : m_filePath(std::move(filePath)), m_root(std::make_unique<Key>())
{
    std::lock_guard lock(m_mutex);
    Load();
}

Registry::Registry(std::string filePath, SnapshotTag)
    : m_filePath(std::move(filePath)), m_root(std::make_unique<Key>()), m_writeBlocked(true)
{
}

Registry::~Registry() = default;

std::unique_ptr<const Registry> Registry::ReadCurrent() const
{
    std::unique_ptr<Registry> copy(new Registry(m_filePath, SnapshotTag{}));
    std::lock_guard lock(m_mutex);
    std::string text;
    int error = 0;
    std::string problem;
    std::string newerVersion;
    auto current = std::make_unique<Key>();
    if (ReadWholeFile(m_filePath, text, error) &&
        ParseSettings(text, *current, problem, newerVersion)) {
        for (const Change& change : m_pending)
            ApplyChange(*current, change);
    } else {
        // Without a usable file, what this object holds is all there is.
        current = CopyKey(*m_root);
    }
    copy->m_root = std::move(current);
    return copy;
}

Registry& Registry::Instance()
{
    static Registry instance(DefaultPath());
    return instance;
}

std::string Registry::DefaultPath()
{
    return ConfigFolder() + "registry.json";
}

void Registry::Load()
{
    std::string text;
    int error = 0;
    if (!ReadWholeFile(m_filePath, text, error)) {
        // ENOTDIR: a path through a file cannot hold the file either; both mean "none yet".
        if (error != ENOENT && error != ENOTDIR)
            KeepAside("it cannot be read: " + ErrnoText(error));
        RemoveStaleTempFiles();
        return;
    }
    auto root = std::make_unique<Key>();
    std::string problem;
    std::string newerVersion;
    if (ParseSettings(text, *root, problem, newerVersion)) {
        m_root = std::move(root);
        if (!newerVersion.empty()) {
            // Writing it in this version's shape would lose what the newer version keeps
            // there, and that version would no longer read it: the settings are used as
            // read, and changes stay in memory.
            m_writeBlocked = true;
            m_writtenByNewerVersion = true;
            m_loadProblem = NewerFileText(m_filePath, newerVersion) +
                            ": the settings are read from it, and changes are not saved over it";
            Log(LogLevel::Error, m_loadProblem);
        }
    } else {
        KeepAside(problem);
    }
    RemoveStaleTempFiles();
}

// Settings that cannot be read are never thrown away: the file is renamed beside itself
// (never over an earlier one) so a person can recover it, and the program starts afresh.
void Registry::KeepAside(const std::string& reason)
{
    if (KeepAsideFile(reason, m_loadProblem)) {
        m_loadProblem += " and settings start empty: " + reason;
    } else {
        // Writing now would destroy the only copy.
        m_writeBlocked = true;
        m_loadProblem += "; settings start empty and will not be saved";
    }
    Log(LogLevel::Error, m_loadProblem);
}

// Renames the file beside itself; the message says where it went, or why it could not go.
bool Registry::KeepAsideFile(const std::string& reason, std::string& message) const
{
    const std::string base = m_filePath + ".corrupt-" + TimeStamp();
    int error = 0;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string target = attempt == 1 ? base : base + '-' + std::to_string(attempt);
        if (RenameNoReplace(m_filePath, target, error)) {
            message = "the settings file " + m_filePath + " was kept aside as " + target;
            return true;
        }
        if (error != EEXIST)
            break;
    }
    message = "the settings file " + m_filePath + " is unusable (" + reason +
              ") and could not be kept aside (" + ErrnoText(error) + ")";
    return false;
}

std::string Registry::GetLoadProblem() const
{
    return m_loadProblem;
}

bool Registry::WrittenByNewerVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_writtenByNewerVersion;
}

// Temp files of writers that died mid-write: their pid no longer runs.
void Registry::RemoveStaleTempFiles() const
{
    const std::string folder = FolderOf(m_filePath);
    const std::string prefix = TempPrefix(m_filePath.substr(m_filePath.rfind('/') + 1));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        const std::size_t dash = name.find('-', prefix.size());
        const std::string pidText(name.substr(prefix.size(), dash - prefix.size()));
        char* end = nullptr;
        const long pid = std::strtol(pidText.c_str(), &end, 10);
        if (pidText.empty() || *end != '\0' || pid <= 0)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

bool Registry::Commit()
{
    if (m_deferDepth > 0)
        return true;
    return Save();
}

bool Registry::Record(Change change)
{
    if (!ApplyChange(*m_root, change)) {
        // Storing what is stored writes nothing (a write left pending by a failure is
        // tried again).
        return m_pending.empty() || Commit();
    }
    m_pending.push_back(std::move(change));
    return Commit();
}

bool Registry::Save()
{
    m_lastWriteFailed = !WritePending();
    return !m_lastWriteFailed;
}

bool Registry::WritePending()
{
    if (m_pending.empty())
        return true;
    if (m_writeBlocked) {
        Log(LogLevel::Error,
            "settings are not saved: " +
                (m_writtenByNewerVersion
                     ? m_filePath + " was written by a newer version of the program"
                     : m_filePath + " could not be kept aside"));
        return false;
    }
    const WriteLock lock(m_filePath);
    // The file as it is now, with what other processes wrote since we read it.
    std::unique_ptr<Key> current;
    std::string text;
    int error = 0;
    if (ReadWholeFile(m_filePath, text, error)) {
        auto parsed = std::make_unique<Key>();
        std::string problem;
        std::string newerVersion;
        if (ParseSettings(text, *parsed, problem, newerVersion)) {
            if (!newerVersion.empty()) {
                // A newer version took the file over since we read it: it stays as that
                // version wrote it, and our changes stay pending.
                m_writtenByNewerVersion = true;
                Log(LogLevel::Error,
                    "settings are not saved: " + NewerFileText(m_filePath, newerVersion));
                return false;
            }
            current = std::move(parsed);
        } else {
            // Someone left a file that is no settings file: it is kept for a person to look
            // at, and ours takes its place.
            std::string message;
            const bool keptAside = KeepAsideFile(problem, message);
            Log(LogLevel::Error, message + (keptAside ? ": " + problem : std::string()));
            if (!keptAside)
                return false;
        }
    } else if (error != ENOENT && error != ENOTDIR) {
        // Replacing a file we cannot read would lose whatever it holds.
        Log(LogLevel::Error, "cannot read the settings file " + m_filePath +
                                 " before writing it: " + ErrnoText(error));
        return false;
    }
    // The file is this version's again (or gone): a later failure is not the newer version's.
    m_writtenByNewerVersion = false;
    // Without a file, ours is the whole of it.
    bool changed = !current;
    if (current) {
        for (const Change& change : m_pending)
            changed = ApplyChange(*current, change) || changed;
    }
    if (changed) {
        try {
            Json json = KeyToJson(current ? *current : *m_root);
            json["version"] = kFileVersion;
            text = json.dump(2) + '\n';
        } catch (const std::exception& e) {
            Log(LogLevel::Error, std::string("cannot serialise the settings: ") + e.what());
            return false;
        }
        if (!WriteFileAtomically(m_filePath, text))
            return false;
    }
    m_pending.clear();
    return true;
}

const Registry::Key* Registry::FindKey(std::string_view keyPath) const
{
    const Key* key = m_root.get();
    for (const std::string& part : SplitKeyPath(keyPath)) {
        const auto it = key->subkeys.find(Fold(part));
        if (it == key->subkeys.end())
            return nullptr;
        key = it->second.get();
    }
    return key;
}

const Registry::Value* Registry::FindValue(std::string_view keyPath, std::string_view name) const
{
    const Key* key = FindKey(keyPath);
    if (!key)
        return nullptr;
    const auto it = key->values.find(Fold(MakeValidUtf8(name)));
    return it == key->values.end() ? nullptr : &it->second.value;
}

bool Registry::SetValue(std::string_view keyPath, std::string_view name, Value value)
{
    Change change{Change::Kind::Set, SplitKeyPath(keyPath), MakeValidUtf8(name), std::move(value)};
    std::lock_guard lock(m_mutex);
    return Record(std::move(change));
}

std::string Registry::GetString(std::string_view keyPath, std::string_view name,
                                const std::string& def) const
{
    std::lock_guard lock(m_mutex);
    const Value* value = FindValue(keyPath, name);
    const auto* text = value ? std::get_if<std::string>(&value->data) : nullptr;
    return text ? *text : def;
}

std::uint32_t Registry::GetDword(std::string_view keyPath, std::string_view name,
                                 std::uint32_t def) const
{
    std::lock_guard lock(m_mutex);
    const Value* value = FindValue(keyPath, name);
    const auto* dword = value ? std::get_if<std::uint32_t>(&value->data) : nullptr;
    return dword ? *dword : def;
}

std::vector<std::uint8_t> Registry::GetBinary(std::string_view keyPath, std::string_view name,
                                              const std::vector<std::uint8_t>& def) const
{
    std::lock_guard lock(m_mutex);
    const Value* value = FindValue(keyPath, name);
    const auto* bytes = value ? std::get_if<std::vector<std::uint8_t>>(&value->data) : nullptr;
    return bytes ? *bytes : def;
}

ValueType Registry::GetValueType(std::string_view keyPath, std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    const Value* value = FindValue(keyPath, name);
    return value ? value->Type() : ValueType::None;
}

bool Registry::SetString(std::string_view keyPath, std::string_view name, std::string_view value)
{
    return SetValue(keyPath, name, Value{MakeValidUtf8(value)});
}

bool Registry::SetDword(std::string_view keyPath, std::string_view name, std::uint32_t value)
{
    return SetValue(keyPath, name, Value{value});
}

bool Registry::SetBinary(std::string_view keyPath, std::string_view name,
                         std::span<const std::uint8_t> value)
{
    return SetValue(keyPath, name, Value{std::vector<std::uint8_t>(value.begin(), value.end())});
}

bool Registry::DeleteValue(std::string_view keyPath, std::string_view name)
{
    Change change{Change::Kind::DeleteValue, SplitKeyPath(keyPath), MakeValidUtf8(name), {}};
    std::lock_guard lock(m_mutex);
    if (!ApplyChange(*m_root, change))
        return false;
    m_pending.push_back(std::move(change));
    return Commit();
}

bool Registry::DeleteKey(std::string_view keyPath)
{
    Change change{Change::Kind::DeleteKey, SplitKeyPath(keyPath), {}, {}};
    std::lock_guard lock(m_mutex);
    if (!ApplyChange(*m_root, change))
        return false;
    m_pending.push_back(std::move(change));
    return Commit();
}

bool Registry::CreateKey(std::string_view keyPath)
{
    Change change{Change::Kind::CreateKey, SplitKeyPath(keyPath), {}, {}};
    std::lock_guard lock(m_mutex);
    if (!ApplyChange(*m_root, change))
        return true;
    m_pending.push_back(std::move(change));
    return Commit();
}

bool Registry::KeyExists(std::string_view keyPath) const
{
    std::lock_guard lock(m_mutex);
    return FindKey(keyPath) != nullptr;
}

std::vector<std::string> Registry::EnumValueNames(std::string_view keyPath) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    if (const Key* key = FindKey(keyPath)) {
        for (const auto& [folded, named] : key->values)
            names.push_back(named.name);
    }
    return names;
}

std::vector<std::string> Registry::EnumSubKeys(std::string_view keyPath) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    if (const Key* key = FindKey(keyPath)) {
        for (const auto& [folded, sub] : key->subkeys)
            names.push_back(sub->name);
    }
    return names;
}

bool Registry::Flush()
{
    std::lock_guard lock(m_mutex);
    return Save();
}

bool Registry::LastWriteFailed() const
{
    std::lock_guard lock(m_mutex);
    return m_lastWriteFailed;
}

Registry::DeferWrites::DeferWrites(Registry& registry) : m_registry(registry)
{
    std::lock_guard lock(m_registry.m_mutex);
    ++m_registry.m_deferDepth;
}

Registry::DeferWrites::~DeferWrites()
{
    std::lock_guard lock(m_registry.m_mutex);
    if (--m_registry.m_deferDepth == 0)
        m_registry.Save();
}

} // namespace vexlo::platform
