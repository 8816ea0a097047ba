// How the local projects page opens, edits and deletes the projects its table hands it.

#include "Korvane/Projects/ProjectsScreen.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Projects/ProjectDetailView.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Widgets/TextToolButton.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/LocalProjects.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

// Holds a stack with the project table as its lasting page and adds a page for a project when one
// is opened. The table and the project's page both send edit and delete requests to the same
// methods here, which show the editor sheet or ask for confirmation first. selection_ is shared by
// reference with the table, so a change made here shows there only after a refresh. After a save
// or a delete the workspace reloads its projects. Dialogs are opened without waiting for them, and
// their results arrive through signals.
ProjectsScreen::ProjectsScreen(Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , l10n_(l10n)
{
    setObjectName(QStringLiteral("projectsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    ProjectsList::Actions actions;
    actions.open = [this](const DesktopAgent::DesktopProject& project) { open(project); };
    actions.edit = [this](const DesktopAgent::DesktopProject& project) { edit(project); };
    actions.remove = [this](const DesktopAgent::DesktopProject& project) { remove(project); };
    actions.create = [this] { create(); };
    list_ = new ProjectsList(services_.workspace, selection_, std::move(actions), services_.reveal, l10n_, pages_);
    pages_->addWidget(list_);
}

void ProjectsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reloads on every show, so changes made to the stored projects or the roots while the screen
    // was hidden are picked up.
    if (services_.workspace) services_.workspace->reloadProjects();
    if (services_.runtime) services_.runtime->reloadRoots();
}

void ProjectsScreen::open(const DesktopAgent::DesktopProject& project)
{
    selection_ = project.id;
    // Writing selection_ tells the table nothing, so it is refreshed by hand; the opened project's
    // row is then the selected one when the person comes back.
    list_->refresh();
    if (detail_) {
        pages_->removeWidget(detail_);
        detail_->deleteLater();
    }
    ProjectDetailView::Services services;
    services.workspace = services_.workspace;
    services.runtime = services_.runtime;
    if (services_.workspace) services.chats = ProjectChatsModel::over(*services_.workspace, services_.databases);
    services.chooseFolder = services_.chooseFolder;
    services.reveal = services_.reveal;
    services.edit = [this](const DesktopAgent::DesktopProject& shown) { edit(shown); };
    services.remove = [this](const DesktopAgent::DesktopProject& shown) { remove(shown); };
    // The back button and the detail view share this wrapper, and it is the wrapper that becomes
    // the stack's page. showList() therefore removes the current page, not detail_.
    auto* page = new QWidget(pages_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    back_ = textToolButton("chevron.backward", qt(l10n_.text("DESKTOP_FOLDERS.TITLE")), page);
    back_->setObjectName(QStringLiteral("projectsBack"));
    connect(back_, &QToolButton::clicked, this, &ProjectsScreen::showList);
    layout->addWidget(back_, 0, Qt::AlignLeading);
    detail_ = new ProjectDetailView(project.id, std::move(services), l10n_, page);
    layout->addWidget(detail_, 1);
    pages_->addWidget(page);
    // Adding a page to a stack that already has one does not show it, so it is made current
    // explicitly.
    pages_->setCurrentWidget(page);
}

void ProjectsScreen::showList()
{
    // The table's page is kept and just shown again; any other current page is dropped.
    if (auto* page = pages_->currentWidget(); page && page != list_) {
        pages_->removeWidget(page);
        // Deletion waits for the event loop because the back button, whose click leads here, is a
        // child of this page.
        page->deleteLater();
    }
    // The detail view goes with its page, so the pointer is cleared for the later checks of
    // detail_.
    detail_ = nullptr;
    pages_->setCurrentWidget(list_);
}

void ProjectsScreen::edit(const DesktopAgent::DesktopProject& project)
{
    openEditor(ProjectEditorRequest::edit(project));
}

void ProjectsScreen::create()
{
    openEditor(ProjectEditorRequest::create());
}

void ProjectsScreen::openEditor(ProjectEditorRequest request)
{
    // One editor at a time: a further request is dropped, not queued.
    if (editor_) return;
    // Read before the request is moved into the sheet, after which its project can no longer be
    // relied on.
    const bool creating = !request.project;
    ProjectEditorSheet::Services services{services_.workspace, services_.runtime, services_.chooseFolders, services_.reveal};
    editor_ = new ProjectEditorSheet(std::move(request), std::move(services), l10n_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor_, &ProjectEditorSheet::saved, this, [this, creating](const DesktopAgent::DesktopProject& project) {
        if (services_.workspace) services_.workspace->reloadProjects();
        // A new project opens at once; an edited one leaves the page where it was.
        if (creating)
            if (const auto* stored = list_->projectWithId(project.id)) open(*stored);
    });
    editor_->open();
}

// Deletes nothing itself; the project goes only once the confirmation's delete button is clicked.
void ProjectsScreen::remove(const DesktopAgent::DesktopProject& project)
{
    confirmDelete(project);
}

void ProjectsScreen::confirmDelete(const DesktopAgent::DesktopProject& project)
{
    if (confirmation_) return;
    const auto heading = qt(l10n_.text("DESKTOP_FOLDERS.DELETE_CONFIRM_TITLE"));
    // The title stands in the box too: a window title alone is not shown by every window manager.
    confirmation_ = new QMessageBox(QMessageBox::Warning, heading, heading, QMessageBox::NoButton, this);
    confirmation_->setInformativeText(qt(l10n_.text("DESKTOP_FOLDERS.DELETE_CONFIRM_MESSAGE", {{"name", project.name}})));
    confirmation_->setObjectName(QStringLiteral("projectsDeleteConfirmation"));
    auto* destroy = confirmation_->addButton(qt(l10n_.text("DESKTOP_FOLDERS.DELETE")), QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("projectsConfirmDelete"));
    confirmation_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    // Tied to the delete button's click, so cancelling or closing the box changes nothing. The id
    // is captured by value because open() returns at once and the caller's project may be gone by
    // the click.
    connect(destroy, &QPushButton::clicked, this, [this, id = project.id] {
        const auto store = services_.runtime ? services_.runtime->store() : nullptr;
        const auto& context = services_.workspace->context();
        const DesktopAgent::AccountScope scope{context.uid, context.tenant.tenant, "production"};
        // A project already gone counts as deleted.
        const auto deleted = store ? DesktopAgent::LocalProjects(store).deleteProject(id, scope)
                                   : DesktopAgent::StoreResult<bool>(std::unexpected(DesktopAgent::ProjectError{}));
        // Tests whether the result holds an error, not the bool inside it: a result of false still
        // goes on as a success.
        if (!deleted) {
            alert_ = new QMessageBox(QMessageBox::Critical, qt(l10n_.text("COMMON.ERROR")), qt(l10n_.text("DESKTOP_PROJECTS.ERRORS.SAVE")),
                                     QMessageBox::NoButton, this);
            alert_->setObjectName(QStringLiteral("projectsErrorAlert"));
            alert_->addButton(qt(l10n_.text("COMMON.CLOSE")), QMessageBox::RejectRole);
            alert_->setAttribute(Qt::WA_DeleteOnClose);
            alert_->open();
            return;
        }
        // The deleted project's page is left and its id cleared from selection_ before the reload,
        // so the table is filled again without a stale selection.
        if (detail_ && detail_->projectId() == id) showList();
        if (selection_ == id) selection_.reset();
        services_.workspace->reloadProjects();
    });
    confirmation_->open();
}

void ProjectsScreen::startChat(const DesktopAgent::DesktopProject& project)
{
    // Takes the same path as the table's own new chat button and menu entry.
    list_->startChat(project);
}

} // namespace Korvane
