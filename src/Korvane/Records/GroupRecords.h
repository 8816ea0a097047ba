// Record helpers the group, report, chat and console features share: times, stable ids, name order and error texts.

#pragma once

#include "Korvane/Errors/ErrorMessages.h"

#include "DesktopCore/AnyValue.h"

#include <QCollator>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Record helpers the group, report, chat and console features share. Stateless; any thread.
namespace Korvane {

using RecordTime = std::chrono::system_clock::time_point;

// A stored or received time as a moment, first form that applies: a timestamp; a map's "_seconds"
// (else "seconds") number of seconds, fraction kept ("seconds" is not consulted when "_seconds"
// exists); RFC 3339 text with a zone (with or without a fraction, never trimmed); a plain number
// as milliseconds since 1970. Anything else, and no value, gives none.
std::optional<RecordTime> firestoreDate(const DesktopCore::AnyValue* value);

// The RFC 4122 version-5 (SHA-1) identifier of `name` in `namespaceUUID`, lower case, 8-4-4-4-12.
// Pairs of the namespace that are not hexadecimal are skipped.
std::string stableHashID(std::string_view name, std::string_view namespaceUUID);

// The interface locale's order of names: case ignored, digit runs by value ("group 9" before
// "group 10"). The C locale has no collation rules and would compare code units, so it sorts as English.
QCollator nameCollator();

// The error domain the groups features raise their own, already translated, failures in.
inline constexpr std::string_view groupsErrorDomain = "VelmoraGroups";

// The text for a failed administration or groups operation: the groups' own failures and a
// callable's invalid-argument, permission-denied or failed-precondition message as sent; every
// other error as userMessage words it.
std::string adminErrorMessage(const ErrorInfo& error);

} // namespace Korvane
