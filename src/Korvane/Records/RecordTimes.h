// A stored or received time of a record read as a moment, whatever form it was stored in.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <optional>

namespace Korvane {

// Stateless; any thread.
using RecordTime = std::chrono::system_clock::time_point;

// A stored or received time as a moment, first form that applies: a timestamp; a map's "_seconds"
// (else "seconds") number of seconds, fraction kept ("seconds" is not consulted when "_seconds"
// exists); RFC 3339 text with a zone (with or without a fraction, never trimmed); a plain number
// as milliseconds since 1970. Anything else, and no value, gives none.
std::optional<RecordTime> firestoreDate(const DesktopCore::AnyValue* value);

} // namespace Korvane
