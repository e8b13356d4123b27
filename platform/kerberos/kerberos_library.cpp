#include "platform/kerberos/kerberos_library.h"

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
    bound.error = LoadLibraryPair(
        kLibGssapi, kLibKrb5, "The domain sign-in is not available",
        [&library](HMODULE gssapi, HMODULE krb5, const char*& failed, std::string& why) {
            bool ok = true;
#define VEXLO_BIND_GSSAPI(name)                                                                    \
    ok &= BindProcOf(gssapi, kLibGssapi, #name, library.name, failed, why);
#define VEXLO_BIND_KRB5(name) ok &= BindProcOf(krb5, kLibKrb5, #name, library.name, failed, why);
            VEXLO_LIBGSSAPI_SYMBOLS(VEXLO_BIND_GSSAPI)
            VEXLO_LIBKRB5_SYMBOLS(VEXLO_BIND_KRB5)
#undef VEXLO_BIND_GSSAPI
#undef VEXLO_BIND_KRB5
            return ok;
        });
    if (!bound.error.empty())
        bound.library = {};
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
