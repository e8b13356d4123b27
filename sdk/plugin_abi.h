#pragma once

/*
 * The plug-in interface of VexloPro: what the program (the host) and a plug-in library
 * exchange. Plain C, so a plug-in may be written in C or C++.
 *
 * A plug-in is a shared library (`.so`) exporting three functions, looked up by name:
 *
 *   const PluginInfo* plugin_info(uint32_t host_version);   describe yourself, or NULL
 *   PluginWindow load(PluginModule module, PluginWindow main_window);
 *                                                          start: your message window
 *   int unload(void);                                       called once before the library
 *                                                          is closed
 *
 * and, optionally, `void plugin_set_host(const PluginHostApi* api)`, through which the host
 * hands over its message-window functions before `load` (see PluginHostApi). A plug-in
 * links nothing of the program.
 *
 * Host and plug-in talk by window messages on the host's main thread:
 *   WM_PLUGIN_COMMAND (sent): wParam the sender's name (the plug-in's PluginInfo name, or
 *     "ZENTRAVO" when the host sends), lParam a PluginCommandRecord. The receiver reads the
 *     record during the call only and answers 1 when it handled it. To a call a plug-in
 *     makes the host answers the service's own result (0 when done, as a rule;
 *     0x80000000 for a service that does not exist; 1 when it ran nothing, as while the
 *     program closes); results beyond that come back through pointers in the arguments.
 *   WM_PLUGIN_ASYNC_COMMAND (posted, plug-in to host): wParam a malloc()ed copy of the
 *     sender's name, lParam a malloc()ed PluginCommandRecord whose name is malloc()ed too.
 *     The host runs the named service on its main thread, then frees all three with free().
 *
 * Records begin with their size, which the receiver compares with the record's sizeof in
 * this build; texts are zero-terminated UTF-16 owned by whoever passes them. A host
 * service that answers with a text assigns a PluginText (below).
 */

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --- constants ------------------------------------------------------------------------ */

#define WM_PLUGIN_COMMAND 0x0401u       /* WM_USER + 1 */
#define WM_PLUGIN_ASYNC_COMMAND 0x0402u /* WM_USER + 2 */
#define PLUGIN_WM_COPYDATA 0x004Au      /* WM_COPYDATA, from the host window only */

/* The version the host passes to plugin_info: one byte per part, major first (6.0.0.2). */
#define PLUGIN_HOST_VERSION 0x06000002u

/* PluginInfo.kind */
#define PLUGIN_KIND_PROTOCOL 1u    /* a protocol plug-in: lives only inside the program */
#define PLUGIN_KIND_ANNOUNCED 255u /* known from a downloaded descriptor, not installed */

/* The names of the exports. */
#define PLUGIN_EXPORT_INFO "plugin_info"
#define PLUGIN_EXPORT_LOAD "load"
#define PLUGIN_EXPORT_UNLOAD "unload"
#define PLUGIN_EXPORT_SET_HOST "plugin_set_host"

/* --- handles --------------------------------------------------------------------------- */

/* A message window of the host's window layer; NULL for none. */
typedef void* PluginWindow;
/* The library's handle as the host loaded it. */
typedef void* PluginModule;

/* --- records ---------------------------------------------------------------------------- */

/* What a plug-in reports about itself. For a library the record and its texts belong to
 * the library and stay valid until its unload. Any size but sizeof(PluginInfo), or a
 * missing name, description, product, company or copyright, makes the host refuse it. */
typedef struct PluginInfo
{
    uint32_t size;
    const char16_t* name;        /* unique: settings key, sender name, window class name */
    const char16_t* description; /* display name */
    uint32_t version;            /* one byte per part, major in the top byte; 0 = none */
    const char16_t* product;
    const char16_t* company;
    const char16_t* copyright;
    uint32_t kind; /* PLUGIN_KIND_*; any other value is an ordinary plug-in */
} PluginInfo;

/* One command, event or host-service call. */
typedef struct PluginCommandRecord
{
    uint32_t size;
    const char16_t* name;
    uintptr_t value; /* first argument; its meaning depends on the name */
    uintptr_t data;  /* second argument; often a pointer to a record or an out-value */
} PluginCommandRecord;

/* What a protocol plug-in hands to "AddProtocolPlugin" and
 * "AsyncUpdateProtocolPluginImageList". */
typedef struct ProtocolRegistration
{
    uint32_t size;
    const char16_t* protocol; /* the host overwrites it with the sender's name */
    uintptr_t bitmap;        /* a PluginImageStrip* of 16x16 status images, or a picture resource */
    const char16_t* handler; /* the plug-in command behind the status-bar item */
    uint32_t reserved;
} ProtocolRegistration;

/* "GetLinks" to a protocol plug-in (data): the network's two links; the second is the
 * password reminder's address. The plug-in fills it only when `size` is this build's sizeof;
 * the texts stay the plug-in's and are read during the call. */
typedef struct ProtocolLinks
{
    uint32_t size;
    const char16_t* first;
    const char16_t* second;
} ProtocolLinks;

/* A protocol's connection state ("SetProtocolStatus", "AsyncSetProtocolStatus"). */
typedef struct ProtocolStatusRecord
{
    uint32_t size;
    const char16_t* protocol;
    int32_t state; /* 1 failed, 2 lost, 3 connecting, 4 connected, 6 off, 5/7/10/11/12 in */
} ProtocolStatusRecord;

/* "SetBuddyStatus": a contact's presence on a network. */
typedef struct BuddyStatusRecord
{
    uint32_t size;
    const char16_t* network; /* also the contact property holding addresses on it */
    const char16_t* address; /* the contact's user id on the network */
    int32_t kind;            /* passed on to the chat windows */
    int32_t status;          /* presence status; 6 = offline */
    int32_t value;           /* kept with the presence */
    const char16_t* text;    /* status text, or NULL */
    const char16_t* host;    /* the contact's host, or NULL; not read by the host */
} BuddyStatusRecord;

/* A text that the host assigns: it replaces `text` by a new malloc()ed, zero-terminated
 * copy and free()s the one it replaces. Start with { NULL }; free the last one with
 * plugin_text_free. When a service reads a PluginText as input it reads `text` (NULL
 * reads as empty). */
typedef struct PluginText
{
    char16_t* text;
} PluginText;

/* "SetProperty"/"GetProperty" (and their "Reg" twins): value of the command record is the
 * plug-in's name, data this record. */
typedef struct PluginSettingRecord
{
    uint32_t size;
    const char16_t* key;
    union {
        const char16_t* text; /* "SetProperty": the value to store */
        PluginText object;    /* "GetProperty": receives the value (kept when no key) */
    } value;
} PluginSettingRecord;

/* Sent with the command of a plug-in's visitors-menu item when the operator chooses it:
 * value 0, data this record. The visitor id is a pointer, so it takes a pointer-sized field;
 * size is sizeof(PluginVisitorMenuRecord) of this build. */
typedef struct PluginVisitorMenuRecord
{
    uint32_t size;
    int32_t x; /* the cursor position in screen coordinates */
    int32_t y;
    const char16_t* visitor; /* the visitor id */
    uint32_t reserved1;      /* 0 */
    uint32_t reserved2;      /* 0 */
} PluginVisitorMenuRecord;

/* The target of a contacts-menu item's command (24 bytes on 64-bit systems). */
typedef struct PluginRizerodMenuRecord
{
    uint32_t size;
    int32_t x; /* the cursor position in screen coordinates */
    int32_t y;
    const char16_t* rizerod; /* the contact id */
} PluginRizerodMenuRecord;

/* "AddPreferencesPage". */
typedef struct ZTPREFERENCESPAGE
{
    uint32_t size;
    const char16_t* plugin; /* the host writes the sender's name here */
    uint32_t page;
    const char16_t* title; /* may be NULL */
    uintptr_t icon;
} ZTPREFERENCESPAGE;

/* "AddPreferencesControl". type: 0 title, 1 subtitle, 2 separator, 3 check box, 4 radio
 * button, 5 combo box, 6 to 8 edit fields, 9 time, 10 link. */
typedef struct ZTPREFERENCESITEM
{
    uint32_t size;
    const char16_t* plugin; /* the host writes the sender's name here */
    uint32_t page;
    uint32_t control;
    const char16_t* text; /* may be NULL */
    uint32_t type;
    uintptr_t value; /* type-dependent (an icon handle, say) */
    uint32_t option;
    const char16_t* command; /* may be NULL */
} ZTPREFERENCESITEM;

/* "SetPreferenceValue", "GetPreferenceValue", "RemovePreferenceValue". */
typedef struct PreferencesPair
{
    uint32_t size;
    const char16_t* plugin; /* the host writes the sender's name here */
    uint32_t control;
    PluginText value; /* read by "Set", assigned by "Get" */
    uint8_t list;     /* 0 the control's value, 1 its list of choices */
} PreferencesPair;

/* "CreateInfoBar": a notification popup; a pressed button comes back to the plug-in as the
 * command `command` with value 0 and data = the button. */
typedef struct InfoBarRecord
{
    uint32_t size;
    const char16_t* plugin; /* the host writes the sender's name here */
    const char16_t* caption;
    const char16_t* text;
    const char16_t* command;
    uint32_t popupKind;  /* handed to the popup, which picks icon and buttons */
    uint32_t popupValue; /* likewise */
} InfoBarRecord;

/* "MessageBox": the program's message box. buttons: 0 OK, 3 Yes/No/Cancel, 4 Yes/No;
 * the pressed button (1 OK, 2 Cancel, 6 Yes, 7 No) is stored through `result`. */
typedef struct MessageBoxRecord
{
    uint32_t size;
    const char16_t* plugin; /* the host writes the sender's name here */
    const char16_t* text;
    const char16_t* heading; /* NULL or empty: "Information window" */
    uint32_t buttons;
    int32_t* result; /* may be NULL */
} MessageBoxRecord;

/* "PlayEventSound": a NULL sound stops every sound. */
typedef struct SoundRecord
{
    uint32_t size;
    const char16_t* sound; /* a file path, or the name of a setting naming one */
    uint8_t isFile;
    uint8_t sync; /* 1: returns when the sound has ended */
    uint8_t loop;
} SoundRecord;

/* What a plug-in's command-bar button sends with each press: its command with value 0, or
 * the id of the entry chosen in the button's popup menu, and data = this record (valid
 * during the call). */
typedef struct ButtonPressRecord
{
    uint32_t size;
    int32_t x; /* the press point, in the coordinates of the bar */
    int32_t y;
    const char16_t* parameter; /* the button's parameter text; never NULL */
    uint32_t reserved1;        /* 0 */
    uint32_t reserved2;        /* 0 */
} ButtonPressRecord;

/* The payload of PLUGIN_WM_COPYDATA (lParam points at it during the call). */
typedef struct PluginCopyData
{
    uintptr_t dwData;
    uint32_t cbData;
    const void* lpData;
} PluginCopyData;

/* --- pictures and menus a plug-in hands over ---------------------------------------------
 *
 * Where a record takes an icon, an image strip or a menu it holds a pointer to one of these
 * (NULL for none). The host copies what it keeps during the call; the plug-in keeps its own
 * copy and may free it afterwards. A picture or menu whose size is not its sizeof here is
 * not one: the host treats it as invalid. */

/* width x height pixels, row by row, 32-bit ARGB (alpha in the top byte). */
typedef struct PluginIcon
{
    uint32_t size;
    int32_t width;
    int32_t height;
    const uint32_t* pixels;
} PluginIcon;

/* Square images of height x height pixels side by side (width = count x height), 32-bit
 * ARGB; pure magenta (0xFFFF00FF) is transparent. In ProtocolRegistration.bitmap the host
 * also takes a number below PLUGIN_RESOURCE_LIMIT: a picture resource of the program (254:
 * the statuses of the server protocol). */
typedef struct PluginImageStrip
{
    uint32_t size;
    int32_t width;
    int32_t height;
    const uint32_t* pixels;
} PluginImageStrip;
#define PLUGIN_RESOURCE_LIMIT 0x10000u

/* PluginMenuEntry.flags */
#define PLUGIN_MENU_GRAYED 0x0001u
#define PLUGIN_MENU_CHECKED 0x0008u
#define PLUGIN_MENU_SEPARATOR 0x0800u

struct PluginMenu;
/* One entry: a command (id above 0), a separator, or a sub-menu (submenu set). */
typedef struct PluginMenuEntry
{
    uint32_t id;
    const char16_t* text;
    uint32_t flags;
    const struct PluginMenu* submenu;
} PluginMenuEntry;

typedef struct PluginMenu
{
    uint32_t size;
    uint32_t count;
    const PluginMenuEntry* entries;
} PluginMenu;

/* A list of texts the host fills ("GetBuddyList"): it frees what the list held with free()
 * and gives it malloc()ed copies; free the last one with plugin_text_list_free. */
typedef struct PluginTextList
{
    uint32_t count;
    char16_t** texts;
} PluginTextList;

/* --- menu items, buttons and status-bar items --------------------------------------------- */

/* ZTMENUITEM.flags: the item belongs to the visitors menu (else to the contacts menus). */
#define ZTMENUITEM_VISITORS 2u

/* "AddRizerodsMenuItem": an item of the contacts or visitors context menu. Choosing a
 * contacts-menu item sends `command` with value 0 and data = the contact id (a
 * const char16_t*); a visitors-menu item sends it with a PluginVisitorMenuRecord. */
typedef struct ZTMENUITEM
{
    uint32_t size;
    const char16_t* plugin; /* the host writes the sender's name here */
    uint32_t number;        /* the plug-in's own number: the same number updates the item */
    const char16_t* text;   /* required for a new item; NULL keeps the old text */
    uint32_t flags;
    uint32_t position; /* zero-based position in the menu */
    const PluginIcon* icon;
    const char16_t* command; /* required for a new item; NULL keeps the old command */
} ZTMENUITEM;

/* "AddToolbarItem" (a ribbon button on the "Add-ons" tab) and "AddChatBarItem" (an entry of
 * a chat participant's menu; the host keeps `plugin` as the caller put it there). */
typedef struct ZTTOOLBARITEM
{
    uint32_t size;
    const char16_t* plugin; /* "AddToolbarItem" writes the sender's name here */
    uint32_t reserved1;
    uint32_t number;
    const char16_t* caption; /* NULL: none */
    uint32_t flags;          /* control flags, kept with the button */
    uint32_t reserved2;
    const PluginIcon* icon;
    const char16_t* tooltip;    /* NULL: none */
    const PluginMenu* dropDown; /* a button's drop-down menu, or a participant sub-menu */
    const char16_t* command;    /* required for a new item; NULL keeps the old command */
} ZTTOOLBARITEM;

/* "AddStatusBarItem", "UpdateStatusBarItem", "RemoveStatusBarItem": a protocol's pane in the
 * status bars. A click on it asks the protocol for its menu ("GetMouseMenu") and sends the
 * chosen entry's id as `command`. */
typedef struct ZTSTATUSBARITEM
{
    uint32_t size;
    const char16_t* protocol; /* the host writes the sender's name here */
    uint32_t number;
    const char16_t* text;           /* NULL: none */
    const PluginImageStrip* images; /* the protocol's status images */
    const char16_t* command;        /* required for a new item; NULL keeps the old one */
} ZTSTATUSBARITEM;

/* "CreateToolbar", "AddPanel", "AddWebPanel", "NavigatePanel": accepted for their shape,
 * nothing is created. */
typedef struct ZTTOOLBAR
{
    uint32_t size;
    const char16_t* plugin;
    uint32_t reserved[2];
} ZTTOOLBAR;

typedef struct ZTPANEL
{
    uint32_t size;
    const char16_t* plugin;
    uint32_t reserved[8];
} ZTPANEL;

typedef struct ZTWEBPANEL
{
    uint32_t size;
    const char16_t* plugin;
    uint32_t reserved[4];
} ZTWEBPANEL;

/* "GetPanelUrl": the host empties `url` and clears `flag`. */
typedef struct PanelUrlRecord
{
    uint32_t size;
    const char16_t* plugin;
    uint32_t reserved;
    PluginText* url;
    uint8_t flag;
} PanelUrlRecord;

/* --- contacts, chats and commands --------------------------------------------------------- */

/* "AddBuddyInfo": a contact a protocol offers for import. The host lists each text on one
   line (line breaks become blanks), cuts the name to 256 characters and the group to 128, and
   answers 1 without offering the contact when its address is longer than 256 bytes (UTF-8). */
typedef struct BuddyInfoRecord
{
    uint32_t size;
    const char16_t* reserved;
    const char16_t* address;
    const char16_t* name;
    const char16_t* alternativeName; /* used when name is empty */
    const char16_t* group;
} BuddyInfoRecord;

/* "NewMessage": an incoming message; every text may be NULL. */
typedef struct NewMessageRecord
{
    uint32_t size;
    const char16_t* address; /* the sender's address on the network */
    const char16_t* name;
    const char16_t* text;
    const char16_t* network;
    const char16_t* account;
    int32_t time;
    int32_t type;
} NewMessageRecord;

/* "GetBuddyProperty" (value: a contact or visitor id). */
typedef struct BuddyPropertyRecord
{
    uint32_t size;
    const char16_t* property;
    PluginText* value;
} BuddyPropertyRecord;

/* "GetRizerodID" (value: a PluginText that receives the id). */
typedef struct RizerodLookupRecord
{
    uint32_t size;
    const char16_t* network;
    const char16_t* address;
} RizerodLookupRecord;

/* "GetVisitorParam" (value: a visitor id): an empty name asks for the visitor's whole
 * custom-variable text, a name for that variable, URL-decoded. */
typedef struct VisitorParamRecord
{
    uint32_t size;
    const char16_t* name;
    PluginText* value;
} VisitorParamRecord;

/* "GetProtocolAccount": the operator's account on the network whose key is `protocol`, and
 * the messenger proxy the server named at sign-in. The service answers 1 and fills the
 * record when such an account is kept, 0 (record untouched) otherwise. The texts are the
 * host's own; they stay as they are until that account or the sign-in changes them. */
typedef struct ProtocolAccountRecord
{
    uint32_t size;
    const char16_t* protocol; /* in: the network's key */
    const char16_t* login;
    const char16_t* password;
    uint32_t flags; /* 1: signs on */
    const char16_t* proxyHost;
    uint32_t proxyPort;
    const char16_t* proxyUser;
    const char16_t* proxyPassword;
} ProtocolAccountRecord;

/* "SendCommand": a command for this plug-in's namesake on the other side. */
typedef struct PluginSendCommandRecord
{
    uint32_t size;
    uint32_t receiverKind;    /* 0 an operator, 1 a chat group, 2 the whole account */
    const char16_t* receiver; /* an operator's login id, a group id or a visitor id */
    const char16_t* textA;
    int32_t number;
    const char16_t* textB;
} PluginSendCommandRecord;

/* "OnCommand" with wParam 1: a command another operator's namesake plug-in sent to this one
 * through the server. It mirrors PluginSendCommandRecord with the sender in place of the
 * receiver. Answer 1 when handled; otherwise the sender hears that it was not. */
typedef struct RelayedPluginCommandRecord
{
    uint32_t size;
    uint32_t senderKind;    /* 0 to this operator, 1 to a chat group, 2 to the whole account */
    const char16_t* sender; /* the sending operator's login id */
    const char16_t* textA;
    int32_t number;
    const char16_t* textB;
} RelayedPluginCommandRecord;

/* "OnCommand" with wParam 0: a command this plug-in sent was not carried out. */
typedef struct RelayedPluginFailureRecord
{
    uint32_t size;
    const char16_t* sender; /* the operator that could not carry it out */
    int32_t number;         /* the number of the failed command */
    int32_t failureCode;    /* 1 the plug-in did not handle it, 2 no such plug-in */
} RelayedPluginFailureRecord;

/* "SendMessage" (value: the chat window's number): only `text` is read. */
typedef struct MessageTextRecord
{
    uint32_t size;
    uintptr_t reserved1;
    uintptr_t reserved2;
    const char16_t* text;
    uintptr_t reserved3[4];
} MessageTextRecord;

/* --- the host's window functions -------------------------------------------------------- */

typedef intptr_t (*PluginWndProc)(PluginWindow window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam);

/* The host's message-window layer, handed to a plug-in through its optional export
 * plugin_set_host before load. Windows belong to the thread that creates them (the host's
 * main thread for everything load and the window procedure do); send_message from another
 * thread waits until that thread has handled the message. Class names are process-wide.
 * Fields are only ever appended; check `size` before using a later one. */
typedef struct PluginHostApi
{
    uint32_t size;
    intptr_t (*send_message)(PluginWindow window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam);
    int (*post_message)(PluginWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    int (*register_window_class)(const char* className, PluginWndProc proc);
    int (*unregister_window_class)(const char* className);
    PluginWindow (*create_window)(const char* className);
    int (*destroy_window)(PluginWindow window);
    intptr_t (*def_window_proc)(PluginWindow window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);
    int (*is_window)(PluginWindow window);
    uintptr_t (*set_timer)(PluginWindow window, uintptr_t id, uint32_t elapseMs);
    int (*kill_timer)(PluginWindow window, uintptr_t id);
    /* The program's settings store in place of the registry: typed values under key paths
     * ('\\' or '/' between keys, compared without case). Value types as the registry numbers
     * them: PLUGIN_REG_NONE, _TEXT, _BINARY, _NUMBER. Any thread. */
    int (*reg_create_key)(const char16_t* key); /* 1 when the key exists afterwards */
    uint32_t (*reg_value_type)(const char16_t* key, const char16_t* name);
    /* 1 when the value is a text, assigned to `value`; 0 and `value` kept otherwise */
    int (*reg_get_text)(const char16_t* key, const char16_t* name, PluginText* value);
    /* 1 when the value is a number */
    int (*reg_get_number)(const char16_t* key, const char16_t* name, uint32_t* value);
    /* 1 when stored (and written to the settings file) */
    int (*reg_set_text)(const char16_t* key, const char16_t* name, const char16_t* value);
    int (*reg_set_number)(const char16_t* key, const char16_t* name, uint32_t value);
    /* the key's value names, as a PluginTextList the host fills; 1 when the key exists */
    int (*reg_value_names)(const char16_t* key, PluginTextList* names);
} PluginHostApi;

#define PLUGIN_REG_NONE 0u
#define PLUGIN_REG_TEXT 1u
#define PLUGIN_REG_BINARY 3u
#define PLUGIN_REG_NUMBER 4u

/* --- the chat input and a spell checker -------------------------------------------------
 *
 * The chat input sends the plug-in named "SpellChecker" the commands "OnKeyUp" (value: the
 * virtual key code), "OnLButtonUp" (0), "ChangeSpellCheckEnable" (0) with data = the input,
 * "ExpandMenu" (0, SpellExpandMenuRecord), "SpellingSellection" (0, SpellSelectionRecord) and
 * "OnUpdateSpelling" (0, PluginCommandState). The input is a PluginWindow of the host that
 * answers these messages on the main thread (positions count UTF-16 units from 0):
 *   PLUGIN_EDIT_GETTEXT: lParam a PluginText, assigned the whole text; answers its length.
 *   PLUGIN_EDIT_GETSEL: wParam an int32_t* for the start, lParam one for the end.
 *   PLUGIN_EDIT_SETSEL: wParam the start, lParam the end (both clamped to the text).
 *   PLUGIN_EDIT_REPLACESEL: lParam a const char16_t*, put in place of the selection;
 *     answers 1, or 0 when the input takes no text (an ended chat's) and stays as it was.
 *   PLUGIN_EDIT_MARK: wParam the start, lParam the end of a range underlined as misspelt;
 *     with end <= start every mark goes.
 * Messages to a closed input answer 0. */
#define PLUGIN_EDIT_GETTEXT 0x0C01u
#define PLUGIN_EDIT_GETSEL 0x0C02u
#define PLUGIN_EDIT_SETSEL 0x0C03u
#define PLUGIN_EDIT_REPLACESEL 0x0C04u
#define PLUGIN_EDIT_MARK 0x0C05u

typedef struct PluginPoint
{
    int32_t x;
    int32_t y;
} PluginPoint;

/* The context menu about to open, during the "ExpandMenu" call: `append` adds a command (id
 * and text, flags as PluginMenuEntry's), a separator or a sub-menu (text and submenu, whose
 * entries may nest further) at its end; `insert` puts one before the item at `position`
 * (counted from 0; past the end appends); `count` answers the number of items. 1 when
 * added. */
typedef struct PluginPopupMenu
{
    uint32_t size;
    void* host;
    int (*append)(struct PluginPopupMenu* menu, const PluginMenuEntry* entry);
    int (*insert)(struct PluginPopupMenu* menu, uint32_t position, const PluginMenuEntry* entry);
    uint32_t (*count)(struct PluginPopupMenu* menu);
} PluginPopupMenu;

typedef struct SpellExpandMenuRecord
{
    uint32_t size;
    PluginWindow control;
    PluginPopupMenu* menu;
    const PluginPoint* cursor; /* screen coordinates */
    uint32_t context;          /* the plug-in's, handed back with the chosen item */
    uint8_t suggestions;       /* 1: suggestions for the word at the caret are wanted */
} SpellExpandMenuRecord;

/* A chosen item that is not one of the input's own. */
typedef struct SpellSelectionRecord
{
    uint32_t size;
    PluginWindow control;
    uint32_t context;
    uint32_t command;
} SpellSelectionRecord;

/* A command's state: the plug-in sets check (0 or 1); -1 leaves the mark as it is. */
typedef struct PluginCommandState
{
    uint32_t size;
    int32_t check;
} PluginCommandState;

/* --- the exports' types ----------------------------------------------------------------- */

typedef const PluginInfo* (*PluginInfoFunction)(uint32_t hostVersion);
typedef PluginWindow (*PluginLoadFunction)(PluginModule module, PluginWindow mainWindow);
typedef int (*PluginUnloadFunction)(void);
typedef void (*PluginSetHostFunction)(const PluginHostApi* api);

/* --- helpers ----------------------------------------------------------------------------- */

static inline void plugin_text_free(PluginText* text)
{
    if (text) {
        free(text->text);
        text->text = NULL;
    }
}

static inline void plugin_text_list_free(PluginTextList* list)
{
    if (!list)
        return;
    for (uint32_t i = 0; i < list->count; ++i)
        free(list->texts[i]);
    free(list->texts);
    list->texts = NULL;
    list->count = 0;
}

#ifdef __cplusplus
}
#endif
