// The agent's file tools and the shared rules of their answers.

#pragma once

#include "ToolsFiles/FileBackend.h"

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/Clock.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {
class ActiveRuns;
class AgentHost;
class FileChangeJournaling;
class RuntimeStore;
class Workspace;
} // namespace DesktopAgent

namespace ToolsFiles {

class FileChangeReview;

// The agent's file tools and the shared rules of their answers.
namespace FileTools {

inline constexpr std::size_t resultBudget = 80000;
inline constexpr std::string_view truncationLine =
    "... [results truncated, try being more specific with your parameters]";

// What read_file appends to a page it cut to the result budget; "{file_path}" stands for the path
// argument as the model sent it.
inline constexpr std::string_view readFileTruncationNote =
    "\n\n[Output was truncated due to size limits. The file content is very large. Consider reformatting the file to "
    "make it easier to navigate. For example, if this is JSON, use execute(command='jq . {file_path}') to pretty-print "
    "it with line breaks. For other formats, you can use appropriate formatting tools to split long lines.]";

// {"type", "description"}, with "default" when one is given.
DesktopCore::JSONValue propertySchema(std::string type, std::string description,
                                      std::optional<DesktopCore::JSONValue> fallback = std::nullopt);
// {"type": "object", "properties", "additionalProperties": false}, with "required" only when names are given.
DesktopCore::JSONValue objectSchema(DesktopCore::JSONValue::Object properties, const std::vector<std::string>& required = {});
// What a failed back-end call tells the model: a tool failure's own message, a missing path named as
// the tool received it (not as the error stores it), else the error's description.
std::string fileToolErrorText(const BackendError& error, std::string_view path);

// The lines joined with line feeds, cut to the result budget (UTF-16 units) with the truncation line.
std::string joinLimited(const std::vector<std::string>& lines);
// Rows of "number<TAB>line", numbers right-aligned to 6 columns; lines over 5,000 UTF-16 units are
// split into labelled chunks (7, 7.1, 7.2).
std::string numberLines(std::string_view text, std::int64_t first);
// A finite number, or a decimal text, truncated toward zero.
std::optional<std::int64_t> integerArgument(const DesktopCore::JSONValue& arguments, std::string_view key);
// "file_path" taken from "path" when only that is given.
DesktopCore::JSONValue repaired(const DesktopCore::JSONValue& arguments);

// The six base tools: ls, read_file, write_file, edit_file, glob, grep.
const DesktopAgent::ToolList& baseTools();
// Their names, in the same order.
const std::vector<std::string>& toolNames();
std::shared_ptr<const DesktopAgent::AgentTool> trashFileTool();
// The real path of the item a trash_file path names: a virtual path below the work folder (a real
// path of the computer is read as one), not the folder itself and not refused by the protected-path
// rules; fails with the tool's messages.
std::expected<std::string, DesktopAgent::ToolError> resolveTrashTarget(const std::string& path, const DesktopAgent::Workspace& workspace);

// The base tools, then move_files and trash_file with a work folder, outside plan mode and when
// the tool settings are not all off.
DesktopAgent::ToolList tools(bool hasWorkspace, bool planMode, bool toolsOff);

// The journal a run's file changes are recorded in, under `threadID` or the chat's own thread.
std::shared_ptr<DesktopAgent::FileChangeJournaling> journal(std::shared_ptr<DesktopAgent::RuntimeStore> store,
                                                            std::optional<std::string> threadID);
// The review of the journalled changes, whose reverts of created files go to the host's trash.
FileChangeReview review(std::shared_ptr<DesktopAgent::RuntimeStore> store, std::shared_ptr<DesktopAgent::ActiveRuns> active,
                        std::shared_ptr<DesktopAgent::AgentHost> host);

// The clock the approval waits of the file tools measure their 600 seconds on: the boot clock, which
// keeps counting while the computer sleeps; tests install one.
void setApprovalClock(std::shared_ptr<const DesktopCore::Clock> clock);
std::shared_ptr<const DesktopCore::Clock> approvalClock();

} // namespace FileTools

} // namespace ToolsFiles
