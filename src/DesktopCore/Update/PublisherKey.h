// The publisher's key that update statements must be signed with, and the program's installation prefix.

#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace DesktopCore {

// The publisher's Ed25519 public key that update statements must be signed with. It is as trusted
// as the program itself: compiled in, or read from a root-owned file in the installation prefix;
// never from a user setting or the environment.
class PublisherKey {
public:
    static constexpr std::size_t size = 32;
    // Beside the installed resources: "<prefix>/share/korvane/update-publisher.pem".
    static constexpr std::string_view installedFileName = "share/korvane/update-publisher.pem";

    static std::optional<PublisherKey> fromRaw(std::span<const std::uint8_t> bytes);
    // The 32 raw bytes in standard base64.
    static std::optional<PublisherKey> fromBase64(std::string_view text);
    // A PEM "PUBLIC KEY" block of an Ed25519 key.
    static std::optional<PublisherKey> fromPEM(std::string_view text);

    // The key compiled into the program, else the one in the installation prefix; none when
    // neither exists (updates are then refused).
    static std::optional<PublisherKey> installed();
    // The key in `file` when the file and every folder above it, up to `trustedFolder`, belong to
    // `owner` (root in the product) and nobody else can write them; none otherwise.
    static std::optional<PublisherKey> readProtectedFile(const std::filesystem::path& file, unsigned owner = 0,
                                                         const std::filesystem::path& trustedFolder = "/");

    const std::array<std::uint8_t, size>& raw() const { return raw_; }
    // Ten upper-case letters and digits derived from the key (base32 of its SHA-256), so a
    // publisher is named the same way on every installation.
    std::string teamIdentifier() const;
    bool verifies(std::string_view message, std::span<const std::uint8_t> signature) const;

    friend bool operator==(const PublisherKey&, const PublisherKey&) = default;

private:
    explicit PublisherKey(const std::array<std::uint8_t, size>& raw) : raw_(raw) {}
    std::array<std::uint8_t, size> raw_;
};

// The prefix the program is installed under (the build's install prefix).
std::filesystem::path installationPrefix();
// Whether `program` lies inside `prefix`, compared component by component (so "/opt/korvane-old"
// is not inside "/opt/korvane"). Both are taken as given; resolve them first.
bool isInsidePrefix(const std::filesystem::path& program, const std::filesystem::path& prefix);

} // namespace DesktopCore
