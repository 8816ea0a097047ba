/*
 * Runs one set of GoogleTest cases against the backend that the test parameter's environment
 * makes, so that different implementations have to give the same answers. The fixture builds the
 * environment, takes the backend from it and seeds one user; most tests then sign in before they
 * touch documents, functions or storage. Calls return a value or a BackendError, which the two
 * macros check and print. Listeners deliver into a Collector, and tests wait on it after a write
 * before making the next one. The query fixture adds a signed-in user and a small collection of
 * cities on top of this.
 */
#include "CloudBackend/BackendContract.h"

#include "CloudBackend/QueryEvaluation.h"
#include "CloudBackend/ValueOrder.h"
#include "DesktopCore/Digest.h"

#include <gmock/gmock.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace CloudBackend::Contract {

// Creates the user straight in the local identity service, without going through a client. A
// refusal is recorded as a test failure and doesn't stop the caller, so a later sign-in may fail
// as well.
void LocalEngineEnvironment::addUser(const SeedUser& user)
{
    NewUser newUser;
    newUser.tenantID = user.tenantID;
    newUser.uid = user.uid;
    newUser.email = user.email;
    newUser.password = user.password;
    newUser.displayName = user.displayName;
    newUser.customClaims = user.customClaims;
    if (const auto created = local_->identity().createUser(newUser); !created)
        ADD_FAILURE() << created.error().description();
}

// No tenant ID means a user of the project itself. On failure the test is marked as failed and the
// caller gets an empty string in place of a token.
std::string LocalEngineEnvironment::customToken(const std::optional<std::string>& tenantID, const std::string& uid)
{
    const auto token = local_->identity().createCustomToken(tenantID, uid);
    if (!token) ADD_FAILURE() << token.error().description();
    return token.value_or("");
}

namespace {

using DesktopCore::AnyValue;
using DesktopCore::Bytes;
using DesktopCore::CancellationToken;
using Map = DesktopCore::AnyValue::Map;
using namespace std::chrono_literals;

// An upper limit, not a delay: waits end as soon as their condition holds, so only a missing
// delivery costs the full time.
constexpr auto patience = 20s;
const std::string seededEmail = "ok@example.com";
const std::string seededPassword = "correct horse";
const std::string seededUID = "user-ok";

// Fails the test with the error's description, so a failure says what the backend answered.
#define ASSERT_OK(expression)                                                                                          \
    do {                                                                                                               \
        const auto& result_ = (expression);                                                                            \
        ASSERT_TRUE(result_.has_value()) << result_.error().description();                                             \
    } while (false)

// Evaluates the expression once. An unexpected success ends the current function, because there is
// no error to read then; a wrong code is only recorded and the test goes on. The fatal check
// returns without a value, so the macro fits only functions that return void.
#define EXPECT_STATUS(expression, status)                                                                              \
    do {                                                                                                               \
        const auto& result_ = (expression);                                                                            \
        ASSERT_FALSE(result_.has_value()) << "expected " << statusName(status);                                        \
        EXPECT_EQ(result_.error().code, status) << result_.error().description();                                      \
    } while (false)

// Collects what a listener delivers, so a test can wait for the n-th delivery without sleeping.
template <class T>
class Collector {
public:
    // Stores a copy under the lock, since a listener may deliver on another thread than the one
    // that runs the test.
    void add(const T& value)
    {
        // Notified under the lock: a waiter that has what it needs may destroy the collector as soon
        // as it returns, while a notify after the unlock would still be inside the condition.
        std::lock_guard lock(mutex_);
        values_.push_back(value);
        changed_.notify_all();
    }

    // The first `count` deliveries; fails (returns fewer) after the patience runs out.
    std::vector<T> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping and after each wake-up, so deliveries that came
        // before the call count and a spurious wake-up does no harm.
        changed_.wait_for(lock, patience, [&] { return values_.size() >= count; });
        // Hands back everything collected so far, which can be more than the count asked for.
        // Tests that compare the size exactly therefore notice an extra delivery too.
        return values_;
    }

    std::vector<T> values()
    {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

// Keeps the snapshot's order, so comparing the result also checks the sorting.
std::vector<std::string> idsOf(const QuerySnapshot& snapshot)
{
    std::vector<std::string> ids;
    for (const auto& document : snapshot.documents) ids.emplace_back(document.id());
    return ids;
}

// The query with a cursor of values as a client sends it: start or end, including the position or not.
enum class Bound { startAt, startAfter, endAt, endBefore };
Query bounded(const Query& query, Bound bound, std::vector<AnyValue> values)
{
    // Changes a copy of the specification; the query passed in stays as it was and can be bounded
    // again. With endBefore, for example, the end cursor is set and its flag is false, so the
    // position itself is left out.
    auto spec = query.spec();
    const bool start = bound == Bound::startAt || bound == Bound::startAfter;
    (start ? spec.start : spec.end) = Cursor{std::move(values), bound == Bound::startAt || bound == Bound::endAt};
    return Query(query.firestore(), std::move(spec));
}

// The sum of a field over the query, as the backend aggregates it.
std::expected<AnyValue, BackendError> sumOf(const Query& query, std::string_view field)
{
    // The field must parse as a path, because the result is dereferenced at once. "total" is the
    // name under which the answer is looked up below.
    auto result = query.aggregate({{Aggregation::Kind::sum, *FieldPath::parse(field), "total"}});
    if (!result) return std::unexpected(result.error());
    const auto found = result->find("total");
    // An answer without the requested name becomes an error of its own, so a caller never reads
    // past the end of the map.
    if (found == result->end()) return std::unexpected(BackendError(Service::firestore, StatusCode::internal, "no total"));
    return found->second;
}

// Compares more strictly than a query does: the kinds must match first, so the integer 1 doesn't
// pass for the double 1.0. Arrays and maps are compared by recursion, so nested values get the
// same treatment.
bool sameValue(const AnyValue& a, const AnyValue& b)
{
    // Exact kind and payload; NaN matches NaN, and -0.0 only -0.0.
    if (a.kind() != b.kind()) return false;
    // Comparing bits tells 0.0 from -0.0, which == calls equal. NaN never equals itself and can
    // have several bit patterns, hence the separate test for it.
    if (a.kind() == AnyValue::Kind::Double)
        return std::bit_cast<std::uint64_t>(*a.doubleValue()) == std::bit_cast<std::uint64_t>(*b.doubleValue()) ||
               (std::isnan(*a.doubleValue()) && std::isnan(*b.doubleValue()));
    if (a.kind() == AnyValue::Kind::Array) {
        const auto& x = *a.arrayValue();
        const auto& y = *b.arrayValue();
        if (x.size() != y.size()) return false;
        for (std::size_t index = 0; index < x.size(); ++index)
            if (!sameValue(x[index], y[index])) return false;
        return true;
    }
    if (a.kind() == AnyValue::Kind::Map) {
        const auto& x = *a.mapValue();
        const auto& y = *b.mapValue();
        if (x.size() != y.size()) return false;
        // Walks both maps in step and relies on them iterating in the same order. The size check
        // above keeps the second iterator from running past its end.
        for (auto xi = x.begin(), yi = y.begin(); xi != x.end(); ++xi, ++yi)
            if (xi->first != yi->first || !sameValue(xi->second, yi->second)) return false;
        return true;
    }
    return a == b;
}

} // namespace

// The order matters: the backend comes from the environment, and the user must exist before a test
// signs in. A fatal failure here makes GoogleTest skip the test body.
void BackendContract::SetUp()
{
    environment = GetParam().makeEnvironment();
    ASSERT_TRUE(environment);
    backend = environment->backend();
    // No tenant, so this is a user of the project. The admin claim is looked for again in the ID
    // token after sign-in.
    environment->addUser({std::nullopt, seededUID, seededEmail, seededPassword, "Olga Kay", {{"admin", AnyValue(true)}}});
}

// GoogleTest calls this even when SetUp failed halfway, so the backend may be null. Signing out
// comes first, and the backend is released before the environment that supplied it.
void BackendContract::TearDown()
{
    if (backend) backend->auth()->signOut();
    backend.reset();
    environment.reset();
}

std::shared_ptr<Firestore> BackendContract::db() { return backend->firestore(); }

// The key selects a database by name; without one, db() gives the default database.
std::shared_ptr<Firestore> BackendContract::tenantDB(const std::string& tenantKey) { return backend->firestore(tenantKey); }

// A failed sign-in is recorded but returns only from this helper. The calling test carries on and
// will usually fail at its next request.
void BackendContract::signIn() { ASSERT_OK(backend->auth()->signInWithPassword(seededEmail, seededPassword)); }

// --- Documents ---

TEST_P(BackendContract, SetReplacesWhileMergeDeepMerges)
{
    signIn();
    const auto document = db()->document("profiles/anna");
    ASSERT_OK(document.set({{"name", "Anna"}, {"address", Map{{"city", "Utrecht"}, {"street", "Oudegracht"}}}}));

    // The last argument asks for a merge. The city is replaced, the zip is added, and the street
    // and name, which aren't mentioned, remain.
    ASSERT_OK(document.set({{"address", Map{{"city", "Delft"}, {"zip", "2611"}}}}, true));
    auto snapshot = document.get();
    ASSERT_OK(snapshot);
    EXPECT_EQ(snapshot->data(), (Map{{"name", "Anna"},
                                     {"address", Map{{"city", "Delft"}, {"street", "Oudegracht"}, {"zip", "2611"}}}}));

    // Merge with deleteField removes just that member; an empty map replaces what was there.
    ASSERT_OK(document.set({{"address", Map{{"street", FieldValue::deleteField()}}}, {"tags", Map{}}}, true));
    snapshot = document.get();
    ASSERT_OK(snapshot);
    EXPECT_EQ(snapshot->data(), (Map{{"name", "Anna"}, {"address", Map{{"city", "Delft"}, {"zip", "2611"}}}, {"tags", Map{}}}));

    // Without the merge flag the whole document is replaced, so the name, tags and zip disappear
    // along with the old city.
    ASSERT_OK(document.set({{"address", Map{{"city", "Gouda"}}}}));
    snapshot = document.get();
    ASSERT_OK(snapshot);
    EXPECT_EQ(snapshot->data(), (Map{{"address", Map{{"city", "Gouda"}}}}));

    // deleteField outside merge and update is refused.
    EXPECT_STATUS(document.set({{"name", FieldValue::deleteField()}}), StatusCode::invalidArgument);
}

TEST_P(BackendContract, UpdateNeedsTheDocumentAndWritesDottedPaths)
{
    signIn();
    const auto document = db()->document("profiles/bert");
    EXPECT_STATUS(document.update({{"name", "Bert"}}), StatusCode::notFound);
    EXPECT_FALSE(document.get()->exists()) << "a failed update must not create the document";

    ASSERT_OK(document.set({{"name", "Bert"}, {"stats", Map{{"runs", 1}, {"wins", 0}}}, {"flag", 5}}));
    // Four cases in one update: "stats.runs" changes one member and leaves wins at 0; "flag.on"
    // replaces the number 5 with a map; "extra.deep.value" creates the maps on the way; and
    // deleteField takes the name out.
    ASSERT_OK(document.update({{"stats.runs", 2}, {"flag.on", true}, {"extra.deep.value", "x"}, {"name", FieldValue::deleteField()}}));
    const auto snapshot = document.get();
    ASSERT_OK(snapshot);
    EXPECT_EQ(snapshot->data(), (Map{{"stats", Map{{"runs", 2}, {"wins", 0}}},
                                     {"flag", Map{{"on", true}}},
                                     {"extra", Map{{"deep", Map{{"value", "x"}}}}}}));

    // A path given together with a path inside it is ambiguous.
    EXPECT_STATUS(document.update({{"stats", 1}, {"stats.runs", 2}}), StatusCode::invalidArgument);
}

TEST_P(BackendContract, DeleteRemovesAndDeletingAgainSucceeds)
{
    signIn();
    const auto document = db()->document("profiles/carl");
    ASSERT_OK(document.set({{"name", "Carl"}}));
    ASSERT_OK(document.remove());
    const auto snapshot = document.get();
    ASSERT_OK(snapshot);
    EXPECT_FALSE(snapshot->exists());
    // A missing document still gives a snapshot, which keeps its ID and answers false to exists().
    // A missing document is therefore not an error.
    EXPECT_EQ(snapshot->id(), "carl");
    // Removing what is already gone succeeds, unlike a second removal of a storage object further
    // down.
    ASSERT_OK(document.remove());
}

TEST_P(BackendContract, ValuesRoundTripExactly)
{
    signIn();
    // Zero bytes at the start and end, and 0xFF, would expose an encoding that treats bytes as
    // text or stops at a zero.
    const Bytes bytes{0x00, 0xFF, 0x10, 0x00};
    const DesktopCore::DocumentReference reference{std::string(defaultDatabaseName), "profiles/anna"};
    // Chosen for the edges of each kind. "before1970" is -1 second plus 500,000,000 nanoseconds,
    // half a second before the epoch. "moment" uses whole microseconds, the precision Firestore
    // keeps. "with.dot" is a literal field name here, because set doesn't split keys at dots the
    // way update does.
    const Map data{
        {"null", AnyValue()},
        {"true", true},
        {"int", std::numeric_limits<std::int64_t>::max()},
        {"negative", std::numeric_limits<std::int64_t>::min()},
        {"double", 0.1},
        {"negativeZero", -0.0},
        {"nan", std::nan("")},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"text", "Zoë 🚀 \"quoted\"\n"},
        {"bytes", bytes},
        {"moment", DesktopCore::Timestamp{1'700'000'000, 123'456'000}},
        {"before1970", DesktopCore::Timestamp{-1, 500'000'000}},
        {"reference", reference},
        {"array", AnyValue::array({1, "two", Map{{"three", 3.0}}, AnyValue()})},
        {"map", Map{{"inner", Map{{"deeper", AnyValue::array({})}}}, {"with.dot", 1}}},
    };
    const auto document = db()->document("values/all");
    ASSERT_OK(document.set(data));
    const auto snapshot = document.get(Source::server);
    ASSERT_OK(snapshot);
    ASSERT_TRUE(snapshot->exists());
    // Looks up the fields one by one so that a failure names the field; the size check after the
    // loop rules out extra ones.
    for (const auto& [key, value] : data) {
        const auto found = snapshot->data().find(key);
        ASSERT_NE(found, snapshot->data().end()) << key;
        EXPECT_TRUE(sameValue(found->second, value)) << key << ": " << found->second.describe();
    }
    EXPECT_EQ(snapshot->data().size(), data.size());
}

TEST_P(BackendContract, ServerTimestampsAreTheCommitTime)
{
    signIn();
    // The hour's margin lets the backend's clock run behind the test's clock without failing the
    // comparison.
    const auto before = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now() - 1h);
    const auto document = db()->document("events/first");
    ASSERT_OK(document.set({{"at", FieldValue::serverTimestamp()}, {"nested", Map{{"at", FieldValue::serverTimestamp()}}}}));
    auto snapshot = document.get();
    ASSERT_OK(snapshot);
    ASSERT_TRUE(snapshot->get("at") && snapshot->get("at")->timestampValue()) << "server timestamps read back as timestamps";
    const auto at = *snapshot->get("at")->timestampValue();
    // Both placeholders were part of one write, so they must have received the identical time, and
    // it must equal the document's update time below.
    EXPECT_EQ(*snapshot->get("nested.at"), AnyValue(at));
    EXPECT_GT(at, before);
    ASSERT_TRUE(snapshot->updateTime);
    EXPECT_EQ(at, *snapshot->updateTime);
    EXPECT_FALSE(snapshot->metadata.hasPendingWrites);

    ASSERT_OK(document.update({{"later", FieldValue::serverTimestamp()}}));
    snapshot = document.get();
    ASSERT_OK(snapshot);
    ASSERT_TRUE(snapshot->get("later") && snapshot->get("later")->timestampValue());
    // A later write gets a strictly later time, while the value stored earlier is left alone.
    EXPECT_GT(*snapshot->get("later")->timestampValue(), at);
    EXPECT_EQ(*snapshot->get("at"), AnyValue(at));

    // A server timestamp is accepted as a field or inside a map, but not as an array element.
    EXPECT_STATUS(document.set({{"list", AnyValue::array({FieldValue::serverTimestamp()})}}), StatusCode::invalidArgument);
}

TEST_P(BackendContract, DatabasesAreSeparate)
{
    signIn();
    // The same path is written in one database only, so finding it in the other would mean that
    // the two share their data.
    ASSERT_OK(tenantDB("acme")->document("scholen/one").set({{"name", "Acme school"}}));
    EXPECT_FALSE(db()->document("scholen/one").get()->exists());
    EXPECT_TRUE(tenantDB("acme")->document("scholen/one").get()->exists());
    EXPECT_EQ(tenantDB("acme")->databaseName(), "acme");
    EXPECT_EQ(db()->databaseName(), "(default)");
}

TEST_P(BackendContract, CacheOnlyReadsAreUnavailable)
{
    signIn();
    // Asking for the cache alone fails as unavailable; the read must not fall back to the server
    // or report the document as missing.
    EXPECT_STATUS(db()->document("profiles/anna").get(Source::cache), StatusCode::unavailable);
}

TEST_P(BackendContract, InvalidPathsAreRefused)
{
    signIn();
    // Document paths have an even number of segments and collection paths an odd number, so
    // "profiles" is no document and "a/b" no collection. Empty segments and names with double
    // underscores on both sides are refused as well.
    EXPECT_STATUS(db()->document("profiles").get(), StatusCode::invalidArgument);
    EXPECT_STATUS(db()->document("profiles//x").get(), StatusCode::invalidArgument);
    EXPECT_STATUS(db()->collection("a/b").get(), StatusCode::invalidArgument);
    EXPECT_STATUS(db()->document("a/__reserved__").set({{"x", 1}}), StatusCode::invalidArgument);
}

// --- Queries ---

void QueryContract::SetUp()
{
    // The base set-up must run first, because db() and signIn() use the backend that it creates.
    BackendContract::SetUp();
    signIn();
    cities = db()->collection("cities");
    // The expected lists below depend on small differences here: Antwerp's population is a double,
    // Antwerp has no tags, Utrecht has no address, and Nowhere has a null country.
    const std::vector<std::pair<std::string, Map>> seed = {
        {"ams", {{"name", "Amsterdam"}, {"population", 921'000}, {"area", 219.3}, {"tags", AnyValue::array({"capital", "port"})}, {"country", "NL"}, {"address", Map{{"zip", "1011"}}}}},
        {"rtm", {{"name", "Rotterdam"}, {"population", 655'000}, {"area", 324.1}, {"tags", AnyValue::array({"port"})}, {"country", "NL"}, {"address", Map{{"zip", "3011"}}}}},
        {"utr", {{"name", "Utrecht"}, {"population", 361'000}, {"area", 99.2}, {"tags", AnyValue::array({"rail"})}, {"country", "NL"}}},
        {"brx", {{"name", "Brussels"}, {"population", 1'200'000}, {"area", 32.6}, {"tags", AnyValue::array({"capital"})}, {"country", "BE"}}},
        {"ant", {{"name", "Antwerp"}, {"population", 530'000.0}, {"area", 204.5}, {"country", "BE"}}},
        // No population: left out of any query that filters or orders on it.
        {"ghe", {{"name", "Ghent"}, {"country", "BE"}}},
        // Population of another type: never matched by numeric ranges.
        {"xyz", {{"name", "Nowhere"}, {"population", "unknown"}, {"country", AnyValue()}}},
    };
    for (const auto& [id, data] : seed) ASSERT_OK(cities.document(id).set(data));
}

// On an error this records a failure and returns an empty list, so a table of cases can go on with
// its next entry.
std::vector<std::string> QueryContract::run(const Query& query)
{
    const auto snapshot = query.get();
    if (!snapshot) {
        ADD_FAILURE() << snapshot.error().description();
        return {};
    }
    return idsOf(*snapshot);
}

TEST_P(QueryContract, OperatorsOrderingLimitsAndCursors)
{
    using Ids = std::vector<std::string>;
    // Ascending, this gives utr 361,000, ant 530,000, rtm 655,000, ams 921,000, brx 1,200,000 and
    // then xyz, whose text sorts after numbers. Ghent has no population and is missing. The cursor
    // cases below are cuts from this sequence.
    const auto byPopulation = cities.orderBy("population");
    struct Case {
        std::string name;
        Query query;
        Ids expected;
    };
    // Without an explicit order, equality and membership filters give documents by ID, while a
    // range or inequality sorts on its own field first. That is why "not equal" starts with xyz,
    // whose country is null, and goes on with the Belgian cities by ID. Range filters stay within
    // the type of their value, but cursors don't: starting after 655,000 still includes xyz.
    // Limiting to the last two takes the end of the sequence and returns it in ascending order.
    const std::vector<Case> cases = {
        {"equal", cities.where("country", FilterOperator::equal, "NL"), {"ams", "rtm", "utr"}},
        {"equal integer matches double", cities.where("population", FilterOperator::equal, 530'000), {"ant"}},
        {"equal null", cities.where("country", FilterOperator::equal, AnyValue()), {"xyz"}},
        {"equal on a nested path", cities.where("address.zip", FilterOperator::equal, "3011"), {"rtm"}},
        {"not equal skips documents without the field", cities.where("country", FilterOperator::notEqual, "NL"),
         {"xyz", "ant", "brx", "ghe"}},
        {"less than stays within numbers", cities.where("population", FilterOperator::lessThan, 600'000),
         {"utr", "ant"}},
        {"less or equal", cities.where("population", FilterOperator::lessThanOrEqual, 655'000), {"utr", "ant", "rtm"}},
        {"greater than", cities.where("population", FilterOperator::greaterThan, 655'000), {"ams", "brx"}},
        {"greater or equal, double bound", cities.where("population", FilterOperator::greaterThanOrEqual, 655'000.0),
         {"rtm", "ams", "brx"}},
        {"string range", cities.where("name", FilterOperator::greaterThanOrEqual, "R").where("name", FilterOperator::lessThan, "V"),
         {"rtm", "utr"}},
        {"array-contains", cities.where("tags", FilterOperator::arrayContains, "port"), {"ams", "rtm"}},
        {"array-contains-any", cities.where("tags", FilterOperator::arrayContainsAny, AnyValue::array({"rail", "capital"})),
         {"ams", "brx", "utr"}},
        {"in", cities.where("name", FilterOperator::in, AnyValue::array({"Utrecht", "Ghent", "Paris"})), {"ghe", "utr"}},
        {"not-in", cities.where("country", FilterOperator::notIn, AnyValue::array({"NL", "BE"})), {"xyz"}},
        {"document ID in", cities.where(FieldPath::documentID(), FilterOperator::in, AnyValue::array({"utr", "ams", "nope"})),
         {"ams", "utr"}},
        {"order ascending drops documents without the field", byPopulation, {"utr", "ant", "rtm", "ams", "brx", "xyz"}},
        {"order descending", cities.orderBy("population", true), {"xyz", "brx", "ams", "rtm", "ant", "utr"}},
        {"order by two fields", cities.orderBy("country", true).orderBy("name"),
         {"ams", "rtm", "utr", "ant", "brx", "ghe", "xyz"}},
        {"order by document ID descending", cities.where("country", FilterOperator::equal, "NL").orderBy(FieldPath::documentID(), true),
         {"utr", "rtm", "ams"}},
        {"limit", byPopulation.limit(2), {"utr", "ant"}},
        {"limit to last keeps query order", byPopulation.limitToLast(2), {"brx", "xyz"}},
        {"start after values", bounded(byPopulation, Bound::startAfter, {655'000}), {"ams", "brx", "xyz"}},
        {"start at values", bounded(byPopulation, Bound::startAt, {655'000}), {"rtm", "ams", "brx", "xyz"}},
        {"end before", bounded(byPopulation, Bound::endBefore, {655'000}), {"utr", "ant"}},
        {"end at", bounded(byPopulation, Bound::endAt, {655'000.0}), {"utr", "ant", "rtm"}},
        {"start after and limit", bounded(byPopulation, Bound::startAfter, {361'000}).limit(2), {"ant", "rtm"}},
        {"filter, order and limit to last",
         cities.where("country", FilterOperator::equal, "NL").orderBy("area").limitToLast(2), {"ams", "rtm"}},
    };
    // A mismatch is recorded with the name of its case and the loop continues, so one run shows
    // all failing cases.
    for (const auto& test : cases) EXPECT_EQ(run(test.query), test.expected) << test.name;
}

TEST_P(QueryContract, StartAfterASnapshotPagesThroughTies)
{
    // Three documents share the ordered value: the document name breaks the tie, so paging by
    // snapshot neither skips nor repeats one.
    const auto ties = db()->collection("ties");
    // Written out of order, so the expected result can't come from the order of insertion. Only d
    // has rank 2.
    for (const auto* id : {"c", "a", "b", "d"}) ASSERT_OK(ties.document(id).set({{"rank", std::string(id) == "d" ? 2 : 1}}));
    const auto ordered = ties.orderBy("rank");
    const auto first = ordered.limit(2).get();
    ASSERT_OK(first);
    EXPECT_EQ(idsOf(*first), (std::vector<std::string>{"a", "b"}));
    // The cursor taken from a snapshot holds the document name beside the rank. After (1, b) come
    // c with rank 1 and d with rank 2; a cursor with the bare value 1 would have skipped c.
    const auto second = ordered.startAfter(first->documents.back()).limit(2).get();
    ASSERT_OK(second);
    EXPECT_EQ(idsOf(*second), (std::vector<std::string>{"c", "d"}));

    // A descending order turns the tie-break around as well: the full sequence is d, c, b, a, so b
    // and a follow c.
    const auto descending = ties.orderBy("rank", true);
    const auto page = descending.startAfter(*ties.document("c").get()).get();
    ASSERT_OK(page);
    EXPECT_EQ(idsOf(*page), (std::vector<std::string>{"b", "a"}));
}

TEST_P(QueryContract, ValueTypesSortInTheBackendsOrder)
{
    const auto mixed = db()->collection("mixed");
    // Listed from the highest type to the lowest, the exact reverse of the expected answer, so a
    // backend that returned the order of writing would fail.
    const std::vector<std::pair<std::string, AnyValue>> values = {
        {"map", Map{{"a", 1}}},
        {"array", AnyValue::array({1})},
        {"reference", DesktopCore::DocumentReference{std::string(defaultDatabaseName), "a/b"}},
        {"bytes", Bytes{1, 2}},
        {"string", "text"},
        {"timestamp", DesktopCore::Timestamp{1, 0}},
        {"two", 2.5},
        {"one", 1},
        {"nan", std::nan("")},
        {"false", false},
        {"null", AnyValue()},
    };
    for (const auto& [id, value] : values) ASSERT_OK(mixed.document(id).set({{"v", value}}));
    // Integers and doubles sort together by value, 1 before 2.5, and NaN comes before the other
    // numbers.
    EXPECT_EQ(run(mixed.orderBy("v")),
              (std::vector<std::string>{"null", "false", "nan", "one", "two", "timestamp", "string", "bytes", "reference",
                                        "array", "map"}));
}

TEST_P(QueryContract, MalformedQueriesAreRefused)
{
    // Thirty values is the most that "in" accepts, so the test takes both sides of the limit: 31
    // are refused and the same list without its last value passes.
    AnyValue::Array thirtyOne;
    for (int index = 0; index < 31; ++index) thirtyOne.push_back(index);
    AnyValue::Array thirty(thirtyOne.begin(), thirtyOne.end() - 1);
    EXPECT_STATUS(cities.where("population", FilterOperator::in, thirtyOne).get(), StatusCode::invalidArgument);
    EXPECT_TRUE(cities.where("population", FilterOperator::in, thirty).get().has_value());
    EXPECT_STATUS(cities.where("population", FilterOperator::in, AnyValue::array({})).get(), StatusCode::invalidArgument);
    // The last documents have no meaning without an order, so limitToLast needs an explicit
    // orderBy.
    EXPECT_STATUS(cities.limitToLast(1).get(), StatusCode::invalidArgument);
    EXPECT_STATUS(cities.where("population", FilterOperator::lessThan, AnyValue()).get(), StatusCode::invalidArgument);
    EXPECT_STATUS(cities.where("a..b", FilterOperator::equal, 1).get(), StatusCode::invalidArgument);
    // Three cursor values are more than a query ordered on one field has positions for.
    EXPECT_STATUS(bounded(cities.orderBy("name"), Bound::startAfter, {"a", "b", "c"}).get(), StatusCode::invalidArgument);
}

TEST_P(QueryContract, CountAndSumAreAnsweredByTheBackend)
{
    const auto count = cities.count();
    ASSERT_OK(count);
    // Counts the whole collection, including the documents that lack a field or hold another type.
    EXPECT_EQ(*count, 7);
    const auto dutch = cities.where("country", FilterOperator::equal, "NL");
    // A failed count turns into -1, so it can't be mistaken for a real answer; this matters most
    // for the count of zero on the next line.
    EXPECT_EQ(dutch.count().value_or(-1), 3);
    EXPECT_EQ(cities.where("country", FilterOperator::equal, "FR").count().value_or(-1), 0);

    // All integers: an integer sum; text and missing values are ignored.
    const auto integerSum = sumOf(dutch, "population");
    ASSERT_OK(integerSum);
    // 1,937,000 as an integer: the comparison is with an integer value, so a double sum of the
    // same size is not what is asked for.
    EXPECT_EQ(*integerSum, AnyValue(921'000 + 655'000 + 361'000));
    // One double among them makes the sum a double.
    const auto mixedSum = sumOf(cities, "population");
    ASSERT_OK(mixedSum);
    ASSERT_TRUE(mixedSum->doubleValue());
    // Antwerp's 530,000.0 makes the difference. The total is 3,667,000; Ghent has nothing to add
    // and Nowhere's text is passed over.
    EXPECT_DOUBLE_EQ(*mixedSum->doubleValue(), 921'000 + 655'000 + 361'000 + 1'200'000 + 530'000.0);
    const auto areaSum = sumOf(dutch, "area");
    ASSERT_OK(areaSum);
    // About 642.6. These fractions have no exact binary form, so the result may depend on the
    // order of adding and is compared with a tolerance.
    EXPECT_NEAR(areaSum->doubleValue().value_or(0), 219.3 + 324.1 + 99.2, 1e-9);
    // A sum over no documents is the integer 0. The fallback is text, so an error can't pass for
    // that answer.
    EXPECT_EQ(sumOf(cities.where("country", FilterOperator::equal, "FR"), "population").value_or(AnyValue("x")), AnyValue(0));
    // The limit bounds what is aggregated.
    EXPECT_EQ(cities.orderBy("population").limit(2).count().value_or(-1), 2);
}

// --- Listeners ---

TEST_P(BackendContract, QueryListenerSeesAddChangeAndRemove)
{
    signIn();
    const auto messages = db()->collection("chats/c1/messages");
    // Written before the listener exists, so the first snapshot already holds a document and
    // reports it as added.
    ASSERT_OK(messages.document("m1").set({{"text", "hello"}, {"order", 1}}));

    // Declared before the registration, so they are destroyed after it; the callbacks hold
    // references to both.
    Collector<QuerySnapshot> snapshots;
    Collector<BackendError> errors;
    auto registration = messages.orderBy("order").addSnapshotListener(
        [&](const QuerySnapshot& snapshot) { snapshots.add(snapshot); }, [&](const BackendError& error) { errors.add(error); });

    // The test waits for a snapshot after each write before it makes the next one. Two writes in
    // quick succession could otherwise arrive as one snapshot, and the counts would no longer
    // match.
    auto seen = snapshots.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(idsOf(seen[0]), (std::vector<std::string>{"m1"}));
    ASSERT_EQ(seen[0].changes.size(), 1u);
    EXPECT_EQ(seen[0].changes[0].type, DocumentChangeType::added);

    ASSERT_OK(messages.document("m2").set({{"text", "second"}, {"order", 2}}));
    seen = snapshots.waitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(idsOf(seen[1]), (std::vector<std::string>{"m1", "m2"}));
    ASSERT_EQ(seen[1].changes.size(), 1u);
    EXPECT_EQ(seen[1].changes[0].type, DocumentChangeType::added);
    // The position in the new result: m2 has order 2 and so comes after m1, at index 1.
    EXPECT_EQ(seen[1].changes[0].newIndex, 1);

    ASSERT_OK(messages.document("m1").update({{"text", "edited"}}));
    seen = snapshots.waitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_EQ(seen[2].changes.size(), 1u);
    EXPECT_EQ(seen[2].changes[0].type, DocumentChangeType::modified);
    EXPECT_EQ(seen[2].changes[0].document.data().at("text"), AnyValue("edited"));

    ASSERT_OK(messages.document("m2").remove());
    seen = snapshots.waitFor(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(idsOf(seen[3]), (std::vector<std::string>{"m1"}));
    ASSERT_EQ(seen[3].changes.size(), 1u);
    EXPECT_EQ(seen[3].changes[0].type, DocumentChangeType::removed);
    // A removed document has no place in the new result, so the change gives its position in the
    // previous one, where m2 stood at index 1.
    EXPECT_EQ(seen[3].changes[0].oldIndex, 1);

    registration.remove();
    // Taken after the removal and before the next write, so that any later delivery would raise
    // the count.
    const auto countAfterRemoval = snapshots.values().size();
    ASSERT_OK(messages.document("m3").set({{"text", "unseen"}, {"order", 3}}));
    // A document listener registered after the write is delivered after it: once it has fired,
    // a removed query listener would have fired too.
    Collector<DocumentSnapshot> fence;
    auto fenceRegistration = messages.document("m3").addSnapshotListener([&](const DocumentSnapshot& s) { fence.add(s); });
    ASSERT_EQ(fence.waitFor(1).size(), 1u);
    EXPECT_EQ(snapshots.values().size(), countAfterRemoval);
    EXPECT_TRUE(errors.values().empty());
}

TEST_P(BackendContract, DocumentListenerSeesEveryState)
{
    signIn();
    const auto document = db()->document("settings/theme");
    Collector<DocumentSnapshot> snapshots;
    auto registration = document.addSnapshotListener([&](const DocumentSnapshot& snapshot) { snapshots.add(snapshot); });
    // A listener on a missing document isn't left silent: its first delivery is a snapshot that
    // says the document doesn't exist.
    ASSERT_EQ(snapshots.waitFor(1).size(), 1u);
    EXPECT_FALSE(snapshots.values()[0].exists());

    ASSERT_OK(document.set({{"color", "dark"}}));
    // Waiting here keeps "dark" from being overtaken by "light", since a listener may skip states
    // that are replaced quickly.
    ASSERT_EQ(snapshots.waitFor(2).size(), 2u);
    ASSERT_OK(document.set({{"color", "light"}}));
    ASSERT_EQ(snapshots.waitFor(3).size(), 3u);
    ASSERT_OK(document.remove());
    const auto seen = snapshots.waitFor(4);
    // The four deliveries are absent, dark, light and absent again.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].data().at("color"), AnyValue("dark"));
    EXPECT_EQ(seen[2].data().at("color"), AnyValue("light"));
    EXPECT_FALSE(seen[3].exists());
    EXPECT_FALSE(seen[3].metadata.fromCache);
}

TEST_P(BackendContract, ListenerMayRemoveItselfDuringItsCallback)
{
    signIn();
    const auto document = db()->document("settings/once");
    ASSERT_OK(document.set({{"n", 1}}));
    std::mutex mutex;
    ListenerRegistration registration;
    std::atomic<int> calls = 0;
    Collector<int> done;
    {
        // Held until the registration is assigned, so a callback on another thread can't remove a
        // registration that isn't there yet. The first delivery must not run on this thread inside
        // the call, because the callback takes the same non-recursive mutex.
        std::lock_guard lock(mutex);
        registration = document.addSnapshotListener([&](const DocumentSnapshot&) {
            ++calls;
            std::lock_guard inner(mutex);
            registration.remove();
            // Reported after the removal, so once the test wakes up, the listener has already
            // taken itself out.
            done.add(1);
        });
    }
    ASSERT_EQ(done.waitFor(1).size(), 1u);
    // This write would cause a second call if the listener were still registered. The new listener
    // that follows is the sign that deliveries have moved past it.
    ASSERT_OK(document.set({{"n", 2}}));
    Collector<DocumentSnapshot> fence;
    auto fenceRegistration = document.addSnapshotListener([&](const DocumentSnapshot& s) { fence.add(s); });
    ASSERT_EQ(fence.waitFor(1).size(), 1u);
    EXPECT_EQ(calls.load(), 1);
}

TEST_P(BackendContract, InvalidQueryListenerReportsAnError)
{
    signIn();
    Collector<BackendError> errors;
    // Registering doesn't return the error itself; it arrives through the error callback, and the
    // result callback must stay silent.
    auto registration = db()->collection("cities").limitToLast(3).addSnapshotListener(
        [](const QuerySnapshot&) { ADD_FAILURE() << "an invalid query has no result"; },
        [&](const BackendError& error) { errors.add(error); });
    const auto seen = errors.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, StatusCode::invalidArgument);
}

// --- Transactions and batches ---

TEST_P(BackendContract, TransactionRetriesAfterAConflictingWrite)
{
    signIn();
    const auto counter = db()->document("counters/visits");
    ASSERT_OK(counter.set({{"count", 1}}));

    int attempts = 0;
    // The body runs again for each attempt, so anything it counts must live outside it and
    // anything it reads must be read afresh.
    const auto result = db()->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
        ++attempts;
        const auto snapshot = transaction.get(counter);
        if (!snapshot) return std::unexpected(snapshot.error());
        const auto count = snapshot->get("count")->intValue().value_or(0);
        // Another client writes between this attempt's read and its commit.
        if (attempts == 1) {
            // Goes around the transaction, and only on the first attempt. That attempt read 1 and
            // wants to write 2, but the document has become 10, so the commit is refused; the
            // second attempt reads 10 and writes 11.
            if (auto written = counter.set({{"count", 10}}); !written) return std::unexpected(written.error());
        }
        transaction.set(counter, {{"count", count + 1}});
        return {};
    });
    ASSERT_OK(result);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(*counter.get()->get("count"), AnyValue(11)) << "the retry read the conflicting write";
}

TEST_P(BackendContract, TransactionGivesUpAfterMaxAttempts)
{
    signIn();
    const auto counter = db()->document("counters/busy");
    ASSERT_OK(counter.set({{"count", 0}}));
    int attempts = 0;
    const auto result = db()->runTransaction(
        [&](Transaction& transaction) -> std::expected<void, BackendError> {
            ++attempts;
            if (auto snapshot = transaction.get(counter); !snapshot) return std::unexpected(snapshot.error());
            // Conflicts in each attempt, writing 101, 102 and 103 outside the transaction, so none
            // of the commits can succeed.
            if (auto written = counter.set({{"count", 100 + attempts}}); !written) return std::unexpected(written.error());
            transaction.set(counter, {{"count", -1}});
            return {};
        },
        3);
    EXPECT_STATUS(result, StatusCode::aborted);
    EXPECT_EQ(attempts, 3);
    // The value left is the outside write of the third attempt; a -1 would mean that a refused
    // commit got through.
    EXPECT_EQ(*counter.get()->get("count"), AnyValue(103)) << "no attempt's writes were committed";
}

TEST_P(BackendContract, TransactionReadsComeBeforeWritesAndBodyErrorsEndIt)
{
    signIn();
    const auto a = db()->document("tx/a");
    const auto b = db()->document("tx/b");
    auto result = db()->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
        // The write is only queued at this point. Reading after it is refused, the body passes
        // that error on, and the queued write is dropped.
        transaction.set(a, {{"x", 1}});
        const auto late = transaction.get(b);
        if (!late) return std::unexpected(late.error());
        return {};
    });
    EXPECT_STATUS(result, StatusCode::invalidArgument);
    EXPECT_FALSE(a.get()->exists());

    int attempts = 0;
    result = db()->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
        ++attempts;
        transaction.set(a, {{"x", 1}});
        // An error from the body is final: it comes out with its own code, isn't retried, and
        // leaves nothing written.
        return std::unexpected(BackendError(Service::firestore, StatusCode::failedPrecondition, "not today"));
    });
    EXPECT_STATUS(result, StatusCode::failedPrecondition);
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(a.get()->exists());
}

TEST_P(BackendContract, BatchIsAllOrNothing)
{
    signIn();
    const auto existing = db()->document("batch/existing");
    ASSERT_OK(existing.set({{"n", 1}}));

    auto failing = db()->batch();
    // The first two operations would succeed alone. The update of a missing document refuses the
    // whole batch, so batch/new isn't created and n stays 1.
    failing.set(db()->document("batch/new"), {{"n", 2}})
        .update(existing, {{"n", 3}})
        .update(db()->document("batch/missing"), {{"n", 4}});
    EXPECT_STATUS(failing.commit(), StatusCode::notFound);
    EXPECT_FALSE(db()->document("batch/new").get()->exists());
    EXPECT_EQ(*existing.get()->get("n"), AnyValue(1));

    auto succeeding = db()->batch();
    succeeding.set(db()->document("batch/new"), {{"n", 2}}).update(existing, {{"n", 3}});
    ASSERT_OK(succeeding.commit());
    EXPECT_EQ(*db()->document("batch/new").get()->get("n"), AnyValue(2));
    EXPECT_EQ(*existing.get()->get("n"), AnyValue(3));

    // Invalid data anywhere fails the batch before anything is sent.
    auto invalid = db()->batch();
    // The first document is valid and must still not appear, because the field name "__bad__" in
    // the second one is refused.
    invalid.set(db()->document("batch/other"), {{"n", 5}}).set(db()->document("batch/bad"), {{"__bad__", 1}});
    EXPECT_STATUS(invalid.commit(), StatusCode::invalidArgument);
    EXPECT_FALSE(db()->document("batch/other").get()->exists());
}

// --- Functions ---

TEST_P(BackendContract, StreamingCallDeliversMessagesThenResult)
{
    signIn();
    // Counts down from the number in the payload, one message per step, then returns a result with
    // the caller's ID. Without a "from" it counts from 0 and sends no messages.
    environment->registerFunction("countdown", [](const AnyValue& payload, const CallContext& context,
                                                  const StreamMessageHandler& emit) -> std::expected<AnyValue, BackendError> {
        const auto from = payload["from"] ? payload["from"]->intValue().value_or(0) : 0;
        for (auto n = from; n > 0; --n) emit(AnyValue(Map{{"n", n}}));
        return AnyValue(Map{{"done", true}, {"uid", context.uid.value_or("")}});
    });
    std::vector<AnyValue> messages;
    // The list needs no lock because it is read only after stream() has returned; by then the
    // three messages must have been delivered.
    const auto result = backend->functions()->callable("countdown").stream(
        Map{{"from", 3}}, [&](const AnyValue& message) { messages.push_back(message); });
    ASSERT_OK(result);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], AnyValue(Map{{"n", 3}}));
    EXPECT_EQ(messages[2], AnyValue(Map{{"n", 1}}));
    // The user ID comes from the call context, which shows that the call was made as the signed-in
    // user and not on the payload's word.
    EXPECT_EQ(*result, AnyValue(Map{{"done", true}, {"uid", seededUID}}));

    // A plain call to the same function ignores the streamed messages and gives just the result.
    const auto plain = backend->functions()->callable("countdown").call(Map{{"from", 2}});
    ASSERT_OK(plain);
    EXPECT_EQ((*plain)["done"] ? *(*plain)["done"] : AnyValue(), AnyValue(true));
}

TEST_P(BackendContract, CallTimesOut)
{
    signIn();
    environment->registerFunction("slow", [](const AnyValue&, const CallContext& context,
                                             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
        // Ends when the call is given up (or, should that never come, after a long while).
        std::mutex mutex;
        std::condition_variable cancelled;
        bool stop = false;
        // Declared after the mutex, condition and flag that its callback uses, so it is destroyed
        // before them.
        auto registration = context.cancellation.onCancel([&] {
            std::lock_guard lock(mutex);
            stop = true;
            cancelled.notify_all();
        });
        std::unique_lock lock(mutex);
        // The flag is checked under the lock, so a cancel that comes before the wait begins is not
        // missed.
        cancelled.wait_for(lock, 30s, [&] { return stop; });
        return AnyValue("late");
    });
    const auto started = std::chrono::steady_clock::now();
    // The time limit belongs to the callable: 300 milliseconds against a handler that would
    // otherwise hold on for 30 seconds.
    const auto result = backend->functions()->callable("slow", 300ms).call(Map{});
    EXPECT_STATUS(result, StatusCode::deadlineExceeded);
    // Well below the handler's 30 seconds and far above the 300 milliseconds, so a slow machine
    // passes but a caller that waits for the handler's own limit does not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST_P(BackendContract, CancellingStopsACall)
{
    signIn();
    // The handler outlives this test's frame (it ends when the backend notices the cancel), so it
    // captures nothing.
    environment->registerFunction("endless", [](const AnyValue&, const CallContext& context,
                                                const StreamMessageHandler& emit) -> std::expected<AnyValue, BackendError> {
        // The first message proves that the handler is running. The client cancels on receiving
        // it, so the test covers a call under way and not one stopped before it began.
        emit(AnyValue("started"));
        std::promise<void> cancelled;
        // The promise can be fulfilled only once, so this relies on the callback being run a
        // single time.
        auto registration = context.cancellation.onCancel([&] { cancelled.set_value(); });
        cancelled.get_future().wait_for(30s);
        return AnyValue("finished");
    });
    CancellationToken token;
    // The token is cancelled from inside the message callback, so cancelling must work while
    // stream() is still busy on the caller's side.
    const auto result = backend->functions()->callable("endless").stream(
        Map{}, [&](const AnyValue&) { token.cancel(); }, token);
    EXPECT_STATUS(result, StatusCode::cancelled);
}

TEST_P(BackendContract, EveryErrorStatusReachesTheCaller)
{
    signIn();
    environment->registerFunction("fail", [](const AnyValue& payload, const CallContext&,
                                             const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
        const auto code = static_cast<StatusCode>(payload["code"]->intValue().value_or(2));
        BackendError error(Service::functions, code, "failed with " + std::string(statusName(code)));
        // The details repeat the code as a number, so the caller's side can check that structured
        // data arrives along with the code and the message.
        error.details = AnyValue(Map{{"field", "title"}, {"code", static_cast<std::int64_t>(code)}});
        return std::unexpected(error);
    });
    for (int number = 1; number <= 16; ++number) {
        const auto code = static_cast<StatusCode>(number);
        const auto result = backend->functions()->callable("fail").call(Map{{"code", number}});
        ASSERT_FALSE(result.has_value()) << statusName(code);
        EXPECT_EQ(result.error().code, code) << statusName(code);
        EXPECT_EQ(result.error().service, Service::functions);
        // The function was reached and gave an answer, so its error doesn't count as a lost
        // connection, whatever its code.
        EXPECT_FALSE(result.error().isConnectionFailure()) << statusName(code);
        EXPECT_EQ(result.error().message, "failed with " + std::string(statusName(code)));
        ASSERT_TRUE(result.error().details) << statusName(code);
        EXPECT_EQ(*result.error().details, AnyValue(Map{{"field", "title"}, {"code", number}}));
    }
}

TEST_P(BackendContract, FunctionsNeedAKnownNameAndACaller)
{
    environment->registerFunction("private", [](const AnyValue&, const CallContext&, const StreamMessageHandler&)
                                                 -> std::expected<AnyValue, BackendError> { return AnyValue("secret"); });
    // The last argument, true, opens this function to callers who haven't signed in; the one above
    // is registered without it and refuses them.
    environment->registerFunction(
        "listPublicLoginTenants",
        [](const AnyValue&, const CallContext& context, const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            return AnyValue(Map{{"anonymous", !context.uid.has_value()}});
        },
        true);
    const auto functions = backend->functions();
    EXPECT_EQ(functions->region(), "europe-west1");
    // These calls must come before signIn(), as they test what happens without a user.
    EXPECT_STATUS(functions->callable("private").call(Map{}), StatusCode::unauthenticated);
    const auto open = functions->callable("listPublicLoginTenants").call(Map{});
    ASSERT_OK(open);
    EXPECT_EQ(*open, AnyValue(Map{{"anonymous", true}}));

    signIn();
    EXPECT_EQ(functions->callable("private").call(Map{}).value_or(AnyValue()), AnyValue("secret"));
    // Made while signed in, so the unknown name decides the answer and not the missing user.
    EXPECT_STATUS(functions->callable("noSuchFunction").call(Map{}), StatusCode::notFound);
}

// --- Storage ---

TEST_P(BackendContract, UploadReportsProgressAndDownloadHonoursTheLimit)
{
    signIn();
    const auto storage = backend->storage();
    // 716,800 bytes with a repeating pattern: the index times 7, cut to one byte, so index 37
    // gives 259 and is stored as 3. Bytes that are lost or moved show up in the comparison.
    Bytes data(700 * 1024);
    for (std::size_t index = 0; index < data.size(); ++index) data[index] = static_cast<std::uint8_t>(index * 7);

    std::vector<TransferProgress> reports;
    const auto uploaded = storage->upload("flamelink/media/report.bin", data, "application/pdf",
                                          [&](const TransferProgress& progress) { reports.push_back(progress); }, {});
    ASSERT_OK(uploaded);
    EXPECT_EQ(uploaded->size, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(uploaded->contentType, "application/pdf");
    ASSERT_FALSE(reports.empty());
    // Reports may repeat a number but never go back, and the last one must equal the full size.
    for (std::size_t index = 1; index < reports.size(); ++index)
        EXPECT_GE(reports[index].transferred, reports[index - 1].transferred);
    EXPECT_EQ(reports.back().transferred, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(reports.back().total, static_cast<std::int64_t>(data.size()));

    // The limit is inclusive: an object of exactly that size comes through. One byte less is
    // refused with an error, and no shortened content is returned.
    const auto whole = storage->download("flamelink/media/report.bin", static_cast<std::int64_t>(data.size()), {});
    ASSERT_OK(whole);
    EXPECT_EQ(*whole, data);
    EXPECT_STATUS(storage->download("flamelink/media/report.bin", static_cast<std::int64_t>(data.size()) - 1, {}),
                  StatusCode::resourceExhausted);

    const auto metadata = storage->metadata("flamelink/media/report.bin", {});
    ASSERT_OK(metadata);
    EXPECT_EQ(metadata->contentType, "application/pdf");
    // The form of the URL differs between backends, so the test asks only that there is one.
    const auto url = storage->downloadURL("flamelink/media/report.bin", {});
    ASSERT_OK(url);
    EXPECT_FALSE(url->empty());
}

TEST_P(BackendContract, FilesGoUpAndComeDownWhole)
{
    signIn();
    const auto storage = backend->storage();
    // The random seed and the fixture's address go into the name to keep test processes that share
    // the temporary directory apart.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("korvane-contract-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder);
    const auto source = folder / "source.txt";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the upload reads it.
    std::ofstream(source) << "hello, storage";
    ASSERT_OK(storage->uploadFile("docs/hello.txt", source, "text/plain", {}, {}));

    const auto destination = folder / "copy.txt";
    // The destination exists beforehand, so the download has to replace a file and not merely
    // create one.
    std::ofstream(destination) << "old contents";
    ASSERT_OK(storage->downloadToFile("docs/hello.txt", destination, {}, {}));
    std::ifstream in(destination);
    const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "hello, storage");
    // Only source.txt and copy.txt may be there; a third entry would be something the download
    // left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2)
        << "no temporary file is left beside the destination";

    ASSERT_OK(storage->remove("docs/hello.txt", {}));
    // Once removed, the object is reported as not found by the download and by a second removal
    // alike.
    EXPECT_STATUS(storage->download("docs/hello.txt", 1000, {}), StatusCode::notFound);
    EXPECT_STATUS(storage->remove("docs/hello.txt", {}), StatusCode::notFound);
    EXPECT_STATUS(storage->downloadToFile("docs/hello.txt", destination, {}, {}), StatusCode::notFound);
    in.close();
    // Opened afresh, so the file is read again from its start after the failed download.
    std::ifstream again(destination);
    const std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "hello, storage") << "a failed download leaves the destination alone";
    std::filesystem::remove_all(folder);
}

// Contents handed over piece by piece, more than the sender buffers at once: they arrive whole, and a
// producer that fails or gives another length than announced leaves no object.
TEST_P(BackendContract, StreamedUploadsArriveWholeOrNotAtAll)
{
    signIn();
    const auto storage = backend->storage();
    std::vector<std::uint8_t> piece(1 << 20);
    // The extra i / 251 breaks the period of 256 that i * 7 has alone. Byte 0 is 0, but byte 256
    // gives 1792 + 1, stored as 1, so shifted blocks don't look the same.
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    constexpr int pieces = 9;
    // Nine pieces of 1,048,576 bytes and a tail of 3 make 9,437,187 bytes.
    const std::int64_t size = std::int64_t(piece.size()) * pieces + 3;
    // Returns a producer that writes count whole pieces and then the first tail bytes. It copies
    // the two numbers, which end with this call, and refers to the piece, which lives for the
    // whole test. When the writer refuses a piece, the producer stops and passes false on.
    const auto produce = [&](int count, std::size_t tail) {
        return [&piece, count, tail](const CloudBackend::Storage::ContentWriter& write) {
            for (int i = 0; i < count; ++i)
                if (!write(piece)) return false;
            return write(std::span<const std::uint8_t>(piece).first(tail));
        };
    };
    const auto stored = storage->uploadStream("docs/streamed.bin", size, produce(pieces, 3), "audio/wav", {}, {});
    ASSERT_OK(stored);
    EXPECT_EQ(stored->size, size);
    const auto back = storage->download("docs/streamed.bin", size, {});
    ASSERT_OK(back);
    ASSERT_EQ(std::int64_t(back->size()), size);
    // Checks the ninth piece, the last whole one, which starts at 8 MiB. The 3 bytes after it are
    // covered by the size above and the hash below.
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), back->begin() + std::ptrdiff_t(piece.size()) * (pieces - 1)));
    // Ties the hash reported by the upload to the bytes that come back from the download.
    EXPECT_EQ(stored->sha256, DesktopCore::sha256Hex(*back));

    struct Case {
        const char* name;
        int count;
        std::size_t tail;
        bool fails;
    };
    // With 9,437,187 bytes announced, "short" delivers one byte less and "long" one more.
    // "failing" hands over two pieces and then returns false, although the writer took them.
    for (const Case& bad : {Case{"short", pieces, 2, false}, Case{"long", pieces, 4, false}, Case{"failing", 2, 0, true}}) {
        SCOPED_TRACE(bad.name);
        auto producer = produce(bad.count, bad.tail);
        const auto result = storage->uploadStream("docs/broken.bin", size,
                                                  [&](const CloudBackend::Storage::ContentWriter& write) {
                                                      return producer(write) && !bad.fails;
                                                  },
                                                  "audio/wav", {}, {});
        EXPECT_FALSE(result.has_value());
        // An object with partial contents would have metadata, so not found means that nothing was
        // kept under this name.
        EXPECT_STATUS(storage->metadata("docs/broken.bin", {}), StatusCode::notFound);
    }
}

TEST_P(BackendContract, ObjectPathsCannotEscape)
{
    signIn();
    const auto storage = backend->storage();
    // The length is given for the name with a zero byte, because a string built from the literal
    // alone would end at the "a". The list also has parent steps, an absolute path, empty and
    // single-dot segments, and an empty name.
    const std::vector<std::string> paths = {"../outside", "/etc/passwd", "a//b", "a/./b", "a/../../b", std::string("a\0b", 3), ""};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_STATUS(storage->upload(path, Bytes{1}, "text/plain", {}, {}), StatusCode::invalidArgument);
    }
}

// --- Auth ---

TEST_P(BackendContract, WrongPasswordIsRefused)
{
    const auto auth = backend->auth();
    // The status alone would not tell the cases apart, so the test compares authReason: a wrong
    // password, an unknown user and a malformed address each have their own.
    auto result = auth->signInWithPassword(seededEmail, "wrong horse");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().service, Service::auth);
    EXPECT_EQ(result.error().authReason, AuthReason::wrongPassword);
    EXPECT_FALSE(result.error().isConnectionFailure());
    // A refused sign-in leaves no user behind.
    EXPECT_FALSE(auth->currentUser());

    result = auth->signInWithPassword("nobody@example.com", seededPassword);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().authReason, AuthReason::userNotFound);
    result = auth->signInWithPassword("not an address", seededPassword);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().authReason, AuthReason::invalidEmail);
}

TEST_P(BackendContract, SignInGivesAUserAndAnIDTokenWithClaims)
{
    const auto auth = backend->auth();
    EXPECT_STATUS(auth->idToken(), StatusCode::unauthenticated);
    // The address is matched without regard to capitals, and the user comes back with the address
    // as it was stored.
    const auto user = auth->signInWithPassword("OK@example.com", seededPassword);
    ASSERT_OK(user);
    EXPECT_EQ(user->uid, seededUID);
    EXPECT_EQ(user->email, seededEmail);
    EXPECT_EQ(user->displayName, "Olga Kay");
    EXPECT_FALSE(user->isAnonymous);
    EXPECT_THAT(user->providerIDs, ::testing::Contains("password"));
    EXPECT_EQ(auth->currentUser(), *user);

    const auto token = auth->idToken();
    ASSERT_OK(token);
    EXPECT_FALSE(token->token.empty());
    EXPECT_EQ(token->claims.at("sub"), AnyValue(seededUID));
    EXPECT_EQ(token->claims.at("email"), AnyValue(seededEmail));
    EXPECT_EQ(token->claims.at("admin"), AnyValue(true));
    // The minute allows for a small difference between the clocks of the backend and the test.
    EXPECT_LE(token->issuedAt, std::chrono::system_clock::now() + 1min);
    EXPECT_EQ(token->expiresAt - token->issuedAt, std::chrono::system_clock::duration(1h));
    // The refreshed token has to name the same user; nothing here requires its text to differ from
    // the first.
    const auto refreshed = auth->idToken(true);
    ASSERT_OK(refreshed);
    EXPECT_EQ(refreshed->claims.at("sub"), AnyValue(seededUID));

    const auto reloaded = auth->reload();
    ASSERT_OK(reloaded);
    EXPECT_EQ(reloaded->uid, seededUID);

    auth->signOut();
    EXPECT_FALSE(auth->currentUser());
    // After signing out the earlier token is no longer handed out, even though its hour has not
    // passed.
    EXPECT_STATUS(auth->idToken(), StatusCode::unauthenticated);
}

TEST_P(BackendContract, CustomTokensAndTenantsSignIn)
{
    const auto auth = backend->auth();
    // No addUser call comes before this: a custom token is enough to sign in with an ID that the
    // test never seeded.
    const auto user = auth->signInWithCustomToken(environment->customToken(std::nullopt, "desktop-user"));
    ASSERT_OK(user);
    EXPECT_EQ(user->uid, "desktop-user");
    // The sign-in method is nested in the token, inside the "firebase" claim.
    EXPECT_EQ(auth->idToken()->claims.at("firebase").mapValue()->at("sign_in_provider"), AnyValue("custom"));

    const auto forged = auth->signInWithCustomToken("e30.e30.c2lnbmF0dXJl");
    ASSERT_FALSE(forged.has_value());
    EXPECT_EQ(forged.error().authReason, AuthReason::invalidCustomToken);

    environment->addUser({"acme", "teacher-1", "teacher@acme.example", "tenant secret", "", {}});
    // Has to be set before the sign-in, because the address is then looked up among this tenant's
    // users. The setting stays in force for the attempt at the end.
    auth->setTenantID("acme");
    EXPECT_EQ(auth->tenantID(), std::optional<std::string>("acme"));
    const auto tenantUser = auth->signInWithPassword("teacher@acme.example", "tenant secret");
    ASSERT_OK(tenantUser);
    EXPECT_EQ(tenantUser->tenantID, std::optional<std::string>("acme"));
    EXPECT_EQ(auth->idToken()->claims.at("firebase").mapValue()->at("tenant"), AnyValue("acme"));

    // The project's user is not a user of the tenant.
    const auto outside = auth->signInWithPassword(seededEmail, seededPassword);
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().authReason, AuthReason::userNotFound);
}

TEST_P(BackendContract, UnlinkRemovesAProvider)
{
    signIn();
    const auto auth = backend->auth();
    // Unlinking a provider that the account doesn't have is an error with its own reason, and it
    // leaves the password provider in place for the next step.
    const auto missing = auth->unlink("github.com");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().authReason, AuthReason::noSuchProvider);
    const auto unlinked = auth->unlink("password");
    ASSERT_OK(unlinked);
    EXPECT_THAT(unlinked->providerIDs, ::testing::Not(::testing::Contains("password")));
    auth->signOut();
    // The password itself is still the right one, so only the missing provider can cause the
    // refusal. The exact reason is left open.
    EXPECT_FALSE(auth->signInWithPassword(seededEmail, seededPassword).has_value())
        << "without its password provider the account no longer signs in with one";
}

TEST_P(BackendContract, StateListenerFollowsSignInAndOut)
{
    const auto auth = backend->auth();
    Collector<std::optional<User>> states;
    auto registration = auth->addStateListener([&](const std::optional<User>& user) { states.add(user); });
    // A new listener is told the current state at once, here that nobody is signed in, without
    // waiting for a change.
    ASSERT_EQ(states.waitFor(1).size(), 1u);
    signIn();
    // Waiting before signing out keeps the signed-in state apart from the next one, so the three
    // deliveries are nobody, the seeded user and nobody again.
    ASSERT_EQ(states.waitFor(2).size(), 2u);
    auth->signOut();
    const auto seen = states.waitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0]);
    ASSERT_TRUE(seen[1]);
    EXPECT_EQ(seen[1]->uid, seededUID);
    EXPECT_FALSE(seen[2]);
}

} // namespace CloudBackend::Contract
