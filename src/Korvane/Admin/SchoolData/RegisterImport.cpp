// The register import's backend work: the board's locations page by page, pupil counts and the new schools.

#include "Korvane/Admin/SchoolData/RegisterImport.h"

#include "Korvane/Admin/SchoolData/ImportFiles.h"
#include "Korvane/Admin/SchoolData/RegisterLocations.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Records/StableHashID.h"

#include "CloudBackend/Firestore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace Korvane::Admin {

using CloudBackend::FieldValue;
using DesktopCore::AnyValue;

namespace {

// The wait holds for one call, and so for one page: a resource read in three pages may take up to
// three times as long.
constexpr double registerTimeoutSeconds = 60;

// Ties a register resource to the kind its locations get. The kind chooses the pupil counts and
// starts the "duoSchoolKey", so changing one changes the ids that schools are imported under.
struct RegisterResource {
    std::string_view resource;
    std::string_view kind;
};
constexpr RegisterResource locationResources[] = {
    {"adressen_bo:vestigingen", "basis"},
    {"adressen_so:vestigingen", "speciaal"},
    {"adressen_vo:vestigingen", "voortgezet"},
    {"adressen_mbo:instellingen", "mbo"},
};

// The records of one reply page, or none when the reply is not a register answer.
std::optional<std::pair<std::vector<Record>, std::optional<std::int64_t>>> pageOf(AnyValue& reply)
{
    const auto* success = reply["success"];
    const auto* result = reply["result"];
    // Both fields must be present and of the right type. The mutable lookups below rely on this,
    // because operator[] on a map would otherwise insert what it does not find.
    if (!success || success->boolValue() != true || !result || !result->mapValue()) return std::nullopt;
    auto* fields = (*reply.mapValue())["result"].mapValue();
    auto* array = fields && fields->contains("records") ? (*fields)["records"].arrayValue() : nullptr;
    if (!array) return std::nullopt;
    // Checked for the whole page before any row moves, because the loop below dereferences every
    // mapValue() without a test. One row that is not a map fails the page.
    if (!std::ranges::all_of(*array, [](const AnyValue& row) { return row.mapValue() != nullptr; })) return std::nullopt;
    // The reply is the caller's own: its rows move out rather than being copied.
    std::vector<Record> rows;
    rows.reserve(array->size());
    for (auto& row : *array) rows.push_back(std::move(*row.mapValue()));
    std::optional<std::int64_t> total;
    // Only the rows have been moved out, so the total can still be read from the same map. A
    // missing or null total is accepted and makes readRegisterRows stop after this page; one that
    // is present but not a whole number fails the page.
    if (const auto* value = (*result)["total"]; value && !value->isNull()) {
        total = value->intValue();
        if (!total) return std::nullopt;
    }
    return std::pair{std::move(rows), total};
}

// The totals are keyed by location number, as duoPupilTotals builds them. A default value, with no
// totals and no year, means that no counts were found, which is not a failure.
struct PupilCounts {
    std::map<std::string, double> totals;
    std::optional<int> year;
};

// The counts of the newest year: one row sorted on the year column finds it, then all of its rows.
AdminResult<PupilCounts> newestPupilCounts(const RegisterSearch& search, bool secondary)
{
    const std::string resource = secondary ? "leerlingen_vo:onderwijstype" : "leerlingen_po:totaal";
    const std::string yearColumn = secondary ? "SCHOOLJAAR" : "PEILJAAR";
    // With limit 1 and a descending sort, the only row returned carries the newest year, so older
    // years need not be read.
    auto first = search(AnyValue(AnyValue::Map{{"resourceKey", AnyValue(resource)},
                                               {"limit", AnyValue(std::int64_t{1})},
                                               {"offset", AnyValue(std::int64_t{0})},
                                               {"filters", AnyValue(AnyValue::Map{})},
                                               {"sort", AnyValue(yearColumn + " desc")}}));
    if (!first) return std::unexpected(first.error());
    auto page = pageOf(*first);
    if (!page) return std::unexpected(unavailableFailure());
    PupilCounts counts;
    const auto year = duoReferenceYear(page->first, secondary);
    // Without a readable year the counts stay empty and the import goes on: duoPupilCount then
    // marks the locations as having no count.
    if (!year) return counts;
    auto rows = readRegisterRows(search, resource, {{yearColumn, AnyValue(std::int64_t{*year})}});
    if (!rows) return std::unexpected(rows.error());
    counts.totals = duoPupilTotals(*rows, secondary);
    // Taken again from the rows that were summed, so a second read without rows leaves no year
    // beside its empty totals.
    counts.year = duoReferenceYear(*rows, secondary);
    return counts;
}

// The fields a school record takes from its location, nulls included: a merged school whose
// location has no count any more loses its former count instead of keeping it.
Record schoolFields(const AdminManagedRecord& record) { return decodeDuoSchool(record.data, record.id); }

} // namespace

RegisterSearch registerSearchOf(const AdminScope& scope)
{
    // The closure copies the functions handle and holds no reference to the scope. It makes no
    // access check of its own; loadDuoSchools makes those before it starts searching.
    return [functions = scope.services.functions](const AnyValue& request) -> AdminResult<AnyValue> {
        if (!functions) return std::unexpected(unavailableFailure());
        auto reply = BackendCallable(functions, "duoCkanDatastoreSearch", registerTimeoutSeconds).call(request);
        if (!reply) return std::unexpected(errorInfo(reply.error()));
        return std::move(*reply);
    };
}

AdminResult<std::vector<Record>> readRegisterRows(const RegisterSearch& search, std::string_view resource,
                                                  const AnyValue::Map& filters, std::optional<std::string> sort)
{
    std::vector<Record> rows;
    while (true) {
        // The offset is the number of rows already held, not a page number times the page size, so
        // a short page leaves no gap. With a total of 12,000 and full pages the offsets are 0,
        // 5,000 and 10,000, and the third page brings the last 2,000 rows.
        AnyValue::Map request{{"resourceKey", AnyValue(std::string(resource))},
                              {"limit", AnyValue(registerPageSize)},
                              {"offset", AnyValue(static_cast<std::int64_t>(rows.size()))},
                              {"filters", AnyValue(filters)}};
        if (sort) request.emplace("sort", AnyValue(*sort));
        auto reply = search(AnyValue(std::move(request)));
        if (!reply) return std::unexpected(reply.error());
        auto page = pageOf(*reply);
        if (!page) return std::unexpected(unavailableFailure());
        // An empty page ends the reading even when the total promises more; without this the same
        // offset would be asked for again and again.
        if (page->first.empty()) break;
        std::ranges::move(page->first, std::back_inserter(rows));
        // Tested after the page is added, so the ceiling can be passed by part of a page: twenty
        // full pages make 100,000 rows, which is over 99,999. The rows held by then are returned
        // as a normal result.
        if (!page->second || static_cast<std::int64_t>(rows.size()) >= *page->second || rows.size() > registerRowCeiling) break;
    }
    return rows;
}

std::optional<std::int64_t> boardNumber(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (const auto number = value->numberValue()) {
        // A boolean is refused whether true or false, since the test asks only if there is one.
        // The bound lies under 2^53, where a double still holds each whole number exactly, and it
        // keeps the cast in range: 41234.0 gives 41234, 41234.5 gives none.
        if (value->boolValue() || std::floor(*number) != *number || std::abs(*number) >= 9e15) return std::nullopt;
        return static_cast<std::int64_t>(*number);
    }
    const auto* text = value->stringValue();
    if (!text || text->empty()) return std::nullopt;
    std::string_view digits(*text);
    // std::from_chars takes a minus sign but no plus, so one plus is removed first.
    if (digits.front() == '+') digits.remove_prefix(1);
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // The whole text must be used up: "41234 " and "41234a" stop before the end and give none, as
    // does a number too large for 64 bits. The empty test comes before front(), which needs at
    // least one character.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits.front() == '+')
        return std::nullopt;
    return parsed;
}

std::string duoLocationID(const Record& location, std::string_view tenantKey)
{
    // The same location and tenant must give the same id each time: it names the document in
    // "scholen", and importDuoSchools derives it again to compare. Changing the key, the order of
    // the parts or the namespace would send a school imported earlier to a second document.
    return stableHashID(duoSchoolKey(location) + std::string(tenantKey), recordNamespace);
}

AdminResult<std::vector<AdminManagedRecord>> registerLocations(const RegisterSearch& search, std::int64_t board,
                                                               std::string_view tenantKey,
                                                               const std::vector<std::string>& heldNumbers)
{
    // Each set of counts is read at most once, and only when a kind that needs it has rows.
    // "basis" and "speciaal" share the primary counts; a board with only "mbo" locations reads
    // neither.
    std::optional<PupilCounts> primary;
    std::optional<PupilCounts> secondary;
    std::vector<Record> locations;
    std::set<std::string> seen;
    const AnyValue::Map filters{{"BEVOEGD GEZAG NUMMER", AnyValue(board)}};
    for (const auto& [resource, kind] : locationResources) {
        auto rows = readRegisterRows(search, resource, filters);
        if (!rows) return std::unexpected(rows.error());
        if (rows->empty()) continue;
        // The vocational register has no pupil counts: empty totals mark every location as without one.
        static const PupilCounts noCounts;
        const PupilCounts* counts = &noCounts;
        if (kind != "mbo") {
            auto& held = kind == "voortgezet" ? secondary : primary;
            if (!held) {
                auto read = newestPupilCounts(search, kind == "voortgezet");
                if (!read) return std::unexpected(read.error());
                held = std::move(*read);
            }
            // Points into one of the two optionals declared above the loop. A filled one is not
            // assigned again, so the pointer stays good while the rows are handled.
            counts = &*held;
        }
        // Many rows share a location: only the first usable one of each key stays.
        for (const auto& row : *rows) {
            auto location = duoLocationFromRow(row, kind);
            // The seen keys are kept across all the kinds, but each key starts with its kind:
            // "basis:01AB00" and "speciaal:01AB00" both stay.
            if (!duoRegisterEntryIsNew(location, seen)) continue;
            location = duoPupilCount(std::move(location), kind, counts->totals, counts->year);
            locations.push_back(std::move(location));
        }
    }
    std::ranges::stable_sort(locations, duoSchoolOrder);
    // The limit counts the locations before the held ones are left out: 1,001 found with 500 of
    // them held still fails.
    if (locations.size() > maximumRegisterLocations) return std::unexpected(unavailableFailure());
    const std::set<std::string> held(heldNumbers.begin(), heldNumbers.end());
    std::vector<AdminManagedRecord> records;
    for (auto& location : locations) {
        const auto number = recordTextOrEmpty(location, "vestigingsNummer");
        // Compared by number alone, so one held number leaves out that location under every kind.
        if (held.contains(number)) continue;
        auto name = recordTextOrEmpty(location, "vestigingsNaam");
        location["naam"] = AnyValue(name.empty() ? number : name);
        // Braced initialisers are evaluated from left to right, so the id is derived before the
        // location is moved away.
        records.push_back({duoLocationID(location, tenantKey), std::move(location)});
    }
    return records;
}

AdminResult<DuoSchools> loadDuoSchools(const AdminScope& scope, const RegisterSearch& search)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!scope.hasRole("super") || !scope.services.functions) return std::unexpected(unavailableFailure());
    const auto& tenantKey = scope.context.tenant.tenant;
    auto context = BackendCallable(scope.services.functions, "getDuoImportContext")
                       .call(AnyValue(AnyValue::Map{{"tenant", AnyValue(tenantKey)}}));
    if (!context) return std::unexpected(errorInfo(context.error()));
    // Checked again because the call above blocks, and access may have ended while it waited.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* board = (*context)["bestuur"];
    if (!board || !board->mapValue()) return std::unexpected(unavailableFailure());
    const auto number = boardNumber((*board)["nummer"]);
    // Without a usable number there is nothing to filter the register on, so this fails; a missing
    // board name only leaves the name empty.
    if (!number) return std::unexpected(unavailableFailure());
    const auto* name = (*board)["naam"];
    DuoSchools found;
    found.board = name && name->stringValue() ? *name->stringValue() : std::string();

    // Only published schools count as held. A location stored as a draft is therefore still
    // offered, and importing it publishes that draft.
    auto schools = scope.fetchAllDocuments(scope.publishedQuery("scholen"));
    if (!schools) return std::unexpected(schools.error());
    std::vector<std::string> held;
    for (const auto& school : *schools)
        if (const auto* brin = school.get("brinNummer"); brin && brin->stringValue()) held.push_back(*brin->stringValue());
    auto locations = registerLocations(search, *number, tenantKey, held);
    if (!locations) return std::unexpected(locations.error());
    found.locations = std::move(*locations);
    return found;
}

AdminResult<std::optional<std::int64_t>> loadSchoolCapacity(const AdminScope& scope)
{
    auto usage = loadSeatUsage(scope);
    if (!usage) return std::unexpected(usage.error());
    // The result has two layers: an error means the usage could not be read, while an empty
    // optional inside a success means there is no maximum.
    return remainingSchoolCapacity(*usage);
}

std::size_t duoSelectionLimit(std::optional<std::int64_t> capacity)
{
    if (!capacity) return maximumRegisterLocations;
    // Raised to 0 before the cast, because a negative capacity such as -2 would turn into a huge
    // unsigned number.
    return static_cast<std::size_t>(std::max<std::int64_t>(*capacity, 0));
}

bool duoRowSelectable(bool ticked, std::size_t selected, std::optional<std::int64_t> capacity)
{
    // With a capacity of 3 and three rows ticked, those three can still be cleared and no fourth
    // can be ticked.
    return ticked || selected < duoSelectionLimit(capacity);
}

AdminResult<std::size_t> importDuoSchools(const AdminScope& scope, const std::vector<AdminManagedRecord>& records,
                                          const OrganisationSelection& selection, const DuoImportProgress& progress)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!scope.hasRole("super") || records.empty() || records.size() > maximumRegisterLocations)
        return std::unexpected(unavailableFailure());
    // A repeated id would write the same document twice and count it twice in the number returned.
    std::set<std::string> ids;
    for (const auto& record : records)
        if (!ids.insert(record.id).second) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    auto usage = loadSeatUsage(scope);
    if (!usage) return std::unexpected(usage.error());
    // Counts down as schools are published. An empty value means no maximum, and the capacity
    // tests below are then skipped.
    auto left = remainingSchoolCapacity(*usage);
    const auto limit = *usage ? (*usage)->maximum.limit : std::nullopt;
    const auto full = [&] { return AdminFailure{schoolLimitWords(selection, limit)}.error(1); };
    // Refused before anything is written. Every record counts as a new school here, even one
    // already published: three records with room for two are refused.
    if (left && *left < static_cast<std::int64_t>(records.size())) return std::unexpected(full());

    const auto& tenantKey = scope.context.tenant.tenant;
    std::size_t written = 0;
    for (const auto& record : records) {
        // Checked for each record, since every round waits on the backend. A failure from here on
        // leaves the schools already written in place; nothing is rolled back.
        if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
        // Derived again from the record's own data, so an id that does not belong to this location
        // and tenant cannot choose the document to write.
        if (record.id != duoLocationID(record.data, tenantKey) ||
            recordTextOrEmpty(record.data, "vestigingsNummer").empty())
            return std::unexpected(unavailableFailure());
        const auto document = database->document("scholen/" + record.id);
        // Read from the server, not the local cache, because the answer decides between merging
        // and creating, and a stale one could overwrite a stored school.
        auto stored = document.get(CloudBackend::Source::server);
        if (!stored) return std::unexpected(errorInfo(stored.error()));
        auto data = schoolFields(record);
        if (stored->exists()) {
            const auto current = stored->data();
            const auto meta = current.find("_fl_meta_");
            // Points into the local copy of the stored data, which must therefore live until the
            // new meta has been built from it.
            const Record* existing = meta != current.end() ? meta->second.mapValue() : nullptr;
            // Imported is published: a stored draft of the location would otherwise stay on offer.
            // Publishing it takes a school of the subscription like a new one.
            const auto status = existing ? existing->find("status") : Record::const_iterator{};
            // The test on existing must come first: without a stored meta, status is an empty
            // iterator that may not be compared.
            const bool published = existing && status != existing->end() && status->second == AnyValue("publish");
            if (!published) {
                if (left && *left < 1) return std::unexpected(full());
                // A school that was already published takes no place. With room for 2, a published
                // school and then a draft leave 1.
                if (left) --*left;
            }
            auto refreshed = cmsDocumentMeta(existing, record.id, "scholen", tenantKey, scope.uid, "publish");
            refreshed["lastModifiedDate"] = FieldValue::serverTimestamp();
            data["_fl_meta_"] = AnyValue(std::move(refreshed));
            // Merging keeps stored fields that the data does not name, such as "leerlingen" and
            // "medewerkers". The nulls from decodeDuoSchool are written too, and so clear old
            // values.
            if (auto merged = document.set(data, true); !merged) return std::unexpected(errorInfo(merged.error()));
        } else {
            if (left && *left < 1) return std::unexpected(full());
            data["_fl_meta_"] =
                AnyValue(writtenCmsDocumentMeta(nullptr, record.id, "scholen", tenantKey, scope.uid, "publish"));
            // Only a new school gets the empty lists; in the merging branch they would replace the
            // stored ones.
            data["leerlingen"] = AnyValue(AnyValue::Array{});
            data["medewerkers"] = AnyValue(AnyValue::Array{});
            if (auto created = document.set(data); !created) return std::unexpected(errorInfo(created.error()));
            if (left) --*left;
        }
        ++written;
        // Called only after the write has succeeded, on the importing thread. An empty callback is
        // allowed.
        if (progress) progress(written);
    }
    return written;
}

} // namespace Korvane::Admin
