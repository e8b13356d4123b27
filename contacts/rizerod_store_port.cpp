/*
 * Adapts the store returned by GetRizerodStore() to the RizerodsPort interface, so callers can
 * work through the abstract port without naming the store. Each method fetches the store again at
 * call time and forwards its arguments, and results come back unchanged except in FindPropertyKey,
 * which reshapes its answer. The adapter has no fields of its own, so whatever state a call reads
 * or changes lives behind GetRizerodStore().
 */
#include "contacts/rizerod_store_port.h"

#include "contacts/rizerod_store.h"

namespace vexlo {

namespace {

// The unnamed namespace keeps this type local, so other code reaches it only as a RizerodsPort&
// from GetRizerodStorePort().
class RizerodStorePort final : public RizerodsPort
{
public:
    std::string GetMyId() const override { return GetRizerodStore().GetMyId(); }
    bool HasRizerod(std::string_view id) const override { return GetRizerodStore().HasRizerod(id); }
    bool InsertRizerod(const std::string& id, Props properties, bool shared) override
    {
        // The by-value parameter belongs to this call, so it can be moved from; a caller that
        // still needs its Props passes an lvalue and keeps the original.
        return GetRizerodStore().InsertRizerod(id, std::move(properties), shared);
    }
    void StoreNewRizerod(const std::string& id, const Props& properties, bool shared) override
    {
        GetRizerodStore().StoreNewRizerod(id, properties, shared);
    }
    void MergeRizerodProps(std::string_view id, const Props& properties) override
    {
        GetRizerodStore().MergeRizerodProps(id, properties);
    }
    bool ApplyPropertyRow(const std::string& id, const std::string& key, const std::string& value,
                          bool shared, bool notify) override
    {
        return GetRizerodStore().ApplyPropertyRow(id, key, value, shared, notify);
    }
    std::string GetRizerodProperty(std::string_view id, std::string_view name) const override
    {
        return GetRizerodStore().GetRizerodProperty(id, name);
    }
    std::string GetMyProperty(std::string_view name) const override
    {
        return GetRizerodStore().GetMyProperty(name);
    }
    int SetMyProperty(std::string_view name, const std::string& value) override
    {
        return GetRizerodStore().SetMyProperty(name, value);
    }
    std::string GetDisplayName(std::string_view id) const override
    {
        return GetRizerodStore().GetDisplayName(id);
    }
    std::string FindRizerodByProperty(std::string_view name, std::string_view value,
                                      bool exact) const override
    {
        return GetRizerodStore().FindRizerodByProperty(name, value, exact);
    }
    bool IsOfflineOn(std::string_view network, std::string_view id) const override
    {
        return GetRizerodStore().IsOfflineOn(network, id);
    }
    std::optional<std::string> FindPropertyKey(std::string_view name) const override
    {
        Property field;
        // A false result returns before field is read, so a miss gives nullopt, while a match with
        // an empty key still gives an optional holding "".
        if (!GetRizerodStore().FindPropertyByName(&field, name))
            return std::nullopt;
        // A member of a local is not moved implicitly on return, so without std::move the key
        // would be copied.
        return std::move(field.key);
    }
    void LoadDictionary(bool continueLoading) override
    {
        GetRizerodStore().LoadDictionary(continueLoading);
    }
    void RefreshLists() override { GetRizerodStore().RefreshLists(); }
    void UpdateOnlineCountCaption() override { GetRizerodStore().UpdateOnlineCountCaption(); }
    int GetPendingAdds() const override { return GetRizerodStore().GetPendingAdds(); }
    void SetPendingAdds(int count) override { GetRizerodStore().SetPendingAdds(count); }
    void AddPendingNotify() override { GetRizerodStore().AddPendingNotify(); }
    void CountStatusAnswer() override { GetRizerodStore().CountStatusAnswer(); }
    void DropStatusWait() override { GetRizerodStore().DropStatusWait(); }
};

} // namespace

RizerodsPort& GetRizerodStorePort()
{
    // Built on the first call, with initialization that is thread-safe under C++11 rules; later
    // calls return the same object, so callers must not delete it.
    static RizerodStorePort port;
    return port;
}

} // namespace vexlo
