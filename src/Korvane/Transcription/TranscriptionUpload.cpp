// How one local recording is uploaded, transcribed and stored as a cloud transcript, step by resumable step.

#include "Korvane/Transcription/TranscriptionUpload.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Transcription/TranscriptText.h"

#include "DesktopCore/Log.h"

#include <QMimeDatabase>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Carries one local recording through upload(), which sends the audio, writes its file record and
// attaches the address to the transcript, and then process(), which requests the transcription,
// waits for the text and stores it. What has been reached is saved in the local recording, so a
// later attempt can skip an upload already made. process() makes its blocking backend calls in the
// background and returns to the context's thread to wait, until the file record or the deadline
// settles it. The steps share token_; after cancel() the background work of process() reports no
// outcome. Ownership is checked again after slow steps, as the account may change meanwhile.
DesktopCore::Logger logger() { return DesktopCore::Logger("Korvane", "Transcription"); }

// Carries only the store's error, as backendFailure() carries only the backend's, so the filled
// field tells where a failure came from.
TranscriptionFailure storeFailure(LocalRecording::Failure step, RecordingStoreError error)
{
    return TranscriptionFailure{step, error, std::nullopt};
}

TranscriptionFailure backendFailure(LocalRecording::Failure step, CloudBackend::BackendError error)
{
    return TranscriptionFailure{step, std::nullopt, std::move(error)};
}

TranscriptionFailure foreignFailure(LocalRecording::Failure step)
{
    // The last value marks the recording as someone else's. The error kind alone would not tell,
    // since a recording without a file id fails as invalid too.
    return TranscriptionFailure{step, RecordingStoreError{RecordingStoreError::Kind::invalid}, std::nullopt, true};
}

} // namespace

// The store is held by reference and must outlive this object, including the time that background
// work keeps it alive.
TranscriptionUpload::TranscriptionUpload(LocalRecordingStore& store, Services services)
    : store_(store), services_(std::move(services))
{
}

void TranscriptionUpload::report(Phase phase, std::optional<double> value) const
{
    if (services_.progress) services_.progress(phase, value);
}

std::expected<LocalRecording, CloudBackend::BackendError> TranscriptionUpload::attach(const LocalRecording& record,
                                                                                      const std::string& url) const
{
    // A missing callback is an error and not a silent success; otherwise an upload would pass as
    // complete with its audio listed nowhere.
    if (!services_.attachAudio)
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::failedPrecondition,
                                                          "no transcript document to list the audio in"));
    return services_.attachAudio(record, url);
}

std::string TranscriptionUpload::contentType(std::string_view extension)
{
    // WAV is named outright because the MIME database may know it under another name.
    return extension == "wav" ? std::string("audio/wav") : systemContentType(extension);
}

std::string TranscriptionUpload::systemContentType(std::string_view extension)
{
    // The shared MIME database; it answers its default type for an extension it does not know.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + QString::fromUtf8(extension.data(), qsizetype(extension.size())),
                                                           QMimeDatabase::MatchExtension);
    // Only the name is matched, so no file "x.mp3" has to exist. An unknown extension falls back
    // to MPEG audio instead of the database's generic type.
    if (!type.isValid() || type.isDefault() || type.name().isEmpty()) return "audio/mpeg";
    return type.name().toStdString();
}

double TranscriptionUpload::recordingDuration(const LocalRecording& record)
{
    // An import has no sample count to go by, so its noted duration is used, or 0 when there is
    // none.
    if (record.importedExtension) return std::round(record.importedDuration.value_or(0));
    if (record.sampleRate < 1 || record.byteCount == 0) return 0;
    // Two bytes make one sample: 320,000 bytes at 16,000 samples a second are 160,000 samples,
    // thus 10 seconds. Bytes beyond maxBytes are not counted, and the test above keeps a zero rate
    // out of the division.
    return std::round(double(std::min(record.byteCount, record.maxBytes)) * 0.5 / record.sampleRate);
}

bool TranscriptionUpload::tolerableProcessingCallErrors(const CloudBackend::BackendError& error)
{
    // The function may still be working; a request that never reached the backend failed.
    return error.leavesFunctionCallOpen();
}

void TranscriptionUpload::markFailed(const LocalRecording& record, LocalRecording::Failure failure,
                                     std::optional<LocalRecording::Status> status) const
{
    // upload() passes the status stopped, while the processing steps pass none.
    if (services_.markFailed) services_.markFailed(record, failure, status);
}

// Runs from start to end on the calling thread, blocking on the transfer. It works on its own copy
// of the record, so the caller has to continue with the returned one.
std::expected<LocalRecording, TranscriptionFailure> TranscriptionUpload::upload(LocalRecording record)
{
    using Failure = LocalRecording::Failure;
    // Takes the record by reference, so the failure is marked on the record as it stands at that
    // moment, with the file id and address once they are set.
    auto failed = [&](TranscriptionFailure failure) {
        markFailed(record, failure.step, LocalRecording::Status::stopped);
        return std::unexpected(std::move(failure));
    };
    // Someone else's recording (the account changed meanwhile) goes back to stopped, with no failure of its own.
    auto foreign = [&] {
        record.status = LocalRecording::Status::stopped;
        (void)store_.save(record);
        return std::unexpected(foreignFailure(Failure::upload));
    };
    record.status = LocalRecording::Status::uploading;
    record.lastError.reset();
    (void)store_.save(record);
    // An earlier attempt got the audio up and the record written.
    if (record.fileId && record.audioUrl) {
        // If the program stopped between saving these fields and attaching the audio, only the
        // attaching is repeated and nothing is sent twice.
        report(Phase::uploading, 1.0);
        auto attached = attach(record, *record.audioUrl);
        if (!attached) return failed(backendFailure(Failure::upload, attached.error()));
        return *attached;
    }

    report(Phase::converting, 0.0);
    // The size first (length fields only); the audio itself streams into the upload record by
    // record, never whole in memory (audioData would hold up to 1 GiB). Reading and sending run
    // together, so the sent share is the progress of both.
    auto size = store_.audioSize(record);
    // Nothing has been sent yet, so an unreadable recording counts as a failed conversion, not a
    // failed upload.
    if (!size) return failed(storeFailure(Failure::conversion, size.error()));
    // Checked before audio leaves the computer.
    if (!owned(record)) return foreign();
    report(Phase::uploading, 0.0);

    // Requested anew for each attempt that sends audio, so a retry does not build on the folder or
    // file record of an attempt that broke off.
    const std::string fileId = services_.newIdentifier();
    const std::string extension = record.importedExtension.value_or("wav");
    // A recording "ab12" without an imported extension becomes
    // "transcription_ab12_final_full.wav".
    const std::string fileName = "transcription_" + record.id + "_final_full." + extension;
    auto folder = userFilesStoragePath(record.tenant, record.uid, fileId);
    if (!folder) return owned(record) ? failed(storeFailure(Failure::upload, {RecordingStoreError::Kind::invalid})) : foreign();
    const std::string object = *folder + fileName;
    const std::string type = contentType(extension);
    std::optional<RecordingStoreError> readError;
    auto put = services_.storage->uploadStream(
        object, static_cast<std::int64_t>(*size),
        [&](const CloudBackend::Storage::ContentWriter& write) {
            // An error from an earlier pass over the audio must not be blamed on this one.
            readError.reset();
            auto streamed = store_.streamAudio(record, write);
            // An io error with ECANCELED is not kept as a reading error, so the failure reported
            // is the transfer's own.
            if (!streamed && streamed.error() != RecordingStoreError{RecordingStoreError::Kind::io, ECANCELED})
                readError = streamed.error();
            return streamed.has_value();
        },
        type,
        [this](const CloudBackend::TransferProgress& sent) {
            // 5 MB sent of 20 gives 0.25; a total of 0 is reported as 0 instead of dividing by it.
            report(Phase::uploading, sent.total > 0 ? double(sent.transferred) / double(sent.total) : 0.0);
        },
        token_);
    // Comes first because a failed read makes the transfer fail as well, and the local cause would
    // otherwise be reported as a backend failure.
    if (!put && readError) return failed(storeFailure(Failure::conversion, *readError));
    // If the owner has changed, the error is put down to that: the recording goes back to stopped
    // without a failure. The steps below follow the same pattern.
    if (!put) return owned(record) ? failed(backendFailure(Failure::upload, put.error())) : foreign();
    auto url = services_.storage->downloadURL(object, token_);
    if (!url) return owned(record) ? failed(backendFailure(Failure::upload, url.error())) : foreign();
    // The last check before documents are written in this user's name.
    if (!owned(record)) return foreign();

    // Both stores get this upload's database, whatever name they ask for.
    const auto database = [this](std::optional<std::string_view>) { return services_.database; };
    // The user's folder the file record points to; the record is written whether or not it could be made.
    (void)CloudFileStore(record.uid, record.tenant,
                         {.storage = services_.storage,
                          .databases = database,
                          .functions = services_.functions,
                          .router = nullptr,
                          .temporaryFolder = {},
                          .newIdentifier = services_.newIdentifier})
        .ensureFolder();
    FlamelinkStore flamelink(record.uid, record.tenant, database);
    // Without an expiry the field "vervaltOp" is written as null, not left out.
    const auto expiry = flamelink.retentionDays("bestanden");
    CloudBackend::DocumentData fields{
        {"id", fileId},
        {"file", fileName},
        {"originalFileName", record.importedName.value_or(fileName)},
        {"contentType", type},
        {"type", "files"},
        {"isGegenereerd", false},
        {"hiddenInFileManager", false},
        {"transcriptionId", record.id},
        {"status", "afgerond"},
        {"wachtOpVerwerking", true},
        {"storagePath", *folder},
        {"tenant", record.tenant},
        {"ownerUid", record.uid},
        {"visibility", "owner"},
        {"isOpenbaar", false},
        {"folderId", services_.database->collection("folders").document(record.uid).value()},
        {"_fl_meta_", AnyValue::map({{"createdBy", record.uid},
                                     {"createdDate", CloudBackend::FieldValue::serverTimestamp()},
                                     {"docId", fileId},
                                     {"locale", record.tenant}})},
        {"vervaltOp", expiry ? AnyValue(DesktopCore::Timestamp::fromTimePoint(*expiry)) : AnyValue()},
    };
    // Written after the audio has arrived and its address is known, so the record does not point
    // to a file that is still missing.
    if (auto written = services_.database->collection("bestanden").document(fileId).set(fields); !written)
        return owned(record) ? failed(backendFailure(Failure::upload, written.error())) : foreign();

    // Set only now because the shortcut at the top trusts the file id and address: set earlier, a
    // retry would skip a file record that was never written. They are saved before attaching, so a
    // failure there costs no second upload.
    record.fileId = fileId;
    record.storagePath = *folder;
    record.fileName = fileName;
    record.audioUrl = *url;
    (void)store_.save(record);
    auto attached = attach(record, *url);
    if (!attached) return owned(record) ? failed(backendFailure(Failure::upload, attached.error())) : foreign();
    return *attached;
}

std::unexpected<TranscriptionFailure> TranscriptionUpload::processingFailed(const LocalRecording& record,
                                                                            TranscriptionFailure failure) const
{
    // Only the signed-in user's own recording is marked and told.
    if (!owned(record)) {
        // The step and error are kept and only the flag is added; another account's recording is
        // left unmarked.
        failure.foreign = true;
        return std::unexpected(std::move(failure));
    }
    markFailed(record, LocalRecording::Failure::processing, std::nullopt);
    return std::unexpected(std::move(failure));
}

// Needs the file id from upload() and an object owned by a shared pointer, since the callbacks
// keep it alive through self. The context is only observed. Without a file id, done is called at
// once on the calling thread; later outcomes go through finish and arrive on the context's thread.
void TranscriptionUpload::process(LocalRecording record, QObject* context, std::function<void(Outcome)> done)
{
    if (!record.fileId)
        return done(processingFailed(
            record, storeFailure(LocalRecording::Failure::processing, {RecordingStoreError::Kind::invalid})));
    report(Phase::processing, std::nullopt);
    const QPointer<QObject> guard(context);
    // Each step back on the context's thread goes on only while the chain is wanted.
    auto finish = [self = shared_from_this(), guard, done](Outcome outcome) {
        onMainThread(guard, [self, done, outcome = std::move(outcome)](QObject&) mutable {
            if (!self->token_.isCancelled()) done(std::move(outcome));
        });
    };
    inBackground([self = shared_from_this(), guard, finish, record = std::move(record)]() mutable {
        // The backend may have finished this file before a restart.
        if (auto text = self->finishedTranscript(*record.fileId)) {
            // The text is already there, so the transcription is not requested again; it only has
            // to be stored.
            auto completed = self->complete(record, *text);
            return finish(completed ? Outcome(std::move(*text)) : std::unexpected(completed.error()));
        }
        auto answered = self->requestProcessing(record);
        // The wait begins on the context's thread, where its outcomes are delivered too, so
        // setting it up and settling it do not overlap.
        onMainThread(guard, [self, finish, answered, record = std::move(record)](QObject& context) mutable {
            if (self->token_.isCancelled()) return;
            if (!answered) return finish(std::unexpected(answered.error()));
            const std::string fileId = *record.fileId;
            // The answer becomes rejectEmpty: an empty transcript is final only when the function
            // has replied. After a call that was left open, the text may still follow.
            self->waitForTranscript(
                fileId, *answered, false, &context, [self, finish, record = std::move(record)](Outcome text) mutable {
                    if (!text) return finish(self->processingFailed(record, text.error()));
                    // Storing the text blocks on the database, so it moves to the background
                    // again.
                    inBackground([self, finish, record = std::move(record), text = std::move(*text)] {
                        auto completed = self->complete(record, text);
                        finish(completed ? Outcome(text) : std::unexpected(completed.error()));
                    });
                });
        });
    });
}

std::optional<std::string> TranscriptionUpload::finishedTranscript(const std::string& fileId) const
{
    auto current = services_.database->collection("bestanden").document(fileId).get();
    // A failed read is treated like a missing record: process() then simply requests the
    // processing.
    if (!current || !current->exists()) return std::nullopt;
    return TranscriptText::finishedTranscriptText(AnyValue(current->data()));
}

std::expected<bool, TranscriptionFailure> TranscriptionUpload::requestProcessing(const LocalRecording& record) const
{
    // Gives true when the function replied and false when the call broke off while the function
    // may still be working; both lead to the wait. Only an error that rules out further work marks
    // the recording as failed.
    const BackendCallable call(services_.functions, "verwerkBestand", double(services_.processingCallLimit.count()));
    auto reply = call.call(AnyValue::map({{"fileId", *record.fileId},
                                          {"transcriptionContextPrompt", record.contextPrompt},
                                          {"transcriptionLanguage", record.language},
                                          {"transcriptionDiarization", record.context != "single_speaker"},
                                          {"suppressSuccessNotification", true},
                                          {"transcriptionOnly", false}}),
                           token_);
    // A call ended by cancel() is no failure of the recording's: it stays processing.
    if (token_.isCancelled())
        return std::unexpected(
            backendFailure(LocalRecording::Failure::processing,
                           CloudBackend::BackendError(CloudBackend::Service::functions,
                                                      CloudBackend::StatusCode::cancelled, "cancelled")));
    if (!reply && !tolerableProcessingCallErrors(reply.error())) {
        logger().notice("verwerkBestand failed: {}", reply.error().description());
        return processingFailed(record, backendFailure(LocalRecording::Failure::processing, reply.error()));
    }
    return reply.has_value();
}

void TranscriptionUpload::waitForTranscript(const std::string& fileId, bool rejectEmpty, bool ignoreErrorStatus,
                                            QObject* context, std::function<void(Outcome)> settle)
{
    // The first outcome, the record's or the deadline's, ends the other.
    auto first = [self = shared_from_this(), settle = std::move(settle)](Outcome outcome) {
        // A stopped deadline_ doubles as the sign that the wait is over, so a second outcome is
        // dropped here.
        if (self->token_.isCancelled() || !self->deadline_) return;
        self->endWait();
        settle(std::move(outcome));
    };
    // Set before the listener starts, because first ignores outcomes while no deadline is running
    // and the record could answer straight away.
    deadline_ = ContinuousDeadline(
        services_.clock ? services_.clock : DesktopCore::BootClock::shared(), services_.transcriptLimit, context,
        [first] {
            first(std::unexpected(backendFailure(LocalRecording::Failure::processing,
                                                 CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                            CloudBackend::StatusCode::deadlineExceeded,
                                                                            "transcription took too long"))));
        });
    const QPointer<QObject> guard(context);
    // The listener's outcome is moved to the context's thread before it reaches first, so that it
    // does not race with the deadline's.
    watch_ = watchFileRecord(fileId, rejectEmpty, ignoreErrorStatus, [guard, first](Outcome outcome) {
        onMainThread(guard, [first, outcome = std::move(outcome)](QObject&) mutable { first(std::move(outcome)); });
    });
}

// Called for the first outcome and by cancel(). Until then the callbacks of the watch and the
// deadline hold a shared pointer to this object.
void TranscriptionUpload::endWait()
{
    watch_.remove();
    deadline_.stop();
}

void TranscriptionUpload::cancel()
{
    // The token goes first, so an outcome already on its way finds it cancelled and stays silent;
    // the wait is ended after that.
    token_.cancel();
    endWait();
}

CloudBackend::ListenerRegistration TranscriptionUpload::watchFileRecord(const std::string& fileId, bool rejectEmpty,
                                                                        bool ignoreErrorStatus,
                                                                        std::function<void(Outcome)> settle) const
{
    using Failure = LocalRecording::Failure;
    // The listener lasts as long as the returned registration, which the caller has to keep and
    // remove. A snapshot that settles nothing, such as one of a record that does not exist yet,
    // leaves the wait running.
    return services_.database->collection("bestanden")
        .document(fileId)
        .addSnapshotListener(
            [settle, rejectEmpty, ignoreErrorStatus](const CloudBackend::DocumentSnapshot& snapshot) {
                const AnyValue data = snapshot.exists() ? AnyValue(snapshot.data()) : AnyValue(AnyValue::Map{});
                // Tested before the status, so a finished text wins even when the record also says
                // "error".
                if (auto text = TranscriptText::finishedTranscriptText(data)) return settle(*text);
                const AnyValue* status = data["status"];
                const std::string state = status && status->stringValue() ? *status->stringValue() : "";
                if (!ignoreErrorStatus && state == "error") {
                    const AnyValue* why = data["statusBericht"];
                    logger().notice("transcription refused: {}",
                                    why && why->stringValue() ? *why->stringValue() : "no reason");
                    return settle(
                        std::unexpected(storeFailure(Failure::processing, {RecordingStoreError::Kind::corrupt})));
                }
                // Reached only without a finished text: "afgerond" with a transcription field then
                // means an empty result. Without rejectEmpty the wait goes on until a later
                // snapshot or the deadline.
                if (rejectEmpty && state == "afgerond" && data["transcription"])
                    return settle(
                        std::unexpected(storeFailure(Failure::processing, {RecordingStoreError::Kind::empty})));
            },
            [settle](const CloudBackend::BackendError& error) {
                settle(std::unexpected(backendFailure(Failure::processing, error)));
            });
}

// Blocks on the database and therefore runs in the background. It updates the transcript that
// carries the recording's own id, so text and recording stay linked.
std::expected<void, TranscriptionFailure> TranscriptionUpload::complete(LocalRecording record, const std::string& text)
{
    if (!owned(record)) return std::unexpected(foreignFailure(LocalRecording::Failure::processing));
    FlamelinkStore flamelink(record.uid, "default", [this](std::optional<std::string_view>) { return services_.database; });
    FlamelinkStore::Fields fields{
        {"id", record.id}, {"text", text}, {"status", "completed"}, {"duration", recordingDuration(record)}};
    if (auto updated = flamelink.updateDocument("accounts/" + record.uid + "/transcripties", record.id, fields);
        !updated) {
        // A transcript that could not be stored is a failed processing, tried again from the list.
        markFailed(record, LocalRecording::Failure::processing, std::nullopt);
        return std::unexpected(backendFailure(LocalRecording::Failure::processing, updated.error()));
    }
    // Set only once the cloud has the text. A failed save or removal after this is not reported,
    // since the transcript itself is stored.
    record.status = LocalRecording::Status::done;
    record.transcriptSaved = true;
    (void)store_.save(record);
    // Comes after the save: if the removal fails, the recording left behind is already noted as
    // done, provided that save succeeded.
    if (record.isFinished()) (void)store_.remove(record.id);
    return {};
}

} // namespace Korvane
