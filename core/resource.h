#pragma once

// The reference-counted base of the records that stores keep in a ResourceMap (visitors,
// callback requests, login profiles), and the counted reference that holders keep.

#include <atomic>
#include <cstdint>
#include <utility>

namespace vexlo {

// A record whose holders count themselves. The count starts at 0 and changes only
// atomically, so references may be taken and given up on any thread; the holder that
// brings it back to 0 deletes the record.
class Resource
{
public:
    Resource() = default;
    virtual ~Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    void AddRef() noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Gives up one reference; deletes the record when it was the last.
    void Release() noexcept
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    std::int32_t GetRefCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int32_t> m_refCount{0};
};

// A counted reference: holds one reference to a record (or none) for as long as it lives.
template <class T> class ResourceRef final
{
public:
    ResourceRef() noexcept = default;
    // Takes a reference of its own (the caller's pointer stays as counted as it was).
    explicit ResourceRef(T* record) noexcept : m_record(record)
    {
        if (m_record)
            m_record->AddRef();
    }
    ResourceRef(const ResourceRef& other) noexcept : ResourceRef(other.m_record) {}
    ResourceRef(ResourceRef&& other) noexcept : m_record(std::exchange(other.m_record, nullptr)) {}
    ~ResourceRef() { Reset(); }

    ResourceRef& operator=(const ResourceRef& other) noexcept
    {
        Reset(other.m_record);
        return *this;
    }
    ResourceRef& operator=(ResourceRef&& other) noexcept
    {
        if (this != &other) {
            T* taken = std::exchange(other.m_record, nullptr);
            Reset();
            m_record = taken;
        }
        return *this;
    }

    // Holds `record` instead (referenced first, so re-assigning the same record is safe)
    // and gives up the previous one.
    void Reset(T* record = nullptr) noexcept
    {
        if (record)
            record->AddRef();
        T* previous = std::exchange(m_record, record);
        if (previous)
            previous->Release();
    }

    T* Get() const noexcept { return m_record; }
    T* operator->() const noexcept { return m_record; }
    T& operator*() const noexcept { return *m_record; }
    explicit operator bool() const noexcept { return m_record != nullptr; }

private:
    T* m_record = nullptr;
};

} // namespace vexlo
