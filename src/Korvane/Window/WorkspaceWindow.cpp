// How the signed-in window's workspace is put together: sidebar, composer, run coordinator, inspector and sheets.

#include "Korvane/Window/WorkspaceWindow.h"

#include "Korvane/Window/BackgroundCalls.h"

#include "Korvane/Errors/ErrorMessages.h"

#include "Korvane/Settings/SettingsModel.h"

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChatIntro.h"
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
#include "Korvane/Workspace/FollowUpQueue.h"
#include "Korvane/Composer/ImageDataURI.h"
#include "Korvane/Composer/ImageFileReader.h"
#include "Korvane/Composer/ModelPicker.h"
#include "Korvane/Workspace/PromptCacheConsent.h"
#include "Korvane/Composer/PromptCacheQuestion.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/FileRules/GeneratedImagePath.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Import/ElectronImportService.h"
#include "Korvane/Import/ElectronImportSheet.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Learning/CourseServices.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/AssistantAttachment.h"
#include "Korvane/Messages/MessageExportRun.h"
#include "Korvane/Policy/ManagedPolicy.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsView.h"
#include "Korvane/Updates/AppUpdater.h"
#include "Korvane/Updates/UpdateCard.h"
#include "Korvane/Voice/FirebaseGeminiChannel.h"
#include "Korvane/Voice/GeminiLiveProtocol.h"
#include "Korvane/Voice/LiveVoiceController.h"
#include "Korvane/Voice/LiveVoicePanel.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Window/CommandPaletteView.h"
#include "Korvane/Window/DetailView.h"
#include "Korvane/Window/CoordinatorRunControl.h"
#include "Korvane/Widgets/NoticeBanner.h"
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
#include "Korvane/Workspace/WorkspaceModel.h"
#include "DesktopCore/HttpClient.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QHideEvent>
#include <QStandardPaths>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace Korvane {

namespace {

constexpr int sidebarWidth = 272;

// Runs `work` off the main thread and `then` on it afterwards. The two share no return value:
// callers let `work` write into a shared object that `then` reads. That needs no lock, because
// `then` is posted only after `work` has returned. The application is held through a QPointer,
// since the work may still be running while the application shuts down.
void workInBackground(std::function<void()> work, std::function<void()> then)
{
    auto* app = QCoreApplication::instance();
    inBackground([work = std::move(work), then = std::move(then), guard = QPointer<QCoreApplication>(app)]() mutable {
        work();
        onMainThread(guard, [then = std::move(then)](QCoreApplication&) { then(); });
    });
}

// The direct Gemini route of an edition: the live endpoint of its settings (the service's own for
// a cloud project, korvane-backend's stand-in when the local settings name one), reached with the
// project's key, the signed-in user's ID token and, where App Check is on, its token.
std::optional<GeminiLiveService> liveService(const EditionSettings& settings, DesktopBrand edition,
                                             std::shared_ptr<CloudBackend::Auth> auth)
{
    const auto& config = settings.firebaseConfig(edition);
    // Without a Firebase configuration for this edition, or without an auth object, there is no
    // direct route, and the caller gets an empty optional rather than a half-filled service.
    if (!config || !auth) return std::nullopt;
    // Three cases decide the base. A `liveBase` in the settings wins in any profile; a local
    // profile without one gives an empty string, so the next check returns no service and local
    // runs do not reach the cloud endpoint by accident; any other profile falls back to the
    // service's own address.
    const std::string base = settings.liveBase.value_or(
        settings.profile == EditionSettings::Profile::local ? std::string() : std::string(GeminiLiveProtocol::serviceAddress));
    if (base.empty()) return std::nullopt;
    const auto location = std::string(GeminiLiveProtocol::serviceLocation);
    GeminiLiveService service;
    // The three parts are joined as they stand, with no separator added, so any slash between them
    // has to be in the base or in the constants.
    service.url = base + std::string(GeminiLiveProtocol::endpointPath) + location;
    service.model = fmt::format("projects/{}/locations/{}/publishers/google/models/{}", config->projectID, location,
                                GeminiLiveProtocol::modelName);
    // The headers are produced on request and not stored, so each request asks auth for the ID
    // token again instead of reusing one that may have expired. Asking happens in the background,
    // and `done` is called back on the main thread.
    service.headers = [auth, key = config->apiKey](std::function<void(std::optional<GeminiLiveService::Headers>)> done) {
        auto headers = std::make_shared<std::optional<GeminiLiveService::Headers>>();
        workInBackground(
            [auth, key, headers] {
                const auto token = auth->idToken();
                // Leaving here keeps `headers` empty, so `done` receives an empty optional. A
                // missing App Check token is milder: the list goes out without that header. Signed
                // out gives no list, signed in without App Check gives two headers, and with it
                // three.
                if (!token) return;
                GeminiLiveService::Headers list{{"x-goog-api-key", key}, {"Authorization", "Firebase " + token->token}};
                if (const auto appCheck = isBackendConfigured() ? configuredBackend()->appCheck() : nullptr)
                    if (const auto attested = appCheck->token(); attested && *attested)
                        list.emplace_back("X-Firebase-AppCheck", (*attested)->token);
                *headers = std::move(list);
            },
            [headers, done = std::move(done)] { done(*headers); });
    };
    return service;
}

// The live voice of a signed-in window: sessions over the platform's WebRTC peers, the realtime
// bases (and their authorities) of the edition's settings.
LiveVoiceController::Environment voiceEnvironment(const SignedInContext& context, const WorkspaceServices& services, L10n& l10n,
                                                  QWidget* window)
{
    OpenAIRealtimeEndpoint endpoint;
    std::optional<std::filesystem::path> authorities;
    std::string relayDomain;
    std::optional<GeminiLiveService> live;
    // The settings must both read without an error and hold something. Otherwise the endpoint
    // keeps its default bases, no extra authorities apply, the relay domain stays empty and there
    // is no direct Gemini route. Each base is replaced only when the settings name one, so a file
    // with just a European base leaves the global one at its default.
    if (const auto settings = EditionSettings::read(EditionSettings::installedFile()); settings && *settings) {
        if ((*settings)->realtimeGlobalBase) endpoint.globalBase = *(*settings)->realtimeGlobalBase;
        if ((*settings)->realtimeEuropeanBase) endpoint.europeanBase = *(*settings)->realtimeEuropeanBase;
        authorities = (*settings)->realtimeAuthorities;
        if ((*settings)->relayDomain) relayDomain = *(*settings)->relayDomain;
        live = liveService(**settings, services.edition, services.auth);
    }
    const auto http = std::make_shared<DesktopCore::HttpClient>();
    // Posts a session offer (SDP) and hands back the answer. The strings are moved into the
    // background work, and the HTTP client is shared by every copy of this function, so the poster
    // can be copied into each transport without making a new client.
    OfferPoster poster = [http, authorities](std::string url, std::string secret, std::string sdp,
                                             std::function<void(std::expected<OfferReply, TransportError>)> done) {
        // The reply starts out as a network failure, because a std::expected has to hold something
        // before the work runs. Both ways through the work replace it before `done` reads it on
        // the main thread.
        auto reply = std::make_shared<std::expected<OfferReply, TransportError>>(std::unexpected(TransportFailure::network));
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
                // Only a failed send becomes a TransportError, with the client's failure code and
                // message kept for diagnosis. The status of an answer is not tested here: a 401,
                // say, would travel on as an OfferReply with status 401, for the receiver to
                // judge.
                if (!sent) {
                    *reply = std::unexpected(TransportError(TransportFailure::network, "HttpError", static_cast<long>(sent.error().failure),
                                                            sent.error().message));
                    return;
                }
                OfferReply answer{sent->status, sent->body, std::nullopt};
                // The Location header is optional in the reply: its absence is passed on as an
                // empty value and does not turn the answer into a failure.
                if (const auto location = sent->header("Location")) answer.location = std::string(*location);
                *reply = std::move(answer);
            },
            [reply, done = std::move(done)] { done(*reply); });
    };
    // One set of timers is made here and shared by every session, its realtime transport and its
    // Gemini transport.
    auto timers = VoiceTimers::qt();
    LiveVoiceController::Environment environment;
    // Calls made by the controller itself pass no timeout of their own. The session's `call`
    // further down has the same shape but forwards the timeout its caller chose.
    environment.call = [functions = services.functions](std::string name, DesktopCore::AnyValue payload,
                                                        std::function<void(NativeVoiceModel::Reply)> done) {
        callInBackground(functions, std::move(name), std::move(payload), std::nullopt, std::move(done));
    };
    environment.databases = services.databases;
    environment.runWork = workInBackground;
    // Linux asks no permission for the microphone: a device that cannot open fails the call itself.
    environment.microphone = [] { return LiveVoiceController::Microphone::allowed; };
    // The catalogue as the edition offers it: its own language lists, the voice tools it may have.
    environment.catalog = BrandPolicy(NativeBrand(static_cast<NativeBrand::Case>(services.edition.value())))
                              .voiceConfiguration(LiveVoiceController::assistantCatalog());
    environment.disabledDefaultChatbots = [context] { return SettingsModel::shared(context).disabledVoiceChatbots(); };
    environment.interfaceLanguage = [&l10n] { return l10n.language()->value(); };
    environment.translate = [&l10n](std::string_view key) { return l10n.text(key); };
    environment.schoolEdition = services.edition == DesktopBrand(DesktopBrand::school);
    // The environment can be called after the widget is gone, so the widget is held by a QPointer.
    // Both calls go to `window()`, the top-level window, because this widget may be embedded in a
    // larger one.
    environment.activate = [window = QPointer<QWidget>(window)] {
        if (!window) return;
        window->window()->raise();
        window->window()->activateWindow();
    };
    // GNOME's sound settings hold the microphone; without GNOME Settings there is nothing to open.
    environment.showMicrophoneSettings = [] {
        const auto tool = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
        if (!tool.isEmpty()) QProcess::startDetached(tool, {QStringLiteral("sound")});
    };
    // Builds a fresh environment and model for each voice session. It runs long after this
    // function has returned, so the endpoint, poster, timers and settings are captured by value;
    // references to those locals would dangle. `l10n` is the exception, captured by reference, and
    // must outlive the controller.
    environment.makeSession = [context, services, &l10n, endpoint, poster, timers, authorities, relayDomain, live] {
        NativeVoiceModel::Environment session;
        session.tenant = context.tenant;
        session.owner = context.uid;
        // Asked at the time of the call, so the session can see that the person signed out or that
        // another account took over. A user without a tenant ID is reported under the tenant
        // "default", the same name the database choice below tests for.
        session.currentUser = [auth = services.auth]() -> std::optional<std::pair<std::string, std::string>> {
            const auto user = auth ? auth->currentUser() : std::nullopt;
            if (!user) return std::nullopt;
            return std::pair{user->uid, user->tenantID.value_or("default")};
        };
        // An unset function differs from one that returns nothing. Without an auth object there is
        // no user to ask about at all, whereas an empty answer from the function means that auth
        // exists and nobody is signed in.
        if (!services.auth) session.currentUser = nullptr;
        session.call = [functions = services.functions](std::string name, DesktopCore::AnyValue payload, std::optional<double> timeout,
                                                        std::function<void(NativeVoiceModel::Reply)> done) {
            callInBackground(functions, std::move(name), std::move(payload), timeout, std::move(done));
        };
        if (services.databases) {
            // The tenant "default" maps to the unnamed database, which is asked for with an empty
            // optional. A tenant called "north" would ask for the database "north". The file
            // database is the unnamed one for each tenant, so the two are the same choice only for
            // the default tenant.
            session.database = services.databases(context.tenant.tenant == "default" ? std::nullopt
                                                                                      : std::optional<std::string_view>(context.tenant.tenant));
            session.fileDatabase = services.databases(std::nullopt);
        }
        session.runWork = workInBackground;
        session.makeRealtimeTransport = [endpoint, poster, timers] {
            return std::make_unique<NativeRealtimeTransport>(mediaServices().rtcPeers, poster, timers, endpoint);
        };
        // Storage handed in with the services comes first, then that of the configured backend,
        // and otherwise null. The lookup is done once per session, so the Gemini transport and the
        // session work with the same storage.
        const auto storage = services.storage ? services.storage : (isBackendConfigured() ? configuredBackend()->storage() : nullptr);
        session.makeGeminiTransport = [timers, authorities, live, storage](NativeVoiceConfiguration configuration,
                                                            std::vector<DesktopCore::AnyValue::Map> history,
                                                            std::optional<NativeGeminiTransport::Relay> relay,
                                                            NativeGeminiTransport::ContextLoader loader) {
            // The media services are asked when a transport is made, not when the window is. The
            // socket factory is wrapped only if the platform has one, so that `sockets` stays
            // unset instead of becoming a wrapper around an empty function; the wrapper adds the
            // authorities from the settings.
            const auto& media = mediaServices();
            NativeGeminiTransport::Environment audio;
            if (media.relaySockets) audio.sockets = [make = media.relaySockets, authorities] { return make(authorities); };
            audio.capture = media.capture;
            audio.playback = media.playback;
            audio.timers = timers;
            audio.live = live;
            audio.storage = storage;
            audio.runWork = workInBackground;
            return std::make_unique<NativeGeminiTransport>(std::move(configuration), std::move(history), std::move(relay),
                                                           std::move(loader), std::move(audio));
        };
        // Relay settings given with the services replace the whole pair. Only without them is one
        // put together from the relay domain read above, possibly empty, and the brand's web
        // address.
        session.relay = services.voiceRelay ? *services.voiceRelay : GeminiRelaySettings{relayDomain, NativeBrand::current().webAppURL()};
        session.storage = storage;
        session.storageHost = isBackendConfigured() ? storageHost() : std::string();
        session.downloadAuthorities = authorities;
        session.requestMicrophone = NativeVoiceModel::recordPermission(mediaServices().capture);
        session.timers = timers;
        session.defaults = services.defaults;
        session.translate = [&l10n](std::string_view key) { return l10n.text(key); };
        session.edition = std::string(NativeBrand::current().rawValue());
        return std::make_unique<NativeVoiceModel>(std::move(session));
    };
    return environment;
}

} // namespace

// The window is put together in a fixed order: collaborators first, then the toolbar, sidebar,
// chat page and inspector column, then the connections and access checks, and the detail view is
// started last. Code moved upwards must not reach for a member that a later step creates.
WorkspaceWindow::WorkspaceWindow(WorkspaceModel& workspace, SignedInContext context, RuntimeHost* runtime, WorkspaceServices services,
                                 L10n& l10n, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), runtime_(runtime), l10n_(l10n), databases_(services.databases),
      defaults_(services.defaults), workspace_(&workspace)
{
    // Moved only now because the initialiser list still reads `databases` and `defaults` from the
    // parameter. From here on `services` is empty, and the members are what the rest of the
    // constructor uses.
    services_ = std::move(services);
    // The knowledge base's badge asks when the window shows and each time the application becomes active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) workspace_->refreshTaskBadge();
    });
    // This has to precede the layout: it creates `inspector_`, whose toolbar and column are placed
    // below, and may fill in `services_.coordinator`, without which `wireComposer()` returns at
    // once.
    makeCollaborators();
    MessageExportRun::Services exports;
    exports.exporter = {.functions = services_.functions, .databases = databases_, .storage = {}, .uid = context_.uid,
                        .tenant = context_.tenant.tenant, .schoolID = context_.session.schoolID.value_or(""),
                        .temporaryFolder = {}, .waitOneSecond = {},
                        .translate = [](std::string_view key) { return L10n::shared().text(key); }};
    exports.notice = [workspace = workspace_](std::optional<std::string> text) { workspace->setNotice(std::move(text)); };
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
        {services_.signOut, services_.switchSchool, [] { SettingsView::open(); }, services_.databases, services_.defaults, services_.lessons});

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
    updateCard_ = new UpdateCard(services_.updater ? *services_.updater : AppUpdater::shared(), l10n_, detail_);
    detailLayout->addWidget(updateCard_);
    detailView_ = new DetailView(*workspace_, l10n_, detail_);
    detailView_->setObjectName(QStringLiteral("detailView"));
    detailLayout->addWidget(detailView_, 1);
    // The plan-mode functions look up `services_.coordinator` at each call and answer false, or do
    // nothing, without one. The model configuration and claims behind the cloud models are instead
    // captured as they are now; only the catalogue itself is asked again each time.
    composer_ = new ComposerPanel({.context = context_,
                                   .workspace = workspace_,
                                   .store = runtime_ ? runtime_->store() : nullptr,
                                   .defaults = services_.defaults,
                                   .databases = services_.databases,
                                   .functions = services_.functions,
                                   .isStartScreen = false,
                                   // The chat being composed on the start screen goes by "__new__" until it exists.
                                   .planMode = [this](const std::optional<std::string>& chatId) {
                                       return services_.coordinator &&
                                              services_.coordinator->planMode(chatId.value_or(std::string(StartChatActions::newChatId)));
                                   },
                                   .setPlanMode = [this](const std::optional<std::string>& chatId, bool on) {
                                       if (services_.coordinator)
                                           services_.coordinator->setPlanMode(chatId.value_or(std::string(StartChatActions::newChatId)), on);
                                   },
                                   .cloudModels = [configuration = WindowChatRuns::modelConfiguration(context_),
                                                   claims = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(context_.claims))] {
                                       return ModelCatalog::shared().models(configuration, claims);
                                   }},
                                  detail_);
    detailLayout->addWidget(composer_);

    // The sidebar and the page were already made as children of the splitter. Adding them here
    // settles their order, sidebar at index 0 and page at index 1, which is what the stretch
    // factors and sizes below refer to.
    split_->addWidget(sidebar_);
    split_->addWidget(page);
    // A factor of 0 against 1 gives width gained in a resize to the page. Widening the window by
    // 200 pixels leaves the sidebar as wide as the person set it and makes the chat page 200
    // pixels wider.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({sidebarWidth, 1000});
    layout->addWidget(split_);

    // The stored interface mode applies to the navigation while the window is open.
    auto& settings = SettingsModel::shared(context_);
    connect(&settings, &SettingsModel::accountChanged, this, [this, model = &settings] {
        workspace_->setInterfaceMode(model->interfaceMode());
    });
    connect(workspace_, &WorkspaceModel::sheetsChanged, this, &WorkspaceWindow::showSheets);
    // The workflow editor's start step designs its intake form in this sheet.
    WorkflowIntakeSheet::registerDesigner(l10n_);
    if (runtime_) connect(runtime_, &RuntimeHost::defaultRootChanged, workspace_, &WorkspaceModel::defaultRootChanged);
    // Over the split view at the bottom of the window, sidebar and detail alike.
    notice_ = new NoticeBanner({[workspace = workspace_] { return workspace->notice(); },
                                [workspace = workspace_] { workspace->setNotice(std::nullopt); }},
                               l10n_, this);
    connect(workspace_, &WorkspaceModel::noticeChanged, notice_, &NoticeBanner::follow);
    // A notice's timed end slides it away; a close or a cleared notice hides it at once.
    auto* noticeTimer = new NoticeTimer(*workspace_, DesktopCore::SystemClock::shared(), this);
    connect(noticeTimer, &NoticeTimer::expiring, notice_, &NoticeBanner::animateNextRemoval);
    // The closed-mode decision, the offline policy and support, checked until they answered.
    WorkspaceAccess::Environment access;
    access.functions = services_.functions;
    access.runtime = runtime_;
    access.databases = services_.databases;
    access.managedCommands = ManagedPolicy::current().commands;
    // The language is set only when one is known, since resolving the code goes through the
    // language object; otherwise the environment keeps its own default.
    if (l10n_.language()) access.language = l10n_.language()->resolveInitialCode();
    workspace_->setAccess(std::make_unique<WorkspaceAccess>(*workspace_, std::move(access)));
    workspace_->loadCommandPolicy();
    workspace_->refreshVoiceAccess();
    workspace_->refreshAccessPolicies();
    wireComposer();
    fillDetailView();
    detailView_->start();
}

WorkspaceWindow::~WorkspaceWindow()
{
    // Live voice ends while the workspace and the composers that watch it still stand.
    voicePanel_.reset();
    // The voice goes in steps: the panel that refers to it is already gone, then the controller is
    // disconnected, then the workspace lets go of it, and only then does the window drop its own
    // share.
    voice_->disconnect();
    workspace_->setVoice(nullptr);
    voice_.reset();
    AppModel::shared().withdraw(workspace_);
    // The workspace may outlive the window; what the window made goes with it.
    workspace_->setCollaborators({});
    inspector_.reset();
    // Set only when `makeCoordinator()` made the coordinator itself; for one handed in with the
    // services this is null, and deleting null does nothing. Deleting it here, and not leaving it
    // to the parent, means it goes while this class's other members still exist.
    delete ownCoordinator_.data();
}

// Runs for a first showing, a return to this page and a restore from the minimised state alike.
// Title, registration as the application's workspace and badge are renewed each time; support
// access and onboarding are looked at only for a showing the program itself asked for.
void WorkspaceWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showTitle();
    AppModel::shared().setWorkspace(workspace_);
    workspace_->refreshTaskBadge();
    // A restore from the minimised state is no new arrival: the window never left the screen.
    if (!event->spontaneous()) {
        workspace_->refreshSupportAllowedWithRetry();
        showOnboardingIfDue();
    }
    // Comes after the onboarding check so that `showsOnboarding_` is already settled when the
    // import begins to ask for it. Once a coordinator exists, later showings skip this. Without a
    // runtime `startImport()` returns without making one, so the next showing tries again.
    if (!electronImport_) startImport();
}

void WorkspaceWindow::showOnboardingIfDue()
{
    if (onboarding_) return;
    // Without defaults the result is false and the onboarding is not shown. The flag is kept apart
    // from the sheet pointer because the import reads it through a function, and it has to drop as
    // soon as the sheet finishes, which may be before the sheet object is deleted.
    showsOnboarding_ = defaults_ && Onboarding::shouldShow(*workspace_, *defaults_, Onboarding::standardDataHome(), workspace_->edition());
    if (!showsOnboarding_) return;
    onboarding_ = new OnboardingSheet(*workspace_, runtime_, defaults_, l10n_, folderChooser(this, l10n_), this);
    onboarding_->setAttribute(Qt::WA_DeleteOnClose);
    connect(onboarding_, &QDialog::finished, this, [this] { showsOnboarding_ = false; });
    onboarding_->open();
}

// Prepares the import from the former desktop application and starts it. Without a runtime there
// is no store to import into, so nothing happens. The sheet is not opened here: it appears when
// the coordinator leaves its idle phase.
void WorkspaceWindow::startImport()
{
    if (!runtime_) return;
    const auto brand = DesktopBrand::current();
    // Stays empty when the settings cannot be read or have no configuration for this brand; the
    // search for sources still runs, with that empty ID.
    std::string projectID;
    if (const auto settings = EditionSettings::read(EditionSettings::installedFile()); settings && *settings)
        if (const auto& config = (*settings)->firebaseConfig(brand)) projectID = config->projectID;
    std::string folder(brand.productName());
    // The characters pass through `unsigned char` because `std::tolower` is undefined for negative
    // values, which bytes outside ASCII can be. A product named "Example" gives the folder
    // "example", searched below as "example-desktop", and the former name "Example Desktop".
    std::ranges::transform(folder, folder.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string formerName = std::string(brand.productName()) + " Desktop";

    ElectronImportCoordinator::Options options;
    // The runtime is watched, not owned, since the coordinator asks for an importer later. A
    // runtime that has gone, or one without a store or secrets, gives a null importer. The
    // workspace parameter is left unnamed because everything needed comes from the runtime.
    options.makeImporter = [runtime = QPointer<RuntimeHost>(runtime_)](ElectronImportWorkspace&) -> std::shared_ptr<ElectronImportService> {
        if (!runtime || !runtime->store() || !runtime->secrets()) return nullptr;
        return StoreElectronImportService::make(runtime->store(), runtime->dataFolder(), *runtime->secrets(), runtime->keychainService());
    };
    options.candidateSources = [folder = folder + "-desktop", projectID] { return standardElectronImportSources(folder, projectID); };
    options.loadKey = [formerName](const DesktopAgent::ElectronImportSource& source) { return loadElectronDataKey(source, formerName); };
    // Naming the window as the timer's context drops the continuation if the window is destroyed
    // within the half second, so `then` does not run against a coordinator that went with it.
    options.pause = [this](std::function<void()> then) { QTimer::singleShot(500, this, std::move(then)); };
    options.text = [&l10n = l10n_](std::string_view key, const TranslationParameters& parameters) { return l10n.text(key, parameters); };
    options.formerApplicationName = formerName;
    if (services_.importExamined) options.examined = services_.importExamined;
    electronImport_ = new ElectronImportCoordinator(std::move(options), this);
    // The window owns the coordinator: it never outlives the window it reads.
    const ElectronImportCoordinator::Workspace self(std::shared_ptr<void>(), static_cast<ElectronImportWorkspace*>(this));
    connect(electronImport_, &ElectronImportCoordinator::phaseChanged, this, [this, self] {
        // Phase changes come repeatedly during an import. One that finds a sheet already standing
        // leaves it to that sheet, and the idle phase opens none, so a computer with nothing to
        // import sees no sheet.
        if (electronImport_->phase() == ElectronImportCoordinator::Phase::idle || importSheet_) return;
        importSheet_ = new ElectronImportSheet(
            *electronImport_, self,
            [&l10n = l10n_](std::string_view key, const TranslationParameters& parameters) { return l10n.text(key, parameters); },
            this);
        importSheet_->setAttribute(Qt::WA_DeleteOnClose);
        importSheet_->open();
    });
    // The import gets a function and not the present value, so it can ask again while it waits. It
    // turns false through the onboarding's `finished` signal, which keeps the two sheets from
    // competing for the window.
    electronImport_->start(self, [this] { return showsOnboarding_; });
}

ElectronImportSheet* WorkspaceWindow::importSheet() const { return importSheet_; }

bool WorkspaceWindow::offlineMode() const { return workspace_->offlineMode(); }
// Without a runtime there is nothing to keep data in, so that counts as volatile too.
bool WorkspaceWindow::isVolatile() const { return !runtime_ || runtime_->isVolatile(); }
std::optional<DesktopAgent::AccountScope> WorkspaceWindow::accountScope() const
{
    // The optional is filled in every case here. The three parts have to match the scope given to
    // the inspector and the one `chatSettings()` saves local chats under, or the same account
    // would look for its records under a different scope.
    return DesktopAgent::AccountScope{context_.uid, context_.tenant.tenant, "production"};
}
bool WorkspaceWindow::showsCommandPalette() const { return workspace_->showsCommandPalette(); }
bool WorkspaceWindow::showsShortcuts() const { return workspace_->showsShortcuts(); }
void WorkspaceWindow::reloadOfflineChats() { workspace_->reloadOfflineChats(); }
void WorkspaceWindow::reloadProjects() { workspace_->reloadProjects(); }
void WorkspaceWindow::setNotice(std::optional<std::string> notice) { workspace_->setNotice(std::move(notice)); }

void WorkspaceWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimised (the system's own hide) the window is still the signed-in one: it keeps its title
    // and its workspace. Put away (a sign-out replaces the page), it has left the screen.
    if (event->spontaneous()) return;
    // The title belongs to the top-level window. Embedded in another window, this widget puts that
    // window's own title back as it leaves; when it is itself the top-level window there is no one
    // to hand the title back to.
    if (window() != this) window()->setWindowTitle(ownWindowTitle());
    AppModel::shared().withdraw(workspace_);
    if (auto* access = workspace_->access()) access->stopWatchingSupportAccess();
}

// Brings the open sheets in line with the workspace's state, one block per sheet. Wanted and
// absent opens it, unwanted and present closes it, and the other two combinations do nothing, so
// it can run after any change. Closing by hand goes the other way: `finished` resets the
// workspace's state, so that the sheet can be asked for again.
void WorkspaceWindow::showSheets()
{
    if (workspace_->showsCommandPalette() && !palette_) {
        CommandPalette::Actions actions;
        actions.openSettings = [] { SettingsView::open(); };
        // Without a runtime the command does nothing, since choosing a folder needs the runtime
        // host.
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
        // The sheet takes the model by reference, so the model has to exist first; only then can
        // it be given the sheet as parent. Qt deletes children after the sheet's own destructor
        // body has run, so the model is still there during the sheet's cleanup and goes with it.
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
        // `uid` is the account this window was made for, while this function asks who is signed in
        // at the moment of the call. Comparing the two is how a change of account during the
        // intake can be noticed; nobody signed in gives an empty optional.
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
        // The sheet's callback reaches the workspace through a QPointer, since a run can report
        // its chat after the workspace has gone. If it is still there, it moves to that chat first
        // and then dismisses the chat in the tracker.
        const QPointer<WorkspaceModel> workspace(workspace_);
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

void WorkspaceWindow::sendHeldDrafts()
{
    // The list is taken out before the loop, so a draft that is held while these are being sent
    // joins a new list and does not change the vector being walked. The drafts go out in the order
    // they were held.
    auto drafts = std::exchange(heldDrafts_, {});
    if (!chatScreen()) return;
    const auto holds = composerHolds(chatScreen()->chatId());
    for (auto& draft : drafts) {
        // These left the composer when they were typed: only one that is refused comes back into it.
        chatScreen()->submitComposer(std::move(draft), [holds](const ComposerDraft& back) {
            if (!back.text.empty() || !back.annotations.empty()) holds(back);
        });
    }
}

// Makes the function through which a send tells the composer what to keep. The chat is remembered
// by its ID, as an answer can come after the person has moved on: a draft held for chat A is
// ignored while chat B is on screen. The window itself is watched too, for answers that arrive
// after it has closed.
ChatActions::ComposerHolds WorkspaceWindow::composerHolds(const std::string& chatId)
{
    return [window = QPointer(this), chatId](const ComposerDraft& held) {
        // The composer belongs to the chat on screen; another chat's prompt does not land in it.
        if (!window || !window->composer_ || !window->chatScreen() || window->chatScreen()->chatId() != chatId) return;
        auto& model = window->composer_->model();
        // Sets the text even when it is empty, which is how an accepted prompt leaves the
        // composer. This is why `sendHeldDrafts()` filters out an answer with neither text nor
        // annotations: passed on, it would wipe whatever the person has typed since.
        model.setText(held.text);
        // Files that left with a prompt do not come back; those the send kept stay.
        if (held.attachments.empty()) model.clearAttachments();
        if (held.repeatDocuments.empty()) model.setRepeatDocuments({});
        // Cleared first because the composer may still show the same annotations, and adding the
        // held ones on top would double them.
        model.clearAnnotations();
        for (const auto& annotation : held.annotations) model.addAnnotation(annotation);
    };
}

void WorkspaceWindow::showInspector()
{
    if (!inspector_) return;
    // Chat and folder are given together, and without a chat screen both are empty, which is how
    // the inspector learns that another destination is showing.
    inspector_->setChat(chatScreen() ? std::optional(chatScreen()->chatId()) : std::nullopt,
                        chatScreen() ? chatScreen()->folder() : std::nullopt);
}

ChatRunCoordinator* WorkspaceWindow::coordinator() const { return services_.coordinator; }

PromptCacheConsent* WorkspaceWindow::promptCache() const
{
    return services_.coordinator ? services_.coordinator->promptCache() : nullptr;
}

QWidget* WorkspaceWindow::chatSettings(const std::string& chatId, QWidget* parent)
{
    // A request for a chat that is not on screen gets an empty widget, not null, so the caller can
    // place the result without a check. The panel itself is built by the chat screen and so can
    // only be made for that screen's chat.
    if (!chatScreen() || chatScreen()->chatId() != chatId) return new QWidget(parent);
    ChatSettingsView::Services panel;
    panel.edition = services_.edition;
    panel.account = context_.session.account.value_or(DesktopCore::AnyValue::Map{});
    // Read again at every redraw: the model picked in the panel, restrictions that arrive later.
    panel.live = [workspace = QPointer<WorkspaceModel>(workspace_), context = context_, chatId](ChatSettingsView::Services& live) {
        if (!workspace) return;
        const auto model = workspace->model(chatId);
        // A chat without a known model gives an empty provider and counts as not local. The tool
        // defaults are then looked up for that provider, so the provider has to be set before
        // them.
        live.provider = model ? model->provider : std::string();
        live.localModel = model && model->isLocal;
        live.providerDefaults = SettingsModel::shared(context).providerToolSettings(live.provider);
        live.deniedTools = {workspace->deniedTools().begin(), workspace->deniedTools().end()};
        live.fileUpload = workspace->closedMode().isAllowed(ClosedModeAccess::Feature::fileUpload);
    };
    // Filled once by hand, using the same function as the later redraws, so the panel does not
    // start out with empty values. The struct is passed to its own member because the function
    // writes into whatever it is given.
    panel.live(panel);
    // The chat's own tool states: a cloud chat's document, a local chat's record on this computer.
    panel.writer = [uid = context_.uid, tenant = context_.tenant.tenant, databases = databases_,
                    runtime = runtime_ ? runtime_->store() : nullptr, chatId](const ChatToolSettings::Map& map) {
        DesktopCore::AnyValue::Map settings;
        for (const auto& [tool, state] : map) settings.emplace(tool, state);
        // The prefix of the ID decides where the tool states are stored. A chat "offline-7" goes
        // to the local store under the account's scope, and any other ID to the "chats" document
        // of that ID. A local chat without a store reports false, as does a failed write, so true
        // means stored.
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
        if (composer) composer->model().setShowsRepeatPicker(true);
    };
    auto* made = chatScreen()->settingsPanel(std::move(panel), parent);
    // Both connections are queued: the panel reads its values again from the event loop, after the
    // code that emitted the signal has finished its own changes. A direct call could redraw the
    // panel while the workspace is still halfway through them.
    connect(workspace_, &WorkspaceModel::modelsChanged, made, &ChatSettingsView::followLiveValues, Qt::QueuedConnection);
    connect(workspace_, &WorkspaceModel::navigationChanged, made, &ChatSettingsView::followLiveValues, Qt::QueuedConnection);
    return made;
}

// In the workspace's creation order: the browser panel (made on first use) and the agent host,
// goals and follow-ups, the coordinator with its toolbox, voice, the agent's tools, the handlers.
// The start-up tasks come last, once the window's views stand.
void WorkspaceWindow::makeCollaborators()
{
    inspector_ = std::make_unique<WindowInspector>(WindowInspector::Inputs{
        .workspace = workspace_,
        .l10n = &l10n_,
        .runtime = runtime_,
        .account = {context_.uid, context_.tenant.tenant, "production"},
        .defaults = services_.defaults,
        .browserProfile = services_.browserProfile,
        .cloudModels = [configuration = WindowChatRuns::modelConfiguration(context_),
                        claims = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(context_.claims))] {
            return ModelCatalog::shared().models(configuration, claims);
        }});
    // Prompts queued while a chat runs go out, one by one, once its run has ended, through the
    // sender each chat page installs as it appears.
    followUps_ = new FollowUpQueue(
        {},
        [activity = services_.activity](std::chrono::seconds hold) {
            if (activity) activity->holdFor(hold);
        },
        this);
    makeCoordinator();
    voice_ = std::make_shared<LiveVoiceController>(*workspace_, voiceEnvironment(context_, services_, l10n_, this));
    voicePanel_ = std::make_unique<LiveVoicePanelController>(*voice_, l10n_, this, services_.defaults);
    voice_->setPanel(voicePanel_.get());
    workspace_->setVoice(voice_);
    // The browser is passed as a function and not as a pointer, because asking for it here would
    // create it for a window that may not need one. The toolbox is borrowed from the coordinator
    // and is null without one, so a window without runs still gets its browser and agent host.
    workspace_->setCollaborators({.coordinator = services_.coordinator,
                                  .browser = [inspector = inspector_.get()] { return inspector->availableBrowser(); },
                                  .agentHost = inspector_->host().get(),
                                  .toolbox = services_.coordinator ? services_.coordinator->toolbox() : nullptr,
                                  .followUps = followUps_});
    workspace_->setGitHub(inspector_->host()->github());
    workspace_->installAgentTools();
    // A clicked notification opens its chat here; the newest window takes the notifications over.
    if (services_.activity) {
        const QPointer<WorkspaceWindow> guard(this);
        // The activity object comes from outside and may outlast this window, so the stored
        // function checks the window before touching it. The chat is opened before the window is
        // raised, so it comes to the front already showing the right one.
        services_.activity->setOpenChat([guard](const std::string& chatId) {
            if (!guard) return;
            guard->workspace_->openChat(chatId);
            guard->window()->raise();
            guard->window()->activateWindow();
        });
    }
}

void WorkspaceWindow::makeCoordinator()
{
    // The cast yields null both for an absent run control and for one of another kind, and either
    // way no coordinator is made. One handed in with the services is kept as it is; the
    // connections further down are made for it too.
    auto* control = dynamic_cast<CoordinatorRunControl*>(services_.runs.get());
    if (!services_.coordinator && control && runtime_) {
        WindowChatRuns::Inputs inputs;
        inputs.context = context_;
        inputs.databases = services_.databases;
        inputs.functions = services_.functions;
        inputs.runtime = runtime_;
        inputs.workspace = workspace_;
        inputs.text = [&l10n = l10n_](std::string_view key) { return l10n.text(key); };
        if (l10n_.language()) inputs.language = [language = l10n_.language()] { return language->resolveInitialCode(); };
        inputs.edition = std::string(services_.edition.rawValue());
        inputs.cloudModels = [configuration = WindowChatRuns::modelConfiguration(context_),
                              claims = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(context_.claims))] {
            return ModelCatalog::shared().models(configuration, claims);
        };
        inputs.defaults = services_.defaults;
        inputs.images = std::make_shared<ImageFileReader>();
        inputs.host = inspector_->host();
        // The environment is first built from the inputs and then completed field by field below.
        // The order matters: a field set before this call would be overwritten by it.
        auto environment = WindowChatRuns::environment(inputs);
        // OpenAI's models wait for the account's answer on prompt caching, kept by the coordinator.
        environment.promptCacheServices = PromptCacheAccount::services(context_.uid, services_.databases);
        environment.textWith = [&l10n = l10n_](std::string_view key, const TranslationParameters& parameters) {
            return l10n.text(key, parameters);
        };
        // A stored picture sent again goes as the composer sends a new one.
        environment.imageDataURI = [](const std::filesystem::path& file) { return imageDataURI(file); };
        environment.activity = services_.activity;
        // Goals arrive from runs that may outlive the workspace's interest in them, hence the
        // watched pointer. The chat ID is left unnamed because the goal alone is passed on.
        environment.goalChanged = [workspace = QPointer<WorkspaceModel>(workspace_)](
                                      const std::string&, const DesktopAgent::DesktopGoal& goal) {
            if (workspace) workspace->updateGoal(goal);
        };
        environment.chatTitle = [workspace = QPointer<WorkspaceModel>(workspace_)](const std::string& chatId) {
            return workspace ? workspace->chatTitle(chatId) : std::nullopt;
        };
        // The account's tool switches per provider family, read when a run starts.
        environment.providerToolSettings = [context = context_](const std::string& provider) {
            DesktopCore::AnyValue::Map settings;
            for (const auto& [tool, state] : SettingsModel::shared(context).providerToolSettings(provider))
                settings.emplace(tool, DesktopCore::AnyValue(state));
            return settings;
        };
        // The run's tools reach the window's browser; its pages and documents show beside the chat.
        environment.host = inspector_->host();
        // Both checks are needed. During the window's destructor the inspector is reset while the
        // QPointer still points at the window, so a page shown by a run at that moment would pass
        // the first check and find no inspector. `showFile` below has the same pair for the same
        // reason.
        environment.openPage = [guard = QPointer<WorkspaceWindow>(this)](const std::string& chatId, const std::string& url) {
            if (guard && guard->inspector_) guard->inspector_->openPage(chatId, url);
        };
        environment.showFile = [guard = QPointer<WorkspaceWindow>(this)](const std::string& chatId, const std::string& path) {
            if (guard && guard->inspector_) guard->inspector_->showFile(chatId, path);
        };
        // The pointer is stored twice: `services_.coordinator` is what the rest of the window
        // uses, whoever made it, and `ownCoordinator_` marks it as one the destructor has to
        // delete. The run control gets it next, so that it reaches the same coordinator.
        services_.coordinator = ownCoordinator_ = new ChatRunCoordinator(std::move(environment), this);
        control->setCoordinator(services_.coordinator);
    }
    // The window asks the prompt-cache question while its coordinator's consent asks.
    if (services_.coordinator) PromptCacheQuestion::attach(*services_.coordinator->promptCache(), l10n_, this);
    // The workspace hears every run's end, whoever made the coordinator: its follow-ups and its list
    // of local chats follow them.
    if (services_.coordinator)
        connect(services_.coordinator, &ChatRunCoordinator::runEnded, workspace_,
                [workspace = workspace_](const QString& chatId, bool completed) {
                    workspace->runDidEnd(chatId.toStdString(), completed);
                });
    // After its run, a chat's progress is that of its latest stored message.
    if (services_.coordinator)
        inspector_->follow(services_.coordinator, [workspace = workspace_](const std::string& chatId) {
            const auto last = workspace->lastMessage(chatId);
            if (!last) return ChatProgress{};
            return ChatProgress{last->todos(), last->steps(), false};
        });
}

void WorkspaceWindow::wireComposer()
{
    // Without a coordinator the composer gets no handlers at all. The coordinator is kept as a
    // QPointer and copied into the functions below because the window's destructor deletes it
    // while the composer, a child widget, still stands.
    if (!composer_ || !services_.coordinator) return;
    const QPointer<ChatRunCoordinator> coordinator = services_.coordinator;
    wireStartScreen(coordinator);
    // Decides by what is on screen: a chat takes the draft itself or has it held, the start screen
    // hands it to its start actions, and anything else takes nothing. The result false is not a
    // sign of failure here, as it is also returned after a draft was passed on; only a held draft
    // returns true.
    composer_->setSubmitHandler([this, coordinator](ComposerSubmission submission) {
        if (!coordinator) return false;
        const ComposerDraft draft{submission.text,
                                  submission.attachments,
                                  submission.fileNames,
                                  submission.textAnnotations,
                                  submission.repeatDocuments,
                                  submission.images,
                                  submission.videoStills};
        if (chatScreen()) {
            // While the chat on screen is still being resolved its prompt is kept in
            // `heldDrafts_`, and `sendHeldDrafts()` sends it later. True tells the composer that
            // the text was taken, so a second prompt can be typed and held behind the first.
            if (resolvingChat_ == chatScreen()->chatId()) {
                heldDrafts_.push_back(draft);
                return true;
            }
            // The page's send sets the composer itself, also when the coordinator answers later.
            chatScreen()->submitComposer(draft, composerHolds(chatScreen()->chatId()));
            return false;
        }
        if (workspace_->destination().kind != Destination::Kind::start) return false;
        // The start screen's commands, model check and plan switch set the composer themselves.
        if (!startView()) return false;
        // The start view's actions are made at the first submission that finds none and are used
        // again after that. They are made through `makeStartActions_`, so that function has to be
        // set before a draft is sent from the start screen.
        if (!startView()->actions()) startView()->setActions(makeStartActions_(startView()));
        (void)startView()->actions()->submit(draft, startView()->placePicker()->place());
        return false;
    });
    // A refused instruction or a full queue gives the text back rather than losing it, unless the
    // person has begun another one.
    const auto giveBack = [this](const std::string& text) {
        if (!text.empty() && composer_->model().text().empty()) composer_->model().setText(text);
    };
    composer_->setFollowUpHandlers(
        [this, giveBack](const std::string& text) {
            if (chatScreen()) giveBack(chatScreen()->steerRun(text));
        },
        [this, giveBack](const std::string& text) {
            if (chatScreen()) giveBack(chatScreen()->queueFollowUp(text));
        },
        [this] {
            if (chatScreen()) chatScreen()->stopRun();
        });
    // The coordinator's notices and errors reach the person through the workspace's notice. Once
    // handed on they are cleared, so the same text happening again is heard again.
    connect(coordinator, &ChatRunCoordinator::noticeChanged, workspace_, [this, coordinator] {
        // Clearing the notice can raise the same signal once more; that second pass finds no
        // notice and ends here. Without this check it would dereference an empty optional. The
        // error handler below works the same way.
        if (!coordinator || !coordinator->notice()) return;
        workspace_->setNotice(*coordinator->notice());
        coordinator->setNotice(std::nullopt);
    });
    connect(coordinator, &ChatRunCoordinator::lastErrorChanged, workspace_, [this, coordinator] {
        if (!coordinator || !coordinator->lastError()) return;
        workspace_->setNotice(*coordinator->lastError());
        coordinator->setLastError(std::nullopt);
    });
    // A prompt that could not be stored comes back into the composer of its chat, unless the person
    // has begun another one there.
    connect(coordinator, &ChatRunCoordinator::submissionNotStored, composer_,
            [this](const QString& chatId, const QString& text, const std::vector<ChatTextAnnotation>& annotations) {
                // The prompt belongs to one chat, so it returns only if that chat is on screen.
                // Text or annotations already in the composer both count as another prompt begun:
                // a single annotation without text is enough to keep the old prompt out.
                if (!chatScreen() || chatScreen()->chatId() != chatId.toStdString()) return;
                auto& model = composer_->model();
                if (!model.text().empty() || !model.annotations().empty()) return;
                model.setText(text.toStdString());
                for (const auto& annotation : annotations) model.addAnnotation(annotation);
            });
    // A chat entering plan mode (a "/plan" command, a plan card) shows it on the switch.
    connect(coordinator, &ChatRunCoordinator::planModeChanged, composer_, [this] { composer_->view().setRunning(composer_->view().running()); });
    // A run starts in a chat just made, or ends having stored its answer: the list reads its chats now.
    connect(coordinator, &ChatRunCoordinator::liveRunsChanged, workspace_, [this] { workspace_->chats().refresh(); });
    connect(coordinator, &ChatRunCoordinator::liveRunsChanged, composer_, [this] { updateComposerRunning(); });
    // A chat being prepared for an answer given again or a recovery offers the stop meanwhile.
    connect(coordinator, &ChatRunCoordinator::preparingChanged, composer_, [this] { updateComposerRunning(); });
}

// Works out the state afresh from the chat on screen and does not keep count of starts and ends,
// so signals that arrive twice or concern another chat do no harm. A run in chat B leaves the
// composer of chat A without a stop button.
void WorkspaceWindow::updateComposerRunning()
{
    if (!composer_) return;
    // Stop and steer while the chat on screen runs a turn of its own (not a workflow's) or is being
    // prepared for one.
    const auto* coordinator = this->coordinator();
    const bool running = chatScreen() && (chatScreen()->composerRunning() ||
                                         (coordinator && coordinator->isPreparing(chatScreen()->chatId())));
    // Only a real change reaches the view, because the signals behind this also fire for other
    // chats and for steps that leave this state as it was.
    if (composer_->view().running() != running) composer_->view().setRunning(running);
}

} // namespace Korvane
