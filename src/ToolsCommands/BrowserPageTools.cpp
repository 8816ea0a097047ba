// The agent's tools that open, look at and use pages in the desktop's browser panel.

#include "ToolsCommands/CommandTools.h"

#include "DesktopAgent/Tools/AgentHost.h"
#include "DesktopAgent/Tools/ToolArguments.h"
#include "DesktopAgent/Tools/ToolParameterSchema.h"

#include "ToolsCommands/BrowserReports.h"
#include "ToolsCommands/CommandManager.h"
#include "ToolsCommands/LocalURL.h"

#include "DesktopCore/TextMeasures.h"

#include <mutex>
#include <thread>

namespace ToolsCommands::CommandTools {

using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

// Builds three tools with which the model opens, reads and operates pages in the browser panel.
// Each asks the CommandManager whether an address belongs to a running server of the account,
// calls the host through withBrowserTimeout() and turns the JSON reply into a report or an
// instruction. Opening and operating refuse other pages; reading sends them through
// approvedRead(), where the user decides and the page comes back in a shared PageBox. A page can
// navigate during a call, so replies are checked for that before their content is reported.
constexpr std::string_view openDescription =
    "Show a page of a local server you started (the address start_local_server or serve_folder returned) in the "
    "built-in browser panel of the desktop app, next to the chat. Other addresses on this computer are refused. Use it "
    "to show the user the result of a local server. It waits for the page to load (a few seconds) and reports its "
    "title, uncaught exceptions and console errors; open it again after a fix to check.";

// The model reads this text to choose a tool. It names other tools and promises an approval rule,
// so it has to change together with those names and with the check in viewBrowserPageTool().
constexpr std::string_view viewDescription =
    "Look at the page the user has open in the built-in browser panel of the desktop app: its address, title, visible "
    "text (up to 20,000 characters), recent console errors and, with includeScreenshot, a screenshot. Use it when the "
    "user asks you to look at the page or what is wrong with it (\"kijk mee\"), e.g. after open_in_browser for a local "
    "project. Pages of a local server you started need no approval; for every other page (other sites, other programs "
    "on this computer) the user approves first. It only reads; to click, type or press keys on a local page, use "
    "use_browser_page.";

// The example has to fit stepSchema() and the handler's checks, since the model is likely to copy
// its shape: each step is an object with a single action.
constexpr std::string_view useDescription =
    "Use the page of a local server you started (start_local_server or serve_folder) in the built-in browser like a "
    "user: click buttons and links, type into fields, press keys (games, keyboard shortcuts), wait and scroll; clicks "
    "and keys are real input events, so canvas and Three.js apps react. Returns per step whether it worked, the page "
    "text after the steps, and the uncaught exceptions, console errors and failed requests that appeared during the "
    "steps. Use it after open_in_browser to test the interactions the user asked for. It acts on the page as it is (no "
    "reload). Example: {\"actions\":[{\"click\":{\"text\":\"Scramble\"}},{\"wait\":{\"ms\":500}},{\"click\":{\"text\":"
    "\"Solve\"}}]}. Only pages on this computer; other sites are refused.";

// A negative `minLength` means that the property is left out of the schema; 0 would be written.
// Without a description that member is omitted too.
JSONValue textProperty(int maxLength, std::optional<std::string> description, int minLength = -1)
{
    JSONValue::Object object{{"type", "string"}, {"maxLength", maxLength}};
    if (minLength >= 0) object.insertOrAssign("minLength", minLength);
    if (description) object.insertOrAssign("description", *description);
    return JSONValue(std::move(object));
}

// Describes one step for the model. The schema states the rule of one action per step only in
// words, and requires neither text nor selector for a click; useBrowserPageTool() enforces both
// before anything reaches the browser.
JSONValue stepSchema()
{
    using DesktopAgent::Schema::object;
    // No member is listed as required, because either text or selector is enough. The index counts
    // from 0, so 1 picks the second match.
    auto click = object({
        {"text", textProperty(500, "Visible text of a button, link or label, its aria-label or value "
                                   "(case-insensitive; exact match first, then contains).")},
        {"selector", textProperty(500, "CSS selector, e.g. \"#solve\" or \"canvas\".")},
        {"index",
         DesktopAgent::Schema::integer("Which match when several elements match (0 = the first, default).", 0, 999)},
    });
    // Written out by hand instead of through the helper because the object carries a description
    // of its own next to its properties.
    auto type = JSONValue::object({
        {"type", "object"},
        {"additionalProperties", false},
        {"required", JSONValue::array({"text"})},
        {"description", "Type into an input or textarea (found by selector or label and clicked); without either, into "
                        "the focused field."},
        {"properties",
         JSONValue::object({
             {"text", textProperty(1000, "Text to type; \"\\n\" presses Enter.")},
             {"selector", textProperty(500, std::nullopt)},
             {"label", textProperty(500, "Label, placeholder or aria-label of the field.")},
             {"clear", DesktopAgent::Schema::boolean("Replace what is in the field (default: add to it).")},
         })},
    });
    // The minimum length of 1 rules out an empty key while a single space remains valid as the
    // space bar.
    auto press = object({{"key", textProperty(40,
                                              "A key: \"Enter\", \"Escape\", \"Tab\", \"ArrowLeft\", \" \" (space), "
                                              "\"p\", or with modifiers \"Shift+U\", \"Control+Enter\".",
                                              1)}},
                        {"key"});
    // One wait is at most five seconds; a longer one takes several steps.
    auto wait = object({{"ms", JSONValue::object({{"type", "number"}, {"minimum", 0}, {"maximum", 5000}})}}, {"ms"});
    auto scroll = object({{"y", JSONValue::object({{"type", "number"},
                                                  {"minimum", -100000},
                                                  {"maximum", 100000},
                                                  {"description", "Pixels down (negative: up)."}})}},
                         {"y"});
    auto step = object({{"click", click}, {"type", type}, {"press", press}, {"wait", wait}, {"scroll", scroll}});
    // The helper is given only properties here, so the description is added afterwards to the
    // object it returned.
    step.objectValue()->insertOrAssign("description", "Exactly one of click, type, press, wait or scroll.");
    return step;
}

using PageResult = std::expected<JSONValue, DesktopAgent::ToolError>;

// Runs one host call with a time limit: the call gets a token of its own that the limit cancels.
PageResult withBrowserTimeout(const CommandManager& manager, std::chrono::seconds limit,
                              const DesktopCore::CancellationToken& token,
                              const std::function<DesktopAgent::AgentHost::PageResult(const DesktopCore::CancellationToken&)>& call)
{
    // A child token lets the time limit cancel this one call without cancelling the caller's
    // token, which may serve further calls.
    const auto callToken = token.child();
    const DesktopCore::CancellationToken finished;
    std::atomic<bool> timedOut = false;
    // The watchdog uses local variables by reference, so it has to be joined before this function
    // returns. sleepFor() gives true only when the full limit has passed; cancelling `finished`
    // ends the sleep early and leaves `timedOut` false.
    std::thread watchdog([&, clock = manager.clock()] {
        if (clock->sleepFor(limit, finished)) {
            timedOut = true;
            callToken.cancel();
        }
    });
    // The limit only cancels the token. The function returns when the call itself does, so the
    // host has to heed its token for the limit to take effect.
    auto result = call(callToken);
    finished.cancel();
    watchdog.join();
    // The order decides what is reported: a cancelled run first, then the time-out, then the
    // host's own error. Checking the error first would show a cancelled call as a browser failure.
    // A result that arrives after a cancel or the limit is dropped.
    if (token.isCancelled()) return std::unexpected(DesktopAgent::ToolError(DesktopAgent::AgentError::cancelled()));
    if (timedOut) return std::unexpected(DesktopAgent::ToolError(ToolFailure{std::string(browserTimeoutMessage)}));
    if (!result) return std::unexpected(DesktopAgent::ToolError(ToolFailure{result.error()}));
    return std::move(*result);
}

// A missing member, or one that is not a Boolean, counts as false, so an incomplete reply does not
// claim a state such as "open".
bool isTrue(const JSONValue& record, std::string_view key)
{
    const auto* value = record[key];
    return value && value->boolValue() == true;
}

// A string member with at least one character.
std::optional<std::string> present(const JSONValue& record, std::string_view key)
{
    const auto* value = record[key];
    if (!value || !value->stringValue() || value->stringValue()->empty()) return std::nullopt;
    return *value->stringValue();
}

DesktopAgent::ToolOutput reportOutput(const JSONValue& report, const std::optional<std::string>& screenshot)
{
    return screenshotContent(report.jsonString(), screenshot);
}

} // namespace

// Returns the work of an approved read: it runs later, on the command's own task. The manager is
// captured by reference and has to outlive it, while the host and the box are shared.
decltype(BuiltinTask::run) browserViewTask(const CommandManager& manager, std::shared_ptr<DesktopAgent::AgentHost> host,
                                           bool includeScreenshot, std::string origin, std::shared_ptr<PageBox> box)
{
    return [&manager, host = std::move(host), includeScreenshot, origin = std::move(origin), box = std::move(box)](
               BuiltinTaskContext& builtin,
               const DesktopCore::CancellationToken& stop) -> std::expected<int, DesktopAgent::ToolError> {
        const auto page = TRY(withBrowserTimeout(manager, std::chrono::seconds(20), stop, [&](const auto& token) {
            return host->viewBrowserPage(false, includeScreenshot, origin, token);
        }));
        {
            std::lock_guard lock(box->lock);
            // Stored before the reply is judged, so approvedRead() can still tell a busy page from
            // a changed one when the command ends as failed. If the host call itself fails, the
            // box stays empty.
            box->value = page;
        }
        const auto* address = page["url"];
        const std::string shown = address && address->stringValue() ? *address->stringValue() : std::string();
        if (isTrue(page, "changed") || isTrue(page, "busy")) {
            builtin.appendHandler("The page changed or was loading (" + shown + "); nothing was read.\n");
            // A code other than 0 makes the command end as failed, although the host call worked,
            // because nothing was read.
            return 1;
        }
        const auto title = present(page, "title");
        builtin.appendHandler("Read " + shown + (title ? " (" + *title + ")" : std::string()) + "\n");
        return 0;
    };
}

namespace {

// A page that is not one of the app's own servers: read as a built-in command that the user
// approves on its card, every time; nothing is remembered.
DesktopAgent::ToolResult approvedRead(CommandManager& manager, const std::shared_ptr<DesktopAgent::AgentHost>& host,
                                      bool includeScreenshot, const std::string& url, const std::string& origin,
                                      DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken& cancellation)
{
    using namespace DesktopAgent;
    // The page itself does not travel through the command's record, which holds only short output
    // lines. The box carries it from the task's thread to this one.
    auto box = std::make_shared<PageBox>();
    CommandRequest request;
    request.scope = context.scope();
    request.chatberichtId = context.chatberichtId();
    request.workspace = context.workspace() ? context.workspace()->root() : std::string();
    // The address stands in for the command text, so it is what the approval card can show; it is
    // cut to 2,000 characters.
    request.command = std::string(DesktopCore::prefixGraphemes(url, 2000));
    // Longer than the 20 seconds that the host call gets in browserViewTask(), so a slow page
    // normally ends with the browser's own time-out error before the command's limit is reached.
    request.timeoutSeconds = 30;

    const ChatEvents events(context);
    CommandHooks hooks;
    hooks.onEvent = events.handler();

    BuiltinTask task;
    task.kind = DesktopCommand::Builtin::browserView;
    task.run = browserViewTask(manager, host, includeScreenshot, origin, box);
    // Returns the command's record, and the box is read only afterwards. The plan leaves the
    // decision to the user whatever the address is.
    const auto state = TRY(manager.run(request, CommandRunPlan::userDecides(), context.approvals(), std::move(hooks),
                                       std::move(task), false, cancellation));
    std::optional<JSONValue> page;
    {
        // The lock is taken even though the command has ended, as the box is written on another
        // thread.
        std::lock_guard lock(box->lock);
        page = box->value;
    }
    if (state.status == CommandStatus::completed) {
        const auto navigated = [] {
            return output({{"error", JSONValue("The page navigated while it was read; nothing was read. Ask the user "
                                               "before looking again.")}});
        };
        // A completed command without a stored page has nothing to report, so it is answered like
        // a page that navigated.
        if (!page) return navigated();
        if (isTrue(*page, "busy")) return output(stillLoadingResult());
        if (isTrue(*page, "changed")) return navigated();
        const auto screenshot = includeScreenshot ? present(*page, "screenshot") : std::nullopt;
        return reportOutput(BrowserReports::viewReport(*page, screenshot.has_value()), screenshot);
    }
    // The task returns 1 for a busy or changed page, so those cases arrive here with a status
    // other than completed. They are handled first, because the general answer below says that the
    // user did not allow the read.
    if (page && isTrue(*page, "busy")) return output(stillLoadingResult());
    if (page && isTrue(*page, "changed"))
        return output({{"error", JSONValue("The page navigated after the approval; nothing was read. Ask the user before "
                                           "looking again.")}});
    return output({{"status", JSONValue(std::string(rawValue(state.status)))},
                   {"instruction", JSONValue("The user did not allow looking at this page. Do not retry unless the "
                                             "user asks.")}});
}

} // namespace

// Opens a page of one of the account's running servers, waits for the host's check and tells the
// model what to do next. A failed check is no tool error: the page may be visible all the same, so
// the report then says "not checked".
std::shared_ptr<const DesktopAgent::AgentTool> openInBrowserTool(std::shared_ptr<CommandManager> manager)
{
    using namespace DesktopAgent;
    ToolDefinition definition{"open_in_browser", std::string(openDescription),
                              Schema::object({{"url", textProperty(2000, std::nullopt, 1)}}, {"url"})};
    return std::make_shared<FunctionTool>(
        std::move(definition), ToolKind::readOnly,
        [manager](const JSONValue& arguments, ToolContext& context,
                  const DesktopCore::CancellationToken& cancellation) -> ToolResult {
            const auto url = TRY(boundedText(arguments, "url", 1, 2000));
            // The normalized form is used for every later step, so the address that was checked is
            // the one that is shown, opened and reported.
            const auto normalized = LocalURL::normalized(url);
            if (!normalized) return output({{"error", JSONValue("Only local addresses (localhost, 127.0.0.1) can be opened.")}});
            if (!manager->isServerURL(*normalized, context.scope().account))
                return output({{"error", JSONValue("Only pages of a local server started in this app (start_local_server "
                                                   "or serve_folder) that is still running can be used; other programs "
                                                   "on this computer are off limits. Start the server first.")}});
            // Sent before the host is asked, so that the panel shows the page even when no host is
            // there to check it; in that case the answer only says that the page is shown.
            context.emit(AgentEvent::browser(*normalized));
            if (!context.host())
                return output({{"opened", JSONValue(*normalized)},
                               {"instruction", JSONValue("The page is shown in the desktop browser panel next to the chat.")}});
            const auto& host = context.host();
            const auto checked = withBrowserTimeout(*manager, std::chrono::seconds(30), cancellation,
                                                    [&](const auto& token) { return host->openInBrowser(*normalized, token); });
            JSONValue report;
            if (!checked) {
                // Only a cancelled run is passed on as an error. A time-out or a host failure
                // becomes a "not checked" report.
                if (cancellation.isCancelled()) return std::unexpected(checked.error());
                report = BrowserReports::notChecked("The page could not be checked in the built-in browser.");
            } else if (isTrue(*checked, "cancelled")) {
                report = BrowserReports::notChecked("The run was stopped before the page was checked.");
            } else if (isTrue(*checked, "changed") && !isTrue(*checked, "local")) {
                report = BrowserReports::notChecked(
                    "The page went to another site than this computer while loading; it was not read.");
            } else if (const auto url = present(*checked, "url"); url && !manager->isServerURL(*url, context.scope().account)) {
                report = BrowserReports::notChecked("The page went to an address that is not a local server started in "
                                                    "this app while loading; it was not read.");
            } else {
                report = BrowserReports::loadReport(*checked);
            }
            // The members below need an object to go into, so a report of another type is replaced
            // by an empty one.
            if (!report.objectValue()) report = JSONValue(JSONValue::Object{});
            auto& object = *report.objectValue();
            object.insertOrAssign("opened", *normalized);
            std::string instruction;
            // The wording depends on the outcome: "not checked" asks the model to look first, a
            // failed page asks for a fix, and a clean load still asks it to try the controls.
            const auto* load = object.find("load");
            if (load && load->stringValue() && *load->stringValue() == "not checked") {
                instruction = "The page is shown in the desktop browser panel next to the chat. Look at it with "
                              "view_browser_page before saying it works.";
            } else {
                // Separates requests that do not affect the page from those that do. An image
                // marked as not affecting the page sets this flag, and if `failed` is not true the
                // model reads that the page loaded, with a remark about the request.
                bool otherRequests = false;
                if (const auto* pageOutput = object.find("pageOutput")) {
                    if (const auto* requests = (*pageOutput)["resourceErrors"]; requests && requests->arrayValue())
                        for (const auto& request : *requests->arrayValue())
                            if (!isTrue(request, "affectsPage")) otherRequests = true;
                }
                const auto* failed = object.find("failed");
                if (failed && failed->boolValue() == true) {
                    instruction = "The page is shown next to the chat, but it does not work yet. Fix the uncaught "
                                  "exceptions, console errors and scripts, stylesheets or documents that did not load, "
                                  "then open it again to check; do not tell the user it works before that.";
                    if (otherRequests)
                        instruction += " Failed API requests or images in resourceErrors can be intended (e.g. 401 "
                                       "before signing in): fix them only if they are not.";
                } else {
                    instruction = "The page is shown next to the chat and loaded without errors.";
                    if (otherRequests)
                        instruction += " Some API requests or images failed (resourceErrors): accept them if that is "
                                       "intended, otherwise fix them.";
                    instruction += " This does not prove that buttons or game controls work: try the interactions the "
                                   "user asked for with use_browser_page.";
                }
            }
            object.insertOrAssign("instruction", instruction);
            return DesktopAgent::ToolOutput{JSONValue(report.jsonString()), false, false};
        });
}

// Reads the open page in two steps: a first call finds out which page it is, and a second one
// reads it once the rules allow that. For a page that is not from the account's own servers,
// approvedRead() takes the place of the second call.
std::shared_ptr<const DesktopAgent::AgentTool> viewBrowserPageTool(std::shared_ptr<CommandManager> manager)
{
    using namespace DesktopAgent;
    ToolDefinition definition{
        "view_browser_page", std::string(viewDescription),
        Schema::object({{"includeScreenshot",
                         Schema::boolean("Also attach a screenshot of the visible page (default true).")}})};
    return std::make_shared<FunctionTool>(
        std::move(definition), ToolKind::readOnly,
        [manager](const JSONValue& arguments, ToolContext& context,
                  const DesktopCore::CancellationToken& cancellation) -> ToolResult {
            if (!context.host()) return std::unexpected(ToolFailure{std::string(browserUnavailableMessage)});
            const auto& host = context.host();
            // A screenshot is attached unless the model declines it; use_browser_page has the
            // opposite default.
            const bool includeScreenshot = boolArgument("includeScreenshot", arguments).value_or(true);
            // Asks without a screenshot and without an expected origin, as the page is not known
            // yet. Only its address and state are used from this reply.
            const auto info = TRY(withBrowserTimeout(*manager, std::chrono::seconds(20), cancellation, [&](const auto& token) {
                return host->viewBrowserPage(true, false, std::nullopt, token);
            }));
            const auto url = present(info, "url");
            if (!isTrue(info, "open") || !url)
                return output({{"open", JSONValue(false)},
                               {"instruction", JSONValue("No page is open in the built-in browser. Ask the user to open "
                                                         "the page in the browser panel, or show a local page with "
                                                         "open_in_browser.")}});
            const auto origin = LocalURL::origin(*url);
            // The origin binds the later read to the page that was judged here, so an address
            // without one cannot be read.
            if (!origin) return output({{"error", JSONValue("The open page has no web address.")}});
            if (isTrue(info, "loading")) return output(stillLoadingResult());
            // Being local is not enough to skip the approval: another program on this computer
            // also has a local address. It does decide whether the page may be looked at while
            // offline.
            const bool local = LocalURL::isLocal(*url);
            if (!local && (context.offline() || (context.commandPolicy() && context.commandPolicy()->offline)))
                return output({{"error", JSONValue("Offline the assistant can only look at pages on this computer "
                                                   "(localhost).")},
                               {"url", JSONValue(*origin)}});
            // Pages other than the app's own servers are read only after the user approved the read.
            if (!(local && manager->isServerURL(*url, context.scope().account)))
                return approvedRead(*manager, host, includeScreenshot, *url, *origin, context, cancellation);
            // The origin found above goes along, so that the host can answer "changed" when the
            // panel has moved to another site between the two calls. Without it, permission for
            // one page would serve for the next.
            const auto page = TRY(withBrowserTimeout(*manager, std::chrono::seconds(20), cancellation, [&](const auto& token) {
                return host->viewBrowserPage(false, includeScreenshot, *origin, token);
            }));
            if (isTrue(page, "busy")) return output(stillLoadingResult());
            if (isTrue(page, "changed"))
                return output({{"error", JSONValue("The page navigated while it was read; nothing was read. Ask the "
                                                   "user before looking again.")}});
            // An empty or missing screenshot counts as none, and the report is told whether one is
            // really attached, not whether one was asked for.
            const auto screenshot = includeScreenshot ? present(page, "screenshot") : std::nullopt;
            return reportOutput(BrowserReports::viewReport(page, screenshot.has_value()), screenshot);
        });
}

// Steps are counted from 1 for the model, so index 0 becomes step 1. A record beyond the known
// actions is listed without its action instead of reading past the list.
JSONValue stepSummary(const JSONValue& stepRecord, std::size_t index, const std::vector<std::string>& actions)
{
    JSONValue::Object summary{{"step", static_cast<std::int64_t>(index + 1)}, {"ok", isTrue(stepRecord, "ok")}};
    if (index < actions.size()) summary.insertOrAssign("action", actions[index]);
    return JSONValue(std::move(summary));
}

// Checks all steps first, then the open page, and only then lets the host run them, so a mistake
// in step 5 is reported before step 1 has clicked anything. After the run, the page it ended on is
// judged before its text is passed on.
std::shared_ptr<const DesktopAgent::AgentTool> useBrowserPageTool(std::shared_ptr<CommandManager> manager)
{
    using namespace DesktopAgent;
    ToolDefinition definition{
        "use_browser_page", std::string(useDescription),
        Schema::object(
            {
                {"actions", JSONValue::object({{"type", "array"},
                                               {"items", stepSchema()},
                                               {"minItems", 1},
                                               {"maxItems", 20},
                                               {"description", "The steps, in order. The run stops at the first step "
                                                               "that fails."}})},
                {"includeScreenshot",
                 Schema::boolean("Also attach a screenshot of the page after the steps (default false).")},
            },
            {"actions"})};
    return std::make_shared<FunctionTool>(
        std::move(definition), ToolKind::unknown,
        [manager](const JSONValue& arguments, ToolContext& context,
                  const DesktopCore::CancellationToken& cancellation) -> ToolResult {
            if (!context.host()) return std::unexpected(ToolFailure{std::string(browserUnavailableMessage)});
            const auto& host = context.host();
            const auto* actions = arguments["actions"];
            // The limits of the schema are tested again here, because the code below relies on a
            // list that is present and not empty.
            if (!actions || !actions->arrayValue() || actions->arrayValue()->empty() || actions->arrayValue()->size() > 20)
                return std::unexpected(ToolFailure{"'actions' must be a list of 1 to 20 steps."});
            const bool includeScreenshot = boolArgument("includeScreenshot", arguments).value_or(false);
            const auto& steps = *actions->arrayValue();
            // Runs parallel to `steps`: entry i names the action of step i. The reports after the
            // run use it to label the results.
            std::vector<std::string> kinds;
            for (std::size_t index = 0; index < steps.size(); ++index) {
                std::vector<std::string> found;
                for (const auto* kind : {"click", "type", "press", "wait", "scroll"}) {
                    const auto* value = steps[index].objectValue() ? steps[index][kind] : nullptr;
                    // A null member counts as absent, so {"click": {...}, "press": null} is a
                    // click. A step with both click and wait, or with neither, is refused with its
                    // number.
                    if (value && !value->isNull()) found.emplace_back(kind);
                }
                if (found.size() != 1)
                    return output({{"error", JSONValue("Step " + std::to_string(index + 1) +
                                                       " must have exactly one of click, type, press, wait or scroll.")}});
                kinds.push_back(found.front());
            }
            // Removes spaces and tabs at both ends and turns a missing or non-string value into an
            // empty string, so that a selector of only blanks counts as not given. The steps
            // themselves go to the host unchanged.
            const auto blankTrimmed = [](const JSONValue* value) {
                if (!value || !value->stringValue()) return std::string();
                std::string_view text = *value->stringValue();
                while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
                while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
                return std::string(text);
            };
            for (std::size_t index = 0; index < steps.size(); ++index) {
                if (kinds[index] != "click") continue;
                // Can be dereferenced without a test: the loop above recorded "click" only for a
                // member that exists and is not null.
                const auto& click = *steps[index]["click"];
                if (blankTrimmed(click["text"]).empty() && blankTrimmed(click["selector"]).empty())
                    return output({{"error", JSONValue("Step " + std::to_string(index + 1) +
                                                       ": click needs text or selector.")}});
            }
            // Finds out which page is open before anything acts on it; the steps are meant for the
            // page as it stands, so none is opened here.
            const auto info = TRY(withBrowserTimeout(*manager, std::chrono::seconds(20), cancellation, [&](const auto& token) {
                return host->viewBrowserPage(true, false, std::nullopt, token);
            }));
            const auto url = present(info, "url");
            if (!isTrue(info, "open") || !url)
                return output({{"error", JSONValue("No page is open in the built-in browser. Show a local page with "
                                                   "open_in_browser first.")}});
            if (!LocalURL::isLocal(*url))
                return output({{"error", JSONValue("use_browser_page only works on pages on this computer (localhost, "
                                                   "127.0.0.1). The browser panel shows another site; open the local "
                                                   "page with open_in_browser first.")}});
            const auto origin = LocalURL::origin(*url);
            // There is no approval path for acting on a page, unlike for reading one: a page
            // outside the account's servers is refused outright.
            if (!manager->isServerURL(*url, context.scope().account) || !origin)
                return output({{"error", JSONValue("Only pages of a local server started in this app (start_local_server "
                                                   "or serve_folder) that is still running can be used; other programs "
                                                   "on this computer are off limits. Start the server first.")}});
            if (isTrue(info, "loading"))
                return output({{"loading", JSONValue(true)},
                               {"instruction", JSONValue("The page is still loading; nothing was done. Try again in a "
                                                         "moment.")}});
            // Only an explicit false counts as hidden. The event then brings up the panel, and the
            // pause of 800 ms gives it time to appear before the steps run. A reply without this
            // member goes on at once.
            if (const auto* visible = info["visible"]; visible && visible->boolValue() == false) {
                context.emit(AgentEvent::browser(*url));
                if (!manager->clock()->sleepFor(std::chrono::milliseconds(800), cancellation))
                    return std::unexpected(ToolError(AgentError::cancelled()));
            }
            // The longest limit of the three tools, as it covers the whole list of steps. Fifteen
            // waits of the schema's maximum of 5000 ms would already use it up.
            const auto record = TRY(withBrowserTimeout(*manager, std::chrono::seconds(75), cancellation, [&](const auto& token) {
                return host->useBrowserPage(steps, includeScreenshot, *origin, token);
            }));
            const auto refused = present(record, "refused");
            // Comparing an empty optional with a text gives false, so a reply without a refusal
            // passes both tests.
            if (refused == "not-local")
                return output({{"error", JSONValue("use_browser_page only works on pages on this computer (localhost, "
                                                   "127.0.0.1).")}});
            if (refused == "changed")
                return output({{"error", JSONValue("The page navigated before the steps ran; nothing was done. Open the "
                                                   "local page again with open_in_browser.")}});
            // Tested after the refusals, because these have their own explanation. A stopped run
            // and a closed page both arrive as not open and differ only in "cancelled".
            if (!isTrue(record, "open"))
                return output({{"error", JSONValue(isTrue(record, "cancelled") ? "The run was stopped; nothing was done."
                                                                               : "No page is open in the built-in browser "
                                                                                 "any more.")}});
            constexpr std::string_view openAgain = "Open the local page again with open_in_browser before trying more steps.";
            // Once a step has left this computer, only the numbers, results and actions of the
            // steps are returned. The records are reduced by stepSummary(), so that nothing else
            // the host noted about them reaches the model.
            if (isTrue(record, "changed") && !isTrue(record, "local")) {
                JSONValue::Array summaries;
                if (const auto* ran = record["steps"]; ran && ran->arrayValue()) {
                    for (std::size_t index = 0; index < ran->arrayValue()->size(); ++index)
                        summaries.push_back(stepSummary((*ran->arrayValue())[index], index, kinds));
                }
                return output({{"verdict", JSONValue("A step took the page to another site than this computer; the run "
                                                     "stopped and that page was not read.")},
                               {"steps", JSONValue(std::move(summaries))},
                               {"instruction", JSONValue(openAgain)}});
            }
            // A step can also lead to another program on this computer, which still counts as
            // local. The final address is therefore compared with the account's servers before the
            // page text or a screenshot goes into the report.
            if (const auto after = present(record, "url"); after && !manager->isServerURL(*after, context.scope().account))
                return output({{"verdict", JSONValue("A step took the page to an address that is not a local server "
                                                     "started in this app; the run stopped and that page was not read.")},
                               {"instruction", JSONValue(openAgain)}});
            const auto screenshot = includeScreenshot ? present(record, "screenshot") : std::nullopt;
            return reportOutput(BrowserReports::stepsReport(record, kinds, screenshot.has_value()), screenshot);
        });
}

} // namespace ToolsCommands::CommandTools
