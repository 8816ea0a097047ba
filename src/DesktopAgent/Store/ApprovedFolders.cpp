// The folders an account has approved for the local agent, and its default work folder.
#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopCore/Expected.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace DesktopAgent {

namespace {

constexpr std::string_view defaultRootKey = "default_root";

bool isExistingFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// R itself, or a path below it.
bool isInside(std::string_view path, std::string_view root)
{
    if (path == root) return true;
    if (!root.empty() && root.back() == '/') return path.starts_with(root);
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

} // namespace

std::optional<std::string> RuntimeStore::canonicalFolder(std::string_view path)
{
    std::string expanded(path);
    if (expanded == "~" || expanded.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (!home) return std::nullopt;
        expanded = std::string(home) + expanded.substr(1);
    }
    char resolved[PATH_MAX];
    if (!::realpath(expanded.c_str(), resolved)) return std::nullopt;
    std::string canonical(resolved);
    if (!isExistingFolder(canonical)) return std::nullopt;
    return canonical;
}

StoreResult<std::vector<std::string>> RuntimeStore::approvedRoots(const AccountScope& scope)
{
    auto rows = TRY(db_->query("SELECT path FROM account_roots WHERE uid = ? AND locale = ? AND environment = ? ORDER BY "
                               "approved_at, rowid",
                               {scope.uid, scope.locale, scope.env}));
    std::vector<std::string> roots;
    for (const auto& row : rows) {
        auto path = row.string("path");
        if (!path) continue;
        if (isExistingFolder(*path)) {
            roots.push_back(std::move(*path));
            continue;
        }
        // A folder gone from disk loses its approval for good: a new folder at that path is not the one approved.
        TRY(db_->execute("DELETE FROM account_roots WHERE uid = ? AND locale = ? AND environment = ? AND path = ?",
                         {scope.uid, scope.locale, scope.env, *path}));
    }
    return roots;
}

StoreResult<std::string> RuntimeStore::approveRoot(std::string_view path, const AccountScope& scope)
{
    auto canonical = canonicalFolder(path);
    if (!canonical) return std::unexpected(ProjectError{"De map bestaat niet."});
    if (*canonical == "/") return std::unexpected(ProjectError{"Kies een map, niet de hele schijf."});
    TRY(db_->execute("INSERT OR IGNORE INTO account_roots(uid, locale, environment, path, approved_at) VALUES (?, ?, ?, ?, ?)",
                     {scope.uid, scope.locale, scope.env, *canonical, nowMillis()}));
    return *canonical;
}

StoreResult<void> RuntimeStore::removeRoot(const std::string& path, const AccountScope& scope)
{
    TRY(db_->execute("DELETE FROM account_roots WHERE uid = ? AND locale = ? AND environment = ? AND path = ?",
                     {scope.uid, scope.locale, scope.env, path}));
    const std::string key = accountSettingKey(defaultRootKey, scope);
    auto stored = TRY(setting(key));
    if (!stored || *stored != path) return {};
    auto remaining = TRY(approvedRoots(scope));
    if (remaining.empty()) return setSetting(key, std::nullopt);
    return setSetting(key, remaining.front());
}

StoreResult<std::optional<std::string>> RuntimeStore::defaultRoot(const AccountScope& scope)
{
    auto roots = TRY(approvedRoots(scope));
    auto stored = TRY(setting(accountSettingKey(defaultRootKey, scope)));
    if (stored && std::find(roots.begin(), roots.end(), *stored) != roots.end()) return stored;
    if (roots.empty()) return std::nullopt;
    return roots.front();
}

StoreResult<void> RuntimeStore::setDefaultRoot(const std::string& path, const AccountScope& scope)
{
    auto roots = TRY(approvedRoots(scope));
    if (std::find(roots.begin(), roots.end(), path) == roots.end()) {
        return std::unexpected(ProjectError{"De map is niet goedgekeurd."});
    }
    return setSetting(accountSettingKey(defaultRootKey, scope), path);
}

StoreResult<std::optional<std::string>> RuntimeStore::approvedRootContaining(std::string_view path,
                                                                            const AccountScope& scope)
{
    auto canonical = canonicalFolder(path);
    if (!canonical) return std::nullopt;
    auto roots = TRY(approvedRoots(scope));
    for (auto& root : roots) {
        if (isInside(*canonical, root)) return std::move(root);
    }
    return std::nullopt;
}

StoreResult<void> RuntimeStore::adoptLegacySetting(std::string_view baseKey, const AccountScope& scope)
{
    auto legacy = TRY(setting(baseKey));
    if (!legacy) return {};
    const std::string scoped = accountSettingKey(baseKey, scope);
    if (!TRY(setting(scoped))) TRY(setSetting(scoped, *legacy));
    return setSetting(baseKey, std::nullopt);
}

StoreResult<void> RuntimeStore::adoptLegacyRoots(const AccountScope& scope)
{
    return db_->transaction([&]() -> StoreResult<void> {
        TRY(db_->execute("INSERT OR IGNORE INTO account_roots(uid, locale, environment, path, approved_at)\nSELECT ?, ?, "
                         "?, path, approved_at FROM allowed_roots ORDER BY approved_at, rowid",
                         {scope.uid, scope.locale, scope.env}));
        TRY(db_->execute("DELETE FROM allowed_roots"));
        return adoptLegacySetting(defaultRootKey, scope);
    });
}

} // namespace DesktopAgent
