// The school integration's reading of partner replies and the school record: configuration, choices, runs, changes.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"

#include "DesktopCore/AnyValue.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// How the school integration screen reads the partner's replies and the school record: the
// configuration it edits, discovered choices, connection-test rows, run summaries, issues and
// record changes. Pure; replies are read leniently (a missing or mistyped key takes its default).
namespace Korvane::Admin {

// The console's lookup of a key with placeholders; a key without text gives the key itself.
using SyncText = std::function<std::string(std::string_view key, const std::map<std::string, std::string, std::less<>>& values)>;

inline constexpr std::string_view syncSeparator = " \u00B7 ";

// The four Somtoday keys from a school record's "somtodayConfig", with their defaults.
Record somtodayConfigOf(const Record& school);
// The Edu-V configuration of a "getEduVState" reply: the stored one reduced to the six keys (also
// returned as the saved one), or the defaults taken from the first offered partner.
struct EduVConfig {
    Record config;
    std::optional<Record> saved;
};
EduVConfig eduVConfigOf(const Record& state);
// The reply's "partners" when it is a list of maps, else none.
std::vector<Record> eduVPartnersOf(const Record& state);
// The Edu-V runs of the state, each map of "runs" whose "id" is a text, in stored order; none when
// "runs" is not a list made wholly of maps.
std::vector<AdminManagedRecord> eduVRunsOf(const Record& state);

// Somtoday locations: one choice per first "uuid" text not yet in `seen` (which grows), named by "naam".
std::vector<AdminSchool> vestigingChoices(const DesktopCore::AnyValue* items, std::set<std::string>& seen);
// Edu-V units: "digideliveryid" (DD_ID) before "branchcode" (V_ID), empty ids skipped, the first of equal
// ids wins; named "school · unit". `types` is replaced.
std::vector<AdminSchool> eduVSchoolChoices(const Record& reply, std::map<std::string, std::string>& types);

// "testSomtodayConnection"'s "config": the three identifying keys of the form as they are.
Record connectionTestConfig(const Record& config);

// The callable a confirmed action runs once the two saves are dispatched: the three named syncs,
// and the Somtoday stop for every other key.
std::string confirmedActionFunction(std::string_view key);

// Issues and test rows.
std::string entityLabelKey(std::string_view entity);
std::string httpStatusSuffix(const Record& entry);
std::string issueKindKey(const Record& entry, std::string_view part);
std::string issueLine(const Record& issue, const SyncText& text);
bool issueIsError(const Record& issue);
std::vector<Record> mapsIn(const DesktopCore::AnyValue* list);
// The maps of `list` when it is a list made wholly of maps; else none.
std::vector<Record> wholeListOfMaps(const DesktopCore::AnyValue* list);

struct ConnectionTestRow {
    enum class State { empty, ok, skipped, failed };
    State state = State::failed;
    std::string title;
    std::string status;
    std::string explanation; // empty and failed rows only
    std::optional<std::string> message;
};
// One result entry (the token's or an endpoint's) under `title`: its state, status line and texts.
ConnectionTestRow connectionTestRow(std::string title, const Record& entry, const SyncText& text);
// One reply: the token row, then one row per endpoint in the order tested.
std::vector<ConnectionTestRow> connectionTestResults(const Record& reply, const SyncText& text);

// Changes.
std::string formatChangeValue(const DesktopCore::AnyValue* value);
std::string changeFieldLine(const Record& field);
std::string changeTitle(const Record& change);
std::vector<std::string> changeFieldLines(const Record& change, bool eduV);

// Run summaries: the lines above the issues, each with whether it is the run's error.
struct SummaryLine {
    std::string text;
    bool error = false;
};
std::vector<std::string> somtodayStatLines(const Record& stats, const SyncText& text);
std::vector<SummaryLine> runSummaryLines(const Record& run, bool eduV, const SyncText& text,
                                         const std::function<std::string(std::int64_t msecsSinceEpoch)>& formatTime);

} // namespace Korvane::Admin
