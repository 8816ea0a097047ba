// How the platform's cloud transcription takes one utterance and recognises it.

#include "Korvane/Dictation/CloudTranscription.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Dictation/UtteranceDetector.h"
#include "Korvane/FileRules/FileNames.h"

#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Collects the samples of one request until the utterance ends, then recognises them through the
// backend on a thread of its own. The end comes from the detector or from endAudio, and whichever
// is first sets a flag that shuts out the other. The main thread copies the samples and starts the
// worker, which uploads, asks and waits. The outcome returns to the main thread through the event
// loop, where the handler is called unless the request was cancelled meanwhile.
DesktopCore::Logger logger() { return DesktopCore::Logger("Korvane", "Dictation"); }

// Mirrors the two arguments of the handler. Each path below fills one of the two and leaves the
// other empty.
struct Outcome {
    std::optional<RecognitionService::Result> result;
    std::optional<RecognitionService::Failure> failure;
};

// Uploads one utterance, has it transcribed and removes what it uploaded, whatever happens.
Outcome transcribe(const CloudTranscription::Services& services, const std::string& language,
                   const std::vector<std::int16_t>& samples, const std::atomic<bool>& cancelled)
{
    const auto failed = [](bool permanent) { return Outcome{std::nullopt, RecognitionService::Failure{permanent}}; };
    const auto id = services.newIdentifier();
    const auto folder = userFilesStoragePath(services.tenant, services.uid, id);
    // Without a storage path nothing has been uploaded yet, so there is nothing to clean up, and
    // the failure is marked permanent. Failed uploads, writes and calls are marked as not
    // permanent.
    if (!folder) return failed(true);
    const auto object = *folder + id + ".wav";
    const auto record = services.database->collection("bestanden").document(id);
    bool uploaded = false;
    bool recorded = false;
    // The two flags limit the removal to what was really made: when writing the record fails, only
    // the audio object is removed. A removal that fails is logged and does not change the outcome.
    const auto cleanUp = [&] {
        if (recorded)
            if (auto removed = record.remove(); !removed) logger().notice("dictation record left: {}", removed.error().description());
        if (uploaded)
            if (auto removed = services.storage->remove(object, {}); !removed)
                logger().notice("dictation audio left: {}", removed.error().description());
    };

    const auto wav = CloudTranscription::wave(samples);
    if (auto put = services.storage->upload(object, wav, "audio/wav", {}, {}); !put) {
        logger().notice("dictation upload failed: {}", put.error().description());
        return failed(false);
    }
    uploaded = true;
    const CloudBackend::DocumentData fields{
        {"id", id},
        {"file", id + ".wav"},
        {"originalFileName", id + ".wav"},
        {"contentType", "audio/wav"},
        {"type", "files"},
        {"status", "geupload"},
        {"storagePath", *folder},
        {"tenant", services.tenant},
        {"ownerUid", services.uid},
        {"visibility", "owner"},
        {"isOpenbaar", false},
        {"hiddenInFileManager", true},
        {"_fl_meta_", AnyValue::map({{"createdBy", services.uid}, {"docId", id}, {"locale", services.tenant}})},
    };
    if (auto written = record.set(fields); !written) {
        cleanUp();
        return failed(false);
    }
    recorded = true;

    // The listener below holds these three by reference and they live on this stack, so every
    // return after this point must come after watch.remove().
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Outcome> outcome;
    // Watched before asking, so a quick answer is not missed.
    auto watch = record.addSnapshotListener(
        [&](const CloudBackend::DocumentSnapshot& snapshot) {
            // A transcription wins over an error status in the same snapshot. The start time is
            // taken from the first segment alone and stays empty when that segment has no number,
            // so segments starting at 0.4 and 2.1 give 0.4.
            std::optional<Outcome> found;
            if (const AnyValue* transcription = snapshot.exists() ? snapshot.get("transcription") : nullptr) {
                std::optional<double> start;
                if (const AnyValue* segments = (*transcription)["rawSegments"]; segments && segments->arrayValue())
                    if (!segments->arrayValue()->empty())
                        if (const AnyValue* first = segments->arrayValue()->front()["start"]; first && first->numberValue())
                            start = *first->numberValue();
                found = Outcome{RecognitionService::Result{CloudTranscription::transcriptText(*transcription), start, true}, {}};
            } else if (const AnyValue* status = snapshot.exists() ? snapshot.get("status") : nullptr;
                       status && status->stringValue() && *status->stringValue() == "error") {
                const AnyValue* why = snapshot.get("statusBericht");
                logger().notice("transcription refused: {}", why && why->stringValue() ? *why->stringValue() : "no reason");
                found = Outcome{std::nullopt, RecognitionService::Failure{true}};
            }
            // A snapshot with neither a transcription nor an error is only progress, so the wait
            // goes on.
            if (!found) return;
            const std::lock_guard lock(mutex);
            // The first outcome stands; later snapshots or a watch error do not replace it.
            if (!outcome) outcome = std::move(found);
            changed.notify_all();
        },
        [&](const CloudBackend::BackendError& error) {
            logger().notice("transcription record not watched: {}", error.description());
            const std::lock_guard lock(mutex);
            if (!outcome) outcome = Outcome{std::nullopt, RecognitionService::Failure{false}};
            changed.notify_all();
        });

    const BackendCallable process(services.functions, "verwerkBestand", 120);
    // The reply is only checked for failure. The text itself arrives through the watched record.
    auto reply = process.call(AnyValue::map({{"fileId", id},
                                             {"transcriptionLanguage", language},
                                             {"transcriptionContextPrompt", ""},
                                             {"transcriptionDiarization", false},
                                             {"suppressSuccessNotification", true},
                                             {"transcriptionOnly", true}}));
    if (!reply) {
        logger().notice("verwerkBestand failed: {}", reply.error().description());
        watch.remove();
        cleanUp();
        return failed(false);
    }
    {
        std::unique_lock lock(mutex);
        // The limit starts counting once the call has returned, so the time the call took is not
        // part of it.
        const auto deadline = std::chrono::steady_clock::now() + services.transcriptionLimit;
        // cancel() sets the flag without notifying the condition, so the wait runs in slices of
        // 100 ms to notice it. The outcome is tested before each wait, so one that arrived during
        // the call is taken at once.
        while (!outcome && !cancelled && std::chrono::steady_clock::now() < deadline)
            changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    watch.remove();
    cleanUp();
    const std::lock_guard lock(mutex);
    // Running out of time and being cancelled both leave the outcome empty and end as a failure
    // that is not permanent.
    return outcome ? *outcome : failed(false);
}

// One utterance from first sample to answer. It must be owned by a shared_ptr, because append
// hands shared_from_this() to the event loop. mutex_ guards detector_ and ended_; the cancel flag
// is atomic and needs no lock.
class CloudRequest final : public RecognitionService::Request, public std::enable_shared_from_this<CloudRequest> {
public:
    // The detector is built from the member services_, since the parameter has been moved from by
    // then. This relies on services_ being declared before detector_.
    CloudRequest(std::string language, CloudTranscription::Services services, RecognitionService::Handler handler)
        : language_(std::move(language)), services_(std::move(services)), handler_(std::move(handler)),
          detector_(services_.endpointing.pause, services_.endpointing.longest, services_.endpointing.quiet)
    {
    }

    void append(std::span<const std::int16_t> samples) override
    {
        const std::lock_guard lock(mutex_);
        // Samples that come after the end are dropped, and utteranceEnded is scheduled no more
        // than once.
        if (ended_) return;
        if (detector_.take(samples) != UtteranceDetector::State::ended) return;
        ended_ = true;
        // The call is queued, so it does not run inside this lock, which utteranceEnded takes
        // again. The captured pointer keeps the request alive until then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self = shared_from_this()] { self->utteranceEnded(); }, Qt::QueuedConnection);
    }

    // Ends the utterance early with the samples taken so far. The inner block releases the mutex
    // before utteranceEnded locks it again; holding it across the call would deadlock. The call is
    // direct, so this belongs on the main thread.
    void endAudio() override
    {
        {
            const std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            detector_.end();
        }
        utteranceEnded();
    }

    // Only raises the flag. A running worker stops waiting, still removes its upload and record,
    // and its outcome is then dropped.
    void cancel() override { *cancelled_ = true; }

private:
    // Main thread.
    void utteranceEnded()
    {
        if (*cancelled_) return;
        std::vector<std::int16_t> samples;
        {
            const std::lock_guard lock(mutex_);
            const auto utterance = detector_.utterance();
            samples.assign(utterance.begin(), utterance.end());
        }
        // An utterance without samples is answered at once with an empty text, and the backend is
        // not contacted.
        if (samples.empty()) {
            handler_(RecognitionService::Result{"", std::nullopt, true}, std::nullopt);
            return;
        }
        // The worker keeps the services and the flag; the handler stays on the main thread.
        std::thread([services = services_, language = language_, samples = std::move(samples), cancelled = cancelled_,
                     handler = handler_] {
            auto outcome = transcribe(services, language, samples, *cancelled);
            // The flag is read again on the main thread just before the handler runs, so a cancel
            // made there while the outcome was queued still silences it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [cancelled, handler, outcome = std::move(outcome)] {
                    if (!*cancelled) handler(outcome.result, outcome.failure);
                },
                Qt::QueuedConnection);
        }).detach();
    }

    std::string language_;
    CloudTranscription::Services services_;
    RecognitionService::Handler handler_;
    std::mutex mutex_;
    UtteranceDetector detector_;
    bool ended_ = false;
    // Shared rather than a plain member, because the detached worker does not hold the request and
    // may outlive it.
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

// Keeps what stands before the first hyphen: "nl-NL" gives "nl", and a locale without a hyphen is
// kept whole.
CloudTranscription::CloudTranscription(std::string locale, Services services)
    : language_(locale.substr(0, locale.find('-'))), services_(std::move(services))
{
    if (!services_.storage)
        if (const auto backend = configuredBackend()) services_.storage = backend->storage();
    if (!services_.database) services_.database = firestore();
    if (!services_.functions) services_.functions = backendFunctions();
    if (!services_.newIdentifier) services_.newIdentifier = DesktopAgent::newUUIDString;
}

// A missing offline check counts as online. A service that could not be filled in by the
// constructor makes this false.
bool CloudTranscription::isAvailable() const
{
    if (services_.offline && services_.offline()) return false;
    return !services_.uid.empty() && services_.storage && services_.database && services_.functions;
}

std::shared_ptr<RecognitionService::Request> CloudTranscription::start(Handler handler)
{
    return std::make_shared<CloudRequest>(language_, services_, std::move(handler));
}

// Writes a 44-byte header and then the samples. One second, 16000 samples, gives 32000 data bytes,
// a RIFF size of 32036 and a file of 32044 bytes.
std::vector<std::uint8_t> CloudTranscription::wave(std::span<const std::int16_t> samples)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    // Lowest byte first, as RIFF requires: 16000 is 0x3E80 and goes out in four bytes as 80 3E 00
    // 00.
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto tag = [&](const char* text) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes.
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);     // PCM
    put(1, 2);     // mono
    put(16000, 4); // samples a second
    put(32000, 4); // bytes a second
    put(2, 2);     // bytes a frame
    put(16, 2);    // bits a sample
    tag("data");
    put(dataBytes, 4);
    for (const auto sample : samples) put(static_cast<std::uint16_t>(sample), 2);
    return out;
}

// Segments without a text, or with only blanks, are skipped and add no space: " Hallo ", "" and
// "wereld" give "Hallo wereld". A value without a segment array gives an empty text.
std::string CloudTranscription::transcriptText(const AnyValue& transcription)
{
    std::string text;
    const AnyValue* segments = transcription["rawSegments"];
    if (!segments || !segments->arrayValue()) return text;
    for (const auto& segment : *segments->arrayValue()) {
        const AnyValue* piece = segment["text"];
        if (!piece || !piece->stringValue()) continue;
        const auto trimmed = trimmedText(*piece->stringValue());
        if (trimmed.empty()) continue;
        if (!text.empty()) text += ' ';
        text += trimmed;
    }
    return text;
}

} // namespace Korvane
