// How the storage protocol's object metadata is written and read.

#include "CloudBackend/Wire/StorageWire.h"

#include "CloudBackend/Wire/ValueWire.h"
#include "CloudBackend/Wire/WireSupport.h"

#include <string>
#include <string_view>
#include <utility>

namespace CloudBackend::RestWire {

// Turns storage metadata into JSON and back. The encoder writes the modification time three ways:
// as both timestamps and as a generation in microseconds. The decoder insists on a name and a
// non-negative size and stops at the first error; a missing type, hash, time or token list leaves
// that member at its default. Download tokens travel as one comma-joined string, so a token must
// not contain a comma.
JSONValue encodeStorageMetadata(const StorageMetadata& metadata, std::string_view bucket,
                                const std::vector<std::string>& downloadTokens)
{
    std::string tokens;
    for (const auto& token : downloadTokens) {
        if (!tokens.empty()) tokens += ',';
        tokens += token;
    }
    const auto updated = formatTimestamp(metadata.updated);
    // Microseconds since the epoch: 5 seconds and 2,000,000 nanoseconds give 5002000. Digits below
    // a microsecond are dropped, so two changes within the same microsecond share a generation.
    const auto generation = metadata.updated.seconds * 1'000'000 + metadata.updated.nanoseconds / 1'000;
    return JSONValue::object({{"name", metadata.path},
                              {"bucket", bucket},
                              {"generation", std::to_string(generation)},
                              {"metageneration", "1"},
                              {"contentType", metadata.contentType},
                              {"size", std::to_string(metadata.size)},
                              {"timeCreated", updated},
                              {"updated", updated},
                              {"downloadTokens", tokens},
                              {"metadata", JSONValue::object({{"sha256", metadata.sha256}})}});
}

std::expected<StorageObject, BackendError> decodeStorageMetadata(const JSONValue& json)
{
    // Rewraps a message as a storage error, so a failure from the shared helpers is reported under
    // this service.
    const auto fail = [](std::string message) {
        return std::unexpected(BackendError(Service::storage, StatusCode::invalidArgument, std::move(message)));
    };
    StorageObject object;
    auto name = requireString(json, "name");
    if (!name) return fail(name.error().message);
    object.metadata.path = std::move(*name);
    const auto* size = json["size"];
    const auto bytes = size ? jsonInteger(*size) : std::nullopt;
    if (!bytes || *bytes < 0) return fail("size: expected a byte count");
    object.metadata.size = *bytes;
    if (const auto* type = json["contentType"]; type && type->stringValue())
        object.metadata.contentType = *type->stringValue();
    // An absent time is accepted, but one that is present must parse.
    if (const auto* updated = json["updated"]) {
        const auto moment = updated->stringValue() ? parseTimestamp(*updated->stringValue()) : std::nullopt;
        if (!moment) return fail("updated: expected an RFC 3339 time");
        object.metadata.updated = *moment;
    }
    if (const auto* custom = json["metadata"]) {
        if (const auto* sha = (*custom)["sha256"]; sha && sha->stringValue())
            object.metadata.sha256 = *sha->stringValue();
    }
    if (const auto* tokens = json["downloadTokens"]; tokens && tokens->stringValue()) {
        std::string_view rest = *tokens->stringValue();
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            // Without a comma the position is npos and substr takes the whole rest. Empty pieces
            // are skipped, so "a,,b" yields a and b.
            if (const auto token = rest.substr(0, comma); !token.empty()) object.downloadTokens.emplace_back(token);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return object;
}

} // namespace CloudBackend::RestWire
