// Opens a module of ours, a shared library the programs do not link, the first time it is needed.

#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ModuleLoader {

// The places a module's file is looked for, for a program at `program`: "<prefix>/<libdir>/korvane/"
// of an installed program ("<prefix>/bin/program"), then `buildFile`, where the build made it.
std::vector<std::string> candidates(const std::string& program, std::string_view fileName, std::string_view buildFile);

// What the module's `entryPoint` (a C function taking nothing) returns, from the first candidate that
// opens and has it. The module stays open for the process's life. The error names every candidate
// tried and why each failed.
std::expected<void*, std::string> open(std::string_view fileName, const char* entryPoint, std::string_view buildFile);

// The module's entry as the `Interface` it returns, opened on the first call; every later call gets the
// same answer, or the same failure. Each interface is its own instantiation, so each module opens once.
template <typename Interface>
const std::expected<const Interface*, std::string>& entry(std::string_view fileName, const char* entryPoint,
                                                          std::string_view buildFile)
{
    static const auto opened = [&]() -> std::expected<const Interface*, std::string> {
        auto found = open(fileName, entryPoint, buildFile);
        if (!found) return std::unexpected(std::move(found.error()));
        return static_cast<const Interface*>(*found);
    }();
    return opened;
}

} // namespace ModuleLoader
