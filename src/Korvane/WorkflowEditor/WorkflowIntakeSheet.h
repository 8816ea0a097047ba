// The designer sheet of a start step's intake form, as questions or as JSON.

#pragma once

#include "Korvane/WorkflowGraph/WorkflowIntakeDesign.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The designer of a start step's intake form: the first page's questions as a form, or the whole
// form as JSON. Save hands the form back once; in the JSON view it first needs text that is an object.
class WorkflowIntakeSheet final : public QDialog {
    Q_OBJECT

public:
    WorkflowIntakeSheet(const std::optional<DesktopCore::AnyValue::Map>& form, std::function<void(DesktopCore::AnyValue::Map)> save,
                        L10n& l10n, QWidget* parent = nullptr);

    // Registers the designer with the workflow editor's step sheet, in the texts of `l10n` (the
    // window's, which outlives every sheet it opens).
    static void registerDesigner(L10n& l10n);

    WorkflowIntakeDesign& design() { return design_; }
    bool showsJSON() const { return showsJSON_; }
    // False when the JSON text could not be applied.
    bool setShowsJSON(bool json);
    void saveForm();
    QPlainTextEdit* jsonEditor() const { return json_; }
    QPushButton* saveButton() const { return save_; }
    // The message of the last JSON text that could not be applied; none once one is applied or the
    // JSON view is opened afresh.
    const std::optional<std::string>& jsonError() const { return jsonError_; }
    // A question type's label; a type the designer does not offer is shown as it is.
    QString questionTypeLabel(std::string_view type) const;

private:
    void rebuildQuestions();
    QWidget* questionSection(std::size_t index, std::size_t count);
    QString text(std::string_view key) const;
    void setJSONError(std::optional<std::string> message);

    WorkflowIntakeDesign design_;
    std::function<void(DesktopCore::AnyValue::Map)> saveForm_;
    L10n& l10n_;
    bool showsJSON_ = false;
    QStackedWidget* views_ = nullptr;
    QVBoxLayout* questions_ = nullptr;
    QPlainTextEdit* json_ = nullptr;
    std::optional<std::string> jsonError_;
    QLabel* jsonErrorLabel_ = nullptr;
    QPushButton* save_ = nullptr;
    QButtonGroup* switch_ = nullptr;
};

} // namespace Korvane
