// The local server's house style logo functions: a website's style, uploads, variants and downloads.

#include "CloudBackend/Server/BrandingLogoFunctions.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/DocumentTemplateFunctions.h"
#include "CloudBackend/Server/EngineFunction.h"
#include "CloudBackend/Server/LogoVariants.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/PercentEncoding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <set>
#include <string>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// Each logo handler first has brandingScope settle whose house style is meant and whether the
// caller may touch it, before a byte is fetched or stored. The bytes then come from the payload,
// from storage or from a website, and sniff alone decides what kind of picture they are. Kept
// pictures lie under the tenant's branding folder and travel to the console as addresses that
// keptAddress builds and keptObject takes apart again. Website detection stands beside this: it
// scans a page's tags and returns addresses without storing anything. The handlers share no state
// between calls except what is in storage.
constexpr std::size_t maximumLogoBytes = 5'242'880;
// 2 shifted left by 20 is 2,097,152 bytes, 2 MiB. It bounds the HTML page that detect reads, not
// the pictures.
constexpr std::size_t maximumPageBytes = 2u << 20;
// The prefix and the suffix below are the recognition mark of a kept logo. An address saved with
// another prefix would be treated as a website's and fetched, so changing either one cuts house
// styles off from the addresses they already hold.
constexpr std::string_view keptPrefix = "https://firebasestorage.googleapis.com/v0/b/korvane-branding/o/";
constexpr std::string_view keptSuffix = "?alt=media";

// A missing member and one that is not text both give an empty string, so the handlers test for
// empty and cannot tell the two apart.
std::string textOf(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->stringValue() ? *member->stringValue() : std::string();
}
// Changes byte for byte, so a position found in the lowered copy is also valid in the original
// text; attribute and detect depend on that. The unsigned char parameter matters because tolower
// is undefined for negative values.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}
bool isWebAddress(std::string_view url)
{
    const auto low = lower(url.substr(0, 8));
    return (low.starts_with("https://") && url.size() > 8) || (low.starts_with("http://") && url.size() > 7);
}

// The caller's house style, as the console names it: a board's for the organisation, a school's
// administrators' for a school.
std::expected<AdministeredScope, BackendError> brandingScope(LocalBackend& engine, const CallContext& context, const AnyValue& payload)
{
    // The environment is fixed here and only tenant and schoolId are copied from the payload, so a
    // caller cannot steer the rights check with other fields. A member that is absent stays absent
    // instead of becoming an empty one.
    AnyValue::Map named{{"env", AnyValue("production")}};
    for (const auto* key : {"tenant", "schoolId"})
        if (const auto* value = payload[key]) named.insert_or_assign(key, *value);
    return administeredScope(engine, context, AnyValue(std::move(named)));
}

// What sniff can read from a picture's header without decoding its pixels.
struct Picture {
    std::string contentType;
    std::string extension;
    // Tells that the format carries transparency, not that some pixel really is transparent.
    // prepare prefers the finding of prepareLogoPicture when there is one.
    bool transparent = false;
    // Zero when the format does not say (SVG).
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads count bytes with the most significant first, as PNG and JPEG store numbers: 0x02 0x80
// gives 640. The caller must have made sure that at + count lies within the bytes, and count is at
// most 4.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
// The same with the least significant byte first, as WebP stores numbers: 0x80 0x02 gives 640. The
// same bounds are the caller's duty.
std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// What the bytes are, by their own signature, never by a name or a header someone sent.
std::optional<Picture> sniff(const std::string& bytes)
{
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk of 25, so the fixed offsets
    // below (width 16, height 20, colour type 25) are within the data.
    if (bytes.size() >= 33 && bytes.starts_with("\x89PNG\r\n\x1a\n") && bytes.compare(12, 4, "IHDR") == 0) {
        const auto colour = static_cast<unsigned char>(bytes[25]);
        const auto data = bytes.find("IDAT");
        const auto alpha = bytes.find("tRNS");
        // Colour types 4 and 6 have an alpha channel. Other types can be transparent through a
        // tRNS chunk, which PNG places before the image data; comparing positions keeps the same
        // four letters inside compressed data from counting.
        return Picture{"image/png", "png", colour == 4 || colour == 6 || (alpha != std::string::npos && alpha < data),
                       bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
    }
    if (bytes.size() >= 4 && bytes.starts_with("\xff\xd8\xff")) {
        Picture picture{"image/jpeg", "jpg"};
        // Walks the segments from just behind the two-byte start marker. The condition leaves room
        // for the furthest byte read below, at + 8. When a segment does not begin with 0xff or the
        // data ends, the walk stops and the size stays zero, meaning unknown.
        for (std::size_t at = 2; at + 9 < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xff;) {
            const auto marker = static_cast<unsigned char>(bytes[at + 1]);
            const auto length = bigEndian(bytes, at + 2, 2);
            // The markers 0xc0 to 0xcf start a frame and hold the size, except 0xc4, 0xc8 and
            // 0xcc, which have other uses and would give nonsense sizes.
            if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
                // Behind the marker and the two length bytes comes one byte of sample precision,
                // so the height stands at 5 and the width at 7.
                picture.height = bigEndian(bytes, at + 5, 2);
                picture.width = bigEndian(bytes, at + 7, 2);
                break;
            }
            // The stored length counts its own two bytes but not the two of the marker. A segment
            // at 2 with length 16 is therefore followed by one at 20.
            at += 2 + length;
        }
        return picture;
    }
    if (bytes.size() >= 30 && bytes.starts_with("RIFF") && bytes.compare(8, 4, "WEBP") == 0) {
        Picture picture{"image/webp", "webp"};
        // The first chunk's name tells which of the three WebP layouts follows; its content begins
        // at byte 20. The 30 bytes required above cover the furthest read of each layout.
        const auto chunk = bytes.substr(12, 4);
        if (chunk == "VP8X") {
            picture.transparent = (static_cast<unsigned char>(bytes[20]) & 0x10) != 0;
            // The extended layout stores each side less one in three bytes, so a width of 640 is
            // stored as 639.
            picture.width = littleEndian(bytes, 24, 3) + 1;
            picture.height = littleEndian(bytes, 27, 3) + 1;
        } else if (chunk == "VP8L") {
            // The lossless layout packs both sides less one and the alpha bit into 32 bits behind
            // a signature byte: bits 0-13 the width, 14-27 the height, 28 the alpha hint.
            const auto bits = littleEndian(bytes, 21, 4);
            picture.width = (bits & 0x3fff) + 1;
            picture.height = ((bits >> 14) & 0x3fff) + 1;
            picture.transparent = ((bits >> 28) & 1) != 0;
        } else {
            // The lossy layout stores the sides themselves, without subtracting one. The upper two
            // bits of each are a scaling hint and are masked off.
            picture.width = littleEndian(bytes, 26, 2) & 0x3fff;
            picture.height = littleEndian(bytes, 28, 2) & 0x3fff;
        }
        return picture;
    }
    // SVG is text without a fixed signature, so the tag is sought in the first 4096 bytes. A web
    // page may hold an inline drawing too, which is why "<html" in the same stretch rules it out.
    // Empty input ends here without a picture.
    const auto head = lower(std::string_view(bytes).substr(0, 4096));
    if (head.find("<svg") != std::string::npos && head.find("<html") == std::string::npos) return Picture{"image/svg+xml", "svg", true};
    return std::nullopt;
}

// Nobody checks whether the name is already taken; uniqueness rests on 24 characters out of 36,
// about 2 times 10 to the 37th possibilities.
std::string randomName()
{
    static constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::string name;
    for (int i = 0; i < 24; ++i) name += digits[device() % digits.size()];
    return name;
}

// The storage object a kept logo's address names, when it is one of this tenant's.
std::optional<std::string> keptObject(std::string_view url, const std::string& tenant)
{
    // The prefix holds no question mark and the suffix starts with one, so the two cannot overlap
    // and the subtraction of lengths below cannot go under zero.
    if (!url.starts_with(keptPrefix) || !url.ends_with(keptSuffix)) return std::nullopt;
    auto path = DesktopCore::percentDecode(url.substr(keptPrefix.size(), url.size() - keptPrefix.size() - keptSuffix.size()));
    // The checks run on the decoded path, so an escaped slash or dot is judged as what it stands
    // for. The folder of the tenant must match in full, including the slash behind its name.
    if (!path || !path->starts_with("tenantDocs/" + tenant + "/branding/") || path->find("..") != std::string::npos) return std::nullopt;
    return path;
}
// The inverse of keptObject: what this builds for an object in the tenant's branding folder must
// decode to the same object there.
std::string keptAddress(const std::string& object) { return std::string(keptPrefix) + DesktopCore::percentEncode(object) + std::string(keptSuffix); }

// Checks the scheme before the client sees the address. A failed connection becomes unavailable,
// while each unsuccessful status becomes not-found with the number in its text. The limit is
// handed to the client as the largest response it may take.
std::expected<std::string, BackendError> fetch(const std::string& url, std::size_t limit)
{
    if (!isWebAddress(url)) return std::unexpected(functionsError(StatusCode::invalidArgument, "an http or https address is needed"));
    DesktopCore::HttpClient client;
    DesktopCore::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(20);
    request.connectTimeout = std::chrono::seconds(5);
    request.maxResponseBytes = static_cast<std::int64_t>(limit);
    const auto response = client.send(request, DesktopCore::CancellationToken{});
    if (!response) return std::unexpected(functionsError(StatusCode::unavailable, "the address could not be read"));
    if (!response->isSuccess()) return std::unexpected(functionsError(StatusCode::notFound, "the address answered " + std::to_string(response->status)));
    return response->body;
}

// The logo's bytes: a kept one from storage, any other fetched from its website.
std::expected<std::string, BackendError> logoBytes(LocalBackend& engine, const std::string& url, const std::string& tenant)
{
    // An address with the kept prefix is answered from storage or refused; it does not fall
    // through to the network when it belongs to another tenant or cannot be decoded.
    if (url.starts_with(keptPrefix)) {
        const auto object = keptObject(url, tenant);
        if (!object) return std::unexpected(functionsError(StatusCode::permissionDenied, "not a logo of this house style"));
        auto bytes = engine.storage()->download(*object, maximumLogoBytes, {});
        if (!bytes) return std::unexpected(bytes.error());
        return std::string(bytes->begin(), bytes->end());
    }
    return fetch(url, maximumLogoBytes);
}

Reply upload(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    auto scope = brandingScope(engine, context, payload);
    if (!scope) return std::unexpected(scope.error());
    const auto variant = textOf(payload, "variant");
    // The variant is only checked. It is not part of the object's name and is not stored, so the
    // caller must remember which address is the light logo and which the dark one.
    if (variant != "light" && variant != "dark") return std::unexpected(functionsError(StatusCode::invalidArgument, "variant: light or dark"));
    const auto encoded = textOf(payload, "base64");
    // Base64 takes 4 characters per 3 bytes, so 5,242,880 bytes need at most 6,990,508. Testing
    // the text first spares decoding an oversized one. That length can still hold 5,242,881 bytes,
    // so the decoded size is tested again below.
    if (encoded.size() > (maximumLogoBytes + 2) / 3 * 4) return std::unexpected(functionsError(StatusCode::invalidArgument, "at most 5 MiB"));
    const auto bytes = DesktopCore::base64Decode(encoded);
    if (!bytes || bytes->empty() || bytes->size() > maximumLogoBytes)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "base64: a picture of 1 byte to 5 MiB"));
    const std::string data(bytes->begin(), bytes->end());
    const auto picture = sniff(data);
    if (!picture) return std::unexpected(functionsError(StatusCode::invalidArgument, "a PNG, JPEG, WebP or SVG picture is needed"));
    // The tenant comes from the checked scope, and the extension and content type come from the
    // bytes, not from what the sender says they are.
    const auto object = "tenantDocs/" + scope->tenant + "/branding/" + randomName() + "." + picture->extension;
    if (auto stored = engine.storage()->upload(object, *bytes, picture->contentType, {}, {}); !stored) return std::unexpected(stored.error());
    return AnyValue(AnyValue::Map{{"url", AnyValue(keptAddress(object))}});
}

Reply prepare(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    auto scope = brandingScope(engine, context, payload);
    if (!scope) return std::unexpected(scope.error());
    const auto url = textOf(payload, "url");
    auto origin = textOf(payload, "origin");
    static const std::set<std::string, std::less<>> origins{"website", "upload", "existing", "automatic"};
    // An unknown origin is not refused: it only labels the candidates, so it falls back to
    // "existing".
    if (!origins.contains(origin)) origin = "existing";
    auto bytes = logoBytes(engine, url, scope->tenant);
    if (!bytes) return std::unexpected(bytes.error());
    const auto picture = sniff(*bytes);
    if (!picture) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the address holds no picture"));
    auto kept = url;
    // logoBytes has already refused kept addresses of others, so an empty result here means a
    // picture from a website. For a logo already kept, the object is used as it stands and no
    // second copy is made.
    auto object = keptObject(url, scope->tenant);
    // A website's picture may change or vanish; the house style keeps its own copy.
    if (!object) {
        object = "tenantDocs/" + scope->tenant + "/branding/" + randomName() + "." + picture->extension;
        const DesktopCore::Bytes data(bytes->begin(), bytes->end());
        if (auto stored = engine.storage()->upload(*object, data, picture->contentType, {}, {}); !stored) return std::unexpected(stored.error());
        kept = keptAddress(*object);
    }
    // A drawing is not handed to the pixel routine. Without a prepared result, for that or another
    // reason, the reply holds the original as its one candidate and the header's values fill in.
    const auto prepared = picture->contentType == "image/svg+xml" ? std::nullopt : prepareLogoPicture(*bytes);
    const auto list = [](const std::vector<std::string>& texts) {
        AnyValue::Array out;
        for (const auto& text : texts) out.emplace_back(text);
        return out;
    };
    AnyValue::Array warnings;
    if (prepared) warnings = list(prepared->warnings);
    else if (picture->width != 0 && (picture->width < smallLogoSide || picture->height < smallLogoSide)) warnings.emplace_back("small");
    // Each candidate uses its own kept address as id, while sourceUrl repeats the address the
    // caller sent, so the console can trace a variant to its source.
    const auto candidate = [&](const std::string& address, std::string_view treatment, AnyValue::Array remarks, bool transparent) {
        return AnyValue(AnyValue::Map{{"id", AnyValue(address)},          {"url", AnyValue(address)},
                                      {"sourceUrl", AnyValue(url)},       {"origin", AnyValue(origin)},
                                      {"treatment", AnyValue(std::string(treatment))}, {"warnings", AnyValue(std::move(remarks))},
                                      {"transparent", AnyValue(transparent)}});
    };
    AnyValue::Array candidates{candidate(kept, "original", std::move(warnings), prepared ? prepared->transparent : picture->transparent)};
    if (prepared) {
        // Kept beside the original under a name of their own, so a second preparation replaces them.
        const auto stem = object->substr(0, object->find_last_of('.'));
        for (const auto& variant : prepared->variants) {
            const auto name = stem + "-" + variant.treatment + ".png";
            const DesktopCore::Bytes data(variant.png.begin(), variant.png.end());
            if (auto stored = engine.storage()->upload(name, data, "image/png", {}, {}); !stored) return std::unexpected(stored.error());
            candidates.push_back(candidate(keptAddress(name), variant.treatment, list(variant.warnings), true));
        }
    }
    return AnyValue(AnyValue::Map{{"candidates", AnyValue(std::move(candidates))}});
}

// Stores nothing. The content type is what the bytes show, so a website's own header has no
// influence on it.
Reply download(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    auto scope = brandingScope(engine, context, payload);
    if (!scope) return std::unexpected(scope.error());
    auto bytes = logoBytes(engine, textOf(payload, "url"), scope->tenant);
    if (!bytes) return std::unexpected(bytes.error());
    const auto picture = sniff(*bytes);
    if (!picture || bytes->empty()) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the address holds no picture"));
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    return AnyValue(AnyValue::Map{{"base64", AnyValue(DesktopCore::base64Encode(data))}, {"contentType", AnyValue(picture->contentType)}});
}

// The value of one attribute of a tag, its name matched in any case.
std::string attribute(std::string_view tag, std::string_view name)
{
    // Searching happens in the lowered copy, but values are cut from the original tag, because
    // paths and titles depend on their case.
    const auto low = lower(tag);
    for (auto at = low.find(name); at != std::string::npos; at = low.find(name, at + 1)) {
        // The name must follow white space. In an img tag with data-src="a" and src="b", asking
        // for src skips the first and gives b.
        if (at == 0 || !(std::isspace(static_cast<unsigned char>(low[at - 1])))) continue;
        auto next = at + name.size();
        while (next < low.size() && std::isspace(static_cast<unsigned char>(low[next]))) ++next;
        // A word that merely equals the name, without an equals sign behind it, is passed over and
        // the search goes on.
        if (next >= low.size() || low[next] != '=') continue;
        ++next;
        while (next < low.size() && std::isspace(static_cast<unsigned char>(low[next]))) ++next;
        if (next >= low.size()) return {};
        const char quote = low[next];
        // A quoted value runs to the same kind of quote, so the other kind may occur inside it.
        // Without a closing quote the value is empty.
        if (quote == '"' || quote == '\'') {
            const auto end = low.find(quote, next + 1);
            return end == std::string::npos ? std::string() : std::string(tag.substr(next + 1, end - next - 1));
        }
        // An unquoted value ends at white space or at the closing bracket of the tag.
        auto end = next;
        while (end < low.size() && !std::isspace(static_cast<unsigned char>(low[end])) && low[end] != '>') ++end;
        return std::string(tag.substr(next, end - next));
    }
    return {};
}
std::string entities(std::string text)
{
    // After a replacement the search resumes behind the inserted text, so one pass does not decode
    // its own result: "&amp;amp;" becomes "&amp;" and stays so.
    for (const auto& [from, to] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}})
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}
// Also folds inner runs of white space, line breaks included, into one space: a title spread over
// lines as "My", "School" becomes "My School".
std::string trimmed(std::string text)
{
    std::string out;
    for (const char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}
// An address of the page made absolute; none for data, script and other schemes.
std::optional<std::string> resolved(const std::string& page, std::string reference)
{
    reference = trimmed(entities(std::move(reference)));
    if (reference.empty()) return std::nullopt;
    if (isWebAddress(reference)) return reference;
    // The page address has passed fetch before detect gets here, so "://" is present and the
    // offsets built on it hold.
    const auto scheme = page.find("://");
    // An address without a scheme takes the page's: "//cdn.example/a.png" on an https page gets
    // "https:" in front.
    if (reference.starts_with("//")) return page.substr(0, scheme + 1) + reference;
    // A colon before the first slash marks a scheme, as in "data:image/png". With no slash at all
    // the colon also comes first. In "img/a:b.png" it stands behind the slash and is part of a
    // name.
    if (reference.find(':') != std::string::npos && reference.find(':') < reference.find('/')) return std::nullopt;
    const auto hostEnd = page.find_first_of("/?#", scheme + 3);
    const auto origin = page.substr(0, hostEnd);
    if (reference.starts_with('/')) return origin + reference;
    auto folder = hostEnd == std::string::npos ? origin + "/" : page.substr(0, page.find_last_of('/', page.find_first_of("?#", hostEnd)) + 1);
    if (folder.size() < origin.size() + 1) folder = origin + "/";
    return folder + reference;
}
// Accepts the two hexadecimal notations and returns six lower-case digits: "#1AF" becomes
// "#11aaff". Names such as "red" and rgb() give none, and the page then counts as having no theme
// colour.
std::optional<std::string> webColour(std::string colour)
{
    colour = lower(trimmed(colour));
    const auto hex = [](std::string_view digits) {
        return std::ranges::all_of(digits, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    };
    if (colour.size() == 7 && colour[0] == '#' && hex(colour.substr(1))) return colour;
    if (colour.size() == 4 && colour[0] == '#' && hex(colour.substr(1)))
        return std::string{'#', colour[1], colour[1], colour[2], colour[2], colour[3], colour[3]};
    return std::nullopt;
}

Reply detect(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    auto scope = brandingScope(engine, context, payload);
    if (!scope) return std::unexpected(scope.error());
    const auto url = trimmed(textOf(payload, "url"));
    auto page = fetch(url, maximumPageBytes);
    if (!page) return std::unexpected(page.error());
    AnyValue::Map reply;
    std::string title;
    std::string siteName;
    std::vector<std::string> logos;
    std::set<std::string> seen;
    // Duplicates are judged after resolving, so a relative and an absolute form of one address
    // count once. The first occurrence keeps its place in page order; addresses over 4096 bytes
    // are dropped.
    const auto addLogo = [&](const std::string& reference) {
        if (auto absolute = resolved(url, reference); absolute && absolute->size() <= 4096 && seen.insert(*absolute).second)
            logos.push_back(std::move(*absolute));
    };
    // A plain scan from bracket to bracket, not a parsed document. It resumes one character behind
    // the last opening bracket, and a tag that is not closed ends the scan with what was found so
    // far.
    for (auto open = page->find('<'); open != std::string::npos; open = page->find('<', open + 1)) {
        const auto close = page->find('>', open);
        if (close == std::string::npos) break;
        const std::string_view tag(page->data() + open, close - open + 1);
        const auto low = lower(tag.substr(0, 8));
        // Only the first title with text counts, so one inside a later drawing does not replace
        // the page's.
        if (low.starts_with("<title") && title.empty()) {
            const auto end = lower(*page).find("</title", close);
            if (end != std::string::npos) title = trimmed(entities(page->substr(close + 1, end - close - 1)));
        } else if (low.starts_with("<meta")) {
            const auto name = lower(attribute(tag, "name"));
            const auto property = lower(attribute(tag, "property"));
            const auto content = attribute(tag, "content");
            if (name == "theme-color") {
                // An unreadable colour is ignored and leaves an earlier one in place; of several
                // readable ones the last wins.
                if (auto colour = webColour(content)) reply.insert_or_assign("primaryColor", AnyValue(*colour));
            } else if (property == "og:site_name") {
                siteName = trimmed(entities(content));
            } else if (property == "og:image") {
                addLogo(content);
            }
        } else if (low.starts_with("<link")) {
            // The rel value may hold several words or a longer one, so "shortcut icon" and
            // "apple-touch-icon" both match.
            if (lower(attribute(tag, "rel")).find("icon") != std::string::npos) addLogo(attribute(tag, "href"));
        } else if (low.starts_with("<img")) {
            // A picture that names itself a logo, by its address, class, id or text.
            if (lower(tag).find("logo") != std::string::npos) addLogo(attribute(tag, "src"));
        }
    }
    // The site's own name goes before the page title, which often carries the name of the single
    // page too.
    if (!siteName.empty()) title = siteName;
    if (!title.empty()) reply.insert_or_assign("title", AnyValue(title.substr(0, 200)));
    AnyValue::Array addresses;
    for (auto& logo : logos) addresses.emplace_back(std::move(logo));
    const bool english = textOf(payload, "language") != "nl";
    AnyValue::Array warnings;
    // Finding nothing is not an error: the call succeeds with an empty list and a warning in the
    // asked language, English unless "nl" is given.
    if (addresses.empty()) warnings.emplace_back(english ? "No logo was found on the website." : "Op de website is geen logo gevonden.");
    if (!reply.contains("primaryColor"))
        warnings.emplace_back(english ? "The website names no theme colour." : "De website noemt geen themakleur.");
    reply.insert_or_assign("logoUrls", AnyValue(std::move(addresses)));
    reply.insert_or_assign("warnings", AnyValue(std::move(warnings)));
    return AnyValue(std::move(reply));
}

} // namespace

// The registered names are what the console calls, so renaming one here breaks its caller. The
// handlers take the engine as an argument and keep nothing themselves.
void registerBrandingLogoFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("detecteerHuisstijlVanWebsite", engineFunction(backend, detect));
    registry.registerFunction("uploadBrandingLogo", engineFunction(backend, upload));
    registry.registerFunction("prepareBrandingLogo", engineFunction(backend, prepare));
    registry.registerFunction("downloadBrandingLogo", engineFunction(backend, download));
}

} // namespace CloudBackend
