// The sheet in which a coding API key's budget, renewal and validity window are set.

#pragma once

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The sheet in which a key's budget, renewal and validity window are set in dollars; Save hands the
// change record in cents to `apply` before the sheet closes, and the sheet calls nothing else.
class AdminCoderenBudgetSheet : public QDialog {
    Q_OBJECT

public:
    using Apply = std::function<void(const CodingRecord& change)>;

    AdminCoderenBudgetSheet(const std::string& title, const std::optional<CodingRecord>& key, Apply apply, L10n& l10n,
                            QWidget* parent = nullptr);

    BudgetDraft draft() const;
    // The change record Save hands back; none while Save is disabled.
    std::optional<CodingRecord> change() const { return budgetChange(draft()); }
    QDoubleSpinBox* budgetField() const { return budget_; }
    QCheckBox* renewSwitch() const { return renew_; }
    QCheckBox* windowSwitch() const { return window_; }
    QDateTimeEdit* fromField() const { return from_; }
    QDateTimeEdit* untilField() const { return until_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* windowError() const { return windowError_; }

private:
    void sync();
    void save();

    Apply apply_;
    QDoubleSpinBox* budget_ = nullptr;
    QCheckBox* renew_ = nullptr;
    QWidget* renewFields_ = nullptr;
    QDoubleSpinBox* renewAmount_ = nullptr;
    QDoubleSpinBox* renewLimit_ = nullptr;
    QCheckBox* window_ = nullptr;
    QWidget* windowFields_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* until_ = nullptr;
    QLabel* windowError_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

// How far the user's key has used its budget, translated: the help text of the key's label.
std::string budgetAlertText(const AdminCoderenUser& user, const L10n& l10n);

} // namespace Korvane::Admin
