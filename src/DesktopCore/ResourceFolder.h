// The folder of the program's read-only resources.

#pragma once

#include "DesktopCore/AppFolders.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopCore {

// The folder of the program's read-only resources (catalogues, string tables, settings templates),
// found at run time so that nothing depends on where the program was built:
//   1. the folder named by $KORVANE_RESOURCES, when set (it must then exist: a wrong name is an error);
//   2. "resources" beside the program;
//   3. "share/korvane" of the prefix the program is installed in ("<prefix>/bin/program").
struct ResourceFolder {
    static constexpr std::string_view environmentVariable = "KORVANE_RESOURCES";
    static constexpr std::string_view besideProgram = "resources";
    static constexpr std::string_view installedUnderPrefix = "share/korvane";

    // For the running program. An error names every place that was looked at.
    static std::expected<std::filesystem::path, PathError> find();
    // The same rules for a program in `programFolder`, with `named` the variable's value.
    static std::expected<std::filesystem::path, PathError> find(const std::optional<std::string>& named,
                                                                const std::filesystem::path& programFolder);

    // The whole text of `relative` in the folder found; an error names the file (or the folder) missing.
    static std::expected<std::string, PathError> readText(const std::filesystem::path& relative);
    // The whole text of a file; a missing or unreadable file is an error naming it.
    static std::expected<std::string, PathError> readFile(const std::filesystem::path& file);

    // The folder of the running program (from /proc/self/exe).
    static std::expected<std::filesystem::path, PathError> programFolder();
};

} // namespace DesktopCore
