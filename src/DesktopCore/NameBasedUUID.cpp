// How a name-based UUID is made.

#include "DesktopCore/NameBasedUUID.h"

#include "DesktopCore/Cryptography.h"

#include <array>
#include <cstdint>

namespace DesktopCore {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads two hexadecimal digits at a time and steps over the hyphens required at 8, 13, 18 and 23.
// With the length fixed at 36 that leaves 32 digits, so a returned array has all 16 bytes filled.
// Braces or a misplaced hyphen give none.
std::optional<std::array<std::uint8_t, 16>> uuidBytes(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigit(text[i]);
        const int low = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        if (high < 0 || low < 0 || byte >= bytes.size()) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

} // namespace

std::optional<std::string> nameBasedUUID(std::string_view space, std::string_view name)
{
    const auto spaceBytes = uuidBytes(space);
    if (!spaceBytes) return std::nullopt;
    const auto library = cryptography();
    if (!library) return std::nullopt;
    std::array<std::uint8_t, 20> digest{};
    // The hash runs over the namespace's 16 raw bytes, not its text, and then the name's bytes as
    // given. The letter case of the namespace therefore does not matter, while that of the name
    // does.
    const auto context = (*library)->digest(Cryptography::Hash::sha1);
    const bool ok = context && context->update(*spaceBytes) &&
                    context->update({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}) &&
                    context->finish(digest);
    if (!ok) return std::nullopt;
    // The high half of byte 6 becomes the version, 5, and the top two bits of byte 8 the variant:
    // 0xe7 turns into 0x57 and 0xff into 0xbf. The last 4 of the 20 digest bytes go unused.
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0f) | 0x50);
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

} // namespace DesktopCore
