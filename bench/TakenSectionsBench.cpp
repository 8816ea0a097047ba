// The tasks overview's deadline sections over 2,000 open tasks: derived once per change of the
// overview (what the overview does), beside deriving them for each of the three places a draw
// needs them (the my-tasks count, the empty text and the sections themselves).

#include "Korvane/Tasks/TakenPolicy.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace Korvane;

constexpr int taskCount = 2'000;

std::vector<TakenTask> openTasks()
{
    const auto today = QDate(2026, 12, 18);
    std::vector<TakenTask> tasks;
    for (int i = 0; i < taskCount; ++i) {
        TakenTask task;
        task.id = "t" + std::to_string(i);
        task.boardId = "b" + std::to_string(i % 7);
        task.columnId = "todo";
        task.title = "Taak " + std::to_string(i) + " voor de sectie Nederlands";
        task.description = "- [ ] stap een\n- [x] stap twee\nToelichting bij taak " + std::to_string(i);
        // Spread over the six sections, one in six without a deadline.
        if (i % 6 != 0) task.dueDate = takenDayText(today.addDays(i % 23 - 5));
        task.createdAt = "2026-12-" + std::to_string(10 + i % 9) + "T08:00:00.000000Z";
        task.done = i % 10 == 0;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

const auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) + std::chrono::hours(9);

void SectionsOncePerChange(benchmark::State& state)
{
    const auto tasks = openTasks();
    const TakenCalendar calendar{QTimeZone(QByteArray("Europe/Amsterdam"))};
    for (auto _ : state) {
        auto sections = takenDeadlineSections(tasks, "", now, calendar);
        benchmark::DoNotOptimize(sections);
    }
}
BENCHMARK(SectionsOncePerChange)->Unit(benchmark::kMillisecond);

void SectionsThreeTimesPerDraw(benchmark::State& state)
{
    const auto tasks = openTasks();
    const TakenCalendar calendar{QTimeZone(QByteArray("Europe/Amsterdam"))};
    for (auto _ : state)
        for (int use = 0; use < 3; ++use) {
            auto sections = takenDeadlineSections(tasks, "", now, calendar);
            benchmark::DoNotOptimize(sections);
        }
}
BENCHMARK(SectionsThreeTimesPerDraw)->Unit(benchmark::kMillisecond);

// A search term typed in the knowledge screen narrows the same list.
void SectionsWithASearch(benchmark::State& state)
{
    const auto tasks = openTasks();
    const TakenCalendar calendar{QTimeZone(QByteArray("Europe/Amsterdam"))};
    for (auto _ : state) {
        auto sections = takenDeadlineSections(tasks, "toelichting bij taak 1", now, calendar);
        benchmark::DoNotOptimize(sections);
    }
}
BENCHMARK(SectionsWithASearch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
