// The sheet that shows the per-person outcome of a bulk key creation.

#pragma once

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"

#include <QDialog>

#include <vector>

class QLabel;
class QListWidget;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The per-person outcome of a bulk key creation; the keys are copied to the clipboard only on request
// and are gone when the sheet closes.
class AdminCoderenBulkResults : public QDialog {
    Q_OBJECT

public:
    AdminCoderenBulkResults(std::vector<CodingRecord> results, L10n& l10n, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    QLabel* summary() const { return summary_; }
    void copy();

private:
    std::vector<CodingRecord> results_;
    QListWidget* list_ = nullptr;
    QLabel* summary_ = nullptr;
};

} // namespace Korvane::Admin
