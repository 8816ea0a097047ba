// The sheet that reads one answer aloud.

#pragma once

#include "Korvane/ReadAloud/ReadAloudPlayer.h"

#include <QDialog>

#include <optional>

class QLabel;
class QTextBrowser;
class QToolButton;
class QPushButton;

namespace Korvane {

class L10n;

// The sheet that reads one answer aloud: title, a note on the voice, the spoken text with the word
// being heard in the accent colour and bold (selectable while it is read), pause/resume and cancel.
// Reading to the end closes it; Escape and cancel stop at once; closing it in any way stops the speech.
class ReadAloudSheet : public QDialog {
    Q_OBJECT

public:
    // `markdown` is the answer as stored; the caller substitutes the "no answer" text for an empty one.
    ReadAloudSheet(const QString& markdown, std::shared_ptr<SpeechSynthesizer> synthesizer, const L10n& l10n,
                   QWidget* parent = nullptr);
    ~ReadAloudSheet() override;

    ReadAloudPlayer& player() { return player_; }
    const QString& spokenText() const { return text_; }
    QTextBrowser* textView() const { return textView_; }
    QToolButton* pauseButton() const { return pauseButton_; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void showState();

    const L10n& l10n_;
    ReadAloudPlayer player_;
    QString text_;
    QTextBrowser* textView_ = nullptr;
    QToolButton* pauseButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::optional<SpokenRange> marked_;
    bool started_ = false;
};

} // namespace Korvane
