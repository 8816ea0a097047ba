// The git configuration module: libgit2's reading of one configuration file, and its entry point.

#include "GitConfig/GitConfig.h"

#include <git2.h>

#include <memory>
#include <mutex>
#include <new>

namespace {

class LibGit2Reader final : public GitConfig::Reader {
public:
    // Names are matched here rather than by libgit2's glob iterator, whose regular expressions leak
    // their match data on every name that does not match.
    std::expected<std::vector<std::string>, std::string> values(const std::string& configFile, bool (*wanted)(std::string_view name),
                                                                bool ownOnly) const override
    {
        static std::once_flag initialized;
        std::call_once(initialized, [] { git_libgit2_init(); });
        const auto failure = [](std::string_view what) {
            const git_error* error = git_error_last();
            return std::unexpected(std::string(what) + ": " + (error && error->message ? error->message : "unknown error"));
        };
        git_config* raw = nullptr;
        if (git_config_new(&raw) < 0) return failure("git configuration");
        std::unique_ptr<git_config, void (*)(git_config*)> config(raw, git_config_free);
        const int added = git_config_add_file_ondisk(config.get(), configFile.c_str(), GIT_CONFIG_LEVEL_LOCAL, nullptr, 0);
        if (added == GIT_ENOTFOUND) return std::vector<std::string>{};
        if (added < 0) return failure(configFile);
        git_config_iterator* rawIterator = nullptr;
        if (git_config_iterator_new(&rawIterator, config.get()) < 0) return failure(configFile);
        std::unique_ptr<git_config_iterator, void (*)(git_config_iterator*)> iterator(rawIterator, git_config_iterator_free);
        std::vector<std::string> values;
        git_config_entry* entry = nullptr;
        int step = 0;
        while ((step = git_config_next(&entry, iterator.get())) == 0)
            if (entry->name && wanted(entry->name) && entry->value && *entry->value && (!ownOnly || entry->include_depth == 0))
                values.emplace_back(entry->value);
        if (step != GIT_ITEROVER) return failure(configFile);
        return values;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* korvaneGitConfig()
{
    // Never destroyed, and in the module's own storage: work a pool still runs while the process exits
    // may call it after the module's exit work.
    alignas(LibGit2Reader) static unsigned char storage[sizeof(LibGit2Reader)];
    static auto* const reader = new (storage) LibGit2Reader;
    return static_cast<GitConfig::Reader*>(reader);
}
