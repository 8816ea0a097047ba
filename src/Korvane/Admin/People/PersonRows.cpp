// The rows of the console's staff and pupil lists, the record readers they share, and their filter, search and sort.

#include "Korvane/Admin/People/PersonRows.h"

#include "Korvane/Admin/People/GroupRows.h"
#include "Korvane/Groups/TeacherGroup.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The pointer leads into `data` and is null for a missing key, so it holds only while the record
// lives unchanged.
const AnyValue* member(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &found->second;
}

// A missing key and a value that is not text both read as empty, so a number stored under
// "leerlingnummer" shows, sorts and is searched as blank.
std::string text(const Record& data, std::string_view key)
{
    const auto* value = member(data, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// Gives what follows the last slash of the reference's path: "groepen/ab12" gives "ab12", and a
// path without a slash comes back whole.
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
    // An empty id counts as no main branch, so a "hoofdvestiging" that is missing or no reference
    // leads on to "school".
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
    // An undated row carries the largest date, so it comes last when the column ascends and first
    // when it descends.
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
    // This builds a whole index for one answer. A caller that filters or sorts the same rows again
    // does better to keep a `PersonRowIndex`, which reuses its ranks.
    PersonRowIndex index(rows);
    std::vector<AdminPersonRow> shown;
    for (const auto position : index.visible(kind, groupFilter, query, sortOrder, collationLocale)) shown.push_back(rows[position]);
    return shown;
}

PersonRowIndex::PersonRowIndex(const std::vector<AdminPersonRow>& rows)
{
    // The slots filled below follow the order of `PersonSortKey`, because `levelRanks` turns the
    // key's number straight into a slot: 0 to 5 are the texts, and 6 to 9 the numbers after taking
    // off 6. `expiresOn` is key 9 and so `numbers_[3]`. A key added or moved in the enum must move
    // here too.
    for (auto& texts : texts_) texts.reserve(rows.size());
    for (const auto& row : rows) {
        const auto& data = row.record.data;
        // The four texts match the four columns `search_` is made with.
        search_.addRow({QString::fromStdString(recordFullName(data)), QString::fromStdString(text(data, "email")), QString::fromStdString(text(data, "functie")),
                        QString::fromStdString(text(data, "leerlingnummer"))});
        groups_.push_back(row.groupID());
        texts_[0].push_back(row.lastName());
        texts_[1].push_back(row.firstName());
        texts_[2].push_back(row.email());
        texts_[3].push_back(row.function());
        texts_[4].push_back(row.studentNumber());
        texts_[5].push_back(groups_.back());
        numbers_[0].push_back(row.teacherOrder());
        numbers_[1].push_back(row.accountOrder());
        numbers_[2].push_back(row.publishedOrder());
        numbers_[3].push_back(row.expiresOn().time_since_epoch().count());
    }
}

// Makes a column's ranks the first time it sorts and keeps them by name. The reference stays good
// while further levels are added, since a map does not move its entries; `visible` relies on this
// when it gathers pointers to several levels.
const std::vector<std::uint32_t>& PersonRowIndex::levelRanks(const PersonSort& sort, const QLocale& collationLocale)
{
    // A group, flag or date column asked for as localised still takes the plain path and shares
    // its entry with the unlocalised sort.
    const bool collated = sort.localised && sortsAsLocalisedText(sort.key);
    auto name = std::to_string(static_cast<int>(sort.key));
    // Collated ranks depend on the language, so the locale is part of their name: the e-mail
    // column is kept as "2" by code point and as "2/nl_NL" in Dutch order.
    if (collated) name += "/" + collationLocale.name().toStdString();
    if (const auto found = levels_.find(name); found != levels_.end()) return found->second;
    std::vector<std::uint32_t> made;
    const auto slot = static_cast<std::size_t>(sort.key);
    if (collated) {
        // The C locale has no language order in which case can be ignored and numbers read by
        // value, so US English takes its place.
        QCollator collator(collationLocale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : collationLocale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        // Each text is turned into a sort key once, which makes the many comparisons of the
        // ranking cheap.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(texts_[slot].size());
        for (const auto& value : texts_[slot]) keys.push_back(collator.sortKey(QString::fromStdString(value)));
        made = ranksOf(keys, [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
    } else if (slot < texts_.size()) {
        // Canonically composed once per row, compared by code point.
        std::vector<std::u32string> keys;
        keys.reserve(texts_[slot].size());
        for (const auto& value : texts_[slot]) keys.push_back(sortText(value));
        made = ranksOf(keys);
    } else {
        made = ranksOf(numbers_[slot - texts_.size()]);
    }
    return levels_.emplace(std::move(name), std::move(made)).first->second;
}

RowPositions PersonRowIndex::visible(PersonKind kind, std::string_view groupFilter, std::string_view query,
                                     const std::vector<PersonSort>& sortOrder, const QLocale& collationLocale)
{
    const auto& found = search_.matching(QString::fromStdString(trimmedField(query)));
    RowPositions shown;
    // A staff list ignores the group filter even when one is passed, and an empty filter keeps
    // every pupil found.
    if (kind == PersonKind::students && !groupFilter.empty()) {
        for (const auto position : found)
            if (groups_[position] == groupFilter) shown.push_back(position);
    } else {
        shown = found;
    }
    // With no order asked for, or fewer than two rows, no ranks are made and the positions stay as
    // the search gave them.
    if (sortOrder.empty() || shown.size() < 2) return shown;
    // The name gathers what decides the order: the locale, then each level's key, direction and
    // localised flag. Last name ascending, then e-mail descending and localised, gives
    // "nl_NL|0a|2dl" in Dutch.
    std::string name = collationLocale.name().toStdString();
    std::vector<const std::vector<std::uint32_t>*> levels;
    std::vector<bool> ascending;
    for (const auto& sort : sortOrder) {
        name += "|" + std::to_string(static_cast<int>(sort.key)) + (sort.ascending ? "a" : "d") + (sort.localised ? "l" : "");
        levels.push_back(&levelRanks(sort, collationLocale));
        ascending.push_back(sort.ascending);
    }
    // The combined ranks cover all rows and not just those shown, so a new search or group filter
    // under the same order reuses them. Only the last order is kept; another one replaces it.
    if (name != combinedFor_ || combined_.size() != groups_.size()) {
        combined_ = combinedRanks(levels, ascending);
        combinedFor_ = std::move(name);
    }
    // Each level's direction is already worked into the combined ranks, so they are read upwards
    // here whatever the columns' directions.
    return byRank(shown, combined_, true);
}

std::string personNames(const std::vector<AdminPersonRow>& rows, const std::set<std::string>& ids)
{
    // Every kept row has its place, an empty name too.
    std::string names;
    bool first = true;
    for (const auto& row : rows) {
        if (!ids.contains(row.id())) continue;
        // The flag, and not an empty `names`, decides on the comma: a nameless row followed by
        // "Jan Bos" gives ", Jan Bos", where a test on the text would lose the first place.
        if (!first) names += ", ";
        first = false;
        names += recordFullName(row.record.data);
    }
    return names;
}

} // namespace Korvane::Admin
