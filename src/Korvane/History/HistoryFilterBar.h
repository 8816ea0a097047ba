// The bar at the top of the history place: the date, place, model and kind menus, the pinned and
// offline check boxes and the link that clears every filter.

#pragma once

#include <QScrollArea>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace Korvane {

class HistoryModel;
class L10n;
class WorkspaceModel;

// Each control writes one filter of the model; the model's rows follow at once.
class HistoryFilterBar : public QScrollArea {
    Q_OBJECT

public:
    HistoryFilterBar(HistoryModel& model, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);

    // Refills the menus from the model's options and shows its current filters.
    void refresh();
    void refreshTexts();

private:
    HistoryModel& model_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    QComboBox* dateMenu_ = nullptr;
    QComboBox* placeMenu_ = nullptr;
    QComboBox* modelMenu_ = nullptr;
    QComboBox* kindMenu_ = nullptr;
    QCheckBox* pinned_ = nullptr;
    QCheckBox* offline_ = nullptr;
    QPushButton* clearFilters_ = nullptr;
};

} // namespace Korvane
