#pragma once

// The band across the top of a dialog's client area, 70 pixels high: the dialog's picture
// and title on a gradient of the theme's colours, or, when the signed-in account has its own
// branding ("use_custom_logo" is "1"), the account's logo over its background picture and
// colour. Main thread.

#include "controls/markup_static.h"

#include <string>
#include <string_view>

namespace vexlo {

// The control id every dialog gives its header band.
inline constexpr int kHeaderCtrlId = 0xFFFF;
// The height of the band.
inline constexpr int kHeaderHeight = 70;

class HeaderCtrl final : public MarkupStatic
{
    Q_OBJECT

public:
    explicit HeaderCtrl(QWidget* parent = nullptr);
    ~HeaderCtrl() override;

    // The dialog whose client area the band spans; not owned. The band follows the owner's
    // size from then on, so a dialog that grows after its header was made is spanned whole.
    void SetOwner(QWidget* owner);
    QWidget* GetOwner() const { return m_owner; }

    // Makes the band span the owner's client width again, 70 pixels high; nothing without
    // an owner. Resizable dialogs call it when they are resized.
    void Reposition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_owner = nullptr;
};

// What Dialog::CreateHeader does: makes the header a visible child of the dialog at
// (0,0)-(2,2) with the dialog as its owner, chooses the logo page or the default page
// (text and picture id are used only by the default page), sets it and repositions the
// band. The dialog gives the header its control id (kHeaderCtrlId) in its own id scheme.
void CreateHeaderStrip(QWidget& dialog, HeaderCtrl& header, std::string text, unsigned pictureId);

// Where a branding picture named by the account's "logo_file" or "logo_background_file"
// property is kept: the account's XML folder and the name. The name comes from the server and
// is shown as a file of that folder only: one that is not one plain step of it ("", ".",
// "..", a '/' or a NUL in it, or a link out of the folder) gives no path, logged, and no
// picture is shown for it.
std::string AccountLogoPath(const std::string& file);

// The default header page: the picture (an image-list id) and the text, escaped, in the
// theme's colours.
std::string BuildHeaderMarkup(std::string_view text, unsigned pictureId);
// The logo page: the background picture stretched over the band, the logo at its natural
// size placed "left", "right" or centred, on the colour ("#000000" when empty); the hand
// cursor when asked for. Paths and colour are escaped for the attributes they go into.
std::string BuildLogoMarkup(std::string_view backgroundPath, std::string_view logoPath,
                            std::string_view alignment, std::string_view colour, bool handCursor);

} // namespace vexlo
