// How a window's inspector column, browser panel and toolbar are made and follow the chat on screen.

#include "Korvane/Window/WindowInspector.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Browser/BrowserPanelController.h"
#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/Browser/WebEngineSandbox.h"
#include "Korvane/Composer/ModelPicker.h"
#include "Korvane/Inspector/CoordinatorProgress.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/InspectorView.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Review/ChangesModel.h"
#include "Korvane/Review/ChangesPanelHost.h"
#include "Korvane/Review/CommandsPanel.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/Log.h"
#include "ToolsFiles/FileChangeReview.h"
#include "ToolsFiles/FileTools.h"
#include "WebViews/WebViews.h"

#include <QCoreApplication>
#include <QUrl>

namespace Korvane {

namespace {

// The window's GitHub sign-in keeps the account's credential beside the runtime's own secrets.
std::shared_ptr<DesktopAgentHost> makeHost(const WindowInspector::Inputs& inputs)
{
    if (!inputs.runtime || !inputs.runtime->secrets()) return std::make_shared<DesktopAgentHost>();
    DesktopAgentHost::GitHubSettings github;
    github.secrets = inputs.runtime->secrets();
    github.keychainService = inputs.runtime->keychainService();
    github.account = inputs.account;
    return std::make_shared<DesktopAgentHost>(std::move(github));
}

} // namespace

WindowInspector::WindowInspector(Inputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), model_(inputs_.workspace), host_(makeHost(inputs_))
{
    host_->setBrowserSource([guard = QPointer<WindowInspector>(this)]() -> BrowserPanelController* {
        return guard ? guard->availableBrowser() : nullptr;
    });
}

WindowInspector::~WindowInspector()
{
    // Calls still waiting get {"open": false} from here on.
    host_->setBrowserSource({});
    host_->setBrowser(nullptr);
    delete column_.data();
    delete toolbar_.data();
    // A profile of the window's own, a child, goes after the browser's page.
    delete browser_;
}

// Per account, not one for all: on a shared computer one account's site sign-ins would reach another's panel.
QString WindowInspector::profileName(const DesktopAgent::AccountScope& account)
{
    return QString::fromLatin1(BrowserPanelController::persistentProfileName) + u'-' +
           QString::fromStdString(account.fingerprint().substr(0, 32));
}

BrowserPanelController& WindowInspector::browser()
{
    if (browser_) return *browser_;
    auto* profile = inputs_.browserProfile;
    if (!profile) profile = WebViews::engine().value()->persistentProfile(profileName(inputs_.account), this);
    browser_ = new BrowserPanelController(profile);
    host_->setBrowser(browser_);
    // The browser's own request to be seen opens its tab for the chat on screen, for now only.
    browser_->requestShow = [workspace = QPointer<WorkspaceModel>(inputs_.workspace)](const QUrl&) {
        if (workspace) workspace->showBrowserPanel();
    };
    return *browser_;
}

BrowserPanelController* WindowInspector::availableBrowser()
{
    if (browser_) return browser_;
    // The engine would end the whole application rather than start: the window keeps going without it.
    if (WebEngineSandbox::refusesToStart()) return nullptr;
    if (const auto engine = WebViews::engine(); !engine) {
        DesktopCore::Logger("Korvane", "Browser").error("no browser panel: {}", engine.error().toStdString());
        return nullptr;
    }
    return &browser();
}

bool WindowInspector::refuseBrowser()
{
    if (availableBrowser()) return false;
    inputs_.workspace->setNotice(inputs_.l10n->text("DESKTOP_BROWSER.UNAVAILABLE_AS_ROOT"));
    return true;
}

WorkspaceToolbar* WindowInspector::makeToolbar(QWidget* parent)
{
    auto& workspace = *inputs_.workspace;
    const QPointer<WorkspaceModel> guard(&workspace);
    ModelPicker::Sources sources;
    // The workspace's local models, the ones its model choice resolves from, asked again each time
    // the picker is shown.
    sources.localModels = [guard] { return guard ? guard->localModels() : std::vector<DesktopModel>{}; };
    sources.localConnected = [guard] { return guard && guard->ollamaConnected(); };
    sources.refreshLocal = [guard] {
        if (guard) guard->refreshLocalModels();
    };
    sources.cloudModels = inputs_.cloudModels;
    sources.offlineMode = [guard] { return guard && guard->offlineMode(); };
    sources.current = [this, guard]() -> std::optional<DesktopModel> {
        if (!guard) return std::nullopt;
        return guard->model(chatId_);
    };
    sources.text = [l10n = inputs_.l10n](std::string_view key) { return l10n->text(key); };
    // Made before the toolbar's buttons, in the same window: Tab then reaches it first, where it is shown.
    auto* picker = new ModelPicker(std::move(sources), parent);
    picker->setObjectName(QStringLiteral("toolbarModelPicker"));
    // Without a chat on screen the choice is the next new chat's.
    connect(picker, &ModelPicker::chosen, this, [this, guard, picker](const DesktopModel& model) {
        if (!guard) return;
        guard->setModelChoice(model, chatId_);
        picker->rebuild();
    });
    connect(&workspace, &WorkspaceModel::modelsChanged, picker, &ModelPicker::rebuild);
    connect(&workspace, &WorkspaceModel::offlineModeChanged, picker, &ModelPicker::rebuild);
    toolbar_ = new WorkspaceToolbar(workspace, model_, *inputs_.l10n, parent);
    toolbar_->setObjectName(QStringLiteral("workspaceToolbar"));
    toolbar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(toolbar_, &WorkspaceToolbar::searchRequested, &workspace, [&workspace] {
        if (!workspace.showsCommandPalette()) workspace.setShowsCommandPalette(true);
    });
    toolbar_->setModelPicker(picker);
    // A project linked to the open chat, renamed or removed names the chat's place at once.
    connect(&workspace, &WorkspaceModel::projectsChanged, toolbar_, [this] {
        if (toolbar_ && chatId_) toolbar_->setChat(chatId_, folder_, projectName(*chatId_));
    });
    return toolbar_;
}

InspectorColumn* WindowInspector::makeColumn(QWidget* parent)
{
    column_ = new InspectorColumn(
        model_,
        [this](const std::string& chatId, const std::optional<std::string>& folder, QWidget* parent) {
            return makeView(chatId, folder, parent);
        },
        inputs_.defaults, parent);
    return column_;
}

InspectorView* WindowInspector::makeView(const std::string& chatId, const std::optional<std::string>& folder,
                                         QWidget* parent)
{
    InspectorView::Panels panels;
    panels.changes = [this](const std::string& chatId, const std::optional<std::string>&, QWidget* parent) {
        return makeChanges(chatId, parent);
    };
    panels.commands = [this](const std::string& chatId, const std::optional<std::string>& folder, QWidget* parent) {
        return makeCommands(chatId, folder, parent);
    };
    // The browser tab shows the window's one browser, made when the tab is first shown.
    panels.browser = [this]() -> BrowserPanelController* { return availableBrowser(); };
    panels.browserUnavailable = "DESKTOP_BROWSER.UNAVAILABLE_AS_ROOT";
    return new InspectorView(model_, chatId, folder, *inputs_.l10n, nullptr, std::move(panels), parent);
}

QWidget* WindowInspector::makeChanges(const std::string& chatId, QWidget* parent)
{
    auto* runtime = inputs_.runtime;
    ChangesPanelHost::ModelFactory makeModel;
    if (runtime && runtime->store()) {
        auto review = std::make_shared<const ToolsFiles::FileChangeReview>(
            ToolsFiles::FileTools::review(runtime->store(), runtime->active(), host_));
        makeModel = [this, review](const std::string& chatId) {
            ChangesModel::Environment environment;
            environment.chatId = chatId;
            environment.account = inputs_.account;
            environment.review = review;
            environment.text = [l10n = inputs_.l10n](std::string_view key, const TranslationParameters& parameters) {
                return l10n->text(key, parameters);
            };
            // The feedback on the changes goes into the chat as its next turn through the workspace's
            // one checked submit: refused while the chat is busy or has no model, run in the chat's folder.
            environment.submit = [this, chatId](const std::string& prompt, std::function<void(bool)> done) {
                (void)inputs_.workspace->submit(prompt, chatId, {}, std::move(done));
            };
            return std::make_unique<ChangesModel>(std::move(environment));
        };
    }
    auto* host = new ChangesPanelHost(std::move(makeModel),
                                      // Reloaded once the run's entry is gone, which is after its end is stored.
                                      [coordinator = coordinator_](const std::string& chatId) {
                                          return coordinator && coordinator->liveRun(chatId) != nullptr;
                                      },
                                      parent);
    host->setObjectName(QStringLiteral("changesPanelHost"));
    if (coordinator_) connect(coordinator_, &ChatRunCoordinator::liveRunsChanged, host, &ChangesPanelHost::liveRunsChanged);
    host->setChatId(chatId);
    return host;
}

QWidget* WindowInspector::makeCommands(const std::string& chatId, const std::optional<std::string>& folder,
                                       QWidget* parent)
{
    auto* runtime = inputs_.runtime;
    CommandsPanel::Actions actions;
    actions.decide = [coordinator = coordinator_](const DesktopAgent::DesktopCommand& command, bool approved,
                                                  std::optional<DesktopAgent::CommandRemember> remember) {
        if (coordinator) coordinator->decideCommand(command, approved, remember);
    };
    actions.openPanel = [this](const std::string& chatId) { model_.setInspector(chatId, {InspectorPanel::commands, true}); };
    actions.stop = [workspace = QPointer<WorkspaceModel>(inputs_.workspace)](const DesktopAgent::DesktopCommand& command) {
        if (workspace) workspace->stopCommand(command);
    };
    // A local server's page loads into the window's browser and its tab opens.
    actions.openInBrowser = [this, chatId](const DesktopAgent::DesktopCommand&, const QUrl& url) {
        if (refuseBrowser()) return;
        browser().load(url);
        model_.setInspector(chatId, {InspectorPanel::browser, true});
    };
    std::optional<CommandSettingsForm::Environment> settings;
    if (runtime && runtime->commands() && runtime->store() && folder) {
        settings = CommandSettingsForm::Environment{};
        settings->commands = runtime->commands();
        settings->store = runtime->store();
        settings->account = inputs_.account;
        // The policy in force for the account: the device's managed setting and the organisation's switches.
        settings->policy = [workspace = QPointer<WorkspaceModel>(inputs_.workspace)] {
            return workspace ? workspace->commandPolicy() : DesktopAgent::CommandAdminPolicy{}.effective("disabled");
        };
    }
    auto* panel = new CommandsPanel(folder, std::move(settings), std::move(actions), parent);
    panel->setObjectName(QStringLiteral("commandsPanel"));
    if (auto* form = panel->settingsForm(); form && inputs_.workspace)
        connect(inputs_.workspace, &WorkspaceModel::commandPolicyChanged, form, &CommandSettingsForm::policyChanged);
    const auto refresh = [panel, coordinator = coordinator_, chatId] {
        const auto* list = coordinator ? coordinator->commands(chatId) : nullptr;
        panel->setCommands(list ? list->commands() : std::vector<DesktopAgent::DesktopCommand>{});
    };
    refresh();
    if (coordinator_)
        connect(coordinator_, &ChatRunCoordinator::commandsChanged, panel, [refresh, chatId](const QString& changed) {
            if (changed.toStdString() == chatId) refresh();
        });
    return panel;
}

void WindowInspector::follow(ChatRunCoordinator* coordinator, std::function<ChatProgress(const std::string& chatId)> stored)
{
    coordinator_ = coordinator;
    if (!coordinator) return;
    followCoordinator(model_, *coordinator, std::move(stored));
    // The command service's own events (a server stopped from the panel, a server ending after its
    // run) reach the chats' command records; the run's stream only carries them while it lasts.
    if (auto* runtime = inputs_.runtime; runtime && runtime->commands())
        runtime->commands()->setObserver([guard = QPointer<ChatRunCoordinator>(coordinator), account = inputs_.account](
                                             const DesktopAgent::ChatScope& scope, const DesktopAgent::CommandEvent& event) {
            auto* application = QCoreApplication::instance();
            if (!(scope.account == account) || !application) return;
            // Called on the command's thread; the coordinator is read on the main thread only.
            QMetaObject::invokeMethod(
                application,
                [guard, event, chatId = scope.chatId] {
                    if (guard) guard->updateCommand(event, chatId);
                },
                Qt::QueuedConnection);
        });
}

void WindowInspector::setChat(std::optional<std::string> chatId, std::optional<std::string> folder)
{
    chatId_ = std::move(chatId);
    folder_ = chatId_ ? std::move(folder) : std::nullopt;
    if (column_) column_->setChat(chatId_, folder_);
    if (toolbar_) {
        toolbar_->setChat(chatId_, folder_, chatId_ ? projectName(*chatId_) : std::nullopt);
        if (auto* picker = qobject_cast<ModelPicker*>(toolbar_->modelPicker())) picker->rebuild();
    }
}

bool WindowInspector::showsChat(const std::string& chatId) const
{
    const auto& destination = inputs_.workspace->destination();
    return destination.kind == Destination::Kind::chat && destination.value && *destination.value == chatId;
}

void WindowInspector::openPage(const std::string& chatId, const std::string& url)
{
    if (!showsChat(chatId) || refuseBrowser()) return;
    browser().load(QUrl(QString::fromStdString(url)));
    model_.setInspector(chatId, {InspectorPanel::browser, true});
}

void WindowInspector::showFile(const std::string& chatId, const std::string& path)
{
    model_.openStepFile(chatId, path);
}

std::optional<std::string> WindowInspector::projectName(const std::string& chatId) const
{
    auto* runtime = inputs_.runtime;
    if (!runtime || !runtime->store()) return std::nullopt;
    // A failed lookup only leaves the project out of the label.
    const auto project = DesktopAgent::LocalProjects(runtime->store()).projectForChat(chatId, inputs_.account);
    if (!project || !*project) return std::nullopt;
    return (*project)->name;
}

} // namespace Korvane
