// The rules over file names, storage paths and storage links.

#include "Korvane/FileRules/FileNames.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/PercentEncoding.h"
#include "DesktopCore/TextMeasures.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/WebAddress.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <utility>
#include <vector>

namespace Korvane {

namespace {

// Checks and builds the names and paths under which files are stored, and picks names and links
// out of stored records. User text goes through sanitizedFileName, which rewrites it, or
// validatedFileName, which accepts it unchanged or refuses it. storageObjectName builds on the
// former, and userFilesStoragePath gives the folder that an object name is appended to. Readers of
// records go the other way: allowedStoragePath falls back to a fixed folder, while
// trustedStorageURL returns nothing for a link it does not accept. The functions keep no state
// between calls.
constexpr std::size_t maxValidatedBytes = 1024;
// Counted in UTF-16 units, as ICU measures length, not in bytes: 240 units can take more than 240
// bytes in UTF-8.
constexpr std::int32_t maxSanitizedUnits = 240;
constexpr std::int32_t maxExtensionUnits = 32;

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

// The characters replaced by "_": the listed punctuation and the control characters up to 0x1F.
bool isReplaced(char16_t unit)
{
    switch (unit) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'/':
    case u'\\':
    case u'|':
    case u'?':
    case u'*':
        return true;
    default:
        return unit <= 0x1F;
    }
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts 8-4-4-4-12 hex digits in either case. The closing comparison refuses anything after the
// 36th character.
bool isCanonicalUUID(std::string_view text)
{
    static constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
    std::size_t position = 0;
    for (std::size_t group = 0; group < std::size(groups); ++group) {
        if (group > 0) {
            if (position >= text.size() || text[position] != '-') return false;
            ++position;
        }
        for (std::size_t i = 0; i < groups[group]; ++i, ++position) {
            if (position >= text.size() || !isHex(text[position])) return false;
        }
    }
    return position == text.size();
}

// ASCII only and without a dot, so neither "" nor ".." can stand as an id in an allowed folder.
bool isIdentifierRun(std::string_view text)
{
    if (text.empty()) return false;
    for (const char c : text) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// Keeps empty pieces: "a//b" gives "a", "" and "b", and an empty text gives one empty piece. The
// callers rely on this to notice doubled slashes. The pieces are views into the argument and must
// not outlive it.
std::vector<std::string_view> splitSlashes(std::string_view text)
{
    std::vector<std::string_view> pieces;
    while (true) {
        const auto slash = text.find('/');
        pieces.push_back(text.substr(0, slash));
        if (slash == std::string_view::npos) return pieces;
        text.remove_prefix(slash + 1);
    }
}

// The three folder shapes the backend allows, each <id> one or more identifier characters.
bool isAllowedFolder(std::string_view path)
{
    // The closing slash is required and then removed, as it would add an empty last piece and
    // upset the counts below: "openbaar/legacy/x/" must give three pieces.
    if (!path.ends_with('/')) return false;
    path.remove_suffix(1);
    const auto p = splitSlashes(path);
    if (p.size() == 3) return p[0] == "openbaar" && p[1] == "legacy" && isIdentifierRun(p[2]);
    if (p.size() == 5) {
        return p[0] == "tenantDocs" && isIdentifierRun(p[1]) && p[2] == "sharedDocs" && p[3] == "files" &&
               isIdentifierRun(p[4]);
    }
    if (p.size() == 6) {
        return p[0] == "tenantDocs" && isIdentifierRun(p[1]) && p[2] == "userDocs" && isIdentifierRun(p[3]) &&
               p[4] == "files" && isIdentifierRun(p[5]);
    }
    return false;
}

} // namespace

std::expected<std::string, FileFailure> validatedFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return std::unexpected(FileFailure::invalidName);
    // The explicit length of 3 keeps the NUL in the set; without it the literal would end before
    // that character.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
        return std::unexpected(FileFailure::invalidName);
    }
    if (DesktopCore::utf8Length(name) > maxValidatedBytes) return std::unexpected(FileFailure::invalidName);
    return std::string(name);
}

std::expected<std::string, FileFailure> sanitizedFileName(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const auto* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::unexpected(FileFailure::invalidName);
    // Ill-formed UTF-8 becomes U+FFFD here.
    const icu::StringPiece bytes(text.data(), static_cast<std::int32_t>(text.size()));
    // Normalising comes first because it can create characters that the later steps look for: a
    // full-width solidus (U+FF0F) becomes a plain "/".
    auto name = nfkc->normalize(icu::UnicodeString::fromUTF8(bytes), status);
    if (U_FAILURE(status)) return std::unexpected(FileFailure::invalidName);

    std::int32_t start = 0;
    std::int32_t end = name.length();
    // Both loops step by code point, so a surrogate pair is never split.
    while (start < end && u_isUWhiteSpace(name.char32At(start)))
        start = name.moveIndex32(start, 1);
    while (end > start) {
        const auto last = name.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(name.char32At(last))) break;
        end = last;
    }
    name.retainBetween(start, end);

    // Both kinds of separator count, so a Windows path is reduced too: "C:\docs\a:b.pdf" leaves
    // "a:b.pdf", and the loop below makes that "a_b.pdf".
    const auto lastSeparator = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (lastSeparator >= 0) name.remove(0, lastSeparator + 1);

    for (std::int32_t i = 0; i < name.length(); ++i) {
        if (isReplaced(name.charAt(i))) name.setCharAt(i, u'_');
    }
    // Checked last, since the cuts above can leave nothing or only dots: "docs/" ends empty and
    // "docs/.." ends as "..". 240 units still pass, 241 do not.
    if (name.isEmpty() || name == u"." || name == u".." || name.length() > maxSanitizedUnits) {
        return std::unexpected(FileFailure::invalidName);
    }
    return toUTF8(name);
}

// Only the extension of the user's file name survives: "Holiday.JPG" becomes the lower-cased id
// followed by ".jpg".
std::expected<std::string, FileFailure> storageObjectName(std::string_view fileID, std::string_view fileName)
{
    if (!isCanonicalUUID(fileID)) return std::unexpected(FileFailure::invalidName);
    const auto sanitized = sanitizedFileName(fileName);
    if (!sanitized) return std::unexpected(sanitized.error());

    auto name = icu::UnicodeString::fromUTF8(*sanitized);
    const auto dot = name.lastIndexOf(u'.');
    icu::UnicodeString extension;
    if (dot >= 0) extension = name.tempSubString(dot + 1);
    // The root locale keeps the result the same on each machine; under Turkish rules the "I" of
    // "GIF" would become a dotless letter.
    extension.toLower(icu::Locale::getRoot());
    // A name without a dot, or ending in one, is refused here because its extension is empty.
    if (extension.isEmpty() || extension.length() > maxExtensionUnits) return std::unexpected(FileFailure::invalidName);

    auto uuid = icu::UnicodeString::fromUTF8(icu::StringPiece(fileID.data(), static_cast<std::int32_t>(fileID.size())));
    uuid.toLower(icu::Locale::getRoot());
    return sanitizedFileName(toUTF8(uuid) + "." + toUTF8(extension));
}

std::expected<std::string, FileFailure> userFilesStoragePath(std::string_view tenant, std::string_view uid,
                                                             std::string_view fileID)
{
    // Each identifier is checked before any is joined in, as the path is put together by plain
    // appending.
    for (const auto identifier : {tenant, uid, fileID}) {
        if (!CloudBackend::isValidPathSegmentID(identifier)) return std::unexpected(FileFailure::invalidName);
    }
    std::string path = "tenantDocs/";
    path.append(tenant).append("/userDocs/").append(uid).append("/files/").append(fileID).append("/");
    // Ends in a slash and has the six-piece shape that isAllowedFolder knows, for example
    // "tenantDocs/t1/userDocs/u1/files/f1/".
    return path;
}

std::string allowedStoragePath(const DesktopCore::AnyValue* record)
{
    const auto* path = record ? (*record)["storagePath"] : nullptr;
    const auto* text = path ? path->stringValue() : nullptr;
    if (text && isAllowedFolder(*text)) return *text;
    // A missing record, a missing or non-text "storagePath" and a folder of another shape all end
    // here, so the caller gets a folder in each case.
    return std::string(legacyMediaFolder);
}

std::optional<std::string> trustedStorageURL(const DesktopCore::AnyValue* value, std::string_view storageHost)
{
    const auto* text = value ? value->stringValue() : nullptr;
    if (!text) return std::nullopt;
    const auto address = WebAddress::parse(*text);
    if (!address || !address->isStorageScheme(storageHost)) return std::nullopt;
    const std::string_view host = address->host;
    // Accepts the host itself or a subdomain. The character before the suffix must be a dot: for
    // "files.example.com", "a.files.example.com" passes (19 - 17 - 1 = 1, a dot), while
    // "afiles.example.com" does not.
    const bool trusted = host == storageHost || (host.size() > storageHost.size() + 1 && host.ends_with(storageHost) &&
                                                 host[host.size() - storageHost.size() - 1] == '.');
    // An empty storage host is refused outright, since each host ends with the empty text.
    if (storageHost.empty() || !trusted) return std::nullopt;
    // The link is returned exactly as stored, not rebuilt from its parsed parts.
    return *text;
}

std::optional<std::string> trustedStorageURL(const DesktopCore::AnyValue* value)
{
    return trustedStorageURL(value, storageHost());
}

std::string storageFileName(std::string_view pathOrLink)
{
    std::string component(pathOrLink);
    if (const auto address = WebAddress::parse(pathOrLink)) {
        // The last non-empty segment of the path, like a file system's last path component.
        std::string_view path = address->path;
        // Stops at one character, so a path of only slashes keeps its "/" and yields an empty
        // name.
        while (path.size() > 1 && path.ends_with('/'))
            path.remove_suffix(1);
        const auto slash = path.rfind('/');
        component =
            DesktopCore::percentDecodeKeepingMalformed(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    // Decoding can bring out slashes that were written as "%2F", so the text is cut once more:
    // "tenantDocs%2Ft1%2Fphoto.jpg" is one segment of the link and gives "photo.jpg". Text that is
    // no address gets only this cut.
    const auto slash = component.rfind('/');
    return slash == std::string::npos ? component : component.substr(slash + 1);
}

bool isSafeStoragePath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
    // The cast matters where char is signed: bytes of non-ASCII UTF-8 text would be negative there
    // and count as control characters.
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    // A closing slash leaves an empty last segment, so a folder path such as userFilesStoragePath
    // returns is refused until an object name follows it.
    for (const auto segment : splitSlashes(path))
        if (segment.empty() || segment == "." || segment == "..") return false;
    return true;
}

} // namespace Korvane
