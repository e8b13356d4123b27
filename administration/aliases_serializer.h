#pragma once

// "alias.xml", the account's URL aliases. In store mode (the instance the main window
// keeps) a read fills the process's alias store and the visitors' aliases are computed
// again; in dialog mode a read fills the alias manager's rows, and every write (save,
// publication, export) also replaces the store with the manager's rows.
//
// Format: under "root", one "alias" element per alias with "name", "invite" ("1"/"0") and,
// with an invitation, "text", "time" (total minutes, a colon, seconds: "75:30") and "view"
// (when known); one "url" child per address, its text escaped for the server's fields.
// Main thread.

#include "core/xml_serializer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo {

// One alias as the manager holds it; -1 for a time or page count not given.
struct AliasRow
{
    std::string name;
    bool invite = false;
    std::int64_t time = -1;
    std::int32_t view = -1;
    std::string message;
    std::vector<std::string> addresses;
};

// What the alias manager offers its document.
class AliasesOwner
{
public:
    virtual ~AliasesOwner() = default;
    virtual void RemoveAllRows() = 0;
    // Nothing for an empty name; an alias of a name listed already only gains the
    // addresses.
    virtual void AddAliasRow(const AliasRow& row) = 0;
    virtual std::vector<AliasRow> GetAliasRows() const = 0;
    // After every read: focuses the alias the opener named, adds the page it handed over.
    virtual void SelectAlias() = 0;
};

class AliasesSerializer final : public XMLSerializer
{
public:
    // Aliases nested deeper than this are skipped (and logged).
    static constexpr int kMaxDepth = kXmlTreeMaxDepth;

    // Store mode.
    AliasesSerializer();
    // Dialog mode, for the manager.
    explicit AliasesSerializer(AliasesOwner* owner);

    bool IsStoreMode() const { return m_owner == nullptr; }

    // "time" as written: total minutes, a colon, two digits of seconds; and as read: a
    // number without a colon is minutes.
    static std::string FormatTime(std::int64_t seconds);
    static std::int64_t ParseTime(const std::string& text);

protected:
    void ReadItems(pugi::xml_node root) override;
    void WriteItems(pugi::xml_node root) override;
    bool IsItemElement(const pugi::xml_node& element) const override;

private:
    void ReadAlias(pugi::xml_node element, int depth);
    void WriteAlias(pugi::xml_node root, const AliasRow& row);

    AliasesOwner* m_owner = nullptr;
    int m_skipped = 0;
};

} // namespace vexlo
