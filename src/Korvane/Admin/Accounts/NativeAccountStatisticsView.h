// The sheet of the current month's session statistics.

#pragma once

#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Admin/Shell/AdminSheets.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <optional>

namespace Korvane::Admin {

// The session statistics of the current month in a sheet: the month, the progress of the load,
// a summary once every account answered, and one section per account with its figures or its
// failure. Reloads when the selected school changes.
class NativeAccountStatisticsView : public AdminSheet {
    Q_OBJECT

public:
    NativeAccountStatisticsView(NativeAdminModel& model, std::optional<AdminAccount> account, L10n& l10n,
                                QWidget* parent = nullptr);

    AccountStatistics& statistics() const { return *statistics_; }
    // Loads the accounts and their figures again; an earlier load still running leaves no trace.
    void load();

private:
    void rebuild();
    QString text(std::string_view key) const;

    AccountStatistics* statistics_ = nullptr;
    L10n& l10n_;
    QScrollArea* scroll_ = nullptr;
    bool rebuildQueued_ = false;
};

} // namespace Korvane::Admin
