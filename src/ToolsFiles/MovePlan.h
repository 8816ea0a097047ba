// The file-system half of moving files: the checked proposal and the approved moves.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace DesktopAgent {
class Workspace;
}

namespace ToolsFiles {

// The file-system half of moving files: a proposal checked whole before anyone is asked, and, once
// approved, each file moved by a hard link at the target and the removal of the source name, with
// the identities of the files and folders checked again around the link. Nothing is overwritten.
namespace MovePlan {

struct Move {
    std::string source;
    std::string target;
};

struct Snapshot {
    Move move;
    std::string sourcePath;
    std::string targetPath;
    struct stat source {};
    struct stat sourceParent {};
    struct stat targetParent {};
};

struct Plan {
    std::string root;
    struct stat rootInfo {};
    std::vector<Snapshot> files;
};

struct Result {
    enum class Status { moved, failed, sourceRetained, cancelled };
    std::string source;
    std::string target;
    Status status = Status::failed;
    std::optional<std::string> error;
};

std::string_view rawValue(Result::Status status);

std::expected<std::string, DesktopAgent::ToolFailure> resolve(const std::string& root, const std::string& path);
std::expected<Plan, DesktopAgent::ToolFailure> make(const std::string& workspaceRoot, const std::vector<Move>& moves);
// One result per file; `beforeLink` is the side-effect note, whose failure ends the file with its own
// message, or "Move cancelled." for a cancellation.
std::vector<Result> execute(const Plan& plan, const DesktopCore::CancellationToken& token,
                            const std::function<std::expected<void, DesktopAgent::ToolError>()>& beforeLink,
                            const std::function<void(const Result&)>& onResult);

// A file's error text: a tool failure's message, "Move cancelled." for a cancellation, else "Move failed.".
std::string resultError(const DesktopAgent::ToolError& error);
// {"source":…,"target":…,"status":…[,"error":…]} in that order.
std::string resultLine(const Result& result);
std::string jsonStringLiteral(std::string_view text);
// A compact JSON object of the keys in their given order, each value's text inserted unchanged.
std::string jsonObjectText(const std::vector<std::pair<std::string_view, std::string>>& entries);

} // namespace MovePlan

} // namespace ToolsFiles
