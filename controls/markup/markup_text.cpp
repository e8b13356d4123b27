/*
 * Lays out, draws and hit-tests text made of nested inline elements. A TextBlock flattens its
 * children into a list of atoms, evens out the blanks across them, and has Layout turn them into
 * lines of pieces, each with an owner, a style and a place. Measuring runs Layout only for the
 * size; arranging runs it again for the final width and stores the lines, which drawing, hit
 * testing, GetShownText and GetInlineBounds then read, so these follow the last arrangement.
 * Inlines hold no position and ask their block for it. Offsets into text are UTF-8 bytes, cut only
 * between characters.
 */
#include "controls/markup/markup_text.h"

#include "controls/markup/markup_context.h"
#include "controls/markup/markup_drawing.h"
#include "controls/markup/markup_values.h"

#include <algorithm>
#include <utility>

namespace vexlo {

const MarkupRoutedEvent kHyperlinkClickEvent{"Click", true};

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

// Returns false so that it can end a setter's "parse or fail" expression; error may be null.
bool BadValue(std::string_view name, std::string_view value, std::string* error)
{
    if (error)
        *error = "bad value '" + std::string(value) + "' of " + std::string(name);
    return false;
}

// Only these four count. A no-break space is other bytes in UTF-8, so it is neither collapsed nor
// used as a place to break a line.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Also true for an empty text.
bool AllBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsBlank);
}

// Tabs and line ends become spaces as well, so "a \n b" gives "a b". One space may remain at
// either end; NormalizeBlanks decides about those, as it depends on the neighbouring atoms.
std::string CollapseBlanks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (IsBlank(c)) {
            if (out.empty() || out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// The number of bytes a UTF-8 sequence starting with this byte has (1 for any other byte).
std::size_t SequenceLength(unsigned char lead)
{
    // C0, C1 and F5 to FF start no valid sequence, so they fall through to 1, as do ASCII and
    // continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

// The range the byte after this lead byte has in a sequence that is a character: a longer
// form of a shorter sequence, a surrogate or a number past U+10FFFF is none, and the window
// draws each of its bytes as a replacement character of its own.
std::pair<unsigned char, unsigned char> SecondByteRange(unsigned char lead)
{
    switch (lead) {
    case 0xE0:
        return {0xA0, 0xBF};
    case 0xED:
        return {0x80, 0x9F};
    case 0xF0:
        return {0x90, 0xBF};
    case 0xF4:
        return {0x80, 0x8F};
    default:
        return {0x80, 0xBF};
    }
}

// The end of the character starting at text[i]. Text from outside may hold bytes that are no
// part of a whole sequence: each of them is drawn as a replacement character of its own, so
// each is a character here too, and a line may be broken between them.
std::size_t NextCharEnd(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = SequenceLength(lead);
    // A sequence cut off by the end of the text counts as single bytes. The test also keeps the
    // reads below inside the text; i itself must be a valid index.
    if (length == 1 || i + length > text.size())
        return i + 1;
    const auto [low, high] = SecondByteRange(lead);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    // ED A0 80 would encode a surrogate: A0 is above the limit 9F for ED, so only the byte ED is
    // taken as a character.
    if (second < low || second > high)
        return i + 1;
    for (std::size_t j = i + 2; j < i + length; ++j) {
        if ((static_cast<unsigned char>(text[j]) & 0xC0) != 0x80)
            return i + 1;
    }
    return i + length;
}

// The start of the character that holds text[i] (i itself at a boundary or the end).
std::size_t CharStartAtOrBefore(std::string_view text, std::size_t i)
{
    // Bytes of the form 10xxxxxx continue a sequence; any other byte starts a character, so i is
    // already a boundary.
    if (i == 0 || i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
        return i;
    // Three steps back are enough, since a sequence has at most four bytes.
    for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
        if ((static_cast<unsigned char>(text[i - back]) & 0xC0) != 0x80) {
            const std::size_t start = i - back;
            // The byte found need not own text[i]. For a stray 80 after "a" the character "a" ends
            // at i, so the stray byte is a character of its own and i is returned.
            return NextCharEnd(text, start) > i ? start : i;
        }
    }
    return i;
}

// An element without a context has no resources. TextWidth and Metrics accept the null and give
// zero widths and default metrics, so layout still runs.
MarkupResources* ResourcesOf(const MarkupElement& e)
{
    return e.GetContext() ? &e.GetContext()->GetResources() : nullptr;
}

int TextWidth(MarkupResources* r, const MarkupFont& font, std::string_view text)
{
    return r && !text.empty() ? r->GetTextWidth(font, text) : 0;
}

MarkupResources::FontMetrics Metrics(MarkupResources* r, const MarkupFont& font)
{
    return r ? r->GetFontMetrics(font) : MarkupResources::FontMetrics{};
}

// The longest start of a text, cut between characters, that is at most limit wide: its end
// (0 when not even the first character fits) and its width.
struct Fit
{
    std::size_t end = 0;
    int width = 0;
};

// Measuring a text takes as long as the text, and a word from outside can be any length:
// the end is found by galloping from a guess (bytes) and then halving, as widths grow with
// the length, so a cut costs a few measurements of about the part that fits.
Fit FittingStart(MarkupResources* r, const MarkupFont& font, std::string_view text, int limit,
                 std::size_t guess)
{
    Fit fit;                            // the empty start always fits
    std::size_t over = text.size() + 1; // the shortest end known not to fit
    if (text.empty())
        return fit;
    // Each probe moves one of two borders: fit.end is the longest end known to fit, over the
    // shortest known not to. The steps below close the gap between them.
    const auto probe = [&](std::size_t end) {
        const int width = TextWidth(r, font, text.substr(0, end));
        if (width <= limit) {
            fit = {end, width};
            return true;
        }
        over = end;
        return false;
    };
    // A character boundary about step bytes after end, at least one character after it.
    const auto after = [&](std::size_t end, std::size_t step) {
        const std::size_t next = CharStartAtOrBefore(text, std::min(text.size(), end + step));
        // Rounding down may land on end itself inside a long character; going on to the next
        // character then makes sure that each probe advances.
        return next > end ? next : NextCharEnd(text, end);
    };
    // The guess fits: go forward by 1, 2, 4 and so on until a probe fails or the whole text fits.
    // over stays above the text size as long as nothing has failed.
    if (probe(after(0, std::max<std::size_t>(guess, 1)))) {
        for (std::size_t step = 1; fit.end < text.size() && over > text.size(); step *= 2)
            probe(after(fit.end, step));
    } else {
        // The guess does not fit: go back from over in doubling steps until a start fits. The test
        // step < over keeps the subtraction from going below zero.
        for (std::size_t step = 1; fit.end == 0 && step < over; step *= 2) {
            const std::size_t end = CharStartAtOrBefore(text, over - step);
            if (end == 0)
                break;
            probe(end);
        }
    }
    // Halves the gap. With characters 10 wide, a limit of 35 and a guess of 4 in "abcdefgh", 4
    // fails and 3 fits; the middle falls on 3, the next character ends at 4, which is over, and
    // the result is 3 bytes of width 30.
    while (fit.end < text.size()) {
        std::size_t mid = CharStartAtOrBefore(text, fit.end + (over - fit.end) / 2);
        if (mid <= fit.end)
            mid = NextCharEnd(text, fit.end);
        if (mid >= over)
            break;
        probe(mid);
    }
    return fit;
}

// Where a text of this width is likely cut to fit limit, in bytes.
std::size_t GuessCut(std::size_t size, int width, int limit)
{
    // FittingStart raises a guess of 0 to one byte, so this is a valid start for it. It also
    // avoids dividing by zero.
    if (width <= 0 || limit <= 0)
        return 0;
    // Assumes an even width per byte: 100 bytes of width 500 and a limit of 120 give 24. The
    // product is formed in 64 bits, as a long text times a wide limit can exceed an int.
    return static_cast<std::size_t>(static_cast<long long>(size) * limit / width);
}

// Loose text is wrapped in a run so that each piece of text has an element as its owner, for style
// and hit testing. The null is fine because MarkupRun::AddText does not use its error argument.
std::unique_ptr<MarkupRun> TextRun(std::string_view text)
{
    auto run = std::make_unique<MarkupRun>(true);
    run->AddText(text, nullptr);
    return run;
}

} // namespace

// Inlines.

bool MarkupInline::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    if (name == "TextDecorations") {
        bool underline = false;
        if (!ParseMarkupTextDecorations(value, &underline))
            return BadValue(name, value, error);
        // Stored even when false: a set value ends the search in ResolveUnderline, so an inner
        // inline can switch off the underline of an outer one.
        m_underline = underline;
        return true;
    }
    return MarkupElement::SetProperty(name, value, error);
}

// The element's own setting comes first, then the default of its type. If both are unset,
// ResolveUnderline goes on to the parent.
std::optional<bool> MarkupInline::GetLocalUnderline() const
{
    return m_underline ? m_underline : GetDefaultUnderline();
}

// Asks the nearest TextBlock above, since only the block knows where the pieces ended up. An
// inline outside any block has an empty rectangle.
MarkupRect MarkupInline::GetBounds() const
{
    for (const MarkupElement* e = GetParent(); e; e = e->GetParent()) {
        if (const auto* block = dynamic_cast<const MarkupTextBlock*>(e))
            return block->GetInlineBounds(*this);
    }
    return {};
}

bool MarkupRun::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    // Replaces the text, while AddText appends. The parser sets attributes first, so Text="a" with
    // the content "b" gives "ab".
    if (name == "Text") {
        m_text = value;
        return true;
    }
    return MarkupInline::SetProperty(name, value, error);
}

bool MarkupRun::AddText(std::string_view text, std::string*)
{
    m_text += text;
    return true;
}

MarkupSpan::MarkupSpan(std::string typeName) : MarkupInline(std::move(typeName)) {}

// Takes any element, not just inlines; Flatten later treats the others as boxes standing in the
// line.
bool MarkupSpan::AddChild(std::unique_ptr<MarkupElement> child, std::string*)
{
    AppendChild(std::move(child));
    return true;
}

bool MarkupSpan::AddText(std::string_view text, std::string*)
{
    AppendChild(TextRun(text));
    return true;
}

const MarkupRoutedEvent* MarkupHyperlink::FindEvent(std::string_view name) const
{
    if (name == kHyperlinkClickEvent.name)
        return &kHyperlinkClickEvent;
    return MarkupSpan::FindEvent(name);
}

std::optional<MarkupColor> MarkupHyperlink::GetLocalForeground() const
{
    // A colour set on the link itself wins over the fixed link colour. The same order holds for
    // the cursor below.
    if (const std::optional<MarkupColor> own = MarkupSpan::GetLocalForeground())
        return own;
    return MarkupColor{0xFF0000FF};
}

std::optional<MarkupCursor> MarkupHyperlink::GetLocalCursor() const
{
    if (const std::optional<MarkupCursor> own = MarkupSpan::GetLocalCursor())
        return own;
    return MarkupCursor::Hand;
}

// TextBlock.

MarkupTextBlock::MarkupTextBlock() : MarkupElement("TextBlock") {}

bool MarkupTextBlock::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    if (name == "TextTrimming")
        return ParseMarkupTrimming(value, &m_trimming) || BadValue(name, value, error);
    if (name == "TextWrapping")
        return ParseMarkupWrapping(value, &m_wrapping) || BadValue(name, value, error);
    if (name == "TextAlignment")
        return ParseMarkupAlignment(value, true, &m_textAlignment) || BadValue(name, value, error);
    // Adds a run instead of replacing content, so setting Text twice shows both texts one after
    // the other.
    if (name == "Text") {
        AppendChild(TextRun(value));
        return true;
    }
    if (name == "TextDecorations") {
        // The block's own text is never underlined unless a run says so.
        bool underline = false;
        return ParseMarkupTextDecorations(value, &underline) || BadValue(name, value, error);
    }
    return MarkupElement::SetProperty(name, value, error);
}

bool MarkupTextBlock::AddChild(std::unique_ptr<MarkupElement> child, std::string*)
{
    AppendChild(std::move(child));
    return true;
}

bool MarkupTextBlock::AddText(std::string_view text, std::string*)
{
    AppendChild(TextRun(text));
    return true;
}

namespace {

// One unit of the flattened content: a text, a line break or an embedded element. The owner is the
// run or break itself, or for an element the parent that holds it. The pointers are not owned and
// serve only during a Layout call.
struct Atom
{
    enum class Kind { Text, Break, Element };
    Kind kind = Kind::Text;
    std::string text;
    MarkupElement* owner = nullptr;
    MarkupElement* element = nullptr;
    bool layoutBlank = false; // a text node of blanks only
};

// Walks the tree depth first, so the atoms stand in reading order. A span gives no atom of its
// own; its effect on style is found later through the owner.
void Flatten(const MarkupElement& parent, std::vector<Atom>& atoms)
{
    for (const auto& child : parent.GetChildren()) {
        if (const auto* run = dynamic_cast<const MarkupRun*>(child.get())) {
            if (run->GetVisibility() == MarkupVisibility::Collapsed)
                continue;
            // Only a blank run made from a text node is marked as layout. A blank Run written in
            // the page on purpose keeps its space where its neighbours allow it.
            atoms.push_back({Atom::Kind::Text, run->GetText(), child.get(), nullptr,
                             run->IsFromTextNode() && AllBlank(run->GetText())});
        } else if (dynamic_cast<const MarkupLineBreak*>(child.get())) {
            atoms.push_back({Atom::Kind::Break, {}, child.get(), nullptr, false});
        } else if (child->IsInline()) {
            Flatten(*child, atoms);
        } else if (child->GetVisibility() != MarkupVisibility::Collapsed) {
            // The walk is const, but hit testing has to hand out the owner as a mutable element.
            atoms.push_back(
                {Atom::Kind::Element, {}, const_cast<MarkupElement*>(&parent), child.get(), false});
        }
    }
}

// Works in two passes: the first decides which blank text nodes matter at all, the second
// collapses spaces across atom borders. A line end between two Buttons disappears; between two
// Bold elements it becomes one space.
void NormalizeBlanks(std::vector<Atom>& atoms)
{
    // Blank text nodes: one space between two texts, nothing elsewhere. What stands on either
    // side of each is found in one pass each way: a page may hold any number of them in a row.
    std::vector<char> textAfter(atoms.size(), 0);
    bool nextIsText = false;
    for (std::size_t i = atoms.size(); i-- > 0;) {
        // Records whether the next atom that is no blank node is text, looking past other blank
        // nodes.
        textAfter[i] = nextIsText;
        if (!atoms[i].layoutBlank)
            nextIsText = atoms[i].kind == Atom::Kind::Text;
    }
    std::vector<Atom> kept;
    bool textBefore = false;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (!atoms[i].layoutBlank) {
            textBefore = atoms[i].kind == Atom::Kind::Text;
            kept.push_back(std::move(atoms[i]));
            continue;
        }
        // Several blank nodes in a row may all be kept here; the second pass then erases every
        // space after the first.
        if (textBefore && textAfter[i]) {
            atoms[i].text = " ";
            kept.push_back(std::move(atoms[i]));
        }
    }
    atoms = std::move(kept);

    // Runs of blanks become one space; none at the start or end of a line.
    bool lineStart = true;
    bool afterSpace = false;
    // Points into atoms, which neither grows nor shrinks in the loop below, so the pointer stays
    // valid.
    Atom* lastText = nullptr;
    const auto trimLineEnd = [&] {
        if (lastText && !lastText->text.empty() && lastText->text.back() == ' ')
            lastText->text.pop_back();
    };
    for (Atom& atom : atoms) {
        switch (atom.kind) {
        case Atom::Kind::Break:
            trimLineEnd();
            lastText = nullptr;
            lineStart = true;
            afterSpace = false;
            break;
        // Clearing lastText keeps the space before an element, and clearing afterSpace keeps the
        // one behind it, so "a [button] b" has a gap on both sides.
        case Atom::Kind::Element:
            lastText = nullptr;
            lineStart = false;
            afterSpace = false;
            break;
        case Atom::Kind::Text:
            atom.text = CollapseBlanks(atom.text);
            // "Hello " followed by " world" loses the second space, although the two texts may
            // belong to different runs.
            if ((lineStart || afterSpace) && !atom.text.empty() && atom.text.front() == ' ')
                atom.text.erase(0, 1);
            // An atom that became empty changes no state, so the space before it still counts for
            // the atom after it.
            if (!atom.text.empty()) {
                lineStart = false;
                afterSpace = atom.text.back() == ' ';
                lastText = &atom;
            }
            break;
        }
    }
    trimLineEnd();
}

// The innermost inline with a value decides. The walk ends at the first element that is no inline,
// normally the TextBlock, so the block has no say.
bool ResolveUnderline(const MarkupElement* owner)
{
    for (const MarkupElement* e = owner; e && e->IsInline(); e = e->GetParent()) {
        if (const auto* inl = dynamic_cast<const MarkupInline*>(e)) {
            if (const std::optional<bool> underline = inl->GetLocalUnderline())
                return *underline;
        }
    }
    return false;
}

} // namespace

// Runs in three stages: atoms become lines of pieces, lines that are too wide are trimmed, and
// then heights and alignment are set. The result is returned and m_lines is left alone. With
// measureElements false the embedded elements must have been measured before, as their desired
// sizes are read in any case.
std::vector<MarkupTextBlock::Line> MarkupTextBlock::Layout(int width, bool measureElements) const
{
    MarkupResources* resources = ResourcesOf(*this);
    const MarkupFont blockFont = GetFont();
    // The block's own font gives each line its least height, so an empty line between two breaks
    // still takes up room.
    const MarkupResources::FontMetrics strut = Metrics(resources, blockFont);
    const bool wrap = m_wrapping == MarkupTextWrapping::Wrap && width < kMarkupInfinite;

    std::vector<Atom> atoms;
    Flatten(*this, atoms);
    NormalizeBlanks(atoms);

    // There is at least one line from the start, so lines.back() is valid throughout and an empty
    // block is still one line high.
    std::vector<Line> lines(1);
    // The right edge of the pieces placed so far in the current line.
    int x = 0;
    // Without wrapping nothing needs the width of the line's last piece while text is still
    // added to it: it is measured once, when the piece is done, instead of at every word.
    bool lastUnmeasured = false;
    const auto measureLast = [&] {
        if (!lastUnmeasured)
            return;
        lastUnmeasured = false;
        Piece& last = lines.back().pieces.back();
        // Takes the stale width out of x before the new one goes in, so x matches the right edge
        // again.
        x -= last.width;
        last.width = TextWidth(resources, last.font, last.text);
        x += last.width;
    };
    const auto newLine = [&] {
        Line& done = lines.back();
        // A space where the line was broken shows nowhere.
        if (!done.pieces.empty() && done.pieces.back().element == nullptr) {
            Piece& last = done.pieces.back();
            if (!last.text.empty() && last.text.back() == ' ') {
                last.text.pop_back();
                // The width still includes the space just removed, so it has to be measured anew.
                // With characters 10 wide, "ab " shrinks from 30 to 20.
                lastUnmeasured = true;
            }
        }
        measureLast();
        lines.emplace_back();
        x = 0;
    };
    // Text with the same owner and look is joined to the piece before it, as a joined text need
    // not be as wide as the sum of its parts. The owner is compared too, so that hit testing can
    // tell two runs of the same look apart. With measured false, the width is left for measureLast
    // to fill in.
    const auto append = [&](Piece piece, bool measured) {
        Line& line = lines.back();
        if (!line.pieces.empty()) {
            Piece& last = line.pieces.back();
            if (!last.element && !piece.element && last.owner == piece.owner &&
                last.font == piece.font && last.color == piece.color &&
                last.underline == piece.underline) {
                last.text += piece.text;
                lastUnmeasured = true;
                if (measured)
                    measureLast();
                return;
            }
        }
        // x must be final before the new piece is placed at it.
        measureLast();
        piece.x = x;
        x += piece.width;
        line.pieces.push_back(std::move(piece));
        lastUnmeasured = !measured;
    };

    for (const Atom& atom : atoms) {
        if (atom.kind == Atom::Kind::Break) {
            newLine();
            continue;
        }
        if (atom.kind == Atom::Kind::Element) {
            // Measured without a limit, so an embedded element gets the size it wants and is never
            // squeezed into the line.
            if (measureElements)
                atom.element->Measure({kMarkupInfinite, kMarkupInfinite});
            Piece piece;
            piece.element = atom.element;
            piece.owner = atom.owner;
            piece.width = atom.element->GetDesiredSize().width;
            // An element too wide for the block goes on a line of its own; testing for pieces
            // first avoids leaving an empty line above it.
            if (wrap && !lines.back().pieces.empty() && x + piece.width > width)
                newLine();
            append(std::move(piece), true);
            continue;
        }
        Piece style;
        style.owner = atom.owner;
        style.font = atom.owner->GetFont();
        style.color = atom.owner->GetForeground();
        style.underline = ResolveUnderline(atom.owner);
        std::string_view text = atom.text;
        if (!wrap) {
            // One line: the words join into one piece whatever their widths.
            if (!text.empty()) {
                Piece piece = style;
                piece.text = text;
                append(std::move(piece), false);
            }
            continue;
        }
        while (!text.empty()) {
            // The next token: one space, or a word up to the next space.
            std::size_t end = 1;
            if (text.front() != ' ') {
                end = text.find(' ');
                if (end == std::string_view::npos)
                    end = text.size();
            }
            std::string_view token = text.substr(0, end);
            text.remove_prefix(end);
            if (token == " " && lines.back().pieces.empty() && x == 0)
                continue; // no space at the start of a wrapped line
            int tokenWidth = TextWidth(resources, style.font, token);
            // A space never starts a new line; it may stick out and newLine removes it. With
            // characters 10 wide and a width of 50, "ab cd ef" fills 50 with "ab cd", the space
            // reaches 60, and "ef" moves down.
            if (token != " " && x + tokenWidth > width) {
                // Even a word that must be broken starts on a fresh line, which gives it the full
                // width for its first part.
                if (x > 0)
                    newLine();
                // A word longer than the line is broken between characters, each line taking
                // as much of it as fits (at least one character).
                if (tokenWidth > width) {
                    std::size_t guess = GuessCut(token.size(), tokenWidth, width);
                    for (;;) {
                        // With a width of 35 and characters 10 wide, "abcdefgh" gives "abc" and
                        // "def" as lines of their own; "gh" then fits whole, leaves the loop and
                        // is added below, where more text can follow it.
                        Fit fit = FittingStart(resources, style.font, token, width, guess);
                        if (fit.end == token.size()) {
                            tokenWidth = fit.width;
                            break;
                        }
                        // Taking one character that is too wide keeps the loop moving; an empty
                        // cut would repeat for ever.
                        if (fit.end == 0) {
                            fit.end = NextCharEnd(token, 0);
                            fit.width = TextWidth(resources, style.font, token.substr(0, fit.end));
                        }
                        Piece piece = style;
                        piece.text = token.substr(0, fit.end);
                        piece.width = fit.width;
                        append(std::move(piece), true);
                        token.remove_prefix(fit.end);
                        newLine();
                        if (token.empty())
                            break;
                        // The next line probably takes about as many bytes as this one.
                        guess = fit.end;
                    }
                }
                if (token.empty())
                    continue;
            }
            Piece piece = style;
            piece.text = token;
            piece.width = tokenWidth;
            append(std::move(piece), true);
        }
    }
    // Without wrapping, the last piece may still be waiting for its width, which trimming and
    // alignment need.
    measureLast();

    // Cut lines that do not fit, with an ellipsis.
    if (m_trimming != MarkupTextTrimming::None && width < kMarkupInfinite) {
        // Each line is checked by itself, so trimming also works together with wrapping.
        for (Line& line : lines) {
            int lineWidth = 0;
            for (const Piece& p : line.pieces)
                lineWidth = std::max(lineWidth, p.x + p.width);
            if (lineWidth <= width)
                continue;
            std::vector<Piece> kept;
            for (Piece& p : line.pieces) {
                const int ellipsisWidth =
                    TextWidth(resources, p.element ? blockFont : p.font, kEllipsis);
                // A piece stays whole only if the ellipsis still fits behind it. The line is too
                // wide, so at least one piece fails this test and a cut is made.
                if (p.x + p.width <= width - ellipsisWidth) {
                    kept.push_back(std::move(p));
                    continue;
                }
                // The ellipsis goes in the style of the piece where the line is cut.
                Piece cut = p.element ? Piece{} : p;
                // An embedded element cannot be cut, so the ellipsis takes its place, in the
                // block's own style and owned by the block. The element then has no piece in this
                // line, so it is neither arranged nor drawn from it.
                if (p.element) {
                    cut.font = blockFont;
                    cut.color = GetForeground();
                    cut.owner = const_cast<MarkupTextBlock*>(this);
                    cut.text.clear();
                }
                // With a width of 100, an ellipsis of 10 and a piece starting at 60, 30 remain for
                // its text. If nothing remains, only the ellipsis is left of the piece.
                const int limit = width - ellipsisWidth - p.x;
                const std::size_t end = FittingStart(resources, cut.font, cut.text, limit,
                                                     GuessCut(cut.text.size(), p.width, limit))
                                            .end;
                cut.text.resize(end);
                // The ellipsis follows the last word directly, without a gap.
                while (!cut.text.empty() && cut.text.back() == ' ')
                    cut.text.pop_back();
                cut.text += kEllipsis;
                cut.x = p.x;
                cut.width = TextWidth(resources, cut.font, cut.text);
                kept.push_back(std::move(cut));
                break;
            }
            line.pieces = std::move(kept);
        }
    }

    // Heights: text stands on a common baseline, elements on top of it.
    int y = 0;
    // With a font ascent of 12 and a descent of 4, an element 30 high raises the ascent to 30, and
    // the line becomes 34 high. The width is worked out again here because trimming may have
    // changed it.
    for (Line& line : lines) {
        line.ascent = strut.ascent;
        line.descent = strut.descent;
        line.width = 0;
        for (const Piece& p : line.pieces) {
            if (p.element) {
                line.ascent = std::max(line.ascent, p.element->GetDesiredSize().height);
            } else {
                const MarkupResources::FontMetrics m = Metrics(resources, p.font);
                line.ascent = std::max(line.ascent, m.ascent);
                line.descent = std::max(line.descent, m.descent);
            }
            line.width = std::max(line.width, p.x + p.width);
        }
        line.y = y;
        y = MarkupAdd(y, line.ascent + line.descent);
        // An unlimited width has no right edge to align to. Start and Stretch leave the pieces
        // where they are.
        if (width < kMarkupInfinite && m_textAlignment != MarkupAlignment::Start &&
            m_textAlignment != MarkupAlignment::Stretch) {
            // In a width of 100, a line of 60 moves by 40 for End and by 20 when centred. Only the
            // pieces move; line.width stays the width of the content, which is what measuring
            // reports.
            const int shift = m_textAlignment == MarkupAlignment::End ? width - line.width
                                                                      : (width - line.width) / 2;
            for (Piece& p : line.pieces)
                p.x += shift;
        }
    }
    return lines;
}

MarkupSize MarkupTextBlock::MeasureOverride(MarkupSize available)
{
    // The lines are thrown away: the final width may differ, so ArrangeOverride lays the text out
    // again. This call also measures the embedded elements, whose sizes that second layout relies
    // on.
    const std::vector<Line> lines = Layout(available.width, true);
    MarkupSize size;
    for (const Line& line : lines) {
        size.width = std::max(size.width, line.width);
        size.height = MarkupAdd(size.height, line.ascent + line.descent);
    }
    return size;
}

MarkupSize MarkupTextBlock::ArrangeOverride(MarkupSize finalSize)
{
    // Replaces the lines of the last arrangement, so later drawing and hit testing use this width.
    m_lines = Layout(finalSize.width, false);
    for (const Line& line : m_lines) {
        for (const Piece& p : line.pieces) {
            if (!p.element)
                continue;
            const MarkupSize d = p.element->GetDesiredSize();
            // Puts the bottom of the element on the baseline: with an ascent of 30, an element 20
            // high starts 10 below the top of the line.
            p.element->Arrange({p.x, line.y + line.ascent - d.height, d.width, d.height});
        }
    }
    return finalSize;
}

void MarkupTextBlock::OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds)
{
    MarkupElement::OnRender(dc, bounds);
    // Lines may be wider or taller than the block, so the text is clipped to its area. Each
    // PushClip needs its PopClip, or the clip would also cut what is drawn later.
    dc.PushClip(bounds);
    for (const Line& line : m_lines) {
        for (const Piece& p : line.pieces) {
            if (!p.element && !p.text.empty())
                dc.DrawText(bounds.x + p.x, bounds.y + line.y + line.ascent, p.text, p.font,
                            p.color, p.underline);
        }
    }
    dc.PopClip();
}

// Goes through the pieces rather than the children, so an element that trimming removed is not
// drawn. The text itself has already been drawn by OnRender.
void MarkupTextBlock::RenderChildren(MarkupDrawingContext& dc, MarkupPoint origin)
{
    const MarkupRect bounds = {origin.x, origin.y, GetRenderSize().width, GetRenderSize().height};
    dc.PushClip(bounds);
    for (const Line& line : m_lines) {
        for (const Piece& p : line.pieces) {
            if (p.element)
                p.element->Render(dc, origin);
        }
    }
    dc.PopClip();
}

// A hit on text gives the owner of the piece, usually a Run, and the full height of the line
// counts, not just that of the letters. Null means that the point is on none of the content.
MarkupElement* MarkupTextBlock::HitTestChildren(MarkupPoint point, MarkupPoint origin)
{
    for (const Line& line : m_lines) {
        for (const Piece& p : line.pieces) {
            if (p.element) {
                if (MarkupElement* hit = p.element->HitTest(point, origin))
                    return hit;
                continue;
            }
            const MarkupRect rect{origin.x + p.x, origin.y + line.y, p.width,
                                  line.ascent + line.descent};
            if (rect.Contains(point))
                return p.owner;
        }
    }
    return nullptr;
}

// Gives the text as laid out, with line ends where it wraps and an ellipsis where it was trimmed.
// Embedded elements add nothing, and before the first arrangement the result is empty.
std::string MarkupTextBlock::GetShownText() const
{
    std::string text;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        for (const Piece& p : m_lines[i].pieces)
            text += p.text;
    }
    return text;
}

// Joins the areas of the pieces that lie inside the element, found by walking up from each piece
// to the block, so a span covers the runs nested in it. For parts at 10 to 40 on one line and 0 to
// 25 on the next, the result spans 0 to 40 over both lines.
MarkupRect MarkupTextBlock::GetInlineBounds(const MarkupElement& inlineElement) const
{
    const MarkupRect block = GetBounds();
    // Starts inside out, so the first matching piece sets all four edges.
    int left = kMarkupInfinite, top = kMarkupInfinite, right = -kMarkupInfinite,
        bottom = -kMarkupInfinite;
    for (const Line& line : m_lines) {
        for (const Piece& p : line.pieces) {
            bool inside = false;
            for (const MarkupElement* e = p.element ? p.element : p.owner; e && e != this;
                 e = e->GetParent()) {
                if (e == &inlineElement) {
                    inside = true;
                    break;
                }
            }
            if (!inside)
                continue;
            left = std::min(left, p.x);
            right = std::max(right, p.x + p.width);
            top = std::min(top, line.y);
            bottom = std::max(bottom, line.y + line.ascent + line.descent);
        }
    }
    // Still inside out means that no piece matched, for instance after trimming. The result is
    // then an empty rectangle at the corner of the block.
    if (left > right)
        return {block.x, block.y, 0, 0};
    return {block.x + left, block.y + top, right - left, bottom - top};
}

} // namespace vexlo
