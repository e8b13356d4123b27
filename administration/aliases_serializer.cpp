#include "administration/aliases_serializer.h"

#include "core/line_escape.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "visitors/url_aliases.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace vexlo {

namespace {

bool NameIs(const pugi::xml_node& node, const char* name)
{
    return EqualsIgnoringAsciiCase(node.name(), name);
}

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();

// A number too large for the type is as large as it gets, not none: an edited file's rule
// "after ever so many page views" must not become "at once".
std::int64_t Number(std::string_view text)
{
    std::int64_t value = 0;
    const char* begin = text.data();
    while (begin != text.data() + text.size() && *begin == ' ')
        ++begin;
    const std::errc error = std::from_chars(begin, text.data() + text.size(), value).ec;
    if (error == std::errc::result_out_of_range)
        return *begin == '-' ? kSmallest : kLargest;
    return error == std::errc() ? value : 0;
}

} // namespace

AliasesSerializer::AliasesSerializer()
{
    SetFileName("alias.xml");
}

AliasesSerializer::AliasesSerializer(AliasesOwner* owner) : m_owner(owner)
{
    SetFileName("alias.xml");
}

std::string AliasesSerializer::FormatTime(std::int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::int64_t AliasesSerializer::ParseTime(const std::string& text)
{
    if (text.empty())
        return 0;
    const std::size_t colon = text.find(':');
    const std::int64_t minutes = Number(std::string_view(text).substr(0, colon));
    const std::int64_t seconds =
        colon == std::string::npos ? 0 : Number(std::string_view(text).substr(colon + 1));
    // Minutes beyond what the seconds can count are the longest time, not a wrapped one.
    std::int64_t total = 0;
    if (__builtin_mul_overflow(minutes, 60, &total))
        return minutes < 0 ? kSmallest : kLargest;
    if (__builtin_add_overflow(total, seconds, &total))
        return seconds < 0 ? kSmallest : kLargest;
    return total;
}

void AliasesSerializer::ReadItems(pugi::xml_node root)
{
    if (m_owner)
        m_owner->RemoveAllRows();
    else
        ClearAliases(GetAliasMap());
    m_skipped = 0;
    ReadAlias(root, 0);
    if (m_skipped > 0)
        LogColor(kLogRed, "%s: %d aliases nested deeper than %d levels skipped",
                 GetFileName().c_str(), m_skipped, kMaxDepth);
    if (m_owner)
        m_owner->SelectAlias();
    else
        VisitorsManager::Instance().ApplyAliases();
}

bool AliasesSerializer::IsItemElement(const pugi::xml_node& element) const
{
    // The root itself reads as an alias: its addresses are items too.
    return NameIs(element, "alias") || NameIs(element, "url");
}

void AliasesSerializer::ReadAlias(pugi::xml_node element, int depth)
{
    AliasRow row;
    row.name = element.attribute("name").value();
    row.invite = std::string_view(element.attribute("invite").value()) == "1";
    row.message = element.attribute("text").value();
    const std::int64_t view = Number(element.attribute("view").value());
    // Held in 32 bits: a larger count is the largest, not what is left of it.
    row.view = view == -1 ? 0
                          : static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                view, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()));
    row.time = ParseTime(element.attribute("time").value());
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (NameIs(child, "url")) {
            if (!child.first_child())
                continue;
            std::string address = child.first_child().value();
            UnescapeField(address);
            row.addresses.push_back(address);
            if (!m_owner)
                SetAlias(row.name, GetAliasMap(), row.invite, row.time, row.view, address,
                         row.message);
        } else if (NameIs(child, "alias")) {
            // An alias inside another is one of its own; a deep nest is cut, not followed.
            if (depth >= kMaxDepth) {
                ++m_skipped;
                continue;
            }
            ReadAlias(child, depth + 1);
        }
    }
    // The root reads as an alias without a name, which the manager drops.
    if (m_owner)
        m_owner->AddAliasRow(row);
}

void AliasesSerializer::WriteItems(pugi::xml_node root)
{
    if (!m_owner)
        return;
    ClearAliases(GetAliasMap());
    for (const AliasRow& row : m_owner->GetAliasRows())
        WriteAlias(root, row);
    VisitorsManager::Instance().ApplyAliases();
}

void AliasesSerializer::WriteAlias(pugi::xml_node root, const AliasRow& row)
{
    pugi::xml_node alias = root.append_child("alias");
    alias.append_attribute("name") = row.name.c_str();
    alias.append_attribute("invite") = row.invite ? "1" : "0";
    if (row.invite) {
        alias.append_attribute("text") = row.message.c_str();
        alias.append_attribute("time") = FormatTime(row.time).c_str();
        if (row.view != -1)
            alias.append_attribute("view") = std::to_string(row.view).c_str();
    }
    for (const std::string& address : row.addresses) {
        if (address.empty())
            continue;
        // Read back with UnescapeField, which still takes the old "%5E;" for "^": a literal one
        // (a page address may hold it) must be written so that it comes back as typed.
        std::string escaped = address;
        EscapeStoredField(escaped);
        alias.append_child("url").text().set(escaped.c_str());
        SetAlias(row.name, GetAliasMap(), row.invite, std::max<std::int64_t>(row.time, 0),
                 row.view == -1 ? 0 : row.view, address, row.message);
    }
}

} // namespace vexlo
