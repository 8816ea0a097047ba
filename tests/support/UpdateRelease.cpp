/*
 * Produces signed update material for tests: application archives as bytes, their SHA-512, and
 * statements signed with a throwaway Ed25519 key. Entries such as those of applicationEntries go
 * through archiveBytes into one xz-compressed tar held in a string; signArchive hashes such bytes
 * and hands the digest to sign. The key pair is made once for each TestPublisher, so what one
 * publisher signs verifies against its own public key and not another's.
 */
#include "support/UpdateRelease.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/Digest.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include <sys/stat.h>

namespace TestSupport {

namespace {

// The write callback of libarchive: `data` is the string given to archive_write_open, and
// returning the full length tells the library that everything was taken.
la_ssize_t appendTo(archive*, void* data, const void* buffer, size_t length)
{
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

} // namespace

std::string archiveBytes(const std::vector<ArchiveEntry>& entries)
{
    std::string bytes;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_xz(writer);
    archive_write_open(writer, &bytes, nullptr, appendTo, nullptr);
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_perm(entry, item.mode);
        switch (item.kind) {
        case ArchiveEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The header carries the size, so it has to be set before the header is written and
            // must match the data that follows.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.text.size()));
            break;
        case ArchiveEntry::Kind::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case ArchiveEntry::Kind::link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.text.c_str());
            break;
        case ArchiveEntry::Kind::hardLink:
            // A hard link is a regular-file entry that names its target in `text` and carries no
            // data of its own.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.text.c_str());
            break;
        case ArchiveEntry::Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        }
        archive_write_header(writer, entry);
        if (item.kind == ArchiveEntry::Kind::file) archive_write_data(writer, item.text.data(), item.text.size());
        archive_entry_free(entry);
    }
    // Closing pushes the compressor's remaining output through appendTo, so `bytes` is complete
    // only from here.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

// Each folder comes before its contents: for folder "app" the entries are app,
// app/application-info.json, app/bin and app/bin/korvane. The identifier and version go into the
// JSON as they are, so they must need no escaping.
std::vector<ArchiveEntry> applicationEntries(std::string_view folder, std::string_view identifier,
                                             std::string_view version)
{
    const std::string name(folder);
    return {
        {ArchiveEntry::Kind::folder, name, {}, 0755},
        {ArchiveEntry::Kind::file, name + "/application-info.json",
         R"({"VelmoraBrand": "school", "bundleIdentifier": ")" + std::string(identifier) + R"(", "version": ")" +
             std::string(version) + R"("})",
         0644},
        {ArchiveEntry::Kind::folder, name + "/bin", {}, 0755},
        {ArchiveEntry::Kind::file, name + "/bin/korvane", "#!/bin/sh\n", 0755},
    };
}

std::string sha512Hex(std::string_view bytes)
{
    DesktopCore::SHA512Hasher hasher;
    hasher.update(bytes);
    return hasher.finishHex();
}

struct TestPublisher::Pair {
    EVP_PKEY* key = nullptr;
    ~Pair() { EVP_PKEY_free(key); }
};

TestPublisher::TestPublisher() : pair_(std::make_unique<Pair>())
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                       EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(context.get());
    // With the key pointer null, keygen allocates the pair; Pair then frees it.
    EVP_PKEY_keygen(context.get(), &pair_->key);
    std::array<std::uint8_t, 32> raw{};
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(pair_->key, raw.data(), &length);
    key_ = DesktopCore::PublisherKey::fromRaw(raw);
    if (!key_) ADD_FAILURE() << "the test key pair could not be made";
}

// Defined here because deleting a Pair needs its full definition.
TestPublisher::~TestPublisher() = default;

std::string TestPublisher::publicKeyPEM() const
{
    std::unique_ptr<BIO, decltype(&BIO_free)> output(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(output.get(), pair_->key);
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text is copied before `output` is freed.
    const long length = BIO_get_mem_data(output.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string TestPublisher::sign(const DesktopCore::UpdateStatement& statement) const
{
    // The bytes the signature covers: the header and the three fields, a line each.
    const std::string text = std::string(DesktopCore::UpdateStatement::header) + "\nsha512=" + statement.sha512 +
                             "\nversion=" + statement.version + "\nplatform=" + statement.platform + "\n";
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<std::uint8_t, 64> signature{};
    std::size_t length = signature.size();
    // No digest is named: Ed25519 does its own hashing and signs the whole message in one call.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, pair_->key);
    EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                   text.size());
    // The signature is appended as a last line in Base64, outside the bytes it covers.
    return text + "signature=" + DesktopCore::base64Encode(signature) + "\n";
}

std::string TestPublisher::signArchive(std::string_view archive, std::string_view version, std::string_view platform) const
{
    return sign({sha512Hex(archive), std::string(version), std::string(platform)});
}

} // namespace TestSupport
