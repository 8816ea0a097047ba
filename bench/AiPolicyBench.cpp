// The AI policy screen's search over a school of 5,000 pupils: the rule alone per keystroke, and
// the screen's list rebuilt per keystroke as a person types (target: under 16 ms), the list loaded
// as the console loads it, from korvane-backend over loopback.

#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Policy/NativeAiPolicyView.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include "DesktopCore/UserDefaults.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>

#include "AdminOverRest.h"
#include "LoopbackBackend.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using namespace Korvane::Admin;

// The organisation and the school come first, then 40 groups, then the pupils, so 5,000 pupils
// give 5,042 targets. First names change with each pupil and last names after every ten: pupil 123
// is "Daan Visser 123". The number keeps titles apart once the 80 name pairs repeat.
std::vector<NativeAiPolicyTarget> schoolTargets(int pupils)
{
    static const char* first[] = {"Amira", "Bram", "Chloë", "Daan", "Emma", "Finn", "Guus", "Hanna", "Isa", "Jesse"};
    static const char* last[] = {"Bakker", "de Vries", "Jansen", "van Dijk", "Visser", "Smit", "van den Berg", "Mulder"};
    std::vector<NativeAiPolicyTarget> targets{{"tenant", "demoschool", "Demoschool", {}}, {"school", "hoofdlocatie", "Hoofdlocatie", {}}};
    for (int group = 0; group < 40; ++group) targets.push_back({"groep", "g" + std::to_string(group), "Klas " + std::to_string(group), {}});
    for (int index = 0; index < pupils; ++index)
        targets.push_back({"leerling", "p" + std::to_string(index),
                           std::string(first[index % 10]) + " " + last[(index / 10) % 8] + " " + std::to_string(index), {}});
    return targets;
}
// Two words typed letter by letter, so the matches narrow, then a text that occurs in no title.
const std::string queries[] = {"a", "am", "ami", "amir", "amira", "b", "ba", "bak", "zzz", ""};

void BM_FilterFiveThousandPupilsPerKeystroke(benchmark::State& state)
{
    const auto targets = schoolTargets(5000);
    const std::vector<std::string> roles{"admin", "badmin"};
    std::size_t shown = 0;
    std::size_t index = 0;
    // The queries are taken in turn and start over after the tenth; adding up the sizes keeps each
    // result in use.
    for (auto _ : state) shown += visibleTargets(targets, queries[index++ % std::size(queries)], roles).size();
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_FilterFiveThousandPupilsPerKeystroke)->Unit(benchmark::kMillisecond);

// The same school served: the organisation's record, the school, its 40 groups and 5,000 published
// pupils, and a signed-in board administrator.
struct Served {
    // Members are destroyed in reverse order: the client goes first, then the server, and the
    // engine they depend on last.
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::shared_ptr<CloudBackend::RestBackend> rest;

    // The records are written straight into the engine, and only then is the server started and
    // the client signed in, so filling the school costs no requests.
    explicit Served(int pupils)
    {
        using DesktopCore::AnyValue;
        local = Bench::openEngine();
        Bench::makeUser(*local, "bestuur@school.test", "bench-2024", {{"badmin", true}, {"admin", true}}, "make the board administrator");
        const auto meta = [](std::string_view locale, std::string_view schema) {
            return AnyValue::map({{"env", AnyValue("production")}, {"locale", AnyValue(locale)}, {"schema", AnyValue(schema)},
                                  {"status", AnyValue("publish")}});
        };
        // A failed write stops the program, as a partly filled school would make the timings
        // meaningless.
        const auto store = [](auto document, CloudBackend::DocumentData data) {
            if (!document.set(std::move(data))) std::abort();
        };
        // The organisation's record goes into the default database; the school, groups and pupils
        // go into the one named after the tenant.
        store(local->firestore()->document("tenants/demoschool"),
              {{"tenant", AnyValue("demoschool")}, {"titel", AnyValue("Demoschool")}, {"_fl_meta_", meta("demoschool", "tenant")}});
        const auto database = local->firestore("demoschool");
        store(database->document("scholen/hoofdlocatie"), {{"naam", AnyValue("Hoofdlocatie")}});
        const AnyValue school(database->document("scholen/hoofdlocatie").value());
        // The organisation and school targets match neither branch below, as their records are
        // already written above.
        for (const auto& target : schoolTargets(pupils)) {
            if (target.scope == "groep")
                store(database->document("groepen/" + target.sourceID),
                      {{"naam", AnyValue(target.title)}, {"school", school}, {"_fl_meta_", meta("demoschool", "groepen")}});
            if (target.scope == "leerling") {
                // Split at the first space, which each pupil's title has: "Guus van den Berg 66"
                // becomes "Guus" and "van den Berg 66", so the prefix and the number stay with the
                // last name.
                const auto space = target.title.find(' ');
                store(database->document("leerlingen/" + target.sourceID),
                      {{"voornaam", AnyValue(target.title.substr(0, space))}, {"achternaam", AnyValue(target.title.substr(space + 1))},
                       {"school", school}, {"_fl_meta_", meta("demoschool", "leerlingen")}});
            }
        }
        server = Bench::startServer(local);
        rest = Bench::restClient(*server, *local);
        Bench::orDie(rest->auth()->signInWithPassword("bestuur@school.test", "bench-2024"), "sign the administrator in");
    }
};

// The screen's search field typed into: filter and the list's rows rebuilt and laid out.
void BM_ScreenKeystrokeOverFiveThousandPupils(benchmark::State& state)
{
    Bench::offscreenApplication();
    static const auto defaults = std::make_shared<DesktopCore::UserDefaults>(std::filesystem::temp_directory_path() /
                                                                             "korvane-policy-bench.json");
    // Static because the library may call this function several times while it settles the
    // iteration count; the school is then built and served once. It is never deleted, so no server
    // is torn down during program exit.
    static auto* served = new Served(5000);
    L10n l10n(std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared()));
    SignedInContext context;
    context.tenant.tenant = "demoschool";
    context.tenant.tenantId = "default";
    context.identity.roles = {"admin", "badmin"};
    NativeAdminModel model(context, Bench::adminServices(served->rest));
    // The school is chosen before the view is made, and its id is that of the school document the
    // served groups and pupils refer to.
    model.setSchools({{"hoofdlocatie", "Hoofdlocatie"}});
    model.setSchoolID("hoofdlocatie");
    NativeAiPolicyView screen(model, l10n);
    screen.resize(800, 700);
    screen.show();
    while (screen.loading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The 2 are the organisation and the school, followed by the groups and pupils. A shorter list
    // would make keystrokes look cheaper than they are, so the run is given up before the timed
    // loop.
    if (screen.targets().size() != 2 + 40 + 5000) return state.SkipWithError("the screen did not load the school's 5,042 targets");
    std::size_t index = 0;
    for (auto _ : state) {
        // A line edit reports no change when given the text it already holds; neighbouring queries
        // differ, so each iteration is a real edit.
        screen.searchField()->setText(QString::fromStdString(queries[index++ % std::size(queries)]));
        // Runs the layout and paint events the edit has posted, so that their cost falls inside
        // the measured keystroke.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ScreenKeystrokeOverFiveThousandPupils)->Unit(benchmark::kMillisecond);

} // namespace
