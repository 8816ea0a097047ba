// The marks through which library records' references and moments cross the callable transport.

#pragma once

// The marks through which library records cross the callable transport, which carries plain JSON
// only: a document reference travels as {"__ref": path} both ways, a moment as {"__date": text}
// towards the backend and as {"__timestamp": text} from it. Texts are ISO 8601 in UTC, written with
// milliseconds and read with or without a fraction. One codec for the client and korvane-backend.

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <expected>
#include <string>
#include <string_view>

namespace CloudBackend::CallableMarks {

// "2025-01-31T09:30:00.000Z": always three fractional digits.
std::string isoText(DesktopCore::Timestamp moment);
// With or without a fraction (up to nine digits), "Z" or an offset; none for anything else.
std::optional<DesktopCore::Timestamp> parseIsoText(std::string_view text);

// References and moments of `value`, at any depth, replaced by their marks; a moment marked with
// `dateMark` ("__date" to the backend, "__timestamp" from it).
DesktopCore::AnyValue marked(const DesktopCore::AnyValue& value, std::string_view dateMark);

// The marks of `value` turned back into references (into `database`) and moments; a map with a mark
// key and anything else beside it stays a map. A mark whose text cannot be read is invalidArgument
// naming the place ("record.school: ..."): a record with a broken date is refused, never half read.
std::expected<DesktopCore::AnyValue, BackendError> unmarked(const DesktopCore::AnyValue& value, std::string_view database,
                                                           std::string_view place = "value");

} // namespace CloudBackend::CallableMarks
