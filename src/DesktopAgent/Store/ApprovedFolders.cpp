// The folders an account has approved for the local agent, and its default work folder.
#include "DesktopAgent/Store/ApprovedFolders.h"

#include "DesktopCore/Expected.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

namespace DesktopAgent {

namespace {

constexpr std::string_view defaultRootKey = "default_root";
// The folders approved only as a project's folders, as a JSON array of paths.
constexpr std::string_view projectRootsKey = "project_roots";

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

ApprovedFolders::ApprovedFolders(std::shared_ptr<RuntimeStore> store) : store_(std::move(store)) {}

std::optional<std::string> ApprovedFolders::canonicalFolder(std::string_view path)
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

StoreResult<std::vector<std::string>> ApprovedFolders::approvedRoots(const AccountScope& scope) const
{
    auto rows = TRY(store_->db().query("SELECT path FROM account_roots WHERE uid = ? AND locale = ? AND environment = ? "
                                       "ORDER BY approved_at, rowid",
                                       {scope.uid, scope.locale, scope.env}));
    std::vector<std::string> roots;
    for (const auto& row : rows) {
        auto path = row.string("path");
        if (!path) continue;
        if (isExistingFolder(*path)) {
            roots.push_back(std::move(*path));
            continue;
        }
        // A folder gone from disk loses its approval for good: a folder made later at that path is not
        // the one the user approved.
        TRY(store_->db().execute("DELETE FROM account_roots WHERE uid = ? AND locale = ? AND environment = ? AND path = ?",
                                 {scope.uid, scope.locale, scope.env, *path}));
    }
    return roots;
}

StoreResult<std::string> ApprovedFolders::approvable(std::string_view path)
{
    auto canonical = canonicalFolder(path);
    if (!canonical) return std::unexpected(ProjectError{"De map bestaat niet."});
    if (*canonical == "/") return std::unexpected(ProjectError{"Kies een map, niet de hele schijf."});
    return *canonical;
}

StoreResult<std::string> ApprovedFolders::approveRoot(std::string_view path, const AccountScope& scope) const
{
    auto canonical = TRY(approvable(path));
    TRY(store_->db().execute("INSERT OR IGNORE INTO account_roots(uid, locale, environment, path, approved_at) VALUES (?, ?, ?, ?, ?)",
                     {scope.uid, scope.locale, scope.env, canonical, store_->nowMillis()}));
    // Chosen as a work folder now: it may serve as the default from here on.
    auto projectOnly = TRY(projectOnlyRoots(scope));
    if (std::erase(projectOnly, canonical) > 0) TRY(storeProjectOnlyRoots(projectOnly, scope));
    return canonical;
}

StoreResult<std::string> ApprovedFolders::approveProjectRoot(std::string_view path, const AccountScope& scope) const
{
    auto canonical = TRY(approvable(path));
    auto before = TRY(approvedRoots(scope));
    TRY(store_->db().execute("INSERT OR IGNORE INTO account_roots(uid, locale, environment, path, approved_at) VALUES (?, ?, ?, ?, ?)",
                     {scope.uid, scope.locale, scope.env, canonical, store_->nowMillis()}));
    if (std::ranges::find(before, canonical) != before.end()) return canonical;
    auto projectOnly = TRY(projectOnlyRoots(scope));
    if (std::ranges::find(projectOnly, canonical) == projectOnly.end()) {
        projectOnly.push_back(canonical);
        TRY(storeProjectOnlyRoots(projectOnly, scope));
    }
    return canonical;
}

StoreResult<std::vector<std::string>> ApprovedFolders::projectOnlyRoots(const AccountScope& scope) const
{
    std::vector<std::string> roots;
    auto stored = TRY(store_->setting(RuntimeStore::accountSettingKey(projectRootsKey, scope)));
    if (!stored) return roots;
    const auto parsed = DesktopCore::JSONValue::parse(*stored);
    if (!parsed || !parsed->arrayValue()) return roots;
    for (const auto& entry : *parsed->arrayValue())
        if (const auto* text = entry.stringValue()) roots.push_back(*text);
    return roots;
}

StoreResult<void> ApprovedFolders::storeProjectOnlyRoots(const std::vector<std::string>& roots, const AccountScope& scope) const
{
    const auto key = RuntimeStore::accountSettingKey(projectRootsKey, scope);
    if (roots.empty()) return store_->setSetting(key, std::nullopt);
    DesktopCore::JSONValue::Array entries;
    for (const auto& root : roots) entries.emplace_back(root);
    return store_->setSetting(key, DesktopCore::JSONValue(std::move(entries)).jsonString());
}

StoreResult<void> ApprovedFolders::removeRoot(const std::string& path, const AccountScope& scope) const
{
    TRY(store_->db().execute("DELETE FROM account_roots WHERE uid = ? AND locale = ? AND environment = ? AND path = ?",
                     {scope.uid, scope.locale, scope.env, path}));
    const std::string key = RuntimeStore::accountSettingKey(defaultRootKey, scope);
    auto stored = TRY(store_->setting(key));
    if (!stored || *stored != path) return {};
    // The next default is the first remaining work folder; a folder approved only for a project
    // does not become one.
    auto remaining = TRY(approvedRoots(scope));
    const auto projectOnly = TRY(projectOnlyRoots(scope));
    for (const auto& root : remaining)
        if (std::ranges::find(projectOnly, root) == projectOnly.end()) return store_->setSetting(key, root);
    return store_->setSetting(key, std::nullopt);
}

StoreResult<std::optional<std::string>> ApprovedFolders::defaultRoot(const AccountScope& scope) const
{
    auto roots = TRY(approvedRoots(scope));
    auto stored = TRY(store_->setting(RuntimeStore::accountSettingKey(defaultRootKey, scope)));
    if (stored && std::find(roots.begin(), roots.end(), *stored) != roots.end()) return stored;
    // A folder approved only for a project is no other chat's work folder.
    const auto projectOnly = TRY(projectOnlyRoots(scope));
    for (const auto& root : roots)
        if (std::ranges::find(projectOnly, root) == projectOnly.end()) return root;
    return std::nullopt;
}

StoreResult<void> ApprovedFolders::setDefaultRoot(const std::string& path, const AccountScope& scope) const
{
    auto roots = TRY(approvedRoots(scope));
    if (std::find(roots.begin(), roots.end(), path) == roots.end()) {
        return std::unexpected(ProjectError{"De map is niet goedgekeurd."});
    }
    return store_->setSetting(RuntimeStore::accountSettingKey(defaultRootKey, scope), path);
}

StoreResult<std::optional<std::string>> ApprovedFolders::approvedRootContaining(std::string_view path,
                                                                            const AccountScope& scope) const
{
    auto canonical = canonicalFolder(path);
    if (!canonical) return std::nullopt;
    auto roots = TRY(approvedRoots(scope));
    for (auto& root : roots) {
        if (isInside(*canonical, root)) return std::move(root);
    }
    return std::nullopt;
}

StoreResult<void> ApprovedFolders::adoptLegacySetting(std::string_view baseKey, const AccountScope& scope) const
{
    auto legacy = TRY(store_->setting(baseKey));
    if (!legacy) return {};
    const std::string scoped = RuntimeStore::accountSettingKey(baseKey, scope);
    if (!TRY(store_->setting(scoped))) TRY(store_->setSetting(scoped, *legacy));
    return store_->setSetting(baseKey, std::nullopt);
}

StoreResult<void> ApprovedFolders::adoptLegacyRoots(const AccountScope& scope) const
{
    return store_->db().transaction([&]() -> StoreResult<void> {
        TRY(store_->db().execute("INSERT OR IGNORE INTO account_roots(uid, locale, environment, path, approved_at)\nSELECT ?, ?, "
                         "?, path, approved_at FROM allowed_roots ORDER BY approved_at, rowid",
                         {scope.uid, scope.locale, scope.env}));
        TRY(store_->db().execute("DELETE FROM allowed_roots"));
        return adoptLegacySetting(defaultRootKey, scope);
    });
}

} // namespace DesktopAgent
