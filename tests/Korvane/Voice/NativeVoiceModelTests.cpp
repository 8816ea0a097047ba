/*
 * Drives a voice conversation model and its peer-connection transport through scripted events,
 * then checks what reaches the backend, the peer and the stored messages. A fixture supplies an
 * in-process document engine, a fake backend, fake peers and timers that move only when a test
 * advances them, so nothing waits on a network or a real clock. Most work finishes inside the call
 * that triggers it; a test that needs something to be in flight removes a backend handler or holds
 * the document writes. Separate tests exercise the transport and the static helpers without the
 * fixture.
 */
#include "Korvane/Voice/NativeVoiceModel.h"

#include "Korvane/Voice/VoiceFakes.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Errors/InterfaceLanguage.h"

#include <unistd.h>

#include <filesystem>

#include "support/ForwardingFirestore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using DesktopCore::AnyValue;
using VoiceTesting::event;

// A session over a scripted backend, peers the test drives, timers it advances and the Local
// document engine.
class VoiceSessionTest : public ::testing::Test {
protected:
    // The handlers set here answer inside the call itself, so a start runs through to the posted
    // offer before it returns. A function whose handler a test erases is kept in backend.pending
    // instead, and the test answers it when it likes.
    void SetUp() override
    {
        CloudBackend::LocalBackendOptions options;
        engine = *CloudBackend::LocalBackend::open(options);
        // The named database holds the chats and messages; the files test opens the engine's
        // default database for file records, so the two never see each other's documents.
        database = engine->firestore("demoschool");
        (void)database->document("chats/chat-1").set({{"titel", AnyValue("Spraak")}});
        backend.handlers["checkRealtimeAccess"] = [](const AnyValue&) { return AnyValue::map({{"allowed", true}}); };
        backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) {
            return AnyValue::map({{"value", "ek_1"}, {"session", AnyValue::map({{"id", "sess_1"}})}, {"watchToken", "watch-1"}});
        };
        backend.handlers["watchRealtimeCall"] = [](const AnyValue&) { return AnyValue::map({}); };
        // The reply echoes the query, which shows that the arguments arrived as a map and not as
        // the JSON text the service sent. Its three sources have both fields, only an address and
        // only a title.
        backend.handlers["executeRealtimeTool"] = [](const AnyValue& payload) {
            return AnyValue::map({{"content", "Gevonden: " + *payload["arguments"]->operator[]("query")->stringValue()},
                                  {"sources", AnyValue::array({AnyValue::map({{"url", "u1"}, {"title", "T"}}),
                                                               AnyValue::map({{"url", "u2"}}), AnyValue::map({{"title", "x"}})})}});
        };
        configuration.model = "gpt-realtime-2.1";
        configuration.voice = "marin";
        configuration.language = "nl";
        configuration.prompt = "Wees vriendelijk.";
        // This is the one tool on offer. A call naming any other tool is answered with the error
        // text without asking the backend.
        configuration.tools = {*AnyValue::map({{"name", "search_documents"}}).mapValue()};
    }

    // The databases, the timers and the microphone request are copied in here, so a test must set
    // them before this call. The user, the clock, the offer reply and holdWork are read through
    // the fixture each time, so changing them later affects a model that already exists. The
    // lambdas hold a plain pointer to the fixture, so the model must not outlive it.
    std::unique_ptr<NativeVoiceModel> makeModel()
    {
        NativeVoiceModel::Environment environment;
        environment.tenant.tenant = "demoschool";
        environment.tenant.tenantId = "demoschool-tenant";
        environment.owner = "demo-docent";
        environment.currentUser = [this] { return user; };
        environment.call = backend.function();
        environment.database = database;
        environment.fileDatabase = fileDatabase;
        environment.timers = timers;
        // Each attempt gets a transport of its own, while the peers all collect in the one shared
        // list. That is why peers.made grows by one per attempt and peers.last() is the newest.
        environment.makeRealtimeTransport = [this] {
            return std::make_unique<NativeRealtimeTransport>(
                peers.factory(),
                [this](std::string url, std::string secret, std::string sdp,
                       std::function<void(std::expected<OfferReply, TransportError>)> done) {
                    // The request is recorded before it is answered, so a test can check its
                    // address and secret even where the reply makes the connect fail.
                    posted.push_back({url, secret, sdp});
                    if (holdOffer) {
                        heldOffer = std::move(done);
                        return;
                    }
                    done(offerReply);
                },
                timers, OpenAIRealtimeEndpoint{"https://rt.test/v1", "https://eu.rt.test/v1"});
        };
        // The prefix makes text from this catalogue recognisable: an error that reads
        // "T:CHAT.GENERIC_ERROR" came through here, while an expected text without "T:" did not.
        environment.translate = [](std::string_view key) { return "T:" + std::string(key); };
        environment.steadyNow = [this] { return clock; };
        environment.requestMicrophone = requestMicrophone;
        // Without holdWork the write and its completion both run before this returns, so a
        // delivered event has been stored by the time deliver() comes back. With it, neither part
        // runs until releaseWork().
        environment.runWork = [this](std::function<void()> work, std::function<void()> then) {
            if (!holdWork) {
                work();
                return then();
            }
            heldWork.emplace_back(std::move(work), std::move(then));
        };
        return std::make_unique<NativeVoiceModel>(std::move(environment));
    }

    // Lets every held document write complete, also those the completions start.
    void releaseWork()
    {
        // The condition is checked again after each pair because holdWork is still set: a
        // completion that starts the next write adds it to this same queue, and the loop picks it
        // up.
        while (!heldWork.empty()) {
            // The pair is moved out and removed before it runs, so the queue holds only waiting
            // work while the completion adds to it.
            auto [work, then] = std::move(heldWork.front());
            heldWork.pop_front();
            work();
            then();
        }
    }

    // Starts and lets the data channel open and the session answer its update.
    void connect(NativeVoiceModel& model)
    {
        model.start(configuration, "chat-1", {}, std::nullopt, "nl");
        ASSERT_FALSE(peers.made.empty());
        peers.last().open();
        // With the live model an open channel is enough to be connected. The other route also
        // needs the service's answer to session.update, which this event stands for.
        if (configuration.model != "gpt-live-1") peers.last().deliver(event({{"type", "session.updated"}}));
        ASSERT_TRUE(model.connected());
    }

    // An empty map means either a failed read or a document that is not there. A test that must
    // tell those apart reads the snapshot itself, as the throttling test does after it removes a
    // message.
    AnyValue::Map message(const std::string& id)
    {
        const auto snapshot = database->document("chatberichten/" + id).get();
        return snapshot && snapshot->fields ? *snapshot->fields : AnyValue::Map{};
    }

    // The arguments are JSON inside a string, as the service sends them: call("c1", "rooster")
    // carries {"query":"rooster"}. The query is put in unescaped, so it must not contain quotes or
    // backslashes.
    static AnyValue call(const std::string& id, const std::string& query)
    {
        return AnyValue::map({{"type", "function_call"},
                              {"call_id", id},
                              {"name", "search_documents"},
                              {"arguments", "{\"query\":\"" + query + "\"}"}});
    }

    std::shared_ptr<CloudBackend::LocalBackend> engine;
    std::shared_ptr<CloudBackend::Firestore> database;
    // Stays null unless a test assigns it before makeModel().
    std::shared_ptr<CloudBackend::Firestore> fileDatabase;
    VoiceTesting::FakeBackend backend;
    VoiceTesting::Peers peers;
    std::shared_ptr<ManualVoiceTimers> timers = std::make_shared<ManualVoiceTimers>();
    // The pair is the user and the tenant identifier, equal to the owner and tenantId that
    // makeModel() sets.
    std::optional<std::pair<std::string, std::string>> user = std::pair<std::string, std::string>{"demo-docent", "demoschool-tenant"};
    struct Posted {
        std::string url, secret, sdp;
    };
    // Holds one entry per offer sent over HTTPS. It stays empty on the live route, where the offer
    // travels inside the credential request.
    std::vector<Posted> posted;
    // Status, session description and location. The location's last segment is the call
    // identifier: "/v1/realtime/calls/rtc_abc" later shows up as callId "rtc_abc" in the watch
    // request.
    std::expected<OfferReply, TransportError> offerReply = OfferReply{201, "v=0\r\nanswer", "/v1/realtime/calls/rtc_abc"};
    bool holdOffer = false;
    std::function<void(std::expected<OfferReply, TransportError>)> heldOffer;
    // This clock and the timers are independent. The 0.4 s limit on progress writes follows this
    // value, while deadlines, quiet times and level sampling follow timers->advance(); moving one
    // leaves the other where it was.
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point{} + 1h;
    NativeVoiceConfiguration configuration;
    NativeVoiceModel::Environment::MicrophoneRequest requestMicrophone;
    // Document writes wait for releaseWork() while this is set.
    bool holdWork = false;
    // Each pair is the write followed by its completion, and releaseWork() runs them in the order
    // they were started.
    std::deque<std::pair<std::function<void()>, std::function<void()>>> heldWork;
};

// A database whose queries fail as an unreachable server's do; the rest goes to `inner`.
class QueriesFail final : public TestSupport::ForwardingFirestore {
public:
    explicit QueriesFail(std::shared_ptr<CloudBackend::Firestore> inner) : ForwardingFirestore(std::move(inner)) {}
    // Only queries fail. Reads and writes of single documents still reach the inner database, so
    // an error seen with this class comes from the file lookup.
    std::expected<CloudBackend::QuerySnapshot, CloudBackend::BackendError> runQuery(const CloudBackend::QuerySpec&, CloudBackend::Source) override
    {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "offline"));
    }

private:
};

// A microphone that answers every start with the same outcome and counts what was done to it.
class ScriptedCapture final : public AudioCapture {
public:
    // The counters are references because the code under test owns and destroys the capture; the
    // numbers have to survive it. They must therefore outlive every capture made with them.
    ScriptedCapture(std::optional<Failure> outcome, int& opened, int& closed) : outcome_(outcome), opened_(opened), closed_(closed) {}
    // The handlers are dropped, so this microphone never delivers sound. An empty outcome means
    // the start succeeds.
    std::expected<void, Failure> start(Handlers) override
    {
        ++opened_;
        if (outcome_) return std::unexpected(*outcome_);
        return {};
    }
    void stop() override { ++closed_; }

private:
    std::optional<Failure> outcome_;
    int& opened_;
    int& closed_;
};

TEST(VoiceToolCalls, OnlyTheOutputsFunctionCallsAreRunInTheirOrder)
{
    // Builds an output item with the two fields the cases need. The call_id is set on messages
    // too, so one let through by mistake would show up in the list of identifiers.
    const auto item = [](const char* type, const char* id) { return AnyValue::map({{"type", type}, {"call_id", id}}); };
    const struct {
        // The interesting rows are the last two: a numeric type is passed over without disturbing
        // the call after it, and the type is compared with its case, so "Function_Call" is not a
        // call.
        const char* what;
        AnyValue::Array output;
        std::vector<std::string> calls;
    } cases[] = {
        {"no output", {}, {}},
        {"a message only", {item("message", "m1")}, {}},
        {"calls among messages", {item("function_call", "c1"), item("message", "m1"), item("function_call", "c2")}, {"c1", "c2"}},
        {"a type that is no text", {AnyValue::map({{"type", 3}, {"call_id", "c3"}}), item("function_call", "c4")}, {"c4"}},
        {"the type in another case", {item("Function_Call", "c5")}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        // Reading call_id from the results also checks the order: for c1, m1, c2 the list must be
        // exactly c1, c2.
        for (const auto& call : NativeVoiceModel::functionCallItems(c.output)) ids.push_back(*call.at("call_id").stringValue());
        EXPECT_EQ(ids, c.calls) << c.what;
    }
}

// A long chain whose head finishes late then runs through in order, without one nested call per task.
TEST(VoiceTaskChain, ALongChainRunsInOrderOnceItsHeadFinishes)
{
    // The head task hands its completion out through this variable, which keeps the head
    // unfinished until the test calls it.
    VoiceTask::Done release;
    auto last = VoiceTask::run([&](VoiceTask::Done done) { release = std::move(done); });
    // Kept apart because the loop overwrites `last`, and the head's own state is checked at the
    // end.
    const auto head = last;
    std::vector<int> order;
    // Long enough that one nested call per task would be expected to exhaust the stack, so merely
    // reaching the checks below shows that the chain is unwound in a loop.
    constexpr int length = 200'000;
    for (int index = 0; index < length; ++index)
        last = VoiceTask::run([&order, previous = last, index](VoiceTask::Done done) {
            // The capture took a copy of `last` before the assignment replaced it, so each task
            // waits for exactly the one made before it. It records its index before it reports
            // done, which is what makes the order visible.
            VoiceTask::await(previous, [&order, index, done = std::move(done)] {
                order.push_back(index);
                done();
            });
        });
    // Every body has already run by now, yet none got past its await, because the head has not
    // finished.
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(last->finished());
    release();
    // The second call must do nothing. If it resumed the chain again, the size check below would
    // see more than 200,000 entries.
    release();
    EXPECT_TRUE(head->finished());
    EXPECT_TRUE(last->finished());
    ASSERT_EQ(order.size(), static_cast<std::size_t>(length)) << "a second done changes nothing";
    EXPECT_TRUE(std::ranges::is_sorted(order));
    // Set only by the callback, so finding it true on the next line shows that the callback ran
    // inside await() and was not put off.
    bool ran = false;
    VoiceTask::await(last, [&ran] { ran = true; });
    EXPECT_TRUE(ran) << "awaiting a finished task resumes at once";
}

TEST_F(VoiceSessionTest, RealtimeRouteConnectsWithItsCallIdentifier)
{
    auto model = makeModel();
    // All three steps, access check, credential and offer, are finished when this returns, since
    // each fake answers at once. What is missing is an open channel.
    model->start(configuration, "chat-1", {{{"role", AnyValue("user")}, {"content", AnyValue("eerder")}}}, std::nullopt, "nl");
    ASSERT_EQ(backend.count("checkRealtimeAccess"), 1u);
    const auto* secret = backend.lastCall("createRealtimeClientSecret");
    ASSERT_NE(secret, nullptr);
    // Ten entries: no tool settings and no edition on this route.
    EXPECT_EQ(secret->payload.mapValue()->size(), 10u);
    EXPECT_EQ(*secret->payload["systeemPrompt"]->stringValue(), "Wees vriendelijk.");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].url, "https://rt.test/v1/realtime/calls");
    EXPECT_EQ(posted[0].secret, "ek_1");
    // The offer has been answered by now, but that alone does not make a conversation.
    EXPECT_TRUE(model->connecting());
    EXPECT_FALSE(peers.last().microphone) << "the track starts disabled";

    // Opening the channel makes the model send its session settings. It stays unconnected until
    // the service confirms them, and the microphone is switched on only then.
    peers.last().open();
    const auto updates = peers.last().sentOfType("session.update");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(*(*updates[0]["session"])["model"]->stringValue(), "gpt-realtime-2.1");
    EXPECT_FALSE(model->connected()) << "live only once the service answers the update";
    peers.last().deliver(event({{"type", "session.updated"}}));
    EXPECT_TRUE(model->connected());
    EXPECT_FALSE(model->connecting());
    EXPECT_TRUE(peers.last().microphone);
    // The identifier comes from session.id in the credential reply, not from an event on the
    // channel.
    EXPECT_EQ(model->sessionID(), "sess_1");
    const auto* watch = backend.lastCall("watchRealtimeCall");
    ASSERT_NE(watch, nullptr);
    // Taken from the last segment of the reply's location, while the watch token comes from the
    // credential reply. Both have to arrive before the call can be watched.
    EXPECT_EQ(*watch->payload["callId"]->stringValue(), "rtc_abc");
    EXPECT_EQ(*watch->payload["watchToken"]->stringValue(), "watch-1");
    EXPECT_EQ(watch->timeout, 3600.0);
    // The transport's audio session is its own, and only close() touches it: an open call leaves it inactive.
    const auto* transport = dynamic_cast<const NativeRealtimeTransport*>(model->transport());
    ASSERT_NE(transport, nullptr);
    EXPECT_FALSE(transport->audioSession().active);

    // The level: every 200 ms while the microphone is on, clamped to 0…1.
    peers.last().level = 1.7;
    timers->advance(200ms);
    EXPECT_EQ(model->inputLevel(), 1.0);
    // The peer still reports 1.7 afterwards, so the 0.0 at the next sample comes from the mute and
    // not from silence.
    model->toggleMute();
    EXPECT_FALSE(peers.last().microphone);
    timers->advance(200ms);
    EXPECT_EQ(model->inputLevel(), 0.0);
}

// Follows one spoken turn through commit, transcript, answer and usage, and checks the stored
// message at each stage. Messages are keyed by the item_id of the user's audio, so the later
// events of a response find the document through the response that was created for it.
TEST_F(VoiceSessionTest, TurnsBecomeMessagesWithServerIncrements)
{
    auto model = makeModel();
    connect(*model);
    auto& peer = peers.last();
    peer.deliver(event({{"type", "input_audio_buffer.speech_started"}}));
    peer.deliver(event({{"type", "input_audio_buffer.committed"}, {"item_id", "item_1"}}));
    peer.deliver(event({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "item_1"}, {"transcript", "Hoe laat is het?"}}));
    peer.deliver(event({{"type", "response.created"}, {"response", AnyValue::map({{"id", "resp_1"}})}}));
    ASSERT_EQ(model->messageIDs().count("item_1"), 1u);
    // The map leads from the service's item identifier to the document identifier, which are
    // different values.
    const auto id = model->messageIDs().at("item_1");
    auto stored = message(id);
    // The status starts as "initialiseren" and becomes "afgerond" when the response is done. The
    // prompt is already filled in because the transcript arrived before the response was created.
    EXPECT_EQ(*stored.at("status").stringValue(), "initialiseren");
    EXPECT_EQ(*stored.at("prompt").stringValue(), "Hoe laat is het?");
    EXPECT_EQ(*stored.at("type").stringValue(), "spraakbericht");
    // The field is present with a null value, not left out, so at() finds it.
    EXPECT_TRUE(stored.at("vervaltOp").isNull());
    EXPECT_EQ(stored.at("chat").referenceValue()->path, "chats/chat-1");

    peer.deliver(event({{"type", "response.output_audio_transcript.delta"}, {"response_id", "resp_1"}, {"delta", "Het is "}}));
    peer.deliver(event({{"type", "response.output_audio_transcript.delta"}, {"response_id", "resp_1"}, {"delta", "drie uur."}}));
    // The pieces are joined as they come, with no separator added: "Het is " and "drie uur." keep
    // only the space they brought.
    EXPECT_EQ(model->assistantTranscript(), "Het is drie uur.");
    // The event carries an event_id because the repeat below is recognised as the same event. Kept
    // in a variable, both deliveries are identical.
    const auto done = event({{"type", "response.done"},
                             {"event_id", "evt_9"},
                             {"response", AnyValue::map({{"id", "resp_1"},
                                                         {"usage", AnyValue::map({{"input_tokens", 10}, {"output_tokens", 20}})}})}});
    peer.deliver(done);
    // The same event again counts once.
    peer.deliver(done);
    stored = message(id);
    EXPECT_EQ(*stored.at("status").stringValue(), "afgerond");
    EXPECT_EQ(*stored.at("response").stringValue(), "Het is drie uur.");
    const auto& usage = *stored.at("tokenUsage").mapValue();
    // Counting the repeated event would show here as 20 input and 40 output tokens.
    EXPECT_EQ(usage.at("inputTokens").intValue(), 10);
    EXPECT_EQ(usage.at("outputTokens").intValue(), 20);
    EXPECT_TRUE(model->unfinishedMessages().empty());

    // A second answer in the same message adds to the counts on the server.
    peer.deliver(event({{"type", "response.created"}, {"response", AnyValue::map({{"id", "resp_2"}})}}));
    // This usage has no output_tokens, which must not prevent the input tokens from being counted.
    peer.deliver(event({{"type", "response.done"},
                        {"response", AnyValue::map({{"id", "resp_2"}, {"usage", AnyValue::map({{"input_tokens", 5}})}})}}));
    // 10 from the first response plus 5 from this one. Overwriting the count, where the test
    // expects an addition, would leave 5.
    EXPECT_EQ(message(id).at("tokenUsage")["inputTokens"]->intValue(), 15);
}

// Steps through two tool calls by hand to show that the second starts only when the first is
// answered, and that the service is asked to continue once, after both outputs were sent.
TEST_F(VoiceSessionTest, FunctionCallsRunInOrderThenOneResponseCreate)
{
    // Without a handler each call waits in backend.pending, so the state between the calls can be
    // looked at.
    backend.handlers.erase("executeRealtimeTool");
    auto model = makeModel();
    connect(*model);
    auto& peer = peers.last();
    peer.deliver(event({{"type", "input_audio_buffer.committed"}, {"item_id", "item_1"}}));
    peer.deliver(event({{"type", "response.created"}, {"response", AnyValue::map({{"id", "resp_1"}})}}));
    peer.deliver(event({{"type", "response.done"},
                        {"response", AnyValue::map({{"id", "resp_1"}, {"output", AnyValue::array({call("c1", "rooster"), call("c2", "toets")})}})}}));
    // A later event waits behind the running calls.
    peer.deliver(event({{"type", "input_audio_buffer.speech_started"}}));
    // One pending call, although the response asked for two: the second is not sent alongside the
    // first.
    ASSERT_EQ(backend.pending.size(), 1u);
    EXPECT_EQ(*backend.pending.front().payload["arguments"]->operator[]("query")->stringValue(), "rooster");
    EXPECT_EQ(model->activeTool(), "search_documents");
    EXPECT_FALSE(peer.microphone) << "the microphone rests while a tool runs";
    // The call is taken out of the queue before it is answered, because the answer makes the model
    // send the next call at once, and that call lands in the same queue.
    auto first = std::move(backend.pending.front());
    backend.pending.pop_front();
    first.answer(AnyValue::map({{"content", "A"}, {"sources", AnyValue::array({AnyValue::map({{"url", "u1"}, {"title", "T"}}),
                                                                                AnyValue::map({{"url", "u2"}}),
                                                                                AnyValue::map({{"title", "no url"}})})}}));
    ASSERT_EQ(backend.pending.size(), 1u);
    EXPECT_EQ(*backend.pending.front().payload["arguments"]->operator[]("query")->stringValue(), "toets");
    // Asking for a response now would let the service answer without the output of the second
    // call.
    EXPECT_TRUE(peer.sentOfType("response.create").empty());
    auto second = std::move(backend.pending.front());
    backend.pending.pop_front();
    second.answer(AnyValue::map({{"content", "B"}}));

    const auto outputs = peer.sentOfType("conversation.item.create");
    ASSERT_EQ(outputs.size(), 2u);
    // The sources follow the content, one per line as title and address. A source without a title
    // uses its address for both, giving "u2: u2", and one without an address is left out.
    EXPECT_EQ(*(*outputs[0]["item"])["output"]->stringValue(), "A\nT: u1\nu2: u2");
    EXPECT_EQ(*(*outputs[1]["item"])["call_id"]->stringValue(), "c2");
    EXPECT_EQ(peer.sentOfType("response.create").size(), 1u);
    EXPECT_TRUE(peer.microphone);
    EXPECT_EQ(model->activeTool(), std::nullopt);
    // Two calls ran, so a count of 2 would mean that the speech start had been handled before
    // them. Zero shows that it came last and began a new turn.
    EXPECT_EQ(model->toolCount(), 0) << "the queued speech start ran after the calls";
}

// A turn runs at most eight calls on the backend. Further ones still get an output, because each
// call identifier the service sent needs an answer before it can continue.
TEST_F(VoiceSessionTest, TheNinthCallOfATurnIsAnsweredWithoutTheBackend)
{
    auto model = makeModel();
    connect(*model);
    auto& peer = peers.last();
    peer.deliver(event({{"type", "input_audio_buffer.committed"}, {"item_id", "item_1"}}));
    peer.deliver(event({{"type", "response.created"}, {"response", AnyValue::map({{"id", "resp_1"}})}}));
    // The calls all arrive in one response.done, so they count towards the same turn.
    AnyValue::Array calls;
    for (int index = 1; index <= 9; ++index) calls.push_back(call("c" + std::to_string(index), "q"));
    // A repeated call identifier is run once; a tool the chatbot lacks gets the error text.
    calls.push_back(call("c1", "q"));
    peer.deliver(event({{"type", "response.done"}, {"response", AnyValue::map({{"id", "resp_1"}, {"output", AnyValue(calls)}})}}));
    EXPECT_EQ(backend.count("executeRealtimeTool"), 8u);
    EXPECT_EQ(model->toolCount(), 8);
    const auto outputs = peer.sentOfType("conversation.item.create");
    // Ten items went in: c1 to c9 and c1 once more. The repeat produces neither a backend call nor
    // an output, which leaves nine outputs, eight of them from the backend.
    ASSERT_EQ(outputs.size(), 9u);
    // Index 8 is c9, the first call over the limit. It gets the generic error text and does not
    // add to toolCount.
    EXPECT_EQ(*(*outputs[8]["item"])["output"]->stringValue(), "Er is iets misgegaan. Probeer het opnieuw.");
    EXPECT_EQ(peer.sentOfType("response.create").size(), 1u);
}

// A failed call is answered with the chat texts' generic error in the chosen language, whatever the
// window's catalogue would say.
TEST_F(VoiceSessionTest, AFailedToolCallIsAnsweredInTheChosenLanguagesChatText)
{
    // The language is read from installed defaults of the test's own, removed again whatever the outcome.
    struct InstalledDefaults {
        // The process identifier keeps test programs that run at the same time from sharing the
        // file.
        std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("voice-language-" + std::to_string(::getpid()) + ".json");
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        InstalledDefaults()
        {
            // A leftover file with the same name would bring its own stored language into the
            // first case, which relies on none being chosen.
            std::filesystem::remove(file);
            defaults = std::make_shared<DesktopCore::UserDefaults>(file);
            InterfaceLanguageSetting::setDefaults(defaults);
        }
        ~InstalledDefaults()
        {
            // The setting lets go of the defaults before their file is deleted.
            InterfaceLanguageSetting::setDefaults(nullptr);
            std::filesystem::remove(file);
        }
    } installed;
    const auto& defaults = installed.defaults;
    // The two ways to fail, a tool that is not offered and a backend that reports an error, must
    // give the same text. With no language chosen that text is Dutch.
    const struct {
        const char* what;
        std::optional<std::string> language;
        bool knownTool;
        const char* output;
    } cases[] = {
        {"no language chosen, unknown tool", std::nullopt, false, "Er is iets misgegaan. Probeer het opnieuw."},
        {"no language chosen, backend error", std::nullopt, true, "Er is iets misgegaan. Probeer het opnieuw."},
        {"English, unknown tool", "en", false, "Something went wrong. Please try again."},
        {"German, backend error", "de", true, "Etwas ist schiefgelaufen. Bitte versuche es erneut."},
    };
    // Replaces the fixture's handler, so a known tool always fails here. The unknown tool must
    // fail without it.
    backend.handlers["executeRealtimeTool"] = [](const AnyValue&) -> VoiceTesting::FakeBackend::Reply {
        return std::unexpected(
            CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::internal, "down"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The defaults last for the whole loop, so each case has to set or remove the language
        // itself; otherwise it would inherit the one from the case before.
        if (c.language)
            ASSERT_TRUE(defaults->set(InterfaceLanguageSetting::defaultsKey, *c.language));
        else
            (void)defaults->remove(InterfaceLanguageSetting::defaultsKey);
        auto model = makeModel();
        connect(*model);
        auto& peer = peers.last();
        peer.deliver(event({{"type", "input_audio_buffer.committed"}, {"item_id", "item_1"}}));
        peer.deliver(event({{"type", "response.created"}, {"response", AnyValue::map({{"id", "resp_1"}})}}));
        // A copy of the ordinary call whose name can be changed, so the known and the unknown tool
        // differ in nothing else.
        auto item = *call("c1", "q").mapValue();
        if (!c.knownTool) item["name"] = AnyValue("not_offered");
        peer.deliver(
            event({{"type", "response.done"},
                   {"response", AnyValue::map({{"id", "resp_1"}, {"output", AnyValue::array({AnyValue(item)})}})}}));
        const auto outputs = peer.sentOfType("conversation.item.create");
        ASSERT_EQ(outputs.size(), 1u);
        // None of the expected texts starts with "T:", so the answer to the service does not go
        // through the window's translations.
        EXPECT_EQ(*(*outputs[0]["item"])["output"]->stringValue(), c.output);
        EXPECT_EQ(model->activeTool(), std::nullopt);
        EXPECT_EQ(model->error(), std::nullopt) << "a failed tool call is the model's to handle";
        model->stop();
    }
}

// The permission request opens a capture once and judges the outcome. Only a denied access refuses
// the start; a missing device or another failure lets the conversation begin.
TEST_F(VoiceSessionTest, OnlyAMicrophoneThisUserMayNotOpenRefusesTheStart)
{
    // An empty outcome stands for a capture that opens.
    const struct {
        const char* name;
        std::optional<AudioCapture::Failure> outcome;
        bool refused;
    } cases[] = {
        {"opens", std::nullopt, false},
        {"access denied", AudioCapture::Failure::accessDenied, true},
        {"no device", AudioCapture::Failure::noDevice, false},
        {"fails otherwise", AudioCapture::Failure::failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int opened = 0;
        int closed = 0;
        // Cleared so that the count of access checks further down belongs to this case alone.
        backend.calls.clear();
        // Must come before makeModel(), which copies the request into the model's environment.
        requestMicrophone = NativeVoiceModel::recordPermission(
            [&] { return std::make_unique<ScriptedCapture>(c.outcome, opened, closed); });
        auto model = makeModel();
        model->start(configuration, "chat-1", {}, std::nullopt, "nl");
        EXPECT_EQ(opened, 1);
        // At least once, even where opening failed: the capture made for the question is always
        // stopped again. The exact number is left open because a stop may be repeated.
        EXPECT_GE(closed, 1);
        EXPECT_EQ(model->permissionDenied(), c.refused);
        // A refusal comes before the first backend request, so a denied microphone costs no access
        // check and no credential.
        EXPECT_EQ(backend.count("checkRealtimeAccess"), c.refused ? 0u : 1u);
        if (c.refused) {
            EXPECT_EQ(model->error(), "T:SPRAAKCHAT.MIC_PERMISSION_REQUIRED");
            EXPECT_FALSE(model->connecting());
        } else {
            EXPECT_EQ(model->error(), std::nullopt);
        }
        model->stop();
    }
}

// The credential request names the user's own finished files of the configuration, read from the
// default database; a lookup that fails ends the start before any credential is asked for.
TEST_F(VoiceSessionTest, TheConfigurationsOwnFilesGoWithTheCredentialRequest)
{
    // The file records live in the default database, not in the one opened for the tenant. It has
    // to be assigned before the model is made.
    fileDatabase = engine->firestore();
    // The status and the creator in the metadata are what the three records vary. The locale and
    // env stay the same.
    const auto record = [](const char* file, const char* owner, const char* status) {
        return AnyValue::Map{{"file", AnyValue(file)},
                             {"status", AnyValue(status)},
                             {"_fl_meta_", AnyValue::map({{"createdBy", owner}, {"locale", "demoschool"}, {"env", "production"}})}};
    };
    // Each of the other two records misses one condition: doc-other has the right name and status
    // but another creator, and doc-busy has the right creator but is still "verwerken".
    ASSERT_TRUE(fileDatabase->document("bestanden/doc-mine").set(record("notes.pdf", "demo-docent", "afgerond")).has_value());
    ASSERT_TRUE(fileDatabase->document("bestanden/doc-other").set(record("notes.pdf", "someone-else", "afgerond")).has_value());
    ASSERT_TRUE(fileDatabase->document("bestanden/doc-busy").set(record("draft.pdf", "demo-docent", "verwerken")).has_value());
    // The configuration lists file names, while the request carries document identifiers. Of these
    // two names only "notes.pdf" leads to one, doc-mine.
    configuration.files = {"notes.pdf", "draft.pdf"};
    auto model = makeModel();
    model->start(configuration, "chat-1", {}, std::nullopt, "nl");
    const auto* asked = backend.lastCall("createRealtimeClientSecret");
    ASSERT_NE(asked, nullptr);
    // Checked as a pointer first, so a request without the entry fails here and is not
    // dereferenced on the next line.
    ASSERT_NE(asked->payload["bestandsIds"], nullptr);
    EXPECT_EQ(*asked->payload["bestandsIds"], AnyValue::array({"doc-mine"}));
    model->stop();

    // With the earlier calls gone, a count of zero below really means that the second start asked
    // for no credential.
    backend.calls.clear();
    fileDatabase = std::make_shared<QueriesFail>(engine->firestore());
    // A new model is needed, since the first one keeps the database it was made with.
    auto failing = makeModel();
    failing->start(configuration, "chat-1", {}, std::nullopt, "nl");
    EXPECT_EQ(backend.count("createRealtimeClientSecret"), 0u);
    EXPECT_EQ(failing->error(), "T:CHAT.GENERIC_ERROR");
}

// Stops between the credential request and its reply. The late reply must be ignored: no peer is
// made from it, no error is shown and no message is stored.
TEST_F(VoiceSessionTest, StopWhileTheSecretIsRequestedLeavesNothing)
{
    backend.handlers.erase("createRealtimeClientSecret");
    auto model = makeModel();
    model->start(configuration, "chat-1", {}, std::nullopt, "nl");
    ASSERT_EQ(backend.pending.size(), 1u);
    // The request cannot be called back, so it stays pending and its answer still arrives. The
    // model has to recognise that the answer belongs to a stopped attempt.
    model->stop();
    backend.pending.front().answer(AnyValue::map({{"value", "ek_late"}}));
    // The peer is made only after the credential arrives, which is why stopping this early leaves
    // none behind.
    EXPECT_TRUE(peers.made.empty());
    EXPECT_FALSE(model->hasTransport());
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_FALSE(model->connecting());
    EXPECT_TRUE(engine->firestore("demoschool")->collection("chatberichten").get()->empty());
}

TEST_F(VoiceSessionTest, NoLiveSessionWithinFortySecondsIsAConnectionError)
{
    auto model = makeModel();
    model->start(configuration, "chat-1", {}, std::nullopt, "nl");
    // The channel is open but the session is never confirmed. An open channel alone does not end
    // the deadline.
    peers.last().open();
    // The limit is exact: at 39,999 ms the attempt is still running, and the next millisecond
    // makes it 40,000 and ends it.
    timers->advance(39'999ms);
    EXPECT_TRUE(model->connecting());
    timers->advance(1ms);
    EXPECT_EQ(model->error(), "T:SPRAAKCHAT.CONNECTION_ERROR");
    EXPECT_FALSE(model->hasTransport());
    EXPECT_TRUE(peers.last().closed);
    // The answer after the deadline belongs to an attempt that is over.
    peers.last().deliver(event({{"type", "session.updated"}}));
    EXPECT_FALSE(model->connected());
}

TEST_F(VoiceSessionTest, AnOlderAttemptsCallbacksChangeNothing)
{
    auto model = makeModel();
    connect(*model);
    // Kept before the second start, after which peers.last() is the new attempt's peer.
    auto older = peers.made.back();
    model->stop();
    model->start(configuration, "chat-1", {}, std::nullopt, "nl");
    ASSERT_EQ(peers.made.size(), 2u);
    // Three late signals, an open channel, a failed connection and a confirmed session. The first
    // and the last would push the new attempt forward and the second would end it, if they were
    // taken for its own.
    older->changeChannelState(RtcPeer::ChannelState::open);
    older->callbacks.onIceState(RtcPeer::IceState::failed);
    older->deliver(event({{"type", "session.updated"}}));
    EXPECT_TRUE(model->connecting());
    EXPECT_FALSE(model->connected());
    EXPECT_EQ(model->error(), std::nullopt);
    // The current one's disconnect fails at once.
    peers.last().callbacks.onIceState(RtcPeer::IceState::disconnected);
    EXPECT_EQ(model->error(), "T:CHAT.GENERIC_ERROR");
}

// An event is handled only under the attempt it was queued for; each start is a new attempt and no
// session is none, which matches itself.
TEST_F(VoiceSessionTest, AnEventIsHandledOnlyUnderTheAttemptItCarries)
{
    struct Case {
        const char* what;
        // Brings the model into the state the row describes and returns the operation the event
        // will carry, so both always come from the same model.
        std::function<NativeVoiceModel::Operation(NativeVoiceModel&)> carried;
        bool handled;
    };
    const std::vector<Case> cases{
        {"no attempt on an idle model", [](NativeVoiceModel&) { return NativeVoiceModel::Operation(); }, true},
        {"the running attempt", [this](NativeVoiceModel& model) { connect(model); return model.operation(); }, true},
        {"no attempt while one runs", [this](NativeVoiceModel& model) { connect(model); return NativeVoiceModel::Operation(); }, false},
        {"a stopped attempt",
         [this](NativeVoiceModel& model) {
             connect(model);
             // Read before stop(), because afterwards the model has no operation to return.
             const auto stopped = model.operation();
             model.stop();
             EXPECT_EQ(model.operation(), std::nullopt);
             return stopped;
         },
         false},
        {"an attempt a newer start replaced",
         [this](NativeVoiceModel& model) {
             connect(model);
             const auto older = model.operation();
             model.stop();
             connect(model);
             // Two starts with the same configuration must give different operations; otherwise a
             // late event of the first would pass for one of the second.
             EXPECT_NE(model.operation(), older);
             return older;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        EXPECT_EQ(model->operation(), std::nullopt) << "no session yet";
        const auto carried = c.carried(*model);
        // Holds for the two rows that leave a conversation running and for the replaced attempt;
        // the idle and the stopped model skip it.
        if (model->connected()) {
            ASSERT_TRUE(model->operation());
            EXPECT_FALSE(model->operation()->isNull());
        }
        // This event was chosen because handling it shows at once: processing() becomes true. An
        // event under another attempt leaves it false.
        model->enqueueEvent({{"type", AnyValue("input_audio_buffer.speech_stopped")}}, carried);
        EXPECT_EQ(model->processing(), c.handled);
    }
}

// A closed live session ends the conversation: with nothing stored it asks for a restart; once a
// turn was stored it stops quietly, storing the turn still open.
TEST_F(VoiceSessionTest, AClosedLiveSessionAsksForARestartOnlyWhenNothingWasStored)
{
    configuration.model = "gpt-live-1";
    // A reply with only the session description is enough to connect on this route, and without a
    // watch token no watching gets in the way.
    backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) { return AnyValue::map({{"sdpAnswer", "v=0\r\nlive"}}); };
    struct Case {
        const char* what;
        // Delivered in order once the conversation is connected.
        std::vector<AnyValue> before;
        // The quiet time after those events, which closes a turn.
        std::chrono::milliseconds quiet;
        std::optional<std::string> error;
    };
    // One piece of the user's speech is enough to store a message, so the two rows that use it
    // must not ask for a restart. An empty piece stores nothing and counts as silence.
    const auto said = event({{"type", "session.input_transcript.delta"}, {"delta", "Is daar iemand?"}});
    const std::vector<Case> cases{
        {"nothing said", {}, 0ms, "T:SPRAAKCHAT.RESTART_REQUIRED"},
        {"an empty delta only", {event({{"type", "session.input_transcript.delta"}, {"delta", ""}})}, 0ms, "T:SPRAAKCHAT.RESTART_REQUIRED"},
        {"a turn still open", {said}, 0ms, std::nullopt},
        {"a turn closed before", {said}, 10s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeModel();
        connect(*model);
        for (const auto& before : c.before) peers.last().deliver(before);
        // Ten quiet seconds close a turn that got no answer, so in the last row the message is
        // finished before the session ends. With 0 ms the turn is still open and the stop has to
        // store it.
        timers->advance(c.quiet);
        peers.last().deliver(event({{"type", "session.closed"}}));
        EXPECT_EQ(model->error(), c.error);
        EXPECT_FALSE(model->connected());
        EXPECT_FALSE(model->hasTransport());
        // The map is still filled after the stop; it is the next start that clears it. Where a
        // restart is asked for, it is empty and the loop below checks nothing.
        EXPECT_EQ(model->messageIDs().size(), c.error ? 0u : 1u);
        for (const auto& [key, id] : model->messageIDs()) {
            EXPECT_EQ(*message(id).at("status").stringValue(), "afgerond") << "the turn is stored, not failed";
            EXPECT_EQ(*message(id).at("prompt").stringValue(), "Is daar iemand?");
        }
    }
}

TEST_F(VoiceSessionTest, BadInputEndsCleanlyOrIsDropped)
{
    {
        auto model = makeModel();
        connect(*model);
        // Text that is no JSON, an array holding an error event, and the bare word "error" as
        // JSON. None may be taken for an error event, which would end the conversation.
        peers.last().deliver(std::string("not json"));
        peers.last().deliver(std::string("[{\"type\":\"error\"}]"));
        peers.last().deliver(std::string("\"error\""));
        EXPECT_TRUE(model->connected()) << "no event reached the session";
        // This code says only that there was no response to cancel, so the conversation carries
        // on. The same event type without a code, two lines further on, ends it.
        peers.last().deliver(event({{"type", "error"}, {"error", AnyValue::map({{"code", "response_cancel_not_active"}})}}));
        EXPECT_TRUE(model->connected());
        peers.last().deliver(event({{"type", "error"}}));
        EXPECT_EQ(model->error(), "T:CHAT.GENERIC_ERROR");
    }
    // An answer that is no session description: not one, not a success, or not text.
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
             {200, "<html>hello</html>"}, {500, "v=0\r\nanswer"}, {200, std::string("v=0\r\ns=\xC3\x28\r\n")}}) {
        // The posting lambda reads this member when the offer is sent. The second row has a good
        // body under a failing status, and the third a good status with text that is not valid
        // UTF-8, as 0x28 cannot follow 0xC3.
        offerReply = OfferReply{status, body, std::nullopt};
        auto model = makeModel();
        model->start(configuration, "chat-1", {}, std::nullopt, "nl");
        EXPECT_EQ(model->error(), "T:CHAT.GENERIC_ERROR") << status << " " << body;
        EXPECT_FALSE(model->hasTransport()) << body;
        // A failed exchange must also close the peer that made the offer, not only drop the
        // transport.
        EXPECT_TRUE(peers.last().closed) << body;
    }
    {
        backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) {
            // The address in the reply differs from the endpoint's first one only by its final
            // slash, and the start ends with an error before a peer is made.
            return AnyValue::map({{"value", "ek_1"}, {"baseURL", "https://rt.test/v1/"}});
        };
        // Peers from the blocks above are still in the list, so the check compares with this count
        // and not with zero.
        const auto madeBefore = peers.made.size();
        auto model = makeModel();
        model->start(configuration, "chat-1", {}, std::nullopt, "nl");
        EXPECT_EQ(model->error(), "T:CHAT.GENERIC_ERROR");
        EXPECT_EQ(peers.made.size(), madeBefore) << "refused before anything was made";
        EXPECT_FALSE(model->connecting());
    }
}

// On this route the peer's offer goes out with the credential request, and the reply brings the
// answer, the session identifier and the watch token together.
TEST_F(VoiceSessionTest, LiveRouteExchangesTheOfferThroughTheBackend)
{
    configuration.model = "gpt-live-1";
    backend.handlers["createRealtimeClientSecret"] = [](const AnyValue& payload) {
        // The offer must already exist when the credential is requested, the reverse of the other
        // route, where the credential comes first.
        EXPECT_TRUE(payload["sdpOffer"] && payload["sdpOffer"]->stringValue()->starts_with("v=0"));
        // The other route's request has ten entries.
        EXPECT_EQ(payload.mapValue()->size(), 13u);
        return AnyValue::map({{"sdpAnswer", "v=0\r\nlive"}, {"liveSessionId", "live_7"}, {"watchToken", "w-live"}});
    };
    auto model = makeModel();
    connect(*model);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(model->sessionID(), "live_7");
    const auto* watch = backend.lastCall("watchRealtimeCall");
    ASSERT_NE(watch, nullptr);
    // No HTTPS reply means no location to take a call identifier from, so the watch request goes
    // out without one.
    EXPECT_EQ(watch->payload["callId"], nullptr);
    auto& peer = peers.last();

    // Progress at most once per 0.4 s; a quiet turn closes 4 s after the answer.
    peer.deliver(event({{"type", "session.input_transcript.delta"}, {"delta", "Hallo"}}));
    // The first piece of speech creates the message directly, without waiting for the turn to end.
    ASSERT_EQ(model->messageIDs().size(), 1u);
    const auto id = model->messageIDs().begin()->second;
    peer.deliver(event({{"type", "session.output_transcript.delta"}, {"delta", "Dag!"}}));
    EXPECT_EQ(*message(id).at("response").stringValue(), "Dag!");
    // Only the steady clock moves here. The timers stand still, so the quiet time of the turn does
    // not pass.
    clock += 300ms;
    peer.deliver(event({{"type", "session.output_transcript.delta"}, {"delta", " Hoe gaat het?"}}));
    EXPECT_EQ(*message(id).at("response").stringValue(), "Dag!") << "0.3 s after the last write";
    // Together 0.4 s since the last write, which is enough. The piece held back at 0.3 s was kept
    // in memory, so this write stores it along with the new one.
    clock += 100ms;
    peer.deliver(event({{"type", "session.output_transcript.delta"}, {"delta", " Goed?"}}));
    EXPECT_EQ(*message(id).at("response").stringValue(), "Dag! Hoe gaat het? Goed?");
    EXPECT_EQ(*message(id).at("status").stringValue(), "verwerken");
    // Measured from the last piece of the answer: 3,900 ms leaves the turn open, and the next 100
    // ms complete the 4 s that close it.
    timers->advance(3'900ms);
    EXPECT_EQ(*message(id).at("status").stringValue(), "verwerken");
    timers->advance(100ms);
    EXPECT_EQ(*message(id).at("status").stringValue(), "afgerond");
    EXPECT_EQ(*message(id).at("prompt").stringValue(), "Hallo");
    EXPECT_TRUE(model->unfinishedMessages().empty());

    // A user turn alone waits 10 s; at stop the pending text is written and the session closed.
    peer.deliver(event({{"type", "session.input_transcript.delta"}, {"delta", "Nog iets"}}));
    EXPECT_EQ(model->messageIDs().size(), 2u);
    model->stop();
    EXPECT_EQ(peer.sentOfType("session.close").size(), 1u);
    // The loop variable hides the helper of the same name, hence this->message. Both turns end as
    // "afgerond", the one closed by the timer and the one closed by the stop.
    for (const auto& [key, message] : model->messageIDs()) EXPECT_EQ(*this->message(message).at("status").stringValue(), "afgerond");
}

// Closing or reconnecting while the peer is still working must end the first connect exactly once,
// before the overtaking call returns.
TEST(RealtimeTransportTest, AConnectOvertakenWhileThePeerWorksStillEnds)
{
    // The offer wait ends cancelled; the remote description's wait returns normally.
    const struct {
        const char* name;
        bool atOffer;
        bool byNewerConnect;
        std::expected<void, TransportError> result;
    } cases[] = {
        {"closed at the offer", true, false, std::unexpected(TransportFailure::cancelled)},
        {"connected again at the offer", true, true, std::unexpected(TransportFailure::cancelled)},
        {"closed at the remote description", false, false, {}},
        {"connected again at the remote description", false, true, {}},
    };
    for (const auto& test : cases) {
        VoiceTesting::Peers peers;
        // Exactly one of the two waits is held, which decides where the first connect is standing
        // when it is overtaken.
        peers.holdOffers = test.atOffer;
        peers.holdAnswers = !test.atOffer;
        const auto timers = std::make_shared<ManualVoiceTimers>();
        NativeRealtimeTransport transport(
            peers.factory(),
            [](std::string, std::string, std::string, std::function<void(std::expected<OfferReply, TransportError>)> done) {
                done(OfferReply{201, "v=0\r\nanswer", "/v1/realtime/calls/rtc_abc"});
            },
            timers, OpenAIRealtimeEndpoint{"https://rt.test/v1", "https://eu.rt.test/v1"});
        std::vector<double> levels;
        transport.onLevel = [&levels](double level) { levels.push_back(level); };
        // A list and not a single value, so that a callback that ran twice would be seen.
        std::vector<std::expected<void, TransportError>> results;
        transport.connect("ek_1", [&results](std::expected<void, TransportError> result) { results.push_back(result); });
        ASSERT_TRUE(results.empty()) << test.name;
        // Not zero, so a sampler that was still running would have something to report.
        peers.last().level = 0.5;
        if (test.byNewerConnect)
            transport.connect("ek_2", [](std::expected<void, TransportError>) {});
        else
            transport.close();
        ASSERT_EQ(results.size(), 1u) << test.name;
        // An overtaken wait for the remote description ends as a success, so a success alone does
        // not tell the caller that its attempt is still the current one.
        EXPECT_EQ(results[0], test.result) << test.name;
        // The overtaken attempt's sampler measures nothing.
        levels.clear();
        // Three periods give a sampler that had survived several chances to fire.
        timers->advance(NativeRealtimeTransport::levelPeriod * 3);
        EXPECT_TRUE(levels.empty()) << test.name;
        EXPECT_EQ(results.size(), 1u) << test.name;
    }
}

// The channel's state counts as it is when the notification is handled: a channel that opened and
// closed before the main thread got to it never reports open.
TEST(RealtimeTransportTest, TheChannelStateIsReadWhenTheNotificationIsHandled)
{
    using State = RtcPeer::ChannelState;
    const struct {
        const char* name;
        // State changes made while the notifications are held back.
        std::vector<State> changes;
        int opened;
        int failed;
    } cases[] = {
        {"opens", {State::open}, 1, 0},
        {"opens and closes before either is handled", {State::open, State::closed}, 0, 2},
        {"closing, then closed", {State::closing, State::closed}, 0, 2},
        {"still connecting", {State::connecting}, 0, 0},
    };
    for (const auto& test : cases) {
        VoiceTesting::Peers peers;
        NativeRealtimeTransport transport(
            peers.factory(),
            [](std::string, std::string, std::string,
               std::function<void(std::expected<OfferReply, TransportError>)> done) {
                done(OfferReply{200, "v=0\r\nanswer", std::nullopt});
            },
            std::make_shared<ManualVoiceTimers>(),
            OpenAIRealtimeEndpoint{"https://rt.test/v1", "https://eu.rt.test/v1"});
        int opened = 0;
        int failed = 0;
        transport.onOpen = [&opened] { ++opened; };
        transport.onFailure = [&failed] { ++failed; };
        transport.connect("ek_1", [](std::expected<void, TransportError>) {});
        auto& peer = peers.last();
        // Set after the connect, so that only the changes below are held back.
        peer.holdNotifications = true;
        for (const auto change : test.changes)
            peer.changeChannelState(change);
        EXPECT_EQ(opened + failed, 0) << test.name << ": nothing before the main thread handles it";
        // Each notification now reads the present state. After open and then closed, both find the
        // channel closed, which gives no open and two failures; the failures are counted per
        // notification and not merged.
        peer.releaseNotifications();
        EXPECT_EQ(opened, test.opened) << test.name;
        EXPECT_EQ(failed, test.failed) << test.name;
    }
}

// Only a JSON object is an event; the peer decodes it on its own thread and hands over the result.
TEST(RealtimeTransportTest, OnlyAJSONObjectBecomesAnEvent)
{
    // The empty object passes although it has no type, since the decoder checks only the shape.
    // Arrays, strings, numbers and null are valid JSON and are still refused.
    const struct {
        const char* text;
        bool event;
    } cases[] = {
        {R"({"type":"session.updated","session":{"id":"sess_1"}})", true},
        {"{}", true},
        {R"([{"type":"error"}])", false},
        {R"("error")", false},
        {"42", false},
        {"null", false},
        {"not json", false},
        {R"({"type":)", false},
        {"", false},
    };
    for (const auto& test : cases) {
        const auto decoded = NativeRealtimeTransport::decodeEvent(test.text);
        EXPECT_EQ(decoded.has_value(), test.event) << test.text;
    }
    const auto decoded =
        NativeRealtimeTransport::decodeEvent(R"({"type":"session.updated","session":{"id":"sess_1"}})");
    ASSERT_TRUE(decoded);
    // Wrapped so that the whole decoded map, with the nested session, is compared in one step.
    EXPECT_EQ(AnyValue(*decoded),
              VoiceTesting::event({{"type", "session.updated"}, {"session", VoiceTesting::event({{"id", "sess_1"}})}}));

    // Through a peer that decodes on a thread of its own: only the objects arrive, in order.
    VoiceTesting::Peers peers;
    NativeRealtimeTransport transport(
        peers.factory(),
        [](std::string, std::string, std::string, std::function<void(std::expected<OfferReply, TransportError>)> done) {
            done(OfferReply{200, "v=0\r\nanswer", std::nullopt});
        },
        std::make_shared<ManualVoiceTimers>(), OpenAIRealtimeEndpoint{"https://rt.test/v1", "https://eu.rt.test/v1"});
    std::vector<VoiceEvent> events;
    transport.onEvent = [&events](VoiceEvent event) { events.push_back(std::move(event)); };
    // The connect is what makes the peer, so it has to come before the first deliver().
    transport.connect("ek_1", [](std::expected<void, TransportError>) {});
    for (const auto& test : cases)
        peers.last().deliver(std::string(test.text));
    // Nine texts go in and the two objects come out. The second is the empty one, which confirms
    // the order.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(*events[0].at("type").stringValue(), "session.updated");
    EXPECT_TRUE(events[1].empty());
}

// An error text from the peer must reach the caller inside the transport error, for the offer as
// well as for the answer. A peer that gives neither an offer nor an error still ends the connect,
// as a connection failure.
TEST(RealtimeTransportTest, ThePeersOwnErrorEndsTheConnect)
{
    const struct {
        const char* name;
        std::optional<std::string> offerError;
        bool neitherOffer;
        std::optional<std::string> answerError;
        std::expected<void, TransportError> result;
    } cases[] = {
        {"no offer", "no offer", false, std::nullopt, std::unexpected(TransportError(TransportFailure::peer, "RtcPeerError", 0, "no offer"))},
        {"neither an offer nor an error", std::nullopt, true, std::nullopt, std::unexpected(TransportFailure::connection)},
        {"the answer refused", std::nullopt, false, "the answer was refused",
         std::unexpected(TransportError(TransportFailure::peer, "RtcPeerError", 0, "the answer was refused"))},
        {"both made", std::nullopt, false, std::nullopt, {}},
    };
    for (const auto& test : cases) {
        VoiceTesting::Peers peers;
        NativeRealtimeTransport transport(
            [&peers, &test](RtcPeer::Callbacks callbacks) {
                auto peer = peers.factory()(std::move(callbacks));
                peers.last().offerError = test.offerError;
                peers.last().neitherOffer = test.neitherOffer;
                peers.last().answerError = test.answerError;
                return peer;
            },
            [](std::string, std::string, std::string, std::function<void(std::expected<OfferReply, TransportError>)> done) {
                done(OfferReply{200, "v=0\r\nanswer", std::nullopt});
            },
            std::make_shared<ManualVoiceTimers>(), OpenAIRealtimeEndpoint{"https://rt.test/v1", "https://eu.rt.test/v1"});
        std::optional<std::expected<void, TransportError>> result;
        transport.connect("ek_1", [&result](std::expected<void, TransportError> done) { result = done; });
        // Still empty if the connect were left waiting, which is the mistake the row without offer
        // and error looks for.
        ASSERT_TRUE(result) << test.name;
        EXPECT_EQ(*result, test.result) << test.name;
    }
}

// A failed HTTPS request or exchange fails the connect with that error as it came, so its cause is
// not reduced to a kind.
TEST(RealtimeTransportTest, TheRequestsAndTheExchangesOwnErrorEndTheConnect)
{
    const TransportError timedOut(TransportFailure::network, "HttpError", 3, "the request timed out");
    const TransportError refused(TransportFailure::exchange, "BackendError", 7, "permission denied");
    // Without an exchange the HTTPS request runs and fails with the timeout. With one the exchange
    // runs in its place.
    for (const bool exchange : {false, true}) {
        const auto& error = exchange ? refused : timedOut;
        VoiceTesting::Peers peers;
        NativeRealtimeTransport transport(
            peers.factory(),
            [&timedOut](std::string, std::string, std::string, std::function<void(std::expected<OfferReply, TransportError>)> done) {
                done(std::unexpected(timedOut));
            },
            std::make_shared<ManualVoiceTimers>(), OpenAIRealtimeEndpoint{"https://rt.test/v1", "https://eu.rt.test/v1"});
        // The HTTPS function stays in place and would report the timeout, so getting the refusal
        // shows that the exchange was used and the request was not.
        if (exchange)
            transport.liveExchange = [&refused](std::string, std::function<void(std::expected<std::string, TransportError>)> done) {
                done(std::unexpected(refused));
            };
        std::optional<std::expected<void, TransportError>> result;
        transport.connect("ek_1", [&result](std::expected<void, TransportError> done) { result = done; });
        ASSERT_TRUE(result) << exchange;
        ASSERT_FALSE(result->has_value()) << exchange;
        // Compares the whole error, with its source, number and text, and not just its kind.
        EXPECT_EQ(result->error(), error) << exchange;
    }
}

// Answers the credential request by hand, with parts missing or after a stop, and checks that only
// what the answer really contains is taken over.
TEST_F(VoiceSessionTest, TheExchangesIncompleteOrLateAnswerIsHandledAlone)
{
    configuration.model = "gpt-live-1";
    struct Case {
        const char* name;
        AnyValue answer;
        bool stopFirst;
        bool connects;
    };
    const std::vector<Case> cases{
        // No session description: nothing to connect with.
        {"no answer", AnyValue::map({{"liveSessionId", "live_7"}, {"watchToken", "w-live"}}), false, false},
        // A description alone: the session gets its own identifier and nothing is watched.
        {"no identifiers", AnyValue::map({{"sdpAnswer", "v=0\r\nlive"}}), false, true},
        // An answer after stop belongs to no session.
        {"after stop", AnyValue::map({{"sdpAnswer", "v=0\r\nlive"}, {"liveSessionId", "live_7"}, {"watchToken", "w-live"}}),
         true, false},
    };
    // Keeps every request pending, so the test decides what it is answered with and whether the
    // stop comes first.
    backend.handlers.erase("createRealtimeClientSecret");
    for (const auto& [name, answer, stopFirst, connects] : cases) {
        backend.pending.clear();
        // The backend counts over all cases, so the check is for no increase.
        const auto watched = backend.count("watchRealtimeCall");
        auto model = makeModel();
        model->start(configuration, "chat-1", {}, std::nullopt, "nl");
        ASSERT_EQ(backend.pending.size(), 1u) << name;
        ASSERT_EQ(backend.pending.front().name, "createRealtimeClientSecret") << name;
        if (stopFirst) model->stop();
        // Taken after a possible stop and before the answer, so any change further down is the
        // answer's doing.
        const auto sessionBefore = model->sessionID();
        backend.pending.front().answer(answer);
        EXPECT_NE(model->sessionID(), "live_7") << name;
        EXPECT_EQ(model->liveWatchToken(), std::nullopt) << name;
        EXPECT_EQ(backend.count("watchRealtimeCall"), watched) << name;
        if (stopFirst) {
            EXPECT_EQ(model->sessionID(), sessionBefore) << name;
            EXPECT_EQ(model->error(), std::nullopt) << name;
            // The peer exists in this case, since its offer was part of the request, but the late
            // description never reaches it.
            EXPECT_TRUE(peers.last().answer.empty()) << name;
        } else if (connects) {
            EXPECT_EQ(peers.last().answer, "v=0\r\nlive") << name;
            // 36 characters is the length of a UUID in text form, 32 digits and 4 hyphens. The
            // model makes one itself when the reply names no session.
            EXPECT_EQ(model->sessionID().size(), 36u) << name << ": a fresh identifier, not " << model->sessionID();
            EXPECT_NE(model->sessionID(), sessionBefore) << name;
            EXPECT_EQ(model->error(), std::nullopt) << name;
        } else {
            EXPECT_TRUE(peers.last().answer.empty()) << name;
            EXPECT_EQ(model->error(), "T:CHAT.GENERIC_ERROR") << name;
            EXPECT_FALSE(model->connecting()) << name;
        }
        model->stop();
    }
}

TEST_F(VoiceSessionTest, TheExchangeRouteWaitsForIceGatheringAtMostTenSeconds)
{
    configuration.model = "gpt-live-1";
    backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) { return AnyValue::map({{"sdpAnswer", "v=0\r\nlive"}}); };
    // The peers made from here on do not report the end of gathering by themselves.
    peers.gatherAtOnce = false;
    // Gathering that ends sends the offer then; one that never ends, after 10 s with what it has.
    for (const bool ends : {true, false}) {
        auto model = makeModel();
        const auto before = backend.count("createRealtimeClientSecret");
        model->start(configuration, "chat-1", {}, std::nullopt, "nl");
        // One millisecond short of the limit nothing has been sent, whichever way the wait is
        // going to end.
        timers->advance(9'999ms);
        EXPECT_EQ(backend.count("createRealtimeClientSecret"), before) << ends;
        if (ends) {
            // The state is set before the callback, so code that looks at the peer while handling
            // the callback finds gathering ended.
            peers.last().gathered = true;
            peers.last().callbacks.onGatheringComplete();
        } else {
            timers->advance(1ms);
        }
        ASSERT_EQ(backend.count("createRealtimeClientSecret"), before + 1) << ends;
        // The offer must contain candidates in both rows. Sent right at the start it would have
        // none, and the other side learns of them only through this one request.
        EXPECT_NE(backend.lastCall("createRealtimeClientSecret")->payload["sdpOffer"]->stringValue()->find("a=candidate"), std::string::npos);
        EXPECT_EQ(peers.last().answer, "v=0\r\nlive");
        EXPECT_EQ(model->error(), std::nullopt);
        model->stop();
    }
}

TEST_F(VoiceSessionTest, AnUnansweredLiveTurnClosesAfterTenQuietSeconds)
{
    configuration.model = "gpt-live-1";
    backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) { return AnyValue::map({{"sdpAnswer", "v=0\r\nlive"}}); };
    auto model = makeModel();
    connect(*model);
    peers.last().deliver(event({{"type", "session.input_transcript.delta"}, {"delta", "Is daar iemand?"}}));
    ASSERT_EQ(model->messageIDs().size(), 1u);
    const auto id = model->messageIDs().begin()->second;
    // Well past the 4 s that close an answered turn and 100 ms short of the 10 s that apply here.
    timers->advance(9'900ms);
    EXPECT_NE(*message(id).at("status").stringValue(), "afgerond") << "4 s apply only once the answer began";
    timers->advance(100ms);
    EXPECT_EQ(*message(id).at("status").stringValue(), "afgerond");
    EXPECT_EQ(*message(id).at("prompt").stringValue(), "Is daar iemand?");
    EXPECT_TRUE(model->unfinishedMessages().empty());
    EXPECT_TRUE(model->connected()) << "the conversation goes on";
}

// Progress of a live turn is written at most every 0.4 s; a failed write is told and the talk goes on.
TEST_F(VoiceSessionTest, LiveProgressIsThrottledAndAFailedWriteIsTold)
{
    configuration.model = "gpt-live-1";
    backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) { return AnyValue::map({{"sdpAnswer", "v=0\r\nlive"}}); };
    auto model = makeModel();
    connect(*model);
    auto& peer = peers.last();
    const auto say = [&](const std::string& delta) {
        peer.deliver(event({{"type", "session.input_transcript.delta"}, {"delta", delta}}));
    };
    say("Hallo");
    ASSERT_EQ(model->messageIDs().size(), 1u);
    const auto id = model->messageIDs().begin()->second;
    const auto key = model->liveTurnKey();
    // Looks for ASCII capitals only, which is enough to tell the two kinds of identifier apart.
    const auto hasUpper = [](const std::string& text) { return std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'Z'; }); };
    EXPECT_FALSE(hasUpper(id)) << "message ids are lower-case";
    EXPECT_TRUE(hasUpper(key)) << "turn keys are upper-case";
    auto created = message(id);
    EXPECT_EQ(*created.at("status").stringValue(), "initialiseren");
    EXPECT_EQ(*created.at("prompt").stringValue(), "Hallo");
    EXPECT_EQ(*created.at("type").stringValue(), "spraakbericht");
    EXPECT_TRUE(created.at("vervaltOp").isNull()) << "no retention rule, no expiry";

    // Written although the clock has not moved since the message was created: creating it does not
    // count as a progress write, so the 0.4 s run from this one.
    say(" daar");
    EXPECT_EQ(*message(id).at("status").stringValue(), "verwerken");
    EXPECT_EQ(*message(id).at("prompt").stringValue(), "Hallo daar");
    clock += 300ms;
    say(" allemaal");
    EXPECT_EQ(*message(id).at("prompt").stringValue(), "Hallo daar") << "0.3 s after a write nothing is written";
    clock += 100ms;
    say(" samen");
    EXPECT_EQ(*message(id).at("prompt").stringValue(), "Hallo daar allemaal samen") << "0.4 s is enough";
    EXPECT_FALSE(model->error());

    // Takes the message away behind the model's back, so that its next update has nothing to
    // update.
    ASSERT_TRUE(database->document("chatberichten/" + id).remove());
    // Past the 0.4 s limit, so the next piece is really written and the failure does happen.
    clock += 1s;
    say(" nog");
    EXPECT_FALSE(database->document("chatberichten/" + id).get()->fields) << "an update never creates the message";
    EXPECT_EQ(model->error(), std::optional<std::string>("T:CHAT.GENERIC_ERROR"));
    EXPECT_TRUE(model->connected()) << "the conversation goes on";
}

// The update reports failure for a document that does not exist and for a null database, and
// creates nothing in either case.
TEST_F(VoiceSessionTest, AMessageUpdateSucceedsOnlyWhereItWasStored)
{
    const AnyValue::Map fields{{"status", AnyValue("afgerond")}};
    struct Case {
        const char* what;
        std::shared_ptr<CloudBackend::Firestore> database;
        std::string path;
        bool stored;
    };
    const Case cases[] = {
        {"the chat", database, "chats/chat-1", true},
        {"a message that is not there", database, "chatberichten/weg", false},
        {"no database", nullptr, "chats/chat-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NativeVoiceModel::updateStored(c.database, c.path, fields).has_value(), c.stored);
    }
}

TEST_F(VoiceSessionTest, UnansweredMessagesAreClosedAtStop)
{
    auto model = makeModel();
    connect(*model);
    auto& peer = peers.last();
    peer.deliver(event({{"type", "input_audio_buffer.committed"}, {"item_id", "item_1"}}));
    peer.deliver(event({{"type", "response.created"}, {"response", AnyValue::map({{"id", "resp_1"}})}}));
    // Stopping before the response brings any text ends the message as "fout", while a live turn
    // that holds text ends as "afgerond" when stopped.
    const auto id = model->messageIDs().at("item_1");
    model->stop();
    EXPECT_EQ(*message(id).at("status").stringValue(), "fout");
    EXPECT_TRUE(model->unfinishedMessages().empty());
    EXPECT_FALSE(model->connected());
}

// A stop closes the messages only after the events queued before it; a start after it waits for
// that close before it clears the conversation.
TEST_F(VoiceSessionTest, AStopClosesMessagesBehindTheQueuedEventsAndAStartWaitsForIt)
{
    auto model = makeModel();
    connect(*model);
    auto& peer = peers.last();
    // Set after the connect, so only the message writes from here on are held.
    holdWork = true;
    peer.deliver(event({{"type", "input_audio_buffer.committed"}, {"item_id", "item_1"}}));
    peer.deliver(event({{"type", "response.created"}, {"response", AnyValue::map({{"id", "resp_1"}})}}));
    peer.deliver(event({{"type", "response.output_text.delta"}, {"response_id", "resp_1"}, {"delta", "Hallo"}}));
    ASSERT_EQ(heldWork.size(), 1u) << "the message of item_1 is being written";
    EXPECT_EQ(model->assistantTranscript(), "") << "the delta waits behind the write";
    // Kept as a handle to the queue as it stands now, so its end can be checked after the model
    // has moved on.
    const auto events = model->eventQueue();
    ASSERT_TRUE(events);
    EXPECT_FALSE(events->finished());

    model->stop();
    const auto first = model->finishingTask();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->finished()) << "it waits for the event queue";
    // A second stop with nothing left to end must not overtake the first: it adds its own
    // finishing task behind the one still waiting.
    model->stop();
    const auto second = model->finishingTask();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->finished()) << "it waits for the former finishing task";

    model->start(configuration, "chat-1", {}, std::nullopt, "nl");
    // The start shows as connecting at once, although its first request has to wait. The single
    // access check counted next is the one from the first connect.
    EXPECT_TRUE(model->connecting());
    EXPECT_EQ(backend.count("checkRealtimeAccess"), 1u) << "the start waits for the close";

    // Runs the whole chain: the held write completes, the queued delta is dropped because its
    // attempt was stopped, both finishing tasks run, and only then does the waiting start clear
    // the conversation and connect.
    releaseWork();
    ASSERT_EQ(model->messageIDs().count("item_1") + model->unfinishedMessages().size(), 0u) << "the start cleared the former conversation";
    EXPECT_TRUE(events->finished());
    EXPECT_TRUE(first->finished());
    EXPECT_TRUE(second->finished());
    // The model has forgotten the message by now, so it is looked up in the collection.
    const auto closed = database->collection("chatberichten").get();
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->documents.size(), 1u);
    EXPECT_EQ(*closed->documents[0].fields->at("status").stringValue(), "fout") << "the stopped delta was never handled";
    EXPECT_EQ(backend.count("checkRealtimeAccess"), 2u);
    EXPECT_EQ(peers.made.size(), 2u);
}

// The quiet timer's close of a live turn waits in the event queue behind an event still being handled.
TEST_F(VoiceSessionTest, ALiveTurnClosesBehindTheEventsBeforeIt)
{
    configuration.model = "gpt-live-1";
    backend.handlers["createRealtimeClientSecret"] = [](const AnyValue&) { return AnyValue::map({{"sdpAnswer", "v=0\r\nlive"}}); };
    auto model = makeModel();
    connect(*model);
    auto& peer = peers.last();
    peer.deliver(event({{"type", "session.input_transcript.delta"}, {"delta", "Is daar iemand?"}}));
    ASSERT_EQ(model->messageIDs().size(), 1u);
    const auto id = model->messageIDs().begin()->second;
    holdWork = true;
    // Handling this event starts a write that is held, which keeps the event queue busy while the
    // quiet time runs out.
    peer.deliver(event({{"type", "response.created"}, {"response", AnyValue::map({{"id", "resp_1"}})}}));
    ASSERT_FALSE(heldWork.empty());
    const auto held = model->eventQueue();
    // The quiet time is over, but the timer only queues the close.
    timers->advance(10s);
    EXPECT_NE(model->eventQueue(), held) << "the close is the queue's new last task";
    EXPECT_FALSE(model->eventQueue()->finished());
    // The text is taken from the turn when the close runs, not when it is queued, so an event
    // ahead of it still finds the turn complete.
    EXPECT_FALSE(model->liveTurns().userText.empty()) << "nothing is taken before the event ahead finished";

    releaseWork();
    EXPECT_TRUE(model->eventQueue()->finished());
    EXPECT_EQ(*message(id).at("status").stringValue(), "afgerond");
    EXPECT_TRUE(model->liveTurns().userText.empty());
}

// Records of the given session move to the end and the others keep their order, so A, B, C and one
// without an identifier become A, C, that one and B.
TEST_F(VoiceSessionTest, UsageRecordsOfOtherSessionsGoFirst)
{
    AnyValue::Array list{AnyValue::map({{"sessionId", "A"}}), AnyValue::map({{"sessionId", "B"}}),
                         AnyValue::map({{"sessionId", "C"}}), AnyValue::map({{"startedAt", "x"}})};
    // The result is the number of records that belong to other sessions, which is also the index
    // of the first record of B. A record without a sessionId counts as one of the others.
    EXPECT_EQ(NativeVoiceModel::partitionSessionUsage(list, "B"), 3u);
    EXPECT_EQ(*list[0]["sessionId"]->stringValue(), "A");
    EXPECT_EQ(*list[1]["sessionId"]->stringValue(), "C");
    EXPECT_EQ(*list[3]["sessionId"]->stringValue(), "B");
}


TEST_F(VoiceSessionTest, StoredUsageIsSentWithPausesAndDroppedAfterADay)
{
    const auto file = std::filesystem::temp_directory_path() / ("voice-usage-" + std::to_string(::getpid()) + ".json");
    std::filesystem::remove(file);
    auto defaults = std::make_shared<DesktopCore::UserDefaults>(file);
    // A fixed moment, handed to the model as its wall clock, so the ages below are exact to the
    // second.
    const auto now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 12h;
    const auto stamp = [&](std::chrono::seconds ago) {
        return iso8601InternetDate(std::chrono::time_point_cast<std::chrono::microseconds>(now - ago));
    };
    // Ends with the tenant identifier and the owner, the same values the environment gets below;
    // otherwise the model would not find these records.
    const auto key = "native.gemini.usage.demoschool-tenant.demo-docent";
    (void)defaults->set(key, DesktopCore::JSONValue::fromAny(AnyValue(AnyValue::Array{
                                 // A record exactly 86,400 s old is dropped and one of 86,399 s is
                                 // kept. The third has no sessionId and is still sent, and the
                                 // fourth is dropped because its date cannot be read.
                                 AnyValue::map({{"sessionId", "old"}, {"startedAt", stamp(86'400s)}}),
                                 AnyValue::map({{"sessionId", "recent"}, {"startedAt", stamp(86'399s)}}),
                                 AnyValue::map({{"startedAt", stamp(60s)}}),
                                 AnyValue::map({{"sessionId", "unparsable"}, {"startedAt", "gisteren"}})})));
    int failures = 1;
    backend.handlers["reportGeminiLiveUsage"] = [&](const AnyValue&) -> VoiceTesting::FakeBackend::Reply {
        // The first report finds 1 and fails; later ones find 0 or less and succeed.
        if (failures-- > 0)
            return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "down"));
        return AnyValue::map({});
    };
    // Built by hand because this test needs stored defaults and a wall clock, which makeModel()
    // does not set. No start happens, so there is no database or transport.
    NativeVoiceModel::Environment environment;
    environment.tenant.tenant = "demoschool";
    environment.tenant.tenantId = "demoschool-tenant";
    environment.owner = "demo-docent";
    environment.currentUser = [this] { return user; };
    environment.call = backend.function();
    environment.timers = timers;
    environment.defaults = defaults;
    environment.wallNow = [&] { return std::chrono::time_point_cast<std::chrono::system_clock::duration>(now); };
    // The constructor itself starts the retry, so the records have to be in the defaults before
    // this line.
    NativeVoiceModel model(std::move(environment));
    EXPECT_TRUE(model.usageRetryRunning());
    // Lets the timer that is already due fire without any time passing.
    timers->advance(0ms);
    // The day-old and the unreadable record are dropped; the first report fails and is kept.
    EXPECT_EQ(backend.count("reportGeminiLiveUsage"), 2u);
    auto stored = defaults->value(key)->anyValue();
    EXPECT_EQ(stored.arrayValue()->size(), 1u) << "the failed record stays, the sent one is gone";
    // Two reports so far: one failed and stayed in the list, the other was sent. The next attempt
    // comes at 5,000 ms exactly, and it is the third report.
    timers->advance(4'999ms);
    EXPECT_EQ(backend.count("reportGeminiLiveUsage"), 2u);
    timers->advance(1ms);
    EXPECT_EQ(backend.count("reportGeminiLiveUsage"), 3u) << "again after 5 s";
    EXPECT_TRUE(defaults->value(key)->anyValue().arrayValue()->empty());
    // The list was already empty after the third report; the retry ends only once it comes round
    // again and finds nothing to send.
    timers->advance(10s);
    EXPECT_FALSE(model.usageRetryRunning()) << "an empty list ends the retry";
    std::filesystem::remove(file);
}

} // namespace
} // namespace Korvane
