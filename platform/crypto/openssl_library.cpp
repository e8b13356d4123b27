#include "platform/crypto/openssl_library.h"

#include "platform/log/log.h"
#include "platform/module/module.h"

#include <string>

namespace vexlo::platform {

namespace {

struct Binding
{
    OpenSslLibrary library;
    std::string error; // why it could not be bound; empty when it was
};

// libcrypto first: libssl needs it, and a missing libcrypto is then named as such.
Binding Load()
{
    Binding bound;
    OpenSslLibrary& library = bound.library;
    std::string& why = bound.error;
    const char* failed = kLibCrypto;
    HMODULE crypto = LoadLibrary(kLibCrypto);
    HMODULE ssl = nullptr;
    if (crypto) {
        failed = kLibSsl;
        ssl = LoadLibrary(kLibSsl);
    }
    if (!crypto || !ssl) {
        why = GetModuleError();
    } else {
        bool ok = true;
#define VEXLO_BIND_CRYPTO(name)                                                                    \
    ok &= BindProcOf(crypto, kLibCrypto, #name, library.name, failed, why);
#define VEXLO_BIND_SSL(name) ok &= BindProcOf(ssl, kLibSsl, #name, library.name, failed, why);
        VEXLO_LIBCRYPTO_FUNCTIONS(VEXLO_BIND_CRYPTO)
        VEXLO_LIBSSL_FUNCTIONS(VEXLO_BIND_SSL)
#undef VEXLO_BIND_CRYPTO
#undef VEXLO_BIND_SSL
        // The error texts are loaded now: a failed handshake's reason is read from them.
        if (ok &&
            library.OPENSSL_init_ssl(
                OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1)
            why = "its initialisation failed";
        else if (ok)
            return bound;
    }
    // A library without all its functions is of no use; the other is let go as well.
    if (ssl)
        FreeLibrary(ssl);
    if (crypto)
        FreeLibrary(crypto);
    bound.library = {};
    if (why.empty())
        why = "cannot be loaded";
    Log(LogLevel::Error,
        "TLS and encryption are not available (" + std::string(failed) + "): " + why);
    return bound;
}

const Binding& Bound()
{
    // Made once, by the first thread that asks; the others wait for it.
    static const Binding binding = Load();
    return binding;
}

} // namespace

const OpenSslLibrary* LoadOpenSsl()
{
    const Binding& binding = Bound();
    return binding.error.empty() ? &binding.library : nullptr;
}

std::string OpenSslLoadError()
{
    return Bound().error;
}

} // namespace vexlo::platform
