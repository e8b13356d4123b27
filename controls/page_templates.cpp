/*
 * Builds the texts of markup pages. LoadPageTemplate takes a template from the string table, or
 * else from the compiled-in files, and fills the common placeholders; further values go in through
 * FormatPageTemplate, ReplacePlaceholder or FillTemplate, escaped beforehand for the place they
 * land in. Theme colours come from a fixed table picked by a setting, and are held as Windows
 * colour values until they are written into a page. The link, splitter, picture and popup builders
 * combine these steps. The one thing kept between calls is the list of compiled-in template paths,
 * filled once.
 */
#include "controls/page_templates.h"

#include "core/product_info.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/session_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <map>
#include <mutex>

namespace vexlo {

namespace {

// Red sits in the low byte: Rgb(21, 66, 139) is 0x8B4215.
constexpr std::uint32_t Rgb(unsigned r, unsigned g, unsigned b)
{
    return r | g << 8 | b << 16;
}

// Theme commands, the values of the setting "RibbonStyle".
constexpr int kThemeBlue = 34633;
constexpr int kThemeBlack = 34634;
constexpr int kThemeSilver = 34635;
constexpr int kThemeAqua = 34636;
constexpr int kThemeScenic = 34637;
constexpr int kThemeWhite = 34638;

// The named colours of a theme that the pages use, in the roles the theme gives them.
struct ThemeColors
{
    int theme;
    std::uint32_t toolbarFaceLight;
    std::uint32_t toolbarFaceDark;
    std::uint32_t ribbonFace;
    std::uint32_t tabNormalText;
    std::uint32_t statusBarFaceTopLight;
    std::uint32_t statusBarFaceTopDark;
    std::uint32_t statusBarFaceBottomLight;
    std::uint32_t borderActive2;
};

// The values follow the field order of ThemeColors. The black theme must stay second, since
// CurrentTheme falls back to index 1.
constexpr ThemeColors kThemes[] = {
    {kThemeBlue, Rgb(232, 241, 252), Rgb(182, 206, 236), Rgb(191, 219, 255), Rgb(21, 66, 139),
     Rgb(227, 238, 251), Rgb(204, 222, 245), Rgb(184, 207, 238), Rgb(157, 186, 223)},
    {kThemeBlack, Rgb(235, 235, 235), Rgb(165, 165, 165), Rgb(83, 83, 83), Rgb(255, 255, 255),
     Rgb(112, 112, 112), Rgb(84, 84, 84), Rgb(62, 62, 62), Rgb(70, 70, 70)},
    {kThemeSilver, Rgb(243, 244, 246), Rgb(198, 203, 212), Rgb(208, 212, 221), Rgb(76, 83, 92),
     Rgb(240, 242, 245), Rgb(221, 225, 232), Rgb(202, 207, 217), Rgb(170, 176, 188)},
    {kThemeAqua, Rgb(236, 246, 250), Rgb(165, 206, 223), Rgb(196, 228, 240), Rgb(24, 76, 102),
     Rgb(226, 242, 248), Rgb(199, 229, 240), Rgb(171, 213, 230), Rgb(140, 190, 212)},
    {kThemeScenic, Rgb(250, 252, 254), Rgb(202, 217, 236), Rgb(223, 233, 245), Rgb(30, 57, 91),
     Rgb(233, 240, 249), Rgb(214, 227, 242), Rgb(199, 215, 235), Rgb(185, 209, 234)},
    {kThemeWhite, Rgb(255, 255, 255), Rgb(225, 225, 225), Rgb(255, 255, 255), Rgb(60, 60, 60),
     Rgb(250, 250, 250), Rgb(236, 236, 236), Rgb(222, 222, 222), Rgb(212, 212, 212)},
};

// The reference points into the constant table, so it stays valid after the setting changes. The
// id written to themeId is that of the theme really used, so an unknown setting reports black and
// not its own value.
const ThemeColors& CurrentTheme(int* themeId)
{
    const int theme = GetSessionContext().settings.GetIntSetting("RibbonStyle");
    for (const ThemeColors& colors : kThemes) {
        if (colors.theme == theme) {
            *themeId = theme;
            return colors;
        }
    }
    // An unknown value shows the default theme.
    *themeId = kThemeBlack;
    return kThemes[1];
}

// The program's own templates: app/resources/templates/<id>-<name>.xaml, compiled in. The
// names are listed once; a template is read when it is asked for, as most starts show few.
std::string BuiltInTemplate(std::uint32_t id)
{
    static std::map<std::uint32_t, QString> paths;
    static std::once_flag once;
    // The map is written only inside this call; afterwards it is just searched, and a repeated
    // call costs one lookup.
    std::call_once(once, [] {
        const QDir folder(QStringLiteral(":/templates"));
        for (const QString& name : folder.entryList(QDir::Files)) {
            bool ok = false;
            // Cutting at '-' and then at '.' reads both "35079-frame.xaml" and "35079.xaml" as
            // 35079. A name that does not start with a plain number fails toUInt and is left out.
            const std::uint32_t id =
                name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('.'), 0, 0).toUInt(&ok);
            if (ok)
                paths[id] = folder.filePath(name);
        }
    });
    auto it = paths.find(id);
    if (it == paths.end())
        return {};
    QFile file(it->second);
    // A file that cannot be opened gives the same empty text as an unknown id, so callers have one
    // failure to test for.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

} // namespace

std::string LoadPageTemplate(std::uint32_t id)
{
    std::string text = LoadResString(id);
    if (text.empty()) {
        // The compiled-in text is only the fallback: a non-empty string table entry of the same id
        // hides it.
        text = BuiltInTemplate(id);
        if (text.empty())
            return {};
    }
    // The product name is data and so is escaped; the constants below hold no markup characters.
    ReplacePlaceholder(text, "{!AppName}", EscapeMarkup(GetProductName()));
    ReplacePlaceholder(text, "{!Font}", "Tahoma");
    ReplacePlaceholder(text, "{!ProfileFontSize}", "12");
    ReplacePlaceholder(text, "{!DescFontSize}", "10");
    ReplacePlaceholder(text, "{!TitleFontSize}", "36");
    ReplacePlaceholder(text, "{!SubTitleFontSize}", "28");
    ReplacePlaceholder(text, "{!CaptionFontSize}", "22");
    ReplacePlaceholder(text, "{!LargeTextFontSize}", "18");
    ReplacePlaceholder(text, "{!MediumTextFontSize}", "16");
    ReplacePlaceholder(text, "{!SmallTextFontSize}", "14");
    ReplacePlaceholder(text, "{!HeaderFontSize}", "20");
    return text;
}

// Copies the text in one pass and never scans an argument again, so a "%s" inside an argument
// stays text. "%s: %d%%" with "Load" and 5 gives "Load: 5%".
std::string FormatPageTemplate(std::string_view text, std::initializer_list<PageArg> args)
{
    std::string out;
    out.reserve(text.size() + 64);
    auto next = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '%' as the last character has no conversion after it and is kept; the test also keeps
        // text[i + 1] in range.
        if (c != '%' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char conversion = text[i + 1];
        if (conversion == '%') {
            out += '%';
            ++i;
        } else if ((conversion == 'd' || conversion == 'i' || conversion == 'u' ||
                    conversion == 's') &&
                   next != args.end()) {
            out += next->Text();
            ++next;
            ++i;
        } else {
            // Only the '%' is written here; the character after it is copied by the next round.
            // "%5d" thus stays whole and uses up no argument, as does a "%d" once the arguments
            // have run out.
            out += c;
        }
    }
    return out;
}

void ReplacePlaceholder(std::string& text, std::string_view placeholder, std::string_view value)
{
    // An empty placeholder would be found at every position and the loop would never end.
    if (placeholder.empty())
        return;
    std::size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        // Continues behind the inserted value, so a value that contains its own placeholder does
        // not loop forever. A later call for another placeholder does search the value again,
        // which FillTemplate avoids.
        at += value.size();
    }
}

std::string FillTemplate(std::string_view text, std::initializer_list<TemplateValue> values)
{
    // The list's array lives until the call returns, so the span over it can be passed on.
    return FillTemplate(text, std::span<const TemplateValue>(values.begin(), values.size()));
}

std::string FillTemplate(std::string_view text, std::span<const TemplateValue> values)
{
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find("{!", position);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = text.find('}', open + 2);
        if (close == std::string_view::npos)
            break;
        // The name is compared with its braces, exactly as TemplateValue holds it.
        const std::string_view placeholder = text.substr(open, close + 1 - open);
        const TemplateValue* found = nullptr;
        for (const TemplateValue& value : values) {
            if (value.placeholder == placeholder) {
                found = &value;
                break;
            }
        }
        // In "{!A {!Name}" the first try reads the whole text as one unknown placeholder; going on
        // at position 2 then finds "{!Name}" at 4.
        if (!found) {
            // Not ours: keep "{!" and look again right after it (a "{!" may open inside).
            out.append(text.substr(position, open + 2 - position));
            position = open + 2;
            continue;
        }
        out.append(text.substr(position, open - position));
        out.append(found->value);
        position = close + 1;
    }
    // Both breaks above end here: the text behind the last placeholder, or an opening "{!" without
    // its "}", is copied unchanged.
    out.append(text.substr(std::min(position, text.size())));
    return out;
}

// Works byte by byte, which leaves UTF-8 intact because the bytes of longer characters match no
// case. Apply it once only: a second pass would turn "&amp;" into "&amp;amp;".
std::string EscapeMarkupAttribute(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '"':
            out += "&quot;";
            break;
        // With '{' and '%' written as references, the value offers no "{!" or "%s" to a filling
        // step that runs after it was inserted.
        case '{':
            out += "&#123;";
            break;
        case '%':
            out += "&#37;";
            break;
        // Raw line ends and tabs in an attribute would be read as blanks by XML's rules; as
        // references they survive.
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::uint32_t GetThemeColor(unsigned kind)
{
    int themeId = 0;
    const ThemeColors& theme = CurrentTheme(&themeId);
    // These two themes draw the faces from the ribbon colours, so their kinds 2 and 4 are the
    // same: both are Rgb(212, 212, 212) in the white theme.
    const bool scenicOrWhite = themeId == kThemeScenic || themeId == kThemeWhite;
    switch (kind) {
    case 0:
        return theme.toolbarFaceLight;
    case 1:
        return scenicOrWhite ? theme.ribbonFace : theme.statusBarFaceTopLight;
    case 2:
        return scenicOrWhite ? theme.borderActive2 : theme.statusBarFaceTopDark;
    case 3:
        return theme.toolbarFaceDark;
    case 4:
        return scenicOrWhite ? theme.borderActive2 : theme.statusBarFaceBottomLight;
    case 5:
        return theme.tabNormalText;
    case 6:
        return 0x329632;
    case 7:
        // Low byte red, next byte green: read as "#rrggbb" this and the next value would look cyan
        // and blue.
        return 0x00FFFF;
    case 8:
        return 0x0000FF;
    default:
        return 0;
    }
}

// Fixed colours, which do not follow the theme setting.
std::uint32_t GetPaintManagerColor(unsigned number)
{
    switch (number) {
    case kPictureBorderColor:
        return Rgb(160, 160, 160);
    case kSplitterColor:
        return Rgb(171, 186, 208);
    default:
        return 0;
    }
}

MarkupColor ColorRefToMarkup(std::uint32_t colour)
{
    const std::uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    // Swaps red and blue and sets full opacity: 0x8B4215 becomes 0xFF15428B.
    return MarkupColor{0xFF000000u | r << 16 | g << 8 | b};
}

// Output of BuildLinkMarkup carries {!TextColor}, so it has to be in the page before this step for
// its links to get their colour.
void ReplaceThemeColors(std::string& page)
{
    ReplacePlaceholder(page, "{!BackgroundDark}", ColorToHtml(GetThemeColor(4)));
    ReplacePlaceholder(page, "{!BackgroundLight}", ColorToHtml(GetThemeColor(1)));
    ReplacePlaceholder(page, "{!BackgroundMedium}", ColorToHtml(GetThemeColor(2)));
    ReplacePlaceholder(page, "{!TextColor}", ColorToHtml(GetThemeColor(5)));
}

std::string BuildLinkMarkup(std::string_view text, bool insideRun)
{
    std::vector<std::string> links;
    FindLinks(text, links);
    std::string out;
    std::size_t position = 0;
    for (const std::string& link : links) {
        // Searching from the end of the previous link pairs an address that occurs twice with its
        // two places in turn. A link not found ahead is skipped, and its text comes out as
        // ordinary escaped text.
        const std::size_t found = text.find(link, position);
        if (found == std::string_view::npos)
            continue;
        out += EscapeMarkup(text.substr(position, found - position));
        // The tag carries the escaped address, percent-encoded: the owner decodes and
        // unescapes it, as for every "link:" tag.
        const std::string escaped = EscapeMarkup(link);
        const std::string tag = "link:" + PercentEncodeText(escaped);
        // A Run holds only text, so a link cannot sit inside one. "a LINK b" becomes "a </Run>
        // <Hyperlink ...>LINK</Hyperlink> <Run ...> b"; the caller supplies the first opening tag
        // and the last closing one.
        if (insideRun)
            out += "</Run> ";
        out += "<Hyperlink Tag='" + tag +
               "' FontSize='{!DescFontSize}' Foreground='{!TextColor}'>" + escaped + "</Hyperlink>";
        if (insideRun)
            out += " <Run FontSize='{!DescFontSize}'>";
        position = found + link.size();
    }
    out += EscapeMarkup(text.substr(position));
    return out;
}

std::string BuildTagAttribute(std::string_view prefix, std::string_view text)
{
    // Two layers in a fixed order: the payload coding covers only the text, leaving the prefix
    // readable, and the attribute escaping goes around both. The markup reader undoes the outer
    // layer, ReadTagPayload the inner one.
    return EscapeMarkupAttribute(std::string(prefix) + EscapeTagPayload(text));
}

std::string BuildLinkTagAttribute(std::string_view address)
{
    return BuildTagAttribute("link:", address);
}

std::string BuildSplitterMarkup()
{
    // Without a template the page is empty, the replacement finds nothing, and the result is empty
    // too.
    std::string page = LoadPageTemplate(kSplitterTemplate);
    ReplacePlaceholder(page, "{!SplitterColor}", ColorToHtml(GetPaintManagerColor(kSplitterColor)));
    return page;
}

bool IsPictureFile(std::string_view path)
{
    if (path.empty())
        return false;
    const QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    // A folder fails this test as well as a missing path.
    if (!QFileInfo(name).isFile())
        return false;
    QImageReader reader(name);
    // This checks the format without decoding the whole picture, which keeps it quick; true does
    // not promise that every pixel can be read.
    return reader.canRead();
}

std::string BuildPictureMarkup(std::string_view path)
{
    // The source is either a file path or the picture's id as decimal text, "35027" for the
    // default person.
    const std::string source = IsPictureFile(path) ? "file://" + std::string(path)
                                                   : std::to_string(kDefaultPersonPictureId);
    std::string page = LoadPageTemplate(kPictureFrameTemplate);
    ReplacePlaceholder(page, "{!PictureBorder}",
                       ColorToHtml(GetPaintManagerColor(kPictureBorderColor)));
    // The path goes in last, so no later replacement searches it. Escaping keeps a quote in a file
    // name from ending the attribute: "it's.png" becomes "it&apos;s.png".
    ReplacePlaceholder(page, "{!Picture}", EscapeMarkupAttribute(source));
    return page;
}

std::string BuildPopupMarkup(const PopupVisitor* visitor)
{
    // The TextBlock is left open here; each return below has to close it.
    const std::string start = FormatPageTemplate(
        "<TextBlock TextTrimming='CharacterEllipsis' FontSize='%s' Foreground='Black' "
        "FontFamily='%s'>",
        {"10", "Tahoma"});
    if (!visitor) {
        // Still a page text: the notification shows its body as markup.
        return start + EscapeMarkup(LoadResString(388)) + "</TextBlock>";
    }
    // The visitor's own texts each in a direction island of its own, so a right-to-left
    // override in one cannot turn the program's words around it, and each on the line the
    // popup gives it: a line break in a name would start a line that reads as the program's
    // ("Location: ...") and push the real ones out of the popup.
    const auto outside = [](const std::string& text) {
        // Escaping comes last, over the finished text. The empty() tests below look at these
        // results, so they count on an empty text staying empty through all three calls.
        return EscapeMarkup(IsolateText(TextOnOneLine(text)));
    };
    const std::string country = outside(visitor->country);
    const std::string region = outside(visitor->region);
    const std::string city = outside(visitor->city);
    const std::string title = outside(visitor->pageTitle);
    // The server's stamp when it is no date: shown as it came, on its line too.
    const std::string lastVisit = EscapeMarkup(TextOnOneLine(visitor->lastVisit));
    const auto picture = [](int id) {
        return "<Image Height='16' Width='16' Margin='0,0,3,-4' Source='" + std::to_string(id) +
               "'/>";
    };

    const std::string name = outside(visitor->name);
    std::string out = start;
    // The first line holds the icon, name and title, whichever are present. Exactly one of these
    // branches ends it: the title if there is one, else the name, else the icon. "Ann" with the
    // title "Prices" reads "Ann - Prices".
    if (visitor->browserIconId >= 0) {
        out += picture(visitor->browserIconId);
        if (title.empty() && name.empty())
            out += "<LineBreak/>";
    }
    // The operator sees at once who it is: her name leads the page she is on.
    if (!name.empty())
        out += "<Bold>" + name + "</Bold>" + (title.empty() ? "<LineBreak/>" : " - ");
    if (!title.empty())
        out += title + "<LineBreak/>";
    // The country decides about the whole location line: without it, region and city are not shown
    // either.
    if (!country.empty()) {
        out += EscapeMarkup(LoadResString(34912)) + ": ";
        if (visitor->flagIconId >= 0)
            out += picture(visitor->flagIconId);
        // The three texts go in as arguments, so a "%s" in a city name is not taken for a field.
        out += FormatPageTemplate("%s, %s, %s", {country, region, city}) + "<LineBreak/>";
    }
    // The last line of the popup, so no line break follows it.
    if (!lastVisit.empty())
        out += EscapeMarkup(LoadResString(163)) + ": " + lastVisit;
    out += "</TextBlock>";
    return out;
}

} // namespace vexlo
