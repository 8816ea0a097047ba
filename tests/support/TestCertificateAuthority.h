#pragma once

#include <filesystem>

namespace TestSupport {

// A certificate authority made for one test, and a server certificate it issued for 127.0.0.1 and
// "localhost", written as PEM files into `folder`: the client trusts `authorityFile()`, an HTTPS
// test server presents `certificateFile()` with `keyFile()`.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::filesystem::path& folder);

    const std::filesystem::path& authorityFile() const { return authority_; }
    const std::filesystem::path& certificateFile() const { return certificate_; }
    const std::filesystem::path& keyFile() const { return key_; }

private:
    std::filesystem::path authority_;
    std::filesystem::path certificate_;
    std::filesystem::path key_;
};

} // namespace TestSupport
