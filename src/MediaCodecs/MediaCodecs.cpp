// Opens the codecs module once, on the first media read.

#include "MediaCodecs/MediaCodecs.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include <dlfcn.h>

namespace MediaCodecs {

namespace {

std::expected<const Codecs*, std::string> openModule()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string tried;
    const auto note = [&tried](const std::string& what) {
        if (!tried.empty()) tried += "; ";
        tried += what;
    };
    for (const auto& candidate : moduleCandidates(error ? std::string() : program.string())) {
        if (!std::filesystem::exists(candidate, error)) {
            note(candidate + ": not there");
            continue;
        }
        // Never closed: the sources it made may outlive any owner of ours.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = ::dlerror();
            note(why ? std::string(why) : candidate + ": cannot be opened");
            continue;
        }
        using Entry = const Codecs* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(module, entryPoint));
        if (!entry || !entry()) {
            note(candidate + ": no codecs in it");
            continue;
        }
        return entry();
    }
    return std::unexpected("the media codecs module is missing (" + tried + ")");
}

} // namespace

std::vector<std::string> moduleCandidates(const std::string& program)
{
    std::vector<std::string> candidates;
    if (!program.empty()) {
        const auto prefix = std::filesystem::path(program).parent_path().parent_path();
        candidates.push_back((prefix / KORVANE_INSTALL_LIBDIR / "korvane" / moduleName).string());
    }
    candidates.emplace_back(KORVANE_MEDIA_CODECS_BUILD_MODULE);
    return candidates;
}

std::expected<const Codecs*, std::string> codecs()
{
    static std::once_flag once;
    static std::expected<const Codecs*, std::string> opened = std::unexpected(std::string());
    std::call_once(once, [] { opened = openModule(); });
    return opened;
}

} // namespace MediaCodecs
