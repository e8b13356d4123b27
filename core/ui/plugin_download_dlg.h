#pragma once

// The confirmation of a plug-in installation ("Software installation"): the plug-in's display
// name and version, its description and the files it brings; "Install Now" or "Cancel".
// Also the add-on manager's side of the download (RegisterPluginInstallWindows). Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "core/plugin_download.h"

#include <cstdint>

class QLabel;
class QPlainTextEdit;

namespace vexlo {

class ListBox;

class PluginDownloadDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 549;
    static constexpr std::uint32_t kTitleTextId = 34309; // "Software installation"
    static constexpr int kNameLineId = 862;
    static constexpr int kDescriptionId = 867;
    static constexpr int kWarningId = 870;
    static constexpr int kFileListId = 34070;
    static constexpr int kFileIconId = 2017;

    // Borrows the descriptor's file map; keeps copies of the texts.
    explicit PluginDownloadDlg(const PluginDescriptor& descriptor, QWidget* parent = nullptr);
    ~PluginDownloadDlg() override;

    bool OnInitDialog() override;

    QString GetNameLine() const;
    QString GetDescription() const;
    QStringList GetFileNames() const;

private:
    const PluginDescriptor& m_descriptor;
    HeaderCtrl m_header;
    QLabel* m_nameLine = nullptr;
    QPlainTextEdit* m_description = nullptr;
    ListBox* m_files = nullptr;
};

// Gives the plug-in download its windows: the add-on manager, its progress codes and the
// confirmation above. Main thread, once at start.
void RegisterPluginInstallWindows();

} // namespace vexlo
