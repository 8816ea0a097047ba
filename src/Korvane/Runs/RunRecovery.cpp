// How interrupted runs are continued, answers given again and chats taken back to a checkpoint.

#include "Korvane/Runs/RunRecovery.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/ChatData/ChatHistory.h"
#include "Korvane/ChatData/MessageVersionArchive.h"
#include "Korvane/ChatData/AgentMemory.h"
#include "Korvane/ChatData/RunPolicy.h"
#include "Korvane/FileRules/CloudFileName.h"
#include "Korvane/Runs/RunRecorder.h"
#include "Korvane/Runs/TurnRecords.h"

#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// A finished message's fields cleared for the answer it is about to get.
AnyValue::Map resetFields(const ChatRunCoordinator::Model& model)
{
    // The same map serves three writes: the local reset, the cloud reset and the overlay on an
    // immutable message's copy. It empties what the old answer filled in, so the old answer has to
    // be archived or copied before this is stored. The model fields name the model that answers
    // next, not the one that answered before.
    return {{"status", "streaming"},
            {"response", ""},
            {"documentExports", AnyValue::Map{}},
            {"reasoningBlocks", AnyValue::Array{}},
            {"agentTodos", AnyValue::Array{}},
            {"agentSteps", AnyValue::Array{}},
            {"currentTools", AnyValue::Array{}},
            {"statusMessage", ""},
            {"beelden", AnyValue::Array{}},
            {"modelIdentifier", model.identifier},
            {"label", model.label}};
}

// The key is marked as no refusal, so regenerate translates it before showing it. With no job in
// the result, nothing is launched.
RunRecovery::Prepared failed(std::string key)
{
    return {std::move(key), false, std::nullopt, std::nullopt};
}

// The stored pictures of the message, fetched once it waits for its new answer.
std::vector<DesktopAgent::AttachedImage> resubmittedPictures(const RunRecovery::Regeneration& regeneration)
{
    // Only the images are taken from the rebuilt submission, so the empty tool settings passed
    // here never reach the job. When regeneration() left cloudFiles empty, the list comes back
    // empty.
    return RunRecovery::rebuiltSubmission(regeneration.message, {}, regeneration.local, regeneration.cloudFiles,
                                          regeneration.convert)
        .images;
}

MessageVersionArchive::Target versionTarget(const RunRecovery::Regeneration& regeneration)
{
    return {regeneration.chatId, regeneration.account, regeneration.store, regeneration.runtime};
}

// A local chat's versions and reset stay on this computer.
RunRecovery::Prepared regenerateLocally(const RunRecovery::Regeneration& regeneration, const AnyValue::Map& reset,
                                        RunRecovery::Job job)
{
    // The job carries the local choice along, so the run that follows is treated as offline as
    // well.
    job.offline = true;
    // OfflineChats is built on this store, so a missing one ends the attempt before anything is
    // archived or reset.
    if (!regeneration.runtime) return failed("CHAT.REGENERATE_ERROR");
    const auto& message = regeneration.message;
    const DesktopAgent::OfflineChats chats(regeneration.runtime);
    // Versions that cannot be read are not written over, and the answer is not replaced unkept.
    if (MessageVersionArchive::archiveCurrentVersion(message, versionTarget(regeneration), regeneration.nowMillis) ==
        MessageVersionArchive::Archived::unreadable)
        return failed("CHAT.REGENERATE_ERROR");
    // The reset comes after the archive because it blanks the response. If it fails, no job is
    // returned and no run starts on a message that still holds its old answer.
    if (!chats.updateLocalChatMessage(regeneration.account, message.id, reset)) return failed("CHAT.REGENERATE_ERROR");
    return {std::nullopt, false, std::nullopt, std::move(job)};
}

} // namespace

RunRecovery::RunRecovery(const ChatRunCoordinator::Environment& environment, DesktopCore::SerialQueue& writes,
                         RunRecorder& recorder, RunHooks hooks)
    : environment_(environment), writes_(writes), recorder_(recorder), hooks_(std::move(hooks))
{
}

void RunRecovery::regenerate(const ChatMessage& message, const std::string& chatId, Model model,
                             std::optional<std::string> folder, AnyValue::Map toolSettings)
{
    // Both ids become part of document paths and records, so an id that is no valid document id
    // ends the call silently, before the chat is marked as preparing.
    if (!RunPolicy::isDocumentID(chatId) || !RunPolicy::isDocumentID(message.id)) return;
    // The id's prefix alone decides where the chat lives. regeneration() and restore apply the
    // same test, so the three must stay in step.
    const bool local = chatId.starts_with("offline-");
    if (environment_.offlineMode && environment_.offlineMode() && !local)
        return hooks_.reportError(hooks_.text("OFFLINE_MODE.CLOUD_CHAT_BLOCKED"));
    if (hooks_.isBusy(chatId)) return;
    // From here until the prepared call below the chat counts as preparing. That state is how the
    // later steps find out that the user stopped in the meantime.
    hooks_.prepare(chatId);
    // Like a new turn of the chat, an answer given again by an OpenAI model waits for the user's
    // prompt-cache choice (asked only while none is kept).
    RunHooks::afterPromptCacheChoice(environment_, hooks_.owner, !local, model,
                                     [this, message, chatId, model, folder, local, toolSettings = std::move(toolSettings)] {
        // The choice may come much later than the request. A chat that is no longer preparing by
        // then is left before anything is read or written for it.
        if (!hooks_.preparing(chatId)) return;
        auto inputs = regeneration(environment_, message, chatId, model, folder, toolSettings);
        // A cloud chat remembers the chosen model before the organisation is asked, also when it refuses.
        if (!local) {
            // Without a chatModel callback the model counts as changed, so the chat record is
            // written to be sure. With one, a chat remembered on model A and answered again by A
            // skips both the remembering here and the store write in prepareRegeneration.
            inputs.modelChanged = !environment_.chatModel || environment_.chatModel(chatId) != model.identifier;
            if (inputs.modelChanged && environment_.rememberChatModel) environment_.rememberChatModel(chatId, model.identifier);
        }
        // The preparation runs on the write queue, so its archive and reset keep their place among
        // the recorder's writes. It works on its own inputs, gathered beforehand, instead of
        // reading the environment from there.
        RunHooks::offload(
            hooks_.owner, &writes_, [inputs = std::move(inputs)] { return prepareRegeneration(inputs); },
            [this, chatId](Prepared prepared) {
                // This is asked before any of the returns below, so the preparation is closed for
                // a failed attempt too, not only for one that launches.
                const bool stillWanted = hooks_.prepared(chatId);
                // Keys of this flow are translated here; a backend's refusal is shown as received.
                if (const auto& error = prepared.error) return hooks_.reportError(prepared.refusal ? *error : hooks_.text(*error));
                if (prepared.notice) hooks_.setNotice(hooks_.text(*prepared.notice));
                if (!prepared.job) return;
                // At this point the message is already stored as streaming. As no run will start
                // to end that status, the stop is written here, on the job's message, which is the
                // copy when one was made.
                if (!stillWanted) return recorder_.updateMessage(*prepared.job, {{"status", "gestopt"}, {"stopReason", "user"}});
                hooks_.launch(std::move(*prepared.job));
            });
    });
}

void RunRecovery::recover(const std::string& chatId, const ChatMessage& message, Model model,
                          std::optional<std::string> folder, bool localChat, std::vector<std::string> acceptedCallIds)
{
    // A chat that is busy or an invalid id ends the call before the uncertain calls are dropped,
    // so the user's question stays open in that case.
    if (!RunPolicy::isDocumentID(chatId) || !RunPolicy::isDocumentID(message.id) || hooks_.isBusy(chatId)) return;
    // The user decided on the open calls: the question is answered from now on.
    uncertain_.erase(message.id);
    hooks_.prepare(chatId);
    submissionFromMessage(message, {}, localChat,
                          [this, chatId, message, model = std::move(model), folder = std::move(folder), localChat,
                           accepted = std::move(acceptedCallIds)](ComposerSubmission submission) mutable {
                              // A stop during the preparation took the chat out: the submission is dropped. The run
                              // goes on with the files the interrupted message already carries; nothing is uploaded
                              // anew.
                              if (hooks_.preparing(chatId)) {
                                  // The callback is mutable so that the captured message, model
                                  // and folder can be moved into the job. That is sound as long as
                                  // it is called once.
                                  hooks_.launch(recoveryJob(chatId, std::move(message), std::move(model),
                                                            std::move(folder), localChat, accepted,
                                                            std::move(submission)));
                              }
                              // This stands outside the condition, so it also runs for a dropped
                              // submission. It follows the launch because the check above needs
                              // the chat to be still preparing.
                              hooks_.endPreparing(chatId);
                          });
}

void RunRecovery::submissionFromMessage(const ChatMessage& message, AnyValue::Map toolSettings, bool localChat,
                                        std::function<void(ComposerSubmission)> done)
{
    // No queue is passed, unlike for regenerate and restore: rebuilding a submission only reads
    // the message and downloads pictures, so it has no place to keep among the writes. The
    // callbacks and the message are copied in, as the work outlasts this call.
    RunHooks::offload(
        hooks_.owner, nullptr,
        [cloudFiles = environment_.cloudFiles, convert = environment_.imageDataURI, message,
         toolSettings = std::move(toolSettings), localChat]() mutable {
            return rebuiltSubmission(message, std::move(toolSettings), localChat, cloudFiles, convert);
        },
        [done = std::move(done)](ComposerSubmission submission) mutable {
            if (done) done(std::move(submission));
        });
}

void RunRecovery::restore(int index, std::vector<ChatMessage> messages, const std::string& chatId,
                          std::function<void(std::optional<std::string>)> done)
{
    // The negative test comes before the cast, since -1 as a size_t would be a huge number. With
    // an empty list no index passes. A rejected call gets an empty result through done, without an
    // error being shown.
    if (index < 0 || static_cast<std::size_t>(index) >= messages.size() || hooks_.isBusy(chatId) ||
        !RunPolicy::isDocumentID(chatId)) {
        if (done) done(std::nullopt);
        return;
    }
    // Deleting on the write queue puts the removal after writes already queued for these messages,
    // so an earlier update does not land on a message that was just deleted.
    RunHooks::offload(
        hooks_.owner, &writes_,
        [store = environment_.flamelink, runtime = environment_.store,
         account = DesktopAgent::AccountScope{environment_.uid, environment_.tenant, "production"},
         local = chatId.starts_with("offline-"), index = static_cast<std::size_t>(index), messages = std::move(messages),
         chatId] { return rewind(store, runtime, account, local, index, messages, chatId); },
        [this, done = std::move(done)](Restored restored) {
            if (restored.failure) {
                // A store's own description goes in as it is, while a key is translated first.
                // Both end up inside the same restore error text.
                const auto message = restored.failureIsKey ? hooks_.text(*restored.failure) : *restored.failure;
                hooks_.reportError(hooks_.textWith("MESSAGE.RESTORE_ERROR", {{"message", message}}));
                if (done) done(std::nullopt);
                return;
            }
            hooks_.setNotice(hooks_.textWith("MESSAGE.RESTORE_SUCCESS", {{"count", std::to_string(restored.count)}}));
            // The caller receives the prompt of the first deleted message. An empty optional means
            // that the restore failed, whereas an empty string is simply an empty prompt.
            if (done) done(restored.prompt);
        });
}

void RunRecovery::holdUncertain(const std::string& messageId, std::vector<DesktopAgent::UncertainToolCall> calls)
{
    // A second call for the same message replaces the earlier list; the two are not merged.
    uncertain_.insert_or_assign(messageId, std::move(calls));
}

const std::vector<DesktopAgent::UncertainToolCall>* RunRecovery::uncertainCalls(const std::string& messageId) const
{
    // The pointer refers into the map and must not be kept past a recover or dropUncertain for
    // this message, which erase the entry. A null result means there is no entry, which differs
    // from an entry with an empty list.
    const auto found = uncertain_.find(messageId);
    return found == uncertain_.end() ? nullptr : &found->second;
}

void RunRecovery::dropUncertain(const std::string& messageId) { uncertain_.erase(messageId); }

ComposerSubmission RunRecovery::storedSubmission(const ChatMessage& message)
{
    ComposerSubmission submission{.text = message.prompt,
                                  .fileNames = message.fileNames(),
                                  .textAnnotations = message.textAnnotations(),
                                  .repeatDocuments = message.repeatDocuments()};
    // Only attachments that hold an object are taken over; entries of another shape are skipped.
    for (const auto& attachment : message.attachments())
        if (attachment.objectValue()) submission.attachments.push_back(attachment.anyValue());
    return submission;
}

ComposerSubmission RunRecovery::rebuiltSubmission(const ChatMessage& message, AnyValue::Map toolSettings,
                                                  bool localChat,
                                                  const std::function<std::shared_ptr<CloudFileStore>()>& cloudFiles,
                                                  const PictureConverter& convert)
{
    auto submission = storedSubmission(message);
    submission.toolSettings = std::move(toolSettings);
    // Each early return still gives a complete submission with its text, attachments and tool
    // settings; only the images stay empty.
    if (localChat || !cloudFiles || !convert) return submission;
    const auto paths = ChatHistory::resubmittedImagePaths(message);
    if (paths.empty()) return submission;
    // The callback is called only once there is a picture to fetch, and it may still give no
    // store.
    const auto files = cloudFiles();
    if (!files) return submission;
    for (const auto& path : paths) {
        auto downloaded = files->downloadFile(path);
        // One failed download does not end the loop. With three paths of which the second fails,
        // the submission gets the first and third pictures, in that order.
        if (!downloaded) continue;
        auto dataURI = convert(*downloaded);
        std::error_code ignored;
        // The whole folder around the download is removed, which relies on each download having a
        // folder of its own. It happens after the conversion, which needs the file, and before the
        // check below, so a file that is no picture is cleared away too. A failed removal is
        // ignored and does not cost the picture.
        std::filesystem::remove_all(downloaded->parent_path(), ignored);
        if (!dataURI) continue;
        submission.images.push_back({cloudFileDisplayName(path), std::move(*dataURI)});
    }
    return submission;
}

RunRecovery::Job RunRecovery::recoveryJob(const std::string& chatId, ChatMessage message, Model model,
                                          std::optional<std::string> folder, bool localChat,
                                          const std::vector<std::string>& acceptedCallIds,
                                          ComposerSubmission submission)
{
    Job job;
    job.chatId = chatId;
    job.messageId = message.id;
    // The prompt is derived before the submission is moved into the job on the next line; the
    // other order would read a moved-from value.
    job.prompt = ChatRunCoordinator::perDocumentPrompt(submission);
    job.submission = std::move(submission);
    job.model = std::move(model);
    job.folder = std::move(folder);
    job.offline = localChat;
    job.recover = true;
    // Repeated ids are kept once, in the order of their first appearance: a, b, a becomes a, b.
    for (const auto& id : acceptedCallIds)
        if (std::ranges::find(job.acceptUncertain, id) == job.acceptUncertain.end()) job.acceptUncertain.push_back(id);
    // The checkpoint and the response are read before the message itself is moved into the job
    // below.
    if (message.deepAgent()) job.inputCheckpointId = message.deepAgent()->inputCheckpointId;
    // An empty response leaves the field unset, so an attempt that wrote no text is
    // distinguishable from one that did.
    if (!message.response.empty()) job.recoveryResponse = message.response;
    job.recovery = std::move(message);
    return job;
}

RunRecovery::Regeneration RunRecovery::regeneration(const ChatRunCoordinator::Environment& environment, ChatMessage message,
                                                     std::string chatId, Model model, std::optional<std::string> folder,
                                                     AnyValue::Map toolSettings)
{
    // Without the callback, uploads count as allowed.
    const bool uploadsAllowed = !environment.fileUploadAllowed || environment.fileUploadAllowed();
    Regeneration regeneration;
    regeneration.store = environment.flamelink;
    regeneration.functions = environment.functions;
    regeneration.router = environment.router;
    regeneration.runtime = environment.store;
    regeneration.account = {environment.uid, environment.tenant, "production"};
    // The chat id is tested here, before it is moved into the result further down.
    regeneration.local = chatId.starts_with("offline-");
    regeneration.cloudFiles = uploadsAllowed && !regeneration.local ? environment.cloudFiles : nullptr;
    regeneration.convert = environment.imageDataURI;
    regeneration.tenant = environment.tenant;
    regeneration.schoolId = environment.schoolId;
    regeneration.language = RunPolicy::requestLanguage(environment.language());
    // The submission is built from the message before the message is moved. The tool settings are
    // added afterwards because a stored submission carries none, and modelChanged keeps its
    // default of true until regenerate sets it.
    regeneration.submission = TurnRecords::allowed(storedSubmission(message), uploadsAllowed);
    regeneration.submission.toolSettings = std::move(toolSettings);
    regeneration.message = std::move(message);
    regeneration.chatId = std::move(chatId);
    regeneration.model = std::move(model);
    regeneration.folder = std::move(folder);
    // Wall-clock time in whole milliseconds since the clock's epoch, with fractions cut off: 1.5
    // seconds after it gives 1500. It is taken once here and handed to the version archive.
    regeneration.nowMillis =
        std::chrono::duration_cast<std::chrono::milliseconds>(environment.clock->wallNow().time_since_epoch()).count();
    return regeneration;
}

AnyValue::Map RunRecovery::policyPreview(const Regeneration& regeneration)
{
    // The question names the chat, the message and the tool settings but leaves out the prompt.
    // The tenant travels as the locale, apart from the request language, and a missing school is
    // sent as an empty string.
    return {{"chatId", regeneration.chatId},
            {"chatberichtId", regeneration.message.id},
            {"locale", regeneration.tenant},
            {"env", "production"},
            {"language", regeneration.language},
            {"schoolId", regeneration.schoolId.value_or("")},
            {"toolSettings", AnyValue(regeneration.submission.toolSettings)},
            {"policyPreviewOnly", true}};
}

RunRecovery::Prepared RunRecovery::prepareRegeneration(Regeneration regeneration)
{
    const auto& message = regeneration.message;
    const auto& model = regeneration.model;
    // Answering again with model A on a message stored with A is "regenerate"; choosing B gives
    // "regenerate_with_model". The value goes into the job and into the record of a copy.
    const std::string action = model.identifier == message.modelIdentifier ? "regenerate" : "regenerate_with_model";
    const auto reset = resetFields(model);
    Job job;
    job.chatId = regeneration.chatId;
    job.messageId = message.id;
    job.prompt = ChatRunCoordinator::perDocumentPrompt(regeneration.submission);
    job.submission = regeneration.submission;
    job.model = model;
    job.folder = regeneration.folder;
    job.action = action;
    job.regenerateFrom = message.id;
    // The answer is given again from where the message's run began, not from the memory its answer left.
    if (message.deepAgent()) job.inputCheckpointId = message.deepAgent()->inputCheckpointId;
    // A local chat leaves here, before the chat record is written and before the backend is asked,
    // so it needs neither the cloud store nor the backend functions.
    if (regeneration.local) return regenerateLocally(regeneration, reset, std::move(job));

    const auto& store = regeneration.store;
    const auto& chatId = regeneration.chatId;
    // The result is deliberately dropped: a model that could not be noted on the chat does not
    // keep the message from being answered again.
    if (regeneration.modelChanged)
        (void)store->updateDocument("chats", chatId, {{"id", chatId}, {"modelIdentifier", model.identifier}});
    const auto backend = regeneration.functions ? regeneration.functions() : nullptr;
    // Up to the policy reply nothing on the message has changed, so every failure until then
    // leaves its stored answer intact.
    if (!backend) return failed("CHAT.CANNOT_REGENERATE");
    auto reply = BackendCallable(backend, "prepareLocalGenerationPolicy", std::nullopt, regeneration.router)
                     .call(AnyValue(policyPreview(regeneration)));
    if (!reply) return failed("CHAT.CANNOT_REGENERATE");
    // Only an explicit false counts as a refusal. A reply without the field goes on to the steps
    // below.
    if (const AnyValue* success = (*reply)["success"]; success && success->boolValue() == false) {
        const AnyValue* refusal = (*reply)["message"];
        // The backend's own words are passed on with the refusal flag set, so regenerate does not
        // look them up as a key. Without a text the general key is used.
        if (refusal && refusal->stringValue()) return {*refusal->stringValue(), true, std::nullopt, std::nullopt};
        return failed("CHAT.CANNOT_REGENERATE");
    }
    const AnyValue* data = (*reply)["data"];
    // If the data or this field is missing, the pointer stays null and the message is answered
    // again in place. Only an explicit true leads to a copy.
    const AnyValue* immutable = data && data->mapValue() ? (*data)["immutableChatberichten"] : nullptr;
    // The message is read for its copy, or for its versions: versions that cannot be read are not
    // written over, and the answer is not replaced without being kept.
    auto database = store->database("chatberichten");
    if (!database) return failed("CHAT.REGENERATE_ERROR");
    auto snapshot = (*database)->document("chatberichten/" + message.id).get();
    if (!snapshot) return failed("CHAT.REGENERATE_ERROR");
    // A document that does not exist gives an empty map, so a copy made from it holds only the
    // reset fields and the ones set below.
    const AnyValue::Map stored = snapshot->exists() ? snapshot->data() : AnyValue::Map{};
    if (immutable && immutable->boolValue() == true) {
        // Answered messages stay as they are: the new answer goes to a copy.
        AnyValue::Map copy = stored;
        // These fields identify the original or belong to its answer, its versions or its agent
        // run, so the copy must not inherit them. Some are set afresh below; other fields, which
        // the list does not name, are carried over.
        for (const char* key : {"_fl_meta_", "id", "versies", "internetUrls", "immutableInClosedMode",
                                "regeneratedFromChatberichtId", "regenerationAction", "bronGebruik", "bronWaarschuwing",
                                "deepAgent", "agentPlan", "stopReason", "vervaltOp"})
            copy.erase(key);
        // The reset goes over the copied fields, so the original's response and status do not come
        // along.
        for (const auto& [key, value] : reset) copy.insert_or_assign(key, value);
        // From here the job writes to the new id, while its regenerateFrom still names the
        // original message.
        job.messageId = DesktopAgent::newUUIDString();
        copy.insert_or_assign("id", job.messageId);
        copy.insert_or_assign("versies", AnyValue::Array{});
        copy.insert_or_assign("internetUrls", AnyValue::Array{});
        copy.insert_or_assign("immutableInClosedMode", true);
        copy.insert_or_assign("regeneratedFromChatberichtId", message.id);
        copy.insert_or_assign("regenerationAction", action);
        if (!store->createDocument("chatberichten", job.messageId, copy)) return failed("CHAT.REGENERATE_ERROR");
        // The pictures are still looked up from the original message. The download waits until the
        // copy is stored, so a failed create fetches nothing.
        job.submission.images = resubmittedPictures(regeneration);
        return {std::nullopt, false, "CHAT.CLOSED_MODE_NEW_VERSION", std::move(job)};
    }
    if (MessageVersionArchive::archiveCurrentVersion(message, versionTarget(regeneration), regeneration.nowMillis) ==
        MessageVersionArchive::Archived::unreadable)
        return failed("CHAT.REGENERATE_ERROR");
    // The old answer is in the archive by now. A failure here returns no job, so no run begins.
    if (!store->updateFields("chatberichten", message.id, reset)) return failed("CHAT.REGENERATE_ERROR");
    job.submission.images = resubmittedPictures(regeneration);
    return {std::nullopt, false, std::nullopt, std::move(job)};
}

RunRecovery::Restored RunRecovery::rewind(const std::shared_ptr<FlamelinkStore>& store,
                                          const std::shared_ptr<DesktopAgent::RuntimeStore>& runtime,
                                          const DesktopAgent::AccountScope& account, bool local, std::size_t index,
                                          const std::vector<ChatMessage>& messages, const std::string& chatId)
{
    std::optional<std::string> failure;
    bool failureIsKey = false;
    // Failures that are no store's error have no description of their own: the user reads the
    // generic text in the restore's error.
    const auto ours = [&] {
        failure = "ERRORS.GENERIC";
        failureIsKey = true;
    };
    // It is filled only for a cloud chat whose store opened. Otherwise a failure is set or the
    // chat is local, and the loop below does not dereference it.
    std::optional<std::shared_ptr<CloudBackend::Firestore>> database;
    if (local) {
        if (!runtime) ours();
    } else if (auto opened = store->database("chatberichten")) {
        database = *opened;
    } else {
        failure = opened.error().description();
    }
    // Messages go in list order, and the first failure ends the loop; those already deleted stay
    // deleted. With five messages and index 2, the messages at 2, 3 and 4 are removed and the
    // count is 3.
    for (std::size_t at = index; !failure && at < messages.size(); ++at) {
        // The id is checked before it becomes part of a document path or goes to the local store.
        if (!RunPolicy::isDocumentID(messages[at].id)) {
            ours();
            break;
        }
        if (local) {
            if (auto removed = DesktopAgent::OfflineChats(runtime).deleteLocalChatMessage(account, messages[at].id); !removed)
                failure = removed.error().description();
        } else if (auto removed = (*database)->document("chatberichten/" + messages[at].id).remove(); !removed) {
            failure = removed.error().description();
        }
    }
    // The memory changes only when all the messages are gone, so a restore that stopped halfway
    // leaves the chat's memory as it was.
    if (!failure) {
        std::optional<AnyValue> memory;
        if (index == 0) {
            // A stored null differs from the unset optional: null overwrites the memory, so the
            // chat begins afresh, while an unset one leads to no write at all.
            memory = AnyValue(nullptr);
        } else if (const auto& before = messages[index - 1].deepAgent(); before && before->outputCheckpointId) {
            // The memory takes the checkpoint left by the preceding message's answer, not the one
            // its run began from. Restoring at index 3 uses the output checkpoint of the message
            // at 2.
            memory = AnyValue(AgentMemory{before->threadId, *before->outputCheckpointId, messages[index - 1].id}.fields());
        }
        // The result of either write is dropped, so the outcome reported to the user depends on
        // the deletions alone.
        if (memory && local) (void)DesktopAgent::OfflineChats(runtime).saveLocalChat(account, chatId, {{"deepAgentMemory", *memory}});
        else if (memory) (void)store->updateDocument("chats", chatId, {{"id", chatId}, {"deepAgentMemory", *memory}});
    }
    // The count is worked out from the index, not tallied while deleting, so it means something
    // only without a failure, and restore reads it only then. Reading the prompt requires an index
    // inside the list, which restore checks before queuing this.
    return {std::move(failure), failureIsKey, messages.size() - index, messages[index].prompt};
}

} // namespace Korvane
