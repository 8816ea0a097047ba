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

// Keeps each account's approved folders as rows in account_roots, keyed by uid, locale and
// environment, with the default folder as a separate account setting. Paths are made canonical
// before they are stored, so later checks can compare plain text. Reads go through approvedRoots,
// which also deletes rows whose folder is gone, so even a lookup may write to the store. The
// default counts only while it is among the approved folders. Two adopt methods move data without
// an account into the account given.
constexpr std::string_view defaultRootKey = "default_root";

bool isExistingFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// R itself, or a path below it.
bool isInside(std::string_view path, std::string_view root)
{
    // Compares whole components: for root "/home/a", the path "/home/ab" has 'b' at index 7
    // instead of '/', so it is outside. Both arguments must already be canonical, since ".." and
    // links are not resolved here.
    if (path == root) return true;
    // A root ending in a slash, such as "/", already includes the separator; the check below would
    // look for a second one.
    if (!root.empty() && root.back() == '/') return path.starts_with(root);
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

} // namespace

ApprovedFolders::ApprovedFolders(std::shared_ptr<RuntimeStore> store) : store_(std::move(store)) {}

std::optional<std::string> ApprovedFolders::canonicalFolder(std::string_view path)
{
    std::string expanded(path);
    // Only the caller's own home is expanded: with HOME "/home/a", "~/work" becomes
    // "/home/a/work". A form like "~name" is left as an ordinary relative name.
    if (expanded == "~" || expanded.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (!home) return std::nullopt;
        expanded = std::string(home) + expanded.substr(1);
    }
    char resolved[PATH_MAX];
    if (!::realpath(expanded.c_str(), resolved)) return std::nullopt;
    std::string canonical(resolved);
    // realpath also succeeds for ordinary files, which must not count as folders.
    if (!isExistingFolder(canonical)) return std::nullopt;
    return canonical;
}

StoreResult<std::vector<std::string>> ApprovedFolders::approvedRoots(const AccountScope& scope) const
{
    // Oldest approval first, with rowid settling equal times. The fallback default and the choice
    // between nested roots both depend on this order.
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
    // A row that conflicts with an existing one is ignored, which keeps the earlier approved_at
    // and so the folder's place in the order.
    TRY(store_->db().execute("INSERT OR IGNORE INTO account_roots(uid, locale, environment, path, approved_at) VALUES (?, ?, ?, ?, ?)",
                     {scope.uid, scope.locale, scope.env, canonical, store_->nowMillis()}));
    return canonical;
}

StoreResult<void> ApprovedFolders::removeRoot(const std::string& path, const AccountScope& scope) const
{
    // Matches the stored text exactly, so the caller must pass the path as approvedRoots returned
    // it.
    TRY(store_->db().execute("DELETE FROM account_roots WHERE uid = ? AND locale = ? AND environment = ? AND path = ?",
                     {scope.uid, scope.locale, scope.env, path}));
    const std::string key = RuntimeStore::accountSettingKey(defaultRootKey, scope);
    auto stored = TRY(store_->setting(key));
    if (!stored || *stored != path) return {};
    // Read after the delete, so the removed folder cannot be picked as the new default. The oldest
    // remaining one takes over, or nullopt when none is left.
    auto remaining = TRY(approvedRoots(scope));
    return store_->setSetting(key, remaining.empty() ? std::nullopt : std::optional<std::string>(remaining.front()));
}

StoreResult<std::optional<std::string>> ApprovedFolders::defaultRoot(const AccountScope& scope) const
{
    auto roots = TRY(approvedRoots(scope));
    auto stored = TRY(store_->setting(RuntimeStore::accountSettingKey(defaultRootKey, scope)));
    // A stored default that is no longer approved is passed over, not rewritten; the oldest
    // approved folder is returned instead.
    if (stored && std::find(roots.begin(), roots.end(), *stored) != roots.end()) return stored;
    if (roots.empty()) return std::nullopt;
    return roots.front();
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
        // The first match in approval order wins, not the deepest: if "/a" was approved before
        // "/a/b", then "/a/b/c" gives "/a".
        if (isInside(*canonical, root)) return std::move(root);
    }
    return std::nullopt;
}

StoreResult<void> ApprovedFolders::adoptLegacySetting(std::string_view baseKey, const AccountScope& scope) const
{
    auto legacy = TRY(store_->setting(baseKey));
    if (!legacy) return {};
    const std::string scoped = RuntimeStore::accountSettingKey(baseKey, scope);
    // A value the account already has wins over the old one.
    if (!TRY(store_->setting(scoped))) TRY(store_->setSetting(scoped, *legacy));
    // Cleared even when it was not copied, so that no later account adopts it.
    return store_->setSetting(baseKey, std::nullopt);
}

StoreResult<void> ApprovedFolders::adoptLegacyRoots(const AccountScope& scope) const
{
    // One transaction, because deleting the old rows without the copy would lose the approvals.
    // The first account to run this takes them all; the next finds the table empty.
    return store_->db().transaction([&]() -> StoreResult<void> {
        TRY(store_->db().execute("INSERT OR IGNORE INTO account_roots(uid, locale, environment, path, approved_at)\nSELECT ?, ?, "
                         "?, path, approved_at FROM allowed_roots ORDER BY approved_at, rowid",
                         {scope.uid, scope.locale, scope.env}));
        TRY(store_->db().execute("DELETE FROM allowed_roots"));
        return adoptLegacySetting(defaultRootKey, scope);
    });
}

} // namespace DesktopAgent
