#include "Korvane/Admin/People/PersonRows.h"

#include "Korvane/Admin/People/GroupRows.h"

#include <QCollator>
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

bool sortsAsLocalisedText(PersonSortKey key)
{
    return key == PersonSortKey::lastName || key == PersonSortKey::firstName || key == PersonSortKey::email ||
           key == PersonSortKey::function || key == PersonSortKey::studentNumber;
}

std::vector<AdminPersonRow> visiblePersonRows(const std::vector<AdminPersonRow>& rows, PersonKind kind,
                                              std::string_view groupFilter, std::string_view query,
                                              const std::vector<PersonSort>& sortOrder, const QLocale& collationLocale)
{
    std::vector<AdminPersonRow> shown;
    for (const auto& row : rows) {
        if (kind == PersonKind::students && !groupFilter.empty() && row.groupID() != groupFilter) continue;
        if (!searchMatches(query, {recordFullName(row.record.data), row.email(), row.function(), row.studentNumber()}))
            continue;
        shown.push_back(row);
    }
    if (sortOrder.empty() || shown.size() < 2) return shown;
    // Each row's sort values are read once, not at every comparison (a text key is normalised once).
    struct SortValue {
        std::u32string text;
        std::optional<QCollatorSortKey> collated;
        std::int64_t number = 0;
    };
    // One collator for the whole sort; its keys are made once per row and compare cheaply.
    QCollator collator(collationLocale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : collationLocale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    const auto isText = [](PersonSortKey key) {
        return key == PersonSortKey::lastName || key == PersonSortKey::firstName || key == PersonSortKey::email ||
               key == PersonSortKey::function || key == PersonSortKey::studentNumber || key == PersonSortKey::group;
    };
    const auto valueOf = [&](const AdminPersonRow& row, const PersonSort& sort) {
        SortValue value;
        const auto key = sort.key;
        if (sort.localised && sortsAsLocalisedText(key)) {
            const auto textOf = key == PersonSortKey::lastName        ? row.lastName()
                                : key == PersonSortKey::firstName     ? row.firstName()
                                : key == PersonSortKey::email         ? row.email()
                                : key == PersonSortKey::function      ? row.function()
                                                                      : row.studentNumber();
            value.collated = collator.sortKey(QString::fromStdString(textOf));
            return value;
        }
        switch (key) {
        case PersonSortKey::lastName: value.text = sortText(row.lastName()); break;
        case PersonSortKey::firstName: value.text = sortText(row.firstName()); break;
        case PersonSortKey::email: value.text = sortText(row.email()); break;
        case PersonSortKey::function: value.text = sortText(row.function()); break;
        case PersonSortKey::studentNumber: value.text = sortText(row.studentNumber()); break;
        case PersonSortKey::group: value.text = sortText(row.groupID()); break;
        case PersonSortKey::teacher: value.number = row.teacherOrder(); break;
        case PersonSortKey::account: value.number = row.accountOrder(); break;
        case PersonSortKey::published: value.number = row.publishedOrder(); break;
        case PersonSortKey::expiresOn: value.number = row.expiresOn().time_since_epoch().count(); break;
        }
        return value;
    };
    std::vector<std::vector<SortValue>> values(shown.size());
    for (std::size_t index = 0; index < shown.size(); ++index)
        for (const auto& sort : sortOrder) values[index].push_back(valueOf(shown[index], sort));
    std::vector<std::size_t> positions(shown.size());
    for (std::size_t index = 0; index < positions.size(); ++index) positions[index] = index;
    std::ranges::stable_sort(positions, [&](std::size_t a, std::size_t b) {
        for (std::size_t level = 0; level < sortOrder.size(); ++level) {
            const auto& left = values[a][level];
            const auto& right = values[b][level];
            const int order = left.collated && right.collated ? left.collated->compare(*right.collated)
                              : isText(sortOrder[level].key) ? left.text.compare(right.text)
                                                             : (left.number < right.number ? -1 : (right.number < left.number ? 1 : 0));
            if (order != 0) return sortOrder[level].ascending ? order < 0 : order > 0;
        }
        return false;
    });
    std::vector<AdminPersonRow> sorted;
    sorted.reserve(shown.size());
    for (const auto position : positions) sorted.push_back(std::move(shown[position]));
    return sorted;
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
