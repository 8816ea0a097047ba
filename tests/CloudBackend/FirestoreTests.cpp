/*
 * Covers the data side of documents without an engine: placeholders, snapshots that share their
 * fields, and writes. A write is built first, by makeSetWrite, makeUpdateWrite or makeDeleteWrite,
 * which validates the data and splits it into plain fields, a mask, server timestamps and
 * increments. applyWrite then combines that write with the current fields and a commit time. Both
 * steps return an expected, so bad data shows up when the write is built and an unmet precondition
 * when it is applied.
 */
#include "CloudBackend/Firestore.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::Timestamp;
using Map = AnyValue::Map;

// A fixed moment, so a server timestamp resolves to a value the expectations can spell out.
const Timestamp commitTime{1'700'000'000, 5000};

// Applies a write to the current fields and folds two layers into one: a refusal and a deleted
// document both return nullopt. A refusal also records a failure, so a test that expects nullopt
// does not pass because of one.
std::optional<Map> applied(const std::optional<Map>& current, const std::expected<Write, BackendError>& write)
{
    // The message is evaluated only when the check fails; calling error() on an expected that
    // holds a value would be undefined.
    EXPECT_TRUE(write) << write.error().description();
    if (!write) return std::nullopt;
    const auto result = applyWrite(current, *write, commitTime);
    EXPECT_TRUE(result) << result.error().description();
    return result ? *result : std::nullopt;
}

TEST(FieldValue, PlaceholdersAreRecognisedAndOrdinaryDataIsNot)
{
    EXPECT_EQ(FieldValue::kindOf(FieldValue::serverTimestamp()), FieldValue::Kind::serverTimestamp);
    EXPECT_EQ(FieldValue::kindOf(FieldValue::deleteField()), FieldValue::Kind::deleteField);
    // The marker key alone does not make a placeholder: with an unknown kind, or with an extra key
    // beside it, the map is ordinary data.
    EXPECT_FALSE(FieldValue::kindOf(AnyValue(Map{{"__fieldValue__", "other"}})));
    EXPECT_FALSE(FieldValue::kindOf(AnyValue(Map{{"__fieldValue__", "delete"}, {"x", 1}})));
    EXPECT_FALSE(FieldValue::kindOf(AnyValue("serverTimestamp")));
}

// Copies of a snapshot share its fields, yet each behaves as its own value: writing through one
// never shows in another, not through a reference taken before the copy either, and the
// comparisons and conversions of an optional map hold.
TEST(DocumentSnapshots, CopiesShareTheFieldsAndStayValues)
{
    DocumentSnapshot original;
    original.path = "c/a";
    original.fields = Map{{"text", "hallo"}, {"n", 1}};

    DocumentSnapshot copy = original;
    // sharesWith asks about storage, not equality, so this shows that copying the snapshot did not
    // copy the map.
    EXPECT_TRUE(copy.fields.sharesWith(original.fields));
    EXPECT_EQ(copy, original);

    // Writing through a copy gives it fields of its own first.
    (*copy.fields)["text"] = AnyValue("anders");
    EXPECT_FALSE(copy.fields.sharesWith(original.fields));
    EXPECT_EQ(original.data().at("text"), AnyValue("hallo"));
    EXPECT_EQ(copy.data().at("text"), AnyValue("anders"));

    // A reference handed out for writing stays with its own snapshot, also after copying it.
    Map& held = *copy.fields;
    // The copy is made while held can still be written through. If it shared the map, the next
    // line would change later as well, so handing out a writable reference has to make the
    // following copy a real one.
    const DocumentSnapshot later = copy;
    held["n"] = AnyValue(2);
    EXPECT_EQ(copy.data().at("n"), AnyValue(2));
    EXPECT_EQ(later.data().at("n"), AnyValue(1));

    // Absent fields, emplace, reset and the optional forms.
    DocumentSnapshot missing = DocumentSnapshot::missing("c/b");
    EXPECT_FALSE(missing.exists());
    EXPECT_EQ(missing.fields, std::nullopt);
    EXPECT_THROW((void)missing.fields.value(), std::bad_optional_access);
    // Two absent values count as sharing although they belong to different documents.
    EXPECT_TRUE(missing.fields.sharesWith(DocumentSnapshot::missing("c/c").fields));
    // An emplace without arguments gives a document that exists but has no fields, which is not
    // the same as a missing one.
    missing.fields.emplace();
    EXPECT_TRUE(missing.exists());
    EXPECT_TRUE(missing.data().empty());
    missing.fields.reset();
    EXPECT_FALSE(missing.exists());
    const std::optional<Map> asOptional = original.fields;
    EXPECT_EQ(asOptional, (Map{{"text", "hallo"}, {"n", 1}}));
    EXPECT_EQ(original.fields, asOptional);
    EXPECT_EQ(std::optional<Map>(DocumentFields(std::nullopt)), std::nullopt);
    // The moved fields carry both writes made through copy: the new text, and the 2 written
    // through held.
    DocumentFields moved = std::move(copy.fields);
    EXPECT_EQ(std::optional<Map>(std::move(moved)), (Map{{"text", "anders"}, {"n", 2}}));

    // Equality is by value even between copies that share: NaN is unequal to itself.
    DocumentSnapshot nan;
    nan.fields = Map{{"x", std::numeric_limits<double>::quiet_NaN()}};
    const DocumentSnapshot nanCopy = nan;
    EXPECT_TRUE(nanCopy.fields.sharesWith(nan.fields));
    // A shortcut that called shared fields equal without comparing them would fail here.
    EXPECT_NE(nanCopy, nan);
}

TEST(Writes, SetMergeAndUpdateNormaliseToMasksAndTransforms)
{
    // The starting point of each apply below except those given nullopt. It is const and
    // applyWrite returns new fields, so no step sees the result of an earlier one.
    const Map current{{"a", Map{{"x", 1}, {"y", 2}}}, {"b", 1}, {"c", Map{{"d", 1}}}};

    // Plain set replaces; timestamps land at their paths.
    EXPECT_EQ(applied(current, makeSetWrite("c/d", {{"z", 1}, {"at", Map{{"t", FieldValue::serverTimestamp()}}}}, false)),
              (Map{{"z", 1}, {"at", Map{{"t", commitTime}}}}));

    // Merge touches only the leaves given; a placeholder-only map does not wipe its siblings.
    const auto merge = makeSetWrite("c/d", {{"a", Map{{"y", 3}, {"t", FieldValue::serverTimestamp()}}}, {"c", Map{}}}, true);
    ASSERT_TRUE(merge);
    ASSERT_TRUE(merge->mask);
    // The timestamp path a.t is kept out of the mask and listed separately, while the empty map c
    // is a leaf and is in the mask. So a.x survives the merge, but c loses its d.
    EXPECT_EQ(*merge->mask, (std::vector<FieldPath>{FieldPath({"a", "y"}), FieldPath({"c"})}));
    EXPECT_EQ(merge->serverTimestamps, (std::vector<FieldPath>{FieldPath({"a", "t"})}));
    EXPECT_EQ(applied(current, merge), (Map{{"a", Map{{"x", 1}, {"y", 3}, {"t", commitTime}}}, {"b", 1}, {"c", Map{}}}));
    EXPECT_EQ(applied(std::nullopt, makeSetWrite("c/d", {}, true)), Map{}) << "an empty merge creates the document";

    // Update: dotted paths, deletes at the top, nested maps replaced whole.
    const auto update = makeUpdateWrite("c/d", Map{{"a.x", 5}, {"b", FieldValue::deleteField()}, {"c", Map{{"e", 2}}}});
    ASSERT_TRUE(update);
    // An update carries the precondition that the document exists; applying it to nullopt further
    // down therefore gives notFound.
    EXPECT_EQ(update->exists, std::optional<bool>(true));
    // The path a.x names one leaf, so y stays. The map for c is given whole, so d disappears, and
    // b is deleted.
    EXPECT_EQ(applied(current, update), (Map{{"a", Map{{"x", 5}, {"y", 2}}}, {"c", Map{{"e", 2}}}}));
    // Segments holding dots go through FieldPath.
    EXPECT_EQ(applied(current, makeUpdateWrite("c/d", std::vector<std::pair<FieldPath, AnyValue>>{{FieldPath({"a.x"}), 7}})),
              (Map{{"a", Map{{"x", 1}, {"y", 2}}}, {"a.x", 7}, {"b", 1}, {"c", Map{{"d", 1}}}}));

    const auto missing = applyWrite(std::nullopt, *update, commitTime);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, StatusCode::notFound);
    EXPECT_EQ(applied(current, std::expected<Write, BackendError>(makeDeleteWrite("c/d"))), std::nullopt);
}

TEST(Writes, InvalidDataIsRefused)
{
    // The loop wraps the number in 25 maps, one inside the other, which is deeper than a write
    // accepts.
    AnyValue deep = 1;
    for (int level = 0; level < 25; ++level) deep = AnyValue(Map{{"d", deep}});
    struct Case {
        std::string name;
        std::expected<Write, BackendError> write;
    };
    // All of these are refused while the write is being built, without looking at a stored
    // document. The paths a and a.b overlap because the second lies inside the value the first
    // sets. The path c names a collection, as a document path has a collection and an ID, like
    // c/d.
    const std::vector<Case> cases = {
        {"reserved field name", makeSetWrite("c/d", {{"__x__", 1}}, false)},
        {"empty field name", makeSetWrite("c/d", {{"", 1}}, false)},
        {"not UTF-8 text", makeSetWrite("c/d", {{"t", std::string("\xC3\x28")}}, false)},
        {"array in array", makeSetWrite("c/d", {{"a", AnyValue::array({AnyValue::array({1})})}}, false)},
        {"timestamp in array", makeSetWrite("c/d", {{"a", AnyValue::array({FieldValue::serverTimestamp()})}}, true)},
        {"delete in plain set", makeSetWrite("c/d", {{"a", FieldValue::deleteField()}}, false)},
        {"delete nested in update", makeUpdateWrite("c/d", Map{{"a", Map{{"b", FieldValue::deleteField()}}}})},
        {"overlapping update paths", makeUpdateWrite("c/d", Map{{"a", 1}, {"a.b", 2}})},
        {"bad update path", makeUpdateWrite("c/d", Map{{"a..b", 1}})},
        {"collection path", makeSetWrite("c", {{"a", 1}}, false)},
        {"nested too deep", makeSetWrite("c/d", {{"deep", deep}}, false)},
        {"reference to a collection", makeSetWrite("c/d", {{"r", DesktopCore::DocumentReference{"(default)", "c"}}}, false)},
    };
    for (const auto& [name, write] : cases) {
        ASSERT_FALSE(write) << name;
        EXPECT_EQ(write.error().code, StatusCode::invalidArgument) << name;
    }
    // Arrays may hold maps that hold arrays.
    EXPECT_TRUE(makeSetWrite("c/d", {{"a", AnyValue::array({Map{{"inner", AnyValue::array({1})}}})}}, false));
}


TEST(Writes, IncrementsAddToTheStoredNumber)
{
    const auto update = makeUpdateWrite("chatberichten/m1", DocumentData{{"tokenUsage.inputTokens", FieldValue::increment(AnyValue(10))},
                                                                          {"tokenUsage.cost", FieldValue::increment(AnyValue(0.5))},
                                                                          {"status", AnyValue("afgerond")}});
    ASSERT_TRUE(update) << update.error().message;
    // Both increments are gathered with their paths, apart from the plain status field; the sum
    // has to wait for the stored number that applyWrite gets.
    EXPECT_EQ(update->increments.size(), 2u);
    EXPECT_FALSE(update->fields.contains("tokenUsage")) << "an increment is a transform, not a value";
    struct Case {
        const char* name;
        std::optional<AnyValue> stored;
        AnyValue by;
        AnyValue result;
    };
    // Text counts as no number, so vijf plus 10 gives 10. The largest 64-bit integer plus 1 stays
    // where it is, since signed overflow would be undefined in C++.
    const std::vector<Case> cases{
        {"integers stay integers", AnyValue(5), AnyValue(10), AnyValue(15)},
        {"a double on either side makes a double", AnyValue(5), AnyValue(0.5), AnyValue(5.5)},
        {"missing starts from zero", std::nullopt, AnyValue(10), AnyValue(10)},
        {"text is replaced", AnyValue("vijf"), AnyValue(10), AnyValue(10)},
        {"overflow saturates", AnyValue(std::numeric_limits<std::int64_t>::max()), AnyValue(1),
         AnyValue(std::numeric_limits<std::int64_t>::max())},
    };
    for (const auto& test : cases) {
        Write write;
        write.path = "c/d";
        // An empty mask is not the same as no mask: it names no plain field to write, so the
        // stored n stays in place for the increment to find.
        write.mask = std::vector<FieldPath>{};
        write.increments = {{FieldPath({"n"}), test.by}};
        DocumentData current;
        if (test.stored) current["n"] = *test.stored;
        const auto applied = applyWrite(current, write, DesktopCore::Timestamp{});
        // The outer check is for an error, the inner one for a document; both must hold before the
        // double dereference below.
        ASSERT_TRUE(applied && *applied) << test.name;
        EXPECT_EQ((**applied).at("n"), test.result) << test.name;
    }
    // Only numbers can be added; an increment inside an array is refused like any placeholder.
    EXPECT_EQ(FieldValue::kindOf(FieldValue::increment(AnyValue("x"))), std::nullopt);
    EXPECT_FALSE(makeSetWrite("c/d", {{"list", AnyValue::array({FieldValue::increment(AnyValue(1))})}}, false));
    // An increment claims its path like a plain value does, so a and a.b overlap here too.
    EXPECT_FALSE(makeUpdateWrite("c/d", DocumentData{{"a", FieldValue::increment(AnyValue(1))}, {"a.b", AnyValue(1)}}));
}

} // namespace
} // namespace CloudBackend
