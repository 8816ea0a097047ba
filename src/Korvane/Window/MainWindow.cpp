#include "Korvane/Window/MainWindow.h"

#include "Korvane/Errors/ErrorMessages.h"

#include "Korvane/Account/AccountScreen.h"
#include "Korvane/Settings/SettingsModel.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChatIntro.h"
#include "Korvane/AssistantsPage/AssistantsScreen.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/MessageRights.h"
#include "Korvane/Chat/StartChatActions.h"
#include "Korvane/Chat/StartView.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/FollowUpQueue.h"
#include "Korvane/Composer/ImageFileReader.h"
#include "Korvane/Composer/ModelPicker.h"
#include "Korvane/Composer/PromptCacheConsent.h"
#include "Korvane/Composer/PromptCacheQuestion.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/FileRules/GeneratedImagePath.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Files/FilesScreen.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/GroupChats/GroupChatsScreen.h"
#include "Korvane/Groups/GroupsScreen.h"
#include "Korvane/History/HistoryScreen.h"
#include "Korvane/Import/ElectronImportService.h"
#include "Korvane/Import/ElectronImportSheet.h"
#include "Korvane/Insights/AiAlertsScreen.h"
#include "Korvane/Insights/WeeklyReportsScreen.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Knowledge/KnowledgeScreen.h"
#include "Korvane/Learning/CourseServices.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/AssistantAttachment.h"
#include "Korvane/Messages/CloudFileCache.h"
#include "Korvane/Messages/MessageExportRun.h"
#include "Korvane/News/NewsScreen.h"
#include "Korvane/Policy/ManagedPolicy.h"
#include "Korvane/Projects/CloudProjectsView.h"
#include "Korvane/Projects/ProjectsScreen.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsWindow.h"
#include "Korvane/Support/SupportScreen.h"
#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Updates/UpdateCard.h"
#include "Korvane/Voice/LiveVoiceController.h"
#include "Korvane/Voice/LiveVoicePanel.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Window/CommandPaletteView.h"
#include "Korvane/Window/CoordinatorRunControl.h"
#include "Korvane/Window/NoticeBanner.h"
#include "Korvane/Window/OnboardingSheet.h"
#include "Korvane/Window/PromptCacheAccount.h"
#include "Korvane/Window/ShortcutsOverview.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Window/WindowChatRuns.h"
#include "Korvane/Window/WindowInspector.h"
#include "Korvane/WorkflowEditor/WorkflowIntakeSheet.h"
#include "Korvane/WorkflowRuns/N8nIntakeSheet.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/FolderChooser.h"
#include "Korvane/Workspace/LogbookSheet.h"
#include "Korvane/Workspace/ModelCatalog.h"
#include "Korvane/Workspace/NoticeTimer.h"
#include "Korvane/Workspace/Onboarding.h"
#include "Korvane/Workspace/WorkspaceAccess.h"
#include "Korvane/Workspace/WorkspaceFolders.h"
#include "Korvane/Workspace/WorkspaceGoals.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "DesktopCore/HttpClient.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"

#include <QDesktopServices>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <utility>

namespace Korvane {

namespace {

constexpr int sidebarWidth = 272;

WorkspaceModel::Environment environment(const SignedInContext& context, RuntimeHost* runtime, WorkspaceServices& services)
{
    WorkspaceModel::Environment environment;
    environment.context = context;
    environment.chats.uid = context.uid;
    environment.chats.tenant = context.tenant.tenant;
    environment.chats.databases = services.databases;
    environment.chats.functions = services.functions;
    environment.defaults = services.defaults;
    environment.edition = services.edition;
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
    if (const auto settings = EditionSettings::read(EditionSettings::installedFile()); settings && *settings)
        if (const auto& config = (*settings)->firebaseConfig(services.edition)) environment.projectID = config->projectID;
    if (runtime) {
        // The signed-in window keeps the account's offline permission in the runtime's store.
        runtime->setOfflineSessionStore(runtime->store());
        environment.chats.runtime = runtime->store();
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

// One report of an answer, sent off the main thread; the answer comes back on it.
ReportSender reportSender(std::shared_ptr<CloudBackend::Functions> functions)
{
    return [functions](const DesktopCore::AnyValue::Map& payload, std::function<void(std::optional<DesktopCore::AnyValue>)> done) {
        auto* app = QCoreApplication::instance();
        inBackground([functions, payload, done = std::move(done), guard = QPointer<QCoreApplication>(app)]() mutable {
            auto reply = BackendCallable(functions, "reportAiContent").call(DesktopCore::AnyValue(payload));
            std::optional<DesktopCore::AnyValue> answer;
            if (reply) answer = std::move(*reply);
            onMainThread(guard, [answer = std::move(answer), done = std::move(done)](QCoreApplication&) { done(answer); });
        });
    };
}

// A backend function off the main thread, its reply back on it.
void callInBackground(std::shared_ptr<CloudBackend::Functions> functions, std::string name, DesktopCore::AnyValue payload,
                      std::optional<double> timeout, std::function<void(NativeVoiceModel::Reply)> done)
{
    // A window without backend functions (some tests) answers at once that there is none.
    if (!functions) {
        done(std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable,
                                                        "no backend functions")));
        return;
    }
    auto* app = QCoreApplication::instance();
    inBackground([functions, name = std::move(name), payload = std::move(payload), timeout, done = std::move(done),
                  guard = QPointer<QCoreApplication>(app)]() mutable {
        auto reply = BackendCallable(functions, name, timeout).call(std::move(payload));
        onMainThread(guard, [reply = std::move(reply), done = std::move(done)](QCoreApplication&) mutable { done(std::move(reply)); });
    });
}

void workInBackground(std::function<void()> work, std::function<void()> then)
{
    auto* app = QCoreApplication::instance();
    inBackground([work = std::move(work), then = std::move(then), guard = QPointer<QCoreApplication>(app)]() mutable {
        work();
        onMainThread(guard, [then = std::move(then)](QCoreApplication&) { then(); });
    });
}

// The live voice of a signed-in window: sessions over the platform's WebRTC peers, the realtime
// bases (and their authorities) of the edition's settings.
LiveVoiceController::Environment voiceEnvironment(const SignedInContext& context, const WorkspaceServices& services, L10n& l10n,
                                                  QWidget* window)
{
    RealtimeEndpoint endpoint;
    std::optional<std::filesystem::path> authorities;
    std::string relayDomain;
    if (const auto settings = EditionSettings::read(EditionSettings::installedFile()); settings && *settings) {
        if ((*settings)->realtimeGlobalBase) endpoint.globalBase = *(*settings)->realtimeGlobalBase;
        if ((*settings)->realtimeEuropeanBase) endpoint.europeanBase = *(*settings)->realtimeEuropeanBase;
        authorities = (*settings)->realtimeAuthorities;
        if ((*settings)->relayDomain) relayDomain = *(*settings)->relayDomain;
    }
    const auto http = std::make_shared<DesktopCore::HttpClient>();
    OfferPoster poster = [http, authorities](std::string url, std::string secret, std::string sdp,
                                             std::function<void(std::expected<OfferReply, std::string>)> done) {
        auto reply = std::make_shared<std::expected<OfferReply, std::string>>(std::unexpected(std::string("not sent")));
        workInBackground(
            [http, authorities, url = std::move(url), secret = std::move(secret), sdp = std::move(sdp), reply] {
                DesktopCore::HttpRequest request;
                request.method = "POST";
                request.url = url;
                request.headers = {{"Authorization", "Bearer " + secret}, {"Content-Type", "application/sdp"}};
                request.body = sdp;
                request.timeout = std::chrono::seconds(30);
                request.certificateAuthorities = authorities;
                const auto sent = http->send(request);
                if (!sent) {
                    *reply = std::unexpected(sent.error().message);
                    return;
                }
                OfferReply answer{sent->status, sent->body, std::nullopt};
                if (const auto location = sent->header("Location")) answer.location = std::string(*location);
                *reply = std::move(answer);
            },
            [reply, done = std::move(done)] { done(*reply); });
    };
    auto timers = VoiceTimers::qt();
    LiveVoiceController::Environment environment;
    environment.call = [functions = services.functions](std::string name, DesktopCore::AnyValue payload,
                                                        std::function<void(NativeVoiceModel::Reply)> done) {
        callInBackground(functions, std::move(name), std::move(payload), std::nullopt, std::move(done));
    };
    environment.databases = services.databases;
    environment.runWork = workInBackground;
    // Linux asks no permission for the microphone: a device that cannot open fails the call itself.
    environment.microphone = [] { return LiveVoiceController::Microphone::allowed; };
    environment.catalog = LiveVoiceController::resourceCatalog();
    environment.disabledDefaultChatbots = [context] { return SettingsModel::shared(context).disabledVoiceChatbots(); };
    environment.interfaceLanguage = [&l10n] { return l10n.language()->value(); };
    environment.translate = [&l10n](std::string_view key) { return l10n.text(key); };
    environment.schoolEdition = services.edition == DesktopBrand(DesktopBrand::school);
    environment.activate = [window = QPointer<QWidget>(window)] {
        if (!window) return;
        window->window()->raise();
        window->window()->activateWindow();
    };
    environment.makeSession = [context, services, &l10n, endpoint, poster, timers, authorities, relayDomain] {
        NativeVoiceModel::Environment session;
        session.tenant = context.tenant;
        session.owner = context.uid;
        session.currentUser = [auth = services.auth]() -> std::optional<std::pair<std::string, std::string>> {
            const auto user = auth ? auth->currentUser() : std::nullopt;
            if (!user) return std::nullopt;
            return std::pair{user->uid, user->tenantID.value_or("default")};
        };
        if (!services.auth) session.currentUser = nullptr;
        session.call = [functions = services.functions](std::string name, DesktopCore::AnyValue payload, std::optional<double> timeout,
                                                        std::function<void(NativeVoiceModel::Reply)> done) {
            callInBackground(functions, std::move(name), std::move(payload), timeout, std::move(done));
        };
        if (services.databases) {
            session.database = services.databases(context.tenant.tenant == "default" ? std::nullopt
                                                                                      : std::optional<std::string_view>(context.tenant.tenant));
            session.fileDatabase = services.databases(std::nullopt);
        }
        session.runWork = workInBackground;
        session.makeRealtimeTransport = [endpoint, poster, timers] {
            return std::make_unique<NativeRealtimeTransport>(mediaServices().rtcPeers, poster, timers, endpoint);
        };
        session.makeGeminiTransport = [timers, authorities](NativeVoiceConfiguration configuration,
                                                            std::vector<DesktopCore::AnyValue::Map> history,
                                                            std::optional<NativeGeminiTransport::Relay> relay,
                                                            NativeGeminiTransport::ContextLoader loader) {
            const auto& media = mediaServices();
            NativeGeminiTransport::Environment audio;
            if (media.relaySockets) audio.sockets = [make = media.relaySockets, authorities] { return make(authorities); };
            audio.capture = media.capture;
            audio.playback = media.playback;
            audio.timers = timers;
            return std::make_unique<NativeGeminiTransport>(std::move(configuration), std::move(history), std::move(relay),
                                                           std::move(loader), std::move(audio));
        };
        session.relay = services.voiceRelay ? *services.voiceRelay : GeminiRelaySettings{relayDomain, NativeBrand::current().webAppURL()};
        session.storage = services.storage ? services.storage : (isBackendConfigured() ? configuredBackend()->storage() : nullptr);
        session.storageHost = isBackendConfigured() ? storageHost() : std::string();
        session.downloadAuthorities = authorities;
        session.timers = timers;
        session.defaults = services.defaults;
        session.translate = [&l10n](std::string_view key) { return l10n.text(key); };
        session.edition = std::string(NativeBrand::current().rawValue());
        return std::make_unique<NativeVoiceModel>(std::move(session));
    };
    return environment;
}

} // namespace

MainWindow::MainWindow(SignedInContext context, RuntimeHost* runtime, WorkspaceServices services, L10n& l10n, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), runtime_(runtime), l10n_(l10n), databases_(services.databases),
      defaults_(services.defaults),
      workspace_(std::make_unique<WorkspaceModel>(environment(context_, runtime, services)))
{
    services_ = std::move(services);
    // The knowledge base's badge asks when the window shows and each time the application becomes active.
    workspace_->taskBadge().setTransport(knowledgeModel().takenTransport());
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) workspace_->refreshTaskBadge();
    });
    voice_ = std::make_shared<LiveVoiceController>(*workspace_, voiceEnvironment(context_, services_, l10n_, this));
    voicePanel_ = std::make_unique<LiveVoicePanelController>(
        *voice_, l10n_, this, services_.defaults, QStandardPaths::findExecutable(QStringLiteral("gnome-control-center")).isEmpty()
                                                      ? std::function<void()>()
                                                      : [] { QProcess::startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}); });
    voice_->setPanel(voicePanel_.get());
    workspace_->setVoice(voice_);
    voice_->refreshAccess(false);
    // Generated images: the storage path from the reference (or its file record), one download each.
    imageFiles_ = new CloudFileCache(
        [uid = context_.uid, tenant = context_.tenant.tenant, databases = databases_,
         functions = services_.functions](const QString& storagePath) -> std::expected<QString, QString> {
            CloudFileStore files(uid, tenant, {.storage = {}, .databases = databases, .functions = functions, .router = nullptr,
                                               .temporaryFolder = {}, .newIdentifier = {}});
            auto local = files.downloadFile(storagePath.toStdString());
            if (!local) return std::unexpected(QStringLiteral("download failed"));
            return QString::fromStdString(local->string());
        },
        this);
    inspector_ = std::make_unique<WindowInspector>(WindowInspector::Inputs{
        .workspace = workspace_.get(),
        .l10n = &l10n_,
        .runtime = runtime_,
        .account = {context_.uid, context_.tenant.tenant, "production"},
        .defaults = services_.defaults,
        .browserProfile = services_.browserProfile,
        .cloudModels = [configuration = WindowChatRuns::modelConfiguration(context_),
                        claims = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(context_.claims))] {
            return ModelCatalog::shared().models(configuration, claims);
        }});
    workspace_->setGitHub(inspector_->host()->github());
    MessageExportRun::Services exports;
    exports.exporter = {.functions = services_.functions, .databases = databases_, .storage = {}, .uid = context_.uid,
                        .tenant = context_.tenant.tenant, .schoolID = context_.session.schoolID.value_or(""),
                        .temporaryFolder = {}, .waitOneSecond = {},
                        .translate = [](std::string_view key) { return L10n::shared().text(key); }};
    exports.notice = [workspace = workspace_.get()](std::optional<std::string> text) { workspace->setNotice(std::move(text)); };
    exportRun_ = new MessageExportRun(std::move(exports), this, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(inspector_->makeToolbar(this));
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName(QStringLiteral("workspaceSplit"));
    split_->setChildrenCollapsible(true);

    sidebar_ = new SidebarView(*workspace_, l10n_, split_);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    // A role rather than a colour of its own, so the sidebar follows a change of appearance.
    sidebar_->setAutoFillBackground(true);
    sidebar_->setBackgroundRole(QPalette::AlternateBase);
    sidebar_->setAccount(
        {services_.signOut, services_.switchSchool, [] { SettingsWindow::open(); }, services_.databases, services_.defaults, services_.lessons});

    // The chat's page and, beside it, the chat's inspector.
    auto* page = new QWidget(split_);
    page->setObjectName(QStringLiteral("chatPage"));
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    detail_ = new QWidget(page);
    pageLayout->addWidget(detail_, 1);
    pageLayout->addWidget(inspector_->makeColumn(page));
    detail_->setObjectName(QStringLiteral("detail"));
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    // An update the updater offers, from its own checks or the Help menu's, stands above every screen.
    updateCard_ = new UpdateCard(services_.updater ? *services_.updater : AppUpdater::shared(),
                                 [&l10n = l10n_](std::string_view key, const TranslationParameters& parameters) {
                                     return l10n.text(key, parameters);
                                 },
                                 detail_);
    detailLayout->addWidget(updateCard_);
    placeholder_ = new QLabel(detail_);
    placeholder_->setObjectName(QStringLiteral("detailPlaceholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    placeholder_->setWordWrap(true);
    detailLayout->addWidget(placeholder_, 1);
    composer_ = new ComposerPanel({.context = context_,
                                   .workspace = workspace_.get(),
                                   .store = runtime_ ? runtime_->store() : nullptr,
                                   .defaults = services_.defaults,
                                   .databases = services_.databases,
                                   .functions = services_.functions,
                                   .isStartScreen = false,
                                   .planMode = [this](const std::optional<std::string>& chatId) {
                                       if (!chatId) return startPlanMode_;
                                       return services_.coordinator && services_.coordinator->planMode(*chatId);
                                   },
                                   .setPlanMode = [this](const std::optional<std::string>& chatId, bool on) {
                                       if (!chatId) startPlanMode_ = on;
                                       else if (services_.coordinator) services_.coordinator->setPlanMode(*chatId, on);
                                   },
                                   .cloudModels = [configuration = WindowChatRuns::modelConfiguration(context_),
                                                   claims = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(context_.claims))] {
                                       return ModelCatalog::shared().models(configuration, claims);
                                   }},
                                  detail_);
    detailLayout->addWidget(composer_);

    split_->addWidget(sidebar_);
    split_->addWidget(page);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({sidebarWidth, 1000});
    layout->addWidget(split_);

    connect(workspace_.get(), &WorkspaceModel::destinationChanged, this, &MainWindow::showDestination);
    // The stored preferences apply while the window is open: the mode to the navigation, a prompt-cache
    // answer given in the settings to the chats' runs.
    auto& settings = SettingsModel::shared(context_);
    connect(&settings, &SettingsModel::accountChanged, this, [this, model = &settings] {
        workspace_->setInterfaceMode(model->interfaceMode());
        const auto found = model->account().find(PromptCacheAccount::member);
        if (promptCache_ && found != model->account().end()) {
            auto record = DesktopCore::JSONValue::fromAny(found->second);
            if (PromptCacheConsent::isValid(record) && promptCache_->choice() != record) promptCache_->adopt(std::move(record));
        }
    });
    connect(workspace_.get(), &WorkspaceModel::sheetsChanged, this, &MainWindow::showSheets);
    // The workflow editor's start step designs its intake form in this sheet.
    WorkflowIntakeSheet::registerDesigner(l10n_);
    connect(&l10n_, &L10n::changed, this, &MainWindow::showDestination);
    if (runtime_) connect(runtime_, &RuntimeHost::defaultRootChanged, workspace_.get(), &WorkspaceModel::defaultRootChanged);
    // Over the detail area, whatever screen it shows.
    notice_ = new NoticeBanner(*workspace_, l10n_, detail_);
    notice_->keepClearOf(composer_);
    new NoticeTimer(*workspace_, DesktopCore::SystemClock::shared(), this);
    // The closed-mode decision, the offline policy and support, checked until they answered.
    WorkspaceAccess::Environment access;
    access.functions = services_.functions;
    access.runtime = runtime_;
    access.databases = services_.databases;
    access.managedCommands = ManagedPolicy::current().commands;
    if (l10n_.language()) access.language = l10n_.language()->resolveInitialCode();
    access_ = new WorkspaceAccess(*workspace_, std::move(access), this);
    access_->start();
    // A clicked notification opens its chat here; the newest window takes the notifications over.
    if (services_.activity) {
        const QPointer<MainWindow> guard(this);
        services_.activity->setOpenChat([guard](const std::string& chatId) {
            if (!guard) return;
            guard->workspace_->openChat(chatId);
            guard->window()->raise();
            guard->window()->activateWindow();
        });
    }
    WorkspaceGoals::Environment goals;
    if (runtime_) goals.store = runtime_->store();
    goals.goalReached = [activity = services_.activity](const std::string& chatId, const std::optional<std::string>& title) {
        if (activity) activity->notify(DesktopActivity::Kind::goalReached, title, chatId);
    };
    goals.text = [&l10n = l10n_](std::string_view key) { return l10n.text(key); };
    if (l10n_.language()) goals.language = l10n_.language()->resolveInitialCode();
    goals.leavePlanMode = [this](const std::string& chatId) {
        if (services_.coordinator) services_.coordinator->setPlanMode(chatId, false);
    };
    goals_ = new WorkspaceGoals(*workspace_, std::move(goals), this);
    // Prompts queued while a chat runs go out, one by one, once its run has ended.
    followUps_ = new FollowUpQueue({}, [activity = services_.activity](std::chrono::seconds hold) {
        if (activity) activity->holdFor(hold);
    }, this);
    followUps_->setSender([workspace = QPointer<WorkspaceModel>(workspace_.get())](
                              const std::string& chatId, const std::string& text, std::function<void(bool)> done) {
        done(workspace && workspace->submit(text, chatId));
    });
    connect(workspace_.get(), &WorkspaceModel::runEnded, followUps_, [this](const QString& chatId, bool completed) {
        const auto id = chatId.toStdString();
        followUps_->runEnded(id, completed, goals_->isPaused(id));
    });
    makeCoordinator();
    showDestination();
}

MainWindow::~MainWindow()
{
    // Live voice ends while the workspace and the composers that watch it still stand.
    voicePanel_.reset();
    voice_->disconnect();
    workspace_->setVoice(nullptr);
    voice_.reset();
    AppModel::shared().withdraw(workspace_.get());
    inspector_.reset();
    delete ownCoordinator_.data();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    AppModel::shared().setWorkspace(workspace_.get());
    workspace_->refreshTaskBadge();
    // The welcome of a first start, asked once per window.
    if (onboardingAsked_) return;
    onboardingAsked_ = true;
    onboardingDue_ = defaults_ && Onboarding::shouldShow(*workspace_, *defaults_, Onboarding::standardDataHome(), workspace_->edition());
    if (onboardingDue_) {
        auto* welcome = new OnboardingSheet(*workspace_, runtime_, defaults_, l10n_, folderChooser(this, l10n_), this);
        welcome->setAttribute(Qt::WA_DeleteOnClose);
        connect(welcome, &QDialog::finished, this, [this] { onboardingDue_ = false; });
        welcome->open();
    }
    startImport();
}

void MainWindow::startImport()
{
    if (!runtime_) return;
    const auto brand = DesktopBrand::current();
    std::string projectID;
    if (const auto settings = EditionSettings::read(EditionSettings::installedFile()); settings && *settings)
        if (const auto& config = (*settings)->firebaseConfig(brand)) projectID = config->projectID;
    std::string folder(brand.productName());
    std::ranges::transform(folder, folder.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string formerName = std::string(brand.productName()) + " Desktop";

    ElectronImportCoordinator::Options options;
    options.makeImporter = [runtime = QPointer<RuntimeHost>(runtime_)](ElectronImportWorkspace&) -> std::shared_ptr<ElectronImportService> {
        if (!runtime || !runtime->store() || !runtime->secrets()) return nullptr;
        return StoreElectronImportService::make(runtime->store(), runtime->dataFolder(), *runtime->secrets(), runtime->keychainService());
    };
    options.candidateSources = [folder = folder + "-desktop", projectID] { return standardElectronImportSources(folder, projectID); };
    options.loadKey = [formerName](const DesktopAgent::ElectronImportSource& source) { return loadElectronDataKey(source, formerName); };
    options.pause = [this](std::function<void()> then) { QTimer::singleShot(500, this, std::move(then)); };
    options.text = [&l10n = l10n_](std::string_view key, const TranslationParameters& parameters) { return l10n.text(key, parameters); };
    options.formerApplicationName = formerName;
    if (services_.importExamined) options.examined = services_.importExamined;
    import_ = new ElectronImportCoordinator(std::move(options), this);
    // The window owns the coordinator: it never outlives the window it reads.
    const ElectronImportCoordinator::Workspace self(std::shared_ptr<void>(), static_cast<ElectronImportWorkspace*>(this));
    connect(import_, &ElectronImportCoordinator::phaseChanged, this, [this, self] {
        if (import_->phase() == ElectronImportCoordinator::Phase::idle || importSheet_) return;
        importSheet_ = new ElectronImportSheet(
            *import_, self,
            [&l10n = l10n_](std::string_view key, const TranslationParameters& parameters) { return l10n.text(key, parameters); },
            this);
        importSheet_->setAttribute(Qt::WA_DeleteOnClose);
        importSheet_->open();
    });
    import_->start(self, [this] { return onboardingDue_; });
}

ElectronImportSheet* MainWindow::importSheet() const { return importSheet_; }

bool MainWindow::offlineMode() const { return workspace_->offlineMode(); }
bool MainWindow::isVolatile() const { return !runtime_ || runtime_->isVolatile(); }
std::optional<DesktopAgent::AccountScope> MainWindow::accountScope() const
{
    return DesktopAgent::AccountScope{context_.uid, context_.tenant.tenant, "production"};
}
bool MainWindow::showsCommandPalette() const { return workspace_->showsCommandPalette(); }
bool MainWindow::showsShortcuts() const { return workspace_->showsShortcuts(); }
void MainWindow::reloadOfflineChats() { workspace_->reloadOfflineChats(); }
void MainWindow::reloadProjects() { workspace_->reloadProjects(); }
void MainWindow::setNotice(std::optional<std::string> notice) { workspace_->setNotice(std::move(notice)); }

void MainWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    AppModel::shared().withdraw(workspace_.get());
}

void MainWindow::showSheets()
{
    if (workspace_->showsCommandPalette() && !palette_) {
        CommandPalette::Actions actions;
        actions.openSettings = [] { SettingsWindow::open(); };
        actions.chooseWorkspaceFolder = [this](WorkspaceModel& workspace) {
            if (runtime_) WorkspaceFolders::chooseWorkspaceFolder(workspace, *runtime_, folderChooser(this, l10n_), l10n_);
        };
        palette_ = new CommandPaletteView(*workspace_, l10n_, std::move(actions), this);
        palette_->setAttribute(Qt::WA_DeleteOnClose);
        connect(palette_, &QDialog::finished, this, [this] { workspace_->setShowsCommandPalette(false); });
        palette_->open();
    } else if (!workspace_->showsCommandPalette() && palette_) {
        palette_->close();
    }
    if (workspace_->showsLogbook() && !logbook_) {
        auto* model = new LogbookModel(databases_, context_, DesktopCore::SystemClock::shared());
        logbook_ = new LogbookSheet(*model, l10n_, this);
        model->setParent(logbook_);
        logbook_->setAttribute(Qt::WA_DeleteOnClose);
        connect(logbook_, &QDialog::finished, this, [this] { workspace_->setShowsLogbook(false); });
        logbook_->open();
    } else if (!workspace_->showsLogbook() && logbook_) {
        logbook_->close();
    }
    if (workspace_->showsShortcuts() && !shortcuts_) {
        shortcuts_ = new ShortcutsOverview(l10n_, this);
        shortcuts_->setAttribute(Qt::WA_DeleteOnClose);
        connect(shortcuts_, &QDialog::finished, this, [this] { workspace_->setShowsShortcuts(false); });
        shortcuts_->open();
    } else if (!workspace_->showsShortcuts() && shortcuts_) {
        shortcuts_->close();
    }
    if (workspace_->n8nIntake() && !intakeSheet_) {
        const auto& item = *workspace_->n8nIntake();
        N8nIntakeModel::Environment environment;
        environment.workflowId = item.recordID;
        environment.name = item.name();
        environment.tenant = context_.tenant.tenant;
        environment.uid = context_.uid;
        environment.currentUid = [auth = services_.auth]() -> std::optional<std::string> {
            const auto user = auth ? auth->currentUser() : std::nullopt;
            return user ? std::optional(user->uid) : std::nullopt;
        };
        environment.language = l10n_.language() ? l10n_.language()->value() : std::string("nl");
        environment.call = [functions = services_.functions](std::string name, DesktopCore::AnyValue::Map payload, std::optional<double> timeout,
                                                             std::function<void(N8nRunModel::Reply)> done) {
            callInBackground(functions, std::move(name), DesktopCore::AnyValue(std::move(payload)), timeout, std::move(done));
        };
        environment.text = [this](std::string_view key) { return l10n_.text(key); };
        NativeFileService::Services files;
        files.auth = services_.auth;
        files.databases = databases_;
        files.storage = services_.storage;
        files.functions = services_.functions;
        auto model = std::make_unique<N8nIntakeModel>(std::move(environment),
                                                      new NativeFileService(context_.tenant, std::nullopt, false, std::move(files)));
        const QPointer<WorkspaceModel> workspace(workspace_.get());
        auto* sheet = new N8nIntakeSheet(std::move(model), l10n_, [workspace](std::string chatId) {
            if (!workspace) return;
            workspace->setDestination(Destination::chat(chatId));
            workspace->tracker().dismiss(chatId);
        }, this);
        intakeSheet_ = sheet;
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this] { workspace_->setN8nIntake(std::nullopt); });
        sheet->open();
    } else if (!workspace_->n8nIntake() && intakeSheet_) {
        intakeSheet_->close();
    }
}

void MainWindow::sendHeldDrafts()
{
    auto drafts = std::exchange(heldDrafts_, {});
    if (!chatScreen_) return;
    for (auto& draft : drafts) {
        // One that is refused goes back into the composer.
        auto back = chatScreen_->submitComposer(std::move(draft));
        if (!(back == ComposerDraft{}) && composer_->model().text().empty()) composer_->model().setText(back.text);
    }
}

void MainWindow::showDestination()
{
    const auto& destination = workspace_->destination();
    showPlaceholder(destination);
    const bool showsChat = destination.kind == Destination::Kind::chat && destination.value && !destination.value->empty();
    const bool showsStart = destination.kind == Destination::Kind::start;
    if (!showsStart && startView_) {
        // The composer outlives the start screen: it goes back under the detail area.
        if (auto* composer = startView_->takeComposer()) {
            static_cast<QVBoxLayout*>(detail_->layout())->addWidget(composer);
            composer_->setStartScreen(false);
        }
        startView_->hide();
        startView_->deleteLater();
        startView_ = nullptr;
    }
    // The page may itself have asked for the change: it goes once the signal has been handled.
    if (chatScreen_ && (!showsChat || chatScreen_->chatId() != *destination.value)) {
        // The composer outlives the page: it goes back under the detail area.
        if (auto* composer = chatScreen_->takeComposer()) {
            static_cast<QVBoxLayout*>(detail_->layout())->addWidget(composer);
            composer_->setSettings({});
        }
        // Leaving before the item was found: what was held goes as it is rather than being lost.
        sendHeldDrafts();
        resolvingChat_.reset();
        chatScreen_->hide();
        chatScreen_->deleteLater();
        chatScreen_ = nullptr;
    }
    if (showsChat && !chatScreen_) {
        ChatScreen::Services services;
        services.store.uid = context_.uid;
        services.store.tenant = context_.tenant.tenant;
        services.store.databases = services_.databases;
        if (runtime_) services.store.runtime = runtime_->store();
        services.coordinator = services_.coordinator;
        if (runtime_) services.defaultRoot = [runtime = runtime_] { return runtime->defaultRoot(); };
        services.actions = WindowChatRuns::actions(services_.coordinator, workspace_.get(),
                                                   [this](std::string_view key) { return l10n_.text(key); });
        services.store.isBusy = [coordinator = services_.coordinator](const std::string& chatId) {
            return coordinator && coordinator->holdsRun(chatId);
        };
        services.store.awaitsRecursionApproval = [coordinator = services_.coordinator](const std::string& chatId) {
            return coordinator && coordinator->stepLimitPause(chatId) != nullptr;
        };
        if (services_.functions) services.report = reportSender(services_.functions);
        services.locale = context_.tenant.id();
        services.images = [this](const QString& reference, std::function<void(std::optional<QString>)> done) {
            const QPointer<MainWindow> guard(this);
            auto records = std::make_shared<FlamelinkStore>(context_.uid, context_.tenant.tenant, databases_);
            inBackground([guard, records, reference, done = std::move(done)]() mutable {
                const auto path = generatedImageStoragePath(
                    reference.toStdString(), [&records](const std::string& id) -> std::optional<DesktopCore::AnyValue::Map> {
                        const auto database = records->database("bestanden");
                        if (!database || !*database) return std::nullopt;
                        auto snapshot = (*database)->document("bestanden/" + id).get();
                        if (!snapshot || !snapshot->exists()) return std::nullopt;
                        return snapshot->data();
                    });
                onMainThread(guard, [path, done = std::move(done)](MainWindow& self) {
                    if (!path) return done(std::nullopt);
                    self.imageFiles_->fetch(QString::fromStdString(*path), [done](std::expected<QString, QString> local) {
                        done(local ? std::optional<QString>(*local) : std::nullopt);
                    });
                });
            });
        };
        services.files = [this](const QString& storagePath, std::function<void(std::expected<QString, QString>)> done) {
            imageFiles_->fetch(storagePath, std::move(done));
        };
        services.assistantFiles = [this](const std::string& chatId, const PromptAttachment& attachment,
                                         std::function<void(std::expected<QString, QString>)> done) {
            const QPointer<MainWindow> guard(this);
            AssistantAttachment::Environment files{
                .functions = services_.functions, .http = std::make_shared<DesktopCore::HttpClient>(),
                .storageHost = storageHost(),
                .temporaryFolder = TemporaryCopies::defaultFolder(QString::fromStdString(services_.edition.dataFolderName())).toStdString()};
            inBackground([guard, chatId, attachment, tenant = context_.tenant.tenant, files, done = std::move(done)]() mutable {
                auto local = AssistantAttachment::download(chatId, attachment, tenant, files);
                onMainThread(guard, [local = std::move(local), done = std::move(done)](MainWindow&) {
                    if (local) return done(QString::fromStdString(local->string()));
                    done(std::unexpected(QString::fromStdString(local.error())));
                });
            });
        };
        services.notice = [workspace = workspace_.get()](std::string text) { workspace->setNotice(std::move(text)); };
        services.offlineMode = [workspace = workspace_.get()] { return workspace->offlineMode(); };
        services.mayDeleteOwnMessages = canDeleteOwnMessages(context_.session);
        services.voiceSupport = [context = context_] {
            const auto& account = SettingsModel::shared(context).account();
            const auto found = account.find("heeftSpraakOndersteuning");
            return found != account.end() && found->second.boolValue() == true;
        };
        services.recover = [this, chatId = *destination.value](const ChatMessage& message, std::vector<std::string> accepted,
                                                               std::optional<std::string> folder) {
            if (!services_.coordinator) return;
            if (const auto model = runModel(chatId))
                services_.coordinator->recoverRun(chatId, message, *model, std::move(folder), std::move(accepted));
        };
        services.followUps = followUps_;
        services.runCall = [functions = services_.functions](std::string name, DesktopCore::AnyValue::Map payload,
                                                             std::optional<double> timeout,
                                                             std::function<void(N8nRunModel::Reply)> done) {
            callInBackground(functions, std::move(name), DesktopCore::AnyValue(std::move(payload)), timeout, std::move(done));
        };
        // A produced file is one of the user's stored files: its record names where it is kept. The
        // copy is the user's alone and shown inside the application.
        services.runOutputs = [this](const NativeN8nRun::Output& output, std::function<void(std::expected<QString, QString>)> done) {
            const QPointer<MainWindow> guard(this);
            auto records = std::make_shared<FlamelinkStore>(context_.uid, context_.tenant.tenant, databases_);
            auto storage = services_.storage ? services_.storage : (isBackendConfigured() ? configuredBackend()->storage() : nullptr);
            const auto folder = std::filesystem::path(TemporaryCopies::defaultFolder(QString::fromStdString(services_.edition.dataFolderName())).toStdString()) / output.id;
            inBackground([guard, records, storage, folder, id = output.id, uid = context_.uid, done = std::move(done)]() mutable {
                // The local copy, or the failure behind it (none: the file cannot be opened).
                std::expected<std::filesystem::path, std::optional<CloudBackend::BackendError>> local = std::unexpected(std::nullopt);
                if (const auto database = records->database("bestanden"); database && *database && storage) {
                    auto snapshot = (*database)->document("bestanden/" + id).get();
                    const auto field = [&](const char* key) -> std::string {
                        const DesktopCore::AnyValue* value = snapshot && snapshot->exists() ? snapshot->get(key) : nullptr;
                        return value && value->stringValue() ? *value->stringValue() : std::string();
                    };
                    auto path = field("storagePath");
                    const auto name = field("file");
                    // A folder names its file beside it; only a plain file name becomes a local one.
                    if (path.ends_with('/')) path += name;
                    const bool plainName = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
                    if (!snapshot) local = std::unexpected(snapshot.error());
                    else if (field("ownerUid") == uid && !path.empty() && plainName) {
                        auto bytes = storage->download(path, 50 * 1024 * 1024, {});
                        if (!bytes) local = std::unexpected(bytes.error());
                        else {
                            std::error_code error;
                            std::filesystem::create_directories(folder, error);
                            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
                            QFile file(QString::fromStdString((folder / name).string()));
                            if (!error && file.open(QIODevice::WriteOnly) &&
                                file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<qint64>(bytes->size())) ==
                                    static_cast<qint64>(bytes->size()))
                                local = folder / name;
                        }
                    }
                }
                onMainThread(guard, [local, done = std::move(done)](MainWindow& self) mutable {
                    // Each failure in its own words: no connection, a refused read, or a file that cannot be opened.
                    if (!local)
                        return done(std::unexpected(QString::fromStdString(local.error() ? userMessage(*local.error())
                                                                                          : self.l10n_.text("ADMIN.SCHOOL_DOCUMENT.DOWNLOAD_ERROR"))));
                    done(QString::fromStdString(local->string()));
                });
            });
        };
        services.goal = [goals = goals_](const std::string& chatId) { return goals->goal(chatId); };
        services.goalUpdated = [goals = goals_](const DesktopAgent::DesktopGoal& goal) { goals->updateGoal(goal); };
        services.setGoalPaused = [goals = goals_](bool paused, const std::string& chatId) { goals->setGoalPaused(paused, chatId); };
        services.clearGoal = [goals = goals_](const std::string& chatId) { goals->clearGoal(chatId); };
        services.executePlan = [goals = goals_](const DesktopAgent::AgentPlan& plan, const std::string& chatId) {
            goals->executePlan(plan, chatId);
        };
        // Discussing keeps the chat planning and hands the word back to the person.
        services.discussPlan = [this](const std::string& chatId) {
            if (services_.coordinator) services_.coordinator->setPlanMode(chatId, true);
            workspace_->setNotice(l10n_.text("DESKTOP_PLAN_GOAL.DISCUSS_HINT"));
            workspace_->requestComposerFocus();
        };
        services.modelIdentifier = [workspace = workspace_.get()](const std::string& chatId, std::string identifier) {
            workspace->setChatModelIdentifier(chatId, std::move(identifier));
        };
        services.openCommands = [workspace = workspace_.get()](const std::string& chatId) {
            workspace->setInspector({InspectorPanel::commands, true}, chatId);
        };
        services.hasModel = [workspace = workspace_.get(), chatId = *destination.value] {
            return workspace->model(chatId).has_value();
        };
        chatScreen_ = new ChatScreen(*destination.value, std::move(services), l10n_, detail_);
        // A chat from a library item, opened after a restart, finds its item again before its next
        // turn, and an empty one is headed by the item's introduction.
        auto* intro = new AssistantChatIntro(l10n_);
        chatScreen_->setIntro(intro);
        connect(intro, &AssistantChatIntro::suggestionChosen, chatScreen_, [screen = chatScreen_](const QString& prompt) {
            ComposerDraft draft;
            draft.text = prompt.toStdString();
            screen->submitComposer(std::move(draft));
        });
        resolvingChat_ = *destination.value;
        AssistantChatContext::resolve(*destination.value, {context_, databases_, services_.functions},
                                      [intro = QPointer(intro), window = QPointer(this), chatId = *destination.value](auto context) {
                                          if (intro) intro->setContext(std::move(context));
                                          if (!window || window->resolvingChat_ != chatId) return;
                                          window->resolvingChat_.reset();
                                          window->sendHeldDrafts();
                                      });
        connect(&SettingsModel::shared(context_), &SettingsModel::accountChanged, chatScreen_, &ChatScreen::refreshAnswerActions);
        static_cast<QVBoxLayout*>(detail_->layout())->addWidget(chatScreen_, 1);
        // The chat's folder is known once its record has loaded.
        connect(chatScreen_, &ChatScreen::titleChanged, this, &MainWindow::showInspector);
        connect(&chatScreen_->store(), &ChatMessagesStore::messagesChanged, this, [this, chatId = *destination.value] {
            if (inspector_) inspector_->model().notifyProgressChanged(QString::fromStdString(chatId));
        });
        // Regenerating and quiz answers start runs with the chat's model of this turn.
        connect(chatScreen_, &ChatScreen::answerActionRequested, this, [this](AnswerAction action, const ChatMessage& message) {
            if (action != AnswerAction::regenerate || !chatScreen_ || !services_.coordinator) return;
            if (const auto model = runModel(chatScreen_->chatId()))
                services_.coordinator->regenerate(message, chatScreen_->chatId(), *model, chatScreen_->folder());
        });
        connect(chatScreen_, &ChatScreen::exportRequested, exportRun_, &MessageExportRun::start);
        connect(goals_, &WorkspaceGoals::goalChanged, chatScreen_, [screen = chatScreen_](const QString& chatId) {
            if (chatId.toStdString() == screen->chatId()) screen->refreshGoal();
        });
        connect(chatScreen_, &ChatScreen::quizAnswered, this, [this](const ChatMessage& quiz, const QuizAnswers& answers) {
            if (!chatScreen_ || !services_.coordinator) return;
            if (const auto model = runModel(chatScreen_->chatId()))
                services_.coordinator->submitQuizAnswers(quiz, answers, chatScreen_->chatId(), *model);
        });
        if (composer_) {
            chatScreen_->setComposer(composer_);
            composer_->setChat(*destination.value);
            composer_->setSettings([this, chatId = *destination.value](QWidget* parent) { return chatSettings(chatId, parent); });
            // An annotation made on the page waits in the composer, which then takes the focus.
            connect(chatScreen_, &ChatScreen::annotationAdded, composer_, [composer = composer_](const ChatTextAnnotation& annotation) {
                composer->model().addAnnotation(annotation);
                composer->model().requestFocus();
            });
        }
    } else if (!showsChat && composer_) {
        composer_->setChat(std::nullopt);
    }
    if (showsStart && !startView_) {
        StartView::Services services;
        services.projects = [this] { return workspace_->projects(); };
        services.offline = [this] { return workspace_->offlineMode(); };
        services.localServer = [this] { return localServer_; };
        if (runtime_) {
            services.defaultRoot = [runtime = runtime_] { return runtime->defaultRoot(); };
            services.allowedRoots = [runtime = runtime_] { return runtime->allowedRoots(); };
            services.approveFolder = [this, runtime = runtime_](const std::string& folder) -> std::expected<std::string, std::string> {
                auto stored = runtime->approveFolder(folder);
                if (!stored)
                    return std::unexpected(stored.error().message.empty() ? l10n_.text("DESKTOP_COMMAND_PALETTE.WORKSPACE_ERROR")
                                                                          : stored.error().message);
                return *stored;
            };
            services.refreshLocalModels = [this, ollama = runtime_->ollama()](std::function<void()> done) {
                const QPointer<MainWindow> guard(this);
                // Asked off the main thread; the answer reaches the window only while it lives.
                inBackground([guard, ollama, done = std::move(done)] {
                    std::pair<bool, std::size_t> answer{false, 0};
                    if (ollama && ollama->status().connected) answer = {true, ollama->models().value_or(std::vector<DesktopAgent::OllamaModelInfo>{}).size()};
                    onMainThread(guard, [answer, done](MainWindow& self) {
                        self.localServer_ = answer;
                        done();
                    });
                });
            };
        }
        services.chooseFolder = [this](const QString& prompt) -> std::optional<std::string> {
            const auto folder = QFileDialog::getExistingDirectory(this, prompt);
            if (folder.isEmpty()) return std::nullopt;
            return folder.toStdString();
        };
        services.reportError = [this](std::string message) { workspace_->setNotice(std::move(message)); };
        services.cloudProjectName = [this]() -> std::optional<std::string> {
            const auto& chosen = workspace_->cloudProject();
            if (!chosen) return std::nullopt;
            for (const auto& project : workspace_->cloudProjects().projects())
                if (project.id == *chosen) return project.name;
            return *chosen;
        };
        services.clearCloudProject = [this] { workspace_->setCloudProject(std::nullopt); };
        startView_ = new StartView(std::move(services), l10n_, detail_);
        connect(workspace_.get(), &WorkspaceModel::cloudProjectChanged, startView_, &StartView::refreshCloudProject);
        connect(&workspace_->cloudProjects(), &NativeProjectsModel::changed, startView_, &StartView::refreshCloudProject);
        connect(workspace_.get(), &WorkspaceModel::offlineModeChanged, startView_, &StartView::refreshOffline);
        // A folder approved elsewhere (the welcome, the command palette) renames the place button.
        if (runtime_)
            connect(runtime_, &RuntimeHost::defaultRootChanged, startView_, [view = startView_] { view->setPlace(view->place()); });
        static_cast<QVBoxLayout*>(detail_->layout())->addWidget(startView_, 1);
        // The composer stands in the start screen's column, under the place picker, with the
        // model picker of the chat about to be made.
        if (composer_) {
            startView_->setComposer(composer_);
            composer_->setStartScreen(true);
        }
    }
    // Files the file manager handed on become the new chat's attachments.
    if (startView_ && composer_ && !workspace_->pendingChatFiles().empty())
        composer_->model().addPendingChatFiles(workspace_->takePendingChatFiles());
    showProvidedScreen();
    showAccountScreen();
    showSupportScreen();
    showHistoryScreen();
    showGroupsScreen();
    showInsightScreens();
    showAssistantsScreen();
    showGroupChatsScreen();
    showKnowledgeScreen();
    showNewsScreen();
    showProjectsScreen();
    placeholder_->setVisible(!chatScreen_ && !startView_ && !providedScreen_ && !accountScreen_ && !supportScreen_ && !historyScreen_ &&
                             !groupsScreen_ && !assistantsScreen_ && !knowledgeScreen_ && !groupChatsScreen_ &&
                             !aiAlertsScreen_ && !weeklyReportsScreen_ && !newsScreen_ && !projectsScreen_);
    // A page whose feature has not landed takes no prompts: nothing typed there would go anywhere.
    if (composer_) composer_->setVisible(chatScreen_ || startView_ || destination.kind == Destination::Kind::chat);
    showInspector();
}

void MainWindow::showProvidedScreen()
{
    const auto kind = workspace_->destination().kind;
    const auto* provider = services_.destinations ? services_.destinations->provider(kind) : nullptr;
    // The file manager is the window's own screen.
    const bool files = !provider && kind == Destination::Kind::files;
    if (providedScreen_ && ((!provider && !files) || providedKind_ != kind)) {
        providedScreen_->hide();
        providedScreen_->deleteLater();
        providedScreen_ = nullptr;
    }
    if ((!provider && !files) || providedScreen_) return;
    if (files) {
        FilesModel::Services fileServices;
        fileServices.databases = services_.databases;
        fileServices.functions = services_.functions;
        fileServices.storage = services_.storage;
        providedScreen_ = new FilesScreen({.context = context_, .workspace = workspace_.get(), .services = fileServices}, l10n_, detail_);
    } else {
        providedScreen_ = provider->makeScreen({.context = context_, .services = services_, .l10n = l10n_, .workspace = workspace_.get()}, detail_);
    }
    providedKind_ = kind;
    // In the placeholder's place, above the composer, which stays as it is under the placeholder.
    auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
    layout->insertWidget(layout->indexOf(placeholder_) + 1, providedScreen_, 1);
    providedScreen_->show();
    // The notice floats over whatever screen the detail area shows.
    if (notice_) notice_->raise();
}

void MainWindow::showAccountScreen()
{
    const bool shows = workspace_->destination().kind == Destination::Kind::account;
    if (!shows && accountScreen_) {
        accountScreen_->hide();
        accountScreen_->deleteLater();
        accountScreen_ = nullptr;
    }
    if (!shows || accountScreen_) return;
    AccountScreen::Services services;
    services.model.context = context_;
    services.model.auth = services_.auth;
    services.model.databases = databases_;
    services.model.functions = services_.functions;
    services.model.defaults = services_.defaults;
    services.model.edition = services_.edition;
    services.model.webAppURL = NativeBrand::current().webAppURL();
    services.model.text = [this](std::string_view key) { return l10n_.text(key); };
    services.model.language = [language = l10n_.language()] { return language ? language->value() : std::string("nl"); };
    services.signOut = services_.signOut;
    accountScreen_ = new AccountScreen(std::move(services), l10n_, detail_);
    auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
    layout->insertWidget(layout->indexOf(placeholder_) + 1, accountScreen_, 1);
    accountScreen_->show();
    if (notice_) notice_->raise();
}

void MainWindow::showSupportScreen()
{
    const bool shows = workspace_->destination().kind == Destination::Kind::support;
    if (!shows && supportScreen_) {
        supportScreen_->hide();
        supportScreen_->deleteLater();
        supportScreen_ = nullptr;
    }
    if (!shows || supportScreen_) return;
    auto environment = SettingsWindow::installedDiagnosticsEnvironment();
    // This window's own session, whatever the settings window was installed with.
    environment.auth = services_.auth;
    if (services_.databases) environment.database = services_.databases(std::nullopt);
    environment.edition = services_.edition;
    supportScreen_ = new SupportScreen(*workspace_, l10n_, std::move(environment), {}, detail_);
    auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
    layout->insertWidget(layout->indexOf(placeholder_) + 1, supportScreen_, 1);
    supportScreen_->show();
    if (notice_) notice_->raise();
}

void MainWindow::showHistoryScreen()
{
    // A visit has its own model: leaving stops the history's live list, returning loads anew.
    const bool shows = workspace_->destination().kind == Destination::Kind::history;
    if (!shows && historyScreen_) {
        historyScreen_->hide();
        historyScreen_->deleteLater();
        historyScreen_ = nullptr;
    }
    if (!shows || historyScreen_) return;
    HistoryScreen::Services services;
    services.workspace = workspace_.get();
    services.context = context_;
    services.databases = databases_;
    services.models = [configuration = WindowChatRuns::modelConfiguration(context_),
                       claims = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(context_.claims))] {
        return ModelCatalog::shared().models(configuration, claims);
    };
    services.exporter = {.functions = services_.functions, .databases = databases_, .storage = {}, .uid = context_.uid,
                         .tenant = context_.tenant.tenant, .schoolID = context_.session.schoolID.value_or(""),
                         .temporaryFolder = {}, .waitOneSecond = {},
                         .translate = [](std::string_view key) { return L10n::shared().text(key); }};
    historyScreen_ = new HistoryScreen(std::move(services), l10n_, detail_);
    auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
    layout->insertWidget(layout->indexOf(placeholder_) + 1, historyScreen_, 1);
    historyScreen_->show();
    if (notice_) notice_->raise();
}

void MainWindow::showGroupsScreen()
{
    const bool shows = workspace_->destination().kind == Destination::Kind::groups;
    if (!shows && groupsScreen_) {
        groupsScreen_->hide();
        groupsScreen_->deleteLater();
        groupsScreen_ = nullptr;
    }
    if (!shows || groupsScreen_) return;
    GroupsModel::Environment environment;
    environment.context = context_;
    environment.databases = databases_;
    environment.functions = services_.functions;
    environment.defaults = services_.defaults;
    environment.text = [this](std::string_view key, const TranslationParameters& parameters) { return l10n_.text(key, parameters); };
    groupsScreen_ = new GroupsScreen(std::move(environment), *workspace_, l10n_, detail_);
    auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
    layout->insertWidget(layout->indexOf(placeholder_) + 1, groupsScreen_, 1);
    groupsScreen_->show();
    if (notice_) notice_->raise();
}

void MainWindow::showInsightScreens()
{
    const auto& destination = workspace_->destination();
    const bool alerts = destination.kind == Destination::Kind::aiAlerts;
    const bool reports = destination.kind == Destination::Kind::weeklyReports;
    if (aiAlertsScreen_ && !alerts) {
        aiAlertsScreen_->hide();
        aiAlertsScreen_->deleteLater();
        aiAlertsScreen_ = nullptr;
    }
    if (weeklyReportsScreen_ && (!reports || weeklyReportsGroup_ != destination.value)) {
        weeklyReportsScreen_->hide();
        weeklyReportsScreen_->deleteLater();
        weeklyReportsScreen_ = nullptr;
    }
    auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
    const auto call = insightCall(services_.functions, context_.tenant.tenant);
    if (alerts && !aiAlertsScreen_) {
        aiAlertsScreen_ = new AiAlertsScreen({.call = call, .edition = NativeBrand::current()}, *workspace_, l10n_, detail_);
        layout->insertWidget(layout->indexOf(placeholder_) + 1, aiAlertsScreen_, 1);
        aiAlertsScreen_->show();
    }
    if (reports && !weeklyReportsScreen_) {
        weeklyReportsGroup_ = destination.value;
        weeklyReportsScreen_ = new WeeklyReportsScreen({.call = call, .edition = NativeBrand::current()}, destination.value,
                                                       *workspace_, l10n_, detail_);
        layout->insertWidget(layout->indexOf(placeholder_) + 1, weeklyReportsScreen_, 1);
        weeklyReportsScreen_->show();
    }
}

void MainWindow::showAssistantsScreen()
{
    const bool shows = workspace_->destination().kind == Destination::Kind::assistants;
    if (!shows && assistantsScreen_) {
        assistantsScreen_->hide();
        assistantsScreen_->deleteLater();
        assistantsScreen_ = nullptr;
    }
    if (!shows || assistantsScreen_) return;
    // One library per account for the session: coming back finds its lists, on this window's clients.
    AssistantsModel::Environment environment;
    environment.context = context_;
    environment.databases = databases_;
    environment.functions = services_.functions;
    environment.l10n = &l10n_;
    environment.language = [language = l10n_.language()] { return language ? language->value() : std::string("nl"); };
    auto& model = AssistantsModel::shared(std::move(environment));
    const auto startVoice = [this](const AssistantItem& item) {
        if (voice_) voice_->start(item.data, item.recordID);
    };
    assistantsScreen_ = new AssistantsScreen(model,
                                             {.workspace = workspace_.get(), .databases = databases_, .defaults = services_.defaults,
                                              .startVoice = startVoice, .functions = services_.functions,
                                              .storage = services_.storage},
                                             l10n_, detail_);
    auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
    layout->insertWidget(layout->indexOf(placeholder_) + 1, assistantsScreen_, 1);
    assistantsScreen_->show();
    if (notice_) notice_->raise();
}

void MainWindow::showGroupChatsScreen()
{
    // One screen, and so one model, for the page: a change of the chat alone keeps both.
    const auto& destination = workspace_->destination();
    const bool shows = destination.kind == Destination::Kind::groupChats;
    if (!shows && groupChatsScreen_) {
        groupChatsScreen_->hide();
        groupChatsScreen_->deleteLater();
        groupChatsScreen_ = nullptr;
    }
    if (!shows) return;
    if (!groupChatsScreen_) {
        GroupChatsScreen::Services services;
        services.context = context_;
        services.functions = services_.functions;
        services.defaults = services_.defaults;
        groupChatsScreen_ = new GroupChatsScreen(std::move(services), *workspace_, l10n_, detail_);
        auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
        layout->insertWidget(layout->indexOf(placeholder_) + 1, groupChatsScreen_, 1);
        groupChatsScreen_->show();
        if (notice_) notice_->raise();
    }
    groupChatsScreen_->setChatID(destination.value);
}

KnowledgeModel& MainWindow::knowledgeModel()
{
    const auto services = [this] {
        auto services = KnowledgeServices::over(context_, databases_, services_.functions, [auth = services_.auth]() -> std::optional<std::string> {
            if (!auth) return std::nullopt;
            const auto user = auth->currentUser();
            return user ? std::optional(user->uid) : std::nullopt;
        });
        services.language = l10n_.language() ? l10n_.language()->value() : std::string("nl");
        return services;
    };
    // One hub per account for the run: coming back finds it loaded, on this window's clients.
    auto& model = KnowledgeModel::shared(context_, services);
    model.useServices(services());
    return model;
}

void MainWindow::showKnowledgeScreen()
{
    const bool shows = workspace_->destination().kind == Destination::Kind::knowledge;
    if (!shows && knowledgeScreen_) {
        knowledgeScreen_->hide();
        knowledgeScreen_->deleteLater();
        knowledgeScreen_ = nullptr;
    }
    if (!shows || knowledgeScreen_) return;
    auto& model = knowledgeModel();
    knowledgeScreen_ = new KnowledgeScreen(model, l10n_, detail_);
    knowledgeScreen_->setTaskBadge(&workspace_->taskBadge());
    knowledgeScreen_->setProjectsPage([this](QWidget* parent) -> QWidget* {
        auto* view = new CloudProjectsView(workspace_->cloudProjects(), ProjectChatActions::over(*workspace_, databases_, services_.functions, l10n_), l10n_, parent);
        // Project files are picked from the signed-in user's own library.
        view->setFileServiceFactory([this](QObject* owner) {
            NativeFileService::Services files;
            files.auth = services_.auth;
            files.databases = databases_;
            files.storage = services_.storage;
            files.functions = services_.functions;
            return new NativeFileService(context_.tenant, std::nullopt, false, std::move(files), owner);
        });
        return view;
    });
    knowledgeScreen_->setMedia(std::make_shared<NativeContentMedia>(
        context_.tenant.tenant, ContentMediaServices::over(services_.auth, [databases = databases_] { return databases(std::nullopt); },
                                                           services_.functions, services_.storage,
                                                           std::make_shared<DesktopCore::HttpClient>())));
    knowledgeScreen_->setCourseServices([this] {
        auto services = courseServicesOver(context_, databases_, services_.functions, services_.auth,
                                           l10n_.language() ? l10n_.language()->value() : std::string("nl"));
        services.text = [this](std::string_view key) { return l10n_.text(key); };
        return services;
    });
    knowledgeScreen_->setOfflineMode(workspace_->offlineMode());
    connect(workspace_.get(), &WorkspaceModel::offlineModeChanged, knowledgeScreen_,
            [this] { knowledgeScreen_->setOfflineMode(workspace_->offlineMode()); });
    knowledgeScreen_->setProjectsModel(&workspace_->cloudProjects());
    knowledgeScreen_->setWorkspace(workspace_.get(), databases_);
    auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
    layout->insertWidget(layout->indexOf(placeholder_) + 1, knowledgeScreen_, 1);
    knowledgeScreen_->show();
    if (notice_) notice_->raise();
}

void MainWindow::showNewsScreen()
{
    // Each visit has its own feed, from the first page. A screen registered for the place wins.
    const auto kind = workspace_->destination().kind;
    const bool shows = kind == Destination::Kind::news && !(services_.destinations && services_.destinations->provider(kind));
    if (!shows && newsScreen_) {
        newsScreen_->hide();
        newsScreen_->deleteLater();
        newsScreen_ = nullptr;
    }
    if (!shows || newsScreen_) return;
    NewsScreen::Services services;
    const auto database = [databases = databases_] { return databases(std::nullopt); };
    services.news = NewsServices::over(database);
    services.news.language = [this] { return l10n_.language() ? l10n_.language()->value() : std::string("nl"); };
    services.news.text = [this](std::string_view key) { return l10n_.text(key); };
    services.media = std::make_shared<NativeContentMedia>(
        context_.tenant.tenant, ContentMediaServices::over(services_.auth, database, services_.functions, services_.storage,
                                                           std::make_shared<DesktopCore::HttpClient>()));
    services.videoDocument = [databases = databases_](const DesktopCore::DocumentReference& reference)
        -> std::expected<std::optional<DesktopCore::AnyValue::Map>, CloudBackend::BackendError> {
        const bool standard = reference.database.empty() || reference.database == "(default)";
        auto db = standard ? databases(std::nullopt) : databases(std::string_view(reference.database));
        if (!db) return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database"));
        auto snapshot = db->document(reference.path).get();
        if (!snapshot) return std::unexpected(snapshot.error());
        if (!snapshot->exists()) return std::optional<DesktopCore::AnyValue::Map>();
        return std::optional(snapshot->data());
    };
    services.webAppURL = NativeBrand::current().webAppURL();
    services.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    newsScreen_ = new NewsScreen(std::move(services), *workspace_, l10n_, detail_);
    auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
    layout->insertWidget(layout->indexOf(placeholder_) + 1, newsScreen_, 1);
    newsScreen_->show();
}

void MainWindow::showProjectsScreen()
{
    const bool shows = workspace_->destination().kind == Destination::Kind::projects;
    if (!shows && projectsScreen_) {
        projectsScreen_->hide();
        projectsScreen_->deleteLater();
        projectsScreen_ = nullptr;
    }
    if (!shows || projectsScreen_) return;
    ProjectsScreen::Services services;
    services.workspace = workspace_.get();
    services.runtime = runtime_;
    services.databases = databases_;
    // Several folders in one panel: the platform's own chooser picks only one.
    services.chooseFolders = [this](const QString& confirm) {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setLabelText(QFileDialog::Accept, confirm);
        for (auto* view : dialog.findChildren<QAbstractItemView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        std::vector<std::string> chosen;
        if (dialog.exec() == QDialog::Accepted)
            for (const auto& folder : dialog.selectedFiles()) chosen.push_back(folder.toStdString());
        return chosen;
    };
    services.chooseFolder = [this](const std::string& start) -> std::optional<std::string> {
        const auto folder = QFileDialog::getExistingDirectory(this, QString::fromStdString(l10n_.text("DESKTOP_NEW_CHAT.ADD_FOLDER")),
                                                              QString::fromStdString(start));
        if (folder.isEmpty()) return std::nullopt;
        return folder.toStdString();
    };
    services.reveal = [](const std::vector<std::string>& paths) { revealInFileManager(paths); };
    projectsScreen_ = new ProjectsScreen(std::move(services), l10n_, detail_);
    auto* layout = static_cast<QVBoxLayout*>(detail_->layout());
    layout->insertWidget(layout->indexOf(placeholder_) + 1, projectsScreen_, 1);
    projectsScreen_->show();
    if (notice_) notice_->raise();
}

void MainWindow::showPlaceholder(const Destination& destination)
{
    const auto titleKey = pageTitleKey(destination.kind);
    if (!titleKey) {
        placeholder_->setTextFormat(Qt::PlainText);
        placeholder_->setText(QString::fromStdString(l10n_.text("DESKTOP_WORKSPACE.CHAT_PLACEHOLDER")));
        return;
    }
    placeholder_->setTextFormat(Qt::RichText);
    placeholder_->setText(unavailablePageText(l10n_, destination.kind));
}

QString MainWindow::unavailablePageText(L10n& l10n, Destination::Kind kind)
{
    const auto titleKey = pageTitleKey(kind).value_or(std::string());
    const auto title = titleKey.empty() ? QString() : QString::fromStdString(l10n.text(titleKey)).toHtmlEscaped();
    const auto note = QString::fromStdString(l10n.text("DESKTOP_WORKSPACE.PAGE_NOT_AVAILABLE")).toHtmlEscaped();
    return (title.isEmpty() ? QString() : QStringLiteral("<h2>%1</h2>").arg(title)) + QStringLiteral("<p>%1</p>").arg(note);
}

std::optional<std::string> MainWindow::pageTitleKey(Destination::Kind kind)
{
    using Kind = Destination::Kind;
    switch (kind) {
    case Kind::chat:
    case Kind::start: return std::nullopt;
    case Kind::groupChats: return "GROUP_CHAT.PANEL_TITLE";
    case Kind::projects: return "DESKTOP_FOLDERS.TITLE";
    case Kind::history: return "SHARED.NAVIGATION.HISTORY";
    case Kind::transcription: return "SHARED.NAVIGATION.TRANSCRIPTIE";
    case Kind::assistants: return "SHARED.NAVIGATION.ASSISTENTEN";
    case Kind::files: return "SHARED.NAVIGATION.BESTANDSBEHEER";
    case Kind::knowledge: return "SHARED.NAVIGATION.KENNISBANK";
    case Kind::groups: return "SHARED.NAVIGATION.GROEPEN";
    case Kind::admin: return "SHARED.NAVIGATION.ADMIN";
    case Kind::news: return "SHARED.NAVIGATION.NIEUWS";
    case Kind::account: return "SHARED.NAVIGATION.ACCOUNT";
    case Kind::support: return "SHARED.NAVIGATION.SUPPORT";
    case Kind::weeklyReports: return "GROUPS_DASHBOARD.REPORT_OVERVIEW_TITLE";
    case Kind::aiAlerts: return "ADMIN.AI_ALERTS.TITLE";
    }
    return std::string();
}

void MainWindow::showInspector()
{
    if (!inspector_) return;
    inspector_->setChat(chatScreen_ ? std::optional(chatScreen_->chatId()) : std::nullopt,
                        chatScreen_ ? chatScreen_->folder() : std::nullopt);
}

ChatRunCoordinator* MainWindow::coordinator() const { return services_.coordinator; }

QWidget* MainWindow::chatSettings(const std::string& chatId, QWidget* parent)
{
    if (!chatScreen_ || chatScreen_->chatId() != chatId) return new QWidget(parent);
    ChatSettingsPanel::Services panel;
    const auto model = workspace_->model(chatId);
    panel.provider = model ? model->provider : std::string();
    panel.localModel = model && model->isLocal;
    panel.edition = services_.edition;
    panel.account = context_.session.account.value_or(DesktopCore::AnyValue::Map{});
    // The chat's own tool states: a cloud chat's document, a local chat's record on this computer.
    panel.writer = [uid = context_.uid, tenant = context_.tenant.tenant, databases = databases_,
                    runtime = runtime_ ? runtime_->store() : nullptr, chatId](const ChatToolSettings::Map& map) {
        DesktopCore::AnyValue::Map settings;
        for (const auto& [tool, state] : map) settings.emplace(tool, state);
        if (chatId.starts_with("offline-"))
            return runtime && DesktopAgent::OfflineChats(runtime)
                                  .saveLocalChat({uid, tenant, "production"}, chatId,
                                                 {{"toolSettings", DesktopCore::AnyValue(std::move(settings))}})
                                  .has_value();
        return FlamelinkStore(uid, tenant, databases)
            .updateDocument("chats", chatId, {{"id", chatId}, {"toolSettings", DesktopCore::AnyValue(std::move(settings))}})
            .has_value();
    };
    if (workspace_->interfaceMode() != "basic") panel.modelPicker = composer_->newModelPicker(chatId, parent);
    panel.composer = &composer_->model();
    panel.pickRepeatDocuments = [composer = QPointer<ComposerPanel>(composer_)] {
        if (composer) composer->view().openCloudPicker(true);
    };
    panel.fileUpload = workspace_->closedMode().fileUpload;
    return chatScreen_->settingsPanel(std::move(panel), parent);
}

void MainWindow::makeCoordinator()
{
    auto* control = dynamic_cast<CoordinatorRunControl*>(services_.runs.get());
    if (!services_.coordinator && control && runtime_) {
        WindowChatRuns::Inputs inputs;
        inputs.context = context_;
        inputs.databases = services_.databases;
        inputs.functions = services_.functions;
        inputs.runtime = runtime_;
        inputs.workspace = workspace_.get();
        inputs.text = [&l10n = l10n_](std::string_view key) { return l10n.text(key); };
        if (l10n_.language()) inputs.language = l10n_.language()->resolveInitialCode();
        inputs.edition = std::string(services_.edition.rawValue());
        inputs.cloudModels = [configuration = WindowChatRuns::modelConfiguration(context_),
                              claims = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(context_.claims))] {
            return ModelCatalog::shared().models(configuration, claims);
        };
        inputs.defaults = services_.defaults;
        inputs.images = std::make_shared<ImageFileReader>();
        inputs.host = inspector_->host();
        inputs.git = services_.git;
        // OpenAI's models wait for the account's answer on prompt caching; the window asks it.
        promptCache_ = new PromptCacheConsent(
            PromptCacheAccount::services(context_.uid, context_.tenant.tenant, services_.databases), this);
        PromptCacheQuestion::attach(*promptCache_, this);
        auto environment = WindowChatRuns::environment(inputs);
        environment.activity = services_.activity;
        environment.goalChanged = [goals = QPointer<WorkspaceGoals>(goals_)](const std::string&, const DesktopAgent::DesktopGoal& goal) {
            if (goals) goals->updateGoal(goal);
        };
        environment.chatTitle = [workspace = QPointer<WorkspaceModel>(workspace_.get())](const std::string& chatId) {
            return workspace ? workspace->chatTitle(chatId) : std::nullopt;
        };
        // The account's tool switches per provider family, read when a run starts.
        environment.providerToolSettings = [context = context_](const std::string& provider) {
            DesktopCore::AnyValue::Map settings;
            for (const auto& [tool, state] : SettingsModel::shared(context).providerToolSettings(provider))
                settings.emplace(tool, DesktopCore::AnyValue(state));
            return settings;
        };
        environment.ensurePromptCacheChoice = [consent = QPointer<PromptCacheConsent>(promptCache_)](
                                                  const std::string& provider, std::function<void()> proceed) {
            if (consent) consent->ensureChoice(provider, std::move(proceed));
        };
        // The run's tools reach the window's browser; its pages and documents show beside the chat.
        environment.host = inspector_->host();
        environment.openPage = [guard = QPointer<MainWindow>(this)](const std::string& chatId, const std::string& url) {
            if (guard && guard->inspector_) guard->inspector_->openPage(chatId, url);
        };
        environment.showFile = [guard = QPointer<MainWindow>(this)](const std::string& chatId, const std::string& path) {
            if (guard && guard->inspector_) guard->inspector_->showFile(chatId, path);
        };
        services_.coordinator = ownCoordinator_ = new ChatRunCoordinator(std::move(environment), this);
        connect(ownCoordinator_, &ChatRunCoordinator::runEnded, workspace_.get(),
                [workspace = workspace_.get()](const QString& chatId, bool completed) {
                    workspace->runDidEnd(chatId.toStdString(), completed);
                });
        control->setCoordinator(services_.coordinator);
    }
    // After its run, a chat's progress is that of its latest stored message.
    if (services_.coordinator)
        inspector_->follow(services_.coordinator, [this](const std::string& chatId) {
            if (!chatScreen_ || chatScreen_->chatId() != chatId || chatScreen_->store().messages().empty()) return ChatProgress{};
            const auto& last = chatScreen_->store().messages().back();
            return ChatProgress{last.todos, last.steps, false};
        });
    wireComposer();
}

void MainWindow::wireComposer()
{
    if (!composer_ || !services_.coordinator) return;
    const QPointer<ChatRunCoordinator> coordinator = services_.coordinator;
    StartChatActions::Environment start;
    start.hasModel = [this] { return workspace_->model(std::nullopt).has_value(); };
    start.offline = [this] { return workspace_->offlineMode(); };
    start.inPlanMode = [this](std::string_view) { return startPlanMode_; };
    start.setPlanMode = [this](std::string_view, bool on) { startPlanMode_ = on; };
    start.pendingGoal = [this] { return startGoal_; };
    start.setPendingGoal = [this](std::optional<std::string> goal) { startGoal_ = std::move(goal); };
    start.startNewChat = [this, coordinator](const ChatSendRequest& request, const ChatPlace& place, bool plan,
                                             std::function<void(std::optional<std::string>)> done) {
        const auto model = workspace_->model(std::nullopt);
        if (!coordinator || !model) return done(std::nullopt);
        // The chat's place: a folder, a local project (its primary folder, the chat linked to it) or
        // the runtime's default folder.
        std::optional<std::string> folder;
        std::optional<std::string> projectId;
        if (place.kind == ChatPlace::Kind::folder) {
            folder = place.value;
        } else if (place.kind == ChatPlace::Kind::project) {
            for (const auto& project : workspace_->projects())
                if (project.id == place.value) {
                    projectId = project.id;
                    folder = project.primaryFolder;
                }
        } else if (runtime_) {
            folder = runtime_->defaultRoot();
        }
        // The cloud project chosen for the next new chat goes with this one and is then cleared.
        const auto cloudProject = workspace_->offlineMode() ? std::nullopt : workspace_->cloudProject();
        workspace_->setCloudProject(std::nullopt);
        const QPointer<MainWindow> guard(this);
        coordinator->startNewChat(
            WindowChatRuns::submission(request), WindowChatRuns::runModel(*model), folder,
            [guard, coordinator, linked = projectId.has_value(), done = std::move(done)](std::optional<std::string> chatId) {
                if (guard && chatId && linked) guard->workspace_->reloadProjects();
                if (guard && chatId) guard->workspace_->setDestination(Destination::chat(*chatId));
                done(chatId);
            },
            plan, projectId, cloudProject);
    };
    start.saveGoal = [this](const std::string& chatId, const std::string& goal) {
        if (!runtime_ || !runtime_->store()) return false;
        auto saved = DesktopAgent::ChatGoals::saveGoal(*runtime_->store(), {{context_.uid, context_.tenant.tenant, "production"}, chatId}, goal, {},
                                                       std::nullopt);
        if (saved) goals_->updateGoal(*saved);
        return saved.has_value();
    };
    start.setNotice = [this](std::string notice) { workspace_->setNotice(std::move(notice)); };
    start.setLastError = [this](std::string error) { workspace_->setNotice(std::move(error)); };
    start.restoreText = [this](std::string text) {
        if (composer_ && composer_->model().text().empty()) composer_->model().setText(std::move(text));
    };
    start.text = [&l10n = l10n_](std::string_view key) { return l10n.text(key); };
    startActions_ = std::make_unique<StartChatActions>(std::move(start));
    composer_->setSubmitHandler([this, coordinator](ComposerSubmission submission) {
        if (!coordinator) return false;
        if (chatScreen_) {
            const auto forRun = submission.coordinatorSubmission();
            const ComposerDraft draft{submission.text,          submission.attachments,    submission.fileNames,
                                      submission.textAnnotations, submission.repeatDocuments, forRun.images,
                                      forRun.videoStills,         submission.localFiles};
            if (resolvingChat_ == chatScreen_->chatId()) {
                heldDrafts_.push_back(draft);
                return true;
            }
            // Taken when nothing is given back to the composer.
            return chatScreen_->submitComposer(draft) == ComposerDraft{};
        }
        if (workspace_->destination().kind != Destination::Kind::start) return false;
        const auto forRun = submission.coordinatorSubmission();
        const ComposerDraft draft{submission.text,          submission.attachments,    submission.fileNames,
                                  submission.textAnnotations, submission.repeatDocuments, forRun.images,
                                  forRun.videoStills,         submission.localFiles};
        // The start screen's commands, model check and plan switch; the prompt comes back when the chat cannot be made.
        return startActions_->submit(draft, startView_ ? startView_->place() : ChatPlace::defaultFolder()) == ComposerDraft{};
    });
    composer_->setFollowUpHandlers(
        [this, coordinator](const std::string& text) {
            // A refused instruction goes back into the composer rather than being lost.
            if (coordinator && chatScreen_ && !coordinator->steer(chatScreen_->chatId(), text) &&
                composer_->model().text().empty())
                composer_->model().setText(text);
        },
        [this](const std::string& text) {
            if (!chatScreen_) return;
            if (followUps_->enqueue(text, chatScreen_->chatId())) return;
            // A full queue gives the text back.
            if (composer_->model().text().empty()) composer_->model().setText(text);
            workspace_->setNotice(l10n_.text("FOLLOW_UP_QUEUE.FULL"));
        },
        [this, coordinator] {
            if (coordinator && chatScreen_) coordinator->stop(chatScreen_->chatId(), "user");
        });
    // The coordinator's notices and errors reach the person through the workspace's notice.
    connect(coordinator, &ChatRunCoordinator::noticeChanged, workspace_.get(), [this, coordinator] {
        if (coordinator && coordinator->notice()) workspace_->setNotice(*coordinator->notice());
    });
    connect(coordinator, &ChatRunCoordinator::lastErrorChanged, workspace_.get(), [this, coordinator] {
        if (coordinator && coordinator->lastError()) workspace_->setErrorNotice(*coordinator->lastError());
    });
    // A chat entering plan mode (a "/plan" command, a plan card) shows it on the switch.
    connect(coordinator, &ChatRunCoordinator::planModeChanged, composer_, [this] { composer_->view().setRunning(composer_->view().running()); });
    // A run starts in a chat just made, or ends having stored its answer: the list reads its chats now.
    connect(coordinator, &ChatRunCoordinator::liveRunsChanged, workspace_.get(), [this] { workspace_->chats().refresh(); });
    // The composer offers stop and steer while the chat on screen runs.
    connect(coordinator, &ChatRunCoordinator::liveRunsChanged, composer_, [this, coordinator] {
        const bool running = coordinator && chatScreen_ && coordinator->isBusy(chatScreen_->chatId());
        if (composer_->view().running() != running) composer_->view().setRunning(running);
    });
}

std::optional<ChatRunCoordinator::Model> MainWindow::runModel(const std::string& chatId) const
{
    const auto model = workspace_->model(chatId);
    if (!model) {
        workspace_->setNotice(l10n_.text("CHAT.MODEL_MISSING"));
        return std::nullopt;
    }
    return WindowChatRuns::runModel(*model);
}

std::string MainWindow::identity(const SignedInContext& context)
{
    return context.uid + context.tenant.tenant + std::string(SignedInContext::rawValue(context.viewAs)) +
           context.session.schoolID.value_or(std::string());
}

} // namespace Korvane
