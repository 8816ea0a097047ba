// Random bytes for keys, salts, nonces and tokens, straight from the kernel.

#pragma once

#include <cstdint>
#include <span>

namespace DesktopCore {

// Fills `out` from getrandom(2), which blocks only until the kernel's pool is first seeded and is as
// strong as any user-space generator; no cryptographic library has to be loaded or initialised.
// Returns false, with the reason in the log, where the kernel gives no random bytes.
[[nodiscard]] bool fillRandom(std::span<std::uint8_t> out);

} // namespace DesktopCore
