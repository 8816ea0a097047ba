// The rules of database paths, storage object paths and identifiers, and fresh document identifiers.

#pragma once

#include "CloudBackend/BackendError.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend {

// Whether an identifier the application turns into a path segment (a tenant key, a chat
// identifier, ...) matches "^[A-Za-z0-9_-]{1,128}$".
bool isValidPathSegmentID(std::string_view identifier);

// The segments of a slash-separated database path. Refused (invalidArgument): empty text, a
// leading or trailing slash, empty segments, "." or "..", reserved names of the form "__x__",
// segments over 1,500 bytes, text that is not UTF-8.
std::expected<std::vector<std::string>, BackendError> databasePathSegments(std::string_view path);
// As above, and a document path has an even number of segments, a collection path an odd one.
std::expected<void, BackendError> validateDocumentPath(std::string_view path);
std::expected<void, BackendError> validateCollectionPath(std::string_view path);

// A storage object path: UTF-8, at most 1,024 bytes, relative (no leading slash), no empty, "." or
// ".." segments, no NUL, no backslash, no control characters. Refused paths give invalidArgument.
std::expected<void, BackendError> validateObjectPath(std::string_view path);

// A fresh random document identifier: 20 characters of [A-Za-z0-9].
std::string autoID();

} // namespace CloudBackend
