// How the publisher's key is read and checks signatures, and where the program is installed.

#include "DesktopCore/Update/PublisherKey.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/Cryptography.h"
#include "DesktopCore/Digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#ifndef KORVANE_UPDATE_PUBLISHER_KEY
// Turns raw bytes, base64 or PEM into a 32-byte key, then uses that key to check signatures and
// derive a short identifier. The installed key comes from a compiled-in string or from a PEM file
// that is accepted only after ownership and permission checks on it and its folders. PEM parsing
// and signature checks go through the cryptography library, and without it they yield no key and a
// failed check. A separate path comparison tells whether a program lies under a prefix.
#define KORVANE_UPDATE_PUBLISHER_KEY ""
#endif
#ifndef KORVANE_INSTALL_PREFIX
#define KORVANE_INSTALL_PREFIX "/usr/local"
#endif

namespace DesktopCore {

namespace {

// Mode 0644 with the right owner passes; 0664 fails on the group write bit.
bool isProtected(const struct stat& status, unsigned owner)
{
    return status.st_uid == owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::optional<PublisherKey> PublisherKey::fromRaw(std::span<const std::uint8_t> bytes)
{
    // The copy below relies on this check, since the array holds exactly 32 bytes.
    if (bytes.size() != size) return std::nullopt;
    std::array<std::uint8_t, size> raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return PublisherKey(raw);
}

std::optional<PublisherKey> PublisherKey::fromBase64(std::string_view text)
{
    const auto bytes = base64Decode(text);
    if (!bytes) return std::nullopt;
    return fromRaw(*bytes);
}

std::optional<PublisherKey> PublisherKey::fromPEM(std::string_view text)
{
    const auto library = cryptography();
    if (!library) return std::nullopt;
    const auto raw = (*library)->ed25519FromPEM(text);
    if (!raw) return std::nullopt;
    return PublisherKey(*raw);
}

std::optional<PublisherKey> PublisherKey::installed()
{
    // A compiled key that does not decode gives none; the file is not tried in its place.
    if (const std::string_view compiled = KORVANE_UPDATE_PUBLISHER_KEY; !compiled.empty()) return fromBase64(compiled);
    return readProtectedFile(installationPrefix() / installedFileName);
}

std::optional<PublisherKey> PublisherKey::readProtectedFile(const std::filesystem::path& file, unsigned owner,
                                                           const std::filesystem::path& trustedFolder)
{
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link.
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* descriptor) {
        close(*descriptor);
        delete descriptor;
    });
    struct stat status {};
    // These checks look at the open descriptor, so they describe the same file that is read below,
    // even if the path is replaced meanwhile.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !isProtected(status, owner) || status.st_size > 16 * 1024)
        return std::nullopt;
    // Every folder above must be as protected, or someone could swap the file by renaming a folder.
    for (auto folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        struct stat above {};
        // lstat does not follow links, so a symbolic link among the folders fails the directory
        // test.
        if (lstat(folder.c_str(), &above) != 0 || !S_ISDIR(above.st_mode) || !isProtected(above, owner)) return std::nullopt;
        if (folder == trustedFolder || folder == folder.root_path()) break;
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    if (read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::nullopt;
    return fromPEM(text);
}

std::string PublisherKey::teamIdentifier() const
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    const auto digest = sha256(std::span<const std::uint8_t>(raw_));
    // Ten base32 digits: the first 50 bits of the digest.
    std::string identifier;
    std::uint64_t bits = 0;
    // Seven bytes give 56 bits, enough for the 50 that are used.
    for (int i = 0; i < 7; ++i) bits = (bits << 8) | digest[static_cast<std::size_t>(i)];
    // Digit 0 takes bits 55 to 51 (shift 51) and digit 9 takes bits 10 to 6 (shift 6); the lowest
    // six bits are dropped.
    for (int digit = 0; digit < 10; ++digit) identifier += alphabet[(bits >> (51 - 5 * digit)) & 31];
    return identifier;
}

bool PublisherKey::verifies(std::string_view message, std::span<const std::uint8_t> signature) const
{
    if (signature.size() != 64) return false;
    const auto library = cryptography();
    // Without the library nothing is verified, so no update is trusted.
    return library && (*library)->verifyEd25519(
                          raw_, {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()}, signature);
}

std::filesystem::path installationPrefix() { return KORVANE_INSTALL_PREFIX; }

bool isInsidePrefix(const std::filesystem::path& program, const std::filesystem::path& prefix)
{
    // Normalising first resolves dots by text alone, so "/opt/korvane/../other" becomes
    // "/opt/other" and is not inside "/opt/korvane".
    auto inner = program.lexically_normal();
    auto outer = prefix.lexically_normal();
    if (!inner.is_absolute() || !outer.is_absolute()) return false;
    auto a = inner.begin();
    for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
        // A trailing separator reads as an empty last component.
        if (b->empty()) continue;
        if (a == inner.end() || *a != *b) return false;
    }
    return true;
}

} // namespace DesktopCore
