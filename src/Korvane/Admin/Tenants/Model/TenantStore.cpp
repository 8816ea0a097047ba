// The backend reads and writes of the tenant documents and their forms' records, each behind its access check.

#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"

#include "Korvane/Admin/People/GroupRows.h"
#include "Korvane/Admin/Tenants/Billing/TenantBilling.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Records/GroupRecords.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/Digest.h"

#include <QUuid>

#include <algorithm>

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// Marks a refusal inside a transaction body.
constexpr std::string_view refusedMarker = "tenant record refused";

// The body returns this marker instead of an error of its own, and transactionFailure below looks
// for the same marker. That is how a refusal decided inside a transaction is told apart from an
// error the database reported.
BackendError refusedInTransaction() { return transactionRefusal(refusedMarker); }

// Without a translator the key itself becomes the message, so an empty function is not called.
AdminError refusal(const TenantTranslate& translate, std::string_view key, std::int64_t code)
{
    return AdminFailure{translate ? translate(key) : std::string(key)}.error(code);
}

// A record changed elsewhere, gone, or another tenant's: unavailable, as any stale write is.
AdminError transactionFailure(const BackendError& error) { return Admin::transactionFailure(error, refusedMarker); }

// Null for a missing key and for a value that is not text alike. The pointer leads into the
// record, so it must not be kept longer than the record.
const std::string* textIn(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : found->second.stringValue();
}

// The tenant a record names, when it names one.
std::optional<std::string> tenantName(const Record& data)
{
    const auto* name = textIn(data, "tenant");
    // An empty name counts as no name, so callers refuse it at once instead of comparing or
    // querying with "".
    if (!name || name->empty()) return std::nullopt;
    return *name;
}

// A super administrator reaches every tenant, everyone else only the tenant of their own session.
// A "badmin" of "alpha" passes for "alpha" and is refused for "beta". Callers test this before
// they open a database.
bool reaches(const AdminScope& scope, std::string_view tenant)
{
    return isTenantSuper(scope) || tenant == scope.context.tenant.tenant;
}

// Returns null when the scope has no database provider, which callers turn into an unavailable
// failure. `own` asks for the tenant's own database rather than the platform's.
std::shared_ptr<CloudBackend::Firestore> tenantDatabase(const AdminScope& scope, std::string_view tenant, bool own)
{
    if (!scope.services.databases) return nullptr;
    // The tenant "default" has no database of its own here: with `own` set, "alpha" opens "alpha",
    // but "default" opens the platform's database, just as any tenant does when `own` is false.
    if (!own || tenant == "default") return scope.services.databases(std::nullopt);
    return scope.services.databases(tenant);
}

// The filters every tenant-bound read shares. The locale filter keeps other tenants' records out,
// which matters in the platform's database, where they lie in one collection. Status, order and
// limit are left to the caller, so a query without a status filter also matches withdrawn records.
CloudBackend::Query productionQuery(const std::shared_ptr<CloudBackend::Firestore>& database, std::string_view collection,
                                    std::string_view schema, std::string_view locale)
{
    return database->collection(collection)
        .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
        .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(schema))
        .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(locale));
}

// Decides whether a save may carry this key. `creating` means no record is stored yet, which also
// opens the immutable fields. saveTenantRecord asks this for each payload key, so a new list saved
// beside the form's fields has to be admitted here too.
bool formWrites(const TenantFormSchema& form, std::string_view key, bool creating)
{
    // The forms key each sign-in method by its own name ("email", "microsoft", "google") with the kind
    // "provider", and the editor saves them together as the record's "inlogMethodes"; read as a field
    // keyed "provider", no form could ever save its sign-in methods. So the kind is what stands for the
    // list, and an immutable method locks it once the record is stored.
    if (key == "inlogMethodes")
        return std::ranges::any_of(
            form.fields, [&](const TenantFormField& f) { return f.kind == "provider" && (creating || !f.immutable); });
    // These keys are lists and maps the editor keeps beside the form's fields, so they are tied to
    // a form by its id and need no field entry. Under another form the same key falls through to
    // the field lookup below.
    if ((key == "domeinen" && form.id == "tenants") || (key == "bewaartermijn" && form.id == "dataRetentie") ||
        ((key == "eLearningModuleConfigs" || key == "eLearningModules") && form.id == "abonnementen"))
        return true;
    // An undeclared key is refused. An immutable field passes while creating and is refused once
    // the record is stored. A "provider" field is refused under its own key, because its value
    // travels inside "inlogMethodes".
    const auto field = std::ranges::find(form.fields, key, &TenantFormField::key);
    return field != form.fields.end() && (creating || !field->immutable) && field->kind != "provider";
}

} // namespace

// Not the role alone: another tenant's sign-in claiming "super" would reach every organisation.
bool isTenantSuper(const AdminScope& scope) { return scope.isRootSuper(); }

// Opens the screens to a "badmin" as well, but does not say which tenants they may touch: that is
// narrowed by the locale filter in loadTenants and by `reaches` elsewhere.
bool canOpenTenants(const AdminScope& scope) { return isTenantSuper(scope) || scope.hasRole("badmin"); }

// Callers run this before their first request and again once an answer has arrived, because the
// signed-in account can change while a request is under way. The role is tested first, so an
// account without it is refused before requireAccess is asked.
AdminResult<void> verifyTenantSession(const AdminScope& scope)
{
    if (!canOpenTenants(scope)) return std::unexpected(accessRefused());
    return scope.requireAccess();
}

// Reads the published and the withdrawn tenants in two queries and merges them. An error in either
// query, or a failed access check after it, drops everything gathered so far, so the caller gets
// the full list or an error.
AdminResult<std::vector<NativeTenantRecord>> loadTenants(const AdminScope& scope)
{
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    const auto global = scope.global();
    if (!global) return std::unexpected(unavailableFailure());
    std::vector<NativeTenantRecord> tenants;
    // The published ones first, then the withdrawn: equal names keep that order through the sort.
    for (const auto* status : {"publish", "review"}) {
        auto query = global->collection("tenants")
                         .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                         .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("tenant"))
                         .where("_fl_meta_.status", FilterOperator::equal, AnyValue(status));
        // This filter is what confines a "badmin" to their own tenant's document; without it the
        // query would return every tenant.
        if (!isTenantSuper(scope)) query = query.where("_fl_meta_.locale", FilterOperator::equal, AnyValue(scope.context.tenant.tenant));
        auto documents = scope.fetchAllDocuments(query);
        if (!documents) return std::unexpected(documents.error());
        // Checked before the documents are added, so a list asked for by one account is not handed
        // to the next.
        if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
        for (const auto& document : *documents) tenants.push_back({std::string(document.id()), document.data()});
    }
    // One sort runs over both groups, so status does not divide the list: a withdrawn "Alfa" still
    // comes before a published "Beta".
    std::ranges::stable_sort(tenants, [](const NativeTenantRecord& a, const NativeTenantRecord& b) {
        return localizedStandardLess(a.title(), b.title());
    });
    return tenants;
}

// Counts the published records in the tenant's own database. One failed count fails the whole
// call, so a zero in the result means the database counted none.
AdminResult<NativeTenantCounts> loadTenantCounts(const AdminScope& scope, const Record& tenantData)
{
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    // Without a name the database would be "": refused before anything is opened.
    const auto tenant = tenantName(tenantData);
    if (!tenant || !reaches(scope, *tenant)) return std::unexpected(unavailableFailure());
    const auto database = tenantDatabase(scope, *tenant, true);
    if (!database) return std::unexpected(unavailableFailure());
    std::array<std::int64_t, 3> counts{};
    // The order here is the order of the fields in NativeTenantCounts: index 1 is "medewerkers"
    // and becomes `employees`. Changing one order without the other would swap figures with no
    // error. Each name serves as both collection and schema.
    const std::array<std::string_view, 3> collections = {"scholen", "medewerkers", "leerlingen"};
    for (std::size_t index = 0; index < collections.size(); ++index) {
        auto count = productionQuery(database, collections[index], collections[index], *tenant)
                         .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                         .count();
        if (!count) return std::unexpected(errorInfo(count.error()));
        // Another account may have signed in while the count was asked: its figures are not shown.
        if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
        counts[index] = *count;
    }
    return NativeTenantCounts{counts[0], counts[1], counts[2]};
}

// True means the status was written, false that nothing needed writing. `tenant` must be the
// record as the administrator saw it listed, because the transaction compares the stored document
// with it.
AdminResult<bool> setTenantActive(const AdminScope& scope, const NativeTenantRecord& tenant, bool active)
{
    // Turned away without trying: the status asked for is the listed one already.
    if (isPublishedRecord(tenant.data) == active) return false;
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    // The id is joined into a document path below, so it is checked first. Only a super
    // administrator may switch a tenant, even where a "badmin" can see it.
    if (!isTenantSuper(scope) || !isValidRecordID(tenant.id)) return std::unexpected(unavailableFailure());
    const auto global = scope.global();
    if (!global) return std::unexpected(unavailableFailure());
    const auto document = global->document("tenants/" + tenant.id);
    const auto written = global->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        // Access is tested again inside the body, since the account may have changed between the
        // call and the moment the transaction runs.
        if (!verifyTenantSession(scope)) return std::unexpected(refusedInTransaction());
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        // A switch based on a stale list fails instead of overwriting another administrator's change.
        if (!current->exists() || !tenantStatusChangeAllowed(current->data(), tenant.id, tenant.data))
            return std::unexpected(refusedInTransaction());
        // Dotted keys address single fields inside "_fl_meta_", so the name, locale and schema
        // stored there stay as they are. Passing a whole "_fl_meta_" map would replace them.
        transaction.update(document, {{"_fl_meta_.status", AnyValue(active ? "publish" : "review")},
                                      {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
        return {};
    });
    if (!written) return std::unexpected(transactionFailure(written.error()));
    // The write has already been committed here. An error from this check tells the caller that
    // the account changed, not that the status stayed the same.
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    return true;
}

// Has three outcomes: a record to edit, an empty optional when the tenant has no record for this
// form yet, and an error. The empty optional is a success, and passing it on as `original` makes
// saveTenantRecord create the record.
AdminResult<std::optional<NativeTenantRecord>> NativeTenantModel::loadFormRecord(const AdminScope& scope, const TenantFormSchema& form,
                                                                                 const NativeTenantRecord& tenant)
{
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    if (form.superOnly && !isTenantSuper(scope)) return std::unexpected(accessRefused());
    const auto name = tenantName(tenant.data);
    if (!name || !reaches(scope, *name)) return std::unexpected(unavailableFailure());
    // The "tenants" form edits the tenant document itself, so it is read by id from the global
    // database. Every other form is found by a query.
    if (form.id == "tenants") {
        if (!isValidRecordID(tenant.id)) return std::unexpected(unavailableFailure());
        const auto global = scope.global();
        if (!global) return std::unexpected(unavailableFailure());
        // Read from the server, not from a local cache, because a save later compares the stored
        // values with the ones loaded here.
        auto stored = global->document("tenants/" + tenant.id).get(Source::server);
        if (!stored) return std::unexpected(errorInfo(stored.error()));
        if (auto again = verifyTenantSession(scope); !again) return std::unexpected(again.error());
        // The name must still match the listed one. `name` holds a value at this point, so a
        // stored document that has lost its name fails the comparison too.
        if (!stored->exists() || tenantName(stored->data()) != name) return std::unexpected(unavailableFailure());
        return NativeTenantRecord{tenant.id, stored->data()};
    }
    // The form's id doubles as the collection name, so it has to be valid as part of a path.
    if (!isValidRecordID(form.id)) return std::unexpected(unavailableFailure());
    const auto database = tenantDatabase(scope, *name, form.database == "tenant");
    if (!database) return std::unexpected(unavailableFailure());
    // Two documents are enough to tell one record from several, so no more are fetched.
    auto found = productionQuery(database, form.id, form.schema, *name)
                     .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                     .limit(2)
                     .get(Source::server);
    if (!found) return std::unexpected(errorInfo(found.error()));
    if (auto again = verifyTenantSession(scope); !again) return std::unexpected(again.error());
    if (found->documents.empty()) return std::optional<NativeTenantRecord>();
    // Two published records of one form: which one holds the tenant's settings is unknown.
    if (found->documents.size() > 1) return std::unexpected(unavailableFailure());
    const auto& document = found->documents.front();
    return std::optional(NativeTenantRecord{std::string(document.id()), document.data()});
}

// Creates when `original` is empty, else updates that record. `original` has to be the record as
// the form loaded it, since the conflict check compares against it. A new tenant takes its own
// branch and returns early; every other save goes through the shared path below, where customer
// links are written in the same transaction as the record.
AdminResult<void> saveTenantRecord(const AdminScope& scope, const TenantFormSchema& form, const NativeTenantRecord& tenant,
                                   const std::optional<NativeTenantRecord>& original, const Record& payload,
                                   const TenantTranslate& translate)
{
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    // Subscriptions need a super administrator even when their form is not marked `superOnly`.
    if ((form.superOnly || form.id == "abonnementen") && !isTenantSuper(scope)) return std::unexpected(accessRefused());
    const bool creatingTenant = form.id == "tenants" && !original;
    // One key the form may not write refuses the whole save; nothing is dropped quietly and
    // nothing is written in part.
    for (const auto& [key, value] : payload)
        if (!formWrites(form, key, !original)) return std::unexpected(unavailableFailure());
    // The platform's own tenant signs in only with its own accounts, never through the identity broker.
    if (const auto broker = payload.find("identityBroker"); broker != payload.end() && broker->second.boolValue() == true) {
        // The stored id wins over the typed one. With "default" stored and "alpha" in the payload,
        // switching the broker on is still refused.
        const auto* storedID = original ? textIn(original->data, "tenantId") : nullptr;
        const auto* typedID = textIn(payload, "tenantId");
        const auto* tenantID = storedID ? storedID : typedID;
        if (tenantID && *tenantID == "default") return std::unexpected(unavailableFailure());
    }
    const auto global = scope.global();
    if (!global) return std::unexpected(unavailableFailure());

    if (creatingTenant) {
        if (!isTenantSuper(scope)) return std::unexpected(accessRefused());
        // Must come before the code below, which reads "tenant" and "tenantId" with `at` and
        // dereferences the name as text. Both rely on the values having passed this check.
        if (!isNewTenantValid(payload)) return std::unexpected(refusal(translate, tenantNameInvalidKey, 4));
        // The draft names the tenant the sheet creates: values naming another are not written.
        const auto draft = tenantName(tenant.data);
        if (!draft || draft->empty() || payload.at("tenant") != AnyValue(*draft)) return std::unexpected(unavailableFailure());
        // The name and the tenant id must each be unused, and the first one found taken ends the
        // save. These lookups run before the transaction; inside it, only the document id is
        // checked again.
        for (const auto* key : {"tenant", "tenantId"}) {
            auto taken = global->collection("tenants").where(key, FilterOperator::equal, payload.at(key)).limit(1).get(Source::server);
            if (!taken) return std::unexpected(errorInfo(taken.error()));
            if (!taken->empty()) return std::unexpected(refusal(translate, tenantExistsKey, 3));
        }
        const auto& name = *payload.at("tenant").stringValue();
        const auto id = newTenantDocumentID(name);
        auto data = payload;
        data["id"] = AnyValue(id);
        // The schema "tenant" and the status "publish" are what loadTenants filters on, and the
        // tenant's own name goes in with them, so the new tenant appears in the list at once.
        data["_fl_meta_"] = AnyValue(writtenCmsDocumentMeta(nullptr, id, "tenant", name, scope.uid, "publish"));
        const auto document = global->document("tenants/" + id);
        const auto written = global->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
            auto current = transaction.get(document);
            if (!current) return std::unexpected(current.error());
            // The document id follows from the name, so a document already here means the same
            // name was created after the lookups above. Refusing keeps `set` from replacing it.
            if (current->exists()) return std::unexpected(refusedInTransaction());
            transaction.set(document, data);
            return {};
        });
        if (!written) return std::unexpected(transactionFailure(written.error()));
        return verifyTenantSession(scope);
    }

    const auto name = tenantName(tenant.data);
    if (!name || !reaches(scope, *name)) return std::unexpected(unavailableFailure());
    // The tenant document itself always lives in the global database. For other forms `database`
    // decides: "tenant" opens the tenant's own, anything else the platform's.
    const auto database = form.id == "tenants" ? global : tenantDatabase(scope, *name, form.database == "tenant");
    if (!database) return std::unexpected(unavailableFailure());
    const auto collection = form.id == "tenants" ? std::string("tenants") : form.id;
    if (!isValidRecordID(collection)) return std::unexpected(unavailableFailure());
    // An existing record keeps its id; a new one gets a random UUID in upper case without braces.
    // It is made before the transaction because the customer's reference list needs the same id.
    const auto id = original ? original->id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // In the "tenants" form the loaded record and the tenant being edited must be one document, so
    // values loaded for one tenant cannot be written to another.
    if (!isValidRecordID(id) || (form.id == "tenants" && id != tenant.id)) return std::unexpected(unavailableFailure());
    const auto document = database->document(collection + "/" + id);

    // A subscription's "klant" is a list of references; one that is not empty names one customer.
    if (const auto customer = payload.find("klant"); form.id == "abonnementen" && customer != payload.end()) {
        // An empty list passes and means no customer. A list holding a plain text entry is
        // refused, and so is a filled list from which tenantCustomerIDs reads no single customer.
        const auto* references = customer->second.arrayValue();
        if (!references || !std::ranges::all_of(*references, [](const AnyValue& reference) { return reference.mapValue() != nullptr; }) ||
            (!references->empty() && !tenantCustomerIDs(payload)))
            return std::unexpected(unavailableFailure());
    }
    // A subscription's written customer leaves the old customer's list and joins the new one's, once
    // each; naming the same customer again repairs a list that lost it.
    const auto oldCustomer = original ? tenantCustomerIDs(original->data) : std::nullopt;
    // A payload without "klant" leaves the customer as it was.
    const auto newCustomer = payload.contains("klant") ? tenantCustomerIDs(payload) : oldCustomer;
    std::vector<std::pair<std::string, bool>> linked;
    // Each pair is a customer and whether the subscription belongs in its list. Moving from A to B
    // gives (A, false), (B, true); naming A again gives (A, true); clearing the list gives (A,
    // false). No customer before or after gives no pairs.
    if (form.id == "abonnementen" && payload.contains("klant")) {
        if (oldCustomer && oldCustomer != newCustomer) linked.emplace_back(*oldCustomer, false);
        if (newCustomer) linked.emplace_back(*newCustomer, true);
    }
    const bool relink = !linked.empty();
    // The customers live in the platform's database, so one transaction holds both only there.
    const bool inGlobal = form.id == "tenants" || form.database != "tenant" || *name == "default";
    // Refused before anything is written, because saving only the subscription would leave the
    // customer's list out of step with it.
    if (relink && !inGlobal) return std::unexpected(unavailableFailure());

    // Firestore wants all reads of a transaction before its first write. The record and the
    // customers are therefore read first, the customers' new lists are held in `customers`, and
    // the writes follow at the end. A read added to this body belongs above the first `set` or
    // `update`.
    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        if (!verifyTenantSession(scope)) return std::unexpected(refusedInTransaction());
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        std::vector<std::pair<CloudBackend::DocumentReference, CloudBackend::DocumentData>> customers;
        if (relink) {
            for (const auto& [customer, include] : linked) {
                const auto reference = global->document("klanten/" + customer);
                auto stored = transaction.get(reference);
                if (!stored) return std::unexpected(stored.error());
                // A customer that no longer exists stops the whole save, also when it is the old
                // one the subscription is leaving.
                if (!stored->exists()) return std::unexpected(refusedInTransaction());
                const auto* list = stored->get("abonnementen");
                const auto references = list && list->arrayValue() ? *list->arrayValue() : AnyValue::Array{};
                // Built from the list read in this transaction, not from one loaded earlier, so
                // links added meanwhile survive. Including S1 in [S1, S2] gives [S2, S1]: the old
                // entry goes and one is put at the end, so no duplicate arises.
                customers.emplace_back(reference, CloudBackend::DocumentData{{"abonnementen", AnyValue(updatedSubscriptionReferences(references, id, include))},
                                                                             {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
            }
        }
        if (!original) {
            if (current->exists()) return std::unexpected(refusedInTransaction());
            auto data = payload;
            data["id"] = AnyValue(id);
            // Set only on creation; a later save does not touch it unless the form itself sends
            // the key.
            if (form.id == "abonnementen") data["isActief"] = AnyValue(true);
            data["_fl_meta_"] = AnyValue(writtenCmsDocumentMeta(nullptr, id, form.schema, *name, scope.uid, "publish"));
            transaction.set(document, data);
        } else {
            // The stored record must still be this tenant's.
            const auto* meta = current->exists() ? current->get("_fl_meta_") : nullptr;
            // A missing document, missing metadata and a locale that is not text all end in the
            // same refusal as a record of another tenant.
            const auto* locale = meta ? (*meta)["locale"] : nullptr;
            if (!locale || !locale->stringValue() || *locale->stringValue() != *name) return std::unexpected(refusedInTransaction());
            // Changed elsewhere since the form loaded: every written key must still hold what it showed.
            for (const auto& [key, value] : payload) {
                const auto* now = current->get(key);
                const auto before = original->data.find(key);
                const AnyValue* shown = before == original->data.end() ? nullptr : &before->second;
                // Absent then and absent now counts as unchanged; a key that has appeared or
                // vanished since counts as changed. Only the keys being written are compared, so
                // two administrators who edit different fields of one record can both save.
                if ((now == nullptr) != (shown == nullptr) || (now && *now != *shown)) return std::unexpected(refusedInTransaction());
            }
            CloudBackend::DocumentData fields = payload;
            fields["_fl_meta_.lastModifiedDate"] = FieldValue::serverTimestamp();
            // An update, not a `set`, so fields the payload does not name keep their stored
            // values.
            transaction.update(document, fields);
        }
        // Part of the same transaction as the record, so the subscription and the customers' lists
        // change together or not at all.
        for (const auto& [reference, fields] : customers) transaction.update(reference, fields);
        return {};
    });
    if (!written) return std::unexpected(transactionFailure(written.error()));
    return verifyTenantSession(scope);
}

// Lists the published schools from the tenant's own database, each as its document id and a name
// to show.
AdminResult<std::vector<AdminSchool>> loadTenantSchools(const AdminScope& scope, const Record& tenantData)
{
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    const auto tenant = tenantName(tenantData);
    if (!tenant || !reaches(scope, *tenant)) return std::unexpected(unavailableFailure());
    const auto database = tenantDatabase(scope, *tenant, true);
    if (!database) return std::unexpected(unavailableFailure());
    // By "naam", as the database orders it: a school without one is left out.
    auto documents = scope.fetchAllDocuments(productionQuery(database, "scholen", "scholen", *tenant)
                                                 .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                                                 .orderBy("naam"));
    if (!documents) return std::unexpected(documents.error());
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    std::vector<AdminSchool> schools;
    for (const auto& document : *documents) {
        const auto* name = textIn(document.data(), "naam");
        // The ordering leaves out only schools without the field, so a "naam" that is not text
        // still arrives here and is shown by its id.
        schools.push_back({std::string(document.id()), name ? *name : std::string(document.id())});
    }
    return schools;
}

// A super administrator gets all customers; anyone else gets a list of exactly one, the customer
// resolved for their own tenant, or an error.
AdminResult<std::vector<AdminSchool>> loadTenantCustomers(const AdminScope& scope, const NativeTenantRecord& tenant,
                                                          const std::vector<TenantFormSchema>& forms)
{
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    // The super administrator's list is every customer, also for a tenant not made yet (the wizard's).
    const auto name = tenantName(tenant.data);
    // Past this line a caller who is not a super administrator has a name, which the dereference
    // further down relies on. For a super administrator `name` may be empty.
    if (!isTenantSuper(scope) && (!name || !reaches(scope, *name))) return std::unexpected(unavailableFailure());
    const auto global = scope.global();
    if (!global) return std::unexpected(unavailableFailure());
    const auto customer = [](const CloudBackend::DocumentSnapshot& document) {
        const auto* company = textIn(document.data(), "companyName");
        return AdminSchool{std::string(document.id()), company ? *company : std::string(document.id())};
    };
    std::vector<AdminSchool> customers;
    if (isTenantSuper(scope)) {
        // Ordering by "companyName" leaves out customers that lack the field. One whose value is
        // not text stays in the list and is shown by its id.
        auto documents = scope.fetchAllDocuments(global->collection("klanten").orderBy("companyName"));
        if (!documents) return std::unexpected(documents.error());
        if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
        for (const auto& document : *documents) customers.push_back(customer(document));
        return customers;
    }
    auto id = resolveCustomerID(scope, QString::fromStdString(*name), forms);
    if (!id) return std::unexpected(id.error());
    // The id becomes a document path.
    if (!isValidRecordID(id->toStdString())) return std::unexpected(unavailableFailure());
    auto stored = global->document("klanten/" + id->toStdString()).get(Source::server);
    if (!stored) return std::unexpected(errorInfo(stored.error()));
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    if (!stored->exists()) return std::unexpected(unavailableFailure());
    customers.push_back(customer(*stored));
    return customers;
}

// Reads the courses of the "default" tenant from the platform's database, so the result does not
// depend on which tenant is being edited. The list keeps the "order" field's sequence.
AdminResult<std::vector<AdminSchool>>
NativeTenantModel::loadDocumentation(const AdminScope& scope, std::string_view language, std::string_view previewBadge)
{
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    const auto global = scope.global();
    if (!global) return std::unexpected(unavailableFailure());
    auto documents = scope.fetchAllDocuments(productionQuery(global, "documentatie", "documentatie", "default")
                                                 .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                                                 .orderBy("order"));
    if (!documents) return std::unexpected(documents.error());
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    std::vector<AdminSchool> courses;
    for (const auto& document : *documents) {
        const auto* link = textIn(document.data(), "linkType");
        // The collection holds other documentation as well; a document without a text "linkType"
        // is skipped too.
        if (!link || *link != "e-learning") continue;
        // The title in the interface language, as the knowledge hub shows the course.
        const NativeContentItem item{std::string(document.id()), "default", NativeContentItem::Kind::knowledge, document.data(),
                                     std::string(language)};
        auto name = item.localizedText("titel");
        // With the badge "Preview", a course titled "Intro" is listed as "Intro (Preview)".
        if (item.isCoursePreview()) name += " (" + std::string(previewBadge) + ")";
        courses.push_back({std::string(document.id()), std::move(name)});
    }
    return courses;
}

// True only when the backend confirms that it stored the new key. `record` should be the settings
// record as loaded, since the key and project sent along are read from it.
AdminResult<bool> rotateOpenAIKey(const AdminScope& scope, std::string_view recordID, const Record& record,
                                  const Record& tenantData)
{
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    if (!isTenantSuper(scope) || !scope.services.functions || !isValidRecordID(recordID)) return std::unexpected(unavailableFailure());
    const auto* key = textIn(record, "openAi");
    const auto* project = textIn(record, "openAiProjectId");
    const auto* tenant = textIn(tenantData, "tenant");
    // The current key itself is not sent, only its SHA-256 digest. A missing project or tenant
    // goes out as empty text, not as an absent entry.
    const auto reply = BackendCallable(scope.services.functions, "rotateOpenAIApiKey")
                           .call(AnyValue::map({{"persistToConfig", AnyValue(true)},
                                                {"apiConfigId", AnyValue(std::string(recordID))},
                                                {"tenant", AnyValue(tenant ? *tenant : std::string())},
                                                {"projectId", AnyValue(project ? *project : std::string())},
                                                {"expectedKeyDigest", AnyValue(DesktopCore::sha256Hex(key ? *key : std::string()))}}));
    // A failed call reports its own reason; an answer counts only for the account that asked.
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    const auto* persisted = (*reply)["persisted"];
    // Only an explicit true counts as success. A reply with no "persisted", a false one or a value
    // of another type becomes an unavailable failure.
    if (!persisted || persisted->boolValue() != true) return std::unexpected(unavailableFailure());
    return true;
}

// Runs one action on a customer's setup and returns the state the backend answers with. Pass that
// state back as `current` for the next change, because its revision goes along with the request.
AdminResult<NativeTenantSetup> manageTenantSetup(const AdminScope& scope, std::string_view customerID, std::string_view action,
                                                 const std::optional<NativeTenantSetup>& current, const Record& input)
{
    if (!isTenantSuper(scope) || !scope.services.functions) return std::unexpected(unavailableFailure());
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    // A change is decided on a state of this customer's run, never blind.
    if (action != "inspect" && (!current || current->id != customerID)) return std::unexpected(unavailableFailure());
    auto payload = AnyValue::map({{"customerId", AnyValue(std::string(customerID))},
                                  {"action", AnyValue(std::string(action))},
                                  {"input", AnyValue(input)}});
    // The revision is sent only when a state is known. A first "inspect" has none and goes out
    // without "expectedRevision"; the checks above make sure any other action carries it.
    if (current) payload = AnyValue::map({{"customerId", AnyValue(std::string(customerID))},
                                          {"action", AnyValue(std::string(action))},
                                          {"input", AnyValue(input)},
                                          {"expectedRevision", AnyValue(current->revision)}});
    const auto reply = BackendCallable(scope.services.functions, "manageTenantSetup", 300.0).call(payload);
    // A failed call is handed on as it came; the view words it.
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // A reply that arrives for another signed-in account is dropped.
    if (auto access = verifyTenantSession(scope); !access) return std::unexpected(access.error());
    auto setup = decodeTenantSetup(*reply);
    // A reply that cannot be decoded, or that describes another customer, is refused, so it cannot
    // become the `current` of a later change.
    if (!setup || setup->id != customerID) return std::unexpected(unavailableFailure());
    return std::move(*setup);
}

} // namespace Korvane::Admin
