#pragma once

// The about box: the product name and version, the account number of the session and the
// maker's web site and support mail address as links. Modal; main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

class QLabel;

namespace vexlo {

class AboutDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t kTemplateId = 864;
    static constexpr int kVersionId = 676;
    static constexpr int kAccountCaptionId = 633;
    static constexpr int kAccountId = 859;
    static constexpr int kInfoGroupId = 807;
    static constexpr int kMailCaptionId = 842;
    static constexpr int kMailLinkId = 678;
    static constexpr int kWebCaptionId = 843;
    static constexpr int kWebLinkId = 679;
    // The web site's and the support mail's address.
    static constexpr std::uint32_t kWebAddressTextId = 26;
    static constexpr std::uint32_t kMailAddressTextId = 35092;

    explicit AboutDlg(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    // A click on the mail link: the mail program with the support address.
    void OnMailLink();
    // A click on the web link: the browser with the web site.
    void OnWebLink();

private:
    HeaderCtrl m_header;
    QLabel* m_webLink = nullptr;
    QLabel* m_mailLink = nullptr;
};

} // namespace vexlo
