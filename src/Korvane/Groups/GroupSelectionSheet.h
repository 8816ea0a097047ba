// The sheet in which a teacher chooses the school's home groups he belongs to, each tick saved at once.

#pragma once

#include "Korvane/Groups/GroupsModel.h"

#include <QDialog>

#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The sheet in which a teacher ticks the school's home groups he belongs to; each tick is saved
// at once and the box follows the saved state.
class GroupSelectionSheet : public QDialog {
    Q_OBJECT

public:
    GroupSelectionSheet(GroupsModel& model, L10n& l10n, QWidget* parent = nullptr);

    QCheckBox* box(const std::string& groupID) const;
    QLabel* emptyText() const { return empty_; }
    QProgressBar* savingIndicator() const { return saving_; }
    QPushButton* closeButton() const { return close_; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    GroupsModel& model_;
    L10n& l10n_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* close_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QProgressBar* saving_ = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> boxes_;
};

} // namespace Korvane
