// What the coding API screen does to chosen users and settings: budgets, menus, revoking, switching and access lists.

#include "Korvane/Admin/CodingApi/AdminCoderenView.h"

#include "Korvane/Admin/CodingApi/AdminCoderenBudgetSheet.h"
#include "Korvane/Admin/CodingApi/AdminCoderenBulkResults.h"
#include "Korvane/Admin/CodingApi/CodingApiService.h"
#include "Korvane/Admin/CodingApi/CodingSecretClipboard.h"
#include "Korvane/Admin/CodingApi/CodingUsersTable.h"
#include "Korvane/Admin/Records/RowSelection.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include "CodingApiText.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Title and prefill are settled apart: exactly one user with a live key gets the edit title, any
// other choice the create title, while a single user's key goes to the sheet whatever its state.
// The returned sheet deletes itself on closing, so a caller must not keep the pointer beyond that.
AdminCoderenBudgetSheet* AdminCoderenView::openBudgetSheet(const std::vector<AdminCoderenUser>& users)
{
    budgetFor_ = users;
    // A reference into `budgetFor_`, good only until that is set anew or reset, so the lambdas
    // below read the member instead.
    const auto& chosen = *budgetFor_;
    const bool edit = chosen.size() == 1 && chosen.front().hasLiveKey();
    const auto key = chosen.size() == 1 ? chosen.front().key : std::nullopt;
    const auto apply = [this](const CodingRecord& change) {
        // Read when the sheet saves, not when it opens; once the sheet has finished, `budgetFor_`
        // is empty and nothing is sent.
        if (budgetFor_) applyBudget(*budgetFor_, change);
    };
    auto* sheet = new AdminCoderenBudgetSheet(
        l10n_.text(edit ? "ADMIN.CODEREN.EDIT_BUDGET" : "ADMIN.CODEREN.CREATE_KEY"), key, apply, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Save, Cancel, Escape and the close button all end in finished.
    connect(sheet, &QDialog::finished, this, [this] { budgetFor_.reset(); });
    sheet->open();
    return sheet;
}

// The work gets copies of the users and the change, since the sheet that supplied them may be gone
// before the reply arrives. The `true` at the end asks for a reload, because a budget or a new key
// alters the rows.
void AdminCoderenView::applyBudget(const std::vector<AdminCoderenUser>& users, const CodingRecord& change)
{
    runBusy(
        [scope = model_.scope(), users, change,
         saved = l10n_.text("ADMIN.CODEREN.SAVED")]() -> AdminResult<ScreenUpdate> {
            // One of three outcomes is shown: a result list for a bulk call, the whole key when
            // one was made, or else just the saved notice. A failed call returns its error and
            // none of these.
            auto outcome = createOrUpdateKeys(*scope, users, change);
            if (!outcome) return std::unexpected(outcome.error());
            return [outcome = std::move(*outcome), saved](AdminCoderenView& screen) {
                if (outcome.bulkResults) {
                    // The keys are held only while the sheet is open, however it closes.
                    screen.bulkResults_ = *outcome.bulkResults;
                    auto* sheet = new AdminCoderenBulkResults(*screen.bulkResults_, screen.l10n_, &screen);
                    sheet->setAttribute(Qt::WA_DeleteOnClose);
                    // The screen is the context object, so this connection ends with it and the
                    // captured reference can't outlive it.
                    QObject::connect(sheet, &QDialog::finished, &screen, [&screen] { screen.bulkResults_.reset(); });
                    sheet->open();
                } else if (outcome.newKey) {
                    screen.newKey_ = NewKey{outcome.newKeyName.value_or(std::string()), *outcome.newKey};
                    screen.showNewKey();
                } else {
                    screen.notice_ = saved;
                }
            };
        },
        true);
}

// Expects `newKey_` to be filled just before, and does nothing without it. The box opens without
// blocking, so the key has to stay in the member until the copy button or the closing of the box
// clears it.
void AdminCoderenView::showNewKey()
{
    if (!newKey_) return;
    // Shown once: the key lives only in `newKey_` and the clipboard it is copied to.
    const auto message = newKey_->name + "\n" + newKey_->key + "\n\n" + l10n_.text("ADMIN.CODEREN.NEW_KEY_DESCRIPTION");
    auto* box = new QMessageBox(QMessageBox::Information, text("ADMIN.CODEREN.NEW_KEY_TITLE"), qt(message),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("codingNewKey"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Lets the user mark the key with the mouse and copy it without the button.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* copy = box->addButton(text("ADMIN.CODEREN.COPY_KEY"), QMessageBox::ActionRole);
    copy->setObjectName(QStringLiteral("codingCopyNewKey"));
    // QMessageBox connects each added button to its own handler, which closes the box. Left in
    // place, that would run first, `finished` would empty `newKey_`, and copyNewKey would then
    // have no key to copy.
    copy->disconnect();
    connect(copy, &QPushButton::clicked, this, &AdminCoderenView::copyNewKey);
    // Escape and the window's close button act as this button.
    box->setEscapeButton(box->addButton(text("COMMON.CLOSE"), QMessageBox::RejectRole));
    // Closing it without copying loses the key for good.
    connect(box, &QDialog::finished, this, [this] { newKey_.reset(); });
    // A QPointer, so it turns null by itself once the box has deleted itself.
    newKeyAlert_ = box;
    box->open();
}

// The order matters: the key is copied before it is forgotten, and the box is closed last. Closing
// emits `finished`, which resets `newKey_` once more without effect.
void AdminCoderenView::copyNewKey()
{
    copySecret(newKey_ ? newKey_->key : std::string());
    newKey_.reset();
    if (newKeyAlert_) newKeyAlert_->done(QMessageBox::Accepted);
}

std::vector<CodingKeyMenuItem> AdminCoderenView::keyMenu(const std::set<std::string>& ids) const
{
    return codingKeyMenu(*users_, ids);
}

// With "a" and "b" selected, a click on "a" gives both and a click on "c" gives only "c". By the
// time a menu opens, the press may have put "c" in `selection_`, and then
// `pressedOutsideSelection_` still singles it out. When no press is recorded, the empty optional
// differs from every id, so the selection alone decides.
std::set<std::string> AdminCoderenView::rowsConcerned(const QModelIndex& index) const
{
    // An index that is invalid or lies past the last row concerns nobody; callers must expect an
    // empty set.
    if (!index.isValid() || index.row() >= usersModel_->rowCount()) return {};
    const auto& id = usersModel_->row(index.row()).id;
    return selection_.contains(id) && pressedOutsideSelection_ != id ? selection_ : std::set<std::string>{id};
}

// Can be called again for the same menu: the old actions are cleared first. Each action carries
// its own list of users from keyMenu, which may be smaller than `ids`, as with a create action
// that leaves out those who have a live key.
void AdminCoderenView::fillKeyMenu(QMenu& menu, const std::set<std::string>& ids)
{
    menu.clear();
    for (auto& item : keyMenu(ids)) {
        using Action = CodingKeyMenuItem::Action;
        const bool revoking = item.action == Action::revoke;
        if (revoking) menu.addSeparator();
        auto* action = menu.addAction(text(item.labelKey) + (revoking ? QString() : QStringLiteral("\u2026")));
        action->setObjectName(QString::fromLatin1(item.action == Action::create ? "codingKeyCreate" : revoking ? "codingKeyRevoke" : "codingKeyBudget"));
        if (revoking) action->setIcon(symbolIcon("trash", style()));
        // The users are fixed when the menu is filled, so a later reload or change of selection
        // doesn't alter whom the action is for. Moving them is fine, because keyMenu returned its
        // items by value and this is the last use of `item`.
        connect(action, &QAction::triggered, this, [this, revoking, users = std::move(item.users)] {
            if (revoking) askRevoke(users);
            else openBudgetSheet(users);
        });
    }
}

// The caller gets a menu that is filled but not yet shown, or null when the index concerns nobody,
// work is under way or no action applies. Once shown, it deletes itself on closing.
QMenu* AdminCoderenView::contextMenuFor(const QModelIndex& index)
{
    const auto ids = rowsConcerned(index);
    if (ids.empty() || busy_ > 0) return nullptr;
    auto* menu = new QMenu(table_);
    menu->setObjectName(QStringLiteral("codingRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillKeyMenu(*menu, ids);
    // A menu without items shows nothing.
    if (menu->actions().isEmpty()) {
        // It was never shown, so no close event would come to delete it.
        delete menu;
        return nullptr;
    }
    return menu;
}

// First of two steps: the users wait in `pendingRevoke_` while the question is open, and
// revokePending takes them from there. An empty list asks nothing.
void AdminCoderenView::askRevoke(const std::vector<AdminCoderenUser>& users)
{
    if (users.empty()) return;
    pendingRevoke_ = users;
    // One person is named, more are counted; the title is the bulk one either way.
    const auto message = users.size() == 1
                             ? l10n_.text("ADMIN.CODEREN.REVOKE_CONFIRM_MESSAGE", {{"name", users.front().name}})
                             : l10n_.text("ADMIN.CODEREN.BULK_REVOKE_CONFIRM_MESSAGE",
                                          {{"count", std::to_string(users.size())}, {"title", l10n_.text("ADMIN.CODEREN.USERS_TITLE")}});
    // The title in the box as well as in its frame: not every window manager shows a dialog's title.
    const auto title = text("ADMIN.CODEREN.BULK_REVOKE_CONFIRM_TITLE");
    auto* question = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    question->setInformativeText(qt(message));
    question->setObjectName(QStringLiteral("codingRevokeConfirm"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    auto* yes = question->addButton(text("ADMIN.CODEREN.BULK_REVOKE_CONFIRM_ACTION"), QMessageBox::DestructiveRole);
    question->setEscapeButton(question->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole));
    // QMessageBox emits `buttonClicked` before `finished`, so revokePending still finds the users
    // that the connection below clears.
    connect(question, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* clicked) {
        if (clicked == yes) revokePending();
    });
    // However it closes, the users are no longer pending; a revoke under way took its own copy.
    connect(question, &QDialog::finished, this, [this] { pendingRevoke_.reset(); });
    question->open();
}

// Takes the users out of the member before starting, so a second call for the same question finds
// none. Afterwards the screen reloads, since the rows' keys have changed.
void AdminCoderenView::revokePending()
{
    auto users = pendingRevoke_.value_or(std::vector<AdminCoderenUser>{});
    pendingRevoke_.reset();
    runBusy(
        [scope = model_.scope(), users = std::move(users)]() -> AdminResult<ScreenUpdate> {
            std::int64_t revoked = 0;
            std::int64_t errors = 0;
            return revokeKeys(*scope, users, revoked, errors);
        },
        true);
}

// Returns an update rather than a result, because a failed revocation doesn't stop the rest. With
// three users, one without a key, one refused and one revoked, the notice reports 1 revoked and 1
// error.
AdminCoderenView::ScreenUpdate AdminCoderenView::revokeKeys(const AdminScope& scope,
                                                            const std::vector<AdminCoderenUser>& users,
                                                            std::int64_t& revoked, std::int64_t& errors)
{
    for (const auto& user : users) {
        const auto* id = user.key ? recordTextAt(*user.key, "id") : nullptr;
        if (!id) continue;
        auto reply =
            callBackendFunction(scope, "revokeCoderenApiKey",
                                {{"tenantId", AnyValue(scope.context.tenant.tenant)}, {"sleutelId", AnyValue(*id)}});
        // The conditional picks one of the two counters itself, so the increment lands in the
        // caller's variable.
        ++(reply ? revoked : errors);
    }
    // The counts are captured by value: the update runs after the caller's two locals have gone
    // out of scope.
    return [revoked, errors](AdminCoderenView& screen) {
        screen.notice_ = screen.l10n_.text("ADMIN.CODEREN.BULK_REVOKE_RESULT",
                                           {{"revoked", std::to_string(revoked)}, {"errors", std::to_string(errors)}});
    };
}

AdminResult<AdminCoderenView::ScreenUpdate> AdminCoderenView::setServiceEnabled(const AdminScope& scope, bool enabled)
{
    // Copied out of the scope because the update below uses it after this call has returned.
    const auto tenant = scope.context.tenant.tenant;
    auto reply = callBackendFunction(
        scope, "setCoderenApiEnabled",
        {{"tenantId", AnyValue(tenant)}, {"enabled", AnyValue(enabled)}, {"env", AnyValue("production")}});
    if (!reply) return std::unexpected(reply.error());
    return [reply = std::move(*reply), tenant, enabled](AdminCoderenView& screen) {
        // When the reply has no usable "integratie" map, a small record of tenant and switch
        // position stands in, so recordEnabled still answers with the position just set.
        const auto found = reply.find("integratie");
        screen.integration_ = found != reply.end() && found->second.mapValue()
                                  ? *found->second.mapValue()
                                  : CodingRecord{{"tenantId", AnyValue(tenant)}, {"enabled", AnyValue(enabled)}};
        screen.notice_ = screen.l10n_.text("ADMIN.CODEREN.SAVED");
    };
}

// Reloads afterwards, because the users are read only while the service is on.
void AdminCoderenView::applyServiceSwitch(bool enabled)
{
    runBusy([scope = model_.scope(), enabled] { return setServiceEnabled(*scope, enabled); }, true);
}

// Sends a copy of the ticked ids as they were when saving began. No reload follows: the reply
// brings the record that changed.
void AdminCoderenView::saveSchoolAccess()
{
    runBusy([scope = model_.scope(), chosen = allowedSchools_] { return saveAllowedSchools(*scope, chosen); }, false);
}

void AdminCoderenView::saveModelAccess()
{
    runBusy([scope = model_.scope(), chosen = allowedModels_] { return saveAllowedModels(*scope, chosen); }, false);
}

namespace {

// The whole of `allowed` goes under `key`: ids without a row on screen are sent again.
CodingRecord accessPayload(const AdminScope& scope, const char* key, const std::set<std::string>& allowed)
{
    // An empty set goes out as an empty array, with the name still present. The ids come in the
    // set's sorted order.
    AnyValue::Array ids;
    for (const auto& id : allowed)
        ids.emplace_back(id);
    return {{"tenantId", AnyValue(scope.context.tenant.tenant)},
            {key, AnyValue(std::move(ids))},
            {"env", AnyValue("production")}};
}

} // namespace

AdminResult<AdminCoderenView::ScreenUpdate> AdminCoderenView::saveAllowedSchools(const AdminScope& scope,
                                                                                 const std::set<std::string>& allowed)
{
    auto reply =
        callBackendFunction(scope, "setCoderenAllowedSchools", accessPayload(scope, "allowedSchoolIds", allowed));
    if (!reply) return std::unexpected(reply.error());
    return [reply = std::move(*reply)](AdminCoderenView& screen) { screen.applyIntegrationReply(reply); };
}

AdminResult<AdminCoderenView::ScreenUpdate> AdminCoderenView::saveAllowedModels(const AdminScope& scope,
                                                                                const std::set<std::string>& allowed)
{
    auto reply =
        callBackendFunction(scope, "setCoderenAllowedModels", accessPayload(scope, "allowedModelIds", allowed));
    if (!reply) return std::unexpected(reply.error());
    return [reply = std::move(*reply)](AdminCoderenView& screen) { screen.applyIntegrationReply(reply); };
}

// Shared by both access saves. It leaves `allowedSchools_` and `allowedModels_` as they are, so
// the ticks on screen stay what the user chose.
void AdminCoderenView::applyIntegrationReply(const CodingRecord& reply)
{
    // A reply without a record keeps the one on screen.
    if (const auto found = reply.find("integratie"); found != reply.end() && found->second.mapValue())
        integration_ = *found->second.mapValue();
    notice_ = l10n_.text("ADMIN.CODEREN.SAVED");
}

// Keeps its own count and generation instead of using runBusy, because an older load must finish
// without writing anything. The previous failure and notice are cleared at the start, so what
// shows afterwards belongs to this load.
void AdminCoderenView::loadReport()
{
    // A newer period overtakes the load under way: only the newest report is shown.
    const auto generation = ++reportGeneration_;
    // Raised once for each load and lowered once in its reply, so the screen stays disabled until
    // the last of several loads has returned.
    ++busy_;
    failure_.reset();
    notice_.reset();
    sync();
    // Both ends come from a single reading of the clock.
    const auto [from, to] = codingReportPeriod(reportDays_, std::chrono::system_clock::now());
    // Everything the background work needs is copied here on the main thread. The guarded pointer
    // covers a screen that is closed before the reply arrives.
    inBackground([guard = QPointer<AdminCoderenView>(this), generation, scope = model_.scope(),
                  school = model_.schoolID(), from, to] {
        auto report = fetchReport(*scope, school, from, to);
        onMainThread(guard, [generation, report = std::move(report)](AdminCoderenView& screen) {
            screen.busy_ = std::max(0, screen.busy_ - 1);
            // If load 4 returns after load 5 has begun, it has lowered the count but must not
            // touch the report, the failure or the signal; load 5 does that.
            if (generation != screen.reportGeneration_) {
                screen.sync();
                return;
            }
            // On failure the earlier report stays in `report_`, and the message appears beside it.
            if (!report)
                screen.failure_ = userMessage(report.error());
            else
                (*report)(screen);
            screen.fillReport();
            screen.sync();
            Q_EMIT screen.reportLoaded();
        });
    });
}

AdminResult<AdminCoderenView::ScreenUpdate> AdminCoderenView::fetchReport(const AdminScope& scope,
                                                                          const std::string& schoolID,
                                                                          std::chrono::system_clock::time_point from,
                                                                          std::chrono::system_clock::time_point to)
{
    auto reply = callBackendFunction(scope, "getCoderenRapportage",
                                     {{"tenantId", AnyValue(scope.context.tenant.tenant)},
                                      {"from", AnyValue(codingReportDate(from))},
                                      {"to", AnyValue(codingReportDate(to))},
                                      {"schoolId", AnyValue(schoolID.empty() ? std::string("all") : schoolID)},
                                      {"groepId", AnyValue("all")}});
    if (!reply) return std::unexpected(reply.error());
    return [reply = std::move(*reply)](AdminCoderenView& screen) { screen.report_ = reply; };
}

// The result follows the order of `users_`, not that of the selection, and selected ids no longer
// among the users are left out.
std::vector<AdminCoderenUser> AdminCoderenView::selectedUsers() const
{
    std::vector<AdminCoderenUser> chosen;
    for (const auto& user : *users_)
        if (selection_.contains(user.id)) chosen.push_back(user);
    return chosen;
}

// Replaces the whole selection. The remembered press is dropped as well, otherwise rowsConcerned
// could still treat a row chosen here as one clicked outside the selection.
void AdminCoderenView::selectUsers(const std::vector<std::string>& ids)
{
    selection_ = std::set<std::string>(ids.begin(), ids.end());
    pressedOutsideSelection_.reset();
    showSelection();
    sync();
}

// The table marks the selected rows it shows; the others stay selected out of sight.
void AdminCoderenView::showSelection()
{
    // Clearing and reselecting would otherwise raise selection signals for the visible rows alone,
    // as if the user had changed the selection.
    const QSignalBlocker blocker(table_->selectionModel());
    table_->clearSelection();
    if (!selection_.empty())
        selectRowsWhere(*table_->selectionModel(), [this](int row) { return selection_.contains(usersModel_->row(row).id); });
    // With its signals blocked the selection model can't tell the view to redraw, so the repaint
    // is asked for here.
    table_->viewport()->update();
}

} // namespace Korvane::Admin
