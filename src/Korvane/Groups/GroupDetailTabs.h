// The group detail's tabs and sheets: shared lessons, weekly reports, group chats, a new chat and a pupil's history.

#pragma once

#include "Korvane/Groups/GroupDetailModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTabBar;
class QVBoxLayout;

namespace Korvane {

class L10n;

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

private:
    void refresh();
    GroupDetailModel& model_;
    L10n& l10n_;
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
    QTabBar* archivedPicker() const { return picker_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* createButton() const { return create_; }
    NewGroupChatSheet* sheet() const { return sheet_; }
    void openSheet();
    // Trims spaces and tabs, never line breaks.
    static std::string trimmedName(const std::string& name);

private:
    void refresh();
    void submit();
    GroupDetailModel& model_;
    L10n& l10n_;
    GroupNavigation navigate_;
    QListWidget* list_ = nullptr;
    QTabBar* picker_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* create_ = nullptr;
    NewGroupChatSheet* sheet_ = nullptr;
    std::string name_;
    std::string activity_ = "discussion";
};

// The name and activity of a new group chat.
class NewGroupChatSheet : public QDialog {
    Q_OBJECT

public:
    NewGroupChatSheet(L10n& l10n, const std::string& name, const std::string& activity, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QComboBox* activityPicker() const { return activity_; }
    QLabel* explanation() const { return explanation_; }
    QPushButton* createButton() const { return create_; }
    std::string name() const;
    std::string activity() const;

Q_SIGNALS:
    void submitted();

private:
    L10n& l10n_;
    QLineEdit* name_ = nullptr;
    QComboBox* activity_ = nullptr;
    QLabel* explanation_ = nullptr;
    QPushButton* create_ = nullptr;
};

// One pupil's or anonymous account's AI chats: the list on the left, the chosen chat's turns on
// the right. The newest choice's messages win; a list cut at the page cap says so.
class StudentHistorySheet : public QDialog {
    Q_OBJECT

public:
    StudentHistorySheet(GroupDetailModel& model, HistoryTarget target, L10n& l10n, QWidget* parent = nullptr);
    QListWidget* chatList() const { return chats_; }
    QLabel* listState() const { return state_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QLabel* cutNote() const { return cut_; }
    bool loading() const { return loading_; }
    const std::vector<InspectedMessage>& messages() const { return messages_; }
    const HistoryTarget& target() const { return target_; }

Q_SIGNALS:
    // After the chats arrived or failed, and after each message fetch.
    void settled();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadMessages();
    void showMessages();
    void placeState();
    GroupDetailModel& model_;
    HistoryTarget target_;
    L10n& l10n_;
    QListWidget* chats_ = nullptr;
    QLabel* state_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* cut_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::string accountId_;
    bool loading_ = true;
    std::vector<InspectedMessage> messages_;
    // Counts choices, so an older fetch's reply is dropped.
    int generation_ = 0;
};

} // namespace Korvane
