// The sheet in which the user marks a passage of one message and comments on it.

#pragma once

#include "Korvane/Chat/AnnotationSheetModel.h"
#include "Korvane/Chat/SelectableText.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Korvane {

class L10n;
struct AttributedMarkdown;

// The sheet in which the user marks a passage of one message and comments on it. The text is the
// message as it was when annotating began: a prompt as written, an answer rendered from its
// Markdown with its headings, emphasis, code and links, ranges measured in the rendered characters.
// Confirming hands on the annotation and closes.
class AnnotationSheet : public QDialog {
    Q_OBJECT

public:
    AnnotationSheet(AnnotationTarget target, L10n& l10n, QWidget* parent = nullptr);

    const AnnotationSheetModel& model() const { return model_; }
    SelectableText* textView() const { return text_; }
    QPlainTextEdit* commentField() const { return comment_; }
    QPushButton* confirmButton() const { return confirm_; }
    void submit();

Q_SIGNALS:
    void added(const ChatTextAnnotation& annotation);

private:
    AnnotationSheet(AnnotationTarget target, const AttributedMarkdown& shown, L10n& l10n, QWidget* parent);
    void selectionChanged(qsizetype location, qsizetype length);
    void refresh();

    AnnotationSheetModel model_;
    SelectableText* text_;
    QLabel* previewTitle_;
    QLabel* preview_;
    // The quote beside its accent bar.
    QWidget* quote_;
    QPlainTextEdit* comment_;
    QPushButton* confirm_;
};

} // namespace Korvane
