// How a name's version-5 identifier is made from its namespace and the SHA-1 of both.

#include "Korvane/Records/StableHashID.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace Korvane {
namespace {

// Builds an identifier that is the same whenever the name and namespace are the same.
// stableHashID() turns the namespace's digit pairs into bytes through hexDigit(), appends the
// name, hashes both together and writes the first 16 of the 20 digest bytes as text.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string stableHashID(std::string_view name, std::string_view namespaceUUID)
{
    std::string hex;
    for (const char c : namespaceUUID)
        if (c != '-') hex.push_back(c);
    QByteArray input;
    // A single digit left over at the end is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) continue;
        input.append(static_cast<char>(high * 16 + low));
    }
    input.append(name.data(), static_cast<qsizetype>(name.size()));
    auto digest = QCryptographicHash::hash(input, QCryptographicHash::Sha1);
    // The version and variant bits replace hash bits, so this follows the hashing: 0xAB in byte 6
    // becomes 0x5B, and 0xEB in byte 8 becomes 0xAB.
    digest[6] = static_cast<char>((static_cast<unsigned char>(digest[6]) & 0x0F) | 0x50);
    digest[8] = static_cast<char>((static_cast<unsigned char>(digest[8]) & 0x3F) | 0x80);
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        const auto byte = static_cast<unsigned char>(digest[i]);
        out.push_back(hexDigits[byte >> 4]);
        out.push_back(hexDigits[byte & 0x0F]);
    }
    return out;
}

} // namespace Korvane
