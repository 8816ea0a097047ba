// The import sheet's writes: one record per checked row, each counted as written, skipped or failed.

#include "Korvane/Admin/SchoolData/ImportStore.h"

#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/People/PersonStore.h"

#include "Korvane/Backend/RecordFields.h"

#include "CloudBackend/Firestore.h"

#include <algorithm>

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using DesktopCore::AnyValue;

namespace {

// Writes checked import rows to Firestore, one record at a time. Both import functions first run
// the checks that refuse a whole batch, such as access, row validity and the chosen school; such a
// refusal sets only the report's error. After that each row stands alone: its outcome is counted,
// a failure is noted with its row number, and the loop goes on, so earlier rows stay written.
// Groups, schools and subjects go through createUnlessStored, which never overwrites; staff and
// pupils are looked up first and then joined or saved. The id computed from a row decides which
// record it meets, so importing the same file again finds the same records.
constexpr std::string_view storedMarker = "import record stored";

// Without a translate function the key itself is shown.
std::string wordsOf(const OrganisationSelection& selection, std::string_view key)
{
    return selection.translate ? selection.translate(key) : std::string(key);
}

// A missing field and one that is not a string both count as a mismatch, so a record without the
// metadata passes none of the checks built on this.
bool metaField(const Record& data, std::string_view key, std::string_view expected)
{
    const auto value = valueAtDottedPath(data, "_fl_meta_." + std::string(key));
    return value && value->stringValue() && *value->stringValue() == expected;
}

// All four must hold: the record belongs to the tenant, to production and to the named collection,
// and is published. Callers use it before they hang new records on a school or group.
bool publishedOf(const Record& data, std::string_view collection, std::string_view tenantKey)
{
    return metaField(data, "locale", tenantKey) && metaField(data, "env", "production") &&
           metaField(data, "schema", collection) && metaField(data, "status", "publish");
}

// A row may be shorter than its collection's columns: a staff row of five cells gives "" for index
// 5, the function.
std::string cell(const SpreadsheetRow& row, std::size_t index)
{
    return index < row.size() ? std::string(trimmedText(row[index])) : std::string();
}

// The stored record under the path, or none when there is none; a read failure fails.
AdminResult<std::optional<Record>> storedRecord(CloudBackend::Firestore& database, const std::string& path)
{
    // Asks the server rather than the local cache, so the decision to create or refuse rests on
    // the current record.
    auto snapshot = database.document(path).get(CloudBackend::Source::server);
    if (!snapshot) return std::unexpected(errorInfo(snapshot.error()));
    if (!snapshot->exists()) return std::optional<Record>{};
    return std::optional<Record>(snapshot->data());
}

// Tells a new record from one found in place. Neither is an error, and the caller chooses how to
// count a found one.
enum class Outcome { created, stored };

// Writes the record as a new published one unless a record is stored under its id already, which
// is handed back untouched. Checked in one transaction, so a record made meanwhile is never replaced.
AdminResult<std::pair<Outcome, Record>> createUnlessStored(const AdminScope& scope, std::string_view collection,
                                                           const std::string& id, Record data, bool mayCreate = true)
{
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    // The id and metadata are set here for every collection, so callers pass only the record's own
    // fields.
    data["id"] = AnyValue(id);
    data["_fl_meta_"] =
        AnyValue(writtenCmsDocumentMeta(nullptr, id, collection, scope.context.tenant.tenant, scope.uid, "publish"));
    const auto document = database->document(std::string(collection) + "/" + id);
    Record stored;
    // Carries the finding out of the transaction, which can only report success or an error. A
    // transaction may run its function again after a conflict, so each run that reads the record
    // sets this anew.
    bool exists = false;
    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        exists = current->exists();
        if (exists) {
            stored = current->data();
            // Returning an error ends the transaction without a write; the code after it turns
            // this case back into a normal outcome.
            return std::unexpected(transactionRefusal(storedMarker));
        }
        // Comes after the test for a stored record on purpose: a school that is there already
        // needs no seat, so it is reported as stored even when none is left.
        if (!mayCreate) return std::unexpected(transactionRefusal("no seat left"));
        transaction.set(document, data);
        return {};
    });
    // Must come before the test of `written`, which holds an error in this case too; the other way
    // round, each stored record would be reported as a failure.
    if (exists) return std::pair{Outcome::stored, std::move(stored)};
    if (!written) return std::unexpected(errorInfo(written.error()));
    return std::pair{Outcome::created, Record{}};
}

// What every import checks before it writes: access, then the batch (1 to 1,000 rows, short cells,
// an id for each and none twice).
std::optional<std::string> batchRefusal(const AdminScope& scope, const std::vector<SpreadsheetRow>& rows,
                                        std::string_view collection, const OrganisationSelection& selection)
{
    // Access goes first, so a caller without it gets that refusal's text and not one about the
    // rows. An empty result means the import may go on.
    if (auto access = scope.requireAccess(); !access) return access.error().description;
    if (!importRowsAreValid(rows, collection, scope.context.tenant.tenant, selection.schoolID))
        return unavailableFailure().description;
    return std::nullopt;
}

// Turns the loop's index into a row number: index 0 is noted as row 1. A later failure with a text
// replaces the earlier text, while the row numbers add up.
void noteFailure(ImportReport& report, std::size_t index, std::optional<std::string> text)
{
    ++report.failed;
    report.failedRows.push_back(static_cast<int>(index + 1));
    if (text) report.error = std::move(text);
}

// Falls back to the id for a school without a name and for one that is not in the selection's
// list.
std::string schoolName(const OrganisationSelection& selection, std::string_view id)
{
    for (const auto& school : selection.schools)
        if (school.id == id) return school.name.empty() ? school.id : school.name;
    return std::string(id);
}

std::string replaced(std::string text, std::string_view placeholder, std::string_view value)
{
    // Words without the placeholder still name the school.
    if (text.find(placeholder) == std::string::npos) return text + " (" + std::string(value) + ")";
    // The search resumes behind the inserted value. A school name that itself contained the
    // placeholder would otherwise be found and replaced again without end.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// Adds the chosen school to a stored employee of this tenant, and the employee to the school's staff.
AdminResult<void> joinSchool(const AdminScope& scope, const std::string& id, const OrganisationSelection& selection)
{
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto person = database->document("medewerkers/" + id);
    const auto school = database->document("scholen/" + selection.schoolID);
    // Returns a copy of the stored list with the reference added once. A missing field, or one
    // that is no list, starts as an empty list; a reference already there leaves the list as it
    // was, so joining twice changes no membership.
    const auto withReference = [](const Record& data, std::string_view key, const AnyValue& reference) {
        AnyValue::Array list;
        if (const auto found = data.find(key); found != data.end() && found->second.arrayValue()) list = *found->second.arrayValue();
        if (std::ranges::find(list, reference) == list.end()) list.push_back(reference);
        return AnyValue(std::move(list));
    };
    bool refused = false;
    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        auto current = transaction.get(person);
        if (!current) return std::unexpected(current.error());
        // Both records are read before either is written, because a Firestore transaction takes no
        // reads after its first write.
        auto schoolNow = transaction.get(school);
        if (!schoolNow) return std::unexpected(schoolNow.error());
        const auto& tenantKey = scope.context.tenant.tenant;
        // Judged on the data of this run and assigned anew if the transaction is repeated. Access
        // is asked for again here, since it may have ended since the batch was checked. Unlike
        // publishedOf, this does not look at the employee's status.
        refused = !current->exists() || !metaField(current->data(), "locale", tenantKey) ||
                  !metaField(current->data(), "env", "production") || !metaField(current->data(), "schema", "medewerkers") ||
                  !schoolNow->exists() || !scope.requireAccess();
        if (refused)
            return std::unexpected(transactionRefusal("employee refused"));
        // The two updates commit together, so the employee never lists a school that lacks the
        // employee in its staff, or the reverse. The dotted key changes one entry of the metadata
        // and leaves its other entries alone.
        transaction.update(person, {{"alleVestigingen", withReference(current->data(), "alleVestigingen", AnyValue(school.value()))},
                                    {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
        transaction.update(school, {{"medewerkers", withReference(schoolNow->data(), "medewerkers", AnyValue(person.value()))}});
        return {};
    });
    // Tested first because the refusal also leaves an error in `written`; the user gets the
    // general text instead of the marker.
    if (refused) return std::unexpected(unavailableFailure());
    if (!written) return std::unexpected(errorInfo(written.error()));
    return {};
}

} // namespace

ImportReport importOrganisationRecords(const AdminScope& scope, const std::vector<SpreadsheetRow>& rows,
                                       std::string_view collection, const OrganisationSelection& selection,
                                       const ImportProgress& progress)
{
    ImportReport report;
    const bool schools = collection == "scholen";
    // Only these two collections are handled here; groups, staff and pupils go through
    // importPeople.
    if (!schools && collection != "vakken") {
        report.error = unavailableFailure().description;
        return report;
    }
    if (auto refused = batchRefusal(scope, rows, collection, selection)) {
        report.error = std::move(refused);
        return report;
    }
    if (schools && !scope.hasRole("badmin") && !scope.hasRole("super")) {
        report.error = unavailableFailure().description;
        return report;
    }
    const auto database = scope.db();
    if (!database) {
        report.error = unavailableFailure().description;
        return report;
    }
    const auto& tenantKey = scope.context.tenant.tenant;
    // No value means no limit applies, so each row may create a school; it stays unset for
    // subjects.
    std::optional<std::int64_t> seatsLeft;
    std::optional<std::int64_t> seatLimit;
    if (schools) {
        // Read once before the loop; from then on the loop counts down itself. Failing to learn
        // the usage refuses the batch before anything is written.
        auto usage = loadSeatUsage(scope);
        if (!usage) {
            report.error = usage.error().description;
            return report;
        }
        seatsLeft = remainingSchoolCapacity(*usage);
        // Kept only for the words of a refusal; the countdown decides.
        if (*usage) seatLimit = (*usage)->maximum.limit;
    } else {
        if (!selection.chosenSchoolListed()) {
            report.error = unavailableFailure().description;
            return report;
        }
        auto school = storedRecord(*database, "scholen/" + selection.schoolID);
        // Three cases stop the import: the read failed, no such school is stored, or it is not a
        // published school of this tenant. `school` is false for the first alone, which therefore
        // shows the read's own error.
        if (!school || !*school || !publishedOf(**school, "scholen", tenantKey)) {
            report.error = school ? unavailableFailure().description : school.error().description;
            return report;
        }
    }
    // Schools are imported without a chosen school: only subjects name one.
    const auto schoolReference =
        schools ? AnyValue() : AnyValue(database->document("scholen/" + selection.schoolID).value());

    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        // batchRefusal has accepted the rows with the same collection, tenant and school, so there
        // is an id for each; calling this before that check could dereference an empty optional.
        const auto id = *adminRecordID(row, collection, tenantKey, selection.schoolID);
        Record data;
        if (schools) {
            data = {{"brinNummer", AnyValue(cell(row, 0))}, {"naam", AnyValue(cell(row, 1))}, {"adres", AnyValue(cell(row, 2))},
                    {"postcode", AnyValue(cell(row, 3))},   {"plaats", AnyValue(cell(row, 4))},
                    {"leerlingen", AnyValue(AnyValue::Array{})}, {"medewerkers", AnyValue(AnyValue::Array{})}};
        } else {
            auto abbreviation = cell(row, 1);
            // The abbreviation is optional in the file; without one it is made from the subject's
            // name.
            if (abbreviation.empty()) abbreviation = nameAbbreviation(cell(row, 0));
            data = {{"naam", AnyValue(cell(row, 0))}, {"afkorting", AnyValue(abbreviation)}, {"schoolRef", schoolReference}};
        }
        // With two seats left and three new schools, the first two rows bring the count to 1 and
        // then 0, and the third is refused. The loop still runs on, so later rows whose school is
        // stored already are counted as skipped.
        const bool mayCreate = !seatsLeft || *seatsLeft > 0;
        auto written = createUnlessStored(scope, collection, id, std::move(data), mayCreate);
        if (!written && !mayCreate) {
            noteFailure(report, index, schoolLimitWords(selection, seatLimit));
        } else if (!written) {
            noteFailure(report, index, written.error().description);
        } else if (written->first == Outcome::created) {
            ++report.success;
            // Only a school really created takes a seat; failed and skipped rows leave the count
            // alone.
            if (seatsLeft) --*seatsLeft;
        } else if (!schools) {
            // A subject's id is its name within the tenant: the record found may be another school's,
            // and then nothing stands for this school.
            const auto owner = written->second.find("schoolRef");
            const auto ownerID = owner != written->second.end() ? referenceID(&owner->second) : std::nullopt;
            // A stored subject without a readable school reference has no owner id, never equals
            // the chosen school and so fails the row instead of being skipped.
            if (ownerID == std::optional<std::string>(selection.schoolID))
                ++report.skipped;
            else
                noteFailure(report, index,
                            replaced(wordsOf(selection, subjectOfOtherSchoolKey), "{{school}}",
                                     schoolName(selection, ownerID.value_or(""))));
        } else {
            ++report.skipped;
        }
        // Runs for failed and skipped rows too, so the number reaches the row count; an empty
        // function is passed over.
        if (progress) progress(index + 1);
    }
    return report;
}

ImportReport importPeople(const AdminScope& scope, const std::vector<SpreadsheetRow>& rows, std::string_view collection,
                          std::string_view groupID, const OrganisationSelection& selection, const ImportProgress& progress)
{
    ImportReport report;
    if (collection != "groepen" && collection != "leerlingen" && collection != "medewerkers") {
        report.error = unavailableFailure().description;
        return report;
    }
    if (auto refused = batchRefusal(scope, rows, collection, selection)) {
        report.error = std::move(refused);
        return report;
    }
    const auto database = scope.db();
    // The chosen school must be in the selection's list, and the stored record read below must
    // agree, before a row is handled.
    if (!database || !selection.chosenSchoolListed()) {
        report.error = unavailableFailure().description;
        return report;
    }
    const auto& tenantKey = scope.context.tenant.tenant;
    auto school = storedRecord(*database, "scholen/" + selection.schoolID);
    if (!school || !*school || !publishedOf(**school, "scholen", tenantKey)) {
        report.error = school ? unavailableFailure().description : school.error().description;
        return report;
    }
    const auto schoolReference = AnyValue(database->document("scholen/" + selection.schoolID).value());
    if (collection == "leerlingen") {
        // An id of invalid form is never put into a path: it becomes an empty result and is
        // refused below like a group that does not exist.
        auto group = isValidRecordID(groupID) ? storedRecord(*database, "groepen/" + std::string(groupID))
                                              : AdminResult<std::optional<Record>>(std::optional<Record>{});
        // The tenant check alone would accept a group of another school, so the group's own school
        // reference must name the chosen one.
        const auto ofSchool = [&](const Record& data) {
            const auto found = data.find("school");
            return found != data.end() && referenceID(&found->second) == std::optional<std::string>(selection.schoolID);
        };
        if (!group || !*group || !publishedOf(**group, "groepen", tenantKey) || !ofSchool(**group)) {
            report.error = group ? unavailableFailure().description : group.error().description;
            return report;
        }
    }

    // Advances only when a group is created, so the order values have no gaps: created, skipped,
    // created gives 0 and 1. Counting starts at 0 in each import.
    std::int64_t nextOrder = 0;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        const auto id = *adminRecordID(row, collection, tenantKey, selection.schoolID);
        if (collection == "groepen") {
            Record data{{"naam", AnyValue(cell(row, 0))},
                        {"schooljaar", AnyValue(cell(row, 1))},
                        {"school", schoolReference},
                        {"order", AnyValue(nextOrder)},
                        {"leerlingen", AnyValue(AnyValue::Array{})},
                        {"medewerkers", AnyValue(AnyValue::Array{})}};
            auto written = createUnlessStored(scope, collection, id, std::move(data));
            if (!written)
                noteFailure(report, index, written.error().description);
            else if (written->first == Outcome::created) {
                ++report.success;
                ++nextOrder;
            } else
                ++report.skipped;
        } else if (collection == "medewerkers") {
            // Looked up before saving, because a stored employee takes a different path: only the
            // link to the school is added, and the row's other cells are not written.
            auto stored = storedRecord(*database, "medewerkers/" + id);
            AdminEmployee employee{.id = id,
                                   .firstName = cell(row, 0),
                                   .prefix = cell(row, 1),
                                   .lastName = cell(row, 2),
                                   .email = cell(row, 3),
                                   .function = cell(row, 5),
                                   .isTeacher = false,
                                   .accountType = "federated",
                                   .hasAccount = false,
                                   .schoolID = selection.schoolID};
            const auto teacher = normalisedEmail(cell(row, 4));
            // Any other word, "no" and "nee" among them, leaves the employee a non-teacher.
            employee.isTeacher = teacher == "1" || teacher == "true" || teacher == "ja" || teacher == "yes" || teacher == "x";
            // The failed read must be sorted out first; `*stored` may only be looked at when the
            // read itself succeeded.
            if (!stored) {
                noteFailure(report, index, stored.error().description);
            } else if (*stored) {
                // A stored employee keeps names and main branch; the school joins its locations.
                if (auto joined = joinSchool(scope, id, selection); !joined)
                    noteFailure(report, index, joined.error().description);
                else
                    ++report.success;
            } else if (auto saved = saveEmployee(scope, employee, selection); !saved) {
                noteFailure(report, index, saved.error().description);
            } else {
                ++report.success;
            }
        } else {
            auto stored = storedRecord(*database, "leerlingen/" + id);
            // Built from the row whether or not the pupil exists: unlike a stored employee or
            // group, a stored pupil is saved again and counted as a success, not as skipped.
            AdminStudent student{.id = id,
                                 .studentNumber = cell(row, 0),
                                 .firstName = cell(row, 1),
                                 .prefix = cell(row, 2),
                                 .lastName = cell(row, 3),
                                 .email = cell(row, 4).empty() ? std::string(generatedMailMarker) : cell(row, 4),
                                 .hasAccount = false,
                                 .schoolID = selection.schoolID,
                                 .groupID = std::string(groupID)};
            // The group the stored pupil is in now, handed to saveStudent next to the new one in
            // `student`. It stays empty for a new pupil and for one without a readable group
            // reference.
            std::string startingGroup;
            if (stored && *stored)
                if (const auto found = (*stored)->find("stamgroep"); found != (*stored)->end())
                    startingGroup = referenceID(&found->second).value_or("");
            // After a failed read the pupil's present group is unknown, so the row fails instead
            // of being saved as if the pupil had none.
            if (!stored) {
                noteFailure(report, index, stored.error().description);
            } else if (auto saved = saveStudent(scope, student, selection, startingGroup); !saved) {
                noteFailure(report, index, saved.error().description);
            } else {
                ++report.success;
            }
        }
        if (progress) progress(index + 1);
    }
    return report;
}

} // namespace Korvane::Admin
