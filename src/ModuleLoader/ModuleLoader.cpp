// How a module is found, beside the installed programs or in the build that made it, and opened.

#include "ModuleLoader/ModuleLoader.h"

#include <filesystem>
#include <system_error>

#include <dlfcn.h>

namespace ModuleLoader {

// Finds a module's shared library and returns what its entry point makes. The paths are tried in
// order, the installed place first and the build's file last; open notes a reason for each failure
// and stops at the first module whose entry returns a pointer. Nothing is cached here, so each
// call to open searches again.
std::vector<std::string> candidates(const std::string& program, std::string_view fileName, std::string_view buildFile)
{
    std::vector<std::string> found;
    if (!program.empty()) {
        // Cuts off the program's name and its directory: /usr/bin/tool gives /usr.
        const auto prefix = std::filesystem::path(program).parent_path().parent_path();
        found.push_back((prefix / KORVANE_INSTALL_LIBDIR / "korvane" / fileName).string());
    }
    found.emplace_back(buildFile);
    return found;
}

std::expected<void*, std::string> open(std::string_view fileName, const char* entryPoint, std::string_view buildFile)
{
    std::error_code error;
    // The link names the running binary itself, whatever the working directory. If it cannot be
    // read, the path stays empty and only buildFile is tried.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string tried;
    const auto note = [&tried](const std::string& what) {
        if (!tried.empty()) tried += "; ";
        tried += what;
    };
    for (const auto& candidate : candidates(error ? std::string() : program.string(), fileName, buildFile)) {
        if (!std::filesystem::exists(candidate, error)) {
            note(candidate + ": not there");
            continue;
        }
        // Never closed: what it made may outlive any owner of ours.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // dlerror clears its message once read, so it is called a single time and kept.
            const char* why = ::dlerror();
            note(why ? std::string(why) : candidate + ": cannot be opened");
            continue;
        }
        using Entry = void* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(module, entryPoint));
        void* made = entry ? entry() : nullptr;
        if (!made) {
            note(candidate + ": no " + entryPoint + " in it");
            continue;
        }
        return made;
    }
    return std::unexpected("the module " + std::string(fileName) + " is missing (" + tried + ")");
}

} // namespace ModuleLoader
