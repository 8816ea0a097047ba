// The small pieces the lesson builder and the worksheet sheet build their forms from.

#pragma once

#include <QFont>
#include <QFrame>

#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace Korvane {

// The small pieces the lesson sheets build their forms from.
namespace LessonForms {
QFrame* line(QFrame::Shape shape, QWidget* parent);
// A text field that grows from `minLines` to `maxLines` with its text and scrolls beyond.
QPlainTextEdit* growingField(int minLines, int maxLines, QWidget* parent);
// Set without telling the field's listeners, and only when it differs.
void setPlain(QPlainTextEdit* field, const std::string& text);
void setLine(QLineEdit* field, const std::string& text);
// A wrapping label in the secondary colour.
void secondary(QLabel* label);
// The body font at the headline, callout and caption sizes.
QFont headlineFont(QFont font);
QFont calloutFont(QFont font);
QFont captionFont(QFont font);
// A label that shows `symbol` at the size of its companion's text, in the companion's colour.
QLabel* symbolBeside(QLabel* companion, const char* symbol, QWidget* parent);
} // namespace LessonForms

} // namespace Korvane
