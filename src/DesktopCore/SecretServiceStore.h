// Secret items kept in the freedesktop.org Secret Service.

#pragma once

#include "DesktopCore/KeychainSecrets.h"

namespace DesktopCore {

// Generic-password items in the freedesktop.org Secret Service (GNOME Keyring, KWallet, ...), through
// libsecret's synchronous calls: they block the calling thread and may show an unlock prompt.
//
// Items carry a schema of their own with the attributes "service" and "account" and are written to
// the default collection. Statuses follow KeychainStatus:
//   - itemNotFound only when the search definitely matched nothing: the service answered and the
//     default collection was unlocked (some services hide the items of a locked collection, so a
//     locked one is unlocked first and searched again);
//   - a locked item or collection that stays locked -> interactionNotAllowed; a dismissed unlock
//     prompt or a cancelled call -> userCanceled;
//   - no session bus, no Secret Service, any D-Bus or connection error -> notAvailable;
//   - everything else -> failed.
// A write where there is no default collection yet (a new account's keyring) asks the person to make
// one: that is the one question a write may ask. Dismissed (or failed), the write answers userCanceled, and every
// later write of the process that would ask it again answers userCanceled without asking.
// Keychain accessibility classes have no meaning here and are ignored (see KeychainAccessibility).
class SecretServiceStore final : public SecretStore {
public:
    std::expected<Bytes, std::int32_t> read(std::string_view service, std::string_view account) override;
    std::int32_t write(std::string_view service, std::string_view account, std::string_view label,
                       std::span<const std::uint8_t> data) override;
    std::int32_t remove(std::string_view service, std::string_view account) override;
    // True when the default collection exists and is unlocked.
    bool writesWithoutQuestion() override;

    // The secret of the item labelled exactly `label` in any collection, whatever its schema: how
    // other applications' items are found (Chromium-based ones label their key "<name> Safe
    // Storage"). Statuses as for `read`.
    std::expected<Bytes, std::int32_t> readLabelled(std::string_view label);
};

} // namespace DesktopCore
