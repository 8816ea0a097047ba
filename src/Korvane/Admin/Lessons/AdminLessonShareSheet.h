// The sheet that shares a lesson with groups of the chosen school.

#pragma once

#include "Korvane/Admin/Lessons/LessonRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/AdminSheets.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Admin {

// The groups of the chosen school a lesson is shared with: class groups and lesson groups as
// switches; Save writes the sorted references, keeping any the lists do not show.
class AdminLessonShareSheet : public AdminEditorSheet {
    Q_OBJECT

public:
    AdminLessonShareSheet(NativeAdminModel& model, AdminLessonRow lesson, std::function<void()> saved, L10n& l10n, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    const std::set<std::string>& chosen() const { return chosen_; }
    std::vector<QCheckBox*> switches() const { return switches_; }
    QLabel* failureLine() const { return errorLine()->textLabel(); }

Q_SIGNALS:
    void loaded();
    void saveFinished(bool success);

private:
    void fill();
    void write(std::function<void(bool)> done);

    NativeAdminModel& model_;
    AdminLessonRow lesson_;
    std::function<void()> saved_;
    L10n& l10n_;
    std::vector<AdminGroup> groups_;
    std::vector<AdminManagedRecord> lessonGroups_;
    std::set<std::string> chosen_;
    bool loading_ = true;
    QVBoxLayout* lists_ = nullptr;
    std::vector<QCheckBox*> switches_;
};

} // namespace Korvane::Admin
