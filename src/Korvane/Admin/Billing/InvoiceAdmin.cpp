// How the platform's subscriptions and the month's AI costs are loaded and written into draft invoices.

#include "Korvane/Admin/Billing/InvoiceAdmin.h"

#include "Korvane/Admin/Billing/BillingCalls.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Tenants/Billing/AgreementRecords.h"
#include "Korvane/Admin/Tenants/Model/TenantRecords.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/GroupRecords.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <map>

namespace Korvane::Admin {

using DesktopCore::AnyValue;
using CloudBackend::FilterOperator;
using CloudBackend::Source;

namespace {

// Joins published subscriptions with their customers into rows, fetches a month's costs and
// invoices for them, and turns the matching parts into payloads for draft invoices. The free
// functions block and run on worker threads; InvoiceAdmin holds the rows, selection and costs on
// the main thread and takes results back there. Tokens, the month and the row ids decide whether a
// late reply still fits what is shown. Before writing, an update reads its data again and compares
// it with what was on screen, so costs must be loaded before a selection can be processed.
const AnyValue* member(const InvoiceMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// A missing value and one that is not a string both give none, so callers that compare two results
// treat them alike.
std::optional<std::string> textAt(const InvoiceMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? std::optional<std::string>(*value->stringValue()) : std::nullopt;
}

// Repeats on a fetched document the three conditions that published() puts into its query. A
// document read by its path has passed no such filter. A missing field compares unequal and
// therefore counts as unpublished.
bool isPublished(const InvoiceMap& data, std::string_view schema)
{
    const auto* meta = member(data, "_fl_meta_");
    const auto* map = meta ? meta->mapValue() : nullptr;
    if (!map) return false;
    return textAt(*map, "env") == "production" && textAt(*map, "schema") == std::string(schema)
           && textAt(*map, "status") == "publish";
}

// The collection's name is also the schema its documents must carry, so one argument serves both.
CloudBackend::Query published(CloudBackend::Firestore& global, const std::string& collection)
{
    return global.collection(collection)
        .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
        .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(collection))
        .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"));
}

// The access error is passed on as it is, while a missing role or a closed console becomes the
// general unavailable failure.
AdminResult<void> requireSuper(const AdminScope& scope)
{
    if (auto access = scope.requireAccess(); !access) return access;
    if (!scope.canOpen || !scope.hasRole("super")) return std::unexpected(unavailableFailure());
    return {};
}

// The row of a subscription document, none when its tenant is no plain identifier.
std::optional<NativeInsightRecord> subscriptionRow(const std::string& id, InvoiceMap data,
                                               const std::map<std::string, InvoiceMap>& customers)
{
    const auto* meta = member(data, "_fl_meta_");
    const auto tenant = meta && meta->mapValue() ? textAt(*meta->mapValue(), "locale") : std::nullopt;
    if (!tenant || !isValidRecordID(*tenant)) return std::nullopt;
    // The fields added here exist only in the loaded row and are not written back. Later steps
    // read the tenant and customer from them instead of taking the metadata apart again.
    data["_nativeTenant"] = AnyValue(*tenant);
    // The tenant id is the name to fall back on; it is replaced below when a published customer
    // with a company name is found. Tenant "north" with customer "North School" is listed as
    // "North School", without one as "north".
    data["scopeName"] = AnyValue(*tenant);
    if (const auto customer = tenantCustomerIDs(data)) {
        const auto found = customers.find(*customer);
        // An unpublished or unknown customer does not drop the row. It only lacks the customer
        // fields, so it gets no Moneybird id and cannot be updated through
        // updateSubscriptionInvoice().
        if (found != customers.end()) {
            data["_nativeCustomer"] = AnyValue(found->second);
            data["_nativeCustomerID"] = AnyValue(found->first);
            if (const auto name = textAt(found->second, "companyName")) data["scopeName"] = AnyValue(*name);
        }
    }
    return NativeInsightRecord{id, std::move(data)};
}

// Reads the published customers in one query and keys them by document id, so joining them to the
// subscriptions takes no request per row.
AdminResult<std::map<std::string, InvoiceMap>> publishedCustomers(CloudBackend::Firestore& global)
{
    auto found = published(global, "klanten").get(Source::server);
    if (!found) return std::unexpected(errorInfo(found.error()));
    std::map<std::string, InvoiceMap> customers;
    for (const auto& document : found->documents) customers.emplace(std::string(document.id()), document.data());
    return customers;
}

void sortByName(std::vector<NativeInsightRecord>& rows)
{
    // The order follows the user's locale and the name that is displayed, so it can differ from a
    // plain byte order. Rows with equal names keep the order of the query.
    std::stable_sort(rows.begin(), rows.end(), [](const NativeInsightRecord& a, const NativeInsightRecord& b) {
        return QString::localeAwareCompare(qt(subscriptionRowName(a)), qt(subscriptionRowName(b))) < 0;
    });
}

// Empty when the row has no customer or the customer has no such id; updateSubscriptionInvoice()
// refuses a row on that.
std::string moneybirdID(const NativeInsightRecord& row)
{
    const auto* customer = member(row.data, "_nativeCustomer");
    if (!customer || !customer->mapValue()) return {};
    return textAt(*customer->mapValue(), "moneybirdId").value_or("");
}

std::string count(std::size_t number) { return std::to_string(number); }

} // namespace

std::string subscriptionRowName(const NativeInsightRecord& row)
{
    return insightScopeName(row.id, row.data);
}

// Returns pointers into the given rows, valid until that vector changes. A search that is empty
// after trimming spaces and tabs returns all rows in their order.
std::vector<const NativeInsightRecord*> filteredRows(const std::vector<NativeInsightRecord>& rows, std::string_view search)
{
    auto needle = qt(search);
    while (!needle.isEmpty() && (needle.front() == u' ' || needle.front() == u'\t')) needle.remove(0, 1);
    while (!needle.isEmpty() && (needle.back() == u' ' || needle.back() == u'\t')) needle.chop(1);
    // Cases are folded in the user's locale first, so a Turkish dotless "ı" finds "I".
    const QLocale locale;
    needle = locale.toLower(needle);
    // The field is lowered by the same locale rules as the needle; the case-insensitive comparison
    // then evens out what those rules leave different.
    const auto holds = [&](const std::string& field) { return locale.toLower(qt(field)).contains(needle, Qt::CaseInsensitive); };
    std::vector<const NativeInsightRecord*> shown;
    for (const auto& row : rows) {
        // A row stays when either its displayed name or its tenant id holds the search, so a
        // school can be found by its id even when the company name is shown.
        if (!needle.isEmpty() && !holds(subscriptionRowName(row)) && !holds(textAt(row.data, "_nativeTenant").value_or("")))
            continue;
        shown.push_back(&row);
    }
    return shown;
}

InvoiceCostData::InvoiceCostData(InvoiceMap data) : data_(std::move(data))
{
    if (const auto* list = member(data_, "invoices"); list && list->arrayValue()) {
        const auto& array = *list->arrayValue();
        // All or nothing: a single entry that is no map leaves the invoice list empty instead of
        // partly filled.
        if (std::all_of(array.begin(), array.end(), [](const AnyValue& invoice) { return invoice.mapValue() != nullptr; }))
            for (const auto& invoice : array) invoices_.push_back(*invoice.mapValue());
    }
    // The index receives the address of the invoice list, so it is built last, when the list is
    // complete.
    index_ = InvoiceIndex(&invoices_);
}

std::optional<double> InvoiceCostData::rate() const
{
    const auto* rate = member(data_, "usdToEurRate");
    return rate ? rate->numberValue() : std::nullopt;
}

const InvoiceMap* InvoiceCostData::invoiceFor(const NativeInsightRecord& row) const { return index_.invoiceFor(moneybirdID(row)); }

const InvoiceMap* InvoiceCostData::costsFor(const NativeInsightRecord& row) const
{
    const auto* costs = member(data_, "costs");
    if (!costs || !costs->mapValue()) return nullptr;
    const auto* entry = member(*costs->mapValue(), textAt(row.data, "_nativeTenant").value_or(""));
    return entry ? entry->mapValue() : nullptr;
}

// A payload needs the invoice, the tenant's costs and the exchange rate together; if one is
// missing there is none, and invoiceCandidates() leaves the row out. updateSubscriptionInvoice()
// builds it again from fresh data to compare the two.
std::optional<InvoiceMap> InvoiceCostData::invoicePayload(const NativeInsightRecord& row) const
{
    const auto* invoice = invoiceFor(row);
    const auto* costs = costsFor(row);
    const auto usdToEur = rate();
    if (!invoice || !costs || !usdToEur) return std::nullopt;
    return decodeInvoice(*invoice, *costs, *usdToEur);
}

// The role is checked before the first query, so a caller without it causes no reads.
AdminResult<std::vector<NativeInsightRecord>> loadSubscriptionRows(const AdminScope& scope, bool activeOnly)
{
    if (auto allowed = requireSuper(scope); !allowed) return std::unexpected(allowed.error());
    const auto global = scope.global();
    if (!global) return std::unexpected(unavailableFailure());
    auto query = published(*global, "abonnementen");
    // Inactive subscriptions are left out by the server, not here, which is why changing this
    // filter needs a reload.
    if (activeOnly) query = query.where("isActief", FilterOperator::equal, AnyValue(true));
    auto found = query.get(Source::server);
    if (!found) return std::unexpected(errorInfo(found.error()));
    auto customers = publishedCustomers(*global);
    if (!customers) return std::unexpected(customers.error());
    std::vector<NativeInsightRecord> rows;
    // A subscription whose tenant is missing or no valid id is skipped without an error; the
    // others still load.
    for (const auto& document : found->documents)
        if (auto row = subscriptionRow(std::string(document.id()), document.data(), *customers)) rows.push_back(std::move(*row));
    sortByName(rows);
    // The reads above may take a while, so access is checked again and the rows are dropped if it
    // has ended.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return rows;
}

AdminResult<NativeInsightRecord> reloadSubscriptionRow(const AdminScope& scope, const std::string& id)
{
    if (auto allowed = requireSuper(scope); !allowed) return std::unexpected(allowed.error());
    const auto global = scope.global();
    // The id becomes part of a document path below, so it is validated first; a slash in it, for
    // example, could otherwise address a different document.
    if (!isValidRecordID(id) || !global) return std::unexpected(unavailableFailure());
    auto document = global->document("abonnementen/" + id).get(Source::server);
    if (!document) return std::unexpected(errorInfo(document.error()));
    // Reading by path also finds unpublished documents, so the publication state is tested here.
    if (!document->exists() || !isPublished(document->data(), "abonnementen")) return std::unexpected(unavailableFailure());
    auto customers = publishedCustomers(*global);
    if (!customers) return std::unexpected(customers.error());
    // Goes through the same join as the list, so the fresh row can be compared with a shown one
    // field by field.
    auto row = subscriptionRow(id, document->data(), *customers);
    if (!row) return std::unexpected(unavailableFailure());
    return *row;
}

AdminResult<InvoiceMap> loadInvoiceCosts(const AdminScope& scope, const std::vector<NativeInsightRecord>& rows, bool previousMonth)
{
    // The set removes duplicates: three rows of which two belong to tenant "a" and one to "b" ask
    // for just "a" and "b".
    std::set<std::string> tenants;
    for (const auto& row : rows)
        if (auto tenant = textAt(row.data, "_nativeTenant")) tenants.insert(*tenant);
    // An empty list is refused instead of sent, and a single invalid id refuses the whole request.
    if (tenants.empty() || !std::all_of(tenants.begin(), tenants.end(), [](const std::string& id) { return isValidRecordID(id); }))
        return std::unexpected(unavailableFailure());
    AnyValue::Array ids;
    for (const auto& tenant : tenants) ids.emplace_back(tenant);
    auto costs = callBillingFunction(scope, "getAllTenantsCosts",
                             {{"tenantIds", AnyValue(std::move(ids))}, {"environment", AnyValue("production")},
                              {"isPreviousMonth", AnyValue(previousMonth)}});
    if (!costs) return std::unexpected(costs.error());
    // Sent only after the costs have arrived; both calls get the same month, since costs and
    // invoices are combined later.
    auto invoices = callBillingFunction(scope, "getInvoices",
                                {{"isPreviousMonth", AnyValue(previousMonth)},
                                 {"environmentTitle", AnyValue(std::string(scope.services.edition.productName()))}});
    if (!invoices) return std::unexpected(invoices.error());
    const auto* costMap = member(*costs, "costs");
    const auto* list = member(*invoices, "data");
    // The shape is checked here so that a malformed reply becomes a failure, where InvoiceCostData
    // would quietly show no invoices. An empty list is valid.
    if (!costMap || !costMap->mapValue() || !list || !list->arrayValue()
        || !std::all_of(list->arrayValue()->begin(), list->arrayValue()->end(), [](const AnyValue& v) { return v.mapValue() != nullptr; }))
        return std::unexpected(unavailableFailure());
    auto result = *costs;
    // The invoices arrive under "data" and are stored under "invoices", the key InvoiceCostData
    // reads, so costs, rate and invoices travel in one map.
    result["invoices"] = *list;
    return result;
}

AdminResult<void> updateSubscriptionInvoice(const AdminScope& scope, const NativeInsightRecord& row, bool previousMonth,
                                            const InvoiceMap& payload)
{
    // Reads the subscription from the server again, because the row passed in may be as old as the
    // list on screen.
    auto fresh = reloadSubscriptionRow(scope, row.id);
    if (!fresh) return std::unexpected(fresh.error());
    // Refuses when the subscription has moved to another tenant since it was shown, or when its
    // customer now has no Moneybird id.
    if (textAt(fresh->data, "_nativeTenant") != textAt(row.data, "_nativeTenant") || moneybirdID(*fresh).empty())
        return std::unexpected(unavailableFailure());
    // Asks only for this one tenant, so each updated invoice costs its own pair of calls.
    auto data = loadInvoiceCosts(scope, {*fresh}, previousMonth);
    if (!data) return std::unexpected(data.error());
    // What is sent is what was shown: an invoice, cost or customer changed since gives another payload.
    if (InvoiceCostData(std::move(*data)).invoicePayload(*fresh) != payload) return std::unexpected(unavailableFailure());
    auto reply = callBillingFunction(scope, "updateInvoice", payload);
    if (!reply) return std::unexpected(reply.error());
    return {};
}

AdminResult<void> setSubscriptionActive(const AdminScope& scope, const NativeInsightRecord& row, bool active)
{
    if (auto allowed = requireSuper(scope); !allowed) return std::unexpected(allowed.error());
    const auto global = scope.global();
    if (!isValidRecordID(row.id) || !global) return std::unexpected(unavailableFailure());
    const auto tenant = textAt(row.data, "_nativeTenant");
    const auto* shown = member(row.data, "isActief");
    // The value on screen is what the stored one must still equal; none stands for a flag that is
    // absent or not a boolean.
    const std::optional<bool> shownActive = shown ? shown->boolValue() : std::nullopt;
    const auto document = global->document("abonnementen/" + row.id);
    // Tells a refusal decided inside the transaction from an error of the backend, as both leave
    // it as a failure.
    bool refused = false;
    auto written = global->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        // The transaction may run this function again after a conflict, so the outcome of an
        // earlier attempt must not linger.
        refused = false;
        auto stored = transaction.get(document);
        if (!stored) return std::unexpected(stored.error());
        const auto data = stored->exists() ? stored->data() : InvoiceMap{};
        const auto* meta = member(data, "_fl_meta_");
        const auto locale = meta && meta->mapValue() ? textAt(*meta->mapValue(), "locale") : std::nullopt;
        const auto* flag = member(data, "isActief");
        const std::optional<bool> storedActive = flag ? flag->boolValue() : std::nullopt;
        // Writes only if the document is still published, belongs to the same tenant and has the
        // flag that was shown. With true on screen and false stored, someone else was faster and
        // nothing is written. A flag absent on both sides counts as equal; the last test refuses a
        // stored flag of another type, which would otherwise look absent too.
        if (!stored->exists() || !isPublished(data, "abonnementen") || locale != tenant || storedActive != shownActive
            || (flag && !flag->boolValue())) {
            refused = true;
            // The empty error only aborts the transaction; it is not reported, because the refusal
            // is tested first below.
            return std::unexpected(CloudBackend::BackendError{});
        }
        // The dotted names change single fields inside the metadata and leave its other entries as
        // they are.
        transaction.update(document, {{"isActief", AnyValue(active)},
                                      {"_fl_meta_.lastModifiedBy", AnyValue(scope.uid)},
                                      {"_fl_meta_.lastModifiedDate", CloudBackend::FieldValue::serverTimestamp()}});
        return {};
    });
    if (refused) return std::unexpected(unavailableFailure());
    if (!written) return std::unexpected(errorInfo(written.error()));
    // The write is already stored at this point; a failure here means that access ended meanwhile,
    // not that the change was undone.
    return scope.requireAccess();
}

QString subscriptionTitle(const QString& id, const QJsonObject& data)
{
    return billingEntryTitle(data, id);
}

AdminResult<std::vector<NativeBillingEntry>> NativeAdminModel::loadBillingSubscriptions(const AdminScope& scope, const std::string& id,
                                                                                        const InsightMap& data)
{
    // Uses the customer of the freshly read subscription and goes on only if it is the one the
    // caller was shown; a row without a customer is refused.
    auto fresh = reloadSubscriptionRow(scope, id);
    if (!fresh) return std::unexpected(fresh.error());
    const auto customer = textAt(fresh->data, "_nativeCustomerID");
    if (!customer || customer != textAt(data, "_nativeCustomerID")) return std::unexpected(unavailableFailure());
    auto reply = callBillingFunction(scope, "getSubscriptions", {{"klantId", AnyValue(*customer)}});
    if (!reply) return std::unexpected(reply.error());
    const auto object = billingJSON(AnyValue(*reply)).toObject();
    const auto replied = object.value(QStringLiteral("data"));
    // The reply must say success with a real true and hold an array of subscriptions; any other
    // shape is refused instead of shown as an empty list.
    if (object.value(QStringLiteral("success")) != QJsonValue(true) || !replied.isObject()
        || !replied.toObject().value(QStringLiteral("subscriptions")).isArray())
        return std::unexpected(unavailableFailure());
    return billingEntries(replied.toObject().value(QStringLiteral("subscriptions")));
}

// ---- state ----

InvoiceAdmin::InvoiceAdmin(NativeAdminModel& model, QObject* parent) : QObject(parent), model_(model) {}

// An unchanged value returns early, so setting the control to the same state does not clear the
// selection or start a request.
void InvoiceAdmin::setActiveOnly(bool activeOnly)
{
    if (activeOnly == activeOnly_) return;
    activeOnly_ = activeOnly;
    reloadSubscriptions();
}

// The rows do not depend on the month, so only costs and selection are dropped; new costs have to
// be asked for separately. A fetch still running for the other month is rejected by its month when
// it returns.
void InvoiceAdmin::setPreviousMonth(bool previousMonth)
{
    if (previousMonth == previousMonth_) return;
    previousMonth_ = previousMonth;
    data_.reset();
    selected_.clear();
    Q_EMIT changed();
}

void InvoiceAdmin::toggleSelected(const std::string& id)
{
    // erase() returns 0 for an id that was not selected, and only then is it inserted.
    if (!selected_.erase(id)) selected_.insert(id);
    Q_EMIT changed();
}

void InvoiceAdmin::selectOnly(const std::string& id)
{
    selected_ = {id};
    Q_EMIT changed();
}

void InvoiceAdmin::reloadSubscriptions()
{
    // Each reload takes a new number. If reloads 4 and 5 overlap, the reply of 4 is ignored even
    // when it arrives after that of 5. Raising the cost number as well discards a cost fetch that
    // is still running for the old rows.
    const auto token = ++loadToken_;
    ++costToken_;
    loading_ = true;
    data_.reset();
    selected_.clear();
    Q_EMIT changed();
    // The worker gets copies of what it needs and leaves the members alone; they are changed only
    // back on the main thread, after the guarded pointer shows this object still exists.
    inBackground([scope = model_.scope(), activeOnly = activeOnly_, token, guard = QPointer<NativeAdminModel>(&model_),
                  self = QPointer<InvoiceAdmin>(this)] {
        auto result = loadSubscriptionRows(*scope, activeOnly);
        onMainThread(guard, [self, token, result = std::move(result)](NativeAdminModel&) {
            // A newer reload wins and an older reply changes nothing: the rows shown always follow the
            // filter shown, whichever reply arrives last.
            if (!self || self->loadToken_ != token) return;
            // Costs fetched meanwhile belong to the rows before these.
            ++self->costToken_;
            self->data_.reset();
            if (result) {
                self->rows_ = *result;
                self->error_.reset();
            } else {
                // After a failure no rows are kept, so the error does not stand beside a list
                // loaded with another filter.
                self->rows_.clear();
                self->error_ = userMessage(result.error());
            }
            self->loading_ = false;
            Q_EMIT self->changed();
        });
    });
}

// Only one fetch runs at a time. A call during another fetch starts nothing but still runs its
// callback, so a caller waiting for it, such as the end of runItems(), is not left hanging.
void InvoiceAdmin::fetchCosts(std::function<void()> done)
{
    if (fetching_) {
        if (done) done();
        return;
    }
    const bool month = previousMonth_;
    std::vector<std::string> ids;
    // Notes which rows the costs are asked for, to be compared with the list when the reply
    // arrives.
    for (const auto& row : rows_) ids.push_back(row.id);
    fetching_ = true;
    data_.reset();
    const auto token = ++costToken_;
    Q_EMIT changed();
    inBackground([scope = model_.scope(), rows = rows_, month, ids = std::move(ids), done = std::move(done), token,
                  guard = QPointer<NativeAdminModel>(&model_), self = QPointer<InvoiceAdmin>(this)] {
        auto result = loadInvoiceCosts(*scope, rows, month);
        onMainThread(guard, [self, month, ids, done, token, result = std::move(result)](NativeAdminModel&) {
            if (!self) return;
            if (result) {
                std::vector<std::string> now;
                for (const auto& row : self->rows_) now.push_back(row.id);
                // The costs are kept only if month, rows and number all still match. Switching the
                // month away and back during the fetch leaves the reply usable; a reload does not,
                // as it raises the number.
                if (self->previousMonth_ == month && now == ids && self->costToken_ == token) {
                    self->data_.emplace(*result);
                    self->error_.reset();
                }
            } else {
                self->error_ = userMessage(result.error());
            }
            // Cleared before the callback runs, so the callback may start a new fetch.
            self->fetching_ = false;
            Q_EMIT self->changed();
            if (done) done();
        });
    });
}

// Without loaded costs there are no candidates. A selected row lacking an invoice, costs or a rate
// is left out, so the result can be shorter than the selection. The pointers last until the rows
// change.
std::vector<const NativeInsightRecord*> InvoiceAdmin::invoiceCandidates() const
{
    std::vector<const NativeInsightRecord*> candidates;
    if (!data_) return candidates;
    for (const auto& row : rows_)
        if (selected_.contains(row.id) && data_->invoicePayload(row)) candidates.push_back(&row);
    return candidates;
}

void InvoiceAdmin::updateSelectedInvoices()
{
    if (processing_) return;
    std::vector<WorkItem> items;
    // Rows and payloads are copied before the run starts, so a reload during it cannot change what
    // is sent or compared.
    for (const auto* row : invoiceCandidates())
        if (auto payload = data_->invoicePayload(*row)) items.push_back({*row, std::move(*payload)});
    processing_ = true;
    Q_EMIT changed();
    // The month is fixed for the whole run; changing it on screen meanwhile does not mix two
    // months.
    runItems(std::move(items), 0, 0, previousMonth_);
}

// Handles one item and calls itself with the next index once that one has finished, so the items
// run strictly one after another. The count of successes travels along as an argument, and the
// call with the index past the last item closes the run.
void InvoiceAdmin::runItems(std::vector<WorkItem> items, std::size_t next, int succeeded, bool previousMonth)
{
    if (next == items.size()) {
        selected_.clear();
        // With 5 items and 3 successes, 2 have failed: the partial message is used, with 3 as
        // count and success and 2 as error.
        const auto failed = items.size() - static_cast<std::size_t>(succeeded);
        notice_ = adminLocalized(failed == 0 ? "SHARED.BILLING.MESSAGES.BULK_UPDATE_SUCCESS" : "SHARED.BILLING.MESSAGES.BULK_UPDATE_PARTIAL",
                            {{"count", count(static_cast<std::size_t>(succeeded))},
                             {"success", count(static_cast<std::size_t>(succeeded))},
                             {"error", count(failed)}});
        Q_EMIT changed();
        // Loads the costs again, as the invoices have just changed. The run counts as processing
        // until that fetch reports back, so updateSelectedInvoices() ignores further requests
        // until then.
        fetchCosts([self = QPointer<InvoiceAdmin>(this)] {
            if (!self) return;
            self->processing_ = false;
            Q_EMIT self->changed();
        });
        return;
    }
    // Holds its own copy of the items and a guarded pointer, so a step that finishes after this
    // object is gone does nothing.
    const auto proceed = [self = QPointer<InvoiceAdmin>(this), items, next, succeeded, previousMonth](bool success) {
        if (self) self->runItems(items, next + 1, succeeded + (success ? 1 : 0), previousMonth);
    };
    // Refused before the model: its banner keeps the outcome of the last item that reached it.
    if (!model_.canOpen() || !model_.hasRole("super")) {
        // A refused item counts as failed and the run goes on. Queuing the step lets this call
        // return first, so a long list does not nest one call inside another.
        QMetaObject::invokeMethod(this, [proceed] { proceed(false); }, Qt::QueuedConnection);
        return;
    }
    const auto item = items[next];
    const bool started = model_.performWithScope(
        [scope = model_.scope(), item, previousMonth]() -> AdminResult<NativeAdminModel::Apply> {
            auto updated = updateSubscriptionInvoice(*scope, item.row, previousMonth, item.payload);
            if (!updated) return std::unexpected(updated.error());
            // Runs against the model after a successful update and sets only its notice; the total
            // for the run is kept apart in notice_.
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("SHARED.BILLING.MESSAGES.INVOICE_UPDATED_SUCCESS")); };
        },
        [proceed](bool success) { QMetaObject::invokeMethod(QCoreApplication::instance(), [proceed, success] { proceed(success); }, Qt::QueuedConnection); });
    (void)started;
}

void InvoiceAdmin::toggleSubscriptionStatus(const NativeInsightRecord& row)
{
    if (!model_.canOpen() || !model_.hasRole("super") || !isValidRecordID(row.id)) return;
    const auto* flag = member(row.data, "isActief");
    // Inverts a stored boolean: true becomes false and false becomes true. A subscription without
    // the flag is switched on.
    const bool active = flag && flag->boolValue() ? !*flag->boolValue() : true;
    model_.performWithScope(
        [scope = model_.scope(), row, active]() -> AdminResult<NativeAdminModel::Apply> {
            auto written = setSubscriptionActive(*scope, row, active);
            if (!written) return std::unexpected(written.error());
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("SHARED.BILLING.MESSAGES.SUBSCRIPTION_STATUS_CHANGED")); };
        },
        [self = QPointer<InvoiceAdmin>(this)](bool written) {
            // Reloads only after a successful write. The row must then show the new flag, since
            // setSubscriptionActive() would refuse the next toggle made from the old one.
            if (self && written) self->reloadSubscriptions();
        });
}

} // namespace Korvane::Admin
