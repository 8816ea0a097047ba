/*
 * Builds a small certificate chain in memory with OpenSSL and writes it out as PEM files. The
 * constructor does it all: two P-256 keys, a self-signed authority, then a server certificate
 * signed with the authority's key. Both certificates go through the same steps of fields, issuer
 * name, extensions and, last, the signature, which covers what came before. Keys and certificates
 * are freed on leaving the constructor, so only the files and their paths remain.
 */
#include "support/TestCertificateAuthority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace TestSupport {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey()
{
    return Key(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// The context gives OpenSSL the two certificates a value may refer to: "hash", for one, is worked
// out from the public key of `certificate`, so that key must be set first.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Certificate newCertificate(EVP_PKEY* key, const char* commonName, long serial)
{
    Certificate certificate(X509_new(), X509_free);
    // Versions count from zero: 2 means X.509 v3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago until a day from now, so a slightly slow clock still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return certificate;
}

template <typename Write>
void writePEM(const std::filesystem::path& file, Write write)
{
    FILE* output = std::fopen(file.c_str(), "w");
    // ASSERT leaves only this function; the constructor goes on with the next file.
    ASSERT_NE(output, nullptr) << file;
    write(output);
    std::fclose(output);
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::filesystem::path& folder)
    : authority_(folder / "authority.pem"), certificate_(folder / "server.pem"), key_(folder / "server-key.pem")
{
    const Key authorityKey = newKey();
    const Key serverKey = newKey();
    const Certificate authority = newCertificate(authorityKey.get(), "Korvane test authority", 1);
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    X509_sign(authority.get(), authorityKey.get(), EVP_sha256());

    const Certificate server = newCertificate(serverKey.get(), "127.0.0.1", 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    addExtension(server.get(), authority.get(), NID_basic_constraints, "CA:FALSE");
    addExtension(server.get(), authority.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    X509_sign(server.get(), authorityKey.get(), EVP_sha256());

    writePEM(authority_, [&](FILE* output) { PEM_write_X509(output, authority.get()); });
    writePEM(certificate_, [&](FILE* output) { PEM_write_X509(output, server.get()); });
    // No cipher and no passphrase: the key is written unencrypted.
    writePEM(key_, [&](FILE* output) { PEM_write_PrivateKey(output, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

} // namespace TestSupport
