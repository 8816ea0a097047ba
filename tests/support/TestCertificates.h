#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace TestSupport {

// A certificate authority made for one test and a server certificate it signed for 127.0.0.1 and
// localhost, so local HTTPS servers are verified like real ones instead of trusted blindly.
class TestCertificates {
public:
    // Writes the authority's certificate (PEM) to `authorityFile`.
    explicit TestCertificates(const std::string& authorityFile);
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::string& authorityFile() const { return authorityFile_; }
    // Owned here; servers take their own references.
    X509* serverCertificate() const { return serverCertificate_; }
    EVP_PKEY* serverKey() const { return serverKey_; }

private:
    std::string authorityFile_;
    EVP_PKEY* authorityKey_ = nullptr;
    X509* authorityCertificate_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* serverCertificate_ = nullptr;
};

} // namespace TestSupport
