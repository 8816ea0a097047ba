// The sheet that adds an item somebody shared, by its six-character code.

#pragma once

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace Korvane {
class AssistantsModel;
class L10n;
}

namespace Korvane {

// Adds an item somebody shared by its six-character code; the field keeps only letters and
// digits, lower-cased, as they are typed. A refused code leaves the sheet open.
class AssistantCodeSheet : public QDialog {
    Q_OBJECT

public:
    AssistantCodeSheet(AssistantsModel& model, L10n& l10n, QWidget* parent = nullptr);
    QLineEdit* codeField() const { return code_; }
    QPushButton* addButton() const { return add_; }

private:
    void refresh();
    QPointer<AssistantsModel> model_;
    QLineEdit* code_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* add_ = nullptr;
};

} // namespace Korvane
