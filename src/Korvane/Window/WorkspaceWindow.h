// The signed-in window's workspace: the sidebar in the leading column, the detail area beside it, the notice banner,
// the sheets and the background work, all on the window's model.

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
class FilesScreen;
class ProjectsScreen;
class CommandPaletteView;
class DetailView;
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
class StudentLessonsCache;
class WindowInspector;
class WorkspaceModel;

// What a signed-in user works in, once the window has its model: the sidebar in the leading column and
// the detail area beside it, with the notice banner above the detail.
class WorkspaceWindow : public QWidget, public ElectronImportWorkspace {
    Q_OBJECT

public:
    // `workspace` belongs to the main window and outlives this one.
    WorkspaceWindow(WorkspaceModel& workspace, SignedInContext context, RuntimeHost* runtime, WorkspaceServices services,
                    L10n& l10n, QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    const SignedInContext& context() const { return context_; }
    WorkspaceModel& workspace() const { return *workspace_; }
    SidebarView* sidebar() const { return sidebar_; }
    QWidget* detail() const { return detail_; }
    // The screen of the workspace's destination, in the detail column above the composer.
    DetailView* detailView() const { return detailView_; }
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
    WorkspaceAccess* access() const { return workspace_->access(); }
    LiveVoiceController* voice() const { return voice_.get(); }
    LiveVoicePanelController* voicePanel() const { return voicePanel_.get(); }
    // What a closed-mode page shows while its check runs or its feature is not allowed.
    QWidget* closedModeProgress() const;
    // The page of the chosen chat; none while another destination is shown.
    ChatScreen* chatScreen() const;
    // The first screen of a new chat; none while another destination is shown.
    StartView* startView() const;
    // The screen of each destination while it is shown; none otherwise.
    AccountScreen* accountScreen() const;
    SupportScreen* supportScreen() const;
    HistoryScreen* historyScreen() const;
    KnowledgeScreen* knowledgeScreen() const;
    // The hub's content, once its screen holds the model.
    KnowledgeContent* knowledgeContent() const;
    NewsScreen* newsScreen() const;
    FilesScreen* filesScreen() const;
    ProjectsScreen* projectsScreen() const;
    // The screen a registered provider made for the destination shown, or the file manager; none for the others.
    QWidget* providedScreen() const;
    GroupsScreen* groupsScreen() const;
    AiAlertsScreen* aiAlertsScreen() const;
    WeeklyReportsScreen* weeklyReportsScreen() const;
    AssistantsScreen* assistantsScreen() const;
    GroupChatsScreen* groupChatsScreen() const;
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

protected:
    void showEvent(QShowEvent* event) override;
    void startImport();
    // The first-start welcome, unless it is on screen already or no longer due.
    void showOnboardingIfDue();
    void hideEvent(QHideEvent* event) override;

private:
    void showSheets();
    // The detail area's table of screens, each made from this window's services.
    void fillDetailView();
    // What the window does around the screen the detail area chose: the composer, inspector and title.
    void showDestination();
    template <typename Shown>
    Shown* shown() const;
    QWidget* makeChatScreen(const std::string& chatId, QWidget* parent);
    QWidget* makeStartView(QWidget* parent);
    QWidget* makeFilesScreen(const Destination& destination, QWidget* parent);
    QWidget* makeAccountScreen(const Destination& destination, QWidget* parent);
    // The support place: the edition's contact and the connection checks with the support bundle.
    QWidget* makeSupportScreen(const Destination& destination, QWidget* parent);
    QWidget* makeHistoryScreen(const Destination& destination, QWidget* parent);
    QWidget* makeKnowledgeScreen(const Destination& destination, QWidget* parent);
    QWidget* makeNewsScreen(const Destination& destination, QWidget* parent);
    // The account's knowledge hub on this window's clients.
    KnowledgeModel& knowledgeModel();
    QWidget* makeProjectsScreen(const Destination& destination, QWidget* parent);
    QWidget* makeGroupsScreen(const Destination& destination, QWidget* parent);
    QWidget* makeAiAlertsScreen(const Destination& destination, QWidget* parent);
    QWidget* makeWeeklyReportsScreen(const Destination& destination, QWidget* parent);
    QWidget* makeAssistantsScreen(const Destination& destination, QWidget* parent);
    QWidget* makeGroupChatsScreen(const Destination& destination, QWidget* parent);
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
    void makeCollaborators();
    void makeCoordinator();
    void wireComposer();
    // Each start screen gets its own submit action when it first sends.
    void wireStartScreen(const QPointer<ChatRunCoordinator>& coordinator);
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
    WorkspaceModel* const workspace_;
    // The window's live voice and its floating panel (which refers to it, so it goes first).
    std::shared_ptr<LiveVoiceController> voice_;
    std::unique_ptr<LiveVoicePanelController> voicePanel_;
    QSplitter* split_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    QWidget* detail_ = nullptr;
    UpdateCard* updateCard_ = nullptr;
    NoticeBanner* notice_ = nullptr;
    DetailView* detailView_ = nullptr;
    QPointer<CommandPaletteView> palette_;
    QPointer<ShortcutsOverview> shortcuts_;
    QPointer<LogbookSheet> logbook_;
    QPointer<QDialog> intakeSheet_;
    WorkspaceServices services_;
    // The shown chat while its library item is still being found, and what was sent meanwhile:
    // a turn leaves only once the item's prompt, tools and files are known.
    std::optional<std::string> resolvingChat_;
    std::vector<ComposerDraft> heldDrafts_;
    void sendHeldDrafts();
    // What the chat page's send leaves in the composer of `chatId`, while that chat is on screen.
    ChatActions::ComposerHolds composerHolds(const std::string& chatId);
    // The last screen a provider (or the file manager) made; provided while the detail area shows it.
    QPointer<QWidget> providedScreen_;
    ComposerPanel* composer_ = nullptr;
    // The coordinator this window made, which goes before the workspace it reports to.
    QPointer<ChatRunCoordinator> ownCoordinator_;
    // Goes before the workspace its views read.
    std::unique_ptr<WindowInspector> inspector_;
    MessageExportRun* exportRun_ = nullptr;
    FollowUpQueue* followUps_ = nullptr;
};

} // namespace Korvane
