// Checking, repairing and normalising UTF-8 text.

#pragma once

#include <string>
#include <string_view>

namespace DesktopCore {

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool isValidUTF8(std::string_view text);

// Whether every byte is below 0x80; such text is already in every normalisation form.
bool isASCII(std::string_view text);

// The NFC form of UTF-8 text; ill-formed sequences become U+FFFD first.
std::string normalizedNFC(std::string_view text);

// Whether two texts are canonically equivalent (equal after NFC normalisation).
bool canonicallyEqual(std::string_view a, std::string_view b);

// Replaces ill-formed UTF-8 sequences with U+FFFD.
std::string repairedUTF8(std::string_view text);

} // namespace DesktopCore
