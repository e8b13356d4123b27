// Any text as the messenger proxy of the login reply ("login:password@host:port"). Reading
// may not fail; the pieces it gives hold none of the separators they were cut at.

#include "fuzz/fuzz_support.h"
#include "server/sign_in_handlers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using vexlo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vexlo::ProxySpec proxy;
    proxy.port = 1;
    vexlo::ParseProxySpec(text, proxy);
    if (text.empty()) {
        Check(proxy.host.empty() && proxy.login.empty() && proxy.password.empty() &&
              proxy.port == 0);
        return 0;
    }
    Check(proxy.host.find(':') == std::string::npos);
    Check(proxy.login.find(':') == std::string::npos && proxy.login.find('@') == std::string::npos);
    Check(proxy.password.find(':') == std::string::npos &&
          proxy.password.find('@') == std::string::npos);
    Check(text.find(proxy.host) != std::string_view::npos);
    return 0;
}
