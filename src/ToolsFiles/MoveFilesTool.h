// The steps the move_files tool runs in order: reading the moves, the folder check, the card and the answer.

#pragma once

#include "ToolsFiles/MovePlan.h"

#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/JSONValue.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DesktopAgent {
class ToolContext;
class Workspace;
} // namespace DesktopAgent

namespace ToolsFiles::MoveFilesTool {

// "moves": 1 to 50 objects whose "source" and "target" are texts of 2 to 2000 user-perceived
// characters; other members of an element are ignored.
std::expected<std::vector<Move>, DesktopAgent::ToolError> parseMoves(const DesktopCore::JSONValue& arguments);
// The work folder must still be among the account's approved folders, compared as exact text.
std::expected<void, DesktopAgent::ToolError> requireApprovedRoot(const DesktopAgent::Workspace& workspace,
                                                                 const DesktopAgent::ToolContext& context);
// The card, written as the command's JSON and read back, so it is a command the chat can show.
std::expected<DesktopAgent::DesktopCommand, DesktopAgent::ToolError>
makeCommand(const std::vector<Move>& moves, const std::optional<std::string>& purpose,
            const DesktopAgent::Workspace& workspace, const DesktopAgent::ToolContext& context);
// The model's answer: status, one line per file, the details when there are none, the instruction.
std::string resultText(DesktopAgent::CommandStatus status, const std::vector<Result>& results,
                       const std::string& output);

} // namespace ToolsFiles::MoveFilesTool

namespace ToolsFiles::FileTools {

// The move_files tool: moves files within the work folder after the person approves its card.
std::shared_ptr<const DesktopAgent::AgentTool> moveFilesTool();

} // namespace ToolsFiles::FileTools
