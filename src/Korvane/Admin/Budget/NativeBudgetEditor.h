// The sheet that edits one budget: amount, the month it applies from and a reason.

#pragma once

#include "Korvane/Admin/Budget/BudgetReports.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>

#include <optional>
#include <string>

class QProgressBar;

namespace Korvane::Admin {

// One budget carried into the editor or the history: the card or row it belongs to, with its scope,
// and its school (empty for the organisation). Each opening has its own id.
struct NativeBudgetTarget {
    QUuid id = QUuid::createUuid();
    QString title;
    BudgetMap data;
    std::string school;
};

// The budget editor sheet: amount, the month it applies from and a reason. Save stays disabled
// until the change is one the backend may receive; a refused save keeps the sheet with its input.
class NativeBudgetEditor : public QDialog {
    Q_OBJECT

public:
    NativeBudgetEditor(NativeAdminModel& model, L10n& l10n, NativeBudgetTarget target, std::string month, QWidget* parent = nullptr);

    QLineEdit* amountField() const { return amount_; }
    QLineEdit* monthField() const { return from_; }
    QPlainTextEdit* reasonField() const { return reason_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* closeButton() const { return close_; }
    // The unsaved-changes question while it is shown.
    QMessageBox* closeQuestion() const { return question_; }
    bool saving() const { return saving_; }
    // Typed input that differs from what the sheet opened with.
    bool hasChanges() const;
    // The toolbar's Close: with typed input it asks first and closes only on "COMMON.CLOSE"; never
    // while a save runs. True when the sheet closed at once.
    bool close();
    // Escape and the window's close button do what Close does.
    void reject() override;

protected:
    // The amount and month are filled in when the sheet comes on screen, once per opening.
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    void saved();

private:
    std::optional<BudgetMap> change() const;
    // The amount the target holds and the screen's month; the reason starts empty.
    void prefill();
    void sync();
    void save();

    NativeAdminModel& model_;
    L10n& l10n_;
    NativeBudgetTarget target_;
    std::string month_;
    bool saving_ = false;
    bool closing_ = false;
    bool prefilled_ = false;
    QLineEdit* amount_ = nullptr;
    QLineEdit* from_ = nullptr;
    QPlainTextEdit* reason_ = nullptr;
    QLabel* error_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    QPointer<QMessageBox> question_;
};

} // namespace Korvane::Admin
