#pragma once

// A map from a text id to a counted record, the container of the visitors, callback-request
// and login-profile stores. The map holds one reference to every record in it; a record that
// leaves the map lives on while any other holder still references it.
//
// The map has no lock of its own: the stores that share theirs across threads guard it.
// Keys compare exactly; iteration runs in key order.

#include "core/resource.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

namespace vexlo {

template <class T, int BlockSize = 10> class ResourceMap final
{
    static_assert(std::is_base_of_v<Resource, T>, "records of a ResourceMap derive from Resource");

public:
    using Entries = std::map<std::string, T*, std::less<>>;
    using const_iterator = typename Entries::const_iterator;

    ResourceMap() = default;
    ~ResourceMap() { RemoveAll(); }
    ResourceMap(const ResourceMap&) = delete;
    ResourceMap& operator=(const ResourceMap&) = delete;

    // Stores the record under the key and takes a reference to it; false (nothing stored)
    // for no record. A record already under the key is released, so replacing never leaks.
    bool SetAt(T* record, const std::string& key)
    {
        if (!record)
            return false;
        record->AddRef();
        auto [it, inserted] = m_entries.try_emplace(key, record);
        if (!inserted) {
            T* previous = it->second;
            it->second = record;
            previous->Release();
        }
        return true;
    }

    // Makes `ref` hold the record under the key (or nothing, giving up what it held);
    // returns whether the key was found.
    bool Lookup(std::string_view key, ResourceRef<T>& ref) const
    {
        auto it = m_entries.find(key);
        ref.Reset(it != m_entries.end() ? it->second : nullptr);
        return it != m_entries.end();
    }

    // Removes the key and gives up the map's reference; returns whether a key was removed.
    bool Remove(std::string_view key)
    {
        // The lookup's own reference keeps the record alive until the key is gone, so a
        // record whose destructor reaches back into its store never finds itself half
        // removed.
        ResourceRef<T> held;
        if (!Lookup(key, held))
            return false;
        auto it = m_entries.find(key);
        T* record = it->second;
        m_entries.erase(it);
        record->Release();
        return true;
    }

    // Removes every key as Remove does.
    void RemoveAll()
    {
        while (!m_entries.empty())
            Remove(std::string(m_entries.begin()->first));
    }

    std::size_t GetCount() const { return m_entries.size(); }
    bool IsEmpty() const { return m_entries.empty(); }

    // Borrowed pointers: valid while the map (or another holder) keeps the record.
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

private:
    Entries m_entries;
};

} // namespace vexlo
