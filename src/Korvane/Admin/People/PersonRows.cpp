#include "Korvane/Admin/People/PersonRows.h"

#include "Korvane/Admin/People/GroupRows.h"

#include <QString>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

const AnyValue* member(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &found->second;
}

std::string text(const Record& data, std::string_view key)
{
    const auto* value = member(data, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

std::string referencedDocument(const Record& data, std::string_view key)
{
    const auto* value = member(data, key);
    if (!value || !value->referenceValue()) return {};
    const auto& path = value->referenceValue()->path;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Canonically composed, so that a name typed with combining marks sorts with its composed twin.
std::u32string sortText(const std::string& value)
{
    return QString::fromStdString(value).normalized(QString::NormalizationForm_C).toStdU32String();
}

int compare(const AdminPersonRow& a, const AdminPersonRow& b, PersonSortKey key)
{
    const auto texts = [](const std::string& x, const std::string& y) {
        const auto left = sortText(x);
        const auto right = sortText(y);
        return left < right ? -1 : (right < left ? 1 : 0);
    };
    const auto numbers = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (key) {
    case PersonSortKey::lastName: return texts(a.lastName(), b.lastName());
    case PersonSortKey::firstName: return texts(a.firstName(), b.firstName());
    case PersonSortKey::email: return texts(a.email(), b.email());
    case PersonSortKey::function: return texts(a.function(), b.function());
    case PersonSortKey::studentNumber: return texts(a.studentNumber(), b.studentNumber());
    case PersonSortKey::group: return texts(a.groupID(), b.groupID());
    case PersonSortKey::teacher: return numbers(a.teacherOrder(), b.teacherOrder());
    case PersonSortKey::account: return numbers(a.accountOrder(), b.accountOrder());
    case PersonSortKey::published: return numbers(a.publishedOrder(), b.publishedOrder());
    case PersonSortKey::expiresOn: return numbers(a.expiresOn(), b.expiresOn());
    }
    return 0;
}

} // namespace

std::string recordFullName(const Record& data)
{
    return personFullName(text(data, "voornaam"), text(data, "tussenvoegsel"), text(data, "achternaam"));
}

std::string recordGroupID(const Record& data) { return referencedDocument(data, "stamgroep"); }

std::string recordMainBranchID(const Record& data)
{
    auto branch = referencedDocument(data, "hoofdvestiging");
    return branch.empty() ? referencedDocument(data, "school") : branch;
}

bool recordBool(const Record& data, std::string_view key)
{
    const auto* value = member(data, key);
    return value && value->boolValue().value_or(false);
}

std::string AdminPersonRow::firstName() const { return text(record.data, "voornaam"); }
std::string AdminPersonRow::lastName() const { return text(record.data, "achternaam"); }
std::string AdminPersonRow::email() const { return text(record.data, "email"); }
std::string AdminPersonRow::function() const { return text(record.data, "functie"); }
std::string AdminPersonRow::studentNumber() const { return text(record.data, "leerlingnummer"); }
int AdminPersonRow::publishedOrder() const { return isPublishedRecord(record.data) ? 1 : 0; }

AdminDate AdminPersonRow::expiresOn() const
{
    return adminDate(member(record.data, "vervaltOp")).value_or(AdminDate::max());
}

std::vector<AdminPersonRow> visiblePersonRows(const std::vector<AdminPersonRow>& rows, PersonKind kind,
                                              std::string_view groupFilter, std::string_view query,
                                              const std::vector<PersonSort>& sortOrder)
{
    std::vector<AdminPersonRow> shown;
    for (const auto& row : rows) {
        if (kind == PersonKind::students && !groupFilter.empty() && row.groupID() != groupFilter) continue;
        if (!searchMatches(query, {recordFullName(row.record.data), row.email(), row.function(), row.studentNumber()}))
            continue;
        shown.push_back(row);
    }
    std::ranges::stable_sort(shown, [&](const AdminPersonRow& a, const AdminPersonRow& b) {
        for (const auto& sort : sortOrder)
            if (const auto order = compare(a, b, sort.key); order != 0) return sort.ascending ? order < 0 : order > 0;
        return false;
    });
    return shown;
}

std::string personNames(const std::vector<AdminPersonRow>& rows, const std::set<std::string>& ids)
{
    std::string names;
    for (const auto& row : rows) {
        if (!ids.contains(row.id())) continue;
        if (!names.empty()) names += ", ";
        names += recordFullName(row.record.data);
    }
    return names;
}

} // namespace Korvane::Admin
