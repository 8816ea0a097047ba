// Reads one JSON text from each file argument (a directory stands for the files in it) or from
// standard input and runs it through every decoder of the wire codec, whatever shape it has.
// Whatever decodes must encode again, and decoding that must give the same encoding (a fixed
// point: the client and the server agree on everything either accepts). Anything else aborts.
#include "CloudBackend/Wire/CallableWire.h"
#include "CloudBackend/Wire/CommitWire.h"
#include "CloudBackend/Wire/DocumentWire.h"
#include "CloudBackend/Wire/ErrorWire.h"
#include "CloudBackend/Wire/IdentityWire.h"
#include "CloudBackend/Wire/QueryWire.h"
#include "CloudBackend/Wire/ResourceNameWire.h"
#include "CloudBackend/Wire/StorageWire.h"
#include "CloudBackend/Wire/TransactionWire.h"
#include "CloudBackend/Wire/ValueWire.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/PercentEncoding.h"
#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace CloudBackend;
using DesktopCore::JSONValue;

// Encoders and decoders are given the same project, so names written in the first round are read
// back under the one they were written with.
constexpr std::string_view project = "p";
constexpr std::string_view database = "(default)";

// Does not return. Callers rely on that: they dereference an optional right after the test that
// calls this on an empty one.
void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

// Encodings are compared as text. The marker has no quotes round it, so it can never equal the
// text of a written JSON string.
std::string text(const JSONValue& json)
{
    auto written = json.write();
    return written ? *written : std::string("<unwritable>");
}

// encode(decode(x)) must decode to something that encodes the same.
template <typename Decode, typename Encode>
void fixedPoint(const std::string& source, const char* what, const JSONValue& input, Decode decode, Encode encode)
{
    // A refused input is no failure; from here on, every empty result is, as the codec has
    // accepted the value.
    auto first = decode(input);
    if (!first) return;
    const auto once = encode(*first);
    if (!once) fail(source, what);
    auto second = decode(*once);
    if (!second) fail(source, what);
    const auto twice = encode(*second);
    // The two encodings are compared with each other and not with the input, which may spell the
    // same value in another way. For input x this tests encode(decode(x)) against
    // encode(decode(encode(decode(x)))).
    if (!twice || text(*once) != text(*twice)) fail(source, what);
}

// Wraps the result of encoders that return a plain value, so fixedPoint can test them for failure
// in the same way as those that return an optional.
template <typename T> std::optional<JSONValue> some(T value)
{
    return JSONValue(std::move(value));
}

void check(const std::string& source, const std::string& bytes)
{
    // Text that is not JSON stops here, so decodeError below, though it takes the raw bytes, sees
    // only bytes that parse.
    const auto parsed = JSONValue::parse(bytes);
    if (!parsed) return;
    const auto& json = *parsed;

    fixedPoint(
        source, "value", json, [](const JSONValue& j) { return RestWire::decodeValue(j, project); },
        [](const AnyValue& v) { return some(RestWire::encodeValue(v, project)); });
    fixedPoint(
        source, "document", json, [](const JSONValue& j) { return RestWire::decodeDocument(j, project, database); },
        [](const DocumentSnapshot& d) { return some(RestWire::encodeDocument(d, project, database)); });
    fixedPoint(
        source, "commit", json, [](const JSONValue& j) { return RestWire::decodeCommitRequest(j, project, database); },
        [](RestWire::CommitRequest request) {
            // The request is taken by value because its transaction is replaced here. The id has
            // to pass through encodeTransactionID before the whole request is encoded, and the
            // decoded request held by fixedPoint stays unchanged.
            if (request.transaction) request.transaction = RestWire::encodeTransactionID(*request.transaction);
            return some(RestWire::encodeCommitRequest(request, project, database));
        });
    fixedPoint(
        source, "query", json, [](const JSONValue& j) { return RestWire::decodeRunQueryRequest(j, "", project); },
        [](const RestWire::RunQueryRequest& request) -> std::optional<JSONValue> {
            auto encoded = RestWire::encodeRunQueryRequest(request.query, project, database);
            // An empty result makes fixedPoint abort: a query that was decoded must also be
            // encodable. Only the body of the encoded request is compared.
            if (!encoded) return std::nullopt;
            return encoded->body;
        });
    fixedPoint(
        source, "aggregation", json,
        [](const JSONValue& j) { return RestWire::decodeAggregationRequest(j, "", project); },
        [](const RestWire::AggregationRequest& request) -> std::optional<JSONValue> {
            // The aggregations travel beside the query in the decoded request, so both must be
            // passed on or the second round would decode a different request.
            auto encoded = RestWire::encodeAggregationRequest(request.query, request.aggregations, project, database);
            if (!encoded) return std::nullopt;
            return encoded->body;
        });
    fixedPoint(
        source, "callable", json, [](const JSONValue& j) { return RestWire::decodeCallableValue(j); },
        [](const AnyValue& v) -> std::optional<JSONValue> {
            // Unlike encodeValue above, this encoder reports failure, which is passed on as an
            // empty optional.
            auto encoded = RestWire::encodeCallableValue(v);
            if (!encoded) return std::nullopt;
            return *encoded;
        });
    // The rest only must not crash.
    (void)RestWire::decodeError(Service::auth, 400, bytes);
    (void)RestWire::decodeError(Service::functions, 500, bytes);
    (void)RestWire::decodeStreamEvent(json);
    (void)RestWire::decodeBatchGetRequest(json, project, database);
    (void)RestWire::decodeRunQueryResponse(json, project, database);
    (void)RestWire::decodeAggregationResponse(json, project);
    (void)RestWire::decodeSignInReply(json);
    (void)RestWire::decodeRefreshReply(json);
    (void)RestWire::decodeLookupReply(json);
    (void)RestWire::decodeStorageMetadata(json);
    // These parsers take plain text, so they run only when the whole input is one JSON string:
    // "a%20b" reaches them as a%20b without its quotes, while an object or array skips them.
    if (const auto* string = json.stringValue()) {
        (void)RestWire::parseResourceName(*string);
        (void)RestWire::parseTimestamp(*string);
        (void)DesktopCore::base64Decode(*string);
        (void)DesktopCore::percentDecode(*string, true);
        (void)DesktopCore::parseFormBody(*string);
    }
}

} // namespace

int main(int argc, char** argv) { return runOnFuzzInputs(argc, argv, check); }
