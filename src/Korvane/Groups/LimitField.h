// The group forms' optional limit of 1 to 100, typed as text beside its title and hint.

#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace Korvane {

// An optional limit of 1 to 100 typed as text: every edit stores GroupsPolicy::parseLimit of the text, empty
// for none. The shown text follows the stored value only when it changes from outside.
class LimitField : public QWidget {
    Q_OBJECT

public:
    LimitField(const QString& title, const std::optional<QString>& hint, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    std::optional<int> value() const { return value_; }
    void setValue(std::optional<int> value);

Q_SIGNALS:
    void valueEdited(std::optional<int> value);

private:
    QLineEdit* edit_ = nullptr;
    std::optional<int> value_;
    bool editing_ = false;
};

} // namespace Korvane
