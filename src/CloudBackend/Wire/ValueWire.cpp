// How timestamps and typed document values are written and read in the document database's JSON form.

#include "CloudBackend/Wire/ValueWire.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Wire/ResourceNameWire.h"
#include "CloudBackend/Wire/WireSupport.h"
#include "DesktopCore/Base64.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace CloudBackend::RestWire {

using DesktopCore::AnyValue;
using DesktopCore::Timestamp;
using Member = JSONValue::Member;

namespace {

// --- Calendar (proleptic Gregorian, days since 1970-01-01) ---

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at the very end. 1970-01-01 becomes day 306 of year 1969, which works out to 719468
    // before the final subtraction and so to day 0.
    year -= month <= 2;
    // Integer division truncates toward zero; the shift by 399 makes it round down, so year -1
    // lands in era -1 and yearOfEra stays within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil: the same March-based years and 400-year eras, undone in reverse
// order.
CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days gathered so far, so that dividing by 365 does not move on to the
    // next year too early. The last day of an era, 146096, becomes 145999 and gives year 399
    // instead of 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula: day 306 gives mp 10, which is January, and the next line then
    // gives day 1.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

bool isLeap(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be within 1 to 12, because it indexes the table directly.
unsigned daysInMonth(std::int64_t year, unsigned month)
{
    static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

} // namespace

// Expects nanoseconds from 0 to 999,999,999, counted forward from the second even before 1970. The
// result reads back through parseTimestamp for years 1 to 9999, since the parser takes exactly
// four year digits.
std::string formatTimestamp(Timestamp moment)
{
    // Rounds down for times before 1970, keeping secondOfDay non-negative: second -1 is day -1
    // with 86399 seconds, printed as 1969-12-31T23:59:59.
    const std::int64_t days = moment.seconds >= 0 ? moment.seconds / 86400 : (moment.seconds - 86399) / 86400;
    const std::int64_t secondOfDay = moment.seconds - days * 86400;
    const auto date = civilFromDays(days);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                                   secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    const auto nanos = moment.nanoseconds;
    // Uses the shortest of no, three, six or nine fraction digits that loses nothing: 500,000,000
    // prints .500, 1,500,000 prints .001500 and 1,500 prints .000001500.
    if (nanos == 0) {
    } else if (nanos % 1'000'000 == 0) {
        text += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        text += fmt::format(".{:06}", nanos / 1'000);
    } else {
        text += fmt::format(".{:09}", nanos);
    }
    text += 'Z';
    return text;
}

// Reads left to right with one shared cursor. Both helpers leave the cursor where it was when they
// fail, which lets the zone step test for Z first and then for a sign at the same place.
std::optional<Timestamp> parseTimestamp(std::string_view text)
{
    std::size_t position = 0;
    const auto digits = [&](std::size_t count) -> std::optional<unsigned> {
        if (position + count > text.size()) return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text[position + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        position += count;
        return value;
    };
    const auto expect = [&](std::string_view characters) {
        if (position >= text.size() || characters.find(text[position]) == std::string_view::npos) return false;
        ++position;
        return true;
    };
    const auto year = digits(4);
    if (!year || !expect("-")) return std::nullopt;
    const auto month = digits(2);
    if (!month || !expect("-")) return std::nullopt;
    const auto day = digits(2);
    if (!day || !expect("Tt")) return std::nullopt;
    const auto hour = digits(2);
    if (!hour || !expect(":")) return std::nullopt;
    const auto minute = digits(2);
    if (!minute || !expect(":")) return std::nullopt;
    const auto second = digits(2);
    if (!second) return std::nullopt;
    // The month is tested before daysInMonth uses it as an index; the order of these conditions
    // matters. A second of 60 is refused, so leap seconds do not parse.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 59)
        return std::nullopt;
    std::int32_t nanos = 0;
    if (position < text.size() && text[position] == '.') {
        ++position;
        int count = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            // A tenth digit is an error instead of being rounded away; nine digits also keep the
            // value within 32 bits.
            if (++count > 9) return std::nullopt;
            nanos = nanos * 10 + (text[position++] - '0');
        }
        if (count == 0) return std::nullopt;
        // Scales a short fraction up to nanoseconds: ".5" is read as 5 and becomes 500,000,000.
        for (; count < 9; ++count)
            nanos *= 10;
    }
    // A zone is mandatory: either Z or a signed hh:mm offset.
    std::int64_t offset = 0;
    if (expect("Zz")) {
    } else if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        const int sign = text[position++] == '-' ? -1 : 1;
        const auto offsetHours = digits(2);
        if (!offsetHours || !expect(":")) return std::nullopt;
        const auto offsetMinutes = digits(2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        // The cast comes before the sign is applied; multiplying the unsigned sum by -1 would wrap
        // around.
        offset = sign * static_cast<std::int64_t>(*offsetHours * 3600 + *offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    // Anything left after the zone makes the whole text invalid.
    if (position != text.size()) return std::nullopt;
    // The offset is subtracted to reach UTC, so 12:00:00+02:00 becomes 10:00:00Z. The fraction is
    // untouched, and 1969-12-31T23:59:59.5Z gives -1 seconds with 500,000,000 nanoseconds.
    const std::int64_t seconds =
        daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
    return Timestamp{seconds, nanos};
}

// Wraps a value in an object whose single member names its type. Arrays recurse here directly and
// maps through encodeFields, with the project passed down for any references inside.
JSONValue encodeValue(const AnyValue& value, std::string_view project)
{
    switch (value.kind()) {
    case AnyValue::Kind::Null:
        return JSONValue::object({{"nullValue", nullptr}});
    case AnyValue::Kind::Bool:
        return JSONValue::object({{"booleanValue", *value.boolValue()}});
    case AnyValue::Kind::Integer:
        // Written as text because many JSON readers hold numbers as doubles, which lose exactness
        // beyond 2^53.
        return JSONValue::object({{"integerValue", std::to_string(*value.intValue())}});
    case AnyValue::Kind::Double: {
        const double number = *value.doubleValue();
        // JSON has no number literals for NaN or the infinities, so they travel as strings.
        if (std::isnan(number)) return JSONValue::object({{"doubleValue", "NaN"}});
        if (std::isinf(number)) return JSONValue::object({{"doubleValue", number > 0 ? "Infinity" : "-Infinity"}});
        // Negative zero compares equal to zero, so the sign bit has to be tested. As text the sign
        // survives, and decodeValue parses it back to -0.0.
        if (number == 0 && std::signbit(number)) return JSONValue::object({{"doubleValue", "-0"}});
        return JSONValue::object({{"doubleValue", number}});
    }
    case AnyValue::Kind::String:
        return JSONValue::object({{"stringValue", *value.stringValue()}});
    case AnyValue::Kind::Bytes:
        return JSONValue::object({{"bytesValue", DesktopCore::base64Encode(*value.bytesValue())}});
    case AnyValue::Kind::Timestamp:
        return JSONValue::object({{"timestampValue", formatTimestamp(*value.timestampValue())}});
    case AnyValue::Kind::Reference: {
        const auto* reference = value.referenceValue();
        // A reference holds its database and path but no project, so the caller's project
        // completes the full name.
        return JSONValue::object({{"referenceValue", documentName(project, reference->database, reference->path)}});
    }
    case AnyValue::Kind::Array: {
        const auto& elements = *value.arrayValue();
        // An empty array omits "values" altogether, and decodeValue reads that absence back as
        // empty. Empty maps do the same with "fields".
        if (elements.empty()) return JSONValue::object({{"arrayValue", JSONValue::object({})}});
        JSONValue::Array values;
        values.reserve(elements.size());
        for (const auto& element : elements)
            values.push_back(encodeValue(element, project));
        return JSONValue::object({{"arrayValue", JSONValue::object({{"values", JSONValue(std::move(values))}})}});
    }
    case AnyValue::Kind::Map: {
        if (value.mapValue()->empty()) return JSONValue::object({{"mapValue", JSONValue::object({})}});
        return JSONValue::object(
            {{"mapValue", JSONValue::object({{"fields", encodeFields(*value.mapValue(), project)}})}});
    }
    }
    return JSONValue::object({{"nullValue", nullptr}});
}

// The one member's key picks the branch, and its content must then fit that type. Errors from
// nested values are wrapped with the place they occurred on the way out.
std::expected<AnyValue, BackendError> decodeValue(const JSONValue& json, std::string_view project)
{
    const auto* object = json.objectValue();
    if (!object || object->size() != 1) return std::unexpected(invalid("a value is an object with exactly one member"));
    const auto& [key, inner] = object->members().front();
    if (key == "nullValue") {
        // Both JSON null and the text "NULL_VALUE" are accepted, though encodeValue writes the
        // former.
        if (inner.isNull() || (inner.stringValue() && *inner.stringValue() == "NULL_VALUE")) return AnyValue();
        return std::unexpected(invalid("nullValue: expected null"));
    }
    if (key == "booleanValue") {
        if (const auto flag = inner.boolValue()) return AnyValue(*flag);
        return std::unexpected(invalid("booleanValue: expected a Boolean"));
    }
    if (key == "integerValue") {
        if (const auto number = jsonInteger(inner)) return AnyValue(*number);
        return std::unexpected(invalid("integerValue: expected a 64-bit integer"));
    }
    if (key == "doubleValue") {
        if (const auto number = inner.doubleValue()) return AnyValue(*number);
        // Text is tried after a plain number: first the three special names, then ordinary
        // numerals such as "-0".
        if (const auto* text = inner.stringValue()) {
            if (*text == "NaN") return AnyValue(std::numeric_limits<double>::quiet_NaN());
            if (*text == "Infinity") return AnyValue(std::numeric_limits<double>::infinity());
            if (*text == "-Infinity") return AnyValue(-std::numeric_limits<double>::infinity());
            double number = 0;
            const auto* begin = text->data();
            const auto* end = begin + text->size();
            const auto result = std::from_chars(begin, end, number);
            // The number must use up the whole text, so "1.5x" fails, as does a value outside the
            // range of a double.
            if (!text->empty() && result.ec == std::errc{} && result.ptr == end) return AnyValue(number);
        }
        return std::unexpected(invalid("doubleValue: expected a number"));
    }
    if (key == "timestampValue") {
        const auto moment = inner.stringValue() ? parseTimestamp(*inner.stringValue()) : std::nullopt;
        if (moment) return AnyValue(*moment);
        return std::unexpected(invalid("timestampValue: expected an RFC 3339 time"));
    }
    if (key == "stringValue") {
        if (const auto* text = inner.stringValue()) return AnyValue(*text);
        return std::unexpected(invalid("stringValue: expected a string"));
    }
    if (key == "bytesValue") {
        auto bytes = inner.stringValue() ? DesktopCore::base64Decode(*inner.stringValue()) : std::nullopt;
        if (bytes) return AnyValue(std::move(*bytes));
        return std::unexpected(invalid("bytesValue: expected base64 text"));
    }
    if (key == "referenceValue") {
        if (!inner.stringValue()) return std::unexpected(invalid("referenceValue: expected a string"));
        auto name = parseResourceName(*inner.stringValue());
        if (!name) return std::unexpected(within("referenceValue", name.error()));
        // The decoded reference keeps no project, so one from elsewhere would silently come to
        // mean a document in this project.
        if (name->project != project)
            return std::unexpected(invalid(fmt::format("referenceValue: refers to another project than {}", project)));
        if (auto valid = validateDocumentPath(name->path); !valid)
            return std::unexpected(invalid(fmt::format("referenceValue: {}", valid.error().message)));
        return AnyValue(DesktopCore::DocumentReference{std::move(name->database), std::move(name->path)});
    }
    if (key == "arrayValue") {
        if (!inner.objectValue()) return std::unexpected(invalid("arrayValue: expected an object"));
        AnyValue::Array elements;
        if (const auto* values = inner["values"]) {
            if (!values->arrayValue()) return std::unexpected(invalid("arrayValue.values: expected an array"));
            elements.reserve(values->arrayValue()->size());
            for (std::size_t index = 0; index < values->arrayValue()->size(); ++index) {
                auto element = decodeValue((*values->arrayValue())[index], project);
                if (!element)
                    return std::unexpected(within(fmt::format("arrayValue.values[{}]", index), element.error()));
                // Tested on the decoded element, so an error inside the inner array is reported
                // before this one. A map between the two arrays makes the nesting acceptable.
                if (element->arrayValue())
                    return std::unexpected(
                        invalid(fmt::format("arrayValue.values[{}]: an array cannot hold an array", index)));
                elements.push_back(std::move(*element));
            }
        }
        return AnyValue(std::move(elements));
    }
    if (key == "mapValue") {
        if (!inner.objectValue()) return std::unexpected(invalid("mapValue: expected an object"));
        const auto* fields = inner["fields"];
        if (!fields) return AnyValue(AnyValue::Map());
        auto decoded = decodeFields(*fields, project);
        if (!decoded) return std::unexpected(within("mapValue.fields", decoded.error()));
        return AnyValue(std::move(*decoded));
    }
    // The key comes from the input, so at most 64 characters of it go into the message.
    return std::unexpected(invalid(fmt::format("unknown value type \"{}\"", key.substr(0, 64))));
}

JSONValue encodeFields(const DocumentData& fields, std::string_view project)
{
    std::vector<Member> members;
    members.reserve(fields.size());
    for (const auto& [key, value] : fields)
        members.emplace_back(key, encodeValue(value, project));
    return makeObject(std::move(members));
}

// Calls decodeValue for each member, which calls back here for maps. The first bad field ends the
// work and no partial result is returned.
std::expected<DocumentData, BackendError> decodeFields(const JSONValue& json, std::string_view project)
{
    const auto* object = json.objectValue();
    if (!object) return std::unexpected(invalid("fields: expected an object"));
    DocumentData fields;
    for (const auto& [key, value] : *object) {
        auto decoded = decodeValue(value, project);
        if (!decoded) return std::unexpected(within(key, decoded.error()));
        // The end hint makes insertion cheap when keys arrive in ascending order; other orders
        // still end up in the right place.
        fields.emplace_hint(fields.end(), key, std::move(*decoded));
    }
    return fields;
}

} // namespace CloudBackend::RestWire
