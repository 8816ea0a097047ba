// The road of one local recording into a cloud transcript (upload, transcription, storing the text) and why a step
// failed.

#pragma once

#include "Korvane/Transcription/ContinuousDeadline.h"
#include "Korvane/Transcription/LocalRecordingStore.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QPointer>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// Why a step of the chain failed: the store's error, or the backend's.
struct TranscriptionFailure {
    LocalRecording::Failure step = LocalRecording::Failure::upload;
    std::optional<RecordingStoreError> store;
    std::optional<CloudBackend::BackendError> backend;
    // The recording is no longer the signed-in user's own: it waits as stopped and nothing is told.
    bool foreign = false;
};

// The road of one local recording into a cloud transcript: its audio goes up as
// "transcription_<id>_final_full.<ext>" into the user's files folder with a "bestanden" record,
// "verwerkBestand" transcribes it, the record is watched for the result, and the text lands in the
// user's transcript document; the local folder goes once that is stored. The upload and the
// completion block (run them on a worker thread); the processing holds no thread while it waits.
// Made as a shared object, for its worker steps keep it alive until they return. The manifest
// records each step, so a restart resumes where it stopped.
class TranscriptionUpload : public std::enable_shared_from_this<TranscriptionUpload> {
public:
    using Outcome = std::expected<std::string, TranscriptionFailure>;
    enum class Phase { converting, uploading, processing };
    // How long the platform is given to put a transcript into the file record.
    static constexpr std::chrono::seconds transcriptionTimeout{2100};

    struct Services {
        std::shared_ptr<CloudBackend::Storage> storage;
        std::shared_ptr<CloudBackend::Firestore> database;
        std::shared_ptr<CloudBackend::Functions> functions;
        std::function<std::string()> newIdentifier; // a lower-case UUID
        std::chrono::seconds processingCallLimit{600};
        std::chrono::seconds transcriptLimit = transcriptionTimeout;
        // The clock the transcript wait's limit runs on; none: the boot clock.
        std::shared_ptr<const DesktopCore::Clock> clock = nullptr;
        std::function<void(Phase, std::optional<double>)> progress;
        // Whether the recording is still the signed-in user's own, asked again after the audio is
        // read, after it is uploaded and before the transcript is stored; none: always. Thread-safe.
        std::function<bool(const LocalRecording&)> owns;
        // Lists the uploaded audio's address in the transcript document and makes the recording
        // `processing` (the model's attachAudio). Blocking and thread-safe; none: the upload fails.
        std::function<std::expected<LocalRecording, CloudBackend::BackendError>(LocalRecording, const std::string& url)>
            attachAudio;
        // Records why an own recording failed (and its new status, when given); the chain itself
        // never writes the failure. None: nothing is recorded. Thread-safe.
        std::function<void(const LocalRecording&, LocalRecording::Failure, std::optional<LocalRecording::Status>)>
            markFailed;
    };

    TranscriptionUpload(LocalRecordingStore& store, Services services);

    // The audio up and listed; a recording whose audio and file record an earlier attempt made is
    // only attached again. Blocking.
    std::expected<LocalRecording, TranscriptionFailure> upload(LocalRecording record);
    // Transcribes an uploaded recording and stores the text: the file record's read, the processing
    // call and the completion run on the pool, the wait for the transcript on `context`'s event loop.
    // `done` hears the text there; never once `context` is gone or the chain cancelled.
    void process(LocalRecording record, QObject* context, std::function<void(Outcome)> done);
    // The text into the transcript document, then the local recording done and removed. Blocking.
    std::expected<void, TranscriptionFailure> complete(LocalRecording record, const std::string& text);

    // Ends the chain on the main thread: the storage and processing calls in flight return, the
    // transcript wait stops, and nothing more is told.
    void cancel();

    // The upload's type: "audio/wav" for "wav", else the system's type for the extension.
    static std::string contentType(std::string_view extension);
    // The system's MIME type for a file name extension; "audio/mpeg" when it knows none.
    static std::string systemContentType(std::string_view extension);
    // Seconds, rounded: an import's own duration, else the PCM bytes at 16-bit mono.
    static double recordingDuration(const LocalRecording& record);
    // Deadline exceeded, unavailable and cancelled: the backend may still be working on the file.
    static bool tolerableProcessingCallErrors(const CloudBackend::BackendError& error);

private:
    // The file record's transcript when the backend has finished it already. Blocking.
    std::optional<std::string> finishedTranscript(const std::string& fileId) const;
    // Asks "verwerkBestand" to transcribe the file: whether it answered (else its error may still be
    // followed by a transcript). Blocking.
    std::expected<bool, TranscriptionFailure> requestProcessing(const LocalRecording& record) const;
    // The record's transcript, or why there is none, heard on `context`'s event loop; the record's
    // snapshots and the deadline hold no thread meanwhile.
    void waitForTranscript(const std::string& fileId, bool rejectEmpty, bool ignoreErrorStatus, QObject* context,
                           std::function<void(Outcome)> settle);
    void endWait();
    // Marks a failed processing of the user's own recording; another's only says so.
    std::unexpected<TranscriptionFailure> processingFailed(const LocalRecording& record,
                                                           TranscriptionFailure failure) const;
    // Follows the file record's snapshots and settles with its finished text or why it has none.
    CloudBackend::ListenerRegistration watchFileRecord(const std::string& fileId, bool rejectEmpty,
                                                       bool ignoreErrorStatus,
                                                       std::function<void(Outcome)> settle) const;
    void markFailed(const LocalRecording& record, LocalRecording::Failure failure,
                    std::optional<LocalRecording::Status> status) const;
    void report(Phase phase, std::optional<double> value) const;
    std::expected<LocalRecording, CloudBackend::BackendError> attach(const LocalRecording& record, const std::string& url) const;
    bool owned(const LocalRecording& record) const { return !services_.owns || services_.owns(record); }

    LocalRecordingStore& store_;
    Services services_;
    DesktopCore::CancellationToken token_;
    // The wait in progress: the record's listener and its deadline.
    CloudBackend::ListenerRegistration watch_;
    ContinuousDeadline deadline_;
};

} // namespace Korvane
