// The local backend server's storage routes: downloads, and multipart and resumable uploads.

#include "CloudBackend/Server/BackendServer.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/DocumentRules.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Wire/CallableWire.h"
#include "CloudBackend/Wire/CommitWire.h"
#include "CloudBackend/Wire/DocumentWire.h"
#include "CloudBackend/Wire/ErrorWire.h"
#include "CloudBackend/Wire/IdentityWire.h"
#include "CloudBackend/Wire/QueryWire.h"
#include "CloudBackend/Wire/ResourceNameWire.h"
#include "CloudBackend/Wire/StorageWire.h"
#include "CloudBackend/Wire/TransactionWire.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/PercentEncoding.h"
#include "DesktopCore/SystemRandom.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cctype>
#include <exception>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>
#include "BackendServerState.h"

namespace CloudBackend {

using DesktopCore::AnyValue;

using DesktopCore::Bytes;

using DesktopCore::CancellationToken;

using DesktopCore::JSONValue;

using DesktopCore::Timestamp;

namespace {

// What an upload's resource (the JSON of a multipart upload's first part or of a resumable
// upload's start) asks for. Members the engine cannot keep are refused rather than dropped.
struct UploadResource {
    // An empty optional means the member was absent or null; the callers then fall back to the
    // request's name parameter and content type, and skip the digest check.
    std::optional<std::string> name;
    std::optional<std::string> contentType;
    std::optional<std::string> md5Hash;
};

std::expected<UploadResource, BackendError> readUploadResource(std::string_view text)
{
    UploadResource resource;
    // Blank text is valid and asks for nothing, so a resumable upload may start with an empty body
    // and give its name as a parameter.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return resource;
    const auto json = JSONValue::parse(text);
    if (!json || !json->objectValue())
        return std::unexpected(invalidRequest(Service::storage, "the object's metadata is not a JSON object"));
    for (const auto& [key, value] : *json->objectValue()) {
        // Null counts as absent, and this is tested before the key is, so even an unsupported
        // member passes when its value is null.
        if (value.isNull()) continue;
        // The supported members in one table: the pointer says where the value goes, and null
        // marks a key the engine does not keep. A new member needs a field in the struct and a
        // line here.
        std::optional<std::string>* target = key == "name"          ? &resource.name
                                             : key == "contentType" ? &resource.contentType
                                             : key == "md5Hash"     ? &resource.md5Hash
                                                                    : nullptr;
        // Read-only members a client may echo.
        if (!target && (key == "bucket" || key == "size" || key == "generation" || key == "metageneration")) continue;
        if (!target)
            return std::unexpected(
                invalidRequest(Service::storage, fmt::format("metadata {} is not supported", key.substr(0, 64))));
        if (!value.stringValue())
            return std::unexpected(invalidRequest(Service::storage, fmt::format("{}: expected a string", key)));
        *target = *value.stringValue();
    }
    return resource;
}

// The parameter of a header value ("multipart/related; boundary=abc" → "abc" for "boundary").
std::string headerParameter(std::string_view value, std::string_view name)
{
    // Starts at the first semicolon, so the main value is not taken for a parameter; a header
    // without one gives an empty result.
    std::size_t at = value.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = value.substr(at + 1);
        // This position counts from rest, while at counts from the start of the value; the step at
        // the loop's end converts between them.
        const auto next = rest.find(';');
        std::string_view piece = rest.substr(0, next);
        while (!piece.empty() && piece.front() == ' ')
            piece.remove_prefix(1);
        const auto equals = piece.find('=');
        if (equals != std::string_view::npos && piece.substr(0, equals) == name) {
            std::string_view found = piece.substr(equals + 1);
            while (!found.empty() && found.back() == ' ')
                found.remove_suffix(1);
            // Quotes go only as a pair, hence the length test: a lone quote mark is both front and
            // back of its text and must not be cut twice.
            if (found.size() >= 2 && found.front() == '"' && found.back() == '"') found = found.substr(1, found.size() - 2);
            return std::string(found);
        }
        // Moves to the next semicolon. In "a; b=1; c=2" at is 1 and next is 4, giving 1 + 1 + 4 =
        // 6, the second semicolon.
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    // Not found and empty look the same to the caller; splitMultipart refuses both as a missing
    // boundary.
    return {};
}

// The content is a view into the body given to splitMultipart, so that body must outlive the
// parts. The content type is a copy.
struct BodyPart {
    std::string contentType;
    std::string_view content;
};

// The parts of a multipart/related body (RFC 2046: parts between "--boundary" lines, ended by
// "--boundary--").
std::expected<std::vector<BodyPart>, BackendError> splitMultipart(std::string_view body, std::string_view boundary)
{
    const auto malformed = [](std::string why) {
        return std::unexpected(invalidRequest(Service::storage, "the multipart body is malformed: " + why));
    };
    // An empty boundary would leave "--" as the delimiter, which contents can easily hold.
    if (boundary.empty() || boundary.size() > 200) return malformed("no boundary");
    const std::string delimiter = "--" + std::string(boundary);
    // The body has to open with the boundary; text in front of it is not skipped but refused.
    if (!body.starts_with(delimiter)) return malformed("it does not start with the boundary");
    std::vector<BodyPart> parts;
    // At the top of each round, at stands just behind a delimiter. It is never past the body's
    // end, so the substr calls below cannot throw; near the end they give a shorter view that
    // fails the comparison.
    std::size_t at = delimiter.size();
    while (true) {
        // The closing boundary ends the parsing, and whatever follows it is ignored.
        if (body.substr(at, 2) == "--") return parts;
        if (body.substr(at, 2) != "\r\n") return malformed("a boundary is not followed by a line break");
        at += 2;
        const auto headersEnd = body.find("\r\n\r\n", at);
        // A part without headers starts with the blank line at once.
        const bool noHeaders = body.substr(at, 2) == "\r\n";
        if (!noHeaders && headersEnd == std::string_view::npos) return malformed("a part has no end of headers");
        // Without headers, the two bytes of the blank line are skipped; otherwise the four of the
        // last header's line break and the blank line.
        const auto contentStart = noHeaders ? at + 2 : headersEnd + 4;
        BodyPart part;
        // Takes one line off the front of the view per round. The last header has no line break
        // left in this range, so a missing one ends the loop.
        for (std::string_view headers = noHeaders ? std::string_view() : body.substr(at, headersEnd - at);
             !headers.empty();) {
            const auto lineEnd = headers.find("\r\n");
            const auto line = headers.substr(0, lineEnd);
            headers = lineEnd == std::string_view::npos ? std::string_view() : headers.substr(lineEnd + 2);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) return malformed("a part header has no colon");
            std::string name(line.substr(0, colon));
            // Header names are matched without regard to case. The parameter is an unsigned char
            // because tolower is undefined for negative values.
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            // Other headers must be well formed but are otherwise dropped.
            if (name == "content-type") part.contentType = std::string(value);
        }
        // The line break before the boundary belongs to the delimiter, not to the contents:
        // contents that end in a line break of their own keep it.
        const auto next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string_view::npos) return malformed("a part is not closed by the boundary");
        part.content = body.substr(contentStart, next - contentStart);
        parts.push_back(part);
        // Skips the line break and the delimiter: with boundary "b" the delimiter is 3 bytes, so
        // next = 20 gives 25.
        at = next + 2 + delimiter.size();
    }
}

// The base64 MD5 digest the storage protocol names contents by.
std::string md5Base64(std::string_view data)
{
    // The buffer fits the largest digest; MD5 fills 16 bytes, and length limits the encoding to
    // those.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr);
    return DesktopCore::base64Encode(std::span<const std::uint8_t>(digest.data(), length));
}

// Resumable uploads in progress are few: past this many, starting one drops the oldest.
constexpr std::size_t maxOpenUploads = 8;

} // namespace

// The token is computed from the path, not stored: the same key, bucket and path give the same
// token, so a download can be checked without a table. Replacing an object's contents leaves its
// token unchanged.
std::string BackendServer::State::downloadToken(std::string_view objectPath) const
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    // The line break keeps bucket and path apart; without it, "a" with "bc" and "ab" with "c"
    // would give the same token.
    const auto message = fmt::format("{}\n{}", bucket, objectPath);
    HMAC(EVP_sha256(), tokenKey.data(), static_cast<int>(tokenKey.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &length);
    // Half of the 32-byte SHA-256 code is used, which makes 32 hex digits.
    return DesktopCore::hexString(std::span(mac.data(), std::min<std::size_t>(length, 16)));
}

// Uploads go to the bucket's object collection, reads and deletions to a single object. Simple
// uploads are stored here; the multipart and resumable protocols have methods of their own.
Result BackendServer::State::storage(std::string_view rest, const httplib::Request& request, BodyReader& reader)
{
    // {bucket}/o[/{object}]
    const auto slash = rest.find('/');
    // For "b/o/a/c.txt" the bucket is "b" and rest becomes "/o/a/c.txt"; dropping "/o" and later
    // "/" leaves the object path "a/c.txt".
    const auto requestBucket = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (!stripPrefix(rest, "/o")) return std::unexpected(notFound(Service::storage, "no such endpoint"));
    if (requestBucket != bucket)
        return std::unexpected(notFound(Service::storage, fmt::format("bucket {} is not served here", requestBucket)));
    auto storage = backend->storage();
    const auto token = stopping.child();

    if (rest.empty()) {
        if (request.method != "POST") return std::unexpected(notFound(Service::storage, "no such endpoint"));
        // Only the check matters here, so the token is dropped; the two resumable methods
        // authenticate again because they need the caller's uid.
        TRY(authenticate(request, Service::storage));
        // Tested before the protocol: the address given out by startResumableUpload carries
        // upload_id, and its requests continue an upload instead of starting one.
        if (request.has_param("upload_id")) return continueResumableUpload(request, reader, token);
        // The upload protocol is named by a header (the official clients) or a parameter.
        auto protocol = request.get_header_value("X-Goog-Upload-Protocol");
        // The header wins when both are sent.
        if (protocol.empty()) protocol = request.get_param_value("uploadType");
        if (protocol == "resumable") return startResumableUpload(request, reader);
        if (protocol == "multipart") return multipartUpload(request, reader, token);
        // "media", "raw" and no protocol at all fall through to the simple upload, where the
        // request's body is the object.
        if (!protocol.empty() && protocol != "media" && protocol != "raw")
            return std::unexpected(invalidRequest(
                Service::storage, fmt::format("upload protocol {} is not supported", protocol.substr(0, 64))));
        if (!request.has_param("name")) return std::unexpected(invalidRequest(Service::storage, "name: missing"));
        const auto objectPath = request.get_param_value("name");
        // The path is checked before the body is read, so a bad name is refused without taking in
        // the contents.
        if (auto valid = validateObjectPath(objectPath); !valid) return std::unexpected(valid.error());
        const auto body = TRY(readBody(request, reader, options.maxUploadBytes, Service::storage));
        auto contentType = request.get_header_value("Content-Type");
        if (contentType.empty()) contentType = "application/octet-stream";
        const auto metadata = TRY(storage->upload(objectPath, DesktopCore::bytesOf(body), contentType, {}, token));
        return Reply::json(RestWire::encodeStorageMetadata(metadata, bucket, {downloadToken(objectPath)}));
    }
    // Also catches a path such as "/ox", where dropping "/o" leaves "x" without a slash, and "/o/"
    // with no object behind it.
    if (!stripPrefix(rest, "/") || rest.empty()) return std::unexpected(notFound(Service::storage, "no such endpoint"));
    const std::string objectPath(rest);
    if (auto valid = validateObjectPath(objectPath); !valid) return std::unexpected(valid.error());

    if (request.method == "GET") {
        const bool media = request.get_param_value("alt") == "media";
        const auto given = request.get_param_value("token");
        const auto expected = downloadToken(objectPath);
        // The sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both
        // sides. It takes the same time wherever they differ, so timing does not tell how much of
        // a token was right.
        const bool tokenMatches = media && given.size() == expected.size() &&
                                  CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
        // The token stands in for a sign-in for the contents alone; reading the metadata needs a
        // signed-in caller even if a token is given.
        if (!tokenMatches) TRY(authenticate(request, Service::storage));
        // Needed for both answers: as the reply itself, or for the content type of the download.
        const auto metadata = TRY(storage->metadata(objectPath, token));
        if (!media) return Reply::json(RestWire::encodeStorageMetadata(metadata, bucket, {expected}));
        const auto contents =
            TRY(storage->download(objectPath, static_cast<std::int64_t>(options.maxUploadBytes), token));
        Reply reply;
        reply.body.assign(contents.begin(), contents.end());
        reply.contentType = metadata.contentType.empty() ? "application/octet-stream" : metadata.contentType;
        return reply;
    }
    if (request.method == "DELETE") {
        TRY(authenticate(request, Service::storage));
        TRY(storage->remove(objectPath, token));
        Reply reply;
        reply.status = 204;
        return reply;
    }
    return std::unexpected(notFound(Service::storage, "no such endpoint"));
}

// The last step of multipart and resumable uploads. Both callers have validated the path by then,
// so it is not checked again here.
Result BackendServer::State::storeUpload(const std::string& objectPath, std::string_view data, std::string contentType,
                                         const std::optional<std::string>& md5Hash, const CancellationToken& token)
{
    // Both sides are base64 text. Comparing before the upload means that contents which do not
    // match leave nothing stored; without a digest the check is skipped.
    if (md5Hash && *md5Hash != md5Base64(data))
        return std::unexpected(invalidRequest(Service::storage, "md5Hash does not match the contents"));
    // Covers both an absent type and one sent as an empty string.
    if (contentType.empty()) contentType = "application/octet-stream";
    const auto metadata =
        TRY(backend->storage()->upload(objectPath, DesktopCore::bytesOf(data), contentType, {}, token));
    return Reply::json(RestWire::encodeStorageMetadata(metadata, bucket, {downloadToken(objectPath)}));
}

// One request: the object's metadata as JSON, then its contents, as two parts of a
// multipart/related body.
Result BackendServer::State::multipartUpload(const httplib::Request& request, BodyReader& reader,
                                             const CancellationToken& token)
{
    const auto contentType = request.get_header_value("Content-Type");
    // A prefix test, as the boundary parameter follows the type.
    if (!contentType.starts_with("multipart/related"))
        return std::unexpected(invalidRequest(Service::storage, "a multipart upload needs a multipart/related body"));
    // The envelope around the contents is small: the metadata part is limited like any request.
    const auto body = TRY(readBody(request, reader, options.maxUploadBytes + options.maxRequestBytes, Service::storage));
    // The parts point into body, which therefore has to stay alive until storeUpload returns.
    const auto parts = TRY(splitMultipart(body, headerParameter(contentType, "boundary")));
    if (parts.size() != 2)
        return std::unexpected(invalidRequest(
            Service::storage, fmt::format("a multipart upload has two parts, metadata and contents, not {}", parts.size())));
    // The body's limit is the sum of two limits, so each part is held to its own. With limits of 1
    // and 10 MB, an 11 MB body could otherwise carry 8 MB of metadata.
    if (parts[0].content.size() > options.maxRequestBytes)
        return std::unexpected(Failure(invalidRequest(Service::storage, "the object's metadata is too large"), 413));
    if (parts[1].content.size() > options.maxUploadBytes)
        return std::unexpected(Failure(
            invalidRequest(Service::storage, fmt::format("the object exceeds {} bytes", options.maxUploadBytes)), 413));
    const auto resource = TRY(readUploadResource(parts[0].content));
    const auto named = request.get_param_value("name");
    // The name may come from the metadata, the parameter or both, but two names must agree.
    if (resource.name && !named.empty() && *resource.name != named)
        return std::unexpected(invalidRequest(Service::storage, "name: the metadata names another object"));
    const std::string objectPath = resource.name ? *resource.name : named;
    if (objectPath.empty()) return std::unexpected(invalidRequest(Service::storage, "name: missing"));
    if (auto valid = validateObjectPath(objectPath); !valid) return std::unexpected(valid.error());
    // The type in the metadata goes before the one in the part's own header.
    return storeUpload(objectPath, parts[1].content, resource.contentType.value_or(parts[1].contentType),
                       resource.md5Hash, token);
}

// Starts a resumable upload: nothing is stored yet; the reply's X-Goog-Upload-URL is where the
// contents go, in one or more requests.
Result BackendServer::State::startResumableUpload(const httplib::Request& request, BodyReader& reader)
{
    if (request.get_header_value("X-Goog-Upload-Command") != "start")
        return std::unexpected(
            invalidRequest(Service::storage, "a resumable upload starts with X-Goog-Upload-Command: start"));
    const auto idToken = TRY(authenticate(request, Service::storage));
    const auto body = TRY(readBody(request, reader, options.maxRequestBytes, Service::storage));
    const auto resource = TRY(readUploadResource(body));
    const auto named = request.get_param_value("name");
    if (resource.name && !named.empty() && *resource.name != named)
        return std::unexpected(invalidRequest(Service::storage, "name: the metadata names another object"));
    UploadSession session;
    session.objectPath = resource.name ? *resource.name : named;
    if (session.objectPath.empty()) return std::unexpected(invalidRequest(Service::storage, "name: missing"));
    if (auto valid = validateObjectPath(session.objectPath); !valid) return std::unexpected(valid.error());
    // The declared size is optional. Without it, only maxUploadBytes bounds the upload and
    // finalize cannot tell whether bytes are missing.
    if (request.has_header("X-Goog-Upload-Header-Content-Length")) {
        const auto text = request.get_header_value("X-Goog-Upload-Header-Content-Length");
        std::uint64_t size = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
        // The number must fill the whole header: "12a" stops before the "a", while an empty,
        // negative or overflowing value sets the error.
        if (error != std::errc{} || end != text.data() + text.size())
            return std::unexpected(
                invalidRequest(Service::storage, "X-Goog-Upload-Header-Content-Length: expected a byte count"));
        // Refused at the start, before the client sends any contents.
        if (size > options.maxUploadBytes)
            return std::unexpected(Failure(
                invalidRequest(Service::storage, fmt::format("the object exceeds {} bytes", options.maxUploadBytes)),
                413));
        session.declaredSize = size;
    }
    // May still be empty when neither source names a type; storeUpload then fills in the default.
    session.contentType = resource.contentType.value_or(request.get_header_value("X-Goog-Upload-Header-Content-Type"));
    session.md5Hash = resource.md5Hash;
    // The upload belongs to this caller; continueResumableUpload compares the uid on each later
    // request.
    session.uid = uidOf(idToken);

    std::array<std::uint8_t, 16> random{};
    // The id has to be hard to guess and distinct from the others, so without random bytes no
    // upload is opened.
    if (!DesktopCore::fillRandom({random.data(), random.size()}))
        return std::unexpected(BackendError(Service::storage, StatusCode::internal, "no random bytes for the upload"));
    const auto id = DesktopCore::hexString(random);
    // Copied because the session is moved into the map before the reply's address is built from
    // the path.
    const auto objectPath = session.objectPath;
    {
        std::lock_guard lock(uploadsMutex);
        // The size check, removal and insertion share one lock, so the map stays at eight sessions
        // or fewer. A client whose upload was dropped gets "no such upload" on its next request.
        if (uploads.size() >= maxOpenUploads) {
            const auto oldest = std::min_element(uploads.begin(), uploads.end(), [](const auto& a, const auto& b) {
                return a.second.started < b.second.started;
            });
            uploads.erase(oldest);
        }
        // A counter instead of a clock: two uploads never share a value, so the oldest is well
        // defined. It is guarded by the same mutex.
        session.started = ++uploadsStarted;
        uploads.emplace(id, std::move(session));
    }
    Reply reply;
    reply.contentType = "text/plain";
    reply.headers = {{"X-Goog-Upload-Status", "active"},
                     {"X-Goog-Upload-Chunk-Granularity", "262144"},
                     {"X-Goog-Upload-URL", fmt::format("http://127.0.0.1:{}/v0/b/{}/o?name={}&upload_id={}&upload_protocol=resumable",
                                                       port, DesktopCore::percentEncode(bucket),
                                                       DesktopCore::percentEncode(objectPath), id)}};
    return reply;
}

// A request to an upload address: "upload" appends the body at X-Goog-Upload-Offset, "finalize"
// stores the object, "query" tells how much arrived, "cancel" drops the upload.
Result BackendServer::State::continueResumableUpload(const httplib::Request& request, BodyReader& reader,
                                                     const CancellationToken& token)
{
    const auto idToken = TRY(authenticate(request, Service::storage));
    const auto id = request.get_param_value("upload_id");
    // A request may combine commands, as in "upload, finalize". In a set their order and repeats
    // do not matter; the code below fixes the order in which they act.
    std::set<std::string> commands;
    const auto commandHeader = request.get_header_value("X-Goog-Upload-Command");
    // Cuts the header at commas and trims spaces. A trailing comma is harmless because nothing is
    // left to read, but an empty command before a comma is refused as unsupported.
    for (std::string_view rest = commandHeader; !rest.empty();) {
        const auto comma = rest.find(',');
        std::string_view command = rest.substr(0, comma);
        while (!command.empty() && command.front() == ' ')
            command.remove_prefix(1);
        while (!command.empty() && command.back() == ' ')
            command.remove_suffix(1);
        if (command != "upload" && command != "finalize" && command != "query" && command != "cancel")
            return std::unexpected(invalidRequest(
                Service::storage, fmt::format("X-Goog-Upload-Command {} is not supported", command.substr(0, 32))));
        commands.emplace(command);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (commands.empty())
        return std::unexpected(invalidRequest(Service::storage, "an upload request needs X-Goog-Upload-Command"));
    const bool upload = commands.contains("upload");
    std::string chunk;
    // Read before the mutex is taken: a slow client would otherwise hold up all other uploads
    // while its bytes arrive.
    if (upload) chunk = TRY(readBody(request, reader, options.maxUploadBytes, Service::storage));

    // Reads the session's size, so it is called while the lock is held.
    const auto progress = [](const UploadSession& session, std::string_view status) {
        Reply reply;
        reply.contentType = "text/plain";
        reply.headers = {{"X-Goog-Upload-Status", std::string(status)},
                         {"X-Goog-Upload-Size-Received", std::to_string(session.received.size())}};
        return reply;
    };
    // Filled under the lock and stored after it, so writing the object does not block other
    // uploads.
    UploadSession finished;
    {
        std::lock_guard lock(uploadsMutex);
        const auto found = uploads.find(id);
        // Another caller's upload gets the same answer as an unknown id, so the reply does not
        // reveal that it exists.
        if (found == uploads.end() || found->second.uid != uidOf(idToken))
            return std::unexpected(notFound(Service::storage, "no such upload"));
        auto& session = found->second;
        // Cancel goes before query, and query before upload: a request that combines query with
        // upload reports the progress and appends nothing.
        if (commands.contains("cancel")) {
            uploads.erase(found);
            Reply reply;
            reply.contentType = "text/plain";
            reply.headers = {{"X-Goog-Upload-Status", "cancelled"}};
            return reply;
        }
        if (commands.contains("query")) return progress(session, "active");
        if (upload) {
            const auto text = request.get_header_value("X-Goog-Upload-Offset");
            std::uint64_t offset = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
            if (text.empty() || error != std::errc{} || end != text.data() + text.size())
                return std::unexpected(invalidRequest(Service::storage, "X-Goog-Upload-Offset: expected a byte offset"));
            // Chunks must join exactly. With 100 bytes received, only offset 100 fits; 0 would
            // repeat data and 200 would leave a gap. The session is kept, so the client can ask
            // with query and go on from there.
            if (offset != session.received.size())
                return std::unexpected(invalidRequest(
                    Service::storage,
                    fmt::format("X-Goog-Upload-Offset {} is not the {} bytes received", offset, session.received.size())));
            // Computed before appending, so received does not outgrow its limit. With 10 bytes
            // declared and 8 received, a chunk of 3 makes 11; such an upload can no longer come
            // out right and is dropped.
            const auto total = session.received.size() + chunk.size();
            if (total > options.maxUploadBytes || (session.declaredSize && total > *session.declaredSize)) {
                uploads.erase(found);
                return std::unexpected(Failure(
                    invalidRequest(Service::storage, "the upload exceeds its declared or allowed size"), 413));
            }
            session.received += chunk;
        }
        // Without finalize the upload stays open for the next chunk; with it, a chunk in the same
        // request has been appended by now.
        if (!commands.contains("finalize")) return progress(session, "active");
        // Finalizing too early is refused but keeps the session and its bytes, so the client can
        // send the rest and finalize again.
        if (session.declaredSize && session.received.size() != *session.declaredSize)
            return std::unexpected(invalidRequest(
                Service::storage, fmt::format("the upload has {} of its {} bytes", session.received.size(),
                                              *session.declaredSize)));
        // Taken out of the map before the lock ends, so a second finalize finds no upload and the
        // object is stored once. If storing then fails, the client has to start a new upload.
        finished = std::move(session);
        uploads.erase(found);
    }
    auto stored = TRY(storeUpload(finished.objectPath, finished.received, finished.contentType, finished.md5Hash, token));
    // Tells the client that the upload is complete; the body remains the object's metadata from
    // storeUpload.
    stored.headers = {{"X-Goog-Upload-Status", "final"}};
    return stored;
}

} // namespace CloudBackend
