// The chat timeline: the first frame of a 10,000-turn chat once its snapshot arrives, one scroll
// step through it (a wheel notch, then a page), the process's memory with a 1,000-turn chat open in
// the chat screen, loaded from the embedded backend, and a 10,000-turn chat's memory and time from
// the store's listener to the painted window against the targets; and the open's cost at 0, 10,000
// and 100,000 turns over an empty chat's.

#include "Korvane/App/GraphicsStart.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/MessageSnapshotDecoder.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"

#include "CloudBackend/Local/LocalBackend.h"

#include "support/PlainTimelineRow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <malloc.h>

namespace {

using namespace Korvane;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "korvane-bench";
    static char* argv[] = {name, nullptr};
    // Offscreen unless the run names a platform (xvfb-run env QT_QPA_PLATFORM=xcb: what X11 adds).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    startWithoutOpenGL();
    static auto* app = new QApplication(argc, argv);
    return *app;
}

std::string answer(int i)
{
    std::string text;
    for (int p = 0; p <= i % 4; ++p)
        text += std::string(p ? "\n\n" : "") + "Alinea " + std::to_string(p) +
                ": de cel is de kleinste eenheid van leven; het celmembraan houdt de inhoud bij elkaar.";
    return text;
}

std::vector<ChatMessage> turns(int count)
{
    std::vector<ChatMessage> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ChatMessage message;
        message.id = "m" + std::to_string(i);
        message.prompt = "Vraag " + std::to_string(i) + " over de cel";
        message.response = answer(i);
        message.status = "afgerond";
        list.push_back(std::move(message));
    }
    return list;
}

struct Timeline {
    Timeline() : view(model, TestSupport::PlainTimelineRow::factory())
    {
        view.resize(900, 760);
        view.show();
        QApplication::processEvents();
    }
    void paint()
    {
        view.layoutNow();
        view.viewport()->repaint();
    }
    TimelineModel model;
    ChatTimelineView view;
};

void BM_ChatFirstFrame(benchmark::State& state)
{
    application();
    const auto list = turns(10'000);
    for (auto _ : state) {
        state.PauseTiming();
        auto timeline = std::make_unique<Timeline>();
        state.ResumeTiming();
        timeline->model.apply(list);
        timeline->paint();
        state.PauseTiming();
        state.counters["rowWidgets"] = timeline->view.rowWidgetCount();
        timeline.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatFirstFrame)->Unit(benchmark::kMillisecond);

void BM_ChatScrollStep(benchmark::State& state)
{
    application();
    Timeline timeline;
    timeline.model.apply(turns(10'000));
    timeline.paint();
    auto* bar = timeline.view.verticalScrollBar();
    const int step = state.range(0) ? bar->pageStep() : bar->singleStep();
    int direction = -1;
    for (auto _ : state) {
        if (bar->value() >= bar->maximum() - step) direction = -1;
        if (bar->value() <= bar->minimum() + step) direction = 1;
        bar->setValue(bar->value() + direction * step);
        timeline.view.viewport()->repaint();
    }
    state.counters["rowWidgets"] = timeline.view.rowWidgetCount();
}
BENCHMARK(BM_ChatScrollStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One flush of a streaming answer at the end of a 10,000-turn chat: the diff, the row's new height
// and the frame.
void BM_ChatStreamingUpdate(benchmark::State& state)
{
    application();
    Timeline timeline;
    auto list = turns(10'000);
    timeline.model.apply(list);
    timeline.paint();
    std::string text;
    for (auto _ : state) {
        text += "Een woord erbij. ";
        if (text.size() > 4000) text.clear();
        // As the chat screen does while only the live answer grows.
        timeline.model.applyLive(TimelineModel::LiveAnswer{list.back().id, text});
        timeline.paint();
    }
    state.counters["rowWidgets"] = timeline.view.rowWidgetCount();
}
BENCHMARK(BM_ChatStreamingUpdate)->Unit(benchmark::kMillisecond);

// The diff of a whole snapshot of that chat in which one answer grew (a listener's update). The
// snapshot is made outside the measure, as the listener's decoder makes it.
void BM_ChatSnapshotDiff(benchmark::State& state)
{
    application();
    TimelineModel model;
    auto list = turns(10'000);
    model.apply(list);
    std::string text;
    for (auto _ : state) {
        state.PauseTiming();
        text += "Een woord erbij. ";
        if (text.size() > 4000) text.clear();
        list.back().response = text;
        auto snapshot = std::make_shared<const std::vector<ChatMessage>>(list);
        state.ResumeTiming();
        model.apply(std::move(snapshot));
    }
}
BENCHMARK(BM_ChatSnapshotDiff)->Unit(benchmark::kMillisecond);

// A line of /proc/self/status in megabytes ("VmRSS:", "VmHWM:").
double statusMegabytes(std::string_view key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

// Resident memory of the process in megabytes, from the kernel's account.
double residentMegabytes() { return statusMegabytes("VmRSS:"); }

// Bytes the allocator has handed out and not taken back, in megabytes.
double heapMegabytes() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// The chat screen's query of a chat's messages.
CloudBackend::Query chatQuery(const FlamelinkStore& cms)
{
    const auto reference = (*cms.database("chats"))->collection("chats").document("c1").value();
    return cms.query("chatberichten")
        ->where("chat", CloudBackend::FilterOperator::equal, DesktopCore::AnyValue(reference))
        .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, "u1")
        .orderBy("_fl_meta_.createdDate");
}

// An embedded backend holding one chat of `count` answered turns. `openedBefore`: the chat was
// opened while it grew, as a long chat is, so the engine's index for its order exists (made by
// the first query that ordered by it, and kept current by every write since).
struct StoredChat {
    explicit StoredChat(int count, bool openedBefore = true) : backend(*CloudBackend::LocalBackend::open())
    {
        databases = [backend = backend](std::optional<std::string_view> name) {
            return backend->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
        FlamelinkStore cms("u1", "t1", databases);
        (void)cms.createDocument("chats", "c1", {{"titel", DesktopCore::AnyValue("Celbiologie")}});
        const auto reference = (*cms.database("chats"))->collection("chats").document("c1").value();
        if (openedBefore) (void)chatQuery(cms).limitToLast(1).get(CloudBackend::Source::server);
        for (int i = 0; i < count; ++i)
            (void)cms.createDocument("chatberichten", "m" + std::to_string(i),
                                     {{"chat", reference},
                                      {"prompt", DesktopCore::AnyValue("Vraag " + std::to_string(i))},
                                      {"response", DesktopCore::AnyValue(answer(i))},
                                      {"status", DesktopCore::AnyValue("afgerond")}});
    }
    ChatScreen::Services services() const
    {
        ChatScreen::Services services;
        services.store.uid = "u1";
        services.store.tenant = "t1";
        services.store.databases = databases;
        return services;
    }
    std::shared_ptr<CloudBackend::LocalBackend> backend;
    FlamelinkStore::DatabaseProvider databases;
};

L10n& benchL10n()
{
    static const auto defaults = std::make_shared<DesktopCore::UserDefaults>(std::filesystem::temp_directory_path() /
                                                                             "korvane-chat-bench.json");
    static L10n l10n(std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(),
                                                           TranslationCatalogs::shared()));
    return l10n;
}

// The rows a first screen of a chat needs at most, and the page the query floor below compares the
// whole chat with.
constexpr std::int64_t newestPageSize = 50;

// Opens a chat of `count` turns in the chat screen and waits until its first screen of rows is
// painted.
void openAndPaint(ChatScreen& screen, int count)
{
    screen.resize(1000, 760);
    screen.show();
    const int shown = static_cast<int>(std::min<std::int64_t>(count, newestPageSize));
    while (screen.timelineModel().rowCount() < shown) QApplication::processEvents(QEventLoop::AllEvents, 10);
    screen.refreshNow();
    screen.timeline()->layoutNow();
    screen.repaint();
}

void BM_ChatMemoryWithThousandTurns(benchmark::State& state)
{
    application();
    const StoredChat chat(1000);
    for (auto _ : state) {
        ChatScreen screen("c1", chat.services(), benchL10n());
        openAndPaint(screen, 1000);
        state.counters["residentMB"] = residentMegabytes();
        state.counters["rowWidgets"] = screen.timeline()->rowWidgetCount();
    }
}
BENCHMARK(BM_ChatMemoryWithThousandTurns)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the embedded backend keeps for a chat of `count` turns: its store, and the collection's
// decoded documents that its first query keeps. Measured on a backend of its own, so that the one
// the chat opens from starts as cold as before.
struct BackendShare {
    double heapMB = 0;
    double residentMB = 0;
};
BackendShare backendShare(int count)
{
    malloc_trim(0);
    const double heap = heapMegabytes();
    const double resident = residentMegabytes();
    BackendShare share;
    {
        const StoredChat probe(count);
        const FlamelinkStore cms("u1", "t1", probe.databases);
        if (auto query = cms.query("chatberichten")) (void)query->get(CloudBackend::Source::server);
        malloc_trim(0);
        share = {heapMegabytes() - heap, residentMegabytes() - resident};
    }
    malloc_trim(0);
    return share;
}

// The kernel's peak of the process starts again from what it holds now.
void resetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The account before a measured open: the allocator trimmed, the peak reset, the clock started.
struct OpenStart {
    OpenStart()
    {
        malloc_trim(0);
        resetResidentPeak();
        heapMB = heapMegabytes();
        residentMB = residentMegabytes();
        timer.start();
    }
    double heapMB = 0;
    double residentMB = 0;
    QElapsedTimer timer;
};

// A 10,000-turn chat with the message rows: the process's peak, what the open chat adds to it after
// the first paint (the allocator's and the kernel's account), and the time from the chat screen
// starting its store's listener to the painted window against the targets. The embedded backend
// runs in this process, but the program reaches its backend (korvane-backend) in another one: what
// that backend keeps for the chat is measured apart and shown, and the program's own peak, the
// target, is the process's peak without it. What the backend's query hands the listener stays in
// the program's account (the program decodes as much from the backend's reply). Run it alone for a
// clean peak: --benchmark_filter=TenThousand.
void BM_ChatOpenTenThousandTurns(benchmark::State& state)
{
    constexpr int count = 10'000;
    constexpr double targetMB = 150;
    constexpr double targetMs = 300;
    application();
    // The fonts, styles and translations every window loads once, outside the measure.
    {
        const StoredChat small(10);
        ChatScreen warm("c1", small.services(), benchL10n());
        openAndPaint(warm, 10);
    }
    const auto backend = backendShare(count);
    const StoredChat chat(count);
    for (auto _ : state) {
        const OpenStart before;
        ChatScreen screen("c1", chat.services(), benchL10n());
        openAndPaint(screen, count);
        const double milliseconds = static_cast<double>(before.timer.nsecsElapsed()) / 1e6;
        const double peak = statusMegabytes("VmHWM:");
        state.counters["storeToPaintMs"] = milliseconds;
        state.counters["addedHeapMB"] = heapMegabytes() - before.heapMB;
        state.counters["addedResidentMB"] = residentMegabytes() - before.residentMB;
        state.counters["residentBeforeMB"] = before.residentMB;
        state.counters["peakResidentMB"] = peak;
        state.counters["backendHeapMB"] = backend.heapMB;
        state.counters["backendResidentMB"] = backend.residentMB;
        state.counters["programPeakMB"] = peak - backend.residentMB;
        state.counters["programPeakToTarget"] = (peak - backend.residentMB) / targetMB;
        state.counters["messageBytes"] = static_cast<double>(sizeof(ChatMessage));
        state.counters["rowWidgets"] = screen.timeline()->rowWidgetCount();
        state.SetLabel("targets: program's peak " + std::to_string(static_cast<int>(targetMB)) + " MB, " +
                       std::to_string(static_cast<int>(targetMs)) + " ms");
    }
}
BENCHMARK(BM_ChatOpenTenThousandTurns)->Iterations(1)->Unit(benchmark::kMillisecond);

struct OpenCost {
    double milliseconds = 0;
    // Until the store holds the messages (the backend's query and the decoding).
    double loadMilliseconds = 0;
    double heapMB = 0;
    double peakGrowthMB = 0;
    // Until the whole chat, which follows its newest page, is in the timeline, and the heap then.
    double wholeMilliseconds = 0;
    double wholeHeapMB = 0;
};

// Opens the chat in the chat screen and waits until its store has loaded and `count` rows are
// painted; an empty chat waits for the load alone.
void openLoadedAndPaint(ChatScreen& screen, int count, const QElapsedTimer& timer, OpenCost& cost)
{
    screen.resize(1000, 760);
    screen.show();
    while (!screen.store().loaded()) QApplication::processEvents(QEventLoop::AllEvents, 1);
    cost.loadMilliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    openAndPaint(screen, count);
}

// One open of a stored chat, from the chat screen starting its store's listener to the painted
// window: its time, the heap it holds once painted and how far the process's peak rose; then
// until the whole chat has followed its newest page.
OpenCost openCost(const StoredChat& chat, int count)
{
    const OpenStart before;
    ChatScreen screen("c1", chat.services(), benchL10n());
    OpenCost cost;
    openLoadedAndPaint(screen, count, before.timer, cost);
    cost.milliseconds = static_cast<double>(before.timer.nsecsElapsed()) / 1e6;
    cost.heapMB = heapMegabytes() - before.heapMB;
    cost.peakGrowthMB = statusMegabytes("VmHWM:") - before.residentMB;
    while (screen.timelineModel().rowCount() < count) QApplication::processEvents(QEventLoop::AllEvents, 1);
    cost.wholeMilliseconds = static_cast<double>(before.timer.nsecsElapsed()) / 1e6;
    cost.wholeHeapMB = heapMegabytes() - before.heapMB;
    return cost;
}

// The open's cost against the length of the chat: 0, 10,000 and 100,000 turns, each beside an
// empty chat opened in the same iteration (target: at most 50 ms and 20 MB over the empty chat, at
// any length). The embedded backend's own query runs in this process and is inside the measure.
void BM_ChatOpenByLength(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    application();
    {
        const StoredChat small(10);
        ChatScreen warm("c1", small.services(), benchL10n());
        openAndPaint(warm, 10);
    }
    // What the embedded backend itself keeps for the chat, which the program's own backend keeps
    // in its process instead.
    const auto backend = backendShare(count);
    const StoredChat empty(0);
    const StoredChat chat(count);
    for (auto _ : state) {
        const OpenCost base = openCost(empty, 0);
        const OpenCost cost = openCost(chat, count);
        state.SetIterationTime(cost.milliseconds / 1000);
        state.counters["openMs"] = cost.milliseconds;
        state.counters["loadMs"] = cost.loadMilliseconds;
        state.counters["timelineMs"] = cost.milliseconds - cost.loadMilliseconds;
        state.counters["emptyOpenMs"] = base.milliseconds;
        state.counters["msOverEmpty"] = cost.milliseconds - base.milliseconds;
        state.counters["heapMBOverEmpty"] = cost.heapMB - base.heapMB;
        state.counters["peakMBOverEmpty"] = cost.peakGrowthMB - base.peakGrowthMB;
        state.counters["backendHeapMB"] = backend.heapMB;
        // At the first paint the backend has read the newest page alone: heapMBOverEmpty, the
        // backend's included, is all the open holds. The whole chat's query keeps the collection.
        state.counters["wholeChatMs"] = cost.wholeMilliseconds;
        state.counters["wholeChatProgramHeapMBOverEmpty"] = cost.wholeHeapMB - base.wholeHeapMB - backend.heapMB;
    }
    state.SetLabel("targets: 50 ms, 20 MB over the empty chat");
}
BENCHMARK(BM_ChatOpenByLength)->Arg(0)->Arg(10'000)->Arg(100'000)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The floor under the open: the chat's query in the embedded backend alone, the whole chat (0)
// and its newest page (1), at the same lengths, and the decoding of its answer into messages; and
// the newest page of a chat whose order no query has asked for before (2), for which the engine
// makes its index over the whole collection first. A fresh backend each time.
void BM_ChatStoreQueryByLength(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool newestPage = state.range(1) >= 1;
    const bool neverOpened = state.range(1) == 2;
    for (auto _ : state) {
        state.PauseTiming();
        const StoredChat chat(count, !neverOpened);
        const FlamelinkStore cms("u1", "t1", chat.databases);
        auto query = chatQuery(cms);
        if (newestPage) query = query.limitToLast(newestPageSize);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const auto found = query.get(CloudBackend::Source::server);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        state.counters["documents"] = found ? static_cast<double>(found->documents.size()) : -1;
        // What the store's listener does with the answer before the main thread takes it.
        timer.restart();
        MessageSnapshotDecoder decoder;
        if (found) benchmark::DoNotOptimize(decoder.decode(found->documents)->size());
        state.counters["decodeMs"] = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
}
BENCHMARK(BM_ChatStoreQueryByLength)->ArgsProduct({{10'000, 100'000}, {0, 1, 2}})->ArgNames({"turns", "newestPage"})->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace
