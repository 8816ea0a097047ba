/*
 * Translates in both directions between the program's typed values, queries, writes, errors,
 * tokens and storage metadata and the JSON of the backend's REST protocols. Decoders check the
 * shape as they read and return a BackendError whose message gives the path to the bad member;
 * within() lengthens that path as the error climbs. Document data goes through encodeValue and
 * decodeValue, which recurse into arrays and maps and also serve filters, cursors, writes and
 * aggregation results. Callable payloads have a separate, untagged pair, encodeCallable and
 * decodeCallable. No state is kept between calls.
 */
#include "CloudBackend/Wire/RestWire.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Expected.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace CloudBackend::RestWire {

using DesktopCore::AnyValue;
using DesktopCore::Timestamp;
using Object = JSONValue::Object;
using Member = JSONValue::Member;

namespace {

// 2^53. Whole numbers up to this size have an exact double; 2^53 + 1 has none and would be rounded
// to a neighbour.
constexpr double twoTo53 = 9007199254740992.0;
// The "@type" marks under which callable payloads carry 64-bit integers as decimal text.
// encodeCallable writes the signed mark alone, while decodeCallable reads both.
constexpr std::string_view int64Type = "type.googleapis.com/google.protobuf.Int64Value";
constexpr std::string_view uint64Type = "type.googleapis.com/google.protobuf.UInt64Value";

// Labels the failure as a Firestore one, whichever format is being read. The identity decoders
// relabel it through authWireError, the storage decoder through its own `fail`.
BackendError invalid(std::string message)
{
    return BackendError(Service::firestore, StatusCode::invalidArgument, std::move(message));
}

// Names the place of a nested failure: "fields" + "a.b: ..." gives "fields.a.b: ...".
BackendError within(std::string_view place, BackendError error)
{
    // Finds out whether the message already opens with a place. A run of place characters counts
    // as one if ": " follows it directly. "expected a string" stops at the blank after "expected",
    // so it is plain text and becomes "where: expected a string".
    const auto& message = error.message;
    std::size_t length = 0;
    while (length < message.size()) {
        const char c = message[length];
        const bool placeCharacter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                    c == '_' || c == '.' || c == '[' || c == ']';
        if (!placeCharacter) break;
        ++length;
    }
    // With a place in front, an index is attached without a dot and a name with one: "values" and
    // "[2]: ..." give "values[2]: ...", while "where" and "op: ..." give "where.op: ...".
    const bool startsWithPlace = length > 0 && message.compare(length, 2, ": ") == 0;
    if (!startsWithPlace)
        error.message = fmt::format("{}: {}", place, message);
    else if (message.front() == '[')
        error.message = fmt::format("{}{}", place, message);
    else
        error.message = fmt::format("{}.{}", place, message);
    // The message alone has changed; the service and status code of the inner failure are kept.
    return error;
}

// JSONValue::object serves fixed lists of members. This one takes a vector, for objects whose
// members depend on what is set.
JSONValue makeObject(std::vector<Member> members)
{
    return JSONValue(Object::fromMembers(std::move(members)));
}

std::expected<std::string, BackendError> requireString(const JSONValue& json, std::string_view key)
{
    // An absent member and a member of another type get the same message, so a caller cannot tell
    // them apart.
    const auto* value = json[key];
    if (!value || !value->stringValue()) return std::unexpected(invalid(fmt::format("{}: expected a string", key)));
    return *value->stringValue();
}

// The whole text must be a decimal number in the signed 64-bit range. "42" and "+42" give 42; "",
// "42x", " 42" and "9223372036854775808" give nothing.
std::optional<std::int64_t> parseInteger(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    // std::from_chars reads a minus sign but no plus sign, so a plus is dropped first.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops without an error at the first character that does not belong to the number,
    // so `end` has to be compared as well.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<std::int64_t> exactInteger(double number)
{
    // The tests must come before the cast, because converting a double outside the target's range
    // is undefined. 3.0 gives 3; 3.5, infinity and 2^54 give nothing.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > twoTo53) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// --- Calendar (proleptic Gregorian, days since 1970-01-01) ---

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March here, which puts the leap day at the end of the year and lets
    // one formula give the month lengths. January and February belong to the year before:
    // 1970-01-01 becomes year 1969, month 10.
    year -= month <= 2;
    // An era is 400 years or 146097 days, after which the calendar repeats. Subtracting 399 first
    // makes the division round down for negative years: year -1 gives era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m, with March as 0: April (1) gives 31
    // and January (10) gives 306.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the era is 4, the
    // year of the era 369 and the day of the year 306, so the day of the era is 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// A calendar date with month 1 to 12 and day 1 to 31. The year is signed, as civilFromDays also
// handles days before year 1.
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(std::int64_t days)
{
    // Inverse of daysFromCivil. Moves the origin to 0000-03-01, where an era begins, and then
    // splits off era, year, month and day in turn.
    days += 719468;
    // Rounds down for negative days, so dayOfEra stays within 0 to 146096 and the unsigned
    // arithmetic below cannot wrap.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Dividing by 365 alone would run ahead because of the leap days. The terms take out one day
    // per four years, put back the one that a century lacks, and keep the era's last day, 146096,
    // in year 399 instead of 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Reverses the month formula, with mp 0 for March up to 11 for February. Day 306 of the year
    // gives mp 10, hence January, and day 306 - 306 + 1 = 1.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February are handed back to the following calendar year, which undoes the shift
    // made in daysFromCivil.
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

bool isLeap(std::int64_t year)
{
    // Century years are leap years just when 400 divides them: 2000 and 2024 are leap years, 1900
    // is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(std::int64_t year, unsigned month)
{
    static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must be 1 to 12, since it indexes the table. parseTimestamp therefore tests the
    // month before it calls this.
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// --- Field paths and filters ---

JSONValue fieldReference(const FieldPath& field)
{
    // canonicalString and FieldPath::parseCanonical are the two halves of a field path's text
    // form; decodeFieldReference reads back what is built here.
    return JSONValue::object({{"fieldPath", field.canonicalString()}});
}

std::expected<FieldPath, BackendError> decodeFieldReference(const JSONValue* json, std::string_view what)
{
    // `what` is the caller's place for the message. It is already part of the errors returned
    // here, so a direct caller passes them on without naming that place again.
    if (!json) return std::unexpected(invalid(fmt::format("{}: missing field", what)));
    auto text = requireString(*json, "fieldPath");
    if (!text) return std::unexpected(within(what, text.error()));
    auto path = FieldPath::parseCanonical(*text);
    if (!path) return std::unexpected(invalid(fmt::format("{}: {}", what, path.error().message)));
    return *path;
}

struct OperatorName {
    FilterOperator op;
    std::string_view name;
};

// One table serves both directions, so a new operator needs one row here to be encoded and
// decoded. The array's size has to grow with it.
constexpr std::array<OperatorName, 10> operatorNames = {{
    {FilterOperator::lessThan, "LESS_THAN"},
    {FilterOperator::lessThanOrEqual, "LESS_THAN_OR_EQUAL"},
    {FilterOperator::greaterThan, "GREATER_THAN"},
    {FilterOperator::greaterThanOrEqual, "GREATER_THAN_OR_EQUAL"},
    {FilterOperator::equal, "EQUAL"},
    {FilterOperator::notEqual, "NOT_EQUAL"},
    {FilterOperator::arrayContains, "ARRAY_CONTAINS"},
    {FilterOperator::arrayContainsAny, "ARRAY_CONTAINS_ANY"},
    {FilterOperator::in, "IN"},
    {FilterOperator::notIn, "NOT_IN"},
}};

std::string_view operatorName(FilterOperator op)
{
    for (const auto& entry : operatorNames)
        if (entry.op == op) return entry.name;
    // Reached if an operator has no row. operatorFromName does not know this name either, so
    // decodeFilter refuses such a filter.
    return "OPERATOR_UNSPECIFIED";
}

std::optional<FilterOperator> operatorFromName(std::string_view name)
{
    for (const auto& entry : operatorNames)
        if (entry.name == name) return entry.op;
    return std::nullopt;
}

bool isNaN(const AnyValue& value)
{
    // NaN is unequal to itself, so it has to be detected with std::isnan and cannot be found by
    // comparing values.
    const auto number = value.doubleValue();
    return number && std::isnan(*number);
}

JSONValue encodeFilter(const Filter& filter, std::string_view project)
{
    if (filter.op == FilterOperator::equal || filter.op == FilterOperator::notEqual) {
        const bool equal = filter.op == FilterOperator::equal;
        // Stays empty for ordinary values, which then take the fieldFilter form below. With
        // operators other than equal and notEqual, null and NaN are sent as plain values.
        std::string_view unary;
        if (filter.value.isNull()) unary = equal ? "IS_NULL" : "IS_NOT_NULL";
        if (isNaN(filter.value)) unary = equal ? "IS_NAN" : "IS_NOT_NAN";
        if (!unary.empty())
            return JSONValue::object(
                {{"unaryFilter", JSONValue::object({{"op", unary}, {"field", fieldReference(filter.field)}})}});
    }
    return JSONValue::object({{"fieldFilter", JSONValue::object({{"field", fieldReference(filter.field)},
                                                                 {"op", operatorName(filter.op)},
                                                                 {"value", encodeValue(filter.value, project)}})}});
}

// Appends to `out` and returns no filter, because nested AND groups are flattened: AND(a, AND(b,
// c)) adds a, b, c in that order. After a failure `out` may already hold some filters, so it must
// be dropped; decodeStructuredQuery does so by returning no query.
std::expected<void, BackendError> decodeFilter(const JSONValue& json, std::string_view project,
                                               std::vector<Filter>& out, int depth)
{
    // Bounds the recursion, so nested input cannot use up the stack. The outermost filter has
    // depth 0 and each compositeFilter around a filter adds 1.
    if (depth > 32) return std::unexpected(invalid("filters nested too deeply"));
    // With exactly one member, the order of the tests below does not matter: an object cannot hold
    // two kinds of filter at once.
    if (!json.objectValue() || json.objectValue()->size() != 1)
        return std::unexpected(invalid("expected one of fieldFilter, unaryFilter, compositeFilter"));
    if (const auto* composite = json["compositeFilter"]) {
        auto op = requireString(*composite, "op");
        if (!op) return std::unexpected(within("compositeFilter", op.error()));
        // `out` is a flat list whose filters must all hold, so it has no way to express another
        // operator such as OR.
        if (*op != "AND")
            return std::unexpected(invalid(fmt::format("compositeFilter: operator {} is not supported", *op)));
        const auto* filters = (*composite)["filters"];
        if (!filters || !filters->arrayValue())
            return std::unexpected(invalid("compositeFilter.filters: expected an array"));
        // An empty array is accepted and adds no filter. The index goes into the error's place,
        // for example "compositeFilter.filters[1]".
        for (std::size_t index = 0; index < filters->arrayValue()->size(); ++index) {
            auto done = decodeFilter((*filters->arrayValue())[index], project, out, depth + 1);
            if (!done) return std::unexpected(within(fmt::format("compositeFilter.filters[{}]", index), done.error()));
        }
        return {};
    }
    if (const auto* unary = json["unaryFilter"]) {
        auto op = requireString(*unary, "op");
        if (!op) return std::unexpected(within("unaryFilter", op.error()));
        auto field = decodeFieldReference((*unary)["field"], "unaryFilter.field");
        if (!field) return std::unexpected(field.error());
        // Unary operators turn into ordinary equal and notEqual filters on a null or NaN value,
        // the very filters that encodeFilter writes in unary form.
        Filter filter{*field, FilterOperator::equal, AnyValue()};
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (*op == "IS_NULL")
            filter = {*field, FilterOperator::equal, AnyValue()};
        else if (*op == "IS_NOT_NULL")
            filter = {*field, FilterOperator::notEqual, AnyValue()};
        else if (*op == "IS_NAN")
            filter = {*field, FilterOperator::equal, AnyValue(nan)};
        else if (*op == "IS_NOT_NAN")
            filter = {*field, FilterOperator::notEqual, AnyValue(nan)};
        else
            return std::unexpected(invalid(fmt::format("unaryFilter: unknown operator {}", *op)));
        out.push_back(std::move(filter));
        return {};
    }
    if (const auto* fieldFilter = json["fieldFilter"]) {
        auto field = decodeFieldReference((*fieldFilter)["field"], "fieldFilter.field");
        if (!field) return std::unexpected(field.error());
        auto opName = requireString(*fieldFilter, "op");
        if (!opName) return std::unexpected(within("fieldFilter", opName.error()));
        const auto op = operatorFromName(*opName);
        if (!op) return std::unexpected(invalid(fmt::format("fieldFilter: unknown operator {}", *opName)));
        // The value must be present even when it is null, which is spelled {"nullValue": null} on
        // the wire.
        const auto* value = (*fieldFilter)["value"];
        if (!value) return std::unexpected(invalid("fieldFilter.value: missing"));
        auto decoded = decodeValue(*value, project);
        if (!decoded) return std::unexpected(within("fieldFilter.value", decoded.error()));
        out.push_back(Filter{*field, *op, std::move(*decoded)});
        return {};
    }
    return std::unexpected(invalid("expected one of fieldFilter, unaryFilter, compositeFilter"));
}

JSONValue encodeCursor(const Cursor& cursor, bool isStart, std::string_view project)
{
    JSONValue::Array values;
    values.reserve(cursor.values.size());
    for (const auto& value : cursor.values)
        values.push_back(encodeValue(value, project));
    // "before" places the position before the values: inclusive for a start, exclusive for an end.
    const bool before = isStart ? cursor.inclusive : !cursor.inclusive;
    return JSONValue::object({{"values", JSONValue(std::move(values))}, {"before", before}});
}

std::expected<Cursor, BackendError> decodeCursor(const JSONValue& json, bool isStart, std::string_view project)
{
    if (!json.objectValue()) return std::unexpected(invalid("expected an object"));
    Cursor cursor;
    // Without `values` the cursor keeps an empty list; that is not an error here.
    if (const auto* values = json["values"]) {
        if (!values->arrayValue()) return std::unexpected(invalid("values: expected an array"));
        for (std::size_t index = 0; index < values->arrayValue()->size(); ++index) {
            auto value = decodeValue((*values->arrayValue())[index], project);
            if (!value) return std::unexpected(within(fmt::format("values[{}]", index), value.error()));
            cursor.values.push_back(std::move(*value));
        }
    }
    // An absent flag counts as false, placing the position after the values. For a start this
    // leaves the values out, for an end it takes them in.
    bool before = false;
    if (const auto* flag = json["before"]) {
        if (!flag->boolValue()) return std::unexpected(invalid("before: expected a Boolean"));
        before = *flag->boolValue();
    }
    // The same rule as in encodeCursor, solved for `inclusive`: startAt with before = true and
    // endAt with before = false are the inclusive cases.
    cursor.inclusive = isStart ? before : !before;
    return cursor;
}

// An integer of the JSON mapping: a number or a decimal string.
std::optional<std::int64_t> jsonInteger(const JSONValue& json)
{
    // Text keeps all 64 bits, while a JSON number must be whole and at most 2^53 in size.
    // "9007199254740993" is accepted as text; the number 1.5 is refused.
    if (const auto* text = json.stringValue()) return parseInteger(*text);
    if (const auto number = json.doubleValue()) return exactInteger(*number);
    return std::nullopt;
}

// "rooms/r1/messages" has the parent "rooms/r1", and collectionID gives "messages"; "rooms" has an
// empty parent. A query request carries the parent apart from the body and the identifier in the
// body's `from`.
std::string collectionParent(std::string_view collectionPath)
{
    const auto slash = collectionPath.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(collectionPath.substr(0, slash));
}

// Returns a view into the argument, so the path must outlive the result.
std::string_view collectionID(std::string_view collectionPath)
{
    const auto slash = collectionPath.rfind('/');
    return slash == std::string_view::npos ? collectionPath : collectionPath.substr(slash + 1);
}

// Common start of the run and aggregation encoders. The body is still the bare structured query at
// this point; each of the two puts its own envelope around it.
std::expected<QueryRequest, BackendError> queryRequest(const QuerySpec& query, std::string_view project,
                                                       std::string_view database)
{
    auto structured = encodeStructuredQuery(query, project, database);
    if (!structured) return std::unexpected(structured.error());
    return QueryRequest{collectionParent(query.collectionPath), std::move(*structured)};
}

// The body names a collection by its identifier alone, so parentPath is handed through to complete
// it. `key` is both the member to read and the place given in errors.
std::expected<QuerySpec, BackendError> structuredQueryMember(const JSONValue& body, std::string_view key,
                                                             std::string_view parentPath, std::string_view project)
{
    const auto* structured = body[key];
    if (!structured) return std::unexpected(invalid(fmt::format("{}: missing", key)));
    auto query = decodeStructuredQuery(*structured, parentPath, project);
    if (!query) return std::unexpected(within(key, query.error()));
    return query;
}

// The result has two layers: an error means a malformed identifier, an empty optional means that
// the request names no transaction. The text inside is the engine's identifier, already decoded
// from base64.
std::expected<std::optional<std::string>, BackendError> optionalTransaction(const JSONValue& body)
{
    const auto* transaction = body["transaction"];
    if (!transaction) return std::optional<std::string>();
    if (!transaction->stringValue()) return std::unexpected(invalid("transaction: expected a string"));
    auto id = decodeTransactionID(*transaction->stringValue());
    if (!id) return std::unexpected(id.error());
    return std::optional<std::string>(std::move(*id));
}

// --- Callable values ---

std::expected<JSONValue, BackendError> encodeCallable(const AnyValue& value)
{
    // Unlike encodeValue this writes plain JSON without a type tag on each value, so a type can
    // change on the way: the double 3.0 is read back by decodeCallable as the integer 3.
    switch (value.kind()) {
    case AnyValue::Kind::Integer: {
        // Plain numbers only within the range a double holds exactly (JavaScript's safe integers).
        const auto number = *value.intValue();
        // 9007199254740991. One more, 9007199254740992, already goes out as an object with "@type"
        // and the digits as text.
        constexpr std::int64_t safe = (std::int64_t{1} << 53) - 1;
        if (number >= -safe && number <= safe) return JSONValue(number);
        return JSONValue::object({{"@type", int64Type}, {"value", std::to_string(number)}});
    }
    case AnyValue::Kind::Double: {
        const auto number = *value.doubleValue();
        // JSON numbers cannot express NaN or infinity. encodeValue uses text for them, but this
        // format has no tag to mark such text, so the payload fails as a whole, even if the number
        // sits deep inside an array or map.
        if (!std::isfinite(number))
            return std::unexpected(BackendError(Service::functions, StatusCode::invalidArgument,
                                                "a number that is not finite has no JSON form"));
        return JSONValue(number);
    }
    case AnyValue::Kind::Array: {
        JSONValue::Array elements;
        elements.reserve(value.arrayValue()->size());
        for (const auto& element : *value.arrayValue())
            elements.push_back(TRY(encodeCallable(element)));
        return JSONValue(std::move(elements));
    }
    case AnyValue::Kind::Map: {
        std::vector<Member> members;
        members.reserve(value.mapValue()->size());
        for (const auto& [key, element] : *value.mapValue())
            members.emplace_back(key, TRY(encodeCallable(element)));
        return makeObject(std::move(members));
    }
    default:
        // Null, Boolean, string, bytes, timestamp and reference values are left to JSONValue's own
        // conversion.
        return JSONValue::fromAny(value);
    }
}

std::expected<AnyValue, BackendError> decodeCallable(const JSONValue& json)
{
    switch (json.kind()) {
    case JSONValue::Kind::Null:
        return AnyValue();
    case JSONValue::Kind::Bool:
        return AnyValue(*json.boolValue());
    case JSONValue::Kind::Number: {
        const double number = *json.doubleValue();
        // JSON does not tell integers from doubles, so a whole number up to 2^53 in size becomes
        // an integer: 2.0 gives 2, while 2.5 and 1e300 stay doubles.
        if (const auto integer = exactInteger(number)) return AnyValue(*integer);
        return AnyValue(number);
    }
    case JSONValue::Kind::String:
        return AnyValue(*json.stringValue());
    case JSONValue::Kind::Array: {
        AnyValue::Array elements;
        elements.reserve(json.arrayValue()->size());
        for (const auto& element : *json.arrayValue())
            elements.push_back(TRY(decodeCallable(element)));
        return AnyValue(std::move(elements));
    }
    case JSONValue::Kind::Object: {
        const auto& object = *json.objectValue();
        const auto* type = object.find("@type");
        // Objects with another "@type", or with one that is not a string, are ordinary maps and
        // keep that member.
        if (type && type->stringValue() && (*type->stringValue() == int64Type || *type->stringValue() == uint64Type)) {
            const auto* text = object.find("value");
            // The digits must be text; a bare number under this mark is refused. They are read as
            // a signed 64-bit integer, so the unsigned mark covers 0 to 9223372036854775807.
            const auto number = text && text->stringValue() ? parseInteger(*text->stringValue()) : std::nullopt;
            if (!number || (*type->stringValue() == uint64Type && *number < 0))
                return std::unexpected(
                    BackendError(Service::functions, StatusCode::invalidArgument,
                                 fmt::format("{}: value is not a 64-bit integer", *type->stringValue())));
            return AnyValue(*number);
        }
        AnyValue::Map members;
        for (const auto& [key, element] : object)
            members.emplace(key, TRY(decodeCallable(element)));
        return AnyValue(std::move(members));
    }
    }
    return AnyValue();
}

const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives each character its 6-bit value, or -1 if it is not part of the alphabet. The table is
// computed from base64Alphabet at compile time, so encoding and decoding cannot drift apart.
constexpr std::array<int, 256> base64Values = [] {
    std::array<int, 256> table{};
    for (auto& entry : table)
        entry = -1;
    // Stops at 64 because the array has one more element, the terminating zero of the string
    // literal.
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(base64Alphabet[i])] = i;
    // The URL-safe variants '-' and '_' are read as '+' and '/'. base64Encode writes the standard
    // characters.
    table['-'] = 62;
    table['_'] = 63;
    return table;
}();

// The unreserved characters of RFC 3986. percentEncode leaves them alone and escapes the rest, the
// slash included.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit. Both cases are read, though
// percentEncode writes capitals.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view authRestKind = "identitytoolkit#VerifyPasswordResponse";

// Reads a lifetime given as "3600" or as 3600. An absent, fractional or negative one is refused.
std::expected<std::chrono::seconds, BackendError> decodeSeconds(const JSONValue& json, std::string_view key)
{
    const auto* value = json[key];
    const auto seconds = value ? jsonInteger(*value) : std::nullopt;
    if (!seconds || *seconds < 0) return std::unexpected(invalid(fmt::format("{}: expected a number of seconds", key)));
    return std::chrono::seconds(*seconds);
}

// Changes the service alone. Failures from requireString and decodeSeconds arrive labelled as
// Firestore's, and callers of the identity decoders would otherwise see the wrong service.
BackendError authWireError(BackendError error)
{
    error.service = Service::auth;
    return error;
}

// Each later source overrides the earlier ones: the HTTP status, the numeric `code`, the `status`
// name and, for auth, the reason found in the message. HTTP 500 with "code": 400 and "status":
// "NOT_FOUND" thus ends as the status called NOT_FOUND.
BackendError errorFromObject(Service service, int httpStatus, const JSONValue& error)
{
    // The starting point, which stands if the object adds nothing usable. The message is then, for
    // example, "HTTP 503".
    BackendError result(service, statusForHTTP(httpStatus), fmt::format("HTTP {}", httpStatus));
    if (const auto* code = error["code"]) {
        if (const auto number = jsonInteger(*code)) result.code = statusForHTTP(static_cast<int>(*number));
    }
    if (const auto* status = error["status"]; status && status->stringValue()) {
        if (const auto code = statusFromName(*status->stringValue())) result.code = *code;
    }
    if (const auto* message = error["message"]; message && message->stringValue() && !message->stringValue()->empty())
        result.message = *message->stringValue();
    if (service == Service::auth) {
        // The identity protocol carries its reason in the message text, so the message has to be
        // settled before this step.
        result.authReason = authReasonFromName(result.message);
        // With e-mail enumeration protection on, the service gives this one reason for a wrong
        // password and an unknown address alike.
        if (result.authReason == AuthReason::none && result.message.starts_with("INVALID_LOGIN_CREDENTIALS"))
            result.authReason = AuthReason::wrongPassword;
        // A known reason is more specific than the numbers and names read so far, so it has the
        // last word on the code.
        if (result.authReason != AuthReason::none) result.code = statusFor(result.authReason);
    }
    if (const auto* details = error["details"]; details && service == Service::functions) {
        // Details that cannot be decoded are dropped without a failure of their own, so the error
        // they belong to still reaches the caller.
        if (auto decoded = decodeCallable(*details)) result.details = std::move(*decoded);
    }
    // A reply that claims success in its body cannot be an error reply's meaning.
    if (result.code == StatusCode::ok) result.code = StatusCode::unknown;
    return result;
}

} // namespace

// --- Small pieces ---

std::string formatTimestamp(Timestamp moment)
{
    // Rounds down to the earlier day, so the second of the day is not negative. -1 gives day -1
    // and second 86399, hence 1969-12-31T23:59:59Z; plain division would give day 0 and second -1.
    const std::int64_t days = moment.seconds >= 0 ? moment.seconds / 86400 : (moment.seconds - 86399) / 86400;
    const std::int64_t secondOfDay = moment.seconds - days * 86400;
    const auto date = civilFromDays(days);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                                   secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    const auto nanos = moment.nanoseconds;
    // The fraction has 0, 3, 6 or 9 digits, the fewest of these that lose nothing: 500000000 ns
    // gives ".500", 1500000 ns gives ".001500" and 1 ns gives ".000000001".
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

std::optional<Timestamp> parseTimestamp(std::string_view text)
{
    // Reads the text strictly from left to right. Both lambdas below move `position` when they
    // succeed and leave it alone when they fail, which lets a part be tried and then passed over.
    std::size_t position = 0;
    // Takes exactly `count` digits, with no sign and no blank, so "2024-3-1" is refused for its
    // one-digit month.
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
    // Matches one character out of a set, not a word: "Tt" and "Zz" accept either case.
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
    // Ranges are checked before the arithmetic below. The month comes ahead of the day because
    // daysInMonth uses it as an index. Second 60 is refused, so leap seconds are not accepted.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 59)
        return std::nullopt;
    std::int32_t nanos = 0;
    if (position < text.size() && text[position] == '.') {
        ++position;
        int count = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            // Nanoseconds hold nine digits. A tenth is refused instead of being cut off, which
            // also keeps `nanos` within 32 bits.
            if (++count > 9) return std::nullopt;
            nanos = nanos * 10 + (text[position++] - '0');
        }
        if (count == 0) return std::nullopt;
        // Fills up to nine digits: ".5" is read as 5 with a count of 1 and multiplied by ten eight
        // times, which gives 500000000.
        for (; count < 9; ++count)
            nanos *= 10;
    }
    // A zone is required, either Z or an offset such as +02:00; a time without one does not name a
    // definite moment and is refused.
    std::int64_t offset = 0;
    if (expect("Zz")) {
    } else if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        const int sign = text[position++] == '-' ? -1 : 1;
        const auto offsetHours = digits(2);
        if (!offsetHours || !expect(":")) return std::nullopt;
        const auto offsetMinutes = digits(2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        // The cast comes before the sign, because an unsigned number multiplied by -1 would wrap
        // round to a large positive one.
        offset = sign * static_cast<std::int64_t>(*offsetHours * 3600 + *offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    // Text left over after the zone makes the whole time invalid.
    if (position != text.size()) return std::nullopt;
    // The offset tells how far local time is ahead of UTC, so it is subtracted:
    // 2024-03-01T01:00:00+02:00 is 2024-02-29T23:00:00Z. Offsets are whole minutes, so `nanos` is
    // not affected.
    const std::int64_t seconds =
        daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
    return Timestamp{seconds, nanos};
}

std::string base64Encode(std::span<const std::uint8_t> bytes)
{
    std::string text;
    // Four characters for each group of three bytes, a started group included: 4 bytes need (4 +
    // 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Three bytes are 24 bits, cut into four groups of six. "Man" is 0x4D616E, whose groups 19,
    // 22, 5 and 46 give "TWFu".
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t chunk = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += base64Alphabet[(chunk >> 18) & 63];
        text += base64Alphabet[(chunk >> 12) & 63];
        text += base64Alphabet[(chunk >> 6) & 63];
        text += base64Alphabet[chunk & 63];
    }
    // A last group of one byte gives two characters and "==", one of two bytes gives three and
    // "=": "M" becomes "TQ==" and "Ma" becomes "TWE=". The missing bytes count as zero bits.
    if (const auto rest = bytes.size() - i; rest > 0) {
        const std::uint32_t chunk = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        text += base64Alphabet[(chunk >> 18) & 63];
        text += base64Alphabet[(chunk >> 12) & 63];
        text += rest == 2 ? base64Alphabet[(chunk >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<DesktopCore::Bytes> base64Decode(std::string_view text)
{
    // Padding is optional, so "TQ" and "TQ==" read alike. An '=' further in has no value in the
    // table and is refused there.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A single character after the last full group carries 6 bits, too few for a byte, so no
    // encoder ends this way.
    if (text.size() % 4 == 1) return std::nullopt;
    DesktopCore::Bytes bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t chunk = 0;
    int bits = 0;
    // For "TQ" the values 19 and 16 give 12 bits: the byte 0x4D goes out and four zero bits stay
    // behind. "TR" yields the same byte but leaves 0001, which the final test refuses.
    for (const char c : text) {
        const int value = base64Values[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
        // Old bits may fall off the top of the 32-bit chunk. That loses nothing, as at most 6 of
        // its bits are still waiting to be written at this point.
        chunk = (chunk << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((chunk >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero, or two texts would decode to the same bytes.
    if ((chunk & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

std::string percentEncode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // Without the cast a byte of 0x80 or more could be negative and index `hex` out of its
        // range. Text is escaped byte by byte: "a/b c" becomes "a%2Fb%20c".
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 15];
        }
    }
    return encoded;
}

// Gives nothing if an escape is malformed. The result is raw bytes: it may hold zero bytes, and it
// is not checked to be UTF-8.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Two characters must follow the percent sign. In "%41" i + 2 is 2 and the size 3,
            // which is enough; "%4" is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            decoded += static_cast<char>(high * 16 + low);
            // Together with the loop's own step this passes the whole escape. A decoded character
            // is not looked at again, so "%2541" gives "%41" and not "A".
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            // In form bodies a plus stands for a blank. With plusIsSpace false it is an ordinary
            // character and stays.
            decoded += ' ';
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Splits at '&' and '=' before decoding, so an escaped %26 or %3D remains part of its key or
// value. Pairs keep their order and repeated keys are kept: "a=1&a=2" gives two pairs. One
// malformed escape refuses the whole body.
std::optional<std::vector<std::pair<std::string, std::string>>> parseFormBody(std::string_view body)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!body.empty()) {
        const auto end = body.find('&');
        const auto part = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        // Passes over the empty part in "a=1&&b=2".
        if (part.empty()) continue;
        // The first '=' divides the part, so "t=a=b" has the value "a=b". Without one, the whole
        // part is the key and the value is empty.
        const auto equals = part.find('=');
        auto key = percentDecode(part.substr(0, equals), true);
        auto value =
            percentDecode(equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1), true);
        if (!key || !value) return std::nullopt;
        pairs.emplace_back(std::move(*key), std::move(*value));
    }
    return pairs;
}

// --- Resource names ---

std::string databaseRoot(std::string_view project, std::string_view database)
{
    return fmt::format("projects/{}/databases/{}/documents", project, database);
}

std::string documentName(std::string_view project, std::string_view database, std::string_view path)
{
    // The root's name has no trailing slash, so an empty path must not reach the format below.
    if (path.empty()) return databaseRoot(project, database);
    return fmt::format("projects/{}/databases/{}/documents/{}", project, database, path);
}

// Checks the fixed words from left to right and keeps what follows "documents/" in one piece as
// the path. "projects/p/databases/d/documents/rooms/r1" gives p, d and "rooms/r1"; a name that
// ends with "/documents" gives an empty path.
std::expected<ResourceName, BackendError> parseResourceName(std::string_view name)
{
    // Quotes at most 200 characters of the name, so an overlong input does not fill the message.
    // The doubled braces are fmt's way to write single ones.
    const auto refuse = [&] {
        return std::unexpected(invalid(fmt::format("\"{}\" is not a resource name of the form "
                                                   "projects/{{project}}/databases/{{database}}/documents/...",
                                                   name.substr(0, 200))));
    };
    const auto next = [&](std::string_view& rest) -> std::string_view {
        const auto slash = rest.find('/');
        // On the last segment find returns npos, and substr(0, npos) takes all that is left.
        // `rest` is then emptied, so later calls return empty segments.
        const auto segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        return segment;
    };
    std::string_view rest = name;
    if (next(rest) != "projects") return refuse();
    const auto project = next(rest);
    if (project.empty() || next(rest) != "databases") return refuse();
    const auto database = next(rest);
    if (database.empty() || next(rest) != "documents") return refuse();
    // The path is empty for the root and for a name with a slash after "documents"; the slash
    // tells them apart and is refused.
    if (rest.empty() && name.ends_with('/')) return refuse();
    ResourceName result{std::string(project), std::string(database), std::string(rest)};
    if (!result.path.empty()) {
        // The path's own check supplies the message, but the error is rebuilt through invalid(),
        // so its service and code match the other failures here.
        auto segments = databasePathSegments(result.path);
        if (!segments) return std::unexpected(invalid(segments.error().message));
    }
    return result;
}

std::expected<std::string, BackendError> documentPathFromName(std::string_view name, std::string_view project,
                                                              std::string_view database)
{
    auto parsed = TRY(parseResourceName(name));
    // Both must match, because the bare path returned below no longer shows which project or
    // database it came from.
    if (parsed.project != project || parsed.database != database)
        return std::unexpected(
            invalid(fmt::format("\"{}\" is not in database {} of project {}", name.substr(0, 200), database, project)));
    // parseResourceName also accepts the root and collections, which are no valid answer here.
    if (auto valid = validateDocumentPath(parsed.path); !valid) return std::unexpected(invalid(valid.error().message));
    return std::move(parsed.path);
}

// --- Document values ---

JSONValue encodeValue(const AnyValue& value, std::string_view project)
{
    // Wraps the value in an object whose one member names its type. This is what keeps an integer
    // 3 and a double 3.0 distinct, which callable payloads do not.
    switch (value.kind()) {
    case AnyValue::Kind::Null:
        return JSONValue::object({{"nullValue", nullptr}});
    case AnyValue::Kind::Bool:
        return JSONValue::object({{"booleanValue", *value.boolValue()}});
    case AnyValue::Kind::Integer:
        // Sent as text, because a reader that holds JSON numbers as doubles would lose digits
        // beyond 2^53.
        return JSONValue::object({{"integerValue", std::to_string(*value.intValue())}});
    case AnyValue::Kind::Double: {
        const double number = *value.doubleValue();
        // JSON has no numbers for NaN and the infinities, so they go out as text that decodeValue
        // recognises. Negative zero is text as well, to keep its sign.
        if (std::isnan(number)) return JSONValue::object({{"doubleValue", "NaN"}});
        if (std::isinf(number)) return JSONValue::object({{"doubleValue", number > 0 ? "Infinity" : "-Infinity"}});
        if (number == 0 && std::signbit(number)) return JSONValue::object({{"doubleValue", "-0"}});
        return JSONValue::object({{"doubleValue", number}});
    }
    case AnyValue::Kind::String:
        return JSONValue::object({{"stringValue", *value.stringValue()}});
    case AnyValue::Kind::Bytes:
        return JSONValue::object({{"bytesValue", base64Encode(*value.bytesValue())}});
    case AnyValue::Kind::Timestamp:
        return JSONValue::object({{"timestampValue", formatTimestamp(*value.timestampValue())}});
    case AnyValue::Kind::Reference: {
        const auto* reference = value.referenceValue();
        // A reference holds its own database and path but no project, so the caller's project
        // completes the name.
        return JSONValue::object({{"referenceValue", documentName(project, reference->database, reference->path)}});
    }
    case AnyValue::Kind::Array: {
        const auto& elements = *value.arrayValue();
        // An empty array is sent without `values` and an empty map without `fields`; decodeValue
        // reads both back as empty.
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

std::expected<AnyValue, BackendError> decodeValue(const JSONValue& json, std::string_view project)
{
    const auto* object = json.objectValue();
    // The member's name is the type, so an object with no member or with two has no clear meaning.
    // The test also makes front() below valid.
    if (!object || object->size() != 1) return std::unexpected(invalid("a value is an object with exactly one member"));
    const auto& [key, inner] = object->members().front();
    if (key == "nullValue") {
        // Reads both spellings of the protobuf null: JSON's null and the name of the enum value.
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
        // The tag decides the type, not the look of the number: {"doubleValue": 3} gives the
        // double 3.0.
        if (const auto number = inner.doubleValue()) return AnyValue(*number);
        if (const auto* text = inner.stringValue()) {
            if (*text == "NaN") return AnyValue(std::numeric_limits<double>::quiet_NaN());
            if (*text == "Infinity") return AnyValue(std::numeric_limits<double>::infinity());
            if (*text == "-Infinity") return AnyValue(-std::numeric_limits<double>::infinity());
            // Other text must be a number from end to end. "-0" gives negative zero and "1.5e3"
            // gives 1500; "1.5x" is refused because reading stops before `end`.
            double number = 0;
            const auto* begin = text->data();
            const auto* end = begin + text->size();
            const auto result = std::from_chars(begin, end, number);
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
        auto bytes = inner.stringValue() ? base64Decode(*inner.stringValue()) : std::nullopt;
        if (bytes) return AnyValue(std::move(*bytes));
        return std::unexpected(invalid("bytesValue: expected base64 text"));
    }
    if (key == "referenceValue") {
        if (!inner.stringValue()) return std::unexpected(invalid("referenceValue: expected a string"));
        auto name = parseResourceName(*inner.stringValue());
        if (!name) return std::unexpected(within("referenceValue", name.error()));
        // The DocumentReference built below takes a database and a path but no project, so a
        // reference to another project would silently point into this one. Another database is
        // allowed.
        if (name->project != project)
            return std::unexpected(invalid(fmt::format("referenceValue: refers to another project than {}", project)));
        if (auto valid = validateDocumentPath(name->path); !valid)
            return std::unexpected(invalid(fmt::format("referenceValue: {}", valid.error().message)));
        return AnyValue(DesktopCore::DocumentReference{std::move(name->database), std::move(name->path)});
    }
    if (key == "arrayValue") {
        if (!inner.objectValue()) return std::unexpected(invalid("arrayValue: expected an object"));
        AnyValue::Array elements;
        // Absent `values` means an empty array, the form that encodeValue writes for one.
        if (const auto* values = inner["values"]) {
            if (!values->arrayValue()) return std::unexpected(invalid("arrayValue.values: expected an array"));
            elements.reserve(values->arrayValue()->size());
            for (std::size_t index = 0; index < values->arrayValue()->size(); ++index) {
                auto element = decodeValue((*values->arrayValue())[index], project);
                if (!element)
                    return std::unexpected(within(fmt::format("arrayValue.values[{}]", index), element.error()));
                // An array directly inside an array is refused. An array in a map in an array
                // passes, since this looks at the element itself and not at what it contains.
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
        // An empty map arrives without `fields`.
        if (!fields) return AnyValue(AnyValue::Map());
        auto decoded = decodeFields(*fields, project);
        if (!decoded) return std::unexpected(within("mapValue.fields", decoded.error()));
        return AnyValue(std::move(*decoded));
    }
    return std::unexpected(invalid(fmt::format("unknown value type \"{}\"", key.substr(0, 64))));
}

// Used for documents, map values, writes and aggregation results. A map recurses from encodeValue
// into here and back, one level at a time.
JSONValue encodeFields(const DocumentData& fields, std::string_view project)
{
    std::vector<Member> members;
    members.reserve(fields.size());
    for (const auto& [key, value] : fields)
        members.emplace_back(key, encodeValue(value, project));
    return makeObject(std::move(members));
}

std::expected<DocumentData, BackendError> decodeFields(const JSONValue& json, std::string_view project)
{
    const auto* object = json.objectValue();
    if (!object) return std::unexpected(invalid("fields: expected an object"));
    DocumentData fields;
    for (const auto& [key, value] : *object) {
        auto decoded = decodeValue(value, project);
        // The field's name joins the place, and outer levels put theirs in front. A bad integer in
        // field b of map a reads "a.mapValue.fields.b.integerValue: expected a 64-bit integer".
        if (!decoded) return std::unexpected(within(key, decoded.error()));
        // The hint makes insertion cheap when keys arrive in order; it does not change where a key
        // ends up.
        fields.emplace_hint(fields.end(), key, std::move(*decoded));
    }
    return fields;
}

JSONValue encodeDocument(const DocumentSnapshot& document, std::string_view project, std::string_view database)
{
    std::vector<Member> members;
    members.reserve(8);
    members.emplace_back("name", documentName(project, database, document.path));
    members.emplace_back("fields", encodeFields(document.data(), project));
    // A time that is not set is left out and not sent as null, which decodeDocument would refuse.
    if (document.createTime) members.emplace_back("createTime", formatTimestamp(*document.createTime));
    if (document.updateTime) members.emplace_back("updateTime", formatTimestamp(*document.updateTime));
    return makeObject(std::move(members));
}

std::expected<DocumentSnapshot, BackendError> decodeDocument(const JSONValue& json, std::string_view project,
                                                             std::string_view database)
{
    if (!json.objectValue()) return std::unexpected(invalid("document: expected an object"));
    auto name = requireString(json, "name");
    if (!name) return std::unexpected(name.error());
    auto path = documentPathFromName(*name, project, database);
    if (!path) return std::unexpected(within("name", path.error()));
    // Begins as a missing document, and both branches below then set `fields`. decodeWrite relies
    // on this when it dereferences them.
    DocumentSnapshot document = DocumentSnapshot::missing(std::move(*path));
    if (const auto* fields = json["fields"]) {
        auto decoded = decodeFields(*fields, project);
        if (!decoded) return std::unexpected(within("fields", decoded.error()));
        document.fields = std::move(*decoded);
    } else {
        // A document without a `fields` member is an empty one, so it still gets a set, empty map.
        document.fields = DocumentData();
    }
    // The pointers let one loop fill both optional times. An absent time stays unset, but one that
    // is present and unreadable fails the document.
    for (const auto& [key, target] :
         {std::pair{"createTime", &document.createTime}, std::pair{"updateTime", &document.updateTime}}) {
        const auto* time = json[key];
        if (!time) continue;
        const auto moment = time->stringValue() ? parseTimestamp(*time->stringValue()) : std::nullopt;
        if (!moment) return std::unexpected(invalid(fmt::format("{}: expected an RFC 3339 time", key)));
        *target = *moment;
    }
    return document;
}

// --- Queries and aggregations ---

std::expected<JSONValue, BackendError> encodeStructuredQuery(const QuerySpec& query, std::string_view project,
                                                             std::string_view database)
{
    (void)database;
    if (query.limitToLast)
        return std::unexpected(invalid("limitToLast has no wire form: send the reversed query and reverse the result"));
    // Must come before collectionID, which takes the last segment without checking it: for the
    // document path "rooms/r1" it would pass "r1" off as a collection.
    if (auto valid = validateCollectionPath(query.collectionPath); !valid) return std::unexpected(valid.error());
    std::vector<Member> members;
    members.reserve(8);
    members.emplace_back("from",
                         JSONValue::array({JSONValue::object({{"collectionId", collectionID(query.collectionPath)}})}));
    // No filter leaves `where` out, one is written bare, and more are joined in a single AND.
    // decodeFilter turns either form back into the same flat list.
    if (query.filters.size() == 1) {
        members.emplace_back("where", encodeFilter(query.filters.front(), project));
    } else if (!query.filters.empty()) {
        JSONValue::Array filters;
        for (const auto& filter : query.filters)
            filters.push_back(encodeFilter(filter, project));
        members.emplace_back(
            "where",
            JSONValue::object(
                {{"compositeFilter", JSONValue::object({{"op", "AND"}, {"filters", JSONValue(std::move(filters))}})}}));
    }
    if (!query.orderBy.empty()) {
        JSONValue::Array orderings;
        // The direction is written out even when ascending, so the request does not depend on the
        // default.
        for (const auto& ordering : query.orderBy)
            orderings.push_back(JSONValue::object({{"field", fieldReference(ordering.field)},
                                                   {"direction", ordering.descending ? "DESCENDING" : "ASCENDING"}}));
        members.emplace_back("orderBy", JSONValue(std::move(orderings)));
    }
    if (query.start) members.emplace_back("startAt", encodeCursor(*query.start, true, project));
    if (query.end) members.emplace_back("endAt", encodeCursor(*query.end, false, project));
    if (query.limit) {
        // The wire type is a 32-bit integer, so the largest limit is 2147483647. A limit of 0 is
        // valid and is sent, unlike an unset one.
        if (*query.limit < 0 || *query.limit > std::numeric_limits<std::int32_t>::max())
            return std::unexpected(invalid(fmt::format("limit {} is out of range", *query.limit)));
        members.emplace_back("limit", *query.limit);
    }
    return makeObject(std::move(members));
}

std::expected<QuerySpec, BackendError> decodeStructuredQuery(const JSONValue& json, std::string_view parentPath,
                                                             std::string_view project)
{
    const auto* object = json.objectValue();
    if (!object) return std::unexpected(invalid("expected an object"));
    // Unknown members are refused, because ignoring one would run another query than the one asked
    // for. `offset` and `select` pass here and get their own tests at the end.
    for (const auto& [key, value] : *object) {
        (void)value;
        if (key != "from" && key != "where" && key != "orderBy" && key != "startAt" && key != "endAt" &&
            key != "limit" && key != "offset" && key != "select")
            return std::unexpected(invalid(fmt::format("unknown member \"{}\"", key.substr(0, 64))));
    }
    QuerySpec query;
    const auto* from = json["from"];
    if (!from || !from->arrayValue() || from->arrayValue()->size() != 1)
        return std::unexpected(invalid("from: expected exactly one collection"));
    const auto& selector = from->arrayValue()->front();
    auto id = requireString(selector, "collectionId");
    if (!id) return std::unexpected(within("from[0]", id.error()));
    // false means the same as leaving the member out, so it is accepted.
    if (const auto* all = selector["allDescendants"]; all && all->boolValue().value_or(false))
        return std::unexpected(invalid("from[0].allDescendants: collection-group queries are not supported"));
    // With parentPath "rooms/r1" and the identifier "messages" the query runs on
    // "rooms/r1/messages".
    query.collectionPath = parentPath.empty() ? *id : fmt::format("{}/{}", parentPath, *id);
    // Checks the joined path, so a parent that is not a document is caught along with a bad
    // identifier.
    if (auto valid = validateCollectionPath(query.collectionPath); !valid)
        return std::unexpected(invalid(fmt::format("from[0]: {}", valid.error().message)));

    if (const auto* where = json["where"]) {
        auto done = decodeFilter(*where, project, query.filters, 0);
        if (!done) return std::unexpected(within("where", done.error()));
    }
    if (const auto* orderBy = json["orderBy"]) {
        if (!orderBy->arrayValue()) return std::unexpected(invalid("orderBy: expected an array"));
        for (std::size_t index = 0; index < orderBy->arrayValue()->size(); ++index) {
            const auto& entry = (*orderBy->arrayValue())[index];
            const auto place = fmt::format("orderBy[{}]", index);
            auto field = decodeFieldReference(entry["field"], place);
            if (!field) return std::unexpected(field.error());
            // Starts as ascending, which an absent direction and DIRECTION_UNSPECIFIED both leave
            // in place.
            Ordering ordering{*field, false};
            if (const auto* direction = entry["direction"]) {
                const auto* text = direction->stringValue();
                if (text && *text == "DESCENDING")
                    ordering.descending = true;
                else if (!text || (*text != "ASCENDING" && *text != "DIRECTION_UNSPECIFIED"))
                    return std::unexpected(
                        invalid(fmt::format("{}.direction: expected ASCENDING or DESCENDING", place)));
            }
            query.orderBy.push_back(std::move(ordering));
        }
    }
    // `isStart` goes on to decodeCursor because the same `before` flag has opposite effects at the
    // two ends.
    for (const auto& [key, isStart] : {std::pair{"startAt", true}, std::pair{"endAt", false}}) {
        const auto* cursor = json[key];
        if (!cursor) continue;
        auto decoded = decodeCursor(*cursor, isStart, project);
        if (!decoded) return std::unexpected(within(key, decoded.error()));
        (isStart ? query.start : query.end) = std::move(*decoded);
    }
    if (const auto* limit = json["limit"]) {
        // Int32Value: a plain number, or {"value": n} from writers that spell the wrapper out.
        const auto* number = limit->objectValue() ? (*limit)["value"] : limit;
        // A wrapper without `value` gives no number and is refused like 1.5, -1 and 2147483648.
        const auto count = number ? jsonInteger(*number) : std::nullopt;
        if (!count || *count < 0 || *count > std::numeric_limits<std::int32_t>::max())
            return std::unexpected(invalid("limit: expected a non-negative 32-bit integer"));
        query.limit = *count;
    }
    if (const auto* offset = json["offset"]) {
        // Offset 0 skips nothing, so it can be accepted although QuerySpec has no offset.
        // value_or(-1) makes an unreadable offset fail the same comparison.
        if (jsonInteger(*offset).value_or(-1) != 0) return std::unexpected(invalid("offset: not supported"));
    }
    if (json["select"]) return std::unexpected(invalid("select: projections are not supported"));
    return query;
}

std::expected<QueryRequest, BackendError> encodeRunQueryRequest(const QuerySpec& query, std::string_view project,
                                                                std::string_view database,
                                                                const std::optional<std::string>& transaction)
{
    auto request = TRY(queryRequest(query, project, database));
    std::vector<Member> members;
    members.reserve(8);
    // The bare query moves into its envelope, and the finished object then replaces the body.
    // parentPath is left as queryRequest set it.
    members.emplace_back("structuredQuery", std::move(request.body));
    // Passed on as it is: the caller supplies wire text, not the engine's identifier.
    if (transaction) members.emplace_back("transaction", *transaction);
    request.body = makeObject(std::move(members));
    return request;
}

std::expected<RunQueryRequest, BackendError> decodeRunQueryRequest(const JSONValue& body, std::string_view parentPath,
                                                                   std::string_view project)
{
    if (!body.objectValue()) return std::unexpected(invalid("expected an object"));
    RunQueryRequest request;
    request.query = TRY(structuredQueryMember(body, "structuredQuery", parentPath, project));
    // The identifier comes out decoded from base64, ready for the engine, whereas
    // encodeRunQueryRequest takes it in its wire form.
    request.transaction = TRY(optionalTransaction(body));
    return request;
}

JSONValue encodeRunQueryResponse(const std::vector<DocumentSnapshot>& documents, Timestamp readTime,
                                 std::string_view project, std::string_view database)
{
    // Formatted once, as each entry carries the same read time.
    const auto time = formatTimestamp(readTime);
    JSONValue::Array entries;
    // Room for at least one entry, since an empty result still sends one with the read time.
    entries.reserve(std::max<std::size_t>(documents.size(), 1));
    for (const auto& document : documents)
        entries.push_back(
            JSONValue::object({{"document", encodeDocument(document, project, database)}, {"readTime", time}}));
    if (entries.empty()) entries.push_back(JSONValue::object({{"readTime", time}}));
    return JSONValue(std::move(entries));
}

std::expected<std::vector<DocumentSnapshot>, BackendError>
decodeRunQueryResponse(const JSONValue& json, std::string_view project, std::string_view database)
{
    if (!json.arrayValue()) return std::unexpected(invalid("runQuery reply: expected an array"));
    std::vector<DocumentSnapshot> documents;
    documents.reserve(json.arrayValue()->size());
    for (std::size_t index = 0; index < json.arrayValue()->size(); ++index) {
        const auto* document = (*json.arrayValue())[index]["document"];
        if (!document) continue;
        auto decoded = decodeDocument(*document, project, database);
        // `index` counts the reply's entries, skipped ones included, so the message points at the
        // right place in the JSON.
        if (!decoded) return std::unexpected(within(fmt::format("[{}].document", index), decoded.error()));
        documents.push_back(std::move(*decoded));
    }
    return documents;
}

std::expected<QueryRequest, BackendError> encodeAggregationRequest(const QuerySpec& query,
                                                                   const std::vector<Aggregation>& aggregations,
                                                                   std::string_view project, std::string_view database)
{
    auto request = TRY(queryRequest(query, project, database));
    JSONValue::Array entries;
    for (const auto& aggregation : aggregations) {
        // The alias is the key under which the result comes back, so without one the answer could
        // not be found.
        if (aggregation.alias.empty()) return std::unexpected(invalid("an aggregation needs an alias"));
        if (aggregation.kind == Aggregation::Kind::count) {
            entries.push_back(JSONValue::object({{"alias", aggregation.alias}, {"count", JSONValue::object({})}}));
            continue;
        }
        // Sum and average work on a field. A count needs none and has already gone on to the next
        // entry.
        if (!aggregation.field)
            return std::unexpected(invalid(fmt::format("aggregation {} needs a field", aggregation.alias)));
        const auto* kind = aggregation.kind == Aggregation::Kind::sum ? "sum" : "avg";
        entries.push_back(
            JSONValue::object({{"alias", aggregation.alias},
                               {kind, JSONValue::object({{"field", fieldReference(*aggregation.field)}})}}));
    }
    // The bare query is moved out of the body while the new object is built; the assignment then
    // puts the finished envelope in its place.
    request.body = JSONValue::object(
        {{"structuredAggregationQuery", JSONValue::object({{"structuredQuery", std::move(request.body)},
                                                           {"aggregations", JSONValue(std::move(entries))}})}});
    return request;
}

std::expected<AggregationRequest, BackendError>
decodeAggregationRequest(const JSONValue& body, std::string_view parentPath, std::string_view project)
{
    const auto* aggregationQuery = body["structuredAggregationQuery"];
    if (!aggregationQuery || !aggregationQuery->objectValue())
        return std::unexpected(invalid("structuredAggregationQuery: expected an object"));
    AggregationRequest request;
    auto query = structuredQueryMember(*aggregationQuery, "structuredQuery", parentPath, project);
    // The inner place is already there, so this completes it to
    // "structuredAggregationQuery.structuredQuery...".
    if (!query) return std::unexpected(within("structuredAggregationQuery", query.error()));
    request.query = std::move(*query);
    const auto* entries = (*aggregationQuery)["aggregations"];
    if (!entries || !entries->arrayValue() || entries->arrayValue()->empty())
        return std::unexpected(invalid("structuredAggregationQuery.aggregations: expected a non-empty array"));
    for (std::size_t index = 0; index < entries->arrayValue()->size(); ++index) {
        const auto& entry = (*entries->arrayValue())[index];
        const auto place = fmt::format("structuredAggregationQuery.aggregations[{}]", index);
        if (!entry.objectValue()) return std::unexpected(invalid(fmt::format("{}: expected an object", place)));
        Aggregation aggregation;
        if (const auto* alias = entry["alias"]) {
            if (!alias->stringValue() || alias->stringValue()->empty())
                return std::unexpected(invalid(fmt::format("{}.alias: expected a non-empty string", place)));
            aggregation.alias = *alias->stringValue();
        } else {
            // An unnamed aggregation is numbered by its position, starting at 1: the entry at
            // index 1 becomes "field_2", whether or not the first one has a name.
            aggregation.alias = fmt::format("field_{}", index + 1);
        }
        if (entry["count"]) {
            // upTo would cap the count. It is refused because ignoring it would return a larger
            // number than was asked for.
            if (const auto* upTo = (*entry["count"])["upTo"]; upTo)
                return std::unexpected(invalid(fmt::format("{}.count.upTo: not supported", place)));
            aggregation.kind = Aggregation::Kind::count;
        } else if (const auto* operand = entry["sum"] ? entry["sum"] : entry["avg"]) {
            aggregation.kind = entry["sum"] ? Aggregation::Kind::sum : Aggregation::Kind::average;
            auto field = decodeFieldReference((*operand)["field"], place);
            if (!field) return std::unexpected(field.error());
            aggregation.field = std::move(*field);
        } else {
            return std::unexpected(invalid(fmt::format("{}: expected count, sum or avg", place)));
        }
        // Results are keyed by alias, so a second use would collide with the first. Generated
        // names count too: an explicit "field_2" on the first entry clashes with an unnamed second
        // entry.
        for (const auto& earlier : request.aggregations)
            if (earlier.alias == aggregation.alias)
                return std::unexpected(invalid(fmt::format("{}: alias {} is used twice", place, aggregation.alias)));
        request.aggregations.push_back(std::move(aggregation));
    }
    return request;
}

JSONValue encodeAggregationResponse(const DocumentData& results, Timestamp readTime, std::string_view project)
{
    // All results share one entry, with their aliases as keys and the values encoded like document
    // fields.
    return JSONValue::array(
        {JSONValue::object({{"result", JSONValue::object({{"aggregateFields", encodeFields(results, project)}})},
                            {"readTime", formatTimestamp(readTime)}})});
}

std::expected<DocumentData, BackendError> decodeAggregationResponse(const JSONValue& json, std::string_view project)
{
    if (!json.arrayValue()) return std::unexpected(invalid("runAggregationQuery reply: expected an array"));
    // The first entry with a `result` is the answer; entries that hold, say, just a read time are
    // passed over.
    for (const auto& entry : *json.arrayValue()) {
        const auto* result = entry["result"];
        if (!result) continue;
        const auto* fields = (*result)["aggregateFields"];
        // A result without fields is valid and empty. A reply with no result at all is a failure,
        // reported after the loop.
        if (!fields) return DocumentData();
        auto decoded = decodeFields(*fields, project);
        if (!decoded) return std::unexpected(within("result.aggregateFields", decoded.error()));
        return decoded;
    }
    return std::unexpected(invalid("runAggregationQuery reply: no result"));
}

// --- Writes, commits, transactions ---

JSONValue encodeWrite(const Write& write, std::string_view project, std::string_view database)
{
    std::vector<Member> members;
    members.reserve(8);
    // A delete sends the document's name and, if set, the precondition; the write's fields, mask
    // and server timestamps are not used.
    if (write.operation == Write::Operation::remove) {
        members.emplace_back("delete", documentName(project, database, write.path));
    } else {
        members.emplace_back("update", JSONValue::object({{"name", documentName(project, database, write.path)},
                                                          {"fields", encodeFields(write.fields, project)}}));
        // A mask that is set but empty is still sent, since it differs from no mask: an empty one
        // selects no field, while without one the fields replace the whole document.
        if (write.mask) {
            JSONValue::Array paths;
            for (const auto& path : *write.mask)
                paths.emplace_back(path.canonicalString());
            members.emplace_back("updateMask", JSONValue::object({{"fieldPaths", JSONValue(std::move(paths))}}));
        }
        // For these paths the server fills in the time of the request, so they travel apart from
        // `fields`, which hold values known to the client.
        if (!write.serverTimestamps.empty()) {
            JSONValue::Array transforms;
            for (const auto& path : write.serverTimestamps)
                transforms.push_back(
                    JSONValue::object({{"fieldPath", path.canonicalString()}, {"setToServerValue", "REQUEST_TIME"}}));
            members.emplace_back("updateTransforms", JSONValue(std::move(transforms)));
        }
    }
    // Applies to updates and deletes alike. Unset means no condition, whereas false demands that
    // the document not exist.
    if (write.exists) members.emplace_back("currentDocument", JSONValue::object({{"exists", *write.exists}}));
    return makeObject(std::move(members));
}

std::expected<Write, BackendError> decodeWrite(const JSONValue& json, std::string_view project,
                                               std::string_view database)
{
    const auto* object = json.objectValue();
    if (!object) return std::unexpected(invalid("expected an object"));
    // A member that is not understood could change what the write does, so it is refused and not
    // dropped.
    for (const auto& [key, value] : *object) {
        (void)value;
        if (key != "update" && key != "delete" && key != "updateMask" && key != "updateTransforms" &&
            key != "currentDocument")
            return std::unexpected(invalid(fmt::format("unsupported member \"{}\"", key.substr(0, 64))));
    }
    const auto* update = json["update"];
    const auto* remove = json["delete"];
    // True when both are present and also when neither is.
    if ((update != nullptr) == (remove != nullptr))
        return std::unexpected(invalid("expected exactly one of update, delete"));
    Write write;
    if (remove) {
        if (json["updateMask"] || json["updateTransforms"])
            return std::unexpected(invalid("a delete takes no updateMask or updateTransforms"));
        if (!remove->stringValue()) return std::unexpected(invalid("delete: expected a document name"));
        auto path = documentPathFromName(*remove->stringValue(), project, database);
        if (!path) return std::unexpected(within("delete", path.error()));
        write.operation = Write::Operation::remove;
        write.path = std::move(*path);
    } else {
        // The update is read as a complete document, so a malformed createTime or updateTime in it
        // is an error, though neither is kept in the write.
        auto document = decodeDocument(*update, project, database);
        if (!document) return std::unexpected(within("update", document.error()));
        write.operation = Write::Operation::update;
        write.path = std::move(document->path);
        // The dereference is valid because decodeDocument sets `fields` on each path that
        // succeeds.
        write.fields = std::move(*document->fields);
        if (const auto* mask = json["updateMask"]) {
            const auto* paths = (*mask)["fieldPaths"];
            if (!mask->objectValue() || (paths && !paths->arrayValue()))
                return std::unexpected(invalid("updateMask.fieldPaths: expected an array"));
            // Set before the paths are looked at, so a mask without fieldPaths becomes an empty
            // mask and not an absent one.
            write.mask.emplace();
            if (paths) {
                for (std::size_t index = 0; index < paths->arrayValue()->size(); ++index) {
                    const auto& text = (*paths->arrayValue())[index];
                    // Both branches yield the same expected type, so a value that is no string and
                    // a path that does not parse share one error report.
                    auto path =
                        text.stringValue()
                            ? FieldPath::parseCanonical(*text.stringValue())
                            : std::expected<FieldPath, BackendError>(std::unexpect, invalid("expected a string"));
                    if (!path)
                        return std::unexpected(
                            invalid(fmt::format("updateMask.fieldPaths[{}]: {}", index, path.error().message)));
                    write.mask->push_back(std::move(*path));
                }
            }
        }
        if (const auto* transforms = json["updateTransforms"]) {
            if (!transforms->arrayValue()) return std::unexpected(invalid("updateTransforms: expected an array"));
            for (std::size_t index = 0; index < transforms->arrayValue()->size(); ++index) {
                const auto& transform = (*transforms->arrayValue())[index];
                const auto place = fmt::format("updateTransforms[{}]", index);
                // Two members means fieldPath and a single transform, so a second transform cannot
                // slip by unread.
                if (!transform.objectValue() || transform.objectValue()->size() != 2)
                    return std::unexpected(invalid(fmt::format("{}: expected fieldPath and one transform", place)));
                auto text = requireString(transform, "fieldPath");
                if (!text) return std::unexpected(within(place, text.error()));
                auto path = FieldPath::parseCanonical(*text);
                if (!path)
                    return std::unexpected(invalid(fmt::format("{}.fieldPath: {}", place, path.error().message)));
                const auto* serverValue = transform["setToServerValue"];
                if (!serverValue || !serverValue->stringValue() || *serverValue->stringValue() != "REQUEST_TIME")
                    return std::unexpected(
                        invalid(fmt::format("{}: only setToServerValue REQUEST_TIME is supported", place)));
                write.serverTimestamps.push_back(std::move(*path));
            }
        }
    }
    if (const auto* precondition = json["currentDocument"]) {
        const auto* exists = (*precondition)["exists"];
        // The size test also refuses a condition that names `exists` together with something else,
        // such as an update time, which would otherwise be ignored.
        if (!precondition->objectValue() || precondition->objectValue()->size() != 1 || !exists || !exists->boolValue())
            return std::unexpected(invalid("currentDocument: only the exists precondition is supported"));
        write.exists = *exists->boolValue();
    }
    return write;
}

std::string encodeTransactionID(std::string_view engineID)
{
    // The identifier travels as base64 of its bytes: "txn1" becomes "dHhuMQ==".
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(engineID.data()), engineID.size()));
}

std::expected<std::string, BackendError> decodeTransactionID(std::string_view wireID)
{
    auto bytes = base64Decode(wireID);
    // Empty text decodes to no bytes without failing, so it needs a test of its own.
    if (!bytes || bytes->empty()) return std::unexpected(invalid("transaction: expected a transaction identifier"));
    return DesktopCore::stringOf(*bytes);
}

JSONValue encodeCommitRequest(const CommitRequest& request, std::string_view project, std::string_view database)
{
    JSONValue::Array writes;
    writes.reserve(request.writes.size());
    for (const auto& write : request.writes)
        writes.push_back(encodeWrite(write, project, database));
    std::vector<Member> members;
    members.reserve(8);
    members.emplace_back("writes", JSONValue(std::move(writes)));
    // Must already be wire text, as from encodeTransactionID. The same member holds the engine's
    // identifier in a request that comes from decodeCommitRequest, so the two are not
    // interchangeable.
    if (request.transaction) members.emplace_back("transaction", *request.transaction);
    return makeObject(std::move(members));
}

std::expected<CommitRequest, BackendError> decodeCommitRequest(const JSONValue& body, std::string_view project,
                                                               std::string_view database)
{
    if (!body.objectValue()) return std::unexpected(invalid("expected an object"));
    CommitRequest request;
    // Absent `writes` is accepted as an empty list, as in a commit of a transaction that only
    // read.
    if (const auto* writes = body["writes"]) {
        if (!writes->arrayValue()) return std::unexpected(invalid("writes: expected an array"));
        request.writes.reserve(writes->arrayValue()->size());
        for (std::size_t index = 0; index < writes->arrayValue()->size(); ++index) {
            auto write = decodeWrite((*writes->arrayValue())[index], project, database);
            if (!write) return std::unexpected(within(fmt::format("writes[{}]", index), write.error()));
            request.writes.push_back(std::move(*write));
        }
    }
    request.transaction = TRY(optionalTransaction(body));
    return request;
}

JSONValue encodeCommitResponse(Timestamp commitTime, std::size_t writeCount)
{
    const auto time = formatTimestamp(commitTime);
    // One result for each write, all with the commit's time, so their number is what tells the
    // writes apart from none.
    JSONValue::Array results(writeCount, JSONValue::object({{"updateTime", time}}));
    return JSONValue::object({{"writeResults", JSONValue(std::move(results))}, {"commitTime", time}});
}

std::expected<Timestamp, BackendError> decodeCommitResponse(const JSONValue& json)
{
    // The commit's time is all that is taken from the reply; the results of single writes are not
    // looked at.
    const auto* time = json["commitTime"];
    const auto moment = time && time->stringValue() ? parseTimestamp(*time->stringValue()) : std::nullopt;
    if (!moment) return std::unexpected(invalid("commitTime: expected an RFC 3339 time"));
    return *moment;
}

JSONValue encodeTransactionBody(std::string_view wireID)
{
    return JSONValue::object({{"transaction", wireID}});
}

std::expected<std::string, BackendError> transactionWireID(const JSONValue& body)
{
    // Returns the identifier still in its wire form and does not check that it is base64.
    // optionalTransaction is the one that yields the engine's identifier.
    const auto* transaction = body["transaction"];
    if (!transaction || !transaction->stringValue() || transaction->stringValue()->empty())
        return std::unexpected(invalid("transaction: expected a transaction identifier"));
    return *transaction->stringValue();
}

JSONValue encodeBatchGetRequest(const std::vector<std::string>& paths, std::string_view project,
                                std::string_view database, const std::optional<std::string>& transaction)
{
    JSONValue::Array names;
    names.reserve(paths.size());
    // The names keep the order of `paths`, and a repeated path is sent twice.
    for (const auto& path : paths)
        names.emplace_back(documentName(project, database, path));
    std::vector<Member> members;
    members.reserve(8);
    members.emplace_back("documents", JSONValue(std::move(names)));
    if (transaction) members.emplace_back("transaction", *transaction);
    return makeObject(std::move(members));
}

std::expected<BatchGetRequest, BackendError> decodeBatchGetRequest(const JSONValue& body, std::string_view project,
                                                                   std::string_view database)
{
    const auto* names = body["documents"];
    // Unlike `writes` in a commit, this member is required, though the array may be empty.
    if (!names || !names->arrayValue()) return std::unexpected(invalid("documents: expected an array"));
    BatchGetRequest request;
    for (std::size_t index = 0; index < names->arrayValue()->size(); ++index) {
        const auto& name = (*names->arrayValue())[index];
        if (!name.stringValue())
            return std::unexpected(invalid(fmt::format("documents[{}]: expected a string", index)));
        auto path = documentPathFromName(*name.stringValue(), project, database);
        if (!path) return std::unexpected(within(fmt::format("documents[{}]", index), path.error()));
        request.paths.push_back(std::move(*path));
    }
    request.transaction = TRY(optionalTransaction(body));
    return request;
}

JSONValue encodeBatchGetResponse(const std::vector<DocumentSnapshot>& documents, Timestamp readTime,
                                 std::string_view project, std::string_view database)
{
    const auto time = formatTimestamp(readTime);
    JSONValue::Array entries;
    entries.reserve(documents.size());
    for (const auto& document : documents) {
        // A missing document is reported by name alone, which lets the reader tell it from a
        // document that exists but has no fields.
        if (document.exists())
            entries.push_back(
                JSONValue::object({{"found", encodeDocument(document, project, database)}, {"readTime", time}}));
        else
            entries.push_back(
                JSONValue::object({{"missing", documentName(project, database, document.path)}, {"readTime", time}}));
    }
    return JSONValue(std::move(entries));
}

std::expected<std::vector<DocumentSnapshot>, BackendError>
decodeBatchGetResponse(const JSONValue& json, std::string_view project, std::string_view database)
{
    if (!json.arrayValue()) return std::unexpected(invalid("batchGet reply: expected an array"));
    std::vector<DocumentSnapshot> documents;
    for (std::size_t index = 0; index < json.arrayValue()->size(); ++index) {
        const auto& entry = (*json.arrayValue())[index];
        // Snapshots come in the order of the reply's entries, so a caller that needs the order of
        // its request has to match them by path.
        if (const auto* found = entry["found"]) {
            auto document = decodeDocument(*found, project, database);
            if (!document) return std::unexpected(within(fmt::format("[{}].found", index), document.error()));
            documents.push_back(std::move(*document));
        } else if (const auto* missing = entry["missing"]; missing && missing->stringValue()) {
            auto path = documentPathFromName(*missing->stringValue(), project, database);
            if (!path) return std::unexpected(within(fmt::format("[{}].missing", index), path.error()));
            documents.push_back(DocumentSnapshot::missing(std::move(*path)));
        } else {
            // Here each entry must account for a document, so one without is an error;
            // decodeRunQueryResponse skips such entries.
            return std::unexpected(invalid(fmt::format("[{}]: expected found or missing", index)));
        }
    }
    return documents;
}

// --- Errors ---

JSONValue encodeError(const BackendError& error)
{
    // Chooses among three shapes. Functions errors have a status name and perhaps details, auth
    // errors with a known reason put it in the message, and the rest, auth errors without a reason
    // included, carry an HTTP code, message and status name.
    const auto status = statusName(error.code);
    if (error.service == Service::functions) {
        std::vector<Member> members{{"status", status}, {"message", error.message}};
        if (error.details) {
            // Details that have no JSON form, for example because they hold NaN, are left out so
            // that the error itself still gets through.
            if (auto details = encodeCallable(*error.details)) members.emplace_back("details", std::move(*details));
        }
        return JSONValue::object({{"error", makeObject(std::move(members))}});
    }
    if (error.service == Service::auth && error.authReason != AuthReason::none) {
        const auto reason = authReasonName(error.authReason);
        // The reason leads the message, where errorFromObject looks for it: reason R with the text
        // "t" gives "R : t". An empty text, or one equal to the reason, gives R alone without
        // doubling it.
        const std::string message = error.message.empty() || error.message == reason
                                        ? std::string(reason)
                                        : fmt::format("{} : {}", reason, error.message);
        return JSONValue::object(
            {{"error", JSONValue::object(
                           {{"code", 400},
                            {"message", message},
                            {"errors", JSONValue::array({JSONValue::object(
                                           {{"message", message}, {"domain", "global"}, {"reason", "invalid"}})})}})}});
    }
    return JSONValue::object(
        {{"error",
          JSONValue::object({{"code", httpStatusFor(error.code)}, {"message", error.message}, {"status", status}})}});
}

BackendError decodeError(Service service, int httpStatus, std::string_view body)
{
    auto json = JSONValue::parse(body);
    const JSONValue* error = json ? (*json)["error"] : nullptr;
    // Covers a body that is not JSON, such as an HTML page, as well as JSON without an error
    // object. The HTTP status is then all there is to go by.
    if (!error || !error->objectValue()) {
        BackendError result(service, statusForHTTP(httpStatus),
                            fmt::format("HTTP {} without an error body", httpStatus));
        // The result stands for a failure, so a success status must not make it look like ok.
        if (result.code == StatusCode::ok) result.code = StatusCode::unknown;
        return result;
    }
    return errorFromObject(service, httpStatus, *error);
}

// --- Callable functions ---

std::expected<JSONValue, BackendError> encodeCallableValue(const AnyValue& value)
{
    return encodeCallable(value);
}

std::expected<AnyValue, BackendError> decodeCallableValue(const JSONValue& json)
{
    return decodeCallable(json);
}

std::expected<JSONValue, BackendError> encodeCallableRequest(const AnyValue& payload)
{
    return JSONValue::object({{"data", TRY(encodeCallable(payload))}});
}

std::expected<AnyValue, BackendError> decodeCallableRequest(const JSONValue& body)
{
    const auto* data = body["data"];
    if (!body.objectValue() || !data)
        return std::unexpected(
            BackendError(Service::functions, StatusCode::invalidArgument, "the request has no data member"));
    return decodeCallable(*data);
}

std::expected<JSONValue, BackendError> encodeCallableResult(const AnyValue& result)
{
    return JSONValue::object({{"result", TRY(encodeCallable(result))}});
}

std::expected<AnyValue, BackendError> decodeCallableResponse(const JSONValue& body)
{
    // An error is looked for before a result. 500 takes the place of the HTTP status, which this
    // function is not given; a code or status in the object overrides it.
    if (const auto* error = body["error"]; error && error->objectValue())
        return std::unexpected(errorFromObject(Service::functions, 500, *error));
    const auto* result = body["result"];
    // `data` is accepted as another name for `result`, which is preferred when both are present.
    if (!result) result = body["data"];
    if (!result)
        return std::unexpected(
            BackendError(Service::functions, StatusCode::internal, "the response has no result member"));
    auto decoded = decodeCallable(*result);
    // decodeCallable reports an invalid argument, but here the bad value came from the service and
    // not from the caller, so the code becomes internal and the message is kept.
    if (!decoded)
        return std::unexpected(BackendError(Service::functions, StatusCode::internal, decoded.error().message));
    return decoded;
}

std::expected<JSONValue, BackendError> encodeStreamMessage(const AnyValue& message)
{
    return JSONValue::object({{"message", TRY(encodeCallable(message))}});
}

std::expected<StreamEvent, BackendError> decodeStreamEvent(const JSONValue& json)
{
    StreamEvent event;
    // The order of the tests settles an event with several members: message first, then error,
    // then result.
    if (const auto* message = json["message"]) {
        event.kind = StreamEvent::Kind::message;
        event.value = TRY(decodeCallable(*message));
        return event;
    }
    if (const auto* error = json["error"]; error && error->objectValue()) {
        event.kind = StreamEvent::Kind::error;
        event.error = errorFromObject(Service::functions, 500, *error);
        return event;
    }
    if (json["result"] || json["data"]) {
        event.kind = StreamEvent::Kind::result;
        // Follows the same preference as decodeCallableResponse: `result` before `data`.
        event.value = TRY(decodeCallable(json["result"] ? *json["result"] : *json["data"]));
        return event;
    }
    return std::unexpected(
        BackendError(Service::functions, StatusCode::internal, "a stream event holds no message, result or error"));
}

// --- Identity ---

JSONValue encodeSignInReply(const TokenReply& reply, std::string_view displayName)
{
    // The lifetime goes out as text, 3600 seconds as "3600", a form that decodeSeconds reads.
    // `displayName` and `registered` are for other readers; decodeSignInReply does not use them.
    return JSONValue::object({{"kind", authRestKind},
                              {"localId", reply.localID},
                              {"email", reply.email},
                              {"displayName", displayName},
                              {"idToken", reply.idToken},
                              {"refreshToken", reply.refreshToken},
                              {"expiresIn", std::to_string(reply.expiresIn.count())},
                              {"registered", true}});
}

JSONValue encodeRefreshReply(const TokenReply& reply, std::string_view project)
{
    const auto expires = std::to_string(reply.expiresIn.count());
    // This reply uses names with underscores, unlike the sign-in reply. One token is sent as both
    // access_token and id_token, and decodeRefreshReply reads the latter. The e-mail address is
    // not part of it.
    return JSONValue::object({{"access_token", reply.idToken},
                              {"expires_in", expires},
                              {"token_type", "Bearer"},
                              {"refresh_token", reply.refreshToken},
                              {"id_token", reply.idToken},
                              {"user_id", reply.localID},
                              {"project_id", project}});
}

std::expected<TokenReply, BackendError> decodeSignInReply(const JSONValue& json)
{
    TokenReply reply;
    // Relabels a failure as an auth error before it is passed on; requireString alone would report
    // it as Firestore's.
    const auto read = [&](std::string_view key, std::string& target) -> std::expected<void, BackendError> {
        auto text = requireString(json, key);
        if (!text) return std::unexpected(authWireError(text.error()));
        target = std::move(*text);
        return {};
    };
    TRY(read("idToken", reply.idToken));
    TRY(read("refreshToken", reply.refreshToken));
    TRY(read("localId", reply.localID));
    // Optional, unlike the three members above: if it is absent or not a string, `email` keeps its
    // default.
    if (const auto* email = json["email"]; email && email->stringValue()) reply.email = *email->stringValue();
    auto expires = decodeSeconds(json, "expiresIn");
    if (!expires) return std::unexpected(authWireError(expires.error()));
    reply.expiresIn = *expires;
    return reply;
}

std::expected<TokenReply, BackendError> decodeRefreshReply(const JSONValue& json)
{
    TokenReply reply;
    // Fills the same TokenReply as decodeSignInReply, under this reply's names. The pointers refer
    // to the local `reply`, which outlives the loop. `email` has no counterpart here and keeps its
    // default.
    for (const auto& [key, target] :
         {std::pair{"id_token", &reply.idToken}, std::pair{"refresh_token", &reply.refreshToken},
          std::pair{"user_id", &reply.localID}}) {
        auto text = requireString(json, key);
        if (!text) return std::unexpected(authWireError(text.error()));
        *target = std::move(*text);
    }
    auto expires = decodeSeconds(json, "expires_in");
    if (!expires) return std::unexpected(authWireError(expires.error()));
    reply.expiresIn = *expires;
    return reply;
}

JSONValue encodeUserInfo(const User& user, bool disabled, const DesktopCore::AnyValue::Map& customClaims)
{
    JSONValue::Array providers;
    for (const auto& provider : user.providerIDs) {
        // User lists its providers by identifier alone, so each entry repeats the user's own uid
        // and e-mail address.
        std::vector<Member> info{{"providerId", provider}, {"rawId", user.uid}};
        if (!user.email.empty()) info.emplace_back("email", user.email);
        providers.push_back(makeObject(std::move(info)));
    }
    std::vector<Member> members{
        {"localId", user.uid}, {"providerUserInfo", JSONValue(std::move(providers))}, {"disabled", disabled}};
    // Empty texts are left out. decodeUserInfo leaves the target untouched for an absent member,
    // so they come back as they were.
    if (!user.email.empty()) members.emplace_back("email", user.email);
    if (!user.displayName.empty()) members.emplace_back("displayName", user.displayName);
    if (!user.photoURL.empty()) members.emplace_back("photoUrl", user.photoURL);
    if (user.tenantID) members.emplace_back("tenantId", *user.tenantID);
    // The claims travel as JSON text inside a string member, not as a nested object, so a reader
    // has to parse them a second time.
    if (!customClaims.empty())
        members.emplace_back("customAttributes", JSONValue::fromAny(AnyValue(customClaims)).jsonString());
    return makeObject(std::move(members));
}

// Needs localId and, in each provider entry, providerId; the other members are optional.
// `disabled` and `customAttributes` are written by encodeUserInfo but not read here.
std::expected<User, BackendError> decodeUserInfo(const JSONValue& json)
{
    if (!json.objectValue()) return std::unexpected(authWireError(invalid("user: expected an object")));
    User user;
    auto uid = requireString(json, "localId");
    if (!uid) return std::unexpected(authWireError(uid.error()));
    user.uid = std::move(*uid);
    for (const auto& [key, target] : {std::pair{"email", &user.email}, std::pair{"displayName", &user.displayName},
                                      std::pair{"photoUrl", &user.photoURL}}) {
        // An absent member, or one that is no string, leaves the target at its default and is not
        // an error.
        if (const auto* text = json[key]; text && text->stringValue()) *target = *text->stringValue();
    }
    if (const auto* tenant = json["tenantId"]; tenant && tenant->stringValue()) user.tenantID = *tenant->stringValue();
    if (const auto* providers = json["providerUserInfo"]; providers && providers->arrayValue()) {
        for (const auto& provider : *providers->arrayValue()) {
            const auto* id = provider["providerId"];
            if (!id || !id->stringValue())
                return std::unexpected(authWireError(invalid("providerUserInfo: expected providerId")));
            user.providerIDs.push_back(*id->stringValue());
        }
    }
    // Not sent on the wire but derived, so it must come after both members are read. A user with
    // neither a provider nor an e-mail address is anonymous; either one alone makes this false.
    user.isAnonymous = user.providerIDs.empty() && user.email.empty();
    return user;
}

JSONValue encodeLookupReply(const User& user, bool disabled, const DesktopCore::AnyValue::Map& customClaims)
{
    return JSONValue::object({{"kind", "identitytoolkit#GetAccountInfoResponse"},
                              {"users", JSONValue::array({encodeUserInfo(user, disabled, customClaims)})}});
}

std::expected<User, BackendError> decodeLookupReply(const JSONValue& json)
{
    const auto* users = json["users"];
    // An absent or empty list means that no account matched, so it is reported as userNotFound and
    // not as a malformed reply. Of several users the first is taken.
    if (!users || !users->arrayValue() || users->arrayValue()->empty())
        return std::unexpected(BackendError::auth(AuthReason::userNotFound, "no such user"));
    return decodeUserInfo(users->arrayValue()->front());
}

// --- Storage ---

JSONValue encodeStorageMetadata(const StorageMetadata& metadata, std::string_view bucket,
                                const std::vector<std::string>& downloadTokens)
{
    std::string tokens;
    // Tokens a and b give "a,b". decodeStorageMetadata splits at the commas, so a token must not
    // contain one.
    for (const auto& token : downloadTokens) {
        if (!tokens.empty()) tokens += ',';
        tokens += token;
    }
    const auto updated = formatTimestamp(metadata.updated);
    // The update time in microseconds serves as the generation: 1700000000 s and 5000 ns give
    // 1700000000000005.
    const auto generation = metadata.updated.seconds * 1'000'000 + metadata.updated.nanoseconds / 1'000;
    // Generation and size are sent as text, like other 64-bit integers here. The one time at hand
    // serves as both timeCreated and updated, and the checksum travels as custom metadata.
    return JSONValue::object({{"name", metadata.path},
                              {"bucket", bucket},
                              {"generation", std::to_string(generation)},
                              {"metageneration", "1"},
                              {"contentType", metadata.contentType},
                              {"size", std::to_string(metadata.size)},
                              {"timeCreated", updated},
                              {"updated", updated},
                              {"downloadTokens", tokens},
                              {"metadata", JSONValue::object({{"sha256", metadata.sha256}})}});
}

std::expected<StorageObject, BackendError> decodeStorageMetadata(const JSONValue& json)
{
    // Keeps the message but builds a new error, because requireString labels its failures as
    // Firestore's.
    const auto fail = [](std::string message) {
        return std::unexpected(BackendError(Service::storage, StatusCode::invalidArgument, std::move(message)));
    };
    StorageObject object;
    auto name = requireString(json, "name");
    if (!name) return fail(name.error().message);
    object.metadata.path = std::move(*name);
    const auto* size = json["size"];
    const auto bytes = size ? jsonInteger(*size) : std::nullopt;
    // The size is required. "1024" and 1024 are both read, 0 is valid, and a negative or
    // fractional size is refused.
    if (!bytes || *bytes < 0) return fail("size: expected a byte count");
    object.metadata.size = *bytes;
    if (const auto* type = json["contentType"]; type && type->stringValue())
        object.metadata.contentType = *type->stringValue();
    // May be absent, but a time that is present has to be readable.
    if (const auto* updated = json["updated"]) {
        const auto moment = updated->stringValue() ? parseTimestamp(*updated->stringValue()) : std::nullopt;
        if (!moment) return fail("updated: expected an RFC 3339 time");
        object.metadata.updated = *moment;
    }
    if (const auto* custom = json["metadata"]) {
        // An object without this custom entry is accepted and leaves the checksum at its default.
        if (const auto* sha = (*custom)["sha256"]; sha && sha->stringValue())
            object.metadata.sha256 = *sha->stringValue();
    }
    if (const auto* tokens = json["downloadTokens"]; tokens && tokens->stringValue()) {
        std::string_view rest = *tokens->stringValue();
        // Empty pieces are dropped, so "a,,b," gives a and b, and empty text gives no tokens,
        // matching what encodeStorageMetadata writes for none.
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            if (const auto token = rest.substr(0, comma); !token.empty()) object.downloadTokens.emplace_back(token);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return object;
}

} // namespace CloudBackend::RestWire
