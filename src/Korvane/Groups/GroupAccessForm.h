// A group's access and AI policy tabs, and the limit field they share.

#pragma once

#include "Korvane/Groups/GroupDetailModel.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace Korvane {

class L10n;

// An optional limit of 1 to 100 typed as text: every edit stores GroupsPolicy::parseLimit of the text, empty
// for none. The shown text follows the stored value only when it changes from outside.
class LimitField : public QWidget {
    Q_OBJECT

public:
    LimitField(const QString& title, const std::optional<QString>& hint, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    std::optional<int> value() const { return value_; }
    void setValue(std::optional<int> value);

Q_SIGNALS:
    void valueEdited(std::optional<int> value);

private:
    QLineEdit* edit_ = nullptr;
    std::optional<int> value_;
    bool editing_ = false;
};

// The access tab of a group: whether its pupils may use the AI now and until when, 30/45/60-minute
// sessions and their stop, the session restrictions, and the planned windows. The status line
// counts down on one 1 s timer on the model's clock, stopped while the form is hidden.
class GroupAccessForm : public QWidget {
    Q_OBJECT

public:
    GroupAccessForm(GroupDetailModel& model, L10n& l10n, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return status_; }
    QLabel* statusSymbol() const { return symbol_; }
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

    // Redraws the status line for the model's current moment.
    void tick();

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

// The AI policy tab: the target (the whole group, or a home group's pupil), two access switches,
// four feature switches and two limits, with the unsaved note, remove and save.
class GroupPolicyForm : public QWidget {
    Q_OBJECT

public:
    GroupPolicyForm(GroupDetailModel& model, L10n& l10n, QWidget* parent = nullptr);

    QComboBox* targetPicker() const { return target_; }
    QLabel* countLabel() const { return count_; }
    QLabel* unsavedLabel() const { return unsaved_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* removeButton() const { return remove_; }
    LimitField* contextLimit() const { return contextLimit_; }
    LimitField* sessionLimit() const { return sessionLimit_; }
    QCheckBox* switchFor(bool TeacherPolicyForm::*field) const;

    // "name" or "name · configured".
    static QString optionLabel(const QString& name, bool configured, const QString& configuredText);

private:
    void refresh();
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;

    GroupDetailModel& model_;
    L10n& l10n_;
    QComboBox* target_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* note_ = nullptr;
    std::vector<std::pair<QCheckBox*, bool TeacherPolicyForm::*>> switches_;
    LimitField* contextLimit_ = nullptr;
    LimitField* sessionLimit_ = nullptr;
    QLabel* unsaved_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Korvane
