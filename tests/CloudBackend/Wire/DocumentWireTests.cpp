/*
 * Checks the JSON form of documents, batch reads and commits by encoding a value, printing it as
 * text, parsing that text and decoding it again, so that printing and parsing are covered along
 * with the converters. Paths are short in C++ ("users/alice") and full resource names on the wire;
 * the project and database handed to both sides supply the difference. Where encoder and decoder
 * could agree on a wrong shape, the exact JSON text is compared too. Refused input is matched by a
 * fragment of the error message that points to the offending member.
 */
#include "CloudBackend/Wire/DocumentWire.h"

#include "CloudBackend/Wire/CommitWire.h"
#include "CloudBackend/Wire/TransactionWire.h"
#include "CloudBackend/Wire/WireTestValues.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using namespace WireTestValues;

TEST(DocumentWire, DocumentsRoundTripWithTheirTimes)
{
    // The snapshot starts as missing, with little more than its path, and giving it fields turns
    // it into a document that exists. The reference value is included because it too has to change
    // between a short path and a full resource name.
    DocumentSnapshot document = DocumentSnapshot::missing("users/alice");
    document.fields = DocumentData{{"name", "Alice"}, {"age", 30}, {"friend", reference("users/bob")}};
    // The second number counts nanoseconds, so 1000 is one microsecond. One time has a fraction
    // that must not be dropped and the other has none.
    document.createTime = Timestamp{1704067200, 1000};
    document.updateTime = Timestamp{1704067300, 0};
    const auto wire = encodeDocument(document, project, database);
    EXPECT_EQ(*wire["name"]->stringValue(), "projects/demo/databases/(default)/documents/users/alice");
    const auto decoded = decodeDocument(parsedJSON(text(wire)), project, database);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, document);

    // A document without fields exists, with none.
    const auto empty =
        decodeDocument(parsedJSON(R"({"name":"projects/demo/databases/(default)/documents/a/b"})"), project, database);
    // The reply has a name but no "fields" member. It must decode to a document that exists with
    // an empty map, not to a missing snapshot, since callers tell the two apart through exists().
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->exists());
    EXPECT_TRUE(empty->data().empty());
}

TEST(DocumentWire, BatchGetKeepsTheRequestedOrder)
{
    // fmt turns the doubled braces into single literal ones, so the one remaining placeholder is
    // the transaction. It is filled with the encoded form of "t", and the decoder has to give back
    // plain "t".
    const auto request = parsedJSON(fmt::format(R"({{"documents": ["projects/demo/databases/(default)/documents/c/a",
        "projects/demo/databases/(default)/documents/c/b"], "transaction": "{}"}})",
                                                encodeTransactionID("t")));
    const auto decoded = decodeBatchGetRequest(request, project, database);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->paths, (std::vector<std::string>{"c/a", "c/b"}));
    EXPECT_EQ(decoded->transaction, std::optional<std::string>("t"));

    // The reply mixes one missing and one found document, in the order given to the encoder: c/a
    // must stay at index 0 even though it has no content to return.
    DocumentSnapshot found = DocumentSnapshot::missing("c/b");
    found.fields = DocumentData{{"v", 1}};
    const auto reply = parsedJSON(text(
        encodeBatchGetResponse({DocumentSnapshot::missing("c/a"), found}, Timestamp{}, project, database)));
    const auto* entries = reply.arrayValue();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    // Looking up a member gives a pointer that is null when the member is absent, so both are
    // asserted before the lines below dereference them.
    ASSERT_TRUE((*entries)[0]["missing"] && (*entries)[1]["found"]) << text(reply);
    // A missing entry is just the resource name as a string, while a found entry holds the whole
    // encoded document.
    EXPECT_EQ(*(*entries)[0]["missing"], JSONValue("projects/demo/databases/(default)/documents/c/a"));
    EXPECT_EQ(*(*entries)[1]["found"], parsedJSON(text(encodeDocument(found, project, database))));
}

TEST(CommitWire, WritesRoundTripInTheCommitForm)
{
    // A write with no mask at all. The mask is optional, and leaving it unset has to stay distinct
    // from an empty mask after decoding, because the two write different things.
    Write replace;
    replace.path = "users/alice";
    replace.fields = DocumentData{{"name", "Alice"}};
    Write merge = replace;
    // The mask names address.city although the fields hold just "name". In Firestore's protocol a
    // masked field without a value is one to delete, so the decoder must keep the mask as sent and
    // not reduce it to the fields present.
    merge.mask = std::vector<FieldPath>{field("name"), field("address.city")};
    Write update;
    update.path = "users/alice";
    update.fields = DocumentData{{"a", AnyValue::map({{"b", 1}})}};
    // The mask points inside the map: the value is nested as a, then b, while the mask carries the
    // dotted path "a.b".
    update.mask = std::vector<FieldPath>{field("a.b")};
    update.serverTimestamps = {field("seen")};
    update.exists = true;
    Write onlyTimestamps = update;
    onlyTimestamps.fields = {};
    // An engaged but empty mask: no field is written and the timestamp transform is the sole
    // effect. If this came back as an unset mask, the write would become a replacement of the
    // document with empty fields.
    onlyTimestamps.mask = std::vector<FieldPath>{};
    Write create = replace;
    // exists has three states: true requires the document, false requires its absence, and unset
    // states no condition. This copy of replace therefore becomes a create.
    create.exists = false;
    Write remove = makeDeleteWrite("users/bob");
    Write removeExisting = remove;
    removeExisting.exists = true;
    // What clients' transactions send: writes guarded by the read version, and checks alone.
    Write updateIfUnchanged = update;
    // The copy inherits exists = true from update. It has to be cleared before the update time is
    // set, because the wire form accepts one precondition or the other and the decoder refuses
    // both together.
    updateIfUnchanged.exists.reset();
    updateIfUnchanged.updateTime = Timestamp{1704067200, 123456000};
    Write verifyMissing;
    // A verify changes nothing and carries just a path and a precondition, so no fields or mask
    // are set here.
    verifyMissing.operation = Write::Operation::verify;
    verifyMissing.path = "users/carol";
    verifyMissing.exists = false;
    Write verifyUnchanged = verifyMissing;
    verifyUnchanged.exists.reset();
    verifyUnchanged.updateTime = Timestamp{1704067200, 5000};

    // Members print in alphabetical order, which makes comparing the whole text stable. Note the
    // integer 1 written as the string "1", and the server timestamp moved out of the fields into
    // updateTransforms.
    EXPECT_EQ(
        text(encodeWrite(update, project, database)),
        R"({"currentDocument":{"exists":true},)"
        R"("update":{"fields":{"a":{"mapValue":{"fields":{"b":{"integerValue":"1"}}}}},"name":"projects/demo/databases/(default)/documents/users/alice"},)"
        R"("updateMask":{"fieldPaths":["a.b"]},)"
        R"("updateTransforms":[{"fieldPath":"seen","setToServerValue":"REQUEST_TIME"}]})");

    CommitRequest request;
    // The ten variants travel in one commit, so their order is checked as well as their content.
    request.writes = {replace,         merge,        update,         onlyTimestamps, create, remove, removeExisting,
                      updateIfUnchanged, verifyMissing, verifyUnchanged};
    // The identifier is encoded before it goes into the request, yet the decoder returns it in
    // plain form. The two requests therefore differ in this member, and the writes and the
    // transaction are compared separately below.
    request.transaction = encodeTransactionID("tx-1");
    const auto wire = encodeCommitRequest(request, project, database);
    const auto decoded = decodeCommitRequest(parsedJSON(text(wire)), project, database);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->writes, request.writes);
    // The server gets the engine's identifier back.
    EXPECT_EQ(decoded->transaction, std::optional<std::string>("tx-1"));

    // A verify is the bare resource name and not an object with a name in it. The 5000 nanoseconds
    // print as .000005, six digits.
    EXPECT_EQ(text(encodeWrite(verifyUnchanged, project, database)),
              R"({"currentDocument":{"updateTime":"2024-01-01T00:00:00.000005Z"},)"
              R"("verify":"projects/demo/databases/(default)/documents/users/carol"})");

    // Each write's result; server timestamps come back as transform results, one per transform.
    Write twoTimestamps = update;
    // update already stamps "seen", so adding "a.at" makes two transforms and the reply must list
    // two results.
    twoTimestamps.serverTimestamps.push_back(field("a.at"));
    // replace and remove have no transforms, so their results hold just an update time. Each one
    // repeats the commit time, 42000 nanoseconds printed as .000042.
    const auto reply = encodeCommitResponse(Timestamp{1704067200, 42000}, {replace, twoTimestamps, remove});
    EXPECT_EQ(text(reply), R"({"commitTime":"2024-01-01T00:00:00.000042Z","writeResults":[)"
                           R"({"updateTime":"2024-01-01T00:00:00.000042Z"},)"
                           R"({"transformResults":[{"timestampValue":"2024-01-01T00:00:00.000042Z"},)"
                           R"({"timestampValue":"2024-01-01T00:00:00.000042Z"}],"updateTime":"2024-01-01T00:00:00.000042Z"},)"
                           R"({"updateTime":"2024-01-01T00:00:00.000042Z"}]})");
    // Decoding a commit reply yields just the commit time; the per-write results are not returned.
    EXPECT_EQ(decodeCommitResponse(parsedJSON(text(reply))), (Timestamp{1704067200, 42000}));
}

TEST(CommitWire, RefusesWritesTheEngineCannotApply)
{
    // The quotes are part of this string, so it can be joined into the JSON below as a complete
    // value.
    const std::string doc = R"("projects/demo/databases/(default)/documents/c/d")";
    // Each case pairs a write with a fragment its error must contain. They cover no operation or
    // two at once, transforms and preconditions that cannot be represented, members that do not
    // belong to the chosen operation, and names outside this database or without a document
    // segment: "c" alone is a collection. Changing the wording of an error in the decoder means
    // changing the fragment here.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({})", "exactly one of update, delete"},
        {R"({"update":{"name":)" + doc + R"(},"delete":)" + doc + "}", "exactly one of update, delete"},
        {R"({"transform":{"document":)" + doc + "}}", "transform"},
        {R"({"update":{"name":)" + doc +
             R"(},"updateTransforms":[{"fieldPath":"n","maximum":{"integerValue":"1"}}]})",
         "updateTransforms[0]: only setToServerValue REQUEST_TIME"},
        {R"({"update":{"name":)" + doc + R"(},"currentDocument":{"updateTime":"yesterday"}})",
         "currentDocument.updateTime"},
        {R"({"update":{"name":)" + doc +
             R"(},"currentDocument":{"exists":true,"updateTime":"2024-01-01T00:00:00Z"}})",
         "currentDocument: expected one of exists, updateTime"},
        {R"({"update":{"name":)" + doc + R"(},"currentDocument":{"exist":true}})", "currentDocument"},
        {R"({"verify":)" + doc + R"(,"updateTransforms":[]})", "a verify takes no updateMask"},
        {R"({"verify":)" + doc + R"(,"delete":)" + doc + "}", "exactly one of update, delete, verify"},
        // Unknown names are refused, not skipped: a misspelt member would otherwise write nothing.
        {R"({"update":{"name":)" + doc + R"(,"field":{"a":{"integerValue":"1"}}}})", "update: unknown member \"field\""},
        {R"({"update":{"name":)" + doc + R"(},"updatemask":{"fieldPaths":["a"]}})", "unsupported member \"updatemask\""},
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
    // The first write is valid and the second is not, so the error must carry the index of the
    // failing one, writes[1], and a single bad write refuses the whole commit.
    const auto nested = decodeCommitRequest(parsedJSON(R"({"writes":[{"delete":)" + doc + R"(},{"delete":"nope"}]})"),
                                            project, database);
    ASSERT_FALSE(nested);
    EXPECT_NE(nested.error().message.find("writes[1].delete"), std::string::npos) << nested.error().message;
    EXPECT_FALSE(decodeCommitRequest(parsedJSON(R"({"writes":[],"transaction":"!!"})"), project, database));
    // "write" instead of "writes" must be an error. If the name were skipped, the commit could
    // decode as one with nothing to write and its delete would be lost without notice.
    const auto misspelt = decodeCommitRequest(parsedJSON(R"({"write":[{"delete":)" + doc + R"(}]})"), project, database);
    ASSERT_FALSE(misspelt);
    EXPECT_NE(misspelt.error().message.find("unknown member \"write\""), std::string::npos) << misspelt.error().message;
}


TEST(CommitWire, IncrementsTravelAsTransforms)
{
    Write write;
    write.path = "users/alice";
    // The mask lists just the plain field. Incremented fields stay out of it and out of the
    // fields, since they travel as transforms.
    write.mask = std::vector<FieldPath>{FieldPath({"status"})};
    write.fields = {{"status", AnyValue("afgerond")}};
    write.exists = true;
    // One integer and one double, because the number type has to survive: 12 goes out as
    // integerValue and 0.25 must not be rounded. The two-segment path becomes
    // "tokenUsage.inputTokens".
    write.increments = {{FieldPath({"tokenUsage", "inputTokens"}), AnyValue(12)}, {FieldPath({"cost"}), AnyValue(0.25)}};
    const auto wire = text(encodeWrite(write, project, database));
    EXPECT_NE(wire.find(R"({"fieldPath":"tokenUsage.inputTokens","increment":{"integerValue":"12"}})"), std::string::npos) << wire;
    const auto decoded = decodeWrite(parsedJSON(wire), project, database);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, write);
    // The operand is the string "1". It is refused and not converted, so an increment holds a
    // number by the time it is decoded.
    const auto refused = decodeWrite(parsedJSON(R"({"update":{"name":"projects/demo/databases/(default)/documents/c/d"},)"
                                                R"("updateTransforms":[{"fieldPath":"n","increment":{"stringValue":"1"}}]})"),
                                     project, database);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("increment: expected a number"), std::string::npos) << refused.error().message;
}

} // namespace
} // namespace CloudBackend
