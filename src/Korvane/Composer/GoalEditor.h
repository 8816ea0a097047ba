// The sheet in which a chat's goal and its criteria are edited and saved.

#pragma once

#include "Korvane/Composer/GoalActions.h"

#include "DesktopAgent/Goals/DesktopGoal.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QTextEdit;

namespace Korvane {

class EntryListEditor;

// The sheet in which a goal's text and criteria are edited and saved.
class GoalEditor : public QDialog {
    Q_OBJECT

public:
    GoalEditor(std::optional<DesktopAgent::DesktopGoal> goal, GoalActions actions, QWidget* parent = nullptr);

    QTextEdit* goalField() const { return text_; }
    EntryListEditor* criteria() const { return criteria_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* errorLabel() const { return error_; }
    void save();

private:
    std::optional<DesktopAgent::DesktopGoal> goal_;
    GoalActions actions_;
    QTextEdit* text_ = nullptr;
    EntryListEditor* criteria_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Korvane
