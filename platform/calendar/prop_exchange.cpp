/*
 * Maps named properties to attributes and child elements of a pugixml tree. The two factories
 * build the tree; sections and items are further exchanges that share it and point at other
 * elements. One call serves both directions: the mode decides whether a property is read into the
 * caller's variable or written from it. Each name asked for is noted per element, and the unknown
 * parts are worked out from those notes, so they must be taken or put back after the element's own
 * properties.
 */
#include "platform/calendar/prop_exchange.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace vexlo::cal {

// Shared by all exchanges on one tree, so the raw node pointers they hold stay valid as long as
// any of them lives. The notes are keyed by the node's address, so two exchanges on the same
// element see the same names.
struct PropExchange::Document
{
    pugi::xml_document xml;
    // Per element, the names of attributes and child elements asked for by any exchange on it.
    std::map<const void*, std::set<std::string, std::less<>>> known;
};

// Holds copies only, with no pointer into the document read, so it may outlive that document.
class UnknownParts
{
public:
    std::vector<std::pair<std::string, std::string>> attributes;
    // The child elements, copied whole, as children of this document.
    pugi::xml_document elements;
};

namespace {

pugi::xml_node NodeOf(void* node)
{
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node));
}

// "%i" reads decimal, octal (leading 0) and hexadecimal (0x); a text that is not a number
// keeps the default. Any 32-bit value is taken as its bits (ids above 0x7FFFFFFF may be written
// either signed or unsigned); a wider number keeps the default too: cut to 32 bits it would
// read as another value, "4294967311" as 15.
bool ReadInteger(const char* text, std::int32_t& value)
{
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would make
    // a good number look bad.
    errno = 0;
    const long long read = std::strtoll(text, &end, 0);
    if (end == text || errno != 0 || read < INT32_MIN ||
        read > static_cast<long long>(UINT32_MAX)) {
        return false;
    }
    // Through unsigned, 4294967295 and -1 both end as -1, which is what lets an id be written
    // either way.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(read));
    return true;
}

} // namespace

PropExchange::PropExchange(std::shared_ptr<Document> document, void* node, bool loading)
    : m_document(std::move(document)), m_node(node), m_loading(loading)
{
}

PropExchange::~PropExchange() = default;

std::unique_ptr<PropExchange> PropExchange::ForLoading(std::string_view xml, std::string_view root)
{
    if (xml.empty()) {
        return nullptr;
    }
    auto document = std::make_shared<Document>();
    // The default flags drop the XML declaration; it is kept so that a document read and then
    // switched to storing is saved with it.
    const pugi::xml_parse_result result = document->xml.load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    if (!result) {
        return nullptr;
    }
    pugi::xml_node element = document->xml.document_element();
    if (!element || std::string_view(element.name()) != root) {
        return nullptr;
    }
    void* node = element.internal_object();
    return std::unique_ptr<PropExchange>(new PropExchange(std::move(document), node, true));
}

std::unique_ptr<PropExchange> PropExchange::ForStoring(std::string_view root)
{
    auto document = std::make_shared<Document>();
    pugi::xml_node declaration = document->xml.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    // The view need not end in a NUL, which pugixml's name argument requires, hence the copy.
    pugi::xml_node element = document->xml.append_child(std::string(root).c_str());
    void* node = element.internal_object();
    return std::unique_ptr<PropExchange>(new PropExchange(std::move(document), node, false));
}

void PropExchange::MarkKnown(const char* name) const
{
    if (m_node) {
        m_document->known[m_node].emplace(name);
    }
}

const char* PropExchange::Read(const char* name) const
{
    if (!m_node) {
        return nullptr;
    }
    // The text returned points into the tree, so callers convert or copy it before the attribute
    // can change.
    MarkKnown(name);
    pugi::xml_attribute attribute = NodeOf(m_node).attribute(name);
    return attribute ? attribute.value() : nullptr;
}

void PropExchange::Write(const char* name, const std::string& text)
{
    if (!m_node) {
        return;
    }
    MarkKnown(name);
    pugi::xml_node node = NodeOf(m_node);
    pugi::xml_attribute attribute = node.attribute(name);
    // In a document that was read first the attribute may already be there; it is reused, so the
    // element does not get the name twice.
    if (!attribute) {
        attribute = node.append_attribute(name);
    }
    // A document cannot hold a NUL: it is left out rather than ending the text there.
    if (text.find('\0') == std::string::npos) {
        attribute.set_value(text.c_str());
        return;
    }
    std::string withoutNul = text;
    std::erase(withoutNul, '\0');
    attribute.set_value(withoutNul.c_str());
}

void PropExchange::Remove(const char* name)
{
    if (m_node) {
        // Noted although nothing is written: otherwise PutUnknownParts could bring back an old
        // value for a property that is now at its default.
        MarkKnown(name);
        NodeOf(m_node).remove_attribute(name);
    }
}

void PropExchange::Int(const char* name, int& value, int defaultValue)
{
    if (m_loading) {
        std::int32_t read = 0;
        const char* text = Read(name);
        value = text && ReadInteger(text, read) ? read : defaultValue;
        return;
    }
    if (value == defaultValue) {
        // Skipping the write would not be enough after SwitchToStoring: the value read earlier
        // would still stand there and load again in place of the default.
        Remove(name);
    } else {
        Write(name, std::to_string(value));
    }
}

void PropExchange::UInt(const char* name, std::uint32_t& value, std::uint32_t defaultValue)
{
    // Written as "%i" of the 32-bit value: ids above 0x7FFFFFFF appear negative and read back
    // to the same bits.
    int signedValue = static_cast<int>(value);
    Int(name, signedValue, static_cast<int>(defaultValue));
    if (m_loading) {
        value = static_cast<std::uint32_t>(signedValue);
    }
}

// Goes through Int, so on loading any number but 0 is true, while a text such as "true" is no
// number and gives the default.
void PropExchange::Bool(const char* name, bool& value, bool defaultValue)
{
    int number = value ? 1 : 0;
    Int(name, number, defaultValue ? 1 : 0);
    if (m_loading) {
        value = number != 0;
    }
}

void PropExchange::Text(const char* name, std::string& value, std::string_view defaultValue)
{
    if (m_loading) {
        const char* text = Read(name);
        value = text ? std::string(text) : std::string(defaultValue);
        return;
    }
    if (value == defaultValue) {
        Remove(name);
    } else {
        Write(name, value);
    }
}

void PropExchange::Time(const char* name, CalTime& value, CalTime defaultValue)
{
    if (m_loading) {
        const char* text = Read(name);
        const std::optional<CalTime> read = text ? ParseDocTime(text) : std::nullopt;
        value = read.value_or(defaultValue);
        return;
    }
    Write(name, FormatDocTime(value));
}

// Does not return null: for a missing child the exchange has a null node, on which reads give
// defaults, writes do nothing and further sections are empty too, so callers need no test.
std::unique_ptr<PropExchange> PropExchange::Section(const char* name)
{
    void* child = nullptr;
    if (m_node) {
        MarkKnown(name);
        pugi::xml_node node = NodeOf(m_node);
        pugi::xml_node found = m_loading ? node.child(name) : node.append_child(name);
        child = found ? found.internal_object() : nullptr;
    }
    // The mode is copied here; a later SwitchToStoring on this exchange does not reach sections
    // already made.
    return std::unique_ptr<PropExchange>(new PropExchange(m_document, child, m_loading));
}

std::vector<std::unique_ptr<PropExchange>> PropExchange::Items(const char* name)
{
    std::vector<std::unique_ptr<PropExchange>> items;
    if (!m_node) {
        return items;
    }
    MarkKnown(name);
    for (pugi::xml_node child : NodeOf(m_node).children(name)) {
        items.push_back(std::unique_ptr<PropExchange>(
            new PropExchange(m_document, child.internal_object(), m_loading)));
    }
    return items;
}

bool PropExchange::HasSection(const char* name) const
{
    // Merely testing for a section makes its name known, so TakeUnknownParts will not keep that
    // element.
    MarkKnown(name);
    return m_node && NodeOf(m_node).child(name);
}

// Attributes and child elements share one set of names: asking for an attribute "a" also makes a
// child element "a" known. Looking up with find adds no entry for an element nobody has asked
// about.
bool PropExchange::IsKnown(const char* name) const
{
    const auto found = m_document->known.find(m_node);
    return found != m_document->known.end() && found->second.contains(std::string_view(name));
}

UnknownPartsPtr PropExchange::TakeUnknownParts() const
{
    if (!m_loading || !m_node) {
        return nullptr;
    }
    auto parts = std::make_shared<UnknownParts>();
    const pugi::xml_node node = NodeOf(m_node);
    for (const pugi::xml_attribute attribute : node.attributes()) {
        if (!IsKnown(attribute.name())) {
            parts->attributes.emplace_back(attribute.name(), attribute.value());
        }
    }
    bool anyElement = false;
    // Only direct children are looked at. What is unknown inside a known section has to be taken
    // through that section's own exchange.
    for (const pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element && !IsKnown(child.name())) {
            parts->elements.append_copy(child);
            anyElement = true;
        }
    }
    if (parts->attributes.empty() && !anyElement) {
        return nullptr;
    }
    return parts;
}

void PropExchange::PutUnknownParts(const UnknownPartsPtr& parts)
{
    if (m_loading || !m_node || !parts) {
        return;
    }
    pugi::xml_node node = NodeOf(m_node);
    for (const auto& [name, value] : parts->attributes) {
        // The second test matters when the element already holds an attribute nobody asked for, as
        // one that was read and switched to storing may: without it the name would appear twice.
        if (!IsKnown(name.c_str()) && !node.attribute(name.c_str())) {
            node.append_attribute(name.c_str()).set_value(value.c_str());
        }
    }
    for (const pugi::xml_node child : parts->elements.children()) {
        if (!IsKnown(child.name())) {
            node.append_copy(child);
        }
    }
}

std::string PropExchange::GetXml() const
{
    std::ostringstream out;
    m_document->xml.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
    const std::string lf = out.str();
    std::string text;
    // Room for one added CR per 16 characters; with shorter lines the string just grows.
    text.reserve(lf.size() + lf.size() / 16);
    for (const char c : lf) {
        // pugixml saves a line break within an attribute value as a character reference, so a
        // property's text is not altered here.
        if (c == '\n') {
            text += "\r\n";
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace vexlo::cal
