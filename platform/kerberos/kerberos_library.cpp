#include "platform/kerberos/kerberos_library.h"

#include "platform/module/module.h"

namespace vexlo::platform {

namespace {

const LibraryBinding<KerberosLibrary>& Bound()
{
    // Made once, by the first thread that asks; the others wait for it.
    static const auto binding = BindLibraryPairTable<KerberosLibrary>(
        kLibGssapi, kLibKrb5, "The domain sign-in is not available",
        [](KerberosLibrary& library, HMODULE gssapi, HMODULE krb5, const char*& failed,
           std::string& why) {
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
    return binding;
}

} // namespace

const KerberosLibrary* LoadKerberos()
{
    return Bound().Get();
}

std::string KerberosLoadError()
{
    return Bound().error;
}

} // namespace vexlo::platform
