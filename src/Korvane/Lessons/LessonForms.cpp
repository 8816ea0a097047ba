// How the lesson sheets' dividers, growing fields, quiet setters, secondary labels, fonts and symbols are made.

#include "Korvane/Lessons/LessonForms.h"

#include "Korvane/Widgets/CaptionLabel.h"

#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextDocument>

#include <algorithm>

namespace Korvane {

namespace LessonForms {

QFrame* line(QFrame::Shape shape, QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(shape);
    divider->setFrameShadow(QFrame::Plain);
    return divider;
}

// A text field that grows from `minLines` to `maxLines` with its text and scrolls beyond.
QPlainTextEdit* growingField(int minLines, int maxLines, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setTabChangesFocus(true);
    const auto lineHeight = QFontMetrics(field->font()).lineSpacing();
    // The frame, the document's margins and a little room, so a full field shows no scroll bar.
    const auto frame = 2 * field->frameWidth() + 12;
    // Empty, it shows its fewest lines; the text then grows it.
    field->setFixedHeight(minLines * lineHeight + frame);
    QObject::connect(field->document(), &QTextDocument::contentsChanged, field, [field, minLines, maxLines, lineHeight, frame] {
        // Before the first layout the size is not known yet; the paragraphs are a floor.
        const auto shown = std::max(static_cast<int>(field->document()->size().height()), field->document()->blockCount());
        const auto lines = std::clamp(shown, minLines, maxLines);
        field->setFixedHeight(lines * lineHeight + frame);
    });
    return field;
}

void setPlain(QPlainTextEdit* field, const std::string& text)
{
    if (field->toPlainText().toStdString() == text) return;
    const QSignalBlocker block(field);
    field->setPlainText(QString::fromStdString(text));
}

void setLine(QLineEdit* field, const std::string& text)
{
    if (field->text().toStdString() == text) return;
    const QSignalBlocker block(field);
    field->setText(QString::fromStdString(text));
}

void secondary(QLabel* label)
{
    label->setWordWrap(true);
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

QFont headlineFont(QFont font)
{
    return Korvane::headlineFont(std::move(font));
}

QFont calloutFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 12.0 / 13.0);
    return font;
}

QFont captionFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 10.0 / 13.0);
    return font;
}

QLabel* symbolBeside(QLabel* companion, const char* symbol, QWidget* parent)
{
    auto* mark = new QLabel(parent);
    mark->setProperty("symbol", symbol);
    const auto size = QFontMetrics(companion->font()).height();
    mark->setFixedSize(size, size);
    const auto draw = [mark, companion, symbol, size] {
        mark->setPixmap(symbolPixmap(symbol, size, companion->palette().color(QPalette::WindowText), mark->devicePixelRatioF()));
    };
    draw();
    Appearance::followPalette(companion, draw);
    return mark;
}

} // namespace LessonForms

} // namespace Korvane
