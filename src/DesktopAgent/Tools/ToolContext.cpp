// How a run's tool context is set up and its events, side effects and shared state reached.

#include "DesktopAgent/Tools/ToolContext.h"

namespace DesktopAgent {

// Takes the setup by value and moves its parts into the members. The const ones never change
// afterwards, so their getters need no lock. The model, services, thread, tools and native tools
// start empty until their setters are called.
ToolContext::ToolContext(Setup setup)
    : scope_(std::move(setup.scope)), chatberichtId_(std::move(setup.chatberichtId)),
      language_(std::move(setup.language)), offline_(setup.offline), workspace_(std::move(setup.workspace)),
      store_(std::move(setup.store)), host_(std::move(setup.host)), bridge_(std::move(setup.bridge)),
      commandPolicy_(std::move(setup.commandPolicy)), approvals_(std::move(setup.approvals)),
      emit_(std::move(setup.emit)), virtualFiles_(std::move(setup.threadState.files)),
      todoList_(std::move(setup.threadState.todos))
{
}

void ToolContext::emit(AgentEvent event) const
{
    // Without a sink the event is dropped. The sink runs on the calling thread, with neither of
    // the context's locks held by this method.
    if (emit_) emit_(std::move(event));
}

void ToolContext::setSideEffectHandler(SideEffectHandler handler)
{
    // Affects later calls of noteSideEffect only: one that has already copied the previous handler
    // may still run it after this returns.
    const std::lock_guard guard(handlerLock_);
    sideEffectHandler_ = std::move(handler);
}

std::expected<void, ToolError> ToolContext::noteSideEffect(const DesktopCore::CancellationToken& token) const
{
    if (token.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
    // The handler is copied under the lock and called outside it. A handler that replaces itself
    // would otherwise deadlock on the non-recursive mutex, and the copy stays alive when another
    // thread swaps the handler meanwhile.
    SideEffectHandler handler;
    {
        const std::lock_guard guard(handlerLock_);
        handler = sideEffectHandler_;
    }
    if (!handler) return {};
    return handler();
}

std::map<std::string, std::string> ToolContext::virtualFiles() const
{
    // The caller gets a copy. Changing it and storing it with setVirtualFiles loses what another
    // thread wrote in between; updateVirtualFiles does both under one lock.
    const std::lock_guard guard(lock_);
    return virtualFiles_;
}

void ToolContext::setVirtualFiles(std::map<std::string, std::string> files)
{
    const std::lock_guard guard(lock_);
    virtualFiles_ = std::move(files);
}

void ToolContext::updateVirtualFiles(const std::function<void(std::map<std::string, std::string>&)>& change)
{
    const std::lock_guard guard(lock_);
    change(virtualFiles_);
}

std::vector<AgentTodo> ToolContext::todoList() const
{
    const std::lock_guard guard(lock_);
    return todoList_;
}

void ToolContext::setTodoList(std::vector<AgentTodo> todos)
{
    const std::lock_guard guard(lock_);
    todoList_ = std::move(todos);
}

void ToolContext::rememberGeneratedImage(GeneratedImage image)
{
    const std::lock_guard guard(lock_);
    // The key is a separate copy, so moving the image into the map leaves the name it is filed
    // under intact.
    std::string fileName = image.fileName;
    generated_.insert_or_assign(std::move(fileName), std::move(image));
}

std::optional<GeneratedImage> ToolContext::generatedImage(std::string_view fileName) const
{
    const std::lock_guard guard(lock_);
    // The map's transparent comparison finds a string_view without building a string first.
    const auto found = generated_.find(fileName);
    if (found == generated_.end()) return std::nullopt;
    return found->second;
}

} // namespace DesktopAgent
