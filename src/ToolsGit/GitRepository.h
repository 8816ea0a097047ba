// A repository inside the approved folder and the operations the git tools run on it.

#pragma once

#include "ToolsGit/GitRecords.h"
#include "ToolsGit/GitRunner.h"

#include "DesktopCore/CancellationToken.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ToolsGit {

struct PullOutcome {
    std::string branch;
    std::optional<std::string> before; // first 7 characters of HEAD before, none without a version
    std::optional<std::string> after;

    friend bool operator==(const PullOutcome&, const PullOutcome&) = default;
};

// A repository inside the approved folder: the hardened runner and the real path of its top
// folder. Every operation runs git through the runner in `root`; none keeps state, so a repository
// may be copied and used from any thread. Operations that touch the working tree or a remote
// screen the repository's own settings first (checkProjectSettings).
struct GitRepository {
    using Token = DesktopCore::CancellationToken;
    using StderrHandler = std::function<void(const std::string&)>;

    GitRunner runner;
    std::string root;

    // The repository holding `path` (or its nearest existing ancestor), when it and both its git
    // folders lie inside the workspace; none otherwise.
    static GitOutcome<std::optional<GitRepository>> open(const std::string& path, const GitRunner& runner,
                                                         const Token& token);

    // Refuses settings that could send git elsewhere or run programs, and gives the overrides that
    // switch off the repository's filter programs.
    GitOutcome<std::vector<std::string>> checkProjectSettings(bool merging, const Token& token) const;
    GitOutcome<std::optional<std::string>> currentBranch(const Token& token) const;
    GitOutcome<std::optional<std::string>> revParse(const std::string& revision, const Token& token) const;
    GitOutcome<std::optional<std::string>> configValue(const std::string& key, const Token& token) const;

    // Status and history.
    GitOutcome<std::vector<GitRemote>> remotes(const Token& token) const;
    GitOutcome<std::vector<GitFileChange>> status(const std::vector<std::string>& paths, const Token& token) const;
    GitOutcome<std::vector<GitVersion>> recentVersions(int limit, const Token& token) const;
    GitOutcome<GitStatusInfo> statusInfo(int limit, const Token& token) const;

    // Diffs.
    GitOutcome<std::optional<DesktopCore::Bytes>> contentAtHead(const std::string& path, const Token& token) const;
    GitOutcome<std::vector<FileDiff>> diff(const std::optional<std::string>& path, const Token& token) const;

    // Saving a version.
    GitOutcome<GitAuthor> author(const std::optional<GitHubAccount>& account, const std::optional<std::string>& home,
                                 const Token& token) const;
    GitOutcome<CommitOutcome> commit(const std::string& message, const GitAuthor& author,
                                     const std::vector<std::string>& paths, const Token& token) const;

    // Branches.
    struct BranchList {
        std::optional<std::string> current;
        std::vector<std::string> branches;
    };
    GitOutcome<BranchList> listBranches(const Token& token) const;
    GitOutcome<void> createBranch(const std::string& name, const Token& token) const;
    GitOutcome<void> switchBranch(const std::string& name, const Token& token) const;

    // Remotes, pull and push.
    GitOutcome<RemoteTarget> setRemote(const std::string& url, bool allowFileRemotes, const std::string& name,
                                       const Token& token) const;
    GitOutcome<RemoteTarget> remoteTarget(const std::string& name, bool allowFileRemotes, const Token& token) const;
    GitOutcome<std::vector<std::string>> unpushedFiles(const std::string& remote, const Token& token) const;
    GitOutcome<PullOutcome> pull(const GitAuthor& author, const std::optional<std::string>& tokenFile,
                                 const StderrHandler& onStderr, const Token& token) const;
    GitOutcome<std::string> push(const std::optional<std::string>& tokenFile, const StderrHandler& onStderr,
                                 const Token& token) const;

    // Creation and cloning. `create` answers whether it wrote the default ignore file.
    static GitOutcome<bool> create(const std::string& path, const GitRunner& runner, const Token& token);
    static GitOutcome<void> clone(const GitRunner& runner, const std::string& url, const std::string& path,
                                  const std::optional<std::string>& tokenFile, const StderrHandler& onStderr,
                                  const Token& token);
    static std::expected<void, DesktopAgent::ToolFailure> checkBranchName(const std::string& name);
    static const std::string& defaultIgnoreFile();

    // Path order: component by component, bytes within a component, shorter first.
    static bool pathOrder(const std::string& a, const std::string& b);

    // The refusal of a remote with more than one address.
    static std::string severalAddresses(const std::string& remote);

private:
    // Refuses object folders borrowed from outside the repository (objects/info/alternates).
    GitOutcome<void> checkBorrowedObjects(const Token& token) const;
    GitOutcome<GitResult> git(const std::vector<std::string>& arguments, const Token& token,
                              const GitRunOptions& options = {}) const;
};

} // namespace ToolsGit
