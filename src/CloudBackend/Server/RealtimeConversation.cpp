// How a conversation of the realtime stand-in answers the client's events and plays the model's turns.

#include "CloudBackend/Server/RealtimeConversation.h"

#include "CloudBackend/Server/RealtimeCallPeer.h"
#include "CloudBackend/Server/UtteranceListener.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/SystemRandom.h"
#include "OfflineSpeech/SpeechModels.h"
#include "OfflineSpeech/SphinxDecoder.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace CloudBackend {

using DesktopCore::JSONValue;

namespace {

// Takes texts, audio blocks and the end of a call from the peer's callbacks into one locked queue,
// which a single worker thread empties in order. A text may change the session or end the
// conversation; audio goes to the listener, and a finished utterance is transcribed, put to the
// model server over HTTP and answered with events and played audio. The worker does all of this
// itself, so while a turn is worked out new input waits in the queue. Closing shuts the peer,
// cancels a running request and then joins the worker.
const DesktopCore::Logger realtimeLog("KorvaneBackend", "Realtime");

// One event token for every 40 ms of audio either way, as the service counts audio.
constexpr std::size_t heardSamplesPerToken = UtteranceListener::sampleRate / 25;
// 24000 / 25 is 960 samples a token, so 48,000 played samples count as 50 tokens; a remainder
// below 960 is dropped by the integer division.
constexpr std::size_t saidSamplesPerToken = RealtimeCallPeer::playbackRate / 25;
// The caller's track never pauses (a muted microphone sends silence): once its audio stopped this
// long the caller has hung up, whether or not its data channel's end got through.
constexpr auto hangUpSilence = std::chrono::seconds(5);
// A caller whose audio never arrived (it hung up while its connection was still being made) has
// gone once this long has passed since the call began; generous, as a loaded machine is slow to connect.
constexpr auto firstAudioLimit = std::chrono::seconds(20);
// Earlier turns the model is given again, at most.
constexpr std::size_t rememberedTurns = 20;

// Twelve bytes become 24 hex digits after the prefix, so "item_" gives an identifier of 29
// characters.
std::string identifier(std::string_view prefix)
{
    std::array<std::uint8_t, 12> bytes{};
    (void)DesktopCore::fillRandom(bytes);
    std::string id(prefix);
    for (const auto byte : bytes) id += fmt::format("{:02x}", byte);
    return id;
}

// A missing member and one that is not a string both come back as empty, so callers test for
// emptiness alone. The text is a copy and does not depend on the parsed value staying alive.
std::string textOf(const JSONValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->stringValue() ? *member->stringValue() : std::string();
}

// The caller's words by the offline recogniser, empty when it has no English model or heard none.
std::string transcribed(const std::vector<std::int16_t>& utterance)
{
    const auto model = OfflineSpeech::modelFor("en-US", OfflineSpeech::installedModels());
    if (!model) return {};
    auto decoder = OfflineSpeech::SphinxDecoder::open(*model, {.partialInterval = 0});
    if (!decoder) return {};
    std::string text;
    // Empty segments add no space: "turn on", "" and "the light" become "turn on the light".
    for (const auto& segment : OfflineSpeech::transcribe(**decoder, utterance))
        if (!segment.text.empty()) text += (text.empty() ? "" : " ") + segment.text;
    return text;
}

// The counts stay 0 when the server gives none; the usage figures then hold audio tokens alone.
struct ModelAnswer {
    std::string text;
    std::int64_t promptTokens = 0;
    std::int64_t answerTokens = 0;
};

} // namespace

// Shared by the peer's callback threads, the worker and the owner. The mutex guards the queue, its
// sample count and the time of the last audio. The session, listener, current item and history
// carry no lock, because once the worker has started it alone touches them.
struct RealtimeConversation::State {
    // The end of the call travels through the queue like other input, so what arrived before it is
    // handled first.
    struct Closed {};
    using Item = std::variant<std::string, std::vector<std::int16_t>, Closed>;

    RealtimeConversationOptions options;
    std::unique_ptr<RealtimeCallPeer> peer;
    DesktopCore::HttpClient http;
    // Handed to both kinds of model server request, so that close() can end whichever one the
    // worker is waiting in.
    DesktopCore::CancellationToken closing;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Item> items;
    // The sum of the sizes of the audio blocks in the queue: raised in push() and lowered in
    // run(), both under the mutex. Texts are not counted and are never dropped for it.
    std::size_t queuedSamples = 0;
    // Empty until the first audio block is queued, which is how run() chooses between its two time
    // limits.
    std::optional<std::chrono::steady_clock::time_point> lastAudio;
    // Atomic because it is read without the mutex too. Once true it is never set back.
    std::atomic<bool> ended{false};
    std::thread worker;

    UtteranceListener listener;
    // Holds the identifier announced at speech start until answerTurn() takes it over; empty
    // between utterances.
    std::string currentItem;
    // User and assistant messages in pairs, oldest first. The instructions are not kept here, so a
    // changed session applies to the next turn.
    JSONValue::Array history;

    // Runs on the peer's threads and does no more than queue the item; the slow work stays with
    // the worker.
    void push(Item item)
    {
        const std::lock_guard lock(mutex);
        if (const auto* audio = std::get_if<std::vector<std::int16_t>>(&item)) {
            // Audio heard while a turn is worked out waits; beyond a minute of it the rest is dropped.
            if (queuedSamples > UtteranceListener::sampleRate * 60) return;
            // The limit is tested before the block is added, so the queue can pass it by one
            // block: at 16 kHz, 960,000 queued samples still let a block in, 960,001 do not.
            queuedSamples += audio->size();
            // Taken on arrival, not when the worker gets to the block, so a long model turn does
            // not look like silence.
            lastAudio = std::chrono::steady_clock::now();
        }
        items.push_back(std::move(item));
        arrived.notify_one();
    }

    void run();
    void handle(const std::string& text);
    void hear(const std::vector<std::int16_t>& samples);
    void answerTurn(std::vector<std::int16_t> utterance);
    std::expected<ModelAnswer, std::string> askModel(const std::string& words);
    // An event that cannot be sent is lost and the turn goes on; the end of the call is noticed in
    // run() instead.
    void send(const JSONValue& event)
    {
        if (peer) (void)peer->send(event.jsonString());
    }
};

void RealtimeConversation::State::run()
{
    const auto began = std::chrono::steady_clock::now();
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex);
            // Wakes at least once a second even when nothing arrives, since the silence limits
            // below need a clock, not an event.
            arrived.wait_for(lock, std::chrono::seconds(1), [this] { return !items.empty() || ended; });
            if (ended) return;
            if (items.empty()) {
                const auto now = std::chrono::steady_clock::now();
                // With audio last heard at 100 s, the loop ends at the first idle wake from 105 s
                // on. The limit from the beginning counts only while no audio was ever queued.
                // Both are tested on an empty queue, so waiting items are worked off first.
                if (lastAudio ? now - *lastAudio >= hangUpSilence : now - began >= firstAudioLimit) break;
                continue;
            }
            // The item is moved out under the lock but handled after it is released; otherwise the
            // callbacks would block in push() for a whole turn.
            item = std::move(items.front());
            items.pop_front();
            if (const auto* audio = std::get_if<std::vector<std::int16_t>>(&item)) queuedSamples -= audio->size();
        }
        if (std::holds_alternative<Closed>(item)) break;
        if (const auto* text = std::get_if<std::string>(&item)) handle(*text);
        else hear(std::get<std::vector<std::int16_t>>(item));
        // Handling may itself have ended the conversation, or close() may have been called
        // meanwhile; the remaining items are then left unhandled.
        if (ended) return;
    }
    ended = true;
}

void RealtimeConversation::State::handle(const std::string& text)
{
    const auto parsed = JSONValue::parse(text);
    const auto type = parsed ? textOf(*parsed, "type") : std::string();
    // Text that does not parse, a value that is no object and a missing or empty type get the same
    // error event, and the conversation continues.
    if (!parsed || !parsed->objectValue() || type.empty()) {
        send(JSONValue::object({{"type", "error"},
                                {"event_id", identifier("event_")},
                                {"error", JSONValue::object({{"type", "invalid_request_error"},
                                                             {"code", "invalid_event"},
                                                             {"message", "The event is not a JSON object with a type."}})}}));
        return;
    }
    if (type == "session.update") {
        auto session = options.session;
        // Merges top-level members only: {"instructions": "be kind"} replaces the instructions and
        // keeps the model, while a nested object is replaced whole. Without a session object
        // nothing changes, yet the full session is still sent back.
        if (const auto* changes = (*parsed)["session"]; changes && changes->objectValue() && session.objectValue())
            for (const auto& [key, value] : *changes->objectValue()) session.objectValue()->insertOrAssign(key, value);
        options.session = session;
        send(JSONValue::object({{"type", "session.updated"}, {"event_id", identifier("event_")}, {"session", session}}));
    } else if (type == "session.close") {
        ended = true;
    }
    // Tool outputs, requests for a response and the rest: taken, not answered.
}

void RealtimeConversation::State::hear(const std::vector<std::int16_t>& samples)
{
    // Read before the block is fed in, so that the change from quiet to speaking can be seen and
    // is announced once per utterance.
    const bool wasSpeaking = listener.speaking();
    auto utterance = listener.hear(samples);
    if (!wasSpeaking && listener.speaking()) {
        currentItem = identifier("item_");
        send(JSONValue::object({{"type", "input_audio_buffer.speech_started"}, {"event_id", identifier("event_")}, {"item_id", currentItem}}));
    }
    if (utterance) answerTurn(std::move(*utterance));
}

void RealtimeConversation::State::answerTurn(std::vector<std::int16_t> utterance)
{
    // The identifier is empty when speech began and ended within one block, as no start was
    // announced then; the item gets a new one here.
    const auto item = currentItem.empty() ? identifier("item_") : currentItem;
    currentItem.clear();
    send(JSONValue::object({{"type", "input_audio_buffer.speech_stopped"}, {"event_id", identifier("event_")}, {"item_id", item}}));
    send(JSONValue::object({{"type", "input_audio_buffer.committed"}, {"event_id", identifier("event_")}, {"item_id", item}}));
    // May be empty; the turn still goes on and the model is asked with an empty user message.
    const auto words = transcribed(utterance);
    send(JSONValue::object({{"type", "conversation.item.input_audio_transcription.completed"},
                            {"event_id", identifier("event_")},
                            {"item_id", item},
                            {"content_index", 0},
                            {"transcript", words}}));
    const auto response = identifier("resp_");
    send(JSONValue::object({{"type", "response.created"},
                            {"event_id", identifier("event_")},
                            {"response", JSONValue::object({{"id", response}, {"object", "realtime.response"}, {"status", "in_progress"}})}}));
    const auto answer = askModel(words);
    // The response already announced is closed as failed, so the client does not wait for it. The
    // history stays as it was, and the next turn does not carry these words.
    if (!answer) {
        realtimeLog.notice("a voice turn found no model: {}", answer.error());
        send(JSONValue::object({{"type", "error"},
                                {"event_id", identifier("event_")},
                                {"error", JSONValue::object({{"type", "server_error"}, {"code", "model_server_unavailable"}, {"message", answer.error()}})}}));
        send(JSONValue::object({{"type", "response.done"},
                                {"event_id", identifier("event_")},
                                {"response", JSONValue::object({{"id", response}, {"object", "realtime.response"}, {"status", "failed"}})}}));
        return;
    }
    const auto said = resampledTo24kHz(utterance);
    const auto output = identifier("item_");
    send(JSONValue::object({{"type", "response.output_audio_transcript.delta"},
                            {"event_id", identifier("event_")},
                            {"response_id", response},
                            {"item_id", output},
                            {"output_index", 0},
                            {"content_index", 0},
                            {"delta", answer->text}}));
    if (peer) peer->play(said);
    send(JSONValue::object({{"type", "response.output_audio_transcript.done"},
                            {"event_id", identifier("event_")},
                            {"response_id", response},
                            {"item_id", output},
                            {"transcript", answer->text}}));
    // An utterance of two seconds played back whole gives 50 tokens each way; with 30 prompt and
    // 12 answer tokens the input is 80, the output 62 and the total 142.
    const auto heardTokens = static_cast<std::int64_t>(utterance.size() / heardSamplesPerToken);
    const auto saidTokens = static_cast<std::int64_t>(said.size() / saidSamplesPerToken);
    const auto usage = JSONValue::object(
        {{"total_tokens", heardTokens + answer->promptTokens + saidTokens + answer->answerTokens},
         {"input_tokens", heardTokens + answer->promptTokens},
         {"output_tokens", saidTokens + answer->answerTokens},
         {"input_token_details", JSONValue::object({{"audio_tokens", heardTokens}, {"text_tokens", answer->promptTokens}})},
         {"output_token_details", JSONValue::object({{"audio_tokens", saidTokens}, {"text_tokens", answer->answerTokens}})}});
    const auto message = JSONValue::object(
        {{"id", output},
         {"type", "message"},
         {"role", "assistant"},
         {"status", "completed"},
         {"content", JSONValue::array({JSONValue::object({{"type", "output_audio"}, {"transcript", answer->text}})})}});
    send(JSONValue::object({{"type", "response.done"},
                            {"event_id", identifier("event_")},
                            {"response", JSONValue::object({{"id", response},
                                                            {"object", "realtime.response"},
                                                            {"status", "completed"},
                                                            {"output", JSONValue::array({message})},
                                                            {"usage", usage}})}}));
    // Added after a successful answer, as a pair. Trimming removes pairs too: the 21st turn makes
    // 42 messages, and the oldest two go, so the history still starts with a user message.
    history.push_back(JSONValue::object({{"role", "user"}, {"content", words}}));
    history.push_back(JSONValue::object({{"role", "assistant"}, {"content", answer->text}}));
    while (history.size() > rememberedTurns * 2) history.erase(history.begin(), history.begin() + 2);
}

std::expected<ModelAnswer, std::string> RealtimeConversation::State::askModel(const std::string& words)
{
    JSONValue::Array messages;
    if (const auto instructions = textOf(options.session, "instructions"); !instructions.empty())
        messages.push_back(JSONValue::object({{"role", "system"}, {"content", instructions}}));
    // The order is instructions, earlier turns, new words: with instructions and three earlier
    // turns the model gets 1 + 6 + 1 = 8 messages.
    messages.insert(messages.end(), history.begin(), history.end());
    messages.push_back(JSONValue::object({{"role", "user"}, {"content", words}}));
    auto model = textOf(options.session, "model");
    if (model.empty()) model = "llama3.2";
    const auto failure = [this](std::string_view why) {
        return std::unexpected(fmt::format("No model server answers at {}: {}", options.modelServer, why));
    };
    // Sends at most two chat requests: the second follows a 404 with another model name, and a
    // second 404 ends below as a plain HTTP failure.
    for (bool retried = false;; retried = true) {
        DesktopCore::HttpRequest request;
        request.method = "POST";
        request.url = options.modelServer + "/api/chat";
        request.headers = {{"Content-Type", "application/json"}};
        // Streaming is turned off because the reply is parsed as one JSON document.
        request.body = JSONValue::object({{"model", model}, {"messages", JSONValue(messages)}, {"stream", false}}).jsonString();
        request.timeout = std::chrono::seconds(300);
        request.connectTimeout = std::chrono::seconds(5);
        const auto reply = http.send(request, closing);
        if (!reply) return failure(reply.error().message);
        // The session's model name is the service's, not the server's: a model it does not have is
        // answered by the first one it lists, as chats are.
        if (reply->status == 404 && !retried) {
            DesktopCore::HttpRequest tags;
            tags.url = options.modelServer + "/api/tags";
            tags.timeout = std::chrono::seconds(10);
            tags.connectTimeout = std::chrono::seconds(5);
            const auto listed = http.send(tags, closing);
            // A failed request, an error status and an unreadable body all become the same error
            // value, which leaves the name below empty.
            const auto parsed = listed && listed->isSuccess() ? JSONValue::parse(listed->body) : std::unexpected(DesktopCore::JSONError{});
            const auto* first = parsed ? (*parsed)["models"] : nullptr;
            const auto* name = first ? (*first)[std::ptrdiff_t(0)] : nullptr;
            const auto own = name ? textOf(*name, "name") : std::string();
            // Asking again with the same name would bring the same 404.
            if (own.empty() || own == model) return failure("it has no model");
            // Changes this call's copy only. The session keeps its own name, so the next turn goes
            // through the 404 and the list again.
            model = own;
            continue;
        }
        if (!reply->isSuccess()) return failure(fmt::format("HTTP {}", reply->status));
        const auto parsed = JSONValue::parse(reply->body);
        const auto* message = parsed ? (*parsed)["message"] : nullptr;
        if (!message) return failure("its answer is not a chat message");
        // A message without text content still counts as an answer, with empty text.
        ModelAnswer answer{textOf(*message, "content")};
        if (const auto* count = (*parsed)["prompt_eval_count"]) answer.promptTokens = count->intValue().value_or(0);
        if (const auto* count = (*parsed)["eval_count"]) answer.answerTokens = count->intValue().value_or(0);
        return answer;
    }
}

std::expected<std::unique_ptr<RealtimeConversation>, std::string> RealtimeConversation::answer(const std::string& offer,
                                                                                              RealtimeConversationOptions options)
{
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    // session.update merges into an object only, so any other value is replaced by an empty one
    // before the call starts.
    if (!state->options.session.objectValue()) state->options.session = JSONValue::object({});
    // Stays valid when the owning pointer is moved, as the State itself does not move. close()
    // shuts the peer and joins the worker before the State is destroyed.
    auto* raw = state.get();
    RealtimeCallPeer::Callbacks callbacks;
    callbacks.onMessage = [raw](std::string text) { raw->push(std::move(text)); };
    // The span merely views the peer's samples, while the queued block outlives the callback, so
    // they are copied.
    callbacks.onAudio = [raw](std::span<const std::int16_t> samples) { raw->push(std::vector<std::int16_t>(samples.begin(), samples.end())); };
    callbacks.onClosed = [raw] { raw->push(State::Closed{}); };
    auto peer = RealtimeCallPeer::answer(offer, std::move(callbacks));
    if (!peer) return std::unexpected(peer.error());
    state->peer = std::move(*peer);
    // Started after the peer is stored, because the worker reads that pointer without a lock.
    // Whatever the callbacks pushed earlier is waiting in the queue.
    state->worker = std::thread([raw] { raw->run(); });
    return std::unique_ptr<RealtimeConversation>(new RealtimeConversation(std::move(state)));
}

RealtimeConversation::RealtimeConversation(std::unique_ptr<State> state) : state_(std::move(state)) {}

RealtimeConversation::~RealtimeConversation() { close(); }

// The peer is set before a conversation is constructed and is kept after close(), so the answer
// can be read at any time.
const std::string& RealtimeConversation::answerDescription() const { return state_->peer->answerDescription(); }

bool RealtimeConversation::ended() const { return state_->ended; }

// A second call, such as the destructor's after an explicit close, finds the worker already
// joined. It must not run on the worker thread, which cannot join itself.
void RealtimeConversation::close()
{
    {
        const std::lock_guard lock(state_->mutex);
        // Set under the mutex so that the worker cannot miss the wake-up between testing its
        // condition and going to sleep.
        state_->ended = true;
        state_->arrived.notify_all();
    }
    // The peer first: no callback pushes after it closed. A turn that waits on the model server ends
    // with that request.
    if (state_->peer) state_->peer->close();
    // Without this the join could wait for the chat request's whole timeout of 300 seconds.
    state_->closing.cancel();
    if (state_->worker.joinable()) state_->worker.join();
}

} // namespace CloudBackend
