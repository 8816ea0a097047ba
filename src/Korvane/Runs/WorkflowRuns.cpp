// How a chat's bound workflow is requested and called for a turn.

#include "Korvane/Runs/WorkflowRuns.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/RunPolicy.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Runs/TurnRecords.h"

#include <algorithm>
#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;

// Decides which workflow a turn runs, builds its backend request, makes the call and handles its
// failure. The bindings live in one map keyed by chat id, which bind changes and forTurn reads
// through bound; the other steps are static and work from their arguments. A turn goes from
// forTurn to request to execute, and friendlyError puts a returned failure into words for the
// user.
void WorkflowRuns::bind(const std::string& chatId, Workflow workflow)
{
    if (workflow.id.empty()) workflowChats_.erase(chatId);
    else workflowChats_.insert_or_assign(chatId, std::move(workflow));
}

// The pointer leads into the map: binding the chat again changes what it shows, and unbinding the
// chat leaves it dangling. Use it at once or copy the workflow, as forTurn does.
const WorkflowRuns::Workflow* WorkflowRuns::bound(const std::string& chatId) const
{
    const auto found = workflowChats_.find(chatId);
    return found == workflowChats_.end() ? nullptr : &found->second;
}

std::optional<WorkflowRuns::Workflow>
WorkflowRuns::forTurn(const std::string& chatId, bool offline,
                      const std::optional<ChatRunCoordinator::AssistantContext>& assistant) const
{
    // For an offline chat a binding is passed over, not treated as an error, so the assistant's
    // workflow can still apply. The returned copy keeps the turn's workflow fixed if the chat is
    // bound anew meanwhile.
    if (const auto* workflow = bound(chatId); workflow && !offline) return *workflow;
    // The final true marks the workflow as a library item's, which makes execute write the
    // workflow into the message before the call.
    if (assistant && assistant->workflowId) return Workflow{*assistant->workflowId, assistant->workflowVersion, true};
    return std::nullopt;
}

// Gives an id only if the user has the role "medewerker", the session has a profile and that
// profile's "id" is text. Otherwise request leaves the key out.
std::optional<std::string> WorkflowRuns::medewerkerId(const SignedInContext& context)
{
    const auto roles = context.roles();
    if (std::ranges::find(roles, "medewerker") == roles.end() || !context.session.profile) return std::nullopt;
    const auto id = context.session.profile->find("id");
    if (id == context.session.profile->end() || !id->second.stringValue()) return std::nullopt;
    return *id->second.stringValue();
}

// The prompt sent is the submission's own text, not job.prompt, which TurnRecords::job derives
// separately. Attachments and file names are sent even as empty lists; the keys added below appear
// only when they have a value.
AnyValue::Map WorkflowRuns::request(const Job& job, const Workflow& workflow, const std::string& language,
                                    const std::string& tenant, const std::optional<std::string>& schoolId,
                                    const std::optional<std::string>& medewerkerId)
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
    if (workflow.version) request.emplace("workflowVersion", *workflow.version);
    if (job.submission.workflowResume) request.emplace("resume", *job.submission.workflowResume);
    if (!job.submission.textAnnotations.empty()) request.emplace("textAnnotations", TurnRecords::annotationList(job.submission));
    if (schoolId && !schoolId->empty()) request.emplace("schoolId", *schoolId);
    if (medewerkerId) request.emplace("medewerkerId", *medewerkerId);
    return request;
}

std::optional<CloudBackend::BackendError> WorkflowRuns::execute(const CallableProviderTransport::FunctionsProvider& functions,
                                                                const FunctionGroupRouter* router,
                                                                const std::shared_ptr<FlamelinkStore>& store,
                                                                AnyValue::Map request, const Workflow& workflow,
                                                                const std::string& messageId,
                                                                const DesktopCore::CancellationToken& token)
{
    std::optional<CloudBackend::BackendError> failure;
    FlamelinkStore::Fields mark{{"workflowId", workflow.id}};
    if (workflow.version) mark.emplace("workflowVersion", *workflow.version);
    // A default std::expected<void> means success, so a bound chat passes this step without a
    // write. The chain stops at its first failure: a failed mark means no backend is fetched, and
    // a missing backend means no call is made.
    if (auto marked = workflow.libraryItem ? store->updateFields("chatberichten", messageId, mark)
                                           : std::expected<void, CloudBackend::BackendError>();
        !marked) {
        failure = marked.error();
    } else if (const auto backend = functions ? functions() : nullptr; !backend) {
        failure = CloudBackend::BackendError::connectionFailed(CloudBackend::Service::functions,
                                                               CloudBackend::ConnectionFailure::other, "unavailable");
    } else if (auto reply = BackendCallable(backend, "executeWorkflow", 900.0, router).call(AnyValue(std::move(request)), token);
               !reply) {
        failure = reply.error();
    }
    // The reply's content is not used, since the workflow stores its own answer in the message.
    if (!failure) return std::nullopt;
    // A call the person stopped is no failure: the stop has marked the turn stopped, and no error record or
    // last error may replace that.
    if (token.isCancelled()) return std::nullopt;
    // A message the backend already finished keeps its answer: only one still in progress gets the error.
    if (auto database = store->database("chatberichten")) {
        auto snapshot = (*database)->document("chatberichten/" + messageId).get();
        // The status is read afresh from the store. A failed read, a missing document or a status
        // that is not text all give no usable status, and the message is then left untouched.
        const AnyValue* status = snapshot && snapshot->exists() ? snapshot->get("status") : nullptr;
        if (status && status->stringValue() && ChatMessage::inProgressStatuses().contains(*status->stringValue())) {
            // Whether either write succeeds is ignored: the caller gets the workflow's failure,
            // not a later one from recording it.
            if (workflow.libraryItem)
                (void)store->updateFields("chatberichten", messageId, {{"status", "fout"}});
            else
                (void)store->updateDocument(
                    "chatberichten", messageId,
                    {{"id", messageId}, {"status", "error"}, {"response", localizedDescription(*failure)}});
        }
    }
    return failure;
}

// The tests run from specific to general and the first match wins, so their order decides the
// text.
std::string WorkflowRuns::friendlyError(const CloudBackend::BackendError& error,
                                        const std::function<std::string(std::string_view)>& text)
{
    const auto say = [&](std::string_view key) { return text ? text(key) : std::string(key); };
    // A message counts as a catalogue key if it has a dot and no space: "A.B" does, "Failed. Try
    // again" does not.
    const bool dottedKey = error.message.find('.') != std::string::npos && error.message.find(' ') == std::string::npos;
    if (error.service == CloudBackend::Service::functions && dottedKey) {
        // A lookup that returns the key unchanged counts as unknown, and so does having no lookup
        // function; both fall through to the tests below, so the raw key is not shown from here.
        if (auto known = say(error.message); known != error.message) return known;
    }
    // As the library's friendly text: by code for a function; a request that never got through is
    // offline; any other error of the database (the message's mark) is the generic text.
    if (error.isConnectionFailure()) return say("ERRORS.FRIENDLY.OFFLINE");
    // Keeps the code tests below to function errors: a permissionDenied from the database ends
    // here with the generic text, not the ownership one.
    if (error.service != CloudBackend::Service::functions) return say("ERRORS.GENERIC");
    if (error.code == CloudBackend::StatusCode::unavailable || error.code == CloudBackend::StatusCode::deadlineExceeded)
        return say("ERRORS.FRIENDLY.OFFLINE");
    if (error.code == CloudBackend::StatusCode::permissionDenied) return say("ASSISTANTS.OWNERSHIP.ERROR");
    return say("ERRORS.GENERIC");
}

} // namespace Korvane
