// The backend reads and writes of the organisation's schools and subjects, and its seat counts.

#include "Korvane/Admin/Organisation/OrganisationStore.h"

#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Records/GroupRecords.h"

#include "CloudBackend/Firestore.h"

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
constexpr std::string_view refusedMarker = "organisation record refused";

// Carries the marker as its message, which is how `transactionFailure` later tells a refusal by
// the transaction body from an error of the backend.
BackendError refusedInTransaction() { return transactionRefusal(refusedMarker); }


// The form's id is also used as the collection name in queries and document paths, so each public
// operation on records checks it here before touching the backend.
bool isOrganisationForm(const TenantFormSchema& form) { return form.id == "scholen" || form.id == "vakken"; }

// A missing value or one that is not a text never equals the expected one, so incomplete metadata
// counts as a mismatch.
bool fieldIs(const Record& data, std::string_view dotted, std::string_view expected)
{
    const auto value = valueAtDottedPath(data, dotted);
    return value && value->stringValue() && *value->stringValue() == expected;
}

// A published production record of this tenant's collection.
bool isPublishedRecordOf(const Record& data, std::string_view collection, std::string_view tenantKey)
{
    // All four must hold. The save and the deletion test this on the document read inside their
    // transaction, so a record of another tenant or one no longer published is refused even if its
    // id is known.
    return fieldIs(data, "_fl_meta_.locale", tenantKey) && fieldIs(data, "_fl_meta_.env", "production") &&
           fieldIs(data, "_fl_meta_.schema", collection) && fieldIs(data, "_fl_meta_.status", "publish");
}

// Compares the path of a real reference; a school id stored as plain text does not count. For
// school "abc" the path must be exactly "scholen/abc".
bool namesSchool(const Record& data, std::string_view schoolID)
{
    const auto found = data.find("schoolRef");
    if (found == data.end()) return false;
    const auto* reference = found->second.referenceValue();
    return reference && reference->path == "scholen/" + std::string(schoolID);
}

AdminError refusal(const OrganisationSelection& selection, std::string_view key, std::int64_t code)
{
    // The limit text has a placeholder that a plain translation would leave open; without a known
    // limit it is filled with nothing.
    if (key == schoolLimitReachedKey) return AdminFailure{schoolLimitWords(selection, std::nullopt)}.error(code);
    // Without a translator the key itself becomes the message, so a refusal never ends up without
    // words.
    const auto text = selection.translate ? selection.translate(key) : std::string(key);
    return AdminFailure{text}.error(code);
}

// A refusal inside the transaction means the stored record is no longer the one loaded.
AdminError transactionFailure(const BackendError& error, const OrganisationSelection& selection)
{
    // Only the marker turns into the "changed elsewhere" message; other backend errors keep their
    // own details.
    if (error.message == refusedMarker) return refusal(selection, changedElsewhereKey, 2);
    return errorInfo(error);
}

} // namespace

// An empty id is refused before the search, so having no school chosen never counts as a listed
// school, whatever the list holds.
bool OrganisationSelection::listed(std::string_view id) const
{
    return !id.empty() && std::ranges::any_of(schools, [&](const AdminSchool& school) { return school.id == id; });
}

bool OrganisationSelection::chosenSchoolListed() const { return listed(schoolID); }

std::string schoolLimitWords(const OrganisationSelection& selection, std::optional<std::int64_t> limit)
{
    // The words come translated with the placeholder left open: the limit is known only here.
    const auto words = selection.translate ? selection.translate(schoolLimitReachedKey) : std::string(schoolLimitReachedKey);
    // Fills "limiet" with the number, for example 5, or with empty text when the limit is unknown.
    return TranslationCatalogs::fillPlaceholders(words, {{"limiet", limit ? std::to_string(*limit) : std::string()}});
}

// Schools come by name and subjects of the chosen school by their order. An error in the query is
// passed on instead of being shown as an empty list.
AdminResult<std::vector<AdminManagedRecord>> loadOrganizationRecords(const AdminScope& scope, const TenantFormSchema& form,
                                                                     const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isOrganisationForm(form)) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const bool schools = form.isSchools();
    // Subjects hang under one school. With none chosen, or one outside the selection, the page is
    // simply empty, not in error, and no query is sent.
    if (!schools && !selection.chosenSchoolListed()) return std::vector<AdminManagedRecord>{};
    auto query = scope.publishedQuery(form.id);
    if (schools) {
        query = query.orderBy("naam");
    } else {
        const auto school = database->document("scholen/" + selection.schoolID).value();
        // The filter compares with a document reference, the same type that a new subject stores
        // in "schoolRef"; a text would not match it.
        query = query.where("schoolRef", FilterOperator::equal, AnyValue(school)).orderBy("order");
    }
    auto documents = scope.fetchAllDocuments(query);
    if (!documents) return std::unexpected(documents.error());
    // Access is asked again because it may have ended while the documents were being fetched; the
    // result is then dropped rather than handed to the page.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const bool everySchool = scope.hasRole("badmin") || scope.hasRole("super");
    std::vector<AdminManagedRecord> records;
    for (const auto& document : *documents) {
        const std::string id(document.id());
        // A user without one of the two wide roles sees only the schools of the selection. The
        // filter runs after the fetch, so the name order from the query is kept.
        if (schools && !everySchool && !selection.listed(id)) continue;
        records.push_back({id, document.data()});
    }
    return records;
}

// The tenant's own subscription record goes first and the active subscriptions are the fallback.
// Both are read from the server, so a cached count doesn't decide the limit.
AdminResult<NativeSeatMaximum> loadSeatMaximum(const AdminScope& scope, std::string_view seatField)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto& tenantKey = scope.context.tenant.tenant;
    if (const auto global = scope.global()) {
        auto own = global->collection("abonnementsgegevens")
                       .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(tenantKey))
                       .get(Source::server);
        // A failed read or a record without a usable seat number does not end the search; control
        // falls through to the active subscriptions. The document's id must equal the tenant key
        // as well as its locale.
        if (own)
            for (const auto& document : own->documents)
                if (document.id() == tenantKey) {
                    const auto* seats = document.get("seats");
                    if (auto limit = seatNumberValue(seats)) return NativeSeatMaximum{limit, NativeSeatSource::crm};
                }
    }
    auto active = scope.publishedQuery("abonnementen").where("isActief", FilterOperator::equal, AnyValue(true));
    auto subscriptions = active.get(Source::server);
    // When this read fails as well, the maximum is reported as unknown, not as an error, and
    // `loadSeatUsage` then returns no usage.
    if (!subscriptions) return NativeSeatMaximum{};
    std::vector<AnyValue> values;
    for (const auto& document : subscriptions->documents) {
        const auto* value = document.get(std::string(seatField));
        // A subscription without the field adds an empty value, so the list keeps one entry for
        // each active subscription and `seatCount` decides what an empty one means.
        values.push_back(value ? *value : AnyValue());
    }
    return seatCount(nullptr, values);
}

// An empty result is not a failure: it means the user has neither wide role or no maximum is
// known. `remainingSchoolCapacity` reads it as no limit. Errors from counting are passed on.
AdminResult<std::optional<NativeSeatUsage>> loadSeatUsage(const AdminScope& scope)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!scope.hasRole("super") && !scope.hasRole("badmin")) return std::optional<NativeSeatUsage>{};
    // The edition decides both what is counted and which subscription field holds the maximum:
    // published schools in the school edition, staff members in the other.
    const bool schoolEdition = scope.services.edition == DesktopBrand::school;
    auto maximum = loadSeatMaximum(scope, schoolEdition ? "velmoraAantalScholen" : "tessvaneSeats");
    if (!maximum) return std::unexpected(maximum.error());
    // Returning before the count saves a query whose result would have nothing to be compared
    // with.
    if (!maximum->limit) return std::optional<NativeSeatUsage>{};
    std::int64_t used = 0;
    if (schoolEdition) {
        auto counted = scope.publishedQuery("scholen").count();
        if (!counted) return std::unexpected(errorInfo(counted.error()));
        used = *counted;
    } else {
        auto staff = scope.fetchAllDocuments(scope.publishedQuery("medewerkers"));
        if (!staff) return std::unexpected(staff.error());
        for (const auto& document : *staff) {
            const auto* email = document.get("email");
            const std::optional<std::string> address =
                email && email->stringValue() ? std::optional(*email->stringValue()) : std::nullopt;
            // Staff are counted one by one because the address decides whether someone takes a
            // seat; a member without a text address takes none.
            if (address && isSeatCountedEmail(address, scope.services.staffDomainSuffix)) ++used;
        }
    }
    return NativeSeatUsage{used, *maximum};
}

// The first half applies to both cases: access, form, fields and role. After that a missing
// `stored` creates a document and a present one updates only the keys of the payload, each in its
// own transaction.
AdminResult<void> saveOrganizationRecord(const AdminScope& scope, const TenantFormSchema& form, const Record& payload,
                                         const std::optional<AdminManagedRecord>& stored,
                                         const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isOrganisationForm(form)) return std::unexpected(unavailableFailure());
    // A payload key that is not a field of the form refuses the whole save, so metadata or a
    // subject's "schoolRef" can't be written through the payload unless the form itself lists
    // them.
    for (const auto& [key, value] : payload)
        if (std::ranges::none_of(form.fields, [&](const TenantFormField& field) { return field.key == key; }))
            return std::unexpected(unavailableFailure());
    const bool schools = form.isSchools();
    const bool boardAdmin = scope.hasRole("badmin") || scope.hasRole("super");
    if (!schools && !selection.chosenSchoolListed()) return std::unexpected(unavailableFailure());
    // A school of the selection may be edited without a wide role, but another school needs one,
    // and so does adding a school.
    if (schools && stored && !selection.listed(stored->id) && !boardAdmin) return std::unexpected(unavailableFailure());
    if (schools && !stored && !boardAdmin) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto& tenantKey = scope.context.tenant.tenant;
    const auto schoolRef = database->document("scholen/" + selection.schoolID).value();

    if (!stored) {
        std::string id;
        if (schools) {
            const auto brin = payload.find("brinNummer");
            const auto* brinText = brin != payload.end() ? brin->second.stringValue() : nullptr;
            // The id is derived from the number and tenant, so entering the same number twice
            // leads to the same document, and the creation below meets the existing one.
            id = newSchoolID(brinText ? *brinText : std::string(), tenantKey);
            auto usage = loadSeatUsage(scope);
            if (!usage) return std::unexpected(usage.error());
            // With a maximum of 5 and 5 in use the remainder is 0 and the save stops, naming the
            // limit. The usage is present whenever a remainder is, so reading its maximum here is
            // valid.
            if (const auto remaining = remainingSchoolCapacity(*usage); remaining && *remaining < 1)
                return std::unexpected(AdminFailure{schoolLimitWords(selection, (*usage)->maximum.limit)}.error(1));
        } else {
            id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        }
        // A new document is written whole, so dotted keys have to become nested maps first; the
        // update further down keeps them as paths.
        auto data = nestedRecordData(payload);
        // Set after the payload is unfolded, so the stored id always equals the one in the
        // document's path.
        data["id"] = AnyValue(id);
        if (schools) {
            // Adds the empty lists only where the payload brought none; plain assignment would
            // wipe lists entered in the form.
            data.try_emplace("leerlingen", AnyValue::Array{});
            data.try_emplace("medewerkers", AnyValue::Array{});
        } else {
            data["schoolRef"] = AnyValue(schoolRef);
            const auto abbreviation = data.find("afkorting");
            const auto* text = abbreviation != data.end() ? abbreviation->second.stringValue() : nullptr;
            // An abbreviation left blank is derived from the subject's name. This needs the
            // unfolded data, as the name is read from it.
            if (!text || text->empty()) data["afkorting"] = AnyValue(nameAbbreviation(recordName(data, "")));
        }
        // Marks the record as published for this tenant and collection, which the queries and
        // `isPublishedRecordOf` later look for.
        data["_fl_meta_"] = AnyValue(writtenCmsDocumentMeta(nullptr, id, form.id, tenantKey, scope.uid, "publish"));
        const auto document = database->document(form.id + "/" + id);
        // A school's id follows from its register number: an existing one is never overwritten.
        const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) {
            return NativeAdminModel::createDocumentIfAbsent(transaction, document, data);
        });
        if (!written) return std::unexpected(transactionFailure(written.error(), NativeAdminModel::documentExistsMarker));
        return {};
    }

    // The id becomes part of a document path, so it is checked before the path is built.
    if (!isValidRecordID(stored->id)) return std::unexpected(unavailableFailure());
    const auto document = database->document(form.id + "/" + stored->id);
    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        // Asked again inside the body, since access can end between the first check and this
        // attempt, and a transaction may run its body more than once.
        if (!scope.requireAccess()) return std::unexpected(refusedInTransaction());
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        if (!current->exists()) return std::unexpected(refusedInTransaction());
        const auto& now = current->data();
        // These checks use the document as it is now, not the copy the editor opened with; the
        // tenant, status or school may have changed since.
        if (!isPublishedRecordOf(now, form.id, tenantKey)) return std::unexpected(refusedInTransaction());
        if (!schools && !namesSchool(now, selection.schoolID)) return std::unexpected(refusedInTransaction());
        // Changed elsewhere since the editor opened: every written key must still hold what it showed.
        for (const auto& [key, value] : payload)
            if (valueAtDottedPath(now, key) != valueAtDottedPath(stored->data, key))
                return std::unexpected(refusedInTransaction());
        // Only the written keys go into the update, so a change made elsewhere to another field
        // survives. With just "naam" in the payload, a new "brinNummer" from another user neither
        // blocks the save nor is overwritten.
        CloudBackend::DocumentData fields = payload;
        // The server's clock sets the time, so devices with differing clocks still give comparable
        // dates.
        fields["_fl_meta_.lastModifiedDate"] = FieldValue::serverTimestamp();
        transaction.update(document, fields);
        return {};
    });
    if (!written) return std::unexpected(transactionFailure(written.error(), selection));
    return {};
}

// Deleting a school needs a wide role, even for a school of the selection; deleting a subject
// needs its school to be chosen and listed.
AdminResult<void> deleteOrganizationRecord(const AdminScope& scope, const TenantFormSchema& form,
                                           const AdminManagedRecord& record, const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!isOrganisationForm(form) || !isValidRecordID(record.id)) return std::unexpected(unavailableFailure());
    const bool schools = form.isSchools();
    if (schools && !scope.hasRole("badmin") && !scope.hasRole("super")) return std::unexpected(unavailableFailure());
    if (!schools && !selection.chosenSchoolListed()) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto& tenantKey = scope.context.tenant.tenant;
    const auto document = database->document(form.id + "/" + record.id);
    const auto removed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        // Stricter than a save: the whole stored record must equal the loaded one, as a deletion
        // also takes the fields changed elsewhere. A record that is already gone is refused the
        // same way, and the user is told that it changed.
        if (!current->exists() || current->data() != record.data) return std::unexpected(refusedInTransaction());
        if (!isPublishedRecordOf(current->data(), form.id, tenantKey)) return std::unexpected(refusedInTransaction());
        // A subject moved to another school is not removed from the page of its former one.
        if (!schools && !namesSchool(current->data(), selection.schoolID)) return std::unexpected(refusedInTransaction());
        transaction.remove(document);
        return {};
    });
    if (!removed) return std::unexpected(transactionFailure(removed.error(), selection));
    return {};
}

} // namespace Korvane::Admin
