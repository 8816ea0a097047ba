#include "DesktopAgent/Tools/TokenEstimate.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include <gtest/gtest.h>

#include <thread>

using namespace DesktopAgent;
using DesktopCore::CancellationToken;

namespace {

ThreadState stateWithTwoTodos()
{
    ThreadState state;
    state.todos = {{"one", AgentTodo::Status::pending}, {"two", AgentTodo::Status::completed}};
    state.files = {{"/conversation_history/1.md", "old"}};
    state.messages = {AgentMessage::human("not kept", "h")};
    return state;
}

} // namespace

TEST(ToolContextTests, StartsFromTheThreadState)
{
    // The braces matter: with Setup() this line would declare a function instead of a context.
    ToolContext empty(ToolContext::Setup{});
    EXPECT_TRUE(empty.virtualFiles().empty());
    EXPECT_TRUE(empty.todoList().empty());
    EXPECT_FALSE(empty.generatedImage("a.png"));
    EXPECT_FALSE(empty.threadID());
    EXPECT_FALSE(empty.model());
    EXPECT_TRUE(empty.tools().empty());
    EXPECT_FALSE(empty.services().documents || empty.services().journal);
    EXPECT_EQ(empty.language(), "nl");

    // Designated initializers must follow the order in which Setup declares its members; those
    // left out keep their defaults, so bridge() is empty below.
    ToolContext seeded(ToolContext::Setup{.scope = {{"u", "t", "production"}, "chat"},
                                          .chatberichtId = "msg",
                                          .language = "en",
                                          .offline = true,
                                          .threadState = stateWithTwoTodos()});
    EXPECT_EQ(seeded.todoList().size(), 2u);
    EXPECT_EQ(seeded.virtualFiles().at("/conversation_history/1.md"), "old");
    EXPECT_EQ(seeded.scope().chatId, "chat");
    EXPECT_TRUE(seeded.offline());
    EXPECT_FALSE(seeded.bridge());
}

TEST(ToolContextTests, GeneratedImagesByFileName)
{
    ToolContext context(ToolContext::Setup{});
    context.rememberGeneratedImage({"AAA", "image/png", "a.png"});
    context.rememberGeneratedImage({"BBB", "image/png", "a.png"});
    // The second image under the same name replaced the first.
    EXPECT_EQ(context.generatedImage("a.png")->base64, "BBB");
    EXPECT_FALSE(context.generatedImage("b.png"));
}

TEST(ToolContextTests, NoteSideEffect)
{
    ToolContext context(ToolContext::Setup{});
    CancellationToken running;
    // Without a handler, noting a side effect succeeds.
    EXPECT_TRUE(context.noteSideEffect(running));

    int calls = 0;
    // Succeeds on the first call and fails on the second, so one handler covers both outcomes. It
    // holds calls by reference, which lets the test see whether it ran.
    context.setSideEffectHandler([&]() -> std::expected<void, ToolError> {
        ++calls;
        if (calls == 2) return std::unexpected(ToolFailure{"database is locked"});
        return {};
    });
    EXPECT_TRUE(context.noteSideEffect(running));
    const auto failed = context.noteSideEffect(running);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "database is locked");

    // A stopped run fails before the handler runs.
    CancellationToken stopped;
    stopped.cancel();
    const auto cancelled = context.noteSideEffect(stopped);
    ASSERT_FALSE(cancelled);
    ASSERT_TRUE(cancelled.error().as<AgentError>());
    EXPECT_TRUE(cancelled.error().as<AgentError>()->is<AgentError::Cancelled>());
    // Still 2: one success and one failure, with no third call for the stopped token.
    EXPECT_EQ(calls, 2);

    // A null handler restores the state without one, so the next call succeeds again.
    context.setSideEffectHandler(nullptr);
    EXPECT_TRUE(context.noteSideEffect(running));
}

TEST(ToolContextTests, SharedStateFromManyThreads)
{
    ToolContext context(ToolContext::Setup{});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The keys never collide: thread 0 writes /f0 to /f199, thread 3 /f3000 to /f3199.
                // Four times 200 distinct names must therefore leave 800 entries, and a lost
                // update would show as fewer.
                context.updateVirtualFiles([&](auto& files) { files["/f" + std::to_string(t * 1000 + i)] = "x"; });
                // Each thread overwrites the whole list, so its final content depends on timing
                // and is not checked.
                context.setTodoList({{std::to_string(i), AgentTodo::Status::pending}});
                (void)context.todoList();
            }
        });
    }
    // Joining comes before the count, and a std::thread destroyed while joinable would end the
    // process.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(context.virtualFiles().size(), 800u);
}

TEST(ToolContextTests, EmitHandsEventsOver)
{
    // Declared before the context, whose callback refers to it, so it outlives that callback.
    std::vector<std::string> tokens;
    ToolContext context(ToolContext::Setup{.emit = [&](AgentEvent event) {
        if (const auto* token = event.as<AgentEvent::Token>()) tokens.push_back(token->text);
    }});
    context.emit(AgentEvent::token("a"));
    // Reaches the callback too, but is no Token, so as gives null and nothing is added.
    context.emit(AgentEvent::retract());
    context.emit(AgentEvent::token("b"));
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b"}));
    ToolContext silent(ToolContext::Setup{});
    // Without a callback the event is dropped and nothing fails.
    silent.emit(AgentEvent::token("dropped"));
}

TEST(TokenEstimateTests, Counts)
{
    struct Case {
        const char* text;
        std::int64_t tokens;
    };
    // Plain letters share tokens: 16 give 5, one more gives 6, and 32 give 10. Digits do not, so
    // "2024" counts 4, and " 123" adds 4 to the single token of "abc". Other characters here count
    // one per UTF-8 byte, which gives the broken byte 3, the length of U+FFFD.
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 1},
        {"abc 123", 5},
        {"2024", 4},
        {"abcdefghijklmnop", 5},        // 16 plain letters
        {"abcdefghijklmnopq", 6},       // 17
        {"abcdefghijklmnopqrstuvwxyzabcdef", 10}, // 32
        {"\xC3\xA9", 2},                // é
        {"\xE2\x82\xAC", 3},            // the euro sign
        {"\xF0\x9F\x98\x80", 4},        // an emoji of four bytes
        {"\xFF", 3},                    // a broken byte counts as U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(TokenEstimate::count(c.text), c.tokens) << c.text;
}

TEST(FileChangeOperationTests, RawValues)
{
    EXPECT_EQ(rawValue(FileChangeOperation::trash), "trash");
    EXPECT_EQ(rawValue(FileChangeOperation::edit), "edit");
}
