// The signed-in main window: the sidebar in the leading column, the detail area beside it and the notice banner.

#pragma once

#include "Korvane/Chat/ChatActions.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Import/ElectronImportCoordinator.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Workspace/DestinationProvider.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Workspace/WorkspaceServices.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"
#include "DesktopCore/UserDefaults.h"
#include "ToolsGit/GitToolOptions.h"

#include <QPointer>
#include "Korvane/Voice/GeminiRelayProtocol.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QSplitter;
class QWebEngineProfile;

namespace Korvane {

class LiveVoiceController;
class LiveVoicePanelController;

class AccountScreen;
class SupportScreen;
class HistoryScreen;
class GroupsScreen;
class AiAlertsScreen;
class WeeklyReportsScreen;
class AssistantsScreen;
class GroupChatsScreen;
class KnowledgeModel;
class KnowledgeContent;
class KnowledgeScreen;
class NewsScreen;
class ProjectsScreen;
class CommandPaletteView;
class DesktopActivity;
class ChatScreen;
class ComposerPanel;
class FollowUpQueue;
class PromptCacheConsent;
class StartView;
class L10n;
class LogbookSheet;
class OnboardingSheet;
class MessageExportRun;
class NoticeBanner;
class WorkspaceAccess;
class ShortcutsOverview;
class RuntimeHost;
class AppUpdater;
class RunControl;
class ElectronImportSheet;
class SidebarView;
class StartChatActions;
class UpdateCard;
class WorkspaceGoals;
class StudentLessonsCache;
class WindowInspector;
class WorkspaceModel;

// What a signed-in user works in: the sidebar in the leading column and the detail area beside it,
// with the notice banner above the detail.
class MainWindow : public QWidget, public ElectronImportWorkspace {
    Q_OBJECT

public:
    // What a page of `kind` is and that it is not available yet, as rich text with its values escaped;
    // for the pages that have a title key.
    static QString unavailablePageText(L10n& l10n, Destination::Kind kind);
    MainWindow(SignedInContext context, RuntimeHost* runtime, WorkspaceServices services, L10n& l10n,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    const SignedInContext& context() const { return context_; }
    WorkspaceModel& workspace() const { return *workspace_; }
    SidebarView* sidebar() const { return sidebar_; }
    QWidget* detail() const { return detail_; }
    NoticeBanner* notice() const { return notice_; }
    // The import of the former desktop application's data, started when the window first shows,
    // and its sheet while it asks, works or failed.
    ElectronImportCoordinator* importCoordinator() const { return electronImport_; }
    ElectronImportSheet* importSheet() const;

    // What the import reads and does in this window.
    bool offlineMode() const override;
    bool isVolatile() const override;
    std::optional<DesktopAgent::AccountScope> accountScope() const override;
    bool showsCommandPalette() const override;
    bool showsShortcuts() const override;
    void reloadOfflineChats() override;
    void reloadProjects() override;
    void setNotice(std::optional<std::string> notice) override;
    // The updater's notice along the top of the detail column; hidden while it has nothing to tell.
    UpdateCard* updateCard() const { return updateCard_; }
    WorkspaceAccess* access() const { return access_; }
    LiveVoiceController* voice() const { return voice_.get(); }
    LiveVoicePanelController* voicePanel() const { return voicePanel_.get(); }
    // What a closed-mode page shows while its check runs or its feature is not allowed.
    QWidget* closedModeProgress() const { return closedModeProgress_; }
    // The page of the chosen chat; none while another destination is shown.
    ChatScreen* chatScreen() const { return chatScreen_; }
    // The first screen of a new chat; none while another destination is shown.
    StartView* startView() const { return startView_; }
    // The account page while the destination is shown; none otherwise.
    AccountScreen* accountScreen() const { return accountScreen_; }
    SupportScreen* supportScreen() const { return supportScreen_; }
    HistoryScreen* historyScreen() const { return historyScreen_; }
    KnowledgeScreen* knowledgeScreen() const { return knowledgeScreen_; }
    // The hub's content, once its screen holds the model.
    KnowledgeContent* knowledgeContent() const;
    NewsScreen* newsScreen() const { return newsScreen_; }
    ProjectsScreen* projectsScreen() const { return projectsScreen_; }
    // The screen a registered provider made for the destination shown; none for the others.
    QWidget* providedScreen() const { return providedScreen_; }
    // The groups place while it is shown; none otherwise.
    GroupsScreen* groupsScreen() const { return groupsScreen_; }
    AiAlertsScreen* aiAlertsScreen() const { return aiAlertsScreen_; }
    WeeklyReportsScreen* weeklyReportsScreen() const { return weeklyReportsScreen_; }
    AssistantsScreen* assistantsScreen() const { return assistantsScreen_; }
    GroupChatsScreen* groupChatsScreen() const { return groupChatsScreen_; }
    // The composer under the detail area; the chat screen takes it over.
    ComposerPanel* composer() const { return composer_; }
    // The window's run coordinator; none without a local runtime.
    ChatRunCoordinator* coordinator() const;
    // The inspector beside the chat, its toolbar, the window's browser and agent host.
    WindowInspector& inspector() const { return *inspector_; }
    // Runs the answer exports the window's chats confirm.
    MessageExportRun* exportRun() const { return exportRun_; }
    // The account's prompt-cache answer the window's own coordinator waits for; none without one.
    PromptCacheConsent* promptCache() const;
    // The goals of the window's chats.
    WorkspaceGoals* goals() const { return goals_; }
    // The prompts queued per chat while it runs.
    FollowUpQueue* followUps() const { return followUps_; }

    // The identity under which a window lives: user, tenant, role view and school. A change of any
    // of these replaces the window and everything it holds.
    static std::string identity(const SignedInContext& context);

protected:
    void showEvent(QShowEvent* event) override;
    void startImport();
    // The first-start welcome, unless it is on screen already or no longer due.
    void showOnboardingIfDue();
    void hideEvent(QHideEvent* event) override;

    // The title of a page that shows only its placeholder (empty: a page without one); none for
    // the chat and the start screen.
    static std::optional<std::string> pageTitleKey(Destination::Kind kind);

private:
    void showSheets();
    void showDestination();
    // The registered provider's screen for the destination shown, made or removed.
    void showProvidedScreen();
    // The account page for the account destination, made or removed.
    void showAccountScreen();
    // The support place: the edition's contact and the connection checks with the support bundle.
    void showSupportScreen();
    void showHistoryScreen();
    void showKnowledgeScreen();
    void showNewsScreen();
    // The account's knowledge hub on this window's clients.
    KnowledgeModel& knowledgeModel();
    void showProjectsScreen();
    void showPlaceholder(const Destination& destination);
    bool awaitsClosedMode() const;
    // The groups place for the groups destination, made or removed.
    void showGroupsScreen();
    void showInsightScreens();
    void showAssistantsScreen();
    void showGroupChatsScreen();
    // The inspector and toolbar follow the chat on screen and its folder.
    void showInspector();
    // Answers the chat screen's message again on the chat's model; without one the coordinator says so.
    void regenerateAnswer(const ChatMessage& message);
    // The window's title: the chat's, or the start screen's; other pages, and the window once this
    // page is gone (a sign-out), have the window's own.
    void showTitle();
    QString ownWindowTitle() const;
    // The composer follows the live run of the chat on screen.
    void updateComposerRunning();
    // The window's one run coordinator, unless one was handed in, and the composer's roads to it.
    void makeCoordinator();
    void wireComposer();
    // Each start screen gets its own submit action when it first sends.
    void wireStartScreen(const QPointer<ChatRunCoordinator>& coordinator);
    // The model a run of the chat uses now; none (and a notice) when the workspace finds none.
    std::optional<ChatRunCoordinator::Model> runModel(const std::string& chatId) const;
    // The chat's settings panel for the composer's settings button, with the chat's model picker.
    QWidget* chatSettings(const std::string& chatId, QWidget* parent);

    SignedInContext context_;
    RuntimeHost* runtime_;
    L10n& l10n_;
    FlamelinkStore::DatabaseProvider databases_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    // A start screen's submit action, made for it when it first sends.
    std::function<std::unique_ptr<StartChatActions>(StartView*)> makeStartActions_;
    // Whether the first-start welcome is on screen; decided each time the window comes on screen.
    bool showsOnboarding_ = false;
    QPointer<OnboardingSheet> onboarding_;
    ElectronImportCoordinator* electronImport_ = nullptr;
    QPointer<ElectronImportSheet> importSheet_;
    std::unique_ptr<WorkspaceModel> workspace_;
    // The window's live voice and its floating panel (which refers to it, so it goes first).
    std::shared_ptr<LiveVoiceController> voice_;
    std::unique_ptr<LiveVoicePanelController> voicePanel_;
    QSplitter* split_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    QWidget* detail_ = nullptr;
    UpdateCard* updateCard_ = nullptr;
    NoticeBanner* notice_ = nullptr;
    WorkspaceAccess* access_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QWidget* closedModeProgress_ = nullptr;
    QPointer<CommandPaletteView> palette_;
    QPointer<ShortcutsOverview> shortcuts_;
    QPointer<LogbookSheet> logbook_;
    QPointer<QDialog> intakeSheet_;
    WorkspaceServices services_;
    ChatScreen* chatScreen_ = nullptr;
    // The shown chat while its library item is still being found, and what was sent meanwhile:
    // a turn leaves only once the item's prompt, tools and files are known.
    std::optional<std::string> resolvingChat_;
    std::vector<ComposerDraft> heldDrafts_;
    void sendHeldDrafts();
    // What the chat page's send leaves in the composer of `chatId`, while that chat is on screen.
    ChatActions::ComposerHolds composerHolds(const std::string& chatId);
    StartView* startView_ = nullptr;
    QWidget* providedScreen_ = nullptr;
    AccountScreen* accountScreen_ = nullptr;
    SupportScreen* supportScreen_ = nullptr;
    HistoryScreen* historyScreen_ = nullptr;
    GroupsScreen* groupsScreen_ = nullptr;
    AiAlertsScreen* aiAlertsScreen_ = nullptr;
    WeeklyReportsScreen* weeklyReportsScreen_ = nullptr;
    // The group the shown weekly reports are for; another one makes a new screen.
    std::optional<std::string> weeklyReportsGroup_;
    AssistantsScreen* assistantsScreen_ = nullptr;
    GroupChatsScreen* groupChatsScreen_ = nullptr;
    KnowledgeScreen* knowledgeScreen_ = nullptr;
    NewsScreen* newsScreen_ = nullptr;
    ProjectsScreen* projectsScreen_ = nullptr;
    Destination::Kind providedKind_ = Destination::Kind::start;
    ComposerPanel* composer_ = nullptr;
    // The coordinator this window made, which goes before the workspace it reports to.
    QPointer<ChatRunCoordinator> ownCoordinator_;
    // Goes before the workspace its views read.
    std::unique_ptr<WindowInspector> inspector_;
    MessageExportRun* exportRun_ = nullptr;
    WorkspaceGoals* goals_ = nullptr;
    FollowUpQueue* followUps_ = nullptr;
};

} // namespace Korvane
