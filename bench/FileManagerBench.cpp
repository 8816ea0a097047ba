// The file manager's three heavy roads, each beside its reference:
// - a listing of 10,000 records in which one changes: the listener's decoding (only the changed
//   record, against decoding all) and the main thread's step (the model's list, the table's rows
//   and the sorted proxy), which must stay within a frame (16 ms);
// - a ZIP archive of 100 files of 5 MiB, against `bsdtar -a -cf` of the same files (at most 1.5x);
// - the intake copy of a 1 GiB file, against `cp` (at most 1.2x), while the main thread keeps
//   turning: the longest turn during the intake is reported as "longest_turn_ms" (at most 16).
#include "Korvane/Files/FileCopies.h"
#include "Korvane/Files/FileTableModel.h"
#include "Korvane/Files/FilesModel.h"
#include "Korvane/Localisation/L10n.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <unistd.h>

namespace {

using DesktopCore::AnyValue;
namespace fs = std::filesystem;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "FileManagerBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QApplication(argc, argv);
    return *app;
}

const fs::path scratchFolder = fs::temp_directory_path() / ("korvane-file-bench-" + std::to_string(::getpid()));

// The gigabyte and the archives go when the program ends.
struct ScratchCleanup {
    ~ScratchCleanup()
    {
        std::error_code error;
        fs::remove_all(scratchFolder, error);
    }
} scratchCleanup;

fs::path scratch()
{
    fs::create_directories(scratchFolder);
    return scratchFolder;
}

CloudBackend::DocumentSnapshot record(int index, std::int64_t version)
{
    CloudBackend::DocumentSnapshot document;
    const std::string id = "bestand-" + std::to_string(index);
    document.path = "bestanden/" + id;
    document.updateTime = DesktopCore::Timestamp{version, 0};
    document.fields = AnyValue::Map{
        {"file", id + ".pdf"},
        {"originalFileName", "Verslag " + std::to_string(index) + " versie " + std::to_string(version) + ".pdf"},
        {"storagePath", "tenantDocs/t1/userDocs/u1/files/" + id + "/"},
        {"contentType", "application/pdf"},
        {"type", "files"},
        {"isGegenereerd", index % 3 == 0},
        {"status", index % 7 == 0 ? "verwerken" : "afgerond"},
        {"verwerking", AnyValue::map({{"fase", "samenvatten"}, {"deel", 1}, {"van", 4}})},
        {"_fl_meta_", AnyValue::map({{"createdBy", "u1"}, {"createdDate", DesktopCore::Timestamp{1'800'000'000 - index, 0}}})},
    };
    return document;
}

CloudBackend::QuerySnapshot listing(int count)
{
    CloudBackend::QuerySnapshot snapshot;
    for (int index = 0; index < count; ++index) snapshot.documents.push_back(record(index, 1));
    return snapshot;
}

// The listener's work for one change: only the changed record is decoded.
void ListingDecodeOneChange(benchmark::State& state)
{
    auto snapshot = listing(10'000);
    Korvane::FileListingDecoder decoder;
    decoder.decode(snapshot);
    std::int64_t version = 2;
    for (auto _ : state) {
        snapshot.documents[static_cast<std::size_t>(version % 10'000)] = record(static_cast<int>(version % 10'000), version);
        ++version;
        benchmark::DoNotOptimize(decoder.decode(snapshot));
    }
    state.counters["decoded"] = static_cast<double>(decoder.decodedLast());
}
BENCHMARK(ListingDecodeOneChange)->Unit(benchmark::kMillisecond);

// The reference: decoding every record of the snapshot again.
void ListingDecodeAll(benchmark::State& state)
{
    const auto snapshot = listing(10'000);
    for (auto _ : state) {
        std::vector<Korvane::CloudFileItemPointer> items;
        for (const auto& document : snapshot.documents)
            if (auto item = Korvane::CloudFileItem::decode(document))
                items.push_back(std::make_shared<const Korvane::CloudFileItem>(std::move(*item)));
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(ListingDecodeAll)->Unit(benchmark::kMillisecond);

// The main thread's work for one change: the model takes the decoded list, the table's rows are
// made again and the shown view sorts them by name.
void ListingMainThreadStep(benchmark::State& state)
{
    application();
    auto snapshot = listing(10'000);
    Korvane::FileListingDecoder decoder;
    Korvane::FilesModel model({}, {});
    model.applySnapshot(Korvane::FilesModel::Kind::files, decoder.decode(snapshot));
    Korvane::FileTableModel rows(model, Korvane::L10n::shared());
    Korvane::FileSortProxy sorted;
    sorted.setSourceModel(&rows);
    QTableView view;
    view.setModel(&sorted);
    view.setSortingEnabled(true);
    view.sortByColumn(Korvane::FileTableModel::name, Qt::AscendingOrder);
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    std::int64_t version = 2;
    for (auto _ : state) {
        state.PauseTiming();
        snapshot.documents[static_cast<std::size_t>(version % 10'000)] = record(static_cast<int>(version % 10'000), version);
        ++version;
        auto items = decoder.decode(snapshot);
        state.ResumeTiming();
        model.applySnapshot(Korvane::FilesModel::Kind::files, std::move(items));
        QApplication::processEvents();
    }
}
BENCHMARK(ListingMainThreadStep)->Unit(benchmark::kMillisecond);

// 100 files of 5 MiB of text-like data (compressible, not trivially so).
const std::vector<std::pair<fs::path, std::string>>& zipInputs()
{
    static const auto inputs = [] {
        std::vector<std::pair<fs::path, std::string>> files;
        const auto folder = scratch() / "zip-input";
        fs::create_directories(folder);
        std::mt19937 random(7);
        const std::string words[] = {"leerling ", "docent ", "toets ", "rapport ", "planning ", "les ", "2026 ", "\n"};
        for (int index = 0; index < 100; ++index) {
            const auto path = folder / ("bestand-" + std::to_string(index) + ".txt");
            std::string text;
            text.reserve(5 * 1024 * 1024);
            while (text.size() < 5 * 1024 * 1024) text += words[random() % 8];
            std::ofstream(path, std::ios::binary) << text;
            files.emplace_back(path, path.filename().string());
        }
        return files;
    }();
    return inputs;
}

void ZipArchive100Files(benchmark::State& state)
{
    const auto& inputs = zipInputs();
    const auto destination = scratch() / "bestanden.zip";
    for (auto _ : state) {
        auto written = Korvane::writeZipArchive(inputs, destination);
        if (!written) state.SkipWithError(written.error().c_str());
    }
    state.SetBytesProcessed(state.iterations() * 100 * 5 * 1024 * 1024);
}
BENCHMARK(ZipArchive100Files)->Unit(benchmark::kMillisecond)->Iterations(3);

void ZipArchiveBsdtarReference(benchmark::State& state)
{
    if (std::system("bsdtar --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("bsdtar is not installed (libarchive-tools)");
        return;
    }
    const auto& inputs = zipInputs();
    const auto destination = scratch() / "reference.zip";
    const std::string command = "cd '" + inputs.front().first.parent_path().string() + "' && bsdtar -a -cf '" +
                                destination.string() + "' *.txt";
    for (auto _ : state) {
        fs::remove(destination);
        if (std::system(command.c_str()) != 0) state.SkipWithError("bsdtar failed");
    }
    state.SetBytesProcessed(state.iterations() * 100 * 5 * 1024 * 1024);
}
BENCHMARK(ZipArchiveBsdtarReference)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 1 GiB file written with data, so neither copy can skip holes.
const fs::path& gibibyte()
{
    static const fs::path path = [] {
        const auto file = scratch() / "groot.bin";
        std::ofstream output(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        std::mt19937 random(11);
        for (auto& c : block) c = static_cast<char>(random());
        for (int index = 0; index < 1024; ++index) output.write(block.data(), static_cast<std::streamsize>(block.size()));
        return file;
    }();
    return path;
}

// The intake's copy of a 1 GiB file, off the main thread, while the main thread turns its event
// loop as a window would: the longest turn is reported.
void IntakeCopy1GiB(benchmark::State& state)
{
    application();
    const auto& source = gibibyte();
    double longest = 0;
    for (auto _ : state) {
        const auto copy = scratch() / "kopie.bin";
        fs::remove(copy);
        std::atomic<bool> done = false;
        std::thread worker([&] {
            (void)Korvane::copyLocalFile(source, copy);
            done = true;
        });
        QElapsedTimer turn;
        while (!done) {
            turn.start();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, static_cast<double>(turn.nsecsElapsed()) / 1e6);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
    }
    state.counters["longest_turn_ms"] = longest;
    state.SetBytesProcessed(state.iterations() * (std::int64_t(1) << 30));
}
BENCHMARK(IntakeCopy1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void IntakeCopyCpReference(benchmark::State& state)
{
    const auto& source = gibibyte();
    const auto copy = scratch() / "cp-kopie.bin";
    const std::string command = "cp '" + source.string() + "' '" + copy.string() + "'";
    for (auto _ : state) {
        fs::remove(copy);
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(state.iterations() * (std::int64_t(1) << 30));
}
BENCHMARK(IntakeCopyCpReference)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
