// The recorder panel: the main button, stop, the state with its time and level, and the warnings beside them.

#include "Korvane/Transcription/RecorderPanel.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/RecorderLevelMeter.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace Korvane {

RecorderPanel::RecorderPanel(TranscriptionModel& model, L10n& l10n, std::function<void()> openMicrophoneSettings,
                             std::function<void(std::optional<TranscriptionSheet>)> setSheet, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), openMicrophoneSettings_(std::move(openMicrophoneSettings)),
      setSheet_(std::move(setSheet))
{
    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    // The recorder panel, over the transcript side: a round main button, the stop button while
    // recording, the state with its time and level, and the warnings at the trailing end.
    setObjectName(QStringLiteral("recorderPanel"));
    setAttribute(Qt::WA_StyledBackground);
    panelTint_ = new QVariantAnimation(this);
    panelTint_->setDuration(200);
    panelTint_->setStartValue(QColor(0, 0, 0, 0));
    panelTint_->setEndValue(QColor(0, 0, 0, 0));
    connect(panelTint_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const QColor tint = value.value<QColor>();
        setStyleSheet(tint.alpha() == 0 ? QString()
                                                        : QStringLiteral("#recorderPanel { background: rgba(%1, %2, %3, %4); }")
                                                              .arg(tint.red())
                                                              .arg(tint.green())
                                                              .arg(tint.blue())
                                                              .arg(tint.alpha()));
    });
    auto* recorder = new QHBoxLayout(this);
    recorder->setContentsMargins(16, 12, 16, 12);
    recorder->setSpacing(16);
    record_ = new QPushButton(this);
    record_->setObjectName(QStringLiteral("recordButton"));
    // Only its symbol shows, white in a filled circle that is also where it is pressed.
    record_->setFixedSize(44, 44);
    record_->setIconSize(QSize(20, 20));
    record_->setCursor(Qt::PointingHandCursor);
    stop_ = new QPushButton(symbolIcon("stop.fill"), QString(), this);
    stop_->setObjectName(QStringLiteral("stopButton"));
    stop_->setAccessibleName(tr("FEATURES.TRANSCRIPTIE.STOP_RECORDING"));
    stop_->setFixedSize(32, 32);
    stop_->setIconSize(QSize(14, 14));
    stop_->setStyleSheet(QStringLiteral("QPushButton#stopButton { border: 1px solid palette(mid); border-radius: 16px; background: palette(button); }"));
    stop_->setToolTip(tr("FEATURES.TRANSCRIPTIE.STOP_RECORDING") + QStringLiteral(" (Ctrl+Alt+.)"));
    stop_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Period));
    stop_->hide();
    record_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("recorderStatus"));
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName(QStringLiteral("recorderElapsed"));
    elapsed_->setFont(monospacedFont());
    meter_ = new LevelMeter(l10n_, this);
    meter_->setMaximumWidth(260);
    storage_ = new QLabel(this);
    storage_->setObjectName(QStringLiteral("recorderStorage"));
    storage_->setForegroundRole(QPalette::PlaceholderText);
    // In a narrow window the line wraps rather than widening the window.
    storage_->setWordWrap(true);
    {
        QFont caption = storage_->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        storage_->setFont(caption);
    }
    storageIcon_ = new QLabel(this);
    showSymbol(storageIcon_, "internaldrive", 12, QPalette::PlaceholderText);
    // A warning: its symbol in orange beside its text, on a faint orange ground; the frame is what shows or hides.
    const auto warning = [this](const char* name, std::string_view symbol) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("recorderWarning"));
        frame->setStyleSheet(QStringLiteral("#recorderWarning { background: rgba(230, 97, 0, 31); border-radius: 6px; }"));
        frame->setMaximumWidth(320);
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(6);
        auto* icon = new QLabel(frame);
        icon->setPixmap(symbolPixmap(symbol, 14, QColor(0xe6, 0x61, 0x00), devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* label = new QLabel(frame);
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        label->setTextFormat(Qt::RichText);
        QFont caption = label->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        label->setFont(caption);
        row->addWidget(label, 1);
        frame->hide();
        return label;
    };
    silence_ = warning("silenceWarning", "mic.slash");
    lowDisk_ = warning("lowDiskWarning", "externaldrive.badge.exclamationmark");
    microphone_ = warning("microphoneWarning", "mic.slash");
    microphoneSettings_ = new QPushButton(tr("NATIVE.TRANSCRIPTION.MIC_SETTINGS"), this);
    microphoneSettings_->setObjectName(QStringLiteral("microphoneSettingsButton"));
    connect(microphoneSettings_, &QPushButton::clicked, this, [this] {
        if (openMicrophoneSettings_) openMicrophoneSettings_();
    });
    auto* statusColumn = new QVBoxLayout;
    statusColumn->setSpacing(5);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(status_);
    titleRow->addWidget(elapsed_);
    titleRow->addStretch(1);
    statusColumn->addLayout(titleRow);
    statusColumn->addWidget(meter_);
    auto* storageRow = new QHBoxLayout;
    storageRow->setSpacing(4);
    storageRow->addWidget(storageIcon_);
    storageRow->addWidget(storage_, 1);
    statusColumn->addLayout(storageRow);
    recorder->addWidget(record_, 0, Qt::AlignVCenter);
    recorder->addWidget(stop_, 0, Qt::AlignVCenter);
    recorder->addLayout(statusColumn, 1);
    recorder->addSpacing(8);
    // Silence, low disk and a refused microphone, in that order; the last with its settings button.
    auto* warnings = new QVBoxLayout;
    warnings->setSpacing(6);
    warnings->addWidget(silence_->parentWidget(), 0, Qt::AlignRight);
    warnings->addWidget(lowDisk_->parentWidget(), 0, Qt::AlignRight);
    microphoneRow_ = new QWidget(this);
    auto* microphoneRow = new QHBoxLayout(microphoneRow_);
    microphoneRow->setContentsMargins(0, 0, 0, 0);
    microphoneRow->setSpacing(6);
    microphone_->parentWidget()->setParent(microphoneRow_);
    microphoneRow->addWidget(microphone_->parentWidget());
    microphone_->parentWidget()->show();
    microphoneRow->addWidget(microphoneSettings_, 0, Qt::AlignVCenter);
    microphoneRow_->hide();
    warnings->addWidget(microphoneRow_, 0, Qt::AlignRight);
    // The warnings share the room left beside the state, so they read in a line or two.
    recorder->addLayout(warnings, 1);
    // The main button starts (after the context question), pauses and resumes; stop ends.
    connect(record_, &QPushButton::clicked, this, [this] {
        if (!model_.isRecording()) return openRecordingContext();
        model_.isPaused() ? model_.recorder().resume() : model_.recorder().pause();
        Q_EMIT pausedOrResumed();
    });
    connect(stop_, &QPushButton::clicked, this, [this] { model_.stopRecording(); });
    connect(&model_, &TranscriptionModel::workChanged, this, &RecorderPanel::refresh);
    connect(&model_, &TranscriptionModel::recorderChanged, this, &RecorderPanel::refresh);
    refresh();
}

void RecorderPanel::openRecordingContext()
{
    if (model_.isRecording() || model_.isBusy() || model_.isLocked()) return;
    setSheet_(TranscriptionSheet::recordingContext());
}

void RecorderPanel::refresh()
{
    auto tr = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const bool recording = model_.isRecording();
    const auto& recorder = model_.recorder();
    const bool paused = recording && recorder.isPaused();
    // The main button shows its symbol only, white on red while recording, orange while paused,
    // else the accent; its text is what assistive technology reads. A start completes within the
    // call that makes it, so there is no state of connecting to show.
    const QColor red(0xc0, 0x1c, 0x28);
    const QColor orange(0xe6, 0x61, 0x00);
    const QColor circle = recording && !paused ? red : paused ? orange : palette().color(QPalette::Highlight);
    record_->setIcon(tintedSymbolIcon(!recording ? "mic.fill" : paused ? "play.fill" : "pause.fill", Qt::white));
    const QString action = !recording ? tr("FEATURES.TRANSCRIPTIE.START_RECORDING")
                           : paused   ? tr("FEATURES.TRANSCRIPTIE.RESUME_RECORDING")
                                      : tr("FEATURES.TRANSCRIPTIE.PAUSE_RECORDING");
    record_->setAccessibleName(action);
    record_->setToolTip(action + QStringLiteral(" (Ctrl+Alt+R)"));
    record_->setEnabled(!model_.generatingMinutes() && !model_.improving() && !model_.exporting());
    record_->setStyleSheet(QStringLiteral("QPushButton#recordButton { border: none; border-radius: 22px; background: %1; }"
                                          " QPushButton#recordButton:disabled { background: rgba(%2, %3, %4, 110); }")
                               .arg(circle.name())
                               .arg(circle.red())
                               .arg(circle.green())
                               .arg(circle.blue()));
    // Behind the panel: red while recording, orange while paused, nothing when idle.
    QColor tint = paused ? orange : red;
    tint.setAlpha(!recording ? 0 : paused ? 18 : 15);
    if (tint != panelTint_->endValue().value<QColor>()) {
        // The ground changes over a short moment as the recording starts, pauses or ends.
        panelTint_->stop();
        QColor from = panelTint_->currentValue().value<QColor>();
        if (!from.isValid()) from = QColor(tint.red(), tint.green(), tint.blue(), 0);
        panelTint_->setStartValue(from);
        panelTint_->setEndValue(tint);
        panelTint_->start();
    }
    stop_->setVisible(recording);
    storageIcon_->setVisible(recording);
    status_->setText(paused      ? tr("FEATURES.TRANSCRIPTIE.RECORDING_PAUSED")
                     : recording ? tr("FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS")
                                 : tr("FEATURES.TRANSCRIPTIE.READY_TO_RECORD"));
    status_->setStyleSheet(recording && !paused ? QStringLiteral("color: #c01c28; font-weight: bold;") : QStringLiteral("font-weight: bold;"));
    elapsed_->setVisible(recording);
    meter_->setVisible(recording);
    // Idle, the line under the title says how to start.
    if (!recording) storage_->setText(tr("FEATURES.TRANSCRIPTIE.CLICK_TO_START") + QStringLiteral(" · Ctrl+Alt+R"));
    if (recording) {
        elapsed_->setText(QString::fromStdString(TranscriptionModel::formatDuration(recorder.elapsed())));
        meter_->setLevel(paused ? 0 : recorder.level());
        const QString size = QLocale().formattedDataSize(qint64(model_.recordedBytes()), 1, QLocale::DataSizeTraditionalFormat);
        storage_->setText(tr("DESKTOP_LOCAL_RECORDING.SAVING_LOCALLY") + QStringLiteral(" · ") +
                          QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.LOCAL_SIZE", {{"size", size.toStdString()}})));
    }
    const auto warningText = [](const QString& title, const QString& text) {
        return (title.isEmpty() ? QString() : QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>")) +
               text.toHtmlEscaped();
    };
    silence_->setText(warningText(tr("FEATURES.TRANSCRIPTIE.SILENCE_WARNING_TITLE"), tr("FEATURES.TRANSCRIPTIE.SILENCE_WARNING")));
    silence_->parentWidget()->setVisible(recorder.silenceWarning());
    const QString free = QLocale().formattedDataSize(recorder.freeBytes().value_or(0), 1, QLocale::DataSizeTraditionalFormat);
    lowDisk_->setText(warningText({}, QString::fromStdString(l10n_.text("DESKTOP_LOCAL_RECORDING.LOW_DISK", {{"free", free.toStdString()}}))));
    lowDisk_->parentWidget()->setVisible(recording && recorder.diskState() == DiskState::low);
    microphone_->setText(warningText({}, tr("FEATURES.TRANSCRIPTIE.MICROPHONE_PERMISSION_REQUIRED")));
    microphoneRow_->setVisible(model_.microphoneDenied());
    // Without a settings program there is nothing to open.
    microphoneSettings_->setVisible(model_.microphoneDenied() && openMicrophoneSettings_);
}

} // namespace Korvane
