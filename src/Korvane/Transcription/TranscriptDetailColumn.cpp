// The transcription screen's detail column: its header, player and progress, its tabs with their actions, and the
// shown transcript, minutes or editor.

#include "Korvane/Transcription/TranscriptDetailColumn.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/MinutesPane.h"
#include "Korvane/Transcription/TranscriptMarkdownEditor.h"
#include "Korvane/Transcription/TranscriptPane.h"
#include "Korvane/Transcription/TranscriptPlacard.h"
#include "Korvane/Transcription/TranscriptPlayerBar.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Korvane {

// Builds the column's widgets once, then keeps them in step with the model, whose signals lead to
// refresh or showSelection. refresh recomputes title, chip, progress, enabled states and the page
// in front from the model and editing_, so it can run at any time and any number of times.
// showSelection runs when the selection changes: it ends an edit of another transcript, calls
// refresh, then picks the page inside detail_ and fills it. User actions go the other way, as
// calls into the model or through bindings_, and the buttons' enabled states set by the last
// refresh serve some of them as guards.
TranscriptDetailColumn::TranscriptDetailColumn(TranscriptionModel& model, L10n& l10n, Bindings bindings,
                                               MediaPlaybackFactory playback, std::string storageHost, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), bindings_(std::move(bindings))
{
    setObjectName(QStringLiteral("transcriptColumn"));
    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 10);
    header->setSpacing(10);
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("transcriptHeading"));
    // A title is data, so markup characters in it are shown as typed and not interpreted as rich
    // text.
    heading_->setTextFormat(Qt::PlainText);
    heading_->setWordWrap(true);
    // Needed here because changeEvent reports only later changes of direction, not the one the
    // column starts with.
    alignHeading();
    heading_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont headingFont = heading_->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    headingFont.setWeight(QFont::DemiBold);
    // The limit is computed from the enlarged font, so it has to be set after the font's size and
    // weight are final.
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
    const QFont metaFont = calloutFont(this->font());
    date_ = new QLabel(this);
    date_->setObjectName(QStringLiteral("transcriptDate"));
    date_->setForegroundRole(QPalette::PlaceholderText);
    date_->setFont(monospacedFont(metaFont));
    // The duration beside its clock; the box is what shows or hides.
    auto* durationBox = new QWidget(this);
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
    chip_ = new QLabel(this);
    chip_->setObjectName(QStringLiteral("transcriptStatus"));
    chip_->setFont(metaFont);
    // The casts give the braced list a single element type; with QLabel and QWidget pointers
    // mixed, its type could not be deduced.
    for (QWidget* item : {static_cast<QWidget*>(date_), durationBox, static_cast<QWidget*>(chip_)}) meta->addWidget(item);
    meta->addStretch(1);
    titleColumn->addLayout(meta);
    header->addLayout(titleColumn);
    // The button starts as a child of the column and is reparented by Qt when it joins the layout
    // of another widget, as the tab bar's actions do. It carries only a symbol, so the tooltip
    // text is also its accessible name.
    const auto iconAction = [this](const char* symbol, const QString& tip, const char* name) {
        auto* button = new QToolButton(this);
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
    player_ = new TranscriptAudioPlayer(std::move(playback), std::move(storageHost), this);
    playerBar_ = new AudioPlayerBar(*player_, l10n_, this);
    playerBar_->hide();
    auto* playerRow = new QHBoxLayout;
    playerRow->setContentsMargins(20, 0, 20, 10);
    playerRow->addWidget(playerBar_);
    column->addLayout(playerRow);
    // While the platform works on the shown recording: a spinner, what it does now, and the share
    // uploaded while that is known.
    progressRow_ = new QWidget(this);
    progressRow_->setObjectName(QStringLiteral("transcriptProgressRow"));
    auto* progressLine = new QHBoxLayout(progressRow_);
    progressLine->setContentsMargins(20, 0, 20, 10);
    progressLine->setSpacing(10);
    auto* busy = new QProgressBar(progressRow_);
    // A range of 0 to 0 makes Qt draw a moving busy indicator without a value. The separate
    // progressBar_ carries the percentage, and refresh shows it only when there is one.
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
    headerDivider_ = new QFrame(this);
    headerDivider_->setFrameShape(QFrame::HLine);
    headerDivider_->setFrameShadow(QFrame::Sunken);
    column->addWidget(headerDivider_);
    connect(rename_, &QToolButton::clicked, this, &TranscriptDetailColumn::openRename);

    // The switch between transcript and minutes, and the actions on the text shown.
    tabBar_ = new QWidget(this);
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
    // A button group is exclusive by default, so checking one tab unchecks the other and one of
    // the two stays checked.
    auto* tabs = new QButtonGroup(tabBar_);
    for (auto* button : {transcriptTab_, minutesTab_}) {
        button->setCheckable(true);
        tabs->addButton(button);
        switcher->addWidget(button);
    }
    transcriptTab_->setChecked(true);
    // clicked is emitted for a user's click but not for setChecked, so refresh can set the check
    // marks without calling back into setTab.
    connect(transcriptTab_, &QPushButton::clicked, this, [this] { setTab(Tab::transcript); });
    connect(minutesTab_, &QPushButton::clicked, this, [this] { setTab(Tab::minutes); });
    bar->addLayout(switcher);
    bar->addStretch(1);
    // One widget holds all the actions so that refresh can hide them together while the editor is
    // open.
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
    // setMenu does not take ownership of a menu; the parent given here is what deletes it with its
    // button. The same holds for the menu of more_.
    auto* formats = new QMenu(export_);
    formats->setObjectName(QStringLiteral("exportMenu"));
    connect(formats->addAction(QStringLiteral("Word")), &QAction::triggered, this, [this] { openExport("word"); });
    connect(formats->addAction(QStringLiteral("PDF")), &QAction::triggered, this, [this] { openExport("pdf"); });
    export_->setMenu(formats);
    generate_ = iconAction("sparkles", tr("FEATURES.TRANSCRIPTIE.GENERATE_MINUTES"), "generateButton");
    more_ = iconAction("ellipsis.circle", tr("FEATURES.TRANSCRIPTIE.CLEAR_TRANSCRIPTION"), "moreButton");
    more_->setPopupMode(QToolButton::InstantPopup);
    spinner_ = new QTimer(this);
    // Twelve steps of 80 ms make one full turn in 960 ms. refresh starts and stops the timer.
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinStep_ = (spinStep_ + 1) % 12;
        // Each symbol is replaced only while its own action runs, so an export does not make the
        // improve button spin. refresh puts the ordinary symbols back afterwards.
        if (model_.exporting()) export_->setIcon(spinnerIcon());
        if (model_.improving()) improve_->setIcon(spinnerIcon());
    });
    more_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto* more = new QMenu(more_);
    more->setObjectName(QStringLiteral("moreMenu"));
    auto* clear = more->addAction(tr("FEATURES.TRANSCRIPTIE.CLEAR"));
    // refresh finds this action and the delete action by their object names to enable or disable
    // them, so a name changed here must be changed there too.
    clear->setObjectName(QStringLiteral("clearAction"));
    more->addSeparator();
    auto* remove = more->addAction(tr("FEATURES.TRANSCRIPTIE.DELETE") + QChar(0x2026));
    remove->setObjectName(QStringLiteral("deleteAction"));
    more_->setMenu(more);
    connect(clear, &QAction::triggered, this, &TranscriptDetailColumn::clearTranscript);
    connect(remove, &QAction::triggered, this, &TranscriptDetailColumn::deleteTranscript);
    for (auto* button : {edit_, improve_, copy_, export_, generate_, more_}) actions->addWidget(button);
    connect(edit_, &QToolButton::clicked, this, &TranscriptDetailColumn::startEditing);
    connect(improve_, &QToolButton::clicked, this, &TranscriptDetailColumn::openImprove);
    connect(copy_, &QToolButton::clicked, this, &TranscriptDetailColumn::copyShown);
    connect(generate_, &QToolButton::clicked, this, &TranscriptDetailColumn::generateMinutes);
    bar->addWidget(actions_);
    column->addWidget(tabBar_);
    tabDivider_ = new QFrame(this);
    tabDivider_->setFrameShape(QFrame::HLine);
    tabDivider_->setFrameShadow(QFrame::Sunken);
    column->addWidget(tabDivider_);
    // Two stacks are nested. This one switches between the reading view, the minutes and the
    // editor, and refresh chooses its page; detail_ inside it switches between placard, invitation
    // and transcript, and showSelection chooses that page.
    content_ = new QStackedWidget(this);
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
        // The rules match the button by its object name, so the two must stay equal. The disabled
        // state needs a rule of its own, since the highlight background given by the first rule
        // would otherwise remain.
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
        connect(inviteRecord_, &QPushButton::clicked, this, [this] {
            if (!model_.isBusy()) bindings_.sheet(TranscriptionSheet::recordingContext());
        });
        connect(invitePick_, &QPushButton::clicked, this, [this] { bindings_.sheet(TranscriptionSheet::cloudFiles()); });
    }
    transcript_ = new TranscriptPane(l10n_, detail_);
    // Only a passage's time range plays, from the passage's start.
    connect(transcript_, &TranscriptPane::seek, this, [this](double start) {
        // The selection is read when the passage is clicked, not when the connection is made, so
        // the start time goes with the record selected at that moment.
        if (const auto record = model_.selectedTranscript()) player_->playFrom(start, *record);
    });
    detail_->addWidget(empty_);
    detail_->addWidget(invitation_);
    detail_->addWidget(transcript_);
    content_->addWidget(detail_);
    minutes_ = new MinutesPane(l10n_, content_);
    content_->addWidget(minutes_);
    connect(minutes_, &MinutesPane::generateRequested, this, &TranscriptDetailColumn::generateMinutes);
    editor_ = new MarkdownEditor(tr("FEATURES.TRANSCRIPTIE.TRANSCRIPTION"), l10n_, content_);
    content_->addWidget(editor_);
    connect(editor_, &MarkdownEditor::cancelled, this, [this] {
        // The editing state is cleared first because refresh keeps the editor in front for as long
        // as it is set.
        editing_.reset();
        refresh();
    });
    connect(editor_, &MarkdownEditor::saved, this, [this] {
        if (!editing_) return;
        // The result may arrive after this column is gone, so the callback holds a guarded pointer
        // that turns null on destruction instead of a bare this.
        const QPointer<TranscriptDetailColumn> guard(this);
        // The id is remembered because the selection may change before the save answers. If
        // transcript A is saved and B is selected and being edited by then, A's answer must not
        // close B's editor.
        const auto id = model_.selectedTranscript() ? model_.selectedTranscript()->id : std::string();
        // The text goes to the tab stored in editing_, the one the edit began on, and not to
        // whatever tab the model reports now.
        model_.saveEditedText(editor_->text().toStdString(), *editing_, [guard, id](bool written) {
            // A failed save keeps the editor open with the draft.
            if (!guard || !written || !guard->model_.selectedTranscript() || guard->model_.selectedTranscript()->id != id) return;
            guard->editing_.reset();
            guard->refresh();
        });
    });

    // These signals update controls and the choice of page, but refresh does not load text into
    // the transcript pane. That happens in showSelection, which follows selectionChanged.
    connect(&model_, &TranscriptionModel::workChanged, this, &TranscriptDetailColumn::refresh);
    connect(&model_, &TranscriptionModel::streamedMinutesChanged, this, &TranscriptDetailColumn::refresh);
    connect(&model_, &TranscriptionModel::selectionChanged, this, &TranscriptDetailColumn::showSelection);
    connect(&model_, &TranscriptionModel::tabChanged, this, &TranscriptDetailColumn::refresh);
    connect(&model_, &TranscriptionModel::recorderChanged, this, [this] {
        refresh();
        // The placard follows the recorder's pause and resume, however they were called.
        if (const auto record = model_.selectedTranscript(); record && isBlank(record->text)) showPlacard(*record);
    });
}

// Ignored during an edit, so the draft and the tab it belongs to stay together. The closing
// refresh also corrects the check marks: a click has already checked the button, and they must end
// up showing the model's tab.
void TranscriptDetailColumn::setTab(Tab tab)
{
    if (editing_) return;
    model_.setTab(tab);
    refresh();
}

// Gives the text of the tab in front, which is what copying and editing work on, or an empty
// string when nothing is selected.
QString TranscriptDetailColumn::currentText() const
{
    const auto record = model_.selectedTranscript();
    if (!record) return {};
    return QString::fromStdString(tab() == Tab::minutes ? record->minutes : record->text);
}

// Sets every state afresh from the model. The part up to the player bar also handles an empty
// selection; the part after the early return relies on a record. It decides which page of content_
// is in front but leaves the page inside detail_ alone.
void TranscriptDetailColumn::refresh()
{
    const auto record = model_.selectedTranscript();
    const bool busy = model_.isBusy();
    heading_->setText(record ? QString::fromStdString(record->displayTitle(l10n_.text("FEATURES.TRANSCRIPTIE.HISTORY_DEFAULT_TITLE")))
                             : QString());
    heading_->setVisible(record.has_value());
    date_->setVisible(record && record->date);
    duration_->parentWidget()->setVisible(record && record->duration > 0);
    chip_->setVisible(record.has_value());
    // Hidden first and shown again further down only if the record has a progress entry, so the
    // row goes away as soon as the work is finished or another record is selected.
    progressRow_->setVisible(false);
    headerDivider_->setVisible(record.has_value());
    tabDivider_->setVisible(record.has_value());
    if (record) {
        if (record->date) {
            // The weekday, day, month and year in words in the locale's own order, then the time as the
            // locale writes it (with its AM/PM where used).
            const QDateTime made = QDateTime::fromMSecsSinceEpoch(qint64(record->date->millisecondsSince1970()));
            date_->setText(QLocale().toString(made.date(), QLocale::LongFormat) + u' ' +
                           QLocale().toString(made.time(), QLocale::ShortFormat));
        }
        duration_->setText(QString::fromStdString(TranscriptionModel::formatDuration(record->duration)));
        // Work in flight, then a failure kept here, then the document's own status.
        const auto& progress = model_.progress();
        const auto failed = model_.failedLocalRecording(record->id);
        QString chip;
        QColor colour = palette().color(QPalette::Highlight);
        // The order matters: a recording that failed before and is being processed again shows as
        // processing, not as failed.
        if (model_.isProcessing(record->id)) {
            chip = QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.STATUS_PROCESSING"));
            colour = palette().color(QPalette::PlaceholderText);
        } else if (failed) {
            chip = QString::fromStdString(l10n_.text(TranscriptionModel::localStatusKey(*failed)));
            colour = QColor(0xc0, 0x1c, 0x28);
        } else {
            // The status is upper-cased to form the text key, so "exported" looks up
            // FEATURES.TRANSCRIPTIE.STATUS_EXPORTED. The colour comparisons below use the status
            // as stored, in lower case.
            chip = QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.STATUS_" + QString::fromStdString(record->status).toUpper().toStdString()));
            if (record->status == "recording") colour = QColor(0xc0, 0x1c, 0x28);
            else if (record->status == "exported") colour = QColor(0x91, 0x41, 0xac);
        }
        chip_->setText(chip);
        // One colour serves for both text and tint. The red 0xc01c28 gives the text #c01c28 and
        // the background rgba(192, 28, 40, 38), which is about 15 percent opaque since 38 is out
        // of 255.
        chip_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 38); border-radius: 8px; padding: 1px 6px; }")
                                 .arg(colour.name())
                                 .arg(colour.red())
                                 .arg(colour.green())
                                 .arg(colour.blue()));
        if (const auto found = progress.find(record->id); found != progress.end()) {
            progress_->setText(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.FINALIZING_RECORDING") + " " +
                                                      TranscriptionModel::progressText(found->second, l10n_)));
            // The share done, where one is known and the platform is not yet at work on it.
            const auto& value = found->second.value;
            // The finite check comes before the rounding below because clamp does not remove a
            // NaN, which has no integer value to round to.
            const bool measured = found->second.phase != TranscriptionUpload::Phase::processing && value && std::isfinite(*value);
            progressBar_->setVisible(measured);
            // The share is a fraction and the bar runs from 0 to 100: 0.426 becomes 42.6 and shows
            // as 43, while 1.2 is clamped to 1 and shows as 100.
            if (measured) progressBar_->setValue(int(std::lround(std::clamp(*value, 0.0, 1.0) * 100)));
            progressRow_->show();
        }
    }
    rename_->setVisible(record.has_value());
    rename_->setEnabled(!busy);
    inviteRecord_->setEnabled(!busy);
    invitePick_->setEnabled(!busy);
    tabBar_->setVisible(record.has_value());
    // In an exclusive group Qt ignores unchecking the checked button. When the tab moves from
    // transcript to minutes, this line therefore changes nothing and the next one does the switch
    // by checking the other button.
    transcriptTab_->setChecked(tab() == Tab::transcript);
    minutesTab_->setChecked(tab() == Tab::minutes);
    transcriptTab_->setEnabled(!editing_);
    minutesTab_->setEnabled(!editing_);
    actions_->setVisible(!editing_);
    // Only storage-host addresses are played, since a stored address could point the player at any
    // host; a transcript with none of those has no bar. Leaving the transcript stops it.
    if (record && !player_->playableParts(*record).empty()) {
        playerBar_->setRecord(*record);
        playerBar_->show();
    } else {
        player_->stop();
        playerBar_->hide();
    }
    // Everything below reads the record. The reading view is put in front here so that
    // showSelection's invitation can be seen.
    if (!record) {
        content_->setCurrentWidget(detail_);
        return;
    }
    // Blank refers to the tab in front, not to the whole record. With a transcript but no minutes,
    // the minutes tab has improve, copy and export disabled, while generate stays available
    // because it depends on record->text.
    const bool blank = currentText().trimmed().isEmpty();
    const bool active = model_.activeRecordingID() == record->id;
    // An empty transcript may be edited, so text can be typed in from nothing, but empty minutes
    // may not. A record with a progress entry cannot be edited even when the model is not busy.
    edit_->setEnabled(!busy && !(tab() == Tab::minutes && blank) && !model_.progress().contains(record->id));
    improve_->setEnabled(!busy && !blank);
    copy_->setEnabled(!blank);
    export_->setEnabled(!busy && !blank);
    // While it runs, an action's symbol gives way to a small turning spinner.
    const bool spinning = model_.exporting() || model_.improving();
    // Starting a running timer restarts its interval, so refreshes coming faster than every 80 ms
    // would keep it from ever firing. Hence the check that it is not active.
    if (spinner_ && spinning && !spinner_->isActive()) spinner_->start();
    if (spinner_ && !spinning) spinner_->stop();
    export_->setIcon(model_.exporting() ? spinnerIcon() : symbolIcon("square.and.arrow.up"));
    improve_->setIcon(model_.improving() ? spinnerIcon() : symbolIcon("wand.and.stars"));
    generate_->setVisible(tab() == Tab::minutes);
    generate_->setEnabled(!busy && !isBlank(record->text));
    more_->setVisible(tab() == Tab::transcript);
    for (auto* action : more_->menu()->actions()) {
        if (action->objectName() == QLatin1String("clearAction")) action->setEnabled(!blank && !busy);
        // The transcript being recorded cannot be deleted, even while the model does not count as
        // busy.
        if (action->objectName() == QLatin1String("deleteAction")) action->setEnabled(!busy && !active);
    }
    editor_->setLocked(busy);
    // Editing is tested before the tab, since an edit can belong to either tab and the editor has
    // to stay in front in both cases.
    if (editing_) {
        content_->setCurrentWidget(editor_);
    } else if (tab() == Tab::minutes) {
        // Stored minutes are shown, or the minutes streaming in while they are generated.
        minutes_->show(QString::fromStdString(model_.generatingMinutes() ? model_.streamedMinutes() : record->minutes),
                       model_.generatingMinutes(), !busy && !isBlank(record->text));
        content_->setCurrentWidget(minutes_);
    } else {
        content_->setCurrentWidget(detail_);
    }
}

// Draws one frame of the turning arc for the current spinStep_. The timer calls it on each step,
// and refresh calls it too, so a refresh in mid-turn shows the same frame and does not start over.
QIcon TranscriptDetailColumn::spinnerIcon() const
{
    const qreal ratio = devicePixelRatioF();
    // The picture is 16 by 16 in logical units, so at a ratio of 2 it has 32 by 32 pixels. With
    // the ratio set on it, the drawing below can use logical units and stays sharp.
    QPixmap picture(QSize(16, 16) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 2, Qt::SolidLine, Qt::RoundCap));
    // A three-quarter arc, a twelfth of a turn further at every step.
    painter.drawArc(QRectF(2, 2, 12, 12), -spinStep_ * 30 * 16, 270 * 16);
    return QIcon(picture);
}

// Opens the editor on the text of the tab in front. It can be called without the button, so it
// tests the button's enabled state, which holds the conditions refresh worked out. A second call
// during an edit does nothing and so does not overwrite the draft.
void TranscriptDetailColumn::startEditing()
{
    const auto record = model_.selectedTranscript();
    if (!record || editing_ || !edit_->isEnabled()) return;
    editor_->setText(currentText());
    editor_->setLabel(QString::fromStdString(
        l10n_.text(tab() == Tab::minutes ? "FEATURES.TRANSCRIPTIE.MEETING_MINUTES" : "FEATURES.TRANSCRIPTIE.TRANSCRIPTION")));
    // The draft is loaded before this is set and refresh follows, so the editor comes to the front
    // already filled. The stored tab later tells the save which text to write.
    editing_ = tab();
    refresh();
    editor_->editor()->setFocus();
}

std::optional<std::string> TranscriptDetailColumn::chosenModel() const
{
    // This binding may be left unset, and then no model is named. The sheet and deleting bindings
    // are called without such a test, so whoever creates the column has to supply them.
    if (bindings_.modelIdentifier) return bindings_.modelIdentifier();
    return std::nullopt;
}

// Serves both the button in the tab bar and the request from the minutes pane, so both name the
// same model.
void TranscriptDetailColumn::generateMinutes()
{
    model_.generateMinutes(chosenModel());
}

void TranscriptDetailColumn::openImprove()
{
    // The button's state stands for "not busy and the text is not blank", as of the last refresh,
    // and holds for direct calls too.
    if (!model_.selectedTranscript() || !improve_->isEnabled()) return;
    bindings_.sheet(TranscriptionSheet::improve(tab() == Tab::minutes));
}

void TranscriptDetailColumn::openRename()
{
    if (const auto record = model_.selectedTranscript()) bindings_.sheet(TranscriptionSheet::rename(*record));
}

void TranscriptDetailColumn::openExport(const std::string& format)
{
    if (!model_.selectedTranscript() || !export_->isEnabled()) return;
    // The tab is read when a format is chosen, so the sheet is for the minutes or the transcript,
    // whichever is in front then.
    bindings_.sheet(TranscriptionSheet::exportSheet(tab() == Tab::minutes, format));
}

void TranscriptDetailColumn::copyShown()
{
    // The copy button is disabled for a blank text; its shortcut obeys the same rule.
    const QString text = currentText();
    if (text.trimmed().isEmpty()) return;
    model_.copyToClipboard(text);
}

void TranscriptDetailColumn::deleteTranscript()
{
    // Nothing is deleted here; the record is only handed over for the confirmation. Clearing, by
    // contrast, goes straight to the model.
    if (const auto record = model_.selectedTranscript()) bindings_.deleting(*record);
}

void TranscriptDetailColumn::clearTranscript() { model_.clearTranscriptText(); }

// Brings the column to the model's current selection. It also runs when the same transcript is
// announced again, and then an open edit survives while the page beneath it is updated.
void TranscriptDetailColumn::showSelection()
{
    // The detail shows the model's selection, listed or not; only another transcript ends an edit
    // without saving it.
    const auto record = model_.selectedTranscript();
    const std::string shown = record ? record->id : std::string();
    // The id decides, not the content: new text for the same transcript keeps the draft, another
    // transcript or none drops it. This must come before refresh, which would otherwise still put
    // the editor in front.
    if (shown != shownID_) editing_.reset();
    shownID_ = shown;
    refresh();
    // Nothing chosen: the invitation to record or to take a file.
    if (!record) return detail_->setCurrentWidget(invitation_);
    // A transcript without text gets the placard, whose wording depends on the recorder and the
    // upload. The recorderChanged handler renews that wording later without changing the page.
    if (isBlank(record->text)) {
        showPlacard(*record);
        detail_->setCurrentWidget(empty_);
        return;
    }
    transcript_->showText(record->id, record->text);
    detail_->setCurrentWidget(transcript_);
}

void TranscriptDetailColumn::showPlacard(const TranscriptRecord& record)
{
    const auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    // Recording takes precedence over a progress entry. A paused active recording reads as paused
    // and being saved locally; a record that only has progress reads as being finalised and
    // uploaded; one with neither gets the plain empty placard.
    if (const bool active = model_.activeRecordingID() == record.id; active || model_.progress().contains(record.id)) {
        // Being recorded, or being finished.
        empty_->setContent("waveform",
                           tr(!active             ? "FEATURES.TRANSCRIPTIE.FINALIZING_RECORDING"
                              : model_.isPaused() ? "FEATURES.TRANSCRIPTIE.RECORDING_PAUSED"
                                                  : "FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS"),
                           tr(active ? "DESKTOP_LOCAL_RECORDING.SAVING_LOCALLY" : "DESKTOP_LOCAL_RECORDING.UPLOADED"));
    } else {
        empty_->setContent("mic", tr("FEATURES.TRANSCRIPTIE.TRANSCRIPTION"),
                           tr("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET"));
    }
}

// The side is chosen from the layout's direction, and AlignAbsolute keeps Qt from swapping left
// and right afterwards. In a right-to-left window the title therefore stands on the right,
// whatever script it is written in.
void TranscriptDetailColumn::alignHeading()
{
    // A Latin title in a mirrored window stands on the right above its date line.
    heading_->setAlignment((layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute |
                           Qt::AlignVCenter);
}

void TranscriptDetailColumn::changeEvent(QEvent* event)
{
    // The alignment is absolute and does not follow a change of direction by itself, so it is
    // computed again here. The event still goes on to QWidget, which does its own handling of it.
    if (event->type() == QEvent::LayoutDirectionChange) alignHeading();
    QWidget::changeEvent(event);
}

} // namespace Korvane
