#pragma once

// The property exchange of calendar documents: one object reads (loading) or writes
// (storing) named properties as attributes of an XML element, sections as child elements and
// enumerations as repeated child elements. A property equal to its default is not written;
// an absent one reads as its default. Integers and booleans are decimal ("%i", booleans 0 or
// 1), dates and times in the document form of cal_time.h. The text of a stored document is
// formatted: a declaration with encoding "UTF-8", each element on a line of its own indented
// by tabs, lines ended by CR LF. No Qt.

#include "platform/calendar/cal_time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::cal {

// What an element of a read document held that no exchange on it asked for: attributes and
// child elements of names this program does not know (a newer program's, a colleague's).
// They are written back unchanged with the element, so an edit here does not take them from
// the colleague. Never changed once taken; copies of an event share them.
class UnknownParts;
using UnknownPartsPtr = std::shared_ptr<const UnknownParts>;

class PropExchange final
{
public:
    // A loading exchange on a document whose root element has that name; null for an empty
    // text, one that is not XML or another root.
    static std::unique_ptr<PropExchange> ForLoading(std::string_view xml, std::string_view root);
    // A storing exchange with an empty root element of that name.
    static std::unique_ptr<PropExchange> ForStoring(std::string_view root);

    ~PropExchange();
    PropExchange(const PropExchange&) = delete;
    PropExchange& operator=(const PropExchange&) = delete;

    bool IsLoading() const { return m_loading; }
    // From now on the exchange writes into the document it read (the properties written
    // replace the read ones; the others stay).
    void SwitchToStoring() { m_loading = false; }

    void Int(const char* name, int& value, int defaultValue);
    void UInt(const char* name, std::uint32_t& value, std::uint32_t defaultValue);
    void Bool(const char* name, bool& value, bool defaultValue);
    void Text(const char* name, std::string& value, std::string_view defaultValue = {});
    // Always written; absent or unreadable reads as defaultValue.
    void Time(const char* name, CalTime& value, CalTime defaultValue = 0);

    // The child element of that name: loading, the first one (an empty section when there is
    // none); storing, a new one appended.
    std::unique_ptr<PropExchange> Section(const char* name);
    // Loading: exchanges on every child element of that name, in document order.
    std::vector<std::unique_ptr<PropExchange>> Items(const char* name);
    // Loading: whether a child element of that name exists.
    bool HasSection(const char* name) const;

    // Loading, once every property and section of the element has been asked for: what else
    // it holds; null when nothing.
    UnknownPartsPtr TakeUnknownParts() const;
    // Storing, once the element's own properties and sections are written: adds the parts
    // kept from the element read, leaving out any of a name written (or left out as default)
    // meanwhile, so what this program knows always has its new value.
    void PutUnknownParts(const UnknownPartsPtr& parts);

    // The whole document's formatted text (of the root, whichever exchange is asked).
    std::string GetXml() const;

private:
    struct Document;
    PropExchange(std::shared_ptr<Document> document, void* node, bool loading);
    // The attribute's text, or null when absent.
    const char* Read(const char* name) const;
    void Write(const char* name, const std::string& text);
    void Remove(const char* name);
    // Notes a name asked for on this element: it is not an unknown part.
    void MarkKnown(const char* name) const;
    // Whether a name was asked for on this element.
    bool IsKnown(const char* name) const;

    std::shared_ptr<Document> m_document;
    void* m_node; // pugi::xml_node's internal node, null for an empty section
    bool m_loading;
};

} // namespace vexlo::cal
