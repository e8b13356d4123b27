/*
 * Loads a picture and works out how large it is shown. Attributes fill in the source and scaling
 * settings, the measure pass loads the picture and asks for its scaled size, and the arrange pass
 * scales again to the final space. Arrange and render use the picture that measure left in
 * m_picture, so measure has to run first.
 */
#include "controls/markup/markup_image.h"

#include "controls/markup/markup_context.h"
#include "controls/markup/markup_values.h"

#include <algorithm>

namespace vexlo {

namespace {

// Above this a dimension counts as unlimited.
constexpr int kUnlimited = 32000;

} // namespace

MarkupImage::MarkupImage(std::string typeName) : MarkupElement(std::move(typeName)) {}

bool MarkupImage::SetProperty(std::string_view name, std::string_view value, std::string* error)
{
    // The source is stored unchecked; a bad one shows up at the next measure as a null picture of
    // size zero.
    if (name == "Source") {
        m_source = std::string(value);
        return true;
    }
    if (name == "Stretch") {
        if (ParseMarkupStretch(value, &m_stretch))
            return true;
        if (error)
            *error = "bad value '" + std::string(value) + "' of Stretch";
        return false;
    }
    if (name == "StretchDirection") {
        // An accepted word other than DownOnly clears the flag, while a rejected word leaves it as
        // it was.
        if (MarkupEqualsNoCase(value, "DownOnly") || MarkupEqualsNoCase(value, "Both") ||
            MarkupEqualsNoCase(value, "UpOnly")) {
            m_downOnly = MarkupEqualsNoCase(value, "DownOnly");
            return true;
        }
        if (error)
            *error = "bad value '" + std::string(value) + "' of StretchDirection";
        return false;
    }
    return MarkupElement::SetProperty(name, value, error);
}

MarkupSize MarkupImage::ScaleToSpace(MarkupSize natural, MarkupSize space, MarkupStretch stretch,
                                     bool downOnly)
{
    const int w = natural.width;
    const int h = natural.height;
    if (w == 0 || h == 0 || stretch == MarkupStretch::None ||
        (space.width > kUnlimited && space.height > kUnlimited))
        return natural;
    double sx = static_cast<double>(space.width) / w;
    double sy = static_cast<double>(space.height) / h;
    // With one side unlimited, the limited side sets both scales, whatever the stretch: 200x100 in
    // a width of 100 gives 100x50. With both limited to 100, Uniform gives 100x50, UniformToFill
    // 200x100 and Fill 100x100.
    if (space.width > kUnlimited)
        sx = sy;
    else if (space.height > kUnlimited)
        sy = sx;
    else if (stretch == MarkupStretch::Uniform)
        sx = sy = std::min(sx, sy);
    else if (stretch == MarkupStretch::UniformToFill)
        sx = sy = std::max(sx, sy);
    // The axes are capped separately, so Fill can still shrink just one: 50x200 in 100x100 becomes
    // 50x100.
    if (downOnly) {
        sx = std::min(sx, 1.0);
        sy = std::min(sy, 1.0);
    }
    // Clamped before the cast, because converting a double beyond the int range is undefined;
    // fractions are cut off.
    const auto scaled = [](int n, double s) {
        return static_cast<int>(std::clamp(n * s, 0.0, static_cast<double>(kMarkupInfinite)));
    };
    return {scaled(w, sx), scaled(h, sy)};
}

MarkupSize MarkupImage::MeasureOverride(MarkupSize available)
{
    // A source that is not set keeps what is held.
    if (m_source && GetContext()) {
        // Zero tells LoadPicture that no particular width is wanted.
        const int wanted = available.width > kUnlimited ? 0 : available.width;
        m_picture = GetContext()->GetResources().LoadPicture(*m_source, wanted);
    }
    const MarkupSize natural = m_picture ? m_picture->GetSize() : MarkupSize{};
    return ScaleToSpace(natural, available, m_stretch, m_downOnly);
}

MarkupSize MarkupImage::ArrangeOverride(MarkupSize finalSize)
{
    const MarkupSize natural = m_picture ? m_picture->GetSize() : MarkupSize{};
    return ScaleToSpace(natural, finalSize, m_stretch, m_downOnly);
}

void MarkupImage::OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds)
{
    MarkupElement::OnRender(dc, bounds);
    if (m_picture && !bounds.IsEmpty())
        dc.DrawPicture(*m_picture, bounds);
}

} // namespace vexlo
