// The validated release manifest and the platform this client reads it for.

#pragma once

#include "DesktopCore/Update/UpdateError.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopCore {

// Which release of the manifest this client reads: the key under "platforms" and the file
// extension every download must carry (compared lower-cased, after the last slash).
struct UpdatePlatform {
    std::string key;
    std::string fileExtension;

    // This client's release: a compressed tar archive.
    static UpdatePlatform current() { return {"linux", "tar.xz"}; }
    friend bool operator==(const UpdatePlatform&, const UpdatePlatform&) = default;
};

// The release manifest ("version.json") of the public release folder, validated: the offered
// version and the one download of this platform and processor family.
struct UpdateManifest {
    // One gibibyte: a manifest announcing more is refused, and so is a download growing past it.
    static constexpr std::int64_t maximumSize = 1'073'741'824;

    // As written, a leading "v" kept.
    std::string version;
    // Kept as text, never interpreted.
    std::optional<std::string> releaseDate;
    // Absolute https address inside the release folder.
    std::string url;
    // 128 lower-case hexadecimal digits.
    std::string sha512;
    std::optional<std::int64_t> size;

    // `baseURL` is the trusted release folder (https, ending in "/"); `architecture` the processor
    // family key ("x64"; "arm64" also falls back to the platform object's own entry). Pure.
    static std::expected<UpdateManifest, UpdateError> parse(std::string_view bytes, std::string_view baseURL,
                                                            std::string_view architecture,
                                                            const UpdatePlatform& platform);

    friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

namespace UpdateMessages {
inline constexpr std::string_view invalidVersion = "Het versiemanifest bevat geen geldige versie.";
inline constexpr std::string_view missingFile = "Het updatebestand ontbreekt in het versiemanifest.";
inline constexpr std::string_view untrustedLocation = "Het updatebestand gebruikt geen vertrouwde downloadlocatie.";
inline constexpr std::string_view invalidChecksum = "De checksum van het updatebestand is ongeldig.";
inline constexpr std::string_view tooLarge = "Het updatebestand is groter dan toegestaan.";
} // namespace UpdateMessages

// Whether `text` starts as "^v?\d+\.\d+\.\d+" (a capital V does not count). Only ASCII digits
// count: compareVersions reads other digits as 0, so such a version could never be newer and is
// refused as invalid instead.
bool startsWithReleaseVersion(std::string_view text, bool allowLeadingV = true);

} // namespace DesktopCore
