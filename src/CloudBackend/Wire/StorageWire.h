// The wire form of the storage protocol's object metadata.

#pragma once

// The storage protocol's object metadata.

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Storage.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend::RestWire {

using DesktopCore::JSONValue;

// {"name", "bucket", "generation", "contentType", "size": "123", "timeCreated", "updated",
// "md5Hash"?, "downloadTokens": "t1,t2", "metadata": {"sha256": hex}}.
JSONValue encodeStorageMetadata(const StorageMetadata& metadata, std::string_view bucket,
                                const std::vector<std::string>& downloadTokens);
struct StorageObject {
    StorageMetadata metadata;
    std::vector<std::string> downloadTokens;
};
std::expected<StorageObject, BackendError> decodeStorageMetadata(const JSONValue& json);

} // namespace CloudBackend::RestWire
