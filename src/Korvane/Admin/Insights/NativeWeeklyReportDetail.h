// The read-only sheet of one weekly AI report.

#pragma once

#include "Korvane/Insights/AiAlertsModel.h"

#include <QDialog>
#include <QStringList>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// One weekly report in a sheet, read only: its dates, counts, changes, topics, features, alert
// themes, alerts per severity and alerts.
class NativeWeeklyReportDetail : public QDialog {
    Q_OBJECT

public:
    NativeWeeklyReportDetail(const NativeInsightRecord& report, L10n& l10n, QWidget* parent = nullptr);
    // The texts shown, top to bottom.
    QStringList lines() const;
};

} // namespace Korvane::Admin
