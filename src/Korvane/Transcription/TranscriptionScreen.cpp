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
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLocale>
#include <QMimeData>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QGridLayout>
#include <QListWidget>
#include <QProgressBar>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QShowEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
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

// Blue, orange, green, purple, pink, teal, brown, indigo: a speaker keeps its colour everywhere.
QColor speakerColour(const std::string& speaker)
{
    static const std::array<QColor, 8> colours{QColor(0x1c, 0x71, 0xd8), QColor(0xe6, 0x61, 0x00), QColor(0x26, 0xa2, 0x69),
                                               QColor(0x91, 0x41, 0xac), QColor(0xd6, 0x33, 0x84), QColor(0x00, 0x8b, 0x8b),
                                               QColor(0x98, 0x6a, 0x44), QColor(0x4b, 0x3f, 0xb8)};
    return colours[std::size_t(TranscriptText::speakerColourIndex(speaker))];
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

} // namespace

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
    TranscriptionModel::Services services{.context = inputs_.context,
                                                                                   .recordingsFolder = inputs_.recordingsFolder,
                                                                                   .key = inputs_.key,
                                                                                   .databases = inputs_.databases,
                                                                                   .functions = inputs_.functions,
                                                                                   .storage = inputs_.storage,
                                                                                   .capture = inputs_.capture,
                                                                                   .temporaryFolder = inputs_.temporaryFolder,
                                                                                   .processingWait = inputs_.processingWait,
                                                                                   .activity = inputs_.activity,
                                                                                   .freeSpace = inputs_.freeSpace};
    model_ = inputs_.models ? inputs_.models->shared(std::move(services), l10n_)
                            : std::make_shared<TranscriptionModel>(std::move(services), l10n_);
    work_ = &model_->work();

    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("FEATURES.TRANSCRIPTIE.TITLE"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    // The title with the search over the list beside it; the locked page has no search.
    auto* titleBar = new QHBoxLayout;
    titleBar->addWidget(title);
    titleBar->addStretch(1);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("transcriptSearch"));
    search_->setPlaceholderText(tr("FEATURES.TRANSCRIPTIE.HISTORY_SEARCH_PLACEHOLDER"));
    search_->setClearButtonEnabled(true);
    // Wide enough for its whole prompt beside the clear button, in every language.
    const int prompt = search_->fontMetrics().horizontalAdvance(search_->placeholderText()) + 44;
    search_->setMinimumWidth(std::min(prompt, 360));
    search_->setMaximumWidth(std::max(prompt, 280));
    search_->setText(QString::fromStdString(model_->search()));
    titleBar->addWidget(search_);
    layout->addLayout(titleBar);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setSearch(text.toStdString()); });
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
        showSymbol(icon, "lock", 48);
        icon->setAlignment(Qt::AlignCenter);
        auto* heading = new QLabel(tr("FEATURES.TRANSCRIPTIE.TITLE"), lockedPage_);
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

    auto* recorder = new QHBoxLayout;
    record_ = new QPushButton(symbolIcon("mic"), tr("FEATURES.TRANSCRIPTIE.START_RECORDING"), this);
    record_->setObjectName(QStringLiteral("recordButton"));
    // The import menu: a file from this computer, or audio already in the cloud files.
    import_ = new QToolButton(this);
    import_->setObjectName(QStringLiteral("importButton"));
    import_->setIcon(symbolIcon("waveform.badge.plus"));
    import_->setText(tr("FEATURES.TRANSCRIPTIE.SELECT_AUDIO_FILE"));
    import_->setToolTip(tr("FEATURES.TRANSCRIPTIE.SELECT_AUDIO_FILE"));
    import_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    import_->setPopupMode(QToolButton::InstantPopup);
    auto* importMenu = new QMenu(import_);
    importMenu->setObjectName(QStringLiteral("importMenu"));
    auto* fromComputer = importMenu->addAction(tr("NATIVE.TRANSCRIPTION.FROM_MAC"));
    fromComputer->setObjectName(QStringLiteral("importFromComputer"));
    fromComputer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    fromComputer->setShortcutVisibleInContextMenu(true);
    auto* fromCloud = importMenu->addAction(tr("SHARED.NAVIGATION.BESTANDSBEHEER") + QChar(0x2026));
    fromCloud->setObjectName(QStringLiteral("importFromCloud"));
    import_->setMenu(importMenu);
    // Ctrl+O works while the menu is closed, as long as the menu could be used.
    auto* openShortcut = new QAction(this);
    openShortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    openShortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(openShortcut);
    connect(openShortcut, &QAction::triggered, this, [this] {
        if (import_->isEnabled() && import_->isVisible()) chooseAudioFile();
    });
    connect(fromComputer, &QAction::triggered, this, &TranscriptionScreen::chooseAudioFile);
    connect(fromCloud, &QAction::triggered, this, &TranscriptionScreen::openCloudFiles);
    stop_ = new QPushButton(symbolIcon("stop.fill"), tr("FEATURES.TRANSCRIPTIE.STOP_RECORDING"), this);
    stop_->setObjectName(QStringLiteral("stopButton"));
    stop_->setToolTip(tr("FEATURES.TRANSCRIPTIE.STOP_RECORDING") + QStringLiteral(" (Ctrl+Alt+.)"));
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
    if (!inputs_.openMicrophoneSettings && !QStandardPaths::findExecutable(QStringLiteral("gnome-control-center")).isEmpty())
        inputs_.openMicrophoneSettings = [] { QProcess::startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}); };
    microphoneSettings_ = new QPushButton(tr("NATIVE.TRANSCRIPTION.MIC_SETTINGS"), this);
    microphoneSettings_->setObjectName(QStringLiteral("microphoneSettingsButton"));
    microphoneSettings_->hide();
    connect(microphoneSettings_, &QPushButton::clicked, this, [this] {
        if (inputs_.openMicrophoneSettings) inputs_.openMicrophoneSettings();
    });
    prompts_ = new QPushButton(symbolIcon("text.badge.star"), tr("FEATURES.TRANSCRIPTIE.CONFIGURE_PROMPT"), this);
    prompts_->setObjectName(QStringLiteral("promptsButton"));
    prompts_->setToolTip(tr("FEATURES.TRANSCRIPTIE.CONFIGURE_PROMPT"));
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
    recorder->addLayout(statusColumn, 1);
    recorder->addWidget(prompts_);
    connect(prompts_, &QPushButton::clicked, this, &TranscriptionScreen::openPrompts);
    working->addLayout(recorder);
    auto* warnings = new QHBoxLayout;
    warnings->setSpacing(6);
    warnings->addStretch(1);
    for (auto* label : {silence_, lowDisk_, microphone_}) warnings->addWidget(label);
    warnings->addWidget(microphoneSettings_);
    working->addLayout(warnings);
    // The main button starts (after the context question), pauses and resumes; stop ends.
    connect(record_, &QPushButton::clicked, this, [this] {
        if (!isRecording()) return openRecordingContext();
        isPaused() ? resumeRecording() : pauseRecording();
    });
    connect(stop_, &QPushButton::clicked, this, &TranscriptionScreen::stopRecording);

    auto* split = new QSplitter(Qt::Horizontal, this);
    // The list column: the history's heading over the transcripts and the recordings kept here.
    auto* listColumn = new QWidget(split);
    auto* listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    historyHeading_ = new QLabel(tr("FEATURES.TRANSCRIPTIE.HISTORY"), listColumn);
    historyHeading_->setObjectName(QStringLiteral("historyHeading"));
    historyHeading_->setForegroundRole(QPalette::PlaceholderText);
    listLayout->addWidget(historyHeading_);
    list_ = new QListWidget(listColumn);
    list_->setObjectName(QStringLiteral("transcriptList"));
    // Long lines (the waiting section's explanation) wrap within the column.
    list_->setWordWrap(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const int row = rowAt(list_->itemAt(point));
        if (row < 0 || std::size_t(row) >= rows_.size()) return;
        if (auto* menu = rowMenu(rows_[std::size_t(row)].id, this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list_->viewport()->mapToGlobal(point));
        }
    });
    // The Delete key asks to delete the chosen transcript, as the menu's item does.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        deleteTranscript();
    });
    // Over the list: a spinner until the first history arrives, then the empty states.
    auto* listArea = new QWidget(listColumn);
    auto* listGrid = new QGridLayout(listArea);
    listGrid->setContentsMargins(0, 0, 0, 0);
    list_->setParent(listArea);
    listGrid->addWidget(list_, 0, 0);
    listOverlay_ = new QWidget(listArea);
    listOverlay_->setObjectName(QStringLiteral("historyOverlay"));
    listOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* overlay = new QVBoxLayout(listOverlay_);
    overlay->setSpacing(6);
    historySpinner_ = new QProgressBar(listOverlay_);
    historySpinner_->setObjectName(QStringLiteral("historySpinner"));
    historySpinner_->setRange(0, 0);
    historySpinner_->setTextVisible(false);
    historySpinner_->setFixedWidth(120);
    overlay->addWidget(historySpinner_, 0, Qt::AlignCenter);
    historySymbol_ = new QLabel(listOverlay_);
    historySymbol_->setAlignment(Qt::AlignCenter);
    overlay->addWidget(historySymbol_);
    historyEmptyTitle_ = new QLabel(listOverlay_);
    historyEmptyTitle_->setObjectName(QStringLiteral("historyEmptyTitle"));
    historyEmptyTitle_->setAlignment(Qt::AlignCenter);
    historyEmptyTitle_->setWordWrap(true);
    QFont emptyFont = historyEmptyTitle_->font();
    emptyFont.setBold(true);
    historyEmptyTitle_->setFont(emptyFont);
    overlay->addWidget(historyEmptyTitle_);
    historyEmptyText_ = new QLabel(listOverlay_);
    historyEmptyText_->setObjectName(QStringLiteral("historyEmptyText"));
    historyEmptyText_->setAlignment(Qt::AlignCenter);
    historyEmptyText_->setWordWrap(true);
    historyEmptyText_->setForegroundRole(QPalette::PlaceholderText);
    overlay->addWidget(historyEmptyText_);
    listGrid->addWidget(listOverlay_, 0, 0, Qt::AlignCenter);
    listLayout->addWidget(listArea, 1);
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
    // Beside the title: the date, the duration and the status chip.
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(4);
    titleColumn->addWidget(heading_);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(10);
    date_ = new QLabel(column_);
    date_->setObjectName(QStringLiteral("transcriptDate"));
    date_->setForegroundRole(QPalette::PlaceholderText);
    duration_ = new QLabel(column_);
    duration_->setObjectName(QStringLiteral("transcriptDuration"));
    duration_->setForegroundRole(QPalette::PlaceholderText);
    duration_->setToolTip(tr("FEATURES.TRANSCRIPTIE.DURATION"));
    chip_ = new QLabel(column_);
    chip_->setObjectName(QStringLiteral("transcriptStatus"));
    for (auto* label : {date_, duration_, chip_}) meta->addWidget(label);
    meta->addStretch(1);
    titleColumn->addLayout(meta);
    header->addLayout(titleColumn);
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
    removeLocal_ = iconAction("trash", tr("DESKTOP_LOCAL_RECORDING.DELETE"), "deleteRecordingButton");
    removeLocal_->setAutoRaise(true);
    processLocal_ = iconAction("arrow.clockwise", tr("DESKTOP_LOCAL_RECORDING.PROCESS"), "processRecordingButton");
    processLocal_->setAutoRaise(true);
    header->addWidget(processLocal_);
    header->addWidget(removeLocal_);
    // A recording kept here (stopped, recovered after a crash, or failed) is sent again on request.
    connect(processLocal_, &QToolButton::clicked, this, [this] {
        const int row = currentRowIndex();
        if (row < 0 || std::size_t(row) >= rows_.size() || !rows_[std::size_t(row)].id.starts_with("local:")) return;
        processLocal(rows_[std::size_t(row)].id.substr(6));
    });
    connect(removeLocal_, &QToolButton::clicked, this, [this] {
        const int row = currentRowIndex();
        if (row >= 0 && std::size_t(row) < rows_.size() && rows_[std::size_t(row)].id.starts_with("local:"))
            deleteLocalRecording(rows_[std::size_t(row)].id.substr(6));
    });
    // The title keeps to the leading edge with its pencil beside it, whatever script it is in.
    header->addWidget(rename_);
    header->addStretch(1);
    column->addLayout(header);
    // While the platform works on the shown recording: what it does now.
    progress_ = new QLabel(column_);
    progress_->setObjectName(QStringLiteral("transcriptProgress"));
    progress_->setForegroundRole(QPalette::PlaceholderText);
    progress_->setContentsMargins(20, 4, 20, 6);
    progress_->hide();
    column->addWidget(progress_);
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
    edit_ = iconAction("square.and.pencil", tr("FEATURES.TRANSCRIPTIE.EDIT"), "editButton");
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
    auto* remove = more->addAction(tr("FEATURES.TRANSCRIPTIE.DELETE") + QChar(0x2026));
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
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    working->addWidget(split, 1);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) { showRow(rowAt(current)); });

    toast_ = new NoticeToast(this);
    connect(toast_, &NoticeToast::clicked, this, [this] {
        if (const auto& notice = work_->notice()) work_->dismiss(notice->id);
    });
    setAcceptDrops(true);

    // The drop highlight over the whole screen; it takes no mouse events.
    dropHighlight_ = new QFrame(this);
    dropHighlight_->setObjectName(QStringLiteral("dropHighlight"));
    dropHighlight_->setAttribute(Qt::WA_TransparentForMouseEvents);
    {
        const QColor accent = palette().color(QPalette::Highlight);
        dropHighlight_->setStyleSheet(QStringLiteral("#dropHighlight { border: 3px dashed %1; border-radius: 12px; background: rgba(%2, %3, %4, 15); }")
                                          .arg(accent.name())
                                          .arg(accent.red())
                                          .arg(accent.green())
                                          .arg(accent.blue()));
        auto* column = new QVBoxLayout(dropHighlight_);
        column->addStretch(1);
        auto* icon = new QLabel(dropHighlight_);
        showSymbol(icon, "waveform.badge.plus", 28);
        icon->setAlignment(Qt::AlignCenter);
        auto* label = new QLabel(tr("UPLOAD.DRAG_DROP"), dropHighlight_);
        label->setObjectName(QStringLiteral("dropHighlightText"));
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 1.25);
        label->setFont(font);
        column->addWidget(icon);
        column->addWidget(label);
        column->addStretch(1);
    }
    dropHighlight_->hide();

    connect(model_.get(), &TranscriptionModel::localChanged, this, &TranscriptionScreen::reload);
    connect(model_.get(), &TranscriptionModel::transcriptsChanged, this, &TranscriptionScreen::reload);
    connect(model_.get(), &TranscriptionModel::searchChanged, this, [this] {
        const QString text = QString::fromStdString(model_->search());
        if (search_->text() != text) search_->setText(text);
        reload();
    });
    connect(model_.get(), &TranscriptionModel::selectionChanged, this, [this] {
        const auto& wanted = model_->selection();
        if (!wanted) {
            if (list_->currentItem()) list_->setCurrentRow(-1);
            return;
        }
        if (!select(QString::fromStdString(*wanted))) select(QString::fromStdString("local:" + *wanted));
    });
    connect(model_.get(), &TranscriptionModel::tabChanged, this, &TranscriptionScreen::refreshDetail);
    connect(model_.get(), &TranscriptionModel::accessChanged, this, &TranscriptionScreen::showAccess);
    connect(model_.get(), &TranscriptionModel::recorderChanged, this, &TranscriptionScreen::refreshRecorder);
    connect(model_.get(), &TranscriptionModel::recorderChanged, this, &TranscriptionScreen::refreshDetail);
    reload();
    showAccess();
    refreshRecorder();
    showNotice();
}

void TranscriptionScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window brought back from the dock is no new visit.
    if (!event->spontaneous()) model_->start();
}

void TranscriptionScreen::showAccess()
{
    gate_->setCurrentWidget(model_->isLocked() ? lockedPage_ : gate_->widget(0));
    search_->setVisible(!model_->isLocked());
    Q_EMIT accessChanged();
}

TranscriptionScreen::~TranscriptionScreen()
{
    if (model_->isRecording()) model_->stopRecording();
}

QIcon TranscriptionScreen::rowIcon(const Row& row) const
{
    // The transcript being recorded now carries the red recording dot.
    if (row.record && model_->activeRecordingID() == row.record->id) return tintedSymbolIcon("record.circle.fill", QColor(0xc0, 0x1c, 0x28));
    if (!row.id.starts_with("local:")) return symbolIcon("doc.text");
    // A recording on this computer: red when its last try failed, an arrow for an imported file.
    for (const auto& local : model_->local())
        if ("local:" + local.id == row.id) {
            if (local.lastError) return tintedSymbolIcon("exclamationmark.circle", QColor(0xc0, 0x1c, 0x28));
            if (local.importedName) return symbolIcon("doc.badge.arrow.up");
        }
    return symbolIcon("waveform");
}

void TranscriptionScreen::reload()
{
    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    rows_.clear();
    for (const auto& local : model_->visibleLocal()) {
        // Its file's name or title, its date, length and size, and where it stands (a recording
        // nothing uploads waits for the person to send it).
        rows_.push_back({local.listID(), local.importedName.value_or(local.title) + "\n" + TranscriptionModel::localDetails(local, l10n_), {},
                         model_->isWorking(local.id) && !local.lastError ? stateText(local)
                                                                         : l10n_.text(TranscriptionModel::localStatusKey(local)),
                         std::nullopt});
    }
    for (const auto& record : model_->visibleTranscripts()) {
        // The local row stands for a recording until its transcript is stored.
        if (std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) { return row.id == "local:" + record.id; })) continue;
        rows_.push_back({record.id, record.displayTitle(l10n_.text("FEATURES.TRANSCRIPTIE.HISTORY_DEFAULT_TITLE")), record.text,
                         record.status == "recording"
                             ? l10n_.text(model_->activeRecordingID() != record.id ? "FEATURES.TRANSCRIPTIE.FINALIZING_RECORDING"
                                          : model_->isPaused()                      ? "FEATURES.TRANSCRIPTIE.RECORDING_PAUSED"
                                                                                    : "FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS")
                         : isBlank(record.text)          ? l10n_.text("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET")
                                                         : std::string(),
                         record});
    }
    // The list is rebuilt silently: a fresh snapshot keeps the selection (and an edit under way).
    QSignalBlocker quiet(list_);
    list_->clear();
    // Recordings waiting on this computer form their own section above the history.
    const bool pending = !rows_.empty() && rows_.front().id.starts_with("local:");
    historyHeading_->setText(tr(pending ? "DESKTOP_LOCAL_RECORDING.PENDING_TITLE" : "FEATURES.TRANSCRIPTIE.HISTORY"));
    const auto addSection = [this](const QString& text, bool caption) {
        auto* section = new QListWidgetItem(text);
        section->setFlags(Qt::NoItemFlags);
        QFont font = list_->font();
        if (caption) font.setPointSizeF(font.pointSizeF() * 0.85);
        section->setFont(font);
        list_->addItem(section);
    };
    bool historyStarted = !pending;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const auto& row = rows_[index];
        if (!historyStarted && !row.id.starts_with("local:")) {
            addSection(tr("DESKTOP_LOCAL_RECORDING.PENDING_DESCRIPTION"), true);
            addSection(tr("FEATURES.TRANSCRIPTIE.HISTORY"), false);
            historyStarted = true;
        }
        // A transcript's details line: when it was made and how long it lasts, where known.
        QStringList details;
        if (row.record && row.record->created)
            details << QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(row.record->created->millisecondsSince1970())),
                                          QStringLiteral("d MMM yyyy HH:mm"));
        if (row.record && row.record->duration > 0)
            details << QString::fromUtf8("\u23F1 ") + QString::fromStdString(TranscriptText::formatDuration(row.record->duration));
        auto* item = new QListWidgetItem(QString::fromStdString(row.title) +
                                         (details.isEmpty() ? QString() : QStringLiteral("\n") + details.join(QStringLiteral(" · "))) +
                                         (row.state.empty() ? QString() : QStringLiteral("\n") + QString::fromStdString(row.state)));
        item->setIcon(rowIcon(row));
        QStringList tips;
        if (row.id.starts_with("local:"))
            tips << tr("DESKTOP_LOCAL_RECORDING.PENDING_TITLE") << tr("DESKTOP_LOCAL_RECORDING.PENDING_DESCRIPTION");
        if (row.record && row.record->duration > 0)
            tips << tr("FEATURES.TRANSCRIPTIE.DURATION") + QStringLiteral(": ") +
                        QString::fromStdString(TranscriptText::formatDuration(row.record->duration));
        if (row.record && !row.record->minutes.empty()) tips << tr("FEATURES.TRANSCRIPTIE.HAS_MINUTES");
        item->setToolTip(tips.join(u'\n'));
        item->setData(rowRole, int(index));
        list_->addItem(item);
    }
    if (!historyStarted) {
        addSection(tr("DESKTOP_LOCAL_RECORDING.PENDING_DESCRIPTION"), true);
        addSection(tr("FEATURES.TRANSCRIPTIE.HISTORY"), false);
    }
    empty_->setText(tr("FEATURES.TRANSCRIPTIE.TITLE") + u'\n' + tr("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET"));
    detail_->setCurrentWidget(empty_);
    // Spinner before the first history, else an empty state when nothing at all is listed.
    const bool searching = !QString::fromStdString(model_->search()).trimmed().isEmpty();
    const bool nothing = rows_.empty();
    historySpinner_->setVisible(!model_->historyLoaded());
    const bool emptyState = model_->historyLoaded() && nothing;
    historySymbol_->setVisible(emptyState);
    historyEmptyTitle_->setVisible(emptyState);
    historyEmptyText_->setVisible(emptyState && !searching);
    if (emptyState) {
        historySymbol_->setPixmap(symbolIcon(searching ? "magnifyingglass" : "waveform").pixmap(32, 32));
        historyEmptyTitle_->setText(tr(searching ? "FEATURES.TRANSCRIPTIE.HISTORY_NO_RESULTS" : "FEATURES.TRANSCRIPTIE.NO_HISTORY"));
        historyEmptyText_->setText(tr("FEATURES.TRANSCRIPTIE.HISTORY_DESCRIPTION"));
    }
    listOverlay_->setVisible(!model_->historyLoaded() || emptyState);
    // The model's selection: a transcript, or the local recording standing for it.
    if (const auto& wanted = model_->selection())
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].id == *wanted || rows_[i].id == "local:" + *wanted) {
                list_->setCurrentItem(itemOfRow(i));
                if (rows_[i].id == *wanted) break;
            }
    quiet.unblock();
    showRow(currentRowIndex());
    Q_EMIT transcriptsChanged();
}

void TranscriptionScreen::reportUpload(const std::string& id, TranscriptionUpload::Phase phase, std::optional<double> value)
{
    model_->reportUpload(id, phase, value);
}

std::string TranscriptionScreen::stateText(const LocalRecording& local) const
{
    const auto found = model_->progress().find(local.id);
    if (found == model_->progress().end()) return l10n_.text("DESKTOP_LOCAL_RECORDING.PROCESSING");
    return TranscriptionModel::progressText(found->second, l10n_);
}

void TranscriptionScreen::showRow(int row)
{
    // Another transcript ends an edit without saving it.
    const std::string id = row >= 0 && std::size_t(row) < rows_.size() ? rows_[std::size_t(row)].id : std::string();
    if (id != shownID_) editing_.reset();
    shownID_ = id;
    // A row chosen here is the model's selection; a list emptied by a search keeps it.
    if (!id.empty()) model_->setSelection(id.starts_with("local:") ? id.substr(6) : id);
    refreshDetail();
    if (row < 0 || std::size_t(row) >= rows_.size() || isBlank(rows_[std::size_t(row)].text)) {
        const Row* shown = row >= 0 && std::size_t(row) < rows_.size() ? &rows_[std::size_t(row)] : nullptr;
        // Nothing chosen: the feature's name over "no transcription yet"; the recorder above starts one.
        std::string placard = shown ? shown->state
                                    : l10n_.text("FEATURES.TRANSCRIPTIE.TITLE") + "\n" + l10n_.text("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET");
        // A transcript without text: being recorded, being finished, or not transcribed yet.
        if (shown && shown->record) {
            const bool active = model_->activeRecordingID() == shown->record->id;
            if (active || model_->progress().contains(shown->record->id))
                placard = l10n_.text(!active                ? "FEATURES.TRANSCRIPTIE.FINALIZING_RECORDING"
                                     : model_->isPaused()   ? "FEATURES.TRANSCRIPTIE.RECORDING_PAUSED"
                                                            : "FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS") +
                          "\n" + l10n_.text(active ? "DESKTOP_LOCAL_RECORDING.SAVING_LOCALLY" : "DESKTOP_LOCAL_RECORDING.UPLOADED");
            else
                placard = l10n_.text("FEATURES.TRANSCRIPTIE.TRANSCRIPTION") + "\n" + l10n_.text("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET");
        }
        empty_->setText(QString::fromStdString(placard));
        detail_->setCurrentWidget(empty_);
        return;
    }
    const std::string& text = rows_[std::size_t(row)].text;
    if (auto parsed = TranscriptSegment::parse(text)) {
        segments_->clear();
        for (const auto& segment : *parsed) {
            // The speaker, then the time range it plays from; a segment without both times has none.
            QString heading = segment.speaker ? QString::fromStdString(*segment.speaker) : QString();
            const bool timed = segment.start && segment.end;
            if (timed)
                heading += (heading.isEmpty() ? QString() : QStringLiteral("  ")) +
                           QString::fromStdString(TranscriptText::formatSegmentTime(*segment.start)) + QStringLiteral(" \u2013 ") +
                           QString::fromStdString(TranscriptText::formatSegmentTime(*segment.end));
            auto* item = new QListWidgetItem((heading.isEmpty() ? QString() : ownDirection(heading, layoutDirection()) + QStringLiteral("\n")) +
                                             ownDirection(QString::fromStdString(segment.text), layoutDirection()));
            if (segment.speaker) item->setForeground(speakerColour(*segment.speaker));
            if (timed) {
                item->setData(Qt::UserRole, *segment.start);
                const QString play = QString::fromStdString(l10n_.text("NATIVE.TRANSCRIPTION.PLAY_FROM_HERE"));
                item->setToolTip(play);
                item->setData(Qt::AccessibleTextRole, play + u' ' + QString::fromStdString(TranscriptText::formatSegmentTime(*segment.start)) +
                                                          u'\n' + QString::fromStdString(segment.text));
            }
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
    present(new RecordingContextSheet(model_->lastContext(), QString::fromStdString(model_->lastKeywords()), std::nullopt, l10n_,
                                      [guard](std::string context, std::string keywords) {
                                          if (guard) guard->startRecording(std::move(context), std::move(keywords));
                                      },
                                      this));
}

void TranscriptionScreen::chooseAudioFile()
{
    if (work_->isBusy() || isLocked()) return;
    const auto file = QFileDialog::getOpenFileName(this, QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.SELECT_AUDIO_FILE")),
                                                   {}, QStringLiteral("Audio (%1)").arg(TranscriptionModel::importFilter()));
    if (!file.isEmpty()) offerImport(file.toStdString());
}

void TranscriptionScreen::offerImport(const fs::path& file)
{
    if (isLocked() || work_->isBusy()) return;
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // Another kind of file is refused before anything is asked.
    if (!isImportable(extension)) return work_->postKey("NATIVE.TRANSCRIPTION.UNSUPPORTED_FILE", true);
    const QPointer<TranscriptionScreen> guard(this);
    present(new RecordingContextSheet(model_->lastContext(), QString::fromStdString(model_->lastKeywords()),
                                      QString::fromStdString(file.filename().string()), l10n_,
                                      [guard, file](std::string context, std::string keywords) {
                                          if (guard) guard->importFile(file, std::move(context), std::move(keywords));
                                      },
                                      this));
}

void TranscriptionScreen::startRecording(std::string context, std::string keywords)
{
    model_->startRecording(std::move(context), std::move(keywords));
}

void TranscriptionScreen::stopRecording() { model_->stopRecording(); }
// The list says paused or recording again at once.
void TranscriptionScreen::pauseRecording()
{
    model_->pauseRecording();
    reload();
}
void TranscriptionScreen::resumeRecording()
{
    model_->resumeRecording();
    reload();
}

bool TranscriptionScreen::importFile(const fs::path& file, std::string context, std::string keywords)
{
    return model_->importAudioFile(file, std::move(context), std::move(keywords));
}

void TranscriptionScreen::send(LocalRecording record) { model_->transcribeLocal(std::move(record)); }

void TranscriptionScreen::refreshRecorder()
{
    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const bool recording = isRecording();
    const auto& monitor = model_->monitor();
    const bool paused = recording && monitor.isPaused();
    const auto now = std::chrono::steady_clock::now();
    record_->setIcon(symbolIcon(!recording ? "mic.fill" : paused ? "play.fill" : "pause.fill"));
    record_->setText(!recording ? tr("FEATURES.TRANSCRIPTIE.START_RECORDING")
                     : paused   ? tr("FEATURES.TRANSCRIPTIE.RESUME_RECORDING")
                                : tr("FEATURES.TRANSCRIPTIE.PAUSE_RECORDING"));
    record_->setToolTip(record_->text() + QStringLiteral(" (Ctrl+Alt+R)"));
    record_->setEnabled(!work_->generatingMinutes() && !work_->improving() && !work_->exporting());
    // Nothing is imported or re-prompted while a recording, minutes, an improvement or an export runs.
    import_->setEnabled(!work_->isBusy());
    prompts_->setEnabled(!work_->isBusy());
    stop_->setVisible(recording);
    status_->setText(paused      ? tr("FEATURES.TRANSCRIPTIE.RECORDING_PAUSED")
                     : recording ? tr("FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS")
                                 : tr("FEATURES.TRANSCRIPTIE.READY_TO_RECORD"));
    status_->setStyleSheet(recording && !paused ? QStringLiteral("color: #c01c28; font-weight: bold;") : QStringLiteral("font-weight: bold;"));
    elapsed_->setVisible(recording);
    meter_->setVisible(recording);
    // Idle, the line under the title says how to start.
    if (!recording) storage_->setText(tr("FEATURES.TRANSCRIPTIE.CLICK_TO_START") + QStringLiteral(" · Ctrl+Alt+R"));
    if (recording) {
        elapsed_->setText(QString::fromStdString(TranscriptText::formatDuration(monitor.elapsed(now))));
        meter_->setLevel(paused ? 0 : monitor.currentLevel());
        const QString size = QLocale().formattedDataSize(qint64(model_->recordedBytes()), 1, QLocale::DataSizeTraditionalFormat);
        storage_->setText(tr("DESKTOP_LOCAL_RECORDING.SAVING_LOCALLY") + QStringLiteral(" · ") +
                          QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.LOCAL_SIZE", {{"size", size.toStdString()}})));
    }
    const auto warningText = [](const QString& title, const QString& text) {
        return (title.isEmpty() ? QString() : QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>")) +
               text.toHtmlEscaped();
    };
    silence_->setText(warningText(tr("FEATURES.TRANSCRIPTIE.SILENCE_WARNING_TITLE"), tr("FEATURES.TRANSCRIPTIE.SILENCE_WARNING")));
    silence_->setVisible(monitor.silenceWarning(now));
    const QString free = QLocale().formattedDataSize(monitor.freeBytes().value_or(0), 1, QLocale::DataSizeTraditionalFormat);
    lowDisk_->setText(warningText({}, QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.LOW_DISK", {{"free", free.toStdString()}}))));
    lowDisk_->setVisible(recording && monitor.disk() == DiskState::low);
    microphone_->setText(warningText({}, tr("FEATURES.TRANSCRIPTIE.MICROPHONE_PERMISSION_REQUIRED")));
    microphone_->setVisible(model_->microphoneDenied());
    // Without a settings program there is nothing to open.
    microphoneSettings_->setVisible(model_->microphoneDenied() && inputs_.openMicrophoneSettings);
}

std::optional<TranscriptRecord> TranscriptionScreen::selectedRecord() const
{
    const int row = currentRowIndex();
    if (row < 0 || std::size_t(row) >= rows_.size()) return std::nullopt;
    return rows_[std::size_t(row)].record;
}

int TranscriptionScreen::rowAt(const QListWidgetItem* item) const
{
    if (!item) return -1;
    const QVariant index = item->data(rowRole);
    return index.isValid() ? index.toInt() : -1;
}

int TranscriptionScreen::currentRowIndex() const { return rowAt(list_->currentItem()); }

QListWidgetItem* TranscriptionScreen::itemOfRow(std::size_t index) const
{
    for (int at = 0; at < list_->count(); ++at)
        if (rowAt(list_->item(at)) == int(index)) return list_->item(at);
    return nullptr;
}

bool TranscriptionScreen::select(const QString& id)
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id.toStdString()) {
            list_->setCurrentItem(itemOfRow(i));
            return true;
        }
    return false;
}

void TranscriptionScreen::setTab(Tab tab)
{
    if (editing_) return;
    model_->setTab(tab);
    refreshDetail();
}

QString TranscriptionScreen::currentText() const
{
    const auto record = selectedRecord();
    if (!record) return {};
    return QString::fromStdString(tab() == Tab::minutes ? record->minutes : record->text);
}

void TranscriptionScreen::refreshDetail()
{
    const auto record = selectedRecord();
    const bool busy = work_->isBusy();
    const int row = currentRowIndex();
    const Row* shown = row >= 0 && std::size_t(row) < rows_.size() ? &rows_[std::size_t(row)] : nullptr;
    const bool local = shown && shown->id.starts_with("local:");
    // A local row's first line is its name; its details stay in the list.
    heading_->setText(shown ? QString::fromStdString(shown->title).section(u'\n', 0, 0) : QString());
    heading_->setVisible(shown != nullptr);
    date_->setVisible(record && record->created);
    duration_->setVisible(record && record->duration > 0);
    chip_->setVisible(record.has_value());
    progress_->setVisible(false);
    if (record) {
        if (record->created)
            date_->setText(QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(record->created->millisecondsSince1970())),
                                              QStringLiteral("dddd d MMMM yyyy HH:mm")));
        duration_->setText(QString::fromUtf8("\u23F1 ") + QString::fromStdString(TranscriptText::formatDuration(record->duration)));
        // Work in flight, then a failure kept here, then the document's own status.
        const auto& progress = model_->progress();
        const auto failed = std::find_if(model_->local().begin(), model_->local().end(),
                                         [&](const LocalRecording& local) { return local.id == record->id && local.lastError; });
        QString chip;
        QColor colour = palette().color(QPalette::Highlight);
        if (model_->isWorking(record->id)) {
            chip = QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.STATUS_PROCESSING"));
            colour = palette().color(QPalette::PlaceholderText);
        } else if (failed != model_->local().end()) {
            chip = QString::fromStdString(l10n_.text(TranscriptionModel::localStatusKey(*failed)));
            colour = QColor(0xc0, 0x1c, 0x28);
        } else {
            chip = QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.STATUS_" + QString::fromStdString(record->status).toUpper().toStdString()));
            if (record->status == "recording") colour = QColor(0xc0, 0x1c, 0x28);
            else if (record->status == "exported") colour = QColor(0x91, 0x41, 0xac);
        }
        chip_->setText(chip);
        chip_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 38); border-radius: 8px; padding: 1px 6px; }")
                                 .arg(colour.name())
                                 .arg(colour.red())
                                 .arg(colour.green())
                                 .arg(colour.blue()));
        if (const auto found = progress.find(record->id); found != progress.end()) {
            progress_->setText(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.FINALIZING_RECORDING") + " " +
                                                      TranscriptionModel::progressText(found->second, l10n_)));
            progress_->show();
        }
    }
    rename_->setVisible(record.has_value());
    // A recording on this computer can go while nothing records or uploads it.
    removeLocal_->setVisible(local);
    const bool idle = local && !model_->isWorking(shown->id.substr(6)) && model_->activeRecordingID() != shown->id.substr(6);
    removeLocal_->setEnabled(idle);
    processLocal_->setVisible(idle);
    if (idle)
        for (const auto& recording : model_->local())
            if (recording.id == shown->id.substr(6)) {
                const QString action = QString::fromStdString(l10n_.text(TranscriptionModel::localActionKey(recording)));
                processLocal_->setToolTip(action);
                processLocal_->setAccessibleName(action);
            }
    tabBar_->setVisible(record.has_value());
    transcriptTab_->setChecked(tab() == Tab::transcript);
    minutesTab_->setChecked(tab() == Tab::minutes);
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
    const bool active = model_->activeRecordingID() == record->id;
    edit_->setEnabled(!busy && !(tab() == Tab::minutes && blank) && !model_->progress().contains(record->id));
    improve_->setEnabled(!busy && !blank);
    copy_->setEnabled(!blank);
    export_->setEnabled(!busy && !blank);
    export_->setIcon(symbolIcon(work_->exporting() ? "hourglass" : "square.and.arrow.up"));
    improve_->setIcon(symbolIcon(work_->improving() ? "hourglass" : "wand.and.stars"));
    generate_->setVisible(tab() == Tab::minutes);
    generate_->setEnabled(!busy && !isBlank(record->text));
    more_->setVisible(tab() == Tab::transcript);
    for (auto* action : more_->menu()->actions()) {
        if (action->objectName() == QLatin1String("clearAction")) action->setEnabled(!blank && !busy);
        if (action->objectName() == QLatin1String("deleteAction")) action->setEnabled(!busy && !active);
    }
    editor_->setLocked(busy);
    if (editing_) {
        content_->setCurrentWidget(editor_);
    } else if (tab() == Tab::minutes) {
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

void TranscriptionScreen::setDropTargeted(bool targeted)
{
    dropTargeted_ = targeted;
    dropHighlight_->setGeometry(rect().adjusted(8, 8, -8, -8));
    dropHighlight_->setVisible(targeted);
    if (targeted) dropHighlight_->raise();
}

void TranscriptionScreen::dragEnterEvent(QDragEnterEvent* event)
{
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    setDropTargeted(true);
}

void TranscriptionScreen::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void TranscriptionScreen::dropEvent(QDropEvent* event)
{
    setDropTargeted(false);
    const auto urls = event->mimeData()->urls();
    // Refused while busy; of several files only the first is taken.
    if (work_->isBusy() || urls.isEmpty() || !urls.front().isLocalFile()) return event->ignore();
    event->acceptProposedAction();
    offerImport(urls.front().toLocalFile().toStdString());
}

void TranscriptionScreen::startEditing()
{
    const auto record = selectedRecord();
    if (!record || editing_ || !edit_->isEnabled()) return;
    editor_->setText(currentText());
    editor_->setLabel(QString::fromStdString(
        l10n_.text(tab() == Tab::minutes ? "FEATURES.TRANSCRIPTIE.MEETING_MINUTES" : "FEATURES.TRANSCRIPTIE.TRANSCRIPTION")));
    editing_ = tab();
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
    const bool minutes = tab() == Tab::minutes;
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
    if (const auto record = selectedRecord()) renameRecord(*record);
}

void TranscriptionScreen::renameRecord(const TranscriptRecord& record)
{
    const QPointer<TranscriptionScreen> guard(this);
    present(new RenameSheet(QString::fromStdString(record.title), l10n_, [guard, id = record.id](std::string title) {
        if (guard) guard->work_->rename(id, title);
    }, this));
}

void TranscriptionScreen::openExport(const std::string& format)
{
    if (!selectedRecord() || !export_->isEnabled()) return;
    exportSheet(tab() == Tab::minutes, format);
}

QMenu* TranscriptionScreen::rowMenu(const std::string& id, QWidget* parent)
{
    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const QString ellipsis(QChar(0x2026));
    const QPointer<TranscriptionScreen> guard(this);
    if (id.starts_with("local:")) {
        // A recording on this computer: send it (again) or delete it.
        const std::string localID = id.substr(6);
        const auto local = std::find_if(model_->local().begin(), model_->local().end(), [&](const auto& each) { return each.id == localID; });
        if (local == model_->local().end() || model_->activeRecordingID() == localID) return nullptr;
        const bool working = model_->isWorking(localID);
        auto* menu = new QMenu(parent);
        menu->setObjectName(QStringLiteral("localRowMenu"));
        menu->addAction(tr(TranscriptionModel::localActionKey(*local)), this, [guard, localID] {
            if (guard) guard->processLocal(localID);
        })->setEnabled(!working && !model_->progress().contains(localID));
        menu->addAction(tr("DESKTOP_LOCAL_RECORDING.DELETE") + ellipsis, this, [guard, localID] {
            if (guard) guard->deleteLocalRecording(localID);
        })->setEnabled(!working);
        return menu;
    }
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.id == id && row.record; });
    if (found == rows_.end()) return nullptr;
    const TranscriptRecord record = *found->record;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("transcriptRowMenu"));
    menu->addAction(tr("FEATURES.TRANSCRIPTIE.LOAD"), this, [guard, id] {
        if (guard) guard->select(QString::fromStdString(id));
    });
    menu->addAction(tr("FEATURES.TRANSCRIPTIE.HISTORY_EDIT_TITLE") + ellipsis, this, [guard, record] {
        if (guard) guard->renameRecord(record);
    });
    menu->addSeparator();
    menu->addAction(tr("FEATURES.TRANSCRIPTIE.COPY"), this, [guard, text = QString::fromStdString(record.text)] {
        if (guard) guard->copyText(text);
    })->setEnabled(!record.text.empty());
    if (!record.minutes.empty())
        menu->addAction(tr("FEATURES.TRANSCRIPTIE.COPY") + QStringLiteral(" \u2013 ") + tr("FEATURES.TRANSCRIPTIE.MEETING_MINUTES"), this,
                        [guard, minutes = QString::fromStdString(record.minutes)] {
                            if (guard) guard->copyText(minutes);
                        });
    auto* formats = menu->addMenu(tr("FEATURES.TRANSCRIPTIE.EXPORT"));
    formats->setEnabled(!record.text.empty() && !work_->isBusy());
    for (const auto& [label, format] : {std::pair("Word", "word"), std::pair("PDF", "pdf")})
        formats->addAction(QString::fromLatin1(label), this, [guard, id, format = std::string(format)] {
            // The export works on the chosen transcript: the row is chosen first.
            if (guard && guard->select(QString::fromStdString(id))) guard->exportSheet(false, format);
        });
    menu->addSeparator();
    auto* remove = menu->addAction(tr("FEATURES.TRANSCRIPTIE.DELETE") + ellipsis, this, [guard, record] {
        if (guard) guard->deleteRecord(record);
    });
    remove->setObjectName(QStringLiteral("rowDelete"));
    remove->setEnabled(record.id != model_->activeRecordingID() && !work_->isBusy());
    return menu;
}

void TranscriptionScreen::processLocal(const std::string& id)
{
    if (model_->isWorking(id) || model_->progress().contains(id)) return;
    for (auto local : model_->local())
        if (local.id == id && local.status != LocalRecording::Status::recording && model_->activeRecordingID() != id) {
            local.lastError.reset();
            if (local.status == LocalRecording::Status::processing && local.fileId) local.status = LocalRecording::Status::uploading;
            send(std::move(local));
            return;
        }
}

void TranscriptionScreen::exportSheet(bool minutes, const std::string& format)
{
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
    copyText(text);
}

void TranscriptionScreen::copyText(const QString& text)
{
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
    if (model_->isWorking(id) || model_->activeRecordingID() == id) return;
    const auto found = std::find_if(model_->local().begin(), model_->local().end(), [&](const auto& local) { return local.id == id; });
    if (found == model_->local().end()) return;
    QMessageBox question(QMessageBox::Warning, QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE_TITLE")),
                         QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE_MESSAGE",
                                                           {{"details", TranscriptionModel::localDetails(*found, l10n_)}})),
                         QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("deleteLocalQuestion"));
    auto* remove = question.addButton(QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.DELETE")), QMessageBox::DestructiveRole);
    question.addButton(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.CANCEL")), QMessageBox::RejectRole);
    if (!(confirmDelete_ ? confirmDelete_() : (question.exec(), question.clickedButton() == remove))) return;
    model_->deleteLocalRecording(id);
}

void TranscriptionScreen::deleteTranscript()
{
    if (const auto record = selectedRecord()) deleteRecord(*record);
}

void TranscriptionScreen::deleteRecord(const TranscriptRecord& record)
{
    // Never while busy, nor the transcript being recorded now.
    if (work_->isBusy() || record.id == model_->activeRecordingID()) return;
    QMessageBox question(QMessageBox::Warning, QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.DELETE_CONFIRM_TITLE")),
                         QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.DELETE_CONFIRM_MESSAGE")),
                         QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("deleteQuestion"));
    auto* remove = question.addButton(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.DELETE")), QMessageBox::DestructiveRole);
    question.addButton(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.CANCEL")), QMessageBox::RejectRole);
    if (confirmDelete_ ? confirmDelete_() : (question.exec(), question.clickedButton() == remove))
        work_->deleteTranscript(record.id, model_->activeRecordingID());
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
                                    .freeSpace = freeSpace_,
                                    .models = models_,
                                    .openMicrophoneSettings = openMicrophoneSettings_},
                                   inputs.l10n, parent);
}

} // namespace Korvane
