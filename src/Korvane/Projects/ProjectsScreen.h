// The window's page of local projects.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Projects/ProjectDetailView.h"
#include "Korvane/Projects/ProjectEditorSheet.h"
#include "Korvane/Projects/ProjectsList.h"

#include "DesktopAgent/Store/StoreRecords.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QStackedWidget;
class QToolButton;

namespace Korvane {

class L10n;
class RuntimeHost;
class WorkspaceModel;

// The window's page of local projects: the table page (ProjectsList), each project's page stacked
// over it, the editor sheet, the delete confirmation and the error alert.
class ProjectsScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        WorkspaceModel* workspace = nullptr;
        RuntimeHost* runtime = nullptr;
        FlamelinkStore::DatabaseProvider databases;
        // Several folders at once, for the editor; one folder from a start folder, for approval.
        std::function<std::vector<std::string>(const QString& confirm)> chooseFolders;
        std::function<std::optional<std::string>(const std::string& start)> chooseFolder;
        std::function<void(const std::vector<std::string>&)> reveal;
    };

    ProjectsScreen(Services services, L10n& l10n, QWidget* parent = nullptr);

    ProjectsList* list() const { return list_; }
    ProjectDetailView* detailView() const { return detail_; }
    ProjectEditorSheet* editor() const { return editor_; }
    QMessageBox* deleteConfirmation() const { return confirmation_; }
    QMessageBox* errorAlert() const { return alert_; }
    const std::optional<std::string>& selection() const { return selection_; }

    void open(const DesktopAgent::DesktopProject& project);
    void edit(const DesktopAgent::DesktopProject& project);
    void remove(const DesktopAgent::DesktopProject& project);
    void create();
    void startChat(const DesktopAgent::DesktopProject& project);
    // Back from a project's page to the table.
    void showList();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirmDelete(const DesktopAgent::DesktopProject& project);
    void openEditor(ProjectEditorRequest request);

    Services services_;
    L10n& l10n_;
    std::optional<std::string> selection_;
    QStackedWidget* pages_ = nullptr;
    ProjectsList* list_ = nullptr;
    QToolButton* back_ = nullptr;
    QPointer<ProjectDetailView> detail_;
    QPointer<ProjectEditorSheet> editor_;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> alert_;
};

} // namespace Korvane
