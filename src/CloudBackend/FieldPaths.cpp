// How field paths are parsed, quoted for the wire and looked up in a document's fields.

#include "CloudBackend/FieldPaths.h"

#include <algorithm>

namespace CloudBackend {

namespace {

using DesktopCore::AnyValue;

BackendError invalidField(std::string message)
{
    return BackendError(Service::firestore, StatusCode::invalidArgument, std::move(message));
}

// Explicit ASCII ranges keep the result independent of the locale and of whether char is signed. A
// leading digit fails, so "2a" has to be quoted on the wire, while "__name__" passes and is
// written bare.
bool isSimpleSegment(std::string_view segment)
{
    if (segment.empty()) return false;
    const auto first = segment.front();
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) return false;
    return std::all_of(segment.begin(), segment.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

} // namespace

std::expected<FieldPath, BackendError> FieldPath::parse(std::string_view dotted)
{
    if (dotted.empty()) return std::unexpected(invalidField("empty field path"));
    // This looks at the whole text before any splitting, so a reserved character refuses the path
    // in whichever segment it stands.
    if (dotted.find_first_of("~*/[]") != std::string_view::npos)
        return std::unexpected(invalidField("field path holds one of ~*/[]"));
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        const auto dot = dotted.find('.', start);
        const auto segment = dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // A trailing dot ends up here too: for "a." start becomes 2, the text's length, where
        // substr still gives an empty view.
        if (segment.empty()) return std::unexpected(invalidField("empty segment in field path"));
        segments.emplace_back(segment);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return FieldPath(std::move(segments));
}

// Each pass reads one segment, quoted or bare, and leaves index at the end of the text or on the
// dot that follows. For "`a.b`.c" the first pass yields a.b, since dots inside quotes are plain
// text, and the second yields c.
std::expected<FieldPath, BackendError> FieldPath::parseCanonical(std::string_view text)
{
    if (text.empty()) return std::unexpected(invalidField("empty field path"));
    std::vector<std::string> segments;
    std::size_t index = 0;
    while (true) {
        std::string segment;
        if (index < text.size() && text[index] == '`') {
            ++index;
            bool closed = false;
            while (index < text.size()) {
                const char c = text[index++];
                if (c == '`') {
                    closed = true;
                    break;
                }
                // The character after a backslash is taken as it is, whatever it is, so an escaped
                // backtick does not close the quote.
                if (c == '\\') {
                    if (index >= text.size()) return std::unexpected(invalidField("dangling escape in field path"));
                    segment.push_back(text[index++]);
                } else {
                    segment.push_back(c);
                }
            }
            if (!closed) return std::unexpected(invalidField("unterminated quote in field path"));
            if (segment.empty()) return std::unexpected(invalidField("empty segment in field path"));
        } else {
            const auto dot = text.find('.', index);
            const auto end = dot == std::string_view::npos ? text.size() : dot;
            segment = std::string(text.substr(index, end - index));
            // This also refuses an empty bare segment, as between the dots of "a..b".
            if (!isSimpleSegment(segment)) return std::unexpected(invalidField("field path segment must be quoted"));
            index = end;
        }
        segments.push_back(std::move(segment));
        if (index == text.size()) break;
        // A bare segment stops only at a dot or the end, so only a quoted one can fail here, as in
        // "`a`b".
        if (text[index] != '.') return std::unexpected(invalidField("text after a quoted field path segment"));
        ++index;
        // Without this test "a." would go round again and be reported as a segment that must be
        // quoted.
        if (index == text.size()) return std::unexpected(invalidField("empty segment in field path"));
    }
    return FieldPath(std::move(segments));
}

FieldPath FieldPath::documentID() { return FieldPath({"__name__"}); }

std::string FieldPath::canonicalString() const
{
    std::string text;
    for (const auto& segment : segments_) {
        // Text that is still empty marks the first segment. That holds because every segment adds
        // something, an empty one its two backticks.
        if (!text.empty()) text.push_back('.');
        if (isSimpleSegment(segment)) {
            text += segment;
            continue;
        }
        text.push_back('`');
        for (const char c : segment) {
            if (c == '`' || c == '\\') text.push_back('\\');
            text.push_back(c);
        }
        text.push_back('`');
    }
    return text;
}

bool FieldPath::isPrefixOf(const FieldPath& other) const
{
    // The length test must come first, because std::equal reads as many segments from other as
    // this path has. Segments are compared whole, so "a" is no prefix of "ab".
    return segments_.size() <= other.segments_.size() &&
           std::equal(segments_.begin(), segments_.end(), other.segments_.begin());
}

FieldPath FieldPath::appending(std::string segment) const
{
    auto segments = segments_;
    segments.push_back(std::move(segment));
    return FieldPath(std::move(segments));
}

const AnyValue* valueAt(const AnyValue::Map& fields, const FieldPath& path)
{
    const auto& segments = path.segments();
    if (segments.empty()) return nullptr;
    const AnyValue::Map* level = &fields;
    // The loop needs no end condition: it returns at the last segment or at the first level that
    // fails, and the empty path was turned away above.
    for (std::size_t index = 0;; ++index) {
        const auto found = level->find(segments[index]);
        if (found == level->end()) return nullptr;
        if (index + 1 == segments.size()) return &found->second;
        level = found->second.mapValue();
        if (!level) return nullptr;
    }
}

// For path a.b, fields {a: 5} become {a: {b: value}}: the 5 is lost, as a number cannot hold
// members. An empty path changes nothing.
void setValueAt(AnyValue::Map& fields, const FieldPath& path, AnyValue value)
{
    const auto& segments = path.segments();
    if (segments.empty()) return;
    AnyValue::Map* level = &fields;
    for (std::size_t index = 0; index + 1 < segments.size(); ++index) {
        // The reference matters: the new map has to be built inside the tree, because level then
        // points into it.
        auto& member = (*level)[segments[index]];
        if (!member.mapValue()) member = AnyValue(AnyValue::Map{});
        level = member.mapValue();
    }
    (*level)[segments.back()] = std::move(value);
}

void removeValueAt(AnyValue::Map& fields, const FieldPath& path)
{
    const auto& segments = path.segments();
    if (segments.empty()) return;
    AnyValue::Map* level = &fields;
    for (std::size_t index = 0; index + 1 < segments.size(); ++index) {
        // Using find instead of operator[] keeps a removal from creating the levels it looks for.
        const auto found = level->find(segments[index]);
        if (found == level->end()) return;
        level = found->second.mapValue();
        if (!level) return;
    }
    level->erase(segments.back());
}

} // namespace CloudBackend
