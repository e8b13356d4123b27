#pragma once

// Installing and updating plug-ins from a plug-in descriptor (a small XML document at a web
// address naming the plug-in, its version and its files): one download thread per request
// that reads the descriptor, asks the operator, downloads the files where the next start
// picks them up and reports its progress to the add-on manager.
//
// The download thread is not built yet: StartPluginInstall starts nothing and answers
// false, and CanStartPluginInstall tells the windows to keep their install and update
// commands disabled until it is.

#include <cstdint>
#include <string>

namespace vexlo {

// The progress codes the download reports to the add-on manager.
enum PluginInstallProgress : int {
    kPluginInstallCancelled = 0,
    kPluginInstallFailed = 1,
    kPluginInstallDownloading = 2,
    kPluginInstallDownloaded = 3,
    kPluginUpdateStarted = 4,
    kPluginUpdateFailed = 5,
    kPluginUpdated = 6,
};

// Starts the download of the descriptor at the address: an update of a plug-in installed
// at that version when the version is not 0, else an installation. True when started.
bool StartPluginInstall(std::uint32_t installedVersion, const std::string& descriptorAddress);

// Whether StartPluginInstall can start anything in this build.
bool CanStartPluginInstall();

} // namespace vexlo
