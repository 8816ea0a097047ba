// The accounts the console changes in batches, with welcome mails and password resets.

#include "Korvane/Admin/Accounts/AdminAccounts.h"

#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Admin/Organisation/OrganisationStore.h"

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

// Loads the accounts, and applies one kind of change to a batch of them strictly one row after
// another. Blocking work runs in the background on a copied scope, and its outcome returns to the
// main thread, where the state here is read and changed. A batch is shared by the callbacks of its
// current row, which keep it alive; each finished row starts the next until none is left, and then
// the notice and the caller's callback follow. Model and owner are held weakly: without the owner
// the batch goes on, without the model it stops.
struct AdminAccounts::Batch {
    std::vector<AdminAccount> accounts;
    std::string kind;
    std::string value;
    std::string keptSchoolID;
    std::size_t next = 0;
    std::size_t succeeded = 0;
    std::vector<std::string> failures;
    std::function<void(AdminResult<void>)> done;
    // The batch answers to the model, not to the screen that started it: leaving the accounts screen
    // mid-batch still runs every row, sets the tally and ends the console's busy frame.
    QPointer<NativeAdminModel> model;
    QPointer<AdminAccounts> owner;
    std::string successText;
};

AdminAccounts::AdminAccounts(NativeAdminModel& model, Translate translate, QObject* parent)
    : QObject(parent), model_(&model), translate_(std::move(translate))
{
    // Calling an empty std::function throws, so the fallback is set once here and later calls need
    // no check.
    if (!translate_) translate_ = [](std::string_view key) { return L10n::shared().text(key); };
}

void AdminAccounts::loadAccounts(std::function<void(AdminResult<std::vector<AdminAccount>>)> done)
{
    if (!model_) return;
    // Raised before the work starts: if load 1 still runs when load 2 begins, the counter reads 2
    // and the outcome of load 1 is dropped.
    const auto generation = ++loadGeneration_;
    auto work = AccountWorkScope::of(*model_, translate_);
    // Built before the scope is moved into the task below. The line break keeps the two ids apart,
    // so "a" with "bc" differs from "ab" with "c".
    const auto key = work.schoolID + "\n" + work.scope->context.tenant.tenant;
    inBackground([guard = QPointer<AdminAccounts>(this), work = std::move(work), generation, key, done = std::move(done)] {
        auto outcome = AccountWork::loadAccounts(work);
        onMainThread(guard, [outcome = std::move(outcome), generation, key, done](AdminAccounts& accounts) {
            // Only the newest load of the school and tenant still selected may decide the rows.
            if (generation != accounts.loadGeneration_ || !accounts.model_) return;
            // Catches a switch of school or tenant that no newer load followed, where the
            // generation still matches.
            if (key != accounts.model_->schoolID() + "\n" + accounts.model_->tenant().tenant) return;
            done(outcome);
        });
    });
}

void AdminAccounts::updateAccounts(std::vector<AdminAccount> accounts, std::string kind, std::string value,
                                   std::function<void(AdminResult<void>)> done)
{
    // A refusal calls back at once, before this method returns, and no row is touched.
    if (!model_ || !accountBatchIsWellFormed(accounts, kind)) return done(std::unexpected(unavailableFailure()));
    auto batch = std::make_shared<Batch>();
    batch->accounts = std::move(accounts);
    batch->kind = std::move(kind);
    batch->value = std::move(value);
    batch->keptSchoolID = model_->schoolID();
    batch->done = std::move(done);
    batch->model = model_;
    batch->owner = this;
    // Read now, while the caller's translation is surely usable; the closing notice therefore
    // keeps the language of the start.
    batch->successText = translate_("ADMIN.UPDATE_SUCCESS");
    // The caller's translation may reach into the screen that owns this object; once it is gone the
    // remaining rows read the shared catalogue.
    auto translate = [owner = QPointer<AdminAccounts>(this), own = translate_](std::string_view key) {
        return owner ? own(key) : L10n::shared().text(key);
    };
    runRow(std::move(batch), std::move(translate));
}

void AdminAccounts::runRow(std::shared_ptr<Batch> batch, Translate translate)
{
    auto* model = batch->model.data();
    if (!model) return;
    // All rows have ended. With three accounts and one failure the notice counts 2 of 3, and the
    // callback fails with that row's single line.
    if (batch->next == batch->accounts.size()) {
        model->setNotice(accountBatchNotice(batch->successText, batch->succeeded, batch->accounts.size()));
        if (batch->failures.empty()) return batch->done({});
        std::string message;
        for (const auto& line : batch->failures) message += (message.empty() ? "" : "\n") + line;
        return batch->done(std::unexpected(adminFailure(std::move(message))));
    }
    // Advanced before the row runs, so index stays this row's own number while next already names
    // the following one.
    const auto index = batch->next++;
    // Every path below must end in exactly one call of this: without it the batch stalls, and a
    // second call would count the row twice and start another chain.
    const auto finish = [batch, index, translate](const AdminResult<void>& outcome) {
        if (outcome) ++batch->succeeded;
        else batch->failures.push_back(batch->accounts[index].email + ": " + adminErrorMessage(outcome.error()));
        if (batch->owner) Q_EMIT batch->owner->rowFinished(static_cast<int>(index));
        runRow(batch, translate);
    };
    // Checked for each row, since access can change while earlier rows run. A refusal fails this
    // row only and the batch moves on, so each remaining row gets its own check and line.
    if (auto access = model->requireAccess(); !access) return finish(std::unexpected(access.error()));
    if (model->schoolID() != batch->keptSchoolID) return finish(std::unexpected(unavailableFailure()));
    const auto& row = batch->accounts[index];
    // Switching on or off is the model's own operation, which words its notice itself.
    if (batch->kind == "enabled") {
        // Only these exact spellings count; "yes" fails the row instead of being taken for
        // switching off.
        if (batch->value != "Yes" && batch->value != "No") return finish(std::unexpected(unavailableFailure()));
        return model->setAccountEnabled(row, batch->value == "Yes", finish, translate);
    }
    // The scope is taken afresh for each row, here on the main thread, and the row is copied into
    // the task. The guard is the model, so the outcome still arrives after the owner has gone.
    inBackground([guard = batch->model, work = AccountWorkScope::of(*model, translate), row, kind = batch->kind,
                  value = batch->value, finish] {
        auto outcome = AccountWork::applyChange(work, row, kind, value);
        // The tally and the failure lines have no lock, so the row is finished on the main thread.
        onMainThread(guard, [outcome = std::move(outcome), finish](NativeAdminModel&) { finish(outcome); });
    });
}

} // namespace Korvane::Admin
