// Content media: which references and storage folders a record may name, and shared documents
// fetched from a loopback HTTPS server signed by a test authority, where a size one byte off, a
// longer stream or a redirect to plain http fails and leaves no folder behind.

#include "Korvane/Knowledge/ContentMedia.h"

#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace Korvane {
namespace {

namespace fs = std::filesystem;

TEST(ContentMediaTest, ReferencesArePlainAndShort)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Letters, digits, underscore and hyphen pass; the separator, dots, a space and a non-ASCII
    // letter do not.
    for (const auto& c : std::vector<Case>{{"abc_DEF-09", true}, {"a/b", false}, {"", false}, {"..", false},
                                           {"a b", false}, {"é", false}})
        EXPECT_EQ(ContentMedia::isValidReference(c.text), c.valid) << c.text;
    // The longest reference allowed is 128 characters, and the next length up is refused.
    EXPECT_TRUE(ContentMedia::isValidReference(std::string(128, 'a')));
    EXPECT_FALSE(ContentMedia::isValidReference(std::string(129, 'a')));
}

// Member order matters here. The folder comes first because the authority file lies in it, the
// certificates precede the server that uses them, and the serving thread follows the server so
// that it is destroyed before it.
class SharedDocumentTest : public ::testing::Test {
protected:
    SharedDocumentTest()
        : certificates((folder.path() / "authority.pem").string()),
          server(certificates.serverCertificate(), certificates.serverKey())
    {
        server.Get("/doc", [](const httplib::Request&, httplib::Response& response) { response.set_content("0123456789", "application/pdf"); });
        server.Get("/hop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/doc"); });
        server.Get("/plain", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://127.0.0.1:9/doc");
        });
        // The provider never signals an end, so the stream stops only when a write fails. Being
        // chunked, it announces no length, and the excess shows only by counting: at 100'000 bytes
        // expected, 24 blocks make 98'304 and the 25th passes the size.
        server.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                const std::string block(4096, 'x');
                return sink.write(block.data(), block.size());
            });
        });
        // Started after the routes are registered, so no request can arrive while they are still
        // being added.
        serving = std::make_unique<TestSupport::ServingThread>(server);
        // The server's certificate is signed by the test authority, which the client would
        // otherwise have no reason to accept.
        options.certificateAuthorities = certificates.authorityFile();
    }
    std::string address(const char* path) const { return "https://127.0.0.1:" + std::to_string(serving->port()) + path; }
    // The error_code overload turns a missing root into an empty range, so a download that failed
    // before creating anything counts as 0.
    std::size_t foldersLeft() const
    {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root(), error)) count += entry.is_directory() ? 1 : 0;
        return count;
    }
    fs::path root() const { return folder.path() / "cache"; }

    TestSupport::TemporaryFolder folder;
    TestSupport::TestCertificates certificates;
    httplib::SSLServer server;
    std::unique_ptr<TestSupport::ServingThread> serving;
    ContentMedia::DownloadOptions options;
    DesktopCore::HttpClient http;
};

TEST_F(SharedDocumentTest, ExactlyTheSizeArrivesInAPrivateFolder)
{
    ASSERT_TRUE(serving->listening());
    // "/hop" redirects to "/doc" on the same HTTPS server, so a redirect that stays on https is
    // followed.
    for (const auto* path : {"/doc", "/hop"}) {
        const auto download = ContentMedia::downloadDocument(http, address(path), 10, "plan.pdf", root(), options);
        ASSERT_TRUE(download) << path << ": " << download.error().detail;
        std::ifstream in(download->file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0123456789");
        struct stat info {};
        ASSERT_EQ(::stat(download->folder.c_str(), &info), 0);
        // The mask drops the file type bits; 0700 leaves the folder to its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // The cache is shared by every running instance: a sweep keeps what another one just fetched and removes what
    // an earlier run left behind.
    const auto before = foldersLeft();
    // One folder for each of the two paths fetched above.
    ASSERT_EQ(before, 2u);
    ContentMedia::sweep(root());
    EXPECT_EQ(foldersLeft(), before) << "downloads another instance shows stay";
    // Sweeping goes by age, so the folders are dated 48 hours back to pass for an earlier run's.
    for (const auto& entry : std::filesystem::directory_iterator(root()))
        std::filesystem::last_write_time(entry.path(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    ContentMedia::sweep(root());
    EXPECT_EQ(foldersLeft(), 0u) << "a new run starts without the last one's files";
}

TEST_F(SharedDocumentTest, AnythingElseFailsAndLeavesNoFolder)
{
    ASSERT_TRUE(serving->listening());
    struct Case {
        const char* what;
        std::string address;
        std::int64_t size;
        std::string fileName;
    };
    // The document is 10 bytes, so 11 and 9 miss it by one on either side. The last row has the
    // right address and size, which leaves the name as the only thing that can fail.
    const std::vector<Case> cases{
        {"one byte short", address("/doc"), 11, "plan.pdf"},
        {"one byte over", address("/doc"), 9, "plan.pdf"},
        {"a longer stream", address("/endless"), 100'000, "plan.pdf"},
        {"a redirect to http", address("/plain"), 10, "plan.pdf"},
        {"plain http", "http://127.0.0.1:" + std::to_string(serving->port()) + "/doc", 10, "plan.pdf"},
        {"size zero", address("/doc"), 0, "plan.pdf"},
        {"size past the limit", address("/doc"), ContentMedia::maxDocumentBytes + 1, "plan.pdf"},
        {"a climbing name", address("/doc"), 10, "../plan.pdf"},
    };
    for (const auto& c : cases) {
        const auto download = ContentMedia::downloadDocument(http, c.address, c.size, c.fileName, root(), options);
        EXPECT_FALSE(download) << c.what;
        // All cases share one root, so checking after each one ties a leftover folder to the case
        // that made it.
        EXPECT_EQ(foldersLeft(), 0u) << c.what;
    }
}

} // namespace
} // namespace Korvane
