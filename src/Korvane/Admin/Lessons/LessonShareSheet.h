// The sheet that shares a lesson with groups of the chosen school.

#pragma once

#include "Korvane/Admin/Lessons/LessonRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Admin {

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

} // namespace Korvane::Admin
