// The transcription feature's state for one user and tenant: transcripts, local recordings, the recording in
// progress, uploads, selection and notices.

#pragma once

#include "Korvane/Audio/AudioCapture.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Transcription/CloudAudioFiles.h"
#include "Korvane/Transcription/ContinuousDeadline.h"
#include "Korvane/Transcription/LocalRecordingStore.h"
#include "Korvane/Transcription/MicrophoneRecorder.h"
#include "Korvane/Transcription/TranscriptionUpload.h"
#include "Korvane/Transcription/TranscriptionWork.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ListenerRegistration.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/RecordingContainer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

class QTimer;

namespace DesktopCore {
class SerialQueue;
}

namespace Korvane {

class ClosedModeAccess;
class DesktopActivity;
class L10n;

// Everything the transcription feature knows for one signed-in user in one tenant: the cloud
// transcripts, the recordings on this computer, the recording being made, uploads in flight, the
// selection, search and tab, the access verdict and the notices. The screen is a view of it and
// goes when the person leaves; the model stays (one per user and tenant, see Registry), so a second
// visit finds its list, selection and work where they were. Main thread only.
class TranscriptionModel : public QObject {
    Q_OBJECT

public:
    struct Services {
        SignedInContext context;
        std::filesystem::path recordingsFolder;
        LocalRecordingStore::KeyProvider key;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
        std::shared_ptr<CloudBackend::Storage> storage;
        // The uid of the user the backend has signed in now; none: nobody. Only that user's
        // recordings are sent.
        std::function<std::optional<std::string>()> signedInUid;
        AudioCaptureFactory capture;
        // Where exported documents are downloaded before they are saved.
        std::filesystem::path temporaryFolder;
        // How long a cloud file still being processed is waited for.
        std::chrono::milliseconds processingWait{15000};
        // How long a recording the platform was still transcribing is watched again.
        std::chrono::milliseconds resumedWatchLimit{std::chrono::seconds(2100)};
        // The clock the transcript waits' limits run on; none: the boot clock.
        std::shared_ptr<const DesktopCore::Clock> clock = nullptr;
        // Keeps the computer awake while a recording runs; none: nothing is held.
        QPointer<DesktopActivity> activity;
        // The free space of the recordings' volume; none: measured there.
        std::function<std::optional<std::int64_t>()> freeSpace;
        // The project of the edition's backend configuration, stamped on every local recording.
        std::string projectID;
        // The account's "languagePreference" setting when it is a text; none: not a text or not loaded.
        std::function<std::optional<std::string>()> languagePreference;
    };

    // The models of a program, by user and tenant; they live as long as the registry (the program's).
    class Registry {
    public:
        // The model of the context's user and tenant, made with these services the first time.
        std::shared_ptr<TranscriptionModel> shared(Services services, L10n& l10n);

    private:
        std::map<std::string, std::shared_ptr<TranscriptionModel>> models_;
    };
    // "<uid>|<tenant>"
    static std::string sharedKey(const SignedInContext& context);

    enum class Tab { transcript, minutes };
    // A processed audio or video file of the user's cloud files, as the cloud file list shows it.
    using CloudAudioFile = Korvane::CloudAudioFile;

    TranscriptionModel(Services services, L10n& l10n, QObject* parent = nullptr);
    ~TranscriptionModel() override;

    // Each time the screen is shown: the recovery of interrupted recordings (once), the local list,
    // the transcript listener (once), the prompts and the access check.
    void start();
    // The signed-in user's transcripts: "accounts/<uid>/transcripties" of the default database; an
    // empty reference without a database.
    CloudBackend::CollectionReference transcriptsCollection() const;
    static CloudBackend::CollectionReference
    transcriptsCollection(const std::shared_ptr<CloudBackend::Firestore>& database, const std::string& uid);
    // A callback of the transcript listener: the snapshot's documents in its order, or an error,
    // told only while nothing has arrived yet; either way the history counts as loaded.
    void applyTranscriptSnapshot(const std::optional<CloudBackend::QuerySnapshot>& snapshot,
                                 const std::optional<CloudBackend::BackendError>& error);
    // The user's own minutes prompts and choice from the account document, an older single prompt
    // migrated once; an unreadable account gives none and the standard prompt, without a notice.
    void loadPrompts();
    // Keeps the user's own prompts of `prompts` and the choice, and stores them in the account
    // document with the resulting minutes prompt; a notice after the write when `notify`.
    void savePrompts(const std::vector<TranscriptionPrompt>& prompts, const std::string& selected, bool notify);
    // The text of the chosen prompt among the built-in prompts, then the user's; else the standard one.
    std::string currentSystemPrompt() const;
    // The user's audio and video files in the cloud files, newest first; an empty list when they
    // cannot be read.
    void loadCloudAudioFiles(std::function<void(std::vector<CloudAudioFile>)> done);
    // A new transcript from the chosen file's processed transcription, selected when written; a file
    // still being processed is waited for a bounded time. Nothing while busy; every outcome is a notice.
    void loadTranscriptFromCloudFile(const CloudAudioFile& file);

    const Services& services() const { return services_; }
    LocalRecordingStore& store() const { return *store_; }
    TranscriptionWork& work() const { return *work_; }
    L10n& l10n() const { return l10n_; }

    const std::vector<TranscriptRecord>& transcripts() const { return transcripts_; }
    bool historyLoaded() const { return historyLoaded_; }
    const std::vector<LocalRecording>& local() const { return local_; }
    // The local recordings the list shows: never the one being recorded, filtered by the search.
    std::vector<LocalRecording> visibleLocal() const;
    // The transcripts the list shows, filtered by the search (title and text).
    std::vector<TranscriptRecord> visibleTranscripts() const;
    void reloadLocal();

    const std::optional<std::string>& selection() const { return selection_; }
    void setSelection(std::optional<std::string> id);
    // The first transcript whose id is the selection; none without one or when it is not listed.
    // A search that hides it from the list leaves it selected.
    std::optional<TranscriptRecord> selectedTranscript() const;
    const std::string& search() const { return search_; }
    void setSearch(std::string text);
    Tab tab() const { return tab_; }
    void setTab(Tab tab);

    // A hand edit of the selected transcript's text (`transcript`) or minutes (`minutes`), saved as
    // given; `done` hears whether the document was written. No selection: false, without a notice.
    void saveEditedText(const std::string& text, Tab tab, std::function<void(bool)> done = {});
    // Empties the selected transcript's text (minutes, title and status stay); nothing while busy.
    void clearTranscriptText();
    // Replaces the clipboard's contents with the text and tells whether the clipboard took it.
    void copyToClipboard(const QString& text);

    // AI runs on the selected transcript; the saved document comes back through the history listener.
    void generateMinutes(const std::optional<std::string>& modelIdentifier);
    void improveText(Tab tab, const std::string& instruction, const std::optional<std::string>& modelIdentifier);

    struct Notice {
        // Fresh and random for every notice, so a timer of an earlier one never dismisses it.
        QUuid id;
        QString text;
        bool isError = false;
        friend bool operator==(const Notice&, const Notice&) = default;
    };
    const std::optional<Notice>& notice() const { return notice_; }
    // Told only when it differs from the current notice.
    void setNotice(std::optional<Notice> notice);
    // A fresh notice with the text as given, or translated from the key.
    void post(const QString& text, bool isError);
    void postKey(std::string_view key, bool isError);

    // The runs on transcripts, written by the work (see TranscriptionWork); each told when it changes.
    bool generatingMinutes() const { return generatingMinutes_; }
    bool improving() const { return improving_; }
    bool exporting() const { return exporting_; }
    const std::string& streamedMinutes() const { return streamedMinutes_; }
    void setGeneratingMinutes(bool value) { setFlag(generatingMinutes_, value); }
    void setImproving(bool value) { setFlag(improving_, value); }
    void setExporting(bool value) { setFlag(exporting_, value); }
    void setStreamedMinutes(std::string text);

    // Where a streamed generation's text goes: the streamed minutes of a model held weakly (changed on the main
    // thread, dropped once the model is gone), or the caller's own text.
    using GenerationSink = std::variant<QPointer<TranscriptionModel>, std::string*>;
    // The stream's own error (routing, connection, time-out, decoding), or the backend's refusal.
    using GenerationError = std::variant<CloudBackend::BackendError, GenerationFailure>;
    // The streamed "generateAIResponse" call, on the calling (pool) thread: every chunk reaches `sink` in order and
    // the final response comes back ("" without one). Text already in the sink stays there when it fails.
    static std::expected<std::string, GenerationError>
    streamGeneration(const TranscriptionWork::Services& services, const TranscriptGeneration::JSONValueRequest& request,
                     const GenerationSink& sink);
    // The token step of the streamed minutes: exactly one NUL empties them, any other content is appended; nothing
    // once the model is gone.
    static void appendStreamedToken(const std::string& content, const QPointer<TranscriptionModel>& model);

    // The user's own minutes prompts (never a built-in one) and the chosen prompt's id.
    const std::vector<TranscriptionPrompt>& customPrompts() const { return customPrompts_; }
    const std::string& selectedPromptId() const { return selectedPromptId_; }
    void setPrompts(const std::vector<TranscriptionPrompt>& prompts, std::string selected);

    // None until the backend answered the access check of this showing.
    std::optional<bool> accessAllowed() const { return accessAllowed_; }
    bool isLocked() const { return accessAllowed_ == false; }
    bool microphoneDenied() const { return microphoneDenied_; }
    const std::string& lastContext() const { return lastContext_; }
    const std::string& lastKeywords() const { return lastKeywords_; }

    // The language a recording is transcribed in: the account's preference, else the initial
    // interface language; lowercased, its first part before "-" or "_", "nl" when there is none.
    std::string interfaceLanguage() const;
    static std::string primaryLanguage(std::string_view code);

    // Recording or starting one, minutes, an improvement or an export under way; uploads do not count.
    bool isBusy() const
    {
        return recorder_->isRecording() || isStarting_ || generatingMinutes_ || improving_ || exporting_;
    }
    bool isStarting() const { return isStarting_; }
    // Progress is known for it, or its local recording is uploading or processing without an error.
    bool isProcessing(const std::string& id) const;
    // The local recording with this id that carries an error.
    std::optional<LocalRecording> failedLocalRecording(const std::string& id) const;
    // Where the cloud work on a recording stands: preparing, the uploaded share (0 to 1), processing.
    struct Progress {
        // Converting, uploading, processing: the steps the upload chain reports.
        using Phase = TranscriptionUpload::Phase;
        Phase phase = Phase::converting;
        std::optional<double> value;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    const std::map<std::string, Progress>& progress() const { return progress_; }
    // The recordings with an upload, import or completion hand-over in flight; a second request for
    // one of them is refused.
    const std::set<std::string>& busy() const { return busy_; }
    // The progress line: "DESKTOP_LOCAL_RECORDING.CONVERTING", ".UPLOADING" with the whole percent,
    // ".PROCESSING".
    static std::string progressText(const Progress& progress, L10n& l10n);

    // A recording's length rounded to whole seconds: m:ss under an hour, h:mm:ss from an hour on.
    static std::string formatDuration(double seconds);
    // The translation keys of the recording's status line and of its action button.
    static std::string_view localStatusKey(const LocalRecording& recording);
    static std::string_view localActionKey(const LocalRecording& recording);
    // The recording's date, duration and size, translated.
    static std::string localDetails(const LocalRecording& recording, L10n& l10n);

    // The microphone recording. Pause and resume go to the recorder itself.
    void startRecording(std::string context, std::string keywords);
    void stopRecording();
    MicrophoneRecorder& recorder() const { return *recorder_; }
    bool isRecording() const { return recorder_->isRecording(); }
    bool isPaused() const { return recorder_->isPaused(); }
    const std::optional<std::string>& activeRecordingID() const { return activeRecordingID_; }
    // The PCM bytes the writer has taken so far (it writes off the main thread, so this follows).
    std::uint64_t recordedBytes() const { return recorder_->byteCount(); }
    using WriteFailure = MicrophoneRecorder::WriteFailure;
    // A record that could not be written: says why, then ends the recording with what was written.
    void handleWriteFailure(WriteFailure failure);
    // The program quitting mid-recording: the manifest says stopped with the bytes written; nothing
    // is sent, the recording waits in the list.
    void secureOnTerminate();
    // Run every 5 s while recording: the manifest on the disk takes the bytes written so far.
    void refreshManifest();
    // Lists the uploaded audio's address and type in the recording's transcript document (made first
    // when missing) before the backend is asked to transcribe, then saves the recording as
    // `processing`. Writes nothing when the address is listed already. Blocking and thread-safe:
    // the upload chain calls it from its worker.
    static std::expected<LocalRecording, CloudBackend::BackendError> attachAudio(
        LocalRecordingStore& store, const std::shared_ptr<CloudBackend::Firestore>& database, LocalRecording record,
        const std::string& url);

    // The extensions an import takes, compared lower-cased.
    static const std::vector<std::string_view>& supportedAudioExtensions();
    static bool isImportable(std::string_view extension);
    // The types the open panel accepts, as this desktop names them by their file-name patterns:
    // "*.mp3", "*.mp4" … of the supported extensions, then those of every audio and then every video
    // type the system knows (those give the unsupported-file notice).
    static QStringList importableTypes();
    // An import, unless the model is busy or the file is refused (with its notice); false then.
    bool importAudioFile(const std::filesystem::path& file, std::string context, std::string keywords);

    // Hands the local recording of that id, as its manifest reads, to upload and cloud processing;
    // refused while it is at work or recorded, or when it is not this model's user's and tenant's,
    // or not the user the backend has signed in. True when the recording was handed over.
    bool transcribeLocal(const std::string& id);
    bool ownsRecording(const LocalRecording& record) const;
    // A recording kept on this computer; never one being recorded or at work. Tells the outcome.
    bool deleteLocalRecording(const std::string& id);
    // Removes the cloud transcript in the background; the one being recorded stays. Tells the outcome.
    void deleteTranscript(const std::string& id);
    // What the upload chain reports of one recording: the list shows the uploaded share.
    void reportUpload(const std::string& id, Progress::Phase phase, std::optional<double> value);
    // A report of the audio read; dropped once the entry has moved on from converting.
    void reportConversionProgress(const std::string& id, double value);
    void reportUploadProgress(const std::string& id, double fraction);
    // Stores why the recording failed (and its new status, when given) and tells it in the notice.
    void markRecordingFailed(LocalRecording record, LocalRecording::Failure failure,
                             std::optional<LocalRecording::Status> status = std::nullopt);

Q_SIGNALS:
    void localChanged();
    void transcriptsChanged();
    void selectionChanged();
    void searchChanged();
    void tabChanged();
    void accessChanged();
    void busyChanged();
    // The recorder started, stopped, paused, or took in samples.
    void recorderChanged();
    // Minutes, an improvement or an export started or ended.
    void workChanged();
    void streamedMinutesChanged();
    void noticeChanged();
    void promptsChanged();

private:
    // The error notice of a write failure.
    void postWriteFailure(WriteFailure failure);
    void listenToTranscripts();
    void checkAccess();
    // Steps of the start up to the recorder; true while its transcript document is being written.
    bool beginRecording(std::string context, std::string keywords);
    // Selection, tab, manifest timer and notice of a recording that has started.
    void finishStart(const std::string& id);
    // The end of a hand-over that did not happen: the recording's progress goes and the list is read again.
    void releaseRecording(bool handedOver, const std::string& id);
    void setFlag(bool& flag, bool value);
    // `busy` with the recording added or taken out; told only when it changes.
    void markBusy(const std::string& id);
    void releaseBusy(const std::string& id);
    bool isHandedOver(const std::string& id) const;
    void resumeProcessingWatch(const LocalRecording& local);
    // The steps of a hand-over: the audio up and listed (on a worker), then the backend's
    // transcription and the text into the transcript document, waited for on the main thread. A
    // failure of the user's own recording is recorded by markRecordingFailed where it happens.
    static std::expected<LocalRecording, TranscriptionFailure> uploadRecording(TranscriptionUpload& chain,
                                                                               LocalRecording record);
    void processRecording(const std::shared_ptr<TranscriptionUpload>& chain, LocalRecording record,
                          std::function<void(std::expected<void, TranscriptionFailure>)> done);
    static std::expected<void, TranscriptionFailure>
    completeTranscription(TranscriptionUpload& chain, LocalRecording record, const std::string& text);
    // After a successful upload, on the main thread: processing and completion, then the hand-over
    // ends; nothing once the model is gone.
    static void processRecordingTask(const QPointer<TranscriptionModel>& guard,
                                     const std::shared_ptr<TranscriptionUpload>& chain, LocalRecording record);
    // The hand-over of that recording is over: it leaves `busy` and its progress goes; the list is
    // read again when `reload`. From any thread.
    static void endTranscription(const QPointer<TranscriptionModel>& guard, const std::string& id, bool reload = true);
    void endWatch(const std::string& id, quint64 number);
    void finishWatch(const std::string& id, quint64 number, LocalRecording record, std::string text);

    Services services_;
    L10n& l10n_;
    std::shared_ptr<LocalRecordingStore> store_;
    TranscriptionWork* work_ = nullptr;
    ClosedModeAccess* access_ = nullptr;
    std::vector<TranscriptRecord> transcripts_;
    bool historyLoaded_ = false;
    CloudBackend::ListenerRegistration listener_;
    bool listening_ = false;
    std::vector<LocalRecording> local_;
    std::optional<std::string> selection_;
    std::string search_;
    Tab tab_ = Tab::transcript;
    std::optional<bool> accessAllowed_;
    bool microphoneDenied_ = false;
    bool recovered_ = false;
    std::string lastContext_ = "meeting";
    std::string lastKeywords_;
    std::map<std::string, Progress> progress_;
    std::set<std::string> busy_;
    // Recordings whose cloud processing a resumed watch follows, and the live watch of each.
    std::set<std::string> watched_;
    struct ProcessingWatch {
        CloudBackend::ListenerRegistration listener;
        quint64 number = 0;
        ContinuousDeadline deadline{};
    };
    std::map<std::string, ProcessingWatch> watches_;
    quint64 nextWatch_ = 0;
    // The hand-overs in flight, cancelled when the model goes so that nothing waits for them.
    std::map<std::string, std::shared_ptr<TranscriptionUpload>> chains_;

    // The one recorder of this model, reused for every recording.
    std::unique_ptr<MicrophoneRecorder> recorder_;
    std::optional<LocalRecording> recording_;
    std::optional<std::string> activeRecordingID_;
    bool isStarting_ = false;
    bool generatingMinutes_ = false;
    bool improving_ = false;
    std::string streamedMinutes_;
    bool exporting_ = false;
    std::vector<TranscriptionPrompt> customPrompts_;
    std::string selectedPromptId_{TranscriptionPrompt::standardMeeting};
    std::optional<Notice> notice_;
    // Keeps the running recording's manifest byte count fresh every 5 s.
    QTimer* manifestTimer_ = nullptr;
    // The recording's transcript document is written here, in order; the last writes finish before
    // the model goes.
    std::unique_ptr<DesktopCore::SerialQueue> documentWrites_;
};

} // namespace Korvane
