// The local backend's seed (tenants, users, documents, files) and the public tenant list shown before sign-in.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <filesystem>
#include <vector>
#include <functional>
#include <string_view>

namespace CloudBackend {

// The public function the application loads before anyone signs in: GET
// {functions}/{project}/{region}/listPublicLoginTenants answers {"tenants": [...]}.
inline constexpr std::string_view publicTenantListFunction = "listPublicLoginTenants";

// Registers the public tenant list with the given entries, in their order.
void registerPublicTenantList(LocalFunctionRegistry& registry, DesktopCore::AnyValue::Array tenants);

struct SeedSummary {
    std::size_t tenants = 0;
    std::size_t users = 0;
    // Users already present (a data folder seeded before) are left as they are.
    std::size_t existingUsers = 0;
    std::size_t documents = 0;
    // Top-level text fields of seeded documents written as "storage-link:<object path>": a link to
    // an object of the seed, which only the running server can give (its address and token).
    struct StorageLink {
        std::string database;
        std::string document;
        std::string field;
        std::string objectPath;
    };
    std::vector<StorageLink> storageLinks;
};

// Fills an engine from a seed file, or a folder of them. A seed is a JSON object with any of:
//   "tenants":   [LoginTenant objects]       → the public tenant list, passed through as given
//   "users":     [{"email", "password", "uid"?, "tenantId"?, "displayName"?, "photoUrl"?,
//                  "customClaims"?: {...}, "disabled"?, "providers"?: ["google.com", ...]}]
//   "documents": [{"path", "database"? (default "(default)"), and "data" (plain JSON) or
//                  "fields" (the typed wire form, for timestamps, bytes and references)}]
//   "objects":   [{"name", "contentType", "base64"}] → storage objects, after the documents
//   "writtenFor": "YYYY-MM-DD", the day the seed's dates were written for (one seed of a folder at most)
// Documents are written whole, replacing what is there. Passwords are only hashed by the engine.
// Unknown members are refused (invalidArgument naming them), so a misspelt key does not pass silently.
// A folder's ".json" files (hidden ones left out) merged in name order,
// the tenant lists joined, users and documents applied file by file. A tenant ("tenantId" or
// "tenant" key), user (uid, or e-mail address, within its identity tenant) or document (database
// and path) defined in two files is refused naming both files and the key, before anything is
// written, as is a file that is no seed (not JSON, not an object of those arrays); an entry's
// error names its file.
// With `today`, a seed that says which day it was written for has its dates moved by the days
// between that day and `today` (month keys by the months between), so its newest lands on
// `today` with the spacing kept; see SeedDates.h for what counts as a date.
struct SeedOptions {
    std::optional<std::chrono::sys_days> today;
};
std::expected<SeedSummary, BackendError> applySeedFile(LocalBackend& backend, const std::filesystem::path& path,
                                                       const SeedOptions& options = {});
// Writes each storage link's download address (as the server gives it) into its document field.
std::expected<void, BackendError> linkSeededStorage(LocalBackend& backend, const SeedSummary& summary,
                                                    const std::function<std::string(std::string_view objectPath)>& downloadURL);

} // namespace CloudBackend
