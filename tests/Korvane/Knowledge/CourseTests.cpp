// Courses: who may open a published course or video (a table over a small set of records), the
// node states a tick leads to, and a course of the demo seed through the REST client and
// korvane-backend: ticks stored, a node changed elsewhere refusing the save, the certificate.

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Knowledge/NativeInspirationModel.h"
#include "Korvane/Knowledge/CourseModel.h"
#include "Korvane/Knowledge/CourseProgress.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Learning/CourseServices.h"
#include "Korvane/Session/LoginRecords.h"
#include "Korvane/Session/DemoSchoolSessions.h"
#include "Korvane/Session/DemoSchoolSessionTest.h"
#include "Korvane/Session/LoginMessages.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/LearningFunctions.h"
#include "support/NpmCache.h"
#include "support/TemporaryFolder.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using KorvaneTests::processEventsUntil;
using Map = AnyValue::Map;

// Tests the course loader and the course model against records held in memory, then the same model
// against a served backend. Access tests turn a Reader into a loader through loaderFor and look at
// what opens. Session tests fill a CourseServices with callbacks that flip a shared signedIn flag
// in the middle of an operation, to see what the model keeps. Model operations finish later than
// the call that starts them, so each test processes events until loading and busy are over before
// it reads results. The end-to-end tests also compare the model with the stored account document.
AnyValue meta(const std::string& schema, const std::string& locale)
{
    return AnyValue(Map{{"env", "production"}, {"status", "publish"}, {"schema", AnyValue(schema)}, {"locale", AnyValue(locale)}});
}

// Makes a single tree whose top node is "root", with the given skills as its direct children. The
// second text of a pair is the video; an empty one leaves the "videoId" key out altogether instead
// of storing an empty text.
AnyValue tree(std::initializer_list<std::pair<std::string, std::string>> nodes)
{
    AnyValue::Array children;
    for (const auto& [id, video] : nodes) {
        Map node{{"id", AnyValue(id)}};
        if (!video.empty()) node.emplace("videoId", AnyValue(video));
        children.emplace_back(std::move(node));
    }
    return AnyValue(AnyValue::Array{AnyValue(Map{{"id", "root"}, {"children", AnyValue(children)}})});
}

// The records of a small platform: shared courses and videos, one of the school's own.
std::map<std::string, Map> records()
{
    // The base record: the other courses are copies with a field or two changed, so an outcome in
    // the access tables can be traced to that change.
    Map course{{"linkType", "e-learning"}, {"leerling", true}, {"medewerker", true}, {"admin", true},
               {"skilltrees", tree({{"s1", "clip"}, {"s2", ""}})}, {"_fl_meta_", meta("documentatie", "default")}};
    auto staffOnly = course;
    staffOnly["leerling"] = AnyValue(false);
    auto otherSchool = course;
    otherSchool["school"] = AnyValue(DesktopCore::DocumentReference{"school", "scholen/elders"});
    auto preview = course;
    preview["previewOf"] = AnyValue("course");
    auto own = course;
    own["_fl_meta_"] = meta("documentatie", "school");
    // An unchanged copy, so its locale stays "default" although it is filed under the school's
    // database below. That mismatch is what its case tests.
    auto ownWithDefaultLocale = course;
    auto plain = course;
    // Neither skill names a video, so a load of this course has no video to read and the session
    // tests can limit themselves to the account read.
    plain["skilltrees"] = tree({{"s1", ""}, {"s2", ""}});
    auto article = course;
    article["linkType"] = AnyValue("video");
    auto ownPreview = own;
    ownPreview["previewOf"] = AnyValue("course");
    auto previewOfArticle = preview;
    previewOfArticle["previewOf"] = AnyValue("article");
    auto previewOfPath = preview;
    // A reference with a slash in it, which is a path and not a single identifier.
    previewOfPath["previewOf"] = AnyValue("a/b");
    // The visibility "e-learning" ties this video to a course; the next one has no visibility and
    // opens by itself.
    Map video{{"titel", "Clip"}, {"visibility", "e-learning"}, {"_fl_meta_", meta("videos", "default")}};
    Map loose{{"titel", "Los"}, {"_fl_meta_", meta("videos", "default")}};
    Map ownVideo{{"titel", "Eigen"}, {"_fl_meta_", meta("videos", "default")}};
    // The keys are the database, a slash and the document path, the same text that loaderFor puts
    // together for its lookup.
    return {
        {"default/documentatie/course", course},     {"default/documentatie/staff", staffOnly},
        {"default/documentatie/elders", otherSchool}, {"default/documentatie/preview", preview},
        {"default/documentatie/locked", course},      {"school/documentatie/own", own},
        {"school/documentatie/copied", ownWithDefaultLocale}, {"default/documentatie/article", article},
        {"default/documentatie/plain", plain},        {"school/documentatie/ownPreview", ownPreview},
        {"default/documentatie/toArticle", previewOfArticle}, {"default/documentatie/toPath", previewOfPath},
        {"default/videos/clip", video},              {"default/videos/loose", loose},
        {"school/videos/mislabelled", ownVideo},
    };
}

// The person who reads, in the order the cases fill it in: roles, school, sign-in tenant,
// subscription. A case that gives only roles gets a member of school "hier" with the listed
// modules switched on. "own" is not among those modules, so the case that opens it also shows that
// a school's own course needs none.
struct Reader {
    std::vector<std::string> roles;
    std::optional<std::string> school = "hier";
    std::string tenant = "school";
    Map subscription{{"eLearningModules", AnyValue(Map{{"course", true}, {"staff", true}, {"elders", true}, {"preview", true}, {"article", true}, {"plain", true}, {"toArticle", true}, {"toPath", true}})}};
};

// Answers each of the loader's questions from memory. Tests that need another answer take the
// reader back out with reader(), replace a callback and build a new loader or model from it.
NativeInspirationModel loaderFor(const Reader& who)
{
    CourseReader reader;
    reader.roles = who.roles;
    reader.schoolID = who.school;
    reader.tenant = who.tenant;
    // The records are captured by value, so the callback keeps them after this function returns,
    // and each lookup hands out a copy that a caller may change.
    reader.document = [all = records()](const std::string& database, const std::string& path)
        -> std::expected<std::optional<Map>, CloudBackend::BackendError> {
        const auto found = all.find(database + "/" + path);
        // A missing document is a success that holds nothing, which is different from a
        // BackendError: the read worked, there was just no record.
        if (found == all.end()) return std::optional<Map>();
        return std::optional(found->second);
    };
    // A reader without a subscription gets an empty map here, not an error, so those cases test
    // missing modules and not a failed query.
    reader.subscription = [subscription = who.subscription] { return std::expected<Map, CloudBackend::BackendError>(subscription); };
    reader.sameAccount = [] { return true; };
    return NativeInspirationModel(reader);
}

// Gives the loader little more than an identity: the data stays empty unless a case adds some, so
// titles, flags and trees have to come from the records.
NativeContentItem named(std::string id, std::string database, NativeContentItem::Kind kind = NativeContentItem::Kind::knowledge, Map data = {})
{
    return NativeContentItem{std::move(id), std::move(database), kind, std::move(data), "nl"};
}

TEST(CourseAccess, WhoMayOpenWhichCourseOrVideo)
{
    const Reader pupil{{"leerling"}};
    const Reader teacher{{"medewerker"}};
    const Reader board{{"badmin"}};
    // No school and an empty subscription, so a course can open on the role alone.
    const Reader platform{{"super"}, std::nullopt, "school", {}};
    const Reader unsubscribed{{"medewerker"}, "hier", "school", {}};
    // Also without a subscription, but with a pupil's role: here the tenant "default" has to make
    // the difference.
    const Reader shared{{"leerling"}, std::nullopt, "default", {}};
    // Only the module "preview" is on. The preview opens with it while "course", which it
    // previews, stays shut.
    const Reader noModule{{"medewerker"}, "hier", "school", Map{{"eLearningModules", AnyValue(Map{{"preview", true}})}}};
    using Kind = NativeContentItem::Kind;
    struct Case {
        const char* name;
        Reader reader;
        NativeContentItem item;
        bool video;
        bool opens;
    };
    // Role flags are read per record: "staff" has "leerling" false and "medewerker" true, so the
    // pupil is refused and the teacher gets in. The clip opens when its data names "course", whose
    // skill "s1" lists it. "own" lists the clip too, but is stored only in the school's database,
    // and going through it is refused.
    const Case cases[] = {
        {"a pupil with the pupil flag", pupil, named("course", "default"), false, true},
        {"a pupil without it", pupil, named("staff", "default"), false, false},
        {"staff read the staff flag", teacher, named("staff", "default"), false, true},
        {"another school", teacher, named("elders", "default"), false, false},
        {"another school for a board administrator", board, named("elders", "default"), false, true},
        {"no subscription", unsubscribed, named("course", "default"), false, false},
        {"no subscription for the platform's own", platform, named("course", "default"), false, true},
        {"the shared tenant needs none", shared, named("course", "default"), false, true},
        {"a preview for staff", teacher, named("preview", "default"), false, true},
        {"a preview for a pupil", pupil, named("preview", "default"), false, false},
        {"a preview with its module on", noModule, named("preview", "default"), false, true},
        {"a course without its module", noModule, named("course", "default"), false, false},
        {"the school's own course", pupil, named("own", "school"), false, true},
        {"a school record published for the shared database", pupil, named("copied", "school"), false, false},
        {"another tenant's database", pupil, named("own", "elders"), false, false},
        {"an identifier with a slash", pupil, named("a/b", "default"), false, false},
        {"not a course", pupil, named("article", "default"), false, false},
        {"a course video outside a course", pupil, named("clip", "default", Kind::video), true, false},
        {"a course video through its course", pupil, named("clip", "default", Kind::video, Map{{"_nativeCourseId", "course"}}), true, true},
        {"a course video through another course", pupil, named("clip", "default", Kind::video, Map{{"_nativeCourseId", "own"}}), true, false},
        {"a video open to all", pupil, named("loose", "default", Kind::video), true, true},
        {"a video whose locale is not its database", pupil, named("mislabelled", "school", Kind::video), true, false},
        {"a course is no video", pupil, named("course", "default"), true, false},
    };
    for (const auto& item : cases) {
        // Adds the case name to any failure in the rest of this turn, including those of the
        // asserts that carry no text of their own.
        SCOPED_TRACE(item.name);
        const auto loader = loaderFor(item.reader);
        // The flag picks the call and not the item's kind, which lets the last case ask for a
        // course as if it were a video.
        const auto loaded = item.video ? loader.loadVideo(item.item) : loader.loadCourse(item.item);
        EXPECT_EQ(loaded.has_value(), item.opens);
        if (!loaded) {
            // The error can hold several types, and get_if gives null when it is another one. A
            // wrong role, another school and a missing record must all end in the same value, so a
            // refusal does not tell which of them it was.
            const auto* refusal = std::get_if<FileFailure>(&loaded.error());
            ASSERT_NE(refusal, nullptr) << "every refusal looks alike";
            EXPECT_EQ(*refusal, FileFailure::unavailable);
        }
    }
    const auto through = loaderFor(pupil).loadVideo(named("clip", "default", Kind::video, Map{{"_nativeCourseId", "course"}}));
    ASSERT_TRUE(through);
    // The stored clip has no such key. It must be carried over from the request, so that the
    // loaded video still names the course it was opened through.
    EXPECT_EQ(through->data.at("_nativeCourseId"), AnyValue("course"));
}

TEST(CourseAccess, ASkillsVideoComesFromTheSharedDatabaseThroughItsCourse)
{
    const auto loader = loaderFor(Reader{{"leerling"}});
    // "s1" names "clip" in the tree, so the caller passes a skill and gets the video's own
    // identifier back.
    const auto video = loader.loadCourseVideo(named("course", "default"), "s1");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->sourceID, "clip");
    EXPECT_EQ(video->kind, NativeContentItem::Kind::video);
    EXPECT_EQ(video->data.at("_nativeCourseId"), AnyValue("course"));
    EXPECT_FALSE(loader.loadCourseVideo(named("course", "default"), "s2")) << "a skill without a video";
    EXPECT_FALSE(loader.loadCourseVideo(named("course", "default"), "nope"));
    // This course has the same tree, with the clip under "s1". Only its pupil flag differs, so the
    // refusal comes from the course and not from the video.
    EXPECT_FALSE(loader.loadCourseVideo(named("staff", "default"), "s1")) << "the course's own rules first";
}

TEST(CourseAccess, AFullCourseOpensOnlyThroughASharedPreviewOfAnELearningCourse)
{
    const Reader teacher{{"medewerker"}};
    const Reader pupil{{"leerling"}};
    const struct {
        const char* name;
        Reader reader;
        NativeContentItem preview;
        bool opens;
    } cases[] = {
        {"a shared preview", teacher, named("preview", "default"), true},
        {"the preview's own rules first", pupil, named("preview", "default"), false},
        {"a course that previews nothing", teacher, named("course", "default"), false},
        {"a preview in the school's own database", teacher, named("ownPreview", "school"), false},
        {"a preview of a record that is no e-learning course", teacher, named("toArticle", "default"), false},
        {"a preview naming a path", teacher, named("toPath", "default"), false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const auto full = loaderFor(item.reader).loadFullCourse(item.preview);
        // Must stop on a mismatch: the lines below read the course, which exists only when the
        // load succeeded.
        ASSERT_EQ(full.has_value(), item.opens);
        // A case that was rightly refused has nothing more to check.
        if (!full) continue;
        // The item asked for was "preview", so the new identifier shows that the loader followed
        // "previewOf" to another record.
        EXPECT_EQ(full->sourceID, "course");
        EXPECT_EQ(full->database, "default");
        EXPECT_EQ(full->kind, NativeContentItem::Kind::knowledge);
        EXPECT_FALSE(full->data.contains("previewOf")) << "the full course's own fields, not the preview's";
    }
}

// An authentication service whose current user is set by the test.
class SignedInAs final : public CloudBackend::Auth {
public:
    // Hands out whatever the test last put in the field below, so a change of user shows at the
    // next question.
    std::optional<CloudBackend::User> currentUser() const override { return user; }
    std::optional<std::string> tenantID() const override { return std::nullopt; }
    void setTenantID(std::optional<std::string>) override {}
    // This and the other calls that would need a server fail as unauthenticated, so a test that
    // reaches one by mistake gets an error and makes no network call.
    std::expected<CloudBackend::IDToken, CloudBackend::BackendError> idToken(bool, const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::auth, CloudBackend::StatusCode::unauthenticated, "none"));
    }
    std::expected<CloudBackend::User, CloudBackend::BackendError> signInWithPassword(std::string_view, std::string_view,
                                                                                     const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::auth, CloudBackend::StatusCode::unauthenticated, "none"));
    }
    std::expected<CloudBackend::User, CloudBackend::BackendError> signInWithCustomToken(std::string_view,
                                                                                        const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::auth, CloudBackend::StatusCode::unauthenticated, "none"));
    }
    // Clears the same field that the tests fill, after which currentUser gives nothing.
    void signOut() override { user.reset(); }
    std::expected<CloudBackend::User, CloudBackend::BackendError> reload(const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::auth, CloudBackend::StatusCode::unauthenticated, "none"));
    }
    std::expected<CloudBackend::User, CloudBackend::BackendError> unlink(std::string_view, const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::auth, CloudBackend::StatusCode::unauthenticated, "none"));
    }
    // Drops the listener and returns an empty registration. Code under test gets no notice of a
    // changed user and has to ask currentUser again.
    CloudBackend::ListenerRegistration addStateListener(StateListener) override { return {}; }

    // Public on purpose of use: tests assign and reset it directly between two calls.
    std::optional<CloudBackend::User> user;
};

// The reader speaks for the user it was made for: same identifier, and a tenant equal to the
// context's sign-in tenant, a user without one counting as "default".
TEST(CourseReaderLanguage, TheOverrideElseTheAccountsPreferenceElseDutch)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> override;
        // Nothing at all means that no account record was read, which is a separate case from a
        // record that lacks the preference.
        std::optional<Map> account;
        std::string language;
    };
    // A preference counts only when it is a text: the number 3.0 leads to "nl", the same as no
    // preference.
    const Case cases[] = {
        {"override over the preference", "en", Map{{"languagePreference", AnyValue("de")}}, "en"},
        {"the account's preference", std::nullopt, Map{{"languagePreference", AnyValue("de")}}, "de"},
        {"neither", std::nullopt, std::nullopt, "nl"},
        {"an account without a preference", std::nullopt, Map{{"email", AnyValue("a@b.test")}}, "nl"},
        {"a preference that is no text", std::nullopt, Map{{"languagePreference", AnyValue(3.0)}}, "nl"},
    };
    for (const auto& c : cases) {
        SignedInContext context;
        context.uid = "u1";
        context.session.account = c.account;
        // The database factory returns a null pointer, and functions and authentication are null
        // as well, so the language must follow from the context and the override alone.
        const auto services = courseServicesOver(context, [](std::optional<std::string_view>) { return std::shared_ptr<CloudBackend::Firestore>(); },
                                                 nullptr, nullptr, c.override);
        const NativeInspirationModel model(services.reader);
        EXPECT_EQ(model.language(), c.language) << c.name;
    }
}

TEST(CourseReaderAccount, TheSameUserOfTheSameTenantOnly)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> userTenant;
        std::string contextTenant;
        std::string uid;
        bool same;
    };
    // A user without a tenant counts as "default", but an empty sign-in tenant is not translated
    // in the same way: it matches neither the missing tenant nor "default". In the third case the
    // tenants agree and the user identifier alone decides.
    const Case cases[] = {
        {"same tenant", "school-tenant", "school-tenant", "u1", true},
        {"other tenant", "other-tenant", "school-tenant", "u1", false},
        {"another user", "school-tenant", "school-tenant", "u2", false},
        {"no tenant, default", std::nullopt, "default", "u1", true},
        {"no tenant, empty sign-in tenant", std::nullopt, "", "u1", false},
        {"default user, empty sign-in tenant", "default", "", "u1", false},
    };
    for (const auto& c : cases) {
        auto auth = std::make_shared<SignedInAs>();
        CloudBackend::User user;
        user.uid = c.uid;
        user.tenantID = c.userTenant;
        auth->user = user;
        SignedInContext context;
        context.uid = "u1";
        context.tenant.tenantId = c.contextTenant;
        const auto services = courseServicesOver(context, [](std::optional<std::string_view>) { return std::shared_ptr<CloudBackend::Firestore>(); },
                                                 nullptr, auth, "nl");
        // Checked first because the next line calls it.
        ASSERT_TRUE(services.reader.sameAccount) << c.name;
        EXPECT_EQ(services.reader.sameAccount(), c.same) << c.name;
        // The same services are asked again after the sign-out. In the cases that were true the
        // answer must now flip, so it cannot have been stored when the services were made.
        auth->signOut();
        EXPECT_FALSE(services.reader.sameAccount()) << c.name << ": signed out";
    }
}

// The certificate's name is the signed-in account's, read when it is asked for: the session's record
// while it belongs to the authentication user, that user's own name otherwise.
TEST(CourseCertificate, TheUserNameIsTheSignedInAccountsName)
{
    struct Case {
        std::string_view name;
        std::optional<CurrentAccountRecord> record;
        bool signedIn;
        std::string expected;
    };
    // The record wins only when its identifier is the user's "u1" and it has a name. Otherwise the
    // name of the authentication user is used, and without such a user the result is empty even
    // though the record is there.
    const std::vector<Case> cases{
        {"the record of the same user", CurrentAccountRecord{"u1", "ann@school.nl", "Ann de Vries"}, true, "Ann de Vries"},
        {"a record of another user", CurrentAccountRecord{"u2", "bob@school.nl", "Bob"}, true, "Ann (auth)"},
        {"a record without a name", CurrentAccountRecord{"u1", "ann@school.nl", ""}, true, "Ann (auth)"},
        {"no record", std::nullopt, true, "Ann (auth)"},
        {"nobody signed in", CurrentAccountRecord{"u1", "ann@school.nl", "Ann de Vries"}, false, ""},
    };
    auto auth = std::make_shared<SignedInAs>();
    SignedInContext context;
    context.uid = "u1";
    // This name is in none of the expected results: the name kept in the context from the sign-in
    // must not reach a certificate.
    context.displayName = "Naam van toen";
    // Made once, before the loop changes the record and the user. The expected names can only come
    // out if userName reads both at each call.
    const auto services = courseServicesOver(context, [](std::optional<std::string_view>) { return std::shared_ptr<CloudBackend::Firestore>(); },
                                             nullptr, auth, "nl");
    ASSERT_TRUE(services.userName);
    for (const auto& c : cases) {
        // The current account is shared by the whole program, so each case sets or clears it and
        // does not inherit the one before.
        if (c.record) CurrentAccount::set(*c.record);
        else CurrentAccount::clear();
        // Emptied first, so that the case without a sign-in does not keep the user of the case
        // before it.
        auth->user.reset();
        if (c.signedIn) {
            CloudBackend::User user;
            user.uid = "u1";
            user.displayName = "Ann (auth)";
            auth->user = user;
        }
        EXPECT_EQ(services.userName(), c.expected) << c.name;
    }
    // Leaves no record behind for tests that run later in the same program.
    CurrentAccount::clear();
}

// The subscription record: the user checked before and after the query, whose own failures pass on.
TEST(CourseAccess, TheSubscriptionRecordIsReadForTheSameUserOnly)
{
    struct Case {
        std::string_view name;
        bool signOutDuringQuery;
        bool queryFails;
        // The failure's kind: the index of its alternative in CourseLoadError.
        std::optional<std::size_t> failure;
    };
    // Expected failures are written as positions in the variant, taken from sample errors, so the
    // table stays right if the order of the alternatives changes.
    const Case cases[] = {
        {"found", false, false, std::nullopt},
        {"user changed while the query ran", true, false, CourseLoadError(AccountLoadFailure::accountMissing).index()},
        {"network failure", false, true,
         CourseLoadError(std::in_place_type<CloudBackend::BackendError>, CloudBackend::Service::firestore,
                         CloudBackend::StatusCode::unavailable, "offline")
             .index()},
    };
    for (const auto& c : cases) {
        bool signedIn = true;
        // Starts from a working reader and replaces just the two callbacks this test is about.
        auto reader = loaderFor(Reader{{"leerling"}}).reader();
        reader.sameAccount = [&signedIn] { return signedIn; };
        reader.subscription = [&]() -> std::expected<Map, CloudBackend::BackendError> {
            // Flips between the two checks. The query itself still succeeds, so only the check
            // after it can refuse the record.
            if (c.signOutDuringQuery) signedIn = false;
            if (c.queryFails)
                return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "offline"));
            return Map{{"eLearningModules", AnyValue(Map{})}};
        };
        const auto record = NativeInspirationModel(reader).subscriptionRecord();
        // A case without an expected failure must give a record, and the other way round.
        EXPECT_EQ(record.has_value(), !c.failure) << c.name;
        if (!record && c.failure) {
            EXPECT_EQ(record.error().index(), *c.failure) << c.name;
            // The position tells the kind of error but not its value, so an account failure is
            // also compared with the one expected.
            if (const auto* account = std::get_if<AccountLoadFailure>(&record.error())) {
                EXPECT_EQ(*account, AccountLoadFailure::accountMissing);
            }
        }
    }
}

TEST(CourseAccess, AUserChangedDuringTheAccountReadGetsNoProgress)
{
    // Events can only be processed when the Qt application object exists, so it comes before the
    // model.
    KorvaneTests::coreApplication();
    // A course without videos: nothing after the account read asks the loader again.
    bool signedIn = true;
    CourseServices services;
    services.reader = loaderFor(Reader{{"leerling"}}).reader();
    services.reader.sameAccount = [&signedIn] { return signedIn; };
    // Signs the user out and still returns sound progress. An empty model afterwards shows that
    // the result was thrown away, not that there was nothing to read.
    services.readAccount = [&signedIn]() -> std::expected<std::optional<Map>, CloudBackend::BackendError> {
        signedIn = false;
        const Map node{{"nodeState", "selected"}};
        // Progress is stored per tree under the course identifier, a hyphen and the top node:
        // "plain" and "root" give "plain-root". Inside it each node has its own record.
        return std::optional(Map{{"elearningProgress", AnyValue(Map{{"plain-root", AnyValue(Map{{"root", AnyValue(node)}})}})}});
    };
    // Returns the key itself, so texts that pass through this callback do not depend on a
    // translation.
    services.text = [](std::string_view key) { return std::string(key); };
    NativeCourseModel model(named("plain", "default"), services);
    model.load();
    // load only starts the work; the model's results may be read once loading has ended.
    ASSERT_TRUE(processEventsUntil([&] { return !model.loading(); }));
    // The course model's own check refuses: the unavailable text, not the account message of the content reads.
    EXPECT_EQ(model.error(), std::optional(chatText("FILE.UNAVAILABLE")));
    EXPECT_TRUE(model.skills().empty());
    EXPECT_TRUE(model.progress().empty());
}

// Whenever the course model's own session check finds another user (or nobody), the operation ends
// with the unavailable text and leaves the course's progress as it was.
TEST(CourseSession, AChangedUserEndsLoadsTicksAndCertificatesAsUnavailable)
{
    KorvaneTests::coreApplication();
    // The operation during which the user changes. For a tick or a certificate a complete load
    // comes first, with the user still signed in.
    enum class Step { load, tick, certificate };
    const struct {
        const char* name;
        Step step;
        bool signedInAtStart;
    } cases[] = {
        {"nobody signed in when the load starts", Step::load, false},
        {"signed out during the account read", Step::load, true},
        {"signed out while the tick is stored", Step::tick, true},
        {"signed out while the certificate is asked for", Step::certificate, true},
        {"nobody signed in when the tick starts", Step::tick, false},
        {"nobody signed in when the certificate is asked for", Step::certificate, false},
    };
    for (const auto& c : cases) {
        // The callbacks hold a reference to this flag, so it must be declared before the model:
        // locals are destroyed in reverse order, and the flag then outlives it.
        bool signedIn = true;
        const Map selected{{"nodeState", "selected"}};
        // All three nodes of "plain" are selected, because the certificate steps need a course
        // that is complete.
        const Map progress{{"plain-root", AnyValue(Map{{"root", AnyValue(selected)}, {"s1", AnyValue(selected)}, {"s2", AnyValue(selected)}})}};
        CourseServices services;
        services.reader = loaderFor(Reader{{"leerling"}}).reader();
        services.reader.sameAccount = [&signedIn] { return signedIn; };
        services.readAccount = [&]() -> std::expected<std::optional<Map>, CloudBackend::BackendError> {
            // The other steps use this callback for their first load and need the user to stay
            // signed in there.
            if (c.step == Step::load) signedIn = false;
            return std::optional(Map{{"elearningProgress", AnyValue(progress)}});
        };
        // The user is gone before decide runs, as when the sign-out falls between the tick and the
        // write. decide gets sound progress, so its refusal can only come from the session check.
        // Nothing is stored here, whatever it returns.
        services.transact = [&](const CourseServices::Decide& decide) -> CourseLoad<void> {
            signedIn = false;
            if (auto updates = decide(Map{{"elearningProgress", AnyValue(progress)}}); !updates) return std::unexpected(updates.error());
            return {};
        };
        // The request itself succeeds. The test still expects an error and no notice, so the model
        // must check the user again after the answer.
        services.requestCertificate = [&](const Map&) -> std::expected<void, CloudBackend::BackendError> {
            signedIn = false;
            return {};
        };
        services.text = [](std::string_view key) { return std::string(key); };
        NativeCourseModel model(named("plain", "default"), services);
        if (c.step != Step::load) {
            model.load();
            ASSERT_TRUE(processEventsUntil([&] { return !model.loading(); })) << c.name;
            ASSERT_FALSE(model.error()) << c.name;
            ASSERT_TRUE(model.canRequestCertificate()) << c.name;
        }
        // Set only now, since the load above needed a user.
        signedIn = c.signedInAtStart;
        // A copy, so that a change inside the model would show in the comparison below.
        const auto before = model.progress();
        if (c.step == Step::load) model.load();
        else if (c.step == Step::tick) model.toggle(model.skills().back());
        else model.requestCertificate();
        // Waits for both flags, so the same line serves a load, a tick and a certificate request.
        ASSERT_TRUE(processEventsUntil([&] { return !model.loading() && !model.busy(); })) << c.name;
        EXPECT_EQ(model.error(), std::optional(chatText("FILE.UNAVAILABLE"))) << c.name;
        EXPECT_FALSE(model.notice()) << c.name;
        // In the load step the model had loaded nothing beforehand, so there is no earlier
        // progress to protect.
        if (c.step != Step::load) {
            EXPECT_EQ(model.progress(), before) << c.name;
        }
    }
}

// A video that cannot be read is followed by a fresh session check: a user still signed in keeps the
// course with the video's failure; one gone ends the load as unavailable.
TEST(CourseSession, AFailedVideoEndsTheLoadOnlyWhenTheUserIsGone)
{
    KorvaneTests::coreApplication();
    const struct {
        const char* name;
        bool signOutDuringTheVideo;
        bool skillsKept;
    } cases[] = {
        {"still signed in", false, true},
        {"signed out during the video read", true, false},
    };
    for (const auto& c : cases) {
        bool signedIn = true;
        CourseServices services;
        services.reader = loaderFor(Reader{{"leerling"}}).reader();
        services.reader.sameAccount = [&signedIn] { return signedIn; };
        // Keeps the old callback under its own name. The replacement below calls it, and going
        // through services.reader would make it call itself.
        const auto documents = services.reader.document;
        services.reader.document = [&, documents](const std::string& database, const std::string& path)
            -> std::expected<std::optional<Map>, CloudBackend::BackendError> {
            // Everything but the clip comes from the records, so the course itself loads and the
            // failure is limited to its video.
            if (path != "videos/clip") return documents(database, path);
            // The read fails in both cases; whether the user is still there is the only difference
            // between them.
            if (c.signOutDuringTheVideo) signedIn = false;
            return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "offline"));
        };
        services.readAccount = []() -> std::expected<std::optional<Map>, CloudBackend::BackendError> { return std::optional(Map{}); };
        services.text = [](std::string_view key) { return std::string(key); };
        NativeCourseModel model(named("course", "default"), services);
        model.load();
        ASSERT_TRUE(processEventsUntil([&] { return !model.loading(); })) << c.name;
        EXPECT_EQ(!model.skills().empty(), c.skillsKept) << c.name;
        EXPECT_TRUE(model.videoAssessments().empty()) << c.name;
        ASSERT_TRUE(model.error()) << c.name;
        // Compares two truths: the text is the unavailable one exactly when the skills were
        // dropped. A user who is still signed in gets another error text.
        EXPECT_EQ(*model.error() == chatText("FILE.UNAVAILABLE"), !c.skillsKept) << c.name << ": " << *model.error();
        EXPECT_NE(*model.error(), loginErrorMessage(AccountLoadFailure::accountMissing, NativeBrand::current())) << c.name;
    }
}

// The account's completion maps are read only when their whole layout holds; a video named by two
// skills is read once and gives one quiz, whose stored completion lands under "video:" + its id.
TEST(CourseCompletions, OnlyWellShapedMapsAreReadAndEachVideoOnce)
{
    KorvaneTests::coreApplication();
    const Map record{{"score", 1}};
    // A different content from the watched record, so it would be noticed if this older entry
    // survived.
    const Map old{{"score", 0}};
    const Map watched{{"klaar", true}};
    // The root, then two skills that name the same video.
    const AnyValue sameVideoTwice(AnyValue::Array{
        AnyValue(Map{{"id", "root"},
                     {"children", AnyValue(AnyValue::Array{AnyValue(Map{{"id", "s1"}, {"videoId", "clip"}}),
                                                           AnyValue(Map{{"id", "s2"}, {"videoId", "clip"}})})}})});
    // Assessment records are grouped by course, while video completions use one key of course,
    // underscore and video. In the first case "course_clip" becomes "video:clip" and replaces the
    // older entry with that key, and "q1" stays. In the others a single bad value, even one of
    // another course or video, leaves the whole result empty.
    const struct {
        const char* name;
        Map account;
        Map completions;
    } cases[] = {
        {"both well shaped: the video's record replaces the assessment key",
         {{"beoordelingProgress",
           AnyValue(Map{{"course", AnyValue(Map{{"q1", AnyValue(record)}, {"video:clip", AnyValue(old)}})}})},
          {"videoExerciseCompletions", AnyValue(Map{{"course_clip", AnyValue(watched)}})}},
         {{"q1", AnyValue(record)}, {"video:clip", AnyValue(watched)}}},
        {"another course's entry is no map",
         {{"beoordelingProgress", AnyValue(Map{{"course", AnyValue(Map{{"q1", AnyValue(record)}})}, {"elders", "x"}})}},
         {}},
        {"one assessment record is no map",
         {{"beoordelingProgress", AnyValue(Map{{"course", AnyValue(Map{{"q1", AnyValue(record)}, {"q2", 3}})}})}},
         {}},
        {"one video completion is no map",
         {{"videoExerciseCompletions", AnyValue(Map{{"course_clip", AnyValue(watched)}, {"course_los", true}})}},
         {}},
        {"the video completions are no map", {{"videoExerciseCompletions", "klaar"}}, {}},
    };
    for (const auto& c : cases) {
        int videoReads = 0;
        CourseServices services;
        services.reader = loaderFor(Reader{{"leerling"}}).reader();
        const auto documents = services.reader.document;
        services.reader.document =
            [&, documents](const std::string& database,
                           const std::string& path) -> std::expected<std::optional<Map>, CloudBackend::BackendError> {
            auto found = documents(database, path);
            // Errors and missing documents pass through as they are; the lines below need a record
            // to change.
            if (!found || !*found) return found;
            // Changes only the copy that was looked up, so the stored records keep their usual
            // tree for the next case.
            if (path == "documentatie/course") (*found)->insert_or_assign("skilltrees", sameVideoTwice);
            // The stored clip has no exercise. One is added to this copy so that the model makes a
            // quiz of it; an empty list of questions is enough for that.
            if (path == "videos/clip") {
                ++videoReads;
                (*found)->insert_or_assign("heeftVerwerking", AnyValue(true));
                (*found)->insert_or_assign("verwerking", AnyValue(Map{{"vragen", AnyValue(AnyValue::Array{})}}));
            }
            return found;
        };
        services.readAccount = [&]() -> std::expected<std::optional<Map>, CloudBackend::BackendError> {
            return std::optional(c.account);
        };
        services.text = [](std::string_view key) { return std::string(key); };
        NativeCourseModel model(named("course", "default"), services);
        model.load();
        ASSERT_TRUE(processEventsUntil([&] { return !model.loading(); })) << c.name;
        EXPECT_FALSE(model.error()) << c.name << ": " << model.error().value_or("");
        EXPECT_EQ(model.completions(), c.completions) << c.name;
        // Two skills name the clip, so a read per skill would give 2.
        EXPECT_EQ(videoReads, 1) << c.name;
        ASSERT_EQ(model.videoAssessments().size(), 1u) << c.name;
        const auto& quiz = model.videoAssessments().front();
        // The bitwise complement of 1 is -2. The 1 is the place of "s1" in the flattened list,
        // where "root" has place 0.
        EXPECT_EQ(quiz.id, ~std::int64_t{1}) << c.name << ": the first skill naming the video, after the root";
        EXPECT_EQ(quiz.skillID, "s1") << c.name;
        EXPECT_EQ(quiz.videoID, "clip") << c.name;
        EXPECT_EQ(quiz.data.at("type"), AnyValue("quiz")) << c.name;
        EXPECT_EQ(quiz.data.at("titel"), AnyValue("Clip")) << c.name;
    }
}

// Only a node record whose "nodeState" is the text "selected" counts as a completed skill.
TEST(CourseProgress, CompletedSkillsAreTheNodesStoredAsSelected)
{
    const std::vector<NativeCourseSkill> skills{{.id = "a", .root = "a", .parent = std::nullopt, .depth = 0, .data = {}},
                                                {.id = "b", .root = "a", .parent = "a", .depth = 1, .data = {}}};
    struct Case {
        const char* what;
        NodeStates states;
        std::size_t completed;
    };
    // The count runs over two skills, and one without a record is simply not completed: a record
    // for "a" alone gives 1. The values true and 1 under "nodeState" are not texts and do not
    // count, nor does the bare text "selected" in place of a record.
    const Case cases[] = {
        {"both selected", {{"a", AnyValue(Map{{"nodeState", "selected"}})}, {"b", AnyValue(Map{{"nodeState", "selected"}})}}, 2},
        {"one unlocked", {{"a", AnyValue(Map{{"nodeState", "selected"}})}, {"b", AnyValue(Map{{"nodeState", "unlocked"}})}}, 1},
        {"no record", {{"a", AnyValue(Map{{"nodeState", "selected"}})}}, 1},
        {"no node state", {{"a", AnyValue(Map{{"completedAt", "t"}})}, {"b", AnyValue(Map{})}}, 0},
        {"a state that is no text", {{"a", AnyValue(Map{{"nodeState", true}})}, {"b", AnyValue(Map{{"nodeState", 1}})}}, 0},
        {"a record that is no map", {{"a", AnyValue("selected")}}, 0},
    };
    for (const auto& test : cases) EXPECT_EQ(completedSkillCount(skills, test.states), test.completed) << test.what;
}

TEST(CourseProgress, StatesFollowTheParentsAndATickUnlocksOrLocksTheSubtree)
{
    // One line of three nodes, "a" over "b" over "c", with "b" marked optional. It is the smallest
    // tree that shows the difference between a child and a grandchild.
    const Map course{{"skilltrees", AnyValue(AnyValue::Array{AnyValue(Map{
                                        {"id", "a"},
                                        {"children", AnyValue(AnyValue::Array{AnyValue(Map{
                                                         {"id", "b"}, {"optional", true},
                                                         {"children", AnyValue(AnyValue::Array{AnyValue(Map{{"id", "c"}})})}})})}})})}};
    const auto skills = courseSkills(course);
    ASSERT_EQ(skills.size(), 3u);
    // Reads without checks, so use it only for nodes that are known to have a text as their state.
    const auto state = [](const NodeStates& states, const std::string& id) { return *states.at(id).mapValue()->at("nodeState").stringValue(); };

    // With nothing stored, a top node is open because it has no parent, and "b" is locked because
    // "a" is not selected.
    auto states = skillNodeStates(skills, "k", {});
    EXPECT_EQ(state(states, "a"), "unlocked");
    EXPECT_EQ(state(states, "b"), "locked");
    EXPECT_EQ(states.at("b").mapValue()->at("optional"), AnyValue(true));
    // A locked node and an unknown one both give an empty result, so a caller must test it before
    // use.
    EXPECT_FALSE(toggleSkillNode("b", skills, states, "t0")) << "a locked node";
    EXPECT_FALSE(toggleSkillNode("x", skills, states, "t0"));

    // The result is a new set and states stays as it was, which the comparison of old and new
    // below depends on.
    auto next = toggleSkillNode("a", skills, states, "t1");
    ASSERT_TRUE(next);
    EXPECT_EQ(state(*next, "a"), "selected");
    EXPECT_EQ(next->at("a").mapValue()->at("completedAt"), AnyValue("t1"));
    EXPECT_EQ(state(*next, "b"), "unlocked");
    EXPECT_EQ(state(*next, "c"), "locked");
    // "a" went from unlocked to selected and "b" from locked to unlocked. "c" was locked and still
    // is, so two nodes changed.
    EXPECT_EQ(changedSkills(skills, states, *next).size(), 2u);
    // The order matters: "b" can be ticked because "a" was, and "c" only after "b".
    next = toggleSkillNode("b", skills, *next, "t2");
    next = toggleSkillNode("c", skills, *next, "t3");
    EXPECT_EQ(completedSkillCount(skills, *next), 3u);
    // Deselecting the top locks everything under it and drops the times.
    const auto undone = toggleSkillNode("a", skills, *next, "t4");
    // "c" lies two levels below "a", so the lock has to go down the whole branch and not just to
    // the direct children.
    EXPECT_EQ(state(*undone, "c"), "locked");
    EXPECT_FALSE(undone->at("c").mapValue()->contains("completedAt"));
    EXPECT_EQ(completedSkillCount(skills, *undone), 0u);

    // A node stored as selected under an unselected parent is locked.
    const Map stored{{"k-a", AnyValue(Map{{"a", AnyValue(Map{{"nodeState", "unlocked"}})},
                                          {"b", AnyValue(Map{{"nodeState", "selected"}, {"completedAt", "t"}})}})}};
    // The prefix "k" and the top node "a" make the key "k-a". "b" is stored as selected, but its
    // state is worked out again from its parent: "a" is only unlocked, so "b" becomes locked and
    // loses its time.
    states = skillNodeStates(skills, "k", stored);
    EXPECT_EQ(state(states, "b"), "locked");
    EXPECT_FALSE(states.at("b").mapValue()->contains("completedAt"));
}

// Each test starts with the demo pupil signed in to a served backend. It holds one model at a time
// and offers helpers that look at the stored account directly or change it as another device
// would.
class CourseEndToEnd : public DemoSchoolSessionTest {
protected:
    void serveFunctions() override { CloudBackend::registerLearningFunctions(served.local); }
    void SetUp() override
    {
        DemoSchoolSessionTest::SetUp();
        // A failed assert in the base class ends only that function. Without this check the
        // sign-in would go on with a session that may not have been set up.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(signInToTenant(*session, "demoschool", "leerling@demoschool.test", "demo-leerling-2024"));
    }
    void TearDown() override
    {
        // The model holds services made from the session and the REST client, so it goes before
        // the base class takes those down.
        model.reset();
        DemoSchoolSessionTest::TearDown();
    }
    // Replaces the model of an earlier call, so a reference returned before must not be used after
    // a second one. To read the same course again, call load on the model instead.
    NativeCourseModel& loadCourse()
    {
        // The factory captures its own copy of rest and can be called after this function returns.
        // A given name picks that database, no name the default one.
        auto services = courseServicesOver(
            *session->context(), [rest = rest](std::optional<std::string_view> name) { return name ? rest->firestore(*name) : rest->firestore(); },
            rest->functions("europe-west1"), rest->auth(), "nl");
        services.text = [](std::string_view key) { return std::string(key); };
        model = std::make_unique<NativeCourseModel>(NativeContentItem{"cursus-leren-met-ai", "default", NativeContentItem::Kind::knowledge, {}, "nl"}, services);
        model->load();
        // Not an assert, because GoogleTest's fatal asserts need a function that returns void.
        EXPECT_TRUE(processEventsUntil([&] { return !model->loading(); }));
        return *model;
    }
    // Use this after each tick, load or request and assert its result: false means that the work
    // did not end, and the model's state is then not final.
    bool settle() { return processEventsUntil([&] { return !model->loading() && !model->busy(); }); }
    // Reads from the backend's own store and not through the client, so it shows what was saved
    // and not what the model believes. A field that is missing or is no map gives an empty map.
    Map storedProgress()
    {
        const auto snapshot = served.local->firestore()->document("accounts/demo-leerling").get();
        EXPECT_TRUE(snapshot);
        // The dot separates two steps of the path. The second is one key: the course
        // "cursus-leren-met-ai", a hyphen and the top node "leren-met-ai".
        const auto* progress = snapshot->get("elearningProgress.cursus-leren-met-ai-leren-met-ai");
        return progress && progress->mapValue() ? *progress->mapValue() : Map{};
    }
    // The pupil's other device, on the web SDK (npm "firebase") when node and the SDK are installed,
    // else written straight into the backend's store.
    void untickOnAnotherDevice(const std::string& node)
    {
        const auto sdk = TestSupport::npmCacheFolder("firebase-sdk");
        const auto nodeProgram = QStandardPaths::findExecutable(QStringLiteral("node"));
        // Both the program and the package are needed; if either is missing, the change is written
        // directly.
        if (nodeProgram.isEmpty() || !std::filesystem::exists(sdk / "node_modules/firebase")) {
            const auto account = served.local->firestore()->document("accounts/demo-leerling");
            // The dotted path replaces the record of this node and leaves its neighbours. The name
            // becomes part of the path as it is, so pass a plain one such as "lma-2".
            ASSERT_TRUE(account.update(Map{{"elearningProgress.cursus-leren-met-ai-leren-met-ai." + node, AnyValue(Map{{"nodeState", "unlocked"}})}}));
            return;
        }
        // Beside the SDK's modules, so every import resolves to one copy of each package.
        const auto script = folder.path() / "device";
        std::filesystem::create_directories(script);
        // Overwrites, so that a second call within one test does not fail on the script that is
        // already there.
        std::filesystem::copy_file(std::filesystem::path(KORVANE_LEARNING_TESTS) / "second-device.mjs", script / "second-device.mjs",
                                   std::filesystem::copy_options::overwrite_existing);
        // Creating a link that already exists would throw, hence the check.
        if (!std::filesystem::exists(script / "node_modules")) std::filesystem::create_directory_symlink(sdk / "node_modules", script / "node_modules");
        const auto address = served.server->address();
        QProcess device;
        // Starts from the environment of this process, so that node finds what it normally needs;
        // the values below are added to it.
        auto environment = QProcessEnvironment::systemEnvironment();
        // Takes the text after the last colon, because a scheme in front may contain one too: an
        // address that ends in ":8080" gives "8080".
        environment.insert(QStringLiteral("KORVANE_BACKEND_PORT"), QString::fromStdString(address.substr(address.rfind(':') + 1)));
        environment.insert(QStringLiteral("KORVANE_PROJECT"), QString::fromStdString(served.local->options().projectID));
        environment.insert(QStringLiteral("KORVANE_TENANT_ID"), QStringLiteral("demoschool-tenant"));
        environment.insert(QStringLiteral("KORVANE_USER_EMAIL"), QStringLiteral("leerling@demoschool.test"));
        environment.insert(QStringLiteral("KORVANE_USER_PASSWORD"), QStringLiteral("demo-leerling-2024"));
        environment.insert(QStringLiteral("KORVANE_USER_UID"), QStringLiteral("demo-leerling"));
        environment.insert(QStringLiteral("KORVANE_TREE_KEY"), QStringLiteral("cursus-leren-met-ai-leren-met-ai"));
        environment.insert(QStringLiteral("KORVANE_NODE"), QString::fromStdString(node));
        device.setProcessEnvironment(environment);
        device.setWorkingDirectory(QString::fromStdString(script.string()));
        // Puts the error output in the same stream, so the message for a bad exit code below can
        // show it.
        device.setProcessChannelMode(QProcess::MergedChannels);
        device.start(nodeProgram, {QString::fromStdString((script / "second-device.mjs").string())});
        // Waits at most 60,000 milliseconds, one minute, so that a script that hangs fails the
        // test and does not block it.
        ASSERT_TRUE(device.waitForFinished(60'000)) << "the second device did not finish";
        ASSERT_EQ(device.exitCode(), 0) << device.readAll().toStdString();
    }
    // The result of the search is used without a check, so the identifier must belong to the
    // loaded course. The reference points into the model's list and should be used at once, not
    // kept across a load.
    const NativeCourseSkill& skill(const std::string& id)
    {
        return *std::ranges::find(model->skills(), id, &NativeCourseSkill::id);
    }

    std::unique_ptr<NativeCourseModel> model;
    TestSupport::TemporaryFolder folder;
};

TEST_F(CourseEndToEnd, ATickIsStoredAChangeElsewhereRefusesOnlyTheNodeItTouches)
{
    auto& course = loadCourse();
    ASSERT_EQ(course.error(), std::nullopt);
    // The counts later on build on this seed: five skills, of which two are done, with "lma-2"
    // open and "lma-3a" still locked.
    ASSERT_EQ(course.skills().size(), 5u);
    EXPECT_EQ(course.completedSkillCount(), 2u) << "the seed's partial progress";
    EXPECT_EQ(course.nodeState("lma-2"), "unlocked");
    EXPECT_EQ(course.nodeState("lma-3a"), "locked");
    EXPECT_FALSE(course.canRequestCertificate());

    course.toggle(skill("lma-2"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(course.error(), std::nullopt);
    EXPECT_EQ(course.nodeState("lma-2"), "selected");
    // Read from the store as well, since the model alone cannot show that the tick was saved.
    auto stored = storedProgress();
    EXPECT_EQ(*stored.at("lma-2").mapValue()->at("nodeState").stringValue(), "selected");

    // Another device deselects lma-2: ticking lma-3 (untouched there) still saves.
    ASSERT_NO_FATAL_FAILURE(untickOnAnotherDevice("lma-2"));
    // The model has not reloaded and still holds "lma-2" as selected while the store says
    // unlocked. The save of "lma-3" must go through in spite of that difference.
    course.toggle(skill("lma-3"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(course.error(), std::nullopt) << "a node the tick does not touch does not block it";
    EXPECT_EQ(course.nodeState("lma-3"), "selected");
    // Ticking "lma-3" opens the node that was locked at the start.
    EXPECT_EQ(course.nodeState("lma-3a"), "unlocked");

    // Unticking lma-2 touches the node changed elsewhere: refused, nothing written.
    const auto before = storedProgress();
    // For the model this is an untick, as it still sees the node as selected. The state it starts
    // from is no longer the stored one, and that is why the save is refused.
    course.toggle(skill("lma-2"));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(course.error());
    EXPECT_EQ(course.nodeState("lma-2"), "selected") << "the screen stays as it was";
    EXPECT_EQ(storedProgress(), before);

    // After a reload the state elsewhere shows and the same node can be ticked.
    course.load();
    ASSERT_TRUE(settle());
    EXPECT_EQ(course.nodeState("lma-2"), "unlocked");
    // Now a tick again, from a state that equals the stored one, so nothing stands in its way.
    course.toggle(skill("lma-2"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(course.error(), std::nullopt);
}

TEST_F(CourseEndToEnd, ANodeIdentifierWithDotsAndBackticksIsStoredAsOneKey)
{
    const auto services = courseServicesOver(
        *session->context(), [rest = rest](std::optional<std::string_view> name) { return name ? rest->firestore(*name) : rest->firestore(); },
        rest->functions("europe-west1"), rest->auth(), "nl");
    // A dot separates the steps of a field path and backticks quote one, so this name would break
    // into pieces or end a quote early if it were joined into a path as plain text.
    const std::string odd = "stap.1/`a`*[b]~";
    // Ignores the account it is given and returns one fixed update, so the test is about how the
    // key is written and not about the rules for ticks.
    const CourseServices::Decide decide = [&](const Map&) {
        std::vector<std::pair<std::vector<std::string>, AnyValue>> updates;
        Map record;
        record.emplace("nodeState", AnyValue(std::string("selected")));
        // The path is a list with one text per step. The odd name is the third step as a whole:
        // "stap.1" must not turn into "stap" with a "1" inside it.
        updates.emplace_back(std::vector<std::string>{"elearningProgress", "cursus-leren-met-ai-leren-met-ai", odd}, AnyValue(std::move(record)));
        return CourseServices::Decide::result_type(std::move(updates));
    };
    const auto saved = services.transact(decide);
    ASSERT_TRUE(saved);
    const auto stored = storedProgress();
    ASSERT_TRUE(stored.contains(odd));
    EXPECT_EQ(*stored.at(odd).mapValue()->at("nodeState").stringValue(), "selected");
    EXPECT_TRUE(stored.contains("lma-1")) << "the other nodes stay";
}

TEST_F(CourseEndToEnd, TheCertificateOnlyWhenEveryNodeIsTicked)
{
    auto& course = loadCourse();
    // The backend refuses while a node is open, whatever the client thinks.
    const auto early = BackendCallable(rest->functions("europe-west1"), "requestCertificate")
                           .call(AnyValue(Map{{"courseId", "cursus-leren-met-ai"}}));
    ASSERT_FALSE(early);
    // The early call goes past the model straight to the backend, so this refusal is the backend's
    // own and does not rest on canRequestCertificate.
    EXPECT_EQ(early.error().code, CloudBackend::StatusCode::failedPrecondition);

    // The order is needed: "lma-3a" is locked until "lma-3" is ticked. With the two from the seed
    // these three make five.
    for (const auto* id : {"lma-2", "lma-3", "lma-3a"}) {
        // Checked before each tick, so also with four of the five done: one open node is enough to
        // withhold the certificate.
        EXPECT_FALSE(course.canRequestCertificate());
        course.toggle(skill(id));
        ASSERT_TRUE(settle());
        ASSERT_EQ(course.error(), std::nullopt) << id;
    }
    EXPECT_EQ(course.completedSkillCount(), 5u);
    ASSERT_TRUE(course.canRequestCertificate());
    course.requestCertificate();
    ASSERT_TRUE(settle());
    EXPECT_EQ(course.error(), std::nullopt);
    // loadCourse makes the text callback return its key, so the notice is the key itself.
    EXPECT_EQ(course.notice(), "DOCUMENTATIE_DETAIL.CERTIFICATE_REQUESTED");
    const auto requests = served.local->firestore()->collection("certificaatAanvragen").get();
    ASSERT_TRUE(requests);
    // Exactly one: the refused call at the start must not have left a request behind.
    ASSERT_EQ(requests->documents.size(), 1u);
    const auto& request = requests->documents.front().data();
    EXPECT_EQ(request.at("uid"), AnyValue("demo-leerling"));
    EXPECT_EQ(request.at("courseTitle"), AnyValue("Leren met AI"));
    // The school's name as used at sign-in, not the authentication tenant "demoschool-tenant".
    EXPECT_EQ(request.at("tenant"), AnyValue("demoschool"));
}

} // namespace
} // namespace Korvane
