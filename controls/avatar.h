#pragma once

// The picture card of a contact: a markup control that shows a page with the contact's
// cached picture put in for "{!Picture}" ("file://" and the path when it is a picture the
// window system can read, else the default person picture). When asked, it handles the
// "link:" tags of its page itself (opens the address). Main thread.

#include "controls/markup_static.h"

#include <string>

namespace vexlo {

class Avatar : public MarkupStatic
{
    Q_OBJECT

public:
    explicit Avatar(QWidget* parent = nullptr, bool handleLinks = false);
    ~Avatar() override;

    // The list the card is drawn into (not owned), redrawn when a new picture is shown.
    void SetReport(QWidget* report) { m_report = report; }
    QWidget* GetReport() const { return m_report; }
    const std::string& GetShownId() const { return m_shownId; }
    const std::string& GetShownPage() const { return m_shownPage; }

    // Keeps the page and shows it with the contact's cached picture (the default picture
    // with noPicture). The same id and page again change nothing unless forced.
    void ShowRizerodAvatar(const std::string& id, const std::string& page, bool force,
                           bool noPicture);
    // Shows the kept page with this picture file (the default picture when the file does
    // not exist); nothing when no page is kept or the path is empty.
    void ShowPictureFile(const std::string& path);

private:
    void ShowPage(const std::string& picture);

    QWidget* m_report = nullptr;
    std::string m_shownId;
    std::string m_shownPage;
};

// Acts on a clicked "link:" tag: the payload percent-decoded and unescaped, "http://" put
// in front when it has no "://", opened by the desktop. False for any other tag.
bool OpenLinkTag(std::string_view tag);

} // namespace vexlo
