// The hardened runner of the git program, its installation, support folder, results and errors.

#pragma once

#include "DesktopAgent/Processes/ChildProcess.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/Bytes.h"
#include "DesktopCore/CancellationToken.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ToolsGit {

// The git program the agent runs: looked up once among fixed places, never on the search path.
struct GitInstallation {
    std::string executable;

    // The first candidate that is an executable file, decided on first use for the process.
    static const std::optional<GitInstallation>& detected();
    // The places git is looked for, in order, each once; the developer folder's git comes first.
    static std::vector<std::string> candidatePaths(const std::optional<std::string>& developerFolder);
    // The developer folder `tool` prints for "-p"; none when the tool is not an executable file,
    // cannot start, fails, or prints no absolute path. Linux has no such tool, so none there.
    static std::optional<std::string> developerDirectory(const std::string& tool = "/usr/bin/xcode-select");
    // The first of `candidates` that is an executable file.
    static std::optional<GitInstallation> firstExecutable(const std::vector<std::string>& candidates);

    friend bool operator==(const GitInstallation&, const GitInstallation&) = default;
};

// A private 0700 folder in the user's temporary folder: an empty home for git and the askpass
// script through which git obtains a GitHub token from a one-time 0600 file.
class GitSupportFolder {
public:
    // Made on first use; none for the whole process when it could not be made.
    static std::shared_ptr<const GitSupportFolder> shared();
    // A new support folder inside `parent` (exposed for tests).
    static std::expected<std::shared_ptr<const GitSupportFolder>, std::string> create(const std::string& parent);

    const std::string& folder() const { return folder_; }
    const std::string& home() const { return home_; }
    const std::string& askpass() const { return askpass_; }

    // Writes "<token>\n" to a new 0600 file, created exclusively; the caller removes it after the
    // one git run that uses it.
    std::expected<std::string, DesktopAgent::ToolFailure> makeTokenFile(const std::string& token) const;

    static std::string askpassScript();

private:
    std::string folder_;
    std::string home_;
    std::string askpass_;
};

struct GitResult {
    std::int32_t status = 0;
    DesktopCore::Bytes stdoutBytes;
    std::string stderrText; // UTF-8, invalid sequences replaced

    // Standard output decoded as UTF-8 with invalid sequences replaced.
    std::string output() const;
};

// An unexpected git failure; its description prefers git's own words.
struct GitCommandError {
    std::vector<std::string> arguments; // the operation's own arguments
    std::int32_t status = 0;
    std::string stderrText;
    std::string stdoutText;

    static GitCommandError from(std::vector<std::string> arguments, const GitResult& result);
    std::string errorDescription() const;

    friend bool operator==(const GitCommandError&, const GitCommandError&) = default;
};

// The calling task was cancelled (also when git itself finished).
struct GitCancelled {
    friend bool operator==(const GitCancelled&, const GitCancelled&) = default;
};

// What a repository operation fails with.
struct GitError {
    std::variant<DesktopAgent::ToolFailure, GitCommandError, GitCancelled> value;

    GitError(DesktopAgent::ToolFailure failure) : value(std::move(failure)) {}
    GitError(GitCommandError error) : value(std::move(error)) {}
    GitError(GitCancelled cancelled) : value(cancelled) {}

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    bool isCancelled() const { return as<GitCancelled>() != nullptr; }
    std::string description() const;
    // A cancellation stays a cancellation; everything else is a failure the model reads.
    DesktopAgent::ToolError toolError() const;
    operator DesktopAgent::ToolError() const { return toolError(); }

    friend bool operator==(const GitError&, const GitError&) = default;
};

template <class T> using GitOutcome = std::expected<T, GitError>;

inline DesktopAgent::ToolFailure failure(std::string message) { return DesktopAgent::ToolFailure{std::move(message)}; }

// One git run's extras beyond its arguments.
struct GitRunOptions {
    std::vector<std::string> extraConfig; // "name=value", passed after the hardened settings
    std::map<std::string, std::string> extraEnvironment;
    std::optional<std::string> tokenFile;
    std::optional<DesktopCore::Bytes> input;
    std::function<void(const std::string&)> onStderr;
};

// The one way to run git: fixed safety settings on the command line, an environment built from
// nothing, no hooks, pagers, editors, external programs, credential helpers or terminal prompts.
struct GitRunner {
    GitInstallation installation;
    std::shared_ptr<const GitSupportFolder> support;
    std::string workspaceRoot; // real path of the approved folder
    bool allowFileProtocol = false;

    std::vector<std::string> configOverrides() const;
    // `application` stands for the application's own environment, of which only the proxy
    // variables pass.
    std::map<std::string, std::string> environment(const std::optional<std::string>& tokenFile,
                                                   const std::map<std::string, std::string>& application) const;
    std::vector<std::string> argumentList(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& extraConfig) const;

    // Runs git in `directory` and gives its exit status and both outputs; any exit status is a
    // result. Cancelling `token` terminates git and kills it a second later; the run then fails with
    // GitCancelled, as it does when the token was cancelled before or while git ran.
    GitOutcome<GitResult> run(const std::vector<std::string>& arguments, const std::string& directory,
                              const DesktopCore::CancellationToken& token, const GitRunOptions& options = {}) const;
};

// The application's environment as a map.
std::map<std::string, std::string> processEnvironment();

} // namespace ToolsGit
