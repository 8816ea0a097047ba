// How the read-aloud sheet shows the spoken text and its controls.

#include "Korvane/ReadAloud/ReadAloudSheet.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

// Builds the widgets and connects them to the player, but starts no speech; that waits for the
// first showEvent. The spoken text is computed once and used for both the view and the player, so
// the player's ranges fit the document.
ReadAloudSheet::ReadAloudSheet(const QString& markdown, std::shared_ptr<SpeechSynthesizer> synthesizer, const L10n& l10n,
                               QWidget* parent)
    : QDialog(parent), l10n_(l10n), player_(std::move(synthesizer)), text_(ReadAloudPlayer::spokenText(markdown))
{
    setObjectName(QStringLiteral("readAloudSheet"));
    setWindowTitle(qt(l10n_.text("MESSAGE.READ_ALOUD")));
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = new QLabel(qt(l10n_.text("MESSAGE.READ_ALOUD")), this);
    title->setObjectName(QStringLiteral("readAloudTitle"));
    auto headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    title->setFont(headline);
    column->addWidget(title);

    auto* note = new QLabel(qt(l10n_.text("MEDIA_INPUT.TTS.SYSTEM_VOICE_FALLBACK")), this);
    note->setObjectName(QStringLiteral("readAloudNote"));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);

    textView_ = new QTextBrowser(this);
    textView_->setObjectName(QStringLiteral("readAloudText"));
    // Set as plain text, so that document positions match the UTF-16 offsets of the player's
    // ranges.
    textView_->setPlainText(text_);
    textView_->setMinimumHeight(160);
    textView_->setMaximumHeight(360);
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(textView_);

    auto* row = new QHBoxLayout;
    pauseButton_ = new QToolButton(this);
    pauseButton_->setObjectName(QStringLiteral("readAloudPause"));
    pauseButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button only tells the player; its label and icon change when the player's changed signal
    // reaches showState.
    connect(pauseButton_, &QToolButton::clicked, &player_, &ReadAloudPlayer::togglePause);
    cancelButton_ = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    cancelButton_->setObjectName(QStringLiteral("readAloudCancel"));
    // Keeps Enter from pressing the button and cutting the reading short.
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(pauseButton_);
    row->addStretch(1);
    row->addWidget(cancelButton_);
    column->addLayout(row);

    connect(&player_, &ReadAloudPlayer::changed, this, &ReadAloudSheet::showState);
    // A reading that reaches its end closes the sheet by itself.
    player_.onFinish = [this] { accept(); };
    // Nothing is being read yet, so this first call shows the pause label on a disabled button.
    showState();
}

ReadAloudSheet::~ReadAloudSheet()
{
    // Covers a sheet destroyed without going through done. The callback is cleared first, so that
    // accept cannot run on a sheet being destroyed; the stop may still emit changed, which is why
    // it happens here, while the members showState uses are alive.
    player_.onFinish = {};
    player_.stop();
}

void ReadAloudSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the flag keeps a later show from starting the text
    // again.
    if (started_) return;
    started_ = true;
    player_.speak(text_, TranslationLanguage::shared()->value());
}

void ReadAloudSheet::done(int result)
{
    // Cancel, Escape, the end of the text or the window closing: no speech goes on.
    player_.onFinish = {};
    // Accept and reject both arrive here, so one stop serves each way out, and it comes before the
    // base class hides the dialog and emits its result signals.
    player_.stop();
    QDialog::done(result);
}

// Brings the controls and the highlight in line with the player after each change. marked_
// remembers which range carries the highlight, so only the old and the new word are touched.
void ReadAloudSheet::showState()
{
    const bool paused = player_.paused();
    pauseButton_->setText(qt(l10n_.text(paused ? "DESKTOP_PLAN_GOAL.RESUME" : "DESKTOP_PLAN_GOAL.PAUSE")));
    pauseButton_->setIcon(symbolIcon(paused ? "play.fill" : "pause.fill"));
    // The player still counts as speaking while paused, so the button stays enabled for resuming.
    pauseButton_->setEnabled(player_.speaking());

    // Only the marked word's format changes, so a selection the user made stays.
    const auto range = player_.spokenRange();
    // A change of the pause state alone ends here and leaves the document untouched.
    if (range == marked_) return;
    auto* document = textView_->document();
    const auto length = static_cast<int>(text_.size());
    if (marked_ && marked_->location + marked_->length <= length) {
        QTextCursor cursor(document);
        cursor.setPosition(marked_->location);
        cursor.setPosition(marked_->location + marked_->length, QTextCursor::KeepAnchor);
        // Replaces the format rather than merging into it, so bold and colour both go.
        cursor.setCharFormat(QTextCharFormat());
    }
    marked_.reset();
    if (range && range->location + range->length <= length) {
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        // Read from the palette for each word, so a changed accent colour shows from the next word
        // on.
        format.setForeground(palette().color(QPalette::Highlight));
        // A separate cursor edits the document without moving the view's own cursor or selection.
        QTextCursor cursor(document);
        cursor.setPosition(range->location);
        cursor.setPosition(range->location + range->length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
        // The view follows the word, unless the user is selecting text.
        if (!textView_->textCursor().hasSelection()) {
            // Placed at the end of the word with nothing selected. It has to become the view's
            // cursor, because ensureCursorVisible scrolls to that one.
            QTextCursor follow(document);
            follow.setPosition(range->location + range->length);
            textView_->setTextCursor(follow);
            textView_->ensureCursorVisible();
        }
        // Recorded only once the format is applied; a range beyond the text leaves it empty, so
        // there is nothing to undo next time.
        marked_ = range;
    }
}

} // namespace Korvane
