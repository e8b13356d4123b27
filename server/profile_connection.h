#pragma once

// The connection record of a login profile, with the texts it points into: the profile's
// login and password, a server (the profile's own, or another such as the file proxy) and
// the profile's HTTP proxy when it has one. Lives on the caller's stack while the
// connection starts.

#include "server/session_context.h"

#include <string>

namespace vexlo {

class Operator;

struct ProfileConnection
{
    // The profile's own server.
    explicit ProfileConnection(const Operator& profile);
    // Another server, with the profile's login and proxy.
    ProfileConnection(const Operator& profile, std::string host, int port);
    ProfileConnection(const ProfileConnection&) = delete;
    ProfileConnection& operator=(const ProfileConnection&) = delete;

    std::string login;
    std::string password;
    std::string server;
    std::string proxyHost;
    std::string proxyLogin;
    std::string proxyPassword;
    ConnectParams params;
};

} // namespace vexlo
