// The dialog that asks for a chat's new title.

#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Korvane {

class L10n;

// The question for a chat's new title: its heading, the title to edit (selected whole) and save or
// cancel, wide enough for a title and its heading in any interface language.
class RenameChatDialog : public QDialog {
    Q_OBJECT

public:
    RenameChatDialog(const QString& title, L10n& l10n, QWidget* parent = nullptr);

    QString title() const;
    QLabel* heading() const { return heading_; }
    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }

    // Asks modally; the trimmed new title, or none when cancelled or left blank.
    static std::optional<QString> ask(const QString& title, L10n& l10n, QWidget* parent);

private:
    QLabel* heading_;
    QLineEdit* field_;
    QPushButton* save_;
};

} // namespace Korvane
