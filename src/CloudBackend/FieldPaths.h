// The path of a field inside a document, as queries and updates name it.

#pragma once

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend {

// A path to a field inside a document: one segment per map level. The special path of the
// document's name ("__name__") stands for the document identifier in queries.
class FieldPath {
public:
    FieldPath() = default;
    explicit FieldPath(std::vector<std::string> segments) : segments_(std::move(segments)) {}

    // Splits a dotted path ("address.city") at every dot. Empty text, empty segments and the
    // reserved characters "~*/[]" are refused (invalidArgument).
    static std::expected<FieldPath, BackendError> parse(std::string_view dotted);
    // The wire form, where a segment that is not a plain identifier is quoted with backticks
    // (`a.b`.c); backslash escapes a backtick or backslash inside quotes.
    static std::expected<FieldPath, BackendError> parseCanonical(std::string_view text);
    static FieldPath documentID();

    const std::vector<std::string>& segments() const { return segments_; }
    bool isEmpty() const { return segments_.empty(); }
    bool isDocumentID() const { return segments_.size() == 1 && segments_[0] == "__name__"; }
    // The canonical wire form (see parseCanonical).
    std::string canonicalString() const;
    // Whether `other` lies inside this path or is it.
    bool isPrefixOf(const FieldPath& other) const;
    FieldPath appending(std::string segment) const;

    friend auto operator<=>(const FieldPath&, const FieldPath&) = default;

private:
    std::vector<std::string> segments_;
};

// The value at a path in a document's fields; none when any level is missing or not a map.
const DesktopCore::AnyValue* valueAt(const DesktopCore::AnyValue::Map& fields, const FieldPath& path);
// Sets the value at a path, turning missing or non-map levels on the way into maps.
void setValueAt(DesktopCore::AnyValue::Map& fields, const FieldPath& path, DesktopCore::AnyValue value);
// Removes the field at a path; nothing when it is absent. Maps left empty stay (as the backend does).
void removeValueAt(DesktopCore::AnyValue::Map& fields, const FieldPath& path);

} // namespace CloudBackend
