// The Markdown editor a transcript or its minutes are changed in, with its formatting toolbar.

#pragma once

#include "Korvane/Transcription/TranscriptWork.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace Korvane {

class L10n;

// Edits a transcript or its minutes as Markdown: bold, italic and three heading levels write their
// markers into the text; Cancel and Save are the host's to act on.
class MarkdownEditor : public QWidget {
    Q_OBJECT
public:
    MarkdownEditor(const QString& label, L10n& l10n, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // The toolbar and Save stay off while the host is busy; typing and Cancel do not.
    void setLocked(bool locked);
    void apply(MarkdownFormat format);
    QPlainTextEdit* editor() const { return edit_; }
    // The name of what is edited, for the text field's accessibility label.
    void setLabel(const QString& label);

Q_SIGNALS:
    void cancelled();
    void saved();

private:
    QPlainTextEdit* edit_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Korvane
