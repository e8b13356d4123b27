#pragma once

// The details window of one visitor: a resizable, modeless window with the header strip, the
// visitor information window (InfoDlg) and "Close". Its title names the visitor; it frees
// itself when closed. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <string>
#include <vector>

class QPushButton;

namespace vexlo {

class InfoDlg;

class ClientInfoDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 305;
    static constexpr int kCloseId = 2;
    // "%1 - details"
    static constexpr std::uint32_t kTitleText = 404;
    // The header strip: "Visitor details" with its picture.
    static constexpr std::uint32_t kHeaderText = 476;
    static constexpr unsigned kHeaderPicture = 32826;
    // Where the window's placement is kept.
    static constexpr const char* kPlacementKey = "ClientInfoDlg";
    static constexpr const char* kPlacementEntry = "WindowPlacement";

    explicit ClientInfoDlg(QWidget* parent = nullptr);
    ~ClientInfoDlg() override;

    bool OnInitDialog() override;

    const std::string& GetVisitorId() const { return m_visitorId; }
    void SetVisitorId(std::string id) { m_visitorId = std::move(id); }
    InfoDlg& GetInfo() const { return *m_info; }
    const std::string& GetTitle() const { return m_title; }
    // The title, from the visitor's nick.
    void SetTitle(const std::string& nick);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    HeaderCtrl m_header;
    InfoDlg* m_info;
    std::string m_visitorId;
    std::string m_title;
};

} // namespace vexlo
