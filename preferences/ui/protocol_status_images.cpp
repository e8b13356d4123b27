#include "preferences/ui/protocol_status_images.h"

#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/settings/preferences.h"
#include "imgateway/session_observer.h"
#include "server/session_context.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace vexlo {

void OnProtocolStatusImages(const AddinNetworkImages& record, int code)
{
    Preferences& settings = GetSessionContext().settings;
    {
        std::lock_guard lock(settings.GetAddinManagerMutex());
        if (code == 3 && !record.image.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "status_%u.bmp", record.id);
            const std::filesystem::path folder = GetProgramFolder(kProxyImProtocolsFolder);
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(record.image.data()),
                       static_cast<std::streamsize>(record.image.size()));
            if (!file)
                Log("Cannot write the status images of network %u.", record.id);
            // The network's plug-in shows them on its panes and rows (posted: this runs on
            // the gateway's thread).
            PostProxyIMStatusImages(static_cast<int>(record.id), record.image);
        }
    }
    auto notice = std::make_unique<AddinProtocolNotice>();
    notice->images = record;
    PostAddinProtocolNotice(code, std::move(notice));
}

} // namespace vexlo
