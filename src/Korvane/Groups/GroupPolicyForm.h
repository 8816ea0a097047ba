// A group's AI policy tab: the target, the access and feature switches and the two limits, saved or removed.

#pragma once

#include "Korvane/Groups/GroupDetailModel.h"

#include <QString>
#include <QWidget>

#include <string_view>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace Korvane {

class L10n;
class LimitField;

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

    // Stores the edited form as the policy of the model's current target.
    void save();
    // Stores the default form, which removes the current target's policy.
    void remove();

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
