#pragma once

// The object that web pages shown in the program reach as window.external. Pages call
// seven names; the program accepts every such call and does nothing with it, so pages
// written for the program run without script errors. The names reach C++ through a web
// channel: a script injected into every page defines window.external with the names, and
// each call travels (with its arguments) to the page's ExternalBridge on the main thread,
// which looks the name up and invokes the process-wide external object.

#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexlo {

// The dispatch interface of the external object: names are looked up to ids, and ids are
// invoked with a call's arguments. Results are COM-style status codes.
class ExternalDispatch
{
public:
    static constexpr std::int32_t kOk = 0;
    static constexpr std::int32_t kUnknownName = static_cast<std::int32_t>(0x80020006u);
    // The id of a name that is not known.
    static constexpr std::int32_t kUnknownId = -1;

    virtual ~ExternalDispatch() = default;

    // Gives each name its id (kUnknownId for a name that is not known); every name is
    // looked up even after an unknown one. kOk when all were known (also for no names),
    // else kUnknownName. `ids` has one slot per name.
    virtual std::int32_t GetIDsOfNames(std::span<const std::string> names,
                                       std::span<std::int32_t> ids) = 0;
    // Runs the id with the call's arguments; `result` may be null.
    virtual std::int32_t Invoke(std::int32_t dispId, const QVariantList& args,
                                QVariant* result) = 0;
};

// The program's external object: one for the whole process, made at start.
class CImpIDispatch final : public ExternalDispatch
{
public:
    struct NameEntry
    {
        std::int32_t id;
        std::string_view name;
    };
    // The names pages may call and their ids; names compare exactly (case-sensitive).
    static constexpr std::array<NameEntry, 7> kNames = {{
        {1, "CB_IsOurCustomBrowser"},
        {2, "CB_Close"},
        {3, "CB_CustomFunction"},
        {4, "CB_CustomFunctionWithParams"},
        {5, "CB_OpenWindow"},
        {6, "CB_ShowModalDialog"},
        {7, "CB_ShowModelessDialog"},
    }};

    std::int32_t GetIDsOfNames(std::span<const std::string> names,
                               std::span<std::int32_t> ids) override;
    // Accepts every id and every call; sets no result and does nothing.
    std::int32_t Invoke(std::int32_t dispId, const QVariantList& args, QVariant* result) override;
};

// Installs the process-wide external object that every page's calls go to (the program
// does it once at start and keeps the object for the life of the process); null stops
// delivering calls. GetExternalDispatch gives the installed object or null. Main thread.
void SetExternalDispatch(ExternalDispatch* external);
ExternalDispatch* GetExternalDispatch();

// The receiver of one page's window.external calls, registered on the page's web channel.
// Calls arrive on the main thread, in the order the page made them.
class ExternalBridge final : public QObject
{
    Q_OBJECT

public:
    // The name under which the bridge is registered on the page's channel.
    static constexpr const char* kChannelObjectName = "vexloExternal";

    explicit ExternalBridge(QObject* parent = nullptr);
    ~ExternalBridge() override;

    // A page called window.external.<name>(args...): the name is looked up in the
    // installed external object and, when it is known, invoked with the arguments. An
    // unknown name, or no installed object, does nothing.
    Q_INVOKABLE void invoke(const QString& name, const QVariantList& args);

    // The script that every page gets before its own scripts run: the web channel's client
    // (kept out of the page's global names) and the definition of window.external with the
    // names of CImpIDispatch. Calls made before the channel is up are queued in the page
    // and delivered once it is. Empty when the web channel's client is not available.
    static QString PageScript();
};

} // namespace vexlo
