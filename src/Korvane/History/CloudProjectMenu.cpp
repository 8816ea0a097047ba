// How the history's cloud project submenu is built and its moves and shares are run.

#include "Korvane/History/CloudProjectMenu.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/MenuSection.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Widgets/PlainText.h"

#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace Korvane {

namespace {

// Builds menu entries that move chosen chats between cloud projects and share a single chat with
// its project's members. addTo hands a rebuildable section a function that holds a copy of the
// entries, and that function calls fill each time the section is made. fill reads the projects
// model and the offline mode afresh, inserts its entries before the given action, and gives them
// handlers that call the model. Failures travel back through a notice function to the workspace.
void fill(const CloudProjectMenu& entries, QMenu& menu, QAction* before, const L10n& l10n)
{
    const auto& chats = entries.chats;
    auto& workspace = entries.workspace;
    auto& model = workspace.cloudProjects();
    if (!model.available() || workspace.offlineMode()) return;
    std::vector<ChatToMove> joinable;
    std::vector<ChatToMove> inProject;
    for (const auto& chat : chats) {
        // The two conditions are separate, so one chat can land in both lists. `joinable` feeds
        // the moves into a project, `inProject` the move out.
        if (chat.canJoinCloudProject) joinable.push_back({chat.id, chat.cloudProjectId});
        if (chat.cloudProjectId) inProject.push_back({chat.id, chat.cloudProjectId});
    }
    if (joinable.empty() && inProject.empty()) return;
    // The notice function is handed on to calls that may answer after the workspace is gone; the
    // guarded pointer then makes it do nothing.
    const QPointer<WorkspaceModel> guard(&workspace);
    const auto notice = [guard](std::optional<std::string> text) {
        if (guard) guard->setNotice(std::move(text));
    };
    auto* move = new QMenu(QString::fromStdString(l10n.text("DESKTOP_PROJECTS.HISTORY.MOVE_TO_PROJECT")), &menu);
    move->setIcon(symbolIcon("folder.badge.person.crop"));
    move->setObjectName(QStringLiteral("cloudProjectMenu"));
    menu.insertMenu(before, move);
    for (const auto& project : model.projects()) {
        auto* action = move->addAction(
            plainMenuTitle(QString::fromStdString(project.name)), &menu,
            [&model, joinable, id = project.id, notice] { moveChatsToProject(model, joinable, id, notice); });
        // With nothing joinable the projects stay listed but disabled, and the submenu still
        // serves to take chats out.
        action->setEnabled(!joinable.empty());
    }
    if (!inProject.empty()) {
        move->addSeparator();
        move->addAction(QString::fromStdString(l10n.text("DESKTOP_PROJECTS.HISTORY.NO_PROJECT")), &menu,
                        [&model, inProject, notice] { moveChatsToProject(model, inProject, std::nullopt, notice); });
    }
    if (chats.size() != 1 || !chats.front().cloudProjectId) return;
    const auto* project = model.project(*chats.front().cloudProjectId);
    // No sharing entry for an unknown or supervised project, nor for one's own project without
    // persons and groups, where nobody could receive the chat.
    if (!project || project->supervised || (project->isOwner && project->persons.empty() && project->groups.empty())) return;
    const auto chatId = chats.front().id;
    // Only an entry marked as one's own counts. The result picks the icon, the text and the
    // direction of the action together, so they cannot disagree.
    const bool shared = std::ranges::any_of(project->sharedChats, [&](const ProjectSharedChat& entry) { return entry.chatId == chatId && entry.isOwn; });
    auto* share = new QAction(symbolIcon(shared ? "person.2.slash" : "person.2"),
                              QString::fromStdString(l10n.text(shared ? "PROJECTS.SHARED_CHATS.UNSHARE" : "PROJECTS.SHARED_CHATS.SHARE")), &menu);
    QObject::connect(share, &QAction::triggered, &menu, [&model, projectId = project->id, chatId, shared, notice] {
        model.setChatShared(projectId, chatId, !shared, [guard = QPointer<NativeProjectsModel>(&model), notice](std::optional<bool> done) {
            // Both false and an absent answer count as failure. The model's error is read only
            // while the model still exists.
            if (done != true && guard) notice(guard->error());
        });
    });
    menu.insertAction(before, share);
}

} // namespace

void CloudProjectMenu::addTo(QMenu& menu, L10n& l10n) const
{
    // Made again, in place, whenever the projects, the busy state or the offline mode change.
    auto* section = new MenuSection(
        menu, [entries = *this, &l10n](QMenu& host, QAction* before) { fill(entries, host, before, l10n); });
    // Since fill decides everything at building time, an open menu would keep stale entries
    // without these two connections.
    QObject::connect(&workspace.cloudProjects(), &NativeProjectsModel::changed, section, &MenuSection::rebuild);
    QObject::connect(&workspace, &WorkspaceModel::offlineModeChanged, section, &MenuSection::rebuild);
}

} // namespace Korvane
