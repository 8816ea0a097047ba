// A save's clearing of its files' expiry: 50 picked files of the user in the default database,
// every round trip to the store delayed by 50 ms. publishUsedFiles, which looks each name up and
// updates its record through the file's own record update, against its floor, a bare query and a
// bare write per name: the ratio of the two rows is what the record update adds.

#include "Korvane/Assistants/Editor/AssistantEditorModel.h"
#include "Korvane/ChatData/FlamelinkStore.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

using namespace CloudBackend;
using DesktopCore::AnyValue;
// Times an expiry-clearing routine over a store whose latency is simulated by sleeping. A local
// engine holds the records and a wrapper around its store adds the delay; both timed functions go
// through the wrapper, while seeding and the final check talk to the engine directly. The
// functions share one lazily built set of files, and publishing is registered first, so it meets
// the expiry dates while they are still set.
constexpr auto latency = std::chrono::milliseconds(50);
// The check after the publish loop reads bestand-49 by a literal path, so a lower count would
// leave that path unseeded.
constexpr int fileCount = 50;

template <typename T> T orDie(std::expected<T, BackendError> value, const char* what)
{
    if (!value) {
        std::cerr << what << ": " << value.error().message << "\n";
        std::exit(1);
    }
    return std::move(*value);
}

// The engine's store with each read, query and commit held back by the injected latency.
class SlowFirestore final : public Firestore {
public:
    explicit SlowFirestore(std::shared_ptr<Firestore> inner) : inner_(std::move(inner)) {}
    std::string databaseName() const override { return inner_->databaseName(); }
    std::expected<DocumentSnapshot, BackendError> getDocument(const std::string& path, Source source,
                                                              const std::optional<std::string>& transaction) override
    {
        std::this_thread::sleep_for(latency);
        return inner_->getDocument(path, source, transaction);
    }
    std::expected<QuerySnapshot, BackendError> runQuery(const QuerySpec& query, Source source) override
    {
        std::this_thread::sleep_for(latency);
        return inner_->runQuery(query, source);
    }
    std::expected<DocumentData, BackendError> runAggregation(const QuerySpec& query, const std::vector<Aggregation>& aggregations) override
    {
        std::this_thread::sleep_for(latency);
        return inner_->runAggregation(query, aggregations);
    }
    // Beginning and rolling back a transaction pass straight through, so a transaction is charged
    // only for its reads, queries and commit: one read and one commit cost 100 ms.
    std::expected<std::string, BackendError> beginTransaction() override { return inner_->beginTransaction(); }
    std::expected<DesktopCore::Timestamp, BackendError> commit(const std::vector<Write>& writes, const std::optional<std::string>& transaction) override
    {
        std::this_thread::sleep_for(latency);
        return inner_->commit(writes, transaction);
    }
    void rollback(const std::string& transaction) override { inner_->rollback(transaction); }
    ListenerRegistration listenDocument(const std::string& path, std::function<void(const DocumentSnapshot&)> onNext,
                                        std::function<void(const BackendError&)> onError) override
    {
        return inner_->listenDocument(path, std::move(onNext), std::move(onError));
    }
    ListenerRegistration listenQuery(const QuerySpec& query, std::function<void(const QuerySnapshot&)> onNext,
                                     std::function<void(const BackendError&)> onError) override
    {
        return inner_->listenQuery(query, std::move(onNext), std::move(onError));
    }

private:
    std::shared_ptr<Firestore> inner_;
};

struct Files {
    // Members initialise in declaration order and slow is built from local's store, so local has
    // to stay first.
    std::shared_ptr<LocalBackend> local = orDie(LocalBackend::open({}), "open the engine");
    std::shared_ptr<Firestore> slow = std::make_shared<SlowFirestore>(local->firestore());
    std::vector<std::string> names;

    Files()
    {
        for (int index = 0; index < fileCount; ++index) {
            names.push_back("bestand-" + std::to_string(index) + ".pdf");
            // The document id lacks the extension that the file field carries: index 7 gives
            // bestanden/bestand-7 with file bestand-7.pdf. A name therefore has to be looked up by
            // query, not used as a path.
            const auto written = local->firestore()
                                     ->document("bestanden/bestand-" + std::to_string(index))
                                     .set(DocumentData{{"file", AnyValue(names.back())},
                                                       {"vervaltOp", AnyValue(DesktopCore::Timestamp{1'900'000'000, 0})},
                                                       {"_fl_meta_", AnyValue(AnyValue::Map{{"createdBy", AnyValue("demo-docent")}, {"status", AnyValue("draft")}})}});
            if (!written) {
                std::cerr << "seed a file: " << written.error().message << "\n";
                std::exit(1);
            }
        }
    }
};

Files& files()
{
    // Built on the first call, which each benchmark makes before its loop, so seeding stays
    // outside the measured time. Later calls return the same records, as changed by whatever ran
    // before.
    static Files shared;
    return shared;
}

void PublishFiftyUsedFiles(benchmark::State& state)
{
    auto& setup = files();
    // The factory ignores the database name it is asked for and hands out the delayed store.
    Korvane::FlamelinkStore store("demo-docent", "default", [&setup](std::optional<std::string_view>) { return setup.slow; });
    for (auto _ : state) Korvane::AssistantEditorModel::publishUsedFiles(setup.names, "demo-docent", store);
    const auto file = orDie(setup.local->firestore()->document("bestanden/bestand-49").get(Source::server), "read a file");
    // A 1 needs the field to be present and null; an absent field or a remaining date gives 0.
    state.counters["cleared"] = file.get("vervaltOp") && file.get("vervaltOp")->isNull() ? 1 : 0;
}
// Real time is reported because a sleeping thread uses almost no CPU time.
BENCHMARK(PublishFiftyUsedFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void AQueryAndAWritePerName(benchmark::State& state)
{
    auto& setup = files();
    for (auto _ : state)
        for (std::size_t index = 0; index < setup.names.size(); ++index) {
            benchmark::DoNotOptimize(setup.slow->collection("bestanden").where("file", FilterOperator::equal, AnyValue(setup.names[index])).limit(1).get());
            // The path is rebuilt from the index, not taken from the query's result, which works
            // because Files seeds names and ids from the same index. At one trip per call, a pass
            // sleeps 50 × 2 × 50 ms, or 5 seconds.
            benchmark::DoNotOptimize(setup.slow->document("bestanden/bestand-" + std::to_string(index)).update(DocumentData{{"vervaltOp", AnyValue()}}));
        }
}
BENCHMARK(AQueryAndAWritePerName)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
