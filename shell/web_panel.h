#pragma once

// The web panels the operator keeps as properties of the own contact ("panel<id>"): the
// stored form of a panel, read and written here so that the view and its tests share it.
// The value is a colleague's or the server's text: anything may arrive in it.

#include <optional>
#include <string>

namespace vexlo {

// A stored panel as read from its property value.
struct StoredWebPanel
{
    int id = 0;
    std::string name;
    std::string url;
    std::string body; // unescaped, CR LF line ends
};
// Reads a property value; nothing when it is not a "panel" element with an id and a name
// (a name of blanks is a name; an address of blanks is none).
std::optional<StoredWebPanel> ParseWebPanel(const std::string& value);
// The property value of a panel.
std::string FormatWebPanel(int id, const std::string& name, const std::string& body);
// The page that sends the browser to an address ("http://" put in front of one without
// "http://" or "https://").
std::string BuildRedirectPage(std::string url);

} // namespace vexlo
