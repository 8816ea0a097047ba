// The Gemini microphone path while the main thread stalls: a capture thread delivers 10 ms device
// buffers in real time, the main thread is blocked for the given time and then drains. Reports the
// chunks the capture stream had to drop (target: none up to 1 s) and the bytes sent to the relay.

#include "Korvane/Voice/GeminiTransport.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

using namespace Korvane;
using namespace std::chrono_literals;

// Drives a NativeGeminiTransport whose socket, capture and playback are inert, so the audio comes
// from a thread of the benchmark itself. The benchmark also plays the relay: connect stores the
// callbacks in the socket, and it then fires the open and ready events by hand. After that one
// thread calls captureBuffer while the main thread sleeps and later pumps Qt events. The results
// are the transport's own drop count and the byte total the socket adds up.
struct CountingSocket final : RelaySocket {
    // Shared, so the benchmark's copy stays readable even after the transport, which owns the
    // socket, has let go of it.
    std::shared_ptr<std::size_t> bytes = std::make_shared<std::size_t>(0);
    Callbacks callbacks;
    void open(const std::string&, const std::string&, std::size_t, std::chrono::milliseconds, Callbacks given) override
    {
        callbacks = std::move(given);
    }
    void sendText(const std::string&) override {}
    void sendBinary(std::span<const std::uint8_t> frame) override { *bytes += frame.size(); }
    void close(int) override {}
};

struct IdleCapture final : AudioCapture {
    std::expected<void, Failure> start(Handlers) override { return {}; }
    void stop() override {}
};

struct IdlePlayback final : AudioPlayback {
    bool open(int, std::function<void()>) override { return true; }
    void write(std::span<const std::int16_t>) override {}
    void endOfStream() override {}
    void pause() override {}
    void resume() override {}
    std::int64_t playedSamples() const override { return 0; }
    void close() override {}
};

void BM_GeminiMicrophoneStall(benchmark::State& state)
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does;
    // one instance serves all four stall lengths.
    static int argc = 1;
    static char name[] = "GeminiVoiceBench";
    static char* argv[] = {name, nullptr};
    static auto* application = new QCoreApplication(argc, argv);
    (void)application;
    const auto stall = std::chrono::milliseconds(state.range(0));
    std::size_t dropped = 0;
    std::size_t sent = 0;
    for (auto _ : state) {
        CountingSocket* socket = nullptr;
        NativeGeminiTransport::Environment environment;
        // The transport gets ownership; the raw pointer is kept only to reach the callbacks.
        environment.sockets = [&socket] {
            auto made = std::make_unique<CountingSocket>();
            socket = made.get();
            return made;
        };
        environment.capture = [] { return std::make_unique<IdleCapture>(); };
        environment.playback = [] { return std::make_unique<IdlePlayback>(); };
        environment.timers = VoiceTimers::qt();
        NativeGeminiTransport transport({}, {}, NativeGeminiTransport::Relay{"wss://relay.example/voice", "https://app.example"},
                                        nullptr, environment);
        transport.connect("ticket", [](auto) {});
        // Must follow connect: until then the pointer is null and the callbacks are empty.
        socket->callbacks.onOpen();
        socket->callbacks.onText(R"({"type":"ready"})");
        const auto bytes = socket->bytes;
        transport.setMicrophoneEnabled(true);
        std::atomic<bool> running = true;
        std::thread device([&] {
            // 160 samples per 10 ms is 16 kHz; a 500 ms stall lets about 50 such buffers pile up.
            const std::vector<std::int16_t> buffer(160, 100);
            auto next = std::chrono::steady_clock::now();
            while (running) {
                transport.captureBuffer(buffer);
                // Deadlines are absolute, so time spent in captureBuffer doesn't add up to drift,
                // and a late round is followed by a shorter sleep.
                next += 10ms;
                std::this_thread::sleep_until(next);
            }
        });
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(stall);
        // Drains for at least 200 ms while the device thread keeps delivering, so the backlog
        // competes with new buffers.
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(10ms);
        }
        // The thread uses the transport by reference, so it is joined before the counts are read
        // and the transport is closed.
        running = false;
        device.join();
        QCoreApplication::processEvents();
        dropped = transport.droppedChunks();
        sent = *bytes;
        transport.close();
    }
    state.counters["dropped_chunks"] = static_cast<double>(dropped);
    state.counters["sent_bytes"] = static_cast<double>(sent);
}
// The argument is the stall in milliseconds. One iteration runs in real time: 5000 takes at least
// 5.2 seconds.
BENCHMARK(BM_GeminiMicrophoneStall)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
