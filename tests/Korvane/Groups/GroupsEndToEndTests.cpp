// The groups model against korvane-backend over the REST client, as the demo teacher: what it
// reads (recorded under the client), how it batches, the membership transaction and the callables.

#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Groups/GroupsModel.h"
#include "Korvane/Groups/LessonGroupEditorModel.h"
#include "Korvane/Session/DemoSchoolSessions.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <QScopeGuard>
#include <QThreadPool>

#include "support/ForwardingFirestore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using DesktopCore::AnyValue;

// A database that passes everything on and notes the queries (collection, number of identifiers
// of a document-identifier "in" filter, 0 without one), document reads and commits it was asked for.
class RecordingFirestore final : public TestSupport::ForwardingFirestore {
public:
    // Compared as a whole, so a test can check number, size and order of the queries in one
    // expectation, for instance {"groepen", 30} followed by {"groepen", 1}.
    struct Read {
        std::string collection;
        std::size_t identifiers = 0;
        friend bool operator==(const Read&, const Read&) = default;
    };

    explicit RecordingFirestore(std::shared_ptr<CloudBackend::Firestore> inner) : ForwardingFirestore(std::move(inner)) {}

    // Hands out a copy made under the lock. The models read on pool threads, so a reference to the
    // list could change while the test walks through it.
    std::vector<Read> queries() const
    {
        std::lock_guard lock(mutex_);
        return queries_;
    }
    std::vector<std::string> documentReads() const
    {
        std::lock_guard lock(mutex_);
        return documents_;
    }
    int commits() const
    {
        std::lock_guard lock(mutex_);
        return commits_;
    }
    // Forgets what the preparation of a test asked for, so that the next expectation sees the
    // reads of one step only. The three records are emptied under one lock and so stay in step
    // with each other.
    void clear()
    {
        std::lock_guard lock(mutex_);
        queries_.clear();
        documents_.clear();
        commits_ = 0;
    }

    // The path is noted before the request goes out, so a read that fails counts as well. The lock
    // ends with the inner block: held during the request, it would make every other read wait for
    // this one.
    std::expected<CloudBackend::DocumentSnapshot, CloudBackend::BackendError>
    getDocument(const std::string& path, Source source, const std::optional<std::string>& transaction) override
    {
        {
            std::lock_guard lock(mutex_);
            documents_.push_back(path);
        }
        return inner_->getDocument(path, source, transaction);
    }
    std::expected<CloudBackend::QuerySnapshot, CloudBackend::BackendError> runQuery(const CloudBackend::QuerySpec& query,
                                                                                   Source source) override
    {
        // The count stays 0 for a query on other fields, which tells a plain collection query
        // apart from a batch. A filter on 30 document identifiers in "leerlingen" is noted as
        // {"leerlingen", 30}, whether or not those documents exist.
        Read read{query.collectionPath, 0};
        for (const auto& filter : query.filters)
            if (filter.field.isDocumentID() && filter.op == CloudBackend::FilterOperator::in)
                read.identifiers = filter.value.arrayValue()->size();
        {
            std::lock_guard lock(mutex_);
            queries_.push_back(read);
        }
        return inner_->runQuery(query, source);
    }
    // Counts what was asked for and not what succeeded: a commit the server turns down still adds
    // one. An expectation of 0 therefore means that no write was even tried.
    std::expected<DesktopCore::Timestamp, CloudBackend::BackendError> commit(const std::vector<CloudBackend::Write>& writes,
                                                                            const std::optional<std::string>& transaction) override
    {
        {
            std::lock_guard lock(mutex_);
            ++commits_;
        }
        return inner_->commit(writes, transaction);
    }

private:
    // Mutable because the const readers above must lock it too.
    mutable std::mutex mutex_;
    std::vector<Read> queries_;
    std::vector<std::string> documents_;
    int commits_ = 0;
};

// A database whose server refuses the deletion of one document, as its rules would.
class RefusedDeletion final : public TestSupport::ForwardingFirestore {
public:
    // The path is compared in full with that of each write, so it is given relative to the
    // database, as in "groepen/klas-1a".
    RefusedDeletion(std::shared_ptr<CloudBackend::Firestore> inner, std::string path)
        : ForwardingFirestore(std::move(inner)), path_(std::move(path))
    {
    }

    // Every document asked to be deleted, in order.
    std::vector<std::string> removals() const
    {
        std::lock_guard lock(mutex_);
        return removals_;
    }

    // Stands in for the server's answer: a commit holding the refused removal fails as a whole and
    // nothing of it reaches the inner database. Commits without that removal go through and really
    // change the store.
    std::expected<DesktopCore::Timestamp, CloudBackend::BackendError>
    commit(const std::vector<CloudBackend::Write>& writes, const std::optional<std::string>& transaction) override
    {
        bool refused = false;
        {
            std::lock_guard lock(mutex_);
            // The loop runs to the end even after the refused path is found, so the list also
            // names the removals that shared a commit with it. Writes other than removals are
            // passed over here and do not lead to a refusal.
            for (const auto& write : writes) {
                if (write.operation != CloudBackend::Write::Operation::remove) continue;
                removals_.push_back(write.path);
                refused = refused || write.path == path_;
            }
        }
        if (refused)
            return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore,
                                                              CloudBackend::StatusCode::permissionDenied, "refused"));
        return inner_->commit(writes, transaction);
    }

private:
    std::string path_;
    mutable std::mutex mutex_;
    std::vector<std::string> removals_;
};

// A database that holds every read of pupils by identifier until the test lets them go.
class HeldPupilReads final : public TestSupport::ForwardingFirestore {
public:
    using ForwardingFirestore::ForwardingFirestore;

    // The flag is set under the mutex the waiting read checks it with, so the wake-up cannot fall
    // between its check and its wait. Once set it stays set: later reads pass without a stop, and
    // a second release does no harm.
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        opened_.notify_all();
    }
    std::expected<CloudBackend::QuerySnapshot, CloudBackend::BackendError>
    runQuery(const CloudBackend::QuerySpec& query, Source source) override
    {
        // Only batches by identifier are held. Other queries, also those on the same collection,
        // and single document reads pass on, so a model can make progress with its other steps
        // meanwhile.
        const bool byIdentifier = std::ranges::any_of(query.filters, [](const auto& filter) {
            return filter.field.isDocumentID() && filter.op == CloudBackend::FilterOperator::in;
        });
        if (query.collectionPath == "leerlingen" && byIdentifier) {
            // Waiting gives the mutex back, so release() can take it and several reads can be held
            // at the same time. After the wait the lock ends with this block, before the query is
            // passed on.
            std::unique_lock lock(mutex_);
            // Bounded only so that a failing test cannot hang.
            opened_.wait_for(lock, std::chrono::minutes(2), [this] { return released_; });
        }
        return inner_->runQuery(query, source);
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool released_ = false;
};

// Callables that hold every call of one name until the test lets it go; the rest pass on at once.
class HeldCall final : public CloudBackend::Functions {
public:
    HeldCall(std::shared_ptr<CloudBackend::Functions> inner, std::string held)
        : inner_(std::move(inner)), held_(std::move(held))
    {
    }

    // Turns true when the held call has arrived and is not taken back after the release. A test
    // waits for it to know that the request is really under way and not just about to start.
    bool waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        opened_.notify_all();
    }
    std::string region() const override { return inner_->region(); }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue& payload,
                                                             std::chrono::milliseconds timeout,
                                                             const DesktopCore::CancellationToken& token) override
    {
        // The flag is set before the wait and under the same lock, and the wait then frees the
        // mutex, so waiting() can see it at once. If release() came first, the call still marks
        // itself but passes on without a stop.
        if (name == held_) {
            std::unique_lock lock(mutex_);
            waiting_ = true;
            // Bounded only so that a failing test cannot hang.
            opened_.wait_for(lock, std::chrono::minutes(2), [this] { return released_; });
        }
        return inner_->call(name, payload, timeout, token);
    }
    // Streams are passed on at once, even under the held name; only call() can be held.
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload,
                                                               std::chrono::milliseconds timeout,
                                                               const CloudBackend::StreamMessageHandler& onMessage,
                                                               const DesktopCore::CancellationToken& token) override
    {
        return inner_->stream(name, payload, timeout, onMessage, token);
    }

private:
    std::shared_ptr<CloudBackend::Functions> inner_;
    std::string held_;
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool waiting_ = false;
    bool released_ = false;
};

// Takes the place of the translations in the model's environment: the key, then each parameter as
// " name=value". A deletion of three groups thus reads "GROUPS_DASHBOARD.DELETE_GROUPS_ERROR
// count=3", which lets a test check key and count without depending on the wording of a language.
std::string keyText(std::string_view key, const TranslationParameters& parameters)
{
    std::string out(key);
    for (const auto& [name, value] : parameters) out += " " + name + "=" + value;
    return out;
}

// Each test gets a fixture of its own, with a served backend, a REST client, a signed-in session
// and a recording database. Tests prepare and inspect data through served.local, beside the
// client, and let the models work through the recorder, so that it notes the models' requests and
// not those of the test itself.
class GroupsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp skips the body of the test but not TearDown, so the members
        // set further down may still be null there.
        ASSERT_TRUE(served.start());
        CloudBackend::registerGroupFunctions(*served.local);
        CloudBackend::registerTeacherOversightFunctions(*served.local);
        rest = served.restClient();
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(signInToDemoSchool(*session, "docent@demoschool.test", "demo-docent-2024"));
        // Made after the sign-in and around the client's database, which the session was not
        // given. The reads of signing in are therefore absent from its lists.
        tenantDatabase = std::make_shared<RecordingFirestore>(rest->firestore("demoschool"));
    }
    void TearDown() override
    {
        // Null when SetUp stopped before the session was made. Otherwise the sign-out is awaited
        // here, while the backend it talks to is still alive.
        if (session) finish([this](auto done) { session->signOut(done); });
    }

    // Builds what a model needs from a client, a database and a context that can each be replaced.
    // The context comes by value, so a test can change roles, profile or group lists in its copy
    // and leave the session alone.
    GroupsModel::Environment environment(const std::shared_ptr<CloudBackend::RestBackend>& client,
                                         const std::shared_ptr<RecordingFirestore>& database, SignedInContext context) const
    {
        GroupsModel::Environment made;
        made.context = std::move(context);
        // Only the name "demoschool" leads to the given database; another name, or none, goes to
        // the client's own and is not recorded. The lambda holds both shared pointers, so they
        // live as long as a model keeps this function.
        made.databases = [client, database](std::optional<std::string_view> name) -> std::shared_ptr<CloudBackend::Firestore> {
            if (name && *name == "demoschool") return database;
            return name ? client->firestore(*name) : client->firestore();
        };
        made.functions = client->functions("europe-west1");
        made.auth = client->auth();
        made.defaults = defaults.defaults();
        made.edition = NativeBrand::school;
        made.text = keyText;
        return made;
    }
    // Takes a fresh copy of the session's context on each call, so a second model knows nothing of
    // what the first one loaded. The session must be signed in, since the context is dereferenced
    // unchecked.
    std::unique_ptr<GroupsModel> model() const
    {
        return std::make_unique<GroupsModel>(environment(rest, tenantDatabase, *session->context()));
    }
    static std::vector<std::string> names(const std::vector<GroupEntry>& entries)
    {
        std::vector<std::string> out;
        for (const auto& entry : entries) out.push_back(entry.group.name);
        return out;
    }
    // Asks the backend directly, so the answer is what the server holds, not what a model
    // believes, and the recorder does not count the read. The paths are sorted because the order
    // in which members were added says nothing; a group without the field gives an empty list.
    std::vector<std::string> membersOf(const std::string& group) const
    {
        const auto snapshot = served.local->firestore("demoschool")->document("groepen/" + group).get(Source::server);
        std::vector<std::string> out;
        if (const auto* list = snapshot->get("medewerkers"); list && list->arrayValue())
            for (const auto& element : *list->arrayValue()) out.push_back(element.referenceValue()->path);
        std::ranges::sort(out);
        return out;
    }

    // The order of these members matters: they are destroyed from last to first, so the session
    // goes before the defaults, the databases and the client, and the backend that serves them all
    // goes last.
    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    std::shared_ptr<RecordingFirestore> tenantDatabase;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
};

// The session already carries the teacher's groups, so the lists can be built without a query. The
// rename just below makes the difference visible: a model that did read the group again would show
// "Hernoemd" instead of "Klas 1A".
TEST_F(GroupsEndToEnd, TheTeachersGroupsComeFromTheSessionWithoutAGroupReadAndTheCountsFromTheCallables)
{
    // Renamed on the server after sign-in: a list built from the session shows the old name.
    ASSERT_TRUE(served.local->firestore("demoschool")->document("groepen/klas-1a").update({{"naam", AnyValue("Hernoemd")}}));
    auto groups = model();
    ASSERT_TRUE(finish([&](auto done) { groups->load(done); }));
    // The counts are waited for on their own, since they come from callables and the end of load()
    // is not taken as a sign that they are in.
    ASSERT_TRUE(spinUntil([&] { return groups->openAlertCount() > 0 && groups->unreadReportCount() > 0; }));
    EXPECT_EQ(names(groups->homeGroups()), std::vector<std::string>{"Klas 1A"});
    EXPECT_EQ(names(groups->lessonGroups()), (std::vector<std::string>{"1A Nederlands", "Leesclub (inlogcode)"}));
    for (const auto& read : tenantDatabase->queries()) EXPECT_NE(read.collection, "groepen");
    EXPECT_TRUE(groups->canViewHistory());
    EXPECT_EQ(groups->openAlertCount(), 2);
    EXPECT_EQ(groups->unreadReportCount(), 2);
    EXPECT_TRUE(groups->loaded());
    EXPECT_EQ(groups->error(), std::nullopt);

    // The reports once seen stay seen for this user, also for a new model.
    groups->markReportsSeen();
    EXPECT_EQ(groups->unreadReportCount(), 0);
    // Shares nothing with the first model but the backend, the session's user and the defaults
    // file, so the mark has to be kept outside the model. The alerts stay at 2: seeing the reports
    // does not touch them.
    auto again = model();
    ASSERT_TRUE(finish([&](auto done) { again->refreshCounts(done); }));
    EXPECT_EQ(again->unreadReportCount(), 0);
    EXPECT_EQ(again->openAlertCount(), 2);

    // The own lesson group is editable, a colleague's (no creator) is not; a teacher deletes no home group.
    EXPECT_TRUE(groups->canEdit(*groups->entry("lesgroep:leesclub-inlogcode")));
    EXPECT_FALSE(groups->canEdit(*groups->entry("lesgroep:1a-nederlands")));
    EXPECT_TRUE(groups->canDeleteLessonGroups());
    EXPECT_FALSE(groups->canDeleteHomeGroups());
    EXPECT_TRUE(GroupsModel::usesLoginCode(*groups->entry("lesgroep:leesclub-inlogcode")));
}

// The open alerts are shown while the reports are still on their way.
TEST_F(GroupsEndToEnd, TheAlertCountIsSetBeforeTheReportsReplyIsIn)
{
    auto made = environment(rest, tenantDatabase, *session->context());
    // Wraps the functions the environment already holds, so only the reports' call stops and the
    // alerts' call reaches the server as usual.
    const auto held = std::make_shared<HeldCall>(made.functions, "listWeeklyAiReports");
    made.functions = held;
    // Let go also when an assertion ends the test early.
    const auto letGo = qScopeGuard([&] { held->release(); });
    GroupsModel groups(made);
    // Shared with the callback, not a plain local: if an assertion ends the test early, a callback
    // that still runs then writes to memory that exists.
    auto done = std::make_shared<bool>(false);
    groups.refreshCounts([done] { *done = true; });
    // The two reads run side by side: the alerts may be counted before the reports' call has even begun.
    ASSERT_TRUE(spinUntil([&] { return groups.openAlertCount() == 2 && held->waiting(); }));
    // While the reports' call is held, the alerts already show 2, the reports still show 0 and the
    // refresh has not ended. Had the model waited for both replies before setting either count,
    // the wait above would have run out.
    EXPECT_EQ(groups.unreadReportCount(), 0);
    EXPECT_FALSE(*done);
    held->release();
    ASSERT_TRUE(spinUntil([&] { return *done; }));
    EXPECT_EQ(groups.unreadReportCount(), 2);
    EXPECT_EQ(groups.openAlertCount(), 2);
}

// Reports opened while the alerts are still being counted are counted as seen.
TEST_F(GroupsEndToEnd, ReportsOpenedWhileTheCountsLoadStaySeen)
{
    auto made = environment(rest, tenantDatabase, *session->context());
    const auto held = std::make_shared<HeldCall>(made.functions, "listAiAlerts");
    made.functions = held;
    // Let go also when an assertion ends the test early.
    const auto letGo = qScopeGuard([&] { held->release(); });
    GroupsModel groups(made);
    auto done = std::make_shared<bool>(false);
    groups.refreshCounts([done] { *done = true; });
    ASSERT_TRUE(spinUntil([&] { return held->waiting(); }));
    // Falls in the middle of the refresh, whose alerts' call is certain to be held at this point.
    // A model that compared the reports with the mark as it was when the refresh began would set
    // the count back to 2 afterwards.
    groups.markReportsSeen();
    held->release();
    ASSERT_TRUE(spinUntil([&] { return *done; }));
    EXPECT_EQ(groups.openAlertCount(), 2);
    EXPECT_EQ(groups.unreadReportCount(), 0);
}

// Covers the borders of a batch: 31 identifiers give 30 and 1, 65 give 30, 30 and 5, exactly 30
// give one query with no empty one after it, and none gives no query at all.
TEST_F(GroupsEndToEnd, IdentifiersAreReadThirtyAtATimeOneBatchAfterAnother)
{
    struct Case {
        std::size_t ids;
        std::vector<std::size_t> batches;
    };
    const std::vector<Case> cases{{31, {30, 1}}, {65, {30, 30, 5}}, {30, {30}}, {0, {}}};
    // The backend is used without a model here, which leaves the batching as the only source of
    // queries in the recorder.
    GroupsBackend backend("demoschool", environment(rest, tenantDatabase, *session->context()).databases,
                          rest->functions("europe-west1"));
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        // The twelve pupils of Klas 1A first, then identifiers without a record.
        for (std::size_t i = 1; i <= c.ids; ++i)
            ids.push_back(i <= 12 ? (i < 10 ? "klas1a-0" : "klas1a-") + std::to_string(i) : "ontbreekt-" + std::to_string(i));
        tenantDatabase->clear();
        // An identifier without a record is left out of the result and is no error. Of 31
        // identifiers asked for, numbers 1 to 12 ("klas1a-01" to "klas1a-12") exist and 13 to 31
        // do not, so 12 records come back.
        const auto records = backend.fetchDocuments("leerlingen", ids);
        ASSERT_TRUE(records) << c.ids;
        EXPECT_EQ(records->size(), std::min<std::size_t>(c.ids, 12)) << c.ids;
        std::vector<std::size_t> batches;
        for (const auto& read : tenantDatabase->queries()) batches.push_back(read.identifiers);
        // Compared in order and not sorted: batches sent side by side could arrive as 1 and then
        // 30.
        EXPECT_EQ(batches, c.batches) << c.ids;
    }

    // The home groups of 31 identifiers and no cache: two queries, 30 and 1.
    auto context = *session->context();
    // Both lists are emptied in the copy of the context. Without cached groups the model has to
    // read the home groups by identifier, and the identifiers are then exactly the 31 added here.
    context.session.groups.clear();
    context.session.memberGroupIDs.clear();
    for (int i = 0; i < 30; ++i) context.session.memberGroupIDs.push_back("niet-bestaand-" + std::to_string(i));
    // The one group that exists is the 31st and so falls in the second query. Finding it shows
    // that the results of later batches are kept, and that a first batch without any hit does not
    // end the read.
    context.session.memberGroupIDs.push_back("klas-1a");
    GroupsModel groups(environment(rest, tenantDatabase, context));
    tenantDatabase->clear();
    ASSERT_TRUE(finish([&](auto done) { groups.loadHomeGroups(done); }));
    EXPECT_EQ(tenantDatabase->queries(), (std::vector<RecordingFirestore::Read>{{"groepen", 30}, {"groepen", 1}}));
    EXPECT_EQ(names(groups.homeGroups()), std::vector<std::string>{"Klas 1A"});
}

// The data functions need no model: a worker holding only the backend reads the tenant's
// published records and calls the callables through them.
TEST_F(GroupsEndToEnd, TheDataFunctionsReadPublishedRecordsAndCallWithoutAModel)
{
    const auto tenant = served.local->firestore("demoschool");
    // Each of the two records below differs from a published one of this school in one point:
    // "concept" in its status, "elders" in its locale. A query that dropped either condition would
    // let exactly one of them through.
    const auto meta = [](const char* status, const char* locale) {
        return AnyValue::map(
            {{"env", "production"}, {"schema", "medewerkers"}, {"status", status}, {"locale", locale}});
    };
    ASSERT_TRUE(tenant->document("medewerkers/concept")
                    .set({{"email", AnyValue("concept@demoschool.test")}, {"_fl_meta_", meta("draft", "demoschool")}}));
    ASSERT_TRUE(tenant->document("medewerkers/elders")
                    .set({{"email", AnyValue("elders@demoschool.test")}, {"_fl_meta_", meta("publish", "elders")}}));
    const GroupsBackend backend("demoschool", environment(rest, tenantDatabase, *session->context()).databases,
                                rest->functions("europe-west1"));
    const auto staff = GroupsModel::publishedQuery(backend, "medewerkers").get(Source::server);
    ASSERT_TRUE(staff);
    EXPECT_FALSE(staff->documents.empty());
    for (const auto& document : staff->documents) {
        EXPECT_NE(document.id(), "concept");
        EXPECT_NE(document.id(), "elders");
    }

    // A reply that is a map is passed on as the record; a list or a number becomes an empty record
    // and is no failure. An absent expectation marks the callable that refuses, so that one field
    // drives both the registration and the check.
    const struct {
        const char* name;
        AnyValue reply;
        std::optional<GroupRecord> expected;
    } cases[] = {
        {"toetsKaart", AnyValue::map({{"leerlingen", true}}), GroupRecord{{"leerlingen", true}}},
        {"toetsLijst", AnyValue(AnyValue::Array{AnyValue(1)}), GroupRecord{}},
        {"toetsGetal", AnyValue(3), GroupRecord{}},
        {"toetsWeigert", AnyValue(), std::nullopt},
    };
    // Reply and refusal are copied into each function, because the registry keeps it after this
    // step of the loop and calls it later, when the request comes in.
    for (const auto& c : cases)
        served.local->functionRegistry().registerFunction(
            c.name,
            [reply = c.reply, refuses = !c.expected](
                const AnyValue&, const CloudBackend::CallContext&,
                const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                if (refuses)
                    return std::unexpected(CloudBackend::BackendError(
                        CloudBackend::Service::functions, CloudBackend::StatusCode::permissionDenied, "nee"));
                return reply;
            });
    for (const auto& c : cases) {
        // Goes through the REST client to the functions registered above, so the status and
        // message of a refusal must survive the trip over the connection as well as the helper
        // itself.
        const auto reply = GroupsModel::call(backend, c.name, {}, 60);
        if (c.expected) {
            ASSERT_TRUE(reply) << c.name;
            EXPECT_EQ(*reply, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(reply) << c.name;
            EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::permissionDenied) << "passed on unchanged";
            EXPECT_EQ(reply.error().message, "nee");
        }
    }
}

// Membership is a list inside the group's document, so two teachers ticking at the same moment
// change the same field. Both must end up in it, which a read followed by a blind write could not
// promise: the later write would put back a list without the earlier name.
TEST_F(GroupsEndToEnd, TwoTeachersTickingOneGroupAtOnceBothEndInItsStaff)
{
    // A colleague at the same school, signed in on a client of her own.
    ASSERT_TRUE(served.local->firestore("demoschool")->document("medewerkers/collega").set(
        {{"email", AnyValue("collega@demoschool.test")}, {"isDocent", AnyValue(true)},
         {"hoofdvestiging", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"})},
         {"_fl_meta_", AnyValue::map({{"env", "production"}, {"schema", "medewerkers"}, {"status", "publish"}, {"locale", "demoschool"}})}}));
    CloudBackend::NewUser colleague;
    colleague.tenantID = "demoschool-tenant";
    colleague.email = "collega@demoschool.test";
    colleague.password = "collega-2024";
    colleague.customClaims = {{"medewerker", true}};
    ASSERT_TRUE(served.local->identity().createUser(colleague));
    // A second client keeps her sign-in apart from the demo teacher's. The tenant is set before
    // signing in, because the account was created inside that tenant.
    auto otherClient = served.restClient();
    otherClient->auth()->setTenantID("demoschool-tenant");
    ASSERT_TRUE(otherClient->auth()->signInWithPassword("collega@demoschool.test", "collega-2024"));
    auto otherContext = *session->context();
    otherContext.uid = "collega";
    // Her e-mail comes from her signed-in account, not from the context handed in.
    otherContext.session.profile = GroupRecord{{"id", "collega"}, {"isDocent", true}};
    // The copied context still names the demo teacher's groups; emptied, her selection has to
    // start with none, as is checked below.
    otherContext.session.memberGroupIDs.clear();
    auto otherDatabase = std::make_shared<RecordingFirestore>(otherClient->firestore("demoschool"));
    GroupsModel other(environment(otherClient, otherDatabase, otherContext));
    auto own = model();

    ASSERT_TRUE(finish([&](auto done) { own->loadSelection(done); }));
    ASSERT_TRUE(finish([&](auto done) { other.loadSelection(done); }));
    ASSERT_EQ(own->error(), std::nullopt);
    std::vector<std::string> offered;
    for (const auto& group : own->selectableGroups()) offered.push_back(group.name);
    EXPECT_EQ(offered, (std::vector<std::string>{"Klas 1A", "Klas 1B", "Klas 2A"}));
    EXPECT_EQ(own->selectedGroupIDs(), std::set<std::string>{"klas-1a"});
    EXPECT_TRUE(other.selectedGroupIDs().empty());

    const auto klas1b = own->selectableGroups().at(1);
    // The second change is started without waiting for the first, so the two transactions can
    // overlap on one document. The counter reaches 2 only when both have reported, whichever ends
    // first.
    int finished = 0;
    own->setGroupSelected(klas1b, true, [&] { ++finished; });
    other.setGroupSelected(klas1b, true, [&] { ++finished; });
    ASSERT_TRUE(spinUntil([&] { return finished == 2; }));
    EXPECT_EQ(own->error(), std::nullopt);
    EXPECT_EQ(other.error(), std::nullopt);
    EXPECT_EQ(membersOf("klas-1b"), (std::vector<std::string>{"medewerkers/collega", "medewerkers/docent"}));
    // The teacher's own selection and home groups follow the change at once in the same model,
    // without another load.
    EXPECT_EQ(own->selectedGroupIDs(), (std::set<std::string>{"klas-1a", "klas-1b"}));
    EXPECT_EQ(names(own->homeGroups()), (std::vector<std::string>{"Klas 1A", "Klas 1B"}));

    // Unticking takes out only the teacher's own reference.
    ASSERT_TRUE(finish([&](auto done) { own->setGroupSelected(klas1b, false, done); }));
    EXPECT_EQ(membersOf("klas-1b"), std::vector<std::string>{"medewerkers/collega"});
}

TEST_F(GroupsEndToEnd, TheMembershipTransactionWritesOnlyForTheSignedInTeachersPublishedRecord)
{
    // The first three cases each break one condition: another e-mail address, another tenant, an
    // empty address. The accepted case comes last, since it adds the teacher to the group; run
    // earlier, it would hide a wrongful write of the same reference in the cases after it.
    struct Case {
        const char* email;
        const char* tenant;
        bool written;
    };
    const auto database = rest->firestore("demoschool");
    const auto staff = database->document("medewerkers/docent");
    const auto group = database->document("groepen/klas-1b");
    for (const auto& item :
         {Case{"ander@demoschool.test", "demoschool", false}, Case{"docent@demoschool.test", "elders", false},
          Case{"", "demoschool", false}, Case{"docent@demoschool.test", "demoschool", true}}) {
        SCOPED_TRACE(std::string(item.email) + " in " + item.tenant);
        const auto before = membersOf("klas-1b");
        // Two layers: the optional stays empty if the transaction's body never ran, and the
        // expected inside holds either the outcome or the failure. Keeping it outside the lambda
        // lets the test look at it after the commit.
        std::optional<std::expected<bool, GroupsFailure>> updated;
        const auto committed = database->runTransaction(
            [&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
                // The last argument asks for adding; unticking passes false. The lambda reports
                // success whatever comes back, so the transaction commits in each case, and the
                // unchanged member list proves that a refused update put no write into it.
                updated = GroupsModel::updateMembership(transaction, staff, group, item.tenant, item.email, true);
                return {};
            });
        ASSERT_TRUE(committed);
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->has_value(), item.written);
        if (!item.written) {
            EXPECT_TRUE(updated->error().unavailable) << "a failed check is unavailable";
            EXPECT_EQ(membersOf("klas-1b"), before) << "nothing written";
        } else {
            EXPECT_TRUE(**updated);
            const auto members = membersOf("klas-1b");
            EXPECT_NE(std::ranges::find(members, "medewerkers/docent"), members.end());
        }
    }
}

// Three identifiers that are no plain segment: one with '/', one of 129 characters and one with a
// dot. The refusal must come before the first request, so the recorder has to be empty of reads,
// queries and commits alike.
TEST_F(GroupsEndToEnd, AStaffIdentifierThatIsNoPlainSegmentIsRefusedBeforeAnyRead)
{
    for (const auto& id : {std::string("a/b"), std::string(129, 'a'), std::string("docent.x")}) {
        auto context = *session->context();
        context.session.profile = GroupRecord{{"id", id}, {"isDocent", true}};
        GroupsModel groups(environment(rest, tenantDatabase, context));
        // The recorder serves all three rounds, so it is emptied each time; otherwise a request of
        // one round would be blamed on the next.
        tenantDatabase->clear();
        ASSERT_TRUE(finish([&](auto done) { groups.loadSelection(done); }));
        EXPECT_EQ(groups.error(), chatText("FILE.UNAVAILABLE")) << id;
        // The text comes from chatText and not from the environment's text function, which would
        // return the bare key. Being unequal to the key shows that a real sentence was found for
        // it.
        EXPECT_NE(groups.error(), "FILE.UNAVAILABLE") << id;
        EXPECT_TRUE(tenantDatabase->documentReads().empty()) << id;
        EXPECT_TRUE(tenantDatabase->queries().empty()) << id;
        EXPECT_EQ(tenantDatabase->commits(), 0) << id;
    }
    EXPECT_EQ(membersOf("klas-1a"), std::vector<std::string>{"medewerkers/docent"});
}

TEST_F(GroupsEndToEnd, LoginCodesAreOnlyForTheTeachersOwnGroupsAndPupilsAreRefused)
{
    auto groups = model();
    const auto fetch = groups->fetchLoginCodes();
    // One list with four sorts of identifier: an own group, a colleague's, one that does not exist
    // and one that is no plain segment. The last three are left out of the reply and do not make
    // the whole request fail.
    const auto reply = fetch({"leesclub-inlogcode", "1a-nederlands", "vreemd", "a/b"});
    ASSERT_TRUE(reply) << reply.error().message;
    const auto& codes = *reply->at("codes").mapValue();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes.at("leesclub-inlogcode").stringValue()->size(), 6u);
    EXPECT_GT(*reply->at("vernieuwOp").numberValue(), 0);
    // 201 times the same identifier is still refused as too many, so repeats are counted and not
    // merged first.
    std::vector<std::string> tooMany(201, "leesclub-inlogcode");
    EXPECT_EQ(fetch(tooMany).error().code, CloudBackend::StatusCode::invalidArgument);
    // A fetch outliving its model asks nothing.
    groups.reset();
    EXPECT_EQ(fetch({"leesclub-inlogcode"}), GroupRecord{});

    // A pupil with a valid sign-in in the right tenant, so the refusals below are about the role
    // and not about a missing account. One payload serves all four names, since the answer
    // expected is the refusal and not a result.
    auto pupil = served.restClient();
    pupil->auth()->setTenantID("demoschool-tenant");
    ASSERT_TRUE(pupil->auth()->signInWithPassword("leerling@demoschool.test", "demo-leerling-2024"));
    for (const auto* name : {"getLesgroepInlogcodes", "listAiAlerts", "listWeeklyAiReports", "manageAccountInspection"}) {
        const auto refused = pupil->functions("europe-west1")->call(name, AnyValue::map({{"lesgroepIds", AnyValue(AnyValue::Array{})}}),
                                                                  std::chrono::seconds(30), {});
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().code, CloudBackend::StatusCode::permissionDenied) << name;
    }
}

// The server refuses one home group; it is still dropped from the cache with the deleted one, so
// the reload lists neither, and the outcome counts only the deletion that went through.
TEST_F(GroupsEndToEnd, EveryHomeGroupAskedForLeavesTheCacheAndTheOutcomeCountsTheDeletedOnes)
{
    // Two layers around the client's database: the recorder passes to the refusing one, which
    // passes to the server. The model gets the outer one, while the removals are read from the
    // inner one.
    const auto refusing = std::make_shared<RefusedDeletion>(rest->firestore("demoschool"), "groepen/klas-1a");
    const auto database = std::make_shared<RecordingFirestore>(refusing);
    GroupsModel groups(environment(rest, database, *session->context()));
    ASSERT_TRUE(finish([&](auto done) { groups.load(done); }));
    const auto cachedIDs = [&] {
        std::vector<std::string> ids;
        for (const auto& record : groups.schoolGroups())
            ids.push_back(*record.at("id").stringValue());
        return ids;
    };
    const auto cached = [&](const std::string& id) {
        const auto ids = cachedIDs();
        return std::ranges::find(ids, id) != ids.end();
    };
    const auto member = [&](const std::string& id) {
        return std::ranges::find(groups.memberGroupIDs(), id) != groups.memberGroupIDs().end();
    };
    ASSERT_TRUE(cached("klas-1a") && cached("klas-1b") && member("klas-1a"));
    // All cached groups but klas-1a and klas-1b, taken before the deletion. Compared again at the
    // end, it shows that only groups asked for are dropped.
    const auto othersCached = cachedIDs().size() - 2;
    // Copied, not kept as a pointer into the model, because the deletion reloads the lists the
    // entry comes from.
    const auto klas1a = *groups.entry("groep:klas-1a");
    // klas-1b is cached but is not one of the teacher's home groups, so its entry is made from
    // that of klas-1a. The identifier stands in two places, the group and its data, and both are
    // changed so that they agree.
    auto klas1b = klas1a;
    klas1b.group.id = "klas-1b";
    klas1b.data["id"] = AnyValue("klas-1b");
    // Any identifier the store takes as one document is deleted, a dot or a length past 128 included;
    // one holding '/' would name a document below another group and is never sent.
    const auto homeGroup = [&](const std::string& id) {
        auto entry = klas1a;
        entry.group.id = id;
        entry.data["id"] = AnyValue(id);
        return entry;
    };
    const std::string dotted = "klas.3c";
    const std::string longID = std::string(129, 'k');
    const std::string nested = "klas-2a/notities/oud";
    // The nested document is created too, so that finding it afterwards means it was spared and
    // not that it was never there.
    for (const auto& id : {dotted, longID, nested})
        ASSERT_TRUE(served.local->firestore("demoschool")->document("groepen/" + id).set({{"naam", AnyValue(id)}}));
    // The value -1 stands for a failed count, which no real number of pupils can equal.
    std::int64_t pupils = -1;
    bool counted = false;
    // A lesson group is passed along with the home group and must add nothing: 13 is the number of
    // Klas 1A alone.
    groups.countHomeGroupPupils({klas1a, *groups.entry("lesgroep:1a-nederlands")}, [&](auto result) {
        pupils = result ? *result : -1;
        counted = true;
    });
    ASSERT_TRUE(spinUntil([&] { return counted; }));
    EXPECT_EQ(pupils, 13);

    ASSERT_TRUE(finish([&](auto done) {
        // The refused group comes first and the nested identifier before the last one, so the
        // removals seen on the database also show that neither a refusal nor a skipped identifier
        // stops the groups behind it.
        groups.deleteGroups({klas1a, klas1b, homeGroup(dotted), homeGroup(nested), homeGroup(longID)}, done);
    }));
    const auto onServer = [&](const std::string& id) {
        return served.local->firestore("demoschool")->document("groepen/" + id).get(Source::server)->exists();
    };
    EXPECT_TRUE(onServer("klas-1a")) << "the refused group is still there";
    EXPECT_FALSE(onServer("klas-1b"));
    EXPECT_FALSE(onServer(dotted));
    EXPECT_FALSE(onServer(longID));
    EXPECT_TRUE(onServer(nested));
    EXPECT_EQ(refusing->removals(), (std::vector<std::string>{"groepen/klas-1a", "groepen/klas-1b", "groepen/" + dotted,
                                                              "groepen/" + longID}))
        << "the identifier holding '/' is refused without a request";
    // Five groups were asked for: one is refused by the database and one is not sent, which leaves
    // 3. The error text carries the number that was deleted, not the number that failed.
    EXPECT_EQ(groups.error(), "GROUPS_DASHBOARD.DELETE_GROUPS_ERROR count=3");
    EXPECT_FALSE(groups.deleting());
    EXPECT_FALSE(cached("klas-1a")) << "a refused home group leaves the cache too";
    EXPECT_FALSE(member("klas-1a"));
    EXPECT_FALSE(cached("klas-1b"));
    EXPECT_TRUE(groups.homeGroups().empty()) << "the reload does not bring the refused group back";
    EXPECT_EQ(cachedIDs().size(), othersCached) << "the other cached groups stay";

    // A deletion without any failure reports through the notice and not the error. It also shows
    // that the reload after it leaves the teacher's other lesson group in the list.
    ASSERT_TRUE(finish([&](auto done) { groups.deleteGroups({*groups.entry("lesgroep:1a-nederlands")}, done); }));
    EXPECT_EQ(groups.notice(), "GROUPS_DASHBOARD.GROUPS_DELETED count=1");
    EXPECT_EQ(names(groups.lessonGroups()), std::vector<std::string>{"Leesclub (inlogcode)"});
}

TEST_F(GroupsEndToEnd, TheNewestAllSchoolGroupsChoiceWinsOverAnEarlierReadThatEndsLater)
{
    auto context = *session->context();
    // Changed in the copied context only; the account the client is signed in with remains that of
    // the demo teacher.
    context.realRoles = {"medewerker", "admin"};
    GroupsModel groups(environment(rest, tenantDatabase, context));
    ASSERT_FALSE(groups.showAllSchoolGroups()) << "an admin with a staff profile starts with his own groups";
    ASSERT_TRUE(finish([&](auto done) { groups.loadHomeGroups(done); }));
    EXPECT_EQ(names(groups.homeGroups()), std::vector<std::string>{"Klas 1A"});

    // On starts a read of every group; off, at once, shows the own groups from the cache.
    groups.setShowAllSchoolGroups(true);
    groups.setShowAllSchoolGroups(false);
    // Waits until the read of all groups has ended on its worker, then runs the event loop so that
    // its result can be delivered. Checked sooner, the expectation would pass merely because the
    // late result had not arrived yet.
    ASSERT_TRUE(spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(names(groups.homeGroups()), std::vector<std::string>{"Klas 1A"}) << "the later read of all groups is dropped";

    groups.setShowAllSchoolGroups(true);
    // Switched on and left on, the same read is accepted: the list grows from the one own group to
    // all three of the school. This rules out that the choice had simply stopped working.
    ASSERT_TRUE(spinUntil([&] { return groups.homeGroups().size() == 3; }));
    EXPECT_EQ(names(groups.homeGroups()), (std::vector<std::string>{"Klas 1A", "Klas 1B", "Klas 2A"}));
}

TEST_F(GroupsEndToEnd, TheEditorReadsSixtyFivePupilsThirtyAtATimeAndWritesBackThoseWithoutARecord)
{
    // A lesson group of the teacher with the twelve pupils of Klas 1A and 53 whose records are gone.
    AnyValue::Array pupils;
    for (int i = 1; i <= 65; ++i) {
        // Numbers 1 to 12 give "klas1a-01" to "klas1a-12", which have a record; 13 to 65 give
        // "vertrokken-13" to "vertrokken-65", which have none. The two halves keep their order,
        // which the checks on the saved list rely on.
        const auto id = i <= 12 ? (i < 10 ? "klas1a-0" : "klas1a-") + std::to_string(i) : "vertrokken-" + std::to_string(i);
        pupils.emplace_back(DesktopCore::DocumentReference{"demoschool", "leerlingen/" + id});
    }
    // Copied from an existing lesson group of this teacher, so every field the model needs to list
    // and edit it is there; only the pupils and the school are replaced.
    auto seeded = *served.local->firestore("demoschool")->document("lesgroepen/leesclub-inlogcode").get(Source::server)->fields;
    seeded["leerlingen"] = AnyValue(pupils);
    seeded["school"] = AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"});
    ASSERT_TRUE(served.local->firestore("demoschool")->document("lesgroepen/grote-groep").set(seeded));
    auto groups = model();
    ASSERT_TRUE(finish([&](auto done) { groups->loadLessonGroups(done); }));
    const auto* entry = groups->entry("lesgroep:grote-groep");
    ASSERT_NE(entry, nullptr);

    // The date is given, so the school year the editor works out does not depend on the day the
    // test runs.
    LessonGroupEditorModel editor(*groups, *entry, std::chrono::year_month_day{std::chrono::year(2026), std::chrono::July, std::chrono::day(31)});
    tenantDatabase->clear();
    ASSERT_TRUE(finish([&](auto done) { editor.load(done); }));
    ASSERT_FALSE(editor.loadFailed());
    std::vector<std::size_t> pupilBatches;
    // Loading the editor also reads other collections, so only the queries on pupils are counted:
    // 65 identifiers give 30, 30 and 5.
    for (const auto& read : tenantDatabase->queries())
        if (read.collection == "leerlingen") pupilBatches.push_back(read.identifiers);
    EXPECT_EQ(pupilBatches, (std::vector<std::size_t>{30, 30, 5}));
    // 12 with a record and 53 without make up the 65 references of the group. The editor keeps the
    // 53 apart as identifiers, for it has no name to show, yet they must not vanish on saving.
    EXPECT_EQ(editor.selectedStudents().size(), 12u);
    EXPECT_EQ(editor.selectedStudents().front().name, "Amira Bakker");
    EXPECT_EQ(editor.unloadedStudentIDs().size(), 53u);
    EXPECT_EQ(editor.teacherIDs(), std::set<std::string>{"docent"});
    ASSERT_FALSE(editor.teachers().empty());
    EXPECT_EQ(editor.homeGroups().front().name, "Klas 1A");

    // One pupil less; those without a record are written back after the shown ones.
    editor.setStudent(editor.selectedStudents().front(), false);
    bool saved = false;
    // save() reports whether it succeeded, while finish() waits for a callback without arguments.
    // The lambda joins the two: it stores the answer first and then signals the end.
    ASSERT_TRUE(finish([&](auto done) { editor.save([&, done](bool ok) { saved = ok; done(); }); }));
    ASSERT_TRUE(saved) << editor.error().value_or("");
    const auto stored = *served.local->firestore("demoschool")->document("lesgroepen/grote-groep").get(Source::server);
    const auto& written = *stored.get("leerlingen")->arrayValue();
    // 65 less the one taken out is 64. The 11 shown pupils fill places 0 to 10, starting with
    // klas1a-02, so place 11 holds the first one without a record, vertrokken-13.
    ASSERT_EQ(written.size(), 64u);
    EXPECT_EQ(written.front().referenceValue()->path, "leerlingen/klas1a-02");
    EXPECT_EQ(written[11].referenceValue()->path, "leerlingen/vertrokken-13");
    EXPECT_EQ(written.back().referenceValue()->path, "leerlingen/vertrokken-65");
}

TEST_F(GroupsEndToEnd, TheEditorShowsTheTeachersAndHomeGroupsBeforeThePupilsHaveBeenRead)
{
    auto seeded =
        *served.local->firestore("demoschool")->document("lesgroepen/leesclub-inlogcode").get(Source::server)->fields;
    seeded["leerlingen"] =
        AnyValue(AnyValue::Array{AnyValue(DesktopCore::DocumentReference{"demoschool", "leerlingen/klas1a-01"}),
                                 AnyValue(DesktopCore::DocumentReference{"demoschool", "leerlingen/klas1a-02"})});
    seeded["school"] = AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"});
    ASSERT_TRUE(served.local->firestore("demoschool")->document("lesgroepen/kleine-groep").set(seeded));
    // Wraps the client's database directly and not the recorder, since this test is about the
    // order in which the lists appear and not about the requests.
    auto held = std::make_shared<HeldPupilReads>(rest->firestore("demoschool"));
    auto made = environment(rest, tenantDatabase, *session->context());
    // The former function is copied into the new one before being replaced, so names other than
    // "demoschool" are still resolved as before.
    made.databases = [held, others = made.databases](
                         std::optional<std::string_view> name) -> std::shared_ptr<CloudBackend::Firestore> {
        if (name && *name == "demoschool") return held;
        return others(name);
    };
    GroupsModel groups(std::move(made));
    ASSERT_TRUE(finish([&](auto done) { groups.loadLessonGroups(done); }));
    const auto* entry = groups.entry("lesgroep:kleine-groep");
    ASSERT_NE(entry, nullptr);

    LessonGroupEditorModel editor(groups, *entry);
    auto ended = std::make_shared<bool>(false);
    editor.load([ended] { *ended = true; });
    // Both observations are stored as values and judged after the release. An assertion that ended
    // the test here would leave the pupils' read waiting until its time ran out.
    const bool shownEarly = spinUntil([&] { return !editor.teachers().empty() && !editor.homeGroups().empty(); });
    const bool stillLoading = editor.loading() && editor.selectedStudents().empty();
    held->release();
    EXPECT_TRUE(shownEarly && stillLoading) << "each list lands when its step is reached, the pupils still being read";
    // Only after the release can the load end. The two pupils then appear, which shows that the
    // held read was delayed and not lost.
    ASSERT_TRUE(spinUntil([&] { return *ended; }));
    EXPECT_FALSE(editor.loadFailed());
    EXPECT_FALSE(editor.loading());
    EXPECT_EQ(editor.selectedStudents().size(), 2u);
}

// Takes the conditions for saving one at a time: each step fills in or removes a single field and
// looks at saveDisabled(), so a failing line names the condition that is no longer kept.
TEST_F(GroupsEndToEnd, ANewGroupNeedsAPurposeNameYearAndTeacherAndAFailedSaveSaysWhy)
{
    auto groups = model();
    LessonGroupEditorModel editor(*groups, std::nullopt, std::chrono::year_month_day{std::chrono::year(2026), std::chrono::July, std::chrono::day(31)});
    // 31 July 2026 still belongs to 2025/2026, while 1 August 2026, used further down, gives
    // 2026/2027: the school year turns between these two days.
    EXPECT_EQ(editor.schoolYear(), "2025/2026");
    EXPECT_EQ(editor.teacherIDs(), std::set<std::string>{"docent"}) << "the own profile is preselected";
    EXPECT_FALSE(editor.loginCode());
    ASSERT_TRUE(finish([&](auto done) { editor.load(done); }));
    EXPECT_TRUE(editor.saveDisabled()) << "no purpose yet";
    editor.choosePurpose(LessonGroupEditorModel::Purpose::loginCode);
    EXPECT_TRUE(editor.loginCode());
    EXPECT_TRUE(editor.saveDisabled()) << "no name yet";
    // Spaces and a tab alone do not count as a name. The name after it keeps its outer spaces in
    // the editor and still enables saving; the stored one is expected without them, as "2B Lezen".
    editor.setName("  \t ");
    EXPECT_TRUE(editor.saveDisabled());
    editor.setName(" 2B Lezen ");
    EXPECT_FALSE(editor.saveDisabled());
    editor.setSchoolYear(" ");
    EXPECT_TRUE(editor.saveDisabled());
    editor.setSchoolYear("2025/2026");
    editor.setTeacher("docent", false);
    EXPECT_TRUE(editor.saveDisabled());
    editor.setTeacher("docent", true);
    ASSERT_FALSE(editor.saveDisabled());

    bool saved = false;
    ASSERT_TRUE(finish([&](auto done) { editor.save([&, done](bool ok) { saved = ok; done(); }); }));
    ASSERT_TRUE(saved) << editor.error().value_or("");
    // The editor makes the identifier of a new group itself, so the stored document is looked up
    // under editor.id(). It is in lower case and 36 characters long, the length of a UUID with its
    // hyphens.
    const auto stored = served.local->firestore("demoschool")->document("lesgroepen/" + editor.id()).get(Source::server);
    ASSERT_TRUE(stored->exists());
    EXPECT_EQ(editor.id(), QString::fromStdString(editor.id()).toLower().toStdString());
    EXPECT_EQ(editor.id().size(), 36u);
    EXPECT_EQ(*stored->get("naam")->stringValue(), "2B Lezen");
    // A new group is stored with an empty list of accounts and not without the field, so a reader
    // finds an array in either case.
    EXPECT_EQ(stored->get("accounts")->arrayValue()->size(), 0u);
    EXPECT_EQ(*stored->get("_fl_meta_.status")->stringValue(), "publish");
    EXPECT_EQ(stored->get("inlogcode")->boolValue(), true);

    // Signed out, the write is refused: the editor keeps its state and says why.
    auto signedOut = served.restClient();
    auto context = *session->context();
    // The client has no sign-in, but the context still describes the teacher. The editor's own
    // checks therefore pass and saving is enabled, so that the failure can come only from the
    // write itself.
    GroupsModel offline(environment(signedOut, std::make_shared<RecordingFirestore>(signedOut->firestore("demoschool")), context));
    LessonGroupEditorModel failing(offline, std::nullopt, std::chrono::year_month_day{std::chrono::year(2026), std::chrono::August, std::chrono::day(1)});
    EXPECT_EQ(failing.schoolYear(), "2026/2027");
    failing.choosePurpose(LessonGroupEditorModel::Purpose::students);
    failing.setName("Niet bewaard");
    ASSERT_FALSE(failing.saveDisabled());
    ASSERT_TRUE(finish([&](auto done) { failing.save([&, done](bool ok) { saved = ok; done(); }); }));
    // The variable was left true by the first save, so false here proves that the callback ran and
    // reported the failure. The editor must also be out of its saving state, or the user could not
    // try again.
    EXPECT_FALSE(saved);
    EXPECT_TRUE(failing.error().has_value());
    EXPECT_FALSE(failing.saving());
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Must exist before the first test: the models report back through Qt's event loop, which
    // processEvents() and the waiting helpers run on this thread. No window is shown here, so the
    // core application is enough.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Gives a non-zero exit status when a test fails, which is how a test runner learns of it.
    return RUN_ALL_TESTS();
}
