// The reading of one chat turn from its stored message document.

#include "Korvane/ChatData/ChatMessage.h"

#include "CloudBackend/ResourcePaths.h"
#include "Korvane/Backend/RecordFields.h"

#include <algorithm>
#include <atomic>
#include <tuple>

namespace Korvane {

using DesktopAgent::AgentPlan;
using DesktopAgent::AgentTimelineStep;
using DesktopAgent::AgentTodo;
using DesktopAgent::CheckpointMetadata;
using DesktopCore::AnyValue;

namespace {

// The stored agent records are read by the records' own decoders: tolerant for steps and to-dos,
// strict for plans and checkpoint metadata.
template <typename T> std::optional<T> decodeRecord(const AnyValue& value)
{
    // A failed decode becomes an empty optional, whatever result type the record's own decoder
    // uses.
    auto record = T::fromJSON(DesktopCore::JSONValue::fromAny(value));
    return record ? std::optional<T>(std::move(*record)) : std::nullopt;
}

// A whole list decodes or none of it does.
template <typename T, typename Decode>
std::vector<T> decodeAll(const AnyValue* value, Decode decode)
{
    // An absent key, a value that is no array and a list with one bad element all end as an empty
    // list, so the caller cannot tell them apart. With three steps of which the second is bad, the
    // first is dropped as well.
    const auto* array = value ? value->arrayValue() : nullptr;
    if (!array) return {};
    std::vector<T> records;
    records.reserve(array->size());
    for (const auto& element : *array) {
        auto record = decode(element);
        if (!record) return {};
        records.push_back(std::move(*record));
    }
    return records;
}

// Present only as a map.
template <typename T> std::optional<T> decodeMap(const AnyValue* value)
{
    // The kind is tested before decoding, so a stored null or text never reaches the record's
    // decoder.
    if (!value || !value->mapValue()) return std::nullopt;
    return decodeRecord<T>(*value);
}

std::string joinedWithBlankLines(const std::vector<std::string>& parts)
{
    std::string joined;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        // The separator goes between parts only: one part comes back unchanged and no parts give
        // an empty text. An empty part still gets its separator.
        if (index > 0) joined += "\n\n";
        joined += parts[index];
    }
    return joined;
}

// Empty text counts as absent here, while anyText below keeps it as a present value. The choice
// between the two decides whether a stored "" shows up in the message.
std::optional<std::string> nonEmptyText(const AnyValue& map, std::string_view key)
{
    const auto* text = textField(map, key);
    return text && !text->empty() ? std::optional(*text) : std::nullopt;
}

std::optional<std::string> anyText(const AnyValue& map, std::string_view key)
{
    const auto* text = textField(map, key);
    return text ? std::optional(*text) : std::nullopt;
}

// The version of the message's own model that finished, else the document: where the sources are.
const AnyValue& sourceHolder(const AnyValue& document, const std::string& modelIdentifier)
{
    // The first matching version wins. The result refers into `document`, which must therefore
    // outlive it.
    for (const auto* version : mapList(document["versies"])) {
        const auto* model = textField(*version, "modelIdentifier");
        const auto* status = textField(*version, "status");
        if (model && *model == modelIdentifier && status && *status == "afgerond") return *version;
    }
    return document;
}

} // namespace

// A status outside this set is not necessarily a finished one; the methods below test for
// "afgerond" themselves. The transparent comparator lets a string_view be looked up without
// building a string.
const std::set<std::string, std::less<>>& ChatMessage::inProgressStatuses()
{
    static const std::set<std::string, std::less<>> statuses{"initialiseren", "hergenereren", "verwerken", "streaming",
                                                             "processing_tools"};
    return statuses;
}

bool ChatMessage::needsWorkflowApproval() const
{
    if (status != "afgerond") return false;
    // The stored flag settles it before the steps are looked at.
    if (awaitingApproval) return true;
    if (workflowSteps().empty()) return false;
    const auto& last = workflowSteps().back();
    // The type stands in only when the last step has no interrupt kind: no kind with type
    // "approval" asks for approval, while another kind with type "approval" does not.
    return last.interruptKind.value_or(last.type) == "approval";
}

bool ChatMessage::needsWorkflowInput() const
{
    // Approval goes first, so a turn never asks for approval and input at once.
    if (status != "afgerond" || needsWorkflowApproval()) return false;
    if (awaitingWorkflowInput) return true;
    if (workflowSteps().empty()) return false;
    const auto& last = workflowSteps().back();
    // An absent kind also differs from "approval", so a last step with isHitl set and no kind
    // counts as waiting for input.
    return last.isHitl && last.interruptKind != std::optional<std::string>("approval");
}

std::optional<WorkflowStepInfo> ChatMessage::workflowEndStep() const
{
    if (status != "afgerond") return std::nullopt;
    // The first "end" step in stored order is returned, as a copy that stays valid when the
    // message changes.
    for (const auto& step : workflowSteps())
        if (step.type == "end") return step;
    return std::nullopt;
}

const ChatMessage::Details& ChatMessage::emptyDetails()
{
    static const Details empty;
    return empty;
}

// Copy on write: messages can share one block, so a missing block is created, a shared one is
// duplicated and a sole one is edited in place. Call this anew for each edit: a reference kept
// while the message is copied would write into the block both then share.
ChatMessage::Details& ChatMessage::editDetails()
{
    if (!details_) {
        details_ = std::make_shared<Details>();
    } else if (details_.use_count() > 1) {
        details_ = std::make_shared<Details>(*details_);
    } else {
        // The last other owner may have let go on another thread: what it read happens before
        // this turn writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *details_;
}

bool operator==(const ChatMessage& left, const ChatMessage& right)
{
    // The tuples hold references, so comparing copies no strings. A field added to ChatMessage
    // itself takes part in equality only once it is listed here. The details are compared in depth
    // only when the core is equal and the blocks are not the same object.
    const auto core = [](const ChatMessage& message) {
        return std::tie(message.id, message.prompt, message.response, message.status, message.label,
                        message.modelIdentifier, message.createdAt, message.type, message.awaitingApproval,
                        message.awaitingWorkflowInput);
    };
    // A turn whose edited block ended up empty equals one that never had a block.
    return core(left) == core(right) &&
           (left.details_ == right.details_ || left.details() == right.details());
}

// Core fields go straight into the message, the rest into a local block that is attached at the
// end. There is no failure result: what is absent or of another kind leaves a default or an empty
// value. The order counts in places, as the quiz needs the type and the sources need the model
// identifier.
ChatMessage ChatMessage::fromDocument(std::string id, const AnyValue::Map& fields,
                                      std::chrono::system_clock::time_point now, const ChatTranslator& translate)
{
    // Lookups go through one AnyValue so the lenient readers apply; the copy is the price of that.
    const AnyValue document(fields);
    ChatMessage message;
    Details details;
    message.id = std::move(id);
    message.prompt = textOr(document, "prompt", "");

    const AnyValue* response = document["response"];
    if (auto parts = strictTextList(response))
        message.response = joinedWithBlankLines(*parts);
    else if (response && response->stringValue())
        message.response = *response->stringValue();
    if (response && response->arrayValue()) {
        // One entry per stored element, with an empty string for an element that is not text, so
        // positions match the stored list. A response stored as plain text leaves the parts empty.
        for (const auto& element : *response->arrayValue())
            details.responseParts.push_back(element.stringValue() ? *element.stringValue() : std::string());
    }

    message.status = textOr(document, "status", "");
    message.label = textOr(document, "label", "");
    message.modelIdentifier = textOr(document, "modelIdentifier", "");

    // Set first and overwritten below, so a message without a readable "createdDate" counts as
    // created at `now`.
    message.createdAt = now;
    if (const AnyValue* meta = document["_fl_meta_"]) {
        if (const AnyValue* created = (*meta)["createdDate"]) {
            if (auto moment = created->timestampValue()) message.createdAt = moment->timePoint();
        }
    }

    details.reasoning = joinedWithBlankLines(textList(document["reasoningBlocks"]));
    details.steps = decodeAll<AgentTimelineStep>(document["agentSteps"], decodeRecord<AgentTimelineStep>);
    details.todos = decodeAll<AgentTodo>(document["agentTodos"], decodeRecord<AgentTodo>);
    details.plan = decodeMap<AgentPlan>(document["agentPlan"]);
    details.deepAgent = decodeMap<CheckpointMetadata>(document["deepAgent"]);
    details.stopReason = anyText(document, "stopReason");

    if (const AnyValue* attachments = document["attachments"]; attachments && attachments->arrayValue()) {
        // Elements are kept as JSON without a check of their kind;
        // ChatHistory::resubmittedImagePaths turns them back into AnyValue and judges them there.
        for (const auto& element : *attachments->arrayValue())
            details.attachments.push_back(DesktopCore::JSONValue::fromAny(element));
    }
    if (const AnyValue* images = document["beelden"]; images && images->arrayValue()) {
        for (const auto& element : *images->arrayValue()) {
            // A picture is kept as its text or as the path of its reference, not yet resolved to a
            // file. Other kinds are skipped, so positions may shift, unlike those of the response
            // parts.
            if (const auto* text = element.stringValue())
                details.images.push_back(*text);
            else if (const auto* reference = element.referenceValue())
                details.images.push_back(reference->path);
        }
    }
    details.internetURLs = textList(document["internetUrls"]);
    details.toolUse = textList(document["toolUse"]);
    message.type = textOr(document, "type", "tekst");

    if (const AnyValue* annotations = document["textAnnotations"]) {
        for (const auto* map : mapList(annotations))
            if (auto annotation = ChatTextAnnotation::fromMap(*map)) details.textAnnotations.push_back(std::move(*annotation));
    }
    details.regeneratedFromChatberichtId = nonEmptyText(document, "regeneratedFromChatberichtId");
    for (const auto* map : mapList(document["versies"]))
        if (auto version = MessageVersion::fromMap(*map)) details.versions.push_back(std::move(*version));

    details.fileNames = textList(document["bestandsNamen"]);
    details.imageNames = textList(document["afbeeldingNamen"]);
    details.imagePaths = textList(document["beeldUrls"]);
    details.repeatDocuments = textList(document["herhalingsDocumenten"]);

    // Stored "quizData" wins; only a turn of type "quiz" falls back to its response text. The raw
    // JSON is kept whatever parsing it gives.
    if (const auto* quizData = textField(document, "quizData"))
        details.quizJSON = *quizData;
    else if (message.type == "quiz" && response && response->stringValue())
        details.quizJSON = *response->stringValue();
    if (details.quizJSON) details.quiz = NativeQuiz::fromJSON(*details.quizJSON);
    if (const AnyValue* result = document["quizResultaat"]) {
        if (const auto* answers = textField(*result, "antwoorden")) {
            // The answers are JSON inside a text field, so they need a parse of their own; text
            // that does not parse leaves them unset.
            if (auto parsed = DesktopCore::JSONValue::parse(*answers))
                details.quizAnswers = quizAnswersFromAny(parsed->anyValue());
        }
    }

    details.workflowId = nonEmptyText(document, "workflowId");
    // Steps are numbered from 0 in stored order. That order must be kept, since
    // needsWorkflowApproval and needsWorkflowInput judge by the last step.
    std::int64_t position = 0;
    for (const auto* map : mapList(document["workflowSteps"]))
        details.workflowSteps.push_back(WorkflowStepInfo::fromMap(position++, *map, translate));
    message.awaitingApproval = boolField(document, "awaitingApproval").value_or(false);
    message.awaitingWorkflowInput = boolField(document, "awaitingWorkflowInput").value_or(false);
    if (const AnyValue* returnAction = document["workflowReturnAction"])
        details.workflowReturnLabel = anyText(*returnAction, "label");

    auto stepLabel = anyText(document, "n8nStepLabel");
    // The id is tried only when no label is stored at all. An empty label counts as stored, so ""
    // with the id "s1" leaves the step label unset.
    if (!stepLabel) stepLabel = anyText(document, "n8nStepId");
    if (stepLabel && !stepLabel->empty()) details.n8nStepLabel = std::move(stepLabel);
    details.n8nResumeID = anyText(document, "n8nResumeId");
    details.n8nChoices = NativeWorkflowChoice::decodeList(document);

    if (const AnyValue* exports = document["documentExports"]; exports && exports->mapValue()) {
        for (const auto& [key, entry] : *exports->mapValue())
            if (const auto* fileName = textField(entry, "fileName")) details.documentExportNames.push_back(*fileName);
        // The names were gathered in the map's order, which follows its keys; sorting makes the
        // list independent of them.
        std::sort(details.documentExportNames.begin(), details.documentExportNames.end());
    }

    // Usage and warning are both read from this one holder, so they belong to the same answer.
    const AnyValue& holder = sourceHolder(document, message.modelIdentifier);
    if (const AnyValue* usage = holder["bronGebruik"]; usage && usage->mapValue()) {
        static const AnyValue emptyMap{AnyValue::Map{}};
        for (const auto& [key, entry] : *usage->mapValue()) {
            // An entry that is not a map is handed over as an empty one, so that its key alone can
            // still give a source.
            if (auto source = SourceUsage::fromMap(key, entry.mapValue() ? entry : emptyMap))
                details.sourceUsage.push_back(std::move(*source));
        }
        SourceUsage::sortByName(details.sourceUsage);
    }
    if (const AnyValue* warning = holder["bronWaarschuwing"]) {
        for (const auto* file : mapList((*warning)["bestanden"])) {
            // A file without a name is left out; one without a reason stays, with an empty reason.
            if (const auto* name = textField(*file, "naam")) details.sourceWarning.push_back({*name, textOr(*file, "reden", "")});
        }
    }
    // A block equal to the default is not stored, which spares plain turns the allocation.
    // details_ then stays null until editDetails creates it. The comparison has to come before the
    // move empties the local block.
    if (!(details == emptyDetails())) message.details_ = std::make_shared<Details>(std::move(details));
    return message;
}

} // namespace Korvane
