// The tool that stores an attached, generated or downloaded image in the work folder.

#include "ToolsOffice/SaveImageTool.h"

#include "ToolsOffice/LinePattern.h"
#include "ToolsOffice/OfficeImage.h"
#include "ToolsOffice/OfficeToolCalls.h"
#include "ToolsOffice/OfficeWorkspace.h"

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/HttpTransport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <re2/re2.h>
#include <sys/socket.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ranges>
#include <set>

namespace ToolsOffice::SaveImageTool {

using DesktopCore::JSONValue;
using DesktopAgent::ToolError;

namespace {

// Obtains an image's bytes, checks them and writes them as a new file in the work folder. run
// settles the requested path first, then takes the bytes from a chat attachment, a generated image
// or an https download, and creates folders only once OfficeImage has accepted the bytes. A
// download sends its first address and every redirect target through validatedURL and checkHost
// before fetching it. The default fetch then resolves the host, refuses it if one address is
// local, and connects to an address from that same answer. Failures travel as ToolError values
// with Dutch messages.
constexpr std::string_view localNetworkMessage = "Afbeeldingen van het lokale netwerk kunnen niet worden opgeslagen.";
constexpr std::string_view unusableMessage = "Het bestand is geen bruikbare afbeelding.";
constexpr std::string_view pathMessage = "Gebruik een absoluut werkmappad, bijvoorbeeld /beelden/zon.png.";

ToolError fail(std::string_view message) { return officeFailure(std::string(message)); }

using DesktopCore::CurlURL;
using Part = CurlURL::Part;
// Lets libcurl parse schemes it has no support for, so validatedURL can answer such an address
// with its own https message instead of calling it malformed.
constexpr unsigned anyScheme = CurlURL::Flag::nonSupportScheme;

std::string asciiLower(std::string_view text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed.
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// libcurl hands back an IPv6 host with its brackets, while inet_pton and getaddrinfo want it
// without: "[::1]" becomes "::1".
std::string bareHost(std::string host)
{
    while (host.starts_with('[')) host.erase(host.begin());
    while (host.ends_with(']')) host.pop_back();
    return host;
}

std::optional<std::string> hostOf(std::string_view url)
{
    CurlURL handle;
    if (!handle.set(Part::url, std::string(url), anyScheme)) return std::nullopt;
    return handle.get(Part::host);
}

// ---- text rules of the attachment lookup ----

icu::UnicodeString unicode(std::string_view text)
{
    // fromUTF8 turns malformed bytes into U+FFFD, so a damaged name can still be compared instead
    // of failing.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Space separators and tabs at both ends; line breaks stay.
std::string trimmedBlanks(std::string_view text)
{
    auto value = unicode(text);
    // Positions are UTF-16 units. char32At and moveIndex32 step over whole code points, so a
    // surrogate pair at either end is never cut in half.
    auto blank = [&](std::int32_t at) {
        const UChar32 c = value.char32At(at);
        return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
    };
    // Both loops stop where begin meets end, so a text of blanks only gives an empty string.
    std::int32_t begin = 0, end = value.length();
    while (begin < end && blank(begin)) begin = value.moveIndex32(begin, 1);
    while (end > begin && blank(value.moveIndex32(end, -1))) end = value.moveIndex32(end, -1);
    return utf8(value.tempSubStringBetween(begin, end));
}

std::string lowerCased(std::string_view text)
{
    // Each code point by its own full mapping, independent of locale and of context: a sigma at the
    // end of a word stays "σ", so a name and the same name with an extension share their stem.
    const auto value = unicode(text);
    // The result is built by appending because lowering can change the length: "İ" becomes an "i"
    // followed by a combining dot.
    icu::UnicodeString lowered;
    for (std::int32_t at = 0; at < value.length(); at = value.moveIndex32(at, 1))
        lowered += icu::UnicodeString(value.char32At(at)).toLower(icu::Locale::getRoot());
    return utf8(lowered);
}

// Canonically equivalent texts give the same key.
std::string canonical(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the normalizer the text itself serves as the key, so comparison falls back to equal
    // bytes.
    if (U_FAILURE(status)) return std::string(text);
    auto normalized = nfc->normalize(unicode(text), status);
    return U_FAILURE(status) ? std::string(text) : utf8(normalized);
}

// The name without its last extension, as a key for comparing: "Foto.PNG " becomes "foto", and
// "a.b.png" becomes "a.b". Lowering has to come before the pattern, which knows lower-case letters
// only.
std::string stem(std::string_view text)
{
    auto lowered = lowerCased(trimmedBlanks(text));
    // "$" also before a final line break, as the name's own rule reads it.
    static const LinePattern extension(R"(\.[a-z0-9]+$)");
    if (const auto match = extension.search(lowered)) {
        // The match is a view into lowered, so the pointer difference is the offset of the
        // extension. The view must not be used once erase has changed the string.
        const auto found = *match->front();
        lowered.erase(static_cast<std::size_t>(found.data() - lowered.data()), found.size());
    }
    return canonical(lowered);
}

// Drops everything outside the alphabet, line breaks and existing padding included, and pads again
// to a multiple of four. "aGk=" with a line break after it is reduced to "aGk", padded to "aGk="
// and decoded to "hi". An empty result counts as a failure, so callers never receive zero bytes.
std::expected<std::string, ToolError> decodedBase64(std::string_view text)
{
    std::string alphabet;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/') alphabet.push_back(c);
    while (alphabet.size() % 4 != 0) alphabet.push_back('=');
    auto bytes = DesktopCore::base64Decode(alphabet);
    if (!bytes || bytes->empty()) return std::unexpected(fail(unusableMessage));
    return std::string(bytes->begin(), bytes->end());
}

// The first two numbers of an IPv4 address decide. 172.20.x.x is local because 20 lies within 16
// to 31, while 172.32.x.x is not. Everything above 223 is refused too, which takes in multicast
// and broadcast.
bool isLocalVersion4(std::uint32_t a, std::uint32_t b)
{
    return a == 0 || a == 10 || a == 127 || a > 223 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 192 && (b == 0 || b == 168)) || (a == 198 && (b == 18 || b == 19));
}

} // namespace

// ---- the attachment lookup ----

std::optional<ChatImage> matchingChatImage(std::string_view name, const std::vector<ChatImage>& images)
{
    // A model may give a path instead of a bare name, so the last non-empty piece counts:
    // "/beelden/zon.png/" asks for "zon.png". The loop runs one step past the end to close a final
    // piece that no separator follows.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        if (i > start) pieces.push_back(name.substr(start, i - start));
        start = i + 1;
    }
    // A name made of separators only leaves no pieces; the whole name is then compared as it
    // stands.
    const std::string requested = trimmedBlanks(pieces.empty() ? name : pieces.back());
    // The latest attachment of a name wins: the list runs from the oldest image to the newest.
    const auto newestFirst = std::views::reverse(images);
    // The three passes go from strict to loose, and a stricter match on an old image beats a
    // looser one on a newer image.
    const auto exact = canonical(requested);
    for (const auto& image : newestFirst)
        if (canonical(image.name) == exact) return image;
    // Normalised after lowering, because lowering can itself produce a sequence that has a
    // composed form.
    const auto folded = canonical(lowerCased(requested));
    for (const auto& image : newestFirst)
        if (canonical(lowerCased(image.name)) == folded) return image;
    const auto wanted = stem(requested);
    // Collects distinct names, not images. "zon.png" and "Zon.PNG" fold into one entry, so the
    // request "zon" finds the newer of them; "zon.png" beside "zon.jpg" gives two entries and
    // therefore no answer.
    std::set<std::string> names;
    for (const auto& image : images)
        if (stem(image.name) == wanted) names.insert(canonical(lowerCased(image.name)));
    if (names.size() != 1) return std::nullopt;
    for (const auto& image : newestFirst)
        if (canonical(lowerCased(image.name)) == *names.begin()) return image;
    return std::nullopt;
}

// ---- addresses ----

bool isLocalAddress(std::string_view input)
{
    // The patterns and text comparisons below know lower-case hexadecimal only. The host must come
    // without brackets. A name that is not a numeric address gives false here; guardedFetch judges
    // the addresses it resolves to.
    const auto host = asciiLower(input);
    static const RE2 mapped(R"(^::ffff:(\d+\.\d+\.\d+\.\d+)$)");
    std::string embedded;
    if (RE2::FullMatch(host, mapped, &embedded)) return isLocalAddress(embedded);

    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '.') continue;
        // Empty pieces are left out, so "10.0.0.1." with its trailing dot still yields four pieces
        // and is recognised as local.
        if (i > start) pieces.push_back(std::string_view(host).substr(start, i - start));
        start = i + 1;
    }
    std::vector<std::uint32_t> numbers;
    for (auto piece : pieces) {
        // Nine digits at most keep the value within 32 bits and stoul from throwing. A skipped
        // piece leaves numbers shorter than pieces, and the host is then not taken for IPv4.
        if (piece.empty() || piece.size() > 9 || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; })) continue;
        numbers.push_back(static_cast<std::uint32_t>(std::stoul(std::string(piece))));
    }
    if (pieces.size() == 4 && numbers.size() == 4) return isLocalVersion4(numbers[0], numbers[1]);

    if (host.find(':') != std::string::npos) {
        if (host == "::" || host == "::1") return true;
        // Unique local (fc, fd), link-local (fe80 to febf) and multicast (ff) addresses,
        // recognised by their text. This also catches "fe80::1%eth0", whose zone suffix inet_pton
        // does not accept.
        static const RE2 ranges("^f[cd]|^fe[89ab]|^ff");
        if (RE2::PartialMatch(host, ranges)) return true;
        // Other spellings of the same addresses: IPv4 inside IPv6 written in hexadecimal, the
        // deprecated IPv4-compatible form, and site-local addresses.
        std::array<unsigned char, 16> bytes{};
        if (inet_pton(AF_INET6, host.c_str(), bytes.data()) == 1) {
            // Ten zero bytes followed by ffff or 0000 leave an IPv4 address in the last four
            // bytes. "::ffff:7f00:1" has 127 and 0 in bytes 12 and 13 and is therefore local.
            const bool zeroPrefix = std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; });
            if (zeroPrefix && ((bytes[10] == 0xff && bytes[11] == 0xff) || (bytes[10] == 0 && bytes[11] == 0)))
                return isLocalVersion4(bytes[12], bytes[13]);
            // The mask keeps the top two bits of the second byte, so this covers fec0 to feff, the
            // range the pattern above stops short of.
            if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0xc0) return true;
        }
        return false;
    }
    return false;
}

std::vector<std::string> resolveAddresses(const std::string& host)
{
    addrinfo hints{};
    // Both IPv4 and IPv6 answers are wanted, since guardedFetch judges the whole list. Naming one
    // socket type keeps getaddrinfo from repeating an address for each type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
    std::vector<std::string> addresses;
    for (auto* entry = found; entry; entry = entry->ai_next) {
        char text[1025] = {};
        // NI_NUMERICHOST writes the address as digits without a reverse lookup, which is the form
        // isLocalAddress can judge.
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) addresses.emplace_back(text);
    }
    // Releases the entire list, so it may come only after every entry has been turned into text.
    freeaddrinfo(found);
    return addresses;
}

std::expected<std::string, ToolsOfficeError> validatedURL(std::string_view text)
{
    CurlURL handle;
    // A NUL is refused before parsing because libcurl reads C strings: it would see only the part
    // before the NUL, and the text checked would differ from the text given.
    if (text.find('\0') != std::string_view::npos || !handle.set(Part::url, std::string(text), anyScheme))
        return std::unexpected(ToolsOfficeError{"Ongeldige afbeeldings-URL."});
    const auto scheme = handle.get(Part::scheme);
    if (!scheme) return std::unexpected(ToolsOfficeError{"Ongeldige afbeeldings-URL."});
    const auto host = handle.get(Part::host);
    if (asciiLower(*scheme) != "https" || handle.get(Part::user) || handle.get(Part::password) || !host || host->empty())
        return std::unexpected(ToolsOfficeError{"Alleen https-afbeeldingen van het internet kunnen worden opgeslagen."});
    // Callers go on with the parser's own spelling rather than the input, so later steps read the
    // same address that was checked here.
    auto normalized = handle.get(Part::url);
    if (!normalized) return std::unexpected(ToolsOfficeError{"Ongeldige afbeeldings-URL."});
    return *normalized;
}

// Judges only what the address itself says and does no lookup. A public-looking name that leads to
// a local address is caught later, when guardedFetch resolves it.
std::expected<void, ToolsOfficeError> checkHost(std::string_view url)
{
    const auto host = bareHost(hostOf(url).value_or(""));
    if (isLocalAddress(host) || asciiLower(host) == "localhost") return std::unexpected(ToolsOfficeError{std::string(localNetworkMessage)});
    return {};
}

DesktopCore::HttpRequest imageRequest(const std::string& url, const std::string& vettedAddress)
{
    DesktopCore::HttpRequest request;
    request.url = url;
    request.headers = {{"accept", "image/*"}, {"user-agent", "Velmora-Desktop"}};
    // Twenty seconds for the whole download, body included; a silence may last as long as the
    // request's own sixty, which the whole limit always ends first.
    request.timeout = std::chrono::seconds(20);
    request.connectTimeout = std::chrono::seconds(20);
    request.stallTimeout = std::chrono::seconds(60);
    // The limit is 15 × 1,048,576 = 15,728,640 bytes, the 15 MB named in the error messages.
    request.maxResponseBytes = largestImage;
    // Connecting to the address just vetted keeps a second lookup from answering with a local one.
    request.connectAddress = vettedAddress;
    // Redirects are handed back so that download can check the new address before anything is sent
    // to it.
    request.returnRedirects = true;
    return request;
}

std::expected<ImageFetchResponse, ToolError> guardedFetch(const std::string& url, const Resolver& resolver,
                                                          const std::optional<std::string>& certificateAuthorities)
{
    const auto host = bareHost(hostOf(url).value_or(""));
    if (isLocalAddress(host)) return std::unexpected(fail(localNetworkMessage));
    const auto addresses = resolver(host);
    // One local address among several refuses the host, even when the others are public. A host
    // that does not resolve is refused with the same message.
    if (addresses.empty() || std::ranges::any_of(addresses, [](const std::string& address) { return isLocalAddress(address); }))
        return std::unexpected(fail(localNetworkMessage));

    // front() is valid because an empty list was refused above. The connection goes to the first
    // address in the resolver's order.
    auto request = imageRequest(url, addresses.front());
    if (certificateAuthorities) request.certificateAuthorities = *certificateAuthorities;
    return fetchImage(std::move(request));
}

std::expected<ImageFetchResponse, ToolError> fetchImage(DesktopCore::HttpRequest request)
{
    // A redirect is taken from its head: its body is never read, nor counted against the image's size.
    std::optional<ImageFetchResponse> redirect;
    DesktopCore::CancellationToken stop;
    // The handler writes to redirect and stop by reference, so both must outlive the send call
    // below.
    request.onHead = [&redirect, &stop](int status, const std::vector<DesktopCore::HttpHeader>& headers) {
        if (status < 300 || status > 399) return;
        std::optional<std::string> location;
        for (const auto& header : headers)
            if (asciiLower(header.name) == "location") location = header.value;
        redirect = ImageFetchResponse{status, std::move(location), {}};
        // Ends the exchange as soon as the head is known, which is what keeps the redirect's body
        // from being read.
        stop.cancel();
    };
    // A client of its own per download: nothing of one exchange is kept for the next.
    DesktopCore::HttpClient client;
    auto response = client.send(request, stop);
    // Must come before the look at response: the cancel above can make send report a failure
    // although the redirect was received properly.
    if (redirect) return std::move(*redirect);
    if (!response) {
        const auto& error = response.error();
        // Given the same wording as the size check in download, so the model sees one message
        // whichever of the two stops the image.
        if (error.failure == DesktopCore::HttpFailure::tooLarge) return std::unexpected(fail("De afbeelding is groter dan 15 MB."));
        // Network errors and time-outs reach the model as the transport worded them.
        return std::unexpected(fail(error.message));
    }
    if (response->status >= 300 && response->status <= 399) {
        const auto location = response->header("location");
        return ImageFetchResponse{response->status, location ? std::optional<std::string>(*location) : std::nullopt, {}};
    }
    return ImageFetchResponse{response->status, std::nullopt, std::move(response->body)};
}

std::expected<ImageFetchResponse, ToolError> defaultFetch(const std::string& url) { return guardedFetch(url, resolveAddresses); }

std::expected<std::string, ToolError> download(std::string_view text, const ImageFetch& fetch)
{
    auto address = validatedURL(text);
    if (!address) return std::unexpected(fail(address.error().message));
    if (auto checked = checkHost(*address); !checked) return std::unexpected(fail(checked.error().message));
    int redirects = 0;
    while (true) {
        // Each pass is one exchange. It ends with the body, with an error, or with a checked new
        // address for the next pass.
        auto response = fetch(*address);
        if (!response) return std::unexpected(response.error());
        if (response->status >= 300 && response->status <= 399) {
            if (!response->location) return std::unexpected(fail("De afbeelding kon niet worden gedownload."));
            CurlURL handle;
            if (!handle.set(Part::url, *address, anyScheme) || !handle.set(Part::url, *response->location, anyScheme))
                return std::unexpected(fail("De afbeelding kon niet worden gedownload."));
            const auto next = handle.get(Part::url);
            if (!next) return std::unexpected(fail("De afbeelding kon niet worden gedownload."));
            auto validated = validatedURL(*next);
            if (!validated) return std::unexpected(fail(validated.error().message));
            if (auto checked = checkHost(*validated); !checked) return std::unexpected(fail(checked.error().message));
            // Tested before counting, so three redirects are followed and the fourth is refused:
            // at most four exchanges in all. The address checks come first, so a forbidden target
            // reports its own reason.
            if (redirects == mostRedirects) return std::unexpected(fail("Te veel doorverwijzingen."));
            ++redirects;
            address = std::move(*validated);
            continue;
        }
        if (response->status >= 200 && response->status <= 299) {
            // Checked here as well because fetch can be a hook from the options, which need not
            // apply the request's limit. A body of exactly 15,728,640 bytes still passes.
            if (static_cast<std::int64_t>(response->body.size()) > largestImage) return std::unexpected(fail("De afbeelding is groter dan 15 MB."));
            return std::move(response->body);
        }
        return std::unexpected(fail("De afbeelding kon niet worden gedownload (" + std::to_string(response->status) + ")."));
    }
}

// ---- the tool ----

DesktopAgent::ToolResult run(const JSONValue& input, DesktopAgent::ToolContext& context, const OfficeToolOptions& options,
                             const DesktopCore::CancellationToken& token)
{
    const JSONValue arguments = parsedArguments(input);
    // Gives null both for a missing key and for a value that is not a string. The pointers refer
    // into arguments, which therefore has to live as long as they are used.
    auto member = [&](std::string_view key) -> const std::string* {
        const auto* value = arguments.objectValue() ? arguments[key] : nullptr;
        return value ? value->stringValue() : nullptr;
    };
    const auto* path = member("path");
    if (!path || !path->starts_with('/') || path->find('\0') != std::string::npos) return std::unexpected(fail(pathMessage));
    std::string slashed = *path;
    // Backslashes become separators before the split, so "..\x" is seen as the piece ".." and
    // refused below.
    std::ranges::replace(slashed, '\\', '/');
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= slashed.size(); ++i) {
        if (i < slashed.size() && slashed[i] != '/') continue;
        if (i > start) pieces.push_back(slashed.substr(start, i - start));
        start = i + 1;
    }
    if (std::ranges::any_of(pieces, [](const std::string& piece) { return piece == ".." || piece == "~"; }))
        return std::unexpected(fail("Het pad moet binnen de actieve werkmap blijven."));
    // A path without a file name cannot name the new file.
    if (pieces.empty() || pieces.back() == ".") return std::unexpected(fail(pathMessage));
    // Made before any bytes are fetched, so a session without a usable work folder fails without a
    // download.
    auto office = OfficeWorkspace::make(context);
    if (!office) return std::unexpected(fail(office.error().message));

    std::string bytes;
    const auto* attachment = member("attachment");
    const auto* source = member("source");
    // The attachment wins when both are given, and an empty string counts as not given.
    if (attachment && !attachment->empty()) {
        const auto images = options.chatImages ? options.chatImages(context) : std::vector<ChatImage>{};
        const auto image = matchingChatImage(*attachment, images);
        if (!image) {
            if (images.empty())
                return std::unexpected(fail("Dit gesprek heeft geen bijgevoegde afbeeldingen die de app kan opslaan. Vraag de gebruiker de foto opnieuw bij te voegen."));
            std::vector<std::string> names;
            for (const auto& candidate : images)
                if (std::ranges::find(names, candidate.name) == names.end()) names.push_back(candidate.name);
            // The list runs from old to new, so erasing from the front keeps the last twenty
            // distinct names.
            if (names.size() > 20) names.erase(names.begin(), names.end() - 20);
            std::string listed;
            for (const auto& name : names) listed += (listed.empty() ? "" : ", ") + name;
            return std::unexpected(fail("Geen bijgevoegde afbeelding met de naam " + *attachment + ". Bijgevoegd: " + listed + "."));
        }
        // In a data URL everything up to the first comma describes the content, as in
        // "data:image/png;base64,"; the encoded bytes follow it.
        const auto comma = image->url.find(',');
        if (comma == std::string::npos) return std::unexpected(fail(unusableMessage));
        auto decoded = decodedBase64(std::string_view(image->url).substr(comma + 1));
        if (!decoded) return std::unexpected(decoded.error());
        bytes = std::move(*decoded);
    } else if (source && !source->empty()) {
        const auto lower = asciiLower(*source);
        std::optional<DesktopAgent::GeneratedImage> generated;
        // Anything that is not a web address is first tried as the id of a generated image. That
        // needs no network, so it comes before the offline refusal.
        if (!lower.starts_with("http:") && !lower.starts_with("https:")) generated = context.generatedImage(*source);
        if (generated) {
            auto decoded = decodedBase64(generated->base64);
            if (!decoded) return std::unexpected(decoded.error());
            bytes = std::move(*decoded);
        } else {
            if (context.offline())
                return std::unexpected(fail("Offline kan alleen een bijgevoegde afbeelding worden opgeslagen; er wordt niets gedownload."));
            // Reached by unknown ids and by plain "http:" addresses, both of which end here.
            if (!lower.starts_with("https:"))
                return std::unexpected(fail("Onbekende afbeelding: geef een bestand-id van een gegenereerde afbeelding uit deze sessie of een https-URL."));
            // Options whose download was cleared afterwards still download, never call an empty hook.
            auto downloaded = download(*source, options.fetchImage ? options.fetchImage : ImageFetch(defaultFetch));
            if (!downloaded) return std::unexpected(downloaded.error());
            bytes = std::move(*downloaded);
        }
    } else {
        return std::unexpected(fail("Geef attachment (de naam van een bijgevoegde afbeelding) of source."));
    }

    // The one gate all three sources pass through; whatever OfficeImage does not accept is never
    // written.
    auto image = OfficeImage::load(bytes, "");
    if (!image) return std::unexpected(fail(unusableMessage));
    std::string fileName = pieces.back();
    static const RE2 extension(R"(\.[A-Za-z0-9]+$)");
    // The extension follows the image and not the request: PNG data asked for as "zon.jpg" is
    // stored as "zon.png", and "zon" gains the extension.
    RE2::Replace(&fileName, extension, "");
    fileName += "." + image->fileExtension;
    pieces.back() = fileName;
    std::string stored;
    // Rebuilt from the pieces, so doubled separators disappear: "/a//zon.png" becomes
    // "/a/zon.png".
    for (const auto& piece : pieces) stored += "/" + piece;

    auto url = office->resolvedURL(stored);
    if (!url) return std::unexpected(fail(url.error().message));
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(*url).parent_path();
    // Climbs to the nearest folder that exists, since canonical needs an existing path. If only /a
    // of /a/b/c exists, /a is resolved with its symbolic links and must lie within the allowed
    // folders. Doing this before create_directories keeps a link from getting folders made outside
    // them.
    fs::path existing = folder;
    std::error_code error;
    while (!fs::exists(existing, error) && existing != existing.root_path()) existing = existing.parent_path();
    const auto real = fs::canonical(existing, error);
    if (error || !office->workspace().virtualPath(real.string()))
        return std::unexpected(fail("Bestandspad valt buiten de expliciet toegestane mappen."));
    // The last look at cancellation before the disk changes; stopping here leaves nothing behind.
    if (token.isCancelled()) return std::unexpected(ToolError(DesktopAgent::AgentError::cancelled()));
    // Recorded before the first folder is made. When recording fails, nothing has been created
    // yet.
    if (auto noted = context.noteSideEffect(token); !noted) return std::unexpected(noted.error());
    fs::create_directories(folder, error);
    if (error) return std::unexpected(fail(error.message()));
    auto target = office->newFileURL(stored);
    if (!target) return std::unexpected(fail(target.error().message));
    // Writes the data OfficeImage holds rather than the bytes received; the size reported below is
    // measured on that same data.
    if (auto written = office->writeNewFile(*target, image->data); !written) return std::unexpected(written.error());
    return DesktopAgent::ToolOutput::text(
        "Afbeelding opgeslagen als " + stored + " (" + std::to_string(image->width) + "\u00D7" + std::to_string(image->height) + " px, " +
        std::to_string(image->data.size()) + " bytes). " +
        "Gebruik dit pad in edit_local_document (images) of als ![beschrijving](pad) in create_local_document; " +
        "in een webpagina als pad vanaf de HTML-pagina, bijvoorbeeld <img src=\"img/foto.jpg\" alt=\"...\">. " +
        "Vroeg de gebruiker om de afbeelding in een pagina of document: doe dat nu meteen (edit_file of edit_local_document), niet alleen beloven.");
}

} // namespace ToolsOffice::SaveImageTool
