// The alerts and weekly reports models over scripted calls that wait for the test's answer, so
// overlapping loads, late replies and paging can be staged exactly; the rules as tables.

#include "Korvane/Insights/AiAlertsModel.h"
#include "Korvane/Insights/AlertDates.h"
#include "Korvane/Insights/LocalPercent.h"
#include "Korvane/Insights/ReportPeriod.h"
#include "Korvane/Insights/WeeklyReportsModel.h"

#include "Korvane/Errors/ErrorMessages.h"

#include "support/EventuallyWithEvents.h"
#include "support/JSONParsing.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <deque>
#include <unordered_set>

namespace Korvane {
namespace {

using CloudBackend::BackendError;
using CloudBackend::Service;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;
using TestSupport::parsedAnyValue;

// Returns the key itself with any parameters after it, so expected texts show both which key was
// chosen and which values were filled in, as in "ADMIN.AI_ALERTS.BULK_UPDATED count=0".
std::string keyText(std::string_view key, const TranslationParameters& parameters)
{
    std::string out(key);
    for (const auto& [name, value] : parameters) out += " " + name + "=" + value;
    return out;
}

// The map is dereferenced unchecked, so the text must parse to a JSON object and not to a list or
// a bare value.
InsightMap json(std::string_view text) { return *parsedAnyValue(text).mapValue(); }

// Holds the calls that a model or fetch makes until the test answers them. An answered call stays
// in the list, so an index is the call's place in the order of sending, and replies can be given
// late or out of order.
struct ScriptedCalls {
    struct Pending {
        std::string name;
        InsightMap payload;
        std::function<void(InsightReply)> done;
    };
    // A reply may make the receiver send its next call while the current done function is still
    // running inside this container. push_back on a deque leaves existing elements where they are;
    // a vector could move the running function away.
    std::deque<Pending> calls;

    InsightCall call()
    {
        // The returned function keeps a pointer to this object, so the ScriptedCalls must outlive
        // every model or fetch that was given it.
        return [this](std::string name, InsightMap payload, std::function<void(InsightReply)> done) {
            calls.push_back({std::move(name), std::move(payload), std::move(done)});
        };
    }
    // at() throws when the expected call was never sent, so a missing request ends the test
    // instead of reading past the list.
    void reply(std::size_t index, std::string_view text) { calls.at(index).done(json(text)); }
    void fail(std::size_t index, StatusCode code, std::string message)
    {
        calls.at(index).done(std::unexpected(BackendError(Service::functions, code, std::move(message))));
    }
};

TEST(InsightRules, StatusTransitionsFollowTheTable)
{
    // Staying in the same status is allowed even for one that is unknown, such as "onbekend" to
    // "onbekend", but an unknown or empty status leads nowhere else. A handled alert may go back
    // to "in_behandeling" but not to "gezien".
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"open", "gezien", true},          {"open", "vals_positief", true},    {"gezien", "open", false},
        {"gezien", "in_behandeling", true}, {"in_behandeling", "gezien", true}, {"afgehandeld", "gezien", false},
        {"afgehandeld", "in_behandeling", true}, {"afgehandeld", "afgehandeld", true}, {"vals_positief", "afgehandeld", false},
        {"onbekend", "gezien", false},     {"onbekend", "onbekend", true},     {"", "open", false}};
    for (const auto& [from, to, allowed] : cases)
        EXPECT_EQ(insightStatusAllowed({{"status", from}}, to), allowed) << from << " -> " << to;
}

// The named table itself: every status has its row, none leads back to "open", and a closed or
// dismissed alert only reopens.
TEST(InsightRules, TheTransitionTableHasARowPerStatusAndNoWayBackToOpen)
{
    const auto& table = alertStatusTransitions();
    // Comparing addresses shows that each call returns a reference to the same table and not to a
    // fresh copy.
    EXPECT_EQ(&table, &alertStatusTransitions()) << "built once";
    ASSERT_EQ(table.size(), alertStatuses.size());
    for (const auto status : alertStatuses) {
        ASSERT_TRUE(table.contains(status)) << status;
        EXPECT_FALSE(table.at(status).contains("open")) << status;
        // The table leaves out staying in a status, while insightStatusAllowed accepts
        // "afgehandeld" to "afgehandeld". That case is therefore not answered by the rows here.
        EXPECT_FALSE(table.at(status).contains(status)) << status << ": staying is no change";
    }
    for (const auto closed : {"afgehandeld", "vals_positief"})
        EXPECT_EQ(table.at(closed), (std::set<std::string_view>{"in_behandeling"})) << closed;
    EXPECT_EQ(table.at("open").size(), 4u);
}

TEST(InsightRules, ARecordIsNamedByItsThemeThenItsScopeAndDatedByItsCreationThenItsPeriod)
{
    // The first field that is text gives the name, even when it is empty: an empty themeName
    // yields "" and does not fall through to "Klas 3". A number or null is skipped, and with no
    // text in either field the record's id is used.
    const std::pair<const char*, const char*> names[] = {
        {R"({"themeName": "Pesten", "scopeName": "Klas 3"})", "Pesten"},
        {R"({"themeName": "", "scopeName": "Klas 3"})", ""},
        {R"({"themeName": 4, "scopeName": "Klas 3"})", "Klas 3"},
        {R"({"scopeName": null})", "alert-7"},
        {R"({})", "alert-7"},
    };
    for (const auto& [record, name] : names) EXPECT_EQ(insightScopeName("alert-7", json(record)), name) << record;

    // Unlike the name, an empty createdAt does fall through to periodStart, and so does a value
    // that is not text. A filled but unreadable createdAt such as "gisteren" gives no date at all,
    // although periodStart is valid. A day without a time is not accepted either.
    const std::pair<const char*, const char*> dates[] = {
        {R"({"createdAt": "2024-05-01T10:00:00Z", "periodStart": "2024-04-29T00:00:00Z"})", "2024-05-01T10:00:00Z"},
        {R"({"createdAt": "", "periodStart": "2024-04-29T00:00:00.5+02:00"})", "2024-04-29T00:00:00.5+02:00"},
        {R"({"createdAt": true, "periodStart": "2024-04-29T00:00:00Z"})", "2024-04-29T00:00:00Z"},
        {R"({"createdAt": "gisteren", "periodStart": "2024-04-29T00:00:00Z"})", nullptr},
        {R"({"periodStart": "2024-04-29"})", nullptr},
        {R"({})", nullptr},
    };
    for (const auto& [record, date] : dates)
        EXPECT_EQ(insightPeriodStart(json(record)), date ? parseISODate(date) : std::nullopt) << record;
    EXPECT_EQ(insightText(json(R"({"note": 3})"), "note"), "");
}

TEST(InsightRules, AnUpdateIsSentOnlyWithAStampAPermittedStatusAndANoteOfOneToAThousandUnits)
{
    // The alert is already handled, so the status rows that use it turn on what "afgehandeld"
    // permits: "in_behandeling" passes and "gezien" is refused.
    const InsightMap alert{{"status", "afgehandeld"}, {"updatedAt", "2026-03-02T09:15:00.000Z"}};
    const std::string thousand(1000, 'a');
    // Separates UTF-16 units from characters. Each of these characters takes two units, so 501 of
    // them make 1,002, over the limit of 1,000, although a count of characters would let them
    // through.
    const std::string fourByte = [] {
        std::string out;
        for (int i = 0; i < 501; ++i) out += "\xF0\x9F\x98\x80"; // 501 emoji: 1,002 UTF-16 units
        return out;
    }();
    struct Case {
        const char* name;
        std::string id;
        InsightMap data;
        InsightMap change;
        bool allowed;
    };
    // Apart from the two status rows, each refusal breaks a single rule: a missing id, a missing
    // or unreadable stamp, an empty change, an unknown key, a value of the wrong type, or a note
    // that is blank or too long. The text "true" does not count as a Boolean.
    const Case cases[] = {
        {"reopen", "a", alert, {{"status", "in_behandeling"}}, true},
        {"handled to seen", "a", alert, {{"status", "gezien"}}, false},
        {"no id", "", alert, {{"status", "in_behandeling"}}, false},
        {"no stamp", "a", {{"status", "open"}}, {{"status", "gezien"}}, false},
        {"stamp without fraction", "a", {{"status", "open"}, {"updatedAt", "2026-03-02T09:15:00Z"}}, {{"status", "gezien"}}, true},
        {"unreadable stamp", "a", {{"status", "open"}, {"updatedAt", "gisteren"}}, {{"status", "gezien"}}, false},
        {"empty change", "a", alert, {}, false},
        {"unknown key", "a", alert, {{"owner", "x"}}, false},
        {"status not text", "a", alert, {{"status", 3}}, false},
        {"assign not Boolean", "a", alert, {{"assignToSelf", "true"}}, false},
        {"note of 1,000", "a", alert, {{"note", thousand}}, true},
        {"note of 1,001", "a", alert, {{"note", thousand + "b"}}, false},
        {"note of spaces", "a", alert, {{"note", " \n\t "}}, false},
        {"1,002 units in 501 characters", "a", alert, {{"note", fourByte}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(aiAlertChangeAllowed(c.id, c.data, c.change), c.allowed) << c.name;
}

TEST(InsightRules, LabelsAndRanksUseTheExactSpelling)
{
    // An empty status gets an empty label, and any other text here is put in capitals behind the
    // key's prefix, so "Open" and "open" end in the same key.
    EXPECT_EQ(aiAlertStatusLabel("", keyText), "");
    EXPECT_EQ(aiAlertStatusLabel("in_behandeling", keyText), "ADMIN.AI_ALERTS.STATUS.IN_BEHANDELING");
    EXPECT_EQ(aiAlertStatusLabel("Open", keyText), "ADMIN.AI_ALERTS.STATUS.OPEN");
    // Label and rank treat an unknown severity differently. "Hoog" with a capital is labelled as
    // low but ranks -1, and so does a severity that is a number.
    EXPECT_EQ(aiAlertSeverityLabel("Hoog", keyText), "ADMIN.AI_POLICY.SEVERITY_LOW");
    EXPECT_EQ(aiAlertSeverityLabel("urgent", keyText), "ADMIN.AI_POLICY.SEVERITY_URGENT");
    EXPECT_EQ(aiAlertSeverityRank({{"severity", "Hoog"}}), -1);
    EXPECT_EQ(aiAlertSeverityRank({{"severity", "urgent"}}), 3);
    EXPECT_EQ(aiAlertSeverityRank({{"severity", 2}}), -1);
}

// A function's own message is shown when it is an "ADMIN." key; no connection and a function's
// time-out or unavailability as userMessage words them; everything else as the fallback.
TEST(InsightRules, AFailureShowsTheFunctionsAdminKeyTheConnectionTextOrTheFallback)
{
    // The expected connection text is taken from userMessage and not written out, so a change of
    // wording does not break the test. The assertion after it makes sure that this text and the
    // fallback can be told apart in the table.
    const std::string unreachable = userMessage(BackendError::connectionFailed(Service::functions, CloudBackend::ConnectionFailure::refused, ""));
    ASSERT_NE(unreachable, "ADMIN.AI_ALERTS.ERROR");
    // The order of the rules matters. An unavailable or timed-out function gives the connection
    // text even when its message is an "ADMIN." key. Firestore differs: its unavailable status
    // gives the fallback, as does an "ADMIN." key in its message. A failed connection gives the
    // connection text for both services. The prefix must be in capitals.
    const std::pair<BackendError, std::string> cases[] = {
        {BackendError(Service::functions, StatusCode::failedPrecondition, "ADMIN.AI_ALERTS.STALE"), "ADMIN.AI_ALERTS.STALE"},
        {BackendError(Service::functions, StatusCode::cancelled, "ADMIN.AI_ALERTS.TOO_MANY"), "ADMIN.AI_ALERTS.TOO_MANY"},
        {BackendError(Service::functions, StatusCode::permissionDenied, "Geen toegang"), "ADMIN.AI_ALERTS.ERROR"},
        {BackendError(Service::functions, StatusCode::internal, "admin.ai_alerts.stale"), "ADMIN.AI_ALERTS.ERROR"},
        {BackendError(Service::functions, StatusCode::unavailable, "ADMIN.AI_ALERTS.STALE"), unreachable},
        {BackendError(Service::functions, StatusCode::deadlineExceeded, "ADMIN.AI_ALERTS.STALE"), unreachable},
        {BackendError::connectionFailed(Service::functions, CloudBackend::ConnectionFailure::timedOut, "ADMIN.AI_ALERTS.STALE"), unreachable},
        {BackendError::connectionFailed(Service::firestore, CloudBackend::ConnectionFailure::noRoute, ""), unreachable},
        {BackendError(Service::firestore, StatusCode::unavailable, ""), "ADMIN.AI_ALERTS.ERROR"},
        {BackendError(Service::firestore, StatusCode::permissionDenied, "ADMIN.AI_ALERTS.STALE"), "ADMIN.AI_ALERTS.ERROR"},
    };
    for (const auto& [error, shown] : cases)
        EXPECT_EQ(insightErrorMessage(error, "ADMIN.AI_ALERTS.ERROR", keyText), shown) << error.description();
}

// Stands in for the client's callables: records what is sent and answers with the test's reply.
class RecordingFunctions final : public CloudBackend::Functions {
public:
    std::string region() const override { return "europe-west1"; }
    std::expected<AnyValue, BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                               const DesktopCore::CancellationToken&) override
    {
        // Stored before the answer is returned. The list has no lock, so the tests read it once
        // the reply has come in.
        sent.push_back({std::string(name), payload, timeout});
        return reply;
    }
    std::expected<AnyValue, BackendError> stream(std::string_view, const AnyValue&, std::chrono::milliseconds,
                                                 const CloudBackend::StreamMessageHandler&, const DesktopCore::CancellationToken&) override
    {
        // Streaming answers with an error, so a wrapper that took this path would give a failure
        // and not an empty success.
        return std::unexpected(BackendError(Service::functions, StatusCode::unimplemented, ""));
    }

    struct Sent {
        std::string name;
        AnyValue payload;
        std::chrono::milliseconds timeout;
    };
    std::vector<Sent> sent;
    std::expected<AnyValue, BackendError> reply = AnyValue();
};

TEST(InsightCallWrapper, TheContextsTenantAndProductionReplaceTheCallersAndOnlyAMapReplyIsKept)
{
    SignedInContext context;
    context.tenant.tenant = "demoschool";
    const auto refused = BackendError(Service::functions, StatusCode::permissionDenied, "ADMIN.AI_ALERTS.FORBIDDEN");
    // A reply that is a list, a text or null becomes an empty map and not an error, so a model
    // sees a successful answer without records. A backend error is passed on unchanged.
    const std::pair<std::expected<AnyValue, BackendError>, InsightReply> replies[] = {
        {parsedAnyValue(R"({"alerts": [{"id": "a"}]})"), json(R"({"alerts": [{"id": "a"}]})")},
        {parsedAnyValue(R"([{"id": "a"}])"), InsightMap{}},
        {AnyValue("klaar"), InsightMap{}},
        {AnyValue(), InsightMap{}},
        {std::unexpected(refused), std::unexpected(refused)},
    };
    for (const auto& [answer, expected] : replies) {
        // A fresh recorder for each answer keeps the check for exactly one sent call meaningful.
        auto functions = std::make_shared<RecordingFunctions>();
        functions->reply = answer;
        // Empty until the callback has run, which keeps "no answer yet" apart from an answer that
        // is an error.
        std::optional<InsightReply> received;
        // The caller's "andere" and "staging" must be overwritten by the context's tenant and by
        // "production", while limit, which the wrapper does not own, goes through untouched.
        callInsightFunction(functions, "listAiAlerts", context, json(R"({"tenant": "andere", "env": "staging", "limit": 5})"),
                            [&](InsightReply reply) { received = std::move(reply); });
        ASSERT_TRUE(TestSupport::eventuallyWithEvents([&] { return received.has_value(); }, "the reply"));
        EXPECT_EQ(*received, expected);
        ASSERT_EQ(functions->sent.size(), 1u);
        EXPECT_EQ(functions->sent[0].name, "listAiAlerts");
        EXPECT_EQ(functions->sent[0].payload, parsedAnyValue(R"({"tenant": "demoschool", "env": "production", "limit": 5})"));
        EXPECT_EQ(functions->sent[0].timeout, std::chrono::seconds(60));
    }

    // The models' bound form sends the same.
    auto functions = std::make_shared<RecordingFunctions>();
    bool answered = false;
    // Here the caller gives no env at all; it is added, and the wrong tenant is replaced as
    // before.
    insightCall(functions, context)("getAiAlert", {{"id", "a"}, {"tenant", "andere"}}, [&](InsightReply) { answered = true; });
    ASSERT_TRUE(TestSupport::eventuallyWithEvents([&] { return answered; }, "the reply"));
    ASSERT_EQ(functions->sent.size(), 1u);
    EXPECT_EQ(functions->sent[0].payload, parsedAnyValue(R"({"id": "a", "tenant": "demoschool", "env": "production"})"));
}

TEST(InsightRules, OnlyTheSchoolEditionsTeachersAndAdministratorsSeeInsights)
{
    // The role "medewerker" is not enough by itself: teacher and staff differ in nothing but
    // isDocent, and that decides. The administrator needs no profile flag, yet is still refused
    // outside the school edition.
    SignedInContext teacher;
    teacher.realRoles = {"medewerker"};
    teacher.session.profile = Record{{"isDocent", true}};
    SignedInContext staff = teacher;
    staff.session.profile = Record{{"isDocent", false}};
    SignedInContext administrator;
    administrator.realRoles = {"super"};
    SignedInContext pupil;
    pupil.realRoles = {"leerling"};
    EXPECT_TRUE(aiInsightsAllowed(teacher, NativeBrand::school));
    EXPECT_FALSE(aiInsightsAllowed(staff, NativeBrand::school));
    EXPECT_TRUE(aiInsightsAllowed(administrator, NativeBrand::school));
    EXPECT_FALSE(aiInsightsAllowed(administrator, NativeBrand::corporate));
    EXPECT_FALSE(aiInsightsAllowed(pupil, NativeBrand::school));
}

class AlertsModel : public ::testing::Test {
protected:
    ScriptedCalls calls;
    // Must stay below calls. Members are built in the order of declaration, and the model receives
    // a function that points at calls; they are destroyed in reverse, so the model goes first.
    AiAlertsModel model{calls.call(), keyText};
};

TEST_F(AlertsModel, AFreshLoadAsksForOpenAlertsOfEverySeverityAndOnlyTheNewestLoadIsKept)
{
    model.load();
    ASSERT_EQ(calls.calls.size(), 1u);
    EXPECT_EQ(calls.calls[0].name, "listAiAlerts");
    EXPECT_EQ(AnyValue(calls.calls[0].payload), parsedAnyValue(R"({"filters": {"status": "open", "severity": "alle", "limit": 200}})"));
    // A changed filter loads at once, although the first load has not been answered yet. From here
    // call 0 is the superseded request and call 1 the current one.
    model.setSeverity("hoog");
    ASSERT_EQ(calls.calls.size(), 2u);
    model.setSeverity("hoog");
    EXPECT_EQ(calls.calls.size(), 2u) << "the same filter starts nothing";
    // The answers come in reverse order. Of the five entries two remain: the second "b" is a
    // duplicate, one id is empty and one entry has no id, which leaves "b" and "c". Loading ends
    // here although call 0 is still open.
    calls.reply(1, R"({"alerts": [{"id": "b", "severity": "hoog"}, {"id": "b"}, {"id": ""}, {"severity": "laag"}, {"id": "c"}]})");
    EXPECT_FALSE(model.loading());
    calls.reply(0, R"({"alerts": [{"id": "old"}]})");
    ASSERT_EQ(model.alerts().size(), 2u) << "the superseded reply changes nothing";
    EXPECT_EQ(model.alerts()[0].id, "b");
    EXPECT_EQ(insightText(model.alerts()[0].data, "severity"), "hoog") << "the first map of an id wins";
    EXPECT_EQ(model.alerts()[1].id, "c");
}

TEST_F(AlertsModel, AnUpdateIsCheckedFirstAndItsReplyOnlyReachesThePaneThatStillShowsIt)
{
    model.load();
    calls.reply(0, R"({"alerts": [{"id": "a", "status": "afgehandeld", "updatedAt": "2026-03-02T09:15:00.000Z"},
                                   {"id": "b", "status": "open", "updatedAt": "2026-03-02T09:15:00.000Z"}]})");
    // Opening an alert sends a fetch of its own. The calls in this test are 0 for the list, 1 for
    // the detail of "a", 2 for the update and 3 for the detail of "b".
    model.openDetail("a");
    calls.reply(1, R"({"alert": {"id": "a", "status": "afgehandeld", "updatedAt": "2026-03-02T09:15:00.000Z"}})");
    bool saved = true;
    // A handled alert cannot become seen, so the model answers false within the call, sets the
    // error and sends nothing.
    model.update({{"status", "gezien"}}, [&](bool result) { saved = result; });
    EXPECT_FALSE(saved);
    EXPECT_EQ(calls.calls.size(), 2u) << "refused unsent";
    EXPECT_EQ(model.error(), "ADMIN.AI_ALERTS.ERROR");

    model.update({{"status", "in_behandeling"}}, [&](bool result) { saved = result; });
    ASSERT_EQ(calls.calls.size(), 3u);
    EXPECT_EQ(calls.calls[2].name, "updateAiAlert");
    // The update carries the stamp of the record on screen, which ties the change to the version
    // that the teacher saw.
    EXPECT_EQ(insightText(calls.calls[2].payload, "expectedUpdatedAt"), "2026-03-02T09:15:00.000Z");
    // The teacher opens another alert before the reply arrives: it must not show a's record.
    model.openDetail("b");
    // The fetch for "b" is still unanswered at this point, so the status "open" checked below
    // comes from b's row in the loaded list. The reply for "a" must not replace it.
    calls.reply(2, R"({"alert": {"id": "a", "status": "in_behandeling", "updatedAt": "2026-03-02T10:00:00.000Z"}})");
    ASSERT_TRUE(model.detail());
    EXPECT_EQ(model.detail()->id, "b");
    EXPECT_EQ(model.detail()->status(), "open");
}

// The note is trimmed before it is checked: 1,001 units are refused with the alerts' error and kept;
// 1,000 units between blanks go out trimmed.
TEST_F(AlertsModel, ANoteIsCheckedTrimmedAndOverAThousandUnitsRefusedAndKept)
{
    model.load();
    calls.reply(0, R"({"alerts": [{"id": "a", "status": "open", "updatedAt": "2026-03-02T09:15:00.000Z"}]})");
    model.openDetail("a");
    const std::string typed(1001, 'n');
    model.setNote(typed);
    model.saveNote();
    EXPECT_EQ(calls.calls.size(), 2u) << "only the detail fetch went out";
    EXPECT_EQ(model.note(), typed);
    EXPECT_EQ(model.error(), "ADMIN.AI_ALERTS.ERROR");
    // Clears the first refusal's error, so that the last check speaks for the second save alone.
    model.setError(std::nullopt);
    // 1,004 units as typed, but exactly 1,000 once the two blanks in front and the two behind are
    // gone. A check before trimming would refuse it.
    model.setNote("  " + std::string(1000, 'n') + "\n ");
    model.saveNote();
    ASSERT_EQ(calls.calls.size(), 3u);
    EXPECT_EQ(calls.calls[2].name, "updateAiAlert");
    EXPECT_EQ(insightText(calls.calls[2].payload, "note"), std::string(1000, 'n'));
    EXPECT_FALSE(model.error());
}

TEST_F(AlertsModel, OnlyTheOfferOfABulkChangeChecksEveryAlertAndOnlyTheToolbarStopsAtTwoHundred)
{
    std::string alerts = R"({"alerts": [)";
    // Builds a0 to a200, one more than the toolbar's limit of 200, each of them open so that the
    // status rule cannot be the reason for a refusal.
    for (int i = 0; i < 201; ++i)
        alerts += (i ? "," : "") + std::string(R"({"id": "a)") + std::to_string(i) + R"(", "status": "open"})";
    alerts += R"(, {"id": "done", "status": "afgehandeld"}]})";
    model.load();
    calls.reply(0, alerts);
    std::set<std::string> all;
    for (const auto& alert : model.alerts()) all.insert(alert.id);
    // The handled alert is taken out, which leaves 201 alerts that could each become seen. The
    // refusal below then comes from their number.
    all.erase("done");
    model.setSelection(all);
    EXPECT_FALSE(model.bulkAllowed("gezien")) << "the toolbar offers nothing for 201 selected";
    model.setSelection({"a1", "done"});
    EXPECT_FALSE(model.bulkAllowed("gezien")) << "a handled alert cannot become seen";
    // Both "open" and "afgehandeld" may move to "in_behandeling", so the mixed selection is
    // offered this change.
    EXPECT_TRUE(model.bulkAllowed("in_behandeling"));
    // The change itself is sent as asked: the check belongs to what the screen offers.
    model.bulkUpdate("gezien");
    ASSERT_EQ(calls.calls.size(), 2u);
    EXPECT_EQ(AnyValue(calls.calls[1].payload), parsedAnyValue(R"({"alertIds": ["a1", "done"], "status": "gezien"})"));
    // A reply without a count is reported as 0 and still counts as success: the selection is
    // cleared and the list is loaded again, which is call 2.
    calls.reply(1, R"({})");
    EXPECT_EQ(model.notice(), "ADMIN.AI_ALERTS.BULK_UPDATED count=0");
    EXPECT_TRUE(model.selection().empty());
    calls.reply(2, alerts);

    // The row menu has no bound of its own: 201 open alerts go out in one change.
    model.setSelection(all);
    model.bulkUpdate("gezien");
    ASSERT_EQ(calls.calls.size(), 4u);
    EXPECT_EQ(calls.calls[3].name, "bulkUpdateAiAlerts");
}

TEST(AlertChatFetch, PagesAreFollowedUntilTheLastAndStopAtARepeatedCursorOrTheCap)
{
    ScriptedCalls calls;
    const InsightMap alert{{"chatId", "melding-chat-1"}, {"uid", "pupil"}};
    // Two layers: the outer optional is empty while no answer has come, and the expected inside
    // holds either the chat or the reason for refusal.
    std::optional<std::expected<AlertChat, BackendError>> result;
    const auto store = [&](std::expected<AlertChat, BackendError> chat) { result = std::move(chat); };

    fetchAlertChat(calls.call(), alert, store);
    // The first page adds "1" and "2"; the item with the number 2 as its id is skipped. In the
    // second page one item is not a map, so the whole page is dropped, "3" included, but its
    // cursor is still followed. The third page adds "4" and has no cursor, which makes three
    // messages and a complete chat.
    calls.reply(0, R"({"items": [{"id": "1", "prompt": "p"}, {"id": 2}, {"id": "2", "response": "r"}], "cursor": "c1"})");
    EXPECT_EQ(insightText(calls.calls[1].payload, "cursor"), "c1");
    calls.reply(1, R"({"items": [{"id": "3"}, "not a map"], "cursor": "c2"})");
    calls.reply(2, R"({"items": [{"id": "4"}]})");
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->messages.size(), 3u) << "ids that are no text and pages that are not all maps add nothing";
    EXPECT_FALSE((*result)->cut);

    calls.calls.clear();
    result.reset();
    fetchAlertChat(calls.call(), alert, store);
    calls.reply(0, R"({"items": [{"id": "1"}], "cursor": "same"})");
    // The second page returns the very cursor it was asked with. The fetch stops there and
    // delivers what it has, marked as cut.
    calls.reply(1, R"({"items": [{"id": "2"}], "cursor": "same"})");
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(calls.calls.size(), 2u) << "a repeated cursor would loop";
    EXPECT_TRUE((*result)->cut);

    calls.calls.clear();
    result.reset();
    fetchAlertChat(calls.call(), alert, store);
    // Each page gives a new cursor, c0, c1 and so on, so the repeat rule does not apply and the
    // page cap has to end the loop.
    for (std::size_t page = 0; !result; ++page)
        calls.reply(page, R"({"items": [{"id": ")" + std::to_string(page) + R"("}], "cursor": "c)" + std::to_string(page) + R"("})");
    EXPECT_EQ(calls.calls.size(), maximumChatPages);
    EXPECT_TRUE((*result)->cut);

    // Each row breaks one rule: a slash in the chat id, 129 characters, a line break at the end,
    // or an empty uid. The answer comes within the call and nothing is sent.
    for (const auto& refused : {InsightMap{{"chatId", "a/b"}, {"uid", "u"}}, InsightMap{{"chatId", std::string(129, 'a')}, {"uid", "u"}},
                                InsightMap{{"chatId", "ok\n"}, {"uid", "u"}}, InsightMap{{"chatId", "ok"}, {"uid", ""}}}) {
        calls.calls.clear();
        result.reset();
        fetchAlertChat(calls.call(), refused, store);
        EXPECT_TRUE(calls.calls.empty());
        ASSERT_TRUE(result && !*result);
        // A refusal of the alert's data: never the callable status of a cancellation, which is passed over.
        EXPECT_EQ(result->error().code, CloudBackend::StatusCode::failedPrecondition);
        EXPECT_EQ(result->error().message, "VelmoraAlerts");
    }
    calls.calls.clear();
    // 128 characters is the longest id that passes, one less than the refused one above.
    fetchAlertChat(calls.call(), {{"chatId", std::string(128, 'a')}, {"uid", "u"}}, store);
    EXPECT_EQ(calls.calls.size(), 1u);
}

// Cancelled before the first reply, between pages or before the call: no further page and no answer.
TEST(AlertChatFetch, ACancelledFetchAsksForNoFurtherPageAndNeverAnswers)
{
    const InsightMap alert{{"chatId", "melding-chat-1"}, {"uid", "pupil"}};
    const char* const page = R"({"items": [{"id": "1"}], "cursor": "next"})";
    // asked is the total number of calls expected at the end. In the last row one page is
    // answered, so a second is requested; the cancellation comes while that one is open, and its
    // reply must not lead to a third call.
    const struct {
        const char* when;
        std::size_t repliedBefore;
        std::size_t asked;
    } cases[] = {{"at once", 0, 0}, {"during the first page", 0, 1}, {"during the second page", 1, 2}};
    for (const auto& c : cases) {
        ScriptedCalls calls;
        bool answered = false;
        DesktopCore::CancellationToken cancel;
        if (c.asked == 0) cancel.cancel();
        fetchAlertChat(calls.call(), alert, [&](auto) { answered = true; }, cancel);
        for (std::size_t index = 0; index < c.repliedBefore; ++index) calls.reply(index, page);
        cancel.cancel();
        // The open call is answered after the cancellation, with a page whose cursor would
        // normally lead on. In the first row no call was made, so there is nothing to answer.
        if (!calls.calls.empty()) calls.reply(calls.calls.size() - 1, page);
        EXPECT_EQ(calls.calls.size(), c.asked) << c.when;
        EXPECT_FALSE(answered) << c.when;
    }
}

// A confidence in the user's own percent form: the sign's place and the space are the locale's.
TEST(LocalPercent, TheFractionIsAWholePercentageInTheLocalesForm)
{
    // The fraction is multiplied by 100 and rounded to a whole number: 0.006 is 0.6 percent and
    // shows as 1%. Turkish puts the sign in front, while French and German put a space before it.
    const struct {
        double fraction;
        const char* locale;
        const char* shown; // a blank for whichever no-break space the locale data holds
    } cases[] = {
        {0.82, "en-US", "82%"}, {0.82, "fr-FR", "82 %"}, {0.82, "de-DE", "82 %"},
        {0.82, "tr-TR", "%82"}, {0.006, "en-US", "1%"},  {1.0, "nl-NL", "100%"},
    };
    for (const auto& c : cases) {
        auto shown = QString::fromStdString(localPercent(c.fraction, c.locale));
        // Locale data may hold either of two no-break spaces here. Both become a plain blank, so
        // the table does not depend on which one is used.
        shown.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
        EXPECT_EQ(shown.toStdString(), c.shown) << c.locale << " " << c.fraction;
    }
}

// The alert's created date and audit times: the locale's abbreviated date in its own order, then the time.
TEST(AlertMoment, TheDateIsTheLocalesAbbreviatedDateFollowedByItsTime)
{
    // Noon UTC on 9 March 2026: the same day in the machine's time zone.
    const std::string noon = "2026-03-09T12:00:00Z";
    // The three rows with nullptr give no text: an empty stamp, one that is not in ISO form, and a
    // moment at the very end of the year 9999, even though that stamp is well formed.
    const struct {
        const char* stamp;
        QLocale locale;
        const char* date; // nullptr: no text at all
    } cases[] = {
        {noon.c_str(), QLocale(QLocale::English, QLocale::UnitedStates), "Mar 9, 2026"},
        {"2026-03-09T12:00:00.250Z", QLocale(QLocale::Dutch, QLocale::Netherlands), "9 mrt 2026"},
        {noon.c_str(), QLocale(QLocale::Japanese, QLocale::Japan), "2026\u5E743\u67089\u65E5"},
        {"", QLocale(QLocale::English, QLocale::UnitedStates), nullptr},
        {"9 March 2026", QLocale(QLocale::English, QLocale::UnitedStates), nullptr},
        {"9999-12-31T23:59:59Z", QLocale(QLocale::English, QLocale::UnitedStates), nullptr},
    };
    for (const auto& c : cases) {
        const auto shown = shownMoment(c.stamp, c.locale);
        const auto name = c.locale.bcp47Name().toStdString() + " " + c.stamp;
        if (!c.date) {
            EXPECT_TRUE(shown.isEmpty()) << name << ": " << shown.toStdString();
            continue;
        }
        const auto date = QString::fromUtf8(c.date);
        // The date is compared as a prefix, because the time after it depends on the machine's
        // time zone and the locale's form. For the time it is enough that something follows and
        // that a colon appears.
        EXPECT_TRUE(shown.startsWith(date)) << name << ": " << shown.toStdString();
        EXPECT_GT(shown.size(), date.size()) << name << ": the time follows";
        EXPECT_TRUE(shown.contains(QLatin1Char(':'))) << name << ": " << shown.toStdString();
    }
}

TEST(WeeklyReports, SectionsAreKeyedByGroupAndSortedByNameWithDigitRunsByValue)
{
    const auto report = [](const char* id, const char* group, const char* name, const char* scope = "") {
        // The decoded value is dereferenced unchecked, which holds as long as the id is not empty;
        // decode returns nothing for an empty one, as the end of this test shows.
        return *WeeklyReport::decode({{"id", id}, {"groepId", group}, {"groepName", name}, {"scopeId", scope}, {"scopeName", "Scope"}});
    };
    const auto sections = WeeklyReportsModel::sectionsOf(
        {report("1", "g10", "group 10"), report("2", "b", "B-group"), report("3", "g9", "group 9"), report("4", "a", "a-group"),
         report("5", "b", "renamed"), report("6", "x", "Twin"), report("7", "y", "Twin"), report("8", "", "", "s1")},
        false);
    std::vector<std::string> ids;
    for (const auto& section : sections) ids.push_back(section.id);
    // Capitals do not count in the order, so "a-group" comes before "B-group", and 9 sorts before
    // 10 because digit runs are compared as numbers. The two groups called "Twin" stay separate,
    // since the id and not the name makes a section. Report 8 has no group and falls back on its
    // scope for both id and name.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "g9", "g10", "s1", "x", "y"}));
    EXPECT_EQ(sections[1].name, "B-group") << "the first report names the section";
    EXPECT_EQ(sections[1].reports.size(), 2u);
    EXPECT_EQ(sections[4].name, "Scope");

    // Covers loosely typed input. The text "12" is not read as a number and gives 0, 12.9 is cut
    // to 12, and true counts as 1. A topic with an empty name is dropped even though it has a
    // label. One entry that is not a map empties the whole list of themes.
    const auto decoded = WeeklyReport::decode(json(R"({"id": "r", "conversationCount": "12", "guidedConversationCount": 12.9,
        "activeUserCount": true, "periodStart": {"_seconds": 1772409600}, "topics": [{"label": "x", "count": 3}, {"name": "", "label": "y"}],
        "alertThemes": [{"name": "z"}, 4]})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->conversations, 0);
    EXPECT_EQ(decoded->guided, 12);
    EXPECT_EQ(decoded->activeStudents, 1);
    EXPECT_TRUE(decoded->start);
    ASSERT_EQ(decoded->topics.size(), 1u);
    EXPECT_EQ(decoded->topics[0], (WeeklyReport::Count{"x", 3, std::nullopt}));
    EXPECT_TRUE(decoded->alertThemes.empty());
    EXPECT_FALSE(WeeklyReport::decode({{"id", ""}}));
}

TEST(WeeklyReports, AGroupAsksForAYearOfWeeksAndAFailedLoadKeepsTheSections)
{
    ScriptedCalls calls;
    WeeklyReportsModel group(calls.call(), "klas-1a");
    // A single group is asked for with its id and a limit of 52; without a group the scopeId is
    // left out and the limit is 100.
    EXPECT_EQ(AnyValue(group.filters()), parsedAnyValue(R"({"scopeType": "groep", "scopeId": "klas-1a", "limit": 52})"));
    WeeklyReportsModel all(calls.call(), std::nullopt);
    EXPECT_EQ(AnyValue(all.filters()), parsedAnyValue(R"({"scopeType": "groep", "limit": 100})"));
    group.load();
    calls.reply(0, R"({"reports": [{"id": "r1", "groepId": "klas-1a", "groepName": "Klas 1A"}]})");
    ASSERT_EQ(group.sections().size(), 1u);
    group.load();
    calls.fail(1, StatusCode::unavailable, "weg");
    EXPECT_TRUE(group.failed());
    // The failure is reported through failed() beside the old sections, so the screen can keep
    // showing them.
    EXPECT_EQ(group.sections().size(), 1u);
}

TEST(WeeklyReports, OnlyAChangeOfWhatTheScreenShowsIsAnnounced)
{
    ScriptedCalls calls;
    WeeklyReportsModel model(calls.call(), "klas-1a");
    // Counts the changed signals. A load that starts and then fails adds two, and a reply that
    // brings the same sections while nothing else changes adds none.
    int announced = 0;
    QObject::connect(&model, &WeeklyReportsModel::changed, [&] { ++announced; });
    const auto reply = R"({"reports": [{"id": "r1", "groepId": "klas-1a", "groepName": "Klas 1A"}]})";
    model.load();
    model.load();
    EXPECT_EQ(announced, 1) << "a second load while one runs changes no flag";
    calls.reply(0, reply);
    EXPECT_EQ(announced, 2);
    calls.reply(1, reply);
    EXPECT_EQ(announced, 2) << "the overlapped load brought the same sections";
    model.load();
    calls.fail(2, StatusCode::unavailable, "weg");
    EXPECT_EQ(announced, 4) << "the start and the failure";
    model.load();
    EXPECT_EQ(announced, 5) << "the start clears the failure";
    // The report has the same id and names as before; the alert count alone makes it different,
    // and that is enough for a signal.
    calls.reply(3, R"({"reports": [{"id": "r1", "groepId": "klas-1a", "groepName": "Klas 1A", "alertCount": 2}]})");
    EXPECT_EQ(announced, 6);
    EXPECT_EQ(model.sections()[0].reports[0].alerts, 2);
}

TEST(WeeklyReports, EveryFieldTellsValuesApartInASet)
{
    const auto base = *WeeklyReport::decode({{"id", "r"}});
    // Index 0 stays equal to the base and each of the other 14 differs from it in one field. If
    // equality ignored a field, its variant would merge with the base and the set would hold fewer
    // than 15.
    std::vector<WeeklyReport> variants(15, base);
    variants[1].scopeID = "s";
    variants[2].scopeName = "s";
    variants[3].groupID = "g";
    variants[4].groupName = "g";
    variants[5].studentID = "p";
    variants[6].studentName = "p";
    // A default time is present and must differ from having no time at all.
    variants[7].start = RecordTime{};
    variants[8].end = RecordTime{};
    variants[9].conversations = 1;
    variants[10].guided = 1;
    variants[11].activeStudents = 1;
    variants[12].alerts = 1;
    variants[13].topics = {{"x", 0, std::nullopt}};
    variants[14].alertThemes = {{"x", 0, 0}};
    std::unordered_set<WeeklyReport> reports(variants.begin(), variants.end());
    // Equal to variant 0, so it must not add an element. This needs equal reports to have equal
    // hashes as well.
    reports.insert(base);
    EXPECT_EQ(reports.size(), variants.size());

    // Five values are given, but {"x", 0, 0} occurs twice, which leaves four.
    const std::unordered_set<WeeklyReport::Count> counts{{"x", 0, std::nullopt}, {"x", 0, 0}, {"x", 1, 0}, {"y", 0, 0}, {"x", 0, 0}};
    EXPECT_EQ(counts.size(), 4u) << "an absent change differs from a change of 0";
    // The last section repeats the first, so four remain. The others differ in name, in id or in
    // their reports.
    const std::unordered_set<WeeklyReportsModel::Section> sections{
        {"a", "A", {}}, {"a", "B", {}}, {"b", "A", {}}, {"a", "A", {base}}, {"a", "A", {}}};
    EXPECT_EQ(sections.size(), 4u);
}

TEST(WeeklyReports, ThePeriodIsWrittenInTheUsersLocaleNotTheInterfaceLanguage)
{
    const auto system = QLocale::system();
    // The interface language must differ from the system's, or the test could not tell which one
    // formats the period. A Dutch system gets German and any other gets Dutch.
    const auto interface = system.language() == QLocale::Dutch ? QLocale(QLocale::German) : QLocale(QLocale::Dutch);
    // Keeps the current default locale. setDefault works for the whole process, so the old value
    // is put back at the end for the tests that follow.
    const QLocale before;
    QLocale::setDefault(interface);
    // The two moments lie 518,400 seconds apart, which is six days, so start and end give
    // different dates in the label.
    auto report = *WeeklyReport::decode(json(R"({"id": "r", "periodStart": {"_seconds": 1773014400}, "periodEnd": {"_seconds": 1773532800}})"));
    const auto name = system.bcp47Name().toStdString();
    // The expected text is built from the system locale's name, so it holds on any machine. The
    // start is written without a year, and the end carries it for both.
    EXPECT_EQ(report.periodLabel(), localDateFields(*report.start, "dMMM", name) + " \u2013 " + localDateFields(*report.end, "dMMMy", name));
    report.start.reset();
    EXPECT_EQ(report.periodLabel(), localDateFields(*report.end, "dMMMy", name)) << "the end alone, with its year";
    report.end.reset();
    EXPECT_EQ(report.periodLabel(), "");
    QLocale::setDefault(before);
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // The backend call wrapper answers through the main thread's event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
