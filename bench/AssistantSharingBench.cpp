// The assistant editor's sharing section. First, the rows of 3,000 pupils re-sorted after each toggle
// with the sort keys kept per name, beside python3-icu sorting the same names with a collator of the
// same locale (counter "icu_ms" and the ratio "vs_icu"). Second, the three audiences of a school
// (300 staff, 5,000 pupils, 200 groups) loaded one after another through the console's reads from
// korvane-backend over loopback, beside the same three queries fetched raw through the REST client
// (counter "vs_raw"; target at most 1.5).

#include "Korvane/Admin/Assistants/AssistantAdmin.h"
#include "Korvane/Admin/Assistants/AssistantSections.h"
#include "Korvane/Admin/People/GroupStore.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include "AdminOverRest.h"
#include "LoopbackBackend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Bench;
using namespace CloudBackend;
using namespace Korvane::Admin;
using DesktopCore::AnyValue;
using Clock = std::chrono::steady_clock;

// Measures two costs of a sharing screen: re-sorting rows after a selection changes, and loading
// recipients from a served backend. The sort benchmark works in memory, then has a Python child
// process sort the same generated names. The load benchmark uses one shared backend, seeded
// through its engine before the server starts and read through a signed-in REST client, once by
// the console's loader and once by plain queries. The collection names, school reference and
// metadata written while seeding have to agree with the filters in those queries, or the row
// counts stop matching.
std::string pupilName(int index)
{
    static const char* first[] = {"Émile", "Anouk", "Daan", "Zoë", "Bram", "Sanne", "Öykü", "Lars", "Chloé", "Jan"};
    static const char* last[] = {"de Vries", "Jansen", "Bakker", "van Dijk", "Smit", "Meijer", "Çelik", "Bos", "Dijkstra", "Ünal"};
    // Index 1234 gives Bram van Dijk 1234: 1234 % 10 picks Bram and 123 % 10 picks van Dijk. The
    // pair repeats every 100 pupils, and the trailing index keeps each name unique.
    return std::string(first[index % 10]) + " " + last[(index / 10) % 10] + " " + std::to_string(index);
}

// Milliseconds python3-icu takes to sort the names (the sort alone, keys made inside it); none
// when the module is missing.
std::optional<double> icuSortMilliseconds(const std::vector<std::string>& names)
{
    const auto folder = std::filesystem::temp_directory_path() / ("sharing-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // The inner scope closes the stream, so the names are flushed before Python opens the
        // file.
        std::ofstream out(folder / "names.txt");
        for (const auto& name : names) out << name << '\n';
    }
    // Prints the fastest of 20 sorts in milliseconds, so neither interpreter start nor file
    // reading is counted. Numeric collation compares runs of digits by value, which puts 9 before
    // 10.
    const auto script = "import icu,sys,time\n"
                        "names=open(sys.argv[1],encoding='utf-8').read().splitlines()\n"
                        "c=icu.Collator.createInstance(icu.Locale('nl_NL'))\n"
                        "c.setAttribute(icu.UCollAttribute.NUMERIC_COLLATION, icu.UCollAttributeValue.ON)\n"
                        "best=None\n"
                        "for _ in range(20):\n"
                        "  t=time.perf_counter(); sorted(names,key=c.getSortKey); d=time.perf_counter()-t\n"
                        "  best=d if best is None or d<best else best\n"
                        "print(best*1000)\n";
    {
        std::ofstream out(folder / "sort.py");
        out << script;
    }
    const auto command = "/usr/bin/python3 " + (folder / "sort.py").string() + " " + (folder / "names.txt").string() + " 2>/dev/null";
    std::optional<double> milliseconds;
    if (auto* pipe = ::popen(command.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe)) milliseconds = std::atof(line);
        // A non-zero exit discards even a number already read. A missing module ends here without
        // output, its traceback sent to /dev/null.
        if (::pclose(pipe) != 0) milliseconds.reset();
    }
    std::filesystem::remove_all(folder);
    return milliseconds;
}

// No iteration count is fixed, so the library may call this function more than once while it
// settles on one, and the setup and the Python run are repeated with each call.
void BM_SharingRowsResortedPerToggle(benchmark::State& state)
{
    std::vector<AdminManagedRecord> loaded;
    std::vector<std::string> names;
    for (int index = 0; index < 3000; ++index) {
        names.push_back(pupilName(index));
        loaded.push_back({"p" + std::to_string(index), {{"naam", AnyValue(names.back())}}});
    }
    // The same locale as the script's nl_NL collator; changing one alone would make vs_icu compare
    // different orderings.
    RecipientOrder order(QLocale(QLocale::Dutch, QLocale::Netherlands));
    AssistantRecord values;
    DirtyKeys dirty;
    (void)order.rows(loaded, {}, "leerlingen"); // the keys are made once, when the section first fills
    int toggle = 0;
    std::size_t shown = 0;
    const auto started = Clock::now();
    for (auto _ : state) {
        // 37 shares no factor with 3000, so the step reaches each row once before any repeats: p0,
        // p37, p74, and at toggle 82 p34. Even toggles select and odd ones deselect.
        const auto reference = "leerlingen/p" + std::to_string((toggle * 37) % 3000);
        setRecipientSelected(values, dirty, "gedeeldMetLeerlingen", reference, toggle % 2 == 0);
        ++toggle;
        shown += order.rows(loaded, selectedReferences(values, "gedeeldMetLeerlingen"), "leerlingen").size();
    }
    // The mean over the whole loop, selection change included, is set against ICU's best run: 3 ms
    // per toggle and 6 ms for ICU give a vs_icu of 0.5.
    const double perToggle = std::chrono::duration<double, std::milli>(Clock::now() - started).count() / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(shown);
    state.counters["rows"] = 3000;
    if (const auto icu = icuSortMilliseconds(names)) {
        state.counters["icu_ms"] = *icu;
        state.counters["vs_icu"] = perToggle / *icu;
    } else {
        state.SkipWithError("python3-icu is not installed: no comparison");
    }
}
BENCHMARK(BM_SharingRowsResortedPerToggle)->Unit(benchmark::kMillisecond);

// Builds the _fl_meta_ map whose four fields rawFetch filters on; callers pass the collection's
// own name as schema. A record with another env or locale would drop out of the raw count.
AnyValue meta(std::string_view schema)
{
    return AnyValue::map({{"env", AnyValue("production")}, {"locale", AnyValue("school")}, {"schema", AnyValue(schema)},
                          {"status", AnyValue("publish")}});
}

// One school with its staff, pupils and groups, served, and a signed-in board administrator.
struct Served {
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<RestBackend> rest;
    std::shared_ptr<const AdminScope> scope;
    OrganisationSelection selection;

    Served()
    {
        local = openEngine();
        makeUser(*local, "bestuur@school.test", "bench-2024", {{"badmin", true}, {"admin", true}}, "make the board administrator");
        auto database = local->firestore("school");
        const auto school = AnyValue(database->document("scholen/hoofd").value());
        const auto put = [&](const std::string& path, AnyValue::Map data) {
            if (!database->document(path).set(data)) std::abort();
        };
        for (int index = 0; index < 300; ++index)
            put("medewerkers/m" + std::to_string(index), {{"naam", AnyValue("Collega " + std::to_string(index))},
                                                          {"alleVestigingen", AnyValue(AnyValue::Array{school})},
                                                          {"_fl_meta_", meta("medewerkers")}});
        for (int index = 0; index < 5000; ++index)
            put("leerlingen/l" + std::to_string(index), {{"naam", AnyValue(pupilName(index))}, {"school", school}, {"_fl_meta_", meta("leerlingen")}});
        for (int index = 0; index < 200; ++index)
            put("groepen/g" + std::to_string(index), {{"naam", AnyValue("Klas " + std::to_string(index))}, {"school", school}, {"_fl_meta_", meta("groepen")}});
        server = startServer(local);
        rest = restClient(*server, *local);
        // The account made above must exist before this sign-in. The scope is then made from the
        // signed-in client, with the same two roles the account carries.
        orDie(rest->auth()->signInWithPassword("bestuur@school.test", "bench-2024"), "sign the administrator in");
        scope = adminScope(rest, "school", {"admin", "badmin"});
        selection.schoolID = "hoofd";
        selection.schools = {{"hoofd", "Hoofdlocatie"}};
    }

    // The same three queries as one request each, without pages or checks.
    std::size_t rawFetch() const
    {
        auto database = rest->firestore("school");
        const auto school = AnyValue(database->document("scholen/hoofd").value());
        std::size_t count = 0;
        for (const auto* collection : {"medewerkers", "leerlingen", "groepen"}) {
            auto query = database->collection(collection)
                             .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                             .where("_fl_meta_.locale", FilterOperator::equal, AnyValue("school"))
                             .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(collection))
                             .where("_fl_meta_.status", FilterOperator::in, AnyValue::array({AnyValue("publish"), AnyValue("draft")}));
            // Staff records keep their schools in an array, so they need arrayContains; the other
            // two hold a single reference. The string_view makes this a comparison of text, not of
            // pointers.
            query = std::string_view(collection) == "medewerkers" ? query.where("alleVestigingen", FilterOperator::arrayContains, school)
                                                                   : query.where("school", FilterOperator::equal, school);
            count += orDie(query.get(Source::server), "fetch raw").documents.size();
        }
        return count;
    }
};

Served& served()
{
    // Never deleted, so the server and client are not torn down during static destruction at exit.
    static auto* instance = new Served;
    return *instance;
}

void BM_RecipientCollectionsLoadedTogether(benchmark::State& state)
{
    auto& backend = served();
    double loadSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        std::size_t rows = 0;
        for (const auto* collection : {"medewerkers", "leerlingen", "groepen"}) {
            auto records = loadCollection(*backend.scope, collection, backend.selection, recipientPageSize);
            if (!records) state.SkipWithError("a collection failed to load");
            else rows += publishedRecipients(std::move(*records)).size();
        }
        const auto loaded = Clock::now();
        const auto raw = backend.rawFetch();
        const auto fetched = Clock::now();
        // 300 staff, 5,000 pupils and 200 groups, all seeded as publish, make 5,500 on both sides;
        // a change to the seeding loops has to change this number too.
        if (rows != 5500 || raw != 5500) state.SkipWithError("the loads differ");
        loadSeconds += std::chrono::duration<double>(loaded - started).count();
        rawSeconds += std::chrono::duration<double>(fetched - loaded).count();
        // Only the console's load is reported as the iteration's time; the raw fetch in the same
        // pass feeds the counters alone.
        state.SetIterationTime(std::chrono::duration<double>(loaded - started).count());
    }
    state.counters["raw_ms"] = 1000 * rawSeconds / static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so the count cancels out: 1.2 s of loads against 1.0 s
    // raw gives 1.2, while raw_ms over five iterations is 200.
    state.counters["vs_raw"] = loadSeconds / rawSeconds;
}
BENCHMARK(BM_RecipientCollectionsLoadedTogether)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
