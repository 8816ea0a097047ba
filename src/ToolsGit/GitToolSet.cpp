// The git tools' shared session and schemas, and the list of git tools a run gets.

#include "ToolsGit/GitToolSet.h"

#include "ToolsGit/GitHubHTTP.h"
#include "ToolsGit/GitHubHosts.h"
#include "ToolsGit/GitPaths.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ToolsGit {

using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

// Three outcomes are kept apart: an absent or null argument gives success holding none, a usable
// string gives success holding the text, and anything else gives a failure worded for the model.
// The minimum therefore binds only a value that was given; a caller that needs the argument must
// test for none itself.
std::expected<std::optional<std::string>, ToolFailure>
boundedStringArgument(const JSONValue& arguments, std::string_view name, std::size_t minimum, std::size_t maximum)
{
    const JSONValue* value = arguments[name];
    if (value == nullptr || value->isNull()) return std::optional<std::string>();
    const std::string* text = value->stringValue();
    if (text == nullptr)
        return std::unexpected(ToolFailure{"Invalid arguments: '" + std::string(name) + "' must be a string."});
    // Length is counted in graphemes, not bytes, so an "e" followed by a combining accent is three
    // bytes but counts as one. Both bounds are inclusive: with 1 and 100, an empty string fails,
    // 100 characters pass and 101 fail.
    const std::size_t count = DesktopCore::graphemeCount(*text);
    if (count < minimum)
        return std::unexpected(ToolFailure{"Invalid arguments: '" + std::string(name) + "' must contain at least " +
                                           std::to_string(minimum) + " character(s)."});
    if (count > maximum)
        return std::unexpected(ToolFailure{"Invalid arguments: '" + std::string(name) + "' must contain at most " +
                                           std::to_string(maximum) + " character(s)."});
    return std::optional<std::string>(*text);
}

// --- the session ---------------------------------------------------------------------------------

ToolOutcome<GitSession> GitSession::open(DesktopAgent::ToolContext& context, const GitToolOptions& options,
                                         const DesktopCore::CancellationToken& token)
{
    // The checks run from workspace to git to support folder to real path, and the first that
    // fails decides the message. Nothing is built until all four hold, so a GitSession from here
    // starts with a runner and a resolved root.
    const auto& workspace = context.workspace();
    if (!workspace) return std::unexpected(ToolFailure{"Version history needs an approved folder for this chat."});
    // The outer optional says whether the host decided at all, the inner one what it decided. An
    // outer value holding none must not fall back to detection, so the outer one is tested by
    // itself and then removed with a single dereference.
    const std::optional<GitInstallation> installation = options.installation ? *options.installation : GitInstallation::detected();
    // Git comes from the distribution here, so the advice names its package rather than a Mac installer.
    if (!installation)
        return std::unexpected(ToolFailure{"Git is not installed on this computer. Install it (on Debian and Ubuntu: sudo apt "
                                           "install git), then try again."});
    // The runner shares ownership of this folder, so the askpass script and empty home stay
    // reachable through the session for every git run it starts.
    auto support = GitSupportFolder::shared();
    if (!support) return std::unexpected(ToolFailure{"Could not prepare a private folder for git."});
    // Links in the approved path are resolved once here, because the later containment tests
    // compare resolved paths with this root. An unresolved root would make a folder reached
    // through a link look as if it lay elsewhere.
    const auto root = realPath(workspace->root());
    if (!root) return std::unexpected(ToolFailure{"Workspace permission is no longer available."});
    // The session keeps a plain pointer to the context, so it must not outlive the call that lent
    // it. It stores both the resolved root and the path as approved.
    return GitSession{&context, GitRunner{*installation, support, *root, options.allowFileRemotes}, *root, workspace->root(),
                      options, token};
}

// Reads the folder as a workspace path, so leading slashes are dropped and an absolute disk path
// gets no special meaning. With root /home/u/work, "/quiz" becomes /home/u/work/quiz and is
// displayed as "/quiz", while "/home/u/work/quiz" would mean a folder nested below the root.
// Success does not mean that the folder exists.
ToolOutcome<GitSession::Folder> GitSession::resolveFolder(std::string_view folder) const
{
    while (!folder.empty() && (folder.front() == '/' || folder.front() == '\\')) folder.remove_prefix(1);
    // The root is joined before normalizing so that ".." is worked out against the real location.
    // "../other" under /home/u/work becomes /home/u/other, which the containment test below then
    // refuses.
    const auto components = normalizedPathComponents(root + "/" + std::string(folder));
    const ToolFailure outside{"The folder must be inside the workspace, e.g. / or /quiz."};
    if (!components.empty() && components.front() == "..") return std::unexpected(outside);
    std::string path;
    for (const auto& component : components) path += "/" + component;
    // No components are left when the workspace is the file system root and the folder is "/"; the
    // loop then yields an empty string, which is not a usable path.
    if (path.empty()) path = "/";
    if (!isInside(path, root)) return std::unexpected(outside);
    return Folder{path, displayPath(path)};
}

// Turns a real path back into the form the model uses, the reverse of resolveFolder for paths
// below the root.
std::string GitSession::displayPath(const std::string& path) const
{
    if (path == root) return "/";
    // A root of "/" already ends in the separator, so only one character is cut. Otherwise the
    // separator is part of the prefix test, which keeps a sibling such as /home/u/work2 from
    // matching /home/u/work.
    std::string rest = root == "/" ? path.substr(1) : (path.starts_with(root + "/") ? path.substr(root.size() + 1) : path);
    return "/" + rest;
}

// Success holding none means the folder exists but has no repository, and is possible only when
// `required` is false. With `required` set, that case becomes a failure pointing to git_init.
ToolOutcome<std::optional<GitRepository>> GitSession::openRepository(std::string_view folder, bool required) const
{
    const Folder resolved = TRY(resolveFolder(folder));
    // resolveFolder judged the path as written; this second test judges where it really leads, so
    // a link inside the workspace that points outside is refused. Both cases give the same "does
    // not exist" message, which shows the workspace path and not the link's target.
    const auto real = realPath(resolved.path);
    if (!real || !isInside(*real, root))
        return std::unexpected(ToolFailure{"The folder " + resolved.display + " does not exist in the workspace."});
    auto repository = TRY(GitRepository::open(*real, runner, token));
    if (!repository && required)
        return std::unexpected(ToolFailure{resolved.display + " has no version history yet. Start one with git_init."});
    return repository;
}

// Passing true rules out a success holding none, which is what allows the double dereference
// below: one for the outcome, one for the optional. Changing that argument would need a new check
// here.
ToolOutcome<GitRepository> GitSession::requiredRepository(std::string_view folder) const
{
    auto repository = openRepository(folder, true);
    if (!repository) return std::unexpected(std::move(repository).error());
    GitRepository found = std::move(**repository);
    return found;
}

// Tests the approval again from the context's current workspace instead of trusting what open saw,
// since the folder can be withdrawn, removed or replaced while a tool is waiting or running.
ToolOutcome<void> GitSession::ensureStillApproved() const
{
    const ToolFailure gone{"Workspace permission is no longer available."};
    const auto& workspace = context->workspace();
    if (!workspace) return std::unexpected(gone);
    struct stat info {};
    // stat follows links, so this proves only that some directory is reachable at the approved
    // path. The next check establishes that it is still the same one.
    if (::stat(workspace->root().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::unexpected(gone);
    // If the approved path is a link that led to /data/work and now leads to /data/other, it still
    // names a directory but no longer equals the saved root. A path that cannot be resolved
    // compares unequal too, and so fails.
    if (realPath(workspace->root()) != root) return std::unexpected(gone);
    return {};
}

// Puts the approval check directly before the step that depends on it; when the check fails,
// `body` is not called. An empty `body` is allowed and leaves just the check, where calling it
// would throw.
ToolOutcome<void> GitSession::runIfStillApproved(const std::function<ToolOutcome<void>()>& body) const
{
    if (auto approved = ensureStillApproved(); !approved) return approved;
    if (body) return body();
    return {};
}

// Meant also for a path that is yet to be created, which has no real path of its own. The nearest
// existing folder is resolved instead: for /home/u/work/link/new, where link leads to /tmp, the
// result is /tmp and the path is refused.
ToolOutcome<void> GitSession::ensureInsideWorkspace(const std::string& path) const
{
    const auto real = realPath(nearestExistingFolder(path));
    if (!real || !isInside(*real, root)) return std::unexpected(ToolFailure{"Bestandspad valt buiten de expliciet toegestane mappen."});
    return {};
}

// Asks the host anew on each call, so a changed connection is seen within the same session. An
// account that is present but not usable counts as no account, so callers have a single case to
// handle.
std::optional<GitHubAccount> GitSession::githubAccount() const
{
    // The host of the call lends its window's account; a run without a host has none.
    std::optional<GitHubAccount> account;
    if (context && context->host()) account = context->host()->gitHubAccount();
    if (!account || !account->isUsable()) return std::nullopt;
    return account;
}

// The reply has one of two shapes: "connectedAs" with the login, or "connected" set to false.
// "connected" is never sent as true, and the account's token is left out of both.
JS GitSession::githubStatus(const std::optional<GitHubAccount>& account)
{
    if (account) return JS::object({{"connectedAs", JS(account->login)}});
    return JS::object({{"connected", JS(false)}});
}

// None is an ordinary result here: the target is not marked as GitHub, or no usable account is
// connected, and git then runs without a token. Failure is left for a token file that could not be
// written. The target is tested first, so the account is not even read for other hosts.
ToolOutcome<std::optional<std::string>> GitSession::tokenFile(const RemoteTarget& target) const
{
    if (!target.github) return std::optional<std::string>();
    const auto account = githubAccount();
    if (!account) return std::optional<std::string>();
    return std::optional<std::string>(TRY(runner.support->makeTokenFile(account->token)));
}

// Pairs with tokenFile and accepts its none result, so a caller can clean up without testing
// first. The result of unlink is ignored; a file that is already gone is no error.
void GitSession::removeTokenFile(const std::optional<std::string>& path)
{
    if (path) ::unlink(path->c_str());
}

// Both roots are passed because a repository may begin below the workspace root, so a workspace
// path and a path inside the repository can differ. None must be handled by the caller.
std::optional<std::string> GitSession::pathInRepository(std::string_view path, const GitRepository& repository) const
{
    return relativePathInside(root, repository.root, path);
}

// --- the tool set --------------------------------------------------------------------------------

const std::vector<std::string>& GitTools::allToolNames()
{
    // These names repeat those in the allTools table, in the same order. Nothing ties the two
    // together, so a tool added or renamed there must be changed here as well.
    static const std::vector<std::string> names = {"git_status",     "git_diff",  "git_init", "git_commit", "git_branch",
                                                   "git_set_remote", "git_clone", "git_pull", "git_push",   "github_create_repository"};
    return names;
}

const std::vector<std::string>& GitTools::localToolNames()
{
    // Acts as the offline filter in GitTools::tools, which compares exact names. A tool that is
    // not listed here, or is spelled differently, silently drops out of an offline run.
    static const std::vector<std::string> names = {"git_status", "git_diff", "git_init", "git_commit", "git_branch"};
    return names;
}

// Looks only at the detected git; an installation supplied through GitToolOptions has no effect on
// this answer.
bool GitTools::isGitAvailable()
{
    return GitInstallation::detected().has_value();
}

// Unknown arguments are ruled out in every schema built here. An empty `required` list leaves the
// key out altogether instead of writing an empty array.
JSONValue GitToolSet::gitObjectSchema(JSONValue::Object properties, const std::vector<std::string>& required)
{
    JSONValue::Object schema{{"type", "object"}, {"properties", JSONValue(std::move(properties))}, {"additionalProperties", false}};
    if (!required.empty()) {
        JSONValue::Array names;
        for (const auto& name : required) names.emplace_back(name);
        schema.insertOrAssign("required", JSONValue(std::move(names)));
    }
    return JSONValue(std::move(schema));
}

// Each tool call opens its own session, so workspace, root and account source are those of the
// current call. The handler runs only once the session is open, and a failure from either step is
// returned as the tool's result.
DesktopAgent::ToolResult GitToolSet::withSession(const JSONValue& arguments, DesktopAgent::ToolContext& context,
                                                 const DesktopCore::CancellationToken& token, const GitToolOptions& options,
                                                 const Handler& handler)
{
    const GitSession session = TRY(GitSession::open(context, options, token));
    const std::string text = TRY(handler(session, arguments));
    // The handler's text is wrapped as one JSON string. It is not parsed, even when it contains
    // JSON itself.
    return DesktopAgent::ToolOutput{JSONValue(text), false, false};
}

namespace {

// A none argument leaves its key out of the schema. The two lengths share a type and sit side by
// side, so swapping them would compile: (1, 200) means at least 1 and at most 200.
JSONValue stringSchema(std::optional<int> minLength, std::optional<int> maxLength, std::optional<std::string> description,
                       std::optional<std::string> defaultValue = std::nullopt)
{
    JSONValue::Object schema{{"type", "string"}};
    if (minLength) schema.insertOrAssign("minLength", *minLength);
    if (maxLength) schema.insertOrAssign("maxLength", *maxLength);
    if (defaultValue) schema.insertOrAssign("default", *defaultValue);
    if (description) schema.insertOrAssign("description", *description);
    return JSONValue(std::move(schema));
}

const JSONValue& folderSchema()
{
    // The default "/" stands for the workspace root. git_clone describes its folder separately,
    // because there an omitted folder means one named after the repository.
    static const JSONValue schema = stringSchema(std::nullopt, 1000, "Workspace path of the project folder, e.g. / or /quiz.", "/");
    return schema;
}

const JSONValue& purposeSchema()
{
    static const JSONValue schema = stringSchema(
        1, 200,
        "Required: one short sentence in the user's language saying what this does, shown on the approval card (e.g. \"De quiz op "
        "GitHub zetten\").");
    return schema;
}

std::string exampleAddress()
{
    return "https://" + std::string(GitHubHosts::web) + "/name/project.git";
}

} // namespace

// Builds the tools from one table: each row joins a name, kind, description and schema to its
// handler, and the rows' order becomes the list's order.
DesktopAgent::ToolList GitToolSet::allTools() const
{
    using DesktopAgent::ToolKind;
    struct Definition {
        std::string name;
        ToolKind kind;
        std::string description;
        JSONValue parameters;
        // A plain function, so the overloaded createRepository names its tool handler here.
        ToolOutcome<std::string> (*handler)(const GitSession&, const JSONValue&);
    };
    const std::string web(GitHubHosts::web);
    // Built ahead of the table and moved into the git_commit row, so it is empty afterwards and
    // cannot serve a second tool; `action` below works the same way.
    JSONValue::Object paths{{"type", "array"},
                            {"items", JSONValue::object({{"type", "string"}, {"maxLength", 1000}})},
                            {"maxItems", 200},
                            {"description", "Workspace paths of the files to include; all changes when omitted."}};
    JSONValue::Object action{{"type", "string"}, {"enum", JSONValue::array({"list", "create", "switch"})}, {"default", "list"}};
    const std::vector<Definition> definitions = {
        {"git_status", ToolKind::readOnly,
         "Show the version history state of a project folder: branch, files changed since the last saved version (commit), the "
         "latest versions, the online repository and whether there is something to push, and whether GitHub is connected. Uses "
         "the app's built-in git; never run git through run_local_command.",
         gitObjectSchema({{"folder", folderSchema()}}, {}), status},
        {"git_diff", ToolKind::readOnly,
         "What changed since the last saved version: added/removed lines per file, or the changed lines of one file (path).",
         gitObjectSchema({{"folder", folderSchema()},
                       {"path", stringSchema(std::nullopt, 1000, "Workspace path of one file, e.g. /quiz/index.html.")}},
                      {}),
         diff},
        {"git_init", ToolKind::tracked,
         "Start a version history (git repository, branch main) for a project folder. Adds a .gitignore that keeps node_modules, "
         "build output and secrets such as .env out of the history.",
         gitObjectSchema({{"folder", folderSchema()}}, {}), initRepository},
        {"git_commit", ToolKind::tracked,
         "Save a version (commit) of the project: all changed files, or only `paths`. Files that look like secrets (.env, keys, "
         "tokens) are always left out. Write the message in the user's language, short and concrete.",
         gitObjectSchema({{"folder", folderSchema()},
                       {"message", stringSchema(1, 2000, "What changed, e.g. \"Vragen over breuken toegevoegd\".")},
                       {"paths", JSONValue(std::move(paths))}},
                      {"message"}),
         commit},
        {"git_branch", ToolKind::tracked,
         "List branches, create a branch (and switch to it) or switch to another branch. Switching needs all changes saved first.",
         gitObjectSchema({{"folder", folderSchema()}, {"action", JSONValue(std::move(action))},
                       {"name", stringSchema(std::nullopt, 100, std::nullopt)}},
                      {}),
         branch},
        {"git_set_remote", ToolKind::tracked,
         "Connect the project to an existing online repository (https address, e.g. " + exampleAddress() +
             ") as \"origin\". An address outside " + web + " needs the user's approval.",
         gitObjectSchema({{"folder", folderSchema()}, {"url", stringSchema(1, 2000, std::nullopt)}, {"purpose", purposeSchema()}},
                      {"url"}),
         setRemote},
        {"git_clone", ToolKind::tracked,
         "Download (clone) an online repository over https into a new folder of the workspace. The user approves the address "
         "first. Public repositories work without sign-in; private GitHub repositories need the GitHub connection.",
         gitObjectSchema({{"url", stringSchema(1, 2000, "https address, e.g. " + exampleAddress())},
                       {"folder", stringSchema(std::nullopt, 1000, "New workspace folder, e.g. /project; defaults to the repository name.")},
                       {"purpose", purposeSchema()}},
                      {"url", "purpose"}),
         clone},
        {"git_pull", ToolKind::tracked,
         "Get the latest versions from the online repository and combine them with this project. The user approves first.",
         gitObjectSchema({{"folder", folderSchema()}, {"purpose", purposeSchema()}}, {"purpose"}), pull},
        {"git_push", ToolKind::tracked,
         "Put the saved versions (commits) of the current branch online in the connected repository. The user approves the "
         "address first. Commit first; unsaved changes are not pushed.",
         gitObjectSchema({{"folder", folderSchema()}, {"purpose", purposeSchema()}}, {"purpose"}), push},
        {"github_create_repository", ToolKind::tracked,
         "Create a new repository on the user's GitHub account (private unless the user asks for public), connect the project "
         "to it and push the saved versions. Needs the GitHub connection; the user approves first.",
         gitObjectSchema({{"folder", folderSchema()},
                       {"name", stringSchema(1, 100, "Repository name, e.g. rekenquiz")},
                       {"private", JSONValue::object({{"type", "boolean"}, {"default", true}})},
                       {"description", stringSchema(std::nullopt, 350, std::nullopt)},
                       {"purpose", purposeSchema()}},
                      {"name", "purpose"}),
         createRepository},
    };
    DesktopAgent::ToolList list;
    for (const auto& definition : definitions) {
        // The lambda copies the options and the handler pointer and does not capture `this`.
        // GitTools::tools calls allTools on a temporary GitToolSet, so a tool that referred back
        // to it would point to a destroyed object by the time it ran.
        list.push_back(std::make_shared<DesktopAgent::FunctionTool>(
            DesktopAgent::ToolDefinition{definition.name, definition.description, definition.parameters}, definition.kind,
            [options = options_, handler = definition.handler](const JSONValue& arguments, DesktopAgent::ToolContext& context,
                                                                const DesktopCore::CancellationToken& token) {
                return withSession(arguments, context, token, options, handler);
            }));
    }
    return list;
}

DesktopAgent::ToolList GitTools::tools(bool offline, const GitToolOptions& options)
{
    // The full list is built in both modes, and offline mode then narrows it. The kept entries
    // share the same tool objects and keep their order: five of the ten remain.
    auto list = GitToolSet(options).allTools();
    if (!offline) return list;
    DesktopAgent::ToolList local;
    for (const auto& tool : list) {
        const auto& names = localToolNames();
        if (std::find(names.begin(), names.end(), tool->name()) != names.end()) local.push_back(tool);
    }
    return local;
}

std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError>
GitTools::defaultSend(const DesktopCore::HttpRequest& request, const DesktopCore::CancellationToken& token)
{
    // Has the signature of GitHubSend, so it can be used directly as GitToolOptions::send. Replies
    // and errors pass through unchanged.
    return GitHubHTTP::sharedSession().send(request, token);
}

} // namespace ToolsGit
