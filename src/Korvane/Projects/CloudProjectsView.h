// The cloud projects pages: the own, shared and supervised projects, a project's page and a shared chat read.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Projects/NativeProjectEditor.h"
#include "Korvane/Projects/ProjectFilePicker.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QListWidget;
class QMessageBox;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class L10n;
class WorkspaceModel;

// The chat work the cloud projects pages ask of their host.
struct ProjectChatActions {
    std::function<void(const std::string& projectId, std::function<void(NativeProjectsModel::Result<std::vector<NativeChatSummary>>)>)> chats;
    // Opens the chat; `done` gets the text to show when it could not, none when it did.
    std::function<void(const std::string& chatId, std::function<void(std::optional<std::string>)> done)> open;
    std::function<bool(const Project&)> start;
    // Starts a chat with one of the project's assistants in the project; `done` gets the text to
    // show when it could not start, none when it did.
    std::function<void(const ProjectAssistant&, const Project&, std::function<void(std::optional<std::string>)> done)> startAssistant;
    std::function<void(const std::string& chatId, const std::optional<std::string>& projectId)> moved;

    // Bound to the window: the user's own chats of the project from "chats", opening and starting;
    // an assistant's record is read through the library's backend functions.
    static ProjectChatActions over(WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases,
                                   std::shared_ptr<CloudBackend::Functions> functions, L10n& l10n);
};

// Kennisbank → Projecten: the user's own and shared cloud projects and, in a section of their own,
// the supervised ones; a project's page with its chats, files, assistants, notes and the chats
// members shared; a shared chat read turn by turn.
class CloudProjectsView : public QWidget {
    Q_OBJECT

public:
    CloudProjectsView(NativeProjectsModel& model, ProjectChatActions chat, L10n& l10n, QWidget* parent = nullptr);

    // Makes the file service from which project files are picked, once, when the view is first shown.
    using FileServiceFactory = std::function<NativeFileService*(QObject* parent)>;
    void setFileServiceFactory(FileServiceFactory make) { makeFiles_ = std::move(make); }
    NativeFileService* fileService() const { return fileService_; }

    NativeProjectsModel& model() { return model_; }
    QListWidget* list() const { return list_; }
    QToolButton* newButton() const { return new_; }
    // The load's progress and, after a failed overview, its retry.
    QProgressBar* listProgress() const { return listProgress_; }
    QPushButton* listRetryButton() const { return listRetry_; }
    NativeProjectEditor* editor() const { return editor_; }
    // The page of the project shown, none on the list.
    const std::optional<std::string>& shownProject() const { return shown_; }
    QWidget* projectPage() const { return page_; }
    QLabel* pageTitle() const { return pageTitle_; }
    QListWidget* sharedChats() const { return sharedChats_; }
    QListWidget* notes() const { return notes_; }
    QListWidget* files() const { return files_; }
    QListWidget* myChats() const { return myChats_; }
    QListWidget* assistants() const { return assistants_; }
    QPushButton* addFileButton() const { return addFile_; }
    ProjectFilePicker* filePicker() const { return picker_; }
    QWidget* sharedChatPage() const { return sharedChatPage_; }
    QLabel* pageError() const { return pageError_; }
    QToolButton* projectMenu() const { return menu_; }
    // The project's sections; hidden while the project is missing.
    QWidget* detail() const { return detail_; }
    // Shown in place of the sections: the progress while the model loads, else the not-found view.
    QWidget* pageLoading() const { return pageLoading_; }
    QWidget* notFound() const { return notFound_; }
    // The delete or leave confirmation while it asks.
    QMessageBox* confirmation() const { return confirmation_; }
    bool working() const { return working_; }
    // The page's actions run one at a time: while one runs another does nothing. Otherwise the
    // page's error is cleared and `body` runs; the failure text it finishes with, if any, is shown.
    using Finished = std::function<void(std::optional<std::string> failure)>;
    void run(std::function<void(Finished)> body);
    // Over the page while a page action or a model operation runs.
    QWidget* busyOverlay() const { return busyOverlay_; }
    // The instructions in at most six lines; pressed, they stand whole on a page of their own.
    QAbstractButton* instructionsLink() const { return instructionsLink_; }
    QWidget* instructionsPage() const { return instructionsPage_; }
    // The page's own chats while they load.
    QWidget* chatsLoading() const { return chatsLoading_; }
    // The project's notes while they load.
    QWidget* notesLoading() const { return notesLoading_; }
    // A note of a supervised project, read only.
    QDialog* noteReader() const { return noteReader_; }

    void openProject(const std::string& projectId);
    // The overview read again, then the shown project's chats and notes.
    void reloadProject();
    void openNote(const std::string& noteId);
    void openSharedChat(const ProjectSharedChat& chat);
    // The shared chat's failure with its retry, shown in place of its turns; none while none.
    QPushButton* sharedChatRetryButton() const { return sharedRetry_; }
    void showList();
    void createProject();
    // The actions of the shown project's rows, as their buttons and menus start them.
    void openFilePicker();
    void removeFile(const std::string& fileId);
    void removeAssistant(const std::string& assistantId);
    // A chat with one of the shown project's assistants; a failure stays on the page.
    void startAssistantChat(const std::string& assistantId);
    void setShared(const std::string& chatId, bool shared);
    void removeChat(const std::string& chatId);
    // Asks first unless `confirmed`.
    void deleteNote(const std::string& noteId, bool confirmed = false);
    // A new chat in the shown project; when the host refuses (offline) the page says so.
    void startChat();
    // Opens one of the page's own chats; a second while one opens is ignored.
    void openChat(const std::string& chatId);
    // Asks before the shown project is deleted or left.
    void confirmDelete();
    void confirmLeave();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshList();
    void refreshPage();
    // The shown project's chats (unless supervised) and notes, after the overview when it lacks the project.
    void load();
    void showNoteMenu(const QPoint& at);
    // The note's editor over the page; a saved note takes its place in the project's list.
    void openNoteEditor(PersonalKnowledgeNote note, std::string projectId);
    void showChatMenu(QListWidget* list, const QPoint& at);
    // The shown project's sections, its menu and its state, drawn afresh.
    void detailPage(const Project& project);
    void headerSection(const Project& project);
    // The instructions in six lines, or the note that there are none.
    void instructionsSection(const Project& project);
    // The user's own chats of the project, each with its shared mark and date.
    void myChatsSection(const Project& project);
    // The my-chats title: plain chats for an owner without members, else the user's own chats.
    QString myChatsHeader(const Project& project) const;
    // The shared chat shown: read again at each appearance, drawn from what was last read.
    void loadSharedChat();
    void showSharedChat();
    // Appends the next turns of the shared chat while the reader is near the end of those built.
    void buildVisibleTurns();
    static constexpr std::size_t turnsPerBatch = 20;
    void placeBusyOverlay();
    // A confirmation whose destructive button runs `confirmed`; cancelling does nothing.
    void ask(const QString& title, const QString& message, const QString& destructive, std::function<void()> confirmed);

    NativeProjectsModel& model_;
    ProjectChatActions chat_;
    L10n& l10n_;
    std::optional<std::string> shown_;
    std::optional<std::vector<NativeChatSummary>> chats_;
    std::optional<std::vector<PersonalKnowledgeNote>> noteList_;
    std::optional<std::string> error_;
    bool working_ = false;
    int lastPage_ = 0;
    QStackedWidget* pages_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* listProgress_ = nullptr;
    QLabel* assistantsHint_ = nullptr;
    QPushButton* listRetry_ = nullptr;
    QListWidget* list_ = nullptr;
    QToolButton* new_ = nullptr;
    QWidget* page_ = nullptr;
    QLabel* pageTitle_ = nullptr;
    // Who shared the project, the supervisor's badge, its members and the due mark, made afresh.
    QWidget* pageHeader_ = nullptr;
    QLabel* pageError_ = nullptr;
    QLabel* instructions_ = nullptr;
    QLabel* noInstructions_ = nullptr;
    QAbstractButton* instructionsLink_ = nullptr;
    QWidget* instructionsPage_ = nullptr;
    QLabel* instructionsText_ = nullptr;
    QWidget* chatsLoading_ = nullptr;
    QWidget* notesLoading_ = nullptr;
    QPointer<QDialog> noteReader_;
    QPushButton* newChat_ = nullptr;
    QToolButton* menu_ = nullptr;
    QWidget* detail_ = nullptr;
    QWidget* pageLoading_ = nullptr;
    QWidget* notFound_ = nullptr;
    QWidget* busyOverlay_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    QLabel* myChatsTitle_ = nullptr;
    QListWidget* myChats_ = nullptr;
    QListWidget* files_ = nullptr;
    QListWidget* assistants_ = nullptr;
    QListWidget* notes_ = nullptr;
    QPushButton* addNote_ = nullptr;
    QLabel* sharedTitle_ = nullptr;
    QLabel* sharedHint_ = nullptr;
    QListWidget* sharedChats_ = nullptr;
    QScrollArea* sharedChatScroll_ = nullptr;
    QWidget* sharedChatPage_ = nullptr;
    QLabel* sharedChatTitle_ = nullptr;
    QVBoxLayout* turns_ = nullptr;
    std::optional<ProjectSharedChat> sharedShown_;
    std::optional<ProjectSharedChatContent> sharedContent_;
    std::optional<std::string> sharedError_;
    std::uint64_t sharedRequest_ = 0;
    std::size_t sharedBuilt_ = 0;
    QPointer<QPushButton> sharedRetry_;
    QPointer<NativeProjectEditor> editor_;
    QPushButton* addFile_ = nullptr;
    FileServiceFactory makeFiles_;
    QPointer<NativeFileService> fileService_;
    QPointer<ProjectFilePicker> picker_;
};

} // namespace Korvane
