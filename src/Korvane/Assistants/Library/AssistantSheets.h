#pragma once

#include "Korvane/Assistants/Library/AssistantItem.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace Korvane {

class AssistantsModel;
class L10n;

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
    QPushButton* add_ = nullptr;
};

// The user's own copy of an item, public or personal.
class AssistantCopySheet : public QDialog {
    Q_OBJECT

public:
    AssistantCopySheet(AssistantsModel& model, AssistantItem item, L10n& l10n, QWidget* parent = nullptr);
    QRadioButton* personalOption() const { return personal_; }
    QPushButton* copyButton() const { return copy_; }
    QLabel* hint() const { return hint_; }

private:
    void refresh();
    QPointer<AssistantsModel> model_;
    AssistantItem item_;
    L10n& l10n_;
    QRadioButton* public_ = nullptr;
    QRadioButton* personal_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* copy_ = nullptr;
};

} // namespace Korvane
