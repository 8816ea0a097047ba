// The transcription screen's content: building its panes and showing access and notices.

#include "Korvane/Transcription/TranscriptionContent.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/RecorderLevelMeter.h"
#include "Korvane/Transcription/RecorderPanel.h"
#include "Korvane/Transcription/TranscriptListColumn.h"
#include "Korvane/Transcription/TranscriptNoticeToast.h"
#include "Korvane/Transcription/TranscriptPane.h"
#include "Korvane/Transcription/TranscriptPlacard.h"
#include "Korvane/Transcription/TranscriptPlayerBar.h"
#include "Korvane/Transcription/MinutesPane.h"
#include "Korvane/Transcription/TranscriptMarkdownEditor.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"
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
#include <QVariantAnimation>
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

TranscriptionContent::TranscriptionContent(Inputs inputs, std::shared_ptr<TranscriptionModel> model, L10n& l10n,
                                           QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), l10n_(l10n), model_(std::move(model))
{
    setObjectName(QStringLiteral("transcriptionContent"));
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

    if (!inputs_.openMicrophoneSettings && !QStandardPaths::findExecutable(QStringLiteral("gnome-control-center")).isEmpty())
        inputs_.openMicrophoneSettings = [] { QProcess::startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}); };
    recorderPanel_ = new RecorderPanel(*model_, l10n_, inputs_.openMicrophoneSettings,
                                       [this](std::optional<TranscriptionSheet> sheet) { setSheet(std::move(sheet)); }, this);
    // The list says paused or recording again at once.
    connect(recorderPanel_, &RecorderPanel::pausedOrResumed, this, &TranscriptionContent::reload);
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
    connect(fromComputer, &QAction::triggered, this, &TranscriptionContent::chooseAudioFile);
    connect(fromCloud, &QAction::triggered, this, &TranscriptionContent::openCloudFiles);
    prompts_ = new QPushButton(symbolIcon("text.badge.star"), tr("FEATURES.TRANSCRIPTIE.CONFIGURE_PROMPT"), this);
    prompts_->setObjectName(QStringLiteral("promptsButton"));
    prompts_->setToolTip(tr("FEATURES.TRANSCRIPTIE.CONFIGURE_PROMPT"));
    connect(prompts_, &QPushButton::clicked, this, &TranscriptionContent::openPrompts);
    // The import menu and the prompts button are the screen's toolbar, beside its search.
    titleBar->insertWidget(2, import_);
    titleBar->insertWidget(3, prompts_);

    // The list column at its fixed width, a divider, then the recorder over the transcript's detail.
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    const QPointer<TranscriptionContent> guard(this);
    TranscriptListColumn::Actions listActions;
    listActions.rename = [guard](const TranscriptRecord& record) {
        if (guard) guard->setSheet(TranscriptionSheet::rename(record));
    };
    // The column has selected the row first: the export works on the selected transcript.
    listActions.exportAs = [guard](const std::string& format) {
        if (guard && guard->selectedRecord()) guard->setSheet(TranscriptionSheet::exportSheet(false, format));
    };
    listActions.remove = [guard](const TranscriptRecord& record) {
        if (guard) guard->deleteRecord(record);
    };
    listActions.deletingLocal = [guard](const LocalRecording& recording) {
        if (guard) guard->deleteLocalRecording(recording.id);
    };
    listColumn_ = new TranscriptListColumn(l10n_, *model_, std::move(listActions), workingPage);
    list_ = listColumn_->list();
    auto* detailSide = new QWidget(workingPage);
    auto* side = new QVBoxLayout(detailSide);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    side->addWidget(recorderPanel_);
    auto* recorderDivider = new QFrame(detailSide);
    recorderDivider->setFrameShape(QFrame::HLine);
    recorderDivider->setFrameShadow(QFrame::Sunken);
    side->addWidget(recorderDivider);
    column_ = new QWidget(detailSide);
    side->addWidget(column_, 1);
    column_->setObjectName(QStringLiteral("transcriptColumn"));
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 10);
    header->setSpacing(10);
    heading_ = new QLabel(column_);
    heading_->setObjectName(QStringLiteral("transcriptHeading"));
    heading_->setTextFormat(Qt::PlainText);
    heading_->setWordWrap(true);
    heading_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont headingFont = heading_->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    headingFont.setWeight(QFont::DemiBold);
    heading_->setFont(headingFont);
    // At most two lines of title.
    heading_->setMaximumHeight(2 * QFontMetrics(headingFont).lineSpacing() + 2);
    // Beside the title: the date, the duration and the status chip.
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(4);
    titleColumn->addWidget(heading_);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(10);
    // The meta line in the callout size; its digits all take one width, so a running time does not jitter.
    const QFont metaFont = calloutFont(column_->font());
    date_ = new QLabel(column_);
    date_->setObjectName(QStringLiteral("transcriptDate"));
    date_->setForegroundRole(QPalette::PlaceholderText);
    date_->setFont(monospacedFont(metaFont));
    // The duration beside its clock; the box is what shows or hides.
    auto* durationBox = new QWidget(column_);
    auto* durationRow = new QHBoxLayout(durationBox);
    durationRow->setContentsMargins(0, 0, 0, 0);
    durationRow->setSpacing(3);
    auto* clock = new QLabel(durationBox);
    showSymbol(clock, "clock", 12, QPalette::PlaceholderText);
    durationRow->addWidget(clock);
    duration_ = new QLabel(durationBox);
    duration_->setObjectName(QStringLiteral("transcriptDuration"));
    duration_->setForegroundRole(QPalette::PlaceholderText);
    duration_->setFont(monospacedFont(metaFont));
    durationRow->addWidget(duration_);
    durationBox->setToolTip(tr("FEATURES.TRANSCRIPTIE.DURATION"));
    chip_ = new QLabel(column_);
    chip_->setObjectName(QStringLiteral("transcriptStatus"));
    chip_->setFont(metaFont);
    for (QWidget* item : {static_cast<QWidget*>(date_), durationBox, static_cast<QWidget*>(chip_)}) meta->addWidget(item);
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
    header->addStretch(1);
    header->addWidget(rename_, 0, Qt::AlignTop);
    column->addLayout(header);
    // The audio of the shown transcript.
    player_ = new TranscriptAudioPlayer(inputs_.playback, inputs_.storageHost, this);
    playerBar_ = new AudioPlayerBar(*player_, l10n_, column_);
    playerBar_->hide();
    auto* playerRow = new QHBoxLayout;
    playerRow->setContentsMargins(20, 0, 20, 10);
    playerRow->addWidget(playerBar_);
    column->addLayout(playerRow);
    // While the platform works on the shown recording: a spinner, what it does now, and the share
    // uploaded while that is known.
    progressRow_ = new QWidget(column_);
    progressRow_->setObjectName(QStringLiteral("transcriptProgressRow"));
    auto* progressLine = new QHBoxLayout(progressRow_);
    progressLine->setContentsMargins(20, 0, 20, 10);
    progressLine->setSpacing(10);
    auto* busy = new QProgressBar(progressRow_);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(32, 8);
    progressLine->addWidget(busy);
    progress_ = new QLabel(progressRow_);
    progress_->setObjectName(QStringLiteral("transcriptProgress"));
    progress_->setForegroundRole(QPalette::PlaceholderText);
    progressLine->addWidget(progress_);
    progressBar_ = new QProgressBar(progressRow_);
    progressBar_->setObjectName(QStringLiteral("transcriptProgressBar"));
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedWidth(140);
    progressLine->addWidget(progressBar_);
    progressLine->addStretch(1);
    progressRow_->hide();
    column->addWidget(progressRow_);
    headerDivider_ = new QFrame(column_);
    headerDivider_->setFrameShape(QFrame::HLine);
    headerDivider_->setFrameShadow(QFrame::Sunken);
    column->addWidget(headerDivider_);
    connect(rename_, &QToolButton::clicked, this, &TranscriptionContent::openRename);

    // The switch between transcript and minutes, and the actions on the text shown.
    tabBar_ = new QWidget(column_);
    tabBar_->setObjectName(QStringLiteral("tabBar"));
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
    spinner_ = new QTimer(this);
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinStep_ = (spinStep_ + 1) % 12;
        if (model_->exporting()) export_->setIcon(spinnerIcon());
        if (model_->improving()) improve_->setIcon(spinnerIcon());
    });
    more_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto* more = new QMenu(more_);
    more->setObjectName(QStringLiteral("moreMenu"));
    auto* clear = more->addAction(tr("FEATURES.TRANSCRIPTIE.CLEAR"));
    clear->setObjectName(QStringLiteral("clearAction"));
    more->addSeparator();
    auto* remove = more->addAction(tr("FEATURES.TRANSCRIPTIE.DELETE") + QChar(0x2026));
    remove->setObjectName(QStringLiteral("deleteAction"));
    more_->setMenu(more);
    connect(clear, &QAction::triggered, this, &TranscriptionContent::clearTranscript);
    connect(remove, &QAction::triggered, this, &TranscriptionContent::deleteTranscript);
    for (auto* button : {edit_, improve_, copy_, export_, generate_, more_}) actions->addWidget(button);
    connect(edit_, &QToolButton::clicked, this, &TranscriptionContent::startEditing);
    connect(improve_, &QToolButton::clicked, this, &TranscriptionContent::openImprove);
    connect(copy_, &QToolButton::clicked, this, &TranscriptionContent::copyShown);
    connect(generate_, &QToolButton::clicked, this, &TranscriptionContent::generateMinutes);
    bar->addWidget(actions_);
    column->addWidget(tabBar_);
    tabDivider_ = new QFrame(column_);
    tabDivider_->setFrameShape(QFrame::HLine);
    tabDivider_->setFrameShadow(QFrame::Sunken);
    column->addWidget(tabDivider_);
    content_ = new QStackedWidget(column_);
    column->addWidget(content_, 1);
    detail_ = new QStackedWidget(content_);
    empty_ = new ContentPlacard(detail_);
    empty_->setObjectName(QStringLiteral("transcriptPlacard"));
    // Nothing chosen: an invitation to record or to take an audio file, and that files may be dropped.
    invitation_ = new ContentPlacard(detail_);
    invitation_->setObjectName(QStringLiteral("transcriptInvitation"));
    invitation_->setContent("waveform.and.mic", tr("FEATURES.TRANSCRIPTIE.TITLE"), tr("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET"));
    {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        inviteRecord_ = new QPushButton(tr("FEATURES.TRANSCRIPTIE.START_RECORDING"), invitation_);
        inviteRecord_->setObjectName(QStringLiteral("invitationRecordButton"));
        inviteRecord_->setDefault(true);
        inviteRecord_->setStyleSheet(QStringLiteral("QPushButton#invitationRecordButton { background: palette(highlight); color: palette(highlighted-text); border-radius: 6px; padding: 5px 12px; }"
                                                    " QPushButton#invitationRecordButton:disabled { background: palette(midlight); color: palette(mid); }"));
        invitePick_ = new QPushButton(tr("FEATURES.TRANSCRIPTIE.SELECT_AUDIO_FILE") + QChar(0x2026), invitation_);
        invitePick_->setObjectName(QStringLiteral("invitationPickButton"));
        buttons->addWidget(inviteRecord_);
        buttons->addWidget(invitePick_);
        buttons->addStretch(1);
        invitation_->actions()->addLayout(buttons);
        auto* hint = new QLabel(tr("UPLOAD.DRAG_DROP"), invitation_);
        hint->setObjectName(QStringLiteral("invitationHint"));
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        hint->setForegroundRole(QPalette::PlaceholderText);
        QFont caption = hint->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        hint->setFont(caption);
        invitation_->actions()->addWidget(hint);
        connect(inviteRecord_, &QPushButton::clicked, this, &TranscriptionContent::openRecordingContext);
        connect(invitePick_, &QPushButton::clicked, this, &TranscriptionContent::openCloudFiles);
    }
    transcript_ = new TranscriptPane(l10n_, detail_);
    // Only a passage's time range plays, from the passage's start.
    connect(transcript_, &TranscriptPane::seek, this, [this](double start) {
        if (const auto record = selectedRecord()) player_->playFrom(start, *record);
    });
    detail_->addWidget(empty_);
    detail_->addWidget(invitation_);
    detail_->addWidget(transcript_);
    content_->addWidget(detail_);
    minutes_ = new MinutesPane(l10n_, content_);
    content_->addWidget(minutes_);
    connect(minutes_, &MinutesPane::generateRequested, this, &TranscriptionContent::generateMinutes);
    editor_ = new MarkdownEditor(tr("FEATURES.TRANSCRIPTIE.TRANSCRIPTION"), l10n_, content_);
    content_->addWidget(editor_);
    connect(editor_, &MarkdownEditor::cancelled, this, [this] {
        editing_.reset();
        refreshDetail();
    });
    connect(editor_, &MarkdownEditor::saved, this, [this] {
        if (!editing_) return;
        const QPointer<TranscriptionContent> guard(this);
        const auto id = selectedRecord() ? selectedRecord()->id : std::string();
        model_->saveEditedText(editor_->text().toStdString(), *editing_, [guard, id](bool written) {
            // A failed save keeps the editor open with the draft.
            if (!guard || !written || !guard->selectedRecord() || guard->selectedRecord()->id != id) return;
            guard->editing_.reset();
            guard->refreshDetail();
        });
    });
    connect(model_.get(), &TranscriptionModel::workChanged, this, &TranscriptionContent::refreshDetail);
    connect(model_.get(), &TranscriptionModel::workChanged, this, &TranscriptionContent::refreshRecorder);
    connect(model_.get(), &TranscriptionModel::streamedMinutesChanged, this, &TranscriptionContent::refreshDetail);
    connect(model_.get(), &TranscriptionModel::noticeChanged, this, &TranscriptionContent::showNotice);
    connect(work_, &TranscriptionWork::exported, this, &TranscriptionContent::saveExport);
    body->addWidget(listColumn_);
    auto* listDivider = new QFrame(workingPage);
    listDivider->setFrameShape(QFrame::VLine);
    listDivider->setFrameShadow(QFrame::Sunken);
    body->addWidget(listDivider);
    body->addWidget(detailSide, 1);
    working->addLayout(body, 1);

    toast_ = new NoticeToast(this);
    connect(toast_, &NoticeToast::clicked, this, [this] {
        if (const auto& notice = model_->notice()) model_->dismiss(notice->id);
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
        // The label with its symbol, padded on the window's ground so it reads over what lies beneath.
        auto* badge = new QFrame(dropHighlight_);
        badge->setObjectName(QStringLiteral("dropHighlightBadge"));
        badge->setStyleSheet(QStringLiteral("#dropHighlightBadge { background: palette(window); border-radius: 10px; }"));
        auto* badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(16, 10, 16, 10);
        badgeRow->setSpacing(8);
        auto* icon = new QLabel(badge);
        showSymbol(icon, "waveform.badge.plus", 22);
        auto* label = new QLabel(tr("UPLOAD.DRAG_DROP"), badge);
        label->setObjectName(QStringLiteral("dropHighlightText"));
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 1.25);
        label->setFont(font);
        badgeRow->addWidget(icon);
        badgeRow->addWidget(label);
        column->addWidget(badge, 0, Qt::AlignCenter);
        column->addStretch(1);
    }
    dropHighlight_->hide();

    // The column rebuilds its rows and resolves the selection before the detail follows them.
    connect(listColumn_, &TranscriptListColumn::rebuilt, this, [this] {
        showSelection();
        Q_EMIT transcriptsChanged();
    });
    connect(model_.get(), &TranscriptionModel::searchChanged, this, [this] {
        const QString text = QString::fromStdString(model_->search());
        if (search_->text() != text) search_->setText(text);
    });
    connect(model_.get(), &TranscriptionModel::selectionChanged, this, &TranscriptionContent::showSelection);
    connect(model_.get(), &TranscriptionModel::tabChanged, this, &TranscriptionContent::refreshDetail);
    connect(model_.get(), &TranscriptionModel::accessChanged, this, &TranscriptionContent::showAccess);
    connect(model_.get(), &TranscriptionModel::recorderChanged, this, &TranscriptionContent::refreshRecorder);
    connect(model_.get(), &TranscriptionModel::recorderChanged, this, &TranscriptionContent::refreshDetail);
    reload();
    showAccess();
    refreshRecorder();
    showNotice();
}

void TranscriptionContent::showAccess()
{
    gate_->setCurrentWidget(model_->isLocked() ? lockedPage_ : gate_->widget(0));
    // The locked page has no toolbar: no search, no import menu, no prompts.
    for (QWidget* tool : {static_cast<QWidget*>(search_), static_cast<QWidget*>(import_), static_cast<QWidget*>(prompts_)})
        tool->setVisible(!model_->isLocked());
    Q_EMIT accessChanged();
}

TranscriptionContent::~TranscriptionContent()
{
    // The window deletes the screen when the person goes elsewhere: that is when it leaves.
    stopOnDisappear();
}

void TranscriptionContent::stopOnDisappear()
{
    if (model_->isRecording()) model_->stopRecording();
}

void TranscriptionContent::showNotice()
{
    const auto& notice = model_->notice();
    // A notice whose time is up slides away; one put away otherwise goes at once.
    if (!notice) return noticeTimedOut_ ? toast_->leave() : toast_->clear();
    toast_->showNotice(notice->text, notice->isError);
    QTimer::singleShot(notice->isError ? 7000 : 3500, this, [this, id = notice->id] {
        noticeTimedOut_ = true;
        model_->dismiss(id);
        noticeTimedOut_ = false;
    });
}

void TranscriptionContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    toast_->place();
}

} // namespace Korvane
