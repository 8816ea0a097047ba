// The console's message line: a named symbol in the message's tone before its plain text.
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"

#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace Korvane::Admin {

// Only the success tone gets the check; any other tone falls to the warning triangle. The pixmap
// is painted once, from the label's palette and pixel ratio at the time of the call, so after a
// change of palette or screen the symbol keeps its old look until this is called again.
void showMessageSymbol(QLabel* symbol, Appearance::Tone tone)
{
    const char* name = tone == Appearance::Tone::success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill";
    symbol->setPixmap(symbolPixmap(name, 14, Appearance::tone(tone, symbol->palette()), symbol->devicePixelRatioF()));
    symbol->setAccessibleName(QString::fromLatin1(name));
}

// Both the line and its text label are hidden explicitly, so showing the parent does not bring up
// an empty line; setMessage() shows the two together.
ConsoleMessageLine::ConsoleMessageLine(Appearance::Tone tone, const QString& name, QWidget* parent)
    : QWidget(parent), tone_(tone)
{
    setObjectName(name + QStringLiteral("Line"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(name + QStringLiteral("Symbol"));
    row->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = new QLabel(this);
    text_->setObjectName(name);
    text_->setWordWrap(true);
    // Message text can come from elsewhere, so anything in it that looks like markup is shown as
    // written.
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(text_, 1);
    // The tone is applied here because setMessage() with a tone recolours the text only when the
    // tone differs from tone_.
    Appearance::showInTone(text_, tone_);
    text_->setVisible(false);
    setVisible(false);
}

// No message and an empty string end the same way here: both become an empty QString, which hides
// the line.
void ConsoleMessageLine::setMessage(const std::optional<std::string>& message)
{
    setMessage(message ? QString::fromStdString(*message) : QString());
}

// tone_ has to change before the text is set, since the inner setMessage() draws the symbol
// through showSymbol(), which reads tone_.
void ConsoleMessageLine::setMessage(Appearance::Tone tone, const QString& message)
{
    if (tone != tone_) {
        tone_ = tone;
        Appearance::showInTone(text_, tone_);
    }
    setMessage(message);
}

// With no message standing there is nothing to redraw; the next non-empty setMessage() draws the
// symbol under the new name.
void ConsoleMessageLine::setSymbolName(const QString& name)
{
    symbolName_ = name;
    if (!text_->text().isEmpty()) showSymbol();
}

// symbolName_ has three states: unset draws the tone's own symbol, empty hides the symbol and
// leaves the text alone, and any other value is drawn in the tone's colour. Once a name has been
// set, the line does not go back to the tone's symbol.
void ConsoleMessageLine::showSymbol()
{
    if (!symbolName_) {
        showMessageSymbol(symbol_, tone_);
        return;
    }
    symbol_->setVisible(!symbolName_->isEmpty());
    if (symbolName_->isEmpty()) return;
    // The Latin-1 bytes are a temporary that lives until the end of this statement, so the pointer
    // must not be kept beyond the call.
    symbol_->setPixmap(symbolPixmap(symbolName_->toLatin1().constData(), 14, Appearance::tone(tone_, symbol_->palette()),
                                    symbol_->devicePixelRatioF()));
    symbol_->setAccessibleName(*symbolName_);
}

void ConsoleMessageLine::setMessage(const QString& message)
{
    // Drawn when shown, so the symbol takes the tone of the palette in use then.
    if (!message.isEmpty()) showSymbol();
    text_->setText(message);
    // The text label hides with the line, so whoever holds the label alone sees whether a message stands.
    text_->setVisible(!message.isEmpty());
    setVisible(!message.isEmpty());
}

ConsoleMessageBar::ConsoleMessageBar(const QString& name, const QString& closeText, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(name + QStringLiteral("Symbol"));
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    text_ = new QLabel(this);
    text_->setObjectName(name + QStringLiteral("Text"));
    text_->setFont(calloutFont(text_->font()));
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    close_ = new QToolButton(this);
    close_->setObjectName(name + QStringLiteral("Close"));
    close_->setIcon(symbolIcon("xmark", style()));
    close_->setAutoRaise(true);
    close_->setAccessibleName(closeText);
    close_->setToolTip(closeText);
    row->addWidget(close_, 0, Qt::AlignVCenter);
    setVisible(false);
}

// Unlike the message line, the bar goes by whether there is a message, not by its length: an empty
// string still shows the bar, and only nullopt hides it. Without a message the symbol and tone
// stay as they were, unseen, until the next one replaces them.
void ConsoleMessageBar::setMessage(Appearance::Tone tone, const std::optional<std::string>& message)
{
    if (message) {
        showMessageSymbol(symbol_, tone);
        Appearance::showInTone(text_, tone);
    }
    text_->setText(message ? QString::fromStdString(*message) : QString());
    setVisible(message.has_value());
}

QWidget* consoleNote(const QString& text, const QString& name, QWidget* parent)
{
    auto* note = new QWidget(parent);
    note->setObjectName(name + QStringLiteral("Line"));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* symbol = new QLabel(note);
    symbol->setObjectName(name + QStringLiteral("Symbol"));
    // Takes a palette role instead of a tone, so the symbol matches the label's placeholder colour
    // below.
    showSymbol(symbol, "info.circle", 14, QPalette::PlaceholderText);
    symbol->setAccessibleName(QStringLiteral("info.circle"));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* label = new QLabel(text, note);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(label, 1);
    return note;
}

} // namespace Korvane::Admin
