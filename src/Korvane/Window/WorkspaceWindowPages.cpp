// The screens the main window's detail area makes for each destination of the sidebar, and the window's title.

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Window/WorkspaceWindow.h"

#include "Korvane/Window/BackgroundCalls.h"
#include "Korvane/Window/DetailView.h"

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"

#include "Korvane/Account/AccountScreen.h"
#include "Korvane/Settings/SettingsModel.h"

#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChatIntro.h"
#include "Korvane/AssistantsPage/AssistantsScreen.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/Chat/ChatActions.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/MessageRights.h"
#include "Korvane/Chat/StartChatActions.h"
#include "Korvane/Chat/StartView.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Workspace/FollowUpQueue.h"
#include "Korvane/Composer/ModelPicker.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/FileRules/GeneratedImagePath.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Files/FilesScreen.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/GroupChats/GroupChatsScreen.h"
#include "Korvane/Groups/GroupsScreen.h"
#include "Korvane/History/HistoryScreen.h"
#include "Korvane/Insights/AiAlertsScreen.h"
#include "Korvane/Insights/WeeklyReportsScreen.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"
#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Knowledge/KnowledgeScreen.h"
#include "Korvane/Knowledge/VideoSource.h"
#include "Korvane/Learning/CourseServices.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Messages/AssistantAttachment.h"
#include "Korvane/ChatData/CloudFileAccess.h"
#include "Korvane/Messages/MessageExportRun.h"
#include "Korvane/News/NewsLinks.h"
#include "Korvane/News/NewsActions.h"
#include "Korvane/News/NewsCard.h"
#include "Korvane/News/NewsScreen.h"
#include "Korvane/Projects/CloudProjectsView.h"
#include "Korvane/Projects/ProjectsScreen.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsView.h"
#include "Korvane/Support/SupportScreen.h"
#include "Korvane/Voice/LiveVoiceController.h"
#include "Korvane/Voice/LiveVoicePanel.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Widgets/NoticeBanner.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Window/WindowChatRuns.h"
#include "Korvane/Window/WindowInspector.h"
#include "Korvane/Workspace/AppModel.h"
#include "Korvane/Workspace/FolderChooser.h"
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
#include <QStandardPaths>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace Korvane {

template <typename Shown>
Shown* WorkspaceWindow::shown() const
{
    return detailView_ ? dynamic_cast<Shown*>(detailView_->screen()) : nullptr;
}

ChatScreen* WorkspaceWindow::chatScreen() const { return shown<ChatScreen>(); }
StartView* WorkspaceWindow::startView() const { return shown<StartView>(); }
AccountScreen* WorkspaceWindow::accountScreen() const { return shown<AccountScreen>(); }
SupportScreen* WorkspaceWindow::supportScreen() const { return shown<SupportScreen>(); }
HistoryScreen* WorkspaceWindow::historyScreen() const { return shown<HistoryScreen>(); }
KnowledgeScreen* WorkspaceWindow::knowledgeScreen() const { return shown<KnowledgeScreen>(); }
NewsScreen* WorkspaceWindow::newsScreen() const { return shown<NewsScreen>(); }
FilesScreen* WorkspaceWindow::filesScreen() const
{
    return shown<FilesScreen>();
}
ProjectsScreen* WorkspaceWindow::projectsScreen() const { return shown<ProjectsScreen>(); }
GroupsScreen* WorkspaceWindow::groupsScreen() const { return shown<GroupsScreen>(); }
AiAlertsScreen* WorkspaceWindow::aiAlertsScreen() const { return shown<AiAlertsScreen>(); }
WeeklyReportsScreen* WorkspaceWindow::weeklyReportsScreen() const { return shown<WeeklyReportsScreen>(); }
AssistantsScreen* WorkspaceWindow::assistantsScreen() const { return shown<AssistantsScreen>(); }
GroupChatsScreen* WorkspaceWindow::groupChatsScreen() const { return shown<GroupChatsScreen>(); }
QWidget* WorkspaceWindow::closedModeProgress() const { return detailView_->closedModeProgress(); }

QWidget* WorkspaceWindow::providedScreen() const
{
    return providedScreen_ && providedScreen_ == detailView_->screen() ? providedScreen_.data() : nullptr;
}

void WorkspaceWindow::fillDetailView()
{
    using Kind = Destination::Kind;
    const auto own = [this](QWidget* (WorkspaceWindow::*make)(const Destination&, QWidget*)) {
        return [this, make](const Destination& destination, QWidget* parent) { return (this->*make)(destination, parent); };
    };
    const std::map<Kind, std::function<QWidget*(const Destination&, QWidget*)>> screens{
        {Kind::groupChats, own(&WorkspaceWindow::makeGroupChatsScreen)},
        {Kind::weeklyReports, own(&WorkspaceWindow::makeWeeklyReportsScreen)},
        {Kind::projects, own(&WorkspaceWindow::makeProjectsScreen)},
        {Kind::history, own(&WorkspaceWindow::makeHistoryScreen)},
        {Kind::transcription, {}},
        {Kind::assistants, own(&WorkspaceWindow::makeAssistantsScreen)},
        {Kind::files, own(&WorkspaceWindow::makeFilesScreen)},
        {Kind::knowledge, own(&WorkspaceWindow::makeKnowledgeScreen)},
        {Kind::groups, own(&WorkspaceWindow::makeGroupsScreen)},
        {Kind::aiAlerts, own(&WorkspaceWindow::makeAiAlertsScreen)},
        {Kind::admin, {}},
        {Kind::news, own(&WorkspaceWindow::makeNewsScreen)},
        {Kind::account, own(&WorkspaceWindow::makeAccountScreen)},
        {Kind::support, own(&WorkspaceWindow::makeSupportScreen)},
    };
    for (const auto& [kind, make] : screens) {
        DetailView::Screen screen;
        // A screen registered for the place (the console, the transcription) wins over the window's own.
        screen.make = [this, kind, make](const Destination& destination, QWidget* parent) -> QWidget* {
            const auto* provider = services_.destinations ? services_.destinations->provider(kind) : nullptr;
            if (!provider && !make) return nullptr;
            QWidget* made = nullptr;
            if (provider) {
                made = provider->makeScreen({.context = context_, .services = services_, .l10n = l10n_, .workspace = workspace_}, parent);
                providedScreen_ = made;
            } else {
                made = make(destination, parent);
                // The file manager counts as a provided screen, as it did when it came from a library.
                if (kind == Kind::files) providedScreen_ = made;
            }
            return made;
        };
        // One screen, and so one model, for the group chats: a change of the chat alone keeps both.
        if (kind == Kind::groupChats)
            screen.follow = [](QWidget* shown, const Destination& destination) {
                if (auto* chats = dynamic_cast<GroupChatsScreen*>(shown)) chats->setChatID(destination.value);
            };
        detailView_->setScreen(kind, std::move(screen));
    }
    detailView_->setScreen(Kind::chat, {.make = [this](const Destination& destination, QWidget* parent) -> QWidget* {
                                            return makeChatScreen(*destination.value, parent);
                                        },
                                        .follow = {},
                                        .leave = [this](QWidget* shown) {
                                            auto* screen = static_cast<ChatScreen*>(shown);
                                            // The composer outlives the page: it goes back under the detail area.
                                            if (auto* composer = screen->takeComposer()) {
                                                static_cast<QVBoxLayout*>(detail_->layout())->addWidget(composer);
                                                composer_->setSettings({});
                                            }
                                            // Leaving before the item was found: what was held goes as it is rather than being lost.
                                            sendHeldDrafts();
                                            resolvingChat_.reset();
                                        }});
    detailView_->setScreen(Kind::start, {.make = [this](const Destination&, QWidget* parent) -> QWidget* { return makeStartView(parent); },
                                         .follow = {},
                                         .leave = [this](QWidget* shown) {
                                             // The composer outlives the start screen: it goes back under the detail area.
                                             if (auto* composer = static_cast<StartView*>(shown)->takeComposer()) {
                                                 static_cast<QVBoxLayout*>(detail_->layout())->addWidget(composer);
                                                 composer_->setStartScreen(false);
                                             }
                                         }});
    connect(detailView_, &DetailView::shown, this, &WorkspaceWindow::showDestination);
}

QWidget* WorkspaceWindow::makeChatScreen(const std::string& chatId, QWidget* parent)
{
    ChatScreen::Services services;
    services.store.uid = context_.uid;
    services.store.tenant = context_.tenant.tenant;
    services.store.databases = services_.databases;
    if (runtime_) services.store.runtime = runtime_->store();
    services.coordinator = services_.coordinator;
    if (runtime_) services.defaultRoot = [runtime = runtime_] { return runtime->defaultRoot(); };
    // The workspace's lookup, which its queued follow-ups use too.
    services.projectFolder = [workspace = QPointer<WorkspaceModel>(workspace_)](const std::string& chatId) {
        return workspace ? workspace->projectFolder(chatId) : std::nullopt;
    };
    services.actions = WindowChatRuns::actions(services_.coordinator, workspace_,
                                               [this](std::string_view key) { return l10n_.text(key); });
    services.actions.enqueue = [this](const std::string& chatId, const std::string& text) {
        return followUps_ && followUps_->enqueue(text, chatId);
    };
    services.store.isBusy = [coordinator = services_.coordinator](const std::string& chatId) {
        return coordinator && coordinator->holdsRun(chatId);
    };
    services.store.awaitsRecursionApproval = [coordinator = services_.coordinator](const std::string& chatId) {
        return coordinator && coordinator->stepLimitPause(chatId) != nullptr;
    };
    services.store.publishLastMessage = [workspace = QPointer<WorkspaceModel>(workspace_)](
                                            const std::string& chatId, const std::optional<ChatMessage>& last) {
        if (workspace) workspace->setLastMessage(chatId, last);
    };
    if (services_.functions) services.report = reportSender(services_.functions);
    services.locale = context_.tenant.tenant;
    const CloudFileAccount files{context_.uid, context_.tenant.tenant,
                                 {.storage = {}, .databases = databases_, .functions = services_.functions,
                                  .router = nullptr, .temporaryFolder = {}, .newIdentifier = {}}};
    services.images = generatedImageFiles(files);
    services.files = [files](const QString& storagePath, std::function<void(std::expected<QString, QString>)> done) {
        cachedCloudFileURL(storagePath, files, std::move(done));
    };
    services.assistantFiles = [this](const std::string& chatId, const PromptAttachment& attachment,
                                     std::function<void(std::expected<QString, QString>)> done) {
        const QPointer<WorkspaceWindow> guard(this);
        AssistantAttachmentEnvironment files{
            .functions = services_.functions, .http = std::make_shared<DesktopCore::HttpClient>(),
            .storageHost = storageHost(),
            .temporaryFolder = TemporaryCopies::defaultFolder(QString::fromStdString(services_.edition.dataFolderName())).toStdString()};
        inBackground([guard, chatId, attachment, tenant = context_.tenant.tenant, files, done = std::move(done)]() mutable {
            auto local = downloadAssistantAttachment(chatId, attachment, tenant, files);
            onMainThread(guard, [local = std::move(local), done = std::move(done)](WorkspaceWindow&) {
                if (local) return done(QString::fromStdString(local->string()));
                done(std::unexpected(QString::fromStdString(local.error())));
            });
        });
    };
    // Also called for work that outlives the chat screen (a save answered after it closed).
    services.notice = [workspace = QPointer<WorkspaceModel>(workspace_)](std::string text) {
        if (workspace) workspace->setNotice(std::move(text));
    };
    services.offlineMode = [workspace = workspace_] { return workspace->offlineMode(); };
    services.mayDeleteOwnMessages = canDeleteOwnMessages(context_.session);
    services.voiceSupport = [context = context_] { return accountHasSpeechSupport(SettingsModel::shared(context).account()); };
    services.runModel = [workspace = workspace_, chatId]() -> std::optional<ChatRunCoordinator::Model> {
        const auto model = workspace->model(chatId);
        if (!model) return std::nullopt;
        return WindowChatRuns::runModel(*model);
    };
    services.recover = [this, chatId](const ChatMessage& message, bool localChat, std::vector<std::string> accepted,
                                      ChatRunCoordinator::Model model, std::optional<std::string> folder) {
        if (services_.coordinator)
            services_.coordinator->recoverRun(chatId, message, std::move(model), std::move(folder), localChat,
                                              std::move(accepted));
    };
    services.followUps = followUps_;
    services.submit = [workspace = QPointer<WorkspaceModel>(workspace_)](
                          const std::string& chatId, const std::string& text, std::function<void(bool)> done) {
        // A prompt whose message could not be stored is answered false later and stays queued.
        if (!workspace) return done(false);
        (void)workspace->submit(text, chatId, {}, std::move(done));
    };
    services.runCall = [functions = services_.functions](std::string name, DesktopCore::AnyValue::Map payload,
                                                         std::optional<double> timeout,
                                                         std::function<void(N8nRunModel::Reply)> done) {
        callInBackground(functions, std::move(name), DesktopCore::AnyValue(std::move(payload)), timeout, std::move(done));
    };
    // A produced file is one of the user's stored files: the file service resolves its record and
    // fetches it for the preview shown inside the application.
    services.runOutputs = [this](const NativeN8nRun::Output& output, std::function<void(std::expected<QString, QString>)> done) {
        NativeFileService::Services files;
        files.auth = services_.auth;
        // The service reads "bestanden" where the tenant keeps it.
        files.databases = [records = std::make_shared<FlamelinkStore>(context_.uid, context_.tenant.tenant, databases_)](
                              std::optional<std::string_view>) -> std::shared_ptr<CloudBackend::Firestore> {
            auto database = records->database("bestanden");
            return database ? *database : nullptr;
        };
        files.storage = services_.storage ? services_.storage : (isBackendConfigured() ? configuredBackend()->storage() : nullptr);
        files.functions = services_.functions;
        auto* service = new NativeFileService(context_.tenant, std::nullopt, false, std::move(files), this);
        auto finish = std::make_shared<std::function<void(std::expected<QString, QString>)>>(std::move(done));
        service->attachStoredFile(output.id, [service, finish](std::expected<NativeAttachment, ErrorInfo> attached) {
            if (!attached) {
                service->deleteLater();
                return (*finish)(std::unexpected(QString::fromStdString(userMessage(attached.error()))));
            }
            connect(service, &NativeFileService::finished, service, [service, finish] {
                if (service->previewLoading()) return;
                service->deleteLater();
                if (const auto& path = service->previewURL()) return (*finish)(QString::fromStdString(path->string()));
                (*finish)(std::unexpected(QString::fromStdString(service->error().value_or(std::string()))));
            });
            service->previewAttachment(*attached);
        });
    };
    services.goal = [workspace = workspace_](const std::string& chatId) { return workspace->goal(chatId); };
    services.goalUpdated = [workspace = workspace_](const DesktopAgent::DesktopGoal& goal) {
        workspace->updateGoal(goal);
    };
    services.setGoalPaused = [workspace = workspace_](bool paused, const std::string& chatId) {
        workspace->setGoalPaused(paused, chatId);
    };
    services.clearGoal = [workspace = workspace_](const std::string& chatId) { workspace->clearGoal(chatId); };
    services.executePlan = [workspace = workspace_](const DesktopAgent::AgentPlan& plan, const std::string& chatId) {
        workspace->executePlan(plan, chatId);
    };
    // Discussing keeps the chat planning and hands the word back to the person.
    services.discussPlan = [this](const std::string& chatId) {
        if (services_.coordinator) services_.coordinator->setPlanMode(chatId, true);
        workspace_->setNotice(l10n_.text("DESKTOP_PLAN_GOAL.DISCUSS_HINT"));
        workspace_->setPendingCommand(WorkspaceCommand::focusComposer());
    };
    services.modelIdentifier = [workspace = workspace_](const std::string& chatId, std::string identifier) {
        workspace->setChatModelIdentifier(chatId, std::move(identifier));
    };
    services.basicInterface = [workspace = workspace_] { return workspace->interfaceMode() == "basic"; };
    services.showFile = [this](const std::string& chatId, const std::string& path) {
        if (inspector_) inspector_->showFile(chatId, path);
    };
    services.openCommands = [workspace = workspace_](const std::string& chatId) {
        workspace->setInspector({InspectorPanel::commands, true}, chatId);
    };
    services.hasModel = [workspace = workspace_, chatId] {
        return workspace->model(chatId).has_value();
    };
    auto* screen = new ChatScreen(chatId, std::move(services), l10n_, parent);
    // A chat from a library item, opened after a restart, finds its item again before its next
    // turn, and an empty one is headed by the item's introduction.
    auto* intro = new AssistantChatIntro(l10n_);
    screen->setIntro(intro);
    // Its first question goes into the composer, in place of what was there, to be sent from there.
    connect(intro, &AssistantChatIntro::suggestionChosen, screen, [this](const QString& prompt) {
        if (composer_) composer_->model().setText(prompt.toStdString());
    });
    resolvingChat_ = chatId;
    AssistantChatContext::resolve(chatId, {context_, databases_, services_.functions},
                                  [intro = QPointer(intro), window = QPointer(this), chatId](auto context) {
                                      if (intro) intro->setContext(std::move(context));
                                      if (!window || window->resolvingChat_ != chatId) return;
                                      window->resolvingChat_.reset();
                                      window->sendHeldDrafts();
                                  });
    connect(&SettingsModel::shared(context_), &SettingsModel::accountChanged, screen, &ChatScreen::refreshAnswerActions);
    // Regenerate and the recovery card are offered only while the chat has a model to run on.
    connect(workspace_, &WorkspaceModel::modelsChanged, screen, &ChatScreen::refreshAnswerActions);
    connect(workspace_, &WorkspaceModel::offlineModeChanged, screen, &ChatScreen::refreshAnswerActions);
    // The chat's folder is known once its record has loaded.
    connect(screen, &ChatScreen::titleChanged, this, &WorkspaceWindow::showInspector);
    connect(screen, &ChatScreen::titleChanged, this, &WorkspaceWindow::showTitle);
    // Regenerating and quiz answers start runs with the chat's model of this turn.
    connect(screen, &ChatScreen::answerActionRequested, this, [this](AnswerAction action, const ChatMessage& message) {
        if (action == AnswerAction::regenerate) regenerateAnswer(message);
    });
    connect(screen, &ChatScreen::exportRequested, exportRun_, &MessageExportRun::startMessageExport);
    connect(workspace_, &WorkspaceModel::goalChanged, screen, [screen](const QString& chatId) {
        if (chatId.toStdString() == screen->chatId()) screen->refreshGoal();
    });
    connect(screen, &ChatScreen::quizAnswered, this, [this](const ChatMessage& quiz, const QuizAnswers& answers) {
        if (!chatScreen() || !services_.coordinator) return;
        // Without a model for the chat the answers are not sent, and nothing is said; the coordinator's
        // own refusals are for a chat whose model is local.
        if (const auto model = workspace_->model(chatScreen()->chatId()))
            services_.coordinator->submitQuizAnswers(quiz, answers, chatScreen()->chatId(),
                                                     WindowChatRuns::runModel(*model));
    });
    if (composer_) {
        screen->setComposer(composer_);
        composer_->setChat(chatId);
        composer_->setSettings([this, chatId](QWidget* parent) { return chatSettings(chatId, parent); });
        // An annotation made on the page waits in the composer, which then takes the focus.
        connect(screen, &ChatScreen::annotationAdded, composer_, [composer = composer_](const ChatTextAnnotation& annotation) {
            composer->model().addAnnotation(annotation);
            composer->model().requestFocus();
        });
        // A chat taken back to an earlier message offers that message's prompt again, unless one is being written.
        connect(screen, &ChatScreen::restoredPrompt, composer_, [composer = composer_](const QString& prompt) {
            if (composer->model().isTextEmpty()) composer->model().setText(prompt.toStdString());
            composer->model().requestFocus();
        });
    }
    return screen;
}

QWidget* WorkspaceWindow::makeStartView(QWidget* parent)
{
    StartView::Services services;
    auto& places = services.places;
    places.projects = [this] { return workspace_->projects(); };
    places.placeTitle = [this](const ChatPlace& place) { return workspace_->placeTitle(place); };
    services.offline = [this] { return workspace_->offlineMode(); };
    services.localServer = [workspace = workspace_] { return std::pair<bool, std::size_t>{workspace->ollamaConnected(), workspace->localModels().size()}; };
    if (runtime_) {
        places.defaultRoot = [runtime = runtime_] { return runtime->defaultRoot(); };
        places.allowedRoots = [runtime = runtime_] { return runtime->allowedRoots(); };
        places.approveFolder = [this, runtime = runtime_](const std::string& folder) -> std::expected<std::string, std::string> {
            auto stored = runtime->approveFolder(folder);
            // Without an account the host refuses with no words of its own; a blank notice would
            // tell the person nothing.
            if (!stored)
                return std::unexpected(stored.error().message.empty() ? l10n_.text("DESKTOP_COMMAND_PALETTE.WORKSPACE_ERROR")
                                                                      : stored.error().message);
            return *stored;
        };
        services.refreshLocalModels = [workspace = workspace_](std::function<void()> done) { workspace->refreshLocalModels(std::move(done)); };
    }
    places.chooseFolder = [this](const QString& prompt) -> std::optional<std::string> {
        QFileDialog panel(this);
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly);
        panel.setLabelText(QFileDialog::Accept, prompt);
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
        return panel.selectedFiles().front().toStdString();
    };
    places.reportError = [this](std::string message) { workspace_->setNotice(std::move(message)); };
    places.cloudProjectName = [this]() -> std::optional<std::string> {
        const auto& chosen = workspace_->cloudProject();
        return chosen ? std::optional(chosen->name) : std::nullopt;
    };
    places.clearCloudProject = [this] { workspace_->setCloudProject(std::nullopt); };
    auto* view = new StartView(std::move(services), l10n_, parent);
    auto* picker = view->placePicker();
    // The picker shows the workspace's place and chooses it there, so a chat started in a project
    // (its page, the sidebar) is made in that project, and the choice stays for later new chats.
    picker->setPlace(workspace_->place());
    connect(workspace_, &WorkspaceModel::placeChanged, picker, [this, picker] {
        if (!(picker->place() == workspace_->place())) picker->setPlace(workspace_->place());
    });
    connect(picker, &PlacePicker::placeChanged, workspace_, [this, picker] { workspace_->setPlace(picker->place()); });
    connect(workspace_, &WorkspaceModel::cloudProjectChanged, picker, &PlacePicker::refreshCloudProject);
    connect(&workspace_->cloudProjects(), &NativeProjectsModel::changed, picker, &PlacePicker::refreshCloudProject);
    connect(workspace_, &WorkspaceModel::offlineModeChanged, view, &StartView::refreshOffline);
    // Files handed over while the screen shows come into its composer at once.
    connect(workspace_, &WorkspaceModel::pendingChatFilesChanged, view, [this, view] {
        if (composer_ && view->composer() == composer_ && !workspace_->pendingChatFiles().empty())
            composer_->model().addPendingChatFiles(workspace_->takePendingChatFiles());
    });
    // Whoever refreshed the local models (the model picker, the settings), the card shows what was stored.
    connect(workspace_, &WorkspaceModel::modelsChanged, view, &StartView::refreshOffline);
    // A folder approved elsewhere (the welcome, the command palette) renames the place button.
    if (runtime_)
        connect(runtime_, &RuntimeHost::defaultRootChanged, picker, [picker] { picker->setPlace(picker->place()); });
    // The composer stands in the start screen's column, under the place picker, with the
    // model picker of the chat about to be made.
    if (composer_) {
        view->setComposer(composer_);
        composer_->setStartScreen(true);
    }
    return view;
}

// What the window does around the screen the detail area chose.
void WorkspaceWindow::showDestination()
{
    const auto& destination = workspace_->destination();
    if (!chatScreen() && composer_) composer_->setChat(std::nullopt);
    // Files the file manager handed on become the new chat's attachments.
    if (startView() && composer_ && !workspace_->pendingChatFiles().empty())
        composer_->model().addPendingChatFiles(workspace_->takePendingChatFiles());
    // The notice floats over whatever screen the detail area shows.
    if (notice_) notice_->raise();
    // A page whose feature has not landed takes no prompts: nothing typed there would go anywhere.
    if (composer_) composer_->setVisible(chatScreen() || startView() || destination.kind == Destination::Kind::chat);
    updateComposerRunning();
    showInspector();
    showTitle();
}

QString WorkspaceWindow::ownWindowTitle() const
{
    // Kept on the window the first time a page titles it, for every later page of that window.
    static constexpr const char* key = "korvaneOwnTitle";
    QWidget* top = window();
    if (!top->property(key).isValid()) top->setProperty(key, top->windowTitle());
    return top->property(key).toString();
}

void WorkspaceWindow::showTitle()
{
    QString title = ownWindowTitle();
    auto* screen = chatScreen();
    if (screen) {
        title = screen->title();
        // A window has one title line here: the subtitle (a local chat's badge) follows the title.
        if (const auto subtitle = screen->subtitle(); !subtitle.isEmpty()) title += QStringLiteral(" — ") + subtitle;
    } else if (startView()) {
        title = QString::fromStdString(l10n_.text("SHARED.NAVIGATION.NEW_CHAT"));
    } else if (knowledgeScreen()) {
        title = QString::fromStdString(l10n_.text("SHARED.NAVIGATION.DOCUMENTATIE"));
    } else if (newsScreen()) {
        title = QString::fromStdString(l10n_.text("NIEUWS.TITLE"));
    } else if (filesScreen()) {
        title = QString::fromStdString(l10n_.text("SHARED.NAVIGATION.BESTANDSBEHEER"));
    } else if (assistantsScreen()) {
        title = QString::fromStdString(l10n_.text("SHARED.NAVIGATION.ASSISTENTEN"));
    } else if (auto* chats = groupChatsScreen()) {
        title = chats->title();
    }
    window()->setWindowTitle(title);
}

QWidget* WorkspaceWindow::makeFilesScreen(const Destination&, QWidget* parent)
{
    FilesModel::Services fileServices;
    fileServices.databases = services_.databases;
    fileServices.functions = services_.functions;
    fileServices.storage = services_.storage;
    return new FilesScreen({.context = context_, .workspace = workspace_, .services = fileServices}, l10n_, parent);
}

QWidget* WorkspaceWindow::makeAccountScreen(const Destination&, QWidget* parent)
{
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
    return new AccountScreen(std::move(services), l10n_, parent);
}

QWidget* WorkspaceWindow::makeSupportScreen(const Destination&, QWidget* parent)
{
    auto environment = SettingsView::installedDiagnosticsEnvironment();
    // This window's own session, whatever the settings window was installed with.
    environment.auth = services_.auth;
    if (services_.databases) environment.database = services_.databases(std::nullopt);
    environment.edition = services_.edition;
    return new SupportScreen(*workspace_, l10n_, std::move(environment), {}, parent);
}

QWidget* WorkspaceWindow::makeHistoryScreen(const Destination&, QWidget* parent)
{
    // A visit has its own model: leaving stops the history's live list, returning loads anew.
    HistoryScreen::Services services;
    services.workspace = workspace_;
    services.context = context_;
    services.models = [configuration = WindowChatRuns::modelConfiguration(context_),
                       claims = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(context_.claims))] {
        return ModelCatalog::shared().models(configuration, claims);
    };
    services.assistantName = [backend = AssistantBackend(services_.functions, context_.tenant.tenant)](const std::string& id,
                                                                                                   const std::optional<std::string>& project) {
        std::optional<std::string> name;
        const auto record = backend.read(id, project);
        if (!record) return name;
        if (const auto found = record->find("naam"); found != record->end() && found->second.stringValue()) name = *found->second.stringValue();
        return name;
    };
    services.exporter = {.functions = services_.functions, .databases = databases_, .storage = {}, .uid = context_.uid,
                         .tenant = context_.tenant.tenant, .schoolID = context_.session.schoolID.value_or(""),
                         .temporaryFolder = {}, .waitOneSecond = {},
                         .translate = [](std::string_view key) { return L10n::shared().text(key); }};
    return new HistoryScreen(std::move(services), l10n_, parent);
}

QWidget* WorkspaceWindow::makeGroupsScreen(const Destination&, QWidget* parent)
{
    GroupsModel::Environment environment;
    environment.context = context_;
    environment.databases = databases_;
    environment.functions = services_.functions;
    environment.auth = services_.auth;
    environment.defaults = services_.defaults;
    environment.text = [this](std::string_view key, const TranslationParameters& parameters) { return l10n_.text(key, parameters); };
    return new GroupsScreen(std::move(environment), *workspace_, l10n_, parent);
}

QWidget* WorkspaceWindow::makeAiAlertsScreen(const Destination&, QWidget* parent)
{
    return new AiAlertsScreen({.call = insightCall(services_.functions, context_), .edition = NativeBrand::current()},
                              *workspace_, l10n_, parent);
}

// Another group makes a new screen: the group is the screen's identity.
QWidget* WorkspaceWindow::makeWeeklyReportsScreen(const Destination& destination, QWidget* parent)
{
    return new WeeklyReportsScreen({.call = insightCall(services_.functions, context_), .edition = NativeBrand::current()},
                                   destination.value, *workspace_, l10n_, parent);
}

QWidget* WorkspaceWindow::makeAssistantsScreen(const Destination&, QWidget* parent)
{
    // The page takes the account's library model when it first appears, on this window's clients.
    return new AssistantsScreen({.workspace = workspace_, .databases = databases_, .defaults = services_.defaults,
                                 .favouriteModel = [context = context_] { return SettingsModel::shared(context).favoriteTextModel(); },
                                 .functions = services_.functions,
                                 // Uploads from the library's sheets go to the file storage,
                                 // the configured backend's unless the window was given one.
                                 .storage = services_.storage ? services_.storage
                                            : (isBackendConfigured() ? configuredBackend()->storage() : nullptr)},
                                l10n_, parent);
}

QWidget* WorkspaceWindow::makeGroupChatsScreen(const Destination& destination, QWidget* parent)
{
    GroupChatsScreen::Services services;
    services.context = context_;
    services.functions = services_.functions;
    services.defaults = services_.defaults;
    auto* screen = new GroupChatsScreen(std::move(services), *workspace_, l10n_, parent);
    // The window's title is the open chat's name, else the page's.
    connect(screen, &GroupChatsScreen::titleChanged, this, &WorkspaceWindow::showTitle);
    screen->setChatID(destination.value);
    return screen;
}

KnowledgeModel& WorkspaceWindow::knowledgeModel()
{
    const auto services = [this] {
        auto services = KnowledgeServices::over(
            context_, databases_, services_.functions, [auth = services_.auth]() -> std::optional<std::pair<std::string, std::string>> {
                const auto user = auth ? auth->currentUser() : std::nullopt;
                if (!user) return std::nullopt;
                return std::pair{user->uid, user->tenantID.value_or("default")};
            });
        services.language = l10n_.language() ? l10n_.language()->value() : std::string("nl");
        services.storedLanguage = [defaults = services_.defaults] { return TranslationLanguage::storedCodeOrDefault(defaults.get()); };
        return services;
    };
    // One hub per account for the run: coming back finds it loaded, on this window's clients. Its
    // inspiration feed, and with it the media resolver, is made with the model only.
    auto& model = KnowledgeModel::shared(context_, [&] {
        auto first = services();
        first.inspiration =
            courseServicesOver(context_, databases_, services_.functions, services_.auth, std::nullopt).reader;
        first.media = ContentMediaServices::over(
            services_.auth, [databases = databases_] { return databases(std::nullopt); }, services_.functions,
            services_.storage, std::make_shared<DesktopCore::HttpClient>());
        return first;
    });
    model.useServices(services());
    return model;
}

namespace {

// What a news card's button reaches, in the news place and in the knowledge hub alike: the cards'
// pictures resolve through `media`, a video sheet through the account's knowledge hub's resolver.
NewsActions::Services newsActionServices(const FlamelinkStore::DatabaseProvider& databases,
                                         std::shared_ptr<NativeContentMedia> media,
                                         std::function<std::shared_ptr<NativeContentMedia>()> videoMedia, L10n& l10n,
                                         QWidget* parent)
{
    NewsActions::Services services;
    services.media = std::move(media);
    services.videoMedia = std::move(videoMedia);
    services.videoDocument = [databases](const std::string& videoID) { return readVideoDocument(databases, videoID); };
    // A news link no browser opens is shown to copy.
    services.openURL = [parent, &l10n](const QUrl& url) {
        openAddress(url, parent, {QString::fromStdString(l10n.text("DESKTOP_BROWSER.NO_BROWSER")),
                                QString::fromStdString(l10n.text("MESSAGE.COPY")), QString::fromStdString(l10n.text("COMMON.CLOSE"))});
    };
    return services;
}

} // namespace

KnowledgeContent* WorkspaceWindow::knowledgeContent() const
{
    return knowledgeScreen() ? knowledgeScreen()->content() : nullptr;
}

QWidget* WorkspaceWindow::makeKnowledgeScreen(const Destination&, QWidget* parent)
{
    // The screen takes the account's model when it is first shown; its content is wired to this window.
    return new KnowledgeScreen([this]() -> KnowledgeModel& { return knowledgeModel(); }, l10n_, [this](KnowledgeContent& content) {
        content.setTaskBadge(&workspace_->taskBadge());
        content.setProjectsPage([this](QWidget* parent) -> QWidget* {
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
        }, [](QWidget* page) { static_cast<CloudProjectsView*>(page)->reloadProject(); });
        // The news view's cards are the news place's own, acting over the hub, their pictures and
        // videos resolved by the account's inspiration feed.
        const auto media = content.model().inspiration().media();
        auto* newsActions = new NewsActions(newsActionServices(
                                                databases_, media, [media] { return media; }, l10n_, this),
                                            *workspace_, l10n_, &content);
        content.setNewsCards(
            [newsActions](const NativeContentItem& item, bool imageLeading, QWidget* parent) -> QWidget* {
                return newsActions->card(item, imageLeading, parent);
            });
        content.setCourseServices([this] {
            auto services = courseServicesOver(context_, databases_, services_.functions, services_.auth,
                                               l10n_.language() ? l10n_.language()->value() : std::string("nl"));
            services.text = [this](std::string_view key) { return l10n_.storedLanguageText(key); };
            return services;
        });
        content.setOfflineMode(workspace_->offlineMode());
        connect(workspace_, &WorkspaceModel::offlineModeChanged, &content,
                [this, hub = &content] { hub->setOfflineMode(workspace_->offlineMode()); });
        content.setProjectsModel(&workspace_->cloudProjects());
        content.setWorkspace(workspace_, databases_);
        // A sidebar entry's path of the web application leads where a news item's link does.
        content.setWebAppPathOpener([this](std::string_view path) {
            openAppLink(path, *workspace_, [this](const QUrl& url) { openAddress(url, this, l10n_); });
        });
    }, parent);
}

QWidget* WorkspaceWindow::makeNewsScreen(const Destination&, QWidget* parent)
{
    // Each visit has its own feed, from the first page.
    NewsScreen::Services services;
    const auto database = [databases = databases_] { return databases(std::nullopt); };
    // The feed's cards share a resolver of the screen's own; a video opens with the account's hub's.
    auto media = std::make_shared<NativeContentMedia>(
        context_.tenant.tenant,
        ContentMediaServices::over(services_.auth, database, services_.functions, services_.storage,
                                   std::make_shared<DesktopCore::HttpClient>()));
    static_cast<NewsActions::Services&>(services) = newsActionServices(
        databases_, std::move(media), [this] { return knowledgeModel().inspiration().media(); }, l10n_, this);
    services.news = NewsServices::over(database);
    services.news.language = [this] { return l10n_.language() ? l10n_.language()->value() : std::string("nl"); };
    services.news.text = [this](std::string_view key) { return l10n_.text(key); };
    services.news.friendlyError = [this](const CloudBackend::BackendError& error) { return friendlyErrorMessage(error, l10n_); };
    return new NewsScreen(std::move(services), *workspace_, l10n_, parent);
}


QWidget* WorkspaceWindow::makeProjectsScreen(const Destination&, QWidget* parent)
{
    ProjectsScreen::Services services;
    services.workspace = workspace_;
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
    return new ProjectsScreen(std::move(services), l10n_, parent);
}

void WorkspaceWindow::regenerateAnswer(const ChatMessage& message)
{
    auto* screen = chatScreen();
    if (!screen || !services_.coordinator) return;
    const auto model = workspace_->model(screen->chatId());
    if (!model) return services_.coordinator->setLastError(l10n_.text("CHAT.MODEL_MISSING"));
    // The turn is answered again in the chat's own working folder, else the runtime's default one.
    auto folder = screen->store().workingDirectory();
    if (!folder && runtime_) folder = runtime_->defaultRoot();
    services_.coordinator->regenerate(message, screen->chatId(), WindowChatRuns::runModel(*model), std::move(folder),
                                      ChatActions::toolSettings(screen->store().chat()));
}

} // namespace Korvane