// The agent's git tools and the state of one git tool call.

#pragma once

#include "ToolsGit/GitRecords.h"
#include "ToolsGit/GitRepository.h"
#include "ToolsGit/GitRunner.h"
#include "ToolsGit/GitToolOptions.h"

#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsGit {

template <class T> using ToolOutcome = std::expected<T, DesktopAgent::ToolError>;

// The state of one git tool call: the approved folder resolved again, git, and the options.
struct GitSession {
    DesktopAgent::ToolContext* context = nullptr;
    GitRunner runner;
    std::string root;    // real path of the approved folder
    std::string lockKey; // the folder's path as the workspace gives it
    GitToolOptions options;
    DesktopCore::CancellationToken token;

    static ToolOutcome<GitSession> open(DesktopAgent::ToolContext& context, const GitToolOptions& options,
                                        const DesktopCore::CancellationToken& token);

    struct Folder {
        std::string path;
        std::string display;
    };
    ToolOutcome<Folder> resolveFolder(std::string_view folder) const;
    std::string displayPath(const std::string& path) const;
    ToolOutcome<std::optional<GitRepository>> openRepository(std::string_view folder, bool required) const;
    // openRepository with a repository required.
    ToolOutcome<GitRepository> requiredRepository(std::string_view folder) const;
    ToolOutcome<void> ensureStillApproved() const;
    ToolOutcome<void> ensureInsideWorkspace(const std::string& path) const;
    // Under the workspace lock: still approved, the side effect noted, then the change.
    template <class Change> auto performSideEffect(Change&& change) const -> decltype(change())
    {
        if (auto approved = ensureStillApproved(); !approved) return std::unexpected(approved.error());
        if (auto noted = context->noteSideEffect(token); !noted) return std::unexpected(noted.error());
        return change();
    }
    // The approval check, then the body when there is one.
    ToolOutcome<void> runIfStillApproved(const std::function<ToolOutcome<void>()>& body = {}) const;
    std::optional<GitHubAccount> githubAccount() const;
    static JS githubStatus(const std::optional<GitHubAccount>& account);
    // A one-time token file for a GitHub target while an account is connected; none otherwise.
    ToolOutcome<std::optional<std::string>> tokenFile(const RemoteTarget& target) const;
    static void removeTokenFile(const std::optional<std::string>& path);
    std::optional<std::string> pathInRepository(std::string_view path, const GitRepository& repository) const;
};

// The ten git tools.
class GitToolSet {
public:
    explicit GitToolSet(GitToolOptions options) : options_(std::move(options)) {}

    DesktopAgent::ToolList allTools() const;

    // {"type": "object", "properties", "additionalProperties": false, "required" when not empty}.
    static DesktopCore::JSONValue gitObjectSchema(DesktopCore::JSONValue::Object properties, const std::vector<std::string>& required);

    template <class T> struct Box {
        std::mutex lock;
        std::optional<T> stored;
        void store(T value)
        {
            std::lock_guard guard(lock);
            stored = std::move(value);
        }
        std::optional<T> load()
        {
            std::lock_guard guard(lock);
            return stored;
        }
    };

    struct CreatedRepository {
        std::string fullName;
        std::string htmlUrl;
        std::string cloneUrl;
        bool isPrivate = false;

        friend bool operator==(const CreatedRepository&, const CreatedRepository&) = default;
    };

    using Handler = std::function<ToolOutcome<std::string>(const GitSession&, const DesktopCore::JSONValue&)>;
    static DesktopAgent::ToolResult withSession(const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                                                const DesktopCore::CancellationToken& token, const GitToolOptions& options,
                                                const Handler& handler);

    // The handlers.
    static ToolOutcome<std::string> status(const GitSession& session, const DesktopCore::JSONValue& arguments);
    static ToolOutcome<std::string> diff(const GitSession& session, const DesktopCore::JSONValue& arguments);
    static ToolOutcome<std::string> initRepository(const GitSession& session, const DesktopCore::JSONValue& arguments);
    static ToolOutcome<std::string> commit(const GitSession& session, const DesktopCore::JSONValue& arguments);
    static ToolOutcome<std::string> branch(const GitSession& session, const DesktopCore::JSONValue& arguments);
    static ToolOutcome<std::string> setRemote(const GitSession& session, const DesktopCore::JSONValue& arguments);
    static ToolOutcome<std::string> clone(const GitSession& session, const DesktopCore::JSONValue& arguments);
    static ToolOutcome<std::string> pull(const GitSession& session, const DesktopCore::JSONValue& arguments);
    static ToolOutcome<std::string> push(const GitSession& session, const DesktopCore::JSONValue& arguments);
    static ToolOutcome<std::string> createRepository(const GitSession& session, const DesktopCore::JSONValue& arguments);

    // An online action proposed on a command card, run under the workspace lock once approved.
    using OutputSink = std::function<void(const std::string&)>;
    struct Proposal {
        std::string command;
        std::string purpose;
        std::optional<RemoteTarget> target;
        bool publicRepository = false;
        std::vector<std::string> details;
        std::function<ToolOutcome<void>()> preparation;
        // Runs with its own token, cancelled at the time limit or when the call is.
        std::function<ToolOutcome<void>(const OutputSink&, const DesktopCore::CancellationToken&)> action;
    };
    static ToolOutcome<DesktopAgent::DesktopCommand> proposeOnlineAction(const GitSession& session, Proposal proposal);

    // Creates the repository on the connected account (the name is checked first); changes
    // nothing locally.
    static ToolOutcome<CreatedRepository> createRepository(const GitSession& session, const std::string& name,
                                                           bool isPrivate,
                                                           const std::optional<std::string>& description,
                                                           const DesktopCore::CancellationToken& token);

private:
    GitToolOptions options_;
};

// What the application asks for: the tool list of a run and its names.
namespace GitTools {
// All ten in the order the tools are offered, and the five usable without network.
const std::vector<std::string>& allToolNames();
const std::vector<std::string>& localToolNames();
// Whether this computer has a git the tools can run.
bool isGitAvailable();
// All ten, or offline only the five local ones.
DesktopAgent::ToolList tools(bool offline, const GitToolOptions& options);
// The sender the application hands the options: through the shared GitHub session.
std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError>
defaultSend(const DesktopCore::HttpRequest& request, const DesktopCore::CancellationToken& token);
} // namespace GitTools

// The reader of text arguments with the git tools' exact refusals; absent or null is none.
std::expected<std::optional<std::string>, DesktopAgent::ToolFailure>
boundedStringArgument(const DesktopCore::JSONValue& arguments, std::string_view name, std::size_t minimum, std::size_t maximum);

inline constexpr std::string_view offlineMessage = "Online git actions are not available while the app is offline.";

} // namespace ToolsGit
