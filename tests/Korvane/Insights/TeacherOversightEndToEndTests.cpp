// A teacher's oversight against korvane-backend over the REST client, as the demo teacher: AI
// access sessions and refusals, alert loads and updates the server judges, and a paged chat fetch.

#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Groups/GroupDetailModel.h"
#include "Korvane/Groups/SignedInGroupsEnvironment.h"
#include "Korvane/Insights/AiAlertsModel.h"
#include "Korvane/Session/DemoSchoolSessions.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using DesktopCore::AnyValue;

// Replaces translation with something predictable: the key itself, then " name=value" for each
// parameter, so "A" with n=2 becomes "A n=2". A key without parameters comes back unchanged, which
// is why the tests can compare notices and errors with bare keys.
std::string keyText(std::string_view key, const TranslationParameters& parameters)
{
    std::string out(key);
    for (const auto& [name, value] : parameters) out += " " + name + "=" + value;
    return out;
}

// Each test gets its own backend, client, session and groups. Members are destroyed in reverse
// order of declaration, so the groups go before the session they were built on, and the served
// backend goes last. Keep that order when adding fields.
class TeacherOversight : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body but still runs TearDown, with the later members
        // unset.
        ASSERT_TRUE(served.start());
        CloudBackend::registerGroupFunctions(*served.local);
        // Pages of two, so the five turns of the first alert's chat take three pages.
        CloudBackend::registerTeacherOversightFunctions(*served.local, DesktopCore::SystemClock::shared(), 2);
        rest = served.restClient();
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(signInToDemoSchool(*session, "docent@demoschool.test", "demo-docent-2024"));
        groups = std::make_unique<GroupsModel>(GroupsTesting::signedInEnvironment(*session, rest, defaults.defaults(), keyText));
    }
    void TearDown() override
    {
        // Sign-out needs both a session and a running server: the session is null when SetUp
        // stopped early, and the server is gone after the test that cuts the connection.
        if (session && served.server) finish([this](auto done) { session->signOut(done); });
    }

    // Reads the group straight from the backend's store, wraps it as a GroupEntry and then lets
    // the model load. Any kind other than "groepen" is treated as a lesson group. The id must
    // exist and parse, as both results are dereferenced unchecked.
    std::unique_ptr<GroupDetailModel> detail(const char* kind, const char* id)
    {
        auto record = *served.local->firestore("demoschool")->document(std::string(kind) + "/" + id).get(Source::server);
        auto data = GroupsModel::documentRecord(record);
        const auto group = TeacherGroup::fromRecord(data, std::string_view(kind) == "groepen" ? TeacherGroup::Kind::home : TeacherGroup::Kind::lesson, {});
        auto model = std::make_unique<GroupDetailModel>(GroupEntry{*group, data}, *groups);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(finish([&](auto done) { model->load(done); }));
        return model;
    }
    // Reads what the backend holds, not the model's copy, so a test can tell a real write from a
    // changed screen. A field that is absent gives a null value, but the document itself must be
    // readable.
    AnyValue stored(const std::string& path, std::string_view field) const
    {
        const auto snapshot = served.local->firestore("demoschool")->document(path).get(Source::server);
        const auto* value = snapshot->get(field);
        return value ? *value : AnyValue();
    }
    // Walks aiPolicy, availability, activeSession and expiresAt of klas-1a without checking any
    // step, so call it only while that group has a stored session.
    std::chrono::system_clock::time_point sessionEnd() const
    {
        const auto policy = stored("groepen/klas-1a", "aiPolicy");
        return (*(*(*policy["availability"])["activeSession"])["expiresAt"]).timestampValue()->timePoint();
    }
    // Needs a signed-in session, since the context is dereferenced.
    InsightCall call() const { return insightCall(rest->functions("europe-west1"), *session->context()); }

    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<GroupsModel> groups;
};

TEST_F(TeacherOversight, FortyFiveMinutesStartThenExtendTheSessionWithItsRestrictions)
{
    auto model = detail("groepen", "klas-1a");
    ASSERT_FALSE(model->error()) << *model->error();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // any key in that family gives 0, any other gives npos.
    EXPECT_EQ(model->accessContext().statusKey(model->now()).rfind("ADMIN.TOEGANGSTIJDEN.", 0), 0u);
    EXPECT_EQ(plannedWindows(model->accessContext().groupPolicy).size(), 1u) << "the seed's planned window";
    auto form = model->sessionForm();
    form.blockImages = true;
    form.sessionLimit = 7;
    // The form has to be set before the start: startSession is given only the minutes, and the
    // restrictions stored below come from this form.
    model->setSessionForm(form);
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(finish([&](auto done) { model->startSession(45, done); }));
    ASSERT_FALSE(model->error()) << *model->error();
    EXPECT_EQ(model->notice(), "ADMIN.TOEGANGSTIJDEN.SESSION_UPDATED");
    const auto first = sessionEnd();
    // The end must lie at least 45 minutes after a time taken before the request, with two seconds
    // of slack: for a request at 10:00:00, anything from 10:44:58 on passes.
    EXPECT_GE(first, before + std::chrono::minutes(45) - std::chrono::seconds(2));
    EXPECT_TRUE(activeSessionExpiry(model->accessContext().groupPolicy, model->now())) << "the returned record is the new state";
    EXPECT_EQ(model->sessionForm(), form) << "the restrictions came back with the session";
    const auto restrictions = *(*(*stored("groepen/klas-1a", "aiPolicy")["availability"])["activeSession"])["restrictions"];
    EXPECT_EQ(restrictions, AnyValue(form.restrictionsMap()));

    // A running session is extended: the server adds to its end rather than starting anew.
    ASSERT_TRUE(finish([&](auto done) { model->startSession(45, done); }));
    ASSERT_FALSE(model->error()) << *model->error();
    // Exact, without slack, because both ends are stored values. A first end of 10:45 must become
    // 11:30; a session started anew would end only moments after the first one.
    EXPECT_EQ(sessionEnd() - first, std::chrono::minutes(45));

    ASSERT_TRUE(finish([&](auto done) { model->runAccessAction({{"action", "stop"}}, done); }));
    EXPECT_FALSE(activeSessionExpiry(model->accessContext().groupPolicy, model->now()));
}

TEST_F(TeacherOversight, AGroupOfAnotherTeacherIsRefusedWithTheServersOwnText)
{
    auto model = detail("groepen", "klas-1b");
    // True here means that the callback ran, not that the start succeeded; the refusal is found in
    // error().
    ASSERT_TRUE(finish([&](auto done) { model->startSession(30, done); }));
    EXPECT_EQ(model->error(), "Je mag de AI-toegang van deze groep niet wijzigen.");
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(stored("groepen/klas-1b", "aiPolicy").isNull()) << "nothing was written";

    // A pupil's own policy is kept on the pupil's record.
    auto own = detail("groepen", "klas-1a");
    // From here savePolicy writes to this pupil instead of the group, as the stored path below
    // shows.
    own->setPolicyTarget("klas1a-03");
    ASSERT_TRUE(finish([&](auto done) { TeacherPolicyForm closed;
        closed.closedMode = true;
        own->savePolicy(closed, done); }));
    ASSERT_FALSE(own->error()) << *own->error();
    // Compares the whole map, so form fields left at their defaults must not be written along with
    // the closed mode.
    EXPECT_EQ(stored("leerlingen/klas1a-03", "docentAiPolicy"), AnyValue::map({{"geslotenModus", true}}));
    EXPECT_EQ(own->configuredPolicyCount(), 1);
}

// The one access call: the signed-in tenant replaces whatever "tenantId" the payload brought, the returned
// "policy" map is the result, a reply without one is the groups' own error, and the backend's error comes through as
// sent.
TEST_F(TeacherOversight, TheAccessCallSendsTheSignedInTenantAndGivesThePolicyOrAnError)
{
    using Reply = std::expected<AnyValue, CloudBackend::BackendError>;
    const CloudBackend::BackendError refusal(CloudBackend::Service::functions,
                                             CloudBackend::StatusCode::permissionDenied, "Niet jouw groep.");
    // A row fills just one of record, ownError and backendCode, and the checks below branch on
    // which one it is.
    struct Case {
        const char* name;
        Reply reply;
        // An engaged but empty map differs from no value: the "empty policy" row expects success
        // with nothing in it, while {} marks a row that must fail.
        std::optional<AnyValue::Map> record;
        std::optional<std::string> ownError;
        std::optional<CloudBackend::StatusCode> backendCode;
    };
    const auto record =
        AnyValue::Map{{"availability", AnyValue::map({{"activeSession", AnyValue::map({{"enabled", false}})}})}};
    const std::vector<Case> cases{
        {"the returned policy", AnyValue::map({{"policy", AnyValue(record)}, {"extra", 1}}), record, {}, {}},
        {"an empty policy", AnyValue::map({{"policy", AnyValue::map({})}}), AnyValue::Map{}, {}, {}},
        {"a policy that is no map", AnyValue::map({{"policy", "open"}}), {}, "ADMIN.TOEGANGSTIJDEN.SAVE_ERROR", {}},
        {"no policy", AnyValue::map({{"success", true}}), {}, "ADMIN.TOEGANGSTIJDEN.SAVE_ERROR", {}},
        {"a refusal", std::unexpected(refusal), {}, {}, CloudBackend::StatusCode::permissionDenied},
    };
    auto model = detail("groepen", "klas-1a");
    for (const auto& test : cases) {
        // The handler writes the captured payload and the test reads it, so both take this mutex.
        std::mutex lock;
        std::optional<AnyValue> sent;
        // Installed again for each row, because it holds references to this round's locals. The
        // wait for the result keeps them alive while the call is being answered.
        served.local->functionRegistry().replaceFunction(
            "manageAiAccess",
            [&](const AnyValue& request, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&) {
                const std::scoped_lock held(lock);
                sent = CloudBackend::callPayload(request);
                return test.reply;
            });
        // Two layers: the optional tells whether the callback has run, the expected inside it
        // whether it brought a policy or an error.
        std::optional<std::expected<GroupRecord, GroupDetailModel::AccessError>> result;
        // The foreign tenant is passed on purpose, to see it overwritten.
        model->callManageAiAccess({{"action", "stop"}, {"tenantId", "elders"}},
                                  [&](auto reply) { result = std::move(reply); });
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); })) << test.name;
        {
            const std::scoped_lock held(lock);
            ASSERT_TRUE(sent) << test.name;
            // Equality of the whole map shows that the tenant was replaced and that nothing else
            // was added to the payload.
            EXPECT_EQ(*sent, AnyValue::map({{"action", "stop"}, {"tenantId", session->context()->tenant.tenant}}))
                << test.name;
        }
        if (test.record) {
            ASSERT_TRUE(*result) << test.name;
            EXPECT_EQ(**result, *test.record) << test.name;
            continue;
        }
        ASSERT_FALSE(*result) << test.name;
        if (test.ownError) {
            // The error is one of two types, and get_if gives null for the other, so the assertion
            // also proves which side produced the error.
            const auto* own = std::get_if<ErrorInfo>(&result->error());
            ASSERT_NE(own, nullptr) << test.name;
            EXPECT_EQ(own->domain, "VelmoraGroups") << test.name;
            EXPECT_EQ(own->code, 1) << test.name;
            EXPECT_EQ(own->description, *test.ownError) << test.name;
            EXPECT_EQ(GroupDetailModel::errorText(result->error()), *test.ownError) << test.name;
        } else {
            const auto* backend = std::get_if<CloudBackend::BackendError>(&result->error());
            ASSERT_NE(backend, nullptr) << test.name;
            // The code is compared with an optional; an empty one would never be equal, so a row
            // without a backend code cannot pass here by accident.
            EXPECT_EQ(backend->code, test.backendCode) << test.name;
            EXPECT_EQ(backend->message, "Niet jouw groep.") << test.name;
            EXPECT_EQ(GroupDetailModel::errorText(result->error()), "Niet jouw groep.") << test.name;
        }
    }
    EXPECT_FALSE(model->busy()) << "the call itself is not guarded";
    EXPECT_FALSE(model->error()) << "nor does it show a banner";
}

TEST_F(TeacherOversight, AlertsAreJudgedByTheServerAndOnlyTheNewestLoadIsKept)
{
    AiAlertsModel alerts(call(), keyText);
    alerts.load();
    // Follows at once, while the first load may still be under way; the list must end up with the
    // six of "alle" whichever answer comes last.
    alerts.setStatus("alle");
    ASSERT_TRUE(spinUntil([&] { return alerts.loaded() && !alerts.loading(); }));
    EXPECT_EQ(alerts.alerts().size(), 6u) << "every status, not only the two open ones";

    // Handled cannot become seen: refused before anything is sent.
    ASSERT_TRUE(finish([&](auto done) { alerts.openDetail("melding-5", done); }));
    const auto stamp = stored("aiAlerts/melding-5", "updatedAt");
    // Starts as true so that false proves the callback ran. There is no wait before the check, so
    // update must report this refusal before it returns.
    bool saved = true;
    alerts.update({{"status", "gezien"}}, [&](bool result) { saved = result; });
    EXPECT_FALSE(saved);
    EXPECT_EQ(stored("aiAlerts/melding-5", "updatedAt"), stamp);

    // Someone else changed the alert after it was opened: the server refuses the stale stamp.
    ASSERT_TRUE(finish([&](auto done) { alerts.openDetail("melding-3", done); }));
    // Written directly to the store, behind the model's back, so the opened copy keeps the older
    // stamp.
    ASSERT_TRUE(served.local->firestore("demoschool")->document("aiAlerts/melding-3").update({{"updatedAt", AnyValue("2026-03-10T08:00:00.000Z")}}));
    // Clears what the refused update may have left, so the error checked below belongs to this
    // attempt.
    alerts.setError(std::nullopt);
    // The small lambda drops update's bool, because finish hands out a callback without arguments.
    ASSERT_TRUE(finish([&](auto done) { alerts.update({{"status", "in_behandeling"}}, [done](bool) { done(); }); }));
    EXPECT_EQ(alerts.error(), "ADMIN.AI_ALERTS.STALE");
    EXPECT_EQ(stored("aiAlerts/melding-3", "status"), AnyValue("gezien"));

    // A fresh copy goes through and leaves its trace.
    alerts.setError(std::nullopt);
    ASSERT_TRUE(finish([&](auto done) { alerts.openDetail("melding-3", done); }));
    alerts.setNote("Besproken met de leerling.");
    ASSERT_TRUE(finish([&](auto done) { alerts.saveNote(done); }));
    ASSERT_FALSE(alerts.error()) << *alerts.error();
    EXPECT_TRUE(alerts.note().empty());
    EXPECT_EQ(stored("aiAlerts/melding-3", "auditTrail").arrayValue()->size(), 2u);

    // The server refuses more than two hundred at once, whatever a client sends.
    AnyValue::Array ids;
    // One over the limit, and all the same id: the server counts entries, so 201 copies of one
    // alert are still too many.
    for (int i = 0; i < 201; ++i) ids.emplace_back("melding-1");
    std::optional<InsightReply> reply;
    // Goes around the alerts model, so the refusal can only come from the server.
    call()("bulkUpdateAiAlerts", {{"alertIds", AnyValue(ids)}, {"status", "gezien"}}, [&](InsightReply answer) { reply = std::move(answer); });
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    ASSERT_FALSE(*reply);
    EXPECT_EQ(reply->error().message, "ADMIN.AI_ALERTS.TOO_MANY");
    EXPECT_EQ(stored("aiAlerts/melding-1", "status"), AnyValue("open"));
}

TEST_F(TeacherOversight, AnAlertsChatArrivesInThreePages)
{
    int pages = 0;
    const auto inner = call();
    // Counts each request and passes it on unchanged. It refers to locals of this test, so it must
    // not be used after they are gone.
    const InsightCall counting = [&](std::string name, InsightMap payload, std::function<void(InsightReply)> done) {
        ++pages;
        inner(std::move(name), std::move(payload), std::move(done));
    };
    std::optional<std::expected<AlertChat, CloudBackend::BackendError>> chat;
    fetchAlertChat(counting, {{"chatId", "melding-chat-1"}, {"uid", "klas1a-02-account"}}, [&](auto result) { chat = std::move(result); });
    ASSERT_TRUE(spinUntil([&] { return chat.has_value(); }));
    ASSERT_TRUE(*chat) << (*chat).error().message;
    // Five turns in pages of two arrive as 2 + 2 + 1.
    EXPECT_EQ(pages, 3);
    ASSERT_EQ((*chat)->messages.size(), 5u);
    EXPECT_EQ((*chat)->messages.front().prompt, "Welke proefjes kan ik thuis doen?");
    EXPECT_FALSE((*chat)->cut);

    // Another pupil's chat under this account is not this teacher's to read.
    chat.reset();
    fetchAlertChat(inner, {{"chatId", "melding-chat-2"}, {"uid", "klas1a-02-account"}}, [&](auto result) { chat = std::move(result); });
    ASSERT_TRUE(spinUntil([&] { return chat.has_value(); }));
    EXPECT_FALSE(*chat);
}

TEST_F(TeacherOversight, WithoutAConnectionTheNoConnectionTextShows)
{
    // The model is loaded while the server still runs; only the start of the session meets the
    // lost connection.
    auto model = detail("groepen", "klas-1a");
    served.server.reset();
    ASSERT_TRUE(finish([&](auto done) { model->startSession(30, done); }));
    // The expected text goes through chatText, whereas keyText would give back the bare key.
    EXPECT_EQ(model->error(), chatText("COMMON.NO_CONNECTION"));
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Qt's event handling needs an application object, so it is created before the tests run and
    // lives until they have finished.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
