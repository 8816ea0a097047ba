#include "Korvane/Transcription/TranscriptionScreen.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Dictation/MediaServices.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Shell/SymbolIcon.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Workspace/MainWindow.h"

#include "CloudBackend/Firestore.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvane {

namespace fs = std::filesystem;
using DesktopCore::AnyValue;

namespace {

constexpr std::uint64_t maxImportBytes = 1024ull * 1024 * 1024;
constexpr std::size_t batchSamples = 16000; // 32,000 bytes: one second of audio

double nowMs()
{
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::string newIdentifier() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

// Eight speakers, each its own colour; the ninth takes the first again.
QColor speakerColour(const std::string& speaker, std::vector<std::string>& seen)
{
    static const std::array<QColor, 8> colours{QColor(0x1c, 0x71, 0xd8), QColor(0xc0, 0x1c, 0x28), QColor(0x26, 0xa2, 0x69),
                                               QColor(0xe6, 0x61, 0x00), QColor(0x91, 0x41, 0xac), QColor(0x98, 0x6a, 0x44),
                                               QColor(0x00, 0x8b, 0x8b), QColor(0xa5, 0x1d, 0x6d)};
    auto found = std::find(seen.begin(), seen.end(), speaker);
    if (found == seen.end()) found = seen.insert(seen.end(), speaker);
    return colours[std::size_t(found - seen.begin()) % colours.size()];
}

// Copies at most 1 GiB + 1 bytes from one descriptor of a regular file: a longer file, one that
// grows while copied, a directory or a FIFO is refused.
bool copyImport(const fs::path& from, const fs::path& to)
{
    const int source = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source < 0) return false;
    struct stat status{};
    if (::fstat(source, &status) != 0 || !S_ISREG(status.st_mode) || std::uint64_t(status.st_size) > maxImportBytes ||
        status.st_size == 0) {
        ::close(source);
        return false;
    }
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0) {
        ::close(source);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    std::uint64_t copied = 0;
    bool good = true;
    while (good) {
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            good = n == 0;
            break;
        }
        copied += std::uint64_t(n);
        if (copied > maxImportBytes) good = false;
        for (ssize_t done = 0; good && done < n;) {
            const ssize_t w = ::write(target, buffer.data() + done, std::size_t(n - done));
            if (w <= 0) good = false;
            else done += w;
        }
    }
    good = good && copied == std::uint64_t(status.st_size) && ::fsync(target) == 0;
    ::close(source);
    ::close(target);
    if (!good) ::unlink(to.c_str());
    return good;
}

} // namespace

bool TranscriptionScreen::isImportable(std::string_view extension)
{
    static constexpr std::array<std::string_view, 10> extensions{"mp3", "wav", "m4a", "aac", "flac",
                                                                  "ogg", "opus", "webm", "mp4", "mov"};
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

TranscriptionScreen::TranscriptionScreen(Inputs inputs, L10n& l10n, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), l10n_(l10n)
{
    setObjectName(QStringLiteral("transcriptionScreen"));
    if (const auto backend = configuredBackend()) {
        if (!inputs_.storage) inputs_.storage = backend->storage();
        if (!inputs_.databases) inputs_.databases = [](std::optional<std::string_view> name) { return firestore(name); };
        if (!inputs_.functions) inputs_.functions = backendFunctions();
    }
    if (!inputs_.capture) inputs_.capture = mediaServices().capture;
    store_ = std::make_shared<LocalRecordingStore>(inputs_.recordingsFolder, inputs_.key);
    // Recordings a crash or a forced end left running become stopped ones with their whole records.
    store_->recoverInterrupted();

    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("SHARED.NAVIGATION.TRANSCRIPTIE"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto* recorder = new QHBoxLayout;
    record_ = new QPushButton(symbolIcon("mic"), tr("TRANSCRIPTION.RECORD"), this);
    record_->setObjectName(QStringLiteral("recordButton"));
    import_ = new QPushButton(symbolIcon("square.and.arrow.down"), tr("TRANSCRIPTION.IMPORT"), this);
    import_->setObjectName(QStringLiteral("importButton"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("recorderStatus"));
    recorder->addWidget(record_);
    recorder->addWidget(import_);
    recorder->addWidget(status_, 1);
    layout->addLayout(recorder);
    connect(record_, &QPushButton::clicked, this, [this] { isRecording() ? stopRecording() : startRecording(); });
    connect(import_, &QPushButton::clicked, this, [this, tr] {
        const auto file = QFileDialog::getOpenFileName(this, tr("TRANSCRIPTION.IMPORT"), {},
                                                       QStringLiteral("Audio (*.mp3 *.wav *.m4a *.aac *.flac *.ogg *.opus *.webm *.mp4 *.mov)"));
        if (!file.isEmpty()) importFile(file.toStdString());
    });

    auto* split = new QSplitter(Qt::Horizontal, this);
    list_ = new QListWidget(split);
    list_->setObjectName(QStringLiteral("transcriptList"));
    detail_ = new QStackedWidget(split);
    empty_ = new QLabel(detail_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    text_ = new QTextBrowser(detail_);
    text_->setObjectName(QStringLiteral("transcriptText"));
    segments_ = new QListWidget(detail_);
    segments_->setObjectName(QStringLiteral("transcriptSegments"));
    segments_->setWordWrap(true);
    detail_->addWidget(empty_);
    detail_->addWidget(text_);
    detail_->addWidget(segments_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    connect(list_, &QListWidget::currentRowChanged, this, &TranscriptionScreen::showRow);

    // The application ending mid-recording secures what was recorded.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isRecording()) stopRecording();
    });
    // A restart while the platform was transcribing watches its file record again.
    for (auto& local : store_->list(inputs_.context.uid, inputs_.context.tenant.tenant)) {
        if (local.status != LocalRecording::Status::processing || !local.fileId || local.lastError) continue;
        TranscriptionUpload::Services services;
        services.database = inputs_.databases ? inputs_.databases(std::nullopt) : nullptr;
        if (!services.database) break;
        QPointer<TranscriptionScreen> guard(this);
        inBackground([guard, store = store_, services = std::move(services), record = std::move(local)]() mutable {
            TranscriptionUpload chain(*store, std::move(services));
            const bool done = chain.resume(std::move(record)).has_value();
            onMainThread(guard, [done](TranscriptionScreen& self) {
                if (done) self.reload();
            });
        });
    }

    flush_ = new QTimer(this);
    flush_->setInterval(250);
    connect(flush_, &QTimer::timeout, this, &TranscriptionScreen::flushSamples);
    reload();
}

TranscriptionScreen::~TranscriptionScreen()
{
    if (isRecording()) stopRecording();
}

void TranscriptionScreen::reload()
{
    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const std::string selected = list_->currentRow() >= 0 && std::size_t(list_->currentRow()) < rows_.size()
                                     ? rows_[std::size_t(list_->currentRow())].id
                                     : std::string();
    rows_.clear();
    for (const auto& local : store_->list(inputs_.context.uid, inputs_.context.tenant.tenant)) {
        const bool failed = local.lastError.has_value();
        rows_.push_back({local.listID(), local.title, {},
                         local.status == LocalRecording::Status::recording ? l10n_.text("TRANSCRIPTION.STATUS_RECORDING")
                         : failed                                         ? l10n_.text("TRANSCRIPTION.STATUS_FAILED")
                                                                          : l10n_.text("TRANSCRIPTION.STATUS_PROCESSING")});
    }
    if (inputs_.databases) {
        if (auto db = inputs_.databases(std::nullopt)) {
            auto found = db->collection("accounts/" + inputs_.context.uid + "/transcripties").get();
            std::vector<CloudBackend::DocumentSnapshot> documents = found ? found->documents : std::vector<CloudBackend::DocumentSnapshot>{};
            for (const auto& document : documents) {
                auto string = [&](std::string_view key) {
                    const AnyValue* value = document.get(key);
                    return value && value->stringValue() ? *value->stringValue() : std::string();
                };
                // The local row stands for a recording until its transcript is stored.
                if (std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) { return row.id == "local:" + std::string(document.id()); }))
                    continue;
                const std::string title = string("title").empty() ? string("titel") : string("title");
                const std::string id(document.id());
                rows_.push_back({id, title.empty() ? id : title, string("text"),
                                 string("status") == "completed" ? std::string() : l10n_.text("TRANSCRIPTION.STATUS_PROCESSING")});
            }
        }
    }
    list_->clear();
    for (const auto& row : rows_) {
        auto* item = new QListWidgetItem(QString::fromStdString(row.title) +
                                         (row.state.empty() ? QString() : QStringLiteral("\n") + QString::fromStdString(row.state)));
        item->setIcon(symbolIcon(row.id.starts_with("local:") ? "waveform" : "doc.text"));
        list_->addItem(item);
    }
    empty_->setText(rows_.empty() ? tr("TRANSCRIPTION.EMPTY") : tr("TRANSCRIPTION.SELECT"));
    detail_->setCurrentWidget(empty_);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == selected) list_->setCurrentRow(int(i));
    Q_EMIT transcriptsChanged();
}

void TranscriptionScreen::showRow(int row)
{
    if (row < 0 || std::size_t(row) >= rows_.size() || rows_[std::size_t(row)].text.empty()) {
        empty_->setText(QString::fromStdString(row >= 0 && std::size_t(row) < rows_.size() ? rows_[std::size_t(row)].state
                                                                                            : l10n_.text("TRANSCRIPTION.SELECT")));
        detail_->setCurrentWidget(empty_);
        return;
    }
    const std::string& text = rows_[std::size_t(row)].text;
    if (auto parsed = TranscriptSegment::parse(text)) {
        segments_->clear();
        std::vector<std::string> speakers;
        for (const auto& segment : *parsed) {
            QString heading;
            if (segment.start) heading = QString::fromStdString(TranscriptText::formatSegmentTime(*segment.start) + " - " +
                                                                TranscriptText::formatSegmentTime(*segment.end));
            if (segment.speaker) heading += (heading.isEmpty() ? QString() : QStringLiteral("  ")) + QString::fromStdString(*segment.speaker);
            auto* item = new QListWidgetItem(heading + QStringLiteral("\n") + QString::fromStdString(segment.text));
            if (segment.speaker) item->setForeground(speakerColour(*segment.speaker, speakers));
            segments_->addItem(item);
        }
        detail_->setCurrentWidget(segments_);
    } else {
        text_->setMarkdown(QString::fromStdString(text));
        detail_->setCurrentWidget(text_);
    }
}

void TranscriptionScreen::showError(const QString& text)
{
    status_->setText(text);
    status_->setForegroundRole(QPalette::BrightText);
    status_->setStyleSheet(QStringLiteral("color: #c01c28;"));
    QTimer::singleShot(7000, status_, [label = status_] {
        label->clear();
        label->setStyleSheet({});
    });
}

void TranscriptionScreen::startRecording()
{
    if (isRecording() || !inputs_.capture) return;
    LocalRecording record;
    record.id = newIdentifier();
    record.uid = inputs_.context.uid;
    record.tenant = inputs_.context.tenant.tenant;
    record.title = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    record.context = "meeting";
    record.language = l10n_.language() ? l10n_.language()->value() : "nl";
    record.startedAt = nowMs();
    record.maxBytes = maxRecordingBytes(16000);
    auto key = store_->key();
    if (!key || !store_->create(record)) return showError(QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.WRITE_FAILED")));
    auto writer = DesktopCore::RecordingContainerWriter::create(*store_->directory(record.id) / "audio.wav", *key, record.id);
    if (!writer || !writer->writeHeader(16000, 0)) {
        (void)store_->remove(record.id);
        return showError(QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.WRITE_FAILED")));
    }
    capture_ = inputs_.capture();
    const auto started = capture_ ? capture_->start({[lock = samplesLock_, pending = pending_](std::span<const std::int16_t> samples) {
                                                          const std::lock_guard guard(*lock);
                                                          pending->insert(pending->end(), samples.begin(), samples.end());
                                                      },
                                                      {}})
                                  : std::unexpected(AudioCapture::Failure::noDevice);
    if (!started) {
        capture_.reset();
        (void)store_->remove(record.id);
        return showError(QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.WRITE_FAILED")));
    }
    writer_.emplace(std::move(*writer));
    recording_ = record;
    lastManifestSave_ = std::chrono::steady_clock::now();
    writeRecordingDocument(record, "recording");
    record_->setText(QString::fromStdString(l10n_.text("CHAT.STOP_RECORDING")));
    record_->setIcon(symbolIcon("stop.fill"));
    status_->setText(QString::fromStdString(l10n_.text("TRANSCRIPTION.STATUS_RECORDING")));
    flush_->start();
    reload();
}

void TranscriptionScreen::flushSamples()
{
    if (!writer_) return;
    std::vector<std::int16_t> samples;
    {
        const std::lock_guard guard(*samplesLock_);
        samples.swap(*pending_);
    }
    for (std::size_t at = 0; at < samples.size(); at += batchSamples) {
        const auto count = std::min(batchSamples, samples.size() - at);
        if (writer_->dataBytes() + count * 2 > recording_->maxBytes) break;
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(samples.data() + at), count * 2);
        if (!writer_->append(bytes)) break;
    }
    // The manifest's byte count stays fresh for a recovery after a crash.
    if (std::chrono::steady_clock::now() - lastManifestSave_ >= std::chrono::seconds(5)) {
        recording_->byteCount = writer_->dataBytes();
        (void)store_->save(*recording_);
        lastManifestSave_ = std::chrono::steady_clock::now();
    }
}

void TranscriptionScreen::stopRecording()
{
    if (!writer_) return;
    flush_->stop();
    if (capture_) capture_->stop();
    capture_.reset();
    flushSamples();
    (void)writer_->finish(16000);
    LocalRecording record = *recording_;
    record.byteCount = writer_->dataBytes();
    record.status = LocalRecording::Status::stopped;
    record.stoppedAt = nowMs();
    writer_.reset();
    recording_.reset();
    record_->setText(QString::fromStdString(l10n_.text("TRANSCRIPTION.RECORD")));
    record_->setIcon(symbolIcon("mic"));
    status_->clear();
    // Nothing recorded leaves nothing behind, never a transcript stuck in progress.
    if (record.byteCount == 0) {
        removeRecordingDocument(record);
        (void)store_->remove(record.id);
        reload();
        return;
    }
    (void)store_->save(record);
    writeRecordingDocument(record, "completed");
    send(std::move(record));
}

void TranscriptionScreen::writeRecordingDocument(const LocalRecording& record, std::string_view status)
{
    if (!inputs_.databases) return;
    FlamelinkStore flamelink(record.uid, "default", inputs_.databases);
    const FlamelinkStore::Fields fields{{"id", record.id},       {"title", record.title},   {"status", std::string(status)},
                                        {"context", record.context}, {"language", record.language},
                                        {"duration", TranscriptionUpload::duration(record)}};
    (void)flamelink.updateDocument("accounts/" + record.uid + "/transcripties", record.id, fields);
}

void TranscriptionScreen::removeRecordingDocument(const LocalRecording& record)
{
    if (!inputs_.databases) return;
    if (auto db = inputs_.databases(std::nullopt))
        (void)db->collection("accounts/" + record.uid + "/transcripties").document(record.id).remove();
}

bool TranscriptionScreen::importFile(const fs::path& file)
{
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto refuse = [this] {
        showError(QString::fromStdString(l10n_.text("TRANSCRIPTION.UNSUPPORTED_FILE")));
        return false;
    };
    if (!isImportable(extension)) return refuse();
    LocalRecording record;
    record.id = newIdentifier();
    record.uid = inputs_.context.uid;
    record.tenant = inputs_.context.tenant.tenant;
    record.title = file.stem().string();
    record.context = "meeting";
    record.language = l10n_.language() ? l10n_.language()->value() : "nl";
    record.startedAt = nowMs();
    record.maxBytes = maxRecordingBytes(16000);
    record.status = LocalRecording::Status::stopped;
    record.importedName = file.filename().string();
    record.importedExtension = extension;
    if (!store_->create(record)) return refuse();
    if (!copyImport(file, *store_->directory(record.id) / ("source." + extension))) {
        (void)store_->remove(record.id);
        return refuse();
    }
    send(std::move(record));
    return true;
}

void TranscriptionScreen::send(LocalRecording record)
{
    reload();
    TranscriptionUpload::Services services;
    services.storage = inputs_.storage;
    services.database = inputs_.databases ? inputs_.databases(std::nullopt) : nullptr;
    services.functions = inputs_.functions;
    services.newIdentifier = newIdentifier;
    if (!services.storage || !services.database || !services.functions) return;
    QPointer<TranscriptionScreen> guard(this);
    inBackground([guard, store = store_, services = std::move(services), record = std::move(record)]() mutable {
        TranscriptionUpload chain(*store, std::move(services));
        auto text = chain.transcribe(std::move(record));
        onMainThread(guard, [failed = !text](TranscriptionScreen& self) {
            if (failed) self.showError(QString::fromStdString(self.l10n_.text("TRANSCRIPTION.STATUS_FAILED")));
            self.reload();
        });
    });
}

QWidget* TranscriptionDestination::makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const
{
    return new TranscriptionScreen({.context = inputs.context,
                                    .recordingsFolder = folder_,
                                    .key = key_,
                                    .databases = inputs.services.databases,
                                    .functions = inputs.services.functions,
                                    .storage = inputs.services.storage,
                                    .capture = capture_},
                                   inputs.l10n, parent);
}

} // namespace Korvane
