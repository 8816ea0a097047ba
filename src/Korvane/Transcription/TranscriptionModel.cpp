// How the transcription model loads transcripts and local recordings, records, imports and uploads them, and watches
// their processing.

#include "Korvane/Transcription/TranscriptionModel.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/ImportCopy.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Workspace/ClosedModeAccess.h"

#include "CloudBackend/Firestore.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/SerialQueue.h"
#include "ToolsFiles/MediaFile.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDateTime>
#include <QLocale>
#include <QMimeDatabase>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t maxImportBytes = 1024ull * 1024 * 1024;
constexpr std::int64_t tooLowToStart = 200ll * 1024 * 1024;
constexpr std::int64_t lowAtStart = 1024ll * 1024 * 1024;
constexpr std::size_t maxKeywords = 4000;

double nowMs()
{
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

DesktopCore::Logger logger() { return DesktopCore::Logger("Korvane", "Transcription"); }

std::string newIdentifier() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

// The first characters (code points) of the keywords.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    const auto units = QString::fromStdString(text).toUcs4();
    if (std::size_t(units.size()) <= count) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(units.constData()), qsizetype(count)).toStdString();
}

std::string lowered(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString(); }

// The recordings a hand-over works on, for every model of the process; read and written on the main
// thread only. Beside each model's `busy`, for the work goes on over the shared store after its model is
// gone, and a recording under that work is still not sent or deleted again.
std::set<std::string>& recordingsAtWork()
{
    static std::set<std::string> ids;
    return ids;
}

std::string_view failureKey(LocalRecording::Failure failure)
{
    switch (failure) {
    case LocalRecording::LocalRecording::Failure::conversion: return "DESKTOP_LOCAL_RECORDING.CONVERSION_FAILED";
    case LocalRecording::Failure::upload: return "DESKTOP_LOCAL_RECORDING.UPLOAD_FAILED";
    case LocalRecording::Failure::processing: break;
    }
    return "DESKTOP_LOCAL_RECORDING.PROCESSING_FAILED";
}

} // namespace

std::string TranscriptionModel::sharedKey(const SignedInContext& context) { return context.uid + "|" + context.tenant.tenant; }

std::shared_ptr<TranscriptionModel> TranscriptionModel::Registry::shared(Services services, L10n& l10n)
{
    const std::string key = sharedKey(services.context);
    auto& model = models_[key];
    if (!model) model = std::make_shared<TranscriptionModel>(std::move(services), l10n);
    return model;
}

TranscriptionModel::TranscriptionModel(Services services, L10n& l10n, QObject* parent)
    : QObject(parent), services_(std::move(services)), l10n_(l10n)
{
    store_ = LocalRecordingStore::shared(services_.recordingsFolder, services_.key);
    documentWrites_ = std::make_unique<DesktopCore::SerialQueue>("transcriptDocs");
    recorder_ = std::make_unique<MicrophoneRecorder>(MicrophoneRecorder::Services{
        .capture = services_.capture,
        .freeSpace = [free = services_.freeSpace, store = store_] { return free ? free() : store->freeSpace(); },
        .keepAwake = [activity = services_.activity](const std::string& reason) -> std::unique_ptr<KeepAwakeHold> {
            return activity ? activity->keepAwake(reason) : nullptr;
        },
        .now = {}});
    const QPointer<TranscriptionModel> guard(this);
    recorder_->onWriteFailure = [guard](WriteFailure failure) {
        if (guard) guard->handleWriteFailure(failure);
    };
    connect(recorder_.get(), &MicrophoneRecorder::changed, this, &TranscriptionModel::recorderChanged);
    work_ = new TranscriptionWork(
        *this,
        {.uid = services_.context.uid,
         .tenant = services_.context.tenant.tenant,
         .schoolID = services_.context.session.schoolID.value_or(std::string()),
         .language =
             [&l10n = l10n_] { return l10n.language() ? l10n.language()->resolveInitialCode() : std::string("nl"); },
         .databases = services_.databases,
         .functions = services_.functions,
         .storage = services_.storage,
         .temporaryFolder = services_.temporaryFolder,
         .translate = [&l10n = l10n_](std::string_view key) { return l10n.text(key); },
         .router = {}});
    access_ = new ClosedModeAccess(services_.functions, this);
    manifestTimer_ = new QTimer(this);
    manifestTimer_->setInterval(std::chrono::seconds(5));
    connect(manifestTimer_, &QTimer::timeout, this, &TranscriptionModel::refreshManifest);
    connect(work_, &TranscriptionWork::minutesStarted, this, [this] { setTab(Tab::minutes); });
    connect(work_, &TranscriptionWork::transcriptDeleted, this, [this](const QString& id) {
        if (selection_ == id.toStdString()) setSelection(std::nullopt);
    });
    connect(this, &TranscriptionModel::workChanged, this, &TranscriptionModel::recorderChanged);
    // The application ending mid-recording secures what was recorded, before the process goes.
    // The core application: a model also lives in a program without widgets.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &TranscriptionModel::secureOnTerminate);
}

TranscriptionModel::~TranscriptionModel()
{
    // The recordings under way stay as their manifests say (processing ones are watched again at the
    // next start); their calls and waits end now, so quitting waits for none of them.
    for (const auto& [id, chain] : chains_) {
        chain->cancel();
        recordingsAtWork().erase(id);
    }
    secureOnTerminate();
    // The recorder's last stop may queue document writes: it ends first, then those finish before
    // the store goes.
    recorder_.reset();
    documentWrites_.reset();
}

void TranscriptionModel::setNotice(std::optional<Notice> notice)
{
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
}

void TranscriptionModel::post(const QString& text, bool isError) { setNotice(Notice{QUuid::createUuid(), text, isError}); }

void TranscriptionModel::postKey(std::string_view key, bool isError) { post(QString::fromStdString(l10n_.text(key)), isError); }

void TranscriptionModel::setFlag(bool& flag, bool value)
{
    if (flag == value) return;
    flag = value;
    Q_EMIT workChanged();
}

void TranscriptionModel::setStreamedMinutes(std::string text)
{
    if (streamedMinutes_ == text) return;
    streamedMinutes_ = std::move(text);
    Q_EMIT streamedMinutesChanged();
}

void TranscriptionModel::setPrompts(const std::vector<TranscriptionPrompt>& prompts, std::string selected)
{
    std::vector<TranscriptionPrompt> own;
    for (const auto& prompt : prompts)
        if (!prompt.isDefault) own.push_back(prompt);
    if (own == customPrompts_ && selected == selectedPromptId_) return;
    customPrompts_ = std::move(own);
    selectedPromptId_ = std::move(selected);
    Q_EMIT promptsChanged();
}

void TranscriptionModel::start()
{
    if (!recovered_) {
        recovered_ = true;
        // Recordings a crash or a forced end left running become stopped ones with their whole records.
        store_->recoverInterrupted(activeRecordingID_);
    }
    reloadLocal();
    if (!listening_) listenToTranscripts();
    loadPrompts();
    checkAccess();
}

void TranscriptionModel::resumeProcessingWatch(const LocalRecording& local)
{
    // The platform was transcribing it when the program went, or its processing failed here and the
    // platform may still finish it: its file record is followed again (an error status does not end
    // the watch), never twice, and never while another operation has it.
    if (local.status != LocalRecording::Status::processing || !local.fileId || isHandedOver(local.id) ||
        watched_.contains(local.id))
        return;
    const auto database = services_.databases ? services_.databases(std::nullopt) : nullptr;
    if (!database) return;
    watched_.insert(local.id);
    const quint64 number = ++nextWatch_;
    const QPointer<TranscriptionModel> guard(this);
    const std::string id = local.id;
    watches_[id] = {database->collection("bestanden").document(*local.fileId).addSnapshotListener(
                        [guard, id, number, local](const CloudBackend::DocumentSnapshot& snapshot) {
                            auto text = TranscriptText::finishedTranscriptText(
                                snapshot.exists() ? DesktopCore::AnyValue(snapshot.data()) : DesktopCore::AnyValue(DesktopCore::AnyValue::Map{}));
                            if (!text) return;
                            onMainThread(guard, [id, number, local, text = std::move(*text)](TranscriptionModel& self) mutable {
                                self.finishWatch(id, number, std::move(local), std::move(text));
                            });
                        },
                        [guard, id, number](const CloudBackend::BackendError&) {
                            onMainThread(guard, [id, number](TranscriptionModel& self) { self.endWatch(id, number); });
                        }),
                    number};
    watches_[id].deadline =
        ContinuousDeadline(services_.clock ? services_.clock : DesktopCore::BootClock::shared(),
                           services_.resumedWatchLimit, this, [this, id, number] { endWatch(id, number); });
}

void TranscriptionModel::endWatch(const std::string& id, quint64 number)
{
    const auto found = watches_.find(id);
    if (found == watches_.end() || found->second.number != number) return;
    auto listener = std::move(found->second.listener);
    watches_.erase(found);
    watched_.erase(id);
    listener.remove();
}

void TranscriptionModel::finishWatch(const std::string& id, quint64 number, LocalRecording record, std::string text)
{
    if (const auto found = watches_.find(id); found == watches_.end() || found->second.number != number) return;
    endWatch(id, number);
    // Another operation took the recording up meanwhile: the completion is its own.
    if (isHandedOver(id) || !ownsRecording(record)) return;
    TranscriptionUpload::Services services;
    services.database = services_.databases ? services_.databases(std::nullopt) : nullptr;
    if (!services.database) return;
    markBusy(id);
    Q_EMIT localChanged();
    const QPointer<TranscriptionModel> guard(this);
    inBackground([guard, id, store = store_, services = std::move(services), record = std::move(record), text = std::move(text)]() mutable {
        TranscriptionUpload chain(*store, std::move(services));
        const bool done = completeTranscription(chain, std::move(record), text).has_value();
        // A completion that failed waits for the next reload rather than trying again at once.
        endTranscription(guard, id, done);
    });
}

void TranscriptionModel::checkAccess()
{
    // Asked again on every showing; the latest answer wins, and any failure locks.
    const QPointer<TranscriptionModel> guard(this);
    access_->refresh(services_.context.tenant.tenant, [guard](bool) {
        if (!guard) return;
        const bool allowed = guard->access_->isAllowed(ClosedModeAccess::Feature::transcription);
        if (guard->accessAllowed_ == allowed) return;
        guard->accessAllowed_ = allowed;
        Q_EMIT guard->accessChanged();
    });
}

CloudBackend::CollectionReference
TranscriptionModel::transcriptsCollection(const std::shared_ptr<CloudBackend::Firestore>& database,
                                          const std::string& uid)
{
    return database ? database->collection("accounts/" + uid + "/transcripties") : CloudBackend::CollectionReference();
}

CloudBackend::CollectionReference TranscriptionModel::transcriptsCollection() const
{
    return transcriptsCollection(services_.databases ? services_.databases(std::nullopt) : nullptr,
                                 services_.context.uid);
}

void TranscriptionModel::listenToTranscripts()
{
    const auto transcripts = transcriptsCollection();
    if (!transcripts.firestore()) return;
    listening_ = true;
    const QPointer<TranscriptionModel> guard(this);
    // Newest created first, as the server orders them.
    listener_ = transcripts.orderBy("_fl_meta_.createdDate", true)
                    .addSnapshotListener(
                        [guard](const CloudBackend::QuerySnapshot& snapshot) {
                            onMainThread(guard, [snapshot](TranscriptionModel& self) {
                                self.applyTranscriptSnapshot(snapshot, std::nullopt);
                            });
                        },
                        [guard](const CloudBackend::BackendError& error) {
                            onMainThread(guard, [error](TranscriptionModel& self) {
                                self.applyTranscriptSnapshot(std::nullopt, error);
                            });
                        });
}

void TranscriptionModel::applyTranscriptSnapshot(const std::optional<CloudBackend::QuerySnapshot>& snapshot,
                                                 const std::optional<CloudBackend::BackendError>& error)
{
    const bool first = !historyLoaded_;
    historyLoaded_ = true;
    if (error) {
        // Only a failure before any list is told; later ones keep the last list.
        if (!first) return;
        postKey("FEATURES.TRANSCRIPTIE.LOAD_HISTORY_ERROR", true);
        Q_EMIT transcriptsChanged();
        return;
    }
    std::vector<TranscriptRecord> records;
    if (snapshot)
        for (const auto& document : snapshot->documents)
            records.push_back(TranscriptRecord::fromDocument(std::string(document.id()), document.data()));
    // The first answer is told even when it is empty: the spinner goes.
    if (records == transcripts_ && !first) return;
    transcripts_ = std::move(records);
    Q_EMIT transcriptsChanged();
}

void TranscriptionModel::reloadLocal()
{
    auto listed = store_->list(services_.context.uid, services_.context.tenant.tenant);
    for (const auto& local : listed)
        resumeProcessingWatch(local);
    if (listed == local_) return;
    local_ = std::move(listed);
    Q_EMIT localChanged();
}

namespace {
std::string query(const std::string& search)
{
    std::string_view text = search;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return lowered(text);
}
} // namespace

std::vector<LocalRecording> TranscriptionModel::visibleLocal() const
{
    const std::string wanted = query(search_);
    std::vector<LocalRecording> shown;
    for (const auto& record : local_) {
        if (activeRecordingID_ == record.id) continue;
        if (!wanted.empty() && lowered(localDetails(record, l10n_)).find(wanted) == std::string::npos &&
            lowered(record.importedName.value_or("")).find(wanted) == std::string::npos)
            continue;
        shown.push_back(record);
    }
    return shown;
}

std::vector<TranscriptRecord> TranscriptionModel::visibleTranscripts() const
{
    const std::string untitled = l10n_.text("FEATURES.TRANSCRIPTIE.HISTORY_DEFAULT_TITLE");
    std::vector<TranscriptRecord> shown;
    for (const auto& record : transcripts_)
        if (record.matches(search_, untitled)) shown.push_back(record);
    return shown;
}

void TranscriptionModel::setSelection(std::optional<std::string> id)
{
    if (id == selection_) return;
    selection_ = std::move(id);
    Q_EMIT selectionChanged();
}

void TranscriptionModel::setSearch(std::string text)
{
    if (text == search_) return;
    search_ = std::move(text);
    Q_EMIT searchChanged();
}

void TranscriptionModel::setTab(Tab tab)
{
    if (tab == tab_) return;
    tab_ = tab;
    Q_EMIT tabChanged();
}

std::optional<TranscriptRecord> TranscriptionModel::selectedTranscript() const
{
    if (!selection_) return std::nullopt;
    const auto found = std::find_if(transcripts_.begin(), transcripts_.end(), [&](const TranscriptRecord& record) { return record.id == *selection_; });
    if (found == transcripts_.end()) return std::nullopt;
    return *found;
}

void TranscriptionModel::generateMinutes(const std::optional<std::string>& modelIdentifier)
{
    work_->generateMinutes(selectedTranscript(), modelIdentifier);
}

void TranscriptionModel::improveText(Tab tab, const std::string& instruction, const std::optional<std::string>& modelIdentifier)
{
    work_->improve(selectedTranscript(), tab == Tab::minutes, instruction, modelIdentifier);
}

bool TranscriptionModel::isProcessing(const std::string& id) const
{
    if (progress_.contains(id)) return true;
    return std::any_of(local_.begin(), local_.end(), [&](const LocalRecording& record) {
        return record.id == id && !record.lastError &&
               (record.status == LocalRecording::Status::uploading || record.status == LocalRecording::Status::processing);
    });
}

std::optional<LocalRecording> TranscriptionModel::failedLocalRecording(const std::string& id) const
{
    const auto found = std::find_if(local_.begin(), local_.end(), [&](const LocalRecording& record) { return record.id == id && record.lastError; });
    if (found == local_.end()) return std::nullopt;
    return *found;
}

void TranscriptionModel::saveEditedText(const std::string& text, Tab tab, std::function<void(bool)> done)
{
    work_->saveText(selectedTranscript(), text, tab == Tab::minutes, std::move(done));
}

void TranscriptionModel::clearTranscriptText() { work_->clearTranscript(selectedTranscript()); }

void TranscriptionModel::copyToClipboard(const QString& text)
{
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    const bool accepted = clipboard->text() == text;
    postKey(accepted ? "FEATURES.TRANSCRIPTIE.COPIED_TO_CLIPBOARD" : "FEATURES.TRANSCRIPTIE.COPY_ERROR", !accepted);
}

std::string TranscriptionModel::primaryLanguage(std::string_view code)
{
    std::string part;
    for (const char c : code) {
        if (c == '-' || c == '_') {
            if (!part.empty()) break;
            continue;
        }
        part += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return part.empty() ? "nl" : part;
}

std::string TranscriptionModel::interfaceLanguage() const
{
    if (services_.languagePreference)
        if (auto preference = services_.languagePreference()) return primaryLanguage(*preference);
    return primaryLanguage(l10n_.language() ? l10n_.language()->resolveInitialCode() : std::string());
}

void TranscriptionModel::startRecording(std::string context, std::string keywords)
{
    if (isBusy() || !services_.capture || isLocked()) return;
    isStarting_ = true;
    Q_EMIT recorderChanged();
    // A start that awaits its transcript document ends in finishStart.
    if (beginRecording(std::move(context), std::move(keywords))) return;
    isStarting_ = false;
    Q_EMIT recorderChanged();
}

bool TranscriptionModel::beginRecording(std::string context, std::string keywords)
{
    if (context.empty()) context = lastContext_;
    lastContext_ = context;
    lastKeywords_ = keywords;
    bool granted = false;
    MicrophoneRecorder::requestPermission(services_.capture, [&granted](bool answer) { granted = answer; });
    if (!granted) {
        // Refused access is told with its own warning, which stays until a start works.
        microphoneDenied_ = true;
        Q_EMIT recorderChanged();
        postKey(recorderErrorKey(RecorderError::permission), true);
        return false;
    }
    microphoneDenied_ = false;
    // Too little room for a recording refuses at once; little room warns and records.
    const auto free = services_.freeSpace ? services_.freeSpace() : store_->freeSpace();
    if (free && *free < tooLowToStart) {
        postKey("DESKTOP_LOCAL_RECORDING.DISK_TOO_LOW_TO_START", true);
        return false;
    }
    if (free && *free < lowAtStart) postKey("DESKTOP_LOCAL_RECORDING.LOW_DISK_AT_START", false);
    LocalRecording record;
    record.id = newIdentifier();
    record.projectId = services_.projectID;
    record.uid = services_.context.uid;
    record.tenant = services_.context.tenant.tenant;
    const QDateTime now = QDateTime::currentDateTime();
    record.title = "Transcriptie " + QLocale().toString(now.date(), QLocale::ShortFormat).toStdString() + " " +
                   QLocale().toString(now.time(), QLocale::ShortFormat).toStdString();
    record.context = context;
    record.contextPrompt = firstCharacters(keywords, maxKeywords);
    record.language = interfaceLanguage();
    record.startedAt = nowMs();
    record.maxBytes = maxRecordingBytes(16000);
    const auto startFailed = [this](std::optional<RecordingStoreError> error) {
        postKey(error ? error->messageKey() : std::string_view("FEATURES.TRANSCRIPTIE.START_RECORDING_ERROR"), true);
        return false;
    };
    auto key = store_->key();
    if (!key) return startFailed(key.error());
    if (auto created = store_->create(record); !created) return startFailed(created.error());
    auto writer = DesktopCore::EncryptedAudioWriter::create(*store_->directory(record.id) / "audio.wav",
                                                          {DesktopCore::Bytes(key->begin(), key->end()), record.id}, 16000);
    // The manifest stays, status "recording", for the next start's recovery to stop.
    if (!writer) return startFailed(std::nullopt);
    if (auto started = recorder_->start(std::make_shared<DesktopCore::EncryptedAudioWriter>(std::move(*writer)), record.maxBytes);
        !started) {
        (void)store_->remove(record.id);
        Q_EMIT recorderChanged();
        postKey(recorderErrorKey(started.error()), true);
        return false;
    }
    recording_ = record;
    activeRecordingID_ = record.id;
    Q_EMIT recorderChanged();
    if (!services_.databases) {
        finishStart(record.id);
        return false;
    }
    // The document the list shows while the recording runs, awaited before the start ends (on the
    // documents' queue, so a stop's "completed" follows it); a failure leaves the recording running.
    documentWrites_->async(
        [guard = QPointer<TranscriptionModel>(this), databases = services_.databases, uid = record.uid, id = record.id,
         title = record.title] {
            FlamelinkStore flamelink(uid, "default", databases);
            const FlamelinkStore::Fields fields{{"id", id},        {"userId", uid},      {"title", title},
                                                {"text", std::string()}, {"duration", std::int64_t(0)},
                                                {"status", std::string("recording")}};
            // Made whole: its owner, dates and the school's expiry as every new document.
            if (!flamelink.createDocument("accounts/" + uid + "/transcripties", id, fields))
                logger().notice("the recording's transcript document was not written");
            onMainThread(guard, [id](TranscriptionModel& self) {
                self.finishStart(id);
                self.isStarting_ = false;
                Q_EMIT self.recorderChanged();
            });
        });
    return true;
}

void TranscriptionModel::finishStart(const std::string& id)
{
    setSelection(id);
    setTab(Tab::transcript);
    // A stop while the document was written has ended the recording; its refresh would find nothing.
    if (activeRecordingID_ == id) manifestTimer_->start();
    postKey("FEATURES.TRANSCRIPTIE.RECORDING_STARTED", false);
    reloadLocal();
    Q_EMIT recorderChanged();
}

void TranscriptionModel::refreshManifest()
{
    // The manifest's byte count stays fresh for a recovery after a crash. The manifest on the disk is
    // loaded, so a folder gone meanwhile is not written again.
    if (!activeRecordingID_) return;
    auto loaded = store_->load(*activeRecordingID_);
    if (!loaded) return;
    loaded->byteCount = recorder_->byteCount();
    if (auto saved = store_->save(*loaded); !saved)
        logger().error("the running recording's manifest was not saved; a recovery repairs from the audio itself");
}

void TranscriptionModel::postWriteFailure(WriteFailure failure)
{
    postKey(failure == WriteFailure::disk    ? "DESKTOP_LOCAL_RECORDING.CRITICAL_DISK"
         : failure == WriteFailure::limit ? "DESKTOP_LOCAL_RECORDING.MAX_LENGTH_REACHED"
                                          : "DESKTOP_LOCAL_RECORDING.WRITE_FAILED",
         true);
}

void TranscriptionModel::handleWriteFailure(WriteFailure failure)
{
    postWriteFailure(failure);
    // A report repeated before the stop has run queues a stop that finds nothing to end; one that
    // finds a recording started since leaves it running, for the failure was not its own.
    QTimer::singleShot(0, this, [this, id = activeRecordingID_] {
        if (activeRecordingID_ == id) stopRecording();
    });
}

void TranscriptionModel::secureOnTerminate()
{
    if (!recorder_ || !recorder_->isRecording() || !recording_) return;
    manifestTimer_->stop();
    LocalRecording record = *recording_;
    // The program waits here until the queued records, the last samples and the header are on the
    // disk; at the quit a failed last record is not told.
    auto hook = std::exchange(recorder_->onWriteFailure, {});
    const auto bytes = recorder_->stop();
    recorder_->onWriteFailure = std::move(hook);
    if (auto loaded = store_->load(record.id)) {
        loaded->byteCount = bytes;
        loaded->status = LocalRecording::Status::stopped;
        loaded->stoppedAt = nowMs();
        if (auto saved = store_->save(*loaded); !saved) logger().error("the stopped recording's manifest was not saved");
    }
    recording_.reset();
    activeRecordingID_.reset();
    Q_EMIT recorderChanged();
}

void TranscriptionModel::stopRecording()
{
    if (!recorder_->isRecording() || !recording_) return;
    manifestTimer_->stop();
    LocalRecording record = *recording_;
    record.stoppedAt = nowMs();
    recording_.reset();
    activeRecordingID_.reset();
    Q_EMIT recorderChanged();
    // The recorder returns once the queued records, the last samples and the header are written;
    // the manifest and the transcript document then go to the documents' queue, so "completed"
    // follows "recording". A failed last record is told after the stop's own notice, so it is held
    // here rather than told at once; a failed header or manifest is only logged.
    std::optional<WriteFailure> lastWrite;
    auto hook = std::exchange(recorder_->onWriteFailure, [&lastWrite](WriteFailure failure) { lastWrite = failure; });
    const auto bytes = recorder_->stop();
    recorder_->onWriteFailure = std::move(hook);
    // Reaching the limit at the stop is the end the recording had anyway.
    const auto failure = lastWrite == WriteFailure::limit ? std::nullopt : lastWrite;
    const QPointer<TranscriptionModel> guard(this);
    {
        auto* documents = documentWrites_.get();
        auto store = store_;
        auto databases = services_.databases;
        documents->async([guard, store = std::move(store), id = record.id, bytes, stoppedAt = record.stoppedAt,
                          databases = std::move(databases), failure]() mutable {
            // The manifest on the disk is the recording; without it there is nothing to tell, complete or send.
            auto loaded = store->load(id);
            if (!loaded) {
                onMainThread(guard, [failure](TranscriptionModel& self) {
                    self.reloadLocal();
                    if (failure) self.postWriteFailure(*failure);
                });
                return;
            }
            LocalRecording record = std::move(*loaded);
            record.byteCount = bytes;
            record.status = LocalRecording::Status::stopped;
            record.stoppedAt = stoppedAt;
            if (auto saved = store->save(record); !saved) logger().error("the stopped recording's manifest was not saved");
            onMainThread(guard, [](TranscriptionModel& self) { self.postKey("FEATURES.TRANSCRIPTIE.RECORDING_STOPPED", false); });
            // Nothing recorded: the local recording goes, and its document stays at "recording" as after
            // a quit mid-recording; the person can delete it from the list like any transcript.
            const bool empty = record.byteCount == 0;
            if (empty) {
                (void)store->remove(record.id);
            } else if (databases) {
                // The upload writes the document again with the transcript; a failure here only leaves
                // the list showing the recording as running meanwhile.
                const FlamelinkStore::Fields fields{{"id", record.id},
                                                    {"text", std::string()},
                                                    {"status", std::string("completed")},
                                                    {"duration", TranscriptionUpload::recordingDuration(record)}};
                FlamelinkStore flamelink(record.uid, "default", databases);
                if (!flamelink.updateDocument("accounts/" + record.uid + "/transcripties", record.id, fields))
                    logger().notice("the recording's transcript document was not completed");
            }
            onMainThread(guard, [empty, failure, id = record.id](TranscriptionModel& self) {
                self.reloadLocal();
                // Told only: a recording started since is not this failure's to stop.
                if (failure) self.postWriteFailure(*failure);
                if (!empty) self.transcribeLocal(id);
            });
        });
    }
}

bool TranscriptionModel::importAudioFile(const fs::path& file, std::string context, std::string keywords)
{
    if (isBusy() || isLocked()) return false;
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    extension = lowered(extension);
    if (!isImportable(extension)) {
        postKey("NATIVE.TRANSCRIPTION.UNSUPPORTED_FILE", true);
        return false;
    }
    // The plain refusals at once (stat never blocks on a FIFO); the copy checks again on the
    // descriptor it reads, so a file swapped or grown meanwhile is still refused.
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        postKey("NATIVE.TRANSCRIPTION.UNSUPPORTED_FILE", true);
        return false;
    }
    if (std::uint64_t(status.st_size) > maxImportBytes) {
        postKey("DESKTOP_LOCAL_RECORDING.MAX_LENGTH_REACHED", true);
        return false;
    }
    lastContext_ = context;
    lastKeywords_ = keywords;
    const auto safe = sanitizedFileName(file.filename().string());
    const std::string name = safe ? *safe : "audio." + extension;
    LocalRecording record;
    record.id = newIdentifier();
    record.projectId = services_.projectID;
    record.uid = services_.context.uid;
    record.tenant = services_.context.tenant.tenant;
    record.title = "Transcriptie " + name;
    record.context = context;
    record.contextPrompt = firstCharacters(keywords, maxKeywords);
    record.language = interfaceLanguage();
    record.startedAt = nowMs();
    record.stoppedAt = record.startedAt;
    record.byteCount = std::uint64_t(status.st_size);
    record.maxBytes = maxImportBytes;
    record.status = LocalRecording::Status::stopped;
    record.importedName = name;
    record.importedExtension = extension;
    if (!store_->create(record)) {
        postKey("FEATURES.TRANSCRIPTIE.SELECT_FILE_ERROR", true);
        return false;
    }
    // Copying up to 1 GiB, reading its length and writing the document take long: on a worker, the
    // recording marked as at work so nothing sends or deletes it meanwhile.
    markBusy(record.id);
    reloadLocal();
    QPointer<TranscriptionModel> guard(this);
    inBackground([guard, store = store_, databases = services_.databases, file, record = std::move(record)]() mutable {
        const fs::path copy = *store->directory(record.id) / ("source." + *record.importedExtension);
        bool good = copyImportedFile(file, copy, maxImportBytes);
        if (good) {
            // The length as the container tells it; a file whose length cannot be read still goes.
            if (const int descriptor = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); descriptor >= 0) {
                if (auto media = ToolsFiles::MediaFile::open(descriptor);
                    media && std::isfinite(media->duration()) && media->duration() > 0)
                    record.importedDuration = media->duration();
                ::close(descriptor);
            }
            good = store->save(record).has_value();
        }
        if (good && databases) {
            FlamelinkStore flamelink(record.uid, "default", databases);
            const FlamelinkStore::Fields fields{{"id", record.id},      {"userId", record.uid},
                                                {"title", record.title}, {"text", std::string()},
                                                {"duration", TranscriptionUpload::recordingDuration(record)},
                                                {"status", std::string("completed")}};
            good = flamelink.createDocument("accounts/" + record.uid + "/transcripties", record.id, fields).has_value();
        }
        // An import that cannot be kept whole leaves nothing behind.
        if (!good) (void)store->remove(record.id);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, id = record.id] {
                recordingsAtWork().erase(id);
                if (guard) guard->releaseBusy(id);
            },
            Qt::QueuedConnection);
        onMainThread(guard, [good, record = std::move(record)](TranscriptionModel& self) mutable {
            if (!good) {
                self.postKey("FEATURES.TRANSCRIPTIE.SELECT_FILE_ERROR", true);
                return self.reloadLocal();
            }
            self.setSelection(record.id);
            self.setTab(Tab::transcript);
            self.reloadLocal();
            self.transcribeLocal(record.id);
        });
    });
    return true;
}

void TranscriptionModel::markBusy(const std::string& id)
{
    recordingsAtWork().insert(id);
    if (busy_.insert(id).second) Q_EMIT busyChanged();
}

void TranscriptionModel::releaseBusy(const std::string& id)
{
    if (busy_.erase(id) > 0) Q_EMIT busyChanged();
}

bool TranscriptionModel::isHandedOver(const std::string& id) const
{
    return busy_.contains(id) || recordingsAtWork().contains(id);
}

std::expected<LocalRecording, CloudBackend::BackendError>
TranscriptionModel::attachAudio(LocalRecordingStore& store, const std::shared_ptr<CloudBackend::Firestore>& database,
                                LocalRecording record, const std::string& url)
{
    const auto transcripts = transcriptsCollection(database, record.uid);
    const std::string& collection = transcripts.path();
    auto current = transcripts.document(record.id).get();
    if (!current) return std::unexpected(current.error());
    FlamelinkStore flamelink(record.uid, "default", [database](std::optional<std::string_view>) { return database; });
    CloudBackend::DocumentData data;
    if (current->exists()) {
        data = current->data();
    } else {
        FlamelinkStore::Fields created{{"id", record.id},     {"userId", record.uid}, {"title", record.title},
                                       {"text", ""},          {"duration", TranscriptionUpload::recordingDuration(record)},
                                       {"status", "completed"}};
        if (auto made = flamelink.createDocument(collection, record.id, created); !made)
            return std::unexpected(made.error());
    }
    DesktopCore::AnyValue::Array parts;
    if (const auto found = data.find("audioUrl"); found != data.end()) {
        if (const auto* list = found->second.arrayValue()) {
            for (const DesktopCore::AnyValue& part : *list)
                if (part.stringValue()) parts.push_back(part);
        } else if (const auto* single = found->second.stringValue()) {
            parts.emplace_back(*single);
        }
    }
    const bool listed = std::any_of(parts.begin(), parts.end(),
                                    [&](const DesktopCore::AnyValue& part) { return *part.stringValue() == url; });
    if (!listed) {
        parts.emplace_back(url);
        FlamelinkStore::Fields merged{{"id", record.id},
                                      {"audioUrl", DesktopCore::AnyValue(std::move(parts))},
                                      {"audioFormat", record.importedExtension
                                                          ? TranscriptionUpload::systemContentType(*record.importedExtension)
                                                          : std::string("audio/wav")}};
        if (auto written = flamelink.updateDocument(collection, record.id, merged); !written)
            return std::unexpected(written.error());
    }
    record.status = LocalRecording::Status::processing;
    (void)store.save(record);
    return record;
}

bool TranscriptionModel::transcribeLocal(const std::string& id)
{
    if (isHandedOver(id) || activeRecordingID_ == id) return false;
    const auto refused = [&] {
        releaseRecording(false, id);
        return false;
    };
    auto loaded = store_->load(id);
    if (!loaded) return refused();
    LocalRecording record = std::move(*loaded);
    // Another user is signed in now: nothing is sent and the manifest is left as it is, so its
    // owner finds an upload left under way cut off, to send again.
    if (!ownsRecording(record)) return refused();
    TranscriptionUpload::Services services;
    services.storage = services_.storage;
    services.database = services_.databases ? services_.databases(std::nullopt) : nullptr;
    services.functions = services_.functions;
    services.newIdentifier = newIdentifier;
    services.clock = services_.clock;
    services.attachAudio = [store = store_, database = services.database](LocalRecording recording, const std::string& url) {
        return attachAudio(*store, database, std::move(recording), url);
    };
    services.owns = [signedInUid = services_.signedInUid, uid = services_.context.uid,
                     tenant = services_.context.tenant.tenant](const LocalRecording& recording) {
        const auto current = signedInUid ? signedInUid() : std::nullopt;
        return current && *current == recording.uid && recording.tenant == tenant && recording.uid == uid;
    };
    if (!services.storage || !services.database || !services.functions) return refused();
    QPointer<TranscriptionModel> guard(this);
    services.progress = [guard, id = record.id](TranscriptionUpload::Phase phase, std::optional<double> value) {
        onMainThread(guard, [phase, value, id](TranscriptionModel& self) {
            if (phase == TranscriptionUpload::Phase::uploading)
                self.reportUploadProgress(id, value.value_or(0.0));
            else
                self.reportUpload(id, phase, value);
        });
    };
    services.markFailed = [guard](const LocalRecording& recording, LocalRecording::Failure failure,
                                  std::optional<LocalRecording::Status> status) {
        onMainThread(guard, [recording, failure, status](TranscriptionModel& self) {
            self.markRecordingFailed(recording, failure, status);
        });
    };
    auto chain = std::make_shared<TranscriptionUpload>(*store_, std::move(services));
    chains_[record.id] = chain;
    markBusy(record.id);
    Q_EMIT localChanged();
    inBackground([guard, chain, record = std::move(record)]() mutable {
        const std::string id = record.id;
        auto uploaded = uploadRecording(*chain, std::move(record));
        if (!uploaded) return endTranscription(guard, id);
        onMainThread(guard, [chain, uploaded = std::move(*uploaded)](TranscriptionModel& self) mutable {
            processRecordingTask(&self, chain, std::move(uploaded));
        });
    });
    return true;
}

void TranscriptionModel::processRecordingTask(const QPointer<TranscriptionModel>& guard,
                                              const std::shared_ptr<TranscriptionUpload>& chain, LocalRecording record)
{
    if (!guard) return;
    const std::string id = record.id;
    // The failure is recorded where it happened; only the hand-over ends here.
    guard->processRecording(chain, std::move(record), [guard, id](const std::expected<void, TranscriptionFailure>&) {
        endTranscription(guard, id);
    });
}

void TranscriptionModel::endTranscription(const QPointer<TranscriptionModel>& guard, const std::string& id, bool reload)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, id] {
            recordingsAtWork().erase(id);
            if (guard) guard->releaseBusy(id);
        },
        Qt::QueuedConnection);
    onMainThread(guard, [id, reload](TranscriptionModel& self) {
        self.chains_.erase(id);
        self.progress_.erase(id);
        if (reload) self.reloadLocal();
        Q_EMIT self.localChanged();
    });
}

// The busy mark is set only at the hand-over itself, so a refused one has none to take back.
void TranscriptionModel::releaseRecording(bool handedOver, const std::string& id)
{
    if (handedOver) return;
    progress_.erase(id);
    reloadLocal();
}

bool TranscriptionModel::ownsRecording(const LocalRecording& record) const
{
    const auto uid = services_.signedInUid ? services_.signedInUid() : std::nullopt;
    return uid && *uid == record.uid && record.tenant == services_.context.tenant.tenant &&
           record.uid == services_.context.uid;
}

void TranscriptionModel::deleteTranscript(const std::string& id)
{
    if (work_) work_->deleteTranscript(id, activeRecordingID_);
}

bool TranscriptionModel::deleteLocalRecording(const std::string& id)
{
    if (isHandedOver(id) || activeRecordingID_ == id) return false;
    const bool removed = store_->remove(id).has_value();
    if (removed) progress_.erase(id);
    postKey(removed ? "DESKTOP_LOCAL_RECORDING.DELETED" : "DESKTOP_LOCAL_RECORDING.DELETE_FAILED", !removed);
    reloadLocal();
    return removed;
}

void TranscriptionModel::reportUpload(const std::string& id, Progress::Phase phase, std::optional<double> value)
{
    const Progress next{phase, phase == TranscriptionUpload::Phase::processing ? std::nullopt : value};
    const auto before = progress_.find(id);
    // The list is rebuilt only when the shown line changes (a new phase, another whole percent).
    const bool same = before != progress_.end() && progressText(before->second, l10n_) == progressText(next, l10n_);
    // Up, and now with the platform.
    if (phase == TranscriptionUpload::Phase::processing && (before == progress_.end() || before->second.phase != phase))
        postKey("DESKTOP_LOCAL_RECORDING.UPLOADED", false);
    progress_[id] = next;
    if (!same) Q_EMIT localChanged();
}

void TranscriptionModel::reportConversionProgress(const std::string& id, double value)
{
    const auto entry = progress_.find(id);
    if (entry == progress_.end() || entry->second.phase != Progress::Phase::converting) return;
    reportUpload(id, Progress::Phase::converting, value);
}

void TranscriptionModel::reportUploadProgress(const std::string& id, double fraction)
{
    reportUpload(id, Progress::Phase::uploading, fraction);
}

void TranscriptionModel::markRecordingFailed(LocalRecording record, LocalRecording::Failure failure,
                                             std::optional<LocalRecording::Status> status)
{
    record.lastError = failure;
    if (status) record.status = *status;
    (void)store_->save(record);
    postKey(failureKey(failure), true);
}

} // namespace Korvane
