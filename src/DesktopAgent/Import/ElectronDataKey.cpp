// How the former desktop application's data key is read from its key file and the secret store.

#include "DesktopAgent/Import/ElectronDataKey.h"

#include "DesktopAgent/Import/ImportFileGuards.h"

#include "DesktopCore/Cryptography.h"
#include "DesktopCore/KeychainSecrets.h"
#include "DesktopCore/SafeStorageCipher.h"
#include "DesktopCore/UnicodeText.h"

#include <cstring>

namespace DesktopAgent::ElectronDataKey {

using DesktopCore::Bytes;
namespace SafeStorage = DesktopCore::SafeStorageCipher;

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::span<const std::uint8_t> bytesView(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool hasPrefix(std::span<const std::uint8_t> bytes, std::string_view prefix)
{
    return bytes.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

} // namespace

std::string serviceName(std::string_view applicationName) { return std::string(applicationName) + " Safe Storage"; }

std::expected<Key, ElectronKeyError> load(const ElectronImportSource& source, std::string_view applicationName,
                                          const PasswordLookup& lookup)
{
    auto file = ImportFileGuards::readRegularFile(source.keyFileURL(), maxKeyFileSize);
    if (!file) return std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::noKeyFile));
    // Without a secret store, Linux builds sealed with a fixed password: no prompt is needed then.
    if (hasPrefix(*file, "v10")) {
        if (auto key = decryptKeyFile(*file, bytesView(SafeStorage::linuxFallbackPassword), SafeStorage::linuxIterations))
            return key;
    }
    auto password = keychainPassword(applicationName, lookup);
    if (!password) return std::unexpected(password.error());
    const int iterations = hasPrefix(*file, "v11") ? SafeStorage::linuxIterations : SafeStorage::macIterations;
    auto key = decryptKeyFile(*file, *password, iterations);
    DesktopCore::wipe(password->data(), password->size());
    return key;
}

std::expected<Bytes, ElectronKeyError> keychainPassword(std::string_view applicationName, const PasswordLookup& lookup)
{
    namespace Status = DesktopCore::KeychainStatus;
    if (!lookup) return std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::notFound));
    auto found = lookup(serviceName(applicationName));
    if (found) {
        if (found->empty()) return std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::notFound));
        return std::move(*found);
    }
    switch (found.error()) {
    case Status::itemNotFound:
        return std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::notFound));
    case Status::interactionNotAllowed:
    case Status::failed:
    case -25243: // no access for the item
    case Status::userCanceled:
        return std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::denied));
    default:
        return std::unexpected(ElectronKeyError{ElectronKeyError::Kind::keychain, found.error()});
    }
}

int deriveKey(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
              std::span<std::uint8_t> output, int iterations)
{
    constexpr int failed = -1;
    if (output.empty() || iterations < 1) return failed;
    const auto library = DesktopCore::cryptography();
    if (!library) return failed;
    return (*library)->pbkdf2(DesktopCore::Cryptography::Hash::sha1, password, salt, iterations, output) ? 0 : failed;
}

std::expected<Key, ElectronKeyError> decryptKeyFile(std::span<const std::uint8_t> file,
                                                    std::span<const std::uint8_t> password, int iterations)
{
    const auto invalid = std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::invalidKeyFile));
    if (!hasPrefix(file, "v10") && !hasPrefix(file, "v11")) return invalid;
    SafeStorage::Key derived{};
    if (deriveKey(password, bytesView(SafeStorage::salt), derived, iterations) != 0) {
        DesktopCore::wipe(derived.data(), derived.size());
        return invalid;
    }
    auto plain = SafeStorage::decrypt(derived, file.subspan(3));
    DesktopCore::wipe(derived.data(), derived.size());
    if (!plain) return invalid;
    const std::string text(plain->begin(), plain->end());
    DesktopCore::wipe(plain->data(), plain->size());
    if (!DesktopCore::isValidUTF8(text)) return invalid;
    return parseHexKey(text);
}

std::expected<Key, ElectronKeyError> parseHexKey(std::string_view text)
{
    if (text.size() != 64) return std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::invalidKeyFile));
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::invalidKeyFile));
        key[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return key;
}

} // namespace DesktopAgent::ElectronDataKey
