// The local data export of the advanced settings tab: 500 local chats of 2,000 messages each from
// a sealed store on disk into one JSON file, beside writing the same JSON with the JSON writer
// alone (no store reads, no unsealing). Counters: the file's size and the peak memory the export
// adds (streamed: a chat and a buffer at a time, never the whole document).
//   LocalDataExportBench --benchmark_min_time=0.2
#include "Korvane/Settings/DesktopDiagnostics.h"

#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/JSONWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <malloc.h>

namespace {

namespace fs = std::filesystem;
using namespace Korvane;

constexpr int chatCount = 500;
constexpr int messagesPerChat = 2000;
const DesktopAgent::AccountScope scope{"bench-user", "demoschool", "production"};

std::string messageText(int chat, int message)
{
    std::string text = "Bericht ";
    text += std::to_string(message);
    text += " in gesprek ";
    text += std::to_string(chat);
    text += ": een gewone zin van een leerling.";
    return text;
}

// Kilobytes of the process's resident set: "VmRSS" now, or "VmHWM", its peak since the last reset.
long statusKilobytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One sealed store with every chat, made once for the process.
struct Seeded {
    fs::path folder;
    std::shared_ptr<DesktopAgent::RuntimeStore> store;

    Seeded()
    {
        folder = fs::temp_directory_path() / ("korvane-export-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder / "store");
        fs::create_directories(folder / "out");
        DesktopCore::DataProtection::Key key{};
        key.fill(9);
        store = *DesktopAgent::RuntimeStore::open(folder / "store", DesktopCore::DataProtection(key));
        const DesktopAgent::OfflineChats chats(store);
        (void)store->db().execute("BEGIN", {});
        for (int chat = 0; chat < chatCount; ++chat) {
            const auto id = "offline-" + std::to_string(chat);
            (void)chats.saveLocalChat(scope, id, {{"titel", DesktopCore::AnyValue("Gesprek " + std::to_string(chat))}}, false);
            for (int message = 0; message < messagesPerChat; ++message)
                (void)chats.saveLocalChatMessage(scope, id, id + "-" + std::to_string(message),
                                                 {{"rol", DesktopCore::AnyValue(message % 2 ? "assistant" : "user")},
                                                  {"tekst", DesktopCore::AnyValue(messageText(chat, message))}},
                                                 false);
        }
        (void)store->db().execute("COMMIT", {});
    }
    ~Seeded()
    {
        store.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Seeded& seeded()
{
    static Seeded instance;
    return instance;
}

void BM_ExportLocalData(benchmark::State& state)
{
    auto& data = seeded();
    double fileBytes = 0;
    double peakExtra = 0;
    for (auto _ : state) {
        // Pages the seeding freed go back first, so the peak counts only what the export takes.
        ::malloc_trim(0);
        const long before = statusKilobytes("VmRSS:");
        resetPeak();
        const auto result = DesktopDiagnostics::writeLocalData(data.store, scope, "demoschool", "bench", DesktopBrand(DesktopBrand::school),
                                                               std::chrono::system_clock::now(), data.folder / "out");
        peakExtra = static_cast<double>(statusKilobytes("VmHWM:") - before) * 1024;
        if (!result.written || result.chats != chatCount) state.SkipWithError("the export failed");
        fileBytes = static_cast<double>(fs::file_size(result.folder / "desktop-data.json"));
        state.PauseTiming();
        fs::remove_all(result.folder);
        state.ResumeTiming();
    }
    state.counters["file_MiB"] = fileBytes / (1 << 20);
    state.counters["peak_extra_MiB"] = peakExtra / (1 << 20);
}
BENCHMARK(BM_ExportLocalData)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same document written straight from generated values, streamed to a file the same way.
void BM_JSONWriterAlone(benchmark::State& state)
{
    auto& data = seeded();
    for (auto _ : state) {
        const auto file = data.folder / "out" / "reference.json";
        std::ofstream out(file, std::ios::binary);
        std::string buffer;
        DesktopCore::JSONWriter writer(buffer, true);
        writer.beginObject();
        writer.key("brand");
        writer.string("school");
        writer.key("taskData");
        writer.beginObject();
        writer.key("localChats");
        writer.beginArray();
        for (int chat = 0; chat < chatCount; ++chat) {
            const auto id = "offline-" + std::to_string(chat);
            writer.beginObject();
            writer.key("chat");
            writer.beginObject();
            writer.key("createdAt");
            writer.number(1.7e12);
            writer.key("id");
            writer.string(id);
            writer.key("titel");
            writer.string("Gesprek " + std::to_string(chat));
            writer.key("updatedAt");
            writer.number(1.7e12);
            writer.endObject();
            writer.key("messages");
            writer.beginArray();
            for (int message = 0; message < messagesPerChat; ++message) {
                writer.beginObject();
                writer.key("chatId");
                writer.string(id);
                writer.key("createdAt");
                writer.number(1.7e12);
                writer.key("id");
                writer.string(id + "-" + std::to_string(message));
                writer.key("rol");
                writer.string(message % 2 ? "assistant" : "user");
                writer.key("tekst");
                writer.string(messageText(chat, message));
                writer.endObject();
                if (buffer.size() > (1 << 20)) {
                    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                    buffer.clear();
                }
            }
            writer.endArray();
            writer.endObject();
        }
        writer.endArray();
        writer.endObject();
        writer.endObject();
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        out.close();
        state.counters["file_MiB"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
        fs::remove(file);
    }
}
BENCHMARK(BM_JSONWriterAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
