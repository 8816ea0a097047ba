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
#include "Korvane/Transcription/TranscriptDetailColumn.h"
#include "Korvane/Transcription/TranscriptListColumn.h"
#include "Korvane/Transcription/TranscriptNoticeToast.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include "CloudBackend/Firestore.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/SerialQueue.h"
#include "ToolsFiles/MediaFile.h"

#include <QApplication>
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
    // A plain pointer to an object reached through the model; the shared pointer in model_ keeps
    // that model alive for as long as this widget uses it.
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
    // A prompt of 200 pixels gives a range of 200 to 280, one of 400 gives 360 to 400. The lower
    // bound is capped at 360 so that a long translation can't force the window wider.
    search_->setMinimumWidth(std::min(prompt, 360));
    search_->setMaximumWidth(std::max(prompt, 280));
    // Filled before textChanged is connected below, so restoring the model's search isn't sent
    // back to the model as if it had been typed.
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
    // The working page has to be added first: showAccess finds it again as widget 0 of the stack.
    gate_->addWidget(workingPage);
    gate_->addWidget(lockedPage_);
    layout->addWidget(gate_, 1);

    // The fallback is used only if the caller gave no action of its own and the settings program
    // is installed. Otherwise the action stays empty. This has to come before the recorder panel
    // is built, which is handed the result.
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
    // A click opens the menu at once, as the button has no action of its own.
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
    // The shortcut works while the focus is on this widget or on something inside it, and not from
    // elsewhere in the window.
    openShortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(openShortcut);
    connect(openShortcut, &QAction::triggered, this, [this] {
        // The shortcut belongs to the screen and not to the button, so it still fires when the
        // button is hidden or disabled. The visibility test is what blocks it on the locked page,
        // where showAccess hides the button.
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
    // The bar held the title, the stretch and the search at 0, 1 and 2. Inserting at 2 and then at
    // 3 pushes the search to 4 and puts both buttons just before it. Adding something to the bar
    // earlier on means changing these numbers.
    titleBar->insertWidget(3, prompts_);

    // The list column at its fixed width, a divider, then the recorder over the transcript's detail.
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // Becomes null when this widget is destroyed. The callbacks given to the columns test it
    // first, so one that runs late does nothing instead of reaching a deleted screen.
    const QPointer<TranscriptionContent> guard(this);
    TranscriptListColumn::Actions listActions;
    listActions.rename = [guard](const TranscriptRecord& record) {
        if (guard) guard->setSheet(TranscriptionSheet::rename(record));
    };
    // The column has selected the row first: the export works on the selected transcript.
    listActions.exportAs = [guard](const std::string& format) {
        // The sheet gets only the format and no record, so it is opened only while a transcript is
        // selected.
        if (guard && guard->selectedRecord()) guard->setSheet(TranscriptionSheet::exportSheet(false, format));
    };
    listActions.remove = [guard](const TranscriptRecord& record) {
        if (guard) guard->deleteRecord(record);
    };
    listActions.deletingLocal = [guard](const LocalRecording& recording) {
        if (guard) guard->deleteLocalRecording(recording.id);
    };
    listColumn_ = new TranscriptListColumn(l10n_, *model_, std::move(listActions), workingPage);
    // The list widget belongs to the column; this is just a shortcut to it.
    list_ = listColumn_->list();
    auto* detailSide = new QWidget(workingPage);
    auto* side = new QVBoxLayout(detailSide);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    // Adding the panel to this layout makes detailSide its parent instead of the screen, so it is
    // hidden together with the working page when access is locked.
    side->addWidget(recorderPanel_);
    auto* recorderDivider = new QFrame(detailSide);
    recorderDivider->setFrameShape(QFrame::HLine);
    recorderDivider->setFrameShadow(QFrame::Sunken);
    side->addWidget(recorderDivider);
    TranscriptDetailColumn::Bindings bindings;
    bindings.sheet = [guard](std::optional<TranscriptionSheet> sheet) {
        if (guard) guard->setSheet(std::move(sheet));
    };
    bindings.deleting = [guard](const TranscriptRecord& record) {
        if (guard) guard->deleteRecord(record);
    };
    bindings.modelIdentifier = inputs_.modelIdentifier;
    detailColumn_ = new TranscriptDetailColumn(*model_, l10n_, std::move(bindings), inputs_.playback, inputs_.storageHost, detailSide);
    // Only the detail has a stretch factor, so it takes the height that the recorder and the
    // divider leave over.
    side->addWidget(detailColumn_, 1);
    connect(model_.get(), &TranscriptionModel::workChanged, this, &TranscriptionContent::refreshRecorder);
    // Exporting ends in two steps: the work object signals that it has finished, and only then
    // does saveExport take over.
    connect(work_, &TranscriptionWork::exported, this, &TranscriptionContent::saveExport);
    body->addWidget(listColumn_);
    auto* listDivider = new QFrame(workingPage);
    listDivider->setFrameShape(QFrame::VLine);
    listDivider->setFrameShadow(QFrame::Sunken);
    body->addWidget(listDivider);
    // The stretch gives all spare width to this side, and the list column keeps its own.
    body->addWidget(detailSide, 1);
    working->addLayout(body, 1);

    // Added to no layout, so that it can float over the content. For that reason resizeEvent has
    // to place it again whenever the size changes.
    toast_ = new NoticeToast(*model_, DesktopCore::SystemClock::shared(), this);
    // Without this Qt delivers no drag or drop events to the widget.
    setAcceptDrops(true);

    // The drop highlight over the whole screen; it takes no mouse events.
    dropHighlight_ = new QFrame(this);
    dropHighlight_->setObjectName(QStringLiteral("dropHighlight"));
    dropHighlight_->setAttribute(Qt::WA_TransparentForMouseEvents);
    {
        const QColor accent = palette().color(QPalette::Highlight);
        // The rule names the object so that the dashed border stays on this frame and isn't passed
        // on to the badge and labels inside it. Each arg() fills the lowest number still open, so
        // the order must stay name, red, green, blue. The last figure is the alpha out of 255, a
        // faint tint.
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
        // The alignment keeps the badge at its own size; without it the layout would stretch it
        // across the whole width. The stretches above and below centre it vertically.
        column->addWidget(badge, 0, Qt::AlignCenter);
        column->addStretch(1);
    }
    // A child that isn't hidden explicitly would appear along with its parent the first time the
    // screen is shown.
    dropHighlight_->hide();

    // The column rebuilds its rows and resolves the selection before the detail follows them.
    connect(listColumn_, &TranscriptListColumn::rebuilt, this, [this] {
        detailColumn_->showSelection();
        // Sent after the detail has been updated, so a listener finds the list and the detail
        // showing the same selection.
        Q_EMIT transcriptsChanged();
    });
    connect(model_.get(), &TranscriptionModel::searchChanged, this, [this] {
        const QString text = QString::fromStdString(model_->search());
        // Closes the loop with textChanged above. When the person types, the model already has
        // this text and the field is left alone; setting it again would move the cursor to the
        // end. Only a search changed elsewhere is written into the field.
        if (search_->text() != text) search_->setText(text);
    });
    connect(model_.get(), &TranscriptionModel::accessChanged, this, &TranscriptionContent::showAccess);
    connect(model_.get(), &TranscriptionModel::recorderChanged, this, &TranscriptionContent::refreshRecorder);
    // These three calls bring in the state the model already had before the signals were
    // connected. They come last because showAccess uses the stack and the toolbar widgets, which
    // must all exist by then.
    reload();
    showAccess();
    refreshRecorder();
}

void TranscriptionContent::showAccess()
{
    // Switching the page isn't enough on its own: the search and both buttons sit in the title
    // bar, outside the stack, so they are shown or hidden separately.
    gate_->setCurrentWidget(model_->isLocked() ? lockedPage_ : gate_->widget(0));
    // The locked page has no toolbar: no search, no import menu, no prompts.
    for (QWidget* tool : {static_cast<QWidget*>(search_), static_cast<QWidget*>(import_), static_cast<QWidget*>(prompts_)})
        tool->setVisible(!model_->isLocked());
    // Sent on each call, even if the lock didn't change. The first one comes from the constructor,
    // before anyone outside can have connected, so an owner must read the initial state itself.
    Q_EMIT accessChanged();
}

// The members still exist while this body runs, so the model can be asked to stop here. The base
// class deletes the child widgets only afterwards.
TranscriptionContent::~TranscriptionContent()
{
    // The window deletes the screen when the person goes elsewhere: that is when it leaves.
    stopOnDisappear();
}

void TranscriptionContent::stopOnDisappear()
{
    // The model is shared and may outlive this screen, so a recording left running here could go
    // on with no panel to stop it. With nothing being recorded the call does nothing.
    if (model_->isRecording()) model_->stopRecording();
}

void TranscriptionContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    toast_->place();
}

} // namespace Korvane
