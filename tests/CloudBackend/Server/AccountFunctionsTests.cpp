// The account page's backend functions and the main-location rule of korvane-backend, on the
// embedded engine: what a migration copies and refuses, and who may set an employee's location.

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/AccountFunctions.h"
#include "CloudBackend/Server/DocumentRules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

class AccountFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalBackendOptions options;
        options.passwordIterations = 1000;
        local = *LocalBackend::open(options);
        registerAccountFunctions(local);
        ASSERT_TRUE(local->firestore()->document("tenants/school").set({{"tenant", "school"}, {"tenantId", "school-tenant"}}));
        NewUser user;
        user.tenantID = "school-tenant";
        user.uid = "ann";
        user.email = "Ann@School.test";
        user.password = "secret-1";
        ASSERT_TRUE(local->identity().createUser(user));
        local->auth()->setTenantID("school-tenant");
        ASSERT_TRUE(local->auth()->signInWithPassword("Ann@School.test", "secret-1"));

        const auto former = local->firestore();
        ASSERT_TRUE(former->document("gebruikerMigratieAccounts/a").set(
            {{"tenant", "demo"}, {"email", "ann@school.test"}, {"profiel", AnyValue::map({{"functie", "Mentor"}, {"email", "x@y.z"}})}}));
        ASSERT_TRUE(former->document("gebruikerMigratieAccounts/a/chats/c").set(
            {{"titel", "Breuken"},
             {"berichten", AnyValue::array({AnyValue::map({{"prompt", "1/2 + 1/4?"}, {"response", "3/4"}}),
                                            AnyValue::map({{"prompt", "En 1/3?"}, {"response", "1/3"}}), AnyValue("geen bericht")})}}));
        ASSERT_TRUE(former->document("gebruikerMigratieAccounts/a/bestanden/f").set(
            {{"naam", "Oefenblad.TXT"}, {"contentType", "text/plain"}, {"inhoud", "hallo"}}));
        ASSERT_TRUE(former->document("gebruikerMigratieAccounts/a/bestanden/g").set({{"naam", 5}}));
        ASSERT_TRUE(former->document("gebruikerMigratieAccounts/a/assistenten/h").set({{"naam", "Rekenhulp"}}));
        ASSERT_TRUE(former->document("gebruikerMigratieAccounts/b").set({{"tenant", "tovin"}, {"email", "bob@school.test"}}));
    }

    std::expected<AnyValue, BackendError> call(const std::string& name, AnyValue payload = AnyValue::map({}))
    {
        return local->functions()->call(name, payload, std::chrono::seconds(30), {});
    }
    std::size_t count(std::string_view database, std::string_view collection)
    {
        return local->firestore(database)->collection(collection).where("_fl_meta_.createdBy", FilterOperator::equal, "ann").get()->size();
    }

    std::shared_ptr<LocalBackend> local;
};

TEST_F(AccountFunctionsTest, OnlyTheCallersOwnFormerAccountsAreOfferedWithWhatTheyHold)
{
    const auto reply = call("checkBeschikbareGebruikerMigratieBronnen");
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(*reply, AnyValue::map({{"bronnen", AnyValue::array({AnyValue::map({{"tenant", "demo"},
                                                                                 {"email", "ann@school.test"},
                                                                                 {"aantalChats", 1},
                                                                                 {"aantalBestanden", 2},
                                                                                 {"aantalAssistenten", 1}})})}}));
}

TEST_F(AccountFunctionsTest, AStartCopiesWhatWasChosenOnceAndIsRecorded)
{
    const auto status = call("getGebruikerMigratieStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, AnyValue::map({{"job", nullptr}}));

    for (const auto& refused : {AnyValue::map({{"keuzes", AnyValue::map({})}}),
                                AnyValue::map({{"sourceTenant", "demo"}, {"keuzes", "alles"}}),
                                AnyValue::map({{"sourceTenant", "tovin"}, {"keuzes", AnyValue::map({{"chats", true}})}}),
                                AnyValue("demo")}) {
        const auto reply = call("startGebruikerMigratie", refused);
        ASSERT_FALSE(reply) << refused.describe();
        EXPECT_EQ(reply.error().code, StatusCode::invalidArgument) << refused.describe();
    }
    EXPECT_EQ(count("school", "chats"), 0U) << "a refused start copies nothing";

    const auto chats = call("startGebruikerMigratie", AnyValue::map({{"sourceTenant", "demo"}, {"keuzes", AnyValue::map({{"chats", true}, {"bestanden", "ja"}})}}));
    ASSERT_TRUE(chats) << chats.error().description();
    EXPECT_EQ(*(*chats)["status"]->stringValue(), "completed");
    EXPECT_EQ(count("school", "chats"), 1U);
    EXPECT_EQ(count("school", "chatberichten"), 2U);
    EXPECT_EQ(local->firestore()->collection("bestanden").get()->size(), 0U) << "a choice that is not true is not chosen";

    const auto rest = call("startGebruikerMigratie", AnyValue::map({{"sourceTenant", "demo"},
                                                                    {"keuzes", AnyValue::map({{"profiel", true}, {"bestanden", true}, {"assistenten", true}})}}));
    ASSERT_TRUE(rest) << rest.error().description();
    EXPECT_EQ(count("school", "assistenten"), 1U);
    const auto files = local->firestore()->collection("bestanden").get();
    ASSERT_EQ(files->size(), 1U) << "a file without a name is left out";
    const auto& file = files->documents.front();
    EXPECT_EQ(*file.get("originalFileName")->stringValue(), "Oefenblad.TXT");
    EXPECT_EQ(*file.get("file")->stringValue(), std::string(file.id()) + ".txt");
    const auto object = *file.get("storagePath")->stringValue() + *file.get("file")->stringValue();
    EXPECT_EQ(object.rfind("tenantDocs/school/userDocs/ann/files/", 0), 0U) << object;
    const auto bytes = local->storage()->download(object, 1024, {});
    ASSERT_TRUE(bytes) << object;
    EXPECT_EQ(DesktopCore::stringOf(*bytes), "hallo");

    const auto account = local->firestore()->document("accounts/ann").get();
    EXPECT_EQ(*account->get("functie")->stringValue(), "Mentor");
    EXPECT_EQ(account->get("email"), nullptr) << "the former address does not become the account's";
    const auto* sources = account->get("migratieBronnen");
    ASSERT_TRUE(sources && sources->arrayValue());
    EXPECT_EQ(sources->arrayValue()->size(), 1U) << "a second start notes the source once";

    const auto job = call("getGebruikerMigratieStatus");
    ASSERT_TRUE(job);
    EXPECT_EQ(*(*(*job)["job"])["status"]->stringValue(), "completed");
    EXPECT_EQ(*(*(*job)["job"])["sourceTenant"]->stringValue(), "demo");
}

TEST_F(AccountFunctionsTest, TheSignInLinkNeedsItsReturnAddressAndIsNotedNotSent)
{
    const auto missing = call("sendSignInLink", AnyValue::map({{"email", "Ann@School.test"}}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, StatusCode::invalidArgument);
    const auto sent = call("sendSignInLink", AnyValue::map({{"email", "Ann@School.test"},
                                                            {"tenantId", "school-tenant"},
                                                            {"language", "de"},
                                                            {"returnUrl", "https://school.example/login?linkEmail=true"}}));
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, AnyValue::map({{"success", true}}));
    const auto noted = local->firestore()->collection(mailRequestsCollection).get();
    ASSERT_EQ(noted->size(), 1U);
    EXPECT_EQ(*noted->documents.front().get("soort")->stringValue(), "signInLink");
    EXPECT_EQ(*noted->documents.front().get("email")->stringValue(), "Ann@School.test");
}

TEST_F(AccountFunctionsTest, OnlyTheEmployeeSetsTheirMainLocationAmongTheirOwn)
{
    const auto school = local->firestore("school");
    const auto reference = [&](std::string path) { return AnyValue(school->document(path).value()); };
    ASSERT_TRUE(school->document("medewerkers/ann").set(
        {{"email", "ann@school.test"}, {"alleVestigingen", AnyValue::array({reference("scholen/noord"), reference("scholen/zuid")})}}));
    ASSERT_TRUE(school->document("medewerkers/bob").set({{"email", "bob@school.test"}, {"alleVestigingen", AnyValue::array({reference("scholen/noord")})}}));

    const auto claims = [](const char* email, bool badmin, std::optional<std::string> tenant) {
        DocumentData data{{"email", email}, {"badmin", badmin}};
        if (tenant) data.emplace("firebase", AnyValue::map({{"tenant", *tenant}}));
        return data;
    };
    const auto location = [](std::string path, AnyValue value, bool masked = true) {
        Write write;
        write.path = std::move(path);
        write.fields = {{"hoofdvestiging", std::move(value)}};
        if (masked) write.mask = std::vector<FieldPath>{FieldPath({"hoofdvestiging"})};
        return write;
    };
    Write otherField;
    otherField.path = "medewerkers/bob";
    otherField.fields = {{"isDocent", true}};
    otherField.mask = std::vector<FieldPath>{FieldPath({"isDocent"})};

    struct Case {
        const char* what;
        Write write;
        DocumentData claims;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"own, listed", location("medewerkers/ann", reference("scholen/zuid")), claims("Ann@School.test", false, "school-tenant"), true},
        {"own, whole record", location("medewerkers/ann", reference("scholen/noord"), false), claims("ann@school.test", false, "school-tenant"), true},
        {"own, not listed", location("medewerkers/ann", reference("scholen/west")), claims("ann@school.test", false, "school-tenant"), false},
        {"own, not a reference", location("medewerkers/ann", AnyValue("scholen/zuid")), claims("ann@school.test", false, "school-tenant"), false},
        {"own, another database", location("medewerkers/ann", AnyValue(local->firestore()->document("scholen/zuid").value())),
         claims("ann@school.test", false, "school-tenant"), false},
        {"another's", location("medewerkers/bob", reference("scholen/noord")), claims("ann@school.test", false, "school-tenant"), false},
        {"another field", otherField, claims("ann@school.test", false, "school-tenant"), true},
        {"elsewhere", location("leerlingen/ann", reference("scholen/west")), claims("ann@school.test", false, "school-tenant"), true},
        {"below a record", location("medewerkers/ann/notities/1", reference("scholen/west")), claims("ann@school.test", false, "school-tenant"), true},
        {"board of the tenant", location("medewerkers/bob", reference("scholen/west")), claims("c@school.test", true, "school-tenant"), true},
        {"board elsewhere", location("medewerkers/bob", reference("scholen/west")), claims("c@school.test", true, "other-tenant"), false},
        {"board of the project", location("medewerkers/bob", reference("scholen/west")), claims("c@school.test", true, std::nullopt), false},
    };
    for (const auto& c : cases) {
        const auto verdict = employeeLocationAccess(*local, "school", c.write, c.claims);
        EXPECT_EQ(verdict.has_value(), c.allowed) << c.what;
        if (!verdict) {
            EXPECT_EQ(verdict.error().code, StatusCode::permissionDenied) << c.what;
        }
    }
}

} // namespace
} // namespace CloudBackend
