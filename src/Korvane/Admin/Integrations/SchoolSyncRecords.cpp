// How the school integration reads the partner's replies and the school record into what its sheet shows.

#include "Korvane/Admin/Integrations/SchoolSyncRecords.h"

#include "DesktopCore/JSONValue.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <array>
#include <cctype>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The pointer refers into the record, so it holds only while that record lives unchanged. Null
// stands for both a missing key and a value that is not text.
const std::string* textOf(const Record& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : found->second.stringValue();
}

const Record* mapOf(const Record& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : found->second.mapValue();
}

// Accepts only values stored as integers: a text such as "404" or a fractional number gives
// nothing rather than being converted.
std::optional<std::int64_t> integerOf(const Record& record, std::string_view key)
{
    const auto found = record.find(key);
    if (found == record.end() || found->second.kind() != AnyValue::Kind::Integer) return std::nullopt;
    return found->second.intValue();
}

std::string upper(std::string text)
{
    // `toupper` is undefined for negative values other than EOF, and a plain `char` may be
    // negative, hence the cast to unsigned first.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Without a text function the key itself is shown, so the callers need no null check of their own.
std::string plain(const SyncText& text, std::string_view key) { return text ? text(key, {}) : std::string(key); }

} // namespace

// Returns the same four keys for any school, with a default for each that is missing or of another
// type, so the fields have a value from the start. Other keys stored in `somtodayConfig` are left
// out of the edited copy.
Record somtodayConfigOf(const Record& school)
{
    // Stands in for a missing map. It is static because `stored` points at it and is read further
    // down.
    static const Record none;
    const auto* stored = mapOf(school, "somtodayConfig");
    if (!stored) stored = &none;
    const auto found = stored->find("enabled");
    const bool enabled = found != stored->end() && found->second.boolValue().value_or(false);
    const auto textOr = [&](std::string_view key, std::string fallback) {
        const auto* value = textOf(*stored, key);
        return AnyValue(value ? *value : std::move(fallback));
    };
    return {{"enabled", AnyValue(enabled)},
            {"environment", textOr("environment", "acceptatie")},
            {"organizationUuid", textOr("organizationUuid", "")},
            {"vestigingUuid", textOr("vestigingUuid", "")}};
}

// The lenient reader: items that are not maps are skipped and the rest kept. From a map, a text
// and a map it returns two records, where `wholeListOfMaps` returns none.
std::vector<Record> mapsIn(const AnyValue* list)
{
    std::vector<Record> maps;
    if (!list || !list->arrayValue()) return maps;
    for (const auto& item : *list->arrayValue())
        if (const auto* map = item.mapValue()) maps.push_back(*map);
    return maps;
}

// The strict reader: one item that is not a map rejects the whole list. The check runs before
// anything is copied, so no partial result can come out.
std::vector<Record> wholeListOfMaps(const AnyValue* list)
{
    if (!list || !list->arrayValue()) return {};
    for (const auto& item : *list->arrayValue())
        if (!item.mapValue()) return {};
    return mapsIn(list);
}

namespace {
const AnyValue* member(const Record& record, std::string_view key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : &found->second;
}
} // namespace

std::vector<Record> eduVPartnersOf(const Record& state)
{
    return wholeListOfMaps(member(state, "partners"));
}

std::vector<AdminManagedRecord> eduVRunsOf(const Record& state)
{
    std::vector<AdminManagedRecord> runs;
    // A run without a text `id` is left out, as the id identifies its row. The id is copied before
    // the map is moved, since a braced list is evaluated from left to right.
    for (auto& run : wholeListOfMaps(member(state, "runs")))
        if (const auto found = run.find("id"); found != run.end() && found->second.stringValue())
            runs.push_back({*found->second.stringValue(), std::move(run)});
    return runs;
}

// Returns the configuration to edit and, apart from it, the one stored. The second later goes out
// as `expectedConfig`, so it is empty exactly when the state holds no connection with a
// configuration map.
EduVConfig eduVConfigOf(const Record& state)
{
    constexpr std::array<std::string_view, 6> keys{"enabled", "partner", "environment", "orgId", "orgIdType", "filterByOrgId"};
    if (const auto* connection = mapOf(state, "connection"))
        if (const auto* stored = mapOf(*connection, "config")) {
            Record reduced;
            // Only the six known keys are taken, and a key the connection lacks is not filled in.
            // Adding a default would make the saved copy differ from what is stored.
            for (const auto key : keys)
                if (const auto found = stored->find(key); found != stored->end()) reduced.emplace(std::string(key), found->second);
            return {reduced, reduced};
        }
    // Nothing stored yet: the first partner in the list provides the starting partner and
    // environment, with fixed fallbacks when it is absent or lacks a text. The pointers refer into
    // `partners`, which lives until their texts are copied below.
    const auto partners = eduVPartnersOf(state);
    const auto* partner = partners.empty() ? nullptr : textOf(partners.front(), "id");
    const auto* environment = partners.empty() ? nullptr : textOf(partners.front(), "environment");
    return {{{"enabled", AnyValue(false)},
             {"partner", AnyValue(partner ? *partner : std::string("magister"))},
             {"environment", AnyValue(environment ? *environment : std::string("test"))},
             {"orgId", AnyValue("")},
             {"orgIdType", AnyValue("DD_ID")},
             {"filterByOrgId", AnyValue(true)}},
            std::nullopt};
}

// `seen` belongs to the caller, so one set can keep ids unique over several lists.
std::vector<AdminSchool> vestigingChoices(const AnyValue* items, std::set<std::string>& seen)
{
    std::vector<AdminSchool> choices;
    for (const auto& item : mapsIn(items)) {
        const auto* uuid = textOf(item, "uuid");
        // The first item with a given uuid wins. The null check must come first, as the insert
        // reads through the pointer.
        if (!uuid || !seen.insert(*uuid).second) continue;
        const auto* name = textOf(item, "naam");
        // An item without a name is still selectable, under its uuid.
        choices.push_back({*uuid, name ? *name : *uuid});
    }
    return choices;
}

// Flattens schools and their units into one list and records in `types` which kind of identifier
// each choice uses. The map is cleared first, so types from an earlier discovery do not linger.
std::vector<AdminSchool> eduVSchoolChoices(const Record& reply, std::map<std::string, std::string>& types)
{
    types.clear();
    std::vector<AdminSchool> choices;
    const auto schools = reply.find("schools");
    for (const auto& school : mapsIn(schools == reply.end() ? nullptr : &schools->second)) {
        const auto* schoolName = textOf(school, "name");
        const auto units = school.find("organizationalUnits");
        for (const auto& unit : mapsIn(units == school.end() ? nullptr : &units->second)) {
            static const Record none;
            const auto* identifiers = mapOf(unit, "identifiers");
            if (!identifiers) identifiers = &none;
            std::string id;
            std::string type;
            // `digideliveryid` takes precedence. A unit with both identifiers is listed once, by
            // that one and with type DD_ID; `branchcode` with V_ID serves only units that lack it,
            // and a unit with neither is skipped.
            if (const auto* delivery = textOf(*identifiers, "digideliveryid")) {
                id = *delivery;
                type = "DD_ID";
            } else if (const auto* branch = textOf(*identifiers, "branchcode")) {
                id = *branch;
                type = "V_ID";
            } else {
                continue;
            }
            // `types` doubles as the list of ids already used: when two units share an identifier,
            // the first one and its name are kept.
            if (id.empty() || types.contains(id)) continue;
            types.emplace(id, type);
            const auto* unitName = textOf(unit, "name");
            // A missing name leaves its side of the separator empty rather than dropping the unit.
            choices.push_back({id, (schoolName ? *schoolName : std::string()) + std::string(syncSeparator) +
                                       (unitName ? *unitName : std::string())});
        }
    }
    return choices;
}

// Sends only the three values listed, so `enabled` does not travel with a test. A missing one goes
// as "", while a value of any type is passed on unchanged.
Record connectionTestConfig(const Record& config)
{
    Record sent;
    for (const auto* key : {"organizationUuid", "vestigingUuid", "environment"}) {
        const auto found = config.find(key);
        sent.emplace(key, found == config.end() ? AnyValue("") : found->second);
    }
    return sent;
}

std::string confirmedActionFunction(std::string_view key)
{
    static const std::map<std::string_view, std::string_view> functions{
        {"EDUV.SYNC", "manualEduVSync"},
        {"EDUV.STOP", "cancelEduVSync"},
        {"SOMTODAY.SYNC_NOW", "manualSomtodaySync"},
    };
    // Any key not in the table becomes a Somtoday cancel, which is how that action itself is
    // served. A new action therefore needs its own entry, or confirming it would ask to stop the
    // synchronisation.
    const auto found = functions.find(key);
    return std::string(found == functions.end() ? std::string_view("cancelSomtodaySync") : found->second);
}

std::string entityLabelKey(std::string_view entity)
{
    static const std::map<std::string_view, std::string_view> labels{
        {"leerling", "SOMTODAY.ENTITIES.LEERLINGEN"}, {"medewerker", "SOMTODAY.ENTITIES.MEDEWERKERS"},
        {"groep", "SOMTODAY.ENTITIES.GROEPEN"},       {"lesgroep", "SOMTODAY.ENTITIES.LESGROEPEN"},
        {"vak", "SOMTODAY.ENTITIES.VAKKEN"},
    };
    // Unknown and empty names fall back to the pupils' label, so a row has a title even when the
    // reply names no entity.
    const auto found = labels.find(entity);
    return std::string(found == labels.end() ? "SOMTODAY.ENTITIES.LEERLINGEN" : found->second);
}

std::string httpStatusSuffix(const Record& entry)
{
    // A status of 401 gives " (HTTP 401)", with the leading space included so that the result can
    // be appended directly. Without an integer status nothing is added.
    const auto status = integerOf(entry, "status");
    return status ? " (HTTP " + std::to_string(*status) + ")" : std::string();
}

// Builds the text key from the entry's kind: "timeout" with part "TITLE" gives
// SOMTODAY.ISSUES.KIND.TIMEOUT.TITLE. An entry without a kind uses FAILED.
std::string issueKindKey(const Record& entry, std::string_view part)
{
    const auto* kind = textOf(entry, "kind");
    return "SOMTODAY.ISSUES.KIND." + upper(kind ? *kind : std::string("failed")) + "." + std::string(part);
}

// Joins entity, kind and status, then the count if it says something. For step "vak", status 500
// and count 3 that is the label of VAKKEN, the kind's title with " (HTTP 500)", and the counted
// text.
std::string issueLine(const Record& issue, const SyncText& text)
{
    const auto* step = textOf(issue, "step");
    auto line = plain(text, entityLabelKey(step ? *step : std::string())) + std::string(syncSeparator) +
                plain(text, issueKindKey(issue, "TITLE")) + httpStatusSuffix(issue);
    // A missing count means one occurrence, and a single occurrence is not mentioned.
    const auto count = integerOf(issue, "count").value_or(1);
    if (count >= 2) {
        const auto counted = text ? text("SOMTODAY.ISSUES.COUNT", {{"count", std::to_string(count)}}) : std::string("SOMTODAY.ISSUES.COUNT");
        line += std::string(syncSeparator) + counted;
    }
    return line;
}

bool issueIsError(const Record& issue)
{
    const auto* severity = textOf(issue, "severity");
    return severity && *severity == "error";
}

// Turns one entry into a row, choosing among four states. Success is read strictly: an entry
// without a boolean `ok` counts as not succeeded, so an empty record gives a failed row.
ConnectionTestRow connectionTestRow(std::string title, const Record& entry, const SyncText& text)
{
    ConnectionTestRow made;
    made.title = std::move(title);
    const auto ok = entry.find("ok");
    const bool succeeded = ok != entry.end() && ok->second.boolValue().value_or(false);
    const auto count = integerOf(entry, "count");
    const auto* kind = textOf(entry, "kind");
    // Only an integer zero makes the row empty. An entry without a count, such as one that merely
    // succeeded, compares unequal to 0 and goes to the plain ok case.
    if (succeeded && count == 0) {
        made.state = ConnectionTestRow::State::empty;
        made.status = plain(text, "SOMTODAY.CONNECTION_TEST.EMPTY");
        made.explanation = plain(text, "SOMTODAY.CONNECTION_TEST.EMPTY_EXPLAIN");
    } else if (succeeded) {
        made.state = ConnectionTestRow::State::ok;
        made.status = plain(text, "SOMTODAY.CONNECTION_TEST.OK");
    } else {
        // A skipped part gets no explanation, since only a failure has one, but a message is kept
        // for both.
        made.state = kind && *kind == "skipped" ? ConnectionTestRow::State::skipped : ConnectionTestRow::State::failed;
        made.status = plain(text, issueKindKey(entry, "TITLE")) + httpStatusSuffix(entry);
        if (made.state == ConnectionTestRow::State::failed) made.explanation = plain(text, issueKindKey(entry, "EXPLAIN"));
        if (const auto* message = textOf(entry, "message")) made.message = *message;
    }
    return made;
}

std::vector<ConnectionTestRow> connectionTestResults(const Record& reply, const SyncText& text)
{
    static const Record none;
    const auto* token = mapOf(reply, "token");
    // The token's row comes first and is there even when the reply has no token map; the empty
    // record then makes it a failed row.
    std::vector<ConnectionTestRow> rows{connectionTestRow(plain(text, "SOMTODAY.CONNECTION_TEST.TOKEN"), token ? *token : none, text)};
    const auto endpoints = reply.find("endpoints");
    if (endpoints != reply.end() && endpoints->second.arrayValue())
        for (const auto& item : *endpoints->second.arrayValue()) {
            // An item that is not a map still produces a row, failed and with the fallback label,
            // so the number of rows matches the number of endpoints in the reply.
            const auto* entry = item.mapValue();
            const auto* endpoint = entry ? textOf(*entry, "endpoint") : nullptr;
            std::string entity = endpoint ? *endpoint : std::string();
            // `entityLabelKey` does not know "stamgroep" and would fall back to the pupils' label,
            // so it is renamed to the group name first.
            if (entity == "stamgroep") entity = "groep";
            rows.push_back(connectionTestRow(plain(text, entityLabelKey(entity)), entry ? *entry : none, text));
        }
    return rows;
}

std::string formatChangeValue(const AnyValue* value)
{
    // Absent and null look the same to the reader: a dash.
    if (!value || value->isNull()) return "\u2014";
    // Lists and maps are written as JSON to keep their structure visible. If that writing fails,
    // the general description below is used instead.
    if (value->arrayValue() || value->mapValue()) {
        if (auto written = DesktopCore::JSONValue::fromAny(*value).write()) return *written;
    }
    return value->describe();
}

// A field that was added has no `before` and reads as a dash, an arrow and the new value; a
// removed one has the dash on the right.
std::string changeFieldLine(const Record& field)
{
    const auto* name = textOf(field, "field");
    const auto before = field.find("before");
    const auto after = field.find("after");
    return (name ? *name : std::string()) + ": " + formatChangeValue(before == field.end() ? nullptr : &before->second) +
           " \u2192 " + formatChangeValue(after == field.end() ? nullptr : &after->second);
}

// The first of the three keys that holds a text decides, in this order, so the ids appear only
// when there is no display name.
std::string changeTitle(const Record& change)
{
    for (const auto* key : {"displayName", "recordId", "velmoraId"})
        if (const auto* title = textOf(change, key)) return *title;
    return {};
}

// The two partners keep the list under different keys, but its items have the same form, so one
// formatter serves both.
std::vector<std::string> changeFieldLines(const Record& change, bool eduV)
{
    const auto list = change.find(eduV ? "fields" : "changedFields");
    std::vector<std::string> lines;
    if (list == change.end() || !list->second.arrayValue()) return lines;
    for (const auto& item : *list->second.arrayValue()) {
        // A list holding anything but maps counts as no field list.
        if (!item.mapValue()) return {};
        lines.push_back(changeFieldLine(*item.mapValue()));
    }
    return lines;
}

std::vector<std::string> somtodayStatLines(const Record& stats, const SyncText& text)
{
    // This order sets the order of the lines, whatever the order in the statistics.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 5> entities{
        {{"vakken", "VAKKEN"}, {"medewerkers", "MEDEWERKERS"}, {"groepen", "GROEPEN"}, {"leerlingen", "LEERLINGEN"}, {"lesgroepen", "LESGROEPEN"}}};
    constexpr std::array<std::pair<std::string_view, std::string_view>, 3> outcomes{
        {{"Created", "CREATED"}, {"Updated", "UPDATED"}, {"Deactivated", "DEACTIVATED"}}};
    std::vector<std::string> lines;
    for (const auto& [prefix, label] : entities) {
        std::string parts;
        for (const auto& [suffix, outcome] : outcomes) {
            // The key is the two parts joined, such as "vakkenCreated". With "vakkenCreated" and
            // "vakkenUpdated" present, VAKKEN gets one line of two parts; an outcome that is
            // missing or not a number is left out.
            const auto found = stats.find(std::string(prefix) + std::string(suffix));
            if (found == stats.end() || !found->second.numberValue()) continue;
            if (!parts.empty()) parts += syncSeparator;
            parts += plain(text, "SOMTODAY.STATUS." + std::string(outcome)) + " " + found->second.describe();
        }
        // An entity with no counts at all gets no line, so an empty statistics map gives an empty
        // result.
        if (!parts.empty()) lines.push_back(plain(text, "SOMTODAY.ENTITIES." + std::string(label)) + ": " + parts);
    }
    return lines;
}

// Collects the lines in display order: status, start, phase, error, counts. Only the status is
// sure to be there; the others depend on what the run holds.
std::vector<SummaryLine> runSummaryLines(const Record& run, bool eduV, const SyncText& text,
                                         const std::function<std::string(std::int64_t)>& formatTime)
{
    std::vector<SummaryLine> lines;
    const auto* status = textOf(run, "status");
    // Edu-V statuses go into the text key as received, Somtoday ones in capitals, as their keys
    // are spelled. A run without a status reads as queued or never.
    lines.push_back({plain(text, eduV ? "EDUV.STATUS." + (status ? *status : std::string("queued"))
                                      : "SOMTODAY.STATUS." + upper(status ? *status : std::string("never")))});
    if (const auto found = run.find("startTime"); found != run.end())
        if (const auto moment = found->second.timestampValue())
            lines.push_back({formatTime(static_cast<std::int64_t>(moment->millisecondsSince1970()))});
    if (const auto* started = textOf(run, "startedAt")) {
        // An internet date-time: date, "T", time, a zone; with or without a fraction.
        static const QRegularExpression shape(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
        const auto written = QString::fromStdString(*started);
        // The pattern demands a time and a zone, because Qt also accepts a bare date and reads a
        // time without a zone as local. The validity test then catches what has the right shape
        // but is no real date, such as month 13.
        if (shape.match(written).hasMatch())
            if (const auto moment = QDateTime::fromString(written, Qt::ISODateWithMs); moment.isValid())
                lines.push_back({formatTime(moment.toMSecsSinceEpoch())});
    }
    // The phase inside `progress` goes before the one on the run itself, which is used only when
    // the first is missing or not a text.
    const std::string* phase = nullptr;
    if (const auto* progress = mapOf(run, "progress")) phase = textOf(*progress, "phase");
    if (!phase) phase = textOf(run, "phase");
    if (phase) lines.push_back({plain(text, eduV ? "EDUV.PHASE." + *phase : "SOMTODAY.PHASES." + upper(*phase))});
    if (const auto* error = textOf(run, "error")) lines.push_back({*error, true});
    if (const auto* counts = eduV ? mapOf(run, "counts") : nullptr) {
        constexpr std::array<std::pair<std::string_view, std::string_view>, 5> keys{
            {{"created", "EDUV.CREATED"}, {"updated", "EDUV.UPDATED"}, {"deactivated", "EDUV.DEACTIVATED"},
             {"unchanged", "EDUV.UNCHANGED"}, {"skipped", "EDUV.SKIPPED"}}};
        for (const auto& [key, label] : keys) {
            // All five counts get a line, with a dash for one that is missing, unlike the Somtoday
            // statistics, where missing numbers are omitted.
            const auto found = counts->find(key);
            lines.push_back({plain(text, label) + ": " +
                             formatChangeValue(found == counts->end() ? nullptr : &found->second)});
        }
    } else if (const auto* stats = mapOf(run, "stats")) {
        for (auto& line : somtodayStatLines(*stats, text)) lines.push_back({std::move(line)});
    }
    return lines;
}

} // namespace Korvane::Admin
