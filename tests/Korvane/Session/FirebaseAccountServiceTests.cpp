/*
 * Checks what loadSchoolSession puts in a session, and which failure ends it, against a local
 * backend that the fixture fills before each test. The default database holds tenants and
 * accounts; a second one, opened under the tenant's name, holds staff, schools, groups and
 * subjects. The chosen school lives in a defaults file, which a lookup both reads and writes.
 * Tests change records, the tenant or the stored choice between calls to load, so the order of
 * steps inside a test matters.
 */
#include "Korvane/Session/FirebaseAccountService.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Korvane {
namespace {

using CloudBackend::Source;
using DesktopCore::AnyValue;
using Records = std::vector<Record>;

// Adds the metadata block that marks a record as published in production, with its schema and
// locale. Tenant records pass an empty locale, records in the tenant's own database pass "lyceum".
// The map is taken by value so that it can be extended here and then moved into the result.
AnyValue published(std::string_view schema, std::string_view locale, AnyValue::Map fields)
{
    // Assignment through the index replaces a "_fl_meta_" entry that the caller already put in the
    // fields.
    fields["_fl_meta_"] = AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue(std::string(schema))},
                                         {"status", AnyValue("publish")}, {"locale", AnyValue(std::string(locale))}});
    return AnyValue(std::move(fields));
}

// Gives each test its own backend, defaults file, service and tenant, so a test may overwrite
// records or edit the tenant without restoring them.
class AccountLookupTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the tests can use the members
    // without checking them for null.
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened.has_value());
        backend = *opened;
        // The process id and the test name together keep test programs that run at the same time
        // from sharing one defaults file.
        defaultsFile = std::filesystem::temp_directory_path() /
                       ("account-lookup-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
        // The removal has to come before UserDefaults is built on this path, or a file left behind
        // by an earlier run could supply a school choice.
        std::filesystem::remove(defaultsFile);
        defaults = std::make_shared<DesktopCore::UserDefaults>(defaultsFile);
        // The service asks for a database through this callback: a name opens that tenant's
        // database, no name the default one. The callback captures the fixture, so the service
        // must not be used after the fixture is gone.
        service = std::make_unique<FirebaseAccountService>(
            [this](std::optional<std::string> name) {
                return name ? backend->firestore(*name) : backend->firestore();
            },
            backend->functions(), defaults);

        // The three values play different parts in the data below: "lyceum" is also the name of
        // the tenant's database, and "tid-lyceum" is what the record tenants/t1 carries as its
        // tenantId.
        tenant.tenant = "lyceum";
        tenant.tenantId = "tid-lyceum";
        tenant.titel = "Lyceum";
        // Tenants and accounts go into the default database. The account's address is written with
        // capitals while the staff record has it in lower case, so the two match only once the
        // case is levelled. The permissions are stored as a document reference, not as a copy of
        // the rights.
        auto root = backend->firestore();
        set(root, "tenants/t1", published("tenant", "", {{"tenantId", AnyValue("tid-lyceum")}, {"tenant", AnyValue("lyceum")},
                                                          {"naam", AnyValue("Het Lyceum")}}));
        set(root, "tenants/t2", published("tenant", "", {{"tenantId", AnyValue("default")}, {"tenant", AnyValue("default")}}));
        set(root, "accounts/u1", AnyValue::map({{"email", AnyValue("Ann@Lyceum.nl")},
                                                 {"permissions", AnyValue(root->document("permissies/medewerker").value())}}));
        // Must be assigned before the first use of ref below, which builds its references from db.
        // The subjects are written out of order, and v0 has no order at all, so that the tests can
        // show both the sorting and the omission of v0.
        db = backend->firestore("lyceum");
        set(db, "vakken/v2", published("vakken", "lyceum", {{"naam", AnyValue("Wiskunde")}, {"order", AnyValue(2)}}));
        set(db, "vakken/v1", published("vakken", "lyceum", {{"naam", AnyValue("Nederlands")}, {"order", AnyValue(1)}}));
        set(db, "vakken/v0", published("vakken", "lyceum", {{"naam", AnyValue("Zonder volgorde")}}));
        set(db, "medewerkers/m1",
            published("medewerkers", "lyceum",
                      {{"email", AnyValue("ann@lyceum.nl")}, {"id", AnyValue("stored")},
                       {"hoofdvestiging", ref("scholen/s1")},
                       {"alleVestigingen", AnyValue(AnyValue::Array{ref("scholen/s1"), ref("scholen/s2"), ref("scholen/s3")})}}));
        set(db, "scholen/s1", AnyValue::map({{"naam", AnyValue("Hoofdschool")}}));
        set(db, "scholen/s2", AnyValue::map({{"naam", AnyValue("Tweede")}}));
        set(db, "groepen/g1", published("groepen", "lyceum",
                                        {{"school", ref("scholen/s2")}, {"order", AnyValue(1)}, {"id", AnyValue("x")},
                                         {"medewerkers", AnyValue(AnyValue::Array{ref("elders/m1")})}}));
        set(db, "groepen/g2", published("groepen", "lyceum",
                                        {{"school", ref("scholen/s2")}, {"order", AnyValue(2)},
                                         {"medewerkers", AnyValue(AnyValue::Array{ref("medewerkers/other")})}}));
        set(db, "groepen/g3", published("groepen", "lyceum", {{"school", ref("scholen/s1")}, {"order", AnyValue(1)}}));
    }
    void TearDown() override { std::filesystem::remove(defaultsFile); }

    // Makes a reference value that points into the tenant's database. The document need not exist:
    // scholen/s3 is referred to but never written.
    AnyValue ref(const std::string& path) { return AnyValue(db->document(path).value()); }
    // The data must hold a map, because mapValue is dereferenced without a check. The assertion
    // leaves only this helper: a failed write marks the test as failed and prints the path, but
    // the caller carries on.
    static void set(const std::shared_ptr<CloudBackend::Firestore>& database, const std::string& path, const AnyValue& data)
    {
        ASSERT_TRUE(database->document(path).set(*data.mapValue()).has_value()) << path;
    }
    std::expected<SchoolSession, AccountLookupError> load(std::vector<std::string> roles, std::string email = " ANN@lyceum.nl\n",
                                                          bool anonymous = false, std::string uid = "u1")
    {
        return service->loadSchoolSession(uid, email, tenant, roles, anonymous, Source::server, {});
    }

    // Members are destroyed in reverse order, so the service goes before the backend that its
    // callback reaches through the fixture.
    std::shared_ptr<CloudBackend::LocalBackend> backend;
    std::shared_ptr<CloudBackend::Firestore> db;
    std::filesystem::path defaultsFile;
    std::shared_ptr<DesktopCore::UserDefaults> defaults;
    std::unique_ptr<FirebaseAccountService> service;
    // Tests edit this in place to move a later load to another environment.
    LoginTenant tenant;
};

// A name that is not text becomes an empty string instead of being skipped, so the result keeps
// one entry per record and a comparison also shows the position.
std::vector<std::string> names(const Records& records)
{
    std::vector<std::string> result;
    for (const auto& record : records) result.push_back(record.at("naam").stringValue() ? *record.at("naam").stringValue() : "");
    return result;
}

// Follows one staff member through a full lookup: the stored choice selects the school, the school
// selects the groups, and the person record decides which groups count as their own.
TEST_F(AccountLookupTest, StaffWorkInTheirChosenLocation)
{
    // The choice is filed under the tenant's name and the id of the person record, m1, not under
    // the account's id, u1.
    const std::string key = FirebaseAccountService::schoolChoiceKey("lyceum", "m1");
    ASSERT_TRUE(defaults->set(key, DesktopCore::JSONValue("s2")));
    const auto session = load({"medewerker", "leerling"});
    ASSERT_TRUE(session.has_value());
    // The main school comes first and is not repeated, although alleVestigingen lists s1 again. s3
    // stays in the list even though it has no document.
    EXPECT_EQ(session->allSchoolIDs, (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(session->schoolID, "s2");
    ASSERT_TRUE(session->school.has_value());
    EXPECT_EQ(*session->school->at("naam").stringValue(), "Tweede");
    // Only the groups of the chosen school s2 are expected, so g3, which belongs to s1, is left
    // out. g1 names its member as elders/m1 and still counts as a group of m1; g2 names somebody
    // else and does not.
    ASSERT_EQ(session->groups.size(), 2u);
    EXPECT_EQ(*session->groups[0].at("id").stringValue(), "g1") << "the document identifier replaces a stored id";
    // Only identifiers are compared, not paths.
    EXPECT_EQ(session->memberGroupIDs, (std::vector<std::string>{"g1"}));
    // Sorted by order, 1 before 2. v0 has no order and is absent from the list, not placed at its
    // end.
    EXPECT_EQ(names(session->subjects), (std::vector<std::string>{"Nederlands", "Wiskunde"}));
    ASSERT_TRUE(session->profile.has_value());
    EXPECT_EQ(*session->profile->at("id").stringValue(), "m1");
    ASSERT_TRUE(session->permissions.has_value());
    // The account stores only a reference, so a readable name here shows that the session carries
    // the rights themselves.
    EXPECT_EQ(*session->permissions->at("naam").stringValue(), "Medewerker");
    EXPECT_TRUE(session->lessonGroupIDs.empty());

    // A stored choice outside the locations falls back to the main school and is overwritten.
    ASSERT_TRUE(defaults->set(key, DesktopCore::JSONValue("elsewhere")));
    const auto main = load({"medewerker"});
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->schoolID, "s1");
    EXPECT_EQ(defaults->string(key), "s1");
}

// The locations count only as a list of document references, every element one; any other form
// leaves the main school alone, and a stored choice of another location then falls back to it.
TEST_F(AccountLookupTest, OnlyAListOfReferencesAddsLocations)
{
    const std::string key = FirebaseAccountService::schoolChoiceKey("lyceum", "m1");
    struct Case {
        const char* name;
        // No value means that the field is left out of the record, which differs from storing an
        // empty list.
        std::optional<AnyValue> locations;
        std::vector<std::string> expected;
    };
    // The mixed lists show that one wrong element discards the whole list: a reference to s2
    // beside a null and a text yields just s1, not s1 and s2.
    const std::vector<Case> cases{
        {"references, the main school again", AnyValue(AnyValue::Array{ref("scholen/s1"), ref("scholen/s2"), ref("scholen/s3")}),
         {"s1", "s2", "s3"}},
        {"references mixed with a null and a text", AnyValue(AnyValue::Array{ref("scholen/s2"), AnyValue(), AnyValue("scholen/s3")}),
         {"s1"}},
        {"a reference mixed with a number", AnyValue(AnyValue::Array{AnyValue(std::int64_t{2}), ref("scholen/s2")}), {"s1"}},
        {"one reference, not a list", ref("scholen/s2"), {"s1"}},
        {"an empty list", AnyValue(AnyValue::Array{}), {"s1"}},
        {"missing", std::nullopt, {"s1"}},
    };
    for (const auto& item : cases) {
        AnyValue::Map fields{{"email", AnyValue("ann@lyceum.nl")}, {"hoofdvestiging", ref("scholen/s1")}};
        // Added only when the case has a value, so that the last case really lacks the key.
        if (item.locations) fields.emplace("alleVestigingen", *item.locations);
        set(db, "medewerkers/m1", published("medewerkers", "lyceum", std::move(fields)));
        // Stored again in each round, because a lookup that falls back overwrites the choice with
        // s1. Without this, the later cases would start from s1 and no longer show the fallback
        // from s2.
        ASSERT_TRUE(defaults->set(key, DesktopCore::JSONValue("s2")));
        const auto session = load({"medewerker"});
        ASSERT_TRUE(session.has_value()) << item.name;
        EXPECT_EQ(session->allSchoolIDs, item.expected) << item.name;
        // More than one expected location means that the list was accepted, so the choice s2
        // stands. With s1 alone, s2 is no longer among the locations and the main school is used.
        EXPECT_EQ(session->schoolID, item.expected.size() > 1 ? "s2" : "s1") << item.name;
    }
}

// Walks through the inputs that widen or narrow a lookup. The tenant is changed last, because the
// earlier steps need the records of the lyceum database.
TEST_F(AccountLookupTest, WhatIsReadDependsOnRolesTenantAndAnonymity)
{
    // No roles: the tenant record alone, although an account exists.
    auto none = load({});
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->account.has_value());
    EXPECT_EQ(*none->tenant.at("naam").stringValue(), "Het Lyceum");

    // An empty e-mail argument uses the account's; with neither, no person record is read.
    auto fromAccount = load({"medewerker"}, "");
    ASSERT_TRUE(fromAccount.has_value());
    EXPECT_TRUE(fromAccount->profile.has_value());

    // The address is lower-cased beyond ASCII too, as the person records keep it.
    set(db, "medewerkers/m4", published("medewerkers", "lyceum", {{"email", AnyValue("émile@lyceum.nl")},
                                                                   {"hoofdvestiging", ref("scholen/s1")}}));
    auto accented = load({"medewerker"}, " ÉMILE@Lyceum.nl ");
    ASSERT_TRUE(accented.has_value());
    ASSERT_TRUE(accented->profile.has_value());
    // The uid is still u1, whose account has another address. Getting m4 therefore shows that an
    // address passed in goes before the account's.
    EXPECT_EQ(*accented->profile->at("id").stringValue(), "m4");

    // The administration environment: tenant, account and rights only.
    tenant.tenant = "default";
    // This id has to change together with the name, since it is the one that the record tenants/t2
    // carries.
    tenant.tenantId = "default";
    auto admin = load({"medewerker", "admin"});
    ASSERT_TRUE(admin.has_value());
    EXPECT_TRUE(admin->account.has_value());
    EXPECT_TRUE(admin->permissions.has_value());
    // The role and the address would lead to m1 in the lyceum environment, so it is the tenant
    // that keeps the person record from being read here.
    EXPECT_FALSE(admin->profile.has_value());
    EXPECT_TRUE(admin->subjects.empty());
}

// Each step takes away one record that the lookup needs and expects the failure that belongs to
// it. The changes to m1 and to the tenant remain in place for the steps after them.
TEST_F(AccountLookupTest, MissingRecordsEndTheLookup)
{
    // Yields no value both for a success and for an error of another kind. Comparing that with a
    // failure then fails the expectation, where reading the wrong variant alternative would throw.
    auto failure = [](const std::expected<SchoolSession, AccountLookupError>& result) -> std::optional<AccountLoadFailure> {
        if (result || !std::holds_alternative<AccountLoadFailure>(result.error())) return std::nullopt;
        return std::get<AccountLoadFailure>(result.error());
    };
    EXPECT_EQ(failure(load({"medewerker"}, "", false, "nobody")), AccountLoadFailure::accountMissing);
    // The same unknown uid as in the line before; only the anonymous flag turns the failure into a
    // session.
    auto anonymous = load({"leerling"}, "", true, "nobody");
    ASSERT_TRUE(anonymous.has_value()) << "an anonymous user without an account signs in with the tenant record";
    EXPECT_FALSE(anonymous->account.has_value());

    // The account u1 exists, so the lookup gets past it and stops at the staff record, as none has
    // this address.
    EXPECT_EQ(failure(load({"medewerker"}, "someone.else@lyceum.nl")), AccountLoadFailure::profileMissing);
    set(db, "medewerkers/m1", published("medewerkers", "lyceum", {{"email", AnyValue("ann@lyceum.nl")},
                                                                   {"hoofdvestiging", AnyValue("scholen/s1")}}));
    // The record is found by its address, but its hoofdvestiging is a text and not a reference,
    // and that is reported just as an absent record is.
    EXPECT_EQ(failure(load({"medewerker"})), AccountLoadFailure::profileMissing) << "a school given as text";

    // m1 is still unusable at this point, so the result also shows that an unknown tenant is
    // reported ahead of a bad person record.
    tenant.tenantId = "another";
    EXPECT_EQ(failure(load({"medewerker"})), AccountLoadFailure::tenantMissing);
}

// The same pupil is looked up twice, first without the cloud function and then with it. The
// function has to be registered between the two loads, as its answer replaces that of the query.
TEST_F(AccountLookupTest, PupilLessonGroupsComeFromTheFunctionOrTheQuery)
{
    set(db, "leerlingen/p1", published("leerlingen", "lyceum", {{"email", AnyValue("ann@lyceum.nl")}, {"school", ref("scholen/s1")}}));
    // Lesson groups list their pupils as references, so the stored entries must equal this value
    // for the query to find them.
    const AnyValue pupil = ref("leerlingen/p1");
    set(db, "lesgroepen/l1", published("lesgroepen", "lyceum", {{"leerlingen", AnyValue(AnyValue::Array{pupil})}}));
    set(db, "lesgroepen/l2", published("lesgroepen", "lyceum", {{"leerlingen", AnyValue(AnyValue::Array{pupil})},
                                                                {"isActive", AnyValue(false)}}));
    set(db, "lesgroepen/l3", published("lesgroepen", "lyceum", {{"leerlingen", AnyValue(AnyValue::Array{pupil})},
                                                                {"isActive", AnyValue("false")}}));

    // No function registered: the query decides, dropping only the Boolean false.
    auto fromQuery = load({"leerling"});
    ASSERT_TRUE(fromQuery.has_value());
    // l1 has no isActive and l3 holds the text "false"; both stay. Only l2, with the Boolean
    // false, is dropped.
    EXPECT_EQ(fromQuery->lessonGroupIDs, (std::vector<std::string>{"l1", "l3"}));
    EXPECT_TRUE(fromQuery->allSchoolIDs.empty());
    // A pupil has a school but no locations to choose from, so the lookup leaves no choice behind
    // in the defaults.
    EXPECT_FALSE(defaults->value(FirebaseAccountService::schoolChoiceKey("lyceum", "p1")).has_value());

    // An empty list from the function is used as it is.
    backend->functionRegistry().replaceFunction(
        "getMijnLesgroepen",
        [](const AnyValue& payload, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            // The tenantId sent is the tenant's name, "lyceum", and not its id, "tid-lyceum". The
            // check runs only when the function is called.
            EXPECT_EQ(payload, AnyValue::map({{"tenantId", AnyValue("lyceum")}, {"env", AnyValue("production")}}));
            return AnyValue::map({{"lesgroepIds", AnyValue(AnyValue::Array{})}});
        },
        true);
    auto fromFunction = load({"leerling"});
    ASSERT_TRUE(fromFunction.has_value());
    // l1 and l3 are still stored and would match the query, so an empty result can only be the
    // function's answer.
    EXPECT_TRUE(fromFunction->lessonGroupIDs.empty());
}

} // namespace
} // namespace Korvane
