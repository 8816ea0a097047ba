// The sheets that add or edit one employee or one pupil of the chosen school.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/People/GroupRows.h"
#include "Korvane/Admin/People/PersonStore.h"
#include "Korvane/Admin/Shell/AdminSheets.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane::Admin {

// The sheet that adds an employee to the chosen school or edits one: names, e-mail, job title,
// teacher, main branch, account type. Save only while valid; a failed save keeps the sheet and its values.
class AdminEmployeeEditor : public AdminEditorSheet {
    Q_OBJECT

public:
    AdminEmployeeEditor(NativeAdminModel& model, AdminEmployee employee, L10n& l10n, QWidget* parent = nullptr);

    QLineEdit* field(std::string_view name) const;
    // Only for a stored employee.
    QPushButton* welcomeMailButton() const { return welcome_; }
    AdminEmployee current() const;

    // Whether Save may be pressed for the working copy.
    bool isValid() const;
    // Stores the working copy; `done` gets true once saved. The frame's own save() presses Save.
    using AdminEditorSheet::save;
    void save(std::function<void(bool)> done);
    // The welcome mail for the stored record; the sheet stays open.
    void sendWelcomeMail();

Q_SIGNALS:
    void saved();

private:
    void updateState();

    L10n& l10n_;
    AdminEmployee employee_;
    std::string notice_;
    std::vector<std::pair<std::string, QLineEdit*>> fields_;
    QCheckBox* teacher_ = nullptr;
    QComboBox* branch_ = nullptr;
    QComboBox* accountType_ = nullptr;
    QPushButton* welcome_ = nullptr;
};

// The sheet that adds a pupil to a group of the chosen school or edits one: pupil number (new pupils
// only), names, e-mail, group. Choosing another group for a stored pupil says which move Save makes;
// the backend moves the pupil after the names are saved. Save only while valid.
class AdminStudentEditor : public AdminEditorSheet {
    Q_OBJECT

public:
    AdminStudentEditor(NativeAdminModel& model, AdminStudent student, const std::vector<AdminGroup>& groups, L10n& l10n,
                       QWidget* parent = nullptr);

    QLineEdit* field(std::string_view name) const;
    QComboBox* groupField() const { return group_; }
    QLabel* moveFooter() const { return footer_; }
    // Only for a stored pupil.
    QPushButton* welcomeMailButton() const { return welcome_; }
    AdminStudent current() const;

    // Whether Save may be pressed for the working copy.
    bool isValid() const;
    // The first section's footer: the move Save makes for a stored pupil given another group, when
    // both groups are among the choices.
    std::optional<std::string> groupMoveFooter() const;
    // Stores the working copy, moving a stored pupil out of its starting group; `done` gets true
    // once saved. The frame's own save() presses Save.
    using AdminEditorSheet::save;
    void save(std::function<void(bool)> done);
    // The welcome mail for the stored record; the sheet stays open.
    void sendWelcomeMail();

Q_SIGNALS:
    void saved();

private:
    void updateState();

    L10n& l10n_;
    AdminStudent student_;
    std::string originalGroupID_;
    std::vector<AdminGroup> groups_;
    std::string notice_;
    OrganisationSelection selection_;
    std::vector<std::pair<std::string, QLineEdit*>> fields_;
    QComboBox* group_ = nullptr;
    QLabel* footer_ = nullptr;
    QPushButton* welcome_ = nullptr;
};

} // namespace Korvane::Admin
