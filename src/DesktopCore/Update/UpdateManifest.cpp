// How the release manifest is read and its download checked.

#include "DesktopCore/Update/UpdateManifest.h"

#include "DesktopCore/HttpTransport.h"
#include "DesktopCore/JSONValue.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace DesktopCore {

namespace {

// Turns the bytes of a release manifest into a checked record for one platform and processor
// family, or into a refusal with a fixed message. parse() picks the entry, then tests its address,
// digest and size in that order, so the first failing test decides which message comes out.
// Addresses are split into parts first and judged afterwards, which keeps "no address" apart from
// "address in the wrong place". Nothing here uses the network or keeps state between calls.
std::unexpected<UpdateError> failure(std::string_view message) { return std::unexpected(UpdateError{std::string(message)}); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters an address may hold as written (RFC 3986: unreserved, reserved and "%"), and the
// backslash, which the trusted-location rules refuse with their own message.
bool isAddressCharacter(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%\\").find(c) != std::string_view::npos;
}

// The parts of an address the trusted-location rules look at, read as written (no dot segments
// removed, no case changed).
struct AddressParts {
    // Empty for a relative reference.
    std::string scheme;
    std::string path;
    bool hasUser = false;
};

// None when the text is not an address at all.
std::optional<AddressParts> addressParts(const std::string& text)
{
    if (text.empty() || !std::ranges::all_of(text, isAddressCharacter)) return std::nullopt;
    const auto colon = text.find(':');
    // A colon ends a scheme only when the text before it starts with a letter and holds nothing
    // but scheme characters: "a/b:c" has a slash before the colon and so is relative.
    const bool hasScheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(text[0])) &&
                           std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                           });
    // A relative reference is an address too; it fails the trusted-location rules, not this one.
    if (!hasScheme) return AddressParts{{}, text.substr(0, text.find_first_of("?#")), false};
    CurlURL url;
    // pathAsIs keeps dot segments such as "..", which isTrusted must still see. nonSupportScheme
    // lets a foreign scheme through here, so it is refused as an untrusted location and not as a
    // missing file.
    if (!url.set(CurlURL::Part::url, text, CurlURL::Flag::pathAsIs | CurlURL::Flag::nonSupportScheme)) return std::nullopt;
    AddressParts parts;
    // Taken from the text itself: "HTTPS" keeps its capitals and later fails the comparison with
    // "https".
    parts.scheme = text.substr(0, colon);
    parts.path = url.get(CurlURL::Part::path).value_or("");
    parts.hasUser = url.get(CurlURL::Part::user).has_value();
    return parts;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool hasExtension(std::string_view path, std::string_view extension)
{
    const std::string name = lowered(path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
    const std::string suffix = "." + lowered(extension);
    // The size test demands a name before the extension: "app.tar.xz" (10 characters) passes
    // against ".tar.xz" (7), while a file called just ".tar.xz" does not.
    return name.size() > suffix.size() && name.ends_with(suffix);
}

bool isTrusted(const std::string& text, const AddressParts& download, std::string_view baseURL,
               const UpdatePlatform& platform)
{
    // The base must end in a slash, or a folder "/files" would also match "/files-old/". Escapes
    // are refused because the search for ".." would not find "%2e%2e", and a query or fragment
    // because it lies outside the path that is checked.
    return download.scheme == "https" && baseURL.starts_with("https:") && baseURL.ends_with('/') &&
           std::string_view(text).starts_with(baseURL) && download.path.find("..") == std::string::npos &&
           text.find_first_of("%\\") == std::string::npos && text.find_first_of("?#") == std::string::npos &&
           !download.hasUser && hasExtension(download.path, platform.fileExtension);
}

} // namespace

bool startsWithReleaseVersion(std::string_view text, bool allowLeadingV)
{
    if (allowLeadingV && text.starts_with('v')) text.remove_prefix(1);
    // Reads digits, then twice a dot with digits, and ignores the rest: "v1.2.3-beta" passes with
    // "-beta" left over, "1.2" fails for want of a second dot.
    for (int group = 0; group < 3; ++group) {
        if (group > 0) {
            if (!text.starts_with('.')) return false;
            text.remove_prefix(1);
        }
        if (text.empty() || !isDigit(text.front())) return false;
        while (!text.empty() && isDigit(text.front())) text.remove_prefix(1);
    }
    return true;
}

std::expected<UpdateManifest, UpdateError> UpdateManifest::parse(std::string_view bytes, std::string_view baseURL,
                                                                 std::string_view architecture,
                                                                 const UpdatePlatform& platform)
{
    const auto document = JSONValue::parse(bytes);
    if (!document || !document->objectValue()) return failure(UpdateMessages::invalidVersion);
    const JSONValue* versionValue = (*document)["version"];
    const std::string* version = versionValue ? versionValue->stringValue() : nullptr;
    if (!version || !startsWithReleaseVersion(*version)) return failure(UpdateMessages::invalidVersion);

    const JSONValue* platforms = (*document)["platforms"];
    const JSONValue* own = platforms && platforms->objectValue() ? (*platforms)[platform.key] : nullptr;
    if (!own || !own->objectValue()) return failure(UpdateMessages::missingFile);
    const JSONValue* entry = nullptr;
    if (const JSONValue* architectures = (*own)["architectures"]; architectures && architectures->objectValue())
        if (const JSONValue* candidate = (*architectures)[architecture]; candidate && candidate->objectValue())
            entry = candidate;
    // "arm64" may use the platform object itself when that has a "url"; another family without its
    // own entry is refused.
    if (!entry && architecture == "arm64" && (*own)["url"]) entry = own;
    if (!entry) return failure(UpdateMessages::missingFile);

    const JSONValue* urlValue = (*entry)["url"];
    const std::string* url = urlValue ? urlValue->stringValue() : nullptr;
    const auto parts = url ? addressParts(*url) : std::nullopt;
    if (!parts) return failure(UpdateMessages::missingFile);
    if (!isTrusted(*url, *parts, baseURL, platform)) return failure(UpdateMessages::untrustedLocation);

    const JSONValue* digestValue = (*entry)["sha512"];
    const std::string* digest = digestValue ? digestValue->stringValue() : nullptr;
    // 128 hexadecimal digits are the 64 bytes of a SHA-512. Either case is accepted here and
    // lowered in the result.
    if (!digest || digest->size() != 128 || !std::ranges::all_of(*digest, isHexDigit))
        return failure(UpdateMessages::invalidChecksum);

    std::optional<std::int64_t> size;
    // The size is optional: when it is absent or not a number it stays empty, which is no error.
    if (const JSONValue* sizeValue = (*entry)["size"]; sizeValue && sizeValue->doubleValue()) {
        const double number = *sizeValue->doubleValue();
        // The bound is 2 to the power 63. It is tested before the cast because converting a double
        // outside the integer's range is undefined.
        if (number >= 9.2233720368547758e18) return failure(UpdateMessages::tooLarge);
        size = number <= -9.2233720368547758e18 ? std::numeric_limits<std::int64_t>::min() : static_cast<std::int64_t>(number);
        if (*size > maximumSize) return failure(UpdateMessages::tooLarge);
    }

    std::optional<std::string> releaseDate;
    if (const JSONValue* date = (*document)["releaseDate"]; date && date->stringValue()) releaseDate = *date->stringValue();
    return UpdateManifest{*version, std::move(releaseDate), *url, lowered(*digest), size};
}

} // namespace DesktopCore
