// How the signed-in main window comes up: its busy indicator, then the window's one model and the workspace on it.

#include "Korvane/Window/MainWindow.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Policy/ManagedPolicy.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Window/CoordinatorRunControl.h"
#include "Korvane/Window/WindowChatRuns.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/ModelCatalog.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/LocalProjects.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QVBoxLayout>

#include <utility>

namespace Korvane {

namespace {

WorkspaceModel::Environment environment(const SignedInContext& context, RuntimeHost* runtime,
                                        WorkspaceServices& services, L10n& l10n)
{
    WorkspaceModel::Environment environment;
    environment.context = context;
    environment.chats.uid = context.uid;
    environment.chats.tenant = context.tenant.tenant;
    environment.chats.databases = services.databases;
    environment.chats.functions = services.functions;
    // The knowledge model binds itself to the user and tenant signed in now.
    if (services.auth)
        environment.currentUser = [auth = services.auth]() -> std::optional<std::pair<std::string, std::string>> {
            const auto now = auth->currentUser();
            if (!now) return std::nullopt;
            return std::pair{now->uid, now->tenantID.value_or("default")};
        };
    environment.defaults = services.defaults;
    environment.edition = services.edition;
    environment.managedCommands = ManagedPolicy::current().commands;
    // The window makes its own coordinator when none is handed in; the workspace reaches it from the start.
    if (!services.runs && !services.coordinator && runtime) services.runs = std::make_shared<CoordinatorRunControl>();
    environment.runs = services.runs;
    // The tenant's model configuration and the user's claims narrow the catalogue.
    environment.availableModels = [configuration = WindowChatRuns::modelConfiguration(context),
                                   claims = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(context.claims))] {
        return ModelCatalog::shared().models(configuration, claims);
    };
    // The account's preferences as they are now: the favourite model and the interface mode.
    environment.favouriteModel = [context] { return SettingsModel::shared(context).favoriteTextModel(); };
    environment.interfaceMode = SettingsModel::shared(context).interfaceMode();
    environment.runtime = runtime;
    // The git tools ask the run's host for the GitHub account at every call.
    environment.git = services.git;
    environment.text = [&l10n](std::string_view key) { return l10n.text(key); };
    if (l10n.language()) environment.language = l10n.language()->resolveInitialCode();
    environment.goalReached = [activity = services.activity](const std::string& chatId,
                                                             const std::optional<std::string>& title) {
        if (activity) activity->notify(DesktopActivity::Kind::goalReached, title, chatId);
    };
    environment.isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    if (const auto settings = EditionSettings::read(EditionSettings::installedFile()); settings && *settings)
        if (const auto& config = (*settings)->firebaseConfig(services.edition)) environment.projectID = config->projectID;
    if (runtime) {
        // The signed-in window keeps the account's offline permission in the runtime's store.
        runtime->setOfflineSessionStore(runtime->store());
        environment.chats.runtime = runtime->store();
        environment.chats.activeThreadIds = [active = std::weak_ptr(runtime->active())] {
            const auto live = active.lock();
            return live ? live->activeThreadIDs() : std::set<std::string>{};
        };
        const auto scope = DesktopAgent::AccountScope{context.uid, context.tenant.tenant, "production"};
        environment.loadProjects = [store = std::weak_ptr(runtime->store()), scope] {
            const auto live = store.lock();
            if (!live) return std::vector<DesktopAgent::DesktopProject>{};
            return DesktopAgent::LocalProjects(live).projects(scope).value_or(std::vector<DesktopAgent::DesktopProject>{});
        };
        environment.defaultRoot = [runtime] { return runtime->defaultRoot(); };
        environment.ollama = runtime->ollama();
    }
    return environment;
}

// An indeterminate bar in the middle of a holder that fills the window.
QWidget* progressIndicator(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("workspaceProgress"));
    auto* layout = new QVBoxLayout(holder);
    auto* bar = new QProgressBar(holder);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    layout->addStretch();
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addStretch();
    return holder;
}

} // namespace

MainWindow::MainWindow(SignedInContext context, RuntimeHost* runtime, WorkspaceServices services, L10n& l10n, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), runtime_(runtime), services_(std::move(services)), l10n_(l10n)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    progress_ = progressIndicator(this);
    layout->addWidget(progress_);
    QMetaObject::invokeMethod(this, &MainWindow::createWorkspace, Qt::QueuedConnection);
}

MainWindow::~MainWindow()
{
    // The workspace and everything on it go while the model they read still stands.
    delete workspaceWindow_;
    workspaceWindow_ = nullptr;
}

void MainWindow::createWorkspace()
{
    if (workspace_) return;
    workspace_ = std::make_unique<WorkspaceModel>(environment(context_, runtime_, services_, l10n_));
    workspaceWindow_ = new WorkspaceWindow(*workspace_, context_, runtime_, std::move(services_), l10n_, this);
    layout()->addWidget(workspaceWindow_);
    delete progress_.data();
    // Shown now, not on the layout's own queued show: the workspace comes on screen in this task.
    workspaceWindow_->show();
    Q_EMIT workspaceCreated(*workspace_);
}

std::string MainWindow::identity(const SignedInContext& context)
{
    return context.uid + context.tenant.tenant + std::string(SignedInContext::rawValue(context.viewAs)) +
           context.session.schoolID.value_or(std::string());
}

} // namespace Korvane
