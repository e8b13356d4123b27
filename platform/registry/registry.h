#pragma once

// The program's settings store in place of its registry key under HKEY_CURRENT_USER:
// typed values under key paths, kept in one JSON file that every change writes through
// atomically, so a crash leaves either the old file or the new one, never half of one.
//
// Several processes may use one file (a second instance of the program, a tool): a write
// carries only what this object changed, applied over the file as it is at that moment,
// under a lock file beside it ("<file>.lock"), so no process writes back another's
// settings from a stale copy.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::platform {

namespace detail {
struct RegistryKey;
struct RegistryValue;
struct RegistryChange;
} // namespace detail

enum class ValueType { None, Sz, Dword, Binary };

// Key paths separate their keys with '/' or '\\' ("Settings", "Operators/john@x.com",
// "Software\\Zentravo\\Settings"); empty parts are ignored and the empty path is the root
// key. Key and value names compare case-insensitively (ASCII) and keep the spelling they
// were created with. Text is UTF-8; bad sequences in text or names are stored as U+FFFD.
//
// The whole tree is read once at construction; reads answer from memory, which holds what
// was read plus this object's own changes (never what another process wrote since). Each
// write reads the file again, replays this object's pending changes over it in the order
// they were made, and replaces the file with the result. All members may be called from
// any thread.
class Registry final
{
public:
    // Reads the file. A missing file is an empty registry; a file that cannot be read or is
    // not a registry is renamed to "<file>.corrupt-<YYYYmmdd-HHMMSS>", logged as an error,
    // and the registry starts empty.
    explicit Registry(std::string filePath);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The process-wide registry on DefaultPath(), opened on first use.
    static Registry& Instance();
    // ConfigFolder() + "registry.json".
    static std::string DefaultPath();

    const std::string& FilePath() const { return m_filePath; }
    // Why the file could not be used when it was read (it was kept aside, or could not
    // be); empty when it was read or did not exist.
    // When a newer version of the program wrote the file, says so: the settings were read
    // as far as this version understands them, and no change is written over the file.
    std::string GetLoadProblem() const;
    bool WrittenByNewerVersion() const;

    // A missing value, or a value of another type, reads as the default.
    std::string GetString(std::string_view keyPath, std::string_view name,
                          const std::string& def = {}) const;
    std::uint32_t GetDword(std::string_view keyPath, std::string_view name,
                           std::uint32_t def = 0) const;
    std::vector<std::uint8_t> GetBinary(std::string_view keyPath, std::string_view name,
                                        const std::vector<std::uint8_t>& def = {}) const;
    ValueType GetValueType(std::string_view keyPath, std::string_view name) const;

    // Setting creates the key path as needed and replaces a value of any type. The result
    // is false when the file could not be written: the change stays in memory (and goes
    // to the file with the next successful write), and the failure is logged.
    bool SetString(std::string_view keyPath, std::string_view name, std::string_view value);
    bool SetDword(std::string_view keyPath, std::string_view name, std::uint32_t value);
    bool SetBinary(std::string_view keyPath, std::string_view name,
                   std::span<const std::uint8_t> value);

    // False when there was nothing to delete or the file could not be written.
    bool DeleteValue(std::string_view keyPath, std::string_view name);
    // Deletes the key with all its values and subkeys; the root key cannot be deleted.
    bool DeleteKey(std::string_view keyPath);
    // Creates an empty key (and its parents); true when it exists afterwards and is saved.
    bool CreateKey(std::string_view keyPath);

    bool KeyExists(std::string_view keyPath) const;
    // Names in their stored spelling, sorted case-insensitively; empty for a missing key.
    std::vector<std::string> EnumValueNames(std::string_view keyPath) const;
    std::vector<std::string> EnumSubKeys(std::string_view keyPath) const;

    // A read-only copy of the file as it is now: what other processes wrote since this
    // object read it, with this object's pending changes over it. This object's memory is
    // not changed. When the file cannot be read or is missing, the copy holds what memory
    // holds. The copy never writes.
    std::unique_ptr<const Registry> ReadCurrent() const;

    // Writes pending changes now; true when nothing is left unwritten. Changes that could
    // not be written stay pending, in their order, and go with the next write.
    bool Flush();
    // Whether the last write of the file failed: its changes are still pending, and only
    // this process holds them. A write held back by DeferWrites is no failure.
    bool LastWriteFailed() const;

    // Holds the file writes of every change made while it lives (on any thread) and
    // writes once when the outermost scope ends, so saving many settings costs one write.
    // Scopes nest.
    class DeferWrites final
    {
    public:
        explicit DeferWrites(Registry& registry);
        ~DeferWrites();
        DeferWrites(const DeferWrites&) = delete;
        DeferWrites& operator=(const DeferWrites&) = delete;

    private:
        Registry& m_registry;
    };

private:
    struct SnapshotTag
    {
    };
    Registry(std::string filePath, SnapshotTag);

    using Key = detail::RegistryKey;
    using Value = detail::RegistryValue;
    using Change = detail::RegistryChange;

    void Load();
    void KeepAside(const std::string& reason);
    bool KeepAsideFile(const std::string& reason, std::string& message) const;
    void RemoveStaleTempFiles() const;
    bool Commit();
    bool Save();
    bool WritePending();
    const Key* FindKey(std::string_view keyPath) const;
    const Value* FindValue(std::string_view keyPath, std::string_view name) const;
    bool SetValue(std::string_view keyPath, std::string_view name, Value value);
    bool Record(Change change);

    const std::string m_filePath;
    mutable std::mutex m_mutex; // guards everything below
    std::unique_ptr<Key> m_root;
    int m_deferDepth = 0;
    std::vector<Change> m_pending; // changes made here that the file does not hold yet
    bool m_writeBlocked = false;   // an unreadable file could not be kept aside, or
                                   // the file belongs to a newer version
    bool m_writtenByNewerVersion = false;
    bool m_lastWriteFailed = false;
    std::string m_loadProblem; // written once, while the file is read
};

} // namespace vexlo::platform
