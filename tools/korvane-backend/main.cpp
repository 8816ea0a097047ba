// korvane-backend: the local backend server. Serves an embedded engine on 127.0.0.1 until
// interrupted; the first line on standard output names the address it listens on.

#include "CloudBackend/Exports/ExportFunctions.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/AccountFunctions.h"
#include "CloudBackend/Server/AdminFunctions.h"
#include "CloudBackend/Server/RegisterFunctions.h"
#include "CloudBackend/Server/DocumentTemplateFunctions.h"
#include "CloudBackend/Server/TenantFunctions.h"
#include "CloudBackend/Server/VideoContentFunctions.h"
#include "CloudBackend/Server/BillingFunctions.h"
#include "CloudBackend/Server/AssistantFileFunctions.h"
#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/DesktopLinkPage.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "CloudBackend/Server/GroupChatFunctions.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/LessonFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "CloudBackend/Server/ProjectFunctions.h"
#include "CloudBackend/Exports/ExportFunctions.h"
#include "CloudBackend/Exports/FileProcessingFunctions.h"
#include "CloudBackend/Exports/WorksheetFunctions.h"
#include "CloudBackend/Server/IntegrationFunctions.h"
#include "CloudBackend/Server/KnowledgeFunctions.h"
#include "CloudBackend/Server/DriveUploadFunctions.h"
#include "CloudBackend/Server/TakenFunctions.h"
#include "CloudBackend/Server/DemoAuthorizationServer.h"
#include "CloudBackend/Server/OAuthFunctions.h"
#include "CloudBackend/Server/CentralKnowledgeFunctions.h"
#include "CloudBackend/Server/LearningFunctions.h"
#include "CloudBackend/Server/QuizTranslationFunctions.h"
#include "CloudBackend/Server/LiveSessionServer.h"
#include "CloudBackend/Server/RealtimeServiceServer.h"
#include "CloudBackend/Server/VoiceFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"
#include "CloudBackend/Server/SignInFunctions.h"
#include "CloudBackend/Server/FunctionGroupFunctions.h"
#include "CloudBackend/Server/SeedDates.h"

#include <fmt/format.h>

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Runs a local backend as one process: the command line becomes options, an engine is opened and
// perhaps seeded, the function groups are registered on it, and two servers start on top. Order
// matters, because the servers start after registration, while the OAuth callback and the seeded
// links need the address the main server got. The signal handler and main share only a pipe: a
// byte in it ends main's wait, and main then stops the servers. A command line that is not
// understood exits with 2, a failed start with 1, a requested stop with 0.
constexpr std::string_view usage =
    "usage: korvane-backend [--port N] [--seed PATH [--today YYYY-MM-DD]] [--data DIR] [--project ID] [--bucket NAME] [--verbose]\n"
    "                      [--test-hooks] [--live-port N] [--oauth-server URL [--oauth-ca FILE] [--oauth-client ID]]\n"
    "  --port N       port on 127.0.0.1 (0, the default: a free one)\n"
    "  --seed PATH    JSON with tenants, users (with passwords) and documents, applied at start; or a\n"
    "                 folder of such files, merged in name order\n"
    "  --today DAY    the day a seed that names the day it was written for is moved to (default: the\n"
    "                 local date now), its newest date landing on it with the spacing kept\n"
    "  --data DIR     keep documents, users and objects in DIR (default: in memory)\n"
    "  --project ID   project identifier (default korvane-local)\n"
    "  --bucket NAME  storage bucket (default <project>.appspot.com)\n"
    "  --model-server URL  Ollama-compatible server for the AI function (default http://127.0.0.1:11434)\n"
    "  --oauth-server URL  authorization server for connector and tool-server sign-ins (https; its\n"
    "                 /authorize and /token); the client secret comes from KORVANE_OAUTH_CLIENT_SECRET;\n"
    "                 without it the demo providers sign in at this server's own /oauth pages\n"
    "  --oauth-ca FILE     authorities (PEM) to trust for it instead of the system's\n"
    "  --oauth-client ID   client identifier (default korvane-desktop)\n"
    "  --realtime-server URL  realtime speech service for live voice (https, ending in /v1; its key in\n"
    "                         KORVANE_REALTIME_KEY); without it live voice calls this server's own stand-in,\n"
    "                         whose model turns come from the model server; printed as\n"
    "                         \"realtime service on https://… (authority FILE)\"\n"
    "  --realtime-ca FILE     authorities (PEM) to trust for it instead of the system's\n"
    "  --gemini-relay URL     the relay Gemini voice conversations go through (wss://<host>/voice)\n"
    "  --live-port N  port on 127.0.0.1 of the stand-in live model endpoint that direct Gemini voice\n"
    "                 conversations talk to (0, the default: a free one); printed as \"live sessions on ws://…\"\n"
    "  --verbose      one line per request on standard error (paths only)\n"
    "  --test-hooks   also serve mintDesktopLoginCode, which mints a browser sign-in code for any\n"
    "                 user, and scriptGenerationStream, which scripts the chunks of the next\n"
    "                 text generation: for tests and demonstrations only\n";

// Written to by the signal handler, read by main: the handler may run on any thread that does not
// block the signals (sanitizer runtimes start threads of their own before main).
int stopPipe[2] = {-1, -1};

// Does nothing but write to the pipe, since a handler may call only async-signal-safe functions
// and write is one of them. Stopping the servers from here could deadlock on a lock the
// interrupted thread holds, so that work stays in main. The pipe must exist before the handler is
// installed.
extern "C" void onStopSignal(int)
{
    // The value is never looked at; that a byte arrived is the whole message.
    const char byte = 1;
    // A handler has no way to report a failed write, so the result is named only to be dropped
    // without a warning.
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

// The stand-in realtime service, when no other is named: its calls end and its authority's folder
// goes on every way out of main.
struct RealtimeStandIn {
    std::unique_ptr<CloudBackend::RealtimeServiceServer> server;
    // Set as soon as the folder exists, before the server starts, so a failed start removes it
    // too.
    std::optional<std::filesystem::path> folder;
    ~RealtimeStandIn()
    {
        // The server is stopped before its folder goes, so the authority file outlives the calls
        // that may depend on it.
        if (server) server->stop();
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor, which would end the process.
        std::error_code ignored;
        if (folder) std::filesystem::remove_all(*folder, ignored);
    }
};

// The command line after parsing. An empty optional means the option was not given, which differs
// from one given with an empty value; main then fills in a default or leaves the backend's own in
// place.
struct Arguments {
    int port = 0;
    int livePort = 0;
    std::optional<std::filesystem::path> seed;
    // Read only when a seed is applied; empty means the local date at that moment.
    std::optional<std::chrono::sys_days> today;
    std::optional<std::filesystem::path> data;
    std::optional<std::string> project;
    std::optional<std::string> bucket;
    // Reaches the chat options first. Their resulting address, given or default, is then handed to
    // the other functions that call a model.
    std::optional<std::string> modelServer;
    std::optional<std::string> oauthServer;
    // Takes effect only together with oauthServer.
    std::optional<std::filesystem::path> oauthAuthorities;
    // Used in both sign-in set-ups: as the client of the named authorization server, or as the one
    // the demo server is made with.
    std::optional<std::string> oauthClient;
    std::optional<std::string> realtimeServer;
    std::optional<std::filesystem::path> realtimeAuthorities;
    std::optional<std::string> geminiRelay;
    bool verbose = false;
    bool testHooks = false;
};

// Walks the words once, left to right. An unknown option, a missing value or a value that fails
// its check gives nullopt for the whole line, so main never runs on half-understood arguments.
// When an option is repeated, the last one wins.
std::optional<Arguments> parseArguments(int argc, char** argv)
{
    Arguments arguments;
    for (int index = 1; index < argc; ++index) {
        // The options without a value are tested before a value is taken; otherwise "--verbose
        // --port 80" would lose "--port" as the value of "--verbose".
        const std::string_view argument = argv[index];
        if (argument == "--verbose") {
            arguments.verbose = true;
            continue;
        }
        if (argument == "--test-hooks") {
            arguments.testHooks = true;
            continue;
        }
        // From here on an option needs a value, so a last word such as "--project" on its own is
        // refused, and so is an unknown last word like "--help".
        if (index + 1 >= argc) return std::nullopt;
        // Advancing index here makes the loop skip the value. The next word is taken as it stands,
        // even with leading dashes: "--project --verbose" names a project "--verbose" and does not
        // switch on the log.
        const std::string_view value = argv[++index];
        if (argument == "--port") {
            // from_chars stops at the first character that is no digit and still reports success,
            // so the end must be checked too: "80x" parses as 80 but leaves end at the "x" and is
            // refused. A minus sign is accepted, which is why negative numbers have their own
            // check. An empty value or one too large for an int comes back as an error.
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), arguments.port);
            if (error != std::errc{} || end != value.data() + value.size() || arguments.port < 0 ||
                arguments.port > 65535)
                return std::nullopt;
        } else if (argument == "--live-port") {
            // The same checks as for the main port: a whole number from 0 to 65535 with nothing
            // after it.
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), arguments.livePort);
            if (error != std::errc{} || end != value.data() + value.size() || arguments.livePort < 0 ||
                arguments.livePort > 65535)
                return std::nullopt;
        } else if (argument == "--seed") {
            arguments.seed = std::filesystem::path(value);
        } else if (argument == "--today") {
            arguments.today = CloudBackend::parseSeedDay(value);
            // An unreadable day is refused here, since an empty value would later pass for "not
            // given" and quietly become today.
            if (!arguments.today) return std::nullopt;
        } else if (argument == "--data") {
            arguments.data = std::filesystem::path(value);
        } else if (argument == "--project") {
            arguments.project = std::string(value);
        } else if (argument == "--model-server") {
            arguments.modelServer = std::string(value);
        } else if (argument == "--oauth-server") {
            // Only the scheme is checked. Slashes at the end are allowed, because main strips them
            // before it adds the endpoint paths.
            if (!value.starts_with("https://")) return std::nullopt;
            arguments.oauthServer = std::string(value);
        } else if (argument == "--oauth-ca") {
            arguments.oauthAuthorities = std::filesystem::path(value);
        } else if (argument == "--oauth-client") {
            arguments.oauthClient = std::string(value);
        } else if (argument == "--realtime-server") {
            if (!value.starts_with("https://") || value.ends_with("/")) return std::nullopt;
            arguments.realtimeServer = std::string(value);
        } else if (argument == "--gemini-relay") {
            if (!value.starts_with("wss://")) return std::nullopt;
            arguments.geminiRelay = std::string(value);
        } else if (argument == "--realtime-ca") {
            arguments.realtimeAuthorities = std::filesystem::path(value);
        } else if (argument == "--bucket") {
            arguments.bucket = std::string(value);
        } else {
            // An unknown option that has a word after it ends up here, after that word was taken
            // as its value.
            return std::nullopt;
        }
    }
    return arguments;
}

// The local calendar's date now: the day a person running the demo calls today.
std::chrono::sys_days localToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Without a local calendar time the day falls back to the current one in UTC, which can differ
    // from the local date around midnight.
    if (!::localtime_r(&now, &local)) return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    // tm counts years from 1900 and months from 0, days from 1. For 5 March 2024 it holds 124, 2
    // and 5, which gives 2024, 3 and 5.
    return std::chrono::sys_days(std::chrono::year(local.tm_year + 1900) / std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
                                 std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = parseArguments(argc, argv);
    if (!arguments) {
        // fputs needs a terminating zero, which a string_view does not promise; it is there
        // because usage views a whole string literal.
        std::fputs(usage.data(), stderr);
        return 2;
    }

    // The server's threads inherit a mask that blocks the stop signals; main unblocks them once
    // the server runs, so the handler never interrupts a worker.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A stop signal that arrives during start-up stays pending for the threads that block it and
    // is delivered once main unblocks it, so a start is not cut off halfway.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Made before the handler is installed, so the handler never writes to the initial -1.
    if (::pipe(stopPipe) != 0) {
        std::perror("korvane-backend: pipe");
        return 1;
    }
    // Zeroed flags leave SA_RESTART off, so a signal can make main's read fail with EINTR; the
    // loop around that read expects it.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    CloudBackend::LocalBackendOptions options;
    if (arguments->project) options.projectID = *arguments->project;
    // Comes after the project identifier is settled, because the default is built from it:
    // "--project demo" gives "demo.appspot.com".
    options.storageBucket = arguments->bucket.value_or(options.projectID + ".appspot.com");
    if (arguments->data) {
        std::error_code error;
        // Creates the data folder along with "storage" inside it. Folders that already exist are
        // no error, so a later run can use the same data again.
        std::filesystem::create_directories(*arguments->data / "storage", error);
        if (error) {
            fmt::print(stderr, "korvane-backend: cannot create {}: {}\n", arguments->data->string(), error.message());
            return 1;
        }
        options.databaseFile = (*arguments->data / "backend.sqlite").string();
        options.storageFolder = *arguments->data / "storage";
    }
    auto backend = CloudBackend::LocalBackend::open(options);
    if (!backend) {
        fmt::print(stderr, "korvane-backend: {}\n", backend.error().description());
        return 1;
    }
    // Every list below names its own functions: a name two of them register is a fault, found at start-up.
    (*backend)->functionRegistry().refuseRepeatedNames();
    CloudBackend::SeedSummary seeded;
    if (arguments->seed) {
        // The local date is worked out even when a day was given, as value_or evaluates its
        // argument first; the given day still wins.
        auto applied = CloudBackend::applySeedFile(**backend, *arguments->seed, {arguments->today.value_or(localToday())});
        if (!applied) {
            fmt::print(stderr, "korvane-backend: {}\n", applied.error().description());
            return 1;
        }
        // Kept for later: the links to seeded objects can be made only when the server has an
        // address.
        seeded = std::move(*applied);
    } else {
        CloudBackend::registerPublicTenantList((*backend)->functionRegistry(), {});
    }

    CloudBackend::ChatFunctionOptions chatOptions;
    if (arguments->modelServer) chatOptions.modelServer = *arguments->modelServer;
    chatOptions.testHooks = arguments->testHooks;
    // The file processing serves "verwerkBestand": it reads the upload and transcribes recordings.
    chatOptions.confirmsFiles = false;
    CloudBackend::FileProcessingOptions processingOptions;
    processingOptions.modelServer = chatOptions.modelServer;
    // Copied before chatOptions is moved away in the next call. It is read from the options, not
    // from the arguments, so that the functions below get the default address too when none was
    // given.
    const auto modelServer = chatOptions.modelServer;
    CloudBackend::registerChatFunctions(**backend, std::move(chatOptions));
    CloudBackend::registerFileProcessingFunctions(**backend, std::move(processingOptions));
    CloudBackend::registerRunPolicyFunctions(**backend);
    CloudBackend::registerExportFunctions(**backend);
    CloudBackend::registerAssistantFileFunctions(**backend);
    CloudBackend::registerAssistantLibraryFunctions(**backend);
    CloudBackend::registerIntegrationFunctions(**backend);
    // Stays empty without a named authorization server; the demo server's settings then replace it
    // once the main server listens.
    std::optional<CloudBackend::OAuthServerSettings> oauth;
    if (arguments->oauthServer) {
        std::string base = *arguments->oauthServer;
        while (base.ends_with('/')) base.pop_back();
        oauth.emplace();
        oauth->authorizeEndpoint = base + "/authorize";
        oauth->tokenEndpoint = base + "/token";
        if (arguments->oauthClient) oauth->clientID = *arguments->oauthClient;
        // A secret stays off the command line, where any local user could read it.
        if (const char* secret = std::getenv("KORVANE_OAUTH_CLIENT_SECRET")) oauth->clientSecret = secret;
        // Passed on even when empty, which stands for the system's authorities.
        oauth->certificateAuthorities = arguments->oauthAuthorities;
    }
    // Shared, because main keeps using it after registration: the callback address, and the demo
    // server's settings if there are any, are known only once the server has started.
    const auto oauthFlows = std::make_shared<CloudBackend::OAuthFlows>(std::move(oauth));
    CloudBackend::registerOAuthFunctions(**backend, oauthFlows);
    CloudBackend::registerDriveUploadFunctions(**backend);
    CloudBackend::registerAccountFunctions(*backend);
    CloudBackend::registerKnowledgeFunctions(*backend);
    CloudBackend::registerAdminFunctions(*backend);
    CloudBackend::registerRegisterFunctions(*backend);
    CloudBackend::registerTenantFunctions(*backend);
    CloudBackend::registerVideoContentFunctions(*backend, modelServer);
    CloudBackend::registerBillingFunctions(*backend);
    CloudBackend::registerLearningFunctions(*backend);
    CloudBackend::registerCentralKnowledgeFunctions(*backend);
    // The realtime service's key comes from the environment, never the command line.
    std::optional<CloudBackend::RealtimeServiceSettings> realtime;
    // Declared outside the branch so that it lives until main returns, and after the backend so
    // that it is destroyed before it.
    RealtimeStandIn standIn;
    if (arguments->realtimeServer) {
        const char* key = std::getenv("KORVANE_REALTIME_KEY");
        // getenv gives null for an unset variable, and a string must not be built from null, so a
        // missing key becomes an empty one.
        realtime = CloudBackend::RealtimeServiceSettings{*arguments->realtimeServer, key ? key : "", arguments->realtimeAuthorities};
    } else {
        // The stand-in's authority goes into a folder of this process's own, gone at the end.
        std::string folder = (std::filesystem::temp_directory_path() / "korvane-realtime-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string itself and creates the folder for
        // this user only. The string therefore has to be writable, and it holds the real name only
        // after this call.
        if (!::mkdtemp(folder.data())) {
            fmt::print(stderr, "korvane-backend: no folder for the realtime service's authority\n");
            return 1;
        }
        standIn.folder = folder;
        auto started = CloudBackend::RealtimeServiceServer::start({0, modelServer, *standIn.folder / "realtime-authority.pem"});
        if (!started) {
            fmt::print(stderr, "korvane-backend: {}\n", started.error().description());
            return 1;
        }
        standIn.server = std::move(*started);
        realtime = CloudBackend::RealtimeServiceSettings{standIn.server->baseURL(), standIn.server->serviceKey(),
                                                         standIn.server->authorityFile()};
    }
    CloudBackend::registerVoiceFunctions(*backend, std::move(realtime), arguments->geminiRelay);
    auto clock = (*backend)->options().clock;
    // One clock is shared by the functions below, the sign-in codes and the demo authorization
    // server, so a clock set in the backend's options governs them together.
    if (!clock) clock = std::make_shared<DesktopCore::SystemClock>();
    CloudBackend::registerGroupFunctions(**backend, clock);
    CloudBackend::registerTeacherOversightFunctions(**backend, clock);
    CloudBackend::registerLessonFunctions(**backend, modelServer);
    CloudBackend::registerAssistantAiFunctions(**backend, modelServer);
    CloudBackend::registerDocumentTemplateAiFunctions(*backend, modelServer);
    CloudBackend::registerWorksheetFunctions(**backend, modelServer);
    CloudBackend::registerTakenFunctions(*backend, clock);
    CloudBackend::registerProjectFunctions(**backend, clock);
    CloudBackend::registerGroupChatFunctions(**backend, {modelServer, clock});
    CloudBackend::registerQuizTranslationFunctions(*backend, modelServer);
    // Shared between the sign-in functions and the browser page added further down; with separate
    // objects, a code made by one would be unknown to the other.
    auto loginCodes = std::make_shared<CloudBackend::DesktopLoginCodes>(clock);
    CloudBackend::registerSignInFunctions(*backend, loginCodes, arguments->testHooks);
    // The seven group functions, which reach the functions above by their names.
    CloudBackend::registerFunctionGroupFunctions((*backend)->functionRegistry());

    CloudBackend::BackendServerOptions serverOptions;
    // The browser sign-in's page, which the web application serves in the cloud.
    serverOptions.pages.emplace(CloudBackend::desktopLinkPath, CloudBackend::desktopLinkPage(*backend, loginCodes));
    // Without a named authorization server the demo providers' sign-ins finish at this server's own pages.
    std::shared_ptr<CloudBackend::DemoAuthorizationServer> demoAuthorization;
    if (!arguments->oauthServer) {
        // Made with the same client identifier a named server would get, and the pages must be
        // added before serverOptions is moved into the server.
        demoAuthorization = std::make_shared<CloudBackend::DemoAuthorizationServer>(clock, arguments->oauthClient.value_or("korvane-desktop"));
        demoAuthorization->addPages(serverOptions.pages);
    }
    serverOptions.port = arguments->port;
    // The desktop client uploads recordings and imported audio of up to 1 GiB.
    serverOptions.maxUploadBytes = std::size_t(1) << 30;
    if (arguments->verbose) serverOptions.requestLog = [](std::string_view line) { fmt::print(stderr, "{}\n", line); };
    // The options are moved in, so pages, port, upload limit and log have to be complete by now.
    auto server = CloudBackend::BackendServer::start(*backend, std::move(serverOptions));
    if (!server) {
        fmt::print(stderr, "korvane-backend: {}\n", server.error().description());
        return 1;
    }
    // Built from the running server because with port 0 the system picks the port, and the address
    // cannot be known earlier.
    const auto oauthCallback = CloudBackend::oauthCallbackAddress((*server)->functionsBase(), options.projectID);
    oauthFlows->setCallbackAddress(oauthCallback);
    if (demoAuthorization) oauthFlows->setServer(demoAuthorization->listening((*server)->address(), oauthCallback));
    // Seeded links to seeded objects (a demo transcript's recording) point at this server.
    if (auto linked = CloudBackend::linkSeededStorage(**backend, seeded,
                                                      [&server](std::string_view path) { return (*server)->downloadURL(path); });
        !linked) {
        fmt::print(stderr, "korvane-backend: {}\n", linked.error().description());
        return 1;
    }
    CloudBackend::LiveSessionOptions liveOptions;
    liveOptions.port = arguments->livePort;
    auto live = CloudBackend::LiveSessionServer::start(*backend, std::move(liveOptions));
    if (!live) {
        fmt::print(stderr, "korvane-backend: {}\n", live.error().description());
        return 1;
    }
    // Before the line that says the server is ready, so a reader that waits for that has both.
    fmt::print("live sessions on {}\n", (*live)->baseURL());
    if (standIn.server)
        fmt::print("realtime service on {} (authority {})\n", standIn.server->baseURL(), standIn.server->authorityFile().string());
    // Prints the port really in use, not the one asked for, so "--port 0" shows the port that was
    // assigned.
    fmt::print("listening on 127.0.0.1:{}\n", (*server)->port());
    // Output to a pipe or file is held in a buffer, so without the flush a program waiting for
    // these lines would see nothing while main sits in the read below.
    std::fflush(stdout);

    // Unblocks the signals for main's thread only; a signal that was pending is delivered here.
    // Its byte stays in the pipe, so a signal that comes before the read starts is not lost.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    char byte = 0;
    // A signal taken on this thread can interrupt the read after the handler has written; the next
    // round then finds the byte and the loop ends. Any other result, a different error included,
    // ends the wait as well.
    while (::read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    (*live)->stop();
    (*server)->stop();
    return 0;
}
