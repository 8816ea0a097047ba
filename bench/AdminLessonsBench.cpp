// The console's lessons list: 5,000 lessons filtered by a search text and sorted per keystroke (the
// list's own step and the table refilled and drawn, also at 50,000, target at most 16 ms), and what
// building the list's keys once per load costs.
#include "Korvane/Admin/Lessons/LessonRecords.h"
#include "Korvane/Admin/Lessons/LessonsTableModel.h"
#include "Korvane/Localisation/L10n.h"

#include <QApplication>
#include <QImage>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Korvane::Admin;
using DesktopCore::AnyValue;

constexpr int lessons = 5000;

std::vector<AdminManagedRecord> rows(int count = lessons)
{
    static const char* subjects[] = {"Wiskunde", "Nederlands", "Aardrijkskunde", "Geschiedenis", "Biologie", "Engels"};
    std::vector<AdminManagedRecord> made;
    made.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        LessonRecord meta{{"status", AnyValue(index % 3 ? "publish" : "draft")},
                          {"createdDate", AnyValue(DesktopCore::Timestamp{1'767'225'600 - index * 3'607LL, 0})}};
        made.push_back({"les-" + std::to_string(index),
                        {{"naam", AnyValue(std::string(subjects[index % 6]) + " les " + std::to_string(index))},
                         {"model", AnyValue(index % 2 ? "korvane-standaard" : "korvane-snel")},
                         {"gemaaktDoor", AnyValue("Docent " + std::to_string(index % 40))},
                         {"_fl_meta_", AnyValue(std::move(meta))}}});
    }
    return made;
}

void BM_LessonListBuild(benchmark::State& state)
{
    const auto made = rows();
    for (auto _ : state) benchmark::DoNotOptimize(LessonList(made).rows().size());
}
BENCHMARK(BM_LessonListBuild)->Unit(benchmark::kMillisecond);

// One keystroke: the search and the sort by name (0) or by creation date (1).
void BM_LessonListKeystroke(benchmark::State& state)
{
    const LessonList list(rows(static_cast<int>(state.range(1))));
    const auto column = state.range(0) ? LessonColumn::createdOn : LessonColumn::name;
    const QStringList typed{QStringLiteral("w"), QStringLiteral("wi"), QStringLiteral("wis"), QStringLiteral("les 1")};
    int at = 0;
    for (auto _ : state) benchmark::DoNotOptimize(list.visible(typed[at++ % typed.size()], {{column, true}}).size());
}
BENCHMARK(BM_LessonListKeystroke)->ArgsProduct({{0, 1}, {lessons, 50'000}})->Unit(benchmark::kMillisecond);

// The same keystroke through the table as the screen shows it: refilled and drawn.
void BM_LessonsTableKeystroke(benchmark::State& state)
{
    auto& l10n = Korvane::L10n::shared();
    QTableView table;
    LessonsTableModel model(l10n);
    // The screen's own columns: the status column fits its texts, newest first.
    setUpLessonsTable(table, model);
    model.setList(LessonList(rows(static_cast<int>(state.range(0)))));
    table.resize(900, 700);
    table.show();
    // A window's own format: an unpremultiplied canvas makes every blend convert (BM_LessonsTableDrawOnly).
    QImage canvas(table.size(), QImage::Format_ARGB32_Premultiplied);
    const QStringList typed{QStringLiteral("w"), QStringLiteral("wi"), QStringLiteral("wis"), QStringLiteral("")};
    int at = 0;
    for (auto _ : state) {
        model.setQuery(typed[at++ % typed.size()]);
        table.render(&canvas);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_LessonsTableKeystroke)->Arg(lessons)->Arg(50'000)->Unit(benchmark::kMillisecond);

// What of a keystroke is the drawing alone: the same table drawn again with nothing changed, on the
// canvas of the benchmark above (0) and on one of a window's own format (1).
void BM_LessonsTableDrawOnly(benchmark::State& state)
{
    auto& l10n = Korvane::L10n::shared();
    QTableView table;
    LessonsTableModel model(l10n);
    setUpLessonsTable(table, model);
    model.setList(LessonList(rows(lessons)));
    table.resize(900, 700);
    table.show();
    QImage canvas(table.size(), state.range(0) ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
    for (auto _ : state) {
        table.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_LessonsTableDrawOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
