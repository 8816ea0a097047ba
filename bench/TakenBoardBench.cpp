// A board of 2,000 tasks in 12 columns while a card is dragged: what one change costs (filter and
// column entries, which the board screen derives once per change) and what a move itself costs.
// A redraw reuses the entries, so its share is the widget painting alone; beside it, what
// deriving them on every redraw would cost.

#include "Korvane/Tasks/TakenBoardRules.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Korvane;

struct Board {
    TakenBoard board;
    std::vector<TakenTask> tasks;
};

Board makeBoard()
{
    Board made;
    made.board.id = "b";
    for (int c = 0; c < 12; ++c) made.board.columns.push_back({"c" + std::to_string(c), "Column " + std::to_string(c), c == 11});
    made.board.labels = {{"l1", "Red", "d32f2f"}, {"l2", "Yellow", "fbc02d"}};
    for (int i = 0; i < 2000; ++i) {
        TakenTask task;
        task.id = "t" + std::to_string(i);
        task.boardId = "b";
        task.columnId = "c" + std::to_string(i % 12);
        task.position = i;
        task.title = "Task number " + std::to_string(i);
        task.done = i % 12 == 11;
        if (task.done) task.completedAt = "2026-11-" + std::to_string(10 + i % 18) + "T10:00:00Z";
        if (i % 3 == 0) task.labelIds = {"l1"};
        made.tasks.push_back(std::move(task));
    }
    return made;
}

// One change: the filters and the column entries, as the screen derives them.
void BM_EntriesPerChange(benchmark::State& state)
{
    const auto board = makeBoard();
    for (auto _ : state) {
        const auto shown = takenFilterBoardTasks(board.tasks, "", "", false, "me");
        benchmark::DoNotOptimize(takenColumnEntries(board.board, shown, false));
    }
}
BENCHMARK(BM_EntriesPerChange)->Unit(benchmark::kMillisecond);

// The same derivation per redraw instead: during a drag every frame repaints the twelve columns,
// and a column that derived its own entries when painted would run it twelve times a frame.
void BM_EntriesPerRedraw(benchmark::State& state)
{
    const auto board = makeBoard();
    for (auto _ : state)
        for (std::size_t column = 0; column < board.board.columns.size(); ++column) {
            const auto shown = takenFilterBoardTasks(board.tasks, "", "", false, "me");
            benchmark::DoNotOptimize(takenColumnEntries(board.board, shown, false)[column]);
        }
}
BENCHMARK(BM_EntriesPerRedraw)->Unit(benchmark::kMillisecond);

// One drop: the move, the upsert into the loaded tasks and the entries anew.
void BM_DropAndRecompute(benchmark::State& state)
{
    auto board = makeBoard();
    auto entries = takenColumnEntries(board.board, board.tasks, false);
    int turn = 0;
    for (auto _ : state) {
        const auto& entry = entries[static_cast<std::size_t>(turn++ % 11)];
        const auto move = takenDropMove(board.board, board.tasks, "t" + std::to_string((turn * 7) % 2000), std::nullopt, entry,
                                        "2026-12-18T10:00:00Z");
        if (move) board.tasks = takenUpsertTask(std::move(board.tasks), move->task);
        entries = takenColumnEntries(board.board, board.tasks, false);
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_DropAndRecompute)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
