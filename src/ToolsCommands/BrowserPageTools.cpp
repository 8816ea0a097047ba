#include "ToolsCommands/CommandTools.h"

#include "DesktopAgent/Tools/ToolParameterSchema.h"

#include "ToolsCommands/CommandManager.h"
#include "ToolsCommands/LocalURL.h"

namespace ToolsCommands::CommandTools {

using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

constexpr std::string_view openDescription =
    "Show a page of a local server you started (the address start_local_server or serve_folder returned) in the "
    "built-in browser panel of the desktop app, next to the chat. Other addresses on this computer are refused. Use it "
    "to show the user the result of a local server. It waits for the page to load (a few seconds) and reports its "
    "title, uncaught exceptions and console errors; open it again after a fix to check.";

constexpr std::string_view viewDescription =
    "Look at the page the user has open in the built-in browser panel of the desktop app: its address, title, visible "
    "text (up to 20,000 characters), recent console errors and, with includeScreenshot, a screenshot. Use it when the "
    "user asks you to look at the page or what is wrong with it (\"kijk mee\"), e.g. after open_in_browser for a local "
    "project. Pages of a local server you started need no approval; for every other page (other sites, other programs "
    "on this computer) the user approves first. It only reads; to click, type or press keys on a local page, use "
    "use_browser_page.";

constexpr std::string_view useDescription =
    "Use the page of a local server you started (start_local_server or serve_folder) in the built-in browser like a "
    "user: click buttons and links, type into fields, press keys (games, keyboard shortcuts), wait and scroll; clicks "
    "and keys are real input events, so canvas and Three.js apps react. Returns per step whether it worked, the page "
    "text after the steps, and the uncaught exceptions, console errors and failed requests that appeared during the "
    "steps. Use it after open_in_browser to test the interactions the user asked for. It acts on the page as it is (no "
    "reload). Example: {\"actions\":[{\"click\":{\"text\":\"Scramble\"}},{\"wait\":{\"ms\":500}},{\"click\":{\"text\":"
    "\"Solve\"}}]}. Only pages on this computer; other sites are refused.";

JSONValue textProperty(int maxLength, std::optional<std::string> description, int minLength = -1)
{
    JSONValue::Object object{{"type", "string"}, {"maxLength", maxLength}};
    if (minLength >= 0) object.insertOrAssign("minLength", minLength);
    if (description) object.insertOrAssign("description", *description);
    return JSONValue(std::move(object));
}

JSONValue stepSchema()
{
    using DesktopAgent::Schema::object;
    auto click = object({
        {"text", textProperty(500, "Visible text of a button, link or label, its aria-label or value "
                                   "(case-insensitive; exact match first, then contains).")},
        {"selector", textProperty(500, "CSS selector, e.g. \"#solve\" or \"canvas\".")},
        {"index", JSONValue::object({{"type", "integer"},
                                     {"minimum", 0},
                                     {"maximum", 999},
                                     {"description", "Which match when several elements match (0 = the first, default)."}})},
    });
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
    auto press = object({{"key", textProperty(40,
                                              "A key: \"Enter\", \"Escape\", \"Tab\", \"ArrowLeft\", \" \" (space), "
                                              "\"p\", or with modifiers \"Shift+U\", \"Control+Enter\".",
                                              1)}},
                        {"key"});
    auto wait = object({{"ms", JSONValue::object({{"type", "number"}, {"minimum", 0}, {"maximum", 5000}})}}, {"ms"});
    auto scroll = object({{"y", JSONValue::object({{"type", "number"},
                                                  {"minimum", -100000},
                                                  {"maximum", 100000},
                                                  {"description", "Pixels down (negative: up)."}})}},
                         {"y"});
    auto step = object({{"click", click}, {"type", type}, {"press", press}, {"wait", wait}, {"scroll", scroll}});
    step.objectValue()->insertOrAssign("description", "Exactly one of click, type, press, wait or scroll.");
    return step;
}

} // namespace

std::shared_ptr<const DesktopAgent::AgentTool> openInBrowserTool(std::shared_ptr<CommandManager> manager)
{
    using namespace DesktopAgent;
    ToolDefinition definition{"open_in_browser", std::string(openDescription),
                              Schema::object({{"url", textProperty(2000, std::nullopt, 1)}}, {"url"})};
    return std::make_shared<FunctionTool>(
        std::move(definition), ToolKind::readOnly,
        [manager](const JSONValue& arguments, ToolContext& context, const DesktopCore::CancellationToken&) -> ToolResult {
            const auto url = TRY(boundedText(arguments, "url", 1, 2000));
            const auto normalized = LocalURL::normalized(url);
            if (!normalized) return output({{"error", JSONValue("Only local addresses (localhost, 127.0.0.1) can be opened.")}});
            if (!manager->isServerURL(*normalized, context.scope().account))
                return output({{"error", JSONValue("Only pages of a local server started in this app (start_local_server "
                                                   "or serve_folder) that is still running can be used; other programs "
                                                   "on this computer are off limits. Start the server first.")}});
            context.emit(AgentEvent::browser(*normalized));
            // The page check needs the browser panel; until the application lends one, the page is
            // only shown.
            return output({{"opened", JSONValue(*normalized)},
                           {"instruction", JSONValue("The page is shown in the desktop browser panel next to the chat.")}});
        });
}

std::shared_ptr<const DesktopAgent::AgentTool> viewBrowserPageTool(std::shared_ptr<CommandManager>)
{
    using namespace DesktopAgent;
    ToolDefinition definition{
        "view_browser_page", std::string(viewDescription),
        Schema::object({{"includeScreenshot",
                         Schema::boolean("Also attach a screenshot of the visible page (default true).")}})};
    return std::make_shared<FunctionTool>(
        std::move(definition), ToolKind::readOnly,
        [](const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult {
            return std::unexpected(ToolFailure{std::string(browserUnavailableMessage)});
        });
}

std::shared_ptr<const DesktopAgent::AgentTool> useBrowserPageTool(std::shared_ptr<CommandManager>)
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
        [](const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult {
            return std::unexpected(ToolFailure{std::string(browserUnavailableMessage)});
        });
}

} // namespace ToolsCommands::CommandTools
