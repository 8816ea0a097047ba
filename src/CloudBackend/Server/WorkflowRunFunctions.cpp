#include "CloudBackend/Server/WorkflowRunFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/WorkflowConditions.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// A run that loops past this many steps in one turn is stopped rather than left spinning.
constexpr int stepLimit = 100;

const std::string* text(const AnyValue& map, std::string_view key)
{
    const AnyValue* value = map[key];
    return value ? value->stringValue() : nullptr;
}

std::string textOr(const AnyValue& map, std::string_view key, std::string fallback = {})
{
    const auto* found = text(map, key);
    return found ? *found : fallback;
}

std::expected<std::string, BackendError> idField(const AnyValue& payload, std::string_view key)
{
    const auto* value = text(payload, key);
    if (!value || !isValidPathSegmentID(*value))
        return std::unexpected(functionsError(StatusCode::invalidArgument, std::string(key) + " ontbreekt of is ongeldig."));
    return *value;
}

std::string createdBy(const DocumentSnapshot& snapshot)
{
    const AnyValue* meta = snapshot.get("_fl_meta_");
    return meta ? textOr(*meta, "createdBy") : std::string();
}

std::optional<std::int64_t> versionOf(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (auto number = value->numberValue()) return static_cast<std::int64_t>(*number);
    if (const auto* digits = value->stringValue()) {
        try {
            return std::stoll(*digits);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

struct Graph {
    AnyValue nodes;
    AnyValue edges;

    const AnyValue* node(std::string_view id) const
    {
        if (const auto* list = nodes.arrayValue())
            for (const auto& node : *list)
                if (const auto* found = text(node, "id"); found && *found == id) return &node;
        return nullptr;
    }
    const AnyValue* start() const
    {
        if (const auto* list = nodes.arrayValue())
            for (const auto& node : *list)
                if (textOr(node, "type") == "start") return &node;
        return nullptr;
    }
    std::optional<std::string> next(std::string_view from, std::string_view handle) const
    {
        if (const auto* list = edges.arrayValue())
            for (const auto& edge : *list)
                if (textOr(edge, "source") == from && textOr(edge, "sourceHandle", "default") == handle)
                    if (const auto* target = text(edge, "target")) return *target;
        return std::nullopt;
    }
};

// The graph of the version asked for: its entry in "workflowVersions", else the record itself.
std::optional<Graph> graphOf(const DocumentSnapshot& record, std::optional<std::int64_t> version)
{
    if (!version) version = versionOf(record.get("activeVersion"));
    if (const AnyValue* versions = record.get("workflowVersions"); versions && versions->arrayValue() && version)
        for (const auto& entry : *versions->arrayValue())
            if (versionOf(entry["version"]) == version && entry["nodes"]) return Graph{*entry["nodes"], entry["edges"] ? *entry["edges"] : AnyValue()};
    const AnyValue* nodes = record.get("nodes");
    if (!nodes || !nodes->arrayValue()) return std::nullopt;
    const AnyValue* edges = record.get("edges");
    return Graph{*nodes, edges ? *edges : AnyValue()};
}

class Run {
public:
    Run(LocalBackend& backend, std::shared_ptr<Firestore> tenant, const CallContext& context)
        : backend_(backend), tenant_(std::move(tenant)), context_(context)
    {
    }

    std::expected<AnyValue, BackendError> operator()(const AnyValue& payload)
    {
        auto workflowId = idField(payload, "workflowId");
        if (!workflowId) return std::unexpected(workflowId.error());
        auto chatId = idField(payload, "chatId");
        if (!chatId) return std::unexpected(chatId.error());
        auto messageId = idField(payload, "chatberichtId");
        if (!messageId) return std::unexpected(messageId.error());
        messagePath_ = "chatberichten/" + *messageId;
        statePath_ = "workflowRuns/" + *chatId;

        auto chat = tenant_->document("chats/" + *chatId).get();
        if (!chat) return std::unexpected(chat.error());
        auto message = tenant_->document(messagePath_).get();
        if (!message) return std::unexpected(message.error());
        // Someone else's chat or message is answered as if it did not exist.
        if (!chat->exists() || !message->exists() || createdBy(*chat) != *context_.uid || createdBy(*message) != *context_.uid)
            return std::unexpected(functionsError(StatusCode::notFound, "Chat niet gevonden."));

        auto record = backend_.firestore()->document("workflows/" + *workflowId).get();
        if (!record) return std::unexpected(record.error());
        if (!record->exists()) return fail("Deze workflow bestaat niet (meer).");
        const auto graph = graphOf(*record, versionOf(payload["workflowVersion"]));
        if (!graph) return fail("Deze workflow heeft geen stappen.");
        systemPrompt_ = record->get("systeemPrompt") && record->get("systeemPrompt")->stringValue()
                            ? *record->get("systeemPrompt")->stringValue()
                            : std::string();
        model_ = textOr(payload, "modelIdentifier");
        if (model_.empty() && record->get("model") && record->get("model")->stringValue()) model_ = *record->get("model")->stringValue();
        prompt_ = textOr(payload, "prompt");
        files_ = payload["bestandsNamen"] && payload["bestandsNamen"]->arrayValue() ? *payload["bestandsNamen"] : AnyValue(AnyValue::Array{});

        auto stored = tenant_->document(statePath_).get();
        if (!stored) return std::unexpected(stored.error());
        const AnyValue* resume = payload["resume"];
        std::optional<std::string> at;
        if (stored->exists() && textOr(AnyValue(stored->data()), "status") == "waiting_for_approval" &&
            textOr(AnyValue(stored->data()), "workflowId") == *workflowId && resume && resume->mapValue()) {
            const AnyValue data(stored->data());
            if (const AnyValue* kept = data["state"]; kept && kept->mapValue()) state_ = *kept->mapValue();
            const auto waiting = textOr(data, "nodeId");
            const auto choice = textOr(*resume, "choice");
            state_.insert_or_assign("approval", AnyValue(Map{{"choice", choice}, {"text", textOr(*resume, "text")}}));
            lastOutput_ = textOr(data, "lastOutput");
            // A free answer travels as a refusal with the user's words.
            at = graph->next(waiting, choice == "yes" || choice == "continue" ? "yes" : "no");
            if (!at) return fail(fmt::format("De goedkeuringsstap heeft geen route voor \"{}\".", choice));
        } else {
            const AnyValue* start = graph->start();
            if (!start) return fail("Deze workflow heeft geen startstap.");
            at = textOr(*start, "id");
        }
        base_ = {{"workflowId", *workflowId}, {"chatId", *chatId}, {"ownerUid", *context_.uid}};
        if (auto version = versionOf(payload["workflowVersion"])) base_.emplace("workflowVersion", *version);
        return walk(*graph, *at);
    }

private:
    AnyValue input() const
    {
        return AnyValue(Map{{"prompt", prompt_}, {"text", lastOutput_}, {"files", files_}});
    }

    std::expected<AnyValue, BackendError> walk(const Graph& graph, std::string at)
    {
        for (int count = 0; count < stepLimit; ++count) {
            const AnyValue* node = graph.node(at);
            if (!node) return fail(fmt::format("De route wijst naar een stap die niet bestaat ({}).", at));
            const auto type = textOr(*node, "type");
            const auto label = textOr(*node, "label", type);
            const AnyValue config = (*node)["config"] && (*node)["config"]->mapValue() ? *(*node)["config"] : AnyValue(Map{});
            Map step{{"nodeId", at}, {"stepLabel", label}, {"stepType", type}};
            std::string handle = "default";
            if (type == "start") {
                steps_.push_back(AnyValue(step));
            } else if (type == "llm" || type == "evaluate" || type == "subagent") {
                auto answer = modelTurn(textOr(config, "systemPrompt"));
                if (!answer) {
                    steps_.push_back(AnyValue(step));
                    return fail(fmt::format("Stap \"{}\": {}", label, answer.error().message));
                }
                lastOutput_ = *answer;
                answer_ = *answer;
                state_.insert_or_assign(at, AnyValue(*answer));
                step.emplace("message", *answer);
                steps_.push_back(AnyValue(step));
            } else if (type == "condition") {
                steps_.push_back(AnyValue(step));
                handle = "else";
                const AnyValue* branches = config["branches"];
                const auto state = AnyValue(state_);
                if (branches && branches->arrayValue())
                    for (std::size_t n = 0; n < branches->arrayValue()->size(); ++n) {
                        const auto condition = textOr((*branches->arrayValue())[n], "condition");
                        if (condition.empty()) continue;
                        auto holds = evaluateCondition(condition, input(), state);
                        if (!holds) return fail(fmt::format("Voorwaarde \"{}\" van stap \"{}\": {}", condition, label, holds.error()));
                        if (*holds) {
                            handle = "branch-" + std::to_string(n);
                            break;
                        }
                    }
            } else if (type == "approval") {
                step.emplace("isHitl", true);
                step.emplace("interruptKind", "approval");
                step.emplace("approvalQuestion", textOr(config, "question", label));
                if (!lastOutput_.empty()) step.emplace("approvalContext", lastOutput_);
                // Empty captions: the application words "yes" and "no" in the user's language.
                step.emplace("choices", AnyValue::array({AnyValue::map({{"value", "yes"}, {"label", ""}}),
                                                         AnyValue::map({{"value", "no"}, {"label", ""}})}));
                steps_.push_back(AnyValue(step));
                Map waiting = base_;
                waiting.insert_or_assign("status", "waiting_for_approval");
                waiting.insert_or_assign("nodeId", at);
                waiting.insert_or_assign("state", AnyValue(state_));
                waiting.insert_or_assign("lastOutput", lastOutput_);
                if (auto saved = tenant_->document(statePath_).set(waiting); !saved) return std::unexpected(saved.error());
                return finish(true, "waiting_for_approval");
            } else if (type == "end") {
                steps_.push_back(AnyValue(step));
                if (const auto closing = textOr(config, "eindBericht"); !closing.empty())
                    answer_ = answer_.empty() ? closing : answer_ + "\n\n" + closing;
                Map done = base_;
                done.insert_or_assign("status", "completed");
                if (auto saved = tenant_->document(statePath_).set(done); !saved) return std::unexpected(saved.error());
                return finish(false, "completed");
            } else {
                steps_.push_back(AnyValue(step));
                return fail(fmt::format("Stap \"{}\" heeft een staptype dat hier niet kan draaien: \"{}\".", label, type));
            }
            auto next = graph.next(at, handle);
            if (!next) return fail(fmt::format("Stap \"{}\" heeft geen vervolg.", label));
            at = std::move(*next);
        }
        return fail(fmt::format("De workflow is gestopt na {} stappen zonder einde.", stepLimit));
    }

    std::expected<std::string, BackendError> modelTurn(const std::string& stepPrompt)
    {
        std::string system = systemPrompt_;
        if (!stepPrompt.empty()) system = system.empty() ? stepPrompt : system + "\n\n" + stepPrompt;
        std::string prompt = prompt_;
        if (!lastOutput_.empty()) prompt += "\n\nVorige stap:\n" + lastOutput_;
        if (const auto* approval = state_.contains("approval") ? state_.at("approval").mapValue() : nullptr)
            if (const auto said = textOr(AnyValue(*approval), "text"); !said.empty()) prompt += "\n\nReactie van de gebruiker:\n" + said;
        const auto turn = AnyValue::map({{"prompt", prompt}, {"systeemPrompt", system}, {"modelIdentifier", model_}});
        auto reply = backend_.functionRegistry().invoke("generateAIResponse", turn, context_, std::chrono::seconds(900), {},
                                                        context_.cancellation);
        if (!reply) return std::unexpected(reply.error());
        const AnyValue* data = (*reply)["data"];
        const std::string* response = data ? text(*data, "response") : nullptr;
        if (!response) return std::unexpected(functionsError(StatusCode::internal, "het model gaf geen antwoord."));
        return *response;
    }

    std::expected<AnyValue, BackendError> finish(bool awaiting, std::string_view status)
    {
        DocumentData fields{{"workflowSteps", AnyValue(steps_)},
                            {"response", answer_},
                            {"awaitingApproval", awaiting},
                            {"status", "afgerond"}};
        if (auto written = tenant_->document(messagePath_).set(fields, true); !written) return std::unexpected(written.error());
        return AnyValue::map({{"success", true}, {"status", std::string(status)}});
    }

    std::expected<AnyValue, BackendError> fail(std::string reason)
    {
        (void)tenant_->document(messagePath_).set(
            {{"workflowSteps", AnyValue(steps_)}, {"response", reason}, {"awaitingApproval", false}, {"status", "fout"}}, true);
        if (!base_.empty()) {
            Map failed = base_;
            failed.insert_or_assign("status", "failed");
            failed.insert_or_assign("error", reason);
            (void)tenant_->document(statePath_).set(failed);
        }
        return std::unexpected(functionsError(StatusCode::failedPrecondition, std::move(reason)));
    }

    LocalBackend& backend_;
    std::shared_ptr<Firestore> tenant_;
    const CallContext& context_;
    std::string messagePath_, statePath_;
    std::string systemPrompt_, model_, prompt_, lastOutput_, answer_;
    AnyValue files_;
    Map state_, base_;
    AnyValue::Array steps_;
};

} // namespace

void registerWorkflowRunFunctions(LocalBackend& backend)
{
    auto& registry = backend.functionRegistry();
    registry.registerFunction(
        "executeWorkflow",
        [&backend](const AnyValue& payload, const CallContext& context,
                   const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            auto tenant = idField(payload, "locale");
            if (!tenant) return std::unexpected(tenant.error());
            auto database = backend.firestore(*tenant == "default" ? std::string(defaultDatabaseName) : *tenant);
            return Run(backend, std::move(database), context)(payload);
        });
    registry.registerFunction(
        "deleteWorkflowState",
        [&backend](const AnyValue& payload, const CallContext& context,
                   const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const auto* chatId = text(payload, "chatId");
            const auto* tenant = text(payload, "locale");
            if (chatId && tenant && isValidPathSegmentID(*chatId) && isValidPathSegmentID(*tenant)) {
                auto database = backend.firestore(*tenant == "default" ? std::string(defaultDatabaseName) : *tenant);
                auto state = database->document("workflowRuns/" + *chatId).get();
                if (state && state->exists() && textOr(AnyValue(state->data()), "ownerUid") == *context.uid)
                    (void)database->document("workflowRuns/" + *chatId).remove();
            }
            return AnyValue::map({{"success", true}});
        });
}

} // namespace CloudBackend
