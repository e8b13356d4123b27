#pragma once

// The Kerberos libraries (GSS-API's libgssapi_krb5.so.2 and libkrb5.so.3), bound with their
// first use: only the domain sign-in needs them, and mapping them and the libraries they
// bring is a share of every start that calls none of their functions. They are loaded
// through platform/module the first time any thread asks, each function and object taken
// by name with the type its header declares, and stay loaded for the rest of the process.
// Call sites read as the libraries' own calls on the bound table: `krb.gss_wrap(...)`; the
// libraries' exported objects are pointers to them (`*krb.gss_mech_krb5`).

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>

#include <string>

namespace vexlo::platform {

inline constexpr const char* kLibGssapi = "libgssapi_krb5.so.2";
inline constexpr const char* kLibKrb5 = "libkrb5.so.3";

// The functions and objects taken from each library: X(name).
#define VEXLO_LIBGSSAPI_SYMBOLS(X)                                                                 \
    X(gss_acquire_cred)                                                                            \
    X(gss_delete_sec_context)                                                                      \
    X(gss_display_status)                                                                          \
    X(gss_import_name)                                                                             \
    X(gss_init_sec_context)                                                                        \
    X(gss_release_buffer)                                                                          \
    X(gss_release_cred)                                                                            \
    X(gss_release_name)                                                                            \
    X(gss_verify_mic)                                                                              \
    X(gss_wrap)                                                                                    \
    X(gss_mech_krb5)                                                                               \
    X(GSS_KRB5_NT_PRINCIPAL_NAME)                                                                  \
    X(GSS_C_NT_HOSTBASED_SERVICE)

#define VEXLO_LIBKRB5_SYMBOLS(X)                                                                   \
    X(krb5_init_context)                                                                           \
    X(krb5_free_context)                                                                           \
    X(krb5_cc_default)                                                                             \
    X(krb5_cc_get_principal)                                                                       \
    X(krb5_cc_close)                                                                               \
    X(krb5_unparse_name)                                                                           \
    X(krb5_free_unparsed_name)                                                                     \
    X(krb5_free_principal)

struct KerberosLibrary
{
#define VEXLO_KERBEROS_MEMBER(name) decltype(&::name) name = nullptr;
    VEXLO_LIBGSSAPI_SYMBOLS(VEXLO_KERBEROS_MEMBER)
    VEXLO_LIBKRB5_SYMBOLS(VEXLO_KERBEROS_MEMBER)
#undef VEXLO_KERBEROS_MEMBER
};

// The bound libraries, loaded by the first call on any thread; nullptr when either cannot
// be loaded or lacks a symbol (the log then says once which library and why, and the
// reason stays in KerberosLoadError).
const KerberosLibrary* LoadKerberos();
std::string KerberosLoadError();

} // namespace vexlo::platform
