// The console's lesson groups screen: the chosen school's groups with their login codes.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/SchoolData/NativeLessonGroupEditor.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Groups/LoginCodeStore.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Korvane {
class L10n;
} // namespace Korvane

namespace Korvane::Admin {

class AdminWorkspace;

// The route "lesgroepen": the chosen school's lesson groups with their school year and, for
// published groups with login codes, the current code (selectable, copyable); search, a new group,
// reload. Only the newest load is applied; the editor's closing reloads.
class NativeLessonGroupsView : public QWidget {
    Q_OBJECT

public:
    NativeLessonGroupsView(AdminWorkspace& workspace, L10n& l10n, LoginCodeStore& codes, QWidget* parent = nullptr);

    void load();
    bool loading() const { return loading_; }
    const std::vector<AdminManagedRecord>& rows() const { return rows_; }
    // The listed groups' buttons, in order; each carries the group's id as "groupId".
    QList<QPushButton*> rowButtons() const;
    QLineEdit* searchField() const { return search_; }
    QPushButton* addButton() const { return add_; }
    NativeLessonGroupEditor* editor() const { return editor_; }
    void open(const AdminManagedRecord& group);
    void addGroup();
    // The console's lesson-group right for this action (and group), as the list offers it.
    bool allows(std::string_view action, const Record* group = nullptr) const;

Q_SIGNALS:
    void loaded();

private:
    NativeAdminModel& model() const;
    void fillTable();
    void updateState();

    AdminWorkspace& workspace_;
    L10n& l10n_;
    LoginCodeStore& codes_;
    std::vector<AdminManagedRecord> rows_;
    std::optional<std::string> failure_;
    bool loading_ = false;
    int generation_ = 0;

    QLineEdit* search_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* failureButton_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QScrollArea* rowsList_ = nullptr;
    QLabel* empty_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<NativeLessonGroupEditor> editor_;
};

// The login-code fetch the console hands the shared store: it calls the backend while the scope lives
// and answers an empty map after.
LoginCodeStore::Fetch lessonGroupCodeFetch(std::weak_ptr<const AdminScope> scope);

// Registers the "lesgroepen" screen with the console.
void registerSchoolDataScreens(AdminConsoleDestination& console);

} // namespace Korvane::Admin
