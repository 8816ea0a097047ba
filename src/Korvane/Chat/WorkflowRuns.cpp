/*
 * Remembers which workflow a chat is bound to, picks the workflow for a turn and runs it through
 * the backend's `executeWorkflow` function. `bind` fills the map of chats that `bound` and
 * `forTurn` read. `request` turns a job and its workflow into the argument map, and `execute`
 * sends such a map, waits for the reply and returns a text only on failure. After a failure it
 * also closes a message still stored as streaming.
 */
#include "Korvane/Chat/WorkflowRuns.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Chat/RunPolicy.h"
#include "Korvane/Chat/TurnRecords.h"

#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;

// Binding a chat again replaces its earlier workflow.
void WorkflowRuns::bind(const std::string& chatId, Workflow workflow)
{
    chats_.insert_or_assign(chatId, std::move(workflow));
}

// The pointer leads into the map and is null for a chat without a binding. Binding the same chat
// again overwrites what it points to, so copy the workflow if it must last.
const WorkflowRuns::Workflow* WorkflowRuns::bound(const std::string& chatId) const
{
    const auto found = chats_.find(chatId);
    return found == chats_.end() ? nullptr : &found->second;
}

std::optional<WorkflowRuns::Workflow>
WorkflowRuns::forTurn(const std::string& chatId, bool offline,
                      const std::optional<ChatRunCoordinator::AssistantContext>& assistant) const
{
    // The chat's own binding goes before the assistant's workflow. Being offline passes over the
    // binding only; the assistant's workflow is still considered.
    if (const auto* workflow = bound(chatId); workflow && !offline) return *workflow;
    if (assistant && assistant->workflowId) return Workflow{*assistant->workflowId, assistant->workflowVersion};
    return std::nullopt;
}

AnyValue::Map WorkflowRuns::request(const Job& job, const Workflow& workflow, const std::string& language,
                                    const std::string& tenant, const std::optional<std::string>& schoolId)
{
    AnyValue::Map request{{"workflowId", workflow.id},
                          {"chatId", job.chatId},
                          {"chatberichtId", job.messageId},
                          {"prompt", job.submission.text},
                          {"modelIdentifier", job.model.identifier},
                          {"language", RunPolicy::requestLanguage(language)},
                          {"locale", tenant},
                          {"env", "production"},
                          {"attachments", AnyValue(job.submission.attachments)},
                          {"bestandsNamen", TurnRecords::stringList(job.submission.fileNames)},
                          {"persistNativeChat", true}};
    // Optional values are left out of the map when they are missing, not sent as null; an empty
    // school id counts as missing too.
    if (workflow.version) request.emplace("workflowVersion", *workflow.version);
    if (job.submission.workflowResume) request.emplace("resume", *job.submission.workflowResume);
    if (!job.submission.textAnnotations.empty()) request.emplace("textAnnotations", TurnRecords::annotationList(job.submission));
    if (schoolId && !schoolId->empty()) request.emplace("schoolId", *schoolId);
    return request;
}

// Blocks until the call ends, so it does not belong on the main thread. An empty result means
// success. `store` is used without a check after a failure and must not be null.
std::optional<std::string> WorkflowRuns::execute(const CallableProviderTransport::FunctionsProvider& functions,
                                                 const FunctionGroupRouter* router, const std::shared_ptr<FlamelinkStore>& store,
                                                 AnyValue::Map request, const std::string& messageId,
                                                 const DesktopCore::CancellationToken& token)
{
    // Neither a missing provider nor a provider that returns null leads to a call; both give the
    // failure "unavailable".
    const auto backend = functions ? functions() : nullptr;
    std::optional<std::string> failure;
    if (!backend) failure = "unavailable";
    else if (auto reply = BackendCallable(backend, "executeWorkflow", 900.0, router).call(AnyValue(std::move(request)), token);
             !reply)
        failure = reply.error().description();
    if (!failure) return std::nullopt;
    // If the database cannot be had, the message is left as it is and the failure is still
    // returned.
    if (auto database = store->database("chatberichten")) {
        auto snapshot = (*database)->document("chatberichten/" + messageId).get();
        const AnyValue* status = snapshot && snapshot->exists() ? snapshot->get("status") : nullptr;
        // Only a message that exists and still says "streaming" is marked as failed, so a final
        // status that was stored before the call failed is kept. The failure text becomes the
        // message's response, and the outcome of this update does not change what is returned.
        if (status && status->stringValue() && *status->stringValue() == "streaming")
            (void)store->updateDocument("chatberichten", messageId,
                                        {{"id", messageId}, {"status", "error"}, {"response", *failure}});
    }
    return failure;
}

} // namespace Korvane
