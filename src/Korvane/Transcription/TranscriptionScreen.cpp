#include "Korvane/Transcription/TranscriptionScreen.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/TranscriptPlayerBar.h"
#include "Korvane/Transcription/TranscriptRecorderViews.h"
#include "Korvane/Transcription/TranscriptSheets.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include "CloudBackend/Firestore.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/SerialQueue.h"
#include "ToolsFiles/MediaFile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLocale>
#include <QMimeData>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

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

DesktopCore::Logger logger() { return DesktopCore::Logger("Korvane", "Transcription"); }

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

// A line shown in the direction of its own script where the screen runs the other way: marks of
// that direction around it keep its punctuation in place in a mirrored list.
QString ownDirection(const QString& line, Qt::LayoutDirection screen)
{
    const bool rightToLeft = line.isRightToLeft();
    if (rightToLeft == (screen == Qt::RightToLeft)) return line;
    const QChar mark = rightToLeft ? QChar(0x200F) : QChar(0x200E);
    return mark + line + mark;
}

// The recordings an upload or a resumed watch works on, for every screen of the process; read and
// written on the main thread only. They are not deleted under that work.
std::set<std::string>& recordingsAtWork()
{
    static std::set<std::string> ids;
    return ids;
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
    if (!inputs_.playback) inputs_.playback = makeQtMediaPlayback;
    if (inputs_.storageHost.empty()) inputs_.storageHost = storageHost();
    store_ = std::make_shared<LocalRecordingStore>(inputs_.recordingsFolder, inputs_.key);
    documentWrites_ = std::make_unique<DesktopCore::SerialQueue>("transcriptDocs");
    work_ = new TranscriptionWork({.uid = inputs_.context.uid,
                                   .tenant = inputs_.context.tenant.tenant,
                                   .schoolID = inputs_.context.session.schoolID.value_or(std::string()),
                                   .language = l10n_.language() ? l10n_.language()->value() : "nl",
                                   .databases = inputs_.databases,
                                   .functions = inputs_.functions,
                                   .storage = inputs_.storage,
                                   .temporaryFolder = inputs_.temporaryFolder,
                                   .translate = [&l10n = l10n_](std::string_view key) { return l10n.text(key); },
                                   .translateWith =
                                       [&l10n = l10n_](std::string_view key, std::string_view name, std::string_view value) {
                                           return l10n.text(key, {{std::string(name), std::string(value)}});
                                       },
                                   .newIdentifier = newIdentifier,
                                   .processingWait = inputs_.processingWait,
                                   .waitOneSecond = {},
                                   .router = {}},
                                  this);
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
    // The recorder and the columns; a locked page takes their place when the organisation forbids it.
    gate_ = new QStackedWidget(this);
    auto* workingPage = new QWidget(gate_);
    auto* working = new QVBoxLayout(workingPage);
    working->setContentsMargins(0, 0, 0, 0);
    lockedPage_ = new QWidget(gate_);
    lockedPage_->setObjectName(QStringLiteral("transcriptionLocked"));
    {
        auto* column = new QVBoxLayout(lockedPage_);
        column->addStretch(1);
        auto* icon = new QLabel(lockedPage_);
        icon->setPixmap(symbolIcon("lock").pixmap(48, 48));
        icon->setAlignment(Qt::AlignCenter);
        auto* heading = new QLabel(tr("SHARED.NAVIGATION.TRANSCRIPTIE"), lockedPage_);
        heading->setFont(titleFont);
        heading->setAlignment(Qt::AlignCenter);
        auto* description = new QLabel(tr("NATIVE.TRANSCRIPTION.UNAVAILABLE"), lockedPage_);
        description->setObjectName(QStringLiteral("transcriptionLockedText"));
        description->setAlignment(Qt::AlignCenter);
        description->setWordWrap(true);
        for (auto* label : {icon, heading, description}) column->addWidget(label);
        column->addStretch(1);
    }
    gate_->addWidget(workingPage);
    gate_->addWidget(lockedPage_);
    layout->addWidget(gate_, 1);
    access_ = new ClosedModeAccess(inputs_.functions, this);

    auto* recorder = new QHBoxLayout;
    record_ = new QPushButton(symbolIcon("mic"), tr("TRANSCRIPTION.RECORD"), this);
    record_->setObjectName(QStringLiteral("recordButton"));
    import_ = new QPushButton(symbolIcon("square.and.arrow.down"), tr("TRANSCRIPTION.IMPORT"), this);
    import_->setObjectName(QStringLiteral("importButton"));
    stop_ = new QPushButton(symbolIcon("stop.fill"), tr("CHAT.STOP_RECORDING"), this);
    stop_->setObjectName(QStringLiteral("stopButton"));
    stop_->setToolTip(tr("CHAT.STOP_RECORDING") + QStringLiteral(" (Ctrl+Alt+.)"));
    stop_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Period));
    stop_->hide();
    record_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("recorderStatus"));
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName(QStringLiteral("recorderElapsed"));
    elapsed_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    meter_ = new LevelMeter(l10n_, this);
    storage_ = new QLabel(this);
    storage_->setObjectName(QStringLiteral("recorderStorage"));
    storage_->setForegroundRole(QPalette::PlaceholderText);
    const auto warning = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        label->setMaximumWidth(320);
        label->setTextFormat(Qt::RichText);
        label->setStyleSheet(QStringLiteral("QLabel { background: rgba(230, 97, 0, 31); border-radius: 6px; padding: 6px; }"));
        label->hide();
        return label;
    };
    silence_ = warning("silenceWarning");
    lowDisk_ = warning("lowDiskWarning");
    microphone_ = warning("microphoneWarning");
    auto* cloud = new QPushButton(symbolIcon("icloud"), tr("FEATURES.TRANSCRIPTIE.SELECT_AUDIO_FILE") + QChar(0x2026), this);
    cloud->setObjectName(QStringLiteral("cloudFilesButton"));
    auto* prompts = new QPushButton(symbolIcon("list.bullet.rectangle"), tr("FEATURES.TRANSCRIPTIE.SYSTEM_PROMPTS"), this);
    prompts->setObjectName(QStringLiteral("promptsButton"));
    auto* statusColumn = new QVBoxLayout;
    statusColumn->setSpacing(5);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(status_);
    titleRow->addWidget(elapsed_);
    titleRow->addStretch(1);
    statusColumn->addLayout(titleRow);
    statusColumn->addWidget(meter_);
    statusColumn->addWidget(storage_);
    recorder->addWidget(record_);
    recorder->addWidget(stop_);
    recorder->addWidget(import_);
    recorder->addWidget(cloud);
    recorder->addLayout(statusColumn, 1);
    recorder->addWidget(prompts);
    connect(cloud, &QPushButton::clicked, this, &TranscriptionScreen::openCloudFiles);
    connect(prompts, &QPushButton::clicked, this, &TranscriptionScreen::openPrompts);
    working->addLayout(recorder);
    auto* warnings = new QHBoxLayout;
    warnings->setSpacing(6);
    warnings->addStretch(1);
    for (auto* label : {silence_, lowDisk_, microphone_}) warnings->addWidget(label);
    working->addLayout(warnings);
    // The main button starts (after the context question), pauses and resumes; stop ends.
    connect(record_, &QPushButton::clicked, this, [this] {
        if (!isRecording()) return openRecordingContext();
        isPaused() ? resumeRecording() : pauseRecording();
    });
    connect(stop_, &QPushButton::clicked, this, &TranscriptionScreen::stopRecording);
    connect(import_, &QPushButton::clicked, this, [this, tr] {
        const auto file = QFileDialog::getOpenFileName(this, tr("TRANSCRIPTION.IMPORT"), {},
                                                       QStringLiteral("Audio (*.mp3 *.wav *.m4a *.aac *.flac *.ogg *.opus *.webm *.mp4 *.mov)"));
        if (!file.isEmpty()) offerImport(file.toStdString());
    });

    auto* split = new QSplitter(Qt::Horizontal, this);
    list_ = new QListWidget(split);
    list_->setObjectName(QStringLiteral("transcriptList"));
    column_ = new QWidget(split);
    column_->setObjectName(QStringLiteral("transcriptColumn"));
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 8, 20, 0);
    heading_ = new QLabel(column_);
    heading_->setObjectName(QStringLiteral("transcriptHeading"));
    heading_->setTextFormat(Qt::PlainText);
    QFont headingFont = heading_->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    headingFont.setBold(true);
    heading_->setFont(headingFont);
    header->addWidget(heading_);
    const auto iconAction = [this](const char* symbol, const QString& tip, const char* name) {
        auto* button = new QToolButton(column_);
        button->setIcon(symbolIcon(symbol));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    rename_ = iconAction("pencil", tr("FEATURES.TRANSCRIPTIE.HISTORY_EDIT_TITLE"), "renameButton");
    rename_->setAutoRaise(true);
    removeLocal_ = iconAction("trash", tr("COMMON.DELETE"), "deleteRecordingButton");
    removeLocal_->setAutoRaise(true);
    processLocal_ = iconAction("arrow.clockwise", tr("DESKTOP_LOCAL_RECORDING.PROCESS"), "processRecordingButton");
    processLocal_->setAutoRaise(true);
    header->addWidget(processLocal_);
    header->addWidget(removeLocal_);
    // A recording kept here (stopped, recovered after a crash, or failed) is sent again on request.
    connect(processLocal_, &QToolButton::clicked, this, [this] {
        const int row = list_->currentRow();
        if (row < 0 || std::size_t(row) >= rows_.size() || !rows_[std::size_t(row)].id.starts_with("local:")) return;
        const std::string id = rows_[std::size_t(row)].id.substr(6);
        for (auto& local : store_->list(inputs_.context.uid, inputs_.context.tenant.tenant))
            if (local.id == id && local.status != LocalRecording::Status::recording && !(recording_ && recording_->id == id)) {
                local.lastError.reset();
                if (local.status == LocalRecording::Status::processing && local.fileId) local.status = LocalRecording::Status::uploading;
                send(std::move(local));
                return;
            }
    });
    connect(removeLocal_, &QToolButton::clicked, this, [this] {
        const int row = list_->currentRow();
        if (row >= 0 && std::size_t(row) < rows_.size() && rows_[std::size_t(row)].id.starts_with("local:"))
            deleteLocalRecording(rows_[std::size_t(row)].id.substr(6));
    });
    // The title keeps to the leading edge with its pencil beside it, whatever script it is in.
    header->addWidget(rename_);
    header->addStretch(1);
    column->addLayout(header);
    connect(rename_, &QToolButton::clicked, this, &TranscriptionScreen::openRename);

    // The switch between transcript and minutes, and the actions on the text shown.
    tabBar_ = new QWidget(column_);
    auto* bar = new QHBoxLayout(tabBar_);
    bar->setContentsMargins(20, 8, 20, 8);
    bar->setSpacing(12);
    auto* switcher = new QHBoxLayout;
    switcher->setSpacing(0);
    transcriptTab_ = new QPushButton(tr("FEATURES.TRANSCRIPTIE.TRANSCRIPTION"), tabBar_);
    transcriptTab_->setObjectName(QStringLiteral("transcriptTab"));
    minutesTab_ = new QPushButton(tr("FEATURES.TRANSCRIPTIE.MEETING_MINUTES"), tabBar_);
    minutesTab_->setObjectName(QStringLiteral("minutesTab"));
    auto* tabs = new QButtonGroup(tabBar_);
    for (auto* button : {transcriptTab_, minutesTab_}) {
        button->setCheckable(true);
        tabs->addButton(button);
        switcher->addWidget(button);
    }
    transcriptTab_->setChecked(true);
    connect(transcriptTab_, &QPushButton::clicked, this, [this] { setTab(Tab::transcript); });
    connect(minutesTab_, &QPushButton::clicked, this, [this] { setTab(Tab::minutes); });
    bar->addLayout(switcher);
    bar->addStretch(1);
    actions_ = new QWidget(tabBar_);
    auto* actions = new QHBoxLayout(actions_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(6);
    edit_ = iconAction("square.and.pencil", tr("COMMON.EDIT"), "editButton");
    edit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    improve_ = iconAction("wand.and.stars", tr("FEATURES.TRANSCRIPTIE.IMPROVE_WITH_AI"), "improveButton");
    copy_ = iconAction("doc.on.doc", tr("FEATURES.TRANSCRIPTIE.COPY"), "copyButton");
    copy_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    export_ = iconAction("square.and.arrow.up", tr("FEATURES.TRANSCRIPTIE.EXPORT"), "exportButton");
    export_->setPopupMode(QToolButton::InstantPopup);
    auto* formats = new QMenu(export_);
    formats->setObjectName(QStringLiteral("exportMenu"));
    connect(formats->addAction(QStringLiteral("Word")), &QAction::triggered, this, [this] { openExport("word"); });
    connect(formats->addAction(QStringLiteral("PDF")), &QAction::triggered, this, [this] { openExport("pdf"); });
    export_->setMenu(formats);
    generate_ = iconAction("sparkles", tr("FEATURES.TRANSCRIPTIE.GENERATE_MINUTES"), "generateButton");
    more_ = iconAction("ellipsis.circle", tr("FEATURES.TRANSCRIPTIE.CLEAR_TRANSCRIPTION"), "moreButton");
    more_->setPopupMode(QToolButton::InstantPopup);
    auto* more = new QMenu(more_);
    more->setObjectName(QStringLiteral("moreMenu"));
    auto* clear = more->addAction(tr("FEATURES.TRANSCRIPTIE.CLEAR"));
    clear->setObjectName(QStringLiteral("clearAction"));
    more->addSeparator();
    auto* remove = more->addAction(tr("COMMON.DELETE") + QChar(0x2026));
    remove->setObjectName(QStringLiteral("deleteAction"));
    more_->setMenu(more);
    connect(clear, &QAction::triggered, this, &TranscriptionScreen::clearTranscript);
    connect(remove, &QAction::triggered, this, &TranscriptionScreen::deleteTranscript);
    for (auto* button : {edit_, improve_, copy_, export_, generate_, more_}) actions->addWidget(button);
    connect(edit_, &QToolButton::clicked, this, &TranscriptionScreen::startEditing);
    connect(improve_, &QToolButton::clicked, this, &TranscriptionScreen::openImprove);
    connect(copy_, &QToolButton::clicked, this, &TranscriptionScreen::copyShown);
    connect(generate_, &QToolButton::clicked, this, &TranscriptionScreen::generateMinutes);
    bar->addWidget(actions_);
    column->addWidget(tabBar_);
    auto* divider = new QFrame(column_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    player_ = new TranscriptAudioPlayer(inputs_.playback, inputs_.storageHost, this);
    playerBar_ = new AudioPlayerBar(*player_, l10n_, column_);
    playerBar_->hide();
    auto* playerRow = new QHBoxLayout;
    playerRow->setContentsMargins(20, 8, 20, 0);
    playerRow->addWidget(playerBar_);
    column->addLayout(playerRow);
    content_ = new QStackedWidget(column_);
    column->addWidget(content_, 1);
    detail_ = new QStackedWidget(content_);
    empty_ = new QLabel(detail_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    text_ = new QTextBrowser(detail_);
    text_->setObjectName(QStringLiteral("transcriptText"));
    segments_ = new QListWidget(detail_);
    segments_->setObjectName(QStringLiteral("transcriptSegments"));
    segments_->setWordWrap(true);
    // A segment plays from its start.
    connect(segments_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QVariant start = item->data(Qt::UserRole);
        if (const auto record = selectedRecord(); record && start.isValid()) player_->playFrom(start.toDouble(), *record);
    });
    detail_->addWidget(empty_);
    detail_->addWidget(text_);
    detail_->addWidget(segments_);
    content_->addWidget(detail_);
    minutes_ = new MinutesPane(l10n_, content_);
    content_->addWidget(minutes_);
    connect(minutes_, &MinutesPane::generateRequested, this, &TranscriptionScreen::generateMinutes);
    editor_ = new MarkdownEditor(tr("FEATURES.TRANSCRIPTIE.TRANSCRIPTION"), l10n_, content_);
    content_->addWidget(editor_);
    connect(editor_, &MarkdownEditor::cancelled, this, [this] {
        editing_.reset();
        refreshDetail();
    });
    connect(editor_, &MarkdownEditor::saved, this, [this] {
        if (!editing_) return;
        const bool minutes = *editing_ == Tab::minutes;
        const QPointer<TranscriptionScreen> guard(this);
        const auto id = selectedRecord() ? selectedRecord()->id : std::string();
        work_->saveText(selectedRecord(), editor_->text().toStdString(), minutes, [guard, id](bool written) {
            // A failed save keeps the editor open with the draft.
            if (!guard || !written || !guard->selectedRecord() || guard->selectedRecord()->id != id) return;
            guard->editing_.reset();
            guard->refreshDetail();
        });
    });
    connect(work_, &TranscriptionWork::stateChanged, this, &TranscriptionScreen::refreshDetail);
    connect(work_, &TranscriptionWork::stateChanged, this, &TranscriptionScreen::refreshRecorder);
    connect(work_, &TranscriptionWork::streamedMinutesChanged, this, &TranscriptionScreen::refreshDetail);
    connect(work_, &TranscriptionWork::noticeChanged, this, &TranscriptionScreen::showNotice);
    connect(work_, &TranscriptionWork::exported, this, &TranscriptionScreen::saveExport);
    connect(work_, &TranscriptionWork::transcriptCreated, this, [this](const QString& id) {
        setTab(Tab::transcript);
        if (!select(id)) pendingSelection_ = id;
    });
    // What was just written shows at once; the listener confirms it.
    connect(work_, &TranscriptionWork::transcriptWritten, this, [this](const QString& id, const AnyValue::Map& fields) {
        for (auto& record : records_) {
            if (record.id != id.toStdString()) continue;
            const auto text = [&](const char* key, std::string& into) {
                if (const auto found = fields.find(key); found != fields.end() && found->second.stringValue())
                    into = *found->second.stringValue();
            };
            text("title", record.title);
            text("text", record.text);
            text("vergadernotulen", record.minutes);
            text("status", record.status);
        }
        reload();
    });
    connect(work_, &TranscriptionWork::transcriptDeleted, this, [this](const QString& id) {
        if (const auto record = selectedRecord(); record && record->id == id.toStdString()) list_->setCurrentRow(-1);
    });
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    working->addWidget(split, 1);
    connect(list_, &QListWidget::currentRowChanged, this, &TranscriptionScreen::showRow);

    // The application ending mid-recording secures what was recorded.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isRecording()) stopRecording();
    });
    // A restart while the platform was transcribing watches its file record again.
    for (auto& local : store_->list(inputs_.context.uid, inputs_.context.tenant.tenant)) {
        // An upload a quit or crash cut off goes on.
        if (local.status == LocalRecording::Status::uploading && !local.lastError) {
            QTimer::singleShot(0, this, [this, local]() mutable { send(std::move(local)); });
            continue;
        }
        if (local.status != LocalRecording::Status::processing || !local.fileId || local.lastError) continue;
        TranscriptionUpload::Services services;
        services.database = inputs_.databases ? inputs_.databases(std::nullopt) : nullptr;
        if (!services.database) break;
        QPointer<TranscriptionScreen> guard(this);
        recordingsAtWork().insert(local.id);
        inBackground([guard, store = store_, services = std::move(services), record = std::move(local)]() mutable {
            TranscriptionUpload chain(*store, std::move(services));
            const std::string id = record.id;
            const bool done = chain.resume(std::move(record)).has_value();
            QMetaObject::invokeMethod(qApp, [id] { recordingsAtWork().erase(id); }, Qt::QueuedConnection);
            onMainThread(guard, [done](TranscriptionScreen& self) {
                if (done) self.reload();
            });
        });
    }

    toast_ = new NoticeToast(this);
    connect(toast_, &NoticeToast::clicked, this, [this] {
        if (const auto& notice = work_->notice()) work_->dismiss(notice->id);
    });
    setAcceptDrops(true);

    flush_ = new QTimer(this);
    flush_->setInterval(250);
    connect(flush_, &QTimer::timeout, this, &TranscriptionScreen::flushSamples);
    reload();
    listenToTranscripts();
    work_->loadPrompts();
    refreshRecorder();
}

void TranscriptionScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window brought back from the dock is no new visit.
    if (!event->spontaneous()) checkAccess();
}

void TranscriptionScreen::checkAccess()
{
    // Asked again on every showing; the latest answer wins, and any failure locks.
    const QPointer<TranscriptionScreen> guard(this);
    access_->refresh(inputs_.context.tenant.tenant, [guard](bool) {
        if (!guard) return;
        const bool allowed = guard->access_->isAllowed(ClosedModeAccess::Feature::transcription);
        const bool changed = guard->accessAllowed_ != allowed;
        guard->accessAllowed_ = allowed;
        guard->gate_->setCurrentWidget(allowed ? guard->gate_->widget(0) : guard->lockedPage_);
        if (changed) Q_EMIT guard->accessChanged();
    });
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
        // A recording nothing uploads says so; it waits for the person to send it.
        rows_.push_back({local.listID(), local.title, {},
                         local.status == LocalRecording::Status::recording ? l10n_.text("TRANSCRIPTION.STATUS_RECORDING")
                         : failed                                         ? l10n_.text("TRANSCRIPTION.STATUS_FAILED")
                         : uploadProgress_.contains(local.id) || recordingsAtWork().contains(local.id) ? stateText(local)
                                                                          : l10n_.text("DESKTOP_LOCAL_RECORDING.SAVING_LOCALLY"),
                         std::nullopt});
    }
    for (const auto& record : records_) {
        // The local row stands for a recording until its transcript is stored.
        if (std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) { return row.id == "local:" + record.id; })) continue;
        rows_.push_back({record.id, record.displayTitle(), record.text,
                         record.status == "recording"   ? l10n_.text("TRANSCRIPTION.STATUS_RECORDING")
                         : isBlank(record.text)          ? l10n_.text("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET")
                                                         : std::string(),
                         record});
    }
    // The list is rebuilt silently: a fresh snapshot keeps the selection (and an edit under way).
    QSignalBlocker quiet(list_);
    list_->clear();
    for (const auto& row : rows_) {
        auto* item = new QListWidgetItem(QString::fromStdString(row.title) +
                                         (row.state.empty() ? QString() : QStringLiteral("\n") + QString::fromStdString(row.state)));
        item->setIcon(symbolIcon(row.id.starts_with("local:") ? "waveform" : "doc.text"));
        list_->addItem(item);
    }
    empty_->setText(rows_.empty() ? tr("TRANSCRIPTION.EMPTY") : tr("TRANSCRIPTION.SELECT"));
    detail_->setCurrentWidget(empty_);
    const std::string wanted = pendingSelection_.isEmpty() ? selected : pendingSelection_.toStdString();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == wanted) {
            list_->setCurrentRow(int(i));
            pendingSelection_.clear();
        }
    quiet.unblock();
    showRow(list_->currentRow());
    Q_EMIT transcriptsChanged();
}

void TranscriptionScreen::reportUpload(const std::string& id, TranscriptionUpload::Phase phase, std::optional<double> value)
{
    const auto percent = [](double share) { return std::isfinite(share) ? std::lround(std::clamp(share, 0.0, 1.0) * 100) : 0L; };
    const auto before = uploadProgress_.find(id);
    if (phase == TranscriptionUpload::Phase::uploading) {
        const double share = value.value_or(0.0);
        // The list is rebuilt only when the shown whole percent changes.
        const bool same = before != uploadProgress_.end() && percent(before->second) == percent(share);
        uploadProgress_[id] = share;
        if (same) return;
    } else {
        if (before == uploadProgress_.end()) return;
        uploadProgress_.erase(before);
    }
    reload();
}

std::string TranscriptionScreen::stateText(const LocalRecording& local) const
{
    const auto share = uploadProgress_.find(local.id);
    if (share == uploadProgress_.end()) return l10n_.text("TRANSCRIPTION.STATUS_PROCESSING");
    // A share outside 0 to 1 is clamped rather than shown as nonsense.
    const double value = std::isfinite(share->second) ? std::clamp(share->second, 0.0, 1.0) : 0.0;
    return l10n_.text("DESKTOP_LOCAL_RECORDING.UPLOADING", {{"percent", std::to_string(std::lround(value * 100))}});
}

void TranscriptionScreen::showRow(int row)
{
    // Another transcript ends an edit without saving it.
    const std::string id = row >= 0 && std::size_t(row) < rows_.size() ? rows_[std::size_t(row)].id : std::string();
    if (id != shownID_) editing_.reset();
    shownID_ = id;
    refreshDetail();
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
            auto* item = new QListWidgetItem(ownDirection(heading, layoutDirection()) + QStringLiteral("\n") +
                                             ownDirection(QString::fromStdString(segment.text), layoutDirection()));
            if (segment.speaker) item->setForeground(speakerColour(*segment.speaker, speakers));
            if (segment.start) item->setData(Qt::UserRole, *segment.start);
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
    work_->post(text, true);
}

void TranscriptionScreen::openRecordingContext()
{
    if (isRecording() || work_->isBusy() || isLocked()) return;
    const QPointer<TranscriptionScreen> guard(this);
    present(new RecordingContextSheet(lastContext_, QString::fromStdString(lastKeywords_), std::nullopt, l10n_,
                                      [guard](std::string context, std::string keywords) {
                                          if (guard) guard->startRecording(std::move(context), std::move(keywords));
                                      },
                                      this));
}

void TranscriptionScreen::offerImport(const fs::path& file)
{
    std::string extension = file.extension().string();
    if (isLocked()) return;
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Another kind of file is refused before anything is asked.
    if (!isImportable(extension)) return showError(QString::fromStdString(l10n_.text("TRANSCRIPTION.UNSUPPORTED_FILE")));
    const QPointer<TranscriptionScreen> guard(this);
    present(new RecordingContextSheet(lastContext_, QString::fromStdString(lastKeywords_),
                                      QString::fromStdString(file.filename().string()), l10n_,
                                      [guard, file](std::string context, std::string keywords) {
                                          if (guard) guard->importFile(file, std::move(context), std::move(keywords));
                                      },
                                      this));
}

void TranscriptionScreen::startRecording(std::string context, std::string keywords)
{
    if (isRecording() || !inputs_.capture || isLocked()) return;
    if (context.empty()) context = lastContext_;
    lastContext_ = context;
    lastKeywords_ = keywords;
    LocalRecording record;
    record.id = newIdentifier();
    record.uid = inputs_.context.uid;
    record.tenant = inputs_.context.tenant.tenant;
    record.title = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    record.context = context;
    record.contextPrompt = keywords;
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
        // Refused access is told with its own warning, which stays until a start works.
        microphoneDenied_ = started.error() == AudioCapture::Failure::accessDenied;
        refreshRecorder();
        return showError(QString::fromStdString(
            l10n_.text(microphoneDenied_ ? "CHAT.MICROPHONE_PERMISSION_REQUIRED" : "DESKTOP_LOCAL_RECORDING.WRITE_FAILED")));
    }
    microphoneDenied_ = false;
    writer_.emplace(std::move(*writer));
    recording_ = record;
    work_->setRecording(true);
    lastManifestSave_ = std::chrono::steady_clock::now();
    monitor_.start(lastManifestSave_);
    lastAwakeHold_ = {};
    writeRecordingDocument(record, "recording");
    flush_->start();
    refreshRecorder();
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
    const auto now = std::chrono::steady_clock::now();
    // A paused recording keeps the microphone open and drops what it hears.
    if (monitor_.isPaused()) samples.clear();
    // The level of the last tenth of a second.
    const std::size_t tail = std::min<std::size_t>(samples.size(), 1600);
    monitor_.heard(std::span(samples).last(tail), now);
    if (monitor_.wantsDiskProbe(now))
        monitor_.setFreeBytes(inputs_.freeSpace ? inputs_.freeSpace() : store_->freeSpace(), now);
    if (inputs_.activity && now - lastAwakeHold_ >= std::chrono::seconds(30)) {
        inputs_.activity->holdFor(DesktopActivity::longestHold);
        lastAwakeHold_ = now;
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
    refreshRecorder();
    // Under 200 MiB free the recording ends with what it has.
    if (monitor_.disk() == DiskState::critical) {
        stopRecording();
        showError(QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.CRITICAL_DISK")));
    }
}

void TranscriptionScreen::pauseRecording()
{
    if (!isRecording() || monitor_.isPaused()) return;
    flushSamples();
    if (!isRecording()) return;
    monitor_.pause(std::chrono::steady_clock::now());
    refreshRecorder();
}

void TranscriptionScreen::resumeRecording()
{
    if (!isRecording() || !monitor_.isPaused()) return;
    {
        // What came in while paused is not recorded.
        const std::lock_guard guard(*samplesLock_);
        pending_->clear();
    }
    monitor_.resume(std::chrono::steady_clock::now());
    refreshRecorder();
}

void TranscriptionScreen::refreshRecorder()
{
    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const bool recording = isRecording();
    const bool paused = recording && monitor_.isPaused();
    const auto now = std::chrono::steady_clock::now();
    record_->setIcon(symbolIcon(!recording ? "mic.fill" : paused ? "play.fill" : "pause.fill"));
    record_->setText(!recording ? tr("TRANSCRIPTION.RECORD")
                     : paused   ? tr("FEATURES.TRANSCRIPTIE.RESUME_RECORDING")
                                : tr("FEATURES.TRANSCRIPTIE.PAUSE_RECORDING"));
    record_->setToolTip(record_->text() + QStringLiteral(" (Ctrl+Alt+R)"));
    record_->setEnabled(!work_->generatingMinutes() && !work_->improving() && !work_->exporting());
    stop_->setVisible(recording);
    status_->setText(paused ? tr("FEATURES.TRANSCRIPTIE.RECORDING_PAUSED") : recording ? tr("TRANSCRIPTION.STATUS_RECORDING") : QString());
    status_->setStyleSheet(recording && !paused ? QStringLiteral("color: #c01c28; font-weight: bold;") : QStringLiteral("font-weight: bold;"));
    status_->setVisible(recording);
    elapsed_->setVisible(recording);
    meter_->setVisible(recording);
    storage_->setVisible(recording);
    if (recording) {
        elapsed_->setText(QString::fromStdString(TranscriptText::formatDuration(monitor_.elapsed(now))));
        meter_->setLevel(paused ? 0 : monitor_.currentLevel());
        storage_->setText(tr("DESKTOP_LOCAL_RECORDING.SAVING_LOCALLY") + QStringLiteral(" · ") +
                          QLocale().formattedDataSize(qint64(writer_->dataBytes()), 1, QLocale::DataSizeTraditionalFormat));
    }
    const auto warningText = [](const QString& title, const QString& text) {
        return (title.isEmpty() ? QString() : QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>")) +
               text.toHtmlEscaped();
    };
    silence_->setText(warningText(tr("FEATURES.TRANSCRIPTIE.SILENCE_WARNING_TITLE"), tr("FEATURES.TRANSCRIPTIE.SILENCE_WARNING")));
    silence_->setVisible(monitor_.silenceWarning(now));
    const QString free = QLocale().formattedDataSize(monitor_.freeBytes().value_or(0), 1, QLocale::DataSizeTraditionalFormat);
    lowDisk_->setText(warningText({}, QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.LOW_DISK", {{"free", free.toStdString()}}))));
    lowDisk_->setVisible(recording && monitor_.disk() == DiskState::low);
    microphone_->setText(warningText({}, tr("CHAT.MICROPHONE_PERMISSION_REQUIRED")));
    microphone_->setVisible(microphoneDenied_);
}

void TranscriptionScreen::stopRecording()
{
    if (!writer_) return;
    flush_->stop();
    if (capture_) capture_->stop();
    capture_.reset();
    // The last samples count unless the recording was paused.
    std::vector<std::int16_t> samples;
    {
        const std::lock_guard guard(*samplesLock_);
        samples.swap(*pending_);
    }
    if (monitor_.isPaused()) samples.clear();
    monitor_.stop(std::chrono::steady_clock::now());
    LocalRecording record = *recording_;
    record.status = LocalRecording::Status::stopped;
    record.stoppedAt = nowMs();
    auto writer = std::make_shared<DesktopCore::RecordingContainerWriter>(std::move(*writer_));
    writer_.reset();
    recording_.reset();
    work_->setRecording(false);
    refreshRecorder();
    // The last records, the final header, its flush and the manifest wait on the disk: off the main
    // thread, before the transcript document (same queue, so "completed" follows "recording"). A
    // screen that goes meanwhile still waits for them; the recording is then listed for sending.
    const QPointer<TranscriptionScreen> guard(this);
    documentWrites_->async([guard, store = store_, writer, samples = std::move(samples), record = std::move(record),
                            databases = inputs_.databases]() mutable {
        for (std::size_t at = 0; at < samples.size(); at += batchSamples) {
            const auto count = std::min(batchSamples, samples.size() - at);
            if (writer->dataBytes() + count * 2 > record.maxBytes) break;
            if (!writer->append(std::span(reinterpret_cast<const std::uint8_t*>(samples.data() + at), count * 2))) break;
        }
        (void)writer->finish(16000);
        record.byteCount = writer->dataBytes();
        writer.reset();
        // Nothing recorded leaves nothing behind, never a transcript stuck in progress.
        const bool empty = record.byteCount == 0;
        if (empty) {
            (void)store->remove(record.id);
            if (auto db = databases ? databases(std::nullopt) : nullptr)
                (void)db->collection("accounts/" + record.uid + "/transcripties").document(record.id).remove();
        } else {
            (void)store->save(record);
            if (databases) {
                const FlamelinkStore::Fields fields{{"id", record.id},           {"title", record.title},
                                                    {"status", std::string("completed")}, {"context", record.context},
                                                    {"language", record.language},
                                                    {"duration", TranscriptionUpload::duration(record)}};
                FlamelinkStore flamelink(record.uid, "default", databases);
                if (!flamelink.updateDocument("accounts/" + record.uid + "/transcripties", record.id, fields))
                    logger().notice("the recording's transcript document was not written");
            }
        }
        onMainThread(guard, [empty, record = std::move(record)](TranscriptionScreen& self) mutable {
            if (empty) return self.reload();
            self.send(std::move(record));
        });
    });
}

void TranscriptionScreen::writeRecordingDocument(const LocalRecording& record, std::string_view status)
{
    if (!inputs_.databases) return;
    const FlamelinkStore::Fields fields{{"id", record.id},       {"title", record.title},   {"status", std::string(status)},
                                        {"context", record.context}, {"language", record.language},
                                        {"duration", TranscriptionUpload::duration(record)}};
    // Off the main thread, in the order written: "recording" before "completed".
    documentWrites_->async([databases = inputs_.databases, uid = record.uid, id = record.id, fields] {
        FlamelinkStore flamelink(uid, "default", databases);
        if (!flamelink.updateDocument("accounts/" + uid + "/transcripties", id, fields))
            logger().notice("the recording's transcript document was not written");
    });
}

void TranscriptionScreen::removeRecordingDocument(const LocalRecording& record)
{
    if (!inputs_.databases) return;
    documentWrites_->async([databases = inputs_.databases, uid = record.uid, id = record.id] {
        if (auto db = databases(std::nullopt)) (void)db->collection("accounts/" + uid + "/transcripties").document(id).remove();
    });
}

bool TranscriptionScreen::importFile(const fs::path& file, std::string context, std::string keywords)
{
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (isLocked()) return false;
    const auto refuse = [this] {
        showError(QString::fromStdString(l10n_.text("TRANSCRIPTION.UNSUPPORTED_FILE")));
        return false;
    };
    if (!isImportable(extension)) return refuse();
    // The plain refusals at once (stat never blocks on a FIFO); the copy checks again on the
    // descriptor it reads, so a file swapped or grown meanwhile is still refused.
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0 ||
        std::uint64_t(status.st_size) > maxImportBytes)
        return refuse();
    LocalRecording record;
    record.id = newIdentifier();
    record.uid = inputs_.context.uid;
    record.tenant = inputs_.context.tenant.tenant;
    record.title = file.stem().string();
    if (context.empty()) context = lastContext_;
    lastContext_ = context;
    lastKeywords_ = keywords;
    record.context = context;
    record.contextPrompt = keywords;
    record.language = l10n_.language() ? l10n_.language()->value() : "nl";
    record.startedAt = nowMs();
    record.maxBytes = maxRecordingBytes(16000);
    record.status = LocalRecording::Status::stopped;
    record.importedName = file.filename().string();
    record.importedExtension = extension;
    if (!store_->create(record)) return refuse();
    // Copying up to 1 GiB and reading its length take long: on a worker, the row marked as at work
    // so nothing sends or deletes it meanwhile.
    recordingsAtWork().insert(record.id);
    reload();
    QPointer<TranscriptionScreen> guard(this);
    inBackground([guard, store = store_, file, record = std::move(record)]() mutable {
        const fs::path copy = *store->directory(record.id) / ("source." + *record.importedExtension);
        const bool copied = copyImport(file, copy);
        if (!copied) {
            (void)store->remove(record.id);
        } else {
            // The length as the container tells it; a file whose length cannot be read still goes.
            if (const int descriptor = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); descriptor >= 0) {
                if (auto media = ToolsFiles::MediaFile::open(descriptor);
                    media && std::isfinite(media->duration()) && media->duration() > 0)
                    record.importedDuration = media->duration();
                ::close(descriptor);
            }
            (void)store->save(record);
        }
        QMetaObject::invokeMethod(qApp, [id = record.id] { recordingsAtWork().erase(id); }, Qt::QueuedConnection);
        onMainThread(guard, [copied, record = std::move(record)](TranscriptionScreen& self) mutable {
            if (!copied) {
                self.showError(QString::fromStdString(self.l10n_.text("TRANSCRIPTION.UNSUPPORTED_FILE")));
                return self.reload();
            }
            self.writeRecordingDocument(record, "completed");
            self.send(std::move(record));
        });
    });
    return true;
}

void TranscriptionScreen::send(LocalRecording record)
{
    TranscriptionUpload::Services services;
    services.storage = inputs_.storage;
    services.database = inputs_.databases ? inputs_.databases(std::nullopt) : nullptr;
    services.functions = inputs_.functions;
    services.newIdentifier = newIdentifier;
    if (!services.storage || !services.database || !services.functions || recordingsAtWork().contains(record.id)) return reload();
    QPointer<TranscriptionScreen> guard(this);
    services.progress = [guard, id = record.id](TranscriptionUpload::Phase phase, std::optional<double> value) {
        onMainThread(guard, [phase, value, id](TranscriptionScreen& self) { self.reportUpload(id, phase, value); });
    };
    recordingsAtWork().insert(record.id);
    reload();
    inBackground([guard, store = store_, services = std::move(services), record = std::move(record)]() mutable {
        TranscriptionUpload chain(*store, std::move(services));
        const std::string id = record.id;
        auto text = chain.transcribe(std::move(record));
        QMetaObject::invokeMethod(qApp, [id] { recordingsAtWork().erase(id); }, Qt::QueuedConnection);
        onMainThread(guard, [failed = !text, id](TranscriptionScreen& self) {
            self.uploadProgress_.erase(id);
            if (failed) self.showError(QString::fromStdString(self.l10n_.text("TRANSCRIPTION.STATUS_FAILED")));
            self.reload();
        });
    });
}

void TranscriptionScreen::listenToTranscripts()
{
    auto db = inputs_.databases ? inputs_.databases(std::nullopt) : nullptr;
    if (!db) return;
    const QPointer<TranscriptionScreen> guard(this);
    transcriptsListener_ = db->collection("accounts/" + inputs_.context.uid + "/transcripties")
                               .addSnapshotListener(
                                   [guard](const CloudBackend::QuerySnapshot& snapshot) {
                                       std::vector<TranscriptRecord> records;
                                       for (const auto& document : snapshot.documents)
                                           records.push_back(TranscriptRecord::fromDocument(std::string(document.id()), document.data()));
                                       // Newest created first; documents without a date after them.
                                       std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
                                           if (!b.created) return a.created.has_value();
                                           if (!a.created) return false;
                                           return a.created->millisecondsSince1970() > b.created->millisecondsSince1970();
                                       });
                                       onMainThread(guard, [records = std::move(records)](TranscriptionScreen& self) mutable {
                                           self.historyLoaded_ = true;
                                           if (records == self.records_) return;
                                           self.records_ = std::move(records);
                                           self.reload();
                                       });
                                   },
                                   [guard](const CloudBackend::BackendError&) {
                                       onMainThread(guard, [](TranscriptionScreen& self) {
                                           // Only a failure before any list is told; later ones keep the last list.
                                           if (!self.historyLoaded_) self.work_->postKey("FEATURES.TRANSCRIPTIE.LOAD_HISTORY_ERROR", true);
                                           self.historyLoaded_ = true;
                                       });
                                   });
}

std::optional<TranscriptRecord> TranscriptionScreen::selectedRecord() const
{
    const int row = list_->currentRow();
    if (row < 0 || std::size_t(row) >= rows_.size()) return std::nullopt;
    return rows_[std::size_t(row)].record;
}

bool TranscriptionScreen::select(const QString& id)
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id.toStdString()) {
            list_->setCurrentRow(int(i));
            return true;
        }
    return false;
}

void TranscriptionScreen::setTab(Tab tab)
{
    if (editing_) return;
    tab_ = tab;
    refreshDetail();
}

QString TranscriptionScreen::currentText() const
{
    const auto record = selectedRecord();
    if (!record) return {};
    return QString::fromStdString(tab_ == Tab::minutes ? record->minutes : record->text);
}

void TranscriptionScreen::refreshDetail()
{
    const auto record = selectedRecord();
    const bool busy = work_->isBusy();
    const int row = list_->currentRow();
    const Row* shown = row >= 0 && std::size_t(row) < rows_.size() ? &rows_[std::size_t(row)] : nullptr;
    const bool local = shown && shown->id.starts_with("local:");
    heading_->setText(shown ? QString::fromStdString(shown->title) : QString());
    heading_->setVisible(shown != nullptr);
    rename_->setVisible(record.has_value());
    // A recording on this computer can go while nothing records or uploads it.
    removeLocal_->setVisible(local);
    const bool idle = local && !recordingsAtWork().contains(shown->id.substr(6)) && !(recording_ && "local:" + recording_->id == shown->id);
    removeLocal_->setEnabled(idle);
    processLocal_->setVisible(idle);
    tabBar_->setVisible(record.has_value());
    transcriptTab_->setChecked(tab_ == Tab::transcript);
    minutesTab_->setChecked(tab_ == Tab::minutes);
    transcriptTab_->setEnabled(!editing_);
    minutesTab_->setEnabled(!editing_);
    actions_->setVisible(!editing_);
    // The audio plays from the storage host only; leaving the transcript stops it.
    if (record && !player_->playableParts(*record).empty()) {
        playerBar_->setRecord(*record);
        playerBar_->show();
    } else {
        player_->stop();
        playerBar_->hide();
    }
    if (!record) {
        content_->setCurrentWidget(detail_);
        return;
    }
    const bool blank = currentText().trimmed().isEmpty();
    const bool inProgress = record->status == "recording" || (isRecording() && recording_ && recording_->id == record->id);
    edit_->setEnabled(!busy && !(tab_ == Tab::minutes && blank) && !inProgress);
    improve_->setEnabled(!busy && !blank);
    copy_->setEnabled(!blank);
    export_->setEnabled(!busy && !blank);
    export_->setIcon(symbolIcon(work_->exporting() ? "hourglass" : "square.and.arrow.up"));
    improve_->setIcon(symbolIcon(work_->improving() ? "hourglass" : "wand.and.stars"));
    generate_->setVisible(tab_ == Tab::minutes);
    generate_->setEnabled(!busy && !isBlank(record->text));
    more_->setVisible(tab_ == Tab::transcript);
    for (auto* action : more_->menu()->actions()) {
        if (action->objectName() == QLatin1String("clearAction")) action->setEnabled(!blank && !busy);
        if (action->objectName() == QLatin1String("deleteAction")) action->setEnabled(!busy && !inProgress);
    }
    editor_->setLocked(busy);
    if (editing_) {
        content_->setCurrentWidget(editor_);
    } else if (tab_ == Tab::minutes) {
        // Stored minutes are shown, or the minutes streaming in while they are generated.
        minutes_->show(QString::fromStdString(work_->generatingMinutes() ? work_->streamedMinutes() : record->minutes),
                       work_->generatingMinutes(), !busy && !isBlank(record->text));
        content_->setCurrentWidget(minutes_);
    } else {
        content_->setCurrentWidget(detail_);
    }
}

void TranscriptionScreen::showNotice()
{
    const auto& notice = work_->notice();
    if (!notice) return toast_->clear();
    toast_->showNotice(notice->text, notice->isError);
    QTimer::singleShot(notice->isError ? 7000 : 3500, this, [this, id = notice->id] { work_->dismiss(id); });
}

void TranscriptionScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    toast_->place();
}

void TranscriptionScreen::dragEnterEvent(QDragEnterEvent* event)
{
    const auto urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void TranscriptionScreen::dropEvent(QDropEvent* event)
{
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    offerImport(urls.front().toLocalFile().toStdString());
}

void TranscriptionScreen::startEditing()
{
    const auto record = selectedRecord();
    if (!record || editing_ || !edit_->isEnabled()) return;
    editor_->setText(currentText());
    editing_ = tab_;
    refreshDetail();
    editor_->editor()->setFocus();
}

std::optional<std::string> TranscriptionScreen::chosenModel() const
{
    if (inputs_.modelIdentifier) return inputs_.modelIdentifier();
    return std::nullopt;
}

void TranscriptionScreen::generateMinutes()
{
    work_->generateMinutes(selectedRecord(), chosenModel());
}

void TranscriptionScreen::present(QDialog* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setLayoutDirection(layoutDirection());
    sheet->open();
    Q_EMIT sheetOpened(sheet);
}

void TranscriptionScreen::openImprove()
{
    if (!selectedRecord() || !improve_->isEnabled()) return;
    const bool minutes = tab_ == Tab::minutes;
    const QPointer<TranscriptionScreen> guard(this);
    present(new ImproveSheet(minutes, l10n_, [guard, minutes](std::string instruction) {
        if (guard) guard->work_->improve(guard->selectedRecord(), minutes, instruction, guard->chosenModel());
    }, this));
}

void TranscriptionScreen::openPrompts()
{
    auto prompts = TranscriptionPrompt::builtIn([this](std::string_view key) { return l10n_.text(key); });
    prompts.insert(prompts.end(), work_->customPrompts().begin(), work_->customPrompts().end());
    const QPointer<TranscriptionScreen> guard(this);
    present(new PromptsSheet(std::move(prompts), work_->selectedPromptId(), l10n_,
                             [guard](std::vector<TranscriptionPrompt> own, std::string selected) {
                                 if (guard) guard->work_->savePrompts(own, selected, true);
                             },
                             this));
}

void TranscriptionScreen::openRename()
{
    const auto record = selectedRecord();
    if (!record) return;
    const QPointer<TranscriptionScreen> guard(this);
    present(new RenameSheet(QString::fromStdString(record->title), l10n_, [guard, id = record->id](std::string title) {
        if (guard) guard->work_->rename(id, title);
    }, this));
}

void TranscriptionScreen::openExport(const std::string& format)
{
    if (!selectedRecord() || !export_->isEnabled()) return;
    const bool minutes = tab_ == Tab::minutes;
    const QPointer<TranscriptionScreen> guard(this);
    present(new ExportSheet(format, l10n_, [guard, minutes, format](bool headers) {
        if (guard) guard->work_->exportTranscript(guard->selectedRecord(), minutes, format, headers);
    }, this));
}

void TranscriptionScreen::saveExport(const QString& file, const QString& title)
{
    const QString name = exportFileName(title, file);
    const QString destination =
        inputs_.chooseDestination
            ? inputs_.chooseDestination(name)
            : QFileDialog::getSaveFileName(this, QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.EXPORT")),
                                           saveDialogFolder() + u'/' + name);
    if (destination.isEmpty()) return;
    // A regular file there is replaced atomically; a folder is never removed.
    if (!saveFileCopy(file, destination)) work_->postKey("FEATURES.TRANSCRIPTIE.EXPORT_ERROR", true);
}

void TranscriptionScreen::openCloudFiles()
{
    const QPointer<TranscriptionScreen> guard(this);
    auto* picker = new CloudAudioPicker(l10n_, [guard](CloudAudioFile file) {
        if (guard) guard->work_->loadFromCloudFile(file);
    }, this);
    const QPointer<CloudAudioPicker> shown(picker);
    work_->loadCloudAudioFiles([shown](std::vector<CloudAudioFile> files) {
        if (shown) shown->setFiles(std::move(files));
    });
    present(picker);
}

void TranscriptionScreen::copyShown()
{
    const QString text = currentText();
    if (text.trimmed().isEmpty()) return;
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    const bool accepted = clipboard->text() == text;
    work_->postKey(accepted ? "FEATURES.TRANSCRIPTIE.COPIED_TO_CLIPBOARD" : "FEATURES.TRANSCRIPTIE.COPY_ERROR", !accepted);
}

void TranscriptionScreen::clearTranscript()
{
    work_->clearTranscript(selectedRecord());
}

void TranscriptionScreen::deleteLocalRecording(const std::string& id)
{
    if (recordingsAtWork().contains(id) || (recording_ && recording_->id == id)) return;
    QMessageBox question(QMessageBox::Warning, QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE_CONFIRM_TITLE")),
                         QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE_CONFIRM_MESSAGE")),
                         QMessageBox::Cancel, this);
    auto* remove = question.addButton(QString::fromStdString(l10n_.text("COMMON.DELETE")), QMessageBox::DestructiveRole);
    if (!(confirmDelete_ ? confirmDelete_() : (question.exec(), question.clickedButton() == remove))) return;
    const bool removed = store_->remove(id).has_value();
    work_->postKey(removed ? "DESKTOP_LOCAL_RECORDING.DELETED" : "DESKTOP_LOCAL_RECORDING.DELETE_FAILED", !removed);
    reload();
}

void TranscriptionScreen::deleteTranscript()
{
    const auto record = selectedRecord();
    if (!record || work_->isBusy()) return;
    QMessageBox question(QMessageBox::Warning, QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.DELETE_CONFIRM_TITLE")),
                         QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.DELETE_CONFIRM_MESSAGE")),
                         QMessageBox::Cancel, this);
    question.setObjectName(QStringLiteral("deleteQuestion"));
    auto* remove = question.addButton(QString::fromStdString(l10n_.text("COMMON.DELETE")), QMessageBox::DestructiveRole);
    if (confirmDelete_ ? confirmDelete_() : (question.exec(), question.clickedButton() == remove))
        work_->deleteTranscript(record->id, recording_ ? std::optional(recording_->id) : std::nullopt);
}

namespace {

// The model a new chat of the window would use.
std::function<std::optional<std::string>()> windowModel(WorkspaceModel* workspace)
{
    if (!workspace) return {};
    return [workspace] -> std::optional<std::string> {
        const auto model = workspace->model(std::nullopt);
        return model ? std::optional(model->identifier) : std::nullopt;
    };
}

} // namespace

QWidget* TranscriptionDestination::makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const
{
    return new TranscriptionScreen({.context = inputs.context,
                                    .recordingsFolder = folder_,
                                    .key = key_,
                                    .databases = inputs.services.databases,
                                    .functions = inputs.services.functions,
                                    .storage = inputs.services.storage,
                                    .capture = capture_,
                                    .temporaryFolder = TemporaryCopies::defaultFolder(
                                                           QString::fromStdString(inputs.services.edition.dataFolderName()))
                                                           .toStdString(),
                                    .modelIdentifier = windowModel(inputs.workspace),
                                    .processingWait = processingWait_,
                                    .chooseDestination = chooseDestination_,
                                    .playback = playback_,
                                    .storageHost = {},
                                    .activity = inputs.services.activity,
                                    .freeSpace = freeSpace_},
                                   inputs.l10n, parent);
}

} // namespace Korvane
