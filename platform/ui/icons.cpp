#include "platform/ui/icons.h"

#include <QDir>
#include <QHash>
#include <QStringList>

#include <mutex>
#include <unordered_map>

namespace vexlo::platform::ui {

namespace {

struct IconRow
{
    int imageId;
    const char* name;
};

// Our own choice of pictures for the program's image ids: what each image stands for, drawn
// by the icon theme.
constexpr IconRow kIcons[] = {
    {6, "dialog-information"},            // information (notification popups)
    {568, "view-calendar"},               // the calendar preferences
    {1061, "im-user"},                    // visitor notification
    {2003, "mail-unread-new"},            // unread message (blinking tray icon)
    {2004, "preferences-system"},         // general preferences
    {2005, "object-locked"},              // secure connection
    {2006, "window-close"},               // small cross (popup close button)
    {2009, "tools-report-bug"},           // diagnostics
    {2010, "internet-web-browser"},       // online visitors preferences
    {2012, "view-list-details"},          // list view
    {2016, "internet-services"},          // the contact-centre product
    {2018, "system-users"},               // a conference kept as a contact
    {2017, "plugins"},                    // an add-on
    {2026, "call-incoming"},              // incoming call and callback notifications
    {2028, "view-restore"},               // compact mode
    {2029, "user-away"},                  // away
    {2035, "im-user"},                    // instant messaging (its preferences page, dialogs)
    {2036, "im-user-online"},             // free for chat
    {2043, "mail-attachment"},            // incoming file notification
    {2111, "notifications"},              // the notifications page
    {2112, "user-online"},                // available
    {2113, "call-start"},                 // free for call
    {2114, "user-offline"},               // offline
    {2118, "user-invisible"},             // invisible
    {2119, "view-group"},                 // groups
    {2134, "im-user"},                    // the communicator product
    {2152, "im-ban-kick-user"},           // a blocked contact
    {2177, "help-hint"},                  // welcome screen
    {2181, "network-connect"},            // connecting
    {2191, "news-subscribe"},             // the news page
    {3001, "contact-new"},                // add contact
    {3002, "edit-find-user"},             // search contacts
    {3003, "document-import"},            // import
    {3004, "system-users"},               // users
    {3005, "user-group-properties"},      // departments
    {3006, "irc-channel-active"},         // conference
    {3007, "mail-send"},                  // broadcast
    {3008, "view-history"},               // history
    {3009, "phone"},                      // phone
    {3010, "mail-message-new"},           // chats (group image)
    {3011, "dialog-information"},         // auto-invite
    {3012, "view-form"},                  // moderated chats
    {3013, "edit-paste"},                 // canned responses
    {3014, "applications-internet"},      // URL addresses
    {3015, "text-html"},                  // aliases
    {3016, "user-properties"},            // own profile
    {3017, "configure"},                  // preferences
    {3018, "preferences-system"},         // control panel
    {3019, "appointment-new"},            // new task
    {3020, "appointment-reminder"},       // reminder
    {3021, "view-calendar"},              // date picker
    {3022, "x-office-calendar"},          // external calendar
    {3023, "view-calendar-day"},          // day
    {3024, "view-calendar-workweek"},     // work week
    {3025, "view-calendar-week"},         // week
    {3026, "view-calendar-month"},        // month
    {3027, "view-calendar-timeline"},     // time scale
    {3028, "view-calendar-list"},         // shared calendar
    {3029, "chronometer"},                // my calendar
    {3030, "games-config-options"},       // advanced calendar display
    {3031, "color-management"},           // style
    {3032, "flag"},                       // branding
    {3033, "preferences-desktop-locale"}, // language
    {3034, "window-new"},                 // web form manager
    {3035, "plugins"},                    // add-ons manager
    {3036, "help-contents"},              // help
    {3037, "news-subscribe"},             // news
    {3038, "help-feedback"},              // customer support
    {3039, "system-software-update"},     // update
    {3040, "tools-report-bug"},           // report a problem
    {3041, "help-about"},                 // about
    {3042, "go-previous"},                // back
    {3043, "go-next"},                    // forward
    {3044, "process-stop"},               // stop
    {3045, "view-refresh"},               // refresh
    {3046, "go-home"},                    // home
    {3047, "application-exit"},           // exit
    {3048, "view-fullscreen"},            // full window
    {3049, "format-list-unordered"},      // support centre
    {5153, "dialog-question"},            // a contact of unknown status
    // The chats' cards, buttons and tabs, the conference details' and the phone window's.
    {2147, "view-visible"},         // a supervised chat
    {2149, "phone"},                // the phone window
    {2182, "document-edit"},        // the partner is typing
    {2192, "call-stop"},            // hang up
    {32826, "user-properties"},     // profile
    {32827, "view-history"},        // history
    {32828, "edit-paste"},          // canned responses
    {32833, "mail-forward"},        // transfer
    {32835, "process-stop"},        // stop the chat
    {32872, "system-users"},        // a conference (its details, its chat's tab)
    {32919, "document-send"},       // send a file
    {34279, "irc-join-channel"},    // join a conference
    {34283, "call-start"},          // call
    {35023, "list-add-user"},       // add people
    {35158, "im-user"},             // a visitor's chat (its tab)
    {35352, "view-visible"},        // a supervised chat (its tab)
    {35564, "office-address-book"}, // the visitor in the CRM
    // The windows' own icons and the phone window's buttons.
    {1062, "system-users"},          // the users window
    {2014, "mail-forward"},          // transfer a call
    {2042, "help-hint"},             // tip of the day
    {2059, "media-playback-start"},  // play a notification's sound
    {2115, "window-new"},            // the web forms window
    {2126, "document-import"},       // the import window
    {2128, "user-group-properties"}, // groups and departments
    {2135, "mail-send"},             // the broadcast window
    {2183, "dialog-ok-apply"},       // a contact imported
    {2184, "call-start"},            // call
    {2185, "call-stop"},             // hang up
    {2187, "im-user-online"},        // the Vexlo network (contact search)
    {2194, "camera-web"},            // video
    {2200, "audio-volume-high"},     // the speakers
    // The welcome pages' pictures.
    {34963, "help-whatsthis"},        // what's new
    {34964, "user-properties"},       // getting started
    {34965, "help-contents"},         // learn more
    {34966, "user-identity"},         // own profile
    {34967, "list-add-user"},         // new users
    {34969, "document-import"},       // import contacts
    {34970, "media-playback-start"},  // guided tour
    {34971, "help-contents"},         // manual
    {34972, "applications-internet"}, // tutorials
    {34973, "go-next"},               // next guide
    {34974, "go-previous"},           // back
    {34975, "mail-send"},             // invitations
    {34976, "system-users"},          // transfers and supervision
    {34985, "im-user"},               // instant messengers
    {34986, "view-calendar"},         // shared calendar
    {34987, "irc-channel-active"},    // conferences
    {35003, "flag"},                  // beginners' guide
    {35004, "text-html"},             // the chat button's code
    {35005, "document-preview"},      // the test page
    {35006, "user-online"},           // available
    {35008, "internet-services"},     // get started with customer chat
    {35013, "view-list-details"},     // queued visitors
    {35090, "network-connect"},       // instant-messenger settings
    {35091, "view-restore"},          // compact window
    {35098, "irc-channel-active"},    // guide: conferences
    {35099, "system-users"},          // guide: contacts
    {35100, "mail-message-new"},      // guide: chats
    {35101, "user-away"},             // guide: status
    {35102, "x-office-calendar"},     // guide: calendar
    {35127, "network-connect"},       // instant messengers
    {35129, "security-high"},         // privacy
    {35130, "configure"},             // preferences
    {35249, "im-user-online"},        // the Vexlo network
    {35360, "appointment-new"},       // automatic invitations
    {35440, "view-visible"},          // supervision
};

// Which image each command shows, as the frame registers them at creation.
std::mutex g_commandImagesMutex;
std::unordered_map<int, int> g_commandImages; // guarded by g_commandImagesMutex

} // namespace

void EnsureIconTheme()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Platforms without a desktop theme (offscreen) look in Qt's resources only: add the
        // freedesktop folders where the installed themes live.
        QStringList paths = QIcon::themeSearchPaths();
        QStringList dataDirs =
            qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // A relative entry is no desktop folder, only one of the working folder.
        dataDirs.removeIf([](const QString& dir) { return !QDir::isAbsolutePath(dir); });
        if (dataDirs.isEmpty())
            dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
        for (const QString& dir : dataDirs) {
            const QString icons = dir + QStringLiteral("/icons");
            if (!paths.contains(icons) && QDir(icons).exists())
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("breeze"));
        if (QIcon::fallbackThemeName().isEmpty())
            QIcon::setFallbackThemeName(QStringLiteral("breeze"));
    });
}

QString GetIconName(int imageId)
{
    static const QHash<int, QString> names = [] {
        QHash<int, QString> table;
        for (const IconRow& row : kIcons)
            table.insert(row.imageId, QString::fromLatin1(row.name));
        return table;
    }();
    return names.value(imageId);
}

QIcon LoadIconById(int imageId)
{
    const QString name = GetIconName(imageId);
    if (name.isEmpty())
        return {};
    EnsureIconTheme();
    return QIcon::fromTheme(name);
}

void RegisterCommandImage(int commandId, int imageId)
{
    std::lock_guard lock(g_commandImagesMutex);
    g_commandImages[commandId] = imageId;
}

int GetCommandImageId(int commandId)
{
    std::lock_guard lock(g_commandImagesMutex);
    auto it = g_commandImages.find(commandId);
    return it != g_commandImages.end() ? it->second : 0;
}

QIcon GetCommandIcon(int commandId)
{
    const int imageId = GetCommandImageId(commandId);
    return imageId ? LoadIconById(imageId) : QIcon();
}

} // namespace vexlo::platform::ui
