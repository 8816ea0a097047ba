// The document database's resource names.

#pragma once

// The document database's resource names.

#include "CloudBackend/BackendError.h"

#include <expected>
#include <string>
#include <string_view>

namespace CloudBackend::RestWire {

// "projects/{project}/databases/{database}/documents[/{path}]": `path` is empty for the root of
// the documents (a runQuery parent); the names of documents and collections otherwise.
struct ResourceName {
    std::string project;
    std::string database;
    std::string path;

    friend bool operator==(const ResourceName&, const ResourceName&) = default;
};

std::string databaseRoot(std::string_view project, std::string_view database); // ".../documents"
std::string documentName(std::string_view project, std::string_view database, std::string_view path);
// Checks the shape and the path's segments (databasePathSegments); invalidArgument otherwise.
std::expected<ResourceName, BackendError> parseResourceName(std::string_view name);
// As above, and the name must lie in `project` and `database` and be a document path.
std::expected<std::string, BackendError> documentPathFromName(std::string_view name, std::string_view project,
                                                              std::string_view database);

} // namespace CloudBackend::RestWire
