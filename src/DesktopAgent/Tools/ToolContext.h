// The context every tool call of a run receives: its chat, services, event sink and shared state.

#pragma once

#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Model/ChatModel.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Commands/CommandAdminPolicy.h"
#include "DesktopAgent/Model/ProviderBridge.h"
#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Run/ThreadState.h"
#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopAgent/Tools/ToolServices.h"
#include "DesktopAgent/Approvals/Workspace.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// The application's services lent to tools (browser panel, GitHub, trash, PDF). Declared only: the
// application defines it, and the context holds it by pointer.
class AgentHost;

// The one object every tool call of a run receives beside its arguments: whose chat it works for,
// the run's services, its event sink, and the working state that tools share (virtual files,
// to-do list, generated images). One shared object per run; the coordinator creates it, the run
// loop sets the thread and the side-effect hook, the tools read and change it.
class ToolContext {
public:
    // Called by a tool right before its first change to anything outside the run.
    using SideEffectHandler = std::function<std::expected<void, ToolError>()>;

    // What the coordinator gives at creation, in the order of the original initialiser.
    struct Setup {
        ChatScope scope{};
        std::string chatberichtId{};
        // The user's interface language, or "nl".
        std::string language = "nl";
        bool offline = false;
        // None when the chat has no folder.
        std::shared_ptr<const Workspace> workspace{};
        std::shared_ptr<RuntimeStore> store{};
        std::shared_ptr<AgentHost> host{};
        // None offline.
        std::optional<ProviderBridge> bridge{};
        std::shared_ptr<const CommandAdminPolicy> commandPolicy{};
        std::shared_ptr<ApprovalCenter> approvals{};
        // Its to-dos and files seed the context; its messages and summary are not kept.
        ThreadState threadState{};
        AgentEventHandler emit{};
    };

    explicit ToolContext(Setup setup);
    ToolContext(const ToolContext&) = delete;
    ToolContext& operator=(const ToolContext&) = delete;

    const ChatScope& scope() const { return scope_; }
    const std::string& chatberichtId() const { return chatberichtId_; }
    const std::string& language() const { return language_; }
    bool offline() const { return offline_; }
    const std::shared_ptr<const Workspace>& workspace() const { return workspace_; }
    const std::shared_ptr<RuntimeStore>& store() const { return store_; }
    const std::shared_ptr<AgentHost>& host() const { return host_; }
    const std::optional<ProviderBridge>& bridge() const { return bridge_; }
    const std::shared_ptr<const CommandAdminPolicy>& commandPolicy() const { return commandPolicy_; }
    const std::shared_ptr<ApprovalCenter>& approvals() const { return approvals_; }

    // Hands an event to the application, from any thread.
    void emit(AgentEvent event) const;

    // Set up before or at the start of the run, then only read: one writer each, no lock.
    const std::shared_ptr<const ChatModel>& model() const { return model_; }
    void setModel(std::shared_ptr<const ChatModel> model) { model_ = std::move(model); }
    const ToolServices& services() const { return services_; }
    void setServices(ToolServices services) { services_ = std::move(services); }
    const std::optional<std::string>& threadID() const { return threadID_; }
    void setThreadID(std::optional<std::string> threadID) { threadID_ = std::move(threadID); }
    const ToolList& tools() const { return tools_; }
    void setTools(ToolList tools) { tools_ = std::move(tools); }
    const std::vector<DesktopCore::JSONValue>& nativeTools() const { return nativeTools_; }
    void setNativeTools(std::vector<DesktopCore::JSONValue> tools) { nativeTools_ = std::move(tools); }

    // Replaced by the run loop around each receipted call; none clears it.
    void setSideEffectHandler(SideEffectHandler handler);
    // Fails with AgentError::cancelled() when `token` is cancelled (the handler is then not
    // called), else with the handler's failure; does nothing without a handler.
    std::expected<void, ToolError> noteSideEffect(const DesktopCore::CancellationToken& token) const;

    // The run's virtual files and to-do list; every read and write holds the context's lock.
    std::map<std::string, std::string> virtualFiles() const;
    void setVirtualFiles(std::map<std::string, std::string> files);
    // Changes the files in place under the lock. `change` must not call out of the context.
    void updateVirtualFiles(const std::function<void(std::map<std::string, std::string>&)>& change);
    std::vector<AgentTodo> todoList() const;
    void setTodoList(std::vector<AgentTodo> todos);

    // Keeps the image under its file name, replacing an earlier one of that name.
    void rememberGeneratedImage(GeneratedImage image);
    std::optional<GeneratedImage> generatedImage(std::string_view fileName) const;

private:
    const ChatScope scope_;
    const std::string chatberichtId_;
    const std::string language_;
    const bool offline_;
    const std::shared_ptr<const Workspace> workspace_;
    const std::shared_ptr<RuntimeStore> store_;
    const std::shared_ptr<AgentHost> host_;
    const std::optional<ProviderBridge> bridge_;
    const std::shared_ptr<const CommandAdminPolicy> commandPolicy_;
    const std::shared_ptr<ApprovalCenter> approvals_;
    const AgentEventHandler emit_;

    std::shared_ptr<const ChatModel> model_;
    ToolServices services_;
    std::optional<std::string> threadID_;
    ToolList tools_;
    std::vector<DesktopCore::JSONValue> nativeTools_;

    mutable std::mutex handlerLock_;
    SideEffectHandler sideEffectHandler_;

    // Guards the working state below; never held while calling out.
    mutable std::mutex lock_;
    std::map<std::string, std::string> virtualFiles_;
    std::vector<AgentTodo> todoList_;
    std::map<std::string, GeneratedImage, std::less<>> generated_;
};

} // namespace DesktopAgent
