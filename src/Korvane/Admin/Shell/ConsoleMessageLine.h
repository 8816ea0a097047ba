// The console's one way of drawing a message: the message line, the message bar and the read-only note.

#pragma once

#include "Korvane/Widgets/Appearance.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace Korvane::Admin {

// The console's one way of drawing a message: the tone's named symbol (a warning triangle for an
// error, a check for a success) drawn in the tone's colour before the text, which stays free of marks.
void showMessageSymbol(QLabel* symbol, Appearance::Tone tone);

// A message line of a console screen: the symbol and the text in the tone; absent while there is
// no message. `name` names its text label, as the plain label it stands for was named; the line is
// "<name>Line" and its symbol "<name>Symbol".
class ConsoleMessageLine : public QWidget {
    Q_OBJECT

public:
    ConsoleMessageLine(Appearance::Tone tone, const QString& name, QWidget* parent = nullptr);

    void setMessage(const std::optional<std::string>& message);
    void setMessage(const QString& message);
    // For a line that tells a failure or a success in turn: the tone goes with the message.
    void setMessage(Appearance::Tone tone, const QString& message);
    // A line drawn with a symbol of its own instead of the tone's; an empty name draws the text alone.
    void setSymbolName(const QString& name);
    QLabel* symbolLabel() const { return symbol_; }
    QLabel* textLabel() const { return text_; }

private:
    void showSymbol();

    Appearance::Tone tone_;
    std::optional<QString> symbolName_;
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
};

// The console's message bar above a screen's content: one message, the tone's symbol and the text in
// the callout size on the alternate base, and a button that closes it; absent while there is none.
// `name` names the bar, "<name>Symbol", "<name>Text" and "<name>Close"; what closing clears is the
// owner's (`closeButton`).
class ConsoleMessageBar : public QWidget {
    Q_OBJECT

public:
    ConsoleMessageBar(const QString& name, const QString& closeText, QWidget* parent = nullptr);

    void setMessage(Appearance::Tone tone, const std::optional<std::string>& message);
    QLabel* textLabel() const { return text_; }
    QLabel* symbolLabel() const { return symbol_; }
    QToolButton* closeButton() const { return close_; }

private:
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
    QToolButton* close_ = nullptr;
};

// A read-only note of a console screen: "info.circle" and the text, both in the secondary style.
// `name` names its text label; the note is "<name>Line".
QWidget* consoleNote(const QString& text, const QString& name, QWidget* parent);

} // namespace Korvane::Admin
