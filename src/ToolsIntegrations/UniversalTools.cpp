// The quiz tool and the catalogue of the tools the application carries out without the backend.

#include "ToolsIntegrations/UniversalTools.h"

#include "ToolsIntegrations/EncyclopaediaSearch.h"
#include "ToolsIntegrations/OrderedJSON.h"
#include "ToolsIntegrations/ToolSettings.h"

#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolParameterSchema.h"

namespace ToolsIntegrations::UniversalTools {

using DesktopAgent::ToolContext;
using DesktopAgent::ToolFailure;
using DesktopAgent::ToolOutput;
using DesktopAgent::ToolResult;
using DesktopCore::JSONValue;

namespace {

// Keeps the tools' descriptions and parameter schemas as JSON text, and turns them into callable
// tools for one run. The text is parsed once; for each name whose setting is on, its entry becomes
// a definition, paired with a callback that dispatches on the tool's name. The quiz callback sends
// its result out as an event and gives the model only a fixed text, while the search callbacks use
// the shared session and return what they found or their failure.
constexpr std::string_view catalogueText = R"json({
"generate_quiz": {"description": "Generate a quiz in JSON format when the user asks for questions, exercises, or a quiz",
 "parameters": {"$schema": "https://json-schema.org/draft/2020-12/schema", "type": "object", "additionalProperties": false,
  "required": ["title", "pages"], "properties": {
   "title": {"type": "string", "description": "Title of the quiz"},
   "pages": {"type": "array", "items": {"type": "object", "additionalProperties": false, "required": ["name", "title", "elements"],
    "properties": {
     "name": {"type": "string", "description": "Name of the page"},
     "title": {"type": "string", "description": "Title of the page"},
     "elements": {"type": "array", "items": {"type": "object", "additionalProperties": false, "required": ["type", "name", "title"],
      "properties": {
       "type": {"type": "string", "enum": ["text", "radiogroup", "checkbox", "dropdown", "boolean", "rating", "comment"],
        "description": "Type of the element. Use radiogroup for single choice questions, checkbox for multiple choice, dropdown for select lists, text for open text input, boolean for yes/no questions, rating for rating scales, comment for long text input."},
       "name": {"type": "string", "description": "Unique name for the element (use lowercase with underscores)"},
       "title": {"type": "string", "description": "Display title/question text for the element"},
       "isRequired": {"type": "boolean", "description": "Whether this element is required (default: false)"},
       "choices": {"type": "array", "items": {"type": "string"}, "description": "Array of choice options. REQUIRED for radiogroup, checkbox, and dropdown types. Should NOT be provided for text, boolean, rating, or comment types."}
      }}}}}}}}},
"wikipedia_search": {"description": "Search Wikipedia for current information about a topic",
 "parameters": {"$schema": "https://json-schema.org/draft/2020-12/schema", "type": "object", "additionalProperties": false,
  "required": ["query", "language"], "properties": {
   "query": {"type": "string", "description": "The Wikipedia search query"},
   "language": {"type": "string", "description": "Two-letter language code for Wikipedia (e.g. \"nl\" for Dutch, \"en\" for English, \"de\" for German, \"fr\" for French). Defaults to \"nl\" if not provided."}}}},
"wikiwijs_search": {"description": "Search Wikiwijs/Edurep for educational materials. Defaults to searching high-quality \"star\" collections. If results are found in star collections, use them to answer and mention the source \"VO-Content Stercollecties\". Do not search again if results are found. If no results are found, retry with starCollections=false to search the full database.",
 "parameters": {"$schema": "https://json-schema.org/draft/2020-12/schema", "type": "object", "additionalProperties": false,
  "required": ["query"], "properties": {
   "query": {"type": "string", "description": "The search query for finding educational materials on Wikiwijs/Edurep"},
   "pageSize": {"type": "number", "description": "Number of results to return (max 100, default 10)"},
   "educationalLevel": {"type": "string", "description": "Filter by educational level (e.g., \"PO\" for primary education, \"VO\" for secondary education, \"MBO\", \"HBO\")"},
   "subject": {"type": "string", "description": "Filter by subject/discipline (e.g., \"Aardrijkskunde\", \"Natuurkunde\", \"Wiskunde\", \"Nederlands\", \"Engels\"). This refines search results to specific school subjects."},
   "starCollections": {"type": "boolean", "description": "Whether to search only in high-quality \"star\" collections (VO-content arrangements). Defaults to true. Set to false if no results are found in star collections."}}}}
})json";

// Starts with an empty description and an open object schema, then overwrites each from the
// catalogue, so a name or member that is absent there leaves the default in place instead of a
// null dereference.
DesktopAgent::ToolDefinition definitionOf(std::string_view name)
{
    DesktopAgent::ToolDefinition definition{std::string(name), {}, DesktopAgent::Schema::openObject()};
    if (const auto* entry = catalogue()[name]) {
        if (const auto* description = (*entry)["description"]; description && description->stringValue())
            definition.description = *description->stringValue();
        if (const auto* parameters = (*entry)["parameters"]) definition.parameters = *parameters;
    }
    return definition;
}

} // namespace

// The local static is initialised once, even when several threads make the first call together, so
// the reference may be kept and read without a lock while the program runs.
const JSONValue& catalogue()
{
    static const JSONValue parsed = [] {
        auto value = JSONValue::parse(catalogueText);
        // Text that does not parse to an object gives an empty object, so a lookup by name simply
        // finds nothing and definitionOf keeps its defaults.
        return value && value->objectValue() ? std::move(*value) : JSONValue(JSONValue::Object());
    }();
    return parsed;
}

// Checks just the outer shape: a text title and a list of pages. An empty list passes, and the
// members inside the pages go on as the model wrote them, without a check against the catalogue's
// schema.
ToolResult generateQuiz(const JSONValue& arguments, ToolContext& context)
{
    const auto* title = arguments["title"];
    const auto* pages = arguments["pages"];
    if (!title || !title->stringValue() || !pages || !pages->arrayValue())
        return std::unexpected(ToolFailure{"title en pages zijn verplicht."});
    // The pages as the order-keeping value: members of every object sorted by name.
    const auto quiz = OrderedJSON::object({{"title", *title->stringValue()}, {"pages", OrderedJSON::fromJSONValue(*pages)}});
    // The quiz itself leaves through this event. The answer to the model holds none of its JSON,
    // so the event is the one way by which the questions reach the application.
    context.emit(DesktopAgent::AgentEvent::quiz(quiz.serialized()));
    return ToolOutput::text(std::string(quizAnswer));
}

// Tools come out in the order of the names in the loop, whatever the order of the settings. Every
// callback holds a share of the session, which therefore lives as long as the last tool. The
// searches dereference it unchecked, so it must not be null once a search can be called; the quiz
// does not touch it.
DesktopAgent::ToolList tools(const JSONValue& toolSettings, std::shared_ptr<const WebSearchSession> session)
{
    DesktopAgent::ToolList result;
    for (const std::string_view name : {"generate_quiz", "wikipedia_search", "wikiwijs_search"}) {
        // A tool has to be named in the settings to be offered: with generate_quiz "enabled",
        // wikipedia_search "hidden" and no entry for wikiwijs_search, the result holds the quiz
        // alone.
        if (!ToolSettings::isEnabled(toolSettings, name)) continue;
        const bool quiz = name == "generate_quiz";
        result.push_back(std::make_shared<const DesktopAgent::FunctionTool>(
            definitionOf(name), quiz ? DesktopAgent::ToolKind::unknown : DesktopAgent::ToolKind::readOnly,
            [name = std::string(name), session](const JSONValue& arguments, ToolContext& context,
                                                const DesktopCore::CancellationToken& token) -> ToolResult {
                if (name == "generate_quiz") return generateQuiz(arguments, context);
                // Whatever is not the quiz or wikipedia_search is taken for wikiwijs_search, so a
                // further name in the loop's list needs a branch of its own here.
                auto answer = name == "wikipedia_search" ? EncyclopaediaSearch::wikipediaSearch(arguments, *session, token)
                                                         : EncyclopaediaSearch::wikiwijsSearch(arguments, *session, token);
                // A search's own error becomes the tool's failure unchanged.
                if (!answer) return std::unexpected(std::move(answer.error()));
                return ToolOutput::text(std::move(*answer));
            }));
    }
    return result;
}

} // namespace ToolsIntegrations::UniversalTools
