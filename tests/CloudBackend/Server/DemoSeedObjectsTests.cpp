// The demo seed served as `make run` serves it: every record that names a stored object finds it,
// at the size the record gives, and the demo transcripts' recordings download from the server.

#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/BackendServer.h"

#include "DesktopCore/HttpClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

// Opens a local backend, fills it from the demo seed folder before each test, and checks that
// seeded records and stored objects agree. The first test goes straight to storage: it builds an
// object's path from a record's fields and compares the metadata found there with what the record
// says. The second starts a server on the same backend, points the seeded links at it and fetches
// each transcript's recording over HTTP.
class DemoSeedObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        LocalBackendOptions options;
        options.passwordIterations = 1000;
        engine = *LocalBackend::open(options);
        auto applied = applySeedFile(*engine, KORVANE_DEMO_SEED_FOLDER);
        ASSERT_TRUE(applied) << applied.error().description();
        seeded = *applied;
    }

    std::vector<DocumentSnapshot> documents(std::string_view collection, std::string_view database = defaultDatabaseName)
    {
        // A listing that fails is reported under the collection's name and then reads as empty.
        // The calling loop has no rounds in that case, which the callers' checks on the count also
        // catch.
        auto listed = engine->firestore(database)->collection(collection).get(Source::server);
        EXPECT_TRUE(listed) << collection;
        return listed ? listed->documents : std::vector<DocumentSnapshot>{};
    }

    static std::string text(const DocumentSnapshot& document, std::string_view field)
    {
        // A missing field and one that holds no text both give an empty string, so callers need
        // one test for either.
        const auto* value = document.get(field);
        return value && value->stringValue() ? *value->stringValue() : std::string();
    }

    std::shared_ptr<LocalBackend> engine;
    SeedSummary seeded;
};

TEST_F(DemoSeedObjects, EveryDemoFileAndMediaRecordHasItsObject)
{
    std::size_t files = 0;
    for (const auto& file : documents("bestanden")) {
        // The two fields are joined as they stand, so storagePath has to end in its own slash. A
        // record without a file name points at no object and is not counted.
        const auto object = text(file, "storagePath") + text(file, "file");
        if (text(file, "file").empty()) continue;
        ++files;
        const auto stored = engine->storage()->metadata(object, {});
        ASSERT_TRUE(stored) << file.path << ": no object at " << object;
        EXPECT_GT(stored->size, 0) << object;
        EXPECT_EQ(stored->contentType, text(file, "contentType")) << object;
    }
    EXPECT_GE(files, 20u) << "the teacher's documents, images and recording, and the news pictures";

    // The knowledge hub's and the news' media records: a download must be exactly the size they give.
    std::size_t media = 0;
    for (const auto* database : {"(default)", "demoschool"})
        for (const auto& record : documents("fl_files", database)) {
            const auto path = text(record, "path");
            // Another school's document stays out of reach, so it has no object here.
            if (path.starts_with("tenantDocs/") && !path.starts_with("tenantDocs/demoschool/")) continue;
            ++media;
            const auto stored = engine->storage()->metadata(path, {});
            ASSERT_TRUE(stored) << record.path << ": no object at " << path;
            const auto* size = record.get("size");
            ASSERT_NE(size, nullptr) << record.path;
            // A size that is not a number becomes -1, which no stored object's size equals, so it
            // fails here.
            EXPECT_EQ(size->numberValue().value_or(-1), double(stored->size)) << record.path;
        }
    EXPECT_GE(media, 13u);
}

TEST_F(DemoSeedObjects, EveryDemoTranscriptsRecordingDownloadsFromTheServer)
{
    auto server = BackendServer::start(engine, {});
    ASSERT_TRUE(server) << server.error().description();
    // This has to come before the transcripts are read: their addresses are compared below with
    // the one the server got when it started.
    ASSERT_TRUE(linkSeededStorage(*engine, seeded, [&](std::string_view path) { return (*server)->downloadURL(path); }));
    const auto transcripts = documents("accounts/demo-docent/transcripties");
    ASSERT_EQ(transcripts.size(), 3u);
    DesktopCore::HttpClient http;
    for (const auto& transcript : transcripts) {
        const auto address = text(transcript, "audioUrl");
        ASSERT_TRUE(address.starts_with((*server)->address() + "/")) << transcript.path << ": " << address;
        DesktopCore::HttpRequest request;
        request.url = address;
        const auto reply = http.send(request);
        ASSERT_TRUE(reply) << address;
        EXPECT_EQ(reply->status, 200) << address;
        // An MPEG recording: an ID3 tag or a frame sync at its start.
        ASSERT_GT(reply->body.size(), 1000u) << address;
        const bool tagged = reply->body.starts_with("ID3");
        // A frame sync is eleven set bits: the whole first byte and the top three of the second.
        // For 0xff 0xfb, 0xfb & 0xe0 gives 0xe0 and the check holds. The casts are needed because
        // char may be signed, and 0xff would then compare as -1.
        const bool framed = static_cast<unsigned char>(reply->body[0]) == 0xff && (static_cast<unsigned char>(reply->body[1]) & 0xe0) == 0xe0;
        EXPECT_TRUE(tagged || framed) << address;
        const auto* duration = transcript.get("duration");
        ASSERT_NE(duration, nullptr);
        EXPECT_LT(duration->numberValue().value_or(0), 60) << "the length of the short recording it carries";
    }
}

} // namespace
} // namespace CloudBackend
