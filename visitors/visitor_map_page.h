#pragma once

// The page of the "Geolocation" tab: a map of the world with a marker at the visitor's
// latitude and longitude and an information box with the visitor's country, region and city.
// The page is whole in itself (inline SVG, no outside script or picture), so it shows
// without a network: a local overview map, not a street map.

#include <optional>
#include <string>
#include <string_view>

namespace vexlo {

class Visitor;

// A coordinate as the page accepts it: a plain decimal number ("-12.5", "48") within
// [-limit, limit]; nothing for any other text.
std::optional<double> ParseMapCoordinate(std::string_view text, double limit);

// The XHTML page for the visitor; empty when its latitude or longitude is no acceptable
// coordinate (no map is written then). Every text of the visitor is escaped for the HTML it
// goes into; the page's script sees only the two numbers.
std::string BuildVisitorMapPage(const Visitor& visitor);

} // namespace vexlo
