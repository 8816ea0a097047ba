// The group detail's list tabs: the lessons shared with the group, its weekly reports and its group chats.

#pragma once

#include "Korvane/Groups/GroupDetailModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QListWidget;
class QLocale;
class QMessageBox;
class QPushButton;

namespace Korvane {

class L10n;
class SegmentedPicker;

// Where a tab sends the main window: the library, the weekly reports of the group, a group chat.
using GroupNavigation = std::function<void(Destination)>;

// The teacher's lessons shared with the group; one can be withdrawn after a confirmation.
class LessonsTab : public QWidget {
    Q_OBJECT

public:
    LessonsTab(GroupDetailModel& model, L10n& l10n, GroupNavigation navigate, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    QLabel* countText() const { return count_; }
    QPushButton* libraryButton() const { return library_; }
    QPushButton* createButton() const { return create_; }
    // Opens the confirmation for the lesson; while it is open `hiding` holds it.
    void confirmHide(const SharedLesson& lesson);
    const std::optional<SharedLesson>& hiding() const { return hiding_; }
    // Lessons are made and edited in the library, so both footer buttons lead there.
    void openLibrary();
    // Withdraws the lesson from the group without waiting; not `hide`, which would hide the tab itself.
    void hideLesson(const SharedLesson& lesson);
    QMessageBox* confirmation() const { return confirmation_; }

private:
    void refresh();
    GroupDetailModel& model_;
    L10n& l10n_;
    GroupNavigation navigate_;
    QListWidget* list_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* library_ = nullptr;
    QPushButton* create_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
    std::optional<SharedLesson> hiding_;
};

// The group's weekly AI reports, one row a week.
class ReportsTab : public QWidget {
    Q_OBJECT

public:
    ReportsTab(GroupDetailModel& model, L10n& l10n, GroupNavigation navigate, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* allReportsButton() const { return all_; }
    // "12 gesprekken · 3 begeleid · 5 actieve leerlingen · 1 meldingen": each figure, a space and its label.
    static std::string summaryText(const WeeklyReportRow& report, const std::function<std::string(std::string_view)>& text);
    // Start without year, " – ", end with year; either may be missing.
    static QString periodText(const WeeklyReportRow& report, const QLocale& locale);
    // The period in bold, the figures, and the topics when there are any.
    QWidget* reportRow(const WeeklyReportRow& report, QWidget* parent) const;
    // Fetches the reports again; a press while one runs starts another.
    void retry();
    // The weekly reports place for this group.
    void openAllReports();

private:
    void refresh();
    GroupDetailModel& model_;
    L10n& l10n_;
    GroupNavigation navigate_;
    QListWidget* list_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* all_ = nullptr;
};

class NewGroupChatSheet;

// The group chats of the group, active or archived, and a sheet to start a new one.
class GroupChatsTab : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<std::string_view, 6> activities{"discussion", "hint", "check", "debate", "feedback", "reflection"};

    GroupChatsTab(GroupDetailModel& model, L10n& l10n, GroupNavigation navigate, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    SegmentedPicker* archivedPicker() const { return picker_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* createButton() const { return create_; }
    NewGroupChatSheet* sheet() const { return sheet_; }
    void openSheet();
    // Creates the chat from the sheet's name and activity, then opens it.
    void submitNewChat();
    void openChat(const std::string& id);
    void retry();
    // The row of one shown chat, its item carrying the chat's id.
    QWidget* chatRow(const GroupChatRow& chat);
    // Trims spaces and tabs, never line breaks.
    static std::string trimmedName(const std::string& name);

private:
    void refresh();
    GroupDetailModel& model_;
    L10n& l10n_;
    GroupNavigation navigate_;
    QListWidget* list_ = nullptr;
    SegmentedPicker* picker_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* create_ = nullptr;
    NewGroupChatSheet* sheet_ = nullptr;
    std::string name_;
    std::string activity_ = "discussion";
};

} // namespace Korvane
