/*
 * Makes a test authority and a server certificate with OpenSSL and keeps both, with their keys, in
 * memory until destruction. One function builds either certificate, and the authority has to come
 * first because its name and key go into the server's. Only the authority's certificate is written
 * to disk. Failures checked here are recorded as test failures and do not throw.
 */
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace TestSupport {

namespace {

// Without an issuer the certificate names itself as issuer, and `issuerKey` must then be the same
// pair as `key` for the signature to verify. The caller owns the result.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool authority)
{
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7L * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer != nullptr ? issuer : certificate, certificate, nullptr, nullptr, 0);
    const auto extend = [&](int nid, const char* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        EXPECT_NE(extension, nullptr) << value;
        if (extension == nullptr) return;
        // Adds a copy, so the original still has to be freed.
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    };
    if (authority) {
        extend(NID_basic_constraints, "critical,CA:TRUE");
        extend(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        extend(NID_basic_constraints, "critical,CA:FALSE");
        extend(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        extend(NID_ext_key_usage, "serverAuth");
    }
    // Signed last, as the signature covers the extensions; X509_sign gives the signature's size,
    // or 0 on failure.
    EXPECT_GT(X509_sign(certificate, issuerKey, EVP_sha256()), 0);
    return certificate;
}

} // namespace

TestCertificates::TestCertificates(const std::string& authorityFile) : authorityFile_(authorityFile)
{
    authorityKey_ = EVP_EC_gen("P-256");
    serverKey_ = EVP_EC_gen("P-256");
    authorityCertificate_ = makeCertificate(authorityKey_, "Korvane test authority", nullptr, authorityKey_, 1, true);
    serverCertificate_ = makeCertificate(serverKey_, "127.0.0.1", authorityCertificate_, authorityKey_, 2, false);
    FILE* file = std::fopen(authorityFile_.c_str(), "w");
    EXPECT_NE(file, nullptr) << authorityFile_;
    if (file == nullptr) return;
    PEM_write_X509(file, authorityCertificate_);
    std::fclose(file);
}

TestCertificates::~TestCertificates()
{
    // The certificates hold their own references to their keys, so the order of freeing does not
    // matter.
    X509_free(serverCertificate_);
    X509_free(authorityCertificate_);
    EVP_PKEY_free(serverKey_);
    EVP_PKEY_free(authorityKey_);
}

} // namespace TestSupport
