// The library assistant's submenu that adds it to one of the user's open cloud projects.

#include "Korvane/AssistantsPage/CloudProjectAssistantMenu.h"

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

// Offers the user's cloud projects as a submenu inside an item's menu. addTo() wraps this function
// in a MenuSection and ties the projects' and offline signals to its rebuild, so each run starts
// afresh from the current state. Choosing a project calls the projects model; success goes to the
// `added` callback and failure to the workspace's notice.
void fill(const CloudProjectAssistantMenu& entries, QMenu& menu, QAction* before, const L10n& l10n)
{
    const auto& item = entries.item;
    const auto& added = entries.added;
    auto& workspace = entries.workspace;
    auto& cloud = workspace.cloudProjects();
    if (!cloud.available() || workspace.offlineMode()) return;
    if (item.kind != AssistantItem::Kind::assistant || item.isVoiceChatbot() || item.status() == "review") return;
    // Neither archived nor supervised projects take assistants.
    const auto offered = activeProjects(cloud.projects());
    if (offered.empty()) return;
    auto* projects = new QMenu(QString::fromStdString(l10n.text("PROJECTS.ASSISTANTS.ADD_TO_PROJECT")), &menu);
    projects->setIcon(symbolIcon("folder"));
    projects->setObjectName("assistantAddToProject");
    menu.insertMenu(before, projects);
    const bool busy = cloud.busy();
    for (const auto& project : offered) {
        // A project that already holds the assistant is ticked and disabled. Of three projects
        // with one holding it, two can be chosen, and none while the model is busy.
        const bool holds = std::ranges::any_of(project.assistants, [&](const ProjectAssistant& held) { return held.id == item.recordID; });
        auto* entry = projects->addAction(plainMenuTitle(QString::fromStdString(project.name)));
        entry->setObjectName(QString::fromStdString("assistantAddToProject:" + project.id));
        if (holds) entry->setIcon(symbolIcon("checkmark"));
        entry->setEnabled(!holds && !busy);
        // The click comes after this function has returned, so the lambda keeps copies and a
        // guarded workspace pointer.
        QObject::connect(entry, &QAction::triggered, &menu, [workspace = QPointer(&workspace), project, recordID = item.recordID, added] {
            if (!workspace) return;
            auto& model = workspace->cloudProjects();
            model.addAssistant(project.id, recordID, [workspace, model = QPointer(&model), project, added](std::optional<bool> done) {
                // Only true counts as success; false and an empty answer both lead to the notice.
                if (done == true) {
                    if (added) added(project);
                } else if (workspace && model) {
                    workspace->setNotice(model->error());
                }
            });
        });
    }
}

} // namespace

// The section keeps a copy of this struct, so the original may go. The workspace and the texts
// stay references and must outlive the menu.
void CloudProjectAssistantMenu::addTo(QMenu& menu, const L10n& l10n) const
{
    // Made again, in place, whenever the projects, the busy state or the offline mode change.
    auto* section = new MenuSection(
        menu, [entries = *this, &l10n](QMenu& host, QAction* before) { fill(entries, host, before, l10n); });
    QObject::connect(&workspace.cloudProjects(), &NativeProjectsModel::changed, section, &MenuSection::rebuild);
    QObject::connect(&workspace, &WorkspaceModel::offlineModeChanged, section, &MenuSection::rebuild);
}

} // namespace Korvane
