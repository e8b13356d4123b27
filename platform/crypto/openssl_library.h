#pragma once

// OpenSSL (libssl.so.3 and libcrypto.so.3), bound with its first use: mapping and relocating
// both libraries is a noticeable share of a start that calls none of their functions before
// the sign-in, so the program does not link them. The libraries are loaded through
// platform/module the first time any thread asks, each function taken by name with the type
// its header declares, and stay loaded for the rest of the process.
//
// Call sites read as OpenSSL's own calls on the bound table: `ssl.SSL_read(...)`. Where the
// headers make a call a macro over another function (`SSL_CTX_set_mode` over `SSL_CTX_ctrl`,
// `BIO_set_retry_read` over `BIO_set_flags`, ...), the table binds the function it expands
// to and has a small member of the same meaning (`SetMode`, `BioSetRetryRead`, ...).

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

namespace vexlo::platform {

inline constexpr const char* kLibCrypto = "libcrypto.so.3";
inline constexpr const char* kLibSsl = "libssl.so.3";

// The functions taken from each library: X(name).
#define VEXLO_LIBCRYPTO_FUNCTIONS(X)                                                               \
    X(ERR_clear_error)                                                                             \
    X(ERR_peek_error)                                                                              \
    X(ERR_error_string_n)                                                                          \
    X(BIO_new)                                                                                     \
    X(BIO_get_data)                                                                                \
    X(BIO_set_data)                                                                                \
    X(BIO_set_init)                                                                                \
    X(BIO_set_flags)                                                                               \
    X(BIO_clear_flags)                                                                             \
    X(BIO_ctrl_pending)                                                                            \
    X(BIO_get_new_index)                                                                           \
    X(BIO_meth_new)                                                                                \
    X(BIO_meth_set_write)                                                                          \
    X(BIO_meth_set_read)                                                                           \
    X(BIO_meth_set_ctrl)                                                                           \
    X(BIO_meth_set_create)                                                                         \
    X(BIO_meth_set_destroy)                                                                        \
    X(X509_STORE_CTX_get_error_depth)                                                              \
    X(X509_STORE_CTX_get_current_cert)                                                             \
    X(X509_STORE_CTX_get_ex_data)                                                                  \
    X(X509_STORE_CTX_set_error)                                                                    \
    X(X509_get_ext_by_NID)                                                                         \
    X(X509_verify_cert_error_string)                                                               \
    X(X509_VERIFY_PARAM_set1_ip_asc)                                                               \
    X(X509_get_default_cert_file_env)                                                              \
    X(X509_get_default_cert_file)                                                                  \
    X(X509_get_default_cert_dir_env)                                                               \
    X(X509_get_default_cert_dir)                                                                   \
    X(EVP_EncodeBlock)                                                                             \
    X(EVP_DecodeBlock)                                                                             \
    X(EVP_CIPHER_CTX_new)                                                                          \
    X(EVP_CIPHER_CTX_free)                                                                         \
    X(EVP_CIPHER_CTX_set_padding)                                                                  \
    X(EVP_des_ede3_ecb)                                                                            \
    X(EVP_CipherInit_ex)                                                                           \
    X(EVP_CipherUpdate)                                                                            \
    X(EVP_CipherFinal_ex)                                                                          \
    X(EVP_MD_CTX_new)                                                                              \
    X(EVP_MD_CTX_free)                                                                             \
    X(EVP_md5)                                                                                     \
    X(EVP_DigestInit_ex)                                                                           \
    X(EVP_DigestUpdate)                                                                            \
    X(EVP_DigestFinal_ex)                                                                          \
    X(RAND_bytes)

#define VEXLO_LIBSSL_FUNCTIONS(X)                                                                  \
    X(OPENSSL_init_ssl)                                                                            \
    X(TLS_client_method)                                                                           \
    X(SSL_CTX_new)                                                                                 \
    X(SSL_CTX_free)                                                                                \
    X(SSL_CTX_ctrl)                                                                                \
    X(SSL_CTX_set_options)                                                                         \
    X(SSL_CTX_set_verify)                                                                          \
    X(SSL_CTX_set_default_verify_paths)                                                            \
    X(SSL_new)                                                                                     \
    X(SSL_free)                                                                                    \
    X(SSL_ctrl)                                                                                    \
    X(SSL_set_ex_data)                                                                             \
    X(SSL_get_ex_data)                                                                             \
    X(SSL_get_ex_data_X509_STORE_CTX_idx)                                                          \
    X(SSL_get0_param)                                                                              \
    X(SSL_set_hostflags)                                                                           \
    X(SSL_set_verify)                                                                              \
    X(SSL_set1_host)                                                                               \
    X(SSL_set_bio)                                                                                 \
    X(SSL_get_rbio)                                                                                \
    X(SSL_set_connect_state)                                                                       \
    X(SSL_connect)                                                                                 \
    X(SSL_get_error)                                                                               \
    X(SSL_get_verify_result)                                                                       \
    X(SSL_has_pending)                                                                             \
    X(SSL_read)                                                                                    \
    X(SSL_write)                                                                                   \
    X(SSL_shutdown)

// The bound functions. Only a table handed out by LoadOpenSsl is complete; it never changes.
struct OpenSslLibrary final
{
#define VEXLO_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
    VEXLO_LIBCRYPTO_FUNCTIONS(VEXLO_OPENSSL_MEMBER)
    VEXLO_LIBSSL_FUNCTIONS(VEXLO_OPENSSL_MEMBER)
#undef VEXLO_OPENSSL_MEMBER

    // The headers' macros, over the functions above.
    long SetMinProtoVersion(SSL_CTX* context, int version) const // SSL_CTX_set_min_proto_version
    {
        return SSL_CTX_ctrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, version, nullptr);
    }
    long SetMode(SSL_CTX* context, long mode) const // SSL_CTX_set_mode
    {
        return SSL_CTX_ctrl(context, SSL_CTRL_MODE, mode, nullptr);
    }
    long SetTlsExtHostName(SSL* connection, const char* name) const // SSL_set_tlsext_host_name
    {
        return SSL_ctrl(connection, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                        const_cast<char*>(name));
    }
    int SetAppData(SSL* connection, void* data) const // SSL_set_app_data
    {
        return SSL_set_ex_data(connection, 0, data);
    }
    void* GetAppData(const SSL* connection) const // SSL_get_app_data
    {
        return SSL_get_ex_data(connection, 0);
    }
    void BioClearRetryFlags(BIO* bio) const // BIO_clear_retry_flags
    {
        BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    }
    void BioSetRetryRead(BIO* bio) const // BIO_set_retry_read
    {
        BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    }
    void BioSetRetryWrite(BIO* bio) const // BIO_set_retry_write
    {
        BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
    }
};

// Both libraries, loaded and initialised with the first call (on any thread; later calls
// give the same table at once). nullptr when either cannot be loaded or lacks a function:
// then one error line of the log names the library and the loader's reason, and every later
// call gives nullptr again without trying anew.
const OpenSslLibrary* LoadOpenSsl();

// Why LoadOpenSsl gives nullptr, in the loader's words ("libssl.so.3: cannot open shared
// object file: ..."); empty when it gives the table. Loads as LoadOpenSsl does.
std::string OpenSslLoadError();

} // namespace vexlo::platform
