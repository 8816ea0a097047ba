// The agent's tools carried out by the backend: search, weather, images, help and documents.

#include "ToolsIntegrations/ServerBridgedTools.h"

#include "ToolsIntegrations/OrderedJSON.h"
#include "ToolsIntegrations/SharedToolDefinitions.h"
#include "ToolsIntegrations/ToolSettings.h"

#include "DesktopAgent/Support/Hashing.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include <algorithm>
#include <array>

namespace ToolsIntegrations {

using DesktopAgent::AgentEvent;
using DesktopAgent::FunctionTool;
using DesktopAgent::ToolContext;
using DesktopAgent::ToolFailure;
using DesktopAgent::ToolKind;
using DesktopAgent::ToolOutput;
using DesktopAgent::ToolResult;
using DesktopCore::CancellationToken;
using DesktopCore::JSONValue;

namespace {

JSONValue stringArray(const std::vector<std::string>& texts)
{
    JSONValue::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return array;
}

// The tools sent with the kind "tool" and their name. Every name in catalogueOrder except
// "slo_search" and "generate_images" must be listed here, or tools() would add a null pointer to
// its list.
constexpr std::array<std::string_view, 7> namedTools = {"internet_search", "search_images", "get_weather", "wolfram_alpha",
                                                        "detect_ai",       "google_routes", "google_places"};
// Decides the order in which tools() offers the enabled tools.
constexpr std::array<std::string_view, 9> catalogueOrder = {"internet_search", "search_images", "slo_search",
                                                            "detect_ai",       "get_weather",   "generate_images",
                                                            "google_routes",   "google_places", "wolfram_alpha"};

// The one way from these tools to the backend. onChunk sees the events of the request, while the
// returned text comes from its final data.
std::expected<std::string, DesktopAgent::ToolError> perform(ToolContext& context, std::string_view mode, JSONValue::Object payload,
                                                            const DesktopAgent::ProviderTransport::ChunkHandler& onChunk,
                                                            const CancellationToken& token)
{
    const auto& bridge = context.bridge();
    if (!bridge) return std::unexpected(ToolFailure{std::string(ServerBridgedTools::noConnection)});
    auto data = bridge->request(mode, std::move(payload), onChunk, token);
    if (!data) return std::unexpected(std::move(data.error()));
    return ServerBridgedTools::answerText(*data);
}

// A tool whose payload is {"kind": "tool", "name"} or {"kind": source, "sources"?} with the input.
std::shared_ptr<const DesktopAgent::AgentTool> bridged(std::string_view name, ToolKind kind, std::string kindText,
                                                       bool named, std::optional<JSONValue> sources)
{
    auto definition = SharedToolDefinitions::definition(name);
    // Copied before the definition is moved into the FunctionTool; the handler needs the schema on
    // each call to normalise the arguments.
    const JSONValue schema = definition.parameters;
    return std::make_shared<const FunctionTool>(
        std::move(definition), kind,
        [name = std::string(name), schema, kindText = std::move(kindText), named, sources = std::move(sources)](
            const JSONValue& arguments, ToolContext& context, const CancellationToken& token) -> ToolResult {
            auto input = ServerBridgedTools::normalizedArguments(arguments, schema);
            if (!input) return std::unexpected(input.error());
            // For "get_weather" the payload becomes {"kind": "tool", "input": {...}, "name":
            // "get_weather"}; for "slo_search" it is {"kind": "slo", "input": {...}}.
            JSONValue::Object payload{{"kind", kindText}, {"input", std::move(*input)}};
            if (named) payload.insertOrAssign("name", name);
            if (sources) payload.insertOrAssign("sources", *sources);
            // Events of a retrieval request are ignored; only its final answer counts.
            auto text = perform(context, "retrieval", std::move(payload), [](const JSONValue&) {}, token);
            if (!text) return std::unexpected(std::move(text.error()));
            return ToolOutput::text(std::move(*text));
        });
}

// Turns an "image_result" event into a generated image for the run and ignores every other event.
void handleImageEvent(const JSONValue& event, ToolContext& context)
{
    const auto text = [&](std::string_view key) -> const std::string* {
        const auto* member = event[key];
        // An empty string counts as missing, so an image without data, type or file name is
        // dropped below.
        return member && member->stringValue() && !member->stringValue()->empty() ? member->stringValue() : nullptr;
    };
    const auto* type = event["type"];
    if (!type || type->stringValue() == nullptr || *type->stringValue() != "image_result") return;
    const auto* base64 = text("base64");
    const auto* mimeType = text("mimeType");
    const auto* fileName = text("fileName");
    if (!base64 || !mimeType || !fileName) return;
    DesktopAgent::GeneratedImage image{*base64, *mimeType, *fileName};
    // Must come before the emit, which moves the image away.
    context.rememberGeneratedImage(image);
    // The model and its label are optional extras: when either is absent or not a string, the
    // image is still emitted without it.
    const auto* model = event["beeldModelIdentifier"];
    const auto* label = event["beeldLabel"];
    context.emit(AgentEvent::image({std::move(image)},
                                   model && model->stringValue() ? std::optional(*model->stringValue()) : std::nullopt,
                                   label && label->stringValue() ? std::optional(*label->stringValue()) : std::nullopt));
}

} // namespace

// Writes all six lists, empty ones too. beeldModelIdentifier is left out here because
// generateImages puts it at the top level of the payload.
JSONValue ImageGenerationSources::jsonValue() const
{
    return JSONValue::object({{"currentBeeldUrls", stringArray(currentBeeldUrls)},
                              {"referenceImageUrls", stringArray(referenceImageUrls)},
                              {"inspirationImageUrls", stringArray(inspirationImageUrls)},
                              {"editTargetImageUrls", stringArray(editTargetImageUrls)},
                              {"previouslyGeneratedImages", stringArray(previouslyGeneratedImages)},
                              {"previouslyAttachedImages", stringArray(previouslyAttachedImages)}});
}

namespace ServerBridgedTools {

// Reduces the model's arguments to what the schema declares. With "query" required and "limit"
// defaulting to 5, {"query": "x", "limit": null, "foo": 1} becomes {"query": "x", "limit": 5}.
std::expected<JSONValue, ToolFailure> normalizedArguments(const JSONValue& arguments, const JSONValue& schema)
{
    const auto* declaredValue = schema["properties"];
    const auto* declared = declaredValue ? declaredValue->objectValue() : nullptr;
    JSONValue given = JSONValue::Object();
    // A bare string is read as the argument "input" and survives only if the schema declares that
    // name. Anything that is neither a string nor an object counts as no arguments.
    if (arguments.stringValue())
        given = JSONValue::object({{"input", *arguments.stringValue()}});
    else if (arguments.objectValue())
        given = arguments;
    JSONValue::Object kept;
    if (declared) {
        for (const auto& [name, property] : *declared) {
            // A null counts as not given, so the default can take its place; without a default the
            // argument is left out.
            if (const auto* value = given[name]; value && !value->isNull())
                kept.insertOrAssign(name, *value);
            else if (const auto* fallback = property["default"])
                kept.insertOrAssign(name, *fallback);
        }
    }
    // Checked after the defaults, so a required argument with a default never fails. Because kept
    // holds declared names only, a required name has to appear under "properties" as well.
    if (const auto* required = schema["required"]; required && required->arrayValue())
        for (const auto& name : *required->arrayValue())
            if (name.stringValue() && !kept.contains(*name.stringValue()))
                return std::unexpected(ToolFailure{"Missing required argument '" + *name.stringValue() + "'."});
    return JSONValue(std::move(kept));
}

// A string is returned as it is, without JSON quotes; any other value is serialised, and a missing
// or null text becomes an empty string.
std::string answerText(const JSONValue& data)
{
    const auto* text = data["text"];
    if (!text || text->isNull()) return {};
    if (const auto* string = text->stringValue()) return *string;
    return OrderedJSON::fromJSONValue(*text).serialized();
}

// Returns null for a name outside namedTools, including "slo_search" and "generate_images", which
// have functions of their own. A caller passing an arbitrary name must check the result.
std::shared_ptr<const DesktopAgent::AgentTool> namedTool(std::string_view name)
{
    if (std::ranges::find(namedTools, name) == namedTools.end()) return nullptr;
    return bridged(name, ToolKind::unknown, "tool", true, std::nullopt);
}

std::shared_ptr<const DesktopAgent::AgentTool> sloSearch() { return bridged("slo_search", ToolKind::unknown, "slo", false, std::nullopt); }
std::shared_ptr<const DesktopAgent::AgentTool> appHelpSearch()
{
    return bridged("app_help_search", ToolKind::readOnly, "app-help", false, std::nullopt);
}
std::shared_ptr<const DesktopAgent::AgentTool> tasks() { return bridged("tasks", ToolKind::unknown, "tasks", false, std::nullopt); }
std::shared_ptr<const DesktopAgent::AgentTool> searchDocuments(const std::vector<std::string>& fileNames)
{
    // The names are turned into JSON when the tool is made, so a later change to the caller's list
    // does not reach it. For one file the payload carries "sources": {"bestandsNamen": ["a.pdf"]}.
    return bridged("search_documents", ToolKind::readOnly, "documents", false,
                   JSONValue::object({{"bestandsNamen", stringArray(fileNames)}}));
}

// Stands apart from bridged() because its payload has "images" instead of a kind, goes out in the
// mode "image" and delivers its pictures through events while the request runs.
std::shared_ptr<const DesktopAgent::AgentTool> generateImages(ImageGenerationSources sources)
{
    auto definition = SharedToolDefinitions::definition("generate_images");
    const JSONValue schema = definition.parameters;
    return std::make_shared<const FunctionTool>(
        std::move(definition), ToolKind::unknown,
        [schema, sources = std::move(sources)](const JSONValue& arguments, ToolContext& context,
                                               const CancellationToken& token) -> ToolResult {
            // Tested ahead of the arguments, so a missing connection is reported first; in
            // bridged() an argument error comes first, since perform does this test there.
            if (!context.bridge()) return std::unexpected(ToolFailure{std::string(noConnection)});
            auto input = normalizedArguments(arguments, schema);
            if (!input) return std::unexpected(input.error());
            JSONValue::Object payload{{"input", std::move(*input)}, {"images", sources.jsonValue()}};
            if (sources.beeldModelIdentifier) payload.insertOrAssign("beeldModelIdentifier", *sources.beeldModelIdentifier);
            // The handler holds the context by reference, so it may run only while this call
            // lasts. The text returned to the model is separate from the emitted images.
            auto text = perform(context, "image", std::move(payload),
                                [&context](const JSONValue& event) { handleImageEvent(event, context); }, token);
            if (!text) return std::unexpected(std::move(text.error()));
            return ToolOutput::text(std::move(*text));
        });
}

// Builds the enabled tools in catalogue order. "app_help_search", "tasks" and "search_documents"
// are not in that catalogue and have to be added by whoever wants them.
DesktopAgent::ToolList tools(const JSONValue& toolSettings, const ImageGenerationSources& sources)
{
    DesktopAgent::ToolList result;
    for (const auto name : catalogueOrder) {
        if (!ToolSettings::isEnabled(toolSettings, name)) continue;
        if (name == "slo_search")
            result.push_back(sloSearch());
        else if (name == "generate_images")
            result.push_back(generateImages(sources));
        else
            result.push_back(namedTool(name));
    }
    return result;
}

} // namespace ServerBridgedTools

} // namespace ToolsIntegrations

// Covers the six lists that jsonValue writes and beeldModelIdentifier too, so sources that differ
// only in the model are told apart as well. A new field that takes part in equality should be
// added here; leaving it out would only cause more collisions.
std::size_t std::hash<ToolsIntegrations::ImageGenerationSources>::operator()(const ToolsIntegrations::ImageGenerationSources& sources) const noexcept
{
    return DesktopAgent::Hashing::all(sources.currentBeeldUrls, sources.referenceImageUrls, sources.inspirationImageUrls,
                                      sources.editTargetImageUrls, sources.previouslyGeneratedImages, sources.previouslyAttachedImages,
                                      sources.beeldModelIdentifier);
}
