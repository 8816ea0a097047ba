// The cloud projects list: the own and shared projects, the supervised ones, and a new project.

#pragma once

#include "Korvane/Projects/NativeProjectEditor.h"
#include "Korvane/Projects/ProjectChatActions.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class L10n;
class NativeFileService;
class NativeProjectDetailView;

// The page that lists the signed-in user's cloud projects: its header (intro, availability,
// progress, the load's failure or the model's error), the own and shared projects or the empty
// state, the supervised ones in a section of their own, and the new-project button. It keeps no
// data of its own but the editor sheet's context; choosing a row hands its project on. The file
// library and the chat hooks it is given go on, untouched, to the project pages it makes.
class NativeProjectsView : public QWidget {
    Q_OBJECT

public:
    // The file library the project pages offer, when there is one (made on first use).
    using FileProvider = std::function<NativeFileService*()>;
    NativeProjectsView(NativeProjectsModel& model, FileProvider files, ProjectChatActions chat, L10n& l10n,
                       QWidget* parent = nullptr);

    // A project's page over this list's model, file library and chat hooks.
    NativeProjectDetailView* projectPage(QWidget* parent) const;

    QListWidget* list() const { return list_; }
    QToolButton* newButton() const { return new_; }
    QProgressBar* progress() const { return progress_; }
    QPushButton* retryButton() const { return retry_; }
    QLabel* unavailableLabel() const { return unavailable_; }
    QLabel* errorLabel() const { return error_; }
    // The context the editor sheet is shown for, none while it is closed.
    const std::optional<ProjectEditorContext>& editor() const { return editor_; }
    NativeProjectEditor* editorSheet() const { return sheet_; }

    // Clears the model's error and opens the editor for a new project.
    void newProjectAction();

Q_SIGNALS:
    void projectChosen(const std::string& projectId);

private:
    void projectsHeader(QVBoxLayout& column);
    void projectRow(const Project& project);
    void refresh();

    NativeProjectsModel& model_;
    FileProvider files_;
    ProjectChatActions chat_;
    L10n& l10n_;
    QLabel* unavailable_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QListWidget* list_ = nullptr;
    QToolButton* new_ = nullptr;
    std::optional<ProjectEditorContext> editor_;
    QPointer<NativeProjectEditor> sheet_;
};

} // namespace Korvane
