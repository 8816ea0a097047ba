/*
 * Supplies the fixed names, the JSON printing and the exact comparison on which the codec tests
 * build their expectations. The expected wire texts spell out the same project and database names
 * as literals, so a change to either constant must be made in those texts too.
 */
#pragma once

// The names, small values and declarations the wire codec tests share.

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Local/ValueEncoding.h"
#include "CloudBackend/Wire/ValueWire.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"
#include "support/JSONParsing.h"

#include <string>
#include <string_view>

namespace CloudBackend::WireTestValues {

using namespace RestWire;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;
using DesktopCore::Timestamp;
using TestSupport::parsedJSON;

inline constexpr std::string_view project = "demo";
inline constexpr std::string_view database = "(default)";

inline std::string text(const DesktopCore::JSONValue& json)
{
    // JSON that cannot be written becomes a visible marker, so a comparison fails with readable
    // output.
    return json.write().value_or("<unwritable>");
}

// Bit-exact sameness (NaN payloads, -0.0), through the engine's exact storage form.
inline bool sameValue(const DesktopCore::AnyValue& a, const DesktopCore::AnyValue& b)
{
    return CloudBackend::encodeValue(a) == CloudBackend::encodeValue(b);
}

inline FieldPath field(std::string_view dotted)
{
    // The text must be a valid field path, since the parse result is dereferenced without a check.
    return *FieldPath::parse(dotted);
}

inline DesktopCore::AnyValue reference(std::string path)
{
    return DesktopCore::AnyValue(DesktopCore::DocumentReference{std::string(database), std::move(path)});
}

} // namespace CloudBackend::WireTestValues
