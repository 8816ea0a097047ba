// What the publisher signs for one release.

#pragma once

#include "DesktopCore/Update/PublisherKey.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopCore {

// What the publisher signs for one release: the archive's SHA-512, its version and its platform.
// The signed file travels beside the archive (its address with ".sig" appended) and holds the
// statement's lines followed by one line "signature=<base64 of the Ed25519 signature>" over
// exactly the bytes before it:
//   korvane-update-statement 1
//   sha512=<128 lower-case hexadecimal digits>
//   version=<version>
//   platform=<platform key>
struct UpdateStatement {
    static constexpr std::string_view header = "korvane-update-statement 1";
    static constexpr std::string_view fileSuffix = ".sig";
    // A signed statement is a few hundred bytes; anything far larger is not one.
    static constexpr std::int64_t maximumFileSize = 64 * 1024;

    std::string sha512;
    std::string version;
    std::string platform;

    // The statement of a signed file when its signature verifies under `key` and its lines are
    // exactly the form above; none otherwise.
    static std::optional<UpdateStatement> readSigned(std::string_view file, const PublisherKey& key);

    friend bool operator==(const UpdateStatement&, const UpdateStatement&) = default;
};

} // namespace DesktopCore
