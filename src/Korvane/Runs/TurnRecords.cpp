// How a submitted turn's chat and message records are made and stored.

#include "Korvane/Runs/TurnRecords.h"

#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"

#include <algorithm>
#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;

// Turns a submission into the chat and message records of a turn and stores them. A submission is
// first stripped of what may not be uploaded, job() gives it a message id, the two document
// builders read that job, and createChat or addMessage writes the result. The job's offline flag
// chooses the local store or the content store. No state is kept between calls, so the same job
// must go to the builder and the writer: the id inside a document and the key it is stored under
// both come from it.
ComposerSubmission TurnRecords::allowed(ComposerSubmission submission, bool uploadsAllowed)
{
    if (uploadsAllowed) return submission;
    submission.attachments.clear();
    submission.fileNames.clear();
    submission.repeatDocuments.clear();
    submission.images.clear();
    return submission;
}

TurnRecords::Job TurnRecords::job(std::string chatId, bool offline, ComposerSubmission submission, Model model,
                                  std::optional<std::string> folder)
{
    Job job;
    job.chatId = std::move(chatId);
    job.offline = offline;
    job.messageId = DesktopAgent::newUUIDString();
    // Has to run before the submission is moved into the job on the next line; afterwards the
    // parameter no longer reliably holds its text and documents.
    job.prompt = ChatRunCoordinator::perDocumentPrompt(submission);
    job.submission = std::move(submission);
    job.model = std::move(model);
    job.folder = std::move(folder);
    return job;
}

// Order and duplicates are kept, and an empty vector becomes an empty list, not a null value.
AnyValue TurnRecords::stringList(const std::vector<std::string>& strings)
{
    AnyValue::Array array;
    for (const auto& value : strings) array.emplace_back(value);
    return AnyValue(std::move(array));
}

AnyValue TurnRecords::annotationList(const ComposerSubmission& submission)
{
    AnyValue::Array array;
    for (const auto& annotation : submission.textAnnotations) array.emplace_back(annotation.firestoreFields());
    return AnyValue(std::move(array));
}

// Optional facts are left out of the record instead of being stored empty. "heeftTitel" starts
// false because the title given here is provisional.
AnyValue::Map TurnRecords::chatDocument(const Job& job, std::string title, std::string systemPrompt,
                                        const std::optional<std::string>& schoolId)
{
    AnyValue::Map chat{
        {"id", job.chatId},
        {"titel", std::move(title)},
        {"modelIdentifier", job.model.identifier},
        {"assistentId", ""},
        {"lesId", ""},
        {"rolId", ""},
        {"spraakId", ""},
        {"systeemPrompt", std::move(systemPrompt)},
        {"heeftTitel", false},
        {"inputMode", "tekst"},
    };
    if (job.folder) chat.emplace("workingDirectory", *job.folder);
    // A school id that is absent and one that is empty are treated alike: the key is not written.
    if (schoolId && !schoolId->empty()) chat.emplace("schoolId", *schoolId);
    return chat;
}

// The message starts with an empty response and the status "streaming"; WorkflowRuns::execute
// reads that status back before it writes an error. Only the two strings are moved out of the
// context, as its workflow fields are still read further down.
AnyValue::Map TurnRecords::messageDocument(const Job& job, MessageContext context)
{
    AnyValue::Map fields{
        {"id", job.messageId},
        {"prompt", job.submission.text},
        {"type", "tekst"},
        {"label", job.model.label},
        {"modelIdentifier", job.model.identifier},
        {"assistentId", std::move(context.assistentId)},
        {"response", ""},
        {"annotations", AnyValue::Array{}},
        {"beelden", AnyValue::Array{}},
        {"status", "streaming"},
        {"isFirstPrompt", false},
        {"geschiedenis", AnyValue::Array{}},
        {"systeemPrompt", std::move(context.systemPrompt)},
        {"versies", AnyValue::Array{}},
        {"attachments", AnyValue(job.submission.attachments)},
        {"internetUrls", AnyValue::Array{}},
        {"currentTools", AnyValue::Array{}},
    };
    if (!job.submission.textAnnotations.empty()) fields.insert_or_assign("textAnnotations", annotationList(job.submission));
    if (!job.submission.repeatDocuments.empty()) {
        // "type" and "response" are already in the map, so emplace would leave "tekst" and the
        // empty text in place; insert_or_assign replaces them. With two repeated documents the
        // message becomes a "herhaler" whose response is an empty list and whose
        // "herhalingsDocumenten" holds two names.
        fields.insert_or_assign("type", "herhaler");
        fields.insert_or_assign("response", AnyValue::Array{});
        fields.insert_or_assign("herhalingsDocumenten", stringList(job.submission.repeatDocuments));
        fields.insert_or_assign("herhalingsType", "documenten");
    }
    if (!job.submission.fileNames.empty()) fields.emplace("bestandsNamen", stringList(job.submission.fileNames));
    // Version and resume value are stored only beside a workflow id; without one, a resume value
    // in the submission is not recorded in the message.
    if (context.workflowId) {
        fields.emplace("workflowId", *context.workflowId);
        if (context.workflowVersion) fields.emplace("workflowVersion", *context.workflowVersion);
        if (job.submission.workflowResume) fields.emplace("workflowResume", *job.submission.workflowResume);
    }
    return fields;
}

// Writes the chat first, and a failure there returns with chatStored false before the message is
// tried. The project link goes through the local store for online chats too, so without that store
// the project id has no effect.
TurnRecords::ChatCreation TurnRecords::createChat(const Stores& stores, const Job& job, const AnyValue::Map& chat,
                                                  AnyValue::Map message, const std::optional<std::string>& projectId)
{
    const DesktopAgent::OfflineChats chats(stores.local);
    ChatCreation creation;
    if (job.offline) {
        if (!stores.local) return {false, "no local store"};
        if (auto created = chats.saveLocalChat(stores.account, job.chatId, chat, false); !created)
            return {false, created.error().description()};
    } else if (auto created = stores.flamelink->createDocument("chats", job.chatId, chat); !created) {
        return {false, created.error().description()};
    }
    // From here on the chat exists: a failed message write is reported with chatStored true, which
    // lets the caller tell the two outcomes apart.
    creation.chatStored = true;
    // The stored chat belongs to its project before its first message is written, also when that
    // write then fails; a failed link leaves the chat unlinked.
    if (projectId && stores.local)
        (void)DesktopAgent::LocalProjects(stores.local).setChatProject(stores.account, job.chatId, *projectId);
    if (job.offline) {
        message.emplace("chatId", job.chatId);
        if (auto written = chats.saveLocalChatMessage(stores.account, job.chatId, job.messageId, message, false); !written)
            creation.failure = written.error().description();
    } else if (auto database = stores.flamelink->database("chats"); !database) {
        creation.failure = database.error().description();
    } else {
        // The content store's message points to its chat by a document reference, which needs the
        // database handle, whereas the local record above carries the plain chat id.
        message.emplace("chat", (*database)->document("chats/" + job.chatId).value());
        if (auto written = stores.flamelink->createDocument("chatberichten", job.messageId, message); !written)
            creation.failure = written.error().description();
    }
    return creation;
}

// Stores the message alone and leaves the chat's record and project link as they are. The first
// step that fails ends the call with its description; no value means the message was stored.
std::optional<std::string> TurnRecords::addMessage(const Stores& stores, const Job& job, AnyValue::Map message)
{
    if (job.offline) {
        message.emplace("chatId", job.chatId);
        if (!stores.local) return "no local store";
        if (auto written = DesktopAgent::OfflineChats(stores.local)
                               .saveLocalChatMessage(stores.account, job.chatId, job.messageId, message, false);
            !written)
            return written.error().description();
        return std::nullopt;
    }
    auto database = stores.flamelink->database("chats");
    if (!database) return database.error().description();
    message.emplace("chat", (*database)->document("chats/" + job.chatId).value());
    if (auto written = stores.flamelink->createDocument("chatberichten", job.messageId, message); !written)
        return written.error().description();
    return std::nullopt;
}

} // namespace Korvane
