#pragma once

// The plug-in's settings key in the program's settings store, reached through the host's
// registry calls: a key with a cache of its values, each typed (text or number). Reading a
// value of the other type converts it, so "0" stored as a text reads as the number 0.

#include "sdk/plugin_abi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::spell {

class CRegistry;

class CRegEntry
{
public:
    enum Type : std::uint32_t { kNone = 0, kText = 1, kBinary = 3, kNumber = 4 };

    CRegEntry(CRegistry& owner, std::u16string name);
    virtual ~CRegEntry() = default;

    void SetString(const std::u16string& text);
    void SetNumber(std::uint32_t number);
    // A text as its unsigned number ("0x" hexadecimal, a leading "0" octal); 0 when unset.
    std::uint32_t GetNumber() const;
    // A number as its decimal digits.
    std::u16string GetString() const;

    const std::u16string& Name() const { return m_name; }
    Type GetType() const { return m_type; }

private:
    friend class CRegistry;

    CRegistry& m_owner;
    std::u16string m_name;
    Type m_type = kNone;
    std::uint32_t m_number = 0;
    std::u16string m_text;
};

class CRegistry
{
public:
    static constexpr std::uint32_t kCreate = 1;

    CRegistry() = default;
    virtual ~CRegistry() = default;
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Opens the key through the host's calls (created when missing with kCreate) and reads
    // its values; false, with an empty cache, when the host offers no settings store.
    bool Open(const PluginHostApi* api, const std::u16string& key, std::uint32_t flags);
    void Close();
    bool IsOpen() const { return m_api != nullptr; }
    // Reads every value of the key into the cache again.
    void Refresh();
    // The cached value; a missing one is added empty (it reads 0 and "").
    CRegEntry& GetEntry(const std::u16string& name);

private:
    friend class CRegEntry;

    void Write(const CRegEntry& entry);

    const PluginHostApi* m_api = nullptr;
    std::u16string m_key;
    bool m_loading = false;
    std::vector<std::unique_ptr<CRegEntry>> m_cache;
};

// Whether the host hands over its settings store.
bool HostHasRegistry(const PluginHostApi* api);

} // namespace vexlo::spell
