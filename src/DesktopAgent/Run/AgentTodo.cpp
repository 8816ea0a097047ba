// The to-do statuses' names and a to-do's lenient JSON form.

#include "DesktopAgent/Run/AgentTodo.h"

#include "DesktopAgent/Support/EnumNames.h"
#include "DesktopAgent/Support/Hashing.h"

#include <array>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

constexpr auto statusNames = enumNames(std::pair{AgentTodo::Status::pending, std::string_view("pending")},
                                       std::pair{AgentTodo::Status::in_progress, std::string_view("in_progress")},
                                       std::pair{AgentTodo::Status::completed, std::string_view("completed")});

AgentTodo::Status lenientStatus(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (text == "completed" || text == "done") return AgentTodo::Status::completed;
    if (text == "in_progress" || text == "active" || text == "doing") return AgentTodo::Status::in_progress;
    return AgentTodo::Status::pending;
}

} // namespace

std::string_view AgentTodo::rawValue(Status status) { return statusNames.name(status); }

std::optional<AgentTodo::Status> AgentTodo::statusFromRawValue(std::string_view text) { return statusNames.parse(text); }

JSONValue AgentTodo::toJSON() const { return JSONValue::object({{"content", content}, {"status", rawValue(status)}}); }

std::expected<AgentTodo, CodingError> AgentTodo::fromJSON(const JSONValue& value)
{
    if (const auto* text = value.stringValue()) return AgentTodo{*text, Status::pending};
    if (!value.objectValue()) return std::unexpected(CodingError{"a to-do is neither a string nor an object"});

    AgentTodo todo;
    for (const std::string_view key : std::array<std::string_view, 4>{"content", "task", "title", "description"}) {
        const JSONValue* member = value[key];
        if (member && member->stringValue()) {
            todo.content = *member->stringValue();
            break;
        }
    }
    const JSONValue* status = value["status"];
    // Only short texts can name a status; a long one is pending without being copied.
    if (status && status->stringValue() && status->stringValue()->size() <= 16)
        todo.status = lenientStatus(*status->stringValue());
    return todo;
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::AgentTodo>::operator()(const DesktopAgent::AgentTodo& todo) const noexcept
{
    return DesktopAgent::Hashing::all(todo.content, todo.status);
}
