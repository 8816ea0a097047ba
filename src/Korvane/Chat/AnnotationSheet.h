#pragma once

#include "Korvane/Chat/AnnotationSheetModel.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Korvane {

class L10n;

// The sheet in which the user marks a passage of one message and comments on it. The text is the
// message as it was when annotating began; confirming hands on the annotation and closes.
class AnnotationSheet : public QDialog {
    Q_OBJECT

public:
    // Renders an answer's Markdown to the plain text the sheet shows and measures ranges in.
    using Renderer = std::function<QString(const std::string& markdown)>;

    AnnotationSheet(AnnotationTarget target, L10n& l10n, const Renderer& render = {}, QWidget* parent = nullptr);

    const AnnotationSheetModel& model() const { return model_; }
    QPlainTextEdit* textView() const { return text_; }
    QPlainTextEdit* commentField() const { return comment_; }
    QPushButton* confirmButton() const { return confirm_; }
    void submit();

Q_SIGNALS:
    void added(const ChatTextAnnotation& annotation);

private:
    void selectionChanged();
    void refresh();

    AnnotationSheetModel model_;
    QPlainTextEdit* text_;
    QLabel* previewTitle_;
    QLabel* preview_;
    QPlainTextEdit* comment_;
    QPushButton* confirm_;
};

} // namespace Korvane
