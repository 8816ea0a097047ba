// The welcome sheet of a first start: what the application is and the folder the agent may work in.

#pragma once

#include "Korvane/Workspace/WorkspaceFolders.h"

#include "DesktopCore/UserDefaults.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace Korvane {

class L10n;
class RuntimeHost;
class WorkspaceModel;

// The welcome sheet of a first start: what the application is, and the folder the agent may work
// in. Only its Close button ends it, which records that the welcome was seen.
class OnboardingSheet : public QDialog {
    Q_OBJECT

public:
    OnboardingSheet(WorkspaceModel& workspace, RuntimeHost* runtime, std::shared_ptr<DesktopCore::UserDefaults> defaults,
                    L10n& l10n, WorkspaceFolders::Chooser choose, QWidget* parent = nullptr);

    QPushButton* closeButton() const { return close_; }
    QPushButton* addFolderButton() const { return addFolder_; }
    QLabel* errorText() const { return error_; }
    QLabel* folderText() const { return folder_; }
    QLabel* titleSymbol() const { return titleSymbol_; }

protected:
    void reject() override;

private:
    void addFolder();
    void finish();
    void showFolder();

    WorkspaceModel& workspace_;
    RuntimeHost* runtime_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    L10n& l10n_;
    WorkspaceFolders::Chooser choose_;
    QToolButton* disclosure_ = nullptr;
    QWidget* section_ = nullptr;
    QPushButton* addFolder_ = nullptr;
    QLabel* folder_ = nullptr;
    QWidget* folderRow_ = nullptr;
    QLabel* titleSymbol_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace Korvane
