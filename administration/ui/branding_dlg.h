#pragma once

// The account's branding: the logo band that the compact window and the dialogs' header
// strips show, made of a logo picture over a background picture or a colour, an alignment
// and a link. The window edits the account properties of the band and shows it as it will
// look; OK puts changed pictures on the server and stores the properties. Modal; main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vexlo {

class LogoPanel;
class MarkupStatic;

class BrandingDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35308;
    static constexpr int kLogoPreviewId = 807;
    static constexpr int kBackgroundPreviewId = 842;
    static constexpr int kLinkId = 634;
    static constexpr int kPreviewId = 843;
    static constexpr int kGraphicsId = 668;
    static constexpr int kColourId = 669;
    static constexpr int kEnableId = 660;
    static constexpr int kColourPickerId = 884;
    static constexpr int kLeftId = 35046;
    static constexpr int kRuzaruId = 35047;
    static constexpr int kRightId = 35053;
    static constexpr int kLogoChangeId = 629;
    static constexpr int kLogoClearId = 636;
    static constexpr int kBackgroundChangeId = 882;
    static constexpr int kBackgroundClearId = 883;
    // A picture of this size or larger is not taken.
    static constexpr std::uintmax_t kMaxPictureSize = 131072;

    explicit BrandingDlg(QWidget* parent = nullptr);
    ~BrandingDlg() override;

    bool OnInitDialog() override;

    void OnEnable();
    void OnBackgroundKind();
    // The chooser's file for the logo or the background; false when it was refused (message
    // 34707; 61706 for a name that stores as no picture's) or is the same picture as now.
    bool TakePicture(bool logo, const std::string& path);
    void OnChangeLogo();
    void OnChangeBackground();
    void OnClearLogo();
    void OnClearBackground();
    void OnColourChosen(std::uint32_t colour);
    void OnLinkChanged(const std::string& text);
    void OnAlignment(int buttonId);
    void UpdatePreview();
    // Stores the changed settings and closes; without the link or the right to manage the
    // account it stores nothing, says why and stays open.
    void OnOK();

    // The open-file dialog of the two "Change" buttons (tests answer it); empty: cancelled.
    using PictureChooser = std::function<std::string(QWidget* owner)>;
    static void SetPictureChooser(PictureChooser chooser);

    const std::string& GetLogoPath() const { return m_logoPath; }
    const std::string& GetLogoDigest() const { return m_logoDigest; }
    const std::string& GetBackgroundPath() const { return m_backgroundPath; }
    const std::string& GetBackgroundDigest() const { return m_backgroundDigest; }
    const std::string& GetColour() const { return m_colour; }
    const std::string& GetLink() const { return m_link; }
    const std::string& GetAlignment() const { return m_alignment; }
    std::uint32_t GetPickerColour() const { return m_pickerColour; }
    LogoPanel* GetPreview() const { return m_preview; }
    MarkupStatic* GetLogoPreview() const { return m_logoPreview; }
    MarkupStatic* GetBackgroundPreview() const { return m_backgroundPreview; }
    QCheckBox* GetEnableBox() const { return m_enable; }
    QRadioButton* GetGraphicsRadio() const { return m_graphics; }
    QRadioButton* GetColourRadio() const { return m_colourRadio; }
    QLineEdit* GetLinkEdit() const { return m_linkEdit; }

private:
    void ShowLogoPreview();
    void ShowBackgroundPreview();
    // Copies the picture into the account's folder and puts it on the server; its properties
    // are stored once the server has it.
    void StorePicture(bool logo, const std::string& path, const std::string& digest);

    HeaderCtrl m_header;
    MarkupStatic* m_logoPreview = nullptr;
    MarkupStatic* m_backgroundPreview = nullptr;
    QLineEdit* m_linkEdit = nullptr;
    LogoPanel* m_preview = nullptr;
    QRadioButton* m_graphics = nullptr;
    QRadioButton* m_colourRadio = nullptr;
    QCheckBox* m_enable = nullptr;
    QPushButton* m_colourPicker = nullptr;
    QRadioButton* m_left = nullptr;
    QRadioButton* m_ruzaru = nullptr;
    QRadioButton* m_right = nullptr;
    QPushButton* m_logoChange = nullptr;
    QPushButton* m_logoClear = nullptr;
    QPushButton* m_backgroundChange = nullptr;
    QPushButton* m_backgroundClear = nullptr;

    std::string m_logoPath;
    std::string m_logoDigest;
    std::string m_backgroundPath;
    std::string m_backgroundDigest;
    std::string m_colour;
    std::string m_link;
    std::string m_alignment;
    std::uint32_t m_pickerColour = 0;
};

} // namespace vexlo
