// How database and storage paths and identifiers are checked, and fresh document identifiers made.

#include "CloudBackend/ResourcePaths.h"

#include "DesktopCore/SystemRandom.h"
#include "DesktopCore/UnicodeText.h"

#include <array>

namespace CloudBackend {

namespace {

// Gives every refusal made here the invalidArgument code; the service argument tells database path
// errors from storage ones.
BackendError invalidPath(Service service, std::string message)
{
    return BackendError(service, StatusCode::invalidArgument, std::move(message));
}

// The length test matters because prefix and suffix may overlap: "__" and "___" both start and end
// with two underscores, yet are not reserved. The shortest reserved name is "____".
bool isReservedName(std::string_view segment)
{
    return segment.size() >= 4 && segment.starts_with("__") && segment.ends_with("__");
}

} // namespace

bool isValidPathSegmentID(std::string_view identifier)
{
    // The size is counted in bytes, which equals characters here because the loop lets only ASCII
    // through.
    if (identifier.empty() || identifier.size() > 128) return false;
    // Explicit ranges keep the answer independent of the locale, and refuse every byte of a
    // multi-byte UTF-8 character.
    for (const char c : identifier) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::expected<std::vector<std::string>, BackendError> databasePathSegments(std::string_view path)
{
    if (path.empty()) return std::unexpected(invalidPath(Service::firestore, "empty database path"));
    if (!DesktopCore::isValidUTF8(path)) return std::unexpected(invalidPath(Service::firestore, "path is not UTF-8"));
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        // For "a/b" the first round takes "a" and moves start to 2; the second finds no slash and
        // takes "b". For "a/" start becomes 2, the size of the path, where substr still gives an
        // empty view, so a trailing slash is refused as an empty segment, as a leading or doubled
        // one is.
        const auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment.empty()) return std::unexpected(invalidPath(Service::firestore, "empty segment in database path"));
        if (segment == "." || segment == "..")
            return std::unexpected(invalidPath(Service::firestore, "'.' and '..' are not path segments"));
        if (isReservedName(segment))
            return std::unexpected(invalidPath(Service::firestore, "reserved name in database path"));
        if (segment.size() > 1500) return std::unexpected(invalidPath(Service::firestore, "path segment too long"));
        // Copies the text, so the result stays usable after the caller's path is gone.
        segments.emplace_back(segment);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segments;
}

std::expected<void, BackendError> validateDocumentPath(std::string_view path)
{
    const auto segments = databasePathSegments(path);
    if (!segments) return std::unexpected(segments.error());
    // Collections and documents alternate: "rooms/r1" has two segments and names a document,
    // "rooms/r1/messages" has three and names a collection. Zero, also even, cannot get here
    // because an empty path is already refused.
    if (segments->size() % 2 != 0)
        return std::unexpected(invalidPath(Service::firestore, "a document path has an even number of segments"));
    return {};
}

std::expected<void, BackendError> validateCollectionPath(std::string_view path)
{
    const auto segments = databasePathSegments(path);
    if (!segments) return std::unexpected(segments.error());
    if (segments->size() % 2 != 1)
        return std::unexpected(invalidPath(Service::firestore, "a collection path has an odd number of segments"));
    return {};
}

std::expected<void, BackendError> validateObjectPath(std::string_view path)
{
    if (path.empty()) return std::unexpected(invalidPath(Service::storage, "empty object path"));
    // The limit covers the whole path in bytes, with none per segment. Unlike database paths,
    // names such as "__x__" are accepted here.
    if (path.size() > 1024) return std::unexpected(invalidPath(Service::storage, "object path longer than 1,024 bytes"));
    if (!DesktopCore::isValidUTF8(path)) return std::unexpected(invalidPath(Service::storage, "object path is not UTF-8"));
    for (const char c : path) {
        // Where char is signed, the bytes of non-ASCII characters are negative and would pass for
        // control characters below 0x20; "é" is 0xC3 0xA9, for example.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return std::unexpected(invalidPath(Service::storage, "control character in object path"));
        if (c == '\\') return std::unexpected(invalidPath(Service::storage, "backslash in object path"));
    }
    // The segment loop would refuse a leading slash too, as an empty segment; testing it first
    // gives the more exact message.
    if (path.front() == '/') return std::unexpected(invalidPath(Service::storage, "absolute object path"));
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment.empty()) return std::unexpected(invalidPath(Service::storage, "empty segment in object path"));
        if (segment == "." || segment == "..")
            return std::unexpected(invalidPath(Service::storage, "'.' and '..' are not object path segments"));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return {};
}

std::string autoID()
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string id;
    id.reserve(20);
    // One round of 32 bytes nearly always suffices, since about 31 are usable and 20 are needed;
    // another round runs only when more than 12 are rejected.
    while (id.size() < 20) {
        std::array<unsigned char, 32> random{};
        [[maybe_unused]] const bool ok = DesktopCore::fillRandom({random.data(), random.size()});
        // 248 is the largest multiple of 62 below 256: rejecting the rest keeps every character equally likely.
        for (const auto byte : random)
            if (byte < 248 && id.size() < 20) id.push_back(alphabet[byte % alphabet.size()]);
    }
    return id;
}

} // namespace CloudBackend
