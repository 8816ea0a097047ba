// Applying streamed chunks to one live message: answer tokens into the live turn and command output
// into the chat's command list, whose 70,000-character window is passed early. The cost per chunk
// must stay flat as the answer grows: compare the per-item time at 1,000 and 20,000 chunks.
#include "Korvane/ChatData/ChatCommandList.h"

#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Run/LiveTurn.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using DesktopAgent::AgentEvent;
using DesktopAgent::CommandEvent;

void ApplyStreamedChunks(benchmark::State& state)
{
    const auto chunks = static_cast<int>(state.range(0));
    // About 90 characters a chunk, accents included: the window is full after ~800 chunks.
    const std::string piece = "Het plan voor week twee: één doel, drie stappen en een café-overleg op vrijdag. ";
    DesktopAgent::DesktopCommand command;
    command.id = "cmd";
    command.chatId = "c1";
    command.status = DesktopAgent::CommandStatus::running;
    for (auto _ : state) {
        DesktopAgent::LiveTurn turn;
        Korvane::ChatCommandList commands;
        commands.apply(CommandEvent::state(command));
        for (int index = 0; index < chunks; ++index) {
            turn.apply(AgentEvent::token(piece));
            commands.apply(CommandEvent::output("cmd", piece));
        }
        benchmark::DoNotOptimize(turn.text.size());
        benchmark::DoNotOptimize(commands.commands().front().output.size());
    }
    state.SetItemsProcessed(state.iterations() * chunks);
}
BENCHMARK(ApplyStreamedChunks)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

