#include "CloudBackend/Server/IntegrationFunctions.h"

#include "CloudBackend/Firestore.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

constexpr std::array<std::string_view, 7> namedTools = {"internet_search", "search_images", "get_weather", "wolfram_alpha",
                                                        "detect_ai",       "google_routes", "google_places"};
constexpr std::array<std::string_view, 4> sourceKinds = {"slo", "app-help", "tasks", "documents"};

BackendError notAvailable(std::string_view what)
{
    return functionsError(StatusCode::failedPrecondition,
                          fmt::format("{} is niet beschikbaar op deze lokale backend: daarvoor is een externe dienst nodig.", what));
}

const std::string* text(const AnyValue& value, std::string_view key)
{
    const AnyValue* member = value[key];
    return member ? member->stringValue() : nullptr;
}

} // namespace

bool isIntegrationRelayMode(std::string_view mode) { return mode == "retrieval" || mode == "image" || mode == "provider-files"; }

std::expected<AnyValue, BackendError> integrationRelay(std::string_view mode, const AnyValue& body)
{
    if (mode == "retrieval") {
        const auto* kind = text(body, "kind");
        const AnyValue* input = body["input"];
        if (!kind || !input || !input->mapValue())
            return std::unexpected(functionsError(StatusCode::invalidArgument, "kind en input zijn verplicht."));
        if (*kind == "tool") {
            const auto* name = text(body, "name");
            if (!name || std::ranges::find(namedTools, *name) == namedTools.end())
                return std::unexpected(functionsError(StatusCode::invalidArgument, "Onbekende tool."));
            return std::unexpected(notAvailable(fmt::format("De tool \"{}\"", *name)));
        }
        if (std::ranges::find(sourceKinds, *kind) == sourceKinds.end())
            return std::unexpected(functionsError(StatusCode::invalidArgument, "Onbekende bron."));
        return std::unexpected(notAvailable(fmt::format("De bron \"{}\"", *kind)));
    }
    if (mode == "image") {
        const AnyValue* input = body["input"];
        if (!input || !input->mapValue() || !body["images"])
            return std::unexpected(functionsError(StatusCode::invalidArgument, "input en images zijn verplicht."));
        return std::unexpected(notAvailable("Afbeeldingen maken"));
    }
    const auto* action = text(body, "action");
    if (action && *action == "delete") return AnyValue::map({{"success", true}, {"data", AnyValue::Map{}}});
    if (action && *action == "upload") return std::unexpected(notAvailable("Bestanden naar de modelaanbieder sturen"));
    return std::unexpected(functionsError(StatusCode::invalidArgument, "Onbekende actie."));
}

void registerIntegrationFunctions(LocalBackend& backend)
{
    auto& registry = backend.functionRegistry();
    auto db = backend.firestore();
    registry.registerFunction(
        "getConnectorOAuthRuntimeTokens",
        [db](const AnyValue& payload, const CallContext& context,
             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const AnyValue* providers = payload["providers"];
            if (!providers || !providers->arrayValue())
                return std::unexpected(functionsError(StatusCode::invalidArgument, "providers ontbreekt."));
            auto reference = db->collection("connectorOAuthTokens").document(*context.uid);
            auto snapshot = reference.get();
            if (!snapshot) return std::unexpected(snapshot.error());
            const AnyValue* stored = snapshot->exists() ? snapshot->get("accessTokens") : nullptr;
            AnyValue::Map tokens;
            for (const auto& provider : *providers->arrayValue()) {
                if (!provider.stringValue() || !stored) continue;
                if (const AnyValue* token = (*stored)[*provider.stringValue()]; token && token->stringValue())
                    tokens.emplace(*provider.stringValue(), *token->stringValue());
            }
            return AnyValue::map({{"accessTokens", AnyValue(std::move(tokens))}});
        });
    registry.registerFunction(
        "executeMicrosoftDesktopTool",
        [](const AnyValue& payload, const CallContext& context,
           const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            if (const auto* tool = text(payload, "toolName")) return std::unexpected(notAvailable(fmt::format("De tool \"{}\"", *tool)));
            return AnyValue::map({{"connectors", AnyValue::Array{}},
                                  {"config", AnyValue::map({{"microsoftWriteActions", AnyValue::Map{}}})}});
        });
}

} // namespace CloudBackend
