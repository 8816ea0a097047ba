// The public register's locations, their pupil counts and the school record a picked location becomes.

#pragma once

#include "Korvane/Session/SignedInContext.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The register's (DUO) locations of an education kind ("basis", "speciaal", "voortgezet", "mbo"),
// their pupil counts and the school record a picked location becomes. Pure; any thread.
namespace Korvane::Admin {

// A register cell as text: whole numbers without a fraction, Booleans as "true"/"false".
std::string duoCellText(const DesktopCore::AnyValue* value);
// The location keys of a register row: code, name, address, postcode, place, denomination, school
// type, kind and "kind:code".
Record duoLocationFromRow(const Record& row, std::string_view kind);
// Pupils summed per location code; "voortgezet" rows by BRIN location number, others by
// institution and location code joined.
std::map<std::string, double> duoPupilTotals(const std::vector<Record>& rows, bool secondary);
// The first row's year, when it reads as one from 1900 on.
std::optional<int> duoReferenceYear(const std::vector<Record>& rows, bool secondary);
// The location with its count, year, source and whether the school is large (over 1,000 pupils for
// "voortgezet", over 400 for the other kinds).
Record duoPupilCount(Record location, std::string_view kind, const std::map<std::string, double>& totals,
                     std::optional<int> year);
// True for the first usable location of a key; marks the key as seen.
bool duoRegisterEntryIsNew(const Record& location, std::set<std::string>& seen);
// By name in the interface's collation, then by key.
bool duoSchoolOrder(const Record& a, const Record& b);
std::string duoSchoolKey(const Record& location);
// The school record stored for a picked location.
Record decodeDuoSchool(const Record& location, std::string_view id);

} // namespace Korvane::Admin
