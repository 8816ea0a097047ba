// How a text field grows and shrinks with its text between its fewest and most lines.

#include "Korvane/Widgets/GrowingTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace Korvane {

void growWithText(QTextEdit* field, int fewest, int most)
{
    const auto fit = [field, fewest, most] {
        const int line = field->fontMetrics().lineSpacing();
        if (line <= 0) return;
        const auto margin = field->document()->documentMargin();
        const int frame = 2 * field->frameWidth() + 2 * static_cast<int>(margin);
        const auto textHeight = field->document()->size().height() - 2 * margin;
        const int lines = std::clamp(static_cast<int>(std::ceil(textHeight / line - 0.1)), fewest, std::max(fewest, most));
        field->setFixedHeight(lines * line + frame);
    };
    QObject::connect(field, &QTextEdit::textChanged, field, fit);
    QObject::connect(field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, field, fit);
    fit();
}

void growWithText(QPlainTextEdit* field, int fewest, int most)
{
    const auto fit = [field, fewest, most] {
        const int line = field->fontMetrics().lineSpacing();
        if (line <= 0) return;
        const auto margin = field->document()->documentMargin();
        // A few pixels beyond the margins, so that a full field shows no scroll bar.
        const int frame = 2 * field->frameWidth() + 2 * static_cast<int>(std::ceil(margin)) + 4;
        // Before the first layout the wrapped count is not known yet; the paragraphs are a floor.
        const auto counted = std::max(static_cast<int>(field->document()->size().height()), field->document()->blockCount());
        field->setFixedHeight(std::clamp(counted, fewest, std::max(fewest, most)) * line + frame);
    };
    QObject::connect(field->document(), &QTextDocument::contentsChanged, field, fit);
    QObject::connect(field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, field, fit);
    fit();
}

QPlainTextEdit* growingPlainTextField(QWidget* parent, int fewest, int most)
{
    auto* field = new QPlainTextEdit(parent);
    field->setTabChangesFocus(true);
    growWithText(field, fewest, most);
    return field;
}

} // namespace Korvane
