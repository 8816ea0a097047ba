// The local server's workflow runner: following a workflow's steps through chat turns, approvals and state.

#include "CloudBackend/Server/WorkflowRunFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/WorkflowConditions.h"
#include "DesktopCore/JSONValue.h"

#include <fmt/format.h>

#include <chrono>
#include <random>
#include <optional>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// A run that loops past this many steps in one turn is stopped rather than left spinning.
constexpr int stepLimit = 100;

// Runs workflows as graphs of steps: it asks the model, tests conditions, waits for approvals and
// stores the outcome. Two of the registered handlers pass a call to describe(), start(), recover()
// or resume(), one uses Run directly and one removes a stored run. Run loads the record and picks
// the step to begin or continue at; walk() then follows the edges until an end, an approval or a
// failure. Between turns a run lives in "workflowRuns/" plus the chat id, and an answer can
// continue it only while that document says "waiting_for_approval".
const std::string* text(const AnyValue& map, std::string_view key)
{
    const AnyValue* value = map[key];
    return value ? value->stringValue() : nullptr;
}

// The fallback covers a missing field and one that is no text. An empty text that is present is
// returned as it is, so callers that need content test for empty themselves.
std::string textOr(const AnyValue& map, std::string_view key, std::string fallback = {})
{
    const auto* found = text(map, key);
    return found ? *found : fallback;
}

// The ids become parts of document paths, so they are checked here before a path is built. The
// error names the field, as in "chatId ontbreekt of is ongeldig."
std::expected<std::string, BackendError> idField(const AnyValue& payload, std::string_view key)
{
    const auto* value = text(payload, key);
    if (!value || !isValidPathSegmentID(*value))
        return std::unexpected(functionsError(StatusCode::invalidArgument, std::string(key) + " ontbreekt of is ongeldig."));
    return *value;
}

// Gives an empty text when the record has no such mark; callers compare the result with the
// signed-in uid.
std::string createdBy(const DocumentSnapshot& snapshot)
{
    const AnyValue* meta = snapshot.get("_fl_meta_");
    return meta ? textOr(*meta, "createdBy") : std::string();
}

// Versions may be stored as a number or as digits in a text: 3, 3.0 and "3" all give 3. A text
// that holds no number, or one too large, gives no version instead of an exception.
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

// The marks the application's readers filter records by.
AnyValue recordMeta(const std::string& uid, const std::string& tenant, std::string_view schema,
                    std::chrono::system_clock::time_point moment)
{
    const AnyValue when(DesktopCore::Timestamp::fromTimePoint(moment));
    return AnyValue::map({{"createdBy", uid}, {"createdDate", when}, {"lastModifiedDate", when}, {"env", "production"},
                          {"status", "publish"}, {"locale", tenant}, {"schema", std::string(schema)}});
}

// Holds its own copies of both lists. node() and start() return pointers into them, so the graph
// must outlive what they return.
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
    // Finds the edge that leaves a step by the given exit; an edge without "sourceHandle" counts
    // as "default". The second branch of a condition, for example, leaves by "branch-1" and a
    // refused approval by "no". An edge without a target is passed over, and no match gives
    // nullopt, which ends a run as a failure.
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
    // Without a version in the call the record's active one is used. If that one is not in the
    // list either, the nodes of the record itself serve below.
    if (!version) version = versionOf(record.get("activeVersion"));
    if (const AnyValue* versions = record.get("workflowVersions"); versions && versions->arrayValue() && version)
        for (const auto& entry : *versions->arrayValue())
            if (versionOf(entry["version"]) == version && entry["nodes"]) return Graph{*entry["nodes"], entry["edges"] ? *entry["edges"] : AnyValue()};
    const AnyValue* nodes = record.get("nodes");
    // A record without a list of nodes has no graph; both kinds of run report that as a workflow
    // without steps.
    if (!nodes || !nodes->arrayValue()) return std::nullopt;
    const AnyValue* edges = record.get("edges");
    return Graph{*nodes, edges ? *edges : AnyValue()};
}

// One turn of one run, started through automation() or the call operator. Both fill the same
// fields and end in walk(); n8n_ then decides whether the outcome goes to a chat's run record or
// to a single message. The object keeps references to the backend and the call's context, so it
// must not outlive the call, and its collected steps and answer make it fit for one use.
class Run {
public:
    // The tenant key marks the records and storage paths an automation run creates. A chat turn
    // creates none of these and leaves it empty.
    Run(LocalBackend& backend, std::shared_ptr<Firestore> tenant, const CallContext& context, std::string tenantKey = {})
        : backend_(backend), tenant_(std::move(tenant)), context_(context), tenantKey_(std::move(tenantKey))
    {
    }

    // An automation-service run: the chat document's "n8nRun" reports it, each step writes a message
    // of its own, an approval offers its choices there and the answer becomes a file of the user.
    std::expected<AnyValue, BackendError> automation(const std::string& chatId, const std::string& workflowId,
                                                     const AnyValue& input, std::optional<AnyValue::Map> resume)
    {
        // These four fields come first because fail() reads them: n8n_ chooses where the failure
        // is reported, and the others name the chat and the state document to write.
        n8n_ = true;
        chatId_ = chatId;
        statePath_ = "workflowRuns/" + chatId;
        base_ = {{"workflowId", workflowId}, {"chatId", chatId}, {"ownerUid", *context_.uid}};
        // Workflow records are read from the backend's own database, while chats, messages and run
        // states sit in the tenant's.
        auto record = backend_.firestore()->document("workflows/" + workflowId).get();
        if (!record) return std::unexpected(record.error());
        if (!record->exists()) return fail("Deze workflow bestaat niet (meer).");
        // A resumed run also follows the version that is active now. The step it waited at must
        // still have its edges there, or the run ends in the route failure below.
        const auto graph = graphOf(*record, std::nullopt);
        if (!graph) return fail("Deze workflow heeft geen stappen.");
        systemPrompt_ = record->get("systeemPrompt") && record->get("systeemPrompt")->stringValue()
                            ? *record->get("systeemPrompt")->stringValue() : std::string();
        model_ = record->get("model") && record->get("model")->stringValue() ? *record->get("model")->stringValue() : "";
        prompt_ = textOr(input, "prompt");
        files_ = input["files"] ? *input["files"] : AnyValue(AnyValue::Array{});
        language_ = textOr(input, "language", "nl");
        std::optional<std::string> at;
        if (resume) {
            auto stored = tenant_->document(statePath_).get();
            if (!stored) return std::unexpected(stored.error());
            const AnyValue data = stored->exists() ? AnyValue(stored->data()) : AnyValue(Map{});
            // These refusals bypass fail() on purpose of the record: fail() would overwrite the
            // state with "failed", while a stray answer has to leave a run as it is.
            if (textOr(data, "status") != "waiting_for_approval" || textOr(data, "ownerUid") != *context_.uid)
                return std::unexpected(functionsError(StatusCode::failedPrecondition, "Deze run wacht niet op een antwoord."));
            // The kept state holds the earlier answers by step id, so conditions after the
            // approval can still refer to them.
            if (const AnyValue* kept = data["state"]; kept && kept->mapValue()) state_ = *kept->mapValue();
            prompt_ = textOr(data, "prompt");
            lastOutput_ = textOr(data, "lastOutput");
            // The result file holds the whole answer, also what came before the approval.
            answer_ = lastOutput_;
            const auto choice = textOr(AnyValue(*resume), "decision");
            // Stored under "approval", where conditions read it as state.approval.choice and
            // modelTurn() picks up the user's text. A later approval replaces an earlier one.
            state_.insert_or_assign("approval", AnyValue(Map{{"choice", choice}, {"text", textOr(AnyValue(*resume), "text")}}));
            // "approve" follows the "yes" edge and another decision the "no" edge. The choices
            // offered in the message use "approve" and "reject", so "reject" leads to "no".
            at = graph->next(textOr(data, "nodeId"), choice == "approve" ? "yes" : "no");
            if (!at) return fail(fmt::format("De goedkeuringsstap heeft geen route voor \"{}\".", choice));
            // The question is closed only after a route was found. The write merges, so the
            // message keeps its text and choices.
            if (const auto* waiting = text(data, "messageId"))
                (void)tenant_->document("chatberichten/" + *waiting).set({{"awaitingApproval", false}}, true);
        } else {
            const AnyValue* start = graph->start();
            if (!start) return fail("Deze workflow heeft geen startstap.");
            at = textOr(*start, "id");
            // What the intake form gave is the run's first input.
            prompt_ = DesktopCore::JSONValue::fromAny(input["form"] ? *input["form"] : AnyValue(Map{})).jsonString();
            // The files follow the form as JSON, so the model sees the id, field and name that
            // start() gathered for each of them.
            if (const auto* files = files_.arrayValue(); files && !files->empty())
                prompt_ += "\n\nBestanden: " + DesktopCore::JSONValue::fromAny(files_).jsonString();
        }
        // Marks the run as sent before the first step. recover() accepts only "prepared" and
        // "sending", so from here on it will not start the same run a second time.
        report({{"status", resume ? "resuming" : "running"}, {"dispatchState", "sent"}});
        return walk(*graph, *at);
    }

    // Runs one turn for an existing chat message, which receives the steps and the answer. Until
    // the ownership check has passed, errors are returned directly, because fail() writes into the
    // message and that must not happen to someone else's.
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
        // A model named in the call goes before the one in the workflow's record.
        model_ = textOr(payload, "modelIdentifier");
        if (model_.empty() && record->get("model") && record->get("model")->stringValue()) model_ = *record->get("model")->stringValue();
        prompt_ = textOr(payload, "prompt");
        files_ = payload["bestandsNamen"] && payload["bestandsNamen"]->arrayValue() ? *payload["bestandsNamen"] : AnyValue(AnyValue::Array{});

        auto stored = tenant_->document(statePath_).get();
        if (!stored) return std::unexpected(stored.error());
        const AnyValue* resume = payload["resume"];
        std::optional<std::string> at;
        // Continues only when the stored run waits, belongs to the same workflow and the call
        // brings a "resume" map. Otherwise the run begins again at its start step with an empty
        // state.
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
            // base_ is still empty at this point, so fail() writes only the message and the stored
            // run keeps waiting for another answer.
            if (!at) return fail(fmt::format("De goedkeuringsstap heeft geen route voor \"{}\".", choice));
        } else {
            const AnyValue* start = graph->start();
            if (!start) return fail("Deze workflow heeft geen startstap.");
            at = textOr(*start, "id");
        }
        // From here on fail() also replaces the run's state document, because it does so only when
        // base_ is filled.
        base_ = {{"workflowId", *workflowId}, {"chatId", *chatId}, {"ownerUid", *context_.uid}};
        if (auto version = versionOf(payload["workflowVersion"])) base_.emplace("workflowVersion", *version);
        return walk(*graph, *at);
    }

private:
    // The variable "input" of conditions, built anew at each condition step so that input.text is
    // the latest model answer. Before the first model step of a new run it is empty.
    AnyValue input() const
    {
        return AnyValue(Map{{"prompt", prompt_}, {"text", lastOutput_}, {"files", files_}});
    }

    // Follows the graph from the step `at`. Each round runs one step, which leaves the name of its
    // exit in handle, and then takes the edge with that name. An approval or an end returns
    // through finish(); a dead end, an unknown step or a step that fails returns through fail().
    std::expected<AnyValue, BackendError> walk(const Graph& graph, std::string at)
    {
        // Each step counts, the start step too, and the count begins again at 0 when a waiting run
        // is resumed.
        for (int count = 0; count < stepLimit; ++count) {
            const AnyValue* node = graph.node(at);
            if (!node) return fail(fmt::format("De route wijst naar een stap die niet bestaat ({}).", at));
            const auto type = textOr(*node, "type");
            // A step without a label goes by its type in messages and records.
            const auto label = textOr(*node, "label", type);
            const AnyValue config = (*node)["config"] && (*node)["config"]->mapValue() ? *(*node)["config"] : AnyValue(Map{});
            // The record of this step for "workflowSteps". It is also added when the step fails,
            // so the list shows where the run stopped.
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
                // The last model answer replaces the previous one in both fields: lastOutput_
                // feeds the next step and answer_ is what the user receives at the end.
                lastOutput_ = *answer;
                answer_ = *answer;
                // Kept under the step's id for later conditions. An id with a dash needs the
                // bracket form, as in state["stap-1"]; a step that runs again overwrites its
                // earlier answer.
                state_.insert_or_assign(at, AnyValue(*answer));
                step.emplace("message", *answer);
                steps_.push_back(AnyValue(step));
                // An automation run shows its progress as a separate message per model step, where
                // a chat turn writes its steps once at the end.
                if (n8n_) {
                    if (auto written = addMessage({{"n8nStepLabel", label}, {"response", *answer}}); !written)
                        return std::unexpected(written.error());
                    report({{"currentStepLabel", label}});
                }
            } else if (type == "condition") {
                steps_.push_back(AnyValue(step));
                // The exit taken when no branch holds, or when the step has no branches.
                handle = "else";
                const AnyValue* branches = config["branches"];
                const auto state = AnyValue(state_);
                if (branches && branches->arrayValue())
                    for (std::size_t n = 0; n < branches->arrayValue()->size(); ++n) {
                        const auto condition = textOr((*branches->arrayValue())[n], "condition");
                        // An empty condition is skipped but keeps its place in the numbering: with
                        // an empty first and a true second condition the exit is "branch-1".
                        if (condition.empty()) continue;
                        auto holds = evaluateCondition(condition, input(), state);
                        // A condition that cannot be evaluated stops the run and does not fall
                        // through to "else", which would hide the error behind an ordinary route.
                        if (!holds) return fail(fmt::format("Voorwaarde \"{}\" van stap \"{}\": {}", condition, label, holds.error()));
                        // The first condition that holds wins, so the order of the branches
                        // matters.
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
                // Holds what a later turn needs to go on: the step to leave, the state, the last
                // answer and the prompt. The Run object is gone by then, so what is not stored
                // here is lost.
                Map waiting = base_;
                waiting.insert_or_assign("status", "waiting_for_approval");
                waiting.insert_or_assign("nodeId", at);
                waiting.insert_or_assign("state", AnyValue(state_));
                waiting.insert_or_assign("lastOutput", lastOutput_);
                waiting.insert_or_assign("prompt", prompt_);
                // The question is written before the state, because resume() needs the message's
                // id from the state and checks the decision against the choices in that message.
                if (n8n_) {
                    const bool dutch = language_ == "nl";
                    auto asked = addMessage(
                        {{"n8nStepLabel", label},
                         {"response", textOr(config, "question", label)},
                         {"awaitingApproval", true},
                         {"n8nResumeId", chatId_},
                         {"n8nApprovalChoices",
                          AnyValue::array({AnyValue::map({{"value", "approve"}, {"label", dutch ? "Goedkeuren" : "Approve"}}),
                                           AnyValue::map({{"value", "reject"}, {"label", dutch ? "Afwijzen" : "Reject"}})})}});
                    if (!asked) return std::unexpected(asked.error());
                    waiting.insert_or_assign("messageId", *asked);
                }
                // The state is saved before finish() marks a chat message as awaiting approval, so
                // no question is shown there for a run that cannot be continued.
                if (auto saved = tenant_->document(statePath_).set(waiting); !saved) return std::unexpected(saved.error());
                return finish(true, "waiting_for_approval");
            } else if (type == "end") {
                steps_.push_back(AnyValue(step));
                // The closing text is added below the last answer and does not replace it: "A" and
                // "B" give "A", an empty line and "B". It becomes the whole answer when no model
                // step ran.
                if (const auto closing = textOr(config, "eindBericht"); !closing.empty())
                    answer_ = answer_.empty() ? closing : answer_ + "\n\n" + closing;
                Map done = base_;
                // Replaces the document of a waiting turn, including its kept state, so a late
                // answer no longer finds a run that waits.
                done.insert_or_assign("status", "completed");
                if (auto saved = tenant_->document(statePath_).set(done); !saved) return std::unexpected(saved.error());
                return finish(false, "completed");
            } else {
                // A type not handled above stops the run; skipping it would give a result in which
                // a step is silently missing.
                steps_.push_back(AnyValue(step));
                return fail(fmt::format("Stap \"{}\" heeft een staptype dat hier niet kan draaien: \"{}\".", label, type));
            }
            // Model steps and the start step leave by "default", a condition by the exit it chose.
            // Approvals and ends have returned before this line.
            auto next = graph.next(at, handle);
            if (!next) return fail(fmt::format("Stap \"{}\" heeft geen vervolg.", label));
            at = std::move(*next);
        }
        return fail(fmt::format("De workflow is gestopt na {} stappen zonder einde.", stepLimit));
    }

    // Asks the model for one step. The prompt is built from the run's prompt, then the previous
    // answer, then the user's words at an approval, each part left out when empty.
    std::expected<std::string, BackendError> modelTurn(const std::string& stepPrompt)
    {
        std::string system = systemPrompt_;
        // The workflow's system prompt comes first and the step's own follows after an empty line,
        // so a step adds to the general instructions.
        if (!stepPrompt.empty()) system = system.empty() ? stepPrompt : system + "\n\n" + stepPrompt;
        std::string prompt = prompt_;
        if (!lastOutput_.empty()) prompt += "\n\nVorige stap:\n" + lastOutput_;
        // The words stay in the state after the approval, so each later model step receives them
        // and not only the next one.
        if (const auto* approval = state_.contains("approval") ? state_.at("approval").mapValue() : nullptr)
            if (const auto said = textOr(AnyValue(*approval), "text"); !said.empty()) prompt += "\n\nReactie van de gebruiker:\n" + said;
        const auto turn = AnyValue::map({{"prompt", prompt}, {"systeemPrompt", system}, {"modelIdentifier", model_}});
        // Goes through the function registry with the caller's own context, so the model function
        // sees the same user and a cancelled call also cancels this turn.
        auto reply = backend_.functionRegistry().invoke("generateAIResponse", turn, context_, std::chrono::seconds(900), {},
                                                        context_.cancellation);
        if (!reply) return std::unexpected(reply.error());
        const AnyValue* data = (*reply)["data"];
        const std::string* response = data ? text(*data, "response") : nullptr;
        // A reply without a text in "data" is an error; an empty text is accepted as an answer.
        if (!response) return std::unexpected(functionsError(StatusCode::internal, "het model gaf geen antwoord."));
        return *response;
    }

    // Stores the outcome of a turn that ended normally or waits for the user. For a chat turn that
    // is one merged write, which leaves the message's "_fl_meta_" in place; the ownership check of
    // the next turn depends on it.
    std::expected<AnyValue, BackendError> finish(bool awaiting, std::string_view status)
    {
        if (n8n_) return finishAutomation(awaiting, status);
        DocumentData fields{{"workflowSteps", AnyValue(steps_)},
                            {"response", answer_},
                            {"awaitingApproval", awaiting},
                            {"status", "afgerond"}};
        if (auto written = tenant_->document(messagePath_).set(fields, true); !written) return std::unexpected(written.error());
        return AnyValue::map({{"success", true}, {"status", std::string(status)}});
    }

    // Records the reason where the user will see it and returns it as an error as well. The
    // results of the writes are ignored, so a failing write cannot take the place of the original
    // reason.
    std::expected<AnyValue, BackendError> fail(std::string reason)
    {
        if (n8n_) {
            report({{"status", "failed"}, {"error", reason}});
            // Replaces the state document, so a failed run no longer counts as waiting and an
            // answer to it is refused.
            Map failed = base_;
            failed.insert_or_assign("status", "failed");
            (void)tenant_->document(statePath_).set(failed);
            return std::unexpected(functionsError(StatusCode::failedPrecondition, std::move(reason)));
        }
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

    // Merges into the chat document's "n8nRun".
    void report(Map fields)
    {
        // The map is read first and written back with the new fields laid over it. That keeps
        // values such as "workflowId", which recover() compares, when only the status changes.
        auto chat = tenant_->document("chats/" + chatId_).get();
        Map run;
        if (chat && chat->exists())
            if (const AnyValue* current = chat->get("n8nRun"); current && current->mapValue()) run = *current->mapValue();
        for (auto& [key, value] : fields) run.insert_or_assign(key, std::move(value));
        (void)tenant_->document("chats/" + chatId_).set({{"n8nRun", AnyValue(std::move(run))}}, true);
    }

    // Writes a new message into the run's chat and returns its id, which an approval stores so
    // that resume() can find the question again.
    std::expected<std::string, BackendError> addMessage(Map fields)
    {
        // One generator per thread, seeded once, so concurrent runs need no lock. The 64 random
        // bits are written as 16 hexadecimal digits: 255 would give "run-00000000000000ff".
        thread_local std::mt19937_64 random{std::random_device{}()};
        const auto id = fmt::format("run-{:016x}", random());
        // Adds 0, 1, 2 and so on milliseconds, so messages written within the same millisecond
        // still get ascending times and keep their order.
        const auto moment = std::chrono::system_clock::now() + std::chrono::milliseconds(written_++);
        fields.insert_or_assign("id", id);
        fields.insert_or_assign("chat", AnyValue(tenant_->document("chats/" + chatId_).value()));
        fields.insert_or_assign("status", "afgerond");
        fields.insert_or_assign("prompt", "");
        // The step's label doubles as the message's label; a message without one gets an empty
        // text.
        fields.insert_or_assign("label", fields.contains("n8nStepLabel") ? fields.at("n8nStepLabel") : AnyValue(""));
        fields.insert_or_assign("_fl_meta_", recordMeta(*context_.uid, tenantKey_, "chatberichten", moment));
        if (auto done = tenant_->document("chatberichten/" + id).set(fields); !done) return std::unexpected(done.error());
        return id;
    }

    // Closes a turn of an automation run. A waiting run only reports its status, since its
    // question and state are already stored. A finished one first stores its answer as a file and
    // reports "completed" last, when the file it lists exists.
    std::expected<AnyValue, BackendError> finishAutomation(bool awaiting, std::string_view status)
    {
        if (awaiting) {
            report({{"status", std::string(status)}});
            return AnyValue::map({{"success", true}, {"status", std::string(status)}});
        }
        // The answer is kept as a Markdown file of the user, listed among the run's outputs.
        AnyValue::Array files;
        // A run without an answer, such as one with no model step and no closing text, completes
        // with an empty list of files and no extra message.
        if (!answer_.empty()) {
            thread_local std::mt19937_64 random{std::random_device{}()};
            const auto fileId = fmt::format("run-{:016x}", random());
            const std::string name = "resultaat.md";
            // The random id gives each result a folder of its own, so files that share the name
            // "resultaat.md" do not replace one another.
            const std::string folder = "tenantDocs/" + tenantKey_ + "/userDocs/" + *context_.uid + "/runs/" + fileId + "/";
            auto stored = backend_.storage()->upload(folder + name, DesktopCore::bytesOf(answer_), "text/markdown", {},
                                                     context_.cancellation);
            // walk() has already stored "completed" by now; fail() overwrites that with "failed",
            // so state and chat agree that the result was not delivered.
            if (!stored) return fail(stored.error().message);
            // Recorded only after the upload succeeded, so the record does not point to a missing
            // file. Its "ownerUid" is what start() checks when the user gives this file to another
            // run.
            auto recorded = tenant_->document("bestanden/" + fileId).set(
                {{"file", name}, {"naam", name}, {"storagePath", folder}, {"ownerUid", *context_.uid},
                 {"mimeType", "text/markdown"}, {"contentType", "text/markdown"},
                 {"size", static_cast<std::int64_t>(answer_.size())}, {"gegenereerd", true},
                 {"_fl_meta_", recordMeta(*context_.uid, tenantKey_, "bestanden", std::chrono::system_clock::now())}});
            if (!recorded) return fail(recorded.error().message);
            files.push_back(AnyValue::map({{"id", fileId}, {"name", name}}));
            (void)addMessage({{"n8nStepLabel", std::string("Resultaat")}, {"response", answer_}});
        }
        report({{"status", "completed"}, {"output", AnyValue::map({{"files", AnyValue(std::move(files))}, {"answer", answer_}})}});
        return AnyValue::map({{"success", true}, {"status", "completed"}});
    }

    LocalBackend& backend_;
    std::shared_ptr<Firestore> tenant_;
    // A reference to the context of the call being served, whose uid must be set; the methods read
    // it without testing.
    const CallContext& context_;
    std::string tenantKey_;
    bool n8n_ = false;
    std::string chatId_, language_;
    // The number of messages written so far in this turn, used to space their times.
    int written_ = 0;
    std::string messagePath_, statePath_;
    // lastOutput_ is the last model answer and goes into the next prompt; answer_ is the text
    // delivered at the end, which a closing text may extend.
    std::string systemPrompt_, model_, prompt_, lastOutput_, answer_;
    AnyValue files_;
    // state_ is what conditions see as "state": the answers by step id plus "approval". base_
    // holds the fields that identify the run and is copied into each state document before the
    // status is added.
    Map state_, base_;
    AnyValue::Array steps_;
};


// The tenant "default" has its data under defaultDatabaseName; another tenant's key is itself the
// name of its database.
std::shared_ptr<Firestore> tenantDatabase(LocalBackend& backend, const std::string& tenant)
{
    return backend.firestore(tenant == "default" ? std::string(defaultDatabaseName) : tenant);
}

// The caller's automation-service chat, or notFound for any other.
std::expected<DocumentSnapshot, BackendError> ownRunChat(Firestore& db, const std::string& chatId, const std::string& uid)
{
    auto chat = db.document("chats/" + chatId).get();
    if (!chat) return std::unexpected(chat.error());
    // An ordinary chat of the same user is refused too, so recover() and resume() act only on
    // chats that start() made. The three cases give the same answer.
    if (!chat->exists() || createdBy(*chat) != uid || textOr(AnyValue(chat->data()), "chatType") != "n8n-workflow")
        return std::unexpected(functionsError(StatusCode::notFound, "Run niet gevonden."));
    return *chat;
}

// Gives a client the intake form to fill in before a start. It writes nothing and needs no tenant,
// since the workflow record is read from the backend's own database.
std::expected<AnyValue, BackendError> describe(LocalBackend& backend, const AnyValue& payload)
{
    auto workflowId = idField(payload, "workflowId");
    if (!workflowId) return std::unexpected(workflowId.error());
    auto record = backend.firestore()->document("workflows/" + *workflowId).get();
    if (!record) return std::unexpected(record.error());
    if (!record->exists()) return std::unexpected(functionsError(StatusCode::notFound, "Workflow niet gevonden."));
    // Stays null when the workflow has no start step or no form. "intakeForm" then returns null,
    // while "surveyJson" returns an empty map.
    AnyValue form;
    if (auto graph = graphOf(*record, std::nullopt))
        if (const AnyValue* start = graph->start())
            if (const AnyValue* config = (*start)["config"]; config && (*config)["intakeForm"]) form = *(*config)["intakeForm"];
    // The record's revision: a start that names another one was filled in against an older form.
    const AnyValue* revision = record->get("revision");
    const auto number = versionOf(revision);
    return AnyValue::map({{"success", true},
                          {"intakeForm", form},
                          {"surveyJson", form.mapValue() ? form : AnyValue(Map{})},
                          {"revision", number ? std::to_string(*number) : std::string("0")},
                          {"naam", textOr(AnyValue(record->data()), "naam")}});
}

// The names of the file questions of an intake form, nested panels included.
void fileQuestions(const AnyValue& node, std::vector<std::string>& names, int depth = 0)
{
    // Lists and maps each take a level: a question directly on a page is at depth 4, after the
    // form, its pages, the page and its elements. Deeper than 32 the search stops without an
    // error.
    if (depth > 32) return;
    if (const auto* list = node.arrayValue()) {
        for (const auto& entry : *list) fileQuestions(entry, names, depth + 1);
        return;
    }
    if (!node.mapValue()) return;
    // A file question without a text as its name is left out, because its answer could not be
    // looked up.
    if (textOr(node, "type") == "file")
        if (const auto* name = text(node, "name")) names.push_back(*name);
    for (const char* key : {"pages", "elements", "templateElements"})
        if (const AnyValue* inner = node[key]) fileQuestions(*inner, names, depth + 1);
}

// Checks the form and the files, creates the chat and carries out the run's first turn. The checks
// come before the first write, so a refused start leaves no chat behind.
std::expected<AnyValue, BackendError> start(LocalBackend& backend, const AnyValue& payload, const CallContext& context,
                                            const std::string& tenant)
{
    auto workflowId = idField(payload, "workflowId");
    if (!workflowId) return std::unexpected(workflowId.error());
    auto requestId = idField(payload, "nativeRequestId");
    if (!requestId) return std::unexpected(requestId.error());
    // The intake sends its answers as "data", the file questions holding file ids.
    const AnyValue* form = payload["data"] ? payload["data"] : payload["formData"];
    if (form && !form->mapValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "formData moet een map zijn."));
    auto db = tenantDatabase(backend, tenant);
    // The uid is part of the key, so the same request id sent by two users leads to two separate
    // runs.
    const std::string startPath = "workflowStarts/" + *context.uid + "-" + *requestId;
    // A retried start answers with the chat of the first one.
    auto earlier = db->document(startPath).get();
    if (!earlier) return std::unexpected(earlier.error());
    if (earlier->exists())
        return AnyValue::map({{"success", true}, {"tenant", tenant}, {"chatId", textOr(AnyValue(earlier->data()), "chatId")}});

    AnyValue::Array files;
    // Files may also be listed by the caller with an id and a field; these are looked up in the
    // tenant's database only.
    if (const AnyValue* given = payload["files"]) {
        if (!given->arrayValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "files moet een lijst zijn."));
        for (const auto& file : *given->arrayValue()) {
            const auto* id = text(file, "id");
            if (!id || !isValidPathSegmentID(*id)) return std::unexpected(functionsError(StatusCode::invalidArgument, "Een bestand heeft geen geldig id."));
            auto record = db->document("bestanden/" + *id).get();
            if (!record) return std::unexpected(record.error());
            // Only the caller's own files go into a run.
            if (!record->exists() || textOr(AnyValue(record->data()), "ownerUid") != *context.uid)
                return std::unexpected(functionsError(StatusCode::permissionDenied, "Bestand niet gevonden."));
            files.push_back(AnyValue::map({{"id", *id}, {"field", textOr(file, "field")}, {"name", textOr(AnyValue(record->data()), "naam")}}));
        }
    }
    auto record = backend.firestore()->document("workflows/" + *workflowId).get();
    if (!record) return std::unexpected(record.error());
    if (!record->exists()) return std::unexpected(functionsError(StatusCode::notFound, "Workflow niet gevonden."));
    // Here form points at "data", which was checked to be a map above, so it can be read below
    // without another test. The form definition decides which answers hold file ids.
    if (payload["data"]) {
        std::vector<std::string> fields;
        if (auto graph = graphOf(*record, std::nullopt))
            if (const AnyValue* begin = graph->start())
                if (const AnyValue* config = (*begin)["config"]; config && (*config)["intakeForm"]) fileQuestions(*(*config)["intakeForm"], fields);
        for (const auto& field : fields) {
            const AnyValue* ids = (*form)[field];
            // A file question left unanswered is no error; it adds nothing to the run.
            if (!ids) continue;
            // Up to 5 files are accepted per question, not per form: two questions may bring 10
            // together.
            if (!ids->arrayValue() || ids->arrayValue()->size() > 5)
                return std::unexpected(functionsError(StatusCode::invalidArgument, "Te veel of ongeldige bestanden bij " + field + "."));
            for (const auto& id : *ids->arrayValue()) {
                const auto* fileId = id.stringValue();
                if (!fileId || !isValidPathSegmentID(*fileId))
                    return std::unexpected(functionsError(StatusCode::invalidArgument, "Een bestand heeft geen geldig id."));
                auto file = db->document("bestanden/" + *fileId).get();
                if (!file) return std::unexpected(file.error());
                // The application keeps its uploads' records in the default database.
                if (!file->exists()) file = backend.firestore()->document("bestanden/" + *fileId).get();
                // Tested again because the lookup in the other database may have replaced the
                // first result.
                if (!file) return std::unexpected(file.error());
                // The application's uploads name their owner in "_fl_meta_", generated files in "ownerUid".
                if (!file->exists() || (textOr(AnyValue(file->data()), "ownerUid") != *context.uid && createdBy(*file) != *context.uid))
                    return std::unexpected(functionsError(StatusCode::permissionDenied, "Bestand niet gevonden."));
                files.push_back(AnyValue::map({{"id", *fileId}, {"field", field}, {"name", textOr(AnyValue(file->data()), "naam")}}));
            }
        }
    }

    thread_local std::mt19937_64 random{std::random_device{}()};
    // This id serves as the chat's id, as the "runId" of later calls and as the name of the state
    // document.
    const auto chatId = fmt::format("run-{:016x}", random());
    // Stored in the chat as "n8nInput", from which recover() and resume() take the same answers,
    // files and language again.
    const auto input = AnyValue::map({{"form", form ? *form : AnyValue(Map{})}, {"files", AnyValue(files)},
                                      {"language", textOr(payload, "language", "nl")}});
    // Written as "prepared" before the run begins, so a start that breaks off here leaves a chat
    // that recover() accepts.
    auto created = db->document("chats/" + chatId).set(
        {{"id", chatId},
         {"titel", textOr(AnyValue(record->data()), "naam", "Workflow")},
         {"chatType", "n8n-workflow"},
         {"workflowId", *workflowId},
         {"n8nInput", input},
         {"n8nRun", AnyValue::map({{"workflowId", *workflowId}, {"status", "starting"}, {"dispatchState", "prepared"}})},
         {"_fl_meta_", recordMeta(*context.uid, tenant, "chats", std::chrono::system_clock::now())}});
    if (!created) return std::unexpected(created.error());
    // Noted after the chat exists, so a repeated request is not answered with the id of a chat
    // that was never written.
    if (auto noted = db->document(startPath).set({{"chatId", chatId}}); !noted) return std::unexpected(noted.error());
    (void)db->document("chats/" + chatId).set({{"n8nRun", AnyValue::map({{"workflowId", *workflowId}, {"status", "starting"}, {"dispatchState", "sending"}})}}, true);
    // The run's own failure is reported in its chat; the start itself succeeded.
    (void)Run(backend, db, context, tenant).automation(chatId, *workflowId, input, std::nullopt);
    // The run's first turn takes place inside this call, so the answer is sent once the run waits,
    // has ended or has failed.
    return AnyValue::map({{"success", true}, {"tenant", tenant}, {"chatId", chatId}});
}

// Starts a run again whose chat was made but whose steps did not begin. It takes the stored input
// and goes from the start step, without a new chat or request id.
std::expected<AnyValue, BackendError> recover(LocalBackend& backend, const AnyValue& payload, const CallContext& context,
                                              const std::string& tenant)
{
    auto workflowId = idField(payload, "workflowId");
    if (!workflowId) return std::unexpected(workflowId.error());
    auto runId = idField(payload, "runId");
    if (!runId) return std::unexpected(runId.error());
    auto db = tenantDatabase(backend, tenant);
    auto chat = ownRunChat(*db, *runId, *context.uid);
    if (!chat) return std::unexpected(chat.error());
    const AnyValue* run = chat->get("n8nRun");
    // Without a run record both texts stay empty and the status test refuses the call, so the
    // pointer is not used below when it is null. A run with "running" and "sent" is refused;
    // "starting" with "sending" is accepted.
    const auto status = run ? textOr(*run, "status") : std::string();
    const auto dispatch = run ? textOr(*run, "dispatchState") : std::string();
    // Only a run that never reached the runner is sent again; any other would run twice.
    if ((status != "starting" && status != "running") || (dispatch != "prepared" && dispatch != "sending") ||
        textOr(*run, "workflowId") != *workflowId)
        return std::unexpected(functionsError(StatusCode::failedPrecondition, "Deze run kan niet opnieuw worden gestart."));
    const AnyValue* input = chat->get("n8nInput");
    (void)Run(backend, db, context, tenant).automation(*runId, *workflowId, input ? *input : AnyValue(Map{}), std::nullopt);
    return AnyValue::map({{"success", true}});
}

// Delivers the user's decision to a run that waits. State, message and offered choices are checked
// first, so a wrong or late answer is refused before Run changes something.
std::expected<AnyValue, BackendError> resume(LocalBackend& backend, const AnyValue& payload, const CallContext& context)
{
    auto tenant = idField(payload, "locale");
    if (!tenant) return std::unexpected(tenant.error());
    auto runId = idField(payload, "runId");
    if (!runId) return std::unexpected(runId.error());
    auto decision = idField(payload, "decision");
    if (!decision) return std::unexpected(decision.error());
    auto db = tenantDatabase(backend, *tenant);
    auto chat = ownRunChat(*db, *runId, *context.uid);
    if (!chat) return std::unexpected(chat.error());
    auto state = db->document("workflowRuns/" + *runId).get();
    if (!state) return std::unexpected(state.error());
    // A missing state document becomes an empty map, which the status test below refuses like a
    // run that is not waiting.
    const AnyValue data = state->exists() ? AnyValue(state->data()) : AnyValue(Map{});
    const auto* messageId = text(data, "messageId");
    if (textOr(data, "status") != "waiting_for_approval" || !messageId)
        return std::unexpected(functionsError(StatusCode::failedPrecondition, "Deze run wacht niet op een antwoord."));
    auto message = db->document("chatberichten/" + *messageId).get();
    if (!message) return std::unexpected(message.error());
    // The decision must be among the values stored with the question. A message that is gone
    // offers nothing, so each decision is then refused.
    bool offered = false;
    if (const AnyValue* choices = message->exists() ? message->get("n8nApprovalChoices") : nullptr; choices && choices->arrayValue())
        for (const auto& choice : *choices->arrayValue()) offered = offered || textOr(choice, "value") == *decision;
    if (!offered) return std::unexpected(functionsError(StatusCode::invalidArgument, "Deze keuze wordt niet aangeboden."));
    // Taken from the stored run and not from the call, so an answer cannot carry the run on with
    // another workflow.
    const auto workflowId = textOr(data, "workflowId");
    const AnyValue* input = chat->get("n8nInput");
    (void)Run(backend, db, context, *tenant)
        .automation(*runId, workflowId, input ? *input : AnyValue(Map{}), Map{{"decision", *decision}, {"text", textOr(payload, "text")}});
    return AnyValue::map({{"success", true}});
}

} // namespace

// The handlers keep the backend by reference, so it must outlive their registration. Each one
// tests the uid first, because the functions behind them read it without a check.
void registerWorkflowRunFunctions(LocalBackend& backend)
{
    auto& registry = backend.functionRegistry();
    registry.registerFunction(
        "triggerCustomN8nWorkflow",
        [&backend](const AnyValue& request, const CallContext& context,
                   const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const AnyValue& payload = callPayload(request);
            const auto action = textOr(payload, "action");
            // Answered before the tenant is read, as describing a workflow does not need one.
            if (action == "describe") return describe(backend, payload);
            auto tenant = idField(payload, "locale");
            if (!tenant) return std::unexpected(tenant.error());
            // Without an action the payload starts a run.
            if (action == "start" || action.empty()) return start(backend, payload, context, *tenant);
            if (action == "recover-run") return recover(backend, payload, context, *tenant);
            return std::unexpected(functionsError(StatusCode::invalidArgument, "Onbekende actie."));
        });
    registry.registerFunction(
        "resumeN8nWorkflow",
        [&backend](const AnyValue& request, const CallContext& context,
                   const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            return resume(backend, callPayload(request), context);
        });
    // The run of a chat turn. Its result goes into a message that already exists, so no tenant key
    // is passed for marking new records.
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
            // Missing or invalid ids, an absent run and someone else's run all lead to the same
            // success without a removal, so a client may repeat the call freely.
            const auto* chatId = text(payload, "chatId");
            const auto* tenant = text(payload, "locale");
            if (chatId && tenant && isValidPathSegmentID(*chatId) && isValidPathSegmentID(*tenant)) {
                auto database = backend.firestore(*tenant == "default" ? std::string(defaultDatabaseName) : *tenant);
                auto state = database->document("workflowRuns/" + *chatId).get();
                // The owner stored in the state decides whether it is removed, not the owner of
                // the chat, which may already be gone.
                if (state && state->exists() && textOr(AnyValue(state->data()), "ownerUid") == *context.uid)
                    (void)database->document("workflowRuns/" + *chatId).remove();
            }
            return AnyValue::map({{"success", true}});
        });
}

} // namespace CloudBackend
