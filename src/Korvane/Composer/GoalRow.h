// The chat's goal row above the composer: the goal's status, its criteria and its menu.

#pragma once

#include "Korvane/Composer/GoalActions.h"

#include <QFrame>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class OneLineLabel;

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
