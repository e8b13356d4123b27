/*
 * Finds out who is signed on from two sources: the system's account database and the default
 * Kerberos credential cache. The display name uses the account alone, while the principal name
 * asks the cache first and falls back to the account name. Failures are not reported apart: each
 * ends in an empty string.
 */
#include "preferences/domain_identity.h"

#include "platform/kerberos/kerberos_library.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

// The account name and the full name of the signed-on user.
bool LookUpAccount(std::string* name, std::string* fullName)
{
    // sysconf gives -1 when the system sets no limit, so a fixed size steps in.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing account is no error to getpwuid_r: it returns 0 and leaves found null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    *name = found->pw_name ? found->pw_name : "";
    // The strings lie in buffer, so they are copied before it goes. Of "Full Name,Room 5" the part
    // before the comma remains.
    const std::string gecos = found->pw_gecos ? found->pw_gecos : "";
    *fullName = gecos.substr(0, gecos.find(','));
    return true;
}

// Changes ASCII letters only, which leaves the bytes of UTF-8 characters whole.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// The client principal of the default credential cache ("user@REALM"), which kinit or the
// desktop's domain login fills; empty without a cache or a principal in it.
std::string DefaultCachePrincipal()
{
    const platform::KerberosLibrary* krb = platform::LoadKerberos();
    if (!krb)
        return {};
    krb5_context context = nullptr;
    if (krb->krb5_init_context(&context) != 0)
        return {};
    std::string result;
    krb5_ccache cache = nullptr;
    if (krb->krb5_cc_default(context, &cache) == 0) {
        krb5_principal principal = nullptr;
        if (krb->krb5_cc_get_principal(context, cache, &principal) == 0) {
            char* name = nullptr;
            if (krb->krb5_unparse_name(context, principal, &name) == 0) {
                // Copied before the library's string is freed. Every release sits inside the
                // branch where its object was obtained, and the context goes last because the
                // others need it.
                result = name;
                krb->krb5_free_unparsed_name(context, name);
            }
            krb->krb5_free_principal(context, principal);
        }
        krb->krb5_cc_close(context, cache);
    }
    krb->krb5_free_context(context);
    return result;
}

} // namespace

std::string GetWindowsDisplayName()
{
    std::string name;
    std::string fullName;
    if (!LookUpAccount(&name, &fullName))
        return {};
    return fullName.empty() ? name : fullName;
}

std::string GetWindowsPrincipalName()
{
    if (std::string principal = DefaultCachePrincipal(); !principal.empty())
        return Lower(std::move(principal));
    std::string name;
    std::string fullName;
    if (!LookUpAccount(&name, &fullName) || name.find('@') == std::string::npos)
        return {};
    return Lower(std::move(name));
}

} // namespace vexlo
