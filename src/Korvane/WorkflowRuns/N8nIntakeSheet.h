// The sheet in which a person fills in an automation-service workflow's intake form and starts the run.

#pragma once

#include "Korvane/WorkflowRuns/N8nIntakeModel.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class L10n;
class AdminFileImportButton;
class NativeTemplateFields;

// The sheet in which a person fills in an automation-service workflow's intake form, picks the
// files it asks for and starts the run. It describes the form when shown and closes after a start;
// `started` gets the new chat even when the sheet was cancelled while the start ran. Main thread.
class N8nIntakeSheet final : public QDialog {
    Q_OBJECT

public:
    N8nIntakeSheet(std::unique_ptr<N8nIntakeModel> model, L10n& l10n, std::function<void(std::string chatId)> started,
                   QWidget* parent = nullptr);

    N8nIntakeModel& model() { return *model_; }
    NativeTemplateFields* fields() const { return fields_; }
    QPushButton* startButton() const { return start_; }
    // Stands in Start's label while the run is being started.
    QProgressBar* startBusy() const { return startBusy_; }
    void startRun();

private:
    void rebuild();
    QWidget* uploadRow(const NativeUpload& upload, QWidget* parent);

    N8nIntakeModel* model_;
    L10n& l10n_;
    std::function<void(std::string)> started_;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QWidget* form_ = nullptr;
    NativeTemplateFields* fields_ = nullptr;
    AdminFileImportButton* import_ = nullptr;
    QWidget* files_ = nullptr;
    QVBoxLayout* filesLayout_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* start_ = nullptr;
    QProgressBar* startBusy_ = nullptr;
    std::vector<NativeTemplateField> shownFields_;
    bool showsFileService_ = false;
};

} // namespace Korvane
