// The stored JSON forms of tool results and composer drafts.

#include "DesktopAgent/Store/StoreRecords.h"

#include "DesktopAgent/Support/AgentText.h"
#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

#include <string>
#include <string_view>
#include <variant>

namespace DesktopAgent {

using DesktopCore::JSONValue;

// Turns tool results, drafts and projects into JSON and back, and turns any store failure into one
// line of text. Each toJSON and fromJSON pair must agree on key names, because records written
// earlier are read back by the same keys. Reading is strict: the first missing or mistyped field
// ends it with a CodingError, which RuntimeStoreError counts as an unreadable record, so no
// half-filled record reaches a caller.
JSONValue StoredToolResult::toJSON() const
{
    return JSONValue::object({{"content", content}, {"isError", isError}, {"endsRun", endsRun}});
}

std::expected<StoredToolResult, CodingError> StoredToolResult::fromJSON(const JSONValue& value)
{
    auto object = TRY(Coding::object(value, "stored tool result"));
    auto content = TRY(Coding::required(*object, "content"));
    StoredToolResult result;
    result.content = *content;
    result.isError = TRY(Coding::requiredBool(*object, "isError"));
    result.endsRun = TRY(Coding::requiredBool(*object, "endsRun"));
    return result;
}

bool StoredDraft::isEmpty() const
{
    // Attachments alone make a draft worth keeping: blank text with one attachment is not empty,
    // while "  \n" without attachments is.
    if (!attachments.empty()) return false;
    return trimWhitespaceAndNewlines(text).empty();
}

JSONValue StoredDraft::toJSON() const
{
    JSONValue::Object object{{"text", text}, {"attachments", JSONValue(attachments)}, {"updatedAt", updatedAt},
                             {"version", version}};
    Coding::setOptional(object, "pendingChatId", pendingChatId);
    return JSONValue(std::move(object));
}

std::expected<StoredDraft, CodingError> StoredDraft::fromJSON(const JSONValue& value)
{
    auto object = TRY(Coding::object(value, "draft"));
    StoredDraft draft;
    draft.text = TRY(Coding::requiredString(*object, "text"));
    auto attachments = TRY(Coding::required(*object, "attachments"));
    // The lookup above does not settle the type, so it is checked here before the dereference
    // below. The elements themselves are not inspected.
    if (!attachments->arrayValue()) return std::unexpected(CodingError{"\"attachments\" is not an array"});
    draft.attachments = *attachments->arrayValue();
    draft.pendingChatId = TRY(Coding::optionalString(*object, "pendingChatId"));
    draft.updatedAt = TRY(Coding::requiredInteger(*object, "updatedAt"));
    // The member's default of 1 serves drafts made in memory; a stored draft without a version
    // fails instead of being taken for version 1.
    draft.version = TRY(Coding::requiredInteger(*object, "version"));
    return draft;
}

JSONValue DesktopProject::toJSON() const
{
    return JSONValue::object({{"id", id},
                              {"name", name},
                              {"folders", Coding::stringList(folders)},
                              {"primaryFolder", primaryFolder},
                              {"instructions", instructions},
                              {"createdAt", createdAt},
                              {"updatedAt", updatedAt},
                              {"chatIds", Coding::stringList(chatIds)}});
}

// Checks the fields one by one but does not compare them with each other, for example
// primaryFolder with folders.
std::expected<DesktopProject, CodingError> DesktopProject::fromJSON(const JSONValue& value)
{
    auto object = TRY(Coding::object(value, "project"));
    DesktopProject project;
    project.id = TRY(Coding::requiredString(*object, "id"));
    project.name = TRY(Coding::requiredString(*object, "name"));
    project.folders = TRY(Coding::requiredStringList(*object, "folders"));
    project.primaryFolder = TRY(Coding::requiredString(*object, "primaryFolder"));
    project.instructions = TRY(Coding::requiredString(*object, "instructions"));
    project.createdAt = TRY(Coding::requiredInteger(*object, "createdAt"));
    project.updatedAt = TRY(Coding::requiredInteger(*object, "updatedAt"));
    project.chatIds = TRY(Coding::requiredStringList(*object, "chatIds"));
    return project;
}

std::string RuntimeStoreError::description() const
{
    // One overload per alternative of Case. An alternative added there without a matching overload
    // here stops std::visit from compiling, so no error kind can go without a text.
    struct Describe {
        std::string operator()(const DesktopCore::SQLiteError& e) const { return e.description(); }
        std::string operator()(const DesktopCore::DataProtectionError& e) const { return e.description(); }
        std::string operator()(const CodingError& e) const { return e.message; }
        std::string operator()(const DesktopCore::JSONError& e) const { return e.message; }
        std::string operator()(const AgentError& e) const { return e.message(); }
        std::string operator()(const LocalStoreError& e) const { return e.message; }
        std::string operator()(const DraftError& e) const { return e.message; }
        std::string operator()(const ProjectError& e) const { return e.message; }
    };
    return std::visit(Describe{}, value);
}

} // namespace DesktopAgent

// Hashes the same eight fields that the defaulted equality compares, so equal projects get equal
// hashes. A field that equality ignored must not be added here, or equal projects could land in
// different buckets.
std::size_t std::hash<DesktopAgent::DesktopProject>::operator()(const DesktopAgent::DesktopProject& project) const noexcept
{
    return DesktopAgent::Hashing::all(project.id, project.name, project.folders, project.primaryFolder,
                                      project.instructions, project.createdAt, project.updatedAt, project.chatIds);
}
