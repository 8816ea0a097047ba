// The file-system half of moving files: the checked proposal and the approved moves.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace DesktopAgent {
struct DesktopCommand;
class ToolContext;
class Workspace;
} // namespace DesktopAgent

// The file-system half of moving files: a proposal checked whole before anyone is asked, and, once
// approved, each file moved by a hard link at the target and the removal of the source name, with
// the identities of the files and folders checked again around the link. Nothing is overwritten.
namespace ToolsFiles::MoveFilesTool {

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

// What a run of the moves gives: one result per file in plan order, and the report lines as sent.
struct Execution {
    std::vector<Result> results;
    std::string report;
};

std::string_view rawValue(Result::Status status);

std::expected<std::string, DesktopAgent::ToolFailure> resolve(const std::string& root, const std::string& path);
// Nothing may exist at `path`, not even a dangling link.
std::expected<void, DesktopAgent::ToolFailure> requireTargetAbsent(const std::string& path);
std::expected<Plan, DesktopAgent::ToolFailure> makePlan(const DesktopAgent::Workspace& workspace,
                                                        const std::vector<Move>& moves);
// Each file's line goes out as the command's output as soon as the file ends. The caller holds the
// work folder's lock.
Execution execute(const Plan& plan, const DesktopAgent::ToolContext& context,
                  const DesktopAgent::DesktopCommand& command, const DesktopCore::CancellationToken& token);

// A file's error text: a tool failure's message, "Move cancelled." for a cancellation, else "Move failed.".
std::string resultError(const DesktopAgent::ToolError& error);
// {"source":…,"target":…,"status":…[,"error":…]} in that order.
std::string resultLine(const Result& result);
std::string jsonStringLiteral(std::string_view text);
// A compact JSON object of the keys in their given order, each value's text inserted unchanged.
std::string jsonObjectText(const std::vector<std::pair<std::string_view, std::string>>& entries);

} // namespace ToolsFiles::MoveFilesTool
