// The chat's goal row above the composer, with the sheet that edits the goal.

#pragma once

#include "DesktopAgent/Goals/DesktopGoal.h"

#include <QDialog>
#include <QFrame>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class OneLineLabel;

class EntryListEditor;

// What the goal row and its editor ask of the workspace for one chat.
struct GoalActions {
    std::function<std::optional<DesktopAgent::DesktopGoal>()> goal;
    std::function<void(bool paused)> setPaused;
    std::function<void()> clear;
    // The store's save: cleaned and checked there; the error is the user's text.
    std::function<std::expected<DesktopAgent::DesktopGoal, std::string>(
        const std::string& text, std::vector<DesktopAgent::DesktopGoalCriterion>, std::optional<DesktopAgent::DesktopGoal::Status>)>
        save;
    std::function<void(const DesktopAgent::DesktopGoal&)> updated;
    std::function<std::string(std::string_view)> text;
};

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

// The compact row above the composer with the chat's goal: status, criteria met, a menu to pause,
// resume, edit or clear, and the criteria when expanded. Shows nothing without a goal.
class GoalRow : public QFrame {
    Q_OBJECT

public:
    explicit GoalRow(GoalActions actions, QWidget* parent = nullptr);

    void refresh();
    QToolButton* menuButton() const { return menu_; }
    void setExpanded(bool expanded);

private:
    GoalActions actions_;
    bool expanded_ = false;
    QLabel* status_ = nullptr;
    OneLineLabel* text_ = nullptr;
    QLabel* progress_ = nullptr;
    QToolButton* menu_ = nullptr;
    QToolButton* expand_ = nullptr;
    QVBoxLayout* details_ = nullptr;
};

} // namespace Korvane
