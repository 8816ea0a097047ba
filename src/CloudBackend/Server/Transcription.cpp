// How the local server transcribes a file record's audio in the background with the offline recogniser.

#include "CloudBackend/Server/Transcription.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Log.h"

#include "OfflineSpeech/AudioDecoding.h"
#include "OfflineSpeech/SphinxDecoder.h"
#include "OfflineSpeech/WaveAudio.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

// An imported file may be 1 GiB; a recording as WAV is a little smaller.
constexpr std::int64_t largestRecording = 1024LL * 1024 * 1024;
// A recording's longest PCM (16 kHz, about 9.3 hours): a small compressed file may not decode into more.
constexpr std::size_t largestSampleCount = 1'072'693'204 / 2;

// Accepts "en" alone or followed by a region, in either case: "EN-us" and "en_GB" pass, while
// "eng" fails because its third character is no separator. The length is tested first, so an empty
// or one-letter language is refused before any character is read.
bool isEnglish(std::string_view language)
{
    // Shifts only 'A' to 'Z', so the answer does not depend on the C locale.
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    if (language.size() < 2 || lower(language[0]) != 'e' || lower(language[1]) != 'n') return false;
    return language.size() == 2 || language[2] == '-' || language[2] == '_';
}

// One queued request. The language is not checked until the worker takes the job, so an
// unsupported one shows up as an error in the record and not as a failure to the caller.
struct Job {
    std::string fileId;
    std::string language;
};

} // namespace

// A single thread that takes jobs in the order they were added. `mutex_` guards `jobs_` and
// `stopping_`; `decoder_` is touched only by the worker thread and needs no lock.
class TranscriptionWorker {
public:
    // Starting the thread is the last initialisation, so the queue, mutex and flag already exist
    // when run() first uses them.
    explicit TranscriptionWorker(LocalBackend& backend)
        : database_(backend.firestore()), storage_(backend.storage()), thread_([this] { run(); })
    {
    }

    ~TranscriptionWorker()
    {
        {
            // The flag is set under the lock so that the change cannot fall between the worker's
            // test of the condition and its going to sleep, where the notification would be lost.
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        // Waits for the job in hand, however long it takes. Jobs still in the queue are not
        // started, because run() looks at `stopping_` before it takes one.
        thread_.join();
    }

    void add(Job job)
    {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        // Notified after the lock is released, so the worker does not wake only to wait for the
        // mutex.
        ready_.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            Job job;
            {
                // The lock covers only taking the job. Transcription runs without it, so add()
                // does not wait for a long recording.
                std::unique_lock lock(mutex_);
                // The condition also handles spurious wake-ups and a job that was added before the
                // worker began to wait.
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            finish(job.fileId, transcribe(job));
        }
    }

    // The record's new fields.
    AnyValue::Map transcribe(const Job& job)
    {
        // A failure is returned as ordinary record fields, so finish() writes both outcomes the
        // same way.
        const auto failed = [](std::string why) {
            return AnyValue::Map{{"status", "error"}, {"statusBericht", std::move(why)}};
        };
        if (!isEnglish(job.language))
            return failed("Geen spraakherkenning voor de taal \"" + job.language +
                          "\" op deze server: alleen Engels (pocketsphinx en-US) is geïnstalleerd.");
        // The record is read when its turn comes, not when it was queued, so a deletion in between
        // is noticed here.
        auto record = database_->collection("bestanden").document(job.fileId).get();
        if (!record || !record->exists()) return failed("Het bestand bestaat niet meer.");
        const AnyValue* folder = record->get("storagePath");
        const AnyValue* file = record->get("file");
        if (!folder || !folder->stringValue() || !file || !file->stringValue())
            return failed("Het bestand heeft geen opslagpad.");
        // The two fields are joined without a separator, so "storagePath" has to end in its own
        // slash. The token is a fresh one that nothing here cancels, so the destructor waits for a
        // running download too.
        auto bytes = storage_->download(*folder->stringValue() + *file->stringValue(), largestRecording,
                                        DesktopCore::CancellationToken());
        if (!bytes) return failed("Het geluid kon niet worden gelezen: " + bytes.error().description());
        // A recording is already what the recogniser takes; every other format is decoded first.
        auto samples = OfflineSpeech::readWave16kMono(*bytes);
        if (!samples) samples = OfflineSpeech::decodeTo16kMono(*bytes, largestSampleCount);
        // The encoded file can be very large and is no longer needed once decoded. clear() alone
        // would keep its capacity allocated throughout the recognition.
        bytes->clear();
        bytes->shrink_to_fit();
        if (!samples) return failed("Het geluid kon niet worden gedecodeerd: " + samples.error() + ".");
        // The decoder is opened for the first job that gets this far and kept for later ones. A
        // failed attempt leaves `decoder_` empty, so the next job tries again.
        if (!decoder_) {
            const auto model = OfflineSpeech::modelFor("en-US", OfflineSpeech::installedModels());
            if (!model) return failed("Het Engelse spraakmodel (pocketsphinx-en-us) is niet geïnstalleerd.");
            auto opened = OfflineSpeech::SphinxDecoder::open(*model, {.partialInterval = 0});
            if (!opened) {
                DesktopCore::Logger("KorvaneBackend", "Transcription").error("no speech decoder: {}", opened.error());
                return failed("De spraakherkenning start niet: " + opened.error() + ".");
            }
            decoder_ = std::move(*opened);
        }
        AnyValue::Array segments;
        // Speakers are not told apart: each segment gets the same label.
        for (const auto& segment : OfflineSpeech::transcribe(*decoder_, *samples))
            segments.push_back(AnyValue::map({{"text", segment.text},
                                              {"speaker", "SPEAKER_00"},
                                              {"start", segment.start},
                                              {"end", segment.end}}));
        // Seconds of decoded sound, so 48,000 samples at 16 kHz give 3.0.
        const double duration = static_cast<double>(samples->size()) / OfflineSpeech::SphinxDecoder::sampleRate;
        return {{"status", "afgerond"},
                {"transcription", AnyValue::map({{"rawSegments", AnyValue(std::move(segments))}, {"duration", duration}})}};
    }

    void finish(const std::string& fileId, AnyValue::Map fields)
    {
        // A record removed meanwhile stays removed.
        const auto reference = database_->collection("bestanden").document(fileId);
        // update() fails on a missing document where a set would create it anew. The failure is
        // only logged, as no caller is waiting for the outcome.
        if (auto updated = reference.update(fields); !updated)
            DesktopCore::Logger("KorvaneBackend", "Transcription").notice("record not updated: {}", updated.error().description());
    }

    std::shared_ptr<Firestore> database_;
    std::shared_ptr<Storage> storage_;
    std::unique_ptr<OfflineSpeech::SphinxDecoder> decoder_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    // Declared last because members are initialised in declaration order, and the thread uses the
    // ones above as soon as it starts.
    std::thread thread_;
};

Transcriptions::Transcriptions(LocalBackend& backend) : backend_(backend) {}

// Defined here, where TranscriptionWorker is a complete type, because the unique_ptr needs that to
// delete it.
Transcriptions::~Transcriptions() = default;

void Transcriptions::transcribe(const std::string& fileId, const std::string& language)
{
    // Without the lock, two simultaneous first calls could each create a worker.
    const std::lock_guard lock(mutex_);
    // The worker (and its model) starts with the first recording.
    if (!worker_) worker_ = std::make_unique<TranscriptionWorker>(backend_);
    worker_->add({fileId, language});
}

// Unlike the queued transcription, this recognises the sound in the calling thread and returns the
// segments directly, without touching a record.
std::expected<AnyValue, BackendError> taskCompletion(const AnyValue& body)
{
    const AnyValue* op = body["op"];
    if (!op || !op->stringValue() || *op->stringValue() != "transcription")
        return std::unexpected(functionsError(StatusCode::invalidArgument, "Onbekende opdracht."));
    const AnyValue* audio = body["audio"];
    const AnyValue* pcm = audio ? (*audio)["pcm"] : nullptr;
    const AnyValue* rate = audio ? (*audio)["sampleRate"] : nullptr;
    // The rate is compared as an optional, so a missing number is refused just as 44100 is.
    // Nothing is resampled here.
    if (!pcm || !pcm->stringValue() || !rate || rate->numberValue() != std::optional<double>(OfflineSpeech::SphinxDecoder::sampleRate))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "audio.pcm en audio.sampleRate 16000 zijn verplicht."));
    const auto bytes = DesktopCore::base64Decode(*pcm->stringValue());
    if (!bytes) return std::unexpected(functionsError(StatusCode::invalidArgument, "audio.pcm is geen Base64."));
    // Two bytes make one sample; an odd byte at the end is dropped, so 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes->size() / 2);
    // The low byte comes first: 0x34 0x12 becomes 0x1234, and 0xFF 0xFF becomes 65535, which the
    // cast turns into -1.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
    const auto model = OfflineSpeech::modelFor("en-US", OfflineSpeech::installedModels());
    // A model that is not installed is reported as failed-precondition, while a decoder that does
    // not open is unavailable, so the caller can tell the two apart.
    if (!model)
        return std::unexpected(functionsError(StatusCode::failedPrecondition, "Het Engelse spraakmodel (pocketsphinx-en-us) is niet geïnstalleerd."));
    // A decoder per request: requests come three at a time and one decoder serves one thread.
    auto decoder = OfflineSpeech::SphinxDecoder::open(*model, {.partialInterval = 0});
    if (!decoder) return std::unexpected(functionsError(StatusCode::unavailable, "De spraakherkenning start niet: " + decoder.error() + "."));
    AnyValue::Array segments;
    for (const auto& segment : OfflineSpeech::transcribe(**decoder, samples))
        segments.push_back(
            AnyValue::map({{"text", segment.text}, {"speaker", "SPEAKER_00"}, {"start", segment.start}, {"end", segment.end}}));
    return AnyValue::map({{"segments", AnyValue(std::move(segments))}});
}

} // namespace CloudBackend
