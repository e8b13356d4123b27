#pragma once

// The layout elements: Page (the root), Border, StackPanel, WrapPanel, Grid and Canvas.

#include "controls/markup/markup_element.h"

#include <vector>

namespace vexlo {

// Holds one child. A Page is a Border without a frame.
class MarkupBorder : public MarkupElement
{
public:
    explicit MarkupBorder(std::string typeName = "Border");

    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;
    bool SetBrushProperty(std::string_view name, const MarkupBrush& brush,
                          std::string* error) override;
    bool AddChild(std::unique_ptr<MarkupElement> child, std::string* error) override;

    int GetCornerRadius() const { return m_cornerRadius; }

protected:
    MarkupSize MeasureOverride(MarkupSize available) override;
    MarkupSize ArrangeOverride(MarkupSize finalSize) override;
    void OnRender(MarkupDrawingContext& dc, const MarkupRect& bounds) override;

private:
    MarkupBrush m_borderBrush;
    MarkupThickness m_borderThickness;
    MarkupThickness m_padding;
    int m_cornerRadius = 0;
};

class MarkupPage final : public MarkupBorder
{
public:
    MarkupPage() : MarkupBorder("Page") {}
};

// Panels hold any number of children.
class MarkupPanel : public MarkupElement
{
public:
    using MarkupElement::MarkupElement;
    bool AddChild(std::unique_ptr<MarkupElement> child, std::string* error) override;
};

class MarkupStackPanel final : public MarkupPanel
{
public:
    MarkupStackPanel() : MarkupPanel("StackPanel") {}
    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;

protected:
    MarkupSize MeasureOverride(MarkupSize available) override;
    MarkupSize ArrangeOverride(MarkupSize finalSize) override;

private:
    MarkupOrientation m_orientation = MarkupOrientation::Vertical;
};

// Lays its children out one after the other and starts a new line (or column, when
// vertical) where the next would not fit.
class MarkupWrapPanel final : public MarkupPanel
{
public:
    MarkupWrapPanel() : MarkupPanel("WrapPanel") {}
    bool SetProperty(std::string_view name, std::string_view value, std::string* error) override;

protected:
    MarkupSize MeasureOverride(MarkupSize available) override;
    MarkupSize ArrangeOverride(MarkupSize finalSize) override;

private:
    MarkupOrientation m_orientation = MarkupOrientation::Horizontal;
};

// Children at their Canvas.Left and Canvas.Top, at their own size; the canvas itself asks
// for no room (its Width and Height give it one).
class MarkupCanvas final : public MarkupPanel
{
public:
    MarkupCanvas() : MarkupPanel("Canvas") {}

protected:
    MarkupSize MeasureOverride(MarkupSize available) override;
    MarkupSize ArrangeOverride(MarkupSize finalSize) override;
};

// Rows and columns of pixel ("60"), automatic ("Auto") or proportional ("*", "2*") size;
// children go to their Grid.Row and Grid.Column (and span). Without definitions there is
// one row and one column taking the whole space.
class MarkupGrid final : public MarkupPanel
{
public:
    struct Definition
    {
        enum class Kind { Pixel, Auto, Star };
        Kind kind = Kind::Star;
        double value = 1; // pixels or the star weight
        int minSize = 0;
        int maxSize = kMarkupInfinite;
    };

    MarkupGrid() : MarkupPanel("Grid") {}

    void AddColumn(const Definition& definition) { m_columns.push_back(definition); }
    void AddRow(const Definition& definition) { m_rows.push_back(definition); }
    // Reads a ColumnDefinition's Width or a RowDefinition's Height ("60", "Auto", "2*").
    static bool ParseLength(std::string_view text, Definition* definition);

    const std::vector<int>& GetColumnWidths() const { return m_columnSizes; }
    const std::vector<int>& GetRowHeights() const { return m_rowSizes; }

protected:
    MarkupSize MeasureOverride(MarkupSize available) override;
    MarkupSize ArrangeOverride(MarkupSize finalSize) override;

private:
    std::vector<Definition> m_columns;
    std::vector<Definition> m_rows;
    // Measured content sizes of the automatic and proportional definitions.
    std::vector<int> m_columnContent;
    std::vector<int> m_rowContent;
    // Sizes of the last arrangement.
    std::vector<int> m_columnSizes;
    std::vector<int> m_rowSizes;
};

} // namespace vexlo
