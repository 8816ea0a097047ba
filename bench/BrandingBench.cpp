// The house-style preview as it is recomputed per keystroke: both themes' appearance, their contrast
// lines and the check that decides Save, over a school that inherits a full organisation record
// with 100 logo candidates (target: under 2 ms).

#include "Korvane/Admin/Branding/BrandingRecords.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Korvane::Admin;
using DesktopCore::AnyValue;

BrandingMap organisation()
{
    BrandingMap record{{"title", AnyValue("Stichting Openbaar Onderwijs")}, {"websiteUrl", AnyValue("https://www.school.test")},
                       {"primaryColor", AnyValue("#1976d2")}, {"secondaryColor", AnyValue("#d32f2f")},
                       {"tertiaryColor", AnyValue("#0d47a1")}, {"lightBackgroundAccentColor", AnyValue("#e3f2fd")},
                       {"allowSchoolBranding", AnyValue(true)}};
    AnyValue::Array candidates;
    for (int index = 0; index < 100; ++index)
        candidates.emplace_back(AnyValue::Map{{"id", AnyValue("logo-" + std::to_string(index))},
                                              {"url", AnyValue("https://cdn.school.test/logos/" + std::to_string(index) + ".png")},
                                              {"origin", AnyValue("website")}, {"treatment", AnyValue("original")},
                                              {"warnings", AnyValue(AnyValue::Array{AnyValue("review")})}});
    record.insert_or_assign("logoCandidates", AnyValue(std::move(candidates)));
    return record;
}

void BM_PreviewPerKeystroke(benchmark::State& state)
{
    const auto parent = organisation();
    // The school's working copy as a person types a colour, one digit at a time.
    const std::string typed[] = {"#", "#7", "#77", "#777", "#7777", "#77777", "#777777"};
    BrandingMap own{{"title", AnyValue("Hoofdlocatie")}, {"logoCandidates", parent.at("logoCandidates")}};
    std::size_t index = 0;
    for (auto _ : state) {
        own.insert_or_assign("primaryColor", AnyValue(typed[index++ % std::size(typed)]));
        for (const bool dark : {false, true}) {
            const auto look = brandingAppearance(own, parent, "Hoofdlocatie", dark);
            benchmark::DoNotOptimize(brandingContrast(look.text, look.background));
            benchmark::DoNotOptimize(look);
        }
        benchmark::DoNotOptimize(isValidBrandingPayload(own));
    }
}
BENCHMARK(BM_PreviewPerKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace
