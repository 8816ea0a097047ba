// A group's access tab: AI use now and until when, timed sessions and their stop, restrictions and planned windows.

#pragma once

#include "Korvane/Groups/GroupDetailModel.h"

#include <QWidget>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QCheckBox;
class QDateTimeEdit;
class QLocale;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace Korvane {

class L10n;
class LimitField;

// The access tab of a group: whether its pupils may use the AI now and until when, 30/45/60-minute
// sessions and their stop, the session restrictions, and the planned windows. The status line
// counts down on one 1 s timer on the model's clock, stopped while the form is hidden.
class GroupAccessForm : public QWidget {
    Q_OBJECT

public:
    GroupAccessForm(GroupDetailModel& model, L10n& l10n, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return status_; }
    QLabel* statusSymbolLabel() const { return symbol_; }
    QLabel* remainingLabel() const { return remaining_; }
    const std::vector<QPushButton*>& minuteButtons() const { return minutes_; }
    QPushButton* stopButton() const { return stop_; }
    QGroupBox* restrictionsSection() const { return restrictions_; }
    QGroupBox* plannedSection() const { return planned_; }
    QPushButton* addWindowButton() const { return addWindow_; }
    QDateTimeEdit* windowStart() const { return start_; }
    QDateTimeEdit* windowEnd() const { return end_; }
    QWidget* windowList() const { return windows_; }
    LimitField* contextLimit() const { return contextLimit_; }
    LimitField* sessionLimit() const { return sessionLimit_; }
    QTimer* timer() const { return timer_; }
    // The status symbol's name, for tests and accessibility.
    const std::string& statusSymbolName() const { return symbolName_; }

    // The symbol beside the status at a moment: "timer", "checkmark.circle", "clock" or "nosign".
    std::string statusSymbol(RecordTime moment) const;

    // A planned window's row: its start as an abbreviated date with a short time, an en dash, and
    // its end's short time, in the fields and order of `locale` and in local time.
    static QString windowText(const PlannedAccessWindow& window, const QLocale& locale);

    // Redraws the status line for the model's current moment.
    void tick();

    // The form's own actions, each handing one change to the model, which sets `busy` while it runs.
    // A session of that many minutes, or the running one extended by it.
    void startAccess(int minutes);
    void stopAccess();
    // A window over the pickers' times as they are now.
    void addWindow();
    void removeWindow(const PlannedAccessWindow& window);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;

    GroupDetailModel& model_;
    L10n& l10n_;
    QTimer* timer_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* remaining_ = nullptr;
    QWidget* temporary_ = nullptr;
    std::vector<QPushButton*> minutes_;
    QPushButton* stop_ = nullptr;
    QGroupBox* restrictions_ = nullptr;
    std::vector<std::pair<QCheckBox*, bool TeacherPolicyForm::*>> switches_;
    LimitField* contextLimit_ = nullptr;
    LimitField* sessionLimit_ = nullptr;
    QGroupBox* planned_ = nullptr;
    QDateTimeEdit* start_ = nullptr;
    QDateTimeEdit* end_ = nullptr;
    QPushButton* addWindow_ = nullptr;
    QWidget* windows_ = nullptr;
    QVBoxLayout* windowRows_ = nullptr;
    std::string symbolName_;
};

} // namespace Korvane
