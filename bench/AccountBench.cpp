// The account page's load for the demo teacher on korvane-backend over loopback, beside the same
// reads made one after the other through the REST client: the model's own cost is the difference
// (target: at most 1.2 times the raw reads).

#include "Korvane/Account/AccountModel.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/AccountFunctions.h"
#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/BackendServer.h"

#include <QCoreApplication>

#include "LoopbackBackend.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace Bench;
using namespace CloudBackend;
using DesktopCore::AnyValue;

// Made on the first call and never deleted, so the application outlasts static objects that are
// destroyed at exit.
QCoreApplication& application()
{
    // Qt keeps a reference to argc and uses argv for as long as the application lives, so these
    // are static and not locals of the call.
    static int argc = 1;
    static char name[] = "account-bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// korvane-backend with the demo seed and the account functions, and the teacher signed in over REST.
struct Served {
    // Members are destroyed in reverse order: the client goes first, then the server, and the
    // engine that both were made from last.
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<RestBackend> rest;

    // The seed and the functions are in the engine before the server starts, and the client is
    // made last because it needs the running server.
    Served()
    {
        local = openEngine();
        // KORVANE_DEMO_SEED names the seed folder; without it the checkout's, run from its top.
        const char* seed = std::getenv("KORVANE_DEMO_SEED");
        orDie(applySeedFile(*local, seed ? seed : "tools/korvane-backend/demo-seed"), "apply the demo seed");
        registerAccountFunctions(local);
        server = startServer(local);
        rest = restClient(*server, *local);
        // Set before signing in, so that the sign-in is made for this tenant. environment() puts
        // the same ID in the context.
        rest->auth()->setTenantID("demoschool-tenant");
        orDie(rest->auth()->signInWithPassword("docent@demoschool.test", "demo-docent-2024"), "sign the teacher in");
    }

    // The signed-in context is filled in by hand to match the seed, not read from the backend. The
    // uid must stay the one whose document BM_RawReads fetches under accounts/, or the two
    // benchmarks would read different accounts.
    Korvane::AccountModel::Environment environment() const
    {
        Korvane::AccountModel::Environment environment;
        auto& context = environment.context;
        context.uid = "demo-docent";
        context.email = "docent@demoschool.test";
        context.displayName = "Dirk Docent";
        context.tenant.tenant = "demoschool";
        context.tenant.tenantId = "demoschool-tenant";
        context.tenant.titel = "Demoschool";
        context.session.tenant = {{"gebruikerMigratieBron", "demo"}};
        context.realRoles = {"medewerker"};
        environment.auth = rest->auth();
        // The lambda holds its own shared pointer to the client, so it does not depend on this
        // object staying alive. Without a name it hands out the default database, with one the
        // named database.
        environment.databases = [rest = rest](std::optional<std::string_view> name) {
            return name ? rest->firestore(*name) : rest->firestore();
        };
        environment.functions = rest->functions("europe-west1");
        environment.edition = Korvane::DesktopBrand::school;
        environment.language = [] { return std::string("nl"); };
        // Each text is its own key, so looking up translations adds nothing to the measured load.
        environment.text = [](std::string_view key) { return std::string(key); };
        return environment;
    }
};

Served& served()
{
    // Built on the first call and shared by both benchmarks. Seeding and signing in therefore
    // happen once, and before the timed loop of whichever benchmark runs first.
    static Served instance;
    return instance;
}

void BM_AccountPageLoad(benchmark::State& state)
{
    // The application has to exist before the model is made and loaded, since the wait below runs
    // on its event loop.
    auto& app = application();
    Korvane::AccountModel model(served().environment());
    for (auto _ : state) {
        bool done = false;
        // load() reports back through the callback, which writes to a local of this iteration. The
        // loop below does not leave the iteration before the callback has run, so the reference
        // stays valid. Events are handled in turns of at most 1 ms, so the end is noticed soon.
        model.load([&done] { done = true; });
        while (!done) app.processEvents(QEventLoop::AllEvents, 1);
        // The demo seed gives this teacher two locations. A load that failed early would look
        // fast, so any other number marks the run as failed.
        if (model.schools().size() != 2) state.SkipWithError("the load found no locations");
    }
}
BENCHMARK(BM_AccountPageLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The load's reads, in the same order, without the model: reload, account document, migration
// status, the employee profile and the locations.
void BM_RawReads(benchmark::State& state)
{
    auto& setup = served();
    const auto tenant = setup.rest->firestore("demoschool");
    // Builds the filter for published production records of one collection. The collection's name
    // serves a second time as the schema to match. What comes back is an unsent query, so a caller
    // can still add conditions, as the profile read does, before get() sends it.
    const auto cms = [&](std::string_view collection) {
        return tenant->collection(collection)
            .where("_fl_meta_.locale", FilterOperator::equal, "demoschool")
            .where("_fl_meta_.env", FilterOperator::equal, "production")
            .where("_fl_meta_.schema", FilterOperator::equal, collection)
            .where("_fl_meta_.status", FilterOperator::equal, "publish");
    };
    for (auto _ : state) {
        // The reads run strictly one after another, and each must have answered before the next is
        // sent. Running them side by side would make this a different yardstick for the model's
        // load.
        benchmark::DoNotOptimize(orDie(setup.rest->auth()->reload(), "reload"));
        benchmark::DoNotOptimize(orDie(setup.rest->firestore()->document("accounts/demo-docent").get(Source::server), "account"));
        benchmark::DoNotOptimize(orDie(setup.rest->functions("europe-west1")->call("getGebruikerMigratieStatus", AnyValue::map({}),
                                                                                   std::chrono::seconds(60), {}),
                                       "status"));
        // The limit caps the answer at two documents, however many records share the address.
        benchmark::DoNotOptimize(orDie(cms("medewerkers").where("email", FilterOperator::equal, "docent@demoschool.test").limit(2).get(Source::server),
                                       "profile"));
        const auto locations = orDie(cms("scholen").get(Source::server), "locations");
        // The same two locations that BM_AccountPageLoad expects, so both benchmarks are held to
        // the same result.
        if (locations.size() != 2) state.SkipWithError("the reads found no locations");
    }
}
// Wall time, as in BM_AccountPageLoad, because much of a read is spent waiting for the loopback
// answer. Times on different clocks could not be divided into a ratio.
BENCHMARK(BM_RawReads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
