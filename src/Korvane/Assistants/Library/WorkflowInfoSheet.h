// The sheet with a workflow's name and summary, its number of steps and a link to its web editor.

#pragma once

#include "Korvane/Records/AssistantItem.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Korvane {
class AssistantsModel;
class L10n;
}

namespace Korvane {

// A workflow's name and summary, its number of steps and a link to its editor in the web
// application; Save stores the two texts and closes once the library has reloaded.
class WorkflowInfoSheet : public QDialog {
    Q_OBJECT

public:
    WorkflowInfoSheet(AssistantsModel& model, AssistantItem item, std::string webOrigin, L10n& l10n, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* summaryField() const { return summary_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* stepsLabel() const { return steps_; }
    QLabel* errorLabel() const { return error_; }
    // None when no address can be formed; the link is then left out.
    const std::optional<std::string>& editorAddress() const { return address_; }

private:
    void refresh();
    QPointer<AssistantsModel> model_;
    AssistantItem item_;
    L10n& l10n_;
    std::optional<std::string> address_;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QLabel* steps_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
    bool saving_ = false;
};

} // namespace Korvane
