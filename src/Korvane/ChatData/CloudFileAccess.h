// The signed-in user's local copies of cloud files: by storage path and by generated-image reference.

#pragma once

#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/ChatData/CloudFileCache.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace Korvane {

// Whose file store downloads: the signed-in user and tenant and the backend's services.
struct CloudFileAccount {
    std::string uid;
    std::string tenant;
    CloudFileStore::Services services;
};

// The local copy of a storage path through the process's cache. A failed download gives its own
// error in words (the text of a file failure, or the backend error's message).
void cachedCloudFileURL(const QString& storagePath, const CloudFileAccount& account, CloudFileCache::Done done);

// The same copies as a file path, for the composer's cloud file picker and cloud attachments;
// none when the download failed. `done` comes on the main thread.
using CloudFileCopy =
    std::function<void(const std::string& storagePath, std::function<void(std::optional<std::filesystem::path>)> done)>;
CloudFileCopy cloudFileCopy(CloudFileAccount account);

// The local copy of one generated image: the storage path of its reference (a "bestanden" record of
// the default database where it names one), then its cached copy; nothing when either fails.
using GeneratedImageFiles =
    std::function<void(const QString& reference, std::function<void(std::optional<QString> localPath)> done)>;
GeneratedImageFiles generatedImageFiles(CloudFileAccount account);

} // namespace Korvane
