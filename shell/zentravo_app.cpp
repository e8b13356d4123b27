#include "shell/zentravo_app.h"

#include "contacts/own_profile_notice.h"
#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "conversations/conversation_log.h"
#include "core/host_services.h"
#include "core/message_box.h"
#include "core/main_frame_interface.h"
#include "core/plugin_host.h"
#include "core/plugin_manager.h"
#include "core/product_info.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/protocol_services.h"
#include "core/service_registry.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/log/log.h"
#include "platform/registry/registry.h"
#include "platform/win/message.h"
#include "imgateway/proxy_im_session.h"
#include "preferences/private_fields.h"
#include "server/partial_files.h"
#include "server/session_context.h"
#include "shell/crash_handler.h"
#include "shell/crash_report.h"
#include "shell/exit_signals.h"
#include "shell/instance_checker.h"
#include "shell/language_manager.h"
#include "shell/log_file_number.h"
#include "shell/news.h"
#include "shell/restart.h"
#include "shell/shortcut.h"
#include "shell/sounds.h"
#include "shell/update_check.h"
#include "telephony/phone_manager.h"
#include "visitors/visitors_manager.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace vexlo {

namespace {

constexpr std::uint32_t kSettingsSetAsideTextId = 61010;
// "The language chosen last time could not be loaded (%1). ..."
constexpr std::uint32_t kStoredLanguageNotLoadedTextId = 61664;
// "Your settings and login profiles could not be saved to %1 ..."
constexpr std::uint32_t kSettingsLostAtCloseTextId = 61666;
// "Your settings in %1 were written by a newer version of VexloPro. ..."
constexpr std::uint32_t kSettingsOfNewerVersionTextId = 61752;
// "Your settings and login profiles were not saved to %1 when the program closed: a newer
// version of VexloPro wrote that file ..."
constexpr std::uint32_t kSettingsKeptForNewerVersionTextId = 61754;
// "What you opened was not passed to VexloPro: the program that is already running did not
// take it ..."
constexpr std::uint32_t kHandOverNotTakenTextId = 61603;
// "The program log cannot be written to the file %1 (%2) ..."
constexpr std::uint32_t kLogFileNotOpenedTextId = 61604;

} // namespace

CZENTRAVOApp::CZENTRAVOApp(std::vector<std::string> args)
    : m_commandLine(ParseCommandLine(args)), m_handOverTimeoutMs(kHandOverTimeoutMs)
{
    MakeSendToPathAbsolute(m_commandLine);
}

CZENTRAVOApp::~CZENTRAVOApp() = default;

CZENTRAVOApp::HandOver CZENTRAVOApp::HandOverIfRunning()
{
    if (m_handOverChecked)
        return m_handOver;
    m_handOverChecked = true;
    // Starting processes take turns, so a start that comes while the first instance is
    // still starting finds its window once it is published.
    m_checker = std::make_unique<CInstanceChecker>(kInstanceCheckerName);
    m_startupLockTimedOut = !m_checker->LockStartup(kStartupLockTimeoutMs);
    // A start without a switch never asks: it becomes a further full instance.
    if (m_commandLine.HasHandOver() && m_checker->PreviousInstanceRunning()) {
        m_handOver = m_checker->ActivatePreviousInstance(m_commandLine.GetRemoteCommand(),
                                                         m_handOverTimeoutMs)
                         ? HandOver::HandedOver
                         : HandOver::Failed;
        m_checker.reset();
        // The start ends without a window: without a word the link the operator clicked
        // would seem to do nothing at all.
        if (m_handOver == HandOver::Failed)
            ShowMessageBox(LoadResString(kHandOverNotTakenTextId), MB_OK, nullptr,
                           kInformationHeadingId, true);
    }
    return m_handOver;
}

bool CZENTRAVOApp::InitInstance()
{
    if (HandOverIfRunning() != HandOver::NotHandedOver)
        return false;
    platform::SetMainThread();

    // A restarting predecessor stores its settings, login profiles and plug-in choices as it
    // ends, after it started this process. They are read once it has ended: read before,
    // this run would go on with the ones from before its last changes (a plug-in disabled
    // for this very restart among them).
    if (m_commandLine.restart)
        WaitForRestartingInstance(kRestartWaitTimeoutMs);

    // The program's registry: one settings file for the user, read once here. What the
    // start-up stores goes to the file once, at its end (each write is made durable, which
    // costs more than the rest of the start).
    platform::Registry::DeferWrites startUpWrites(platform::Registry::Instance());

    StartProgramLog();
    LogColor(kLogDarkGreen, "%s", kStartupBanner);
    Log("Agent: %s (%s)", GetProductName().c_str(), GetProgramVersionString().c_str());
    Log("%s", "");
    if (m_startupLockTimedOut)
        LogColor(kLogRed,
                 "Another instance was still starting after %u ms; this one went on as the "
                 "first instance.",
                 static_cast<unsigned>(kStartupLockTimeoutMs));

    // A settings file that could not be used was set aside before the log existed: the
    // operator hears of it once, here, and the log keeps it.
    if (const std::string problem = platform::Registry::Instance().GetLoadProblem();
        !problem.empty()) {
        LogColor(kLogRed, "Settings: %s", problem.c_str());
        if (platform::Registry::Instance().WrittenByNewerVersion())
            ShowMessageBox(FormatResString(kSettingsOfNewerVersionTextId,
                                           IsolateText(platform::Registry::Instance().FilePath())),
                           MB_OK, nullptr, kInformationHeadingId, true);
        else
            ShowMessageBox(FormatResString(kSettingsSetAsideTextId, problem), MB_OK, nullptr,
                           kInformationHeadingId, true);
    }

    Preferences& settings = GetSessionContext().settings;
    settings.LoadAll();

    // Files a killed run was still receiving would stay beside their targets for ever.
    RemoveLeftoverPartialFiles();

    CreateSendToShortcut();
    UpdateAutoStartShortcut(settings.GetIntSetting("AutoStart") != 0);

    CLanguageManager& languages = GetLanguageManager();
    languages.EnumLanguages();
    if (!languages.SetLanguage(static_cast<std::uint16_t>(settings.GetIntSetting("Language")),
                               false) &&
        !languages.GetSwitchFailure().empty()) {
        // The operator chose it and would otherwise find the program in English unexplained;
        // the setting stays, so the language comes back once its file is in place.
        LogColor(kLogRed, "The stored language could not be loaded: %s",
                 languages.GetSwitchFailure().c_str());
        ShowMessageBox(
            FormatResString(kStoredLanguageNotLoadedTextId, languages.GetSwitchFailure()), MB_OK,
            nullptr, kInformationHeadingId, true);
    }

    // Crash handling wraps the whole program (GuardedWinMain); now that the log runs, the
    // report a crash of the last run left gets its call stack decoded.
    DecodeCrashReport(GetProgramFolder(kDumpsFolder));

    if (m_frameFactory)
        m_frame = m_frameFactory();
    if (!m_frame) {
        LogColor(kLogRed, "%s", "The main window could not be created.");
        return false;
    }
    SetMainFrameInterface(m_frame.get());
    if (m_watchExitSignals)
        m_exitSignals = std::make_unique<ExitSignalWatcher>();

    LoadPlugins();

    if (m_commandLine.HasHandOver())
        m_frame->SetPendingRemoteCommand(m_commandLine.GetRemoteCommand());
    m_frame->CreateStatusPanes();
    platform::PostMessage(m_frame->GetSafeHwnd(), WM_APP_STARTED, 0, 0);

    m_checker->PublishWindow();
    m_checker.reset();
    return true;
}

void CZENTRAVOApp::StartProgramLog()
{
    ProgramLog& log = GetProgramLog();
    log.SetFolder(GetProgramFolder(kLogsFolder));
    log.SetEnabled(true);
    RoutePlatformLogToProgramLog();
    // The log window is made when first shown: the log keeps its lines for it until then,
    // and a start that never shows it does not build it.
    if (m_commandLine.showLog)
        log.ShowWindow();
    if (m_commandLine.noLog)
        log.SetEnabled(false);
    if (m_commandLine.saveLog) {
        const std::string path = log.GetFolder() + LogFileName(TakeLogFileNumber());
        if (!log.OpenFile(path) && log.IsEnabled()) {
            // The operator asked for the file (often to send it to support) and would find
            // none, or an old run's, after the run.
            const std::string reason = std::strerror(errno);
            LogColor(kLogRed, "The log file %s could not be opened: %s", path.c_str(),
                     reason.c_str());
            ShowMessageBox(FormatResString2(kLogFileNotOpenedTextId, IsolateText(path), reason),
                           MB_OK, nullptr, kInformationHeadingId, true);
        }
    }
}

namespace {

// The settings kept on the server reach the news, the auto-start shortcut, the phone, the
// networks' plug-ins and the lists from here; the accounts apply once the own profile has
// arrived.
void InstallPrivateFields()
{
    PrivateFieldsHost host;
    host.reloadNews = [] { ReloadNewsFeeds(); };
    host.updateAutoStart = [](bool on) { UpdateAutoStartShortcut(on); };
    host.loadConversationLog = [] {
        ConversationLog::Instance().Load(ConversationLog::GetDefaultPath());
    };
    host.registerSipAccount = [] {
        PhoneManager& phone = GetPhoneManager();
        if (GetRightsManager().HasRight("APPLICATION_OBJ_PHONE") && !phone.GetProviders().empty())
            phone.LoginExternalAccount(GetRizerodStore().GetMyProperty("sip"), true);
    };
    host.refreshContactLists = [] { GetRizerodStore().RefreshLists(); };
    host.refreshProtocolImages = [] {
        GetRizerodStore().RefreshLists();
        if (MainFrameInterface* frame = GetMainFrameInterface())
            frame->RefreshProtocolStatusPanes();
    };
    host.addProtocolPlugin = [](std::uint32_t id, const std::string& name) {
        GetPluginManager().AddProxyIMPlugin(id, name);
        // The network's two links (sign-up, lost password) for its account page.
        GetProxyIMSession().GetProtocolLinks(static_cast<int>(id));
    };
    SetPrivateFieldsHost(std::move(host));
    AddOwnProfileListener([] { ApplyProtocolAccounts(GetSessionContext().settings); });
    // The offered networks, for the add-ons manager's list.
    AddOwnProfileListener([] { GetProxyIMSession().GetProtocols(); });
    AddOwnProfileListener([] {
        VisitorsManager::Instance().LoadCrmPanel(GetRizerodStore().GetMyProperty("crm_panel"));
    });
}

} // namespace

void CZENTRAVOApp::LoadPlugins()
{
    GetPluginHost();
    RegisterHostServices();
    // The report tool of a crash gets the signed-in session's report address.
    SubscribeEvent(u"OnEvent", [](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
        SetCrashReportAddress(GetReportMailAddress());
        return 1;
    });
    RegisterSettingsPropertyService();
    RegisterShowPreferencesPageService();
    RegisterProtocolAccountService();
    InstallPrivateFields();
    RegisterProtocolServices();
    RegisterSessionServices();
    RegisterPlayEventSoundService();
    GetPluginManager().LoadAllPlugins(m_serverPluginFactory);
}

int CZENTRAVOApp::ExitInstance(int exitCode)
{
    // The close stores the windows' places and the lists' state: one write when it is done.
    std::optional<platform::Registry::DeferWrites> closeWrites(std::in_place,
                                                               platform::Registry::Instance());
    // Later starts must not hand over to a process that is ending.
    ReleasePublishedWindow();
    if (m_checker)
        m_checker.reset();
    m_exitSignals.reset();
    // An update check frees itself and would go on past the end of the program, into the
    // texts and the log that the end destroys.
    EndUpdateChecks();
    // So would a news reader, in the middle of a download from a slow feed.
    EndNewsReaders();
    SetMainFrameInterface(nullptr);
    m_frame.reset();
    DestroyPluginManager();
    GetPluginHost().Shutdown();
    // Written while the log still takes what a failed write says, and while the texts that
    // tell the operator of it are there.
    closeWrites.reset();
    // The session's changes of settings and login profiles are gone with this process: the
    // next start would bring back the old ones without a word.
    if (const platform::Registry& registry = platform::Registry::Instance();
        registry.LastWriteFailed())
        ShowMessageBox(FormatResString(registry.WrittenByNewerVersion()
                                           ? kSettingsKeptForNewerVersionTextId
                                           : kSettingsLostAtCloseTextId,
                                       IsolateText(registry.FilePath())),
                       MB_OK, nullptr, kInformationHeadingId, true);
    SetLanguageTexts(nullptr);
    ReleaseRestartMutex();
    ProgramLog& log = GetProgramLog();
    log.DestroyWindow();
    log.CloseFile();
    platform::SetLogSink(nullptr);
    return exitCode;
}

} // namespace vexlo
