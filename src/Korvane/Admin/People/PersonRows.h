// The rows of the console's staff and pupil lists and the record readers the people screens share.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Admin/Records/RowIndex.h"

#include <QLocale>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The rows of the console's staff and pupil lists and the record readers the people screens share:
// names, the pupil's group, the main branch, flags; the filter, search and sort of the rows on
// screen. Stateless; any thread.
namespace Korvane::Admin {

// First name, prefix and last name of the record.
std::string recordFullName(const Record& data);
// The document id of the reference under "stamgroep"; empty for anything else (a plain text too).
std::string recordGroupID(const Record& data);
// The "hoofdvestiging" reference's id, else the "school" reference's id, else empty.
std::string recordMainBranchID(const Record& data);
// The Boolean stored at the key; false for anything else (the text "true" too).
bool recordBool(const Record& data, std::string_view key);

struct AdminPersonRow {
    AdminManagedRecord record;

    const std::string& id() const { return record.id; }
    std::string firstName() const;
    std::string lastName() const;
    std::string email() const;
    std::string function() const;
    std::string studentNumber() const;
    std::string groupID() const { return recordGroupID(record.data); }
    int teacherOrder() const { return recordBool(record.data, "isDocent") ? 1 : 0; }
    int accountOrder() const { return recordBool(record.data, "heeftAccount") ? 1 : 0; }
    int publishedOrder() const;
    // The stored expiry, else the distant future: a row without one sorts after every dated row.
    AdminDate expiresOn() const;

    // Rows are the same person whatever their data.
    friend bool operator==(const AdminPersonRow& a, const AdminPersonRow& b) { return a.record.id == b.record.id; }
};

enum class PersonKind { employees, students };
enum class PersonSortKey { lastName, firstName, email, function, studentNumber, group, teacher, account, published, expiresOn };
struct PersonSort {
    PersonSortKey key = PersonSortKey::lastName;
    bool ascending = true;
    // A clicked text column compares in the interface language's order (case ignored, numbers by
    // value); otherwise texts compare by code point, as the default order does.
    bool localised = false;
};
// Whether a column's clicked order is the language's text order (names, addresses, job titles and
// pupil numbers; the group column sorts by the group's id, by code point).
bool sortsAsLocalisedText(PersonSortKey key);

// The rows on screen: the group filter (pupils only), the search over full name, e-mail, job
// title and pupil number, then a stable sort whose first comparator decides and the next ones
// break ties. Texts compare by code point, case-sensitively, unless the sort is `localised`; then
// by `collationLocale`'s collation.
std::vector<AdminPersonRow> visiblePersonRows(const std::vector<AdminPersonRow>& rows, PersonKind kind,
                                              std::string_view groupFilter, std::string_view query,
                                              const std::vector<PersonSort>& sortOrder,
                                              const QLocale& collationLocale = QLocale());
// The same choice as positions into the rows, from what is prepared once per load: the searched texts
// folded, each row's group, and the ranks of each sort column and of the last whole order, made the
// first time they sort. Built again whenever the rows change.
class PersonRowIndex {
public:
    PersonRowIndex() = default;
    explicit PersonRowIndex(const std::vector<AdminPersonRow>& rows);

    RowPositions visible(PersonKind kind, std::string_view groupFilter, std::string_view query,
                         const std::vector<PersonSort>& sortOrder, const QLocale& collationLocale = QLocale());

private:
    const std::vector<std::uint32_t>& levelRanks(const PersonSort& sort, const QLocale& collationLocale);

    FoldedSearch search_{4};
    std::vector<std::string> groups_;
    // Last name, first name, e-mail, job title, pupil number, group; then the four numbers.
    std::array<std::vector<std::string>, 6> texts_;
    std::array<std::vector<std::int64_t>, 4> numbers_;
    std::map<std::string, std::vector<std::uint32_t>> levels_;
    std::string combinedFor_;
    std::vector<std::uint32_t> combined_;
};

// The full names of the loaded rows among the ids, in load order, joined by ", ".
std::string personNames(const std::vector<AdminPersonRow>& rows, const std::set<std::string>& ids);

} // namespace Korvane::Admin

// A row hashes as it compares: by the record's id alone.
template <> struct std::hash<Korvane::Admin::AdminPersonRow> {
    std::size_t operator()(const Korvane::Admin::AdminPersonRow& row) const noexcept { return std::hash<std::string>{}(row.id()); }
};
