// The agent's file tools and the shared rules of their answers.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/Clock.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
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
} // namespace DesktopAgent

namespace ToolsFiles {

class FileChangeReview;

// The agent's file tools and the shared rules of their answers.
namespace FileTools {

inline constexpr std::size_t resultBudget = 80000;
inline constexpr std::string_view truncationLine =
    "... [results truncated, try being more specific with your parameters]";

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
