// A keyring awaited for at most a limit per call.

#pragma once

#include "DesktopCore/KeychainSecrets.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace DesktopCore {

// A keyring awaited for at most `limit` a call. One that does not answer in time (a locked keyring
// whose prompt nobody answers) answers KeychainStatus::notAvailable, as an absent one does, so a
// FallbackSecretStore turns to its file. After one unanswered call the keyring counts as away for the
// rest of the run: every later call would wait for the same prompt. The late call finishes on its own
// thread and its answer is dropped. A refusal it gives in time (locked, prompt dismissed) is passed on:
// a locked keyring may hold the data key, and a second key made in the file would leave what the first
// sealed unreadable once it moved in.
class DeadlineSecretStore final : public SecretStore {
public:
    DeadlineSecretStore(std::shared_ptr<SecretStore> keyring, std::chrono::milliseconds limit);

    std::expected<Bytes, std::int32_t> read(std::string_view service, std::string_view account) override;
    std::int32_t write(std::string_view service, std::string_view account, std::string_view label,
                       std::span<const std::uint8_t> data) override;
    std::int32_t remove(std::string_view service, std::string_view account) override;
    // False when the keyring does not say so within the limit.
    bool writesWithoutQuestion() override;

    // Whether a call went unanswered.
    bool away() const { return away_->load(); }

private:
    std::shared_ptr<SecretStore> keyring_;
    std::chrono::milliseconds limit_;
    std::shared_ptr<std::atomic<bool>> away_;
};

} // namespace DesktopCore
