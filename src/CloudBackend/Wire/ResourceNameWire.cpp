// How the document database's resource names are made and checked.

#include "CloudBackend/Wire/ResourceNameWire.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Wire/WireSupport.h"
#include "DesktopCore/Expected.h"

#include <fmt/format.h>

namespace CloudBackend::RestWire {

std::string databaseRoot(std::string_view project, std::string_view database)
{
    return fmt::format("projects/{}/databases/{}/documents", project, database);
}

std::string documentName(std::string_view project, std::string_view database, std::string_view path)
{
    // An empty path means the root itself. The format below would leave a trailing slash on it,
    // and parseResourceName refuses that form.
    if (path.empty()) return databaseRoot(project, database);
    return fmt::format("projects/{}/databases/{}/documents/{}", project, database, path);
}

std::expected<ResourceName, BackendError> parseResourceName(std::string_view name)
{
    const auto refuse = [&] {
        return std::unexpected(invalid(fmt::format("\"{}\" is not a resource name of the form "
                                                   "projects/{{project}}/databases/{{database}}/documents/...",
                                                   name.substr(0, 200))));
    };
    // Cuts the text before the next slash off `rest` and returns it. After the last segment `rest`
    // is empty, so a further call returns an empty segment, which matches none of the fixed words.
    const auto next = [&](std::string_view& rest) -> std::string_view {
        const auto slash = rest.find('/');
        const auto segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        return segment;
    };
    std::string_view rest = name;
    if (next(rest) != "projects") return refuse();
    const auto project = next(rest);
    if (project.empty() || next(rest) != "databases") return refuse();
    const auto database = next(rest);
    if (database.empty() || next(rest) != "documents") return refuse();
    // `rest` is empty both for ".../documents" and for ".../documents/". The second is refused, so
    // the root has a single spelling.
    if (rest.empty() && name.ends_with('/')) return refuse();
    ResourceName result{std::string(project), std::string(database), std::string(rest)};
    if (!result.path.empty()) {
        auto segments = databasePathSegments(result.path);
        if (!segments) return std::unexpected(invalid(segments.error().message));
    }
    return result;
}

// For "projects/p/databases/d/documents/rooms/r1", with project p and database d, the result is
// "rooms/r1".
std::expected<std::string, BackendError> documentPathFromName(std::string_view name, std::string_view project,
                                                              std::string_view database)
{
    auto parsed = TRY(parseResourceName(name));
    // The returned path carries neither project nor database, so a mismatch could not be noticed
    // later.
    if (parsed.project != project || parsed.database != database)
        return std::unexpected(
            invalid(fmt::format("\"{}\" is not in database {} of project {}", name.substr(0, 200), database, project)));
    // The root and collections have well-formed resource names too; this check lets documents
    // alone through.
    if (auto valid = validateDocumentPath(parsed.path); !valid) return std::unexpected(invalid(valid.error().message));
    return std::move(parsed.path);
}

} // namespace CloudBackend::RestWire
