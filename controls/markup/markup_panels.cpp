/*
 * Sizes and places the children of the markup containers: a border with at most one child, a
 * stack, a wrap panel, a canvas and a grid. Layout runs in two passes. MeasureOverride measures
 * the children and returns the size the container would like, then ArrangeOverride gives each
 * child a rectangle in the container's own coordinates. The second pass reads the children's
 * desired sizes, and in the grid the content sizes kept in members, so it must follow a measure.
 * Lengths of kMarkupInfinite or more mean that there is no limit in that direction.
 */
#include "controls/markup/markup_panels.h"

#include "controls/markup/markup_drawing.h"
#include "controls/markup/markup_values.h"

#include <algorithm>
#include <cmath>

namespace vexlo {

namespace {

// Always returns false, so a setter can write "Parse(...) || BadValue(...)" and both fill the
// message and report failure in one expression.
bool BadValue(std::string_view name, std::string_view value, std::string* error)
{
    // Callers may pass a null error when they only need the result.
    if (error)
        *error = "bad value '" + std::string(value) + "' of " + std::string(name);
    return false;
}

// Takes the edges off a space before it is offered to a child. A space of 100 with edges of 20
// leaves 80, and one of 15 leaves 0, never a negative length.
MarkupSize Shrink(MarkupSize size, const MarkupThickness& by)
{
    auto one = [](int length, int cut) {
        // An unlimited length must stay unlimited: with the edges subtracted it would fall below
        // kMarkupInfinite and be taken for a real limit.
        return length >= kMarkupInfinite ? kMarkupInfinite : std::max(0, length - cut);
    };
    return {one(size.width, by.Width()), one(size.height, by.Height())};
}

} // namespace

// Border and Page.

MarkupBorder::MarkupBorder(std::string typeName) : MarkupElement(std::move(typeName)) {}

// Handles the border's own names and passes the rest to the base class, which decides whether the
// name is known. Names are compared exactly, case included.
bool MarkupBorder::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    if (name == "BorderThickness")
        return ParseMarkupThickness(value, &m_borderThickness) || BadValue(name, value, error);
    if (name == "Padding")
        return ParseMarkupThickness(value, &m_padding) || BadValue(name, value, error);
    if (name == "CornerRadius") {
        // One radius for all corners; "a,b,c,d" takes the first.
        MarkupThickness radii;
        if (!ParseMarkupThickness(value, &radii))
            return BadValue(name, value, error);
        // The radius is read as a thickness, whose left member holds the first number; a negative
        // one becomes 0.
        m_cornerRadius = std::max(0, radii.left);
        return true;
    }
    if (name == "BorderBrush") {
        // The text form of the brush can only be a plain colour. It is parsed into a local first,
        // so a bad value leaves the earlier brush in place.
        MarkupColor color;
        if (!ParseMarkupColor(value, &color))
            return BadValue(name, value, error);
        m_borderBrush = MarkupBrush::Solid(color);
        return true;
    }
    return MarkupElement::SetProperty(name, value, error);
}

// Takes brushes that arrive as ready objects instead of text, such as ones that a single colour
// cannot express. Both ways set the same member, so the later call wins.
bool MarkupBorder::SetBrushProperty(std::string_view name, const MarkupBrush& brush,
                                    std::string* error)
{
    if (name == "BorderBrush") {
        m_borderBrush = brush;
        return true;
    }
    return MarkupElement::SetBrushProperty(name, brush, error);
}

// Takes ownership of the child, which must not be null. A refused child is destroyed on return, so
// the message reads its type name before that.
bool MarkupBorder::AddChild(std::unique_ptr<MarkupElement> child, std::string* error)
{
    // Inline elements and a second child are refused alike. The measure, arrange and render code
    // here relies on this and looks at the front child only.
    if (child->IsInline() || !GetChildren().empty()) {
        if (error)
            *error = GetTypeName() + " holds one element; " + child->GetTypeName() + " refused";
        return false;
    }
    AppendChild(std::move(child));
    return true;
}

MarkupSize MarkupBorder::MeasureOverride(MarkupSize available)
{
    MarkupThickness edges{
        m_borderThickness.left + m_padding.left, m_borderThickness.top + m_padding.top,
        m_borderThickness.right + m_padding.right, m_borderThickness.bottom + m_padding.bottom};
    // The edges count even without a child, so an empty border still asks for its thickness and
    // padding.
    MarkupSize size{edges.Width(), edges.Height()};
    if (!GetChildren().empty()) {
        MarkupElement& child = *GetChildren().front();
        // The child sees only what the edges leave, and the edges are added back to its answer.
        // With 100 available and edges of 20 the child is offered 80; if it wants 50, the border
        // asks for 70.
        child.Measure(Shrink(available, edges));
        size.width = MarkupAdd(size.width, child.GetDesiredSize().width);
        size.height = MarkupAdd(size.height, child.GetDesiredSize().height);
    }
    return size;
}

MarkupSize MarkupBorder::ArrangeOverride(MarkupSize finalSize)
{
    if (!GetChildren().empty()) {
        const int left = m_borderThickness.left + m_padding.left;
        const int top = m_borderThickness.top + m_padding.top;
        // The edges are the same sums as in MeasureOverride and must stay so, or the child would
        // get a different space from the one it was measured for.
        const MarkupSize inner =
            Shrink(finalSize, {left, top, m_borderThickness.right + m_padding.right,
                               m_borderThickness.bottom + m_padding.bottom});
        GetChildren().front()->Arrange({left, top, inner.width, inner.height});
    }
    return finalSize;
}

// The background goes first and covers the whole bounds, so the frame is drawn on top of it. Both
// use one radius to keep their corners in line. A frame needs both a brush and a thickness that is
// not zero.
void MarkupBorder::OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds)
{
    if (!GetBackground().IsEmpty())
        dc.FillRectangle(bounds, GetBackground(), m_cornerRadius);
    if (!m_borderBrush.IsEmpty() && m_borderThickness != MarkupThickness{})
        dc.DrawFrame(bounds, m_borderBrush, m_borderThickness, m_cornerRadius);
}

// Panels.

bool MarkupPanel::AddChild(std::unique_ptr<MarkupElement> child, std::string* error)
{
    // Panels take any number of children but no inline elements. As in the border, the refused
    // child is destroyed on return.
    if (child->IsInline()) {
        if (error)
            *error = GetTypeName() + " cannot hold " + child->GetTypeName();
        return false;
    }
    AppendChild(std::move(child));
    return true;
}

bool MarkupStackPanel::SetProperty(std::string_view name, std::string_view value,
                                   std::string* error)
{
    if (name == "Orientation")
        return ParseMarkupOrientation(value, &m_orientation) || BadValue(name, value, error);
    return MarkupPanel::SetProperty(name, value, error);
}

// Adds up the children along the stacking direction and takes the largest across it. Stacked
// vertically, children of 50x20 and 80x30 give 80x50.
MarkupSize MarkupStackPanel::MeasureOverride(MarkupSize available)
{
    const bool vertical = m_orientation == MarkupOrientation::Vertical;
    // Children get no limit along the stack, so each reports its full length; only the other
    // direction is bounded by the panel's space.
    const MarkupSize childSpace = vertical ? MarkupSize{available.width, kMarkupInfinite}
                                           : MarkupSize{kMarkupInfinite, available.height};
    MarkupSize size;
    for (const auto& child : GetChildren()) {
        child->Measure(childSpace);
        const MarkupSize d = child->GetDesiredSize();
        if (vertical) {
            size.width = std::max(size.width, d.width);
            size.height = MarkupAdd(size.height, d.height);
        } else {
            size.width = MarkupAdd(size.width, d.width);
            size.height = std::max(size.height, d.height);
        }
    }
    return size;
}

// Each child keeps its desired length along the stack and gets the panel's full size across it.
// Nothing is shortened when the children are longer than finalSize; the later ones are simply
// placed past its end.
MarkupSize MarkupStackPanel::ArrangeOverride(MarkupSize finalSize)
{
    int position = 0;
    for (const auto& child : GetChildren()) {
        const MarkupSize d = child->GetDesiredSize();
        if (m_orientation == MarkupOrientation::Vertical) {
            child->Arrange({0, position, finalSize.width, d.height});
            position = MarkupAdd(position, d.height);
        } else {
            child->Arrange({position, 0, d.width, finalSize.height});
            position = MarkupAdd(position, d.width);
        }
    }
    return finalSize;
}

bool MarkupWrapPanel::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    if (name == "Orientation")
        return ParseMarkupOrientation(value, &m_orientation) || BadValue(name, value, error);
    return MarkupPanel::SetProperty(name, value, error);
}

namespace {

// Lines of a wrap panel: along is the main axis (width when horizontal).
struct WrapLine
{
    // A line is a run of neighbouring children, given by index, with the sum of their lengths and
    // the largest size across.
    std::size_t first = 0;
    std::size_t count = 0;
    int along = 0;
    int across = 0;
};

// Fills lines greedily in child order from the desired sizes, so the children must have been
// measured. With a limit of 100, lengths 60, 30 and 50 give one line of 90 and a second of 50; a
// line that reaches the limit exactly still fits.
std::vector<WrapLine> BreakWrapLines(const std::vector<std::unique_ptr<MarkupElement>>& children,
                                     bool horizontal, int limit)
{
    std::vector<WrapLine> lines;
    WrapLine line;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const MarkupSize d = children[i]->GetDesiredSize();
        const int along = horizontal ? d.width : d.height;
        const int across = horizontal ? d.height : d.width;
        // The count test keeps a child longer than the limit from leaving an empty line before it;
        // such a child gets a line to itself.
        if (line.count > 0 && MarkupAdd(line.along, along) > limit) {
            lines.push_back(line);
            // The new line starts empty at this child, and the statements below then add the child
            // to it.
            line = WrapLine{i, 0, 0, 0};
        }
        ++line.count;
        line.along = MarkupAdd(line.along, along);
        line.across = std::max(line.across, across);
    }
    // The last line has not been stored by the loop. Without children there is none, and the panel
    // measures as zero.
    if (line.count > 0)
        lines.push_back(line);
    return lines;
}

} // namespace

MarkupSize MarkupWrapPanel::MeasureOverride(MarkupSize available)
{
    const bool horizontal = m_orientation == MarkupOrientation::Horizontal;
    // Every child is offered the panel's whole space, not what is left on its line, because the
    // lines are only formed from the answers.
    for (const auto& child : GetChildren())
        child->Measure(available);
    MarkupSize size;
    for (const WrapLine& line : BreakWrapLines(GetChildren(), horizontal,
                                               horizontal ? available.width : available.height)) {
        if (horizontal) {
            size.width = std::max(size.width, line.along);
            size.height = MarkupAdd(size.height, line.across);
        } else {
            size.height = std::max(size.height, line.along);
            size.width = MarkupAdd(size.width, line.across);
        }
    }
    return size;
}

// Breaks the lines again by the final size instead of keeping those of the measure, so the breaks
// can differ when the panel gets another length than it was measured with.
MarkupSize MarkupWrapPanel::ArrangeOverride(MarkupSize finalSize)
{
    const bool horizontal = m_orientation == MarkupOrientation::Horizontal;
    const auto& children = GetChildren();
    int lineStart = 0;
    for (const WrapLine& line :
         BreakWrapLines(children, horizontal, horizontal ? finalSize.width : finalSize.height)) {
        int position = 0;
        for (std::size_t i = line.first; i < line.first + line.count; ++i) {
            const MarkupSize d = children[i]->GetDesiredSize();
            if (horizontal) {
                // The cell has the child's own length but the full thickness of its line, so the
                // cells of one line are equal across.
                children[i]->Arrange({position, lineStart, d.width, line.across});
                position = MarkupAdd(position, d.width);
            } else {
                children[i]->Arrange({lineStart, position, line.across, d.height});
                position = MarkupAdd(position, d.height);
            }
        }
        lineStart = MarkupAdd(lineStart, line.across);
    }
    return finalSize;
}

// Asks for no space of its own, whatever the children need. They must still be measured, because
// ArrangeOverride places them at their desired sizes.
MarkupSize MarkupCanvas::MeasureOverride(MarkupSize)
{
    for (const auto& child : GetChildren())
        child->Measure({kMarkupInfinite, kMarkupInfinite});
    return {};
}

MarkupSize MarkupCanvas::ArrangeOverride(MarkupSize finalSize)
{
    for (const auto& child : GetChildren()) {
        const MarkupSize d = child->GetDesiredSize();
        // Positions come from the child alone and are not held within finalSize, so children may
        // overlap or lie outside the canvas.
        child->Arrange({child->GetCanvasLeft(), child->GetCanvasTop(), d.width, d.height});
    }
    return finalSize;
}

// Grid.

bool MarkupGrid::ParseLength(std::string_view text, Definition* definition)
{
    // Only spaces are trimmed, not tabs or line breaks. The definition is written only once the
    // text has been accepted, so a failed call leaves it as it was.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (MarkupEqualsNoCase(text, "Auto")) {
        definition->kind = Definition::Kind::Auto;
        definition->value = 0;
        return true;
    }
    if (!text.empty() && text.back() == '*') {
        // A lone "*" has weight 1, while "2.5*" parses the part before the star. Weights below 0
        // or above a million are refused.
        double weight = 1;
        if (text.size() > 1 && (!ParseMarkupDouble(text.substr(0, text.size() - 1), &weight) ||
                                weight < 0 || weight > 1e6))
            return false;
        definition->kind = Definition::Kind::Star;
        definition->value = weight;
        return true;
    }
    int pixels = 0;
    if (!ParseMarkupInt(text, &pixels))
        return false;
    definition->kind = Definition::Kind::Pixel;
    // A negative pixel length is accepted and stored as 0.
    definition->value = std::max(pixels, 0);
    return true;
}

namespace {

using Definition = MarkupGrid::Definition;

// A grid without columns or rows is laid out as if it had one default definition. The result is
// thus never empty, which ClampSpan needs for its size - 1.
std::vector<Definition> OrDefault(const std::vector<Definition>& definitions)
{
    return definitions.empty() ? std::vector<Definition>{Definition{}} : definitions;
}

int Limit(const Definition& d, int size)
{
    // std::clamp requires the lower bound not to exceed the upper one, so the maximum is raised to
    // the minimum first. The minimum wins: with minimum 50 and maximum 20 the result is 50.
    return std::clamp(size, d.minSize, std::max(d.minSize, d.maxSize));
}

struct Span
{
    std::size_t first;
    std::size_t count;
};

// Fits a child's position into the definitions that exist, so later loops can index without
// checks. With 4 columns, index 5 and span 3 become column 3 and a count of 1.
Span ClampSpan(int index, int span, std::size_t size)
{
    const std::size_t first = std::min(static_cast<std::size_t>(index), size - 1);
    const std::size_t count = std::min(static_cast<std::size_t>(span), size - first);
    return {first, count};
}

bool SpansStar(const std::vector<Definition>& defs, Span span)
{
    for (std::size_t i = span.first; i < span.first + span.count; ++i) {
        if (defs[i].kind == Definition::Kind::Star)
            return true;
    }
    return false;
}

// Sizes of proportional definitions sharing `space`; the others keep theirs.
void ShareStars(const std::vector<Definition>& defs, std::vector<int>& sizes, int space)
{
    double total = 0;
    for (const Definition& d : defs) {
        if (d.kind == Definition::Kind::Star)
            total += d.value;
    }
    int remaining = std::max(space, 0);
    int given = 0;
    std::size_t last = defs.size();
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].kind != Definition::Kind::Star)
            continue;
        // Shares are rounded down, so together they do not exceed the space: 100 over three equal
        // weights gives 33 each, and the pixel left makes the last 34. With a total weight of 0
        // every share is 0, which avoids a division by zero.
        const int share =
            total > 0 ? static_cast<int>(std::floor(remaining * (defs[i].value / total))) : 0;
        sizes[i] = share;
        given += share;
        last = i;
    }
    // Rounding leftovers go to the last proportional definition.
    if (last < defs.size() && total > 0)
        sizes[last] += remaining - given;
    // Limits are applied after the sharing, and what they add or cut is not spread over the
    // others. The sizes therefore need not add up to the space when a minimum or maximum takes
    // effect.
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].kind == Definition::Kind::Star)
            sizes[i] = Limit(defs[i], sizes[i]);
    }
}

// The space a child spanning `span` is measured in.
int CellSpace(const std::vector<Definition>& defs, const std::vector<int>& starSizes, Span span,
              bool starsKnown)
{
    int space = 0;
    for (std::size_t i = span.first; i < span.first + span.count; ++i) {
        switch (defs[i].kind) {
        case Definition::Kind::Pixel:
            space = MarkupAdd(space, Limit(defs[i], static_cast<int>(defs[i].value)));
            break;
        case Definition::Kind::Auto:
            // One automatic definition makes the whole span unlimited, since its size is to follow
            // from what the child asks for.
            return kMarkupInfinite;
        case Definition::Kind::Star:
            // Without a known total the shares in starSizes are only zeros, so the child is
            // measured without a limit instead of in no space at all.
            if (!starsKnown)
                return kMarkupInfinite;
            space = MarkupAdd(space, starSizes[i]);
            break;
        }
    }
    return space;
}

// Grows the content size of the automatic or proportional definitions a child spans so
// that they hold it: a child of one definition sets it directly; a wider span gives what is
// missing to its last such definition.
void Accommodate(const std::vector<Definition>& defs, std::vector<int>& content, Span span,
                 int desired, bool stars)
{
    const auto grows = [&](std::size_t i) {
        return defs[i].kind == (stars ? Definition::Kind::Star : Definition::Kind::Auto);
    };
    // Counts what the whole span holds already, fixed pixels included. For an automatic column
    // with content 30 beside a 50 pixel one, a child wanting 100 finds 80 and raises the automatic
    // one to 50. Content only ever grows here.
    int have = 0;
    // The size of defs stands for "none found"; a span without a definition of the wanted kind
    // changes nothing.
    std::size_t lastGrowing = defs.size();
    for (std::size_t i = span.first; i < span.first + span.count; ++i) {
        if (defs[i].kind == Definition::Kind::Pixel)
            have = MarkupAdd(have, Limit(defs[i], static_cast<int>(defs[i].value)));
        else
            have = MarkupAdd(have, content[i]);
        if (grows(i))
            lastGrowing = i;
    }
    if (lastGrowing < defs.size() && desired > have)
        content[lastGrowing] = MarkupAdd(content[lastGrowing], desired - have);
}

// Space taken before the proportional definitions get theirs. Those are left out on purpose, so
// their measured content does not reduce what they share.
int FixedSum(const std::vector<Definition>& defs, const std::vector<int>& content)
{
    int sum = 0;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].kind == Definition::Kind::Pixel)
            sum = MarkupAdd(sum, Limit(defs[i], static_cast<int>(defs[i].value)));
        else if (defs[i].kind == Definition::Kind::Auto)
            sum = MarkupAdd(sum, Limit(defs[i], content[i]));
    }
    return sum;
}

} // namespace

MarkupSize MarkupGrid::MeasureOverride(MarkupSize available)
{
    const std::vector<Definition> cols = OrDefault(m_columns);
    const std::vector<Definition> rows = OrDefault(m_rows);
    // Content from an earlier measure must be cleared, because Accommodate only grows it and a
    // shrunken child would keep its old room.
    m_columnContent.assign(cols.size(), 0);
    m_rowContent.assign(rows.size(), 0);
    std::vector<int> colStars(cols.size(), 0), rowStars(rows.size(), 0);

    // First the children outside proportional cells: they size the automatic ones.
    std::vector<MarkupElement*> later;
    for (const auto& child : GetChildren()) {
        const Span cs = ClampSpan(child->GetGridColumn(), child->GetGridColumnSpan(), cols.size());
        const Span rs = ClampSpan(child->GetGridRow(), child->GetGridRowSpan(), rows.size());
        // A proportional definition on either axis postpones the child, as its share is unknown
        // until the automatic sizes have been collected.
        if (SpansStar(cols, cs) || SpansStar(rows, rs)) {
            later.push_back(child.get());
            continue;
        }
        child->Measure(
            {CellSpace(cols, colStars, cs, false), CellSpace(rows, rowStars, rs, false)});
        Accommodate(cols, m_columnContent, cs, child->GetDesiredSize().width, false);
        Accommodate(rows, m_rowContent, rs, child->GetDesiredSize().height, false);
    }

    // Then the proportional cells share what is left of a limited space.
    const bool colsKnown = available.width < kMarkupInfinite;
    const bool rowsKnown = available.height < kMarkupInfinite;
    // In 300 pixels, a fixed column of 100 and an automatic one of 50 leave 150 to share. On an
    // unlimited axis there is nothing to divide, and the shares stay 0 and unused.
    if (colsKnown)
        ShareStars(cols, colStars, available.width - FixedSum(cols, m_columnContent));
    if (rowsKnown)
        ShareStars(rows, rowStars, available.height - FixedSum(rows, m_rowContent));
    for (MarkupElement* child : later) {
        const Span cs = ClampSpan(child->GetGridColumn(), child->GetGridColumnSpan(), cols.size());
        const Span rs = ClampSpan(child->GetGridRow(), child->GetGridRowSpan(), rows.size());
        child->Measure(
            {CellSpace(cols, colStars, cs, colsKnown), CellSpace(rows, rowStars, rs, rowsKnown)});
        // Proportional definitions are grown first. Where the span has one, it takes all that is
        // missing and the automatic call below finds enough, so that call only matters on an axis
        // whose span has no proportional definition, such as an automatic row under a proportional
        // column.
        Accommodate(cols, m_columnContent, cs, child->GetDesiredSize().width, true);
        Accommodate(rows, m_rowContent, rs, child->GetDesiredSize().height, true);
        // A proportional child may still need room in an automatic definition.
        Accommodate(cols, m_columnContent, cs, child->GetDesiredSize().width, false);
        Accommodate(rows, m_rowContent, rs, child->GetDesiredSize().height, false);
    }

    // The grid asks for what its content needs.
    MarkupSize size;
    // Proportional columns count with their content, not their share: a single one with content 80
    // asks for 80 even when 500 is available. Spreading over the space actually granted is left to
    // ArrangeOverride.
    for (std::size_t i = 0; i < cols.size(); ++i)
        size.width = MarkupAdd(size.width, cols[i].kind == Definition::Kind::Pixel
                                               ? Limit(cols[i], static_cast<int>(cols[i].value))
                                               : Limit(cols[i], m_columnContent[i]));
    for (std::size_t i = 0; i < rows.size(); ++i)
        size.height = MarkupAdd(size.height, rows[i].kind == Definition::Kind::Pixel
                                                 ? Limit(rows[i], static_cast<int>(rows[i].value))
                                                 : Limit(rows[i], m_rowContent[i]));
    return size;
}

MarkupSize MarkupGrid::ArrangeOverride(MarkupSize finalSize)
{
    const std::vector<Definition> cols = OrDefault(m_columns);
    const std::vector<Definition> rows = OrDefault(m_rows);
    // Keeps the measured content and only fills in zeros should there be more definitions than at
    // the last measure, so the indexing below stays within range.
    m_columnContent.resize(cols.size(), 0);
    m_rowContent.resize(rows.size(), 0);

    // Settles fixed and automatic sizes first, then lets ShareStars fill the proportional entries,
    // which are the only ones it writes. The shares are worked out anew, from the final size and
    // from the content as it stood after the last child was measured.
    const auto resolve = [](const std::vector<Definition>& defs, const std::vector<int>& content,
                            int space) {
        std::vector<int> sizes(defs.size(), 0);
        for (std::size_t i = 0; i < defs.size(); ++i) {
            if (defs[i].kind == Definition::Kind::Pixel)
                sizes[i] = Limit(defs[i], static_cast<int>(defs[i].value));
            else if (defs[i].kind == Definition::Kind::Auto)
                sizes[i] = Limit(defs[i], content[i]);
        }
        ShareStars(defs, sizes, space - FixedSum(defs, content));
        return sizes;
    };
    m_columnSizes = resolve(cols, m_columnContent, finalSize.width);
    m_rowSizes = resolve(rows, m_rowContent, finalSize.height);

    // Running sums with one extra entry for the far edge, so the width of a span is a difference
    // of two starts. Columns of 40, 60 and 100 start at 0, 40 and 100 and end at 200; a child over
    // the last two is placed at 40 with width 160.
    std::vector<int> colStart(cols.size() + 1, 0), rowStart(rows.size() + 1, 0);
    for (std::size_t i = 0; i < cols.size(); ++i)
        colStart[i + 1] = MarkupAdd(colStart[i], m_columnSizes[i]);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rowStart[i + 1] = MarkupAdd(rowStart[i], m_rowSizes[i]);

    for (const auto& child : GetChildren()) {
        const Span cs = ClampSpan(child->GetGridColumn(), child->GetGridColumnSpan(), cols.size());
        const Span rs = ClampSpan(child->GetGridRow(), child->GetGridRowSpan(), rows.size());
        child->Arrange({colStart[cs.first], rowStart[rs.first],
                        colStart[cs.first + cs.count] - colStart[cs.first],
                        rowStart[rs.first + rs.count] - rowStart[rs.first]});
    }
    return finalSize;
}

} // namespace vexlo
