// The stored JSON form of an agent thread's snapshot.

#include "DesktopAgent/Run/ThreadState.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/JSONCursor.h"

#include <fmt/format.h>

namespace DesktopAgent {

using DesktopCore::JSONValue;

// Builds the complete tree with copies of the texts. writeJSON, fromJSON and readJSON handle the
// same members, so a new field has to be added to all four, and to the member bits in readJSON.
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
    // Left out when unset, which both readers accept.
    Coding::setOptional(object, "summary", summary);
    return JSONValue(std::move(object));
}

// Writes the form of toJSON straight to the writer, without first building one tree for the whole
// thread.
void ThreadState::writeJSON(DesktopCore::JSONBytesWriter& writer) const
{
    // Keys in byte order, as toJSON's object writes them; the map's order is byte order too.
    writer.beginObject();
    writer.key("files");
    writer.beginObject();
    for (const auto& [path, content] : files) {
        writer.key(path);
        writer.string(content);
    }
    writer.endObject();
    writer.key("messages");
    writer.beginArray();
    for (const auto& message : messages) message.writeJSON(writer);
    writer.endArray();
    // Comes before "summary" because the keys first differ at their seventh letter, where "i"
    // sorts before "y".
    writer.key("summarizedCount");
    // A double holds whole numbers exactly up to 2^53, far above any realistic message count.
    writer.number(static_cast<double>(summarizedCount));
    if (summary) {
        writer.key("summary");
        writer.string(*summary);
    }
    writer.key("todos");
    writer.beginArray();
    for (const auto& todo : todos) writer.value(todo.toJSON());
    writer.endArray();
    writer.endObject();
}

// Estimates the size of the written JSON and is no upper bound: text with many escapes can exceed
// it.
std::size_t ThreadState::jsonSizeHint() const
{
    // Text dominates; keys, ids and escapes are guessed per item.
    std::size_t size = 256 + (summary ? summary->size() : 0) + todos.size() * 64;
    // A path of 10 bytes with a content of 1000 adds 1018.
    for (const auto& [path, content] : files) size += path.size() + content.size() + 8;
    for (const auto& message : messages) {
        size += 160 + message.id.size();
        if (const auto* text = message.content.stringValue()) size += text->size();
        else size += 256;
    }
    // Adds a 64th as a margin, so 6400 becomes 6500.
    return size + size / 64;
}

// Consumes the value: message trees and file contents are moved out of it. After a failure it may
// be partly emptied, so the caller must not use it again.
std::expected<ThreadState, CodingError> ThreadState::fromJSON(JSONValue&& value)
{
    const auto* object = TRY(Coding::object(value, "a thread state"));
    ThreadState state;
    {
        // The list is checked as requiredList does, and each message taken over.
        const JSONValue* list = TRY(Coding::required(*object, "messages"));
        if (!list->arrayValue()) return std::unexpected(CodingError{"\"messages\" is not an array"});
        // The same list is fetched again through the mutable value, since object gives read access
        // only. The checks above make both dereferences valid.
        auto& elements = *value.objectValue()->find("messages")->arrayValue();
        state.messages.reserve(elements.size());
        for (auto& element : elements) state.messages.push_back(TRY(AgentMessage::fromJSON(std::move(element))));
    }
    state.todos = TRY(Coding::requiredList<AgentTodo>(*object, "todos", AgentTodo::fromJSON));
    const JSONValue* filesValue = TRY(Coding::required(*object, "files"));
    // Must precede the loop, which dereferences the object without a test of its own.
    TRY(Coding::object(*filesValue, "\"files\""));
    for (auto& [path, content] : *value.objectValue()->find("files")->objectValue()) {
        auto* text = content.stringValue();
        if (!text) return std::unexpected(CodingError{fmt::format("the virtual file \"{}\" is not a string", path)});
        // Moves the content, so large files are not copied; the path is a key and is copied.
        state.files.emplace(path, std::move(*text));
    }
    state.summary = TRY(Coding::optionalString(*object, "summary"));
    state.summarizedCount = TRY(Coding::requiredInteger(*object, "summarizedCount"));
    return state;
}

// Reads the text without building a tree for the whole thread. Failure is reported as no value,
// without the reason that fromJSON gives in its CodingError.
std::optional<ThreadState> ThreadState::readJSON(DesktopCore::JSONParser& parser, std::string_view text)
{
    // Each member as fromJSON reads it; see AgentMessage::readJSON.
    enum Member : unsigned { filesMember = 1, messagesMember = 2, summarizedCountMember = 4, summaryMember = 8, todosMember = 16 };
    // Each member has its own bit, so the required ones combine to 1 + 2 + 4 + 16 = 23. The
    // summary is left out because it is optional.
    constexpr unsigned requiredMembers = filesMember | messagesMember | summarizedCountMember | todosMember;
    ThreadState state;
    DesktopCore::JSONMembers seen;
    const bool read = parser.readObject(text, [&](std::string_view key, DesktopCore::JSONCursor& cursor) {
        if (key == "files") {
            return seen.first(filesMember) && cursor.object([&](std::string_view path) {
                // The path is copied before the content is read, as the tree reader copies keys.
                std::string ownPath(path);
                std::string content;
                // The emplace reports false for a path that is already present, so a repeated path
                // fails the read instead of dropping one content.
                return cursor.string(content) && state.files.emplace(std::move(ownPath), std::move(content)).second;
            });
        }
        if (key == "messages") {
            return seen.first(messagesMember) && cursor.array([&] {
                auto message = AgentMessage::readJSON(cursor);
                if (message) state.messages.push_back(std::move(*message));
                return message.has_value();
            });
        }
        if (key == "summarizedCount") {
            const auto number = seen.first(summarizedCountMember) ? cursor.number() : std::nullopt;
            // Each stage passes on a missing value, so a failure at any of them leaves the count
            // unset and returns false.
            const auto count = number ? Coding::wholeNumber(JSONValue(*number)) : std::nullopt;
            if (count) state.summarizedCount = *count;
            return count.has_value();
        }
        if (key == "summary") {
            return seen.first(summaryMember) && cursor.optionalString(state.summary);
        }
        if (key == "todos")
            return seen.first(todosMember) &&
                   cursor.elements(state.todos, [](const JSONValue& todo) { return AgentTodo::fromJSON(todo); });
        // Another member is read, so that it is checked as the tree checks it, and dropped.
        return cursor.value().has_value();
    });
    // An empty object is refused here because none of the required bits is set.
    if (!read || !seen.all(requiredMembers)) return std::nullopt;
    return state;
}

} // namespace DesktopAgent
