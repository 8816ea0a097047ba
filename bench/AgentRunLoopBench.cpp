// The run loop's own cost per tool round beside the store work a round must do (its checkpoint).
#include "DesktopAgent/Run/AgentRunner.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/DataProtection.h"

#include "../tests/support/ScriptedChatModel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

constexpr int rounds = 10;
const ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};

// Appends rather than "x" + std::to_string(n), which g++ 12 at -O3 warns about wrongly (-Wrestrict).
std::string named(std::string_view prefix, int n)
{
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

struct Fixture {
    std::filesystem::path folder;
    std::shared_ptr<RuntimeStore> store;
    std::vector<AgentMessage> history;
    ToolList tools;

    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "run-loop-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        DesktopCore::DataProtection::Key key{};
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i);
        store = *RuntimeStore::open(folder, DesktopCore::DataProtection(key));
        // 400 messages of ordinary size: questions, answers with a call, and tool results.
        for (int i = 0; i < 400; ++i) {
            std::string text = named("message ", i);
            text.append(300, 'x');
            if (i % 4 == 0)
                history.push_back(AgentMessage::human(text, named("h", i)));
            else if (i % 4 == 1)
                history.push_back(AgentMessage::ai(text, {ToolCall{named("p", i), "noop", JSONValue::object({})}}));
            else if (i % 4 == 2)
                history.push_back(AgentMessage::tool(text, named("p", i - 1), "noop", false));
            else
                history.push_back(AgentMessage::ai(text));
        }
        tools.push_back(std::make_shared<FunctionTool>(
            ToolDefinition{"noop", "Does nothing.", JSONValue::object({})}, ToolKind::readOnly,
            [](const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult {
                return ToolOutput::text("ok");
            }));
    }
    ThreadStore threads() const { return ThreadStore(store); }
    RecoverableRuns runs() const { return RecoverableRuns(store); }

    ~Fixture()
    {
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

// A whole run: setup, `rounds` tool rounds with a no-op tool, the final answer.
void BM_RunToolRounds(benchmark::State& state)
{
    auto& f = fixture();
    AgentRunner runner(f.store, std::make_shared<ActiveRuns>());
    KorvaneTest::ScriptedChatModel model;
    // Counted across calls: the library calls this function again for each repetition, and a
    // reused thread would resume the previous run's history, so every run would do more work.
    static int thread = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.reset();
        for (int i = 0; i < rounds; ++i)
            model.add({{ModelEvent::final(
                           AgentMessage::ai("", {ToolCall{named("c", i), "noop", JSONValue::object({})}}))},
                       std::nullopt,
                       {}});
        model.add({{ModelEvent::final(AgentMessage::ai("done"))}, std::nullopt, {}});
        AgentRunRequest request(chat, named("m", thread), "go", "system", f.tools, named("run-", thread));
        ++thread;
        request.history = f.history;
        ToolContext context(ToolContext::Setup{
            .scope = chat, .chatberichtId = request.chatberichtId, .store = f.store, .emit = [](AgentEvent) {}});
        state.ResumeTiming();
        auto result = runner.run(request, model, context, DesktopCore::CancellationToken());
        if (!result.success) state.SkipWithError(result.message.c_str());
    }
    state.counters["perCheckpoint"] = benchmark::Counter(static_cast<double>(state.iterations()) * (rounds + 2),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunToolRounds)->Unit(benchmark::kMillisecond);

// The checkpoints the same run writes, alone: setup, one per round, the final one.
void BM_CheckpointWritesAlone(benchmark::State& state)
{
    auto& f = fixture();
    ThreadState thread;
    thread.messages = f.history;
    thread.messages.push_back(AgentMessage::human("go", "p"));
    static int n = 0; // a fresh thread for every run, across repetitions too
    for (auto _ : state) {
        const std::string id = named("alone-", n++);
        if (!f.threads().touchThread(id, chat, ThreadExpiry::keep(), std::nullopt)) state.SkipWithError("touch");
        std::optional<std::string> parent;
        for (int i = 0; i < rounds + 2; ++i) {
            auto saved = f.threads().saveCheckpoint(id, parent, thread);
            if (!saved) state.SkipWithError("save");
            parent = *saved;
        }
    }
    state.counters["perCheckpoint"] = benchmark::Counter(static_cast<double>(state.iterations()) * (rounds + 2),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckpointWritesAlone)->Unit(benchmark::kMillisecond);

// Every store operation the same run makes, alone: the thread, the recoverable run, the checkpoints,
// each round's loop-top receipt query and the call's receipt, the final bookkeeping.
void BM_StoreWorkAlone(benchmark::State& state)
{
    auto& f = fixture();
    ThreadState thread;
    thread.messages = f.history;
    thread.messages.push_back(AgentMessage::human("go", "p"));
    static int n = 0; // a fresh thread for every run, across repetitions too
    const auto check = [&](bool ok) {
        if (!ok) state.SkipWithError("store");
    };
    for (auto _ : state) {
        const std::string id = named("work-", n);
        const std::string message = named("wm-", n++);
        check(f.threads().touchThread(id, chat, ThreadExpiry::keep(), std::nullopt).has_value());
        check(f.threads().checkpoint(id).has_value());
        check(f.runs().beginRecoverableRun(id, message, std::nullopt, false, false, {}).has_value());
        auto parent = f.threads().saveCheckpoint(id, std::nullopt, thread);
        check(parent.has_value());
        std::optional<std::string> first = parent ? std::optional(*parent) : std::nullopt;
        for (int i = 0; i < rounds; ++i) {
            check(f.runs().openToolReceipts(id, message).has_value());
            const ToolCall call{named("c", i), "noop", JSONValue::object({})};
            check(f.runs().checkToolReceipt(id, message, call).has_value());
            check(f.runs().startToolReceipt(id, message, call, ToolKind::readOnly).has_value());
            check(f.runs().completeToolReceipt(id, message, call.id, ToolOutput::text("ok")).has_value());
            parent = f.threads().saveCheckpoint(id, *parent, thread);
            check(parent.has_value());
        }
        check(f.runs().openToolReceipts(id, message).has_value());
        check(f.runs().runInstructions(id, message).has_value());
        check(f.runs().setRecoverableRunStatus(id, "finishing").has_value());
        parent = f.threads().saveCheckpoint(id, *parent, thread);
        check(parent.has_value());
        check(f.threads().pinCheckpoints(id, {}, first, *parent).has_value());
        check(f.runs().setRecoverableRunStatus(id, "complete").has_value());
    }
    state.counters["perCheckpoint"] = benchmark::Counter(static_cast<double>(state.iterations()) * (rounds + 2),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StoreWorkAlone)->Unit(benchmark::kMillisecond);

} // namespace
