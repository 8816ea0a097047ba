// How the cryptography module is opened, once, by the first digest, cipher or signature check.

#include "DesktopCore/Cryptography.h"

#include "DesktopCore/Log.h"
#include "ModuleLoader/ModuleLoader.h"

#include <cstdlib>
#include <cstring>

namespace DesktopCore {

std::expected<const Cryptography*, std::string> cryptography()
{
    static const auto opened = [] {
        auto library = ModuleLoader::entry<Cryptography>("korvane-crypto.so", "korvaneCryptography",
                                                         KORVANE_CRYPTO_BUILD_FILE);
        if (!library) Logger("DesktopCore", "Cryptography").error("no cryptography: {}", library.error());
        return library;
    }();
    return opened;
}

const Cryptography& requiredCryptography()
{
    const auto library = cryptography();
    if (!library) std::abort();
    return **library;
}

void wipe(void* data, std::size_t size)
{
    if (size != 0) explicit_bzero(data, size);
}

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    if (a.size() != b.size()) return false;
    // volatile keeps the compiler from ending the loop at the first difference.
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference = difference | static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace DesktopCore
