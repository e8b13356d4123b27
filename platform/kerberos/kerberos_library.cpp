#include "platform/kerberos/kerberos_library.h"

#include "platform/log/log.h"
#include "platform/module/module.h"

namespace vexlo::platform {

namespace {

struct Binding
{
    KerberosLibrary library;
    std::string error; // why it could not be bound; empty when it was
};

Binding Load()
{
    Binding bound;
    KerberosLibrary& library = bound.library;
    std::string& why = bound.error;
    const char* failed = kLibGssapi;
    HMODULE gssapi = LoadLibrary(kLibGssapi);
    HMODULE krb5 = nullptr;
    if (gssapi) {
        failed = kLibKrb5;
        krb5 = LoadLibrary(kLibKrb5);
    }
    if (!gssapi || !krb5) {
        why = GetModuleError();
    } else {
        bool ok = true;
#define VEXLO_BIND_GSSAPI(name)                                                                    \
    ok &= BindProcOf(gssapi, kLibGssapi, #name, library.name, failed, why);
#define VEXLO_BIND_KRB5(name) ok &= BindProcOf(krb5, kLibKrb5, #name, library.name, failed, why);
        VEXLO_LIBGSSAPI_SYMBOLS(VEXLO_BIND_GSSAPI)
        VEXLO_LIBKRB5_SYMBOLS(VEXLO_BIND_KRB5)
#undef VEXLO_BIND_GSSAPI
#undef VEXLO_BIND_KRB5
        if (ok)
            return bound;
    }
    // Libraries without all their symbols are of no use; both are let go.
    if (krb5)
        FreeLibrary(krb5);
    if (gssapi)
        FreeLibrary(gssapi);
    bound.library = {};
    if (why.empty())
        why = "cannot be loaded";
    Log(LogLevel::Error,
        "The domain sign-in is not available (" + std::string(failed) + "): " + why);
    return bound;
}

const Binding& Bound()
{
    // Made once, by the first thread that asks; the others wait for it.
    static const Binding binding = Load();
    return binding;
}

} // namespace

const KerberosLibrary* LoadKerberos()
{
    const Binding& binding = Bound();
    return binding.error.empty() ? &binding.library : nullptr;
}

std::string KerberosLoadError()
{
    return Bound().error;
}

} // namespace vexlo::platform
