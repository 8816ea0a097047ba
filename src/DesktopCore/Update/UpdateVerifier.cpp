// How a downloaded release archive is checked, unpacked and marked before the user gets it.

#include "DesktopCore/Update/UpdateVerifier.h"

#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/SystemRandom.h"
#include "DesktopCore/Update/UpdateStatement.h"
#include "DesktopCore/Update/UpdateVersions.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace DesktopCore {

namespace {

// Decides whether a downloaded archive may be handed over. verify() first needs a usable publisher
// key, then matches the signed statement against the expected platform and the archive's hash, and
// only then unpacks into a fresh private folder, where inspect() compares the application's own
// facts with the signed version, the running version and the offered one. The folder is removed
// after either result. markAsDownload() stands apart: it records the source address as a file
// attribute and needs no verifier object.
constexpr const char* originAttribute = "user.xdg.origin.url";

std::unexpected<UpdateError> failure(std::string_view message) { return std::unexpected(UpdateError{std::string(message)}); }

std::unexpected<UpdateError> systemFailure(int error) { return std::unexpected(UpdateError{std::strerror(error)}); }

// A version 4 UUID in its canonical upper-case form.
std::string randomUUID()
{
    std::array<unsigned char, 16> bytes{};
    if (!fillRandom({bytes.data(), bytes.size()})) {
        for (auto& byte : bytes) byte = static_cast<unsigned char>(std::rand());
    }
    // The upper half of byte 6 becomes the version digit 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // The top two bits become 10, the UUID variant: 0xFF turns into 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += fmt::format("{:02X}", bytes[i]);
    }
    return text;
}

bool isTeamIdentifier(std::string_view text)
{
    return text.size() == 10 && std::ranges::all_of(text, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool isApplicationIdentifier(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

// The whole file when it is a regular file no larger than `limit`.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::int64_t limit)
{
    struct stat status {};
    // lstat does not follow links, so a link in place of the file is refused even when it points
    // at a regular file. The size is tested before memory is set aside for it.
    if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit) return std::nullopt;
    std::ifstream input(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    // Fails when the file yields fewer bytes than lstat reported.
    if (!input.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
    return text;
}

std::optional<std::string> sha512OfFile(const std::filesystem::path& file)
{
    std::ifstream input(file, std::ios::binary);
    if (!input) return std::nullopt;
    SHA512Hasher hasher;
    std::vector<char> buffer(1 << 20);
    while (input) {
        input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually falls short and puts the stream in a failed state, but gcount
        // still gives its bytes, so they are hashed before the loop ends.
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(input.gcount())));
    }
    // Leaving the loop without reaching the end means a read error, and the hash of part of a file
    // must not be returned.
    if (!input.eof()) return std::nullopt;
    return hasher.finishHex();
}

// Removes the private folder even where the archive left folders without write permission.
void removeFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // is_directory follows links, so links are left out; otherwise the permissions of a link's
        // target would change. The rights are added before the iterator steps into the folder,
        // which it might not be able to read without them.
        if (it->is_directory(error) && !it->is_symlink(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    }
    std::filesystem::remove_all(folder, error);
}

} // namespace

UpdateVerifier::UpdateVerifier(std::string teamIdentifier, std::string bundleIdentifier, std::string runningVersion,
                               std::optional<std::string> offeredVersion, std::optional<PublisherKey> publisherKey)
    : teamIdentifier(std::move(teamIdentifier)), bundleIdentifier(std::move(bundleIdentifier)),
      runningVersion(std::move(runningVersion)), offeredVersion(std::move(offeredVersion)),
      publisherKey(std::move(publisherKey))
{
}

std::expected<void, UpdateError> UpdateVerifier::requirement(std::optional<std::string_view> identifier) const
{
    // Success also guarantees that publisherKey holds a value, which verify() relies on when it
    // dereferences it.
    if (!isTeamIdentifier(teamIdentifier) || (identifier && !isApplicationIdentifier(*identifier)) || !publisherKey ||
        publisherKey->teamIdentifier() != teamIdentifier)
        return failure(UpdateMessages::publisherUnknown);
    return {};
}

std::expected<void, UpdateError> UpdateVerifier::verify(const std::filesystem::path& archive,
                                                        const std::filesystem::path& statementFile) const
{
    TRY(requirement(std::nullopt));
    const auto signedText = readSmallFile(statementFile, UpdateStatement::maximumFileSize);
    const auto statement = signedText ? UpdateStatement::readSigned(*signedText, *publisherKey) : std::nullopt;
    // An unreadable archive gives no hash, and none never equals the signed text, so it is refused
    // here too.
    if (!statement || statement->platform != platform.key || sha512OfFile(archive) != statement->sha512)
        return failure(UpdateMessages::archiveNotSigned);

    std::error_code error;
    const auto base = temporaryFolder.empty() ? std::filesystem::temp_directory_path(error) : temporaryFolder;
    if (error) return systemFailure(error.value());
    const auto folder = base / (std::string(folderPrefix) + randomUUID());
    std::filesystem::create_directories(base, error);
    if (error) return systemFailure(error.value());
    // mkdir fails when the name already exists, so an existing folder is never reused; mode 0700
    // gives rights to the owner alone.
    if (mkdir(folder.c_str(), 0700) != 0) return systemFailure(errno);

    const bool unpacked = unpack ? unpack(archive, folder)
                                 : UpdateArchive::unpackInChild(archive, folder, limits, *BootClock::shared());
    // The outcome is held, not returned at once, so that the folder is also removed after a
    // refusal.
    auto outcome = unpacked ? inspect(folder, statement->version) : failure(UpdateMessages::cannotOpen);
    removeFolder(folder);
    return outcome;
}

std::expected<void, UpdateError> UpdateVerifier::inspect(const std::filesystem::path& folder,
                                                         const std::string& signedVersion) const
{
    std::error_code error;
    std::vector<std::filesystem::path> applications;
    // Only the top level is searched. Entries without the information file are ignored and do not
    // count as applications.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (std::filesystem::exists(it->path() / applicationInfoFile)) applications.push_back(it->path());
    if (error) return systemFailure(error.value());
    struct stat status {};
    // The count is tested first because front() needs an element. lstat makes a link to a folder
    // fail the folder test.
    if (applications.size() != 1 || lstat(applications.front().c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return failure(UpdateMessages::notOneApplication);

    TRY(requirement(bundleIdentifier));

    const auto text = readSmallFile(applications.front() / applicationInfoFile, 1 << 20);
    const auto info = text ? JSONValue::parse(*text) : std::expected<JSONValue, JSONError>(std::unexpected(JSONError{}));
    const JSONValue* identifier = info && info->objectValue() ? (*info)["bundleIdentifier"] : nullptr;
    const JSONValue* versionValue = info && info->objectValue() ? (*info)["version"] : nullptr;
    const std::string* version = versionValue ? versionValue->stringValue() : nullptr;
    if (!version) return failure(UpdateMessages::unexpectedApplication);
    // The signature covers the archive and names its version: an application of another version
    // is not the one the publisher signed.
    if (*version != signedVersion) return failure(UpdateMessages::applicationNotSigned);
    // The version already equals the signed text, but it must also start with three dotted
    // numbers, here without a leading "v".
    if (!identifier || !identifier->stringValue() || *identifier->stringValue() != bundleIdentifier ||
        !startsWithReleaseVersion(*version, false))
        return failure(UpdateMessages::unexpectedApplication);
    // Equal versions pass. With 1.2.0 running and 1.3.0 offered, 1.2.5 passes the first test and
    // fails the second.
    if (compareVersions(*version, runningVersion) < 0 || (offeredVersion && compareVersions(*version, *offeredVersion) < 0))
        return failure(UpdateMessages::olderVersion);
    return {};
}

std::expected<void, UpdateError> UpdateVerifier::markAsDownload(const std::filesystem::path& file, std::string_view sourceURL)
{
    if (setxattr(file.c_str(), originAttribute, sourceURL.data(), sourceURL.size(), 0) != 0) {
        // A file system without user attributes cannot carry the mark; nothing else can either.
        if (errno == ENOTSUP) return {};
        return systemFailure(errno);
    }
    std::array<char, 8192> value{};
    const auto length = getxattr(file.c_str(), originAttribute, value.data(), value.size());
    // An empty value counts as no mark, and one longer than the buffer makes getxattr fail, so
    // both are refused.
    if (length <= 0) return failure(UpdateMessages::cannotMark);
    return {};
}

} // namespace DesktopCore
