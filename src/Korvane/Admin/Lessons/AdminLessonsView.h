// The console's lessons screen: the tenant's or school's lessons with their search, menu and actions.

#pragma once

#include "Korvane/Admin/Lessons/LessonRecords.h"
#include "Korvane/Admin/Lessons/AdminLessonShareSheet.h"
#include "Korvane/Admin/Lessons/LessonsTableModel.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane::Admin {

class AdminMessageBar;

// The console's lessons: every lesson of the tenant or of the chosen school, searched and sorted here,
// copied, published or taken back, shared with groups and deleted after a question. Main thread.
class AdminLessonsView : public QWidget {
    Q_OBJECT

public:
    AdminLessonsView(NativeAdminModel& model, std::string audienceTenant, L10n& l10n, QWidget* parent = nullptr);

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
    void loadLessons();
    NativeAdminModel& model() const { return model_; }
    AdminLessonShareSheet* openShareSheet(const AdminLessonRow& lesson);
    // The delete question for the ids; nothing is deleted until it is confirmed.
    QMessageBox* askDelete(const std::set<std::string>& ids);
    void copyLesson(const LessonRecord& data);
    void setLessonStatus(const std::set<std::string>& ids, const std::string& status);
    void deleteLessons(const std::set<std::string>& ids);

Q_SIGNALS:
    // Each load of the list as it is sent; `loaded` comes only for the newest.
    void loadStarted();
    void loaded();

private:
    QString text(std::string_view key) const;
    void sync();
    void statusStep(std::vector<AdminLessonRow> rows, std::size_t next, std::string status);
    // What the frame tells when it ends: on success the notice of the key, then always a new load.
    std::function<void(bool)> successThenReload(std::string_view noticeKey);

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
