// The microphone recorder: its batches under the byte limit, the level and silence of every buffer,
// pauses, the disk state and the keep-awake hold, on a microphone and a clock the test drives.

#include "Korvane/Transcription/MicrophoneRecorder.h"

#include "support/OwnedApplication.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using Clock = MicrophoneRecorder::Clock;
using WriteFailure = MicrophoneRecorder::WriteFailure;

void application()
{
    static int argc = 1;
    static char name[] = "MicrophoneRecorderTests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) TestSupport::ownedApplication<QCoreApplication>(argc, argv);
}

// The input as the test hands it buffers; the capture thread is the test's own.
struct Microphone {
    AudioCapture::Handlers handlers;
    bool refused = false;
    int opened = 0;

    AudioCaptureFactory factory()
    {
        class Capture final : public AudioCapture {
        public:
            explicit Capture(Microphone& microphone) : microphone_(microphone) {}
            std::expected<void, Failure> start(Handlers handlers) override
            {
                if (microphone_.refused) return std::unexpected(Failure::accessDenied);
                ++microphone_.opened;
                microphone_.handlers = std::move(handlers);
                return {};
            }
            void stop() override {}

        private:
            Microphone& microphone_;
        };
        return [this] { return std::make_unique<Capture>(*this); };
    }
};

struct Fixture {
    TestSupport::TemporaryFolder folder{"microphone-recorder"};
    Microphone microphone;
    std::shared_ptr<std::atomic<Clock::rep>> ticks = std::make_shared<std::atomic<Clock::rep>>((Clock::time_point{} + 1000s).time_since_epoch().count());
    std::optional<std::int64_t> free = std::int64_t(50) << 30;
    std::vector<std::string> holds;
    std::shared_ptr<int> held = std::make_shared<int>(0);
    std::vector<WriteFailure> failures;
    MicrophoneRecorder recorder{MicrophoneRecorder::Services{
        .capture = microphone.factory(),
        .freeSpace = [this] { return free; },
        .keepAwake = [this](const std::string& reason) -> std::unique_ptr<KeepAwakeHold> {
            holds.push_back(reason);
            class Hold final : public KeepAwakeHold {
            public:
                explicit Hold(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
                ~Hold() override { --*count_; }

            private:
                std::shared_ptr<int> count_;
            };
            return std::make_unique<Hold>(held);
        },
        .now = [ticks = ticks] { return Clock::time_point(Clock::duration(ticks->load())); }}};

    Fixture()
    {
        application();
        recorder.onWriteFailure = [this](WriteFailure failure) { failures.push_back(failure); };
    }

    Clock::time_point now() const { return Clock::time_point(Clock::duration(ticks->load())); }
    void advance(Clock::duration by) { ticks->fetch_add(by.count()); }

    std::shared_ptr<DesktopCore::EncryptedAudioWriter> writer(const std::string& name)
    {
        auto made = DesktopCore::EncryptedAudioWriter::create(folder.path() / name, {DesktopCore::Bytes(32, 7), name}, 16000);
        EXPECT_TRUE(made.has_value());
        return made ? std::make_shared<DesktopCore::EncryptedAudioWriter>(std::move(*made)) : nullptr;
    }

    // One buffer from the capture thread; what it reports reaches the recorder on the main thread.
    void hear(std::span<const std::int16_t> samples)
    {
        microphone.handlers.samples(samples);
        QCoreApplication::processEvents();
    }

    // The writer queue works off the main thread; its reports come back as events.
    void waitForReports(const std::function<bool()>& done)
    {
        for (int turns = 0; turns < 5000 && !done(); ++turns) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
    }
};

TEST(MicrophoneRecorder, DiskStatesAtTheirEdges)
{
    struct Case {
        std::optional<std::int64_t> free;
        DiskState state;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, DiskState::ok},
                                           {0, DiskState::critical},
                                           {209'715'199, DiskState::critical},
                                           {209'715'200, DiskState::low},
                                           {1'073'741'823, DiskState::low},
                                           {1'073'741'824, DiskState::ok}})
        EXPECT_EQ(MicrophoneRecorder::diskState(c.free), c.state) << (c.free ? std::to_string(*c.free) : "none");
}

TEST(MicrophoneRecorder, LevelIsFourTimesTheRootMeanSquareAtMostOne)
{
    EXPECT_EQ(MicrophoneRecorder::level({}), 0);
    const std::vector<std::int16_t> quiet(1600, 82); // 0.0025 RMS → 0.01
    EXPECT_NEAR(MicrophoneRecorder::level(quiet), 0.01, 1e-3);
    const std::vector<std::int16_t> half(1600, 4096); // 0.125 → 0.5
    EXPECT_NEAR(MicrophoneRecorder::level(half), 0.5, 1e-9);
    const std::vector<std::int16_t> loud(1600, -32768);
    EXPECT_EQ(MicrophoneRecorder::level(loud), 1);
}

// Every buffer counts for the level and the silence, at most one report each 0.06 s; a pause
// stands the time still, shows no level or warning, and drops what it hears.
TEST(MicrophoneRecorder, SilenceAfterThirtySecondsAndPausesAreNotCounted)
{
    Fixture f;
    ASSERT_TRUE(f.recorder.start(f.writer("stilte.wav"), 1ull << 30).has_value());
    const std::vector<std::int16_t> silence(1600, 0);
    const std::vector<std::int16_t> speech(1600, 3000); // level ≈ 0.37
    const std::vector<std::int16_t> hum(1600, 300);     // level ≈ 0.037: not yet sound

    f.advance(5s);
    f.hear(speech);
    EXPECT_NEAR(f.recorder.level(), 0.37, 0.01);
    // A buffer of silence right after sound, within the same quarter second, is its own report.
    f.advance(100ms);
    f.hear(silence);
    EXPECT_EQ(f.recorder.level(), 0);
    // Closer than 0.06 s to the last report: not reported.
    f.advance(50ms);
    f.hear(speech);
    EXPECT_EQ(f.recorder.level(), 0);
    f.advance(20s);
    f.hear(hum);
    f.recorder.tick();
    EXPECT_FALSE(f.recorder.silenceWarning());
    f.advance(9850ms); // 30 s after the last sound
    f.recorder.tick();
    EXPECT_TRUE(f.recorder.silenceWarning());
    f.hear(speech);
    EXPECT_FALSE(f.recorder.silenceWarning()) << "one buffer above 0.04 clears it";

    f.recorder.pause();
    EXPECT_EQ(f.recorder.level(), 0);
    f.advance(1s);
    f.hear(speech);
    EXPECT_EQ(f.recorder.level(), 0) << "a paused recording ignores what it hears";
    f.advance(200s);
    f.recorder.tick();
    EXPECT_FALSE(f.recorder.silenceWarning());
    EXPECT_DOUBLE_EQ(f.recorder.elapsed(), 35);
    f.recorder.resume();
    f.advance(29s);
    f.recorder.tick();
    EXPECT_FALSE(f.recorder.silenceWarning()) << "the silence counts from the resume";
    EXPECT_DOUBLE_EQ(f.recorder.elapsed(), 64);
    f.advance(1s);
    f.recorder.tick();
    EXPECT_TRUE(f.recorder.silenceWarning());
    f.recorder.stop();
    EXPECT_FALSE(f.recorder.silenceWarning());
    EXPECT_EQ(f.recorder.byteCount(), 5u * 3200) << "the stop writes the five buffers heard running, not the paused one";
}

// The free space is measured at the start, then on the writer's reports at most every 10 s;
// under 200 MiB every report asks the owner to end the recording.
TEST(MicrophoneRecorder, FreeSpaceIsMeasuredAtTheStartAndEveryTenSeconds)
{
    Fixture f;
    f.free = 500'000'000;
    ASSERT_TRUE(f.recorder.start(f.writer("ruimte.wav"), 1ull << 30).has_value());
    EXPECT_EQ(f.recorder.freeBytes(), 500'000'000) << "measured before any audio";
    EXPECT_EQ(f.recorder.diskState(), DiskState::low);

    const std::vector<std::int16_t> second(16000, 1200);
    f.free = 100'000'000;
    f.hear(second);
    f.waitForReports([&] { return f.recorder.byteCount() == 32000; });
    EXPECT_EQ(f.recorder.freeBytes(), 100'000'000) << "the first report always measures";
    EXPECT_EQ(f.failures, std::vector{WriteFailure::disk});
    f.free = 900'000'000'000;
    f.advance(9s);
    f.hear(second);
    f.waitForReports([&] { return f.recorder.byteCount() == 64000; });
    EXPECT_EQ(f.recorder.freeBytes(), 100'000'000) << "not again within 10 s";
    EXPECT_EQ(f.failures, (std::vector{WriteFailure::disk, WriteFailure::disk}));
    f.advance(1s);
    f.hear(second);
    f.waitForReports([&] { return f.recorder.byteCount() == 96000; });
    EXPECT_EQ(f.recorder.diskState(), DiskState::ok);
    EXPECT_EQ(f.failures.size(), 2u);
    f.recorder.stop();
}

// The last batch is cut to the even number of bytes that still fit, and the limit is told; a batch
// that ends on the limit goes whole, and the next one is the limit.
TEST(MicrophoneRecorder, TheByteLimitCutsTheLastBatchToWholeSamples)
{
    const std::vector<std::int16_t> second(16000, 1200);
    const struct {
        std::uint64_t maxBytes;
        int seconds;
        std::uint64_t written;
        std::vector<WriteFailure> failures;
    } cases[] = {
        {10, 1, 10, {WriteFailure::limit}},
        {9, 1, 8, {WriteFailure::limit}},
        {32000, 1, 32000, {}},
        {32000, 2, 32000, {WriteFailure::limit}},
    };
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.recorder.start(f.writer("grens.wav"), c.maxBytes).has_value());
        for (int at = 0; at < c.seconds; ++at) f.hear(second);
        f.waitForReports([&] { return f.recorder.byteCount() == c.written && f.failures.size() == c.failures.size(); });
        EXPECT_EQ(f.recorder.byteCount(), c.written) << c.maxBytes << " after " << c.seconds;
        EXPECT_EQ(f.failures, c.failures) << c.maxBytes << " after " << c.seconds;
        f.hear(second);
        EXPECT_EQ(f.recorder.stop(), c.written) << "nothing is written after the limit";
    }
}

// A stop right after the start writes nothing; the samples short of a second go into the file at
// the stop, and what was heard while paused does not.
TEST(MicrophoneRecorder, AStopWritesWhatIsPendingButNothingHeardWhilePaused)
{
    Fixture f;
    ASSERT_TRUE(f.recorder.start(f.writer("leeg.wav"), 1ull << 30).has_value());
    EXPECT_EQ(f.recorder.stop(), 0u);
    EXPECT_EQ(f.recorder.byteCount(), 0u);
    EXPECT_FALSE(f.recorder.isRecording());

    ASSERT_TRUE(f.recorder.start(f.writer("rest.wav"), 1ull << 30).has_value());
    EXPECT_EQ(f.recorder.byteCount(), 0u);
    f.hear(std::vector<std::int16_t>(100, 1200));
    f.recorder.pause();
    f.hear(std::vector<std::int16_t>(16000, 1200));
    f.recorder.resume();
    EXPECT_EQ(f.recorder.stop(), 200u) << "the stop returns the count after the last samples";
    EXPECT_EQ(f.recorder.byteCount(), 200u);
    EXPECT_TRUE(f.failures.empty());
    // Pause and resume while idle change nothing; a stop while idle returns the last count.
    f.recorder.pause();
    EXPECT_FALSE(f.recorder.isPaused());
    EXPECT_EQ(f.recorder.stop(), 200u);
}

// The samples short of a second that pass the limit are cut at the stop, and the limit is told
// before the stop returns.
TEST(MicrophoneRecorder, AStopCutsThePendingSamplesAtTheLimitAndTellsIt)
{
    Fixture f;
    ASSERT_TRUE(f.recorder.start(f.writer("kort.wav"), 101).has_value());
    f.hear(std::vector<std::int16_t>(100, 1200));
    EXPECT_EQ(f.recorder.stop(), 100u);
    EXPECT_EQ(f.recorder.byteCount(), 100u);
    EXPECT_EQ(f.failures, std::vector{WriteFailure::limit});
}

// A capture buffer longer than a record holds still reaches the file whole, in records the
// reader takes back in order.
TEST(MicrophoneRecorder, ABufferLongerThanARecordIsWrittenInFull)
{
    Fixture f;
    ASSERT_TRUE(f.recorder.start(f.writer("lang.wav"), 1ull << 30).has_value());
    std::vector<std::int16_t> buffer(DesktopCore::RecordingContainer::maxRecordPCM / 2 + 16000);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = std::int16_t(i * 7);
    f.hear(buffer);
    const std::uint64_t bytes = buffer.size() * 2;
    f.waitForReports([&] { return f.recorder.byteCount() == bytes; });
    EXPECT_EQ(f.recorder.byteCount(), bytes);
    EXPECT_EQ(f.recorder.stop(), bytes);
    EXPECT_TRUE(f.failures.empty());

    const auto read = DesktopCore::EncryptedAudioReader::read(f.folder.path() / "lang.wav",
                                                              {DesktopCore::Bytes(32, 7), "lang.wav"}, false);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->pcm.size(), bytes);
    EXPECT_EQ(std::memcmp(read->pcm.data(), buffer.data(), bytes), 0);
}

// The computer stays awake for the whole recording, with the recorder's own reason, and the hold
// ends with the stop.
TEST(MicrophoneRecorder, TheComputerIsKeptAwakeFromStartToStop)
{
    Fixture f;
    EXPECT_FALSE(f.recorder.isKeepingAwake());
    ASSERT_TRUE(f.recorder.start(f.writer("wakker.wav"), 1ull << 30).has_value());
    EXPECT_EQ(f.holds, std::vector<std::string>{"Transcription recording"});
    EXPECT_EQ(*f.held, 1);
    f.recorder.pause();
    EXPECT_EQ(*f.held, 1) << "a paused recording still holds";
    f.recorder.stop();
    EXPECT_EQ(*f.held, 0);
    EXPECT_FALSE(f.recorder.isKeepingAwake());
}

// A refused microphone is no permission; a missing one is a start without input.
TEST(MicrophoneRecorder, PermissionAndAMissingInput)
{
    Fixture f;
    const auto asked = [&] {
        std::optional<bool> answer;
        MicrophoneRecorder::requestPermission(f.microphone.factory(), [&answer](bool granted) { answer = granted; });
        return answer;
    };
    EXPECT_EQ(asked(), true);
    f.microphone.refused = true;
    EXPECT_EQ(asked(), false);
    EXPECT_EQ(recorderErrorKey(RecorderError::permission), "FEATURES.TRANSCRIPTIE.MICROPHONE_PERMISSION_REQUIRED");

    const auto started = f.recorder.start(f.writer("geen.wav"), 1ull << 30);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), RecorderError::noInput);
    EXPECT_EQ(recorderErrorKey(started.error()), "FEATURES.TRANSCRIPTIE.START_RECORDING_ERROR");
    EXPECT_FALSE(f.recorder.isRecording());
    EXPECT_EQ(*f.held, 0);
}

} // namespace
} // namespace Korvane
