// A labelled input of the console's forms: the caption above, the input and any trailing content beside it.

#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace Korvane::Admin {

// A labelled input of the console's forms: the label above in the caption size and secondary colour,
// then the input (without a placeholder) and any trailing content beside it. `input` is the caller's
// line or text edit, which the field takes over.
class AdminField : public QWidget {
    Q_OBJECT

public:
    AdminField(const QString& label, QWidget* input, QWidget* parent = nullptr, QWidget* trailing = nullptr);

    QLabel* labelText() const { return label_; }
    QWidget* input() const { return input_; }

private:
    QLabel* label_ = nullptr;
    QWidget* input_ = nullptr;
};

} // namespace Korvane::Admin
