// The media resolver over fake services: which storage folders resolve, how shared documents are
// checked before they are fetched, what the cache hands out, and that nothing is handed out once the
// user who made it has signed out.

#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Korvane {
namespace {

namespace fs = std::filesystem;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using CloudBackend::BackendError;

// State behind the resolver's services, with counters that show which of them a call reached. The
// lambdas from services() capture this object, so it must outlive the resolver and keep its
// address. Changing user, reply or replyFails between two calls changes what an existing resolver
// sees.
struct Fake {
    std::optional<ContentMediaServices::User> user = ContentMediaServices::User{"teacher", "demo-tenant"};
    std::map<std::string, Map> records;
    Map reply;
    bool replyFails = false;
    int fileReads = 0;
    int requests = 0;
    int downloads = 0;
    std::optional<ContentMedia::DownloadFailure> downloadFails;
    std::vector<Map> payloads;
    // Empty unless a test sets it. A download that succeeds writes below it, so such a test points
    // it at a temporary folder first.
    fs::path root;

    ContentMediaServices services()
    {
        ContentMediaServices s;
        s.currentUser = [this] { return user; };
        // An unknown path is a successful read holding an empty optional, not a BackendError, and
        // it still counts as a read.
        s.fileRecord = [this](const std::string& path) -> std::expected<std::optional<Map>, BackendError> {
            ++fileReads;
            const auto it = records.find(path);
            return it == records.end() ? std::optional<Map>() : std::optional<Map>(it->second);
        };
        // The payload is counted and kept before the refusal, so refused requests show up in the
        // counters too.
        s.contentMedia = [this](const Map& payload) -> std::expected<AnyValue, BackendError> {
            ++requests;
            payloads.push_back(payload);
            if (replyFails) return std::unexpected(BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::permissionDenied, "no"));
            return AnyValue(reply);
        };
        // Only puts a fixed prefix before the object path, so an expected address shows directly
        // how folder and file name were joined.
        s.storageAddress = [](const std::string& object) -> std::expected<std::string, BackendError> {
            return "https://storage.test/o/" + object;
        };
        // The counter also numbers the folder, giving m-1, then m-2, so two downloads never share
        // one. A failing download is counted but creates nothing.
        s.download = [this](const std::string&, std::int64_t size, const std::string& name) -> std::expected<ContentMedia::Download, ContentMedia::DownloadFailure> {
            ++downloads;
            if (downloadFails) return std::unexpected(*downloadFails);
            const auto folder = root / ("m-" + std::to_string(downloads));
            fs::create_directories(folder);
            // Writes at most 16 bytes, otherwise the largest size case would put 512 MiB on disk.
            // The stream is a temporary, so the file is closed before its path is returned.
            std::ofstream(folder / name) << std::string(static_cast<std::size_t>(std::min<std::int64_t>(size, 16)), 'x');
            return ContentMedia::Download{folder, folder / name};
        };
        return s;
    }
};

NativeContentItem item(std::string database = "default", std::string id = "video-1")
{
    return {std::move(id), std::move(database), NativeContentItem::Kind::video, {}, "nl"};
}

// The size is an AnyValue so that a case can pass a Boolean or a fraction as well as an integer.
Map sharedReply(AnyValue size, std::string url = "https://files.test/doc")
{
    return {{"url", AnyValue(url)}, {"fileName", AnyValue("Rooster week 3.pdf")}, {"size", std::move(size)}};
}

TEST(ContentMediaResolverTest, StorageFoldersResolveOnlyWhereTheyMay)
{
    // A null storagePath leaves the key out of the record. Either failure or address is set:
    // without a failure, the address must match exactly.
    struct Case {
        const char* storagePath;
        const char* file;
        std::optional<FileFailure> failure;
        const char* address;
    };
    // "openbaar2" and "flamelink/mediax" begin like permitted folders, so a bare prefix comparison
    // would wrongly accept them; the ".." case starts in a permitted folder and climbs out.
    // Slashes around the folder are dropped: "/openbaar/" with "clip.mp4" gives
    // "openbaar/clip.mp4". The last three rows use a permitted folder, so only the file name can
    // fail.
    const std::vector<Case> cases{
        {"/openbaar/", "clip.mp4", std::nullopt, "https://storage.test/o/openbaar/clip.mp4"},
        {"flamelink/media/2024", "clip.mp4", std::nullopt, "https://storage.test/o/flamelink/media/2024/clip.mp4"},
        {nullptr, "clip.mp4", std::nullopt, "https://storage.test/o/flamelink/media/clip.mp4"},
        {"openbaar2", "clip.mp4", FileFailure::unavailable, nullptr},
        {"flamelink/mediax", "clip.mp4", FileFailure::unavailable, nullptr},
        {"openbaar/../tenantDocs/demo/sharedDocs", "clip.mp4", FileFailure::unavailable, nullptr},
        {"tenantDocs/other/sharedDocs/files/f1", "clip.mp4", FileFailure::unavailable, nullptr},
        {"tenantDocs/demo", "clip.mp4", FileFailure::unavailable, nullptr},
        {"privé", "clip.mp4", FileFailure::unavailable, nullptr},
        {"openbaar", "..", FileFailure::invalidName, nullptr},
        {"openbaar", "a/b.mp4", FileFailure::invalidName, nullptr},
        {"openbaar", "", FileFailure::invalidName, nullptr},
    };
    for (const auto& c : cases) {
        Fake fake;
        Map record{{"file", AnyValue(c.file)}};
        if (c.storagePath) record.emplace("storagePath", AnyValue(c.storagePath));
        fake.records["bestanden/f1"] = record;
        NativeContentMedia resolver("demo", fake.services());
        const auto url = resolver.resolveURL("f1", item());
        if (c.failure) {
            // Must stop the test here if a URL came back, because reading error() from an expected
            // that holds a value is undefined.
            ASSERT_FALSE(url) << c.storagePath;
            EXPECT_EQ(url.error().failure, c.failure) << c.storagePath;
        } else {
            ASSERT_TRUE(url) << c.storagePath;
            EXPECT_EQ(url->toString().toStdString(), c.address);
        }
        EXPECT_EQ(fake.downloads, 0);
    }
}

TEST(ContentMediaResolverTest, ReferencesAreCheckedBeforeAnythingIsRead)
{
    // The 129 characters are one more than the longest valid reference.
    for (const auto& reference : std::vector<std::string>{"a/b", "", std::string(129, 'a'), "a.b", "../x"}) {
        Fake fake;
        NativeContentMedia resolver("demo", fake.services());
        const auto url = resolver.resolveURL(reference, item());
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error().failure, FileFailure::unavailable);
        // Both counters only go up from zero, so a sum of zero means neither the record nor the
        // backend was asked.
        EXPECT_EQ(fake.fileReads + fake.requests, 0) << reference;
    }
}

TEST(ContentMediaResolverTest, SharedDocumentRepliesAreCheckedBeforeTheDownload)
{
    struct Case {
        const char* what;
        Map reply;
        bool downloads;
    };
    // 536'870'912 is 512 × 1024 × 1024 and passes while one more fails, so the limit is inclusive.
    // A Boolean must not pass as 1, nor 2.5 as 2, and a missing size is refused like a zero one.
    const std::vector<Case> cases{
        {"the largest size", sharedReply(AnyValue(std::int64_t{536'870'912})), true},
        {"a byte more", sharedReply(AnyValue(std::int64_t{536'870'913})), false},
        {"a Boolean size", sharedReply(AnyValue(true)), false},
        {"no size", Map{{"url", AnyValue("https://files.test/doc")}, {"fileName", AnyValue("a.pdf")}}, false},
        {"size zero", sharedReply(AnyValue(std::int64_t{0})), false},
        {"a fractional size", sharedReply(AnyValue(2.5)), false},
        {"plain http", sharedReply(AnyValue(std::int64_t{12}), "http://files.test/doc"), false},
        {"no file name", Map{{"url", AnyValue("https://files.test/doc")}, {"size", AnyValue(std::int64_t{12})}}, false},
    };
    for (const auto& c : cases) {
        Fake fake;
        // Declared before the resolver, so it is destroyed after it and the folder still exists
        // while the resolver removes its copies.
        TestSupport::TemporaryFolder folder;
        fake.root = folder.path();
        fake.records["bestanden/doc1"] = {{"file", AnyValue("a.pdf")}, {"storagePath", AnyValue("tenantDocs/demo/sharedDocs/files/doc1")}};
        fake.reply = c.reply;
        NativeContentMedia resolver("demo", fake.services());
        const auto url = resolver.resolveURL("doc1", item("demo"));
        EXPECT_EQ(url.has_value(), c.downloads) << c.what;
        // An empty result alone could also come from a failure after the transfer; the count
        // proves the refusal came first.
        EXPECT_EQ(fake.downloads, c.downloads ? 1 : 0) << c.what;
        if (url) {
            EXPECT_TRUE(url->isLocalFile());
        }
    }
}

// A refused download is the resolver's own failure; the transfer's and the disk's errors are passed on.
TEST(ContentMediaResolverTest, ADownloadFailureKeepsItsKind)
{
    DesktopCore::HttpError offline;
    offline.failure = DesktopCore::HttpFailure::other;
    offline.message = "no route";
    // An empty expected means the error carries no FileFailure; transport says whether it carries
    // the HTTP error instead.
    struct Case {
        const char* what;
        ContentMedia::DownloadFailure failure;
        std::optional<FileFailure> expected;
        bool transport;
    };
    // Each failure holds a text, an optional transfer error and an optional disk error. With
    // neither of the last two it becomes unavailable, and a full disk is reported as tooLarge.
    const std::vector<Case> cases{
        {"refused by the server", {"the server refused the document"}, FileFailure::unavailable, false},
        {"the network", {"the transfer failed", offline, std::nullopt}, std::nullopt, true},
        {"a full disk", {"the file could not be written", std::nullopt, std::make_error_code(std::errc::no_space_on_device)}, FileFailure::tooLarge, false},
    };
    for (const auto& c : cases) {
        Fake fake;
        // No record is stored, so the resolver asks the backend; this reply passes the checks and
        // the download is reached.
        fake.reply = sharedReply(AnyValue(std::int64_t{12}));
        fake.downloadFails = c.failure;
        NativeContentMedia resolver("demo", fake.services());
        const auto url = resolver.resolveURL("doc1", item("demo"));
        ASSERT_FALSE(url) << c.what;
        EXPECT_EQ(url.error().failure, c.expected) << c.what;
        EXPECT_EQ(url.error().transport.has_value(), c.transport) << c.what;
        if (c.transport) {
            // The transfer error has to survive for the user to read the no-connection text
            // instead of the fallback "other".
            EXPECT_EQ(userMessage(url.error(), "other"), chatText("COMMON.NO_CONNECTION")) << c.what;
        }
    }
}

TEST(ContentMediaResolverTest, AMissingRecordAsksTheBackendAndTheCopyHoldsOnlyWhileTheBackendAgrees)
{
    TestSupport::TemporaryFolder folder;
    Fake fake;
    fake.root = folder.path();
    fake.reply = sharedReply(AnyValue(std::int64_t{12}));
    // Kept outside the inner block so the path can still be checked once the resolver is gone. The
    // temporary folder outlives that block too, so it cannot be what removed the copy.
    fs::path copyFolder;
    {
        NativeContentMedia resolver("demo", fake.services());
        auto course = item("demo", "course-1");
        // The course id travels in the item's data and must come out as "courseId" in the payload
        // below.
        course.data.emplace("_nativeCourseId", AnyValue("ai-basis"));
        const auto url = resolver.resolveURL("doc1", course);
        ASSERT_TRUE(url) << url.error().detail;
        ASSERT_TRUE(url->isLocalFile());
        // With no record to name the file, the name comes from the backend's reply, spaces
        // included.
        EXPECT_EQ(fs::path(url->toLocalFile().toStdString()).filename(), "Rooster week 3.pdf");
        copyFolder = fs::path(url->toLocalFile().toStdString()).parent_path();
        ASSERT_FALSE(fake.payloads.empty());
        // Whole maps are compared, so an extra key fails as surely as a missing one.
        const Map expected{{"tenant", AnyValue("demo")},      {"sourceTenant", AnyValue("demo")}, {"sourceId", AnyValue("course-1")},
                           {"kind", AnyValue("video")},       {"fileId", AnyValue("doc1")},       {"courseId", AnyValue("ai-basis")}};
        EXPECT_EQ(fake.payloads.front(), expected);

        // The same record again: the copy, once the backend still answers; no second download.
        const auto requests = fake.requests;
        const auto again = resolver.resolveURL("doc1", course);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *url);
        EXPECT_EQ(fake.requests, requests + 1);
        EXPECT_EQ(fake.downloads, 1);
        // The copy is still on disk, yet a refusal must win over it: the backend's error comes
        // back, not the cached file.
        fake.replyFails = true;
        const auto refused = resolver.resolveURL("doc1", course);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().backend);
        fake.replyFails = false;

        // Another database's record with the same id is another entry.
        EXPECT_TRUE(resolver.resolveURL("doc1", item("default", "course-1")));
        EXPECT_EQ(fake.downloads, 2);

        // Signed out, or another account: nothing, cached or not.
        for (const auto& user : {std::optional<ContentMediaServices::User>(),
                                 std::optional<ContentMediaServices::User>(ContentMediaServices::User{"pupil", "demo-tenant"}),
                                 std::optional<ContentMediaServices::User>(ContentMediaServices::User{"teacher", std::nullopt})}) {
            // The same resolver sees each change on its next call. The last user keeps the id
            // "teacher" and loses only the tenant, which is enough to be refused.
            fake.user = user;
            const auto gone = resolver.resolveURL("doc1", course);
            ASSERT_FALSE(gone);
            EXPECT_EQ(gone.error().failure, FileFailure::unavailable);
        }
        // Refusing a user does not delete anything; the folder stays until the resolver is
        // destroyed at the end of this block.
        EXPECT_TRUE(fs::exists(copyFolder));
    }
    EXPECT_FALSE(fs::exists(copyFolder)) << "the copies go with the resolver";
}

} // namespace
} // namespace Korvane
