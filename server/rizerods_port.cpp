/*
 * Routes contact-store calls through one process-wide pointer with an empty fallback object behind
 * it, so callers need no null check. On top of that, the enabled networks are written out as text
 * and kept in a property of the own contact, which is set only when the session is ready and the
 * text differs.
 */
#include "server/rizerods_port.h"

#include "core/session_services.h"
#include "core/settings/protocol_list.h"

namespace vexlo {

namespace {

// Answers as an empty store: programs and tests without the contacts subsystem.
class NoRizerods final : public RizerodsPort
{
public:
    std::string GetMyId() const override { return {}; }
    bool HasRizerod(std::string_view) const override { return false; }
    bool InsertRizerod(const std::string&, Props, bool) override { return false; }
    void StoreNewRizerod(const std::string&, const Props&, bool) override {}
    void MergeRizerodProps(std::string_view, const Props&) override {}
    bool ApplyPropertyRow(const std::string&, const std::string&, const std::string&, bool,
                          bool) override
    {
        return false;
    }
    std::string GetRizerodProperty(std::string_view, std::string_view) const override { return {}; }
    std::string GetMyProperty(std::string_view) const override { return {}; }
    int SetMyProperty(std::string_view, const std::string&) override { return 0; }
    std::string GetDisplayName(std::string_view) const override { return {}; }
    std::string FindRizerodByProperty(std::string_view, std::string_view, bool) const override
    {
        return {};
    }
    bool IsOfflineOn(std::string_view, std::string_view) const override { return false; }
    std::optional<std::string> FindPropertyKey(std::string_view) const override
    {
        return std::nullopt;
    }
    void LoadDictionary(bool) override {}
    void RefreshLists() override {}
    void UpdateOnlineCountCaption() override {}
    int GetPendingAdds() const override { return 0; }
    void SetPendingAdds(int) override {}
    void AddPendingNotify() override {}
    void CountStatusAnswer() override {}
    void DropStatusWait() override {}
};

NoRizerods g_noRizerods;
RizerodsPort* g_rizerods = nullptr; // main thread

} // namespace

void SetRizerodsPort(RizerodsPort* port)
{
    g_rizerods = port;
}

RizerodsPort& GetRizerodsPort()
{
    return g_rizerods ? *g_rizerods : g_noRizerods;
}

bool StoreProtocolAccountsList(const Preferences& settings)
{
    // Must come before the store is touched: a value set too early stays local, and the comparison
    // below would later find it equal and skip the send.
    if (!GetSessionServices().IsSessionReady())
        return false;
    const std::string list = WriteProtocolAccountsList(settings);
    RizerodsPort& store = GetRizerodsPort();
    // An equal list counts as stored, so a repeated call returns true without sending. With the
    // fallback store the property reads empty and setting it gives 0, so a non-empty list returns
    // false.
    return store.GetMyProperty("protocol_accounts") == list ||
           store.SetMyProperty("protocol_accounts", list) != 0;
}

} // namespace vexlo
