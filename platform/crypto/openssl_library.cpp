#include "platform/crypto/openssl_library.h"

#include "platform/module/module.h"

#include <string>

namespace vexlo::platform {

namespace {

const LibraryBinding<OpenSslLibrary>& Bound()
{
    // Made once, by the first thread that asks; the others wait for it. libcrypto first:
    // libssl needs it, and a missing libcrypto is then named as such.
    static const auto binding = BindLibraryPairTable<OpenSslLibrary>(
        kLibCrypto, kLibSsl, "TLS and encryption are not available",
        [](OpenSslLibrary& library, HMODULE crypto, HMODULE ssl, const char*& failed,
           std::string& why) {
            bool ok = true;
#define VEXLO_BIND_CRYPTO(name)                                                                    \
    ok &= BindProcOf(crypto, kLibCrypto, #name, library.name, failed, why);
#define VEXLO_BIND_SSL(name) ok &= BindProcOf(ssl, kLibSsl, #name, library.name, failed, why);
            VEXLO_LIBCRYPTO_FUNCTIONS(VEXLO_BIND_CRYPTO)
            VEXLO_LIBSSL_FUNCTIONS(VEXLO_BIND_SSL)
#undef VEXLO_BIND_CRYPTO
#undef VEXLO_BIND_SSL
            // The error texts are loaded now: a failed handshake's reason is read from them.
            if (ok && library.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS |
                                                   OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                                               nullptr) != 1) {
                why = "its initialisation failed";
                return false;
            }
            return ok;
        });
    return binding;
}

} // namespace

const OpenSslLibrary* LoadOpenSsl()
{
    return Bound().Get();
}

std::string OpenSslLoadError()
{
    return Bound().error;
}

} // namespace vexlo::platform
