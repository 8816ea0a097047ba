// The logbook sheet: a period, its entries newest first, and the chosen entry in full.

#pragma once

#include "Korvane/Workspace/LogbookModel.h"

#include <QDialog>

#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QListWidget;
class QWidget;

namespace Korvane {

class L10n;

// The logbook: a period, the entries of that period newest first, and the chosen entry in full.
class LogbookSheet : public QDialog {
    Q_OBJECT

public:
    LogbookSheet(LogbookModel& model, L10n& l10n, QWidget* parent = nullptr);

    QComboBox* period() const { return period_; }
    QListWidget* list() const { return list_; }
    QWidget* detail() const { return detail_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showItems();
    void showDetail();

    LogbookModel& model_;
    L10n& l10n_;
    QLabel* title_ = nullptr;
    QComboBox* period_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* detail_ = nullptr;
    std::optional<std::string> selection_;
};

} // namespace Korvane
