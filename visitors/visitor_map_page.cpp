/*
 * Turns a visitor's properties into one self-contained XHTML string. The latitude and longitude
 * texts are parsed strictly first, and a refusal of either ends the work with an empty page. The
 * accepted numbers then place a marker on an SVG plane of 360 by 180 units, one unit a degree,
 * over a generated grid, while country, region and city become rows of a table.
 */
#include "visitors/visitor_map_page.h"

#include "core/text_helpers.h"
#include "core/texts.h"
#include "visitors/visitor.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vexlo {

namespace {

constexpr std::uint32_t kCountryText = 34908;
constexpr std::uint32_t kRegionText = 34909;
constexpr std::uint32_t kCityText = 34910;

// With a point whatever the operator's locale: the page's drawing knows no decimal comma.
std::string Number(double value)
{
    char buffer[32];
    // The callers pass at most 360 in size, so the longest text, such as "-180.0000", fits the
    // buffer easily and the error code needs no check. to_chars writes no terminating zero, hence
    // the length taken from ptr.
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    return std::string(buffer, written.ptr);
}

// A property the visitor lacks reads as empty, so its row still appears, with the label alone.
std::string InfoRow(std::uint32_t labelId, const std::string& value)
{
    return "<tr><td align=\"right\">" + EscapeHtmlText(LoadResString(labelId)) + ":</td><td><b>" +
           EscapeHtmlText(value) + "</b></td></tr>";
}

// The grid of the overview: meridians every 30 degrees, parallels every 30 degrees and the
// equator a little stronger, over an equirectangular 360 x 180 plane.
std::string Grid()
{
    // Both loops include their end value, which draws the plane's borders too: 13 meridians and 7
    // parallels. Latitude 0 lies at y = 90, halfway down.
    std::string svg;
    for (int x = 0; x <= 360; x += 30)
        svg += "<line x1=\"" + std::to_string(x) + "\" y1=\"0\" x2=\"" + std::to_string(x) +
               "\" y2=\"180\" class=\"grid\"/>";
    for (int y = 0; y <= 180; y += 30)
        svg += "<line x1=\"0\" y1=\"" + std::to_string(y) + "\" x2=\"360\" y2=\"" +
               std::to_string(y) + "\" class=\"" + (y == 90 ? "equator" : "grid") + "\"/>";
    return svg;
}

} // namespace

std::optional<double> ParseMapCoordinate(std::string_view text, double limit)
{
    // Only [-]digits[.digits]: no exponents, blanks, signs elsewhere, "nan" or "inf".
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    const std::size_t digitsStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // At least one and at most three digits before the point, so "" and ".5" are refused here.
    if (i == digitsStart || i - digitsStart > 3)
        return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        // A point needs digits after it: "48." is refused, and so are more than 12 decimals.
        if (i == fraction || i - fraction > 12)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // By now the whole text is known to be a plain number, so nothing can trail the part that is
    // read. With limit 180, "-12.5" gives -12.5, while "180.5" passes the syntax and fails the
    // range.
    const double value = ReadLeadingDecimal(text);
    if (value < -limit || value > limit)
        return std::nullopt;
    return value;
}

std::string BuildVisitorMapPage(const Visitor& visitor)
{
    const std::optional<double> latitude = ParseMapCoordinate(visitor.GetProperty("latitude"), 90);
    const std::optional<double> longitude =
        ParseMapCoordinate(visitor.GetProperty("longitude"), 180);
    if (!latitude || !longitude)
        return {};
    // The numbers are formatted again rather than copied from the property, so the script receives
    // only digits, a point and perhaps a minus sign.
    const std::string lat = Number(*latitude);
    const std::string lng = Number(*longitude);
    std::string page;
    // SVG's y grows downwards, so x is longitude + 180 and y is 90 - latitude: latitude 48 and
    // longitude -12.5 put the marker at 167.5, 42. The circle's own attributes and load() compute
    // the same position, so a change to the projection must be made in both, and in the grid and
    // viewBox.
    page += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
            "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>\n"
            "<style type=\"text/css\">\n"
            "html, body { height: 100%; margin: 0; padding: 0; }\n"
            "#map { height: 100%; position: relative; background: #dfe9f3; overflow: hidden; }\n"
            "#map svg { width: 100%; height: 100%; display: block; }\n"
            ".grid { stroke: #9fb4c9; stroke-width: 0.3; }\n"
            ".equator { stroke: #6f8aa6; stroke-width: 0.6; }\n"
            ".marker { fill: #d0312d; stroke: #ffffff; stroke-width: 0.8; }\n"
            "#info { position: absolute; left: 8px; top: 8px; background: #ffffff; "
            "border: 1px solid #8a8a8a; padding: 4px 8px; }\n"
            "#info table { font-family: tahoma, arial, sans-serif; font-size: 12px; }\n"
            "</style>\n"
            "<script type=\"text/javascript\">\n//<![CDATA[\n"
            "var latitude = " +
            lat + ";\nvar longitude = " + lng +
            ";\n"
            "function load() {\n"
            "  var marker = document.getElementById('marker');\n"
            "  marker.setAttribute('cx', longitude + 180);\n"
            "  marker.setAttribute('cy', 90 - latitude);\n"
            "}\n"
            "function unload() {}\n"
            "//]]>\n</script>\n</head>\n"
            "<body onload=\"load()\" onunload=\"unload()\">\n<div id=\"map\">\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 360 180\" "
            "preserveAspectRatio=\"xMidYMid meet\">" +
            Grid() + "<circle id=\"marker\" class=\"marker\" r=\"2.5\" cx=\"" +
            Number(*longitude + 180) + "\" cy=\"" + Number(90 - *latitude) +
            "\"/></svg>\n"
            "<div id=\"info\"><table border=\"0\">" +
            InfoRow(kCountryText, visitor.GetProperty("country")) +
            InfoRow(kRegionText, visitor.GetProperty("region")) +
            InfoRow(kCityText, visitor.GetProperty("city")) +
            "</table></div>\n</div>\n</body>\n</html>\n";
    return page;
}

} // namespace vexlo
