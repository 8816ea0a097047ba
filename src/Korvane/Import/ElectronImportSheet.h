// The sheet that asks about importing the former application's data and shows the import's progress.

#pragma once

#include "Korvane/Import/ElectronImportCoordinator.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QProgressBar;
class QWidget;

namespace Korvane {

// The question about the former application's data, its progress and its failure; shown while
// the coordinator's phase is not idle. Cannot be dismissed while the import works.
class ElectronImportSheet : public QDialog {
    Q_OBJECT

public:
    using Text = std::function<std::string(std::string_view key, const TranslationParameters& parameters)>;

    ElectronImportSheet(ElectronImportCoordinator& coordinator, ElectronImportCoordinator::Workspace workspace, Text text,
                        QWidget* parent = nullptr);

    QPushButton* transferButton() const { return transfer_; }
    QPushButton* notNowButton() const { return notNow_; }
    QPushButton* neverButton() const { return never_; }
    QPushButton* closeButton() const { return close_; }

    // Escape: "not now" while asking, closes after a failure, nothing while working.
    void reject() override;

private:
    void update();

    QPointer<ElectronImportCoordinator> coordinator_;
    ElectronImportCoordinator::Workspace workspace_;
    Text text_;
    QWidget* question_ = nullptr;
    QWidget* working_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* failureMessage_ = nullptr;
    QPushButton* never_ = nullptr;
    QPushButton* notNow_ = nullptr;
    QPushButton* transfer_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace Korvane
