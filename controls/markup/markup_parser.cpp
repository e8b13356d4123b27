/*
 * Turns page text into an element tree in three steps: character references the XML reader would
 * spoil are rewritten, pugixml parses the text, and a Builder walks the nodes recursively. For
 * each XML element the Builder gets an object from the process-wide type table, binds it to the
 * context, applies the attributes, then hands over texts and children in page order and calls
 * OnParsed last. A child name with a dot sets a property of the enclosing element, which is how
 * brushes and grid definitions arrive. Most problems only add to the error list; malformed XML,
 * too deep nesting and an unusable root give null.
 */
#include "controls/markup/markup_parser.h"

#include "controls/markup/markup_button.h"
#include "controls/markup/markup_image.h"
#include "controls/markup/markup_panels.h"
#include "controls/markup/markup_shapes.h"
#include "controls/markup/markup_text.h"
#include "controls/markup/markup_toggle.h"
#include "controls/markup/markup_values.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vexlo {

// Fills the map without taking m_mutex: the constructor runs inside the initialization of the
// static in Instance, so no other thread can reach the table yet.
MarkupTypeTable::MarkupTypeTable()
{
    const auto add = [this](const char* name, Factory factory) {
        m_factories.emplace(name, std::move(factory));
    };
    add("Page", [] { return std::make_unique<MarkupPage>(); });
    add("Border", [] { return std::make_unique<MarkupBorder>(); });
    add("StackPanel", [] { return std::make_unique<MarkupStackPanel>(); });
    add("WrapPanel", [] { return std::make_unique<MarkupWrapPanel>(); });
    add("Grid", [] { return std::make_unique<MarkupGrid>(); });
    add("Canvas", [] { return std::make_unique<MarkupCanvas>(); });
    add("TextBlock", [] { return std::make_unique<MarkupTextBlock>(); });
    add("Run", [] { return std::make_unique<MarkupRun>(); });
    add("LineBreak", [] { return std::make_unique<MarkupLineBreak>(); });
    add("Span", [] { return std::make_unique<MarkupSpan>(); });
    // Bold, Italic and Underline are plain spans with one property set in advance. The factory
    // runs before Build applies the attributes, so a valid TextDecorations attribute on an
    // Underline element replaces the value set here.
    add("Bold", [] {
        auto span = std::make_unique<MarkupSpan>("Bold");
        span->SetProperty("FontWeight", "Bold", nullptr);
        return span;
    });
    add("Italic", [] {
        auto span = std::make_unique<MarkupSpan>("Italic");
        span->SetProperty("FontStyle", "Italic", nullptr);
        return span;
    });
    add("Underline", [] {
        auto span = std::make_unique<MarkupSpan>("Underline");
        span->SetProperty("TextDecorations", "Underline", nullptr);
        return span;
    });
    add("Hyperlink", [] { return std::make_unique<MarkupHyperlink>(); });
    add("Button", [] { return std::make_unique<MarkupButton>(); });
    add("CheckBox", [] { return std::make_unique<MarkupCheckBox>(); });
    add("RadioButton", [] { return std::make_unique<MarkupRadioButton>(); });
    add("Image", [] { return std::make_unique<MarkupImage>("Image"); });
    add("Polygon", [] { return std::make_unique<MarkupPolygon>(); });
    add("Ellipse", [] { return std::make_unique<MarkupEllipse>(); });
}

MarkupTypeTable& MarkupTypeTable::Instance()
{
    // The language guarantees that a function-local static is built once, even when several
    // threads call this first at the same moment.
    static MarkupTypeTable table;
    return table;
}

bool MarkupTypeTable::Register(const std::string& name, Factory factory)
{
    std::lock_guard lock(m_mutex);
    // emplace leaves an existing entry alone, so registering "Grid" again returns false and the
    // built-in factory stays in use.
    return m_factories.emplace(name, std::move(factory)).second;
}

bool MarkupTypeTable::Has(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    // The map compares with std::less<>, so a string_view is looked up directly without building a
    // std::string for it.
    return m_factories.find(name) != m_factories.end();
}

std::unique_ptr<MarkupElement> MarkupTypeTable::Create(std::string_view name) const
{
    // The factory is copied under the lock and called after the lock is released. The mutex is not
    // recursive, so a factory that itself calls Create, Has or Register would deadlock if it ran
    // inside the locked block.
    Factory factory;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_factories.find(name);
        if (it == m_factories.end())
            return nullptr;
        factory = it->second;
    }
    return factory();
}

namespace {

// Holds the state of one parse: the context given to each element, the caller's error list (not
// owned, may be null) and the fatal flag. ParseMarkup makes a new one per page, so the flag never
// carries over.
class Builder
{
public:
    Builder(MarkupContext* context, std::vector<std::string>* errors)
        : m_context(context), m_errors(errors)
    {
    }

    // Null when the element is left out; sets m_fatal when the whole page must go.
    std::unique_ptr<MarkupElement> Build(const pugi::xml_node& node, int depth);
    bool Fatal() const { return m_fatal; }

private:
    void Report(const std::string& message)
    {
        // The limit keeps a page with thousands of unknown elements from filling memory with
        // messages. It counts what is already in the caller's list too: with 98 entries there, two
        // more are taken and the rest are dropped.
        if (m_errors && m_errors->size() < 100)
            m_errors->push_back(message);
    }
    void BuildPropertyElement(MarkupElement& element, const pugi::xml_node& node,
                              std::string_view property);
    bool BuildBrush(const pugi::xml_node& node, MarkupBrush* brush);
    void BuildDefinitions(MarkupGrid& grid, const pugi::xml_node& node, bool columns);

    MarkupContext* m_context;
    std::vector<std::string>* m_errors;
    // Set once and never cleared. Each enclosing Build sees it and returns null, so the partly
    // built tree is destroyed on the way out.
    bool m_fatal = false;
};

// These attributes belong to XML or to XAML tooling, so they are skipped without a report. The
// prefix test covers "xmlns" itself as well as "xmlns:x".
bool IsIgnoredAttribute(std::string_view name)
{
    return name.starts_with("xmlns") || name.starts_with("mc:") || name == "x:Key" ||
           name == "x:Class" || name == "x:Uid";
}

std::unique_ptr<MarkupElement> Builder::Build(const pugi::xml_node& node, int depth)
{
    // The root has depth 0, so depth 200 still passes and depth 201 gives up the page. This also
    // bounds the recursion of this function.
    if (depth > kMaxMarkupDepth) {
        Report("page nests deeper than " + std::to_string(kMaxMarkupDepth) + " elements");
        m_fatal = true;
        return nullptr;
    }
    // Points into the memory of the document, which ParseMarkup keeps alive until the whole tree
    // is built.
    const std::string_view name = node.name();
    std::unique_ptr<MarkupElement> element = MarkupTypeTable::Instance().Create(name);
    if (!element) {
        Report("unknown element " + std::string(name) + " left out");
        return nullptr;
    }
    // Comes before the attributes and children, so SetProperty, AddText and AddChild can already
    // reach the context.
    element->SetContext(m_context);

    // Attributes are applied before the content. For a TextBlock that adds its Text attribute as a
    // run, this puts the attribute's text first: Text="a" with the content "b" shows "ab".
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        const std::string_view attributeName = attribute.name();
        if (IsIgnoredAttribute(attributeName))
            continue;
        std::string error;
        if (!element->SetProperty(attributeName, attribute.value(), &error))
            Report(std::string(name) + ": " + error);
    }

    for (const pugi::xml_node& child : node.children()) {
        if (m_fatal)
            return nullptr;
        std::string error;
        switch (child.type()) {
        // Text made only of blanks arrives here too, because the document is read with
        // parse_ws_pcdata. Each element's AddText decides what becomes of it.
        case pugi::node_pcdata:
        case pugi::node_cdata:
            if (!element->AddText(child.value(), &error))
                Report(std::string(name) + ": " + error);
            break;
        case pugi::node_element: {
            const std::string_view childName = child.name();
            const std::size_t dot = childName.find('.');
            // "Grid.RowDefinitions" is passed on as "RowDefinitions": what follows the first dot
            // is the property name.
            if (dot != std::string_view::npos) {
                BuildPropertyElement(*element, child, childName.substr(dot + 1));
                break;
            }
            std::unique_ptr<MarkupElement> built = Build(child, depth + 1);
            // A null child has already been reported by the inner Build, so a message is added
            // here only when this element refuses the child. A refused child is destroyed with
            // everything in it.
            if (built && !element->AddChild(std::move(built), &error))
                Report(std::string(name) + ": " + error);
            break;
        }
        default:
            break; // comments, processing instructions
        }
    }
    // The check at the top of the loop does not run after the last child, so a fatal error in that
    // one is caught here.
    if (m_fatal)
        return nullptr;
    // Runs when the attributes and children are all in place; as the children are built first,
    // their OnParsed comes before their parent's.
    element->OnParsed();
    return element;
}

// Handles the two kinds of property element: row and column definitions, which only a grid takes,
// and otherwise a brush, read from the first element child and offered to SetBrushProperty.
void Builder::BuildPropertyElement(MarkupElement& element, const pugi::xml_node& node,
                                   std::string_view property)
{
    if (auto* grid = dynamic_cast<MarkupGrid*>(&element)) {
        if (property == "ColumnDefinitions" || property == "RowDefinitions") {
            BuildDefinitions(*grid, node, property == "ColumnDefinitions");
            return;
        }
    }
    // Skips the blank text and comments that may stand before the value.
    const pugi::xml_node value =
        node.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    MarkupBrush brush;
    std::string error;
    if (!value) {
        Report(std::string(node.name()) + " has no value");
    } else if (!BuildBrush(value, &brush)) {
        Report(std::string(node.name()) + ": cannot use " + value.name());
    } else if (!element.SetBrushProperty(property, brush, &error)) {
        Report(element.GetTypeName() + ": " + error);
    }
}

// False means that the brush cannot be used and the caller reports it. Faults inside a gradient
// are reported here instead, and the brush is built from what remains.
bool Builder::BuildBrush(const pugi::xml_node& node, MarkupBrush* brush)
{
    const std::string_view name = node.name();
    if (name == "SolidColorBrush") {
        MarkupColor color;
        if (!ParseMarkupColor(node.attribute("Color").value(), &color))
            return false;
        *brush = MarkupBrush::Solid(color);
        return true;
    }
    if (name != "LinearGradientBrush")
        return false;
    brush->kind = MarkupBrush::Kind::LinearGradient;
    // Without StartPoint and EndPoint the gradient runs along the diagonal from (0,0) to (1,1).
    brush->startX = 0, brush->startY = 0, brush->endX = 1, brush->endY = 1;
    if (const pugi::xml_attribute start = node.attribute("StartPoint"))
        if (!ParseMarkupPointD(start.value(), &brush->startX, &brush->startY))
            Report("LinearGradientBrush: bad StartPoint '" + std::string(start.value()) + "'");
    if (const pugi::xml_attribute end = node.attribute("EndPoint"))
        if (!ParseMarkupPointD(end.value(), &brush->endX, &brush->endY))
            Report("LinearGradientBrush: bad EndPoint '" + std::string(end.value()) + "'");
    // A generic lambda cannot name itself, so it gets itself as the argument self.
    const auto addStops = [&](const pugi::xml_node& parent, const auto& self, int level) -> void {
        for (const pugi::xml_node& stop : parent.children()) {
            if (stop.type() != pugi::node_element)
                continue;
            if (std::strcmp(stop.name(), "LinearGradientBrush.GradientStops") == 0 ||
                std::strcmp(stop.name(), "GradientStopCollection") == 0) {
                // Stops may stand directly in the brush or inside up to two wrappers, a
                // GradientStops property holding a GradientStopCollection. The level ends the
                // recursion there: a third nested wrapper is skipped.
                if (level < 2)
                    self(stop, self, level + 1);
                continue;
            }
            if (std::strcmp(stop.name(), "GradientStop") != 0) {
                Report("LinearGradientBrush: unknown element " + std::string(stop.name()));
                continue;
            }
            MarkupGradientStop gradientStop;
            double offset = 0;
            if (!ParseMarkupColor(stop.attribute("Color").value(), &gradientStop.color)) {
                Report("GradientStop: bad Color '" + std::string(stop.attribute("Color").value()) +
                       "'");
                // A stop without a usable colour is dropped, while a bad Offset is only reported
                // and the stop stays.
                continue;
            }
            if (stop.attribute("Offset") &&
                !ParseMarkupDouble(stop.attribute("Offset").value(), &offset))
                Report("GradientStop: bad Offset");
            // A stop without Offset sits at 0, and values outside the range move to its nearer
            // end: 1.5 becomes 1. The stops stay in page order.
            gradientStop.offset = std::clamp(offset, 0.0, 1.0);
            brush->stops.push_back(gradientStop);
        }
    };
    addStops(node, addStops, 0);
    // A gradient with no stop left becomes a default brush and still counts as success, so the
    // property is set to that brush.
    if (brush->stops.empty())
        *brush = MarkupBrush{};
    return true;
}

// Adds the definitions in page order, which is the order of their row or column indexes.
void Builder::BuildDefinitions(MarkupGrid& grid, const pugi::xml_node& node, bool columns)
{
    const char* expected = columns ? "ColumnDefinition" : "RowDefinition";
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (std::strcmp(child.name(), expected) != 0) {
            Report(std::string(node.name()) + ": unknown element " + child.name());
            continue;
        }
        MarkupGrid::Definition definition;
        const char* sizeName = columns ? "Width" : "Height";
        // Without a size the definition keeps its default, one star. A bad size is reported but
        // the definition is still added, so the indexes of those after it do not move.
        if (const pugi::xml_attribute size = child.attribute(sizeName))
            if (!MarkupGrid::ParseLength(size.value(), &definition))
                Report(std::string(expected) + ": bad " + sizeName + " '" + size.value() + "'");
        // A limit that does not parse leaves the default, 0 for the minimum and kMarkupInfinite
        // for the maximum, and is not reported. A negative one becomes 0.
        int limit = 0;
        if (ParseMarkupInt(child.attribute(columns ? "MinWidth" : "MinHeight").value(), &limit))
            definition.minSize = std::clamp(limit, 0, kMarkupInfinite);
        if (ParseMarkupInt(child.attribute(columns ? "MaxWidth" : "MaxHeight").value(), &limit))
            definition.maxSize = std::clamp(limit, 0, kMarkupInfinite);
        if (columns)
            grid.AddColumn(definition);
        else
            grid.AddRow(definition);
    }
}

// Gives -1 for a character that is no digit in the base, which ends the digit loop of the caller.
int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The XML reader writes a character reference as the bytes of its number whatever the
// number is: "&#0;" (or a number so long that it wraps around to 0) becomes a NUL that ends
// the text there, and a surrogate or a number past U+10FFFF becomes bytes that are no UTF-8.
// Each such reference is read as a replacement character instead, so the rest of the text
// shows. Empty when the page holds none.
std::string WithoutBadCharacterReferences(std::string_view text)
{
    std::string out;
    // The end of the part of the text already handled in out. Unchanged stretches are copied in
    // one go when the next replacement, or the end, is reached.
    std::size_t copied = 0;
    std::size_t i = 0;
    // A section that is never closed runs to the end of the text, so nothing after its start is
    // changed.
    const auto skipTo = [&](std::size_t from, std::string_view end) {
        const std::size_t at = text.find(end, from);
        i = at == std::string_view::npos ? text.size() : at + end.size();
    };
    while (i < text.size()) {
        // Sections where "&#" is plain text.
        if (text.compare(i, 9, "<![CDATA[") == 0) {
            skipTo(i + 9, "]]>");
            continue;
        }
        if (text.compare(i, 4, "<!--") == 0) {
            skipTo(i + 4, "-->");
            continue;
        }
        if (text[i] != '&' || text.compare(i, 2, "&#") != 0) {
            ++i;
            continue;
        }
        std::size_t j = i + 2;
        // Only a small x starts a hexadecimal reference, as in XML. "&#X41;" therefore has no
        // digits and is left for the XML reader.
        const bool hex = j < text.size() && text[j] == 'x';
        if (hex)
            ++j;
        const std::size_t digits = j;
        std::uint32_t value = 0;
        // Capping at 0x110000, one past the last valid number, keeps the product within 32 bits
        // however many digits follow, so a long number stays invalid and cannot wrap round to a
        // valid one.
        for (int d; j < text.size() && (d = DigitValue(text[j], hex)) >= 0; ++j)
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
        if (j == digits || j >= text.size() || text[j] != ';') {
            // Scanning goes on at the character that ended the digits, so in "&#12&#0;" the second
            // reference is still found.
            i = j;
            continue;
        }
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            // In "a&#0;b" the reference starts at 1 and its semicolon is at 4: "a" is copied, the
            // replacement is added and copied becomes 5, so "b" follows at the end.
            out.append(text.substr(copied, i - copied));
            out += "&#xFFFD;";
            copied = j + 1;
        }
        i = j + 1;
    }
    // A replacement leaves copied at 4 or more, the length of "&#0;", so 0 means that nothing was
    // changed and the caller can keep its own text.
    if (copied == 0)
        return {};
    out.append(text.substr(copied));
    return out;
}

} // namespace

std::unique_ptr<MarkupElement> ParseMarkup(std::string_view text, MarkupContext* context,
                                           std::vector<std::string>* errors)
{
    // Must live as long as text is used, since text may be a view of it from here on.
    const std::string mended = WithoutBadCharacterReferences(text);
    if (!mended.empty())
        text = mended;
    pugi::xml_document document;
    // parse_ws_pcdata keeps text nodes of blanks only. Without it the space between two Bold
    // elements in a TextBlock would be lost and their words would run together.
    const pugi::xml_parse_result result = document.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!result) {
        if (errors)
            errors->push_back(std::string(result.description()) + " at offset " +
                              std::to_string(result.offset));
        return nullptr;
    }
    const pugi::xml_node root = document.document_element();
    if (!root) {
        if (errors)
            errors->push_back("no element in the page");
        return nullptr;
    }
    Builder builder(context, errors);
    std::unique_ptr<MarkupElement> tree = builder.Build(root, 0);
    if (builder.Fatal())
        return nullptr;
    // Inlines get their place from a TextBlock above them, and a root has nothing above it.
    if (tree && tree->IsInline()) {
        if (errors)
            errors->push_back(tree->GetTypeName() + " cannot be the root of a page");
        return nullptr;
    }
    return tree;
}

} // namespace vexlo
