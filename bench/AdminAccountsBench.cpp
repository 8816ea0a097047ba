// The console's accounts over korvane-backend on loopback, as a super administrator with one school
// chosen: loading 20,000 accounts with 10,000 pupil and staff records deciding which are visible,
// beside fetching the same pages raw (the ratio is the decoding and reach cost, target at most 1.5);
// applying one page of 500 rows to the table; the search and sort of 5,000 rows per keystroke
// (target under 16 ms); and the statistics of 1,000 accounts, eight at a time (reported).

#include "Korvane/Admin/Accounts/AccountsFilter.h"
#include "Korvane/Admin/Accounts/AccountsTableModel.h"
#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

#include <QCoreApplication>

#include "AdminOverRest.h"
#include "LoopbackBackend.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Bench;
using namespace CloudBackend;
using namespace Korvane;
using namespace Korvane::Admin;
using DesktopCore::AnyValue;

constexpr int accountCount = 20000;
// Must not exceed accountCount: the person records are written inside the loop over the accounts,
// and the raw pages are checked against the sum, 30,000.
constexpr int peopleCount = 10000;

// Stops the process with the step's name and the backend's error when a write fails, so no
// benchmark runs over half a data set.
void check(std::expected<void, BackendError> result, const char* what)
{
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().description().c_str());
        std::abort();
    }
}

struct Served {
    std::shared_ptr<LocalBackend> local;
    std::unique_ptr<BackendServer> server;
    std::shared_ptr<RestBackend> rest;
    AccountWorkScope work;

    // Writes the data straight into the engine and starts the server afterwards, so the seeding
    // costs no requests over loopback. The scope comes last because it needs the signed-in client
    // and the user's uid.
    Served()
    {
        local = openEngine();
        makeUser(*local, "beheer@platform.test", "bench-2024", {{"super", true}}, "make the administrator");
        const auto global = local->firestore();
        const auto tenant = local->firestore("bench");
        // The school the person records point at. Its last part, s1, must equal work.schoolID
        // below, or the chosen school would have no people.
        const DesktopCore::DocumentReference school{"bench", "scholen/s1"};
        for (int i = 0; i < accountCount; ++i) {
            // Starting at 100000 keeps the IDs equally long, so their text order is also their
            // number order: account-100000 up to account-119999.
            const auto id = "account-" + std::to_string(100000 + i);
            // The person record below repeats this address and holds no account ID, so the address
            // is what ties the two together.
            const auto email = "persoon" + std::to_string(i) + "@bench.test";
            auto batch = global->batch();
            batch.set(global->document("accounts/" + id),
                      {{"email", AnyValue(email)}, {"displayName", AnyValue("Persoon " + std::to_string(i))},
                       {"permissions", AnyValue(DesktopCore::DocumentReference{"(default)", "permissies/leerling"})},
                       {"laatsteInlog", AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now() -
                                                                                       std::chrono::minutes(i)))},
                       {"_fl_meta_", AnyValue::map({{"locale", AnyValue("bench")}})}});
            check(batch.commit(), "write an account");
            // Accounts from number 10,000 on get no person record. That leaves half of the 20,000
            // accounts outside the school, and BM_LoadAccounts checks that they are left out.
            if (i >= peopleCount) continue;
            // Even numbers become staff and odd numbers pupils, 5,000 of each. The two collections
            // name the field with the school differently: hoofdvestiging for staff, school for
            // pupils.
            const bool staff = i % 2 == 0;
            const std::string collection = staff ? "medewerkers" : "leerlingen";
            check(tenant->document(collection + "/p" + std::to_string(i))
                      .set({{"email", AnyValue(email)}, {staff ? "hoofdvestiging" : "school", AnyValue(school)},
                            {"_fl_meta_", AnyValue::map({{"locale", AnyValue("bench")}, {"env", AnyValue("production")},
                                                         {"schema", AnyValue(collection)}, {"status", AnyValue("publish")}})}}),
                  "write a person");
            // The first 1,000 accounts get three sessions that start now.
            // BM_StatisticsOfAThousandAccounts asks for exactly these accounts and expects a count
            // of three for each.
            if (i < 1000)
                for (int session = 0; session < 3; ++session)
                    check(global->document("accounts/" + id + "/sessies/s" + std::to_string(session))
                              .set({{"start", AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()))},
                                    {"duur", AnyValue(std::int64_t{600})}}),
                          "write a session");
        }
        server = startServer(local);
        rest = restClient(*server, *local);
        const auto user = orDie(rest->auth()->signInWithPassword("beheer@platform.test", "bench-2024"), "sign in");

        auto scope = std::make_shared<AdminScope>();
        scope->context.tenant.tenant = "bench";
        scope->context.tenant.tenantId = "bench";
        scope->context.identity.roles = {"super"};
        // The services come from the REST client and not from the engine, so the scope's reads
        // pass through the server as the console's do.
        scope->services = adminServices(rest);
        scope->services.functions = rest->functions("europe-west1");
        scope->authenticatedTenantID = "default";
        scope->uid = user.uid;
        scope->canOpen = true;
        // Handed over once it is completely filled in. The threads of the statistics benchmark all
        // read this one work scope.
        work.scope = scope;
        work.schoolID = "s1";
        work.schools = {{"s1", "School 1"}};
        work.roles = {{"leerling", "Leerling"}};
    }
};

Served& served()
{
    // Made on the first call and never deleted, so the server keeps running until the process
    // ends. The long seeding falls before the timed loop of the first benchmark that asks for it.
    static auto* instance = new Served;
    return *instance;
}

void BM_LoadAccounts(benchmark::State& state)
{
    auto& backend = served();
    for (auto _ : state) {
        auto rows = AccountWork::loadAccounts(backend.work);
        // Exactly the 10,000 accounts with a person record at the school must come back. More
        // would mean the reach was not applied, fewer that part of the load was lost.
        if (!rows || rows->size() != static_cast<std::size_t>(peopleCount)) state.SkipWithError("the load failed");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_LoadAccounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same pages without decoding, reach or sorting: the people 200 a page, the accounts 500 a page.
void BM_LoadAccountsRawPages(benchmark::State& state)
{
    auto& backend = served();
    const auto& scope = *backend.work.scope;
    for (auto _ : state) {
        // Counts the documents of this iteration alone. Failures below are not reported on the
        // spot but show up as a total that is too low.
        std::size_t read = 0;
        for (const char* collection : {"medewerkers", "leerlingen"}) {
            auto people = scope.fetchAllDocuments(scope.db()
                                                      ->collection(collection)
                                                      .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                                                      .where("_fl_meta_.locale", FilterOperator::equal, AnyValue("bench"))
                                                      .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(collection)));
            read += people ? people->size() : 0;
        }
        // Kept without a limit or a start, so that the next page can be built from it afresh each
        // time and not from the page before.
        const auto query = scope.global()->collection("accounts").where("_fl_meta_.locale", FilterOperator::equal, AnyValue("bench"));
        auto page = query.limit(500);
        for (;;) {
            const auto snapshot = page.get(Source::server);
            if (!snapshot) break;
            read += snapshot->documents.size();
            // A page that is not full is the last one. 20,000 accounts fill exactly 40 pages of
            // 500, so a 41st request comes back empty and ends the loop. This test also guards
            // back() below, which needs a document to take.
            if (snapshot->documents.size() < 500) break;
            page = query.startAfter(snapshot->documents.back()).limit(500);
        }
        if (read != static_cast<std::size_t>(accountCount + peopleCount)) state.SkipWithError("a page failed");
    }
}
BENCHMARK(BM_LoadAccountsRawPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Makes the same rows on each run, so that timings can be compared.
std::vector<AdminAccount> rows(int count)
{
    std::vector<AdminAccount> made;
    for (int i = 0; i < count; ++i) {
        AdminAccount row;
        row.id = "account-" + std::to_string(i);
        // Names count down while the index goes up, and one in seven is a bare number: of 500 rows
        // the first is "500" and the second "Persoon 499".
        row.name = (i % 7 ? "Persoon " : "") + std::to_string(count - i);
        // Shuffles the addresses so that sorting by e-mail has work to do: of 5,000 rows, row 1
        // gets 2919 and row 2 gets 838. No address repeats, as 7919 is a prime that divides
        // neither 500 nor 5,000. The product is an int and would overflow from about 271,000 rows.
        row.email = "persoon" + std::to_string((i * 7919) % count) + "@bench.test";
        row.roleID = i % 3 ? "leerling" : "medewerker";
        row.lastLogin = AdminDate(std::chrono::seconds(1700000000 + i));
        made.push_back(std::move(row));
    }
    return made;
}

// What the main thread does with one page's worth of rows: the table takes them with their sort keys.
void BM_ApplyPageToTable(benchmark::State& state)
{
    // The model is given a pointer to this list, so the list is declared first and outlives it.
    const std::vector<AdminRole> roles;
    AccountsTableModel model(&roles, L10n::shared());
    const auto page = rows(500);
    // The page is const, so each iteration hands over the same 500 rows.
    for (auto _ : state) model.setRows(page);
}
BENCHMARK(BM_ApplyPageToTable)->Unit(benchmark::kMillisecond);

// One keystroke over 5,000 rows sorted by e-mail: the filter and the re-sort it causes.
void BM_SearchAndSortKeystroke(benchmark::State& state)
{
    const std::vector<AdminRole> roles;
    AccountsTableModel model(&roles, L10n::shared());
    model.setRows(rows(5000));
    // Declared after the model it reads from, so it is destroyed before it.
    AccountsFilter filter;
    filter.setSourceModel(&model);
    // With this on, the proxy keeps its sort order up to date by itself, so setQuery() below needs
    // no call to sort().
    filter.setDynamicSortFilter(true);
    filter.sort(AccountsTableModel::email);
    const QString queries[] = {QStringLiteral("p"), QStringLiteral("pe"), QStringLiteral("per"), QStringLiteral("persoon1"),
                               QStringLiteral("persoon12"), QStringLiteral("@bench"), QStringLiteral("")};
    std::size_t index = 0;
    for (auto _ : state) {
        filter.setQuery(queries[index++ % std::size(queries)]);
        // The proxy can put off building its row mapping until it is asked for. Reading the row
        // count brings that work into the timed step.
        benchmark::DoNotOptimize(filter.rowCount());
    }
}
BENCHMARK(BM_SearchAndSortKeystroke)->Unit(benchmark::kMillisecond);

// The month's figures of 1,000 accounts, eight requests in flight as the statistics sheet sends them.
void BM_StatisticsOfAThousandAccounts(benchmark::State& state)
{
    auto& backend = served();
    std::vector<AdminAccount> accounts;
    for (int i = 0; i < 1000; ++i) {
        AdminAccount row;
        // These IDs follow the seeding, from account-100000 on. The rows made by rows() are
        // numbered from 0 and have no stored sessions.
        row.id = "account-" + std::to_string(100000 + i);
        row.email = "persoon" + std::to_string(i) + "@bench.test";
        accounts.push_back(std::move(row));
    }
    const auto since = AccountStatistics::currentMonthStart();
    for (auto _ : state) {
        std::size_t answered = 0;
        // Works in groups of eight: the next group starts when the slowest request of the last one
        // has answered. 1,000 accounts make 125 groups.
        for (std::size_t offset = 0; offset < accounts.size(); offset += 8) {
            std::vector<std::future<bool>> batch;
            for (auto index = offset; index < std::min(accounts.size(), offset + 8); ++index)
                batch.push_back(std::async(std::launch::async, [&, index] {
                    // The index is captured by value because the loop moves on while the threads
                    // run. The rest is captured by reference, which holds because the futures are
                    // waited for before the group ends.
                    const auto figures = AccountWork::loadSessionStats(backend.work, accounts[index], since);
                    return figures && figures->count == 3;
                }));
            for (auto& request : batch) answered += request.get() ? 1 : 0;
        }
        if (answered != accounts.size()) state.SkipWithError("a request failed");
    }
}
BENCHMARK(BM_StatisticsOfAThousandAccounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The application object is made before any benchmark runs and lives until main returns, so
    // the client and the models work under it throughout.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
