// Secret items kept in a file of the user's own, and the keyring that falls back to it.

#pragma once

#include "DesktopCore/KeychainSecrets.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace DesktopCore {

// Generic-password items in one JSON file of the user's own, mode 0600 in a folder made 0700: how a
// Linux program keeps its keys where no keyring answers. Only the file's permissions protect them.
// Changes are written to a temporary file and renamed over the old one, under an exclusive lock on
// ".<file name>.lock" beside it, so two processes never lose each other's items. A file that cannot
// be read or parsed yields KeychainStatus::failed and is never overwritten; an empty store leaves no
// file. A relative or empty path holds nothing and takes nothing (ioError).
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path file);

    std::expected<Bytes, std::int32_t> read(std::string_view service, std::string_view account) override;
    std::int32_t write(std::string_view service, std::string_view account, std::string_view label,
                       std::span<const std::uint8_t> data) override;
    std::int32_t remove(std::string_view service, std::string_view account) override;

    const std::filesystem::path& file() const { return file_; }
    // Whether the file exists and holds at least one item.
    bool holdsItems() const;
    // The label of an item, or none.
    std::optional<std::string> label(std::string_view service, std::string_view account) const;

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
};

// The keyring where one answers, else the file: a secret is written to the file while the keyring is
// not available (KeychainStatus::notAvailable) or the person declined to make one (userCanceled). Once
// the file holds secrets, the keyring is only written where it takes them without a question, so a
// person who said no, or whose keyring never answered, is not asked again, in this run or the next.
// Every item found in the file moves into the keyring as soon as it takes it without a question (the
// file's item is the newer one: it was written while the keyring was away), then leaves the file.
// When the file cannot be used either, the store reports notAvailable, as the keyring alone would.
class FallbackSecretStore final : public SecretStore {
public:
    FallbackSecretStore(std::shared_ptr<SecretStore> keyring, std::shared_ptr<FileSecretStore> file);

    std::expected<Bytes, std::int32_t> read(std::string_view service, std::string_view account) override;
    std::int32_t write(std::string_view service, std::string_view account, std::string_view label,
                       std::span<const std::uint8_t> data) override;
    std::int32_t remove(std::string_view service, std::string_view account) override;

    // The file while it holds secrets (the keyring did not answer when they were written), else none.
    std::optional<std::filesystem::path> fileInUse() const;

private:
    std::shared_ptr<SecretStore> keyring_;
    std::shared_ptr<FileSecretStore> file_;
};

} // namespace DesktopCore
