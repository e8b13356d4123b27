#pragma once

// Pictures: the plain "Image" and the program's "ImageJPG" (MarkupImage). Source is
// "file://" and a path, "res://" and a resource ("#" and a number, or a name), or a
// positive picture id of the program's image list. The picture is loaded again at every
// measure (with the available width as the size asked of an image-list picture) and drawn
// over the element's whole area. Stretch (None, Fill, Uniform, UniformToFill) scales the
// natural size to the space given; both elements start with None.

#include "controls/markup/markup_drawing.h"
#include "controls/markup/markup_element.h"

#include <memory>
#include <optional>
#include <string>

namespace vexlo {

class MarkupImage final : public MarkupElement
{
public:
    explicit MarkupImage(std::string typeName);

    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;

    const std::optional<std::string>& GetSource() const { return m_source; }
    MarkupStretch GetStretch() const { return m_stretch; }
    // "StretchDirection='DownOnly'": a picture is made smaller to fit, never larger.
    bool IsDownOnly() const { return m_downOnly; }
    // What the last measure loaded, or null.
    const MarkupPicture* GetPicture() const { return m_picture.get(); }

    // The size of a picture of natural size `natural` given `space` (a dimension of
    // kMarkupInfinite or more sets no limit).
    // With downOnly a picture that fits keeps its natural size.
    static MarkupSize ScaleToSpace(MarkupSize natural, MarkupSize space, MarkupStretch stretch,
                                   bool downOnly = false);

protected:
    MarkupSize MeasureOverride(MarkupSize available) override;
    MarkupSize ArrangeOverride(MarkupSize finalSize) override;
    void OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds) override;

private:
    std::optional<std::string> m_source;
    MarkupStretch m_stretch = MarkupStretch::None;
    bool m_downOnly = false;
    std::shared_ptr<const MarkupPicture> m_picture;
};

} // namespace vexlo
