// The check that a downloaded release archive comes from the publisher, and its refusals.

#pragma once

#include "DesktopCore/Clock.h"
#include "DesktopCore/Update/PublisherKey.h"
#include "DesktopCore/Update/UpdateArchive.h"
#include "DesktopCore/Update/UpdateError.h"
#include "DesktopCore/Update/UpdateManifest.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopCore {

namespace UpdateMessages {
inline constexpr std::string_view publisherUnknown =
    "De uitgever van deze app is niet vast te stellen; de update kan niet worden gecontroleerd.";
inline constexpr std::string_view archiveNotSigned = "Het updatebestand is niet ondertekend door de uitgever van deze app.";
inline constexpr std::string_view cannotOpen = "Het updatebestand kan niet worden geopend om het te controleren.";
inline constexpr std::string_view notOneApplication = "Het updatebestand bevat niet precies één app.";
inline constexpr std::string_view applicationNotSigned =
    "De app in het updatebestand is niet ondertekend door de uitgever van deze app.";
inline constexpr std::string_view unexpectedApplication = "De app in het updatebestand is niet de verwachte app.";
inline constexpr std::string_view olderVersion = "Het updatebestand bevat een oudere versie dan verwacht.";
inline constexpr std::string_view cannotMark = "Het updatebestand kan niet als download worden gemarkeerd.";
} // namespace UpdateMessages

// Proves, before a downloaded release archive is handed to the user, that it comes from the
// running application's publisher, holds the expected application and is not older than what runs
// or what was offered. Built by the caller for one verification; blocking.
//
// The publisher signs a statement of the archive's SHA-512, version and platform (UpdateStatement);
// the archive is unpacked in a child process under a watchdog into a private folder, which is
// removed on every way out. "The application" is the one top-level folder holding
// "application-info.json" with {"bundleIdentifier": ..., "version": "x.y.z"}.
class UpdateVerifier {
public:
    // Where the application's facts lie inside its folder in the archive.
    static constexpr std::string_view applicationInfoFile = "application-info.json";
    static constexpr std::string_view folderPrefix = "desktop-app-update-mount-";
    // Unpacks the archive into the folder; false on any refusal.
    using Unpacker = std::function<bool(const std::filesystem::path& archive, const std::filesystem::path& folder)>;

    std::string teamIdentifier;
    std::string bundleIdentifier;
    std::string runningVersion;
    std::optional<std::string> offeredVersion;
    // None refuses every update: there is nothing to check a signature against.
    std::optional<PublisherKey> publisherKey;
    UpdatePlatform platform = UpdatePlatform::current();
    UpdateArchive::Limits limits;
    // Where the private folder is made; the system's temporary folder when empty.
    std::filesystem::path temporaryFolder;
    // The libarchive unpacking in a watched child on the boot clock, unless replaced.
    Unpacker unpack;

    UpdateVerifier(std::string teamIdentifier, std::string bundleIdentifier, std::string runningVersion,
                   std::optional<std::string> offeredVersion, std::optional<PublisherKey> publisherKey);

    // `statement` is the signed statement file that came beside the archive.
    std::expected<void, UpdateError> verify(const std::filesystem::path& archive,
                                            const std::filesystem::path& statement) const;

    // Marks the file as downloaded from `sourceURL` (the "user.xdg.origin.url" attribute) and reads
    // the mark back. A file system without user attributes counts as marked.
    static std::expected<void, UpdateError> markAsDownload(const std::filesystem::path& file, std::string_view sourceURL);

    // The publisher check that precedes each signature check: a well-formed team identifier (and
    // application identifier, when given) and a publisher key of that team.
    std::expected<void, UpdateError> requirement(std::optional<std::string_view> identifier) const;

private:
    std::expected<void, UpdateError> inspect(const std::filesystem::path& folder, const std::string& signedVersion) const;
};

} // namespace DesktopCore
