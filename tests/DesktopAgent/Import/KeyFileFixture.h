/*
 * Produces encrypted key files for the key-loading tests, together with the hex text they usually
 * carry. The caller picks prefix, password and iteration count, so one function covers the
 * different forms of the file.
 */
#pragma once

#include "DesktopCore/Bytes.h"

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace ImportTestSupport {

// A key file as the former application's framework writes it: the version prefix, then AES-128-CBC
// (IV of sixteen spaces, PKCS#7) under PBKDF2-HMAC-SHA1(password, "saltysalt", iterations).
inline DesktopCore::Bytes keyFile(std::string_view prefix, std::string_view plaintext, std::string_view password, int iterations)
{
    unsigned char key[16];
    PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>("saltysalt"), 9, iterations, 16, key);
    const unsigned char iv[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv);
    DesktopCore::Bytes out(prefix.begin(), prefix.end());
    const std::size_t start = out.size();
    // PKCS#7 adds 1 to 16 bytes, so this is room enough for any plaintext. The 64 characters of
    // hexKey become 80 bytes, or 83 with a three-byte prefix.
    out.resize(start + plaintext.size() + 16);
    int written = 0, last = 0;
    EVP_EncryptUpdate(context, out.data() + start, &written, reinterpret_cast<const unsigned char*>(plaintext.data()),
                      static_cast<int>(plaintext.size()));
    // Writes the final padded block behind what the update call produced.
    EVP_EncryptFinal_ex(context, out.data() + start + written, &last);
    EVP_CIPHER_CTX_free(context);
    // Cuts the spare room, since leftover bytes would be read as ciphertext.
    out.resize(start + static_cast<std::size_t>(written + last));
    return out;
}

// Thirty-two bytes in hex where each byte equals its index, which makes a decoded key easy to
// check.
inline const std::string hexKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

} // namespace ImportTestSupport
