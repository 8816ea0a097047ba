// The people table's smaller sheets: the day access ends, departments to add and a person's welcome mails.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/People/PersonRows.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QDate>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane::Admin {

// The sheet that asks for the day people's access ends: four quick choices (1, 2, 3 or 6 months from
// now, added in the calendar so 31 January plus one month is the last day of February) and a date
// field from today on. Save hands the day back; the sheet writes nothing itself.
class AdminExpirySheet : public QDialog {
    Q_OBJECT

public:
    AdminExpirySheet(const std::string& names, L10n& l10n, QWidget* parent = nullptr, QDate today = QDate::currentDate());

    QDateEdit* dateField() const { return date_; }
    QPushButton* quickChoice(int months) const;
    QPushButton* saveButton() const { return save_; }

Q_SIGNALS:
    void chosen(QDate day);

private:
    QDate today_;
    QDateEdit* date_ = nullptr;
    std::vector<std::pair<int, QPushButton*>> quick_;
    QPushButton* save_ = nullptr;
};

// The sheet that asks which of the school's departments to add to employees: one switch per
// department. Save, only with one chosen, hands back the chosen names in the school's order.
class AdminDepartmentsSheet : public QDialog {
    Q_OBJECT

public:
    AdminDepartmentsSheet(std::vector<std::string> available, std::size_t count, L10n& l10n, QWidget* parent = nullptr);

    QCheckBox* departmentSwitch(std::string_view name) const;
    QPushButton* saveButton() const { return save_; }
    std::vector<std::string> chosenDepartments() const;

Q_SIGNALS:
    void chosen(std::vector<std::string> departments);

private:
    std::vector<std::pair<std::string, QCheckBox*>> switches_;
    QPushButton* save_ = nullptr;
};

// The welcome mails sent to one person: subject, then status, time and error. Loaded once when
// built; writes nothing.
class AdminWelcomeHistory : public QDialog {
    Q_OBJECT

public:
    AdminWelcomeHistory(NativeAdminModel& model, std::string collection, AdminPersonRow row, L10n& l10n, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    QListWidget* mailList() const { return list_; }

private:
    void show(AdminResult<std::vector<Record>> mails);

    L10n& l10n_;
    bool loading_ = true;
    QProgressBar* progress_ = nullptr;
    QLabel* failure_ = nullptr;
    QLabel* empty_ = nullptr;
    QListWidget* list_ = nullptr;
};

} // namespace Korvane::Admin
