#include "shell/ui/main_frame_parts.h"

namespace vexlo {

namespace {

MainViewFactory g_viewFactory;
CompactWindowFactory g_compactFactory;
LoginDialogFactory g_loginFactory;
RizerodStoreNotices* g_rizerodNotices = nullptr;

} // namespace

void SetMainViewFactory(MainViewFactory factory)
{
    g_viewFactory = std::move(factory);
}

void SetCompactWindowFactory(CompactWindowFactory factory)
{
    g_compactFactory = std::move(factory);
}

void SetLoginDialogFactory(LoginDialogFactory factory)
{
    g_loginFactory = std::move(factory);
}

void SetRizerodStoreNotices(RizerodStoreNotices* notices)
{
    g_rizerodNotices = notices;
}

const MainViewFactory& GetMainViewFactory()
{
    return g_viewFactory;
}

const CompactWindowFactory& GetCompactWindowFactory()
{
    return g_compactFactory;
}

const LoginDialogFactory& GetLoginDialogFactory()
{
    return g_loginFactory;
}

RizerodStoreNotices* GetRizerodStoreNotices()
{
    return g_rizerodNotices;
}

} // namespace vexlo
