// The former desktop application's data key and why it cannot be read.

#pragma once

#include "DesktopAgent/Import/ElectronImportSource.h"

#include "DesktopCore/Bytes.h"
#include "DesktopCore/SafeStorageCipher.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace DesktopAgent {

struct ElectronKeyError {
    enum class Kind {
        keychain,       // the secret store failed with `status`
        noKeyFile,      // the key file is missing or fails the guarded read
        notFound,       // no usable secret for the application
        denied,         // the secret store refused, or the user dismissed its prompt
        invalidKeyFile, // the key file does not decrypt to a valid key
    };
    Kind kind = Kind::invalidKeyFile;
    std::int32_t status = 0;

    static ElectronKeyError of(Kind kind) { return {kind, 0}; }
    friend bool operator==(const ElectronKeyError&, const ElectronKeyError&) = default;
};

// The former application's 32-byte data key, kept in its file "desktop-data-key" under the safe
// storage scheme of its framework. Three forms are read:
//   "v10" with the secret store's password and 1003 iterations (as the macOS builds wrote it);
//   "v10" with the fixed fallback password and 1 iteration (Linux builds without a secret store);
//   "v11" with the secret store's password and 1 iteration (Linux builds with one).
// Stateless; the routines may run at the same time.
namespace ElectronDataKey {

using Key = std::array<std::uint8_t, 32>;

// The secret of the item labelled `serviceName`, or a keychain status (KeychainStatus numbers).
using PasswordLookup = std::function<std::expected<DesktopCore::Bytes, std::int32_t>(std::string_view serviceName)>;

inline constexpr std::uint64_t maxKeyFileSize = 16384;

// "<application name> Safe Storage".
std::string serviceName(std::string_view applicationName);
// The key of the source's key file. A file that cannot be read is `noKeyFile` and no secret is
// looked up; the fallback form is tried before the secret store is asked.
std::expected<Key, ElectronKeyError> load(const ElectronImportSource& source, std::string_view applicationName,
                                          const PasswordLookup& lookup);
// The secret store's password, its statuses mapped to the key errors.
std::expected<DesktopCore::Bytes, ElectronKeyError> keychainPassword(std::string_view applicationName,
                                                                     const PasswordLookup& lookup);
// PBKDF2 with HMAC-SHA1 of the password over the salt, filling the whole of `output`: 0 on success,
// non-zero when the derivation failed. The scheme's 1003 iterations unless told otherwise (Linux
// builds used 1).
int deriveKey(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
              std::span<std::uint8_t> output, int iterations = DesktopCore::SafeStorageCipher::macIterations);
// Decrypts "v10" or "v11" file bytes with the password and iteration count.
std::expected<Key, ElectronKeyError> decryptKeyFile(std::span<const std::uint8_t> file,
                                                    std::span<const std::uint8_t> password, int iterations);
// Exactly 64 lower-case hexadecimal digits.
std::expected<Key, ElectronKeyError> parseHexKey(std::string_view text);

} // namespace ElectronDataKey

} // namespace DesktopAgent
