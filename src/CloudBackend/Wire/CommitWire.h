// The wire form of the document database's writes and commits.

#pragma once

// Writes and :commit of the document database.

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend::RestWire {

using DesktopCore::JSONValue;

// {"update": {"name", "fields"}, "updateMask": {"fieldPaths"}, "updateTransforms": [{"fieldPath",
// "setToServerValue": "REQUEST_TIME"}], "currentDocument": {"exists"} | {"updateTime"}}, or
// {"delete": name, ...}, or {"verify": name, "currentDocument"}.
JSONValue encodeWrite(const Write& write, std::string_view project, std::string_view database);
// Refuses transforms other than REQUEST_TIME, unknown members and the legacy "transform" write.
std::expected<Write, BackendError> decodeWrite(const JSONValue& json, std::string_view project,
                                               std::string_view database);

// The transaction is wire text for encodeCommitRequest.
struct CommitRequest {
    std::vector<Write> writes;
    std::optional<std::string> transaction;
};
JSONValue encodeCommitRequest(const CommitRequest& request, std::string_view project, std::string_view database);
// The transaction comes back as the engine's identifier. Unknown members are refused.
std::expected<CommitRequest, BackendError> decodeCommitRequest(const JSONValue& body, std::string_view project,
                                                               std::string_view database);
// {"writeResults": [{"updateTime", "transformResults"?: [{"timestampValue"}...]}...], "commitTime"}:
// a write's server timestamps come back as its transform results.
JSONValue encodeCommitResponse(DesktopCore::Timestamp commitTime, const std::vector<Write>& writes);
std::expected<DesktopCore::Timestamp, BackendError> decodeCommitResponse(const JSONValue& json);

} // namespace CloudBackend::RestWire
