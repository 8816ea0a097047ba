// The console's lessons screen, with its table model and the sheet that shares a lesson with groups.

#pragma once

#include "Korvane/Admin/Lessons/LessonRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QAbstractTableModel>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Admin {

class AdminMessageBar;

// The lessons table: name, model, author, creation date and status of the rows the search leaves,
// in the order of the clicked column (newest first to begin with).
class LessonsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit LessonsTableModel(const L10n& l10n, QObject* parent = nullptr);
    void setList(LessonList list);
    void setQuery(const QString& query);
    const LessonList& list() const { return list_; }
    const AdminManagedRecord& row(int index) const { return list_.rows()[shown_[static_cast<std::size_t>(index)]]; }
    int rowOf(std::string_view id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void refill();

    const L10n& l10n_;
    LessonList list_;
    QString query_;
    std::vector<std::size_t> shown_;
    LessonColumn column_ = LessonColumn::createdOn;
    bool ascending_ = false;
};

// The lessons table's columns, widths and behaviour as the screen shows it, newest first.
void setUpLessonsTable(QTableView& view, LessonsTableModel& model);

// The groups of the chosen school a lesson is shared with: class groups and lesson groups as
// switches; Save writes the sorted references, keeping any the lists do not show.
class LessonShareSheet : public QDialog {
    Q_OBJECT

public:
    LessonShareSheet(NativeAdminModel& model, AdminManagedRecord lesson, std::function<void()> saved, L10n& l10n, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    const std::set<std::string>& chosen() const { return chosen_; }
    std::vector<QCheckBox*> switches() const { return switches_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* failureLine() const { return failure_->textLabel(); }
    void save();

Q_SIGNALS:
    void loaded();
    void saveFinished(bool success);

private:
    void fill();
    void sync();

    NativeAdminModel& model_;
    AdminManagedRecord lesson_;
    std::function<void()> saved_;
    L10n& l10n_;
    std::vector<AdminGroup> groups_;
    std::vector<AdminManagedRecord> lessonGroups_;
    std::set<std::string> chosen_;
    bool loading_ = true;
    QVBoxLayout* lists_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::vector<QCheckBox*> switches_;
    ConsoleMessageLine* failure_ = nullptr;
    QPushButton* save_ = nullptr;
};

// The console's lessons: every lesson of the tenant or of the chosen school, searched and sorted here,
// copied, published or taken back, shared with groups and deleted after a question. Main thread.
class LessonsScreen : public QWidget {
    Q_OBJECT

public:
    LessonsScreen(NativeAdminModel& model, std::string audienceTenant, L10n& l10n, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    std::optional<std::string> failure() const { return failure_; }
    const LessonList& list() const { return table_->list(); }
    LessonsTableModel* tableModel() const { return table_; }
    QTableView* table() const { return view_; }
    QLineEdit* search() const { return search_; }
    QToolButton* actionsButton() const { return actions_; }
    QPushButton* refreshButton() const { return refresh_; }
    QLabel* message() const;
    QLabel* emptyState() const { return empty_; }
    std::set<std::string> selection() const;

    // The lesson menu for the ids, as the context menu and the toolbar's menu show it.
    void fillMenu(QMenu& menu, const std::set<std::string>& ids);
    void reload();
    LessonShareSheet* openShareSheet(const AdminManagedRecord& lesson);
    // The delete question for the ids; nothing is deleted until it is confirmed.
    QMessageBox* askDelete(const std::set<std::string>& ids);
    void copyLesson(const LessonRecord& data);
    void setStatus(const std::set<std::string>& ids, const std::string& status);
    void deleteLessons(const std::set<std::string>& ids);

Q_SIGNALS:
    void loaded();

private:
    QString text(std::string_view key) const;
    void sync();
    void statusStep(std::vector<AdminManagedRecord> rows, std::size_t next, std::string status);

    NativeAdminModel& model_;
    std::string audienceTenant_;
    L10n& l10n_;
    bool loading_ = true;
    std::optional<std::string> failure_;
    std::uint64_t generation_ = 0;
    AdminMessageBar* message_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* actions_ = nullptr;
    QMenu* actionsMenu_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QTableView* view_ = nullptr;
    LessonsTableModel* table_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* emptyPanel_ = nullptr;
    QLabel* empty_ = nullptr;
};

// Registers the screen for the console's route "lessen".
void registerAdminLessons(AdminConsoleDestination& console);

} // namespace Korvane::Admin
