// The handlers of the online git tools: set_remote, clone, pull, push and repository creation.
#include "ToolsGit/GitToolSet.h"

#include "ToolsGit/GitCommandCard.h"
#include "ToolsGit/GitHubHosts.h"
#include "ToolsGit/RemoteAddress.h"
#include "ToolsGit/URLParts.h"

#include "DesktopAgent/Approvals/WorkspaceLocks.h"
#include "DesktopAgent/Tools/ToolArguments.h"

#include "DesktopCore/Expected.h"

#include <re2/re2.h>

namespace ToolsGit {

using DesktopAgent::CommandStatus;
using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

// Handles the git tools that reach a server; each refuses first when the context or the command
// policy is offline. A handler then checks arguments and address and fills a Proposal: a command
// text to show, a purpose, and an action that does the work. proposeOnlineAction returns a card,
// which GitCommandCard::result joins with extra fields into the reply; only setting a GitHub
// remote goes without a proposal. The actions capture the handler's locals by reference, so they
// may run only until proposeOnlineAction returns. Results travel from an action to its handler in
// a Box.
bool isOffline(const GitSession& session)
{
    const auto& context = *session.context;
    return context.offline() || (context.commandPolicy() && context.commandPolicy()->offline);
}

// Tells two cases apart: an argument that failed its limits keeps the error from the read, while
// one that is absent gets a message with its name.
ToolOutcome<std::string> required(std::expected<std::optional<std::string>, ToolFailure> read, std::string_view name)
{
    const auto value = TRY(std::move(read));
    if (!value) return std::unexpected(ToolFailure{"Missing required argument '" + std::string(name) + "' (a string)."});
    return *value;
}

// Every failure goes through the failure texts (a ToolFailure comes back unchanged from them); a
// cancellation stays a cancellation, so the run stops instead of the model reading a sentence.
DesktopAgent::ToolError worded(const GitError& error, const RemoteTarget& target)
{
    if (error.isCancelled()) return error;
    return ToolFailure{gitFailureText(error, target)};
}

// Runs a git operation with the token file for the target, removing the file whatever the outcome.
template <typename Operation>
auto withTokenFile(const GitSession& session, const RemoteTarget& target, const Operation& operation)
    -> ToolOutcome<typename std::invoke_result_t<const Operation&, const std::optional<std::string>&>::value_type>
{
    // If the token file cannot be made, the operation never starts. Once it has run, the file is
    // removed before the outcome is looked at, so the early return for a failure cannot skip the
    // removal.
    const auto tokenFile = TRY(session.tokenFile(target));
    auto done = operation(tokenFile);
    GitSession::removeTokenFile(tokenFile);
    if (!done) return std::unexpected(worded(done.error(), target));
    // An operation without a value has nothing to move out, and dereferencing it that way would
    // not compile for void; clone and push may take this branch, while pull passes its outcome on.
    if constexpr (std::is_void_v<typename decltype(done)::value_type>)
        return {};
    else
        return std::move(*done);
}

// What pull and push act on: the repository of the `folder` argument, the call's purpose and the
// repository's origin.
struct OriginCall {
    GitRepository repository;
    std::string purpose;
    RemoteTarget target;
};

// Looks at the offline state before the arguments, so an offline call always gets the offline
// message, even when its arguments are wrong too. A repository without a usable origin fails here,
// before any proposal exists.
ToolOutcome<OriginCall> originCall(const GitSession& session, const JSONValue& arguments)
{
    if (isOffline(session)) return std::unexpected(ToolFailure{std::string(offlineMessage)});
    const auto folder = TRY(boundedStringArgument(arguments, "folder", 0, 1000)).value_or("/");
    auto repository = TRY(session.requiredRepository(folder));
    std::string purpose = TRY(required(boundedStringArgument(arguments, "purpose", 1, 200), "purpose"));
    RemoteTarget target = TRY(repository.remoteTarget("origin", session.options.allowFileRemotes, session.token));
    return OriginCall{std::move(repository), std::move(purpose), std::move(target)};
}

} // namespace

// A GitHub address is written at once, under the workspace lock. Any other host needs local
// commands to be enabled and goes through a proposal.
ToolOutcome<std::string> GitToolSet::setRemote(const GitSession& session, const JSONValue& arguments)
{
    if (isOffline(session)) return std::unexpected(ToolFailure{std::string(offlineMessage)});
    const auto folder = TRY(boundedStringArgument(arguments, "folder", 0, 1000)).value_or("/");
    const auto repository = TRY(session.requiredRepository(folder));
    const std::string url = TRY(required(boundedStringArgument(arguments, "url", 1, 2000), "url"));
    const auto purpose = TRY(boundedStringArgument(arguments, "purpose", 0, 200));
    const RemoteTarget target = TRY(RemoteTarget::check(url, session.options.allowFileRemotes));
    if (target.github) {
        TRY(DesktopAgent::WorkspaceLocks::shared().withLock(session.lockKey, [&]() -> ToolOutcome<void> {
            return session.performSideEffect([&]() -> ToolOutcome<void> {
                TRY(repository.setRemote(target.url, session.options.allowFileRemotes, "origin", session.token));
                return {};
            });
        }));
        return JS::object({{"remote", JS(target.url)}, {"github", JS(true)}}).jsonText();
    }
    const auto& policy = session.context->commandPolicy();
    // A missing policy counts as disabled, so another host is refused unless a policy expressly
    // allows commands.
    if (!policy || !policy->enabled)
        return std::unexpected(ToolFailure{"Connecting to servers other than " + std::string(GitHubHosts::web) +
                                           " is disabled because the administrator turned off local commands."});
    Proposal proposal;
    // This text only describes the step; the action below calls setRemote and does not run it. The
    // two have to be kept in agreement, and the same goes for the other proposals.
    proposal.command = "git remote add origin " + target.url;
    // Unlike in the other handlers the purpose is optional here, so a missing or empty one is
    // replaced by a sentence with the host's name.
    proposal.purpose = purpose && !purpose->empty() ? *purpose : "Connect this project to " + target.host;
    proposal.target = target;
    // Works with the token handed to the action, not session.token, so a cancellation meant for
    // this action reaches git.
    proposal.action = [&](const OutputSink&, const DesktopCore::CancellationToken& token) -> ToolOutcome<void> {
        TRY(repository.setRemote(target.url, session.options.allowFileRemotes, "origin", token));
        return {};
    };
    const auto card = TRY(proposeOnlineAction(session, std::move(proposal)));
    JS::Object extras;
    // The remote is reported only for a completed card; with any other status the result holds no
    // address that might not have been set.
    if (card.status == CommandStatus::completed) extras = {{"remote", JS(target.url)}, {"github", JS(false)}};
    return GitCommandCard::result(card, extras);
}

ToolOutcome<std::string> GitToolSet::clone(const GitSession& session, const JSONValue& arguments)
{
    if (isOffline(session)) return std::unexpected(ToolFailure{std::string(offlineMessage)});
    const std::string url = TRY(required(boundedStringArgument(arguments, "url", 1, 2000), "url"));
    const std::string purpose = TRY(required(boundedStringArgument(arguments, "purpose", 1, 200), "purpose"));
    const RemoteTarget target = TRY(RemoteTarget::check(url, session.options.allowFileRemotes));
    std::string folder = TRY(boundedStringArgument(arguments, "folder", 0, 1000)).value_or("");
    // Takes the folder name from the last part of the address's path: "/team/quiz.git/" loses its
    // final slash, "quiz.git" is cut out and the suffix goes, in either letter case, which gives
    // "/quiz". When nothing is left, as for the path "/.git", the folder becomes "/project".
    if (folder.empty()) {
        const auto parts = URLParts::parse(target.url);
        std::string name;
        if (parts) {
            std::string_view path(parts->path);
            while (!path.empty() && path.back() == '/') path.remove_suffix(1);
            name = std::string(path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
        }
        static const RE2 gitSuffix("(?i)\\.git$");
        RE2::Replace(&name, gitSuffix, "");
        folder = "/" + (name.empty() ? std::string("project") : name);
    }
    const auto resolved = TRY(session.resolveFolder(folder));
    // The workspace root itself is refused, because a clone needs a folder of its own.
    if (resolved.path == session.root)
        return JS::object({{"error", JS("Clone into a new folder inside the workspace, e.g. /project.")}}).jsonText();
    TRY(session.ensureInsideWorkspace(resolved.path));

    Proposal proposal;
    proposal.command = "git clone " + target.url + " " + resolved.display;
    proposal.purpose = purpose;
    proposal.target = target;
    // Repeats the check made above as the proposal's preparation, since the folder may have
    // changed between building the proposal and carrying it out.
    proposal.preparation = [&] { return session.ensureInsideWorkspace(resolved.path); };
    proposal.action = [&](const OutputSink& sink, const DesktopCore::CancellationToken& token) -> ToolOutcome<void> {
        return withTokenFile(session, target, [&](const std::optional<std::string>& tokenFile) {
            return GitRepository::clone(session.runner, target.url, resolved.path, tokenFile, sink, token);
        });
    };
    const auto card = TRY(proposeOnlineAction(session, std::move(proposal)));
    JS::Object extras;
    if (card.status == CommandStatus::completed) extras = {{"folder", JS(resolved.display)}};
    return GitCommandCard::result(card, extras);
}

ToolOutcome<std::string> GitToolSet::pull(const GitSession& session, const JSONValue& arguments)
{
    const auto call = TRY(originCall(session, arguments));
    // The names are bindings into call, not copies, so call has to outlive the action that uses
    // them.
    const auto& [repository, purpose, target] = call;
    const auto account = session.githubAccount();
    // Settled before the proposal is built: if no author can be determined, the call fails without
    // proposing anything.
    const GitAuthor author = TRY(repository.author(account, session.options.homeDirectory, session.token));
    // The action itself returns no value, so the pull's outcome reaches the code below through
    // this box. It stays empty when the pull failed or never ran, and the result then has no extra
    // fields.
    Box<PullOutcome> holder;

    Proposal proposal;
    proposal.command = "git pull " + target.url;
    proposal.purpose = purpose;
    proposal.target = target;
    proposal.action = [&](const OutputSink& sink, const DesktopCore::CancellationToken& token) -> ToolOutcome<void> {
        holder.store(TRY(withTokenFile(session, target, [&](const std::optional<std::string>& tokenFile) {
            return repository.pull(author, tokenFile, sink, token);
        })));
        return {};
    };
    const auto card = TRY(proposeOnlineAction(session, std::move(proposal)));
    JS::Object extras;
    if (const auto pulled = holder.load()) {
        // Compares the versions before and after: equal ones mean there was nothing new. A project
        // that had no version before and has one now counts as changed.
        extras = {{"branch", JS(pulled->branch)},
                  {"changed", JS(pulled->before != pulled->after)},
                  {"version", pulled->after ? std::optional<JS>(JS(*pulled->after)) : std::nullopt}};
    }
    return GitCommandCard::result(card, extras);
}

// Branch and files are read before the proposal, so the card describes the project as it was then;
// the action pushes whatever the repository holds when it runs.
ToolOutcome<std::string> GitToolSet::push(const GitSession& session, const JSONValue& arguments)
{
    const auto call = TRY(originCall(session, arguments));
    const auto& [repository, purpose, target] = call;
    const auto branch = TRY(repository.currentBranch(session.token));
    const auto files = TRY(repository.unpushedFiles("origin", session.token));

    Proposal proposal;
    // Without a current branch the command ends after the address, and "pushed" stays unset in the
    // result.
    proposal.command = "git push " + target.url + (branch ? " " + *branch : std::string());
    proposal.purpose = purpose;
    proposal.target = target;
    proposal.details = files;
    proposal.action = [&](const OutputSink& sink, const DesktopCore::CancellationToken& token) -> ToolOutcome<void> {
        TRY(withTokenFile(session, target, [&](const std::optional<std::string>& tokenFile) {
            return repository.push(tokenFile, sink, token);
        }));
        return {};
    };
    const auto card = TRY(proposeOnlineAction(session, std::move(proposal)));
    JS::Object extras;
    if (card.status == CommandStatus::completed)
        extras = {{"pushed", branch ? std::optional<JS>(JS(*branch)) : std::nullopt}, {"remote", JS(target.url)}};
    return GitCommandCard::result(card, extras);
}

// One proposal covers three steps: creating the repository on GitHub, setting it as origin and
// pushing. The creation itself is done by the overload that takes a name, which checks the name's
// characters, so a bad name is only found when the action runs.
ToolOutcome<std::string> GitToolSet::createRepository(const GitSession& session, const JSONValue& arguments)
{
    if (isOffline(session)) return std::unexpected(ToolFailure{std::string(offlineMessage)});
    const auto folder = TRY(boundedStringArgument(arguments, "folder", 0, 1000)).value_or("/");
    const auto repository = TRY(session.requiredRepository(folder));
    const std::string name = TRY(required(boundedStringArgument(arguments, "name", 1, 100), "name"));
    const std::string purpose = TRY(required(boundedStringArgument(arguments, "purpose", 1, 200), "purpose"));
    const auto description = TRY(boundedStringArgument(arguments, "description", 0, 350));
    // Private unless the call says otherwise, so leaving the argument out never publishes the
    // project.
    const bool isPrivate = DesktopAgent::boolArgument("private", arguments).value_or(true);
    // The login is needed for the command text. The overload reads the account again when the
    // action runs, because the connection may have ended in the meantime.
    const auto account = session.githubAccount();
    if (!account)
        return JS::object({{"error", JS("GitHub is not connected.")},
                           {"instruction", JS("Ask the user to connect GitHub in Settings > Desktop > GitHub, then try again.")}})
            .jsonText();
    Box<CreatedRepository> holder;
    const auto files = TRY(repository.unpushedFiles("origin", session.token));

    Proposal proposal;
    proposal.command = "GitHub: new " + std::string(isPrivate ? "private" : "public") + " repository " + account->login + "/" +
                       name + ", then git push";
    proposal.purpose = purpose;
    // Marks the proposal when the new repository will be public. No target is set, as there is no
    // address until GitHub has answered.
    proposal.publicRepository = !isPrivate;
    proposal.details = files;
    proposal.action = [&](const OutputSink& sink, const DesktopCore::CancellationToken& token) -> ToolOutcome<void> {
        const CreatedRepository created = TRY(createRepository(session, name, isPrivate, description, token));
        // Stored before the steps that can still fail: if setting the remote or pushing goes
        // wrong, the repository already exists on GitHub, and the result can still name it.
        holder.store(created);
        sink("Created " + created.htmlUrl + "\n");
        TRY(repository.setRemote(created.cloneUrl, false, "origin", token));
        const auto head = TRY(repository.revParse("HEAD", token));
        // A project without a version has nothing to push, so the action succeeds here with the
        // repository created and set as origin.
        if (!head) return {};
        const RemoteTarget target = TRY(RemoteTarget::check(created.cloneUrl, false));
        TRY(withTokenFile(session, target, [&](const std::optional<std::string>& tokenFile) {
            return repository.push(tokenFile, sink, token);
        }));
        return {};
    };
    const auto card = TRY(proposeOnlineAction(session, std::move(proposal)));
    JS::Object extras;
    // Goes by the box and not by the card's status, so a repository that was created is reported
    // even when a later step failed.
    if (const auto created = holder.load())
        extras = {{"repository", JS(created->htmlUrl)}, {"private", JS(created->isPrivate)}, {"remote", JS(created->cloneUrl)}};
    return GitCommandCard::result(card, extras);
}

} // namespace ToolsGit
