/*
 * Checks the REST wire layer in both directions: values, resource names, documents, queries,
 * writes, errors, callable payloads, sign-in replies and storage metadata are encoded, decoded and
 * compared with what went in. Round trips mostly go through written text and a fresh parse, so the
 * JSON writer and reader take part too. Because an encoder and a decoder could agree on the same
 * mistake, tables of literal JSON also pin the exact wire form. Malformed input is checked for
 * refusal, often with a fragment the error message must contain. The tests share only constants
 * and a few stateless helpers, so they do not depend on running order.
 */
#include "CloudBackend/Wire/RestWire.h"

#include "CloudBackend/QueryEvaluation.h"
#include "CloudBackend/Local/ValueEncoding.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace CloudBackend {
using TestSupport::parsedJSON;

namespace {

using DesktopCore::AnyValue;
using DesktopCore::Bytes;
using DesktopCore::JSONValue;
using DesktopCore::Timestamp;
using namespace RestWire;

// The literal wire texts below spell out "projects/demo/databases/(default)", so changing either
// constant means changing those texts as well.
constexpr std::string_view project = "demo";
constexpr std::string_view database = "(default)";

// A value that cannot be written becomes a marker text, so the comparison fails and prints it
// instead of dereferencing an empty result.
std::string text(const JSONValue& json)
{
    return json.write().value_or("<unwritable>");
}

// Bit-exact sameness (NaN payloads, -0.0), through the engine's exact storage form.
bool sameValue(const AnyValue& a, const AnyValue& b)
{
    // The one-argument encodeValue gives the storage form; the two-argument one used in the tests
    // gives REST JSON. Comparing with == on doubles would not do, since NaN differs from itself
    // and -0.0 equals 0.0.
    return encodeValue(a) == encodeValue(b);
}

// The parse result is dereferenced unchecked, so callers must pass a valid dotted path. A key that
// itself contains a dot cannot be built here, because the dot separates segments; such paths are
// built from a list of segments instead.
FieldPath field(std::string_view dotted)
{
    return *FieldPath::parse(dotted);
}

// The reference carries the default database, matching the database the encoders are called with.
// A reference into another database has to be built by hand, as the tenant case does.
AnyValue reference(std::string path)
{
    return AnyValue(DesktopCore::DocumentReference{std::string(database), std::move(path)});
}

// --- Values ---

struct ValueCase {
    // Labels the failure trace, since several wire texts look alike.
    std::string name;
    AnyValue value;
    // The exact text expected from the encoder, which is also the text handed to the decoder once
    // the two have been compared.
    std::string wire;
};

// Compares the encoder's text with the literal first and then decodes that same text, so a failure
// shows which direction broke.
TEST(RestWireValues, EncodeToTheProtocolFormAndReadBackExactly)
{
    // Fractions of a second are written with no digits or with three, six or nine, whichever is
    // the shortest group that loses nothing: 123456000 ns gives .123456 and 5 ns gives .000000005.
    // Nanoseconds count forward from the second even before 1970, so {-1, 500000000} is half a
    // second before the epoch, 23:59:59.500. Empty arrays and maps leave out their "values" and
    // "fields" members.
    const std::vector<ValueCase> cases = {
        {"null", AnyValue(), R"({"nullValue":null})"},
        {"true", AnyValue(true), R"({"booleanValue":true})"},
        {"integer", AnyValue(42), R"({"integerValue":"42"})"},
        // Integers are strings on the wire, so the whole 64-bit range stays exact.
        {"int64 max", AnyValue(std::numeric_limits<std::int64_t>::max()), R"({"integerValue":"9223372036854775807"})"},
        {"int64 min", AnyValue(std::numeric_limits<std::int64_t>::min()), R"({"integerValue":"-9223372036854775808"})"},
        {"double", AnyValue(1.5), R"({"doubleValue":1.5})"},
        {"whole double", AnyValue(2.0), R"({"doubleValue":2})"},
        {"double beyond 2^53", AnyValue(9007199254740994.0), R"({"doubleValue":9.007199254740994e+15})"},
        {"smallest subnormal", AnyValue(5e-324), R"({"doubleValue":5e-324})"},
        {"largest double", AnyValue(1.7976931348623157e308), R"({"doubleValue":1.7976931348623157e+308})"},
        {"negative zero", AnyValue(-0.0), R"({"doubleValue":"-0"})"},
        {"NaN", AnyValue(std::numeric_limits<double>::quiet_NaN()), R"({"doubleValue":"NaN"})"},
        {"infinity", AnyValue(std::numeric_limits<double>::infinity()), R"({"doubleValue":"Infinity"})"},
        {"minus infinity", AnyValue(-std::numeric_limits<double>::infinity()), R"({"doubleValue":"-Infinity"})"},
        {"string", AnyValue("a \"q\" é 😀"), R"({"stringValue":"a \"q\" é 😀"})"},
        {"bytes", AnyValue(Bytes{0x00, 0x01, 0xFF}), R"({"bytesValue":"AAH/"})"},
        {"empty bytes", AnyValue(Bytes{}), R"({"bytesValue":""})"},
        {"timestamp micros", AnyValue(Timestamp{1704067200, 123456000}),
         R"({"timestampValue":"2024-01-01T00:00:00.123456Z"})"},
        {"timestamp nanos", AnyValue(Timestamp{1704067200, 5}),
         R"({"timestampValue":"2024-01-01T00:00:00.000000005Z"})"},
        {"timestamp before 1970", AnyValue(Timestamp{-1, 500'000'000}),
         R"({"timestampValue":"1969-12-31T23:59:59.500Z"})"},
        {"reference", reference("users/alice"),
         R"({"referenceValue":"projects/demo/databases/(default)/documents/users/alice"})"},
        {"tenant reference", AnyValue(DesktopCore::DocumentReference{"acme", "a/b/c/d"}),
         R"({"referenceValue":"projects/demo/databases/acme/documents/a/b/c/d"})"},
        {"empty array", AnyValue(AnyValue::Array{}), R"({"arrayValue":{}})"},
        {"empty map", AnyValue(AnyValue::Map{}), R"({"mapValue":{}})"},
        {"nested",
         AnyValue::map({{"list", AnyValue::array({1, "x", AnyValue::map({{"deep", true}})})}, {"n", AnyValue()}}),
         R"({"mapValue":{"fields":{"list":{"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"x"},)"
         R"({"mapValue":{"fields":{"deep":{"booleanValue":true}}}}]}},"n":{"nullValue":null}}}})"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Passing the project picks the REST encoder, which needs it to write the full resource
        // name of a reference.
        const auto encoded = text(encodeValue(testCase.value, project));
        EXPECT_EQ(encoded, testCase.wire);
        const auto decoded = decodeValue(parsedJSON(encoded), project);
        // Must be an ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_TRUE(sameValue(*decoded, testCase.value)) << decoded->describe();
    }
}

// Doubles travel as JSON numbers, so the JSON writer and reader together must give back the same
// bits for every finite double, not only the round ones a table lists.
TEST(RestWireValues, EveryDoubleSurvivesTheJSONNumberForm)
{
    // The fixed seed gives the same sequence on every run, so a failing number can be reproduced.
    std::mt19937_64 random(20240101);
    int checked = 0;
    // Counts accepted numbers rather than draws, so exactly 20000 finite doubles are tested
    // however many draws are skipped.
    while (checked < 20000) {
        // Random bit patterns spread over all exponents, including subnormals and very large
        // values. A uniform range of numbers would hardly touch these.
        const double number = std::bit_cast<double>(random());
        // NaN and the infinities travel as strings, not JSON numbers, and the table above covers
        // them.
        if (!std::isfinite(number)) continue;
        ++checked;
        const auto wire = text(encodeValue(AnyValue(number), project));
        const auto decoded = decodeValue(parsedJSON(wire), project);
        ASSERT_TRUE(decoded) << wire;
        // The type has to survive as well as the number: 2.0 is written as 2 and must still come
        // back as a double because its member is doubleValue.
        ASSERT_TRUE(decoded->doubleValue()) << wire;
        // Comparing the bits also catches a lost sign on zero, which == on doubles would let
        // through.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*decoded->doubleValue()), std::bit_cast<std::uint64_t>(number)) << wire;
    }
}

// These spellings are accepted but not produced, so only decoding is tested; encoding the result
// would give a different text.
TEST(RestWireValues, AcceptsTheOtherSpellingsTheProtocolAllows)
{
    // The offset is subtracted to reach UTC: 02:00:00.1+02:00 is midnight plus a tenth of a
    // second, hence 1704067200 and 100000000 ns. Lower-case "t" and "z" count as their capitals.
    // "AAH_" uses the URL alphabet, where "_" stands for "/", and "AAE" leaves out its padding.
    const std::vector<std::pair<std::string, AnyValue>> cases = {
        {R"({"integerValue":42})", AnyValue(42)},
        {R"({"integerValue":"-7"})", AnyValue(-7)},
        {R"({"doubleValue":"1.25"})", AnyValue(1.25)},
        {R"({"nullValue":"NULL_VALUE"})", AnyValue()},
        {R"({"timestampValue":"2024-01-01T02:00:00.1+02:00"})", AnyValue(Timestamp{1704067200, 100'000'000})},
        {R"({"timestampValue":"2024-02-29t00:00:00z"})", AnyValue(Timestamp{1709164800, 0})},
        {R"({"bytesValue":"AAH_"})", AnyValue(Bytes{0x00, 0x01, 0xFF})},
        {R"({"bytesValue":"AAE"})", AnyValue(Bytes{0x00, 0x01})},
        {R"({"arrayValue":{"values":[]}})", AnyValue(AnyValue::Array{})},
        {R"({"mapValue":{"fields":{}}})", AnyValue(AnyValue::Map{})},
    };
    for (const auto& [wire, expected] : cases) {
        const auto decoded = decodeValue(parsedJSON(wire), project);
        ASSERT_TRUE(decoded) << wire << ": " << decoded.error().message;
        EXPECT_TRUE(sameValue(*decoded, expected)) << wire << " gave " << decoded->describe();
    }
}

// The message has to say where in the document the fault is and what it is: these are the
// mistakes a client or a hand-written request makes.
TEST(RestWireValues, RefusesMalformedValuesNamingThePlace)
{
    // Several cases sit just past a limit: 9223372036854775808 is one more than the largest int64,
    // 2023 has no 29 February, and ten fraction digits are one more than nanoseconds can hold.
    // "AB==" has valid letters, but the four bits left over after its single byte are not zero.
    // The reference ending in "documents/a" names a collection, not a document. Nested failures
    // must carry the whole path, with array positions counted from 0.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({})", "exactly one member"},
        {R"({"stringValue":"a","integerValue":"1"})", "exactly one member"},
        {R"({"geoPointValue":{"latitude":1,"longitude":2}})", "unknown value type \"geoPointValue\""},
        {R"({"integerValue":"12x"})", "integerValue"},
        {R"({"integerValue":"9223372036854775808"})", "integerValue"},
        {R"({"integerValue":1.5})", "integerValue"},
        {R"({"doubleValue":"fast"})", "doubleValue"},
        {R"({"booleanValue":"true"})", "booleanValue"},
        {R"({"timestampValue":"2024-13-01T00:00:00Z"})", "timestampValue"},
        {R"({"timestampValue":"2023-02-29T00:00:00Z"})", "timestampValue"},
        {R"({"timestampValue":"2024-01-01T00:00:00.1234567890Z"})", "timestampValue"},
        {R"({"timestampValue":"2024-01-01T00:00:00"})", "timestampValue"},
        {R"({"bytesValue":"@@@@"})", "bytesValue"},
        {R"({"bytesValue":"AB=="})", "bytesValue"},
        {R"({"referenceValue":"projects/other/databases/(default)/documents/a/b"})", "another project"},
        {R"({"referenceValue":"projects/demo/databases/(default)/documents/a"})", "referenceValue"},
        {R"({"referenceValue":"users/alice"})", "referenceValue"},
        {R"({"arrayValue":{"values":[{"arrayValue":{}}]}})", "arrayValue.values[0]: an array cannot hold an array"},
        {R"({"mapValue":{"fields":{"a":{"mapValue":{"fields":{"b":{"stringValue":1}}}}}}})",
         "mapValue.fields.a.mapValue.fields.b.stringValue: expected a string"},
        {R"({"arrayValue":{"values":[{"nullValue":null},{"bogus":1}]}})", "arrayValue.values[1]: unknown value type"},
    };
    for (const auto& [wire, fragment] : cases) {
        const auto decoded = decodeValue(parsedJSON(wire), project);
        ASSERT_FALSE(decoded) << wire;
        // All of these are the sender's mistakes, so the code must be invalidArgument whichever
        // rule was broken.
        EXPECT_EQ(decoded.error().code, StatusCode::invalidArgument);
        // Looks for a fragment only, so the rest of a message can be reworded without touching the
        // table.
        EXPECT_NE(decoded.error().message.find(fragment), std::string::npos)
            << wire << " → " << decoded.error().message;
    }
}

TEST(RestWireValues, TimestampsCoverTheProtocolRange)
{
    // The second and third rows are the first second of year 1 and the last nanosecond of year
    // 9999. In the last row 120000000 ns becomes .120, not .12, because digits come in groups of
    // three.
    const std::vector<std::pair<Timestamp, std::string>> cases = {
        {{0, 0}, "1970-01-01T00:00:00Z"},
        {{-62135596800, 0}, "0001-01-01T00:00:00Z"},
        {{253402300799, 999'999'999}, "9999-12-31T23:59:59.999999999Z"},
        {{951782400, 0}, "2000-02-29T00:00:00Z"},
        {{1704067200, 120'000'000}, "2024-01-01T00:00:00.120Z"},
    };
    // Each row is formatted and parsed on its own against the literal, so the two functions cannot
    // hide each other's errors.
    for (const auto& [moment, wire] : cases) {
        EXPECT_EQ(formatTimestamp(moment), wire);
        EXPECT_EQ(parseTimestamp(wire), std::optional<Timestamp>(moment)) << wire;
    }
    // One day before the earliest accepted moment.
    EXPECT_EQ(parseTimestamp("0000-12-31T00:00:00Z"), std::nullopt);
    // Hours stop at 23; midnight at the end of a day has to be written as 00:00:00 of the next
    // one.
    EXPECT_EQ(parseTimestamp("2024-01-01T24:00:00Z"), std::nullopt);
    // A decimal point must be followed by at least one digit.
    EXPECT_EQ(parseTimestamp("2024-01-01T00:00:00.Z"), std::nullopt);
    // The whole text has to be consumed, so even one trailing space is refused.
    EXPECT_EQ(parseTimestamp("2024-01-01T00:00:00Z "), std::nullopt);
}

// --- Names and small pieces ---

TEST(RestWireNames, ResourceNamesSplitIntoProjectDatabaseAndPath)
{
    // The name of the documents root itself is valid and gives an empty path, but the same name
    // with a trailing slash is not. Empty segments and ".." are refused, so a parsed path can be
    // split at its slashes without surprises. The parser accepts collections as well as documents.
    const std::vector<std::pair<std::string, std::optional<ResourceName>>> cases = {
        {"projects/demo/databases/(default)/documents", ResourceName{"demo", "(default)", ""}},
        {"projects/demo/databases/acme/documents/users/alice", ResourceName{"demo", "acme", "users/alice"}},
        {"projects/demo/databases/(default)/documents/users", ResourceName{"demo", "(default)", "users"}},
        {"projects/demo/databases/(default)/documents/", std::nullopt},
        {"projects/demo/databases/(default)/documents/a//b", std::nullopt},
        {"projects/demo/databases/(default)/documents/a/../b", std::nullopt},
        {"projects//databases/(default)/documents/a", std::nullopt},
        {"projects/demo/databases/(default)/docs/a", std::nullopt},
        {"databases/(default)/documents/a/b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        const auto parsed = parseResourceName(name);
        // Compares presence first, so a name wrongly accepted or refused is reported without
        // dereferencing an empty optional.
        EXPECT_EQ(parsed.has_value(), expected.has_value()) << name;
        if (parsed && expected) {
            EXPECT_EQ(*parsed, *expected) << name;
        }
    }
    EXPECT_EQ(documentName(project, database, "users/alice"),
              "projects/demo/databases/(default)/documents/users/alice");
    // This lookup is stricter than parseResourceName: the project and database must match the ones
    // given, and the path must name a document. The two refusals that follow are names the parser
    // above accepts.
    EXPECT_TRUE(documentPathFromName("projects/demo/databases/(default)/documents/users/alice", project, database));
    EXPECT_FALSE(documentPathFromName("projects/demo/databases/acme/documents/users/alice", project, database));
    EXPECT_FALSE(documentPathFromName("projects/demo/databases/(default)/documents/users", project, database));
}

TEST(RestWireNames, Base64AndPercentEncoding)
{
    // The plain texts run through all three remainders modulo 3, giving two, one and no padding
    // characters. The last pair is not valid UTF-8 and gives "//4=", which shows that the encoder
    // writes the standard alphabet with "/".
    const std::vector<std::pair<std::string, std::string>> base64 = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="},
    };
    for (const auto& [plain, encoded] : base64) {
        EXPECT_EQ(base64Encode(DesktopCore::bytesOf(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), std::optional<Bytes>(DesktopCore::bytesOf(plain))) << encoded;
    }
    // One letter carries six bits, too few for a byte.
    EXPECT_EQ(base64Decode("Z"), std::nullopt);
    EXPECT_EQ(base64Decode("Zm9v!"), std::nullopt);

    // The slash is escaped too, so an encoded path fits into a single URL segment. "é" becomes two
    // escapes because its UTF-8 form has two bytes.
    EXPECT_EQ(percentEncode("a b/c~é"), "a%20b%2Fc~%C3%A9");
    // Hex digits are accepted in lower case, although the encoder writes capitals.
    EXPECT_EQ(percentDecode("a%20b%2fc"), std::optional<std::string>("a b/c"));
    // A plus means a space only in form bodies, so the caller has to ask for that reading; without
    // the flag it stays a plus, as the next check shows.
    EXPECT_EQ(percentDecode("a+b", true), std::optional<std::string>("a b"));
    EXPECT_EQ(percentDecode("a+b"), std::optional<std::string>("a+b"));
    // An escape needs two hex digits; a cut-off or non-hex one fails the whole text rather than
    // passing through unchanged.
    EXPECT_EQ(percentDecode("%2"), std::nullopt);
    EXPECT_EQ(percentDecode("%zz"), std::nullopt);
    // The escaped plus must stay a plus while the bare one becomes a space, so "a%2Bb+c" gives
    // "a+b c". Turning pluses into spaces after unescaping would lose the first one. The empty
    // piece between the two ampersands is dropped, and a name without "=" gets an empty value.
    const auto form = parseFormBody("grant_type=refresh_token&refresh_token=a%2Bb+c&&flag");
    ASSERT_TRUE(form);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"grant_type", "refresh_token"}, {"refresh_token", "a+b c"}, {"flag", ""}};
    // The result is a list of pairs, so the order in the body is part of what is checked.
    EXPECT_EQ(*form, expected);
}

// --- Documents, queries, aggregations ---

TEST(RestWireDocuments, DocumentsRoundTripWithTheirTimes)
{
    // Starts from a snapshot that has only a path; assigning fields is what turns it into an
    // existing document.
    DocumentSnapshot document = DocumentSnapshot::missing("users/alice");
    document.fields = DocumentData{{"name", "Alice"}, {"age", 30}, {"friend", reference("users/bob")}};
    // 1000 ns is one microsecond, so the creation time needs six fraction digits while the update
    // time needs none.
    document.createTime = Timestamp{1704067200, 1000};
    document.updateTime = Timestamp{1704067300, 0};
    const auto wire = encodeDocument(document, project, database);
    EXPECT_EQ(*wire["name"]->stringValue(), "projects/demo/databases/(default)/documents/users/alice");
    const auto decoded = decodeDocument(parsedJSON(text(wire)), project, database);
    ASSERT_TRUE(decoded) << decoded.error().message;
    // Compares the whole snapshot, so the path has to be recovered from the full resource name
    // along with the fields and both times.
    EXPECT_EQ(*decoded, document);

    // A document without fields exists, with none.
    const auto empty =
        decodeDocument(parsedJSON(R"({"name":"projects/demo/databases/(default)/documents/a/b"})"), project, database);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->exists());
    EXPECT_TRUE(empty->data().empty());
}

// One query that fills every part the wire form has room for. The shape test and the round-trip
// test both use it, so a change here also changes the literal text expected below.
QuerySpec fullQuery()
{
    QuerySpec query;
    query.collectionPath = "users/alice/sessions";
    query.filters = {{field("a.b"), FilterOperator::equal, AnyValue(1)},
                     {field("tags"), FilterOperator::arrayContains, AnyValue("x")},
                     {field("n"), FilterOperator::in, AnyValue::array({1, 2})}};
    // The flag means descending, so this sorts by n from high to low and then by document name
    // upwards.
    query.orderBy = {{field("n"), true}, {FieldPath::documentID(), false}};
    // The cursor's values line up with the orderBy entries: 5 for n, then a reference for the
    // document name.
    query.start = Cursor{{AnyValue(5), reference("users/alice/sessions/s1")}, false};
    // The flag says whether the position itself is included, whereas the wire says "before". An
    // inclusive start is "before": true but an inclusive end is "before": false, so this end and
    // the exclusive start above both appear as false in the expected text. A cursor may also give
    // fewer values than there are orderings.
    query.end = Cursor{{AnyValue(1)}, true};
    query.limit = 10;
    return query;
}

// The expected text depends on the writer putting members in alphabetical order, which is why
// endAt comes first and where last.
TEST(RestWireQueries, StructuredQueryHasThePublishedShape)
{
    const auto wire = encodeStructuredQuery(fullQuery(), project, database);
    ASSERT_TRUE(wire) << wire.error().message;
    EXPECT_EQ(
        text(*wire),
        R"({"endAt":{"before":false,"values":[{"integerValue":"1"}]},)"
        R"("from":[{"collectionId":"sessions"}],"limit":10,)"
        R"("orderBy":[{"direction":"DESCENDING","field":{"fieldPath":"n"}},{"direction":"ASCENDING","field":{"fieldPath":"__name__"}}],)"
        R"("startAt":{"before":false,"values":[{"integerValue":"5"},)"
        R"({"referenceValue":"projects/demo/databases/(default)/documents/users/alice/sessions/s1"}]},)"
        R"("where":{"compositeFilter":{"filters":[)"
        R"({"fieldFilter":{"field":{"fieldPath":"a.b"},"op":"EQUAL","value":{"integerValue":"1"}}},)"
        R"({"fieldFilter":{"field":{"fieldPath":"tags"},"op":"ARRAY_CONTAINS","value":{"stringValue":"x"}}},)"
        R"({"fieldFilter":{"field":{"fieldPath":"n"},"op":"IN","value":{"arrayValue":{"values":[{"integerValue":"1"},{"integerValue":"2"}]}}}}],"op":"AND"}}})");
    const auto request = encodeRunQueryRequest(fullQuery(), project, database);
    ASSERT_TRUE(request);
    // The body names only the last path segment, "sessions"; the rest of the collection path
    // travels separately as the parent. A decoder given the wrong parent would query a different
    // collection.
    EXPECT_EQ(request->parentPath, "users/alice");
}

TEST(RestWireQueries, QueriesRoundTrip)
{
    std::vector<QuerySpec> cases;
    QuerySpec plain;
    plain.collectionPath = "users";
    cases.push_back(plain);
    cases.push_back(fullQuery());
    // The operators fullQuery does not use, so that both tests together cover the names in each
    // direction.
    for (const auto op : {FilterOperator::lessThan, FilterOperator::lessThanOrEqual, FilterOperator::greaterThan,
                          FilterOperator::greaterThanOrEqual, FilterOperator::notEqual,
                          FilterOperator::arrayContainsAny, FilterOperator::notIn}) {
        QuerySpec query = plain;
        // These two operators compare against a list, so they get an array operand and the others
        // a plain number.
        const bool takesArray = op == FilterOperator::arrayContainsAny || op == FilterOperator::notIn;
        query.filters = {{field("score"), op, takesArray ? AnyValue::array({1, "a"}) : AnyValue(2.5)}};
        cases.push_back(query);
    }
    // Document names are filtered and ordered by reference values, not strings, and must come back
    // as references.
    QuerySpec byName = plain;
    byName.filters = {
        {FieldPath::documentID(), FilterOperator::in, AnyValue::array({reference("users/a"), reference("users/b")})}};
    byName.start = Cursor{{reference("users/a")}, true};
    byName.end = Cursor{{reference("users/z")}, false};
    cases.push_back(byName);
    // Null comparisons take the unary form on the wire, and decoding has to turn them back into
    // ordinary equal and notEqual filters.
    QuerySpec nulls = plain;
    nulls.filters = {{field("gone"), FilterOperator::equal, AnyValue()},
                     {field("kept"), FilterOperator::notEqual, AnyValue()}};
    cases.push_back(nulls);
    QuerySpec quoted = plain;
    // Built from segments because the first key contains a dot and the second a backtick. On the
    // wire a path is a single string, so both characters must be quoted there, or one key would
    // come back as two.
    quoted.orderBy = {{FieldPath({"odd.key", "with`tick"}), false}};
    cases.push_back(quoted);

    for (const auto& query : cases) {
        const auto request = encodeRunQueryRequest(query, project, database);
        ASSERT_TRUE(request) << request.error().message;
        // The parent path is passed along because the body alone does not hold the full collection
        // path.
        const auto decoded = decodeRunQueryRequest(parsedJSON(text(request->body)), request->parentPath, project);
        ASSERT_TRUE(decoded) << text(request->body) << ": " << decoded.error().message;
        EXPECT_EQ(decoded->query, query) << text(request->body);
    }
}

// Only equal and notEqual have unary forms for null and NaN; the value disappears into the
// operator name and is restored when decoding.
TEST(RestWireQueries, NullAndNaNComparisonsUseUnaryFilters)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::tuple<FilterOperator, AnyValue, std::string>> cases = {
        {FilterOperator::equal, AnyValue(), "IS_NULL"},
        {FilterOperator::notEqual, AnyValue(), "IS_NOT_NULL"},
        {FilterOperator::equal, AnyValue(nan), "IS_NAN"},
        {FilterOperator::notEqual, AnyValue(nan), "IS_NOT_NAN"},
    };
    for (const auto& [op, value, name] : cases) {
        QuerySpec query;
        query.collectionPath = "c";
        query.filters = {{field("x"), op, value}};
        const auto wire = encodeStructuredQuery(query, project, database);
        ASSERT_TRUE(wire);
        EXPECT_EQ(text(*(*wire)["where"]), R"({"unaryFilter":{"field":{"fieldPath":"x"},"op":")" + name + R"("}})");
        // An empty parent path means a collection at the top level.
        const auto decoded = decodeStructuredQuery(*wire, "", project);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->filters.size(), 1u);
        EXPECT_EQ(decoded->filters[0].op, op);
        // NaN is not equal to itself, so the plain comparison used in the round-trip test could
        // not check this value.
        EXPECT_TRUE(sameValue(decoded->filters[0].value, value)) << name;
    }
}

TEST(RestWireQueries, RefusesWhatAQuerySpecCannotHold)
{
    // Parts of the protocol that a QuerySpec has no field for must be refused, not ignored:
    // dropping an offset or an OR would answer a different question without telling the client.
    // The "from" list must hold exactly one entry, and its collectionId must be one segment, so
    // "a/b" is refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"from":[{"collectionId":"c","allDescendants":true}]})", "allDescendants"},
        {R"({"from":[{"collectionId":"a"},{"collectionId":"b"}]})", "from"},
        {R"({"from":[]})", "from"},
        {R"({})", "from"},
        {R"({"from":[{"collectionId":"c"}],"offset":5})", "offset"},
        {R"({"from":[{"collectionId":"c"}],"select":{"fields":[]}})", "select"},
        {R"({"from":[{"collectionId":"c"}],"limit":-1})", "limit"},
        {R"({"from":[{"collectionId":"c"}],"limit":"ten"})", "limit"},
        {R"({"from":[{"collectionId":"c"}],"findNearest":{}})", "findNearest"},
        {R"({"from":[{"collectionId":"c"}],"where":{"compositeFilter":{"op":"OR","filters":[]}}})", "OR"},
        {R"({"from":[{"collectionId":"c"}],"where":{"fieldFilter":{"field":{"fieldPath":"a"},"op":"LIKE","value":{"nullValue":null}}}})",
         "where.fieldFilter: unknown operator LIKE"},
        {R"({"from":[{"collectionId":"c"}],"where":{"fieldFilter":{"field":{"fieldPath":"a"},"op":"EQUAL"}}})",
         "value"},
        {R"({"from":[{"collectionId":"c"}],"where":{"fieldFilter":{"field":{"fieldPath":"a..b"},"op":"EQUAL","value":{"nullValue":null}}}})",
         "fieldFilter.field"},
        {R"({"from":[{"collectionId":"c"}],"where":{"unaryFilter":{"field":{"fieldPath":"a"},"op":"IS_EMPTY"}}})",
         "IS_EMPTY"},
        {R"({"from":[{"collectionId":"c"}],"orderBy":[{"field":{"fieldPath":"a"},"direction":"UP"}]})",
         "orderBy[0].direction"},
        {R"({"from":[{"collectionId":"c"}],"startAt":{"values":[{"bogus":1}]}})", "startAt.values[0]"},
        {R"({"from":[{"collectionId":"a/b"}]})", "from[0]"},
    };
    for (const auto& [wire, fragment] : cases) {
        const auto decoded = decodeStructuredQuery(parsedJSON(wire), "", project);
        ASSERT_FALSE(decoded) << wire;
        EXPECT_EQ(decoded.error().code, StatusCode::invalidArgument);
        // Looks for the name of the offending member, so that a query refused for some other
        // reason does not pass.
        EXPECT_NE(decoded.error().message.find(fragment), std::string::npos)
            << wire << " → " << decoded.error().message;
    }
    QuerySpec last;
    last.collectionPath = "c";
    last.orderBy = {{field("a"), false}};
    last.limit = 3;
    last.limitToLast = true;
    // The wire form has no way to ask for the last results, so encoding refuses the query. Callers
    // must first rewrite it with reversedForLimitToLast, after which it encodes.
    EXPECT_FALSE(encodeStructuredQuery(last, project, database));
    EXPECT_TRUE(encodeStructuredQuery(reversedForLimitToLast(last), project, database));
}

TEST(RestWireQueries, AggregationsRoundTrip)
{
    QuerySpec query;
    query.collectionPath = "orders";
    query.filters = {{field("paid"), FilterOperator::equal, AnyValue(true)}};
    // A count takes no field, while sum and average need one. The alias is the key under which the
    // result comes back.
    const std::vector<Aggregation> aggregations = {
        {Aggregation::Kind::count, std::nullopt, "n"},
        {Aggregation::Kind::sum, field("total"), "sum_total"},
        {Aggregation::Kind::average, field("total"), "avg_total"},
    };
    const auto request = encodeAggregationRequest(query, aggregations, project, database);
    ASSERT_TRUE(request) << request.error().message;
    const auto* entries = (*(*request->body["structuredAggregationQuery"])["aggregations"]).arrayValue();
    ASSERT_TRUE(entries);
    // The count is an empty object rather than a missing member, because the member's name is what
    // tells the kinds apart.
    EXPECT_EQ(text((*entries)[0]), R"({"alias":"n","count":{}})");
    EXPECT_EQ(text((*entries)[1]), R"({"alias":"sum_total","sum":{"field":{"fieldPath":"total"}}})");
    EXPECT_EQ(text((*entries)[2]), R"({"alias":"avg_total","avg":{"field":{"fieldPath":"total"}}})");
    const auto decoded = decodeAggregationRequest(parsedJSON(text(request->body)), request->parentPath, project);
    ASSERT_TRUE(decoded) << decoded.error().message;
    // Checks the filtered query separately from the aggregations, as both travel inside the same
    // body.
    EXPECT_EQ(decoded->query, query);
    EXPECT_EQ(decoded->aggregations, aggregations);

    // Mixes an integer, a double and a null; the null has to come back as a value under its alias
    // rather than vanish.
    const DocumentData results{{"n", 3}, {"sum_total", 10.5}, {"avg_total", AnyValue()}};
    // The read time is part of the reply, but the decoder returns only the results.
    const auto reply = encodeAggregationResponse(results, Timestamp{1, 0}, project);
    const auto back = decodeAggregationResponse(parsedJSON(text(reply)), project);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, results);

    // Aliases default as the protocol says; a duplicate is refused.
    const auto defaulted = decodeAggregationRequest(
        parsedJSON(
            R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"c"}]},"aggregations":[{"count":{}}]}})"),
        "", project);
    ASSERT_TRUE(defaulted);
    // Numbering starts at 1, so the first aggregation without an alias becomes field_1.
    EXPECT_EQ(defaulted->aggregations[0].alias, "field_1");
    EXPECT_FALSE(decodeAggregationRequest(
        parsedJSON(R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"c"}]},)"
              R"("aggregations":[{"alias":"a","count":{}},{"alias":"a","count":{}}]}})"),
        "", project));
}

TEST(RestWireQueries, RunQueryRepliesSkipEntriesWithoutDocuments)
{
    DocumentSnapshot a = DocumentSnapshot::missing("c/a");
    a.fields = DocumentData{{"x", 1}};
    DocumentSnapshot b = DocumentSnapshot::missing("c/b");
    // Empty fields still mean an existing document, so this entry must not be skipped like one
    // that has no document.
    b.fields = DocumentData{};
    const auto reply = encodeRunQueryResponse({a, b}, Timestamp{5, 0}, project, database);
    const auto documents = decodeRunQueryResponse(parsedJSON(text(reply)), project, database);
    ASSERT_TRUE(documents);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(*documents, (std::vector<DocumentSnapshot>{a, b}));
    // An empty result is one entry with only the read time.
    const auto empty = encodeRunQueryResponse({}, Timestamp{5, 0}, project, database);
    EXPECT_EQ(text(empty), R"([{"readTime":"1970-01-01T00:00:05Z"}])");
    // Passed on without a detour through text; the single entry holds no document, so the list
    // must be empty rather than an error.
    EXPECT_TRUE(decodeRunQueryResponse(empty, project, database)->empty());
    // The reply has to be an array, even for a single result.
    EXPECT_FALSE(decodeRunQueryResponse(parsedJSON(R"({"document":{}})"), project, database));
}

// --- Writes and commits ---

TEST(RestWireWrites, WritesRoundTripInTheCommitForm)
{
    // No mask and no condition on existence: the plainest write, from which several others are
    // copied.
    Write replace;
    replace.path = "users/alice";
    replace.fields = DocumentData{{"name", "Alice"}};
    Write merge = replace;
    // The mask lists address.city although the fields hold no such value. Both lists have to
    // survive as they are, without being trimmed to match.
    merge.mask = std::vector<FieldPath>{field("name"), field("address.city")};
    Write update;
    update.path = "users/alice";
    update.fields = DocumentData{{"a", AnyValue::map({{"b", 1}})}};
    update.mask = std::vector<FieldPath>{field("a.b")};
    // Server timestamps travel as transforms next to the update, not among its fields, because the
    // server supplies the value.
    update.serverTimestamps = {field("seen")};
    update.exists = true;
    Write onlyTimestamps = update;
    onlyTimestamps.fields = {};
    // An empty mask is not the same as no mask: this write changes no field through its data,
    // while the first one has no mask to limit it. Losing the difference on the wire would turn
    // one write into the other.
    onlyTimestamps.mask = std::vector<FieldPath>{};
    Write create = replace;
    // The condition has three states: unset, must exist and must not exist. False therefore has to
    // be written out, not left off as a default.
    create.exists = false;
    Write remove = makeDeleteWrite("users/bob");
    Write removeExisting = remove;
    removeExisting.exists = true;

    // Pins the member names, since a round trip alone would not notice a name misspelled the same
    // way in encoder and decoder.
    EXPECT_EQ(
        text(encodeWrite(update, project, database)),
        R"({"currentDocument":{"exists":true},)"
        R"("update":{"fields":{"a":{"mapValue":{"fields":{"b":{"integerValue":"1"}}}}},"name":"projects/demo/databases/(default)/documents/users/alice"},)"
        R"("updateMask":{"fieldPaths":["a.b"]},)"
        R"("updateTransforms":[{"fieldPath":"seen","setToServerValue":"REQUEST_TIME"}]})");

    CommitRequest request;
    // All seven variants go into one commit, which also shows that the order of writes is kept.
    request.writes = {replace, merge, update, onlyTimestamps, create, remove, removeExisting};
    request.transaction = encodeTransactionID("tx-1");
    const auto wire = encodeCommitRequest(request, project, database);
    const auto decoded = decodeCommitRequest(parsedJSON(text(wire)), project, database);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->writes, request.writes);
    // The server gets the engine's identifier back.
    EXPECT_EQ(decoded->transaction, std::optional<std::string>("tx-1"));

    const auto reply = encodeCommitResponse(Timestamp{1704067200, 42000}, 2);
    // The reply holds one result for each write counted, here two.
    EXPECT_EQ(reply["writeResults"]->arrayValue()->size(), 2u);
    EXPECT_EQ(decodeCommitResponse(parsedJSON(text(reply))), (Timestamp{1704067200, 42000}));
}

TEST(RestWireWrites, RefusesWritesTheEngineCannotApply)
{
    // Includes its own quotation marks, so it can be pasted into the JSON below as a complete
    // string.
    const std::string doc = R"("projects/demo/databases/(default)/documents/c/d")";
    // A write is either an update or a delete, never both and never neither. The only transform
    // accepted is the request time, and the only precondition is on existence; an increment or an
    // update time must be refused, because ignoring it would commit something the client did not
    // ask for. Names in another database or naming a collection are refused too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({})", "exactly one of update, delete"},
        {R"({"update":{"name":)" + doc + R"(},"delete":)" + doc + "}", "exactly one of update, delete"},
        {R"({"transform":{"document":)" + doc + "}}", "transform"},
        {R"({"update":{"name":)" + doc +
             R"(},"updateTransforms":[{"fieldPath":"n","increment":{"integerValue":"1"}}]})",
         "updateTransforms[0]: only setToServerValue REQUEST_TIME"},
        {R"({"update":{"name":)" + doc + R"(},"currentDocument":{"updateTime":"2024-01-01T00:00:00Z"}})",
         "currentDocument"},
        {R"({"update":{"name":"projects/demo/databases/acme/documents/c/d"}})", "update.name"},
        {R"({"update":{"name":"projects/demo/databases/(default)/documents/c"}})", "update.name"},
        {R"({"update":{"name":)" + doc + R"(,"fields":{"a":{"bogus":1}}}})", "update.fields.a: unknown value type"},
        {R"({"update":{"name":)" + doc + R"(},"updateMask":{"fieldPaths":["a..b"]}})", "updateMask.fieldPaths[0]"},
        {R"({"delete":)" + doc + R"(,"updateMask":{"fieldPaths":[]}})", "a delete takes no updateMask"},
    };
    for (const auto& [wire, fragment] : cases) {
        const auto decoded = decodeWrite(parsedJSON(wire), project, database);
        ASSERT_FALSE(decoded) << wire;
        EXPECT_NE(decoded.error().message.find(fragment), std::string::npos)
            << wire << " → " << decoded.error().message;
    }
    // The first write is valid and the second is not, so the message must name position 1 in front
    // of the member at fault.
    const auto nested =
        decodeCommitRequest(parsedJSON(R"({"writes":[{"delete":)" + doc + R"(},{"delete":"nope"}]})"), project, database);
    ASSERT_FALSE(nested);
    EXPECT_NE(nested.error().message.find("writes[1].delete"), std::string::npos) << nested.error().message;
    EXPECT_FALSE(decodeCommitRequest(parsedJSON(R"({"writes":[],"transaction":"!!"})"), project, database));
}

TEST(RestWireWrites, BatchGetKeepsTheRequestedOrder)
{
    // The paths are sent as full resource names and the transaction in its encoded form; decoding
    // must give back both originals.
    const auto request = encodeBatchGetRequest({"c/a", "c/b"}, project, database, encodeTransactionID("t"));
    const auto decoded = decodeBatchGetRequest(parsedJSON(text(request)), project, database);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->paths, (std::vector<std::string>{"c/a", "c/b"}));
    EXPECT_EQ(decoded->transaction, std::optional<std::string>("t"));

    DocumentSnapshot found = DocumentSnapshot::missing("c/b");
    found.fields = DocumentData{{"v", 1}};
    // Puts a missing document ahead of one that exists. The reply must keep the missing one as an
    // entry of its own, so that results can be matched to the requested paths.
    const std::vector<DocumentSnapshot> documents = {DocumentSnapshot::missing("c/a"), found};
    const auto reply = decodeBatchGetResponse(
        parsedJSON(text(encodeBatchGetResponse(documents, Timestamp{}, project, database))), project, database);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, documents);
}

// --- Errors ---

TEST(RestWireErrors, EveryStatusSurvivesTheErrorBody)
{
    // Numbers 1 to 16 are the gRPC failure codes; 0 means OK and has no error body.
    for (int number = 1; number <= 16; ++number) {
        const auto code = *statusFromNumber(number);
        // Auth is left out here because it carries its reason in the message and has a test of its
        // own.
        for (const auto service : {Service::firestore, Service::storage, Service::functions}) {
            const BackendError error(service, code, "what went wrong");
            const auto body = text(encodeError(error));
            // Several codes share one HTTP status in the usual mapping, so the exact code can come
            // back only if it is read from the body.
            const auto decoded = decodeError(service, httpStatusFor(code), body);
            EXPECT_EQ(decoded.code, code) << body;
            EXPECT_EQ(decoded.message, "what went wrong");
            EXPECT_EQ(decoded.service, service);
            // Any answer with a body proves the service was reached, so it must not look like a
            // network failure.
            EXPECT_FALSE(decoded.isConnectionFailure());
        }
    }
    EXPECT_EQ(text(encodeError(BackendError(Service::firestore, StatusCode::notFound, "gone"))),
              R"({"error":{"code":404,"message":"gone","status":"NOT_FOUND"}})");
    // Bodies for functions leave out the numeric code, so only the status name identifies the
    // failure.
    EXPECT_EQ(text(encodeError(BackendError(Service::functions, StatusCode::notFound, "gone"))),
              R"({"error":{"message":"gone","status":"NOT_FOUND"}})");
}

TEST(RestWireErrors, IdentityReasonsTravelInTheMessage)
{
    for (const auto reason :
         {AuthReason::invalidEmail, AuthReason::wrongPassword, AuthReason::userNotFound, AuthReason::userDisabled,
          AuthReason::invalidCustomToken, AuthReason::tokenExpired, AuthReason::invalidRefreshToken,
          AuthReason::tooManyAttempts, AuthReason::noSuchProvider, AuthReason::tenantMismatch}) {
        const auto error = BackendError::auth(reason, "detail");
        const auto body = text(encodeError(error));
        // The reply is a 400 for each of these reasons, so the HTTP status tells a client nothing
        // about which one it was.
        EXPECT_TRUE(body.starts_with(R"({"error":{"code":400,)")) << body;
        const auto decoded = decodeError(Service::auth, 400, body);
        EXPECT_EQ(decoded.authReason, reason) << body;
        // The code is derived from the reason, not from the HTTP status passed in.
        EXPECT_EQ(decoded.code, statusFor(reason)) << body;
    }
    const auto enumerationSafe =
        decodeError(Service::auth, 400, R"({"error":{"code":400,"message":"INVALID_LOGIN_CREDENTIALS"}})");
    // This message does not say whether the email or the password was wrong; it is reported as a
    // wrong password.
    EXPECT_EQ(enumerationSafe.authReason, AuthReason::wrongPassword);
}

TEST(RestWireErrors, UnreadableBodiesFallBackToTheHTTPStatus)
{
    // The most specific readable part wins: a body code of 409 overrides HTTP 400 and gives
    // aborted. A status name that is not recognised is passed over, so 500 gives internal. An
    // "error" that is a string instead of an object counts as unreadable. A 200 that ends up here
    // still has to be an error, so it becomes unknown.
    const std::vector<std::tuple<int, std::string, StatusCode>> cases = {
        {503, "<html>busy</html>", StatusCode::unavailable},
        {404, "", StatusCode::notFound},
        {401, R"({"error":"nope"})", StatusCode::unauthenticated},
        {502, R"({"other":1})", StatusCode::unknown},
        {200, "{}", StatusCode::unknown},
        {400, R"({"error":{"code":409,"message":"x"}})", StatusCode::aborted},
        {500, R"({"error":{"status":"BOGUS","message":"x"}})", StatusCode::internal},
    };
    for (const auto& [status, body, code] : cases)
        EXPECT_EQ(decodeError(Service::firestore, status, body).code, code) << body;
}

// --- Callable functions ---

TEST(RestWireCallable, ValuesUseJSONNumbersAndTheInt64Wrapper)
{
    // Plain numbers reach up to 2^53 - 1 in either direction, the range in which a double holds
    // each integer exactly. The int64 minimum needs the wrapper as well, and its value travels as
    // a string.
    const std::vector<std::tuple<std::string, AnyValue, std::string>> cases = {
        {"small integer", AnyValue(42), "42"},
        {"2^53 - 1", AnyValue((std::int64_t{1} << 53) - 1), "9007199254740991"},
        {"-(2^53 - 1)", AnyValue(1 - (std::int64_t{1} << 53)), "-9007199254740991"},
        // A double would round 2^53 + 1 to 2^53: the wrapper keeps it.
        {"2^53 + 1", AnyValue((std::int64_t{1} << 53) + 1),
         R"({"@type":"type.googleapis.com/google.protobuf.Int64Value","value":"9007199254740993"})"},
        {"int64 min", AnyValue(std::numeric_limits<std::int64_t>::min()),
         R"({"@type":"type.googleapis.com/google.protobuf.Int64Value","value":"-9223372036854775808"})"},
        {"double", AnyValue(0.1), "0.1"},
        {"nested", AnyValue::map({{"a", AnyValue::array({true, AnyValue(), "s"})}}), R"({"a":[true,null,"s"]})"},
    };
    for (const auto& [name, value, wire] : cases) {
        SCOPED_TRACE(name);
        const auto encoded = encodeCallableValue(value);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(text(*encoded), wire);
        // Decodes the literal rather than the encoder's output, so the two directions are tested
        // independently.
        const auto decoded = decodeCallableValue(parsedJSON(wire));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(sameValue(*decoded, value));
    }
    // Values without a JSON form take JSONValue's conversions; non-finite numbers have none.
    EXPECT_EQ(text(*encodeCallableValue(AnyValue(Timestamp{1, 500'000'000}))), "1500");
    // The infinity sits inside an array, so a failure deep in a value has to fail the whole
    // encoding.
    EXPECT_FALSE(encodeCallableValue(AnyValue::array({std::numeric_limits<double>::infinity()})));
    // JSON cannot tell 2.0 from 2: a whole number reads as an integer.
    EXPECT_TRUE(sameValue(*decodeCallableValue(parsedJSON("2.0")), AnyValue(2)));
    // Whole as well, but far beyond int64, so it has to stay a double.
    EXPECT_TRUE(sameValue(*decodeCallableValue(parsedJSON("1e300")), AnyValue(1e300)));
    // The unsigned wrapper is read too and becomes an ordinary integer.
    EXPECT_TRUE(sameValue(
        *decodeCallableValue(parsedJSON(R"({"@type":"type.googleapis.com/google.protobuf.UInt64Value","value":"7"})")),
        AnyValue(7)));
    EXPECT_FALSE(
        decodeCallableValue(parsedJSON(R"({"@type":"type.googleapis.com/google.protobuf.Int64Value","value":"x"})")));
    // The text is a valid integer but negative, which the unsigned wrapper rules out.
    EXPECT_FALSE(
        decodeCallableValue(parsedJSON(R"({"@type":"type.googleapis.com/google.protobuf.UInt64Value","value":"-1"})")));
}

TEST(RestWireCallable, RequestsRepliesAndStreamEvents)
{
    EXPECT_EQ(text(*encodeCallableRequest(AnyValue::map({{"q", "hi"}}))), R"({"data":{"q":"hi"}})");
    // A null argument is a legitimate call; only a missing "data" member is refused, as the next
    // check shows.
    EXPECT_TRUE(sameValue(*decodeCallableRequest(parsedJSON(R"({"data":null})")), AnyValue()));
    EXPECT_FALSE(decodeCallableRequest(parsedJSON(R"({"payload":1})")));

    EXPECT_TRUE(sameValue(*decodeCallableResponse(parsedJSON(R"({"result":[1]})")), AnyValue::array({1})));
    BackendError failure(Service::functions, StatusCode::failedPrecondition, "not now");
    // Details are free-form data attached to the error and have to survive the trip with it.
    failure.details = AnyValue::map({{"retryAfter", 5}});
    const auto failed = decodeCallableResponse(encodeError(failure));
    ASSERT_FALSE(failed);
    // Compares the complete error, not only its code.
    EXPECT_EQ(failed.error(), failure);
    const auto missing = decodeCallableResponse(parsedJSON(R"({"other":1})"));
    ASSERT_FALSE(missing);
    // A reply with neither a result nor an error is the server's fault, so it is reported as
    // internal and not as a bad argument.
    EXPECT_EQ(missing.error().code, StatusCode::internal);

    // Stream events have no type member; the kind is told by which member is present. A partial
    // message, the final result and an error must therefore encode differently.
    const auto message = decodeStreamEvent(*encodeStreamMessage(AnyValue("chunk")));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, StreamEvent::Kind::message);
    EXPECT_EQ(message->value, AnyValue("chunk"));
    const auto result = decodeStreamEvent(*encodeCallableResult(AnyValue(3)));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, StreamEvent::Kind::result);
    EXPECT_EQ(result->value, AnyValue(3));
    const auto error = decodeStreamEvent(encodeError(failure));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, StreamEvent::Kind::error);
    EXPECT_EQ(error->error, failure);
    // An object with none of the known members is refused instead of being taken for an empty
    // message.
    EXPECT_FALSE(decodeStreamEvent(parsedJSON("{}")));
}

// --- Identity and storage ---

TEST(RestWireIdentity, TokenRepliesAndUsersRoundTrip)
{
    const TokenReply reply{"id.token.sig", "refresh", std::chrono::seconds(3600), "uid-1", "a@example.com"};
    // The display name is sent along but is not part of TokenReply, so the comparison below leaves
    // it out.
    const auto signIn = decodeSignInReply(parsedJSON(text(encodeSignInReply(reply, "Ann"))));
    ASSERT_TRUE(signIn) << signIn.error().message;
    EXPECT_EQ(signIn->idToken, reply.idToken);
    EXPECT_EQ(signIn->refreshToken, reply.refreshToken);
    EXPECT_EQ(signIn->expiresIn, reply.expiresIn);
    EXPECT_EQ(signIn->localID, reply.localID);
    EXPECT_EQ(signIn->email, reply.email);
    // The refresh reply has a form of its own, with a separate encoder and decoder, so it is
    // checked apart from sign-in.
    const auto refreshed = decodeRefreshReply(parsedJSON(text(encodeRefreshReply(reply, project))));
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->idToken, reply.idToken);
    EXPECT_EQ(refreshed->expiresIn, reply.expiresIn);
    // The lifetime has to be a number. Accepting "soon" would leave the token without a usable
    // expiry.
    const auto broken =
        decodeSignInReply(parsedJSON(R"({"idToken":"x","refreshToken":"y","localId":"z","expiresIn":"soon"})"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().service, Service::auth);

    User user;
    user.uid = "uid-1";
    user.email = "a@example.com";
    user.displayName = "Ann";
    user.photoURL = "https://example.com/a.png";
    user.providerIDs = {"password", "google.com"};
    user.tenantID = "acme";
    // The role entry is sent with the user but has no place in User, so equality must hold without
    // it.
    const auto back = decodeLookupReply(parsedJSON(text(encodeLookupReply(user, false, {{"role", "admin"}}))));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, user);

    User anonymous;
    anonymous.uid = "anon";
    anonymous.isAnonymous = true;
    // With no email, name or providers set, the decoder has to work out again that the user is
    // anonymous.
    EXPECT_EQ(*decodeUserInfo(encodeUserInfo(anonymous, false, {})), anonymous);
    // An empty user list is a well-formed reply, so it gives userNotFound rather than a complaint
    // about the format.
    EXPECT_EQ(decodeLookupReply(parsedJSON(R"({"users":[]})")).error().authReason, AuthReason::userNotFound);
}

TEST(RestWireStorage, MetadataRoundTrips)
{
    // The name holds a slash and a space, and both must come back unchanged.
    const StorageMetadata metadata{"folder/file name.txt", 1234, "text/plain", Timestamp{1704067200, 5000},
                                   std::string(64, 'a')};
    const auto wire = encodeStorageMetadata(metadata, "bucket", {"t1", "t2"});
    // Like other 64-bit numbers on the wire, the size is a string, so large files keep an exact
    // size.
    EXPECT_EQ(*wire["size"]->stringValue(), "1234");
    const auto back = decodeStorageMetadata(parsedJSON(text(wire)));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->metadata, metadata);
    // Download tokens are not part of StorageMetadata; they are passed in and handed back beside
    // it, in the same order.
    EXPECT_EQ(back->downloadTokens, (std::vector<std::string>{"t1", "t2"}));
    // A size is a count of bytes, so a negative one is refused.
    EXPECT_FALSE(decodeStorageMetadata(parsedJSON(R"({"name":"x","size":"-1"})")));
}

} // namespace
} // namespace CloudBackend
