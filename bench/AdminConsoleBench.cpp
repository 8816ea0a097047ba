// The console's overview on every keystroke for the largest audience (a super and board
// administrator of a school tenant with every flag): the needle, the sections the audience is
// offered and the tiles kept by their translated titles. And building the organisation editor's
// route from the form list decoded once, against decoding "AdminForms" at every build (ratio).

#include "Korvane/Admin/Model/AdminOverviewSearch.h"
#include "Korvane/Admin/Model/AdminRoutes.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Korvane;
using namespace Korvane::Admin;

AdminAudience largestAudience()
{
    AdminAudience audience;
    for (const char* claim : {"admin", "badmin", "super"}) audience.claims[claim] = true;
    audience.tenant = "demoschool";
    audience.brand = DesktopBrand::school;
    audience.coderenAllowed = true;
    audience.invoiceAvailable = true;
    return audience;
}

void BM_OverviewKeystroke(benchmark::State& state)
{
    const auto catalogs = TranslationCatalogs::shared();
    const auto audience = largestAudience();
    const auto translate = [&](std::string_view key) { return catalogs->translate(key, "nl"); };
    // Without the catalogues every title is its key, shorter than any text a person filters.
    if (translate("ADMIN.TITLE") == "ADMIN.TITLE") return state.SkipWithError("catalogues not found: set KORVANE_RESOURCES");
    const std::string queries[] = {"p", "pe", "per", "pers", "perso", "ai", "kost", "zzz"};
    std::size_t kept = 0;
    std::size_t index = 0;
    for (auto _ : state) {
        const auto needle = AdminOverviewSearch::needleOf(queries[index++ % std::size(queries)]);
        const auto sections = AdminOverviewSearch::filtered(audience.sections(), needle, translate);
        kept += sections.size();
        benchmark::DoNotOptimize(AdminOverviewSearch::searchApplies(audience));
    }
    benchmark::DoNotOptimize(kept);
}
BENCHMARK(BM_OverviewKeystroke)->Unit(benchmark::kMicrosecond);

std::string formsJSON()
{
    std::string fields;
    for (int i = 0; i < 24; ++i)
        fields += (i ? "," : "") + std::string(R"({"key":"veld)") + std::to_string(i) +
                  R"(","label":"Veld","kind":"text","required":false,"immutable":false,"options":[{"value":"a","label":"A"},{"value":"b","label":"B"}]})";
    std::string forms = "[";
    for (const char* id : {"scholen", "vakken", "groepen", "lesgroepen"})
        forms += std::string(forms.size() > 1 ? "," : "") + R"({"id":")" + id +
                 R"(","title":"Formulier","schema":"s","database":"d","superOnly":false,"fields":[)" + fields + "]}";
    return forms + "]";
}

void BM_RouteFormDecodedOnce(benchmark::State& state)
{
    const auto forms = decodeAdminForms(formsJSON());
    for (auto _ : state) benchmark::DoNotOptimize(adminForm(*forms, AdminRoute::vakken));
}
BENCHMARK(BM_RouteFormDecodedOnce)->Unit(benchmark::kMicrosecond);

void BM_RouteFormDecodedEachBuild(benchmark::State& state)
{
    const auto text = formsJSON();
    for (auto _ : state) {
        const auto forms = decodeAdminForms(text);
        benchmark::DoNotOptimize(adminForm(*forms, AdminRoute::vakken));
    }
}
BENCHMARK(BM_RouteFormDecodedEachBuild)->Unit(benchmark::kMicrosecond);

} // namespace
