// The embedded engine's binary storage form of document values.

#pragma once

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Bytes.h"

#include <expected>
#include <span>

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

} // namespace CloudBackend
