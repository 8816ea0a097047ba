// The person editors' records, their checks and their saves of staff and pupils.

#include "Korvane/Admin/People/PersonStore.h"

#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/People/PersonRows.h"
#include "Korvane/Localisation/HorizontalSpace.h"

#include "CloudBackend/Firestore.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace Korvane::Admin {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using DesktopCore::AnyValue;

namespace {

// Both `transactionRefusal` and `transactionFailure` are given this text, so that a refusal
// decided inside a transaction can be told from a backend error once it has ended.
constexpr std::string_view refusedMarker = "person record refused";

// The result is a view into the caller's text. Once a first kept character is found there is also
// a last one, so the subtraction cannot wrap; a text of blanks alone returns early.
std::string_view trimmedOf(std::string_view text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
// Takes off spaces, tabs and line ends of one byte only; the wider set of blanks is for addresses,
// in `normalisedEmail`.
std::string trimmedLine(std::string_view text) { return std::string(trimmedOf(text, " \t\r\n")); }

bool isLineEnd(QChar c)
{
    // The range covers line feed, vertical tab, form feed and carriage return; the other three are
    // next line, line separator and paragraph separator.
    return (c >= u'\n' && c <= u'\r') || c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029);
}

// The text is decoded before trimming because blanks such as the no-break space take several bytes
// in UTF-8. A text of blanks alone ends with `first` equal to `last` and gives an empty string.
template <typename Trimmed> QString trimmedWhere(std::string_view text, Trimmed trimmed)
{
    const auto whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    qsizetype first = 0;
    qsizetype last = whole.size();
    while (first < last && trimmed(whole[first])) ++first;
    while (last > first && trimmed(whole[last - 1])) --last;
    return whole.mid(first, last - first);
}

// A name of no-break spaces is still empty.
bool blankOnly(std::string_view text)
{
    return isHorizontallyBlank(text);
}

// A missing meta, a missing key and a value that is not text all count as no match, so a record
// that does not say whose it is fails the ownership checks of both saves.
bool metaIs(const Record& data, std::string_view key, std::string_view expected)
{
    const auto value = valueAtDottedPath(data, std::string("_fl_meta_.") + std::string(key));
    return value && value->stringValue() && *value->stringValue() == expected;
}

// A new person's record meta: published, created and modified as the server writes it.
AnyValue newRecordMeta(std::string_view id, std::string_view schema, std::string_view tenantKey, std::string_view creator)
{
    return AnyValue(writtenCmsDocumentMeta(nullptr, id, schema, tenantKey, creator, "publish"));
}

// A stored person's meta as it is, modified now, and created now only when it never said when.
AnyValue renewedMeta(const Record& stored)
{
    // Starting from the stored map keeps its status, locale and schema as they are; a missing or
    // malformed one starts empty. Both saves call this only after `metaIs` has matched several of
    // its fields.
    const auto meta = stored.find("_fl_meta_");
    Record renewed = meta != stored.end() && meta->second.mapValue() ? *meta->second.mapValue() : Record{};
    renewed["lastModifiedDate"] = FieldValue::serverTimestamp();
    if (!renewed.contains("createdDate")) renewed["createdDate"] = FieldValue::serverTimestamp();
    return AnyValue(std::move(renewed));
}

} // namespace

bool isAdminEmail(std::string_view text)
{
    // Unicode white space too: an address holding a pasted no-break space is no address.
    static const QRegularExpression pattern(QStringLiteral(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // Asks for exactly one at sign and, after it, a dot with at least one character on each side.
    // Spaces around the address would fail the match, so the callers pass the normalised form.
    return pattern.match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))).hasMatch();
}

std::string normalisedEmail(std::string_view text)
{
    // A new person's id is derived from this form, so capitals or pasted blanks around an address
    // do not lead to a second record.
    return trimmedWhere(text, [](QChar c) { return isHorizontalSpace(c) || isLineEnd(c); }).toLower().toStdString();
}

// The prefix and the job title may be empty. The school only has to be filled in here;
// `saveEmployee` checks that it is one of the selection's.
bool employeeEditValid(const AdminEmployee& employee)
{
    return !blankOnly(employee.firstName) && !blankOnly(employee.lastName) &&
           isAdminEmail(normalisedEmail(employee.email)) && !employee.schoolID.empty();
}

bool studentEditValid(const AdminStudent& student)
{
    // The pupil's school is not looked at here; `saveStudent` checks it against the selection.
    return !blankOnly(student.studentNumber) && !blankOnly(student.firstName) && !blankOnly(student.lastName) && isAdminEmail(normalisedEmail(student.email)) && !student.groupID.empty();
}

namespace {

// What a stored pupil and employee share: names, address, account and main branch (else the chosen school).
template <typename Person> Person personOfRecord(const AdminManagedRecord& record, std::string_view chosenSchoolID)
{
    const auto& data = record.data;
    Person person;
    person.id = record.id;
    person.firstName = recordTextOrEmpty(data, "voornaam");
    person.prefix = recordTextOrEmpty(data, "tussenvoegsel");
    person.lastName = recordTextOrEmpty(data, "achternaam");
    person.email = recordTextOrEmpty(data, "email");
    person.hasAccount = recordBool(data, "heeftAccount");
    person.schoolID = recordMainBranchID(data);
    // A record with neither a main branch nor a school opens under the chosen school, and a save
    // then writes that school into it.
    if (person.schoolID.empty()) person.schoolID = std::string(chosenSchoolID);
    return person;
}

} // namespace

AdminStudent studentOfRecord(const AdminManagedRecord& record, std::string_view chosenSchoolID)
{
    auto student = personOfRecord<AdminStudent>(record, chosenSchoolID);
    student.studentNumber = recordTextOrEmpty(record.data, "leerlingnummer");
    // A pupil whose "stamgroep" is no reference opens without a group, and `studentEditValid`
    // refuses the edit until one is chosen.
    student.groupID = recordGroupID(record.data);
    return student;
}

AdminEmployee employeeOfRecord(const AdminManagedRecord& record, std::string_view chosenSchoolID)
{
    const auto& data = record.data;
    auto employee = personOfRecord<AdminEmployee>(record, chosenSchoolID);
    employee.function = recordTextOrEmpty(data, "functie");
    employee.isTeacher = recordBool(data, "isDocent");
    // Without a stored text the type's own default stays, and a later save writes that default to
    // the record.
    if (const auto found = data.find("accountType"); found != data.end() && found->second.stringValue())
        employee.accountType = *found->second.stringValue();
    return employee;
}

AdminResult<void> saveEmployee(const AdminScope& scope, const AdminEmployee& employee, const OrganisationSelection& selection)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // The employee's school and the chosen school must both be among the selection's, which is
    // decided before anything is read from the server.
    if (!employeeEditValid(employee) || !selection.listed(employee.schoolID) || !selection.chosenSchoolListed())
        return std::unexpected(unavailableFailure());
    const auto& tenantKey = scope.context.tenant.tenant;
    const auto email = normalisedEmail(employee.email);
    // An empty id means a new employee. The id follows from address and tenant, so adding the same
    // address twice finds the first record and merges into it.
    const auto id = employee.id.empty() ? stableRecordID(email, "", tenantKey) : employee.id;
    // The id becomes part of a document path, so a stored one is checked as well as a derived one.
    if (!isValidRecordID(id)) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto document = database->document("medewerkers/" + id);
    const auto school = database->document("scholen/" + employee.schoolID);
    const auto schoolReference = AnyValue(school.value());
    const auto personReference = AnyValue(document.value());

    // Only what the editor sets goes in here. The groups, the account flag and the meta are added
    // per case below, so that a merge does not reset the stored ones.
    Record fields{{"id", AnyValue(id)},
                  {"voornaam", AnyValue(trimmedLine(employee.firstName))},
                  {"tussenvoegsel", AnyValue(trimmedLine(employee.prefix))},
                  {"achternaam", AnyValue(trimmedLine(employee.lastName))},
                  {"naam", AnyValue(personFullName(employee.firstName, employee.prefix, employee.lastName))},
                  {"email", AnyValue(email)},
                  {"isDocent", AnyValue(employee.isTeacher)},
                  {"functie", AnyValue(trimmedLine(employee.function))},
                  {"hoofdvestiging", schoolReference},
                  {"accountType", AnyValue(employee.accountType)}};

    // Seats are counted once, before the transaction, whose body may run more than once. In the
    // school edition `seats` stays empty, which skips both seat checks below.
    std::optional<NativeSeatUsage> seats;
    if (scope.services.edition != DesktopBrand::school) {
        auto usage = loadSeatUsage(scope);
        if (!usage) return std::unexpected(usage.error());
        seats = *usage;
    }
    const auto refused = [] { return transactionRefusal(refusedMarker); };
    // Copies the stored list and adds the reference only when it is not there yet, so saving again
    // makes no duplicates. A missing value or one that is no list starts empty.
    const auto withReference = [](const Record& data, std::string_view key, const AnyValue& reference) {
        AnyValue::Array list;
        if (const auto found = data.find(key); found != data.end() && found->second.arrayValue()) list = *found->second.arrayValue();
        if (std::ranges::find(list, reference) == list.end()) list.push_back(reference);
        return list;
    };
    // Person and school are both read before the first write, as a Firestore transaction requires;
    // a read added later must also go above the writes.
    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        auto schoolNow = transaction.get(school);
        if (!schoolNow) return std::unexpected(schoolNow.error());
        // The main branch is a school of this tenant.
        if (!schoolNow->exists() || !metaIs(schoolNow->data(), "locale", tenantKey)) return std::unexpected(refused());
        // Each run starts from a fresh copy, because the body may run again after a conflict and
        // must not carry over what an earlier run added.
        auto data = fields;
        if (current->exists()) {
            const auto& stored = current->data();
            // Only this tenant's own staff record is merged into.
            if (!metaIs(stored, "locale", tenantKey) || !metaIs(stored, "env", "production") || !metaIs(stored, "schema", "medewerkers"))
                return std::unexpected(refused());
            // A merge replaces a list as a whole, so the stored branches are carried along. An
            // employee of A who gets B as main branch ends with A and B.
            data["alleVestigingen"] = AnyValue(withReference(stored, "alleVestigingen", schoolReference));
            // The seat check sees the stored record beside the new fields. Any stored status other
            // than "publish" counts as "draft".
            if (seats && !corporateSeatsAllow(seats, &stored, data, metaIs(stored, "status", "publish") ? "publish" : "draft",
                                                    scope.services.staffDomainSuffix))
                return std::unexpected(refused());
            // The first access check is older than the network reads, so it is repeated just
            // before the stored record is changed.
            if (!scope.requireAccess()) return std::unexpected(refused());
            data["_fl_meta_"] = renewedMeta(stored);
            transaction.set(document, data, true);
        } else {
            // A new employee starts with the main branch as the only branch, no groups and no
            // account.
            data["alleVestigingen"] = AnyValue(AnyValue::Array{schoolReference});
            data["groepen"] = AnyValue(AnyValue::Array{});
            data["heeftAccount"] = AnyValue(false);
            // There is no stored record to weigh against, and a new employee is always published,
            // so that status is the one checked.
            if (seats && !corporateSeatsAllow(seats, nullptr, data, "publish", scope.services.staffDomainSuffix)) return std::unexpected(refused());
            data["_fl_meta_"] = newRecordMeta(id, "medewerkers", tenantKey, scope.uid);
            transaction.set(document, data);
        }
        // The school's list is written in the same transaction as the person, so the two links are
        // stored together or not at all.
        transaction.update(school, {{"medewerkers", AnyValue(withReference(schoolNow->data(), "medewerkers", personReference))}});
        return {};
    });
    if (!written) return std::unexpected(transactionFailure(written.error(), refusedMarker));
    return {};
}

AdminResult<void> saveStudent(const AdminScope& scope, const AdminStudent& student, const OrganisationSelection& selection,
                              std::string_view startingGroupID)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // An import's pupil without an address keeps the placeholder; the pupil number then makes the id.
    auto checked = student;
    // The swap only gets the copy past the address check. The record keeps the marker itself,
    // since `email` below is taken from `student`.
    if (normalisedEmail(checked.email) == "system__gen") checked.email = "placeholder@address.invalid";
    // The group's id is checked for its form because it goes into a document path; whether the
    // group fits the pupil is decided inside the transaction.
    if (!studentEditValid(checked) || !isValidRecordID(student.groupID) || !selection.listed(student.schoolID))
        return std::unexpected(unavailableFailure());
    const auto& tenantKey = scope.context.tenant.tenant;
    const auto email = normalisedEmail(student.email);
    const auto number = trimmedLine(student.studentNumber);
    const auto id = student.id.empty() ? stableRecordID(email, number, tenantKey) : student.id;
    if (!isValidRecordID(id)) return std::unexpected(unavailableFailure());
    const auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto document = database->document("leerlingen/" + id);
    const auto group = database->document("groepen/" + student.groupID);
    const auto schoolReference = AnyValue(database->document("scholen/" + student.schoolID).value());
    // Pupil number and group are left out because only a new pupil gets them here: a merge leaves
    // the stored number alone, and a change of group goes through the move at the end.
    Record fields{{"id", AnyValue(id)},
                  {"voornaam", AnyValue(trimmedLine(student.firstName))},
                  {"tussenvoegsel", AnyValue(trimmedLine(student.prefix))},
                  {"achternaam", AnyValue(trimmedLine(student.lastName))},
                  {"naam", AnyValue(personFullName(student.firstName, student.prefix, student.lastName))},
                  {"email", AnyValue(email)},
                  {"school", schoolReference}};
    const auto refused = [] { return transactionRefusal(refusedMarker); };
    // Carries out of the transaction whether the pupil was already stored. It is set anew on each
    // run, so the last run's answer counts.
    bool merged = false;
    const auto written = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        auto data = fields;
        merged = current->exists();
        if (current->exists()) {
            const auto& stored = current->data();
            // Only this tenant's own pupil record is merged into.
            if (!metaIs(stored, "locale", tenantKey) || !metaIs(stored, "env", "production") || !metaIs(stored, "schema", "leerlingen"))
                return std::unexpected(refused());
            if (!scope.requireAccess()) return std::unexpected(refused());
            data["_fl_meta_"] = renewedMeta(stored);
            // The merge returns before the group is read, so a stored pupil's group is neither
            // checked nor written in this transaction.
            transaction.set(document, data, true);
            return {};
        }
        // A new pupil joins a group of this tenant at the pupil's school.
        auto groupNow = transaction.get(group);
        if (!groupNow) return std::unexpected(groupNow.error());
        const auto& groupData = groupNow->data();
        const auto groupSchool = groupData.find("school");
        // The group must exist, belong to this tenant and name the pupil's own school; a group
        // without a school is refused as well.
        if (!groupNow->exists() || !metaIs(groupData, "locale", tenantKey) || !metaIs(groupData, "schema", "groepen") ||
            groupSchool == groupData.end() || referenceID(&groupSchool->second) != std::optional<std::string>(student.schoolID))
            return std::unexpected(refused());
        data["leerlingnummer"] = AnyValue(number);
        // The pupil's reference to the group here and the group's list of pupils below are the two
        // sides of one link, written in one transaction so that neither stands alone.
        data["stamgroep"] = AnyValue(group.value());
        data["accountType"] = AnyValue("federated");
        data["heeftAccount"] = AnyValue(false);
        data["_fl_meta_"] = newRecordMeta(id, "leerlingen", tenantKey, scope.uid);
        transaction.set(document, data);
        AnyValue::Array pupils;
        if (const auto found = groupData.find("leerlingen"); found != groupData.end() && found->second.arrayValue()) pupils = *found->second.arrayValue();
        const auto pupil = AnyValue(document.value());
        // A group that already names this pupil gets no second entry.
        if (std::ranges::find(pupils, pupil) == pupils.end()) pupils.push_back(pupil);
        transaction.update(group, {{"leerlingen", AnyValue(std::move(pupils))}});
        return {};
    });
    // A failed write ends here, so no move is asked for a pupil whose other changes were not
    // stored.
    if (!written) return std::unexpected(transactionFailure(written.error(), refusedMarker));
    // A stored pupil changes group only through the backend's move; the merge above stays if it fails.
    if (merged && !startingGroupID.empty() && startingGroupID != student.groupID)
        return moveStudentsToGroup(scope, {id}, startingGroupID, student.groupID, selection);
    // Reached by a new pupil, whose group is already written, and by a stored one whose group is
    // the same as before or whose starting group was not given.
    return {};
}

} // namespace Korvane::Admin
