// One entry of a run's to-do list.

#pragma once

#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent {

// One entry of a run's to-do list.
struct AgentTodo {
    enum class Status { pending, in_progress, completed };

    std::string content;
    Status status = Status::pending;

    static std::string_view rawValue(Status status);
    static std::optional<Status> statusFromRawValue(std::string_view text);

    // {"content", "status"}.
    DesktopCore::JSONValue toJSON() const;
    // Lenient, as models and older stores write to-dos: a bare string is a pending to-do; in an
    // object the content is the first string of "content", "task", "title", "description", and
    // the status reads "completed"/"done" as completed, "in_progress"/"active"/"doing" as in
    // progress (any letter case) and anything else as pending. Fails only for other JSON types.
    static std::expected<AgentTodo, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const AgentTodo&, const AgentTodo&) = default;
};

inline std::string_view rawValue(AgentTodo::Status status) { return AgentTodo::rawValue(status); }

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::AgentTodo> {
    std::size_t operator()(const DesktopAgent::AgentTodo& todo) const noexcept;
};
