#pragma once

// What every builder of a markup page shares: the page templates (texts of the string
// table, so a language file can translate them; the program's own are compiled in from
// app/resources/templates/), the common placeholders, the theme colours, the escaping of
// data for the place it goes into, the links made of web addresses in a text, and three
// small pages: the splitter strip, the picture frame and the visitor notification text.
//
// Templates have two kinds of holes: printf-style "%d" and "%s" fields, filled once right
// after loading (FormatPageTemplate), and placeholders "{!Name}", each occurrence replaced
// by text. Data never makes a hole: escaped data cannot contain "{!" or "%"-fields that a
// later step would fill. Main thread (the theme is read from the settings).

#include "controls/markup/markup_types.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vexlo {

// The picture of a person without a picture of their own.
inline constexpr unsigned kDefaultPersonPictureId = 35027;
// Templates.
inline constexpr std::uint32_t kPictureFrameTemplate = 35079;
inline constexpr std::uint32_t kSplitterTemplate = 35412;

// The localised template of an id (a loaded language wins, then the string table, then the
// program's own template) with the common placeholders filled: {!AppName}, {!Font} "Tahoma",
// and the font sizes {!ProfileFontSize} 12, {!DescFontSize} 10, {!TitleFontSize} 36,
// {!SubTitleFontSize} 28, {!CaptionFontSize} 22, {!LargeTextFontSize} 18,
// {!MediumTextFontSize} 16, {!SmallTextFontSize} 14, {!HeaderFontSize} 20. Empty for an id
// that has no template.
std::string LoadPageTemplate(std::uint32_t id);

// One argument of FormatPageTemplate: a number or a text.
class PageArg final
{
public:
    PageArg(int n) : m_text(std::to_string(n)) {}
    PageArg(unsigned n) : m_text(std::to_string(n)) {}
    PageArg(long long n) : m_text(std::to_string(n)) {}
    PageArg(std::string_view text) : m_text(text) {}
    PageArg(const char* text) : m_text(text ? text : "") {}
    PageArg(const std::string& text) : m_text(text) {}
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// printf-style filling without printf's dangers: each "%d", "%i", "%u" or "%s" takes the
// next argument's text, "%%" is one "%", and everything else (other conversions, fields
// beyond the arguments) stays as it is. A translated template with a stray "%" cannot
// crash the program or read what is not there.
std::string FormatPageTemplate(std::string_view text, std::initializer_list<PageArg> args);

// Replaces every occurrence of a placeholder ("{!Name}", given with its braces).
void ReplacePlaceholder(std::string& text, std::string_view placeholder, std::string_view value);

// One value of FillTemplate: the placeholder with its braces ("{!Name}") and its text,
// already escaped for where the template puts it.
struct TemplateValue
{
    std::string_view placeholder;
    std::string_view value;
};

// Fills a template in one scan: each placeholder of the template that has a value takes
// it, others stay as they are. A value is never searched again, so text that holds "{!Text}"
// cannot pull another value into itself (or into an attribute it was not escaped for).
// With several values for one placeholder, the first wins.
std::string FillTemplate(std::string_view text, std::initializer_list<TemplateValue> values);
std::string FillTemplate(std::string_view text, std::span<const TemplateValue> values);

// Escaping: EscapeMarkup (core/text_helpers.h) for text between tags; this one for a value
// inside a quoted attribute (a path, a colour): & < > ' " { and "%" as character
// references, line ends as "&#10;" and "&#13;".
std::string EscapeMarkupAttribute(std::string_view text);

// Theme colours, as Windows colour values (red in the low byte): kinds 0 to 5 come from
// the colour table of the theme chosen by the setting "RibbonStyle" (read at every call), 6
// is green 0x329632, 7 yellow 0x00FFFF, 8 red 0x0000FF, any other 0.
//   0 light toolbar face ({!BackgroundVeryLight}), 1 light face ({!BackgroundLight}),
//   2 medium face ({!BackgroundMedium}), 3 dark toolbar face, 4 dark face
//   ({!BackgroundDark}), 5 text ({!TextColor}).
std::uint32_t GetThemeColor(unsigned kind);
// The colours the pages take from the control paint colours by number: 52 the frame behind
// a picture ({!PictureBorder}), 30 the splitter ({!SplitterColor}); others black.
inline constexpr unsigned kPictureBorderColor = 52;
inline constexpr unsigned kSplitterColor = 30;
std::uint32_t GetPaintManagerColor(unsigned number);
// A Windows colour value as a markup colour.
MarkupColor ColorRefToMarkup(std::uint32_t colour);
// The colour step of most builders: {!BackgroundDark} (kind 4), {!BackgroundLight} (1),
// {!BackgroundMedium} (2) and {!TextColor} (5), as "#rrggbb".
void ReplaceThemeColors(std::string& page);

// A text with its web addresses as hyperlinks ("link:" and the percent-encoded address as
// the tag) and everything else escaped. With insideRun the result goes inside a Run: each
// link closes the run and opens a new one after it. The links keep {!DescFontSize} and
// {!TextColor} for the caller to fill.
std::string BuildLinkMarkup(std::string_view text, bool insideRun);
// The Tag of a hyperlink, escaped for an apostrophe-quoted attribute: the prefix ("link:",
// "VisitorMenu:") and the text as EscapeTagPayload gives it, which ReadTagPayload reads back.
std::string BuildTagAttribute(std::string_view prefix, std::string_view text);
// The Tag of a hyperlink that opens exactly this address: OpenLinkTag's decoding gives back
// the address, with a NUL, which no address can carry as a byte, as its escape "%00".
std::string BuildLinkTagAttribute(std::string_view address);

// The strip that fades to the splitter colour at its right edge.
std::string BuildSplitterMarkup();

// The 122 x 122 picture frame showing the picture at this path. A file that is not a
// loadable picture shows the default person picture.
std::string BuildPictureMarkup(std::string_view path);

// What a visitor notification shows of the visitor; plain text, escaped by the page.
struct PopupVisitor
{
    // The visitor's name (her nick), shown first in bold; empty for none.
    std::string name;
    std::string pageTitle;
    std::string country;
    std::string region;
    std::string city;
    std::string lastVisit;
    // Image-list pictures of the browser and the country's flag; negative for none.
    int browserIconId = -1;
    int flagIconId = -1;
};

// The body of a visitor notification: page title, location with flag, last visit; "New
// visitor" (localised) without a visitor (null: the visitors do not hold it). A line break
// in a visitor's text shows as a blank: the popup's lines are the program's.
std::string BuildPopupMarkup(const PopupVisitor* visitor);

// True when the file exists and the window system can read it as a picture.
bool IsPictureFile(std::string_view path);

} // namespace vexlo
