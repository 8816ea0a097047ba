// The transcription screen's local work: listing 500 unfinished recordings from their sealed
// manifests (target under 50 ms), an 8,000-segment transcript in the segments view, parsed once
// (a redraw under 16 ms), and stopping a recording on a slow disk (the main thread under 100 ms).
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/LocalRecordingStore.h"
#include "Korvane/Transcription/TranscriptText.h"
#include "Korvane/Transcription/TranscriptionScreen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QPixmap>
#include <QScrollBar>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

// A slow disk without a special file system: while `slowDisk` is set, every flush to the device in
// this process (fsync, fdatasync) waits 400 ms first, as on a busy USB stick or network home.
namespace {
std::atomic<bool> slowDisk{false};
constexpr auto slowFlush = std::chrono::milliseconds(400);
template <typename Function> Function next(const char* name) { return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name)); }
} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (slowDisk) std::this_thread::sleep_for(slowFlush);
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    if (slowDisk) std::this_thread::sleep_for(slowFlush);
    return real(fd);
}

namespace {

namespace fs = std::filesystem;
using Korvane::LocalRecording;
using Korvane::LocalRecordingStore;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "TranscriptionBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QApplication(argc, argv);
    return *app;
}

LocalRecordingStore::Key benchKey()
{
    LocalRecordingStore::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x21 + i);
    return key;
}

fs::path scratchFolder(const char* name)
{
    const fs::path folder = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// 500 stopped recordings of the user, each a folder with its sealed manifest.
void BM_ListRecordings500(benchmark::State& state)
{
    const fs::path root = scratchFolder("korvane-list-bench");
    LocalRecordingStore store(root, [] { return std::optional(benchKey()); });
    for (int i = 0; i < 500; ++i) {
        LocalRecording record;
        record.id = "rec-" + std::to_string(100000 + i);
        record.uid = "demo-docent";
        record.tenant = "demoschool";
        record.title = "Opname " + std::to_string(i);
        record.context = "meeting";
        record.startedAt = 1.7e12 + i * 1000.0;
        record.byteCount = 32000u * std::uint64_t(i + 1);
        record.maxBytes = Korvane::maxRecordingBytes(16000);
        record.status = LocalRecording::Status::stopped;
        record.stoppedAt = record.startedAt + 60000;
        if (!store.create(record)) {
            state.SkipWithError("cannot create a recording");
            return;
        }
    }
    for (auto _ : state) {
        auto listed = store.list("demo-docent", "demoschool");
        if (listed.size() != 500) state.SkipWithError("the list is short");
        benchmark::DoNotOptimize(listed);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ListRecordings500)->Unit(benchmark::kMillisecond)->UseRealTime();

// A transcript of 8,000 speaker segments in the block form the writer makes. GCC 12 takes the move
// of a map of mixed values into the array for a read of an uninitialised variant.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::string longTranscript()
{
    DesktopCore::AnyValue::Array raw;
    for (int i = 0; i < 8000; ++i)
        raw.push_back(DesktopCore::AnyValue::Map{
            {"id", i},
            {"start", i * 4.0},
            {"end", i * 4.0 + 3.5},
            {"speaker", "SPEAKER_0" + std::to_string(i % 4)},
            {"text", "Dit is zin " + std::to_string(i) + " van het overleg over de toetsweek en de planning."},
        });
    return Korvane::TranscriptText::transcriptText(raw);
}
#pragma GCC diagnostic pop

struct SegmentsView {
    QListWidget list;
    std::vector<Korvane::TranscriptSegment> segments;

    SegmentsView()
    {
        list.setWordWrap(true);
        list.resize(720, 640);
        auto parsed = Korvane::TranscriptSegment::parse(longTranscript());
        if (parsed) segments = std::move(*parsed);
    }

    // What the screen does with a parsed transcript: one item per segment, heading and text.
    void fill()
    {
        list.clear();
        for (const auto& segment : segments) {
            QString heading = QString::fromStdString(Korvane::TranscriptText::formatSegmentTime(*segment.start) + " - " +
                                                     Korvane::TranscriptText::formatSegmentTime(*segment.end));
            heading += QStringLiteral("  ") + QString::fromStdString(*segment.speaker);
            auto* item = new QListWidgetItem(heading + QStringLiteral("\n") + QString::fromStdString(segment.text));
            item->setForeground(QColor::fromHsv(int(segment.id % 8) * 45, 160, 200));
            list.addItem(item);
        }
    }
};

// Filling the view from the cached parse, then its first frame.
void BM_SegmentsFill8000(benchmark::State& state)
{
    application();
    SegmentsView view;
    if (view.segments.size() != 8000) {
        state.SkipWithError("the transcript did not parse");
        return;
    }
    QPixmap frame(view.list.size());
    for (auto _ : state) {
        view.fill();
        view.list.render(&frame);
    }
}
BENCHMARK(BM_SegmentsFill8000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A redraw of the filled view, scrolled to another place each frame (as while the audio plays).
void BM_SegmentsRedraw8000(benchmark::State& state)
{
    application();
    SegmentsView view;
    view.fill();
    QPixmap frame(view.list.size());
    // The view lays out its rows once, when first asked where one lies; the redraws come after.
    view.list.scrollToItem(view.list.item(7999));
    application().processEvents();
    view.list.render(&frame);
    int row = 0;
    for (auto _ : state) {
        row = (row + 97) % 8000;
        view.list.scrollToItem(view.list.item(row));
        view.list.render(&frame);
    }
}
BENCHMARK(BM_SegmentsRedraw8000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A microphone that hears a tone of five seconds at once.
class ToneCapture final : public Korvane::AudioCapture {
public:
    std::expected<void, Failure> start(Handlers handlers) override
    {
        std::vector<std::int16_t> tone(5 * 16000, 1200);
        handlers.samples(tone);
        return {};
    }
    void stop() override {}
};

// The stop button's work on the main thread while the disk flushes slowly; the sealing itself
// (counted as seal_ms) goes on behind it.
void BM_StopOnSlowDisk(benchmark::State& state)
{
    auto& app = application();
    const fs::path root = scratchFolder("korvane-stop-bench");
    Korvane::TranscriptionScreen::Inputs inputs;
    inputs.context.uid = "demo-docent";
    inputs.context.tenant.tenant = "demoschool";
    inputs.recordingsFolder = root / "recordings";
    inputs.key = [] { return std::optional(benchKey()); };
    inputs.capture = [] { return std::make_unique<ToneCapture>(); };
    inputs.temporaryFolder = root / "copies";
    inputs.freeSpace = [] { return std::optional<std::int64_t>(std::int64_t(100) << 30); };
    Korvane::TranscriptionScreen shown(std::move(inputs), Korvane::L10n::shared());
    shown.loadModel();
    auto& screen = *shown.content();
    LocalRecordingStore store(root / "recordings", [] { return std::optional(benchKey()); });
    double sealMs = 0;
    for (auto _ : state) {
        screen.startRecording("meeting");
        if (!screen.isRecording()) {
            state.SkipWithError("the recording did not start");
            break;
        }
        slowDisk = true;
        const auto pressed = std::chrono::steady_clock::now();
        screen.stopRecording();
        const auto returned = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(returned - pressed).count());
        // Sealed once its manifest says stopped with the tone's bytes.
        const auto sealed = [&] {
            for (const auto& local : store.list("demo-docent", "demoschool"))
                if (local.status == LocalRecording::Status::stopped && local.byteCount == 160000) return true;
            return false;
        };
        while (!sealed() && std::chrono::steady_clock::now() - pressed < std::chrono::seconds(10)) {
            app.processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sealMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count();
        slowDisk = false;
        if (!sealed()) state.SkipWithError("the recording was not sealed");
        for (const auto& local : store.list("demo-docent", "demoschool")) (void)store.remove(local.id);
    }
    state.counters["seal_ms"] = sealMs;
    fs::remove_all(root);
}
BENCHMARK(BM_StopOnSlowDisk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
