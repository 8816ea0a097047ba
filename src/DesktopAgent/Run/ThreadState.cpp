#include "DesktopAgent/Run/ThreadState.h"

#include "DesktopCore/Expected.h"

#include <fmt/format.h>

namespace DesktopAgent {

using DesktopCore::JSONValue;

JSONValue ThreadState::toJSON() const
{
    JSONValue::Array messageList;
    messageList.reserve(messages.size());
    for (const auto& message : messages) messageList.push_back(message.toJSON());
    JSONValue::Array todoList;
    todoList.reserve(todos.size());
    for (const auto& todo : todos) todoList.push_back(todo.toJSON());
    std::vector<JSONValue::Member> fileMembers;
    fileMembers.reserve(files.size());
    for (const auto& [path, content] : files) fileMembers.emplace_back(path, JSONValue(content));

    JSONValue::Object object{
        {"messages", JSONValue(std::move(messageList))},
        {"todos", JSONValue(std::move(todoList))},
        {"files", JSONValue(JSONValue::Object::fromMembers(std::move(fileMembers)))},
        {"summarizedCount", summarizedCount},
    };
    Coding::setOptional(object, "summary", summary);
    return JSONValue(std::move(object));
}

std::expected<ThreadState, CodingError> ThreadState::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a thread state"));
    ThreadState state;
    state.messages = TRY(Coding::requiredList<AgentMessage>(*object, "messages", AgentMessage::fromJSON));
    state.todos = TRY(Coding::requiredList<AgentTodo>(*object, "todos", AgentTodo::fromJSON));
    const JSONValue* filesValue = TRY(Coding::required(*object, "files"));
    const auto* files = TRY(Coding::object(*filesValue, "\"files\""));
    for (const auto& [path, content] : *files) {
        const auto* text = content.stringValue();
        if (!text) return std::unexpected(CodingError{fmt::format("the virtual file \"{}\" is not a string", path)});
        state.files.emplace(path, *text);
    }
    state.summary = TRY(Coding::optionalString(*object, "summary"));
    state.summarizedCount = TRY(Coding::requiredInteger(*object, "summarizedCount"));
    return state;
}

} // namespace DesktopAgent
