// What a project's chats do through the workspace: opening, starting and sharing them.

#include "Korvane/Projects/CloudProjectsView.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/TextMeasures.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include "CloudProjectsParts.h"

namespace Korvane {

namespace {

using DesktopCore::AnyValue;

} // namespace

// Builds the hooks as closures that outlive this call. They reach the workspace only through a
// QPointer, so each must test it before use, while the store is shared and the database provider
// and functions are held by copy. The account and tenant of the chat query are fixed here, once;
// starting an assistant reads the tenant at the time of the call.
ProjectChatActions ProjectChatActions::over(WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases,
                                            std::shared_ptr<CloudBackend::Functions> functions, L10n& l10n)
{
    ProjectChatActions actions;
    const QPointer<WorkspaceModel> guard(&workspace);
    const auto& context = workspace.context();
    auto store = std::make_shared<FlamelinkStore>(context.uid, context.tenant.tenant, databases);
    actions.chats = [store, uid = context.uid](const std::string& projectId,
                                               std::function<void(NativeProjectsModel::Result<std::vector<NativeChatSummary>>)> done) {
        auto* receiver = QCoreApplication::instance();
        inBackground([store, uid, projectId, done = std::move(done), receiver] {
            NativeProjectsModel::Result<std::vector<NativeChatSummary>> result = std::vector<NativeChatSummary>{};
            auto query = store->query("chats");
            if (!query) {
                result = std::unexpected(ProjectsError{ProjectsError::Kind::backend, query.error()});
            } else {
                // Both filters apply, so a shared project shows this user's own chats and not
                // those of its other members. The limit counts before archived chats are dropped
                // below: 500 documents read with 20 archived among them leave 480.
                auto read = query->where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, uid)
                                .where("projectId", CloudBackend::FilterOperator::equal, projectId)
                                .limit(500)
                                .get();
                // A failed read stays an error and is not turned into an empty list, since an
                // empty list means that the project has no chats to show.
                if (!read) {
                    result = std::unexpected(ProjectsError{ProjectsError::Kind::backend, read.error()});
                } else {
                    std::vector<NativeChatSummary> chats;
                    for (const auto& document : read->documents) {
                        // The summary every chat list reads from a chat document.
                        auto summary = NativeChatSummary::fromDocument(
                            std::string(document.id()), AnyValue(document.data()), projectId);
                        if (!summary.archived) chats.push_back(std::move(summary));
                    }
                    std::ranges::sort(chats, projectChatOrder);
                    result = std::move(chats);
                }
            }
            // The queued call moves the answer from the background thread to the application
            // object's thread. Nothing here ties it to the page that asked, so the callback must
            // guard whatever it touches.
            QMetaObject::invokeMethod(receiver, [done, result = std::move(result)] { done(result); }, Qt::QueuedConnection);
        });
    };
    actions.open = [guard](const std::string& chatId, std::function<void(std::optional<std::string>)> done) {
        if (guard) {
            guard->setDestination(Destination::chat(chatId));
            guard->tracker().dismiss(chatId);
        }
        // An empty callback is accepted here; calling an empty std::function would throw.
        if (done) done(std::nullopt);
    };
    actions.start = [guard](const Project& project) {
        // False means nothing was touched: the check stands before the first change to the
        // workspace.
        if (!guard || guard->offlineMode()) return false;
        // The project is cleared first and set last, so the move to the start page never runs with
        // an earlier project still selected, and the given one is the final state.
        guard->setCloudProject(std::nullopt);
        guard->setDestination({Destination::Kind::start, {}});
        guard->setPendingCommand(WorkspaceCommand::focusComposer());
        guard->setCloudProject(project);
        return true;
    };
    actions.startAssistant = [guard, databases, functions, l10n = QPointer<L10n>(&l10n)](
                                 const ProjectAssistant& assistant, const Project& project, std::function<void(std::optional<std::string>)> done) {
        // With the workspace or the texts gone the callback is not called at all, so a caller must
        // not depend on it to release anything.
        if (!guard || !l10n) return;
        // Offline the answer comes at once, on the caller's thread and before this hook returns;
        // the other answers come later.
        if (guard->offlineMode()) return done(l10n->text("DESKTOP_PROJECTS.ERRORS.START_CHAT"));
        // The ids and the tenant are copied out before the work leaves this thread, so the
        // background part never has to read the workspace.
        inBackground([guard, databases, functions, l10n, done = std::move(done), assistantId = assistant.id, projectId = project.id,
                      tenant = guard->context().tenant.tenant] {
            // Starts out as a failure, so that without backend functions the code below takes the
            // same path as a refused read.
            std::expected<AssistantBackend::Map, CloudBackend::BackendError> record =
                std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "no backend"));
            if (functions) record = AssistantBackend(functions, tenant).read(assistantId, projectId);
            onMainThread(guard, [record = std::move(record), databases, l10n, done, assistantId, projectId](WorkspaceModel& workspace) {
                // Tested again, because the texts can go away while the record is being read.
                if (!l10n) return;
                // Whatever kept the record (no access through this project, gone, offline), the person reads one reason.
                if (!record) return done(l10n->text("PROJECTS.ASSISTANTS.NO_ACCESS"));
                // The chat belongs to the project it was started from.
                AssistantChats::startChat(
                    {AssistantItem::Kind::assistant, assistantId, *record}, workspace, databases,
                    [l10n, done](std::expected<std::string, AssistantChats::Failure> started) {
                        // Success needs no text, so it is reported even when the texts are gone; a
                        // failure can only be worded while they exist.
                        if (started) return done(std::nullopt);
                        if (l10n) done(friendlyErrorMessage(started.error(), *l10n));
                    },
                    projectId);
            });
        });
    };
    // A function that does nothing, not an empty one, so it can be called without a test.
    actions.moved = [](const std::string&, const std::optional<std::string>&) {};
    return actions;
}

} // namespace Korvane
