// How a Gemini Live voice conversation connects, streams audio and context, and answers function calls.

#include "Korvane/Voice/GeminiTransport.h"

#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Voice/GeminiRelayChannel.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QUuid>

#include <fmt/chrono.h>

#include <algorithm>
#include <cmath>

namespace Korvane {

using DesktopCore::AnyValue;
using DesktopCore::Bytes;
using DesktopCore::JSONValue;

namespace {

// Runs one Gemini voice conversation over a relay channel or a direct one: microphone audio goes
// out, and speech, transcripts and function calls come back. Connecting opens the channel, loads
// the context files and images in turn, sends the history, and only then starts audio and installs
// the event handlers. Captured samples gather on the capture thread, cross to the main thread
// through the locked Stream and pass the gate again before they are sent. Each connect takes a new
// operation number and closing sets it to 0, so callbacks can tell that their conversation is
// over.
const DesktopCore::Logger geminiLog("Korvane", "Voice");

std::string newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// Goes by the extension alone and never reads the contents, so "notes.txt" is text/plain whatever
// it holds. A name the database does not know becomes application/octet-stream.
std::string mimeTypeOf(const std::string& name)
{
    const QMimeDatabase database;
    const auto type = database.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return "application/octet-stream";
    return type.name().toStdString();
}

// Borrows the JSON writer as the check: bytes pass when a string made of them can be written as
// JSON, which is how a text part has to travel.
bool isUTF8(const Bytes& bytes)
{
    return JSONValue(std::string(bytes.begin(), bytes.end())).write().has_value();
}

// Callers learn only whether the connect was cancelled or failed; the exact reason stays in
// lastFailure_.
TransportFailure transportFailure(GeminiFailure failure)
{
    return failure == GeminiFailure::cancelled ? TransportFailure::cancelled : TransportFailure::connection;
}

const char* failureName(GeminiFailure failure)
{
    switch (failure) {
    case GeminiFailure::audio: return "audio";
    case GeminiFailure::context: return "context";
    case GeminiFailure::relay: return "relay";
    case GeminiFailure::session: return "session";
    case GeminiFailure::contextLoad: return "contextLoad";
    case GeminiFailure::cancelled: return "cancelled";
    }
    return "unknown";
}

// What the device told of its format while the capture was starting.
struct StartingFormat {
    // Held through a shared pointer by both startCapture and the format handler, because the
    // handler outlives the call that started it.
    bool starting = true;
    bool refused = false;
};

} // namespace

// The capture thread's hand-over: the newest chunks, drained on the main thread.
struct NativeGeminiTransport::Stream {
    // Capture thread only: device buffers gathered into chunks of at least chunkSamples, so the
    // 64 chunks kept cover more than two seconds of a stalled main thread.
    std::vector<std::int16_t> gathering;
    // The epoch under which `gathering` was filled. A chunk carries a single epoch, so samples of
    // two epochs must never be joined.
    std::int64_t gatheringEpoch = 0;
    // Guards the three fields below, which both threads use; the gathering fields above need no
    // lock.
    std::mutex lock;
    std::deque<NativeCapturedAudio> chunks;
    // True from the moment a drain is posted until it takes the chunks, so a stalled main thread
    // has one task waiting and not one for each chunk.
    bool drainPosted = false;
    // Set under the lock when the transport closes; after that captureBuffer queues nothing more
    // and a late drain sends nothing.
    bool finished = false;
};

NativeGeminiTransport::NativeGeminiTransport(NativeVoiceConfiguration configuration, std::vector<AnyValue::Map> history,
                                             std::optional<Relay> relay, ContextLoader contextLoader, Environment environment)
    : configuration_(std::move(configuration)), history_(std::move(history)), relay_(std::move(relay)),
      contextLoader_(std::move(contextLoader)), environment_(std::move(environment))
{
}

NativeGeminiTransport::~NativeGeminiTransport()
{
    // Closing also reports a level of 0, so whatever onLevel refers to must still exist when the
    // transport is destroyed.
    close();
}

// The callback is emptied before it runs, so one Done is answered at most once. Nothing is torn
// down here: an open channel stays until close or the next connect, which begins by closing.
void NativeGeminiTransport::fail(Done& done, GeminiFailure failure)
{
    lastFailure_ = failure;
    if (done) std::exchange(done, nullptr)(std::unexpected(transportFailure(failure)));
}

void NativeGeminiTransport::connect(const std::string& secret, Done done)
{
    close();
    // lastOperation_ only grows, so a callback of an earlier connect cannot match this one. The
    // local copy is what the callbacks below carry.
    const auto operation = operation_ = ++lastOperation_;
    sentAudioBytes_ = receivedAudioBytes_ = 0;
    usageStartedAt_ = std::chrono::system_clock::now();
    gate_ = std::make_shared<NativeGeminiCaptureGate>(now());
    // Counted in UTF-16 units, starting with the instructions; context text, history and function
    // results are added as they are sent.
    contextCharacters_ = utf16Length(configuration_.instructions());
    lastFailure_.reset();
    geminiLog.info("Gemini connect start (relay {})", relay_.has_value());
    if (!relay_ && !environment_.live) {
        geminiLog.error("Gemini live endpoint not configured");
        return fail(done, GeminiFailure::session);
    }
    std::weak_ptr<bool> alive = alive_;
    auto opened = [this, alive, operation, done = std::move(done)](auto connected) mutable {
        // The transport may be gone by the time the channel opens, so this test comes before any
        // member is touched.
        if (alive.expired()) return;
        if (!connected) return fail(done, connected.error());
        geminiLog.info("Gemini setup complete");
        // A close or another connect came while this channel was opening. The channel is closed
        // here because channel_ may already belong to the newer conversation.
        if (!current(operation)) {
            (*connected)->close();
            return fail(done, GeminiFailure::cancelled);
        }
        channel_ = std::move(*connected);
        loadContext(operation, 0, {}, std::move(done));
    };
    // The direct channel is opened with the configuration and does not use the secret; the relay
    // channel is opened with the secret and the relay's address and origin.
    if (!relay_)
        return FirebaseGeminiChannel::connect(environment_.sockets, environment_.timers, *environment_.live, configuration_,
                                              std::move(opened));
    GeminiRelayChannel::connect(environment_.sockets, environment_.timers, relay_->url, relay_->origin, secret, std::move(opened));
}

// Handles one item a call and continues from the load callback with index + 1, so the parts keep
// their order: files first, then images. With two files and one image, index 2 is images[0], and
// index 3 equals the total and moves on to sending.
void NativeGeminiTransport::loadContext(std::uint64_t operation, std::size_t index, std::vector<JSONValue> parts, Done done)
{
    const auto fileCount = configuration_.files.size();
    const auto total = fileCount + configuration_.images.size();
    if (index < total) {
        const bool image = index >= fileCount;
        const auto& name = image ? configuration_.images[index - fileCount] : configuration_.files[index];
        const auto checked = validatedFileName(name);
        // The name becomes part of a storage path, so it must come through validation unchanged;
        // one that validation would alter is refused, not corrected.
        if (!checked || *checked != name) {
            geminiLog.error("Gemini context file name refused");
            return fail(done, GeminiFailure::context);
        }
        const ContextLoader load = contextLoader_ ? contextLoader_ : [this](std::string name, bool, ContextDone loaded) {
            downloadContextFile(name, std::move(loaded));
        };
        std::weak_ptr<bool> alive = alive_;
        load(name, image, [this, alive, operation, index, name, parts = std::move(parts),
                                     done = std::move(done)](std::expected<Bytes, GeminiFailure> bytes) mutable {
            if (alive.expired()) return;
            if (!bytes) return fail(done, bytes.error());
            if (!current(operation)) return fail(done, GeminiFailure::cancelled);
            // Checked here as well as in the download, because a supplied loader need not know the
            // limit. A file of exactly the limit passes.
            if (bytes->size() > contextFileLimit) return fail(done, GeminiFailure::contextLoad);
            const auto mime = mimeTypeOf(name);
            // Text travels readable under a heading with its name. A text file that is not valid
            // UTF-8 takes the other branch and goes as base64 like any binary file.
            if ((mime.starts_with("text/") || mime == "application/json") && isUTF8(*bytes)) {
                parts.push_back(JSONValue::object({{"text", "[Document: " + name + "]\n" + std::string(bytes->begin(), bytes->end())}}));
            } else {
                parts.push_back(JSONValue::object(
                    {{"inlineData", JSONValue::object({{"mimeType", mime}, {"data", DesktopCore::base64Encode(*bytes)}})}}));
                // The inline data part has no field for a name, so a text part after it tells the
                // model which attachment it was.
                parts.push_back(JSONValue::object({{"text", "[Attachment: " + name + "]"}}));
            }
            loadContext(operation, index + 1, std::move(parts), std::move(done));
        });
        return;
    }
    if (!parts.empty() && channel_) {
        // The turn is left open, so the model takes the files as context and is not asked to
        // answer them.
        channel_->sendTurns({GeminiTurn{"user", parts}}, false);
        // Only text parts count: for an attachment that is its "[Attachment: ...]" label, not the
        // base64 data.
        for (const auto& part : parts)
            if (const auto* text = part["text"]; text && text->stringValue()) contextCharacters_ += utf16Length(*text->stringValue());
    }
    finishConnect(operation, std::move(done));
}

// The work fills a shared result and the continuation reads it, so the two can run on different
// threads one after the other. The work holds its own path and storage and touches no member. A
// failed download leaves the result empty, which becomes contextLoad.
void NativeGeminiTransport::downloadContextFile(const std::string& name, ContextDone done)
{
    if (!environment_.storage) return done(std::unexpected(GeminiFailure::contextLoad));
    auto result = std::make_shared<std::optional<Bytes>>();
    auto work = [storage = environment_.storage, path = std::string(contextStoragePrefix) + name, result] {
        if (auto bytes = storage->download(path, static_cast<std::int64_t>(contextFileLimit), {})) *result = std::move(*bytes);
    };
    auto then = [result, done = std::move(done)]() mutable {
        if (*result) return done(std::move(**result));
        done(std::unexpected(GeminiFailure::contextLoad));
    };
    // Without a work runner the download blocks the caller, and `done` is called before this
    // method returns.
    if (!environment_.runWork) {
        work();
        return then();
    }
    environment_.runWork(std::move(work), std::move(then));
}

// The last stage of connect: history goes out after the context files, audio starts, the handlers
// are installed, and onOpen runs before `done`.
void NativeGeminiTransport::finishConnect(std::uint64_t operation, Done done)
{
    std::vector<GeminiTurn> turns;
    for (const auto& entry : history_) {
        const auto content = entry.find("content");
        const auto* text = content == entry.end() ? nullptr : content->second.stringValue();
        // Entries without text are left out, since they would make empty turns. Below, any role
        // other than "assistant", or none at all, is sent as "user".
        if (!text || text->empty()) continue;
        const auto role = entry.find("role");
        const bool assistant = role != entry.end() && role->second.stringValue() && *role->second.stringValue() == "assistant";
        turns.push_back({assistant ? "model" : "user", {JSONValue::object({{"text", *text}})}});
        contextCharacters_ += utf16Length(*text);
    }
    if (!turns.empty() && channel_) channel_->sendTurns(turns, false);
    // A conversation that has ended by now must not open the speaker or the microphone.
    if (!current(operation)) return fail(done, GeminiFailure::cancelled);
    if (const auto started = startAudio(operation); !started) return fail(done, started.error());
    std::weak_ptr<bool> alive = alive_;
    // Installed only after audio has started, because handling an event uses the playback and the
    // gate that startAudio has just prepared.
    channel_->setHandlers({[this, alive, operation](GeminiLiveEvent event) {
                               if (!alive.expired() && current(operation)) handleEvent(event);
                           },
                           [this, alive, operation](std::optional<GeminiFailure> failure) {
                               if (alive.expired() || !current(operation)) return;
                               if (failure) geminiLog.error("Gemini responses failed: {}", failureName(*failure));
                               else geminiLog.error("Gemini responses ended");
                               if (onFailure) onFailure();
                           }});
    if (onOpen) onOpen();
    if (done) done({});
}

// Prepares playback and resets the state of one conversation, then starts the capture. A restart
// after a device change calls startCapture directly, so the pre-roll, the counters and the restart
// limit carry over it.
std::expected<void, GeminiFailure> NativeGeminiTransport::startAudio(std::uint64_t operation)
{
    playback_ = environment_.playback ? environment_.playback() : nullptr;
    if (!playback_) return std::unexpected(GeminiFailure::audio);
    playback_->setVoiceProcessing(true);
    if (!playback_->open(playbackRate, [] {})) return std::unexpected(GeminiFailure::audio);
    // Must exist before the capture starts, since captureBuffer discards samples while there is no
    // stream.
    stream_ = std::make_shared<Stream>();
    restarts_ = NativeAudioRestartPolicy{};
    gate_->resetEcho(now());
    preRoll_ = MicPreRoll{};
    microphoneStarted_ = false;
    lastEpoch_ = 0;
    acceptedChunks_ = 0;
    sentChunks_ = 0;
    peakSinceLog_ = 0;
    return startCapture(operation);
}

// Serves both the first start and a restart. A fresh capture object is made each time, after the
// old one has been stopped if it was started.
std::expected<void, GeminiFailure> NativeGeminiTransport::startCapture(std::uint64_t operation)
{
    if (inputTapInstalled_ && capture_) capture_->stop();
    inputTapInstalled_ = false;
    capture_ = environment_.capture ? environment_.capture() : nullptr;
    if (!capture_) return std::unexpected(GeminiFailure::audio);
    std::weak_ptr<bool> alive = alive_;
    AudioCapture::Handlers handlers;
    handlers.voiceProcessing = true;
    // The capture thread touches only the gate and the stream, both of which it holds itself.
    handlers.samples = [this](std::span<const std::int16_t> samples) { captureBuffer(samples); };
    handlers.deviceChanged = [this, alive, operation] {
        if (alive.expired()) return;
        geminiLog.info("Gemini engine configuration change");
        handleConfigurationChange(operation);
    };
    // A format that cannot be captured fails the start when the device tells it while starting;
    // one told only later ends the conversation then.
    auto format = std::make_shared<StartingFormat>();
    handlers.inputFormat = [this, alive, operation, format](double rate, unsigned channels) {
        if (alive.expired()) return;
        geminiLog.info("Gemini audio input {} Hz, {} ch", rate, channels);
        if (rate > 0 && channels > 0) return;
        if (format->starting)
            format->refused = true;
        else if (current(operation) && onFailure)
            onFailure();
    };
    const bool started = capture_->start(std::move(handlers)).has_value();
    format->starting = false;
    if (!started) return std::unexpected(GeminiFailure::audio);
    // The start itself can succeed although the device named 0 Hz or 0 channels, so the capture
    // has to be stopped again.
    if (format->refused) {
        capture_->stop();
        return std::unexpected(GeminiFailure::audio);
    }
    inputTapInstalled_ = true;
    return {};
}

void NativeGeminiTransport::handleConfigurationChange(std::uint64_t operation)
{
    if (!current(operation) || !capture_ || !playback_) return;
    // A device that came or went while the capture still runs needs no restart.
    if (inputTapInstalled_ && capture_->running()) return;
    // Asked only once a restart is really needed, so changes the running capture survives do not
    // use up the allowance.
    if (!restarts_.allow(now())) {
        geminiLog.error("Gemini audio keeps reconfiguring; giving up");
        if (onFailure) onFailure();
        return;
    }
    if (!startCapture(operation)) {
        geminiLog.error("Gemini audio restart failed");
        if (onFailure) onFailure();
    }
}

// Runs on the capture thread. It gathers device buffers into a chunk, asks the gate before
// gathering and again when the chunk is full, and then queues it and posts a drain if none is
// waiting.
void NativeGeminiTransport::captureBuffer(std::span<const std::int16_t> samples)
{
    const auto gate = gate_;
    const auto stream = stream_;
    if (!gate || !stream || samples.empty()) return;
    const auto first = gate->snapshot(now());
    // Until the microphone is enabled for the first time, audio still passes, because acceptChunk
    // keeps it as pre-roll. After that a disabled microphone drops it, along with any
    // half-gathered chunk.
    if (!first.echoAllows || (first.everEnabled && !first.enabled)) return stream->gathering.clear();
    if (stream->gatheringEpoch != first.epoch) stream->gathering.clear();
    stream->gatheringEpoch = first.epoch;
    if (stream->gathering.empty()) stream->gathering.reserve(chunkSamples + samples.size());
    stream->gathering.insert(stream->gathering.end(), samples.begin(), samples.end());
    // Buffers are never split, so a chunk can exceed the minimum: if that were 1,600 samples and
    // buffers held 480, the fourth buffer would complete a chunk of 1,920.
    if (stream->gathering.size() < chunkSamples) return;
    NativeCapturedAudio chunk{std::exchange(stream->gathering, {}), first.epoch};
    // The main thread may have changed the gate since the first look; a chunk from before such a
    // change is dropped.
    const auto second = gate->snapshot(now());
    if (!second.echoAllows || (second.everEnabled && !second.enabled) || second.epoch != first.epoch) return;
    bool post = false;
    {
        const std::lock_guard hold(stream->lock);
        if (stream->finished) return;
        stream->chunks.push_back(std::move(chunk));
        // When the main thread falls behind, the oldest chunks go first, so what is sent later is
        // the most recent speech.
        while (stream->chunks.size() > streamChunks) {
            stream->chunks.pop_front();
            ++dropped_;
        }
        // The exchange returns the old value: the first chunk after a drain finds false and posts,
        // and later ones find true and only queue.
        post = !std::exchange(stream->drainPosted, true);
    }
    if (!post) return;
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t operation = operation_.load();
    auto drain = [this, alive, operation] {
        if (!alive.expired()) streamMicrophone(operation);
    };
    // Queued on the application object, so the drain runs on its thread and never inside the
    // capture callback.
    if (environment_.post) environment_.post(std::move(drain));
    else QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(drain), Qt::QueuedConnection);
}

// Takes all chunks in one swap, so the capture thread waits only for that and not for the sending.
// Clearing drainPosted under the same lock means a chunk arriving just afterwards posts a new
// drain.
void NativeGeminiTransport::streamMicrophone(std::uint64_t operation)
{
    const auto stream = stream_;
    if (!stream) return;
    std::deque<NativeCapturedAudio> chunks;
    {
        const std::lock_guard hold(stream->lock);
        chunks.swap(stream->chunks);
        stream->drainPosted = false;
        if (stream->finished) return;
    }
    for (auto& chunk : chunks) {
        // Asked again for each chunk, because acceptChunk calls onLevel and the receiver may close
        // the conversation.
        if (!current(operation)) return;
        acceptChunk(std::move(chunk));
    }
}

// Sends a chunk when the microphone is on and keeps it as pre-roll when it is off, then updates
// the level and the log counters.
void NativeGeminiTransport::acceptChunk(NativeCapturedAudio chunk)
{
    const auto snapshot = gate_->snapshot(now());
    // Audio held from an earlier epoch must not be sent in the new one.
    if (snapshot.epoch != lastEpoch_) preRoll_.chunks.clear();
    if (!NativeGeminiCaptureGate::accepts(chunk.epoch, snapshot)) {
        lastEpoch_ = snapshot.epoch;
        return;
    }
    ++acceptedChunks_;
    if (snapshot.enabled) {
        // The first enabled chunk sends a silent lead-in, then the held pre-roll, then the chunk
        // itself, so words spoken just before the microphone opened are not lost. The flag lets
        // this happen once per startAudio.
        if (!microphoneStarted_) {
            microphoneStarted_ = true;
            preRoll_.flushed = true;
            // The lead-in is given in bytes and a sample takes two, hence the halving.
            const std::vector<std::int16_t> silence(MicPreRoll::leadInBytes / 2, 0);
            sendBlock(silence, chunk.epoch);
            while (!preRoll_.chunks.empty()) {
                auto held = std::move(preRoll_.chunks.front());
                preRoll_.chunks.pop_front();
                sendBlock(held, chunk.epoch);
            }
        }
        sendBlock(chunk.samples, chunk.epoch);
    } else {
        preRoll_.append(chunk.samples);
    }
    if (snapshot.enabled) ++sentChunks_;
    int peak = 0;
    // The absolute value of -32768 is 32768, which would give a level just above 1, so it counts
    // as 32767.
    for (const auto sample : chunk.samples) peak = std::max(peak, sample == -32768 ? 32767 : std::abs(static_cast<int>(sample)));
    peakSinceLog_ = std::max(peakSinceLog_, peak);
    // While the microphone is off the level shown is 0, although the log still records the real
    // peak. A peak of 16384 gives about 0.5.
    if (onLevel) onLevel(snapshot.enabled ? peak / 32767.0 : 0.0);
    if (acceptedChunks_ == 1 || acceptedChunks_ % 50 == 0) {
        geminiLog.info("Gemini mic chunks {}, sent {}, peak {}", acceptedChunks_, sentChunks_, peakSinceLog_);
        peakSinceLog_ = 0;
    }
    lastEpoch_ = snapshot.epoch;
}

// Sends only if the epoch still matches and the microphone is on, checked for every block because
// lead-in and pre-roll go out one by one. Bytes are counted after these tests, so usage covers
// only audio handed to the channel.
void NativeGeminiTransport::sendBlock(std::span<const std::int16_t> block, std::int64_t epoch)
{
    if (!channel_ || block.empty()) return;
    if (gate_->snapshot(now()).epoch != epoch || !microphoneEnabled_) return;
    const auto bytes = std::as_bytes(block);
    sentAudioBytes_ += bytes.size();
    channel_->sendAudio({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Queues one chunk of the model's speech and moves the expected end of playback accordingly. An
// odd last byte is ignored.
void NativeGeminiTransport::play(const Bytes& chunk)
{
    if (chunk.size() < 2 || !playback_) return;
    std::vector<std::int16_t> samples(chunk.size() / 2);
    for (std::size_t at = 0; at < samples.size(); ++at)
        samples[at] = static_cast<std::int16_t>(chunk[2 * at] | (chunk[2 * at + 1] << 8));
    playback_->write(samples);
    const auto duration = AudioSeconds(static_cast<double>(samples.size()) / playbackRate);
    const auto at = now();
    // A chunk plays after what is already queued, or from now if the queue has run out. With 300
    // ms still to play, a 200 ms chunk moves the end to 500 ms from now.
    playbackUntil_ = std::max(at, playbackUntil_) + std::chrono::duration_cast<AudioClock::duration>(duration);
    report({{"type", AnyValue("native.playback.started")}});
    // Each chunk replaces the end timer, so "ended" is reported when the last queued chunk has run
    // out and not between chunks that overlap.
    if (playbackEnd_) environment_.timers->cancel(*playbackEnd_);
    // Rounded up so the timer is not set short of the end: 200.3 ms waits 201 ms.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(AudioClock::duration::zero(), playbackUntil_ - at));
    std::weak_ptr<bool> alive = alive_;
    playbackEnd_ = environment_.timers->schedule(wait, [this, alive, operation = operation_.load()] {
        if (alive.expired()) return;
        playbackEnd_.reset();
        if (current(operation)) report({{"type", AnyValue("native.playback.ended")}});
    });
    gate_->noteSpeaking(at, duration);
}

// Forgets the running playback without reporting its end; a caller that wants the event reports it
// itself. The minimum time makes the next chunk count from now.
void NativeGeminiTransport::endPlayback()
{
    if (playbackEnd_) environment_.timers->cancel(*playbackEnd_);
    playbackEnd_.reset();
    playbackUntil_ = AudioClock::time_point::min();
}

// Opens a new exchange with fresh identifiers and empty transcripts, and reports its three opening
// events together. handleEvent calls it at the first sign of a new exchange: a function call, a
// transcript of the user or one of the model.
void NativeGeminiTransport::beginResponse()
{
    userID_ = newID();
    responseID_ = newID();
    inputText_.clear();
    outputText_.clear();
    turnComplete_ = false;
    inputTokens_ = outputTokens_ = 0;
    report({{"type", AnyValue("input_audio_buffer.speech_started")}});
    report({{"type", AnyValue("input_audio_buffer.committed")}, {"item_id", AnyValue(userID_)}});
    report({{"type", AnyValue("response.created")}, {"response", AnyValue::map({{"id", responseID_}})}});
}

void NativeGeminiTransport::report(VoiceEvent event)
{
    if (onEvent) onEvent(std::move(event));
}

// Applies one message in a fixed order: cancellations, calls, token counts, interruption,
// transcripts, audio, and completion last, so that response.done includes the transcript text that
// came in the same message.
void NativeGeminiTransport::handleEvent(const GeminiLiveEvent& event)
{
    for (const auto& id : event.cancelledCalls) pendingFunctions_.erase(id);
    for (const auto& call : event.functionCalls) {
        // A call repeated under the same identifier is reported once while it is pending.
        if (pendingFunctions_.contains(call.id)) continue;
        // Only the two knowledge tools run on the backend; anything else the model asks is ignored.
        if (call.name != "personal_knowledge" && call.name != "search_documents") continue;
        if (responseID_.empty()) beginResponse();
        pendingFunctions_[call.id] = call.name;
        report({{"type", AnyValue("native.function_call")},
                {"call_id", AnyValue(call.id)},
                {"name", AnyValue(call.name)},
                {"arguments", AnyValue(call.arguments)}});
    }
    // The newest counts replace the earlier ones; they are not added up.
    if (event.inputTokens) inputTokens_ = *event.inputTokens;
    if (event.outputTokens) outputTokens_ = *event.outputTokens;
    if (event.interrupted) {
        // Closing and reopening the playback ends the speech already queued, so the user is not
        // talked over.
        if (playback_) {
            playback_->close();
            playback_->open(playbackRate, [] {});
        }
        gate_->interrupt(now());
        endPlayback();
        report({{"type", AnyValue("native.playback.ended")}});
    }
    if (event.inputTranscript && !event.inputTranscript->empty()) {
        // User speech after a finished turn begins a new exchange; otherwise the text joins the
        // current one. The event carries the whole text so far: "Hel" and "lo" are reported as
        // "Hel" and "Hello", while the model's transcript below is reported piece by piece.
        if (turnComplete_) beginResponse();
        inputText_ += *event.inputTranscript;
        report({{"type", AnyValue("conversation.item.input_audio_transcription.completed")},
                {"item_id", AnyValue(userID_)},
                {"transcript", AnyValue(inputText_)}});
    }
    if (event.outputTranscript && !event.outputTranscript->empty()) {
        if (responseID_.empty()) beginResponse();
        outputText_ += *event.outputTranscript;
        report({{"type", AnyValue("response.output_audio_transcript.delta")},
                {"response_id", AnyValue(responseID_)},
                {"delta", AnyValue(*event.outputTranscript)}});
    }
    for (const auto& chunk : event.audio) {
        receivedAudioBytes_ += chunk.size();
        play(chunk);
    }
    if (event.turnComplete) {
        gate_->finishTurn();
        if (!responseID_.empty()) {
            auto content = AnyValue::map({{"type", "output_audio"}, {"transcript", outputText_}});
            auto message = AnyValue::map({{"type", "message"}, {"content", AnyValue::array({content})}});
            report({{"type", AnyValue("response.done")},
                    {"response", AnyValue::map({{"id", responseID_},
                                                {"status", "completed"},
                                                {"output", AnyValue::array({message})},
                                                {"usage", AnyValue::map({{"input_tokens", inputTokens_},
                                                                         {"output_tokens", outputTokens_}})}})}});
            turnComplete_ = true;
            // An empty identifier marks that no response is open, so the model's next transcript
            // or call begins a new one, and a second completion reports nothing.
            responseID_.clear();
        }
    }
}

// Accepts two kinds of client event and returns false for the rest. A session update is
// acknowledged locally and sends nothing to the model; a function result is forwarded to the
// channel.
bool NativeGeminiTransport::send(const VoiceEvent& event)
{
    const auto type = event.find("type");
    const auto* name = type == event.end() ? nullptr : type->second.stringValue();
    if (!name) return false;
    if (*name == "session.update") {
        report({{"type", AnyValue("session.updated")}});
        return true;
    }
    if (*name != "conversation.item.create") return false;
    const auto item = event.find("item");
    const auto* fields = item == event.end() ? nullptr : item->second.mapValue();
    if (!fields) return false;
    const auto field = [&](std::string_view key) -> const std::string* {
        const auto found = fields->find(std::string(key));
        return found == fields->end() ? nullptr : found->second.stringValue();
    };
    if (const auto* kind = field("type"); !kind || *kind != "function_call_output") return false;
    const auto* callID = field("call_id");
    if (!callID) return false;
    // Only a call still pending can be answered, so a result for a cancelled, unknown or already
    // answered call is refused.
    const auto pending = pendingFunctions_.find(*callID);
    if (pending == pendingFunctions_.end()) return false;
    // Copied before the erase, which would leave the reference to the name dangling.
    const auto functionName = pending->second;
    pendingFunctions_.erase(pending);
    const auto* output = field("output");
    if (!output || !channel_ || operation_ == 0) return false;
    contextCharacters_ += utf16Length(*output);
    channel_->sendToolResponse(functionName, *callID, *output);
    return true;
}

void NativeGeminiTransport::setMicrophoneEnabled(bool enabled)
{
    // Both are needed: the flag stops sendBlock on the main thread, and the gate tells the capture
    // thread.
    microphoneEnabled_ = enabled;
    gate_->setEnabled(enabled);
}

std::optional<AnyValue::Map> NativeGeminiTransport::usageRecord() const
{
    // A relayed conversation's model session runs on the relay, which counts its usage; only a direct
    // one is unseen by the backend, so the client counts it.
    if (relay_ || sentAudioBytes_ + receivedAudioBytes_ == 0) return std::nullopt;
    return AnyValue::Map{{"model", AnyValue("gemini-3.8-live")},
                         {"inputAudioSeconds", AnyValue(static_cast<double>(sentAudioBytes_) / 32000.0)},
                         {"outputAudioSeconds", AnyValue(static_cast<double>(receivedAudioBytes_) / 48000.0)},
                         {"contextCharacters", AnyValue(std::min(contextCharacters_, contextCharacterCap))},
                         {"startedAt", AnyValue(fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                                                            std::chrono::floor<std::chrono::seconds>(usageStartedAt_)))}};
}

// Clears both devices and can be called again when they are already gone.
void NativeGeminiTransport::stopAudio()
{
    if (capture_) capture_->stop();
    capture_.reset();
    inputTapInstalled_ = false;
    if (playback_) playback_->close();
    playback_.reset();
}

// Ends the conversation from any state, including before the first connect, and may be repeated.
// New work is shut off first, then the audio devices go, and the channel last.
void NativeGeminiTransport::close()
{
    endPlayback();
    pendingFunctions_.clear();
    // Marks every outstanding callback as stale, and send then refuses function results too.
    operation_ = 0;
    microphoneEnabled_ = false;
    if (gate_) gate_->setEnabled(false);
    if (stream_) {
        // A buffer being handed over at this moment is either cleared here or turned away by the
        // finished flag. The lock is released before the capture is stopped, since the capture
        // thread may be waiting for it.
        const std::lock_guard hold(stream_->lock);
        stream_->finished = true;
        stream_->chunks.clear();
    }
    // The capture thread stops before the stream goes, so it never hands over to a closed transport.
    stopAudio();
    stream_.reset();
    if (channel_) {
        channel_->close();
        channel_.reset();
    }
    audioSession_->active = false;
    // Brings a level display back to rest, as no further chunk will do so.
    if (onLevel) onLevel(0);
}

} // namespace Korvane
