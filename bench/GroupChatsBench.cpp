// One chat poll with 2,000 messages held: the read's 25 newest (one of them new) merged with the
// held ones by sequence and the rows updated by id, against building the 2,001 rows anew. The
// budget for the poll is 16 ms, a frame.

#include "Korvane/GroupChats/GroupChatMessageRows.h"
#include "Korvane/GroupChats/GroupChatsModel.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Korvane;

GroupChatMessage message(int sequence)
{
    GroupChatMessage made;
    made.id = "b" + std::to_string(1'000'000 + sequence);
    made.sequence = sequence;
    made.author = sequence % 3 ? "Lotte Leerling" : "Dirk Docent";
    made.text = "Bericht " + std::to_string(sequence) + " over de tweede strofe van het herfstgedicht, met wat uitleg erbij.";
    made.isOwn = sequence % 3 == 1;
    made.createdAt = RecordTime(std::chrono::seconds(1'772'000'000 + sequence * 60));
    return made;
}

struct Poll {
    std::vector<GroupChatMessage> held;
    std::vector<GroupChatMessage> reply;
    std::vector<GroupChatMessage> pinned;
    Poll()
    {
        for (int sequence = 1; sequence <= 2000; ++sequence) held.push_back(message(sequence));
        for (int sequence = 1977; sequence <= 2001; ++sequence) reply.push_back(message(sequence));
        pinned = {held[3], held[10]};
    }
};

void MergeAndUpdateRowsByID(benchmark::State& state)
{
    const Poll poll;
    GroupChatMessageRows rows;
    for (auto _ : state) {
        state.PauseTiming();
        rows.update(poll.held, poll.pinned);
        auto incoming = poll.reply;
        state.ResumeTiming();
        GroupChatsModel::mergeMessages(poll.held, incoming, RecordTime(std::chrono::seconds(1'800'000'000)));
        rows.update(incoming, poll.pinned);
        benchmark::DoNotOptimize(rows.rowCount());
    }
}
BENCHMARK(MergeAndUpdateRowsByID)->Unit(benchmark::kMicrosecond);

void RebuildRows(benchmark::State& state)
{
    const Poll poll;
    auto merged = poll.reply;
    GroupChatsModel::mergeMessages(poll.held, merged, RecordTime(std::chrono::seconds(1'800'000'000)));
    for (auto _ : state) {
        GroupChatMessageRows rows;
        rows.update(merged, poll.pinned);
        benchmark::DoNotOptimize(rows.rowCount());
    }
}
BENCHMARK(RebuildRows)->Unit(benchmark::kMicrosecond);

} // namespace
