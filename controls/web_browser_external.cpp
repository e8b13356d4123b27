/*
 * Builds the script that gives a page its window.external and carries the page's calls back to the
 * program's object. PageScript writes the names of CImpIDispatch::kNames into the script. In the
 * page each name becomes a function that sends its call over the web channel to
 * ExternalBridge::invoke, which asks the installed object for the id and then invokes it. The
 * installed object is one pointer shared by all bridges, so a call that arrives before
 * SetExternalDispatch is dropped.
 */
#include "controls/web_browser_external.h"

#include "core/program_log.h"

#include <QFile>

namespace vexlo {

namespace {

ExternalDispatch* g_external = nullptr;

// The client half of QWebChannel, shipped as a resource of Qt WebEngine.
constexpr const char* kWebChannelClient = ":/qtwebchannel/qwebchannel.js";

// Defines window.external with the names (@NAMES@); each call goes to the bridge
// (@OBJECT@ on the page's channel), or waits in the page until the channel is up.
constexpr const char* kExternalScript = R"JS(
var pending = [];
var bridge = null;
function send(name, args) {
    if (bridge)
        bridge.invoke(name, args);
    else
        pending.push([name, args]);
}
var external = {};
[@NAMES@].forEach(function (name) {
    external[name] = function () { send(name, Array.prototype.slice.call(arguments)); };
});
try {
    Object.defineProperty(window, 'external',
                          { value: external, configurable: true, writable: true });
} catch (e) {
    window.external = external;
}
if (typeof qt !== 'undefined' && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects['@OBJECT@'];
        var queued = pending;
        pending = [];
        queued.forEach(function (call) { bridge.invoke(call[0], call[1]); });
    });
}
)JS";

QString ReadWebChannelClient()
{
    QFile file(QString::fromLatin1(kWebChannelClient));
    if (!file.open(QIODevice::ReadOnly)) {
        vexlo::LogColor(kLogRed, "Web pages get no external object: %s is missing.",
                        kWebChannelClient);
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Looks each name up by a linear search of kNames: "CB_Close" and "cb_close" together give the ids
// 2 and -1, and kUnknownName as the result.
std::int32_t CImpIDispatch::GetIDsOfNames(std::span<const std::string> names,
                                          std::span<std::int32_t> ids)
{
    std::int32_t result = kOk;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::int32_t id = kUnknownId;
        for (const NameEntry& entry : kNames) {
            if (entry.name == names[i]) {
                id = entry.id;
                break;
            }
        }
        // With fewer slots than names, the surplus names are not written but still count in the
        // result.
        if (i < ids.size())
            ids[i] = id;
        if (id == kUnknownId)
            result = kUnknownName;
    }
    return result;
}

// Answers kOk even for kUnknownId and leaves the result untouched, so success here does not mean
// that anything ran.
std::int32_t CImpIDispatch::Invoke(std::int32_t, const QVariantList&, QVariant*)
{
    return kOk;
}

void SetExternalDispatch(ExternalDispatch* external)
{
    // Only the pointer is kept: the object must outlive its installation.
    g_external = external;
}

ExternalDispatch* GetExternalDispatch()
{
    return g_external;
}

ExternalBridge::ExternalBridge(QObject* parent) : QObject(parent) {}

ExternalBridge::~ExternalBridge() = default;

void ExternalBridge::invoke(const QString& name, const QVariantList& args)
{
    ExternalDispatch* external = GetExternalDispatch();
    if (!external)
        return;
    const std::string names[] = {name.toStdString()};
    std::int32_t ids[] = {ExternalDispatch::kUnknownId};
    // Just one name is asked for, so kOk means that ids[0] holds its id.
    if (external->GetIDsOfNames(names, ids) != ExternalDispatch::kOk)
        return;
    external->Invoke(ids[0], args, nullptr);
}

QString ExternalBridge::PageScript()
{
    // Read once, on the first call; a failed read is kept too, so later calls also return an empty
    // script.
    static const QString client = ReadWebChannelClient();
    if (client.isEmpty())
        return {};
    QString names;
    for (const auto& entry : CImpIDispatch::kNames) {
        if (!names.isEmpty())
            names += QLatin1Char(',');
        // Gives 'CB_IsOurCustomBrowser','CB_Close' and so on. Nothing is escaped, so a name must
        // not contain a quote or a backslash.
        names += QLatin1Char('\'') + QLatin1String(entry.name.data(), entry.name.size()) +
                 QLatin1Char('\'');
    }
    QString script = QString::fromLatin1(kExternalScript);
    script.replace(QLatin1String("@NAMES@"), names);
    script.replace(QLatin1String("@OBJECT@"), QLatin1String(kChannelObjectName));
    // The client runs inside the function, so the page's global names stay its own.
    return QStringLiteral("(function () {\n") + client + QLatin1Char('\n') + script +
           QStringLiteral("})();\n");
}

} // namespace vexlo
