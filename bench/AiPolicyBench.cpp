// The AI policy screen's search over a school of 5,000 pupils: the rule alone per keystroke, and
// the screen's list rebuilt per keystroke as a person types (target: under 16 ms).

#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Policy/AiPolicyScreen.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include "DesktopCore/UserDefaults.h"

#include <QApplication>
#include <QLineEdit>

#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using namespace Korvane::Admin;

std::vector<AiPolicyTarget> school(int pupils)
{
    static const char* first[] = {"Amira", "Bram", "Chloë", "Daan", "Emma", "Finn", "Guus", "Hanna", "Isa", "Jesse"};
    static const char* last[] = {"Bakker", "de Vries", "Jansen", "van Dijk", "Visser", "Smit", "van den Berg", "Mulder"};
    std::vector<AiPolicyTarget> targets{{"tenant", "demoschool", "Demoschool", {}}, {"school", "hoofdlocatie", "Hoofdlocatie", {}}};
    for (int group = 0; group < 40; ++group) targets.push_back({"groep", "g" + std::to_string(group), "Klas " + std::to_string(group), {}});
    for (int index = 0; index < pupils; ++index)
        targets.push_back({"leerling", "p" + std::to_string(index),
                           std::string(first[index % 10]) + " " + last[(index / 10) % 8] + " " + std::to_string(index), {}});
    return targets;
}
const std::string queries[] = {"a", "am", "ami", "amir", "amira", "b", "ba", "bak", "zzz", ""};

void BM_FilterFiveThousandPupilsPerKeystroke(benchmark::State& state)
{
    const auto targets = school(5000);
    const std::vector<std::string> roles{"admin", "badmin"};
    std::size_t shown = 0;
    std::size_t index = 0;
    for (auto _ : state) shown += visiblePolicyTargets(targets, queries[index++ % std::size(queries)], roles).size();
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_FilterFiveThousandPupilsPerKeystroke)->Unit(benchmark::kMillisecond);

// The screen's search field typed into: filter and the list's rows rebuilt and laid out.
void BM_ScreenKeystrokeOverFiveThousandPupils(benchmark::State& state)
{
    Bench::offscreenApplication();
    static const auto defaults = std::make_shared<DesktopCore::UserDefaults>(std::filesystem::temp_directory_path() /
                                                                             "korvane-policy-bench.json");
    L10n l10n(std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared()));
    SignedInContext context;
    context.identity.roles = {"admin", "badmin"};
    NativeAdminModel model(context, {});
    AiPolicyScreen screen(model, l10n);
    screen.resize(800, 700);
    screen.show();
    screen.setTargets(school(5000));
    QApplication::processEvents();
    std::size_t index = 0;
    for (auto _ : state) {
        screen.searchField()->setText(QString::fromStdString(queries[index++ % std::size(queries)]));
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ScreenKeystrokeOverFiveThousandPupils)->Unit(benchmark::kMillisecond);

} // namespace
