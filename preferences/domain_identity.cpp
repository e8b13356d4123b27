#include "preferences/domain_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace vexlo {

namespace {

// The account name and the full name of the signed-on user.
bool LookUpAccount(std::string* name, std::string* fullName)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    *name = found->pw_name ? found->pw_name : "";
    const std::string gecos = found->pw_gecos ? found->pw_gecos : "";
    *fullName = gecos.substr(0, gecos.find(','));
    return true;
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
    std::string name;
    std::string fullName;
    if (!LookUpAccount(&name, &fullName) || name.find('@') == std::string::npos)
        return {};
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return name;
}

} // namespace vexlo
