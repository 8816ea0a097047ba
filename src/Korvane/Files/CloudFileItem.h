// A stored file as the file manager shows it: its record, its processing message and its menu entries.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

namespace CloudBackend {
struct DocumentSnapshot;
}

namespace Korvane {

class L10n;

// The parsed "statusBericht" of a stored file: a known processing key with its parameters, and a
// detail (never empty) shown after it in brackets.
struct ProcessingMessage {
    std::string key;
    std::map<std::string, std::string, std::less<>> params;
    std::optional<std::string> detail;

    // None for an absent or blank text; an unknown text becomes UNKNOWN_ERROR with itself as detail.
    static std::optional<ProcessingMessage> parse(const std::optional<std::string>& text);
    // In the translator's language; none: the shared translator.
    std::string text(const L10n* l10n = nullptr) const;

    friend bool operator==(const ProcessingMessage&, const ProcessingMessage&) = default;
};

// One "bestanden" record as the file manager shows it. Every field has a default, so any record
// with data decodes; a field of another type than expected counts as absent.
struct CloudFileItem {
    std::string id;
    std::string file;
    std::optional<std::string> originalFileName;
    // Always ends with "/".
    std::string storagePath = "flamelink/media/";
    std::string contentType;
    std::string type = "files";
    bool isGenerated = true;
    std::optional<DesktopCore::Timestamp> created;
    std::optional<DesktopCore::Timestamp> expires;
    std::string status;
    std::optional<std::string> statusBericht;
    std::optional<std::string> phase;
    std::optional<std::int64_t> part;
    std::optional<std::int64_t> parts;
    bool processingStarted = false;
    bool audioDeleted = false;
    bool audioCleanupFailed = false;
    bool hidden = false;
    bool isPublic = false;

    // None when the record has no data.
    static std::optional<CloudFileItem> decode(std::string id, const DesktopCore::AnyValue::Map* data);
    // None when no document stands at the snapshot's path.
    static std::optional<CloudFileItem> decode(const CloudBackend::DocumentSnapshot& document);

    std::string displayName() const;
    // The reduced copy in the folder's "sized/240/", or the file itself in a public folder.
    std::string thumbnailPath() const;
    // The object itself.
    std::string objectPath() const { return storagePath + file; }
    bool matches(std::string_view query) const;
    // The processing note under the name, and whether it reports a failure.
    std::optional<std::pair<std::string, bool>> statusNote(const L10n* l10n = nullptr) const;
    // The backend's current processing phase, translated; none outside the known phases.
    std::optional<std::string> phaseText(const L10n* l10n = nullptr) const;

    std::string sortName() const;
    bool isUploaded() const { return !isGenerated; }
    // The backend is still reading the file: "verwerken", "hergenereren" or "initialiseren".
    bool isProcessing() const { return status == "verwerken" || status == "hergenereren" || status == "initialiseren"; }
    std::chrono::system_clock::time_point createdSortDate() const;
    std::chrono::system_clock::time_point expiresSortDate() const;

    // The last name of a path or address, its query cut off and percent-decoding applied.
    static std::string baseFileName(std::string_view text);
    static std::optional<std::string> knownProcessingKey(std::string_view key);
    static std::string processingErrorText(const std::optional<std::string>& statusBericht, const L10n* l10n = nullptr);
    // Why a local file may not be uploaded: a former Office format at any size, or more than its
    // kind's limit (images 20 MiB, audio 1024 MiB, others 150 MiB); none when it may.
    static std::optional<std::string> uploadRejection(std::string_view fileName, std::int64_t size);

    // Equal when what the table shows of them is equal.
    friend bool operator==(const CloudFileItem& a, const CloudFileItem& b)
    {
        return a.id == b.id && a.file == b.file && a.originalFileName == b.originalFileName && a.status == b.status &&
               a.statusBericht == b.statusBericht && a.phase == b.phase && a.part == b.part && a.expires == b.expires &&
               a.storagePath == b.storagePath && a.audioDeleted == b.audioDeleted;
    }
};

} // namespace Korvane

// An item is known by its record: the hash covers the identifier alone.
template <> struct std::hash<Korvane::CloudFileItem> {
    std::size_t operator()(const Korvane::CloudFileItem& item) const noexcept { return std::hash<std::string>{}(item.id); }
};

namespace Korvane {

// What a row of the file table offers when it is dragged out: the record, the stored object, the
// name the dropped file gets, and the tenant the object is resolved under. The file itself is made
// from these four when the drag starts.
struct CloudFileDrag {
    std::string id;
    // The item's storage path and file joined as they are, with no separator added.
    std::string path;
    std::string name;
    std::string tenant;

    static CloudFileDrag of(const CloudFileItem& item, std::string tenant)
    {
        return CloudFileDrag{item.id, item.storagePath + item.file, item.displayName(), std::move(tenant)};
    }
    friend bool operator==(const CloudFileDrag&, const CloudFileDrag&) = default;
};

// The lower-case extension after the last dot of the last path component; empty when none.
std::string lowerCaseExtension(std::string_view name);
bool isAudioExtension(std::string_view lowerCaseExtension);

// One entry of the file list's context menu: what it does, its key, and whether it is offered
// enabled. `divider` entries carry no key.
struct FileMenuEntry {
    enum class Action { open, openWithDefaultApp, download, useInChat, driveUpload, summary, regenerate, autoDelete, rename, remove,
                        downloadZip, divider };
    Action action;
    std::string key;
    // The title ends in "…": the entry opens a dialog or sheet first.
    bool ellipsis = false;
    bool enabled = true;
    friend bool operator==(const FileMenuEntry&, const FileMenuEntry&) = default;
};
// The context menu of these records (already resolved, in the menu's order): the one-file menu
// for one, the selection menu for several, nothing for none. `driveUpload` says whether the listed
// kind and the user's drive links allow sending files to a drive; `chat` whether a chat can take them.
std::vector<FileMenuEntry> fileMenuEntries(const std::vector<CloudFileItem>& items, bool driveUpload, bool chat = true);

} // namespace Korvane
