// A read-only text in which a passage is selected, reporting every change of the selection.

#pragma once

#include <QPlainTextEdit>

namespace Korvane {

struct AttributedMarkdown;

// A read-only, selectable text. The text is set once, at creation, in one text colour over its
// whole length; every change of the selection, a bare caret included, is reported as a range in
// UTF-16 code units of the text.
class SelectableText : public QPlainTextEdit {
    Q_OBJECT

public:
    SelectableText(const AttributedMarkdown& text, const QString& accessibleName, QWidget* parent = nullptr);

Q_SIGNALS:
    void selection(qsizetype location, qsizetype length);

private:
    void report();

    qsizetype location_ = -1;
    qsizetype length_ = 0;
};

} // namespace Korvane
