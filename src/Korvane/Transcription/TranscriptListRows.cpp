// How the transcript list's rows are laid out.

#include "Korvane/Localisation/LocalDates.h"
#include "Korvane/Transcription/TranscriptListRows.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/RunStatusBadge.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Korvane {

namespace {

QString said(L10n& l10n, std::string_view key) { return QString::fromStdString(l10n.text(key)); }

// Shared by the pulsing dot of a running recording and by the icon and status line of a failed
// one.
const QColor red(0xc0, 0x1c, 0x28);

// The size comes from the parent's font, not the label's, so the monospaced and ordinary variants
// come out equal: under a 10 point parent both are 8.5 points. Plain text format shows a name or
// status holding markup characters literally. The colour is set through the PlaceholderText role,
// so a caller that wants another colour has to change that role in the label's palette.
QLabel* caption(const QString& text, QWidget* parent, bool digits = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = digits ? monospacedFont() : label->font();
    font.setPointSizeF(parent->font().pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

// The colour and the parent's pixel ratio are fixed into the pixmap here, so a later palette
// change does not recolour the symbol; it takes a newly built row.
QLabel* symbol(std::string_view name, const QColor& colour, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(name, size, colour, parent->devicePixelRatioF()));
    return label;
}

// One line, cut at its end to the width it is given.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        // Ignoring the width hint keeps a long title from widening the row. It also means that
        // replacing the text during a resize cannot ask for a different width and so start another
        // resize.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The whole text is set before any resize, so the label already has its one-line height
        // when the column reads the new row's size hint.
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // At the row's leading edge whatever script the name is in.
        setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        // The cut starts from the stored full text, not from what the label shows now, so a row
        // that becomes wider gets its missing characters back.
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

} // namespace

// The row is a snapshot: it copies what it needs into labels and keeps no tie to the record. The
// column builds new rows when the model changes and uses the read-out gathered here as the list
// item's text. Whatever adds a visible part must therefore also append its words to the matching
// list.
TranscriptRow::TranscriptRow(const TranscriptRecord& record, bool recording, bool working, L10n& l10n, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("transcriptRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 2, 6, 2);
    column->setSpacing(3);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    // The row is read out as one element: each line's texts in the order they stand.
    QStringList titleTexts;
    QStringList detailTexts;
    if (recording) {
        // The transcript being recorded now: a red dot that pulses.
        auto* dot = symbol("record.circle.fill", red, 12, this);
        dot->setObjectName(QStringLiteral("recordingDot"));
        dot->setAccessibleName(said(l10n, "FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS"));
        auto* fade = new QGraphicsOpacityEffect(dot);
        dot->setGraphicsEffect(fade);
        auto* pulse = new QPropertyAnimation(fade, "opacity", dot);
        // One turn takes 1200 ms: opacity falls from 1.0 to 0.35 at 600 ms and climbs back,
        // passing 0.675 at 300 ms. Equal first and last values avoid a jump where the endless loop
        // restarts. The dot is the animation's parent, so deleting the row ends it.
        pulse->setDuration(1200);
        pulse->setKeyValueAt(0, 1.0);
        pulse->setKeyValueAt(0.5, 0.35);
        pulse->setKeyValueAt(1, 1.0);
        pulse->setLoopCount(-1);
        pulse->start();
        title->addWidget(dot);
        titleTexts << dot->accessibleName();
    }
    const QString shownTitle =
        QString::fromStdString(record.displayTitle(l10n.text("FEATURES.TRANSCRIPTIE.HISTORY_DEFAULT_TITLE")));
    titleTexts << shownTitle;
    auto* name = new ElidedLabel(shownTitle, this);
    name->setObjectName(QStringLiteral("rowTitle"));
    title->addWidget(name, 1);
    column->addLayout(title);
    auto* details = new QHBoxLayout;
    details->setSpacing(8);
    // The date is optional; without one, neither a label nor a read-out entry is made. Its format
    // follows Qt's default locale, while the row's other words come from the localisation object.
    if (record.date) {
        auto* made = caption(QString::fromStdString(localDateText(double(record.date->millisecondsSince1970()), "yMMMdjmm",
                                                                  QLocale().bcp47Name().toStdString())),
                             this, true);
        made->setObjectName(QStringLiteral("rowDate"));
        details->addWidget(made);
        detailTexts << made->text();
    }
    // A zero or negative duration is left out. Clock and text sit in a widget of their own so that
    // one tooltip covers both and they stand closer together than the other details.
    if (record.duration > 0) {
        auto* length = new QWidget(this);
        auto* row = new QHBoxLayout(length);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(3);
        row->addWidget(symbol("clock", palette().color(QPalette::PlaceholderText), 11, length));
        auto* text = caption(QString::fromStdString(TranscriptionModel::formatDuration(record.duration)), length, true);
        text->setObjectName(QStringLiteral("rowDuration"));
        row->addWidget(text);
        length->setToolTip(said(l10n, "FEATURES.TRANSCRIPTIE.DURATION"));
        details->addWidget(length);
        detailTexts << QString::fromUtf8("\u23F1 ") + text->text();
    }
    // Only the presence of minutes is shown. The symbol has no text, so its tooltip doubles as the
    // words for the read-out.
    if (!record.minutes.empty()) {
        auto* minutes = symbol("list.bullet.rectangle", QColor(0x26, 0xa2, 0x69), 12, this);
        minutes->setObjectName(QStringLiteral("rowMinutes"));
        minutes->setToolTip(said(l10n, "FEATURES.TRANSCRIPTIE.HAS_MINUTES"));
        minutes->setAccessibleName(minutes->toolTip());
        details->addWidget(minutes);
        detailTexts << minutes->accessibleName();
    }
    if (working) {
        // The smallest spinner the kit has, the one that turns beside a chat's running run.
        auto* spinner = new RunStatusBadge(QStringLiteral("running"), this);
        spinner->setObjectName(QStringLiteral("rowSpinner"));
        spinner->setAccessibleName(said(l10n, "DESKTOP_LOCAL_RECORDING.PROCESSING"));
        details->addWidget(spinner, 0, Qt::AlignVCenter);
        detailTexts << spinner->accessibleName();
    }
    details->addStretch(1);
    column->addLayout(details);
    const QString between = QStringLiteral(" \u00B7 ");
    // A title with a date and a duration gives the title, a line break, then the two details
    // joined by a middle dot. Without details the line break is dropped too, so the item's text
    // has no empty second line.
    readOut_ = titleTexts.join(between) + (detailTexts.isEmpty() ? QString() : u'\n' + detailTexts.join(between));
}

// Given a progress value, the row ends in a bar; without one it ends in the two buttons, never
// both.
LocalRecordingRow::LocalRecordingRow(const LocalRecording& recording, const std::optional<TranscriptionModel::Progress>& progress,
                                             bool busy, L10n& l10n, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("localRecordingRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 3, 6, 3);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    const bool failed = recording.lastError.has_value();
    // A failure outranks the origin: an imported file whose last attempt failed gets the red
    // warning symbol, not the document one.
    auto* icon = symbol(failed ? "exclamationmark.circle" : recording.importedName ? "doc.badge.arrow.up" : "waveform",
                        failed ? red : palette().color(QPalette::PlaceholderText), 16, this);
    icon->setObjectName(QStringLiteral("rowSymbol"));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLabel(QString::fromStdString(recording.importedName.value_or(recording.title)), this);
    name->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(name);
    texts->addWidget(caption(QString::fromStdString(TranscriptionModel::localDetails(recording, l10n)), this, true));
    auto* state = caption(said(l10n, TranscriptionModel::localStatusKey(recording)), this);
    state->setObjectName(QStringLiteral("rowState"));
    if (failed) {
        QPalette colours = state->palette();
        // The caption paints with the PlaceholderText role, so changing WindowText alone would
        // leave the line grey.
        colours.setColor(QPalette::PlaceholderText, red);
        colours.setColor(QPalette::WindowText, red);
        state->setPalette(colours);
    }
    texts->addWidget(state);
    top->addLayout(texts, 1);
    column->addLayout(top);
    if (progress) {
        // How far it is: the phase's words over a bar; with the platform, a bar without an end.
        auto* text = caption(QString::fromStdString(TranscriptionModel::progressText(*progress, l10n)), this);
        text->setObjectName(QStringLiteral("rowProgress"));
        text->setFont(secondCaptionFont(font()));
        column->addWidget(text);
        auto* bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("rowProgressBar"));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        if (progress->phase == TranscriptionUpload::Phase::processing) {
            bar->setRange(0, 0);
        } else {
            bar->setRange(0, 100);
            // A missing, infinite or NaN value counts as 0, and the finiteness test has to come
            // before the clamp because clamping lets NaN through to the rounding. So 0.456 shows
            // as 46 and 1.3 as 100.
            const double share = progress->value && std::isfinite(*progress->value) ? std::clamp(*progress->value, 0.0, 1.0) : 0.0;
            bar->setValue(int(std::lround(share * 100)));
        }
        column->addWidget(bar);
        // Leaving here means the buttons are neither created nor connected while progress is
        // shown.
        return;
    }
    auto* actions = new QHBoxLayout;
    process_ = new QToolButton(this);
    process_->setObjectName(QStringLiteral("processRecordingButton"));
    process_->setText(said(l10n, TranscriptionModel::localActionKey(recording)));
    // Busy is fixed at construction; the button is enabled again only because the column rebuilds
    // its rows when the busy set changes.
    process_->setEnabled(!busy);
    actions->addWidget(process_);
    actions->addStretch(1);
    delete_ = new QToolButton(this);
    delete_->setObjectName(QStringLiteral("deleteRecordingButton"));
    delete_->setAutoRaise(true);
    delete_->setIcon(symbolIcon("trash"));
    delete_->setToolTip(said(l10n, "DESKTOP_LOCAL_RECORDING.DELETE"));
    delete_->setAccessibleName(delete_->toolTip());
    delete_->setEnabled(!busy);
    actions->addWidget(delete_);
    column->addLayout(actions);
    // The row only reports the click. The column ties each signal to the recording's identifier,
    // and checks there again whether work is already under way before sending.
    connect(process_, &QToolButton::clicked, this, &LocalRecordingRow::processRequested);
    connect(delete_, &QToolButton::clicked, this, &LocalRecordingRow::deleteRequested);
}

} // namespace Korvane
