// An account's usage statistics for the current month, read in batches.

#include "Korvane/Admin/Accounts/AdminAccounts.h"

#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Admin/Organisation/OrganisationStore.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Session/RoleRights.h"

#include "DesktopCore/JSONValue.h"

#include <QDateTime>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include "AccountRefusal.h"

namespace Korvane::Admin {

using CloudBackend::BackendError;

using CloudBackend::FieldValue;

using CloudBackend::FilterOperator;

using CloudBackend::Source;

using DesktopCore::AnyValue;

// Gathers session figures since the start of the month for one account, or for the whole accounts
// list when none is given. load clears the earlier results and obtains the rows; runBatch then
// reads them in groups of at most eight, and the last reply of a group starts the next. token_
// marks the current load, so replies to an earlier one are dropped. summary gives a total only
// once every row has its figures.
AccountStatistics::AccountStatistics(NativeAdminModel& model, std::optional<AdminAccount> account,
                                     AdminAccounts::Translate translate, QObject* parent)
    : QObject(parent), model_(&model), account_(std::move(account)), translate_(std::move(translate))
{
    // A list of its own: its loads never overtake the table's.
    accounts_ = new AdminAccounts(model, translate_, this);
}

AdminDate AccountStatistics::currentMonthStart()
{
    const auto now = QDateTime::currentDateTime();
    // Midnight is taken in the computer's local time zone. If that moment is not valid, the
    // current time stands in for it.
    const QDateTime start(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
    if (!start.isValid()) return std::chrono::system_clock::now();
    return AdminDate(std::chrono::milliseconds(start.toMSecsSinceEpoch()));
}

std::optional<NativeAccountSessionStats> AccountStatistics::summary() const
{
    // A partial total is never given. Figures are kept by account id, so the sizes agree only when
    // each row has an entry of its own.
    if (loading_ || error_ || !failures_.empty() || rows_.empty() || stats_.size() != rows_.size()) return std::nullopt;
    NativeAccountSessionStats sum;
    for (const auto& [id, figures] : stats_) {
        sum.count += figures.count;
        sum.totalSeconds += figures.totalSeconds;
    }
    // The finite check is needed separately: NaN compares false with everything and would slip
    // past both range tests.
    if (sum.count < 0 || !std::isfinite(sum.totalSeconds) || sum.totalSeconds < 0 || sum.totalSeconds > 9e15) return std::nullopt;
    return sum;
}

void AccountStatistics::load()
{
    if (!model_) return;
    const auto token = ++token_;
    loading_ = true;
    error_.reset();
    stats_.clear();
    failures_.clear();
    rows_.clear();
    Q_EMIT changed();
    // Both ways into a load end here, with the rows of one account or of the list. The month start
    // is set once, so all batches count from the same moment.
    const auto start = [this, token](std::vector<AdminAccount> rows) {
        if (token != token_) return;
        rows_ = std::move(rows);
        monthStart_ = currentMonthStart();
        Q_EMIT changed();
        runBatch(token, 0);
    };
    if (account_) return start({*account_});
    accounts_->loadAccounts([this, token, start](AdminResult<std::vector<AdminAccount>> loaded) {
        // Checked before the error is looked at, so the failure of an overtaken load does not end
        // the newer one.
        if (token != token_) return;
        if (!loaded) {
            error_ = userMessage(loaded.error());
            loading_ = false;
            Q_EMIT changed();
            return;
        }
        start(std::move(*loaded));
    });
}

void AccountStatistics::runBatch(std::uint64_t token, std::size_t offset)
{
    if (token != token_ || !model_) return;
    // Also ends a load with no rows at all.
    if (offset >= rows_.size()) {
        loading_ = false;
        Q_EMIT changed();
        return;
    }
    // Twenty rows give batches from 0 to 8, 8 to 16 and 16 to 20; the call with offset 20 then
    // ends the load.
    const auto end = std::min(rows_.size(), offset + 8);
    // The replies of one batch share this counter. It is changed only in the main-thread handlers,
    // so it needs no lock.
    auto pending = std::make_shared<std::size_t>(end - offset);
    const auto keptSchool = model_->schoolID();
    for (auto index = offset; index < end; ++index) {
        inBackground([guard = QPointer<AccountStatistics>(this), work = AccountWorkScope::of(*model_, translate_),
                      row = rows_[index], since = monthStart_, token, end, pending, keptSchool] {
            auto figures = AccountWork::loadSessionStats(work, row, since);
            onMainThread(guard, [figures = std::move(figures), id = row.id, token, end, pending, keptSchool](AccountStatistics& view) {
                if (token != view.token_ || !view.model_) return;
                // Figures read while the school changed belong to no school the screen shows.
                if (figures && view.model_->schoolID() == keptSchool) {
                    // An account is in either stats_ or failures_, never both, so each outcome
                    // erases the entry on the other side.
                    view.stats_[id] = *figures;
                    view.failures_.erase(id);
                } else {
                    view.stats_.erase(id);
                    view.failures_[id] = userMessage(figures ? unavailableFailure() : figures.error());
                }
                Q_EMIT view.changed();
                // Failures count down as well, so one failed account does not hold up the rest.
                // Replies to an older load return earlier, which ends their chain of batches.
                if (--*pending == 0) view.runBatch(token, end);
            });
        });
    }
}

} // namespace Korvane::Admin
