// Limited, ordered queries of the embedded engine: read from its order index, they answer exactly
// as the evaluation of the whole collection does.

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/QueryEvaluation.h"

#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::Timestamp;
using Map = AnyValue::Map;

// Values of every type the key orders, with ties between them (1 and 1.0, 0 and -0.0, two NaNs,
// equal texts), documents without the field, and a nested field that is sometimes not under a map.
std::vector<std::pair<std::string, Map>> fixture()
{
    // Negating it below flips only the sign bit, so e and f hold different bit patterns that must
    // still tie.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ascending by n the ids run g, i, h, e, f, r, q, v, c, d, a, b, t, s, m, o, j, k, l, p, with
    // ties broken by id; u has no n. The cases of the first test depend on this sequence, so a
    // changed value can move a limit off the tie it is meant to cut.
    return {
        {"a", {{"n", 1}, {"g", "x"}, {"meta", Map{{"at", Timestamp{20, 5}}}}}},
        {"b", {{"n", 1.0}, {"g", "x"}, {"meta", Map{{"at", Timestamp{20, 5}}}}}},
        {"c", {{"n", -0.0}, {"g", "y"}, {"meta", Map{{"at", Timestamp{-3, 0}}}}}},
        {"d", {{"n", 0}, {"g", "x"}, {"meta", "not a map"}}},
        {"e", {{"n", nan}, {"g", "x"}}},
        {"f", {{"n", -nan}, {"g", "y"}, {"meta", Map{{"at", Timestamp{20, 4}}}}}},
        {"g", {{"n", AnyValue()}, {"g", "x"}}},
        {"h", {{"n", true}, {"g", "x"}, {"meta", Map{{"at", Timestamp{21, 0}}}}}},
        {"i", {{"n", false}, {"g", "y"}}},
        {"j", {{"n", "tex"}, {"g", "x"}}},
        {"k", {{"n", "text"}, {"g", "x"}, {"meta", Map{}}}},
        {"l", {{"n", "text"}, {"g", "y"}}},
        {"m", {{"n", Timestamp{-1, 999'999'999}}, {"g", "x"}}},
        {"o", {{"n", Timestamp{7, 0}}, {"g", "x"}}},
        {"p", {{"n", DesktopCore::Bytes{0x00, 0xFF}}, {"g", "x"}}},
        {"q", {{"n", -1e300}, {"g", "x"}}},
        {"r", {{"n", -std::numeric_limits<double>::infinity()}, {"g", "y"}}},
        {"s", {{"n", std::int64_t{1} << 53}, {"g", "x"}}},
        {"t", {{"n", 2.5}, {"g", "x"}}},
        {"u", {{"g", "x"}}},
        {"v", {{"n", -7}, {"g", "x"}}},
    };
}

// The result as the evaluation of every document of the collection gives it.
std::vector<std::string> evaluated(Firestore& db, const QuerySpec& query)
{
    // Only the path is set, so no filter, order or limit of the tested query reaches the engine;
    // they are applied below by evaluateQueryInPlace.
    QuerySpec all;
    all.collectionPath = query.collectionPath;
    const auto documents = db.runQuery(all, Source::server);
    // This text differs from the "error: ..." that paths() gives, so a failure on both sides
    // cannot pass for equal results.
    if (!documents) return {"error"};
    // The candidates point into the snapshot, which therefore has to stay alive until the paths
    // have been copied out.
    std::vector<const DocumentSnapshot*> candidates;
    for (const auto& document : documents->documents) candidates.push_back(&document);
    std::vector<std::string> paths;
    for (const auto* document : evaluateQueryInPlace(candidates, query, db.databaseName())) paths.push_back(document->path);
    return paths;
}

// A failure becomes a one-element list, so a comparison with expected paths fails and prints the
// error's description.
std::vector<std::string> paths(const std::expected<QuerySnapshot, BackendError>& snapshot)
{
    if (!snapshot) return {"error: " + snapshot.error().description()};
    std::vector<std::string> found;
    for (const auto& document : snapshot->documents) found.push_back(document.path);
    return found;
}

TEST(LocalOrderedQuery, AnswersAsTheWholeCollectionsEvaluation)
{
    struct Case {
        std::string name;
        std::function<Query(const CollectionReference&)> query;
        // Stored besides the fixture: values the key does not order make the engine read it all.
        Map extra = {};
    };
    // The limits are chosen against the fixture's order. Ascending, limit(9) ends at c (-0.0) and
    // leaves out d (0), its equal. Descending, limitToLast(4) gives e, h, i, g and leaves out f,
    // the other NaN. For meta.at only a, b, c, f and h have a value, since d holds text and k an
    // empty map; they sort as c, f, a, b, h, so the last three are a, b, h. The limits 30 and 40
    // exceed the number of stored documents, so the whole order is compared.
    const std::vector<Case> cases = {
        {"ascending, across types and ties", [](auto items) { return items.orderBy("n").limit(30); }},
        {"ascending, a tie cut by the limit", [](auto items) { return items.orderBy("n").limit(9); }},
        {"descending", [](auto items) { return items.orderBy("n", true).limit(7); }},
        {"the last of an ascending order", [](auto items) { return items.orderBy("n").limitToLast(6); }},
        {"the last of a descending order", [](auto items) { return items.orderBy("n", true).limitToLast(4); }},
        {"an equality filter", [](auto items) { return items.where("g", FilterOperator::equal, "y").orderBy("n").limit(3); }},
        {"an equality filter, the last ones",
         [](auto items) { return items.where("g", FilterOperator::equal, "x").orderBy("n").limitToLast(5); }},
        {"a filter no document passes",
         [](auto items) { return items.where("g", FilterOperator::equal, "z").orderBy("n").limitToLast(5); }},
        {"a range on the ordered field",
         [](auto items) { return items.where("n", FilterOperator::greaterThanOrEqual, 0).orderBy("n").limit(4); }},
        {"a nested field, missing or under no map",
         [](auto items) { return items.orderBy("meta.at").limitToLast(3); }},
        {"a cursor with a limit", [](auto items) {
             // The first page is g, i, h, e, so the cursor stands between the two NaNs. The next
             // page has to begin with f, which only the document name separates from e, and
             // continue with r and q.
             const auto first = items.orderBy("n").limit(4).get();
             return items.orderBy("n").startAfter(first->documents.back()).limit(3);
         }},
        {"an inequality on another field",
         [](auto items) { return items.where("n", FilterOperator::notEqual, 1).orderBy("g").limit(5); }},
        {"the document name", [](auto items) { return items.orderBy(FieldPath::documentID(), true).limit(5); }},
        {"a map among the values", [](auto items) { return items.orderBy("n").limitToLast(4); },
         {{"n", Map{{"k", 1}}}, {"g", "x"}}},
        {"an integer a double would round", [](auto items) { return items.orderBy("n").limit(40); },
         {{"n", (std::int64_t{1} << 53) + 1}, {"g", "x"}}},
        {"a reference among the values", [](auto items) { return items.orderBy("n", true).limit(3); },
         {{"n", DesktopCore::DocumentReference{"(default)", "items/a"}}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh engine: the query meets the collection as stored, read by nothing before it.
        const auto local = *LocalBackend::open();
        const auto db = local->firestore();
        auto batch = db->batch();
        for (const auto& [id, fields] : fixture()) batch.set(db->collection("items").document(id), fields);
        if (!test.extra.empty()) batch.set(db->collection("items").document("w"), test.extra);
        // Same field, other collection: its 0 would fall among the numbers of items if the read
        // were not confined to one collection, and the path others/a would show up in the result.
        batch.set(db->collection("others").document("a"), {{"n", 0}});
        ASSERT_TRUE(batch.commit());
        const auto query = test.query(db->collection("items"));
        // The limited query has to run before evaluated(), which reads the whole collection and
        // would leave the engine in a different state for it.
        const auto found = paths(query.get(Source::server));
        EXPECT_EQ(found, evaluated(*db, query.spec()));
        // Once the collection is kept in memory, the same.
        EXPECT_EQ(paths(query.get(Source::server)), found);
    }
}

TEST(LocalOrderedQuery, AListenedPageFollowsDocumentsMovingInAndOutOfIt)
{
    // Document values through the steps: a=1, b=2, c=3, d=4 at first, with the page being the two
    // highest. Each step builds on the one before, so they cannot be reordered on their own.
    const auto local = *LocalBackend::open();
    const auto db = local->firestore();
    const auto items = db->collection("items");
    for (const auto& [id, n] : std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}})
        ASSERT_TRUE(items.document(id).set({{"n", n}}));
    const auto query = items.orderBy("n").limitToLast(2);
    // Guards both vectors, which the listener fills while the test body reads them, so the
    // callback may come from another thread.
    std::mutex mutex;
    std::vector<std::vector<std::string>> seen;
    std::vector<std::size_t> changes;
    auto registration = query.addSnapshotListener([&](const QuerySnapshot& snapshot) {
        std::lock_guard lock(mutex);
        // The plain snapshot converts implicitly to the std::expected that paths() takes.
        seen.push_back(paths(snapshot));
        changes.push_back(snapshot.changes.size());
    });
    // Waits until the newest snapshot shows the expected page, then checks that page against a
    // full evaluation. Only the newest is compared; surplus snapshots in between are caught by the
    // count at the end.
    const auto expectLast = [&](const std::vector<std::string>& expected, const char* step) {
        EXPECT_TRUE(TestSupport::eventually([&] {
            // The lock is taken anew for each poll, so the listener can get in between two of
            // them.
            std::lock_guard lock(mutex);
            return !seen.empty() && seen.back() == expected;
        }, step));
        EXPECT_EQ(expected, evaluated(*db, query.spec())) << step;
    };
    expectLast({"items/c", "items/d"}, "the first page");
    // The order becomes b=2, c=3, d=4, a=9, so c leaves the page.
    ASSERT_TRUE(items.document("a").set({{"n", 9}}));
    expectLast({"items/d", "items/a"}, "a document moves into the page");
    // Now c and d both hold 3 and d sorts after c by name, so the page keeps its paths. The
    // document in it did change, though, and that counts as a snapshot of its own.
    ASSERT_TRUE(items.document("d").set({{"n", 3}}));
    expectLast({"items/d", "items/a"}, "a tie with an older one, broken by name: it stays in the page");
    ASSERT_TRUE(items.document("a").remove());
    expectLast({"items/c", "items/d"}, "a removal brings an older one back");
    // Without n, b drops out of the order. It was below the page, so no snapshot is due.
    ASSERT_TRUE(items.document("b").set({{"m", 2}}));
    // A map sorts after the numbers, so d stays last, behind c=3.
    ASSERT_TRUE(items.document("d").set({{"n", Map{{"k", 1}}}}));
    expectLast({"items/c", "items/d"}, "a value the key does not order");
    // A change outside the page is not reported.
    ASSERT_TRUE(items.document("b").set({{"n", 0}}));
    // The order is now b=0, c=3, e=5, d=map, so e pushes c out. Waiting for this page also gives a
    // wrongly reported change of b time to arrive before the count is taken.
    ASSERT_TRUE(items.document("e").set({{"n", 5}}));
    expectLast({"items/e", "items/d"}, "after a change below the page");
    registration.remove();
    std::lock_guard lock(mutex);
    // Six are the first page, a set to 9, d set to 3, a removed, d set to a map, and e added. The
    // two writes to b add none.
    EXPECT_EQ(seen.size(), 6u) << "the first page and one snapshot per change of it";
    // Starts at 1 because the first snapshot answers the registration, not a write; each later one
    // must carry at least one change.
    for (std::size_t index = 1; index < changes.size(); ++index) EXPECT_GT(changes[index], 0u);
}

} // namespace
} // namespace CloudBackend
