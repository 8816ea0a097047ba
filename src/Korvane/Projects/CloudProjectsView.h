// The cloud projects pages: the own, shared and supervised projects, a project's page and a shared chat read.

#pragma once

#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Projects/NativeProjectDetailView.h"
#include "Korvane/Projects/NativeProjectEditor.h"
#include "Korvane/Projects/NativeProjectsView.h"
#include "Korvane/Projects/ProjectChatActions.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QListWidget;
class QMessageBox;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class L10n;

// Kennisbank → Projecten: the user's own and shared cloud projects and, in a section of their own,
// the supervised ones; a project's page with its chats, files, assistants, notes and the chats
// members shared; a shared chat read turn by turn.
class CloudProjectsView : public QWidget {
    Q_OBJECT

public:
    CloudProjectsView(NativeProjectsModel& model, ProjectChatActions chat, L10n& l10n, QWidget* parent = nullptr);

    // Makes the file service from which project files are picked, once, when the view is first shown.
    using FileServiceFactory = std::function<NativeFileService*(QObject* parent)>;
    void setFileServiceFactory(FileServiceFactory make) { makeFiles_ = std::move(make); }
    NativeFileService* fileService() const { return fileService_; }

    NativeProjectsModel& model() { return model_; }
    NativeProjectsView* projectsList() const { return listPage_; }
    QListWidget* list() const { return listPage_->list(); }
    QToolButton* newButton() const { return listPage_->newButton(); }
    // The editor of a new project, or of the shown one while its page edits it.
    NativeProjectEditor* editor() const { return listPage_->editorSheet() ? listPage_->editorSheet() : page_->editor(); }
    // The project shown, none on the list.
    const std::optional<std::string>& shownProject() const { return shown_; }
    NativeProjectDetailView* projectPage() const { return page_; }
    QWidget* sharedChatPage() const { return sharedChatPage_; }
    QWidget* instructionsPage() const { return instructionsPage_; }

    void openProject(const std::string& projectId);
    // The overview read again, then the shown project's chats and notes.
    void reloadProject();
    void openSharedChat(const ProjectSharedChat& chat);
    // The shared chat's failure with its retry, shown in place of its turns; none while none.
    QPushButton* sharedChatRetryButton() const { return sharedRetry_; }
    void showList();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The shared chat shown: read again at each appearance, drawn from what was last read.
    void loadSharedChat();
    void showSharedChat();
    // Appends the next turns of the shared chat while the reader is near the end of those built.
    void buildVisibleTurns();
    static constexpr std::size_t turnsPerBatch = 20;

    NativeProjectsModel& model_;
    L10n& l10n_;
    std::optional<std::string> shown_;
    int lastPage_ = 0;
    QStackedWidget* pages_ = nullptr;
    NativeProjectsView* listPage_ = nullptr;
    NativeProjectDetailView* page_ = nullptr;
    QWidget* instructionsPage_ = nullptr;
    QLabel* instructionsText_ = nullptr;
    QScrollArea* sharedChatScroll_ = nullptr;
    QWidget* sharedChatPage_ = nullptr;
    QLabel* sharedChatTitle_ = nullptr;
    QVBoxLayout* turns_ = nullptr;
    std::optional<ProjectSharedChat> sharedShown_;
    std::optional<ProjectSharedChatContent> sharedContent_;
    std::optional<std::string> sharedError_;
    std::uint64_t sharedRequest_ = 0;
    std::size_t sharedBuilt_ = 0;
    QPointer<QPushButton> sharedRetry_;
    FileServiceFactory makeFiles_;
    QPointer<NativeFileService> fileService_;
};

} // namespace Korvane
