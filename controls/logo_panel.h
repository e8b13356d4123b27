#pragma once

// The account's branding logo as a markup page (the compact window and the branding dialog
// show it): the logo over a background picture, on a text colour, placed left, right or
// centred; a click opens the account's link. Main thread.

#include "controls/markup_static.h"

#include <string>

namespace vexlo {

class LogoPanel final : public MarkupStatic
{
    Q_OBJECT

public:
    explicit LogoPanel(QWidget* parent = nullptr);
    ~LogoPanel() override;

    void SetLink(std::string link) { m_link = std::move(link); }
    void SetLogoFile(std::string path) { m_logoFile = std::move(path); }
    void SetBackgroundFile(std::string path) { m_backgroundFile = std::move(path); }
    void SetTextColor(std::string colour) { m_textColor = std::move(colour); }
    void SetAlignment(std::string alignment) { m_alignment = std::move(alignment); }
    const std::string& GetLink() const { return m_link; }

    // Shows the logo page of the five values (a hand cursor when there is a link).
    void Refresh();
    // Shows nothing.
    void Clear();
    // The left button was released over the panel: opens the link, when there is one,
    // without its blanks.
    void OnClick();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string m_link;
    std::string m_logoFile;
    std::string m_backgroundFile;
    std::string m_textColor;
    std::string m_alignment;
};

} // namespace vexlo
