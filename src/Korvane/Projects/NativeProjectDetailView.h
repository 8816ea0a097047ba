// The page of one cloud project: its header, instructions, the user's chats in it, its files,
// assistants, notes and the chats members shared, with the menu and the confirmations on it.

#pragma once

#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Projects/NativeProjectEditor.h"
#include "Korvane/Projects/ProjectChatActions.h"
#include "Korvane/Projects/ProjectFilePicker.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QListWidget;
class QMessageBox;
class QToolButton;

namespace Korvane {

class L10n;

// One project's page over the projects model. The host shows it for a project, and hears when it
// asks to be dismissed, to show the instructions whole or to read a shared chat.
class NativeProjectDetailView : public QWidget {
    Q_OBJECT

public:
    // The file library the picker offers, when there is one (made on first use).
    using FileProvider = std::function<NativeFileService*()>;
    NativeProjectDetailView(NativeProjectsModel& model, FileProvider files, ProjectChatActions chat, L10n& l10n, QWidget* parent = nullptr);

    // Shows the project with `projectId`, its chats and notes not yet loaded, then loads them.
    void showProject(const std::string& projectId);
    const std::string& projectID() const { return projectID_; }
    // The project's chats (unless supervised) and notes, after the overview when the model lacks it.
    void load();

    QLabel* pageTitle() const { return pageTitle_; }
    QListWidget* sharedChats() const { return sharedChats_; }
    QListWidget* notes() const { return notes_; }
    QListWidget* files() const { return files_; }
    QListWidget* myChats() const { return myChats_; }
    QListWidget* assistants() const { return assistants_; }
    QPushButton* addFileButton() const { return addFile_; }
    ProjectFilePicker* filePicker() const { return picker_; }
    QLabel* pageError() const { return pageError_; }
    QToolButton* projectMenu() const { return menu_; }
    // The project's sections; hidden while the project is missing.
    QWidget* detail() const { return detail_; }
    // Shown in place of the sections: the progress while the model loads, else the not-found view.
    QWidget* pageLoading() const { return pageLoading_; }
    QWidget* notFound() const { return notFound_; }
    // The delete, leave or note-delete confirmation while it asks.
    QMessageBox* confirmation() const { return confirmation_; }
    // The project editor while it is open.
    NativeProjectEditor* editor() const { return editor_; }
    bool working() const { return working_; }
    // The page's actions run one at a time: while one runs another does nothing. Otherwise the
    // page's error is cleared and `body` runs; the failure text it finishes with, if any, is shown.
    using Finished = std::function<void(std::optional<std::string> failure)>;
    void run(std::function<void(Finished)> body);
    // Over the page while a page action or a model operation runs.
    QWidget* busyOverlay() const { return busyOverlay_; }
    // The instructions in at most six lines; pressed, they stand whole on a page of their own.
    QAbstractButton* instructionsLink() const { return instructionsLink_; }
    // The page's own chats while they load.
    QWidget* chatsLoading() const { return chatsLoading_; }
    // The project's notes while they load.
    QWidget* notesLoading() const { return notesLoading_; }
    // A note of a supervised project, read only.
    QDialog* noteReader() const { return noteReader_; }

    void openNote(const std::string& noteId);
    // The actions of the project's rows, as their buttons and menus start them.
    void openFilePicker();
    void removeFile(const std::string& fileId);
    void removeAssistant(const std::string& assistantId);
    // A chat with one of the project's assistants; a failure stays on the page.
    void startAssistantChat(const std::string& assistantId);
    void setShared(const std::string& chatId, bool shared);
    void removeChat(const std::string& chatId);
    // Asks first unless `confirmed`.
    void deleteNote(const std::string& noteId, bool confirmed = false);
    // A new chat in the project; when the host refuses (offline) the page says so.
    void startChat();
    // Opens one of the page's own chats; a second while one opens is ignored.
    void openChat(const std::string& chatId);
    // Asks before the project is deleted or left.
    void confirmDelete();
    void confirmLeave();

Q_SIGNALS:
    // Back to the list: the back button, or the project deleted or left.
    void dismissed();
    void instructionsRequested(const QString& instructions);
    void sharedChatRequested(const ProjectSharedChat& chat);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshPage();
    void showNoteMenu(const QPoint& at);
    // The note's editor over the page; a saved note takes its place in the project's list.
    void openNoteEditor(PersonalKnowledgeNote note, std::string projectId);
    void showChatMenu(QListWidget* list, const QPoint& at);
    // The project's sections, its menu and its state, drawn afresh.
    void detailPage(const Project& project);
    void headerSection(const Project& project);
    // The instructions in six lines, or the note that there are none.
    void instructionsSection(const Project& project);
    // The user's own chats of the project, each with its shared mark and date.
    void myChatsSection(const Project& project);
    // The project's files, each removable where the backend allows, and the button that adds one.
    void filesSection(const Project& project);
    // The project's assistants, each with its access line and its remove and new-chat buttons.
    void assistantsSection(const Project& project);
    // The page's notes, newest change first, and the button that adds one; `supervised` offers no change.
    void notesSection(bool supervised);
    // Chats others shared into the project, newest first; the owner may unshare each.
    void sharedChatsSection(const Project& project);
    // The my-chats title: plain chats for an owner without members, else the user's own chats.
    QString myChatsHeader(const Project& project) const;
    void placeBusyOverlay();
    // A confirmation whose destructive button runs `confirmed`; cancelling does nothing.
    void ask(const QString& title, const QString& message, const QString& destructive, std::function<void()> confirmed);
    const Project* current() const { return projectID_.empty() ? nullptr : model_.project(projectID_); }

    NativeProjectsModel& model_;
    FileProvider fileProvider_;
    ProjectChatActions chat_;
    L10n& l10n_;
    std::string projectID_;
    std::optional<std::vector<NativeChatSummary>> chats_;
    std::optional<std::vector<PersonalKnowledgeNote>> noteList_;
    std::optional<std::string> error_;
    bool working_ = false;
    // A load found the project missing while the overview was being read; the project's arrival loads.
    bool loadOnArrival_ = false;
    // Counts the projects shown: a runner's end for an earlier one changes nothing.
    std::uint64_t generation_ = 0;
    QWidget* page_ = nullptr;
    QLabel* pageTitle_ = nullptr;
    QLabel* assistantsHint_ = nullptr;
    // Who shared the project, the supervisor's badge, its members and the due mark, made afresh.
    QWidget* pageHeader_ = nullptr;
    QLabel* pageError_ = nullptr;
    QLabel* instructions_ = nullptr;
    QLabel* noInstructions_ = nullptr;
    QAbstractButton* instructionsLink_ = nullptr;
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
    QPointer<NativeProjectEditor> editor_;
    QPushButton* addFile_ = nullptr;
    QPointer<ProjectFilePicker> picker_;
};

} // namespace Korvane
