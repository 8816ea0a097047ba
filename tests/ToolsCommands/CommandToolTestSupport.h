/*
 * Runs the command tools against a real manager, a real store and temporary folders, so that a
 * test can call a tool by name and read its result as JSON. A call passes the current context to
 * the tool, and what the context emits comes back into `log` and `browserURLs`. A call that asks
 * for approval blocks until it is decided, so `answered` runs it on a second thread, finds its id
 * in the log and gives the decision to the manager. The context is replaced as a whole, so swap it
 * only while no call is running.
 */
#pragma once

#include "ToolsCommands/CommandTools.h"

#include "DesktopAgent/Commands/CommandSettingsStore.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/StoreTestSupport.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "CommandTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ToolsCommands::Testing {

// A chat with an approved folder, a store, the command manager of CommandHarness and the tools
// that capture it; the chat's events reach `log` (command events) and `browserURLs`.
class ToolHarness : public CommandHarness {
public:
    explicit ToolHarness(std::function<void(CommandManagerConfiguration&)> configure = {},
                         std::shared_ptr<const DesktopAgent::CommandAdminPolicy> policy = {}, bool withWorkspace = true)
        : CommandHarness(std::move(configure))
    {
        // ASSERT macros return from the function, which a constructor does not allow. Failures are
        // recorded with EXPECT instead, and the use of the store is guarded by hand.
        auto opened = DesktopAgent::RuntimeStore::open(storeFolder.path(), StoreTestSupport::testProtection(), clock);
        EXPECT_TRUE(opened.has_value());
        if (opened) store = *opened;
        // The folder is approved in the store even when `withWorkspace` is false; that flag only
        // leaves the workspace out of the context.
        if (store) {
            EXPECT_TRUE(DesktopAgent::ApprovedFolders(store).approveRoot(root(), account()).has_value());
        }
        // Both fields must be set before `makeContext`, which reads them.
        policy_ = std::move(policy);
        withWorkspace_ = withWorkspace;
        context = makeContext(nullptr);
        // The base class owns the manager through its unique_ptr, so this pointer has an empty
        // deleter; a real one would delete the manager twice. It follows that a tool holding it
        // does not keep the manager alive past the harness.
        sharedManager = std::shared_ptr<CommandManager>(manager.get(), [](CommandManager*) {});
    }

    // The calls from now on reach the application through this host.
    void useHost(std::shared_ptr<DesktopAgent::AgentHost> host) { context = makeContext(std::move(host)); }

    // The emit callback captures `this`, so a context must not outlive its harness.
    std::unique_ptr<DesktopAgent::ToolContext> makeContext(std::shared_ptr<DesktopAgent::AgentHost> host)
    {
        return std::make_unique<DesktopAgent::ToolContext>(DesktopAgent::ToolContext::Setup{
            .scope = scope(),
            .chatberichtId = "message-1",
            .workspace = withWorkspace_ ? std::make_shared<const DesktopAgent::Workspace>(root()) : nullptr,
            .store = store,
            .host = std::move(host),
            .commandPolicy = policy_,
            .approvals = approvals,
            .emit = [this](DesktopAgent::AgentEvent event) {
                if (const auto* command = std::get_if<DesktopAgent::AgentEvent::Command>(&event.value))
                    log.handler()(command->event);
                if (const auto* browser = std::get_if<DesktopAgent::AgentEvent::Browser>(&event.value)) {
                    // Tools started with `startCall` emit on another thread, so the list needs a
                    // lock; `log` has its own.
                    const std::lock_guard guard(lock);
                    browserURLs.push_back(browser->url);
                }
            }});
    }

    std::string root() const { return workspace.path().string(); }
    static DesktopAgent::AccountScope account() { return scope().account; }

    void setMode(DesktopAgent::CommandApprovalMode mode, std::optional<bool> useSandbox = std::nullopt)
    {
        DesktopAgent::CommandSettingsPatch patch;
        patch.mode = mode;
        patch.useSandbox = useSandbox;
        EXPECT_TRUE(DesktopAgent::CommandSettingsStore(store).save(account(), root(), patch).has_value());
    }

    std::shared_ptr<const DesktopAgent::AgentTool> tool(std::string_view name) const
    {
        auto all = CommandTools::localTools(sharedManager);
        for (const auto& tool : CommandTools::pageTools(sharedManager)) all.push_back(tool);
        for (const auto& tool : all)
            if (tool->name() == name) return tool;
        ADD_FAILURE() << "no tool " << name;
        return nullptr;
    }

    // `name` must be one that `tool` finds, because the pointer is used directly.
    DesktopAgent::ToolResult call(std::string_view name, const DesktopCore::JSONValue& arguments)
    {
        return tool(name)->call(arguments, *context, token);
    }

    // The call's result object, or {"thrown": the failure's text}.
    DesktopCore::JSONValue result(std::string_view name, const DesktopCore::JSONValue& arguments)
    {
        // Every outcome becomes an object, so tests can look up fields without checking the kind
        // first: a failure goes under "thrown", content that is no string under "content", and
        // text that is not JSON under "text".
        const auto called = call(name, arguments);
        if (!called) return DesktopCore::JSONValue::object({{"thrown", called.error().description()}});
        const auto* text = called->content.stringValue();
        if (!text) return DesktopCore::JSONValue::object({{"content", called->content}});
        auto parsed = DesktopCore::JSONValue::parse(*text);
        return parsed ? *parsed : DesktopCore::JSONValue::object({{"text", *text}});
    }

    std::shared_future<DesktopCore::JSONValue> startCall(std::string name, DesktopCore::JSONValue arguments)
    {
        // Name and arguments are copied into the task. A future from std::async waits for its task
        // when the last copy goes, so dropping it blocks until the call ends.
        return std::async(std::launch::async, [this, name, arguments] { return result(name, arguments); }).share();
    }

    // The call as the user approves it on its card.
    DesktopCore::JSONValue approved(std::string name, DesktopCore::JSONValue arguments)
    {
        return answered(std::move(name), std::move(arguments), true);
    }

    // The call as the user approves or refuses it on its card.
    DesktopCore::JSONValue answered(std::string name, DesktopCore::JSONValue arguments, bool approve)
    {
        auto pending = startCall(std::move(name), std::move(arguments));
        std::string id;
        // `waitFor` runs this on the calling thread with the log unlocked, so it may write `id`
        // and read the events. The log keeps the events of earlier calls: on a second `approved`
        // the first approval found is the old one, and `decided_` skips it.
        const bool asked = log.waitFor([&](const EventLog& events) {
            for (const auto& event : events.events())
                if (const auto* state = std::get_if<CommandEvent::State>(&event.value))
                    if (state->command.status == CommandStatus::approval && !decided_.contains(state->command.id)) {
                        id = state->command.id;
                        return true;
                    }
            return false;
        });
        // A call that ends without asking holds the test for the full wait of `waitFor`; its
        // result is still returned after that.
        EXPECT_TRUE(asked);
        if (asked) {
            decided_.insert(id);
            EXPECT_TRUE(manager->decide(id, scope(), approve, std::nullopt));
        }
        return pending.get();
    }

    // Declared before `store`, so it is destroyed after it.
    TestSupport::TemporaryFolder storeFolder;
    std::shared_ptr<DesktopAgent::RuntimeStore> store;
    std::shared_ptr<CommandManager> sharedManager;
    EventLog log;
    std::mutex lock;
    std::vector<std::string> browserURLs;
    DesktopCore::CancellationToken token;
    std::unique_ptr<DesktopAgent::ToolContext> context;

private:
    std::set<std::string> decided_;
    std::shared_ptr<const DesktopAgent::CommandAdminPolicy> policy_;
    bool withWorkspace_ = true;
};

// Strings come back without quotes and other values as JSON text, so the number 3 gives "3". A
// missing field has its own marker, which sets it apart from an empty string.
inline std::string member(const DesktopCore::JSONValue& value, std::string_view key)
{
    const auto* found = value[key];
    if (!found) return "<absent>";
    if (const auto* text = found->stringValue()) return *text;
    return found->jsonString();
}

} // namespace ToolsCommands::Testing
