// Inspecting an account: its pages of records and opening or deleting its files.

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
#include <array>
#include <cmath>
#include <set>
#include "AccountRefusal.h"

namespace Korvane::Admin {

using CloudBackend::BackendError;

using CloudBackend::FieldValue;

using CloudBackend::FilterOperator;

using CloudBackend::Source;

using DesktopCore::AnyValue;

// Drives the inspection of one account, or of a single chat when one is given. Backend calls run
// through inBackground, and their replies come back through onMainThread, which alone applies them
// to the view. loading_ keeps page loads, deletions and file openings from overlapping, while
// generation_ marks the newest operation so that a late reply is dropped. prepareInspection comes
// first: it fetches the capabilities and then starts the first page load. Screens redraw on
// changed() and take their rows from inspectionOrder.
AccountInspection::AccountInspection(NativeAdminModel& model, AdminAccount account, std::optional<Record> chat,
                                     AdminAccounts::Translate translate, QObject* parent)
    : QObject(parent), model_(&model), account_(std::move(account)), chat_(std::move(chat)), translate_(std::move(translate))
{
    // An empty translator is replaced by one that returns the key itself, so translate_ can be
    // called without a check.
    if (!translate_) translate_ = [](std::string_view key) { return std::string(key); };
}

bool AccountInspection::inspectionPageAllowed(const Korvane::Record& capabilities, std::string_view page)
{
    // The page "chats" is governed by the capability stored as "history"; other pages use their
    // own name. Only a Boolean true allows a page, so a missing entry or a text value refuses it.
    const auto found = capabilities.find(page == "chats" ? std::string_view("history") : page);
    return found != capabilities.end() && found->second.boolValue() == true;
}

void AccountInspection::prepareInspection()
{
    if (!model_) return;
    const auto generation = ++generation_;
    // The scope is taken from the model before the work leaves this thread. The job itself never
    // touches the view; it only passes the guard on to onMainThread.
    inBackground([guard = QPointer<AccountInspection>(this), work = AccountWorkScope::of(*model_, translate_), row = account_, generation] {
        auto reply = AccountWork::inspectAccount(work, row, "describe", {});
        onMainThread(guard, [reply = std::move(reply), generation](AccountInspection& view) {
            if (generation != view.generation_) return;
            if (!reply) {
                view.error_ = userMessage(reply.error());
                Q_EMIT view.changed();
                return;
            }
            view.capabilities_ = *reply;
            // The signed-in user may have changed while the backend answered.
            if (auto access = view.model_ ? view.model_->requireAccess() : AdminResult<void>(std::unexpected(unavailableFailure())); !access) {
                view.error_ = userMessage(access.error());
                Q_EMIT view.changed();
                return;
            }
            // This goes out before the load, so a directly connected slot can still pick another
            // page with setPage. That call then starts the load, and the one below returns at once
            // because loading_ is set.
            Q_EMIT view.prepared();
            view.loadInspectionPage(false);
        });
    });
}

// A call during a load is dropped, not queued, and asking for the current page does not reload it.
void AccountInspection::setPage(std::string page)
{
    // Records of one page never show under another page's rows.
    if (page == page_ || loading_) return;
    page_ = std::move(page);
    loadInspectionPage(false);
}

void AccountInspection::loadInspectionPage(bool more)
{
    if (loading_ || !model_) return;
    // The school is kept before anyone hears the load started, so a switch from then on refuses its reply.
    auto work = AccountWorkScope::of(*model_, translate_);
    loading_ = true;
    error_.reset();
    Korvane::Record payload;
    // The cursor is sent only for a next page. A fresh load forgets it together with the old rows,
    // before changed() lets the screen redraw.
    if (more && cursor_) payload["cursor"] = AnyValue(*cursor_);
    if (!more) {
        records_.clear();
        cursor_.reset();
    }
    if (chat_) payload["chatId"] = AnyValue(chat_->id);
    // With a chat the action is "messages" and page_ plays no part; otherwise the page name is
    // itself the action.
    const auto action = chat_ ? std::string("messages") : page_;
    const auto generation = ++generation_;
    Q_EMIT changed();
    inBackground([guard = QPointer<AccountInspection>(this), work = std::move(work), row = account_, action,
                  payload = std::move(payload), generation, more]() mutable {
        auto reply = AccountWork::inspectAccount(work, row, action, std::move(payload));
        onMainThread(guard, [reply = std::move(reply), generation, more](AccountInspection& view) {
            if (generation != view.generation_) return;
            // The flag is cleared only after the generation check, because by then a newer
            // operation may own it.
            view.loading_ = false;
            std::vector<Record> items;
            // Null covers three cases: the call failed, "items" is missing, or "items" is not an
            // array. An empty array is a valid, empty page.
            const auto* list = reply ? [&]() -> const AnyValue::Array* {
                const auto found = reply->find("items");
                return found == reply->end() ? nullptr : found->second.arrayValue();
            }() : nullptr;
            bool wellFormed = list != nullptr;
            if (list)
                for (const auto& item : *list) {
                    const auto* map = item.mapValue();
                    const auto id = map ? map->find("id") : Korvane::Record::const_iterator{};
                    // One item that is not a map or has no text id refuses the whole page. The map
                    // is tested first, so the placeholder iterator from the line above is never
                    // compared.
                    if (!map || id == map->end() || !id->second.stringValue()) {
                        wellFormed = false;
                        break;
                    }
                    items.push_back({*id->second.stringValue(), *map});
                }
            if (!reply || !wellFormed) {
                // A fresh load stays empty; a next page keeps what came before.
                view.error_ = userMessage(reply ? unavailableFailure() : reply.error());
                Q_EMIT view.changed();
                return;
            }
            if (more) {
                // Pages can overlap when records shift between two requests. With a and b shown
                // and b and c arriving, only c is appended; a repeat within the reply is dropped
                // as well.
                std::set<std::string> seen;
                for (const auto& record : view.records_) seen.insert(record.id);
                for (auto& item : items)
                    if (seen.insert(item.id).second) view.records_.push_back(std::move(item));
            } else {
                view.records_ = std::move(items);
            }
            const auto cursor = reply->find("cursor");
            // A reply without a text cursor leaves none, which marks the end. A failed next page
            // returns before this point and keeps its cursor, so it can be asked for again.
            view.cursor_.reset();
            if (cursor != reply->end() && cursor->second.stringValue()) view.cursor_ = *cursor->second.stringValue();
            Q_EMIT view.changed();
        });
    });
}

void AccountInspection::setPendingDelete(std::optional<Record> record)
{
    pendingDelete_ = std::move(record);
    Q_EMIT changed();
}

void AccountInspection::confirmFileDeletion()
{
    if (!pendingDelete_) return;
    // The id is taken out first because setPendingDelete destroys the record; a reference into
    // pendingDelete_ would dangle by the time of the deletion.
    const auto id = std::move(pendingDelete_->id);
    setPendingDelete(std::nullopt);
    deleteInspectedFile(id);
}

void AccountInspection::deleteInspectedFile(const std::string& id)
{
    if (loading_ || !model_) return;
    // The school is kept before anyone hears the deletion started, so a switch from then on refuses it.
    auto work = AccountWorkScope::of(*model_, translate_);
    auto schoolStill = model_->schoolStillSelected();
    loading_ = true;
    error_.reset();
    const auto generation = ++generation_;
    Q_EMIT changed();
    inBackground([guard = QPointer<AccountInspection>(this), work = std::move(work), row = account_, id, generation,
                  schoolStill = std::move(schoolStill)] {
        auto outcome = AccountWork::deleteAccountFile(work, row, id, schoolStill);
        onMainThread(guard, [outcome = std::move(outcome), id, generation](AccountInspection& view) {
            if (generation != view.generation_) return;
            view.loading_ = false;
            // Success removes the row locally without reloading, so the other rows and the cursor
            // stay as they were. After a failure the row remains, with the error beside it.
            if (outcome)
                std::erase_if(view.records_, [&](const Record& record) { return record.id == id; });
            else
                view.error_ = userMessage(outcome.error());
            Q_EMIT view.changed();
        });
    });
}

void AccountInspection::openInspectedFile(const std::string& id, NativeFileService* files)
{
    // The file service shows one preview at a time here, so a request is dropped while it is still
    // loading another.
    if (loading_ || !model_ || !files || files->previewLoading()) return;
    loading_ = true;
    const auto generation = ++generation_;
    Q_EMIT changed();
    inBackground([guard = QPointer<AccountInspection>(this), work = AccountWorkScope::of(*model_, translate_), row = account_, id, generation,
                  files = QPointer<NativeFileService>(files)] {
        auto reply = AccountWork::inspectAccount(work, row, "file-url", {{"fileId", AnyValue(id)}});
        onMainThread(guard, [reply = std::move(reply), generation, files](AccountInspection& view) {
            if (generation != view.generation_) return;
            // Gives null for a failed reply, a missing key or a value that is not text. The
            // pointers aim into the reply and hold only within this handler.
            const auto field = [&](const char* key) -> const std::string* {
                const auto found = reply ? reply->find(key) : Korvane::Record::const_iterator{};
                return reply && found != reply->end() ? found->second.stringValue() : nullptr;
            };
            const auto* url = field("url");
            const auto* name = field("name");
            if (!reply) {
                view.error_ = userMessage(reply.error());
            } else if (!url || !name || !QUrl(QString::fromStdString(*url), QUrl::StrictMode).isValid() ||
                       QUrl(QString::fromStdString(*url)).scheme().isEmpty()) {
                // A relative address such as "/files/a" parses as valid but has no scheme, so it
                // needs the second test to be refused.
                view.error_ = userMessage(unavailableFailure());
            } else if (files) {
                // The file service fetches only from the storage host, over https, and reports its own failures.
                files->loadPreview(*url, *name);
                // While the preview is loading, loading_ stays set and awaitPreview takes over
                // clearing it. A preview that has already ended falls through and is finished
                // below.
                if (files->previewLoading()) {
                    view.awaitPreview(*files, generation);
                    return;
                }
            }
            view.loading_ = false;
            Q_EMIT view.changed();
        });
    });
}

void AccountInspection::awaitPreview(NativeFileService& files, std::uint64_t generation)
{
    // Shared, because the handler is built before the connections exist and both slots must be
    // able to cut both of them. That way the wait ends once, whichever signal comes first.
    auto connections = std::make_shared<std::array<QMetaObject::Connection, 2>>();
    const auto finish = [this, generation, connections] {
        for (const auto& connection : *connections) QObject::disconnect(connection);
        if (generation != generation_) return;
        loading_ = false;
        Q_EMIT changed();
    };
    (*connections)[0] = connect(&files, &NativeFileService::changed, this, [finish, files = QPointer<NativeFileService>(&files)] {
        if (!files || !files->previewLoading()) finish();
    });
    (*connections)[1] = connect(&files, &QObject::destroyed, this, finish);
}

// The pointers aim into records_ and are valid only until the next load, deletion or other change
// to it.
std::vector<const AccountInspection::Record*> AccountInspection::inspectionOrder() const
{
    std::vector<const Record*> shown;
    for (const auto& record : records_) shown.push_back(&record);
    const auto created = [](const Record* record) {
        const auto found = record->data.find("createdAt");
        const auto* text = found == record->data.end() ? nullptr : found->second.stringValue();
        return text ? *text : std::string();
    };
    // A chat reads oldest first, other pages newest first. Stamps are compared as text, and a
    // record without one counts as empty: first in a chat, last elsewhere. Equal stamps keep the
    // order in which they arrived.
    std::ranges::stable_sort(shown, [&](const Record* left, const Record* right) {
        return chat_ ? created(left) < created(right) : created(right) < created(left);
    });
    return shown;
}

} // namespace Korvane::Admin
