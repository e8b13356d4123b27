// vexlo-testserver: the scripted test server as a program, so that a person can sign in to
// "localhost" and try the console without the service's server. It plays a scenario file
// (the demo scenario by default), prints what travels, and pushes every line typed on its
// standard input ("drop", "close" and "ping" act on every connection instead).

#include "platform/log/log.h"
#include "platform/registry/registry.h"
#include "testserver/calendar_demo.h"
#include "testserver/contacts_backend.h"
#include "testserver/file_backend.h"
#include "testserver/file_proxy.h"
#include "testserver/licence_backend.h"
#include "testserver/relay_backend.h"
#include "testserver/rights_procedures.h"
#include "testserver/scenario.h"
#include "testserver/sign_on_service.h"
#include "testserver/test_gateway.h"
#include "testserver/test_server.h"
#include "testserver/www_server.h"
#include "tests/support/tls_fixture.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <iostream>
#include <string>

#ifndef VEXLO_TESTSERVER_DEMO
#define VEXLO_TESTSERVER_DEMO "demo.scenario"
#endif
#ifndef VEXLO_TESTSERVER_FILES
#define VEXLO_TESTSERVER_FILES "files"
#endif
#ifndef VEXLO_TESTSERVER_WWW
#define VEXLO_TESTSERVER_WWW "www"
#endif

namespace {

using vexlo::testserver::Scenario;
using vexlo::testserver::SignOnService;
using vexlo::testserver::TestServer;

constexpr int kDefaultPort = 4443;

void PrintUsage()
{
    std::printf(
        "usage: vexlo-testserver [--scenario FILE] [--host ADDRESS] [--port N]\n"
        "                        [--cert FILE --key FILE] [--www FOLDER] [--files FOLDER]\n"
        "                        [--sip HOST:PORT] [--quiet]\n"
        "                        [--sign-on-keytab FILE [--sign-on-principal NAME]]\n"
        "       vexlo-testserver --port N --point-settings FILE\n"
        "\n"
        "Plays FILE (default: the demo scenario) to every client that connects over TLS.\n"
        "Without --cert/--key it makes its own certificate authority and a certificate for\n"
        "localhost and 127.0.0.1, and prints the file that clients must trust\n"
        "(SSL_CERT_FILE). Lines typed on standard input are pushed to every connection;\n"
        "\"drop\", \"close\" and \"ping\" act on every connection instead;\n"
        "\"gateway drop\" and \"gateway close\" on every link of the IM gateway.\n"
        "The instant-messaging gateway listens on a loopback port of its own and plays\n"
        "the scenario's \"gateway\" section.\n"
        "The files of FOLDER (default: the demo's www folder) are served over HTTPS on a\n"
        "loopback port of their own; \"{www}\" in the scenario names that address.\n"
        "\"{sip}\" in the scenario names the SIP peer of --sip (default 127.0.0.1:5060).\n"
        "The files below --files FOLDER (default: the demo's) answer data sessions: a\n"
        "file as \"/<relative path>\", \"pictures/<contact id>.<ext>\" as a picture.\n"
        "\n"
        "--sign-on-keytab starts the sign-on service of the domain sign-in with the service\n"
        "keys of FILE on a loopback port of its own; \"VAZO1001C\" is answered with that port\n"
        "and NAME (default host/localhost).\n"
        "--point-settings makes the program's settings FILE sign new login profiles, and the\n"
        "stored ones that name another localhost port, in to localhost:N, and ends.\n");
}

std::filesystem::path CertificateFolder(int port)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base =
        runtime && *runtime ? runtime : std::filesystem::temp_directory_path().string();
    return base / ("vexlo-testserver-" + std::to_string(port));
}

// The demo's settings name this server as the one new login profiles sign in to. A server
// the operator chose elsewhere is left as it is, and so is a file the program cannot read:
// the program itself sets that aside and tells the operator.
int PointSettings(const std::string& file, int port)
{
    namespace fs = std::filesystem;
    const std::string address = "localhost:" + std::to_string(port);
    // Worked on as a copy, so that nothing here sets the operator's file aside.
    const std::string copy = file + ".demo-" + std::to_string(::getpid());
    std::error_code error;
    if (fs::exists(file) &&
        !fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error)) {
        std::fprintf(stderr, "%s could not be read: %s\n", file.c_str(), error.message().c_str());
        return 1;
    }
    bool changed = false;
    {
        // What the settings layer says of the copy is not news for the person running this.
        vexlo::platform::SetLogSink([](vexlo::platform::LogLevel, const std::string&) {});
        vexlo::platform::Registry registry(copy);
        if (!registry.GetLoadProblem().empty()) {
            std::printf("The settings in %s cannot be read; the program will say so.\n",
                        file.c_str());
        } else {
            // The default for new profiles, and every stored profile ("Operator_N") that a
            // demo on another port left behind.
            std::vector<std::pair<std::string, std::string>> values = {
                {"Settings", "DefaultServerAddress"}};
            for (const std::string& key : registry.EnumSubKeys("")) {
                if (key.rfind("Operator_", 0) == 0)
                    values.emplace_back(key, "Server");
            }
            for (const auto& [key, name] : values) {
                const std::string current = registry.GetString(key, name);
                const bool local = current.rfind("localhost:", 0) == 0;
                if (current == address || (!local && !(current.empty() && key == "Settings")))
                    continue;
                if (!registry.SetString(key, name, address)) {
                    std::fprintf(stderr, "%s could not be written\n", file.c_str());
                    return 1;
                }
                changed = true;
            }
        }
    }
    if (!changed) {
        // The copy, or what the settings layer made of an unreadable one.
        for (const auto& entry : fs::directory_iterator(fs::path(copy).parent_path(), error)) {
            if (entry.path().string().rfind(copy, 0) == 0)
                fs::remove(entry.path(), error);
        }
        return 0;
    }
    fs::rename(copy, file, error);
    if (error) {
        std::fprintf(stderr, "%s could not be written: %s\n", file.c_str(),
                     error.message().c_str());
        return 1;
    }
    // The settings layer's lock file of the copy is of no further use.
    fs::remove(copy + ".lock", error);
    std::printf("New login profiles sign in to %s.\n", address.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scenarioFile = VEXLO_TESTSERVER_DEMO;
    TestServer::Options options;
    options.port = kDefaultPort;
    bool quiet = false;
    std::string settingsFile;
    std::string wwwFolder = VEXLO_TESTSERVER_WWW;
    std::string sipAddress = "127.0.0.1:5060";
    std::string filesFolder = VEXLO_TESTSERVER_FILES;
    std::string signOnKeytab;
    std::string signOnPrincipal = "host/localhost";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s wants a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--scenario")
            scenarioFile = value();
        else if (arg == "--host")
            options.host = value();
        else if (arg == "--port")
            options.port = std::atoi(value().c_str());
        else if (arg == "--cert")
            options.certFile = value();
        else if (arg == "--key")
            options.keyFile = value();
        else if (arg == "--www")
            wwwFolder = value();
        else if (arg == "--sip")
            sipAddress = value();
        else if (arg == "--files")
            filesFolder = value();
        else if (arg == "--quiet")
            quiet = true;
        else if (arg == "--sign-on-keytab")
            signOnKeytab = value();
        else if (arg == "--sign-on-principal")
            signOnPrincipal = value();
        else if (arg == "--point-settings")
            settingsFile = value();
        else {
            PrintUsage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    if (!settingsFile.empty())
        return PointSettings(settingsFile, options.port);
    if (options.certFile.empty() != options.keyFile.empty()) {
        std::fprintf(stderr, "--cert and --key go together\n");
        return 2;
    }

    // Our own certificate authority, made anew at every start.
    std::unique_ptr<vexlo::test::TestCa> ca;
    if (options.certFile.empty()) {
        const std::filesystem::path folder = CertificateFolder(options.port);
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        ca = std::make_unique<vexlo::test::TestCa>(folder, "vexlo-testserver");
        const vexlo::test::CertificateFiles files = ca->Issue({"localhost", "127.0.0.1"});
        options.certFile = files.certFile;
        options.keyFile = files.keyFile;
        std::printf("Clients trust this server with: SSL_CERT_FILE=%s\n", ca->caFile().c_str());
    }

    // The web side, with the same certificate; the scenario names it as "{www}".
    const vexlo::testserver::WwwServer www(wwwFolder, {options.certFile, options.keyFile});
    std::string scenarioText;
    {
        std::ifstream in(scenarioFile, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s cannot be read\n", scenarioFile.c_str());
            return 1;
        }
        scenarioText.assign(std::istreambuf_iterator<char>(in), {});
    }
    Scenario scenario;
    std::string error;
    // The demo's SIP peer, "{sip}" in the scenario.
    for (std::size_t pos = 0; (pos = scenarioText.find("{sip}", pos)) != std::string::npos;
         pos += sipAddress.size())
        scenarioText.replace(pos, 5, sipAddress);
    if (!scenario.Parse(vexlo::testserver::ExpandWww(scenarioText, www.GetBaseUrl()), &error)) {
        std::fprintf(stderr, "%s: %s\n", scenarioFile.c_str(), error.c_str());
        return 1;
    }
    std::printf("Serving %d files of %s at %s\n", www.GetFileCount(), wwwFolder.c_str(),
                www.GetBaseUrl().c_str());

    // Signals are read from a descriptor, so that every thread started below leaves them
    // to the main loop.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    TestServer server(options);
    if (!quiet)
        server.SetLog([](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
    // The domain sign-in: the credentials request names the sign-on service, whose verified
    // UUIDs a login "LDAP_ID" must bring.
    std::unique_ptr<SignOnService> signOn;
    if (!signOnKeytab.empty()) {
        signOn = std::make_unique<SignOnService>(SignOnService::Options{.keytab = signOnKeytab});
        if (!signOn->Start()) {
            std::fprintf(stderr, "%s\n", signOn->GetError().c_str());
            return 1;
        }
        server.Always(vexlo::testserver::DomainCredentialsRule(*signOn, signOnPrincipal));
        server.Always(vexlo::testserver::DomainLoginRule(*signOn));
        std::printf("Sign-on service for %s on 127.0.0.1:%d\n", signOnPrincipal.c_str(),
                    signOn->GetPort());
    }
    // The server's files for data sessions (logos, pictures, documents; uploads join them).
    vexlo::testserver::FileBackend files;
    files.SetSignOnService(signOn.get());
    std::printf("Keeping %d files of %s for data sessions\n", files.LoadFolder(filesFolder),
                filesFolder.c_str());
    files.Install(server);
    // The file proxy of transfers between operators; in the demo Bob offers a price list.
    vexlo::testserver::FileProxy fileProxy;
    {
        std::ifstream offer(std::filesystem::path(filesFolder) / "transfers" / "pricelist_4711.txt",
                            std::ios::binary);
        fileProxy.Offer("B0B0F11E471100000000000000000A01",
                        std::string(std::istreambuf_iterator<char>(offer), {}));
    }
    fileProxy.Install(server);
    scenario.Install(server);
    // The scenario's contacts live in an in-memory account, so that edits, additions and
    // regrouping stick and reach the other operators' connections.
    // The roles live in an in-memory account too, so that new roles and their rights stick:
    // the scenario's "getRoles" names the roles beside the built-in ones, its
    // "getRightsDefinition" the rights of "normal". Installed before the contacts, whose
    // rules answer the contacts' procedures.
    vexlo::testserver::RightsBackend rights;
    const auto& tables = scenario.GetProcTables();
    if (const auto roles = tables.find("getRoles"); roles != tables.end()) {
        for (const std::vector<std::string>& row : roles->second) {
            if (row.size() > 1 && !rights.FindRole(row[1]))
                rights.AddRole(row[1]);
        }
        if (const auto granted = tables.find("getRightsDefinition"); granted != tables.end()) {
            for (const std::vector<std::string>& row : granted->second) {
                if (row.size() > 2 && row[2] == "1")
                    rights.Grant("normal", row[1]);
            }
        }
        rights.Install(server);
    }
    // The account's properties stick: what an operator stores ("setLicenceProperty") is
    // what the next sign-in reads.
    vexlo::testserver::LicenceBackend licence;
    if (const auto properties = tables.find("getLicenceProperties"); properties != tables.end()) {
        licence.Seed(properties->second);
        licence.Install(server);
    }
    vexlo::testserver::ContactsBackend contacts;
    if (scenario.GetProcTables().count("getRizerodList") > 0) {
        contacts.Seed(scenario.GetProcTables(), "");
        contacts.DelayAccountAnswers(scenario.GetAccountAnswerDelay());
        contacts.Install(server);
    }
    // The account's shared calendar (the relays below carry its notices).
    vexlo::testserver::CalendarBackend calendar;
    if (scenario.GetProcTables().count("getRizerodList") > 0) {
        vexlo::testserver::SeedDemoCalendar(calendar);
        calendar.Install(server, false);
    }
    // Operators signed in on other connections hear each other's relays.
    vexlo::testserver::InstallOperatorRelays(server);
    // The scenario's own answers to relayed commands (the demo's Bob answering a call
    // transfer question) win over the relay.
    scenario.InstallRulesFor(server, "VAZO0001P");
    // The instant-messaging gateway beside the chat server, playing the scenario's gateway
    // section; the chat server hands out its address and the ticket it accepts.
    vexlo::testserver::GatewayWorld world;
    if (!world.Parse(scenario.GetGatewayLines(), &error)) {
        std::fprintf(stderr, "%s: %s\n", scenarioFile.c_str(), error.c_str());
        return 1;
    }
    vexlo::testserver::TestGateway gateway({options.certFile, options.keyFile, options.host, 0});
    gateway.SetWorld(std::move(world));
    if (!quiet)
        gateway.SetLog([](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
    if (!gateway.Start()) {
        std::fprintf(stderr, "gateway: %s\n", gateway.GetError().c_str());
        return 1;
    }
    server.Always(vexlo::testserver::GatewayTicketRule(gateway));
    std::printf("Instant-messaging gateway on %s (\"gateway drop\" drops its links)\n",
                gateway.GetAddress("localhost").c_str());
    if (!server.Start()) {
        std::fprintf(stderr, "%s\n", server.GetError().c_str());
        return 1;
    }
    std::printf("Playing %s on %s (also %s:%d); Ctrl+C ends.\n", scenarioFile.c_str(),
                server.GetAddress("localhost").c_str(), options.host.c_str(), server.GetPort());
    std::fflush(stdout);

    bool readInput = true;
    std::string typed;
    for (;;) {
        pollfd entries[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(entries, readInput ? 2 : 1, -1) < 0)
            continue;
        if (entries[0].revents & POLLIN)
            break;
        if (readInput && (entries[1].revents & (POLLIN | POLLHUP))) {
            char buffer[4096];
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) {
                readInput = false;
                continue;
            }
            typed.append(buffer, static_cast<std::size_t>(count));
            for (std::size_t end; (end = typed.find('\n')) != std::string::npos;) {
                std::string line = typed.substr(0, end);
                typed.erase(0, end + 1);
                while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                    line.pop_back();
                if (line == "drop")
                    server.Drop();
                else if (line == "close")
                    server.Close();
                else if (line == "ping")
                    server.Ping();
                else if (line == "gateway drop")
                    gateway.Drop();
                else if (line == "gateway close")
                    gateway.Close();
                else if (!line.empty())
                    server.Push(line);
            }
        }
    }
    std::printf("Stopping.\n");
    server.Stop();
    gateway.Stop();
    if (signOn)
        signOn->Stop();
    return 0;
}
