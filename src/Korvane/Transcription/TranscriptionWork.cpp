// How the transcription screen's work on transcripts runs: minutes, AI improvement, edits, rename, delete and export.

#include "Korvane/Transcription/TranscriptionWork.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Transcription/TranscriptMinutes.h"
#include "Korvane/Transcription/TranscriptionModel.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Log.h"

#include <QPointer>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Takes the time from this machine's wall clock, not from the backend, so the "exportedAt" of an
// export follows the local clock setting.
DesktopCore::Timestamp now() { return DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()); }

} // namespace

// The methods share one shape: check and copy on the calling thread, block in a background job,
// then finish through `onMainThread` with a `QPointer` to this object. Jobs take copies of
// `services_` because they may outlive the object, and they touch `model_` only from the
// main-thread step. The model is also the Qt parent, which bounds this object's lifetime.
TranscriptionWork::TranscriptionWork(TranscriptionModel& model, Services services)
    : QObject(&model), model_(model), services_(std::move(services))
{
    // Without a translator the key stands for its own text, so the rest of the class can call
    // `translate` unchecked and notices then show the raw key.
    if (!services_.translate) services_.translate = [](std::string_view key) { return std::string(key); };
}

// The busy state lives in the model. Minutes, improvement, clearing and export return silently
// while it is set; saving text or prompts, renaming and deleting do not ask it.
bool TranscriptionWork::isBusy() const { return model_.isBusy(); }

// "nl" stands in only when no language function was given; whatever a given function returns is
// passed on unchanged, even an empty string.
std::string TranscriptionWork::interfaceLanguage() const { return services_.language ? services_.language() : "nl"; }

// Built anew from the model's present prompts and selection on each call, so a caller that changes
// them must do so before asking.
std::string TranscriptionWork::currentSystemPrompt() const
{
    return minutesSystemPrompt(model_.customPrompts(), model_.selectedPromptId(), services_.translate);
}

void TranscriptionWork::post(const QString& text, bool isError) { model_.post(text, isError); }

void TranscriptionWork::postKey(std::string_view key, bool isError)
{
    post(QString::fromStdString(services_.translate(key)), isError);
}

// The fields name their own document: "id" picks the transcript and is also written along with the
// rest. `done` may be empty. It runs on the main thread after the write, but a missing or
// non-string "id" makes it run at once, before this method returns, and with no error notice
// whatever `tellsFailure` says.
void TranscriptionWork::updateTranscriptFields(const FlamelinkStore::Fields& fields, std::function<void(bool)> done,
                                               bool tellsFailure)
{
    const auto named = fields.find("id");
    const auto id = named != fields.end() ? named->second.stringValue() : nullptr;
    if (!id) {
        if (done) done(false);
        return;
    }
    const QPointer<TranscriptionWork> guard(this);
    // `id` points into the caller's `fields`, which may be gone when the job runs, so the job
    // holds its own string and its own copy of the fields.
    inBackground([guard, services = services_, id = std::string(*id), fields, done = std::move(done), tellsFailure] {
        FlamelinkStore store(services.uid, "default", services.databases);
        auto written = store.updateDocument("accounts/" + services.uid + "/transcripties", id, fields);
        // The write's error is posted before `done` runs. A caller whose `done` posts a failure
        // notice too passes false for `tellsFailure`, or the user would get two.
        onMainThread(guard, [written = std::move(written), done, tellsFailure](TranscriptionWork& self) {
            if (!written && tellsFailure) self.post(QString::fromStdString(userMessage(written.error())), true);
            if (done) done(written.has_value());
        });
    });
}

void TranscriptionWork::savePrompts(const std::vector<TranscriptionPrompt>& prompts, const std::string& selected, bool notify)
{
    // The model changes first because `currentSystemPrompt()` below reads it; the other way round,
    // the prompt text of the previous selection would be stored. A failed write does not undo this
    // change.
    model_.setPrompts(prompts, selected);
    AnyValue::Array stored;
    // Reads the list back from the model instead of using the argument, so what is stored is what
    // the model holds.
    for (const auto& prompt : model_.customPrompts())
        stored.push_back(prompt.dictionary());
    const FlamelinkStore::Fields fields{{"id", services_.uid},
                                        {"transcriptionPrompts", AnyValue(std::move(stored))},
                                        {"selectedPromptId", selected},
                                        {"vergadernotulenSystemPrompt", currentSystemPrompt()}};
    const QPointer<TranscriptionWork> guard(this);
    inBackground([guard, services = services_, fields, notify] {
        FlamelinkStore store(services.uid, "default", services.databases);
        auto written = store.updateDocument("accounts", services.uid, fields);
        // `notify` silences only the success notice; a failed write is told either way.
        onMainThread(guard, [written = std::move(written), notify](TranscriptionWork& self) {
            if (!written)
                self.post(QString::fromStdString(userMessage(written.error())), true);
            else if (notify)
                self.postKey("FEATURES.TRANSCRIPTIE.PROMPTS_SAVED", false);
        });
    });
}

void TranscriptionWork::generateMinutes(const std::optional<TranscriptRecord>& record,
                                        const std::optional<std::string>& modelIdentifier)
{
    if (!record || isBusy()) return;
    if (isBlank(record->text)) return postKey("FEATURES.TRANSCRIPTIE.NO_CONTENT_TO_EXPORT", false);
    if (!modelIdentifier) return postKey("FEATURES.TRANSCRIPTIE.NO_MODEL_SELECTED", true);
    // From here on every outcome has to pass through `finish` below, which clears this flag, and
    // that includes the time the write takes.
    model_.setGeneratingMinutes(true);
    // The completion step prefers streamed text over the answer, so text left from an earlier run
    // would otherwise be saved as this run's minutes.
    model_.setStreamedMinutes({});
    Q_EMIT minutesStarted();
    const TranscriptGeneration::JSONValueRequest request{
        std::string(TranscriptGeneration::minutesLabel),
        *modelIdentifier,
        TranscriptGeneration::minutesPrompt(record->text, services_.translate),
        currentSystemPrompt(),
        services_.tenant,
        interfaceLanguage()};
    const QPointer<TranscriptionWork> guard(this);
    inBackground([guard, minutesSink = QPointer<TranscriptionModel>(&model_), services = services_, request,
                  id = record->id] {
        auto response = TranscriptionModel::streamGeneration(services, request, minutesSink);
        // Queued after every chunk, so the streamed minutes here are complete.
        onMainThread(guard, [response = std::move(response), id](TranscriptionWork& self) {
            // Runs either directly or as the `done` of the write. Both happen inside a main-thread
            // step that was handed a live object, which is why holding `self` by reference is
            // enough.
            const auto finish = [&self](bool saved) {
                self.model_.setStreamedMinutes({});
                self.postKey(saved ? "FEATURES.TRANSCRIPTIE.MINUTES_GENERATED" : "FEATURES.TRANSCRIPTIE.MINUTES_ERROR", !saved);
                self.model_.setGeneratingMinutes(false);
            };
            // A failed generation stores nothing, even when part of the minutes had already
            // streamed in; that partial text is cleared by `finish`.
            if (!response) return finish(false);
            // The streamed text wins; without any, the final answer.
            const std::string& streamed = self.model_.streamedMinutes();
            const std::string minutes = isBlank(streamed) ? *response : streamed;
            if (isBlank(minutes)) return finish(false);
            // A failed write ends in the generation's own notice only; the write error is not shown.
            self.updateTranscriptFields({{"id", id}, {"vergadernotulen", minutes}}, finish, false);
        });
    });
}

// Rewrites either the minutes or the transcript text, as `minutes` says, following the given
// instruction. The stored field is replaced only when the model returns something usable; on a
// failure the old text stays in the document.
void TranscriptionWork::improve(const std::optional<TranscriptRecord>& record, bool minutes, const std::string& instruction,
                                const std::optional<std::string>& modelIdentifier)
{
    if (!record || isBusy()) return;
    // Trimming turns a source of only spaces or line breaks into an empty one, so it ends in the
    // "no content" notice and no model is called.
    const std::string source = trimmedText(minutes ? record->minutes : record->text);
    if (source.empty()) return postKey("FEATURES.TRANSCRIPTIE.NO_CONTENT_TO_EXPORT", false);
    if (!modelIdentifier) return postKey("FEATURES.TRANSCRIPTIE.NO_MODEL_SELECTED", true);
    model_.setImproving(true);
    const TranscriptGeneration::JSONValueRequest request{
        std::string(TranscriptGeneration::improvementLabel),
        *modelIdentifier,
        TranscriptGeneration::improvementPrompt(minutes, instruction, source, services_.translate),
        minutes ? std::string(TranscriptGeneration::minutesRevisionPrompt)
                : services_.translate("FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_SYSTEM_PROMPT"),
        services_.tenant,
        interfaceLanguage()};
    const QPointer<TranscriptionWork> guard(this);
    inBackground([guard, services = services_, request, id = record->id, minutes] {
        // Chunks gather in this local string and not in the model, so the half-finished text is
        // not put there as streamed minutes are.
        std::string streamed;
        const auto response = TranscriptionModel::streamGeneration(services, request, &streamed);
        // Stays empty when the generation fails or when cleaning leaves no text; the main-thread
        // step reads an empty value as failure.
        std::optional<FlamelinkStore::Fields> fields;
        if (response) {
            const std::string improved =
                TranscriptGeneration::cleanImprovement(isBlank(streamed) ? *response : streamed);
            if (!improved.empty()) {
                fields = FlamelinkStore::Fields{{"id", id}};
                // Improved minutes leave the transcript's status alone, while improved text also
                // sets it to "completed".
                if (minutes)
                    fields->emplace("vergadernotulen", improved);
                else
                    fields->insert({{"text", AnyValue(improved)}, {"status", AnyValue("completed")}});
            }
        }
        onMainThread(guard, [fields, minutes](TranscriptionWork& self) {
            const auto finish = [&self, minutes](bool saved) {
                if (!saved) self.postKey("FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_ERROR", true);
                else self.postKey(minutes ? "FEATURES.TRANSCRIPTIE.SAVED" : "FEATURES.TRANSCRIPTIE.TRANSCRIPTION_IMPROVED", false);
                self.model_.setImproving(false);
            };
            if (fields)
                self.updateTranscriptFields(*fields, finish, false);
            else finish(false);
        });
    });
}

// Stores the text as given, so an empty string overwrites the old content. A missing record calls
// `done(false)` at once; otherwise `done` hears the write's result on the main thread.
void TranscriptionWork::saveText(const std::optional<TranscriptRecord>& record, const std::string& text, bool minutes,
                                 std::function<void(bool)> done)
{
    if (!record) {
        if (done) done(false);
        return;
    }
    FlamelinkStore::Fields fields{{"id", record->id}};
    // Saving text during a recording must not end it: "recording" stays "recording", while any
    // other status, such as "exported", becomes "completed". Saving minutes does not touch the
    // status.
    if (minutes) fields.emplace("vergadernotulen", text);
    else fields.insert({{"text", AnyValue(text)}, {"status", AnyValue(record->status == "recording" ? "recording" : "completed")}});
    // The history listener brings the saved document into the shown list.
    updateTranscriptFields(fields, [this, done = std::move(done)](bool written) {
        if (written) postKey("FEATURES.TRANSCRIPTIE.SAVED", false);
        if (done) done(written);
    });
}

void TranscriptionWork::clearTranscript(const std::optional<TranscriptRecord>& record)
{
    if (!record || isBusy()) return;
    // Only the text is emptied; the minutes, title and status are not among the written fields and
    // stay as they are.
    const FlamelinkStore::Fields fields{{"id", record->id}, {"text", ""}};
    updateTranscriptFields(fields, [this](bool written) {
        if (written) postKey("FEATURES.TRANSCRIPTIE.CLEARED", false);
    });
}

void TranscriptionWork::renameTranscript(const std::string& id, const std::string& title)
{
    // A title that `acceptedTitle` turns down ends here without a notice, and the stored title
    // stays.
    const auto accepted = acceptedTitle(title);
    if (!accepted) return;
    // The shown list takes the new title from the history listener, not from here.
    // A refused rename tells its own error, not the write's description as well.
    updateTranscriptFields(
        {{"id", id}, {"title", *accepted}},
        [this](bool written) {
            postKey(written ? "FEATURES.TRANSCRIPTIE.HISTORY_TITLE_UPDATED"
                            : "FEATURES.TRANSCRIPTIE.HISTORY_TITLE_UPDATE_ERROR",
                    !written);
        },
        false);
}

// The transcript being recorded is refused without a notice. With no active recording the optional
// is empty and equals no id, so only the id's form is checked.
void TranscriptionWork::deleteTranscript(const std::string& id, const std::optional<std::string>& activeRecording)
{
    // An id that is not one path segment ("a/b", "..") would address and remove some other document.
    if (activeRecording == id || !CloudBackend::isValidPathSegmentID(id)) return;
    const QPointer<TranscriptionWork> guard(this);
    inBackground([guard, transcripts = model_.transcriptsCollection(), id] {
        const bool removed = transcripts.document(id).remove().has_value();
        onMainThread(guard, [removed, id](TranscriptionWork& self) {
            self.postKey(removed ? "FEATURES.TRANSCRIPTIE.DELETED" : "FEATURES.TRANSCRIPTIE.DELETE_ERROR", !removed);
            // Emitted only after a confirmed removal, so listeners don't drop a transcript that
            // still exists.
            if (removed) Q_EMIT self.transcriptDeleted(QString::fromStdString(id));
        });
    });
}

// Follows the reply to a local file: its "fileId" names a "bestanden" document, that document
// gives the storage path, and the object there is downloaded. It blocks, so it belongs on a
// background job. Any missing link gives an empty result, which the caller tells as one export
// error.
std::optional<std::filesystem::path> TranscriptionWork::downloadExport(const Services& services, const AnyValue& reply)
{
    const AnyValue* fileID = reply.mapValue() ? reply["fileId"] : nullptr;
    // The backend's identifier becomes part of a document path: one well-formed segment or nothing.
    if (!fileID || !fileID->stringValue() || !CloudBackend::isValidPathSegmentID(*fileID->stringValue())) return std::nullopt;
    const auto db = services.databases ? services.databases(std::nullopt) : nullptr;
    if (!db) return std::nullopt;
    const auto snapshot = db->collection("bestanden").document(*fileID->stringValue()).get();
    // Two different misses: the read itself failed, or it succeeded and there is no such document.
    if (!snapshot || !snapshot->exists()) return std::nullopt;
    const auto object = exportStoragePath(snapshot->data());
    if (!object) return std::nullopt;
    // The file store gets the router as a bare pointer; `services` holds it for the whole call,
    // and the store does not outlive this function.
    CloudFileStore files(services.uid, services.tenant,
                         {.storage = services.storage, .databases = services.databases, .functions = services.functions,
                          .router = services.router.get(), .temporaryFolder = services.temporaryFolder, .newIdentifier = {}});
    auto local = files.downloadFile(*object);
    if (!local) return std::nullopt;
    return *local;
}

void TranscriptionWork::exportTranscript(const std::optional<TranscriptRecord>& record, bool minutes,
                                         const std::string& format, bool includeHeaders)
{
    if (!record || isBusy()) return;
    const std::string& content = minutes ? record->minutes : record->text;
    if (isBlank(content)) return postKey("FEATURES.TRANSCRIPTIE.NO_CONTENT_TO_EXPORT", false);
    model_.setExporting(true);
    const QPointer<TranscriptionWork> guard(this);
    // The payload is built before the job starts because `content` refers into the caller's
    // record, which the job cannot count on.
    const auto payload = exportPayload(content, format, services_.tenant, services_.schoolID, includeHeaders);
    inBackground([guard, services = services_, payload, id = record->id, title = record->displayTitle(services_.translate("FEATURES.TRANSCRIPTIE.HISTORY_DEFAULT_TITLE")), minutes, format] {
        std::optional<std::filesystem::path> local;
        if (auto reply = BackendCallable(services.functions, "exporteerResponse", 240, services.router.get()).call(payload))
            local = downloadExport(services, *reply);
        // Only an exported transcript that reached the disk is marked. A "pdf" export writes the
        // time, the status "exported" and `exportedToPdf`; another format writes just the first
        // two. Exported minutes leave the document unchanged.
        std::optional<FlamelinkStore::Fields> mark;
        if (local && !minutes) {
            mark = FlamelinkStore::Fields{{"id", id}, {"exportedAt", now()}, {"status", "exported"}};
            if (format == "pdf") mark->emplace("exportedToPdf", true);
        }
        onMainThread(guard, [local, title, mark](TranscriptionWork& self) {
            // The bool is ignored on purpose: success means that `local` holds a path. For
            // exported minutes there is no mark, so `finish(false)` is called and the success
            // notice is still posted.
            const auto finish = [&self, local, title](bool) {
                // The file is made and downloaded: a transcript that cannot record it does not undo the export.
                self.postKey(local ? "FEATURES.TRANSCRIPTIE.EXPORT_SUCCESS" : "FEATURES.TRANSCRIPTIE.EXPORT_ERROR", !local);
                self.model_.setExporting(false);
                // Comes after the exporting flag is cleared, so a directly connected handler
                // already finds the export ended.
                if (local) Q_EMIT self.exported(QString::fromStdString(local->string()), QString::fromStdString(title));
            };
            // With a mark, the notice and the signal wait until the write has been tried, whatever
            // its result.
            if (mark) self.updateTranscriptFields(*mark, finish);
            else finish(false);
        });
    });
}

} // namespace Korvane
