// The embedded engine's binary storage form of document values.

#pragma once

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Bytes.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace CloudBackend {

// The engine's storage form of values: a compact tagged binary form that keeps every value exactly
// (int64 as 8 bytes, doubles bit for bit, NaN payloads and -0.0 included, bytes and text as given).
// Layout: a version byte (1), then the value: one tag byte, then
//   integer: 8 bytes little-endian; double: its 8 IEEE bytes little-endian; text, bytes: LEB128
//   length and the bytes; timestamp: 8-byte seconds, 4-byte nanoseconds; reference: database and
//   path as texts; array: LEB128 count and the elements; map: LEB128 count and key-value pairs.
DesktopCore::Bytes encodeValue(const DesktopCore::AnyValue& value);
// dataLoss for anything malformed: unknown tag, truncation, trailing bytes, nesting beyond 100.
std::expected<DesktopCore::AnyValue, BackendError> decodeValue(std::span<const std::uint8_t> bytes);

// The order key of the value at a field path (its segments) in an encoded map: bytes whose
// unsigned byte order is the value order of the types it covers (null, booleans, numbers, times,
// texts, bytes), so an index on it sorts as a query does; equal values get equal keys (1 and 1.0,
// -0.0 and 0.0, every NaN). `unorderedKey` for any other value (references, arrays, maps, integers
// beyond 2^53, which a double would round), and for a malformed encoding; none when the path holds
// no value (a level missing or not a map), as valueAt has it.
inline constexpr std::uint8_t unorderedKey = 0xFF;
std::optional<DesktopCore::Bytes> orderKeyAt(std::span<const std::uint8_t> encodedMap, const std::vector<std::string>& segments);

} // namespace CloudBackend
