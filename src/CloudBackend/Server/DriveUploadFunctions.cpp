// How the local server copies a stored file to an external drive link and records the transfer.

#include "CloudBackend/Server/DriveUploadFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Storage.h"

#include <algorithm>
#include <array>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

// The largest file sent in one call.
constexpr std::int64_t maxTransferBytes = 524'288'000;

// One supported kind of link: the link's stored "type" selects the row, the provider is the key
// under which the caller's access token is looked up, and the scope is what a caller without a
// token is told to ask for. The views point at string literals, so they stay valid for the whole
// run.
struct DriveKind {
    std::string_view type;
    std::string_view provider;
    std::string_view scope;
};
// Rows may share a provider: "google_drive" and "gedeelde_drive" both look under "Google", so one
// stored token serves both. A link whose type has no row here is refused as failed-precondition.
constexpr std::array<DriveKind, 4> driveKinds{{
    {"google_drive", "Google", "https://www.googleapis.com/auth/drive.file"},
    {"gedeelde_drive", "Google", "https://www.googleapis.com/auth/drive.file"},
    {"onedrive", "Microsoft", "Files.ReadWrite"},
    {"sharepoint", "Microsoft", "Sites.ReadWrite.All"},
}};

// A missing field and a field that is no string both read as empty, so callers need only test for
// empty.
std::string text(const DocumentSnapshot& record, std::string_view field)
{
    const AnyValue* value = record.get(field);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// Null stands for a missing, non-string or malformed identifier alike. The result points into the
// payload, which must outlive it.
const std::string* payloadID(const AnyValue& payload, std::string_view key)
{
    const AnyValue* value = payload[key];
    return value && value->stringValue() && isValidPathSegmentID(*value->stringValue()) ? value->stringValue() : nullptr;
}

// Accepts only a relative path whose segments are all non-empty and neither "." nor "..".
// "a/b.pdf" passes; "/a", "a//b" and "a/../b" fail, and so does "a/", whose last segment is empty.
bool safeObjectPath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
    while (true) {
        const auto slash = path.find('/');
        // Without a further slash the position is npos and this takes the whole rest, so the last
        // segment is checked too before the loop ends.
        const auto segment = path.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

} // namespace

void registerDriveUploadFunctions(LocalBackend& backend)
{
    // The handler captures these two handles by value and keeps no reference to the backend
    // itself.
    auto db = backend.firestore();
    auto storage = backend.storage();
    backend.functionRegistry().registerFunction(
        "uploadToExternalDrive",
        [db, storage](const AnyValue& request, const CallContext& context, const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const std::string& uid = *context.uid;
            const AnyValue& payload = callPayload(request);
            const auto* fileId = payloadID(payload, "fileId");
            const auto* linkId = payloadID(payload, "koppelingId");
            if (!fileId || !linkId) return std::unexpected(functionsError(StatusCode::invalidArgument, "fileId of koppelingId ontbreekt of is ongeldig."));

            // Only the caller's own, switched-on link.
            auto link = db->collection("accounts").document(uid).collection("externe-drive-koppelingen").document(*linkId).get();
            if (!link) return std::unexpected(link.error());
            // An absent link, one that is switched off and one whose "isActief" is no boolean all
            // end in the same not-found answer.
            const AnyValue* active = link->exists() ? link->get("isActief") : nullptr;
            if (!active || active->boolValue() != true)
                return std::unexpected(functionsError(StatusCode::notFound, "Drive-koppeling niet gevonden of niet actief."));
            const std::string type = text(*link, "type");
            const auto kind = std::ranges::find_if(driveKinds, [&](const DriveKind& candidate) { return candidate.type == type; });
            if (kind == driveKinds.end()) return std::unexpected(functionsError(StatusCode::failedPrecondition, "Onbekend type drive."));

            auto tokens = db->collection("connectorOAuthTokens").document(uid).get();
            if (!tokens) return std::unexpected(tokens.error());
            const AnyValue* accessTokens = tokens->exists() ? tokens->get("accessTokens") : nullptr;
            // Tokens are kept per caller and provider, not per link.
            const AnyValue* token = accessTokens ? (*accessTokens)[kind->provider] : nullptr;
            // The details name the provider and scope, so the client can start the right sign-in.
            if (!token || !token->stringValue() || token->stringValue()->empty()) {
                auto error = functionsError(StatusCode::failedPrecondition, "EXTERNAL_DRIVE.CONNECT_REQUIRED");
                error.details = AnyValue(AnyValue::Map{{"provider", AnyValue(std::string(kind->provider))},
                                                        {"scopes", AnyValue(AnyValue::Array{AnyValue(std::string(kind->scope))})}});
                return std::unexpected(std::move(error));
            }

            // Only the caller's own stored file.
            auto record = db->collection("bestanden").document(*fileId).get();
            if (!record) return std::unexpected(record.error());
            std::string owner = record->exists() ? text(*record, "ownerUid") : std::string();
            // "ownerUid" decides when it is filled in; the creator in the record's metadata counts
            // only when it is empty.
            if (owner.empty() && record->exists()) owner = text(*record, "_fl_meta_.createdBy");
            // Someone else's file gets the same answer as a missing one, so the reply does not
            // reveal that the identifier exists.
            if (!record->exists() || owner != uid) return std::unexpected(functionsError(StatusCode::notFound, "Bestand niet gevonden."));
            std::string folder = text(*record, "storagePath");
            // "docs" and "a.pdf" must join as "docs/a.pdf"; an empty folder leaves the bare file
            // name.
            if (!folder.empty() && !folder.ends_with('/')) folder += '/';
            const std::string file = text(*record, "file");
            // The joined path is checked because both parts come from the record. As the file part
            // starts on a segment boundary, this also keeps ".." out of the target path below.
            if (file.empty() || !safeObjectPath(folder + file))
                return std::unexpected(functionsError(StatusCode::invalidArgument, "Het opslagpad van het bestand is ongeldig."));
            auto bytes = storage->download(folder + file, maxTransferBytes, {});
            if (!bytes) return std::unexpected(bytes.error());
            // The source folder is dropped: "docs/a.pdf" sent over link "k1" lands in
            // "externe-drives/<uid>/k1/a.pdf".
            const std::string target = "externe-drives/" + uid + "/" + *linkId + "/" + file;
            const std::string contentType = text(*record, "contentType");
            if (auto stored = storage->upload(target, *bytes, contentType.empty() ? "application/octet-stream" : contentType, {}, {}); !stored)
                return std::unexpected(stored.error());
            // Recorded only after the copy has succeeded, so a failed download or upload leaves no
            // transfer behind.
            if (auto logged = db->collection("externeDriveUploads").add(DocumentData{{"uid", AnyValue(uid)},
                                                                                       {"fileId", AnyValue(*fileId)},
                                                                                       {"koppelingId", AnyValue(*linkId)},
                                                                                       {"provider", AnyValue(std::string(kind->provider))},
                                                                                       {"objectPath", AnyValue(target)},
                                                                                       {"aangemaakt", FieldValue::serverTimestamp()}});
                !logged)
                return std::unexpected(logged.error());
            return AnyValue::map({{"success", true}});
        });
}

} // namespace CloudBackend
