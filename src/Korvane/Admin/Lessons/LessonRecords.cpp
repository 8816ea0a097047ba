// The console's lesson records: row texts, natural search and sort, save payloads, copies and new ids.

#include "Korvane/Admin/Lessons/LessonRecords.h"

#include "Korvane/Admin/Records/RowIndex.h"

#include <QCollator>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Turns loaded lesson records into searchable, sortable rows, and turns a lesson back into the
// record a save sends. LessonList does the costly work in its constructor: one folded search text
// per row and one rank per row and column, stored by load position. visible() then works on
// positions alone, first the search and then one pass per sort level. Saves start from a plain
// record, such as lessonCopy or lessonShareRecord gives, and lessonSavePayload strips and converts
// it through callableValue. Metadata is read through meta(), which gives an empty map when the
// field is missing or is no map, so readers need no check of their own.
const LessonRecord& meta(const LessonRecord& data)
{
    static const LessonRecord none;
    const auto found = data.find("_fl_meta_");
    return found != data.end() && found->second.mapValue() ? *found->second.mapValue() : none;
}

// A lesson "Breuken" with model "M1" by "An" gives "breuken", "m1" and "an" on three lines,
// already folded, so a search need not fold the rows again.
QString searchText(const AdminLessonRow& row)
{
    // Three fields, one text: a line break cannot be typed into the search field, so a match never spans two.
    return (QString::fromStdString(row.name()) + QLatin1Char('\n') + QString::fromStdString(row.modelText()) + QLatin1Char('\n') +
            QString::fromStdString(row.author()))
        .toCaseFolded();
}

// Digit runs padded to one width and the case folded, so that the key orders "9" before "10" and
// ignores case whichever collation the system offers (the C locale's honours neither setting).
QString naturalText(const QString& text)
{
    QString natural;
    natural.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        if (!text[at].isDigit()) {
            natural.append(text[at++]);
            continue;
        }
        // The whole run of digits is taken at once, because padding depends on its full length.
        qsizetype end = at;
        while (end < text.size() && text[end].isDigit()) ++end;
        const auto digits = text.mid(at, end - at);
        // "9" gets nineteen zeros and "10" eighteen, so both are twenty characters wide and
        // compare as numbers. "007" and "7" give the same text and therefore tie. A run longer
        // than twenty digits gets no padding and is kept whole.
        natural.append(QString(std::max<qsizetype>(0, 20 - digits.size()), u'0')).append(digits);
        at = end;
    }
    return natural.toCaseFolded();
}

// Formats seconds since 1970 as UTC text, such as "1970-01-01T00:00:00Z" for 0.
std::string wholeSeconds(std::int64_t seconds)
{
    const auto moment = std::chrono::sys_seconds(std::chrono::seconds(seconds));
    // Rounding down rather than towards zero keeps the time of day positive before 1970: -1 falls
    // on 1969-12-31 with 23:59:59 left over, where truncation would give 1970-01-01 and a negative
    // time.
    const auto day = std::chrono::floor<std::chrono::days>(moment);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss time(moment - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

} // namespace

std::string stringValue(const LessonRecord& data, std::string_view key)
{
    const auto* text = recordTextAt(data, key);
    return text ? *text : std::string();
}

std::optional<AdminDate> lessonCreatedOn(const LessonRecord& data)
{
    const auto& fields = meta(data);
    const auto found = fields.find("createdDate");
    return found == fields.end() ? std::nullopt : adminDate(&found->second);
}

// The comparison is exact, so a missing status, missing metadata or any other spelling counts as
// not published.
bool lessonPublished(const LessonRecord& data)
{
    const auto* status = recordTextAt(meta(data), "status");
    return status && *status == "publish";
}

LessonList::LessonList(std::vector<AdminManagedRecord> rows)
{
    rows_.reserve(rows.size());
    // The rows are stored before anything is derived from them, since ranked() and the loop below
    // read rows_.
    for (auto& row : rows) rows_.push_back({std::move(row)});
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Builds one column's ranks from the getter passed in. The collation keys live only during
    // this call; what stays is a whole number for each row.
    const auto ranked = [&](std::string (AdminLessonRow::*field)() const) {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(rows_.size());
        for (const auto& row : rows_) keys.push_back(collator.sortKey(naturalText(QString::fromStdString((row.*field)()))));
        return ranksOf(keys, [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
    };
    std::vector<std::int64_t> created;
    std::vector<int> status;
    for (const auto& row : rows_) {
        // Rows are added in load order, so the positions the search gives also index rows_ and
        // every rank vector. Skipping a row here would shift all later ones.
        search_.addRow({searchText(row)});
        const auto made = row.createdOn();
        // No date sorts as the distant past.
        created.push_back(made ? std::chrono::duration_cast<std::chrono::milliseconds>(made->time_since_epoch()).count()
                               : std::numeric_limits<std::int64_t>::min());
        status.push_back(row.statusRank());
    }
    nameRanks_ = ranked(&AdminLessonRow::name);
    modelRanks_ = ranked(&AdminLessonRow::modelText);
    authorRanks_ = ranked(&AdminLessonRow::author);
    createdRanks_ = ranksOf(created);
    statusRanks_ = ranksOf(status);
}

// Clicking name on an order of created, name gives name, created. The old level is removed before
// the new one is inserted; the other way round, the erase would take the new level as well.
LessonSortOrder sortedFirstBy(LessonSortOrder order, LessonComparator first)
{
    std::erase_if(order, [&](const LessonComparator& level) { return level.column == first.column; });
    order.insert(order.begin(), first);
    return order;
}

// Trims the query, lets the search pick positions and sorts those. An empty order leaves them as
// the search gave them.
std::vector<std::size_t> LessonList::visible(const QString& query, const LessonSortOrder& order) const
{
    qsizetype start = 0;
    qsizetype end = query.size();
    const auto blank = [&](qsizetype at) { return query[at] == u' ' || query[at] == u'\t'; };
    while (start < end && blank(start)) ++start;
    while (end > start && blank(end - 1)) --end;
    // For a query of two spaces, "9a" and one space, start is 2 and end is 4, so "9a" is searched.
    // A query of only blanks ends with start equal to end and searches for an empty text.
    auto ordered = search_.matching(query.mid(start, end - start));
    // Stable passes from the last comparator to the first: each earlier one keeps the order of the
    // later ones among its ties, and rows equal under all keep their load order.
    for (auto level = order.rbegin(); level != order.rend(); ++level) {
        // Taken by reference, so no rank vector is copied for a keystroke. Status is the fallback
        // branch: a new column needs its own line here, or it would sort by status.
        const auto& ranks = level->column == LessonColumn::name        ? nameRanks_
                            : level->column == LessonColumn::model     ? modelRanks_
                            : level->column == LessonColumn::author    ? authorRanks_
                            : level->column == LessonColumn::createdOn ? createdRanks_
                                                                       : statusRanks_;
        ordered = byRank(ordered, ranks, level->ascending);
    }
    return {ordered.begin(), ordered.end()};
}

// Scans in load order and points into rows_, so the result must not be kept once the list is
// replaced or destroyed.
const AdminLessonRow* LessonList::find(std::string_view id) const
{
    const auto found = std::ranges::find(rows_, id, &AdminLessonRow::id);
    return found == rows_.end() ? nullptr : &*found;
}

// Recursion reaches references and timestamps at any depth: a list holding a reference to
// "groepen/a" becomes a list holding the map {"__ref": "groepen/a"}.
AnyValue callableValue(const AnyValue& value)
{
    if (const auto* reference = value.referenceValue()) return AnyValue(AnyValue::Map{{"__ref", AnyValue(reference->path)}});
    if (const auto moment = value.timestampValue()) {
        // Whole seconds, also before 1970: the fraction is dropped, not rounded.
        return AnyValue(wholeSeconds(moment->seconds));
    }
    if (const auto* list = value.arrayValue()) {
        AnyValue::Array converted;
        converted.reserve(list->size());
        for (const auto& entry : *list) converted.push_back(callableValue(entry));
        return AnyValue(std::move(converted));
    }
    if (const auto* map = value.mapValue()) {
        AnyValue::Map converted;
        for (const auto& [key, entry] : *map) converted.emplace(key, callableValue(entry));
        return AnyValue(std::move(converted));
    }
    return value;
}

LessonRecord lessonSavePayload(const LessonRecord& record, std::string_view tenant, std::string_view status)
{
    // Works on a copy, so the caller's record keeps its metadata. Only top-level keys are removed;
    // a nested key of the same name is still sent.
    auto sent = record;
    sent.erase("_fl_meta_");
    sent.erase("vervaltOp");
    return {{"record", callableValue(AnyValue(std::move(sent)))},
            {"tenant", AnyValue(std::string(tenant))},
            {"env", AnyValue("production")},
            {"status", AnyValue(std::string(status))}};
}

LessonRecord lessonCopy(const LessonRecord& data, std::string_view newID)
{
    auto copy = data;
    // Replaces an existing "id" and adds a missing one; a plain insert would leave the original's
    // id in place. The copied "_fl_meta_" stays until lessonSavePayload drops it.
    copy.insert_or_assign("id", AnyValue(std::string(newID)));
    return copy;
}

std::string newLessonID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

std::set<std::string> lessonSharedPaths(const LessonRecord& data)
{
    std::set<std::string> paths;
    const auto found = data.find("gedeeldMetGroepen");
    // A missing field and a value that is not a list both mean no shares. Paths stored twice
    // collapse into one, as the result is a set.
    if (found == data.end() || !found->second.arrayValue()) return paths;
    // A stray non-reference entry must not make a save erase the lesson's valid shares.
    for (const auto& entry : *found->second.arrayValue())
        if (const auto* reference = entry.referenceValue()) paths.insert(reference->path);
    return paths;
}

LessonRecord lessonShareRecord(std::string_view id, const std::set<std::string>& chosen, const LessonRecord& data,
                               const std::optional<std::string>& ownStaffID, std::string_view database)
{
    AnyValue::Array groups;
    // A set iterates in ascending text order already.
    for (const auto& path : chosen) groups.push_back(AnyValue(DesktopCore::DocumentReference{std::string(database), path}));
    AnyValue::Array staff;
    const auto stored = data.find("gedeeldMetMedewerkers");
    // An empty stored list passes this test too, so it stays empty and the own staff record is not
    // added. One entry that is no reference fails it for the whole list.
    const bool references = stored != data.end() && stored->second.arrayValue() &&
                            std::ranges::all_of(*stored->second.arrayValue(), [](const AnyValue& entry) { return entry.referenceValue() != nullptr; });
    if (references)
        staff = *stored->second.arrayValue();
    else if (ownStaffID && !ownStaffID->empty())
        staff.push_back(AnyValue(DesktopCore::DocumentReference{std::string(database), "medewerkers/" + *ownStaffID}));
    return {{"id", AnyValue(std::string(id))}, {"gedeeldMetGroepen", AnyValue(std::move(groups))}, {"gedeeldMetMedewerkers", AnyValue(std::move(staff))}};
}

std::vector<LessonAction> lessonMenu(const std::set<std::string>& ids, const LessonList& list)
{
    if (ids.empty()) return {};
    std::vector<LessonAction> entries;
    // An id that is no longer listed has no record to share or copy, so only the status and delete
    // entries remain.
    if (ids.size() == 1 && list.find(*ids.begin())) entries = {LessonAction::share, LessonAction::copy, LessonAction::copyID};
    entries.insert(entries.end(), {LessonAction::publish, LessonAction::draft, LessonAction::remove});
    return entries;
}

} // namespace Korvane::Admin
