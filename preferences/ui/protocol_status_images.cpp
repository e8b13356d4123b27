#include "preferences/ui/protocol_status_images.h"

#include "core/durable_file.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/settings/preferences.h"
#include "imgateway/session_observer.h"
#include "imgateway/status_strip.h"
#include "server/session_context.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

namespace vexlo {

void OnProtocolStatusImages(const AddinNetworkImages& record, int code)
{
    Preferences& settings = GetSessionContext().settings;
    // The picture comes from outside: one the strip reader refuses (a broken or hostile
    // one, or a format it does not know) never replaces the network's stored picture. The
    // network still works (its plug-in shows the program's own pictures meanwhile), so the
    // add-ons manager hears of the answer as before.
    StatusStripPixels strip;
    const bool offered = code == 3 && !record.image.empty();
    const bool readable = offered && ReadStatusStrip(record.image, strip);
    {
        std::lock_guard lock(settings.GetAddinManagerMutex());
        if (readable) {
            char name[32];
            std::snprintf(name, sizeof name, "status_%u.bmp", record.id);
            const std::filesystem::path folder = GetProgramFolder(kProxyImProtocolsFolder);
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            // Renamed over the old file only once written whole: a full disk keeps the
            // picture there was.
            const std::string bytes(record.image.begin(), record.image.end());
            if (!WriteFileDurably((folder / name).string(), bytes))
                Log("Cannot write the status images of network %u.", record.id);
            // The network's plug-in shows them on its panes and rows (posted: this runs on
            // the gateway's thread).
            PostProxyIMStatusImages(static_cast<int>(record.id), record.image);
        } else if (offered) {
            Log("The status images of network %u are not a picture the program reads: "
                "the stored ones stay.",
                record.id);
        }
    }
    auto notice = std::make_unique<AddinProtocolNotice>();
    notice->images = record;
    PostAddinProtocolNotice(code, std::move(notice));
}

} // namespace vexlo
