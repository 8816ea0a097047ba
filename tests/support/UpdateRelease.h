#pragma once

#include "DesktopCore/Update/PublisherKey.h"
#include "DesktopCore/Update/UpdateStatement.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// One entry of a test archive. `text` is a file's content or a link's target.
struct ArchiveEntry {
    enum class Kind { file, folder, link, hardLink, fifo };
    Kind kind = Kind::file;
    std::string path;
    std::string text;
    unsigned mode = 0644;
};

// A tar archive compressed with xz, as a release carries.
std::string archiveBytes(const std::vector<ArchiveEntry>& entries);

// The entries of a well-formed application folder: "<folder>/application-info.json" with the
// identifier and version, and a program beside it.
std::vector<ArchiveEntry> applicationEntries(std::string_view folder, std::string_view identifier,
                                             std::string_view version);

std::string sha512Hex(std::string_view bytes);

// A publisher with a fresh Ed25519 key pair that signs update statements.
class TestPublisher {
public:
    TestPublisher();
    ~TestPublisher();
    TestPublisher(const TestPublisher&) = delete;
    TestPublisher& operator=(const TestPublisher&) = delete;

    const DesktopCore::PublisherKey& key() const { return *key_; }
    std::string publicKeyPEM() const;
    // The signed statement file for these fields.
    std::string sign(const DesktopCore::UpdateStatement& statement) const;
    // The signed statement of an archive.
    std::string signArchive(std::string_view archive, std::string_view version, std::string_view platform) const;

private:
    struct Pair;
    std::unique_ptr<Pair> pair_;
    std::optional<DesktopCore::PublisherKey> key_;
};

} // namespace TestSupport
