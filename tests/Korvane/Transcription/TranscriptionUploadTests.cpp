// A local recording transcribed by korvane-backend served in this process: sealed audio of an
// English clip goes up, is transcribed by the platform, and its text lands in the transcript.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Transcription/TranscriptionModel.h"
#include "Korvane/Transcription/TranscriptionUpload.h"
#include "Korvane/Transcription/TranscriptWork.h"

#include "DesktopCore/RecordingContainer.h"

#include "Korvane/Session/DemoTeacherRestTest.h"
#include "support/ForwardingFirestore.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace Korvane {
namespace {

// The container format a recording of `id` is sealed with.
DesktopCore::RecordingContainer::EncryptedAudioFormat audioFormat(std::span<const std::uint8_t> key, std::string id)
{
    // The bytes behind the span are copied into the format, so a key passed as a temporary, as
    // `recordGoForward` does with `testKey()`, need not live longer than the call. The id goes in
    // beside the key, so a recording is sealed under its own id.
    return {DesktopCore::Bytes(key.begin(), key.end()), std::move(id)};
}

using namespace std::chrono_literals;
using DesktopCore::AnyValue;
namespace fs = std::filesystem;

// The fixture's store, the audio writer and the models built in the tests all get their key here.
// It has to be the same on every call: the tests let one store read what another object wrote to
// the same folder, which a random key would prevent.
LocalRecordingStore::Key testKey()
{
    LocalRecordingStore::Key key{};
    key.fill(0x5a);
    return key;
}

// Whatever the function does, the caller hears that its time ran out.
class LateFunctions final : public CloudBackend::Functions {
public:
    explicit LateFunctions(std::shared_ptr<CloudBackend::Functions> real) : real_(std::move(real)) {}
    std::string region() const override { return real_->region(); }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue& payload,
                                                             std::chrono::milliseconds timeout,
                                                             const DesktopCore::CancellationToken& token) override
    {
        (void)real_->call(name, payload, timeout, token);
        // The real call has already returned here and its result is dropped, whether it succeeded
        // or failed. The caller sees `deadlineExceeded` at once, without its timeout having to
        // pass, so a test needs no long wait to reach this case.
        return std::unexpected(
            CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::deadlineExceeded, "late"));
    }
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload,
                                                               std::chrono::milliseconds timeout,
                                                               const CloudBackend::StreamMessageHandler& onMessage,
                                                               const DesktopCore::CancellationToken& token) override
    {
        return real_->stream(name, payload, timeout, onMessage, token);
    }

private:
    std::shared_ptr<CloudBackend::Functions> real_;
};

// "verwerkBestand" as a platform that takes the file and never finishes it: it answers at once, or
// holds the call until the caller cancels it. Other functions pass on.
class UnfinishedProcessing final : public CloudBackend::Functions {
public:
    UnfinishedProcessing(std::shared_ptr<CloudBackend::Functions> real, bool holds)
        : real_(std::move(real)), holds_(holds)
    {
    }
    std::string region() const override { return real_->region(); }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue& payload,
                                                             std::chrono::milliseconds timeout,
                                                             const DesktopCore::CancellationToken& token) override
    {
        // Only this one function is replaced. Anything else the chain or the model calls still
        // reaches the real backend, so the steps around the processing behave as usual.
        if (name != "verwerkBestand") return real_->call(name, payload, timeout, token);
        if (holds_) {
            std::unique_lock lock(mutex_);
            // The predicate below reads the token, but a condition variable does not notice a
            // token changing, so this callback wakes it. The callback takes the mutex first: a
            // cancel arriving between the predicate's check and the actual wait has to block until
            // the wait has released the mutex, so its notification cannot be missed.
            const auto woken = token.onCancel([this] {
                const std::lock_guard hold(mutex_);
                changed_.notify_all();
            });
            // Set with the mutex held and before the wait. A test that sees it may cancel
            // immediately: the wake-up cannot get the mutex until the wait has begun.
            entered = true;
            // The bound only ends a test whose call is never cancelled.
            changed_.wait_for(lock, std::chrono::minutes(2), [&] { return token.isCancelled(); });
            // Tells a cancelled call from one that ran into the two-minute bound, where the token
            // is still not cancelled and this stays false.
            cancelled = token.isCancelled();
        }
        answered = true;
        // The same success is returned after a cancel as after an immediate answer, so a caller
        // that was cancelled must not take this result as a reason to go on.
        return AnyValue::map({{"success", true}});
    }
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload,
                                                               std::chrono::milliseconds timeout,
                                                               const CloudBackend::StreamMessageHandler& onMessage,
                                                               const DesktopCore::CancellationToken& token) override
    {
        return real_->stream(name, payload, timeout, onMessage, token);
    }

    // These are atomic because the test reads them from its own thread while the call may still be
    // held on another. `cancelled` can become true only in the holding mode; when the call answers
    // at once it stays false.
    std::atomic<bool> entered{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> cancelled{false};

private:
    std::shared_ptr<CloudBackend::Functions> real_;
    bool holds_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A database that counts the listeners on file records still open.
class FileRecordListeners final : public TestSupport::ForwardingFirestore {
public:
    using ForwardingFirestore::ForwardingFirestore;
    CloudBackend::ListenerRegistration
    listenDocument(const std::string& path, std::function<void(const CloudBackend::DocumentSnapshot&)> onNext,
                   std::function<void(const CloudBackend::BackendError&)> onError) override
    {
        // The wrapped registration is held by a shared pointer, so the closure that removes it
        // keeps it alive for as long as the outer registration exists. The caller gets only the
        // outer one, and removing that has to remove this one too.
        auto inner = std::make_shared<CloudBackend::ListenerRegistration>(
            inner_->listenDocument(path, std::move(onNext), std::move(onError)));
        // Listeners on other documents work the same but stay out of the count. A path holding
        // "bestanden/" followed by an id is counted, while one below "accounts/" that ends in a
        // transcript's id is not.
        if (path.find("bestanden/") == std::string::npos)
            return CloudBackend::ListenerRegistration([inner] { inner->remove(); });
        ++*open_;
        // The closure takes its own share of the counter and does not capture the database, so a
        // registration removed after the database object has gone can still lower the count. The
        // inner listener is removed first, so a count of 0 means the removal of the wrapped
        // listener has returned.
        return CloudBackend::ListenerRegistration([inner, open = open_] {
            inner->remove();
            --*open;
        });
    }
    int open() const { return *open_; }

private:
    std::shared_ptr<std::atomic<int>> open_ = std::make_shared<std::atomic<int>>(0);
};

// Adds a local recording store and a set of chain services to a session with a served backend.
// Tests make a recording, run it through the chain or a model, and then compare three places: the
// local store, the documents read directly through `backend->local`, and `marked`, the failures
// handed out.
class TranscriptionUploadTest : public SessionTesting::DemoTeacherRestTest {
protected:
    // goforward.raw (16 kHz mono s16le) sealed as the recorder writes it, in 32,000-byte batches.
    LocalRecording recordGoForward(const std::string& id)
    {
        std::ifstream in("/usr/share/pocketsphinx/test/data/goforward.raw", std::ios::binary);
        const DesktopCore::Bytes pcm{std::istreambuf_iterator<char>(in), {}};
        // More than one batch of audio is needed for the loop below to append at least twice, so
        // that batches following the first are covered too. A missing or empty clip also shows up
        // here.
        EXPECT_GT(pcm.size(), 32000u);
        LocalRecording record;
        record.id = id;
        record.projectId = "demo-project";
        record.uid = uid;
        record.tenant = "demoschool";
        record.title = "Go forward";
        record.context = "single_speaker";
        record.language = "en";
        record.startedAt = 1000;
        record.maxBytes = maxRecordingBytes(16000);
        // The record is created before the audio, because the writer puts `audio.wav` inside the
        // recording's folder under the store's root. It is saved a second time at the end, when
        // the status and the byte count are known.
        EXPECT_TRUE(store.create(record).has_value());
        auto writer = DesktopCore::EncryptedAudioWriter::create(store.root() / id / "audio.wav", audioFormat(testKey(), id), 16000);
        EXPECT_TRUE(writer.has_value());
        // At 16,000 samples a second and two bytes a sample a batch is one second of sound. The
        // last batch takes what is left: 70,000 bytes, for example, would go in as 32,000, 32,000
        // and 6,000. Without the minimum the last `subspan` would reach past the end of the clip.
        for (std::size_t at = 0; at < pcm.size(); at += 32000)
            EXPECT_TRUE(writer->append(std::span(pcm).subspan(at, std::min<std::size_t>(32000, pcm.size() - at))).has_value());
        EXPECT_TRUE(writer->finish().has_value());
        // The recording counts as stopped only after `finish` has closed the audio. `byteCount` is
        // the size of the plain samples, not of the sealed file on disk.
        record.status = LocalRecording::Status::stopped;
        record.byteCount = pcm.size();
        EXPECT_TRUE(store.save(record).has_value());
        return record;
    }

    // goforward.raw encoded by ffmpeg with `options` and imported as `name`, as a dropped file is kept.
    std::optional<LocalRecording> importGoForward(const std::string& id, const std::string& name, const std::string& options)
    {
        LocalRecording record;
        record.id = id;
        record.projectId = "demo-project";
        record.uid = uid;
        record.tenant = "demoschool";
        record.title = name;
        record.context = "single_speaker";
        record.language = "en";
        record.startedAt = 1000;
        record.maxBytes = maxRecordingBytes(16000);
        record.status = LocalRecording::Status::stopped;
        record.importedName = name;
        // The dot is cut off, so "les.m4a" gives "m4a". The name has to have an extension: for one
        // without, `substr(1)` on an empty string throws. Only the extension is taken from the
        // name; the file itself is kept as "source." followed by it.
        record.importedExtension = fs::path(name).extension().string().substr(1);
        // Set by hand and not measured from the encoded file, so it does not change with the
        // options given to ffmpeg.
        record.importedDuration = 3.0;
        EXPECT_TRUE(store.create(record).has_value());
        const fs::path source = store.root() / id / ("source." + *record.importedExtension);
        const std::string command = "ffmpeg -v error -y -f s16le -ar 16000 -ac 1 -i /usr/share/pocketsphinx/test/data/goforward.raw " +
                                    options + " '" + source.string() + "'";
        // No value means ffmpeg could not make the file, for instance because it lacks the
        // encoder. The record created above is then still in the store, without its source file,
        // so the caller has to stop there.
        if (std::system(command.c_str()) != 0) return std::nullopt;
        EXPECT_TRUE(store.save(record).has_value());
        return record;
    }

    // Builds what a chain needs against the served backend, with every part open to change before
    // the chain is made: tests swap the functions, the database, the clock, the limit or a
    // callback. The callbacks capture the fixture, so a chain using them must not outlive the
    // test.
    TranscriptionUpload::Services services(std::shared_ptr<CloudBackend::Functions> functions = nullptr)
    {
        TranscriptionUpload::Services services;
        services.storage = rest->storage();
        services.database = rest->firestore();
        services.functions = functions ? functions : rest->functions("europe-west1");
        // Identifiers are predictable, so a test can name the file record it expects: the first
        // ends in 000000000001. The counter doubles as a record of how many were handed out, which
        // is how a test sees that a retry made no second file.
        services.newIdentifier = [this] { return "0f8c2a4e-7d1b-4c59-9a3e-00000000000" + std::to_string(++files); };
        services.transcriptLimit = 120s;
        // Uses the model's own function, so the chain's tests go through the same step that writes
        // the audio's address to the transcript and turns the recording to processing in the
        // store.
        services.attachAudio = [this](LocalRecording record, const std::string& url) {
            return TranscriptionModel::attachAudio(store, rest->firestore(), std::move(record), url);
        };
        // Only notes what was handed over and changes nothing in the store. That is why tests can
        // demand that `lastError` stays empty there after a failure: a value would mean that the
        // chain had written it itself.
        services.markFailed = [this](const LocalRecording& record, LocalRecording::Failure failure,
                                     std::optional<LocalRecording::Status> status) {
            const std::lock_guard lock(markedMutex);
            marked.push_back({record.id, failure, status});
        };
        return services;
    }

    // The chain's road as the model runs it: the upload, then the processing, whose wait for the
    // transcript runs on this thread's event loop.
    TranscriptionUpload::Outcome transcribed(TranscriptionUpload::Services chainServices, const LocalRecording& record)
    {
        // The upload runs on this thread and returns before the processing starts. A failed upload
        // ends here with its own error, and `process` is never called for it. On success the
        // uploaded result is moved on, since the processing takes it over.
        auto chain = std::make_shared<TranscriptionUpload>(store, std::move(chainServices));
        auto uploaded = chain->upload(record);
        if (!uploaded) return std::unexpected(uploaded.error());
        QObject context;
        // The result lives on the heap and the callback holds a share of it, so a callback that
        // comes after `spinUntil` has given up does not write to a local that is gone. The outer
        // optional tells "not ended yet" from an outcome that is itself a failure.
        auto outcome = std::make_shared<std::optional<TranscriptionUpload::Outcome>>();
        chain->process(std::move(*uploaded), &context,
                       [outcome](TranscriptionUpload::Outcome text) { *outcome = std::move(text); });
        EXPECT_TRUE(SessionTesting::spinUntil([&] { return outcome->has_value(); })) << "the processing ended";
        chain->cancel();
        // A processing that never ended gives a default failure instead of a read of an empty
        // optional, so the calling test goes on to its own checks after the expectation above has
        // already failed.
        return outcome->value_or(std::unexpected(TranscriptionFailure{}));
    }

    // The stream's format as ffprobe reads it from the uploaded object.
    std::string probe(const std::string& object)
    {
        // The object is read directly from the backend's storage, not through the client the chain
        // uses, so this sees what was really stored. The limit of `1 << 24` bytes is 16 MiB.
        auto bytes = backend->local->storage()->download(object, 1 << 24, {});
        EXPECT_TRUE(bytes.has_value());
        const fs::path file = folder.path() / "uploaded.wav";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        const std::string command = "ffprobe -v error -show_entries stream=sample_rate,channels,sample_fmt -of csv=p=0 " +
                                    file.string();
        FILE* pipe = ::popen(command.c_str(), "r");
        char line[128] = {};
        // `fgets` reads one line and keeps its newline, so an expected value has to end in one.
        // The line must be read before the pipe is closed. An empty string comes back when the
        // pipe could not be opened or ffprobe printed nothing.
        const bool read = pipe && std::fgets(line, sizeof line, pipe);
        if (pipe) ::pclose(pipe);
        return read ? std::string(line) : std::string();
    }

    // The failures the chain handed to the model to record, in order.
    struct Marked {
        std::string id;
        LocalRecording::Failure failure;
        // No value means that the recording keeps the status it has. Failures of the processing
        // come this way, while those of the upload carry `stopped`.
        std::optional<LocalRecording::Status> status;
        // Lets a test compare the whole list in one expectation, which also catches a failure that
        // was handed over twice.
        friend bool operator==(const Marked&, const Marked&) = default;
    };
    std::mutex markedMutex;
    std::vector<Marked> marked;

    int files = 0;
    // Declared before the store, whose initialiser asks it for a path. Members are destroyed in
    // reverse order, so the store also goes before the folder does.
    TestSupport::TemporaryFolder folder{"korvane-transcription"};
    LocalRecordingStore store{folder.path() / "recordings", [] { return std::optional(testKey()); }};
};

// A processing call that never reached the backend is not tolerable; the functions' own "unavailable" is.
TEST(TranscriptionProcessingCall, ARequestThatNeverReachedTheBackendIsNotTolerable)
{
    using namespace CloudBackend;
    // A refused connection means that no platform has the file in hand, so no transcript can
    // follow and waiting for one is useless. An `unavailable` that the functions answer themselves
    // carries no such certainty, so the chain may go on to wait.
    EXPECT_FALSE(TranscriptionUpload::tolerableProcessingCallErrors(
        BackendError::connectionFailed(Service::functions, ConnectionFailure::refused, "x")));
    EXPECT_TRUE(TranscriptionUpload::tolerableProcessingCallErrors(
        BackendError(Service::functions, StatusCode::unavailable, "bezet")));
}

TEST_F(TranscriptionUploadTest, RecordingIsUploadedTranscribedAndRemovedLocally)
{
    const auto record = recordGoForward("rec-goforward-1");
    std::vector<TranscriptionUpload::Phase> phases;
    auto upload = services();
    // Progress can be reported many times within one phase, with another value each time. Only a
    // change of phase is kept, so the list shows the order of the phases whatever the number of
    // reports.
    upload.progress = [&](TranscriptionUpload::Phase phase, std::optional<double>) {
        if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    };
    auto text = transcribed(std::move(upload), record);
    ASSERT_TRUE(text.has_value()) << (text.error().backend ? text.error().backend->description() : "store error");
    EXPECT_NE(text->find("forward"), std::string::npos) << *text;
    EXPECT_EQ(phases, (std::vector{TranscriptionUpload::Phase::converting, TranscriptionUpload::Phase::uploading,
                                   TranscriptionUpload::Phase::processing}));

    const std::string fileId = "0f8c2a4e-7d1b-4c59-9a3e-000000000001";
    // Read directly from the served database, so the checks do not depend on the client that wrote
    // the record.
    auto file = backend->local->firestore()->collection("bestanden").document(fileId).get();
    ASSERT_TRUE(file.has_value() && file->exists());
    EXPECT_EQ(*file->get("file")->stringValue(), "transcription_rec-goforward-1_final_full.wav");
    EXPECT_EQ(*file->get("transcriptionId")->stringValue(), "rec-goforward-1");
    const std::string object = "tenantDocs/demoschool/userDocs/" + uid + "/files/" + fileId +
                               "/transcription_rec-goforward-1_final_full.wav";
    // ffprobe prints the sample format before the rate and the channels, whatever order they were
    // asked in. The values are those of the recorded clip: signed 16-bit, 16,000 Hz, mono.
    EXPECT_EQ(probe(object), "s16,16000,1\n");
    // The file record's folder, and the school's above it, exist for the file manager.
    for (const std::string& folder : {std::string("demoschool"), uid}) {
        auto made = backend->local->firestore()->collection("folders").document(folder).get();
        EXPECT_TRUE(made.has_value() && made->exists()) << folder;
    }

    auto transcript = backend->local->firestore()->collection("accounts/" + uid + "/transcripties").document("rec-goforward-1").get();
    ASSERT_TRUE(transcript.has_value() && transcript->exists());
    EXPECT_EQ(*transcript->get("status")->stringValue(), "completed");
    // The expected text is worked out from the platform's file record with the same function the
    // program offers for it, so the test does not depend on how the recogniser spells the rest of
    // the sentence.
    EXPECT_EQ(*transcript->get("text")->stringValue(), TranscriptText::finishedTranscriptText(AnyValue(file->data())));
    EXPECT_EQ(transcript->get("duration")->numberValue(), 3.0);
    // The player finds the audio through the transcript.
    const auto shown = TranscriptRecord::fromDocument("rec-goforward-1", transcript->data());
    ASSERT_EQ(shown.audioURLs.size(), 1u);
    EXPECT_NE(shown.audioURLs[0].find("transcription_rec-goforward-1_final_full.wav"), std::string::npos) << shown.audioURLs[0];
    EXPECT_EQ(*transcript->get("audioFormat")->stringValue(), "audio/wav");
    // The local copy goes only when the transcript is complete. The tests of failures check the
    // opposite, that the recording can still be loaded.
    EXPECT_FALSE(fs::exists(store.root() / "rec-goforward-1"));
}

TEST_F(TranscriptionUploadTest, LateAnswerOfTheProcessingCallStillCompletes)
{
    const auto record = recordGoForward("rec-goforward-2");
    auto text = transcribed(services(std::make_shared<LateFunctions>(rest->functions("europe-west1"))), record);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("forward"), std::string::npos) << *text;
    EXPECT_FALSE(fs::exists(store.root() / "rec-goforward-2"));
}

TEST_F(TranscriptionUploadTest, RefusedLanguageLeavesTheRecordingForAnotherTry)
{
    auto record = recordGoForward("rec-goforward-3");
    // Only the copy given to the chain changes; the clip stays the same English one. The upload
    // therefore succeeds and the refusal comes from the processing, which is what puts the
    // recording past its upload when it fails.
    record.language = "nl";
    auto text = transcribed(services(), record);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().step, LocalRecording::Failure::processing);
    auto kept = store.load("rec-goforward-3");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->status, LocalRecording::Status::processing);
    // The model records the failure; the chain only hands it over, keeping the status.
    EXPECT_FALSE(kept->lastError.has_value());
    EXPECT_EQ(marked, (std::vector<Marked>{{"rec-goforward-3", LocalRecording::Failure::processing, std::nullopt}}));
    // The file id has to survive the failure, because a later attempt uses it to skip the upload.
    EXPECT_TRUE(kept->fileId.has_value());
    // The transcript pointed to the audio before the backend was asked.
    auto transcript = backend->local->firestore()->collection("accounts/" + uid + "/transcripties").document("rec-goforward-3").get();
    ASSERT_TRUE(transcript.has_value() && transcript->exists());
    ASSERT_TRUE(transcript->get("audioUrl") && transcript->get("audioUrl")->arrayValue());
    EXPECT_EQ(transcript->get("audioUrl")->arrayValue()->size(), 1u);
    EXPECT_EQ(*transcript->get("text")->stringValue(), "");
}

// The account changed while the chain ran: the recording is no longer the signed-in user's, so it
// is neither marked failed nor told, and no transcript is stored for it.
TEST_F(TranscriptionUploadTest, ARecordingThatStopsBeingTheUsersOwnIsLeftWithoutAFailure)
{
    const struct {
        int ownedChecks; // how many times the chain still finds it the user's own
        LocalRecording::Status status;
        bool uploaded;
    } cases[] = {
        {0, LocalRecording::Status::stopped, false},    // after the audio is read
        {1, LocalRecording::Status::stopped, false},    // after the audio went up
        {2, LocalRecording::Status::processing, true},  // before the transcript is stored
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string id = "rec-foreign-" + std::to_string(++number);
        auto record = recordGoForward(id);
        auto chainServices = services();
        auto checks = std::make_shared<int>(0);
        // The counter is shared, so copies of this callback count together. With a limit of 1 the
        // first check compares 0 with 1 and passes, and the second compares 1 with 1 and fails.
        // With 0 the very first check already fails.
        chainServices.owns = [checks, limit = c.ownedChecks](const LocalRecording&) { return (*checks)++ < limit; };
        auto text = transcribed(std::move(chainServices), record);
        ASSERT_FALSE(text.has_value()) << c.ownedChecks;
        EXPECT_TRUE(text.error().foreign) << c.ownedChecks;
        auto kept = store.load(id);
        ASSERT_TRUE(kept.has_value()) << c.ownedChecks;
        EXPECT_EQ(kept->status, c.status) << c.ownedChecks;
        EXPECT_FALSE(kept->lastError.has_value()) << c.ownedChecks;
        // Nothing clears this list between the cases, so it shows at each case that none of the
        // earlier ones handed over a failure either.
        EXPECT_TRUE(marked.empty()) << c.ownedChecks;
        EXPECT_EQ(kept->fileId.has_value(), c.uploaded) << c.ownedChecks;
        auto transcript = backend->local->firestore()->collection("accounts/" + uid + "/transcripties").document(id).get();
        ASSERT_TRUE(transcript.has_value());
        // The transcript may not exist yet when the chain stops early. In the last case the audio
        // has been attached already, so there may be a document, but its text must still be empty.
        if (transcript->exists() && transcript->get("text")) {
            EXPECT_EQ(*transcript->get("text")->stringValue(), "") << c.ownedChecks;
        }
    }
}

// A retry of a recording whose audio is in the cloud already asks for the transcript again and
// sends nothing.
TEST_F(TranscriptionUploadTest, AFailedProcessingRetriedShowsNoErrorMarkAndOnlyAttachesAgain)
{
    auto record = recordGoForward("rec-goforward-again");
    record.language = "nl";
    // The first attempt is a real one that fails at the processing. It leaves a stored recording
    // with a file id and an audio address, which is the state the retry has to start from.
    ASSERT_FALSE(transcribed(services(), record).has_value());
    auto kept = store.load(record.id);
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->status, LocalRecording::Status::processing);
    ASSERT_TRUE(kept->fileId.has_value());
    ASSERT_TRUE(kept->audioUrl.has_value());
    kept->language = "en";
    kept->lastError = LocalRecording::Failure::processing; // as the model marks a failed processing
    // Saved to the store, not just set on the copy, because the progress callback below reads the
    // store. The mark would show up there if the chain did not take it away before reporting its
    // first phase.
    ASSERT_TRUE(store.save(*kept).has_value());

    // Each phase as it starts, with its value and the recording the list shows at that moment.
    struct Seen {
        TranscriptionUpload::Phase phase;
        std::optional<double> value;
        std::optional<LocalRecording::Status> status;
        std::optional<LocalRecording::Failure> lastError;
    };
    std::vector<Seen> seen;
    auto again = services();
    again.progress = [&](TranscriptionUpload::Phase phase, std::optional<double> value) {
        if (!seen.empty() && seen.back().phase == phase) return;
        // The store is read inside the callback, at the moment the phase is reported. Reading it
        // after the chain has ended would miss a status or a mark that was wrong only for a while,
        // and by then the recording is gone from the store.
        const auto shown = store.load(record.id);
        seen.push_back({phase, value, shown ? std::optional(shown->status) : std::nullopt,
                        shown ? shown->lastError : std::nullopt});
    };
    auto text = transcribed(std::move(again), *kept);
    ASSERT_TRUE(text.has_value()) << (text.error().backend ? text.error().backend->description() : "store error");
    EXPECT_NE(text->find("forward"), std::string::npos) << *text;
    // Two phases and no more: `converting` is absent, because the audio in the cloud makes it
    // needless to read the local file again.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].phase, TranscriptionUpload::Phase::uploading);
    EXPECT_EQ(seen[0].value, 1.0) << "the audio is up already";
    EXPECT_EQ(seen[0].status, LocalRecording::Status::uploading);
    EXPECT_EQ(seen[0].lastError, std::nullopt) << "no failure mark beside the progress";
    EXPECT_EQ(seen[1].phase, TranscriptionUpload::Phase::processing);
    EXPECT_EQ(seen[1].status, LocalRecording::Status::processing);
    EXPECT_EQ(seen[1].lastError, std::nullopt);
    // The one identifier was taken by the first attempt; the retry asked for none.
    EXPECT_EQ(files, 1) << "no second file";
}

TEST_F(TranscriptionUploadTest, AttachingAudioListsItsAddressOnceAndMakesTheRecordingProcessing)
{
    struct Case {
        const char* id;
        std::optional<AnyValue> before; // the document's "audioUrl"; none: no document
        const char* extension;          // imported; null: the microphone
        std::vector<std::string> after;
        const char* format;
    };
    const std::string url = "http://127.0.0.1/audio/new.wav";
    // The cases cover each form the field can have: no document, a single string, a list that
    // holds the address already, and an empty list. A single string becomes a list with the old
    // address first and the new one after it. The unknown extension "xyz" gives "audio/mpeg" when
    // the address is new, and no format at all when it was listed already.
    const std::vector<Case> cases{
        {"att-missing", std::nullopt, nullptr, {url}, "audio/wav"},
        {"att-single", AnyValue("http://127.0.0.1/audio/old.wav"), "m4a", {"http://127.0.0.1/audio/old.wav", url}, "audio/mp4"},
        {"att-listed", AnyValue(AnyValue::Array{AnyValue(url)}), "xyz", {url}, nullptr},
        {"att-unknown", AnyValue(AnyValue::Array{}), "xyz", {url}, "audio/mpeg"},
        // The system's type for the extension, also where it is no audio type.
        {"att-mpeg", AnyValue(AnyValue::Array{}), "mpeg", {url}, "video/mpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto document = backend->local->firestore()->collection("accounts/" + uid + "/transcripties").document(c.id);
        if (c.before) {
            // The title and the status differ from what a new document would get, so the checks
            // below can tell a document that was kept from one that was overwritten.
            ASSERT_TRUE(document.set({{"id", c.id}, {"title", "Kept"}, {"status", "processing"}, {"audioUrl", *c.before}}).has_value());
        }
        LocalRecording record;
        record.id = c.id;
        record.uid = uid;
        record.tenant = "demoschool";
        record.title = "Nieuw";
        record.sampleRate = 16000;
        record.byteCount = 96000;
        record.maxBytes = maxRecordingBytes(16000);
        record.status = LocalRecording::Status::uploading;
        if (c.extension) {
            record.importedExtension = c.extension;
            record.importedDuration = 4.2;
        }
        ASSERT_TRUE(store.create(record).has_value());
        auto attached = TranscriptionModel::attachAudio(store, rest->firestore(), record, url);
        ASSERT_TRUE(attached.has_value()) << attached.error().description();
        EXPECT_EQ(attached->status, LocalRecording::Status::processing);
        // The status is checked in the returned record and in the store, since a later start knows
        // only the stored one.
        EXPECT_EQ(store.load(c.id)->status, LocalRecording::Status::processing);
        auto written = document.get();
        ASSERT_TRUE(written.has_value() && written->exists());
        std::vector<std::string> urls;
        for (const AnyValue& part : *written->get("audioUrl")->arrayValue()) urls.push_back(*part.stringValue());
        EXPECT_EQ(urls, c.after);
        // A listed address writes nothing: no format is added.
        if (c.format) {
            EXPECT_EQ(*written->get("audioFormat")->stringValue(), c.format);
        } else {
            // `get` gives a null pointer for a field that is absent, which here means that the
            // document was left as it was.
            EXPECT_EQ(written->get("audioFormat"), nullptr);
        }
        // Only a new document gets the recording's title, an empty text and "completed".
        EXPECT_EQ(*written->get("title")->stringValue(), c.before ? "Kept" : "Nieuw");
        EXPECT_EQ(*written->get("status")->stringValue(), c.before ? "processing" : "completed");
        if (!c.before) {
            EXPECT_EQ(*written->get("text")->stringValue(), "");
            // Worked out from the byte count: 96,000 bytes at 16,000 samples a second and two
            // bytes a sample are 3.0 seconds.
            EXPECT_EQ(written->get("duration")->numberValue(), 3.0);
        }
    }
}

TEST_F(TranscriptionUploadTest, ImportedMp3AndM4aAreDecodedAndTranscribedByThePlatform)
{
    // The imported files are encoded during the test, so a machine without ffmpeg skips it instead
    // of failing.
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* id;
        const char* name;
        const char* options;
        const char* type;
    };
    // Rates and channels other than the recogniser's, as phones record them.
    for (const Case& imported : {Case{"imp-goforward-mp3", "LES.mp3", "-ar 44100 -ac 2 -b:a 96k", "audio/mpeg"},
                                 Case{"imp-goforward-m4a", "les.m4a", "-c:a aac -ar 48000", "audio/mp4"}}) {
        SCOPED_TRACE(imported.name);
        const auto record = importGoForward(imported.id, imported.name, imported.options);
        ASSERT_TRUE(record.has_value());
        auto text = transcribed(services(), *record);
        ASSERT_TRUE(text.has_value()) << (text.error().backend ? text.error().backend->description() : "store error");
        EXPECT_NE(text->find("forward"), std::string::npos) << *text;
        auto transcript = backend->local->firestore()->collection("accounts/" + uid + "/transcripties").document(imported.id).get();
        ASSERT_TRUE(transcript.has_value() && transcript->exists());
        EXPECT_EQ(*transcript->get("status")->stringValue(), "completed");
        EXPECT_EQ(*transcript->get("audioFormat")->stringValue(), imported.type);
        EXPECT_FALSE(fs::exists(store.root() / imported.id));
    }
}

TEST_F(TranscriptionUploadTest, ImportedFileThatIsNoAudioEndsInAnErrorNotAHang)
{
    LocalRecording record;
    record.id = "imp-not-audio";
    record.uid = uid;
    record.tenant = "demoschool";
    record.title = "les";
    record.language = "en";
    record.startedAt = 1000;
    record.maxBytes = maxRecordingBytes(16000);
    record.status = LocalRecording::Status::stopped;
    record.importedName = "les.mp3";
    record.importedExtension = "mp3";
    ASSERT_TRUE(store.create(record).has_value());
    // Plain text under an extension that promises mp3. The upload does not reject it, so the error
    // has to come from the platform and reach the chain as a failed processing.
    std::ofstream(store.root() / record.id / "source.mp3") << "Dit is een tekstbestand, geen geluid.\n";
    auto text = transcribed(services(), record);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().step, LocalRecording::Failure::processing);
    auto kept = store.load(record.id);
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->lastError.has_value());
    EXPECT_EQ(marked, (std::vector<Marked>{{record.id, LocalRecording::Failure::processing, std::nullopt}}));
}

// A failed read or upload goes back to stopped through the model's failure record; the chain writes
// no failure of its own.
TEST_F(TranscriptionUploadTest, UploadFailuresAreHandedToTheModelAsStopped)
{
    const struct {
        const char* id;
        bool uploadedBefore; // an earlier attempt got the audio up; listing it now fails
        LocalRecording::Failure failure;
    } cases[] = {
        {"rec-no-audio", false, LocalRecording::Failure::conversion},
        {"rec-unlisted", true, LocalRecording::Failure::upload},
    };
    for (const auto& c : cases) {
        // Both cases run in one fixture, so the list is emptied to compare each with exactly its
        // own failure.
        marked.clear();
        LocalRecording record;
        record.id = c.id;
        record.uid = uid;
        record.tenant = "demoschool";
        record.startedAt = 1000;
        record.maxBytes = maxRecordingBytes(16000);
        record.status = LocalRecording::Status::stopped;
        // With a file id and an address the chain takes the audio as uploaded and goes straight to
        // listing it. Without them it has to read the local audio first, and no audio file was
        // written for this recording, so it fails at the conversion.
        if (c.uploadedBefore) {
            record.fileId = "0f8c2a4e-7d1b-4c59-9a3e-0000000000aa";
            record.audioUrl = "https://storage.example/audio.wav";
        }
        ASSERT_TRUE(store.create(record).has_value()) << c.id;
        auto chainServices = services();
        // Without this callback the address cannot be listed in the transcript, which makes the
        // second case fail as an upload. The first case ends before it gets that far.
        chainServices.attachAudio = nullptr;
        TranscriptionUpload chain(store, std::move(chainServices));
        auto uploaded = chain.upload(record);
        ASSERT_FALSE(uploaded.has_value()) << c.id;
        EXPECT_EQ(uploaded.error().step, c.failure) << c.id;
        EXPECT_EQ(marked, (std::vector<Marked>{{c.id, c.failure, LocalRecording::Status::stopped}})) << c.id;
        auto kept = store.load(c.id);
        ASSERT_TRUE(kept.has_value()) << c.id;
        EXPECT_FALSE(kept->lastError.has_value()) << c.id;
    }
}

// The program quitting while a recording is with the platform: the model goes during the processing
// call or the transcript wait, and nothing holds the shared pool for it. The recording stays
// processing, and the next start watches its file record again.
TEST_F(TranscriptionUploadTest, AModelThatGoesMidProcessingLeavesNothingRunningAndTheRecordingProcessing)
{
    const struct {
        const char* id;
        bool callHolds; // the model goes while the processing call is under way; else while the transcript is awaited
    } cases[] = {{"rec-quit-call", true}, {"rec-quit-wait", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        recordGoForward(c.id);
        auto functions = std::make_shared<UnfinishedProcessing>(rest->functions("europe-west1"), c.callHolds);
        // Both models of a case share this database, so its count covers the first model's
        // listener as well as that of the next start.
        auto database = std::make_shared<FileRecordListeners>(rest->firestore());
        const auto makeModel = [&] {
            class Silence final : public AudioCapture {
            public:
                std::expected<void, Failure> start(Handlers) override { return {}; }
                void stop() override {}
            };
            TranscriptionModel::Services made;
            made.context.uid = uid;
            made.context.tenant.tenant = "demoschool";
            // The model works in the same folder and with the same key as the fixture's store. The
            // test can therefore prepare a recording through the store, and later read there what
            // the model left behind.
            made.recordingsFolder = folder.path() / "recordings";
            made.key = [] { return std::optional(testKey()); };
            made.databases = [database](std::optional<std::string_view>) { return database; };
            made.functions = functions;
            made.storage = rest->storage();
            made.signedInUid = [id = uid] { return std::optional(id); };
            made.capture = [] { return std::make_unique<Silence>(); };
            // Reports 50 GiB free, since `50 << 30` is 50 times 2^30 bytes, so the result does not
            // depend on the disk of the machine that runs the test.
            made.freeSpace = [] { return std::optional<std::int64_t>(std::int64_t(50) << 30); };
            return std::make_unique<TranscriptionModel>(std::move(made), L10n::shared());
        };
        auto model = makeModel();
        ASSERT_TRUE(model->transcribeLocal(c.id));
        // Each case waits for a sign that the model has reached the wanted point before it goes.
        // For the held call that is `entered`; for the wait it is the listener on the file record,
        // with the call answered by then.
        if (c.callHolds) {
            ASSERT_TRUE(SessionTesting::spinUntil([&] { return functions->entered.load(); }));
        } else {
            ASSERT_TRUE(SessionTesting::spinUntil([&] { return database->open() == 1; }))
                << "the transcript is awaited";
            EXPECT_TRUE(functions->answered);
        }
        // Destroying the model is the step under test: nothing is cancelled by hand beforehand.
        // The listener must be gone as soon as this returns, since the next line checks it without
        // waiting.
        model.reset();
        EXPECT_EQ(database->open(), 0) << "the file record is no longer followed";
        // The bound only ends a failing test: a held call or wait lasts minutes.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
        EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
        EXPECT_EQ(functions->cancelled.load(), c.callHolds) << "the call in flight was cancelled";
        // Lets this thread handle what the ended work may still have posted to it, before the
        // store is read. A late callback that marked the recording as failed would then show up
        // below.
        QCoreApplication::processEvents();

        const auto kept = store.load(c.id);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->status, LocalRecording::Status::processing);
        EXPECT_FALSE(kept->lastError.has_value());
        EXPECT_TRUE(kept->fileId.has_value());
        auto transcript =
            backend->local->firestore()->collection("accounts/" + uid + "/transcripties").document(c.id).get();
        ASSERT_TRUE(transcript.has_value() && transcript->exists());
        EXPECT_EQ(*transcript->get("text")->stringValue(), "");

        // The next start takes it up again.
        auto next = makeModel();
        next->reloadLocal();
        // Checked without spinning the event loop, so `reloadLocal` has to open the listener
        // before it returns.
        EXPECT_EQ(database->open(), 1) << "its file record is watched again";
        next.reset();
        // The next case uses the same folder. A recording left here in processing would be watched
        // by that case's models too, and the count of open listeners would no longer be 1.
        ASSERT_TRUE(store.remove(c.id).has_value());
    }
}

TEST_F(TranscriptionUploadTest, TranscriptWaitsEndAtTheirLimitOnTheGivenClock)
{
    // A platform that takes the file and never finishes it, on a clock only the test moves.
    const std::string id = "rec-goforward-limit";
    recordGoForward(id);
    auto functions = std::make_shared<UnfinishedProcessing>(rest->functions("europe-west1"), false);
    auto database = std::make_shared<FileRecordListeners>(rest->firestore());
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    const auto limit = TranscriptionUpload::transcriptionTimeout;

    auto chainServices = services(functions);
    chainServices.database = database;
    chainServices.transcriptLimit = limit;
    chainServices.clock = clock;
    auto chain = std::make_shared<TranscriptionUpload>(store, std::move(chainServices));
    auto uploaded = chain->upload(*store.load(id));
    ASSERT_TRUE(uploaded.has_value());
    QObject context;
    std::optional<TranscriptionUpload::Outcome> outcome;
    chain->process(std::move(*uploaded), &context,
                   [&](TranscriptionUpload::Outcome text) { outcome = std::move(text); });
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return database->open() == 1; })) << "the transcript is awaited";
    // The clock may be moved only after the wait has been registered on it. Moved earlier, the
    // wait would count its limit from the later time and the steps below would not add up to its
    // end.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // The two steps add up to exactly the limit. The first shows that the wait does not end too
    // early, the second that it ends without any further time.
    clock->advance(limit - 1s);
    EXPECT_EQ(clock->sleeperCount(), 1u) << "a second short of the limit the wait goes on";
    clock->advance(1s);
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return outcome.has_value(); })) << "the wait ended at its limit";
    ASSERT_FALSE(outcome->has_value());
    ASSERT_TRUE(outcome->error().backend.has_value());
    // The end of the wait is reported as the same code a timed-out call would give, so this
    // failure does carry a backend error.
    EXPECT_EQ(outcome->error().backend->code, CloudBackend::StatusCode::deadlineExceeded);
    EXPECT_EQ(database->open(), 0);
    chain->cancel();

    // The next start follows the recording again, for as long on the same clock.
    TranscriptionModel::Services made;
    made.context.uid = uid;
    made.context.tenant.tenant = "demoschool";
    made.recordingsFolder = store.root();
    made.key = [] { return std::optional(testKey()); };
    made.databases = [database](std::optional<std::string_view>) { return database; };
    made.functions = functions;
    made.storage = rest->storage();
    made.signedInUid = [owner = uid] { return std::optional(owner); };
    made.clock = clock;
    auto model = std::make_unique<TranscriptionModel>(std::move(made), L10n::shared());
    model->reloadLocal();
    ASSERT_EQ(database->open(), 1) << "its file record is watched again";
    ASSERT_TRUE(clock->waitForSleepers(1));
    // The limit is read from default services, so the test follows the default the model really
    // uses. It starts to count when the watch begins, although the clock has already moved by the
    // chain's whole limit.
    clock->advance(std::chrono::milliseconds(TranscriptionModel::Services{}.resumedWatchLimit) - 1s);
    EXPECT_EQ(clock->sleeperCount(), 1u);
    EXPECT_EQ(database->open(), 1);
    clock->advance(1s);
    // Moving the clock only wakes the wait; the listener is closed after that, so the event loop
    // has to run until the count falls.
    EXPECT_TRUE(SessionTesting::spinUntil([&] { return database->open() == 0; })) << "the watch ended at its limit";
    model.reset();
    ASSERT_TRUE(store.remove(id).has_value());
}

} // namespace
} // namespace Korvane
