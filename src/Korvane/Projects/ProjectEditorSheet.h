// The sheet in which a local project is created or changed.

#pragma once

#include "Korvane/Projects/DesktopProjectRules.h"

#include "DesktopAgent/Store/StoreRecords.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class L10n;
class RuntimeHost;
class WorkspaceModel;

// What the editor is opened for: a new project, or an existing one to change.
struct ProjectEditorRequest {
    std::optional<DesktopAgent::DesktopProject> project;

    static ProjectEditorRequest create() { return {}; }
    static ProjectEditorRequest edit(DesktopAgent::DesktopProject project) { return {std::move(project)}; }
};

// The sheet in which a local project is created or changed: its name, its approved folders with
// the primary one, and its instructions. Folders chosen here are approved at once, as they are
// added, not when the project is saved; the store's refusals are shown as it words them.
class ProjectEditorSheet : public QDialog {
    Q_OBJECT

public:
    struct Services {
        WorkspaceModel* workspace = nullptr;
        RuntimeHost* runtime = nullptr;
        // The folders the user picks in one panel (several allowed); empty when cancelled.
        std::function<std::vector<std::string>(const QString& confirm)> chooseFolders;
        std::function<void(const std::vector<std::string>&)> reveal;
    };

    ProjectEditorSheet(ProjectEditorRequest request, Services services, L10n& l10n, QWidget* parent = nullptr);

    const ProjectEditorDraft& draft() const { return draft_; }
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* instructionsField() const { return instructions_; }
    QLabel* counter() const { return counter_; }
    QLabel* errorLine() const { return error_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* addButton() const { return add_; }
    QToolButton* approvedMenu() const { return approved_; }

    // The add button: lists every folder chosen that could be approved and fits.
    void chooseFolders();
    // Adds one path already approved (or approves it first when it is not).
    void addApproved(const std::string& path);
    void removeFolder(const std::string& path);
    void makePrimary(const std::string& path);
    // The message that stops a save when one listed folder lies in another (or two spell one), else none.
    std::optional<std::string> nestedFolderError() const;
    void save();

Q_SIGNALS:
    void saved(const DesktopAgent::DesktopProject& project);

private:
    // The one fill from the project edited (none for a new one), and the name field's focus.
    void loadIfNeeded();
    void addPath(const std::string& path);
    void setError(std::optional<std::string> message);
    void refreshFolders();
    void refreshState();

    ProjectEditorRequest request_;
    Services services_;
    L10n& l10n_;
    ProjectEditorDraft draft_;
    bool loaded_ = false;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* instructions_ = nullptr;
    QLabel* counter_ = nullptr;
    QWidget* errorLine_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* noFolders_ = nullptr;
    QVBoxLayout* folderRows_ = nullptr;
    QPushButton* add_ = nullptr;
    QToolButton* approved_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Korvane
