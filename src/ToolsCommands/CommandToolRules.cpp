// The rules the command tools share: argument checks, results, instructions and the admin policy.

#include "ToolsCommands/CommandTools.h"

#include "DesktopAgent/Commands/CommandSettingsStore.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Tools/ToolArguments.h"

#include "DesktopCore/TextMeasures.h"

#include "ToolsCommands/CommandManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <limits>

namespace ToolsCommands::CommandTools {

using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

// Both a too short and a too long text get this message, so it states the two bounds, which are
// inclusive.
std::string lengthMessage(std::string_view name, std::int64_t minimum, std::int64_t maximum)
{
    return "'" + std::string(name) + "' must be " + std::to_string(minimum) + " to " + std::to_string(maximum) +
           " characters long.";
}

// Length is counted in graphemes, not bytes, so an accented letter or an emoji uses up one
// character of the limit. An argument that cannot be read as a string gets the "missing" message;
// one that is read but falls outside the bounds gets the length message.
std::expected<std::string, ToolFailure> boundedText(const JSONValue& arguments, std::string_view name,
                                                    std::int64_t minimum, std::int64_t maximum)
{
    auto text = DesktopAgent::stringArgument(name, arguments);
    if (!text) return std::unexpected(ToolFailure{"Missing required argument '" + std::string(name) + "' (a string)."});
    const auto length = static_cast<std::int64_t>(DesktopCore::graphemeCount(*text));
    if (length < minimum || length > maximum) return std::unexpected(ToolFailure{lengthMessage(name, minimum, maximum)});
    return std::move(*text);
}

// An absent or null argument yields the fallback, which is not checked against the range, so
// callers must pass one that fits. Numbers may also arrive as text: "12", "+12" and "1e2" (100)
// are read, while "12px", " 12" and "2.5" are refused. Each refusal returns the same message with
// the allowed range.
std::expected<std::int64_t, ToolFailure> wholeNumberArgument(const JSONValue& arguments, std::string_view name,
                                                             std::int64_t minimum, std::int64_t maximum,
                                                             std::int64_t fallback)
{
    const auto failure = [&] {
        return std::unexpected(ToolFailure{"'" + std::string(name) + "' must be a whole number from " +
                                           std::to_string(minimum) + " to " + std::to_string(maximum) + "."});
    };
    const JSONValue* value = arguments[name];
    if (!value || value->isNull()) return fallback;
    double number = 0;
    if (value->kind() == JSONValue::Kind::Number) {
        number = *value->doubleValue();
    } else {
        const auto text = DesktopAgent::stringArgument(name, arguments);
        // strtod_l skips leading white space, and for an empty text its end pointer would equal
        // the text's end and pass as 0, so both cases are refused before parsing.
        if (!text || text->empty() || std::isspace(static_cast<unsigned char>(text->front()))) return failure();
        // The C locale's number form, sign included ("+12"); the whole text must be the number.
        static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        char* end = nullptr;
        number = ::strtod_l(text->c_str(), &end, cLocale);
        // Parsing stops at the first character that does not belong to the number, so anything
        // short of the full length means trailing text, be it a unit, a space or an embedded zero
        // byte.
        if (end != text->c_str() + text->size()) return failure();
    }
    // The parser also accepts "inf" and "nan", which are no whole numbers. 2.0 passes because
    // rounding leaves it unchanged; 2.5 rounds to 3 and is refused.
    if (!std::isfinite(number) || std::round(number) != number) return failure();
    // The range is compared while the value is still a double, because converting one that does
    // not fit into 64 bits would be undefined behaviour.
    if (number < static_cast<double>(minimum) || number > static_cast<double>(maximum)) return failure();
    return static_cast<std::int64_t>(number);
}

// Drops the keys whose value is unset, so builders can assign optional values without testing
// them. A JSON null is a set value and stays in the object.
JSONValue::Object compactResult(const Result& result)
{
    JSONValue::Object object;
    for (const auto& [key, value] : result)
        if (value) object.insertOrAssign(key, *value);
    return object;
}

// The object is serialised first and then wrapped as a JSON string, so the tool's output is a text
// that contains JSON, not a nested object.
DesktopAgent::ToolOutput output(const Result& result)
{
    return DesktopAgent::ToolOutput{JSONValue(JSONValue(compactResult(result)).jsonString()), false, false};
}

// Keeps the end of the text and cuts between graphemes, so no character is split. With 4500
// graphemes and a count of 4000, the first 500 are measured in bytes and skipped.
std::string lastCharacters(std::string_view text, std::size_t count)
{
    const std::size_t total = DesktopCore::graphemeCount(text);
    if (total <= count) return std::string(text);
    return std::string(text.substr(DesktopCore::prefixGraphemes(text, total - count).size()));
}

// Three outcomes: the code when there is one; JSON null for a process that started and ended
// without one; and nothing for a built-in action, an unfinished command or one that never started.
// compactResult keeps the null and drops the key in the last case.
std::optional<JSONValue> exitCodeValue(const DesktopAgent::DesktopCommand& command)
{
    if (command.exitCode) return JSONValue(*command.exitCode);
    if (command.startedAt && !command.builtin && DesktopAgent::isFinal(command.status)) return JSONValue(nullptr);
    return std::nullopt;
}

// Unsandboxed commands get no entry at all. For sandboxed ones, network is reported as true only
// when it is explicitly true.
std::optional<JSONValue> sandboxValue(const DesktopAgent::DesktopCommand& command)
{
    if (command.sandboxed != true) return std::nullopt;
    return JSONValue::object({{"network", command.network == true}});
}

// The exit code and sandbox entries may be unset here; they disappear only when the result goes
// through compactResult, so code that reads the result directly must expect empty values.
Result serverResult(const DesktopAgent::DesktopCommand& command)
{
    Result result;
    result["id"] = JSONValue(command.id);
    result["status"] = JSONValue(DesktopAgent::rawValue(command.status));
    if (command.url) result["url"] = JSONValue(*command.url);
    result["exitCode"] = exitCodeValue(command);
    // The end of the output is kept because the latest lines tell most about the server's present
    // state.
    result["output"] = JSONValue(lastCharacters(command.output, 4000));
    result["sandbox"] = sandboxValue(command);
    return result;
}

namespace {

// Without a policy in the context, a default-constructed one applies, so planning always has a
// policy to work with.
DesktopAgent::CommandAdminPolicy policyOf(const DesktopAgent::ToolContext& context)
{
    return context.commandPolicy() ? *context.commandPolicy() : DesktopAgent::CommandAdminPolicy();
}

} // namespace

// The call blocks until the queue has run the work, which is why the lambda may capture everything
// by reference. The first sandbox check can take seconds and happens inside the queue, so it also
// holds up settings changes waiting behind it.
std::expected<DesktopAgent::CommandRunPlan, ToolError> planCommand(std::string_view command, CommandManager& manager,
                                                                  const DesktopAgent::Workspace& workspace,
                                                                  const DesktopAgent::ToolContext& context)
{
    if (!context.store()) return std::unexpected(ToolFailure{"Could not access command settings."});
    // In order with the changes of the folder's settings, which run there too.
    return manager.settingsExecutor().sync([&]() -> std::expected<DesktopAgent::CommandRunPlan, ToolError> {
        const DesktopAgent::CommandSettingsStore settings(context.store());
        const auto policy = policyOf(context);
        // Either source is enough to make the plan offline; neither can lift the other's
        // restriction.
        const bool offline = policy.offline || context.offline();
        auto plan = settings.plan(command, context.scope().account, workspace.root(), policy, manager.sandboxInfo(),
                                  manager.configuration().managedCommands, offline);
        if (!plan) return std::unexpected(ToolFailure{plan.error().description()});
        return std::move(*plan);
    });
}

// Planning and starting can lie far apart, since a command may wait minutes for the user's
// decision. startHook therefore repeats the folder check right before the start. A missing store
// or an unreadable list of roots counts as refusal.
std::expected<void, ToolError> checkStillApproved(const DesktopAgent::Workspace& workspace,
                                                  const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
                                                  const DesktopAgent::AccountScope& account)
{
    const auto refused = [] { return std::unexpected(ToolError(ToolFailure{std::string(noLongerApprovedMessage)})); };
    if (!store) return refused();
    const auto roots = DesktopAgent::ApprovedFolders(store).approvedRoots(account);
    if (!roots || std::ranges::find(*roots, workspace.root()) == roots->end()) return refused();
    // Being listed is not enough: the root must still equal its own canonical form, so a path that
    // has come to resolve elsewhere is refused.
    if (DesktopAgent::ApprovedFolders::canonicalFolder(workspace.root()) != workspace.root()) return refused();
    return {};
}

// The link holds a plain pointer, so the context must outlive this object. Handlers share the link
// and may live longer than both.
ChatEvents::ChatEvents(const DesktopAgent::ToolContext& context) : link_(std::make_shared<Link>())
{
    link_->context = &context;
}

// Taking the lock waits for an event that is just being forwarded; afterwards the handlers find no
// context and drop their events.
ChatEvents::~ChatEvents()
{
    const std::lock_guard guard(link_->lock);
    link_->context = nullptr;
}

void forwardCommandEvent(const DesktopAgent::CommandEvent& event, const DesktopAgent::ToolContext& context)
{
    context.emit(DesktopAgent::AgentEvent::command(event));
}

// The handler captures the link and not this object, so a detached server can keep calling it
// after the tool call has returned. The lock is held while forwarding, so the context cannot go
// away halfway through.
std::function<void(const DesktopAgent::CommandEvent&)> ChatEvents::handler() const
{
    return [link = link_](const DesktopAgent::CommandEvent& event) {
        const std::lock_guard guard(link->lock);
        if (link->context) forwardCommandEvent(event, *link->context);
    };
}

// The workspace and context are captured by reference and must live until the hook has run; the
// token is copied.
decltype(CommandHooks::beforeStart) startHook(const DesktopAgent::Workspace& workspace,
                                              const DesktopAgent::ToolContext& context,
                                              const DesktopCore::CancellationToken& token)
{
    return [&workspace, &context, token]() -> std::expected<void, ToolError> {
        TRY(checkStillApproved(workspace, context.store(), context.scope().account));
        // The side effect is noted only after the folder check has passed, so a refused start
        // leaves no such note.
        return context.noteSideEffect(token);
    };
}

// Errors are returned rather than swallowed, because the manager leaves a command waiting when its
// remembered choice cannot be carried out.
decltype(CommandHooks::remember) rememberChoice(const DesktopAgent::Workspace& workspace,
                                                const DesktopAgent::ToolContext& context)
{
    return [&workspace, &context](const DesktopAgent::CommandChoice& choice) -> std::expected<void, ToolError> {
        if (!context.store()) return std::unexpected(ToolFailure{"Could not access command settings."});
        const auto remembered = DesktopAgent::CommandSettingsStore(context.store())
                                    .remember(context.scope().account, workspace.root(), choice);
        if (!remembered) return std::unexpected(ToolFailure{remembered.error().description()});
        return {};
    };
}

CommandHooks shellHooks(const DesktopAgent::Workspace& workspace, const DesktopAgent::ToolContext& context,
                        const ChatEvents& events, const DesktopCore::CancellationToken& token)
{
    // The start hook and the remembered choices run before the call returns (a server's once it is
    // ready), so they may use the context.
    CommandHooks hooks;
    // This is the one hook that may be called after the tool call returns, hence the link in
    // between instead of a direct reference to the context.
    hooks.onEvent = events.handler();
    hooks.beforeStart = startHook(workspace, context, token);
    hooks.remember = rememberChoice(workspace, context);
    return hooks;
}

std::vector<std::string> readableFolders(const DesktopAgent::Workspace& workspace)
{
    std::vector<std::string> folders;
    for (const auto& [name, folder] : workspace.mounts()) folders.push_back(folder);
    // Sorting makes the order depend on the paths alone and not on the mount names, which are
    // dropped here.
    std::ranges::sort(folders);
    return folders;
}

// Leaves argv unset, so the shell line is what runs. The time limit is taken as given; the caller
// must have checked it.
CommandRequest shellRequest(const DesktopAgent::ToolContext& context, const DesktopAgent::Workspace& workspace,
                            std::string command, std::string_view purpose, std::int64_t timeoutSeconds)
{
    CommandRequest request;
    request.scope = context.scope();
    request.chatberichtId = context.chatberichtId();
    request.workspace = workspace.root();
    request.command = std::move(command);
    request.timeoutSeconds = timeoutSeconds;
    request.purpose = std::string(DesktopCore::prefixGraphemes(purpose, 200));
    request.readableFolders = readableFolders(workspace);
    return request;
}

// The quick refusals come first, then planning, which may block, and finally the run, which blocks
// until the command ended or the server is ready. The first failure is returned and nothing is
// registered with the manager before the last step.
std::expected<DesktopAgent::DesktopCommand, ToolError> runShellCommand(CommandManager& manager, const JSONValue& arguments,
                                                                       DesktopAgent::ToolContext& context,
                                                                       const DesktopCore::CancellationToken& token,
                                                                       const SecondsArgument& seconds, bool server)
{
    // A context without a policy does not disable commands; only a policy that says so does.
    if (context.commandPolicy() && !context.commandPolicy()->enabled)
        return std::unexpected(ToolFailure{std::string(disabledMessage)});
    const auto workspace = context.workspace();
    if (!workspace) return std::unexpected(ToolFailure{std::string(noWorkspaceMessage)});
    const auto command = TRY(boundedText(arguments, "command", 1, 8000));
    const auto purpose = TRY(boundedText(arguments, "purpose", 1, 200));
    const auto limit = TRY(wholeNumberArgument(arguments, seconds.name, seconds.minimum, seconds.maximum, seconds.fallback));
    const auto plan = TRY(planCommand(command, manager, *workspace, context));

    const CommandRequest request = shellRequest(context, *workspace, command, purpose, limit);

    // Must stay alive until run returns, so that the chat sees every event up to then. Its
    // destruction on return cuts off the later events of a server that runs on.
    const ChatEvents events(context);
    return manager.run(request, plan, context.approvals(), shellHooks(*workspace, context, events, token), std::nullopt,
                       server, token);
}

// Returns the absolute folder and its path below the root, starting with a slash. With root
// "/w/site", "docs/../img" gives "/w/site/img" and "/img", while "../other" gives nothing. This
// works on the text alone and does not resolve symbolic links. The root must be absolute, without
// "." or ".." parts and, unless it is "/", without a trailing slash, or even the root itself would
// not match.
std::optional<std::pair<std::string, std::string>> resolveServedFolder(std::string_view folder, const std::string& root)
{
    while (!folder.empty() && (folder.front() == '/' || folder.front() == '\\')) folder.remove_prefix(1);
    // Leading slashes are gone by now, so "/img" means a folder below the root and not one at the
    // top of the file system. An empty rest stands for the root.
    std::string joined = root;
    if (!folder.empty()) {
        if (joined.empty() || joined.back() != '/') joined += '/';
        joined += folder;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        // After the last slash find returns npos, which min turns into the text's length, so the
        // last part is taken as well and the loop then ends.
        const auto end = std::min(joined.find('/', start), joined.size());
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            // At the top there is nothing left to remove, so further ".." parts have no effect, as
            // in a file system. A path may leave the root and come back; only the final result is
            // judged below.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string normalized;
    for (const auto& part : parts) normalized += "/" + part;
    if (normalized.empty()) normalized = "/";
    if (normalized == root) return std::pair{normalized, std::string("/")};
    // The closing slash keeps a sibling such as "/w/site2" from passing as part of "/w/site".
    const std::string prefix = root.ends_with('/') ? root : root + "/";
    if (!normalized.starts_with(prefix)) return std::nullopt;
    // Starting one character before the prefix's end keeps its slash: the prefix "/w/site/" has 8
    // characters, so the cut at 7 yields "/img".
    return std::pair{normalized, normalized.substr(prefix.size() - 1)};
}

// The screenshot must already be base64-encoded JPEG data, as it is put into the data URL
// unchanged. Without one, the report is returned as plain text instead of a list of parts.
DesktopAgent::ToolOutput screenshotContent(const std::string& report, const std::optional<std::string>& screenshot)
{
    if (!screenshot) return DesktopAgent::ToolOutput{JSONValue(report), false, false};
    JSONValue::Array parts{
        JSONValue::object({{"type", "text"}, {"text", report}}),
        JSONValue::object({{"type", "image_url"},
                           {"image_url", JSONValue::object({{"url", "data:image/jpeg;base64," + *screenshot}})}}),
    };
    return DesktopAgent::ToolOutput{JSONValue(std::move(parts)), false, false};
}

const Result& stillLoadingResult()
{
    // Built once, on the first call, and shared by all callers, who need a copy if they want to
    // add to it.
    static const Result result{
        {"loading", JSONValue(true)},
        {"instruction", JSONValue("The page is still loading; nothing was read. Try again in a moment.")},
    };
    return result;
}

DesktopAgent::ToolList localTools(std::shared_ptr<CommandManager> manager)
{
    // Each tool gets the same manager, so a server started by one can be found and stopped by
    // another.
    return {runLocalCommandTool(manager), startLocalServerTool(manager), serveFolderTool(manager),
            checkLocalServerTool(manager), stopLocalServerTool(manager), openInBrowserTool(manager)};
}

DesktopAgent::ToolList pageTools(std::shared_ptr<CommandManager> manager)
{
    // The elements of a braced list are evaluated from left to right, so the manager may be moved
    // only in the last one.
    return {viewBrowserPageTool(manager), useBrowserPageTool(std::move(manager))};
}

} // namespace ToolsCommands::CommandTools
