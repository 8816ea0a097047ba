#pragma once

#include "Korvane/Widgets/Appearance.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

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
    QLabel* symbolLabel() const { return symbol_; }
    QLabel* textLabel() const { return text_; }

private:
    Appearance::Tone tone_;
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
};

// A read-only note of a console screen: "info.circle" and the text, both in the secondary style.
// `name` names its text label; the note is "<name>Line".
QWidget* consoleNote(const QString& text, const QString& name, QWidget* parent);

} // namespace Korvane::Admin
