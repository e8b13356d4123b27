#pragma once

// The account's properties as the server keeps them, for the TestServer: "getLicenceProperties"
// answers every key with its value, "setLicenceProperty" (key, value) changes one, so that the
// next sign-in (of any operator of the account) sees it.
//
//     LicenceBackend licence;
//     licence.Set("use_custom_logo", "1");
//     licence.Install(server);
//
// Test tooling: never part of the program. Any thread (the rules run on the connections'
// threads).

#include "testserver/test_server.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo::testserver {

class LicenceBackend final
{
public:
    // Standing rules; the backend must outlive the server's connections.
    void Install(TestServer& server);
    // From the rows of a "getLicenceProperties" table (key, value).
    void Seed(const std::vector<std::vector<std::string>>& rows);
    void Set(const std::string& key, const std::string& value);
    // Empty for a key the account does not have.
    std::string Get(const std::string& key) const;

private:
    mutable std::mutex m_mutex; // guards m_properties
    std::map<std::string, std::string> m_properties;
};

} // namespace vexlo::testserver
