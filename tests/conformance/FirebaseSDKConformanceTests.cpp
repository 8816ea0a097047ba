// korvane-backend driven by the official web SDK (tests/conformance/firebase-sdk.mjs): the REST
// client and the server share one codec, so only a client written by others can show where both
// misread the public protocols alike.
#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/JSONValue.h"
#include "support/NpmCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Runs a Node.js script that uses the web SDK against a real server process and passes when the
// script exits with 0. A custom token is first minted straight into the data folder, then the
// server is started on that folder with a seed file, and the port it prints is handed to the
// script through the environment. Child owns each process and its pipe, so a failed assertion that
// leaves the test early still stops the server before the fixture deletes the folder. The token
// must be minted and the seed written before the server starts, and the script can start only once
// the port is known.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using DesktopCore::JSONValue;

// These values reach the server through its arguments or the seed, and the script through its
// environment, so both sides must take them from here. customUID is deliberately absent from the
// seed: that user is named only by the custom token.
constexpr const char* project = "conformance-project";
constexpr const char* bucket = "conformance-project.appspot.com";
constexpr const char* email = "conformance@example.com";
constexpr const char* password = "correct horse battery";
constexpr const char* uid = "conformance-user";
constexpr const char* customUID = "custom-token-user";

// A file that cannot be opened gives an empty text, not an error, so callers find out when they
// use the content.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An executable on PATH, or none.
std::optional<fs::path> findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        // With PATH "/a:/b" the first pass tries /a/name and drops "/a:", and the second finds no
        // colon, tries /b/name and ends. An empty entry leaves the bare name, which is looked up
        // in the current folder.
        const auto colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// A child process with the given extra environment; standard output to a pipe when asked.
struct Child {
    // Above 0 while there is a process still to be reaped; -1 before the start, after a failed
    // start and once wait() has collected it.
    pid_t pid = -1;
    int output = -1;

    static Child spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
                       bool captureOutput, const fs::path& workingFolder = {})
    {
        Child child;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeEnds[2] = {-1, -1};
        if (captureOutput) {
            // Close-on-exec keeps both pipe ends out of spawned programs, including ones started
            // later. The copy that adddup2 makes on standard output loses the flag, so it is the
            // one end the child keeps.
            EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        }
        if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> argv, envp;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // The pointers refer into the strings of `environment`, so the vector must be complete by
        // now: growing it later could move them.
        for (const auto& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        // posix_spawn does not search PATH, so the first argument has to be the path of the
        // program; that is why the test looks up node itself.
        const int status = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(status, 0) << arguments[0];
        // After a failed start the pid is unspecified, and the destructor must not signal whatever
        // process it happens to name.
        if (status != 0) child.pid = -1;
        if (captureOutput) {
            ::close(pipeEnds[1]);
            // The parent has closed its write end by now. While it stayed open, reading would
            // never reach the end of the output and nextLine() would block after the child had
            // gone.
            child.output = pipeEnds[0];
        }
        return child;
    }

    // The next line on standard output (blocks until it arrives or the child ends; empty at the end).
    std::string nextLine() const
    {
        // Reading one byte at a time leaves what follows the newline in the pipe for the next
        // call, so no buffer has to be kept. A blank line and the end of output both come back
        // empty.
        std::string line;
        char byte;
        while (::read(output, &byte, 1) == 1 && byte != '\n')
            line += byte;
        return line;
    }

    // Gives the exit code, or 128 plus the signal number: a child ended by SIGTERM (15) gives 143.
    // With nothing to wait for it gives -1.
    int wait()
    {
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
            // Once reaped, the number may be given to another process, so the destructor must no
            // longer see it.
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return -1;
    }

    // Asks a child that is still running to end and then waits without a time limit, so a program
    // that ignores SIGTERM would hold the test here.
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            wait();
        }
        if (output >= 0) ::close(output);
    }
};

class FirebaseSDKConformanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("korvane-conformance-" + std::to_string(random()));
        // Creating the nested folder also creates folder_ and data, where the test puts the
        // database before the server runs.
        fs::create_directories(folder_ / "data" / "storage");
    }

    void TearDown() override
    {
        std::error_code ignored;
        // remove_all deletes a symbolic link and not its target, so the node_modules link made by
        // the test does not cost the shared package folder its content.
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
};

TEST_F(FirebaseSDKConformanceTest, OfficialWebSDKWorksAgainstTheServer)
{
    const auto node = findOnPath("node");
    if (!node) GTEST_SKIP() << "node is not installed: the web SDK cannot run here";

    const fs::path sdk = TestSupport::npmCacheFolder("firebase-sdk");
    const auto installed = JSONValue::parse(readFile(sdk / "node_modules/firebase/package.json"));
    const auto wanted = JSONValue::parse(readFile(fs::path(KORVANE_CONFORMANCE_DIR) / "package.json"));
    ASSERT_TRUE(wanted.has_value());
    ASSERT_TRUE(installed.has_value()) << "the web SDK is not installed in " << sdk.string()
                                       << ": run scripts/bootstrap";
    // This compares text, so package.json has to name one exact version: a range such as "^1.2.3"
    // would not equal the installed "1.2.3".
    ASSERT_EQ(*(*installed)["version"], *(*wanted)["dependencies"]->operator[]("firebase"))
        << "the web SDK in " << sdk.string() << " is another version: run scripts/bootstrap";

    // The custom token is minted by the engine over the server's own database, whose signing key
    // the server then verifies it with.
    std::string customToken;
    {
        // The block closes this engine again before the server process opens the same data folder.
        CloudBackend::LocalBackendOptions options;
        options.projectID = project;
        options.storageBucket = bucket;
        options.databaseFile = (folder_ / "data" / "backend.sqlite").string();
        options.storageFolder = folder_ / "data" / "storage";
        auto backend = CloudBackend::LocalBackend::open(options);
        ASSERT_TRUE(backend.has_value()) << backend.error().description();
        DesktopCore::AnyValue::Map claims;
        claims.insert_or_assign("role", DesktopCore::AnyValue("conformance"));
        auto token = (*backend)->identity().createCustomToken(std::nullopt, customUID, claims);
        ASSERT_TRUE(token.has_value()) << token.error().description();
        customToken = *token;
    }

    const JSONValue seed = JSONValue::object({
        {"tenants", JSONValue::array({JSONValue::object({{"id", "conformance-tenant"}, {"name", "Conformance"}})})},
        {"users", JSONValue::array({JSONValue::object(
                      {{"email", email}, {"password", password}, {"uid", uid}, {"displayName", "Conformance User"}})})},
        {"documents",
         JSONValue::array({JSONValue::object({{"path", "seeded/one"}, {"data", JSONValue::object({{"title", "from the seed"}})}})})},
    });
    {
        // Leaving the block flushes and closes the stream, so the server finds the whole seed.
        std::ofstream seedFile(folder_ / "seed.json");
        seedFile << seed.jsonString();
    }

    // Port 0 lets the system choose a free port, which is why the output is captured and read for
    // the number.
    Child server = Child::spawn({KORVANE_BACKEND_PROGRAM, "--port", "0", "--seed", (folder_ / "seed.json").string(),
                                 "--data", (folder_ / "data").string(), "--project", project, "--bucket", bucket},
                                {}, true);
    ASSERT_GT(server.pid, 0);
    // The server names its other endpoints before the line that says it is ready.
    const std::string prefix = "listening on 127.0.0.1:";
    std::string listening = server.nextLine();
    while (!listening.empty() && !listening.starts_with(prefix)) listening = server.nextLine();
    ASSERT_TRUE(listening.starts_with(prefix)) << "korvane-backend said: " << listening;
    const std::string port = listening.substr(prefix.size());

    // The script runs from a folder beside the SDK's modules, so that every import resolves to one
    // copy of each package.
    const fs::path scriptFolder = folder_ / "script";
    fs::create_directories(scriptFolder);
    fs::copy_file(fs::path(KORVANE_CONFORMANCE_DIR) / "firebase-sdk.mjs", scriptFolder / "firebase-sdk.mjs");
    fs::create_directory_symlink(sdk / "node_modules", scriptFolder / "node_modules");

    // Output is not captured, so the script's own messages appear in the test log ahead of the
    // failure text below.
    Child script = Child::spawn({node->string(), (scriptFolder / "firebase-sdk.mjs").string()},
                                {"KORVANE_BACKEND_PORT=" + port, std::string("KORVANE_PROJECT=") + project,
                                 std::string("KORVANE_BUCKET=") + bucket, std::string("KORVANE_USER_EMAIL=") + email,
                                 std::string("KORVANE_USER_PASSWORD=") + password,
                                 std::string("KORVANE_USER_UID=") + uid, "KORVANE_CUSTOM_TOKEN=" + customToken,
                                 std::string("KORVANE_CUSTOM_UID=") + customUID},
                                false, scriptFolder);
    ASSERT_GT(script.pid, 0);
    EXPECT_EQ(script.wait(), 0) << "the web SDK's checks failed (listed above)";

    ::kill(server.pid, SIGTERM);
    // The server has to handle SIGTERM and exit with 0; being ended by the signal itself would
    // give 143 and fail here.
    EXPECT_EQ(server.wait(), 0);
}

} // namespace
