// Tenants against korvane-backend over the REST client with the demo seed: the super administrator
// lists, creates, publishes and edits tenants and moves a subscription between customers; a
// tenant changed elsewhere refuses the write; a board administrator sees and edits only its own
// tenant, and the backend refuses it everything else.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Tenants/Billing/TenantBilling.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"

#include "CloudBackend/Server/TenantFunctions.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Log.h"
#include "support/ForwardingFirestore.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// The two flags sit side by side and default to false, so field("email", "provider") is optional
// and editable, while field("email", "provider", false, true) is optional but immutable. The label
// is a fixed text because the tests here tell fields apart by key and kind.
TenantFormField field(std::string key, std::string kind, bool required = false, bool immutable = false)
{
    return {std::move(key), "LABEL", std::move(kind), required, immutable, {}};
}

// Both identity fields are required and immutable, while "titel" is required but stays editable.
// The edit test rests on that difference: a new "titel" is saved on an existing record and a new
// "tenant" is refused. The form has no field "kleur", which the same test uses as an unknown key.
TenantFormSchema tenantsForm()
{
    TenantFormSchema form{"tenants", "T", "tenant", "global", false, {}};
    form.fields = {field("tenant", "text", true, true), field("tenantId", "text", true, true),
                   field("titel", "text", true),        field("identityBroker", "boolean"),
                   field("email", "provider"),          field("aantalBeelden", "number")};
    return form;
}

// The field of the kind "customer" is the one whose save touches more than its own record: the
// customers named before and after have their lists rewritten too.
TenantFormSchema subscriptionForm()
{
    return {"abonnementen", "T", "abonnementen", "global", false,
            {field("klant", "customer"), field("aantalLicenties", "number"), field("acceptatieAlgemeneVoorwaarden", "boolean")}};
}

// "openAi" has the kind "secret", yet the loaded record holds the key as stored. The log test
// therefore uses this form to bring a real key value into the process before it searches the logs.
TenantFormSchema keysForm()
{
    return {"apiSleutels", "T", "apiSleutels", "global", true,
            {field("openAi", "secret"), field("openAiProjectId", "text"), field("toegestaneModellen", "list")}};
}

// Qt's messages while an EveryLog lives.
std::mutex qtMessagesMutex;
// Kept at namespace scope because a Qt message handler is a plain function pointer, so the lambda
// installed by EveryLog can capture nothing and has to reach its text this way. Access goes
// through qtMessagesMutex, since Qt may report from any thread.
std::string qtMessages;

// Everything this process writes while it lives: the application's log at every level, Qt's
// messages and whatever reaches standard error, directly or through either.
class EveryLog {
public:
    // The application's log is captured at debug level from the initialiser on, before standard
    // error and Qt's handler are redirected. Those redirections apply to the whole process, so one
    // EveryLog at a time is assumed: a second would save the first one's redirection as the state
    // to return to.
    EveryLog() : capture_(DesktopCore::LogLevel::debug)
    {
        // Text still buffered from before the capture goes to the real standard error first;
        // flushed later it would land in the temporary file.
        std::fflush(stderr);
        // The duplicate keeps the original destination open under another number, because dup2
        // closes what the standard error descriptor pointed to. On failure it is -1, and the
        // redirection below is skipped.
        saved_ = ::dup(STDERR_FILENO);
        // A null result also skips the redirection, and standardError_ then stays empty. The
        // system removes the file once it is closed.
        file_ = std::tmpfile();
        if (file_ && saved_ >= 0) ::dup2(::fileno(file_), STDERR_FILENO);
        // Installing a handler replaces Qt's own output, so while it is in place the messages are
        // gathered in qtMessages and do not reach standard error by Qt's default route. The
        // handler that was there before is kept, to be put back in stop().
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            const std::scoped_lock lock(qtMessagesMutex);
            qtMessages += message.toStdString() + "\n";
        });
    }
    // A test that leaves early through a failed ASSERT still gets its message handler and standard
    // error back. After an explicit stop() this second call changes nothing, because stopped_ is
    // set.
    ~EveryLog() { stop(); }
    // A copy would hold the same descriptor and the same FILE, and both objects would restore and
    // close them.
    EveryLog(const EveryLog&) = delete;
    EveryLog& operator=(const EveryLog&) = delete;

    // Ends the capture; what was written.
    std::string stop()
    {
        // The work is done on the first call alone; later calls return the text kept in written_.
        // The order inside matters: handler back, buffer flushed into the file, descriptor
        // restored, and then the file read.
        if (!stopped_) {
            stopped_ = true;
            qInstallMessageHandler(previous_);
            // Flushed while the descriptor still points at the temporary file, so that buffered
            // text is counted as part of the capture.
            std::fflush(stderr);
            // The comma operator keeps both calls under the one condition: the original
            // destination is put back first, and the spare descriptor is closed after it.
            if (saved_ >= 0) ::dup2(saved_, STDERR_FILENO), ::close(saved_);
            if (file_) {
                // The redirected descriptor and the file's own share one position, which stands
                // after the last text written. Without the rewind the loop would start there and
                // read nothing.
                std::rewind(file_);
                char buffer[4096];
                // Reads blocks until fread gives 0, at the end or on an error. 10000 bytes come as
                // 4096, 4096 and 1808, and appending by count keeps bytes of value zero.
                for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) standardError_.append(buffer, read);
                std::fclose(file_);
            }
            const std::scoped_lock lock(qtMessagesMutex);
            // The newlines between the three sources keep a search from matching text that merely
            // ends one source and begins the next.
            written_ = capture_.text() + "\n" + qtMessages + "\n" + standardError_;
            // The string outlives this object, so without clearing it the next EveryLog would
            // start with these messages.
            qtMessages.clear();
        }
        return written_;
    }
    std::size_t records() const { return capture_.records().size(); }

private:
    TestSupport::LogCapture capture_;
    QtMessageHandler previous_ = nullptr;
    std::FILE* file_ = nullptr;
    // -1 stands for no saved descriptor, the same value dup gives on failure, so a single check
    // covers both.
    int saved_ = -1;
    bool stopped_ = false;
    std::string standardError_;
    std::string written_;
};

// The tests work from two sides. Calls through `model` and `rest` go out as the signed-in account
// and meet the backend's rules, while `served.local` is the engine itself, used to seed records
// and to change them behind the model's back. Comparing the two is how the stale-write and
// permission tests get their results.
class TenantEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // The functions are registered on the same engine that changeElsewhere writes to, so a
    // callable and a direct write see the same documents.
    void serveFunctions() override { CloudBackend::registerTenantFunctions(served.local); }
    // A fatal assertion leaves only the function it stands in. The wrapper makes SetUp stop too,
    // and GoogleTest then skips the test body.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startSession()); }
    // Signs `login` in and opens the model over the session.
    void signInWithModel(const AdminTesting::DemoLogin& login)
    {
        // A failed sign-in returns here, so no model is opened over a session that has no account.
        ASSERT_NO_FATAL_FAILURE(signIn(login));
        openModel();
    }
    void signInSuper() { signInWithModel(AdminTesting::platformStaff); }
    void signInBoard() { signInWithModel(AdminTesting::demoBoard); }

    std::vector<NativeTenantRecord> tenants()
    {
        // The scope is taken from the model anew on each call, and the model must be open by then,
        // since the result is dereferenced without a check.
        auto listed = run([&] { return loadTenants(*model->scope()); });
        EXPECT_TRUE(listed) << (listed ? "" : listed.error().description);
        // A failed load is recorded as a test failure and gives an empty list. Callers that go on
        // to use an element assert the size first.
        return listed ? *listed : std::vector<NativeTenantRecord>{};
    }
    std::optional<NativeTenantRecord> listed(std::string_view name)
    {
        // Matches on the "tenant" value and not on the document id, which differs for tenants
        // created under a digest. The record comes back as a copy and so keeps the values of the
        // moment it was listed; the stale-write tests depend on that. An empty result means the
        // tenant is not listed or the list could not be loaded.
        for (auto& tenant : tenants())
            if (tenantValueText(tenant.data, "tenant") == name) return tenant;
        return std::nullopt;
    }
    Record stored(std::string_view path)
    {
        // Source::server asks the backend itself, so a value from a client cache cannot hide a
        // write. The read is made as the signed-in account and is therefore subject to what that
        // account may see.
        auto document = run([&] { return rest->firestore()->document(std::string(path)).get(CloudBackend::Source::server); });
        EXPECT_TRUE(document && document->exists()) << path;
        // A missing document has already been recorded as a failure by the line above, so this
        // helper suits documents expected to exist. The empty record merely lets the test carry
        // on.
        return document && document->exists() ? document->data() : Record{};
    }
    // A write made elsewhere, by the platform's own engine.
    void changeElsewhere(std::string_view path, CloudBackend::DocumentData fields)
    {
        // An update keeps the fields it does not name, and a dotted key such as "_fl_meta_.status"
        // reaches into the map: the status changes while env, schema and locale stay as they were.
        ASSERT_TRUE(served.local->firestore()->document(std::string(path)).update(fields));
    }
    Record newTenant(std::string name, std::string tenantID, std::string title = "Acme")
    {
        // Holds the three fields tenantsForm() requires, plus an empty list of domains, so a
        // refused creation comes from the values a test passes and not from a field left out.
        return {{"tenant", AnyValue(std::move(name))}, {"tenantId", AnyValue(std::move(tenantID))}, {"titel", AnyValue(std::move(title))},
                {"domeinen", AnyValue(AnyValue::Array{})}};
    }
    // A new tenant from a draft that names `draft`, by default the name in `payload`.
    AdminResult<void> create(const Record& payload, std::optional<std::string> draft = std::nullopt)
    {
        // The empty identifier and the missing loaded record below are what make this a creation.
        // A draft of "" is not the same as none: "" gives a sheet without a name, whereas no draft
        // takes the name from the payload, which must then hold "tenant".
        NativeTenantRecord sheet{{}, {{"tenant", draft ? AnyValue(*draft) : payload.at("tenant")}}};
        return run([&] { return saveTenantRecord(*model->scope(), tenantsForm(), sheet, std::nullopt, payload); });
    }
};

TEST_F(TenantEndToEnd, SuperListsReviewAndPublishedTenantsByTitle)
{
    signInSuper();
    // Noordschool is seeded in review, so it is set to draft first to show a status that is left
    // out, and then back to review to show one that is listed.
    changeElsewhere("tenants/noordschool", {{"_fl_meta_.status", AnyValue("draft")}});
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& tenant : tenants())
            out.push_back(tenant.title());
        return out;
    };
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments. The titles come in alphabetical order.
    EXPECT_EQ(names(), (std::vector<std::string>{"Admin Omgeving", "Demoschool"})) << "a draft is not listed";
    changeElsewhere("tenants/noordschool", {{"_fl_meta_.status", AnyValue("review")}});
    EXPECT_EQ(names(), (std::vector<std::string>{"Admin Omgeving", "Demoschool", "Noordschool"}));

    // The demo seed's published records of Demoschool: two locations, ten staff, thirty pupils.
    const auto counts = run([&] { return loadTenantCounts(*model->scope(), stored("tenants/demoschool")); });
    // Asserted, not merely expected, because the counts are dereferenced right below.
    ASSERT_TRUE(counts) << counts.error().description;
    EXPECT_EQ(counts->schools, 2);
    EXPECT_EQ(counts->employees, 10);
    EXPECT_EQ(counts->students, 30);
    changeElsewhere("tenants/noordschool", {{"_fl_meta_.status", AnyValue("publish")}});
    // A tenant without published schools, staff or pupils gives three zeros and a success, so a
    // caller can tell "none" from a count that failed.
    const auto empty = run([&] { return loadTenantCounts(*model->scope(), stored("tenants/noordschool")); });
    ASSERT_TRUE(empty) << empty.error().description;
    EXPECT_EQ((std::array{empty->schools, empty->employees, empty->students}), (std::array<std::int64_t, 3>{0, 0, 0}));
    // A record without a name would open the database "": refused first.
    EXPECT_FALSE(run([&] { return loadTenantCounts(*model->scope(), Record{{"titel", AnyValue("x")}}); }));
}

// Schools come in the database's order of "naam", which leaves out a school without one; a "naam"
// that is no text names the school by its identifier.
TEST_F(TenantEndToEnd, TheSchoolsOfATenantComeByNameFromItsOwnDatabase)
{
    signInSuper();
    const auto school = [](AnyValue name) {
        // The metadata marks a published school record, so what sets the three added schools apart
        // is their "naam" alone.
        Record data{{"_fl_meta_", AnyValue::map({{"env", "production"}, {"schema", "scholen"}, {"locale", "demoschool"},
                                                  {"status", "publish"}})}};
        // A null argument leaves the key out altogether. A stored null would be another case,
        // because the database does sort null values but leaves out documents that lack the field.
        if (!name.isNull()) data.emplace("naam", std::move(name));
        return data;
    };
    // The tenant's name is also the name of its database, so the schools go into "demoschool" and
    // not into the default database that holds the tenant records.
    auto database = served.local->firestore("demoschool");
    // By identifier this school would come first, so its absence from the expected list shows that
    // the order goes by "naam".
    ASSERT_TRUE(database->document("scholen/aaa-zonder-naam").set(school(AnyValue())));
    ASSERT_TRUE(database->document("scholen/zzz-eerste").set(school(AnyValue("Aardrijkschool"))));
    ASSERT_TRUE(database->document("scholen/nummer").set(school(AnyValue(7))));
    const auto schools = run([&] { return loadTenantSchools(*model->scope(), stored("tenants/demoschool")); });
    ASSERT_TRUE(schools) << schools.error().description;
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& entry : *schools) listed.emplace_back(entry.id, entry.name);
    // The database sorts numbers before texts, so the school with 7 leads and shows its identifier
    // as its name. The texts follow alphabetically, which puts "zzz-eerste" second because it is
    // called Aardrijkschool; sorted by identifier it would be last.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"nummer", "nummer"},
                                                                       {"zzz-eerste", "Aardrijkschool"},
                                                                       {"bijlocatie", "Demoschool Bijlocatie"},
                                                                       {"hoofdlocatie", "Demoschool Hoofdlocatie"}}));
}

// A database that passes everything on and signs the account out once it has answered `answers`
// queries or counts (with `documents`, document reads too): the sign-in of another account between two answers.
class SigningOutFirestore final : public TestSupport::ForwardingFirestore {
public:
    // `answers` is the number of counted answers after which the account is signed out: 1 signs
    // out on the first, 2 lets one pass and signs out on the second.
    SigningOutFirestore(std::shared_ptr<CloudBackend::Firestore> inner, std::shared_ptr<CloudBackend::Auth> auth, int answers,
                        bool documents = false)
        : ForwardingFirestore(std::move(inner)), auth_(std::move(auth)), left_(answers), documents_(documents)
    {
    }
    int asked() const { return asked_; }

    std::expected<CloudBackend::DocumentSnapshot, CloudBackend::BackendError>
    getDocument(const std::string& path, CloudBackend::Source source, const std::optional<std::string>& transaction) override
    {
        // The inner database is asked before anything is counted, so the read itself still
        // succeeds under the old sign-in.
        auto answer = inner_->getDocument(path, source, transaction);
        // Reads inside a transaction pass uncounted even with `documents` set.
        return documents_ && !transaction ? answered(std::move(answer)) : answer;
    }
    std::expected<CloudBackend::QuerySnapshot, CloudBackend::BackendError> runQuery(const CloudBackend::QuerySpec& query,
                                                                                   CloudBackend::Source source) override
    {
        return answered(inner_->runQuery(query, source));
    }
    std::expected<CloudBackend::DocumentData, CloudBackend::BackendError>
    runAggregation(const CloudBackend::QuerySpec& query, const std::vector<CloudBackend::Aggregation>& aggregations) override
    {
        return answered(inner_->runAggregation(query, aggregations));
    }

private:
    // The answer has already been fetched when this runs, and the sign-out comes before it is
    // handed back. The caller thus receives a good answer that belongs to an ended session, which
    // is the moment the tests are after.
    template <typename Answer> Answer answered(Answer answer)
    {
        ++asked_;
        // Equality with 0 makes the sign-out happen once: starting from 2 the counter goes 1, 0
        // and then -1, and only the 0 signs out.
        if (--left_ == 0) auth_->signOut();
        return answer;
    }

    std::shared_ptr<CloudBackend::Auth> auth_;
    // Both counters are atomic, so they hold even when calls arrive on several threads.
    std::atomic<int> left_;
    std::atomic<int> asked_ = 0;
    bool documents_ = false;
};

TEST_F(TenantEndToEnd, ASignInThatChangesBetweenAnswersEndsTheCountsAndTheSchools)
{
    // `asked` equals `answers` in the cases below: the answer that ends the session must also be
    // the last question put to the database.
    struct Case {
        const char* name;
        int answers;
        bool schools;
        int asked;
    };
    for (const auto& [name, answers, schools, asked] : {Case{"after the schools' count", 1, false, 1},
                                                        Case{"after the employees' count", 2, false, 2},
                                                        Case{"after the pupils' count", 3, false, 3},
                                                        Case{"after the schools' list", 1, true, 1}}) {
        // The round before ended signed out, so a session that is already there is opened anew
        // before the next sign-in.
        if (session) {
            ASSERT_NO_FATAL_FAILURE(openSession());
        }
        signInSuper();
        // Read through the ordinary client before the database is wrapped, so this read does not
        // use up the countdown.
        const auto data = stored("tenants/demoschool");
        // A copy of the scope, so that replacing its database opener leaves the model's own as it
        // is.
        auto scope = *model->scope();
        std::shared_ptr<SigningOutFirestore> watched;
        // The former opener is moved into the lambda as `inner`; calling scope.services.databases
        // from within would call the lambda itself. Each opening makes a fresh wrapper with its
        // own countdown, and `watched` holds the latest.
        scope.services.databases = [&, inner = scope.services.databases](std::optional<std::string_view> database) {
            watched = std::make_shared<SigningOutFirestore>(inner(database), rest->auth(), answers);
            return std::static_pointer_cast<CloudBackend::Firestore>(watched);
        };
        // Compares the error's domain, which tells a refusal for access apart from a database or
        // network failure.
        const auto refused = [](const auto& result) { return !result && result.error().domain == accessRefused().domain; };
        if (schools) {
            EXPECT_TRUE(refused(run([&] { return loadTenantSchools(scope, data); }))) << name;
        } else {
            EXPECT_TRUE(refused(run([&] { return loadTenantCounts(scope, data); }))) << name;
        }
        // Still null if the load gave up before opening a database, and the next line dereferences
        // it.
        ASSERT_NE(watched, nullptr) << name;
        EXPECT_EQ(watched->asked(), asked) << name << ": nothing is asked after the sign-out";
    }
}

// A form's record read while the account signs out is not handed on: the load fails as refused.
TEST_F(TenantEndToEnd, AFormsRecordReadAcrossASignOutIsNotLoaded)
{
    const struct {
        const char* name;
        TenantFormSchema form;
    } cases[] = {{"the tenant's own record", tenantsForm()}, {"the subscription", subscriptionForm()}};
    for (const auto& c : cases) {
        if (session) {
            ASSERT_NO_FATAL_FAILURE(openSession());
        }
        signInSuper();
        // The tenant is listed with the model's own scope, before the watched one exists, so the
        // form's read is the first answer counted.
        const auto noord = listed("noordschool");
        ASSERT_TRUE(noord) << c.name;
        auto scope = *model->scope();
        std::shared_ptr<SigningOutFirestore> watched;
        scope.services.databases = [&, inner = scope.services.databases](std::optional<std::string_view> database) {
            // One answer with documents counted as well: whether a form finds its record by a
            // document read or by a query, that first answer ends the session.
            watched = std::make_shared<SigningOutFirestore>(inner(database), rest->auth(), 1, true);
            return std::static_pointer_cast<CloudBackend::Firestore>(watched);
        };
        const auto loaded = run([&] { return NativeTenantModel::loadFormRecord(scope, c.form, *noord); });
        EXPECT_TRUE(watched && watched->asked() == 1) << c.name << ": the read was answered once";
        EXPECT_TRUE(!loaded && loaded.error().domain == accessRefused().domain) << c.name;
    }
}

TEST_F(TenantEndToEnd, CreatesATenantUnderItsNameDigestOnce)
{
    signInSuper();
    ASSERT_TRUE(create(newTenant("acme-school", "acme-school-tenant")));
    // `printf %s native-tenant:acme-school | openssl dgst -sha256`
    const auto created = stored("tenants/68f92c22c8fa24176a82c0a33139235589f719840263e2be36430f5517b01b78");
    EXPECT_EQ(tenantValueText(created, "tenant"), "acme-school");
    // The lines below index into the metadata, so its presence is asserted first.
    ASSERT_TRUE(created.contains("_fl_meta_"));
    EXPECT_EQ(*created.at("_fl_meta_")["status"], AnyValue("publish")) << "a new tenant is listed as active";
    EXPECT_EQ(*created.at("_fl_meta_")["locale"], AnyValue("acme-school"));

    struct Case {
        const char* name;
        Record payload;
        std::optional<std::string> draft = std::nullopt;
    };
    // Apart from the rule it breaks, a case uses a name and an id that are free, so a refusal
    // points at that rule. "acme-four" can appear twice because a refused creation writes nothing,
    // and the short ids are not the cause, since "x4" is accepted further down.
    const std::vector<Case> refused = {
        {"a draft naming another", newTenant("acme-four", "x5"), "acme-five"},
        {"a draft without a name", newTenant("acme-four", "x5"), ""},
        {"the same name again", newTenant("acme-school", "other-id")},
        {"the same tenant id", newTenant("acme-two", "acme-school-tenant")},
        {"default", newTenant("default", "x1")},
        {"upper case", newTenant("Acme", "x2")},
        {"too short", newTenant("ab1", "x3")},
    };
    for (const auto& c : refused) EXPECT_FALSE(create(c.payload, c.draft)) << c.name;
    // The three seeded tenants and acme-school make four.
    EXPECT_EQ(tenants().size(), 4u) << "nothing else was written";

    // A document already under the new name's digest, though no listed tenant carries the name: the
    // transaction finds it and fails as unavailable, leaving it as it was.
    const auto squatted = "tenants/" + newTenantDocumentID("acme-six");
    // The document has no metadata and another name, so it is not among the listed tenants and a
    // search for "acme-six" would not find it. The collision shows up only at the document path
    // itself.
    ASSERT_TRUE(served.local->firestore()->document(squatted).set({{"tenant", AnyValue("elsewhere")}, {"tenantId", AnyValue("x6")}}));
    const auto clash = create(newTenant("acme-six", "acme-six-tenant"));
    ASSERT_FALSE(clash);
    // Compared by description, so a refusal for some other reason would not pass for the
    // collision.
    EXPECT_EQ(clash.error().description, unavailableFailure().description);
    EXPECT_EQ(tenantValueText(stored(squatted), "tenant"), "elsewhere");

    // The domains are stored as typed, checked by nothing.
    auto typed = newTenant("acme-three", "x4");
    // The same domain twice, and not a full host name: a check for duplicates or for form would
    // change or refuse this list.
    const auto domains = AnyValue::array({AnyValue::map({{"domein", AnyValue("acme")}}), AnyValue::map({{"domein", AnyValue("acme")}})});
    typed["domeinen"] = domains;
    ASSERT_TRUE(create(typed));
    EXPECT_EQ(stored("tenants/" + newTenantDocumentID("acme-three")).at("domeinen"), domains);
}

TEST_F(TenantEndToEnd, PublishingNeedsTheTenantAsListed)
{
    signInSuper();
    // Not const, because the test later replaces this listed copy with a fresh one and sees the
    // same call succeed.
    auto noord = listed("noordschool");
    ASSERT_TRUE(noord);
    changeElsewhere("tenants/noordschool", {{"tenantId", AnyValue("renamed-elsewhere")}});
    // Changed elsewhere since it was listed: the write fails as unavailable and changes nothing.
    const auto unavailable = [](const AdminResult<bool>& result) {
        // A switch of the status has three outcomes: an error, true when it was written, and false
        // when the listed record already had that status.
        return !result && result.error().description == unavailableFailure().description;
    };
    EXPECT_TRUE(unavailable(run([&] { return setTenantActive(*model->scope(), *noord, true); })));
    EXPECT_EQ(*stored("tenants/noordschool").at("_fl_meta_")["status"], AnyValue("review"));

    // The new listing carries the changed tenantId, so the comparison with the stored record holds
    // again and the same request goes through.
    noord = listed("noordschool");
    const auto published = run([&] { return setTenantActive(*model->scope(), *noord, true); });
    ASSERT_TRUE(published && *published);
    EXPECT_EQ(*stored("tenants/noordschool").at("_fl_meta_")["status"], AnyValue("publish"));
    EXPECT_TRUE(unavailable(run([&] { return setTenantActive(*model->scope(), *noord, true); })))
        << "the listed record still says review, the stored one publish";
    // The status asked for is the listed one already: turned away without asking anything.
    const auto fresh = listed("noordschool");
    ASSERT_TRUE(fresh);
    // The stored record is changed after the listing, so a request that reached the comparison
    // would fail as unavailable. Getting false instead shows that the listed status alone settled
    // it.
    changeElsewhere("tenants/noordschool", {{"tenantId", AnyValue("renamed-again")}});
    const auto unchanged = run([&] { return setTenantActive(*model->scope(), *fresh, true); });
    EXPECT_TRUE(unchanged && !*unchanged);
}

TEST_F(TenantEndToEnd, EditsOnlyWhatStillHoldsWhatTheFormLoaded)
{
    signInSuper();
    const auto noord = listed("noordschool");
    ASSERT_TRUE(noord);
    const auto record = run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), tenantsForm(), *noord); });
    // Two checks in one: the load succeeded, and it found a record. A form whose record does not
    // exist yet would load successfully and be empty.
    ASSERT_TRUE(record && *record);
    // The change hits the very field the payload writes, so a save that went through would
    // silently overwrite it.
    changeElsewhere("tenants/noordschool", {{"titel", AnyValue("Noord elders")}});
    const Record payload{{"titel", AnyValue("Noord nieuw")}};
    EXPECT_FALSE(run([&] { return saveTenantRecord(*model->scope(), tenantsForm(), *noord, *record, payload); }));
    EXPECT_EQ(tenantValueText(stored("tenants/noordschool"), "titel"), "Noord elders");

    // Only the form's record is loaded again; `noord` stays the copy listed before the change. The
    // save that follows succeeds, so what counts is the record the form loaded and not the listed
    // one.
    const auto fresh = run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), tenantsForm(), *noord); });
    ASSERT_TRUE(fresh && *fresh);
    EXPECT_TRUE(run([&] { return saveTenantRecord(*model->scope(), tenantsForm(), *noord, *fresh, payload); }));
    EXPECT_EQ(tenantValueText(stored("tenants/noordschool"), "titel"), "Noord nieuw");
    EXPECT_FALSE(run([&] { return saveTenantRecord(*model->scope(), tenantsForm(), *noord, *fresh, Record{{"tenant", AnyValue("x")}}); }))
        << "an immutable key after creation";
    EXPECT_FALSE(run([&] { return saveTenantRecord(*model->scope(), tenantsForm(), *noord, *fresh, Record{{"kleur", AnyValue("x")}}); }))
        << "a key of no field";
}

// A field of the kind "provider" is one sign-in method, keyed by its name: together they write the
// record's list "inlogMethodes", never their own keys; an immutable one locks the list once stored.
TEST_F(TenantEndToEnd, TheProviderFieldsWriteTheSignInMethods)
{
    signInSuper();
    const auto noord = listed("noordschool");
    ASSERT_TRUE(noord);
    const auto withField = [](TenantFormField extra) {
        auto form = tenantsForm();
        // The form's own provider field is removed first, so the field under test is the sole one
        // that could open or lock the list of sign-in methods.
        std::erase_if(form.fields,
                      [](const TenantFormField& f) { return f.kind == "provider" || f.key == "provider"; });
        form.fields.push_back(std::move(extra));
        return form;
    };
    const auto methods = AnyValue::array({AnyValue("email"), AnyValue("google")});
    struct Case {
        const char* name;
        TenantFormField field;
        const char* key;
        bool written;
    };
    // The last two cases about "inlogMethodes" and the first differ in the field alone: the same
    // payload is written with an editable provider field, and refused with none or with an
    // immutable one.
    const std::vector<Case> cases = {
        {"a provider field writes the list", field("email", "provider"), "inlogMethodes", true},
        {"never under its own key", field("email", "provider"), "email", false},
        {"no provider field, no list", field("provider", "choice"), "inlogMethodes", false},
        {"a field of another kind keyed provider writes its own key", field("provider", "choice"), "provider", true},
        {"an immutable provider field after creation", field("email", "provider", false, true), "inlogMethodes", false},
    };
    for (const auto& c : cases) {
        const auto form = withField(c.field);
        // Loaded anew in each round, because an earlier case may have written to the tenant and a
        // save on the older record could then be refused for being stale.
        const auto loaded = run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), form, *noord); });
        ASSERT_TRUE(loaded && *loaded) << c.name;
        const auto before = stored("tenants/noordschool");
        const auto saved = run([&] {
            return saveTenantRecord(*model->scope(), form, *noord, *loaded, Record{{c.key, methods}});
        });
        EXPECT_EQ(saved.has_value(), c.written) << c.name;
        const auto after = stored("tenants/noordschool");
        if (!c.written)
            EXPECT_EQ(after, before) << c.name << ": nothing written";
        else
            EXPECT_TRUE(after.contains(c.key) && after.at(c.key) == methods) << c.name;
    }

    // Immutable only once stored: a new tenant may be created with its sign-in methods.
    auto payload = newTenant("acme-methods", "acme-methods-tenant");
    payload["inlogMethodes"] = methods;
    // The draft is put together here because create() saves with tenantsForm(), whose provider
    // field is not immutable.
    const NativeTenantRecord draft{{}, {{"tenant", AnyValue("acme-methods")}}};
    const auto lockedForm = withField(field("email", "provider", false, true));
    ASSERT_TRUE(run([&] { return saveTenantRecord(*model->scope(), lockedForm, draft, std::nullopt, payload); }));
    EXPECT_EQ(stored("tenants/" + newTenantDocumentID("acme-methods")).at("inlogMethodes"), methods);
}

TEST_F(TenantEndToEnd, TheDocumentationOnOfferIsThePublishedELearningByOrder)
{
    signInSuper();
    const auto meta = [](const char* status) {
        return AnyValue::map({{"env", AnyValue("production")},
                              {"locale", AnyValue("default")},
                              {"schema", AnyValue("documentatie")},
                              {"status", AnyValue(status)}});
    };
    // The courses share type, metadata and locale, so title, order and status are what decide
    // whether and where one is offered.
    const auto course = [&](const char* title, std::int64_t order, const char* status) {
        return CloudBackend::DocumentData{{"titel", AnyValue(title)},
                                          {"linkType", AnyValue("e-learning")},
                                          {"order", AnyValue(order)},
                                          {"_fl_meta_", meta(status)}};
    };
    auto preview = course("Voorproef", 23, "publish");
    // A reference to another course makes this one a preview; the badge text "Proef" given to
    // loadDocumentation then follows its title in brackets.
    preview["previewOf"] = AnyValue("cursus-ai-basis");
    ASSERT_TRUE(served.local->firestore()->document("documentatie/cursus-voorproef").set(preview));
    // Order 1 would put this course near the front, so if its status were not checked it would
    // show at once.
    ASSERT_TRUE(served.local->firestore()->document("documentatie/cursus-concept").set(course("Concept", 1, "review")));

    const auto offered = run([&] { return NativeTenantModel::loadDocumentation(*model->scope(), "nl", "Proef"); });
    ASSERT_TRUE(offered) << offered.error().description;
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& entry : *offered)
        listed.emplace_back(entry.id, entry.name);
    // The order value decides the sequence, and 23 places the preview after the three seeded
    // courses although it was written last by the test itself.
    const std::vector<std::pair<std::string, std::string>> expected = {{"cursus-ai-basis", "AI in de klas: de basis"},
                                                                       {"cursus-toetsen", "Toetsen maken met AI"},
                                                                       {"cursus-leren-met-ai", "Leren met AI"},
                                                                       {"cursus-voorproef", "Voorproef (Proef)"}};
    EXPECT_EQ(listed, expected) << "no videos, no unpublished course; a preview carries the badge";
}

TEST_F(TenantEndToEnd, ASubscriptionSaveRelinksBothCustomers)
{
    signInSuper();
    const auto noord = listed("noordschool");
    ASSERT_TRUE(noord);
    const auto record = run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), subscriptionForm(), *noord); });
    ASSERT_TRUE(record && *record);
    // The record is found through the tenant it belongs to; its identifier is not the tenant's
    // name.
    EXPECT_EQ((*record)->id, "noordschool-abonnement");
    // A customer reference is a list holding one map with the document id and its collection. The
    // malformed cases in the test on refused saves depart from this shape one way at a time.
    const Record payload{{"klant", AnyValue::array({AnyValue::map({{"docId", AnyValue("klant-demo")}, {"collection", AnyValue("klanten")}})})}};
    const auto saved = run([&] { return saveTenantRecord(*model->scope(), subscriptionForm(), *noord, *record, payload); });
    ASSERT_TRUE(saved) << saved.error().description;
    // One save changes three documents: the subscription names the new customer, the old
    // customer's list loses the reference and the new one's gains it. If one of these were missed,
    // customer and subscription would contradict each other.
    EXPECT_EQ(stored("klanten/klant-noord").at("abonnementen"), AnyValue(AnyValue::Array{}));
    EXPECT_EQ(stored("klanten/klant-demo").at("abonnementen"),
              AnyValue::array({AnyValue::map({{"docId", AnyValue("noordschool-abonnement")}, {"collection", AnyValue("abonnementen")}})}));
    EXPECT_EQ(tenantCustomerIDs(stored("abonnementen/noordschool-abonnement")), "klant-demo");
    for (const auto* path : {"klanten/klant-noord", "klanten/klant-demo"}) {
        const auto data = stored(path);
        // Null when the value is not a map, hence the check before looking for the date.
        const auto* meta = data.at("_fl_meta_").mapValue();
        EXPECT_TRUE(meta && meta->contains("lastModifiedDate")) << path << " says when its list changed";
    }
    const auto customer = [&] { return run([&] { return resolveCustomerID(*model->scope(), "noordschool"); }); };
    EXPECT_EQ(customer(), QStringLiteral("klant-demo")) << "billing follows the subscription";

    // Naming the same customer again puts back a reference its list lost, once.
    changeElsewhere("klanten/klant-demo", {{"abonnementen", AnyValue(AnyValue::Array{})}});
    // The save above changed the subscription, so it is loaded again; the older copy still names
    // klant-noord.
    const auto relinked = run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), subscriptionForm(), *noord); });
    ASSERT_TRUE(relinked && *relinked);
    // The first round finds the reference missing and adds it, and the second finds it there. A
    // save that simply appended would leave two after the second round.
    for (int save = 0; save < 2; ++save) {
        const auto again = run([&] { return saveTenantRecord(*model->scope(), subscriptionForm(), *noord, **relinked, payload); });
        ASSERT_TRUE(again) << again.error().description;
        EXPECT_EQ(stored("klanten/klant-demo").at("abonnementen"),
                  AnyValue::array({AnyValue::map({{"docId", AnyValue("noordschool-abonnement")}, {"collection", AnyValue("abonnementen")}})}))
            << "save " << save;
    }

    // Two published records of one form: which holds the settings is unknown, so none loads.
    ASSERT_TRUE(served.local->firestore()->document("abonnementen/noordschool-tweede").set(
        {{"tenant", AnyValue("noordschool")},
         {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue("abonnementen")},
                                      {"status", AnyValue("publish")}, {"locale", AnyValue("noordschool")}})}}));
    // Both records are published, of the same schema and for the same tenant, so nothing tells
    // them apart. Failing keeps a save from going to the wrong one.
    EXPECT_FALSE(run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), subscriptionForm(), *noord); }));
    EXPECT_FALSE(customer()) << "nor does billing pick one of them";
}

// The store itself refuses what a form would not offer: the identity broker for the platform's own
// tenant, a customer reference that names no customer, a record whose stored tenant is another's.
TEST_F(TenantEndToEnd, ASaveIsRefusedForTheBrokerOnDefaultABadCustomerOrAnotherTenantsRecord)
{
    signInSuper();
    const auto platform = listed("default");
    ASSERT_TRUE(platform);
    const auto own = run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), tenantsForm(), *platform); });
    ASSERT_TRUE(own && *own);
    EXPECT_FALSE(run([&] { return saveTenantRecord(*model->scope(), tenantsForm(), *platform, **own, Record{{"identityBroker", AnyValue(true)}}); }))
        << "the broker on the tenant id \"default\"";
    // The path uses the listed identifier, since a tenant's name and its document id need not
    // agree.
    const auto broker = stored("tenants/" + platform->id);
    // Absent and false are both fine here; true alone would mean that the refused save was
    // written.
    EXPECT_FALSE(broker.contains("identityBroker") && broker.at("identityBroker") == AnyValue(true));
    // The same key with false is accepted, so the refusal is about switching the broker on and not
    // about the field.
    EXPECT_TRUE(run([&] { return saveTenantRecord(*model->scope(), tenantsForm(), *platform, **own, Record{{"identityBroker", AnyValue(false)}}); }));

    const auto noord = listed("noordschool");
    ASSERT_TRUE(noord);
    const auto subscription = run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), subscriptionForm(), *noord); });
    ASSERT_TRUE(subscription && *subscription);
    const auto reference = [](const char* collection, const char* id) {
        return AnyValue::map({{"docId", AnyValue(id)}, {"collection", AnyValue(collection)}});
    };
    // Where a case names an id without a slash it is that of an existing customer, so the shape is
    // at fault and not a missing document. In the case of two customers each reference would be
    // valid alone.
    const struct {
        const char* name;
        AnyValue klant;
    } malformed[] = {
        {"not a list", AnyValue("klant-demo")},
        {"a list of texts", AnyValue::array({AnyValue("klant-demo")})},
        {"two customers", AnyValue::array({reference("klanten", "klant-demo"), reference("klanten", "klant-noord")})},
        {"another collection", AnyValue::array({reference("scholen", "klant-demo")})},
        {"an id with a slash", AnyValue::array({reference("klanten", "klant/demo")})},
    };
    const auto before = stored("klanten/klant-noord").at("abonnementen");
    for (const auto& c : malformed) {
        // The loaded subscription can be reused for all cases because a refused save writes
        // nothing. The two checks below look at both sides of the link, so a half-finished
        // relinking would show.
        EXPECT_FALSE(run([&] { return saveTenantRecord(*model->scope(), subscriptionForm(), *noord, **subscription, Record{{"klant", c.klant}}); }))
            << c.name;
        EXPECT_EQ(tenantCustomerIDs(stored("abonnementen/noordschool-abonnement")), "klant-noord") << c.name;
        EXPECT_EQ(stored("klanten/klant-noord").at("abonnementen"), before) << c.name;
    }

    // The metadata's locale says whose record it is. It is changed after the form was loaded, and
    // the payload leaves the customer alone, so the refusal comes from the ownership check.
    changeElsewhere("abonnementen/noordschool-abonnement", {{"_fl_meta_.locale", AnyValue("demoschool")}});
    EXPECT_FALSE(run([&] { return saveTenantRecord(*model->scope(), subscriptionForm(), *noord, **subscription, Record{{"aantalLicenties", AnyValue(300)}}); }))
        << "stored as another tenant's";
    // 250 is the seeded number of licences, so the 300 was not written.
    EXPECT_EQ(stored("abonnementen/noordschool-abonnement").at("aantalLicenties"), AnyValue(250));
}

// A form only the super administrator saves is turned away by the model for anyone else without
// trying and without a message.
TEST_F(TenantEndToEnd, ABoardAdministratorsSubscriptionSaveIsTurnedAwaySilently)
{
    signInBoard();
    NativeTenantModel tenants(*model, nullptr);
    const auto own = tenants.verifySession() ? listed("demoschool") : std::nullopt;
    ASSERT_TRUE(own);
    tenants.setError(std::string("earlier"));
    // Three layers: the outer optional says the callback has run, the inner one whether the save
    // was tried, and the result how it ended. With a single optional, "not called yet" and "called
    // but not tried" would look alike.
    std::optional<std::optional<AdminResult<void>>> outcome;
    tenants.saveFormRecord(subscriptionForm(), *own, std::nullopt, Record{}, {}, [&](std::optional<AdminResult<void>> done) { outcome = std::move(done); });
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value()) << "not tried";
    // The earlier message is set beforehand, so the check notices both a new message and a cleared
    // one.
    EXPECT_EQ(tenants.error(), "earlier");
    EXPECT_FALSE(tenants.saving());
}

TEST_F(TenantEndToEnd, ABoardAdministratorReachesOnlyItsOwnTenant)
{
    signInBoard();
    const auto own = tenants();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(tenantValueText(own.front().data, "tenant"), "demoschool");
    // This and the two calls below go through the client's own store functions; the direct writes
    // further down put similar questions to the backend.
    EXPECT_FALSE(create(newTenant("board-made", "board-made-id")));
    EXPECT_FALSE(run([&] { return setTenantActive(*model->scope(), own.front(), false); }));
    EXPECT_FALSE(run([&] { return saveTenantRecord(*model->scope(), subscriptionForm(), own.front(), std::nullopt, Record{}); }))
        << "subscriptions are the super administrator's";

    const auto record = run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), tenantsForm(), own.front()); });
    ASSERT_TRUE(record && *record);
    // The board administrator may edit its tenant's title, so the refusals above are not simply an
    // account without write access.
    EXPECT_TRUE(run([&] {
        return saveTenantRecord(*model->scope(), tenantsForm(), own.front(), *record, Record{{"titel", AnyValue("Demo nieuw")}});
    }));
    EXPECT_EQ(tenantValueText(stored("tenants/demoschool"), "titel"), "Demo nieuw");

    // The backend refuses the board administrator what the model would not send.
    const auto denied = [&](std::string path, CloudBackend::DocumentData fields) {
        // Writes straight through the database client, past the store's own checks. Asking for
        // permissionDenied keeps a network error or a missing document from counting as a refusal.
        const auto result = run([&] { return rest->firestore()->document(path).update(fields); });
        return !result && result.error().code == CloudBackend::StatusCode::permissionDenied;
    };
    EXPECT_TRUE(denied("tenants/noordschool", {{"titel", AnyValue("x")}})) << "another tenant";
    EXPECT_TRUE(denied("tenants/demoschool", {{"_fl_meta_.status", AnyValue("review")}})) << "withdrawing";
    EXPECT_TRUE(denied("tenants/demoschool", {{"tenantId", AnyValue("other")}}));
    const auto created = run([&] {
        return rest->firestore()->document("tenants/board-made").set({{"tenant", AnyValue("board-made")}});
    });
    EXPECT_FALSE(created) << "only a super administrator provisions";
    const auto removed = run([&] { return rest->firestore()->document("tenants/demoschool").remove(); });
    EXPECT_FALSE(removed);
    // Read again after the removal was refused; an empty record would mean that the document is
    // gone.
    EXPECT_FALSE(stored("tenants/demoschool").empty());
}

TEST_F(TenantEndToEnd, KeyRotationReplacesOnlyTheKeyShown)
{
    signInSuper();
    const auto noord = listed("noordschool");
    ASSERT_TRUE(noord);
    // Kept as the record on screen at this moment. Rotation compares the key in it with the stored
    // one, so after one success this same copy is out of date.
    const auto keys = stored("apiSleutels/noordschool-sleutels");
    const auto rotated = run([&] { return rotateOpenAIKey(*model->scope(), "noordschool-sleutels", keys, noord->data); });
    ASSERT_TRUE(rotated) << rotated.error().description;
    EXPECT_TRUE(*rotated);
    const auto fresh = tenantValueText(stored("apiSleutels/noordschool-sleutels"), "openAi");
    EXPECT_NE(fresh, "sk-demo-noord-0001");
    EXPECT_TRUE(fresh.starts_with("sk-"));

    // Two administrators looking at the same key cannot both replace it: the second call still
    // carries the first key and is refused, and the key from the first call stays.
    EXPECT_FALSE(run([&] { return rotateOpenAIKey(*model->scope(), "noordschool-sleutels", keys, noord->data); }))
        << "the key shown was replaced meanwhile";
    EXPECT_EQ(tenantValueText(stored("apiSleutels/noordschool-sleutels"), "openAi"), fresh);

    // The reply says only that it was stored.
    const auto reply = run([&] {
        // The callable gets a SHA-256 digest of the key it expects to replace, so the caller can
        // prove which key it saw without sending the key.
        return rest->functions("europe-west1")->callable("rotateOpenAIApiKey").call(AnyValue::map(
            {{"persistToConfig", AnyValue(true)}, {"apiConfigId", AnyValue("noordschool-sleutels")}, {"tenant", AnyValue("noordschool")},
             {"projectId", AnyValue("proj_noord")}, {"expectedKeyDigest", AnyValue(DesktopCore::sha256Hex(fresh))}}));
    });
    ASSERT_TRUE(reply);
    // The whole reply is compared, so an additional entry of any kind would fail the test.
    EXPECT_EQ(*reply, AnyValue::map({{"persisted", AnyValue(true)}}));
    // The direct call rotated the key once more, so it is read again; searching the reply for
    // `fresh` would look for the wrong key.
    const auto newest = tenantValueText(stored("apiSleutels/noordschool-sleutels"), "openAi");
    EXPECT_EQ(reply->describe().find(newest), std::string::npos);
}

TEST_F(TenantEndToEnd, OnlyTheSuperAdministratorRotatesKeys)
{
    signInBoard();
    const auto own = tenants();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_FALSE(run([&] { return rotateOpenAIKey(*model->scope(), "noordschool-sleutels", Record{}, own.front().data); }));
    // The digest is that of the key actually stored, so the call is correct in everything but the
    // account, and the refusal is about the role.
    const auto reply = run([&] {
        return rest->functions("europe-west1")->callable("rotateOpenAIApiKey").call(AnyValue::map(
            {{"persistToConfig", AnyValue(true)}, {"apiConfigId", AnyValue("noordschool-sleutels")}, {"tenant", AnyValue("noordschool")},
             {"projectId", AnyValue("proj_noord")}, {"expectedKeyDigest", AnyValue(DesktopCore::sha256Hex("sk-demo-noord-0001"))}}));
    });
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::permissionDenied);
    // Read from the engine directly, because stored() would ask as the signed-in board
    // administrator for another tenant's record.
    EXPECT_EQ(tenantValueText(served.local->firestore()->document("apiSleutels/noordschool-sleutels").get()->data(), "openAi"),
              "sk-demo-noord-0001");
}

// Provisioning over korvane-backend: step by step on the state last received, a stale revision
// refused untouched, an interrupted operation blocking every step until recovery.
TEST_F(TenantEndToEnd, ProvisioningRunsStepByStepOnTheCurrentRevision)
{
    signInSuper();
    // An "inspect" goes without a state and fetches the current one; a step that changes something
    // passes the state it was decided on, whose revision the backend compares.
    const auto act = [&](std::string_view action, const std::optional<NativeTenantSetup>& current, Record input = {}) {
        return run([&] { return manageTenantSetup(*model->scope(), "klant-demo", action, current, input); });
    };
    auto state = act("inspect", std::nullopt);
    ASSERT_TRUE(state) << state.error().description;
    EXPECT_TRUE(state->operations.empty());
    EXPECT_FALSE(state->catalogueLoaded);
    EXPECT_FALSE(act("create-auth", std::nullopt, {{"displayName", AnyValue("Acme")}})) << "a change without the state it is decided on";

    // A copy kept on purpose: once the first step is done its revision is out of date, and it
    // serves as the stale state below.
    const auto first = *state;
    state = act("create-auth", first, {{"displayName", AnyValue("Stichting Demo")}});
    ASSERT_TRUE(state) << state.error().description;
    EXPECT_TRUE(state->isStepDone("create-auth"));
    EXPECT_NE(state->revision, first.revision);
    EXPECT_EQ(state->stepDetails("create-auth").size(), 1u);

    const auto stale = act("providers", first, {{"providers", AnyValue::array({AnyValue("google")})}});
    ASSERT_FALSE(stale) << "decided on a revision that is gone";
    const auto again = act("inspect", std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isStepDone("providers")) << "nothing written";
    // The same revision as after the first step, so the refused call left no trace in the run.
    EXPECT_EQ(again->revision, state->revision);
    // The revision is current here, so the refusal is about the order of the steps.
    EXPECT_FALSE(act("database", *state, {{"databaseId", AnyValue("acme")}})) << "providers first";

    state = act("providers", *state, {{"providers", AnyValue::array({AnyValue("anonymous")})}});
    ASSERT_TRUE(state);
    // The stand-in's interrupted operation: the step fails, and "inspect" shows it still running.
    const auto interrupted = act("database", *state, {{"databaseId", AnyValue("fail-acme")}});
    ASSERT_FALSE(interrupted);
    // A failed call returns no state, so the run has to be inspected to learn what it left behind.
    state = act("inspect", std::nullopt);
    ASSERT_TRUE(state);
    EXPECT_TRUE(isSetupStepUncertain(*state, "database"));
    // An uncertain step blocks the whole run, the steps already finished included, because it is
    // not known whether the interrupted operation made something.
    for (const auto step : setupStepOrder) EXPECT_FALSE(state->isStepAvailable(step)) << step;
    EXPECT_FALSE(act("config-confirmed", *state, {{"confirmed", AnyValue(true)}})) << "the backend refuses it too";
}

// The console's tenant lock: a setup call is refused at once while a list load or another write
// holds it, and holds `saving` itself from the start of its call to its decoded reply.
TEST_F(TenantEndToEnd, ASetupCallWaitsForNoLoadOrWriteButIsRefusedWhileOneRuns)
{
    signInSuper();
    NativeTenantModel tenants(*model, nullptr);
    // `hold` runs after the call has started and before the event loop is given a chance to
    // deliver the reply, so it sees the model as it is during the call.
    const auto setup = [&](std::function<void()> hold) {
        std::optional<AdminResult<NativeTenantSetup>> result;
        tenants.manageTenantSetup("klant-demo", "inspect", std::nullopt, {}, [&](AdminResult<NativeTenantSetup> state) { result = std::move(state); });
        if (hold) hold();
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        // If the wait runs out, the expectation above has already failed, and the fallback merely
        // gives the caller a result to look at.
        return result.value_or(std::unexpected(unavailableFailure()));
    };
    struct Case {
        const char* what;
        std::function<bool()> take;
        std::function<void()> release;
    };
    // The test takes the lock itself instead of starting a real load or save, which makes the
    // overlap certain and not a matter of timing.
    const Case held[] = {
        {"a list load", [&] { return tenants.beginLoad(); }, [&] { tenants.endLoad(); }},
        {"a form save", [&] { return tenants.beginWrite(); }, [&] { tenants.endWrite(); }},
    };
    for (const auto& c : held) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.take());
        const auto refused = setup({});
        ASSERT_FALSE(refused);
        EXPECT_EQ(userMessage(refused.error()), userMessage(unavailableFailure()));
        // Released before the next round, whose own attempt to take the lock would otherwise fail.
        c.release();
    }
    bool savingDuringCall = false;
    bool loadRefused = false;
    const auto state = setup([&] {
        savingDuringCall = tenants.saving();
        // beginLoad() answers false while the lock is held. Had it answered true, the test would
        // now hold the lock itself and the check that it is free again would fail.
        loadRefused = !tenants.beginLoad();
    });
    ASSERT_TRUE(state) << state.error().description;
    EXPECT_TRUE(savingDuringCall);
    EXPECT_TRUE(loadRefused) << "no list load while a setup call runs";
    EXPECT_FALSE(tenants.saving());
    EXPECT_TRUE(tenants.beginWrite(true)) << "free again";
    tenants.endWrite();
}

// The list, its error, its title and the publication switch are the tenant model's own: a load
// fills the model's list and is skipped while a write runs; the switch turns away a status the
// record has already without asking or touching the error, and otherwise writes it under the lock;
// a failed switch leaves its message in the model's error.
TEST_F(TenantEndToEnd, TheTenantModelListsTitlesAndSwitchesPublication)
{
    signInSuper();
    NativeTenantModel tenants(*model, nullptr);
    ASSERT_TRUE(tenants.verifySession());
    const auto load = [&] {
        bool done = false;
        tenants.loadTenants([&] { done = true; });
        // Checked before the event loop turns, so the flag has to be set by the call itself;
        // otherwise a second load could slip in before the first one's reply.
        EXPECT_TRUE(tenants.loading());
        EXPECT_TRUE(spinUntil([&] { return done; }));
        EXPECT_FALSE(tenants.loading());
    };
    load();
    std::vector<std::string> names;
    for (const auto& tenant : tenants.tenants())
        names.push_back(tenant.title());
    EXPECT_EQ(names, (std::vector<std::string>{"Admin Omgeving", "Demoschool", "Noordschool"}));
    EXPECT_FALSE(tenants.error());
    EXPECT_EQ(tenants.titleKey(), "PANELS.OMGEVINGEN") << "several tenants";

    ASSERT_TRUE(tenants.beginWrite());
    bool called = false;
    tenants.loadTenants([&] { called = true; });
    EXPECT_FALSE(tenants.loading()) << "no load while a write runs";
    tenants.endWrite();
    // Gives a callback that was merely queued the chance to run, so the check below means that a
    // skipped load does not call back at all.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);

    // Takes the tenant from the model's list, which is not loaded again after a switch. After the
    // publication it therefore still returns the record as withdrawn, which the last attempt
    // needs.
    const auto noord = [&] {
        for (const auto& tenant : tenants.tenants())
            if (tenantValueText(tenant.data, "tenant") == "noordschool") return tenant;
        return NativeTenantRecord{};
    };
    // False stands both for a status the record already had and for a write that failed. The
    // model's error tells them apart: untouched in the first case, set in the second.
    const auto publish = [&](const NativeTenantRecord& record, bool published) {
        std::optional<bool> result;
        tenants.setPublished(record, published, [&](bool done) { result = done; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(tenants.saving());
        return result.value_or(false);
    };
    tenants.setError(std::string("earlier"));
    EXPECT_FALSE(publish(noord(), false)) << "listed as withdrawn already";
    EXPECT_EQ(tenants.error(), "earlier") << "a refusal leaves the error alone";
    EXPECT_TRUE(publish(noord(), true));
    // The successful switch cleared the earlier message, so a message found after the next attempt
    // is that attempt's own.
    EXPECT_FALSE(tenants.error());
    EXPECT_EQ(*stored("tenants/noordschool").at("_fl_meta_")["status"], AnyValue("publish"));
    EXPECT_FALSE(publish(noord(), true)) << "the list still says withdrawn, the stored record published";
    EXPECT_EQ(tenants.error(), userMessage(unavailableFailure()));
}

// The super administrator is "super" signed in to "default", whichever tenant its console works on:
// there too the title counts the tenants and the switch publishes. Whoever may not open the tenant
// console fails the session check as a missing account.
TEST_F(TenantEndToEnd, TheSuperIsSuperOnEveryTenantAndOthersFailTheSessionAsMissing)
{
    signInSuper();
    // A changed copy: the account stays the same while the console works on demoschool. The
    // "default" passed to the console below is the tenant signed in to, and the two may differ.
    SignedInContext elsewhere = *session->context();
    elsewhere.tenant.tenant = "demoschool";
    elsewhere.tenant.tenantId = "demoschool";
    NativeAdminModel console(elsewhere, services(), "default");
    NativeTenantModel tenants(console, nullptr);
    EXPECT_TRUE(tenants.isSuper());
    EXPECT_TRUE(tenants.canOpen());
    EXPECT_EQ(tenants.owner(), session->context()->uid);
    ASSERT_TRUE(tenants.verifySession());
    bool loaded = false;
    tenants.loadTenants([&] { loaded = true; });
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    ASSERT_EQ(tenants.tenants().size(), 3u);
    EXPECT_EQ(tenants.titleKey(), "PANELS.OMGEVINGEN") << "several tenants";
    const auto noord = std::ranges::find(tenants.tenants(), std::string("noordschool"),
                                         [](const NativeTenantRecord& tenant) { return tenantValueText(tenant.data, "tenant"); });
    // Asserted before the iterator is dereferenced for the switch.
    ASSERT_NE(noord, tenants.tenants().end());
    std::optional<bool> switched;
    tenants.setPublished(*noord, true, [&](bool done) { switched = done; });
    ASSERT_TRUE(spinUntil([&] { return switched.has_value(); }));
    EXPECT_TRUE(*switched) << (tenants.error() ? *tenants.error() : "");
    EXPECT_EQ(*stored("tenants/noordschool").at("_fl_meta_")["status"], AnyValue("publish"));

    // Neither person is a super administrator; they differ in whether they may open the console,
    // and the session check has to follow that answer.
    const struct {
        const AdminTesting::DemoLogin* login;
        bool canOpen;
    } people[] = {{&AdminTesting::demoBoard, true}, {&AdminTesting::demoTeacher, false}};
    for (const auto& person : people) {
        signInWithModel(*person.login);
        NativeTenantModel own(*model, nullptr);
        EXPECT_FALSE(own.isSuper()) << person.login->email;
        EXPECT_EQ(own.canOpen(), person.canOpen) << person.login->email;
        const auto checked = own.verifySession();
        EXPECT_EQ(checked.has_value(), person.canOpen) << person.login->email;
        if (!checked) {
            EXPECT_EQ(checked.error().domain, accessRefused().domain) << person.login->email;
            EXPECT_EQ(userMessage(checked.error()), userMessage(accessRefused())) << person.login->email;
        }
    }
}

// "super" counts only from a sign-in to the platform's own tenant: another tenant's sign-in claiming
// it is that tenant's word, not the platform's.
TEST_F(TenantEndToEnd, ASuperRoleFromAnotherTenantsSignInIsNoSuperAdministrator)
{
    signInSuper();
    // The same signed-in context is used for both cases, so the tenant signed in to is the only
    // thing that changes the outcome.
    const struct {
        const char* signedInTo;
        bool super;
    } cases[] = {{"default", true}, {"demoschool", false}};
    for (const auto& c : cases) {
        NativeAdminModel console(*session->context(), services(), c.signedInTo);
        NativeTenantModel tenants(console, nullptr);
        EXPECT_EQ(tenants.isSuper(), c.super) << c.signedInTo;
    }
}

TEST_F(TenantEndToEnd, OnlyTheSuperAdministratorProvisions)
{
    signInBoard();
    EXPECT_FALSE(run([&] { return manageTenantSetup(*model->scope(), "klant-demo", "inspect", std::nullopt, {}); }));
    // The same question put to the callable directly, so the refusal is the backend's own and not
    // the client's.
    const auto reply = run([&] {
        return rest->functions("europe-west1")->callable("manageTenantSetup").call(
            AnyValue::map({{"customerId", AnyValue("klant-demo")}, {"action", AnyValue("inspect")}, {"input", AnyValue(AnyValue::Map{})}}));
    });
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::permissionDenied);
}

// Recovery of an interrupted step: the resource it made must be named; releasing it for a new
// attempt needs a checked absence, a reason of 20 characters and no receipt.
TEST_F(TenantEndToEnd, AnInterruptedStepIsRecoveredOrReleasedOnlyWithWhatItNeeds)
{
    signInSuper();
    const auto act = [&](std::string_view action, const std::optional<NativeTenantSetup>& current, Record input = {}) {
        return run([&] { return manageTenantSetup(*model->scope(), "klant-demo", action, current, input); });
    };
    auto state = act("inspect", std::nullopt);
    ASSERT_TRUE(state);
    // A display name beginning with "fail-" brings about the interruption, as the database id
    // "fail-acme" does in the step-by-step test.
    EXPECT_FALSE(act("create-auth", *state, {{"displayName", AnyValue("fail-acme")}}));
    state = act("inspect", std::nullopt);
    ASSERT_TRUE(state);
    ASSERT_TRUE(isSetupStepUncertain(*state, "create-auth"));
    // Without a receipt there is no proof that the operation made anything, which is what allows
    // it to be released further down.
    EXPECT_FALSE(setupOperationFlag(*state, "create-auth", "hasReceipt"));
    // One input serves both ways out: "recover" is tried with the resource and the confirmation,
    // "release-retry" with the checked absence and the reason. The defaults are those of a
    // recovery.
    const auto recovery = [](std::string resource, bool confirmed, bool absent = false, std::string reason = "") {
        return Record{{"operation", AnyValue("create-auth")}, {"resourceId", AnyValue(std::move(resource))},
                      {"originalInput", AnyValue(Record{})}, {"confirmed", AnyValue(confirmed)},
                      {"checkedAbsent", AnyValue(absent)}, {"reason", AnyValue(std::move(reason))}};
    };
    // The first two identifiers fail although confirmed, one for being empty and one for its
    // space. The third is well formed and fails for want of a confirmation. Refusals leave the run
    // as it was, so the same state serves all three.
    for (const auto& [resource, confirmed] : {std::pair<std::string, bool>{"", true}, {"auth 1", true}, {"auth-1", false}}) {
        const auto refused = act("recover", *state, recovery(resource, confirmed));
        EXPECT_FALSE(refused) << resource << confirmed;
    }
    // "too short" has 9 characters. The reason used below has 34, so the next refusal can only be
    // about the absence that was not checked.
    EXPECT_FALSE(act("release-retry", *state, recovery("", true, true, "too short"))) << "a reason of 20 characters";
    EXPECT_FALSE(act("release-retry", *state, recovery("", true, false, "checked twice: nothing was created"))) << "absence checked";
    const auto released = act("release-retry", *state, recovery("", true, true, "checked twice: nothing was created"));
    ASSERT_TRUE(released) << released.error().description;
    EXPECT_TRUE(released->isStepAvailable("create-auth")) << "free for a new attempt";

    // The step is interrupted a second time, to try the other way out. Its result is replaced by
    // the inspection on the next line, because a failed call carries no state.
    state = act("create-auth", *released, {{"displayName", AnyValue("fail-again")}});
    state = act("inspect", std::nullopt);
    const auto recovered = act("recover", *state, recovery("auth-tenant-7", true));
    ASSERT_TRUE(recovered) << recovered.error().description;
    EXPECT_TRUE(recovered->isStepDone("create-auth"));
    // The identifier named in the recovery becomes the step's detail, as if the step had reported
    // it itself.
    EXPECT_EQ(recovered->stepDetails("create-auth"), (std::vector<std::string>{"auth-tenant-7"}));
}

// The key rotated through the client's whole path, with every log of the process captured: the
// server's request log, the application's log at debug level, Qt's messages and standard error.
class TenantKeyLogs : public TenantEndToEnd {
protected:
    TenantKeyLogs()
    {
        // Set in the constructor because GoogleTest calls SetUp after it, and the session is
        // started there. The server may write lines on a thread of its own, hence the lock.
        served.serverOptions.requestLog = [this](std::string_view line) {
            const std::scoped_lock lock(requestsMutex);
            requests += std::string(line) + "\n";
        };
    }
    std::string requestLog()
    {
        // Returns a copy made under the lock, so the caller can search it while further requests
        // are logged.
        const std::scoped_lock lock(requestsMutex);
        return requests;
    }
    std::mutex requestsMutex;
    std::string requests;
};

TEST_F(TenantKeyLogs, NeitherTheOldNorTheRotatedKeyReachesAnyLog)
{
    const std::string oldKey = "sk-demo-noord-0001";
    // Created before the sign-in, so that the sign-in and the loading of the key are captured too.
    EveryLog logs;
    signInSuper();
    const auto noord = listed("noordschool");
    ASSERT_TRUE(noord);
    const auto loaded = run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), keysForm(), *noord); });
    ASSERT_TRUE(loaded && *loaded);
    // Shows that the key really passed through this process; without that, not finding it in the
    // logs would mean little.
    EXPECT_EQ(tenantValueText((*loaded)->data, "openAi"), oldKey) << "the protocol gives the key as stored";

    const auto rotated = run([&] { return rotateOpenAIKey(*model->scope(), (*loaded)->id, (*loaded)->data, noord->data); });
    ASSERT_TRUE(rotated && *rotated);
    // The same loaded record a second time: its key has just been replaced, so this gives a
    // refusal whose description is searched as well.
    const auto stale = run([&] { return rotateOpenAIKey(*model->scope(), (*loaded)->id, (*loaded)->data, noord->data); });
    ASSERT_FALSE(stale);
    // A save decided on the old key fails on the field that changed; the refusal names no value.
    const auto staleSave = run([&] {
        // The typed key appears nowhere else, so finding it in a log would point at this refused
        // save.
        return saveTenantRecord(*model->scope(), keysForm(), *noord, *loaded, Record{{"openAi", AnyValue("sk-typed-over-9999")}});
    });
    ASSERT_FALSE(staleSave);
    const auto fresh = run([&] { return NativeTenantModel::loadFormRecord(*model->scope(), keysForm(), *noord); });
    ASSERT_TRUE(fresh && *fresh);
    const auto newKey = tenantValueText((*fresh)->data, "openAi");
    // The prefix has 8 characters, so a key of at least 21 leaves a body of at least 13 and the
    // search below has no fewer than four pieces to look for.
    ASSERT_TRUE(newKey.starts_with("sk-proj-") && newKey.size() > 20) << "the stand-in's key shape";
    ASSERT_TRUE(run([&] {
        // A save that succeeds on another field while the loaded record still carries the new key,
        // so the path of an ordinary write is captured too.
        return saveTenantRecord(*model->scope(), keysForm(), *noord, **fresh, Record{{"toegestaneModellen", AnyValue::array({AnyValue("gpt-4o")})}});
    }));
    // The server may log a request after its reply has arrived, so the line is awaited before the
    // logs are gathered.
    ASSERT_TRUE(spinUntil([&] { return requestLog().find("rotateOpenAIApiKey -> ") != std::string::npos; }));
    // The error descriptions are searched along with the logs, since they may be shown or logged
    // by whoever receives them.
    const auto written = logs.stop() + "\n" + requestLog() + "\n" + stale.error().description + "\n" + staleSave.error().description;
    EXPECT_GT(requestLog().size(), 0u) << "the request log ran";

    // The keys whole and any stretch of their own characters: a log that cut or masked only a
    // prefix still shows these.
    std::vector<std::string> traces = {oldKey, "demo-noord-0001", "sk-typed-over-9999", "typed-over", newKey};
    const auto body = newKey.substr(std::string_view("sk-proj-").size());
    // Takes every run of 10 characters of the body: 13 characters give the starts 0 to 3. Adding
    // 10 to the index, instead of subtracting it from the unsigned size, avoids a wrap-around for
    // a short body.
    for (std::size_t at = 0; at + 10 <= body.size(); ++at) traces.push_back(body.substr(at, 10));
    for (const auto& trace : traces) EXPECT_EQ(written.find(trace), std::string::npos) << trace;
}

// The board's school catalogue holds more schools than a tenant takes: the wizard's rules allow at
// most 300 and the backend refuses a choice of more, leaving the run as it was.
TEST_F(TenantEndToEnd, AtMostThreeHundredOfABoardsSchoolsAreChosen)
{
    signInSuper();
    const auto act = [&](std::string_view action, const std::optional<NativeTenantSetup>& current, Record input = {}) {
        return run([&] { return manageTenantSetup(*model->scope(), "klant-demo", action, current, input); });
    };
    auto state = act("inspect", std::nullopt);
    ASSERT_TRUE(state);
    // A list and not a map, because the backend accepts the steps in this order alone where one
    // builds on another, as with providers before database.
    const std::vector<std::pair<std::string_view, Record>> steps = {
        {"create-auth", {{"displayName", AnyValue("Stichting Demo")}}},
        {"providers", {{"providers", AnyValue::array({AnyValue("anonymous")})}}},
        {"database", {{"databaseId", AnyValue("acme")}}},
        {"config-confirmed", {{"confirmed", AnyValue(true)}}},
        {"copy-demo", {}},
        {"create-tenant", {{"title", AnyValue("Acme")}, {"acceptTerms", AnyValue(true)}}},
        {"board-link", {{"number", AnyValue("41234")}}},
    };
    for (const auto& [step, input] : steps) {
        // The state returned by one step is the input of the next, since each completed step
        // changes the revision.
        state = act(step, *state, input);
        ASSERT_TRUE(state) << step << ": " << state.error().description;
    }
    ASSERT_TRUE(state->isStepAvailable("board"));

    // The board's catalogue as the backend holds it, with one school too many.
    AnyValue::Array catalogue;
    // Gives 301 schools, one above the limit, with the keys 41234-1 to 41234-301, so a set of
    // chosen schools cannot shrink through duplicates.
    for (int school = 1; school <= 301; ++school)
        catalogue.push_back(AnyValue::map({{"duoSchoolKey", AnyValue("41234-" + std::to_string(school))},
                                           {"vestigingsNaam", AnyValue("School " + std::to_string(school))},
                                           {"plaats", AnyValue("Assen")}}));
    // Written into the run's own document by the engine. An update leaves the finished steps in
    // place, so the run stays at the point where "board" is available.
    ASSERT_TRUE(served.local->firestore()->document("tenantSetups/klant-demo").update({{"schools", AnyValue(catalogue)}}));
    state = act("inspect", std::nullopt);
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->catalogueLoaded);
    ASSERT_EQ(state->schools.size(), 301u) << "every school offered to choose from";

    SetupInputs inputs;
    // The selection grows while it is being checked: each school is asked about against those
    // already chosen, so the first 300 are admitted and the 301st is not.
    for (const auto& school : state->schools)
        if (canChooseSetupSchool(inputs, school.id)) inputs.selectedSchools.insert(school.id);
    EXPECT_EQ(inputs.selectedSchools.size(), 300u) << "the last one waits";
    EXPECT_TRUE(isSetupInputValid("board", inputs, *state));
    SetupInputs all = inputs;
    all.selectedSchools.insert(state->schools.back().id);
    // Reaching 301 also shows that the school left out was the last one; had it been chosen
    // already, the set would have stayed at 300.
    ASSERT_EQ(all.selectedSchools.size(), 301u);
    EXPECT_FALSE(isSetupInputValid("board", all, *state));

    // Sent anyway, the backend refuses it untouched.
    const auto refused = act("board", *state, setupStepInput("board", all));
    ASSERT_FALSE(refused);
    // The callable's error comes through as it is, for the view to word.
    EXPECT_EQ(refused.error().domain, ErrorDomain::functions);
    EXPECT_EQ(refused.error().code, static_cast<std::int64_t>(CloudBackend::StatusCode::invalidArgument));
    EXPECT_EQ(userMessage(refused.error()), chatText("CHAT.GENERIC_ERROR"));
    const auto after = act("inspect", std::nullopt);
    ASSERT_TRUE(after);
    // An unchanged revision also means that the next attempt is not refused as stale.
    EXPECT_EQ(after->revision, state->revision);
    EXPECT_FALSE(after->isStepDone("board"));

    // The same step with one school fewer succeeds, so the limit was the reason for the refusal.
    const auto chosen = act("board", *after, setupStepInput("board", inputs));
    ASSERT_TRUE(chosen) << chosen.error().description;
    EXPECT_TRUE(chosen->isStepDone("board"));
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // Qt's event loop needs an application object, and it has to live until the last test is done.
    // It takes the argument count by reference and removes Qt's own options before GoogleTest
    // reads the rest.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
