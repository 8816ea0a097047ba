// The video editor's media operations against korvane-backend over the REST client with the demo
// seed: uploads into the tenant's media library with progress and their refusals, YouTube metadata
// from the local stand-in, machine translation without a model server, and the workflow folders
// of the seeded folder tree for a super administrator.

#include "Korvane/Admin/Content/Videos/VideoMedia.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Server/VideoContentFunctions.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <string>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

class VideoMediaEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(served.start());
        CloudBackend::registerVideoContentFunctions(served.local, "");
        rest = served.restClient();
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
    }
    void signIn(const std::string& email, const std::string& password, const std::string& key)
    {
        std::optional<LoginTenant> tenant;
        for (const auto& entry : session->tenants())
            if (entry.tenant == key) tenant = entry;
        ASSERT_TRUE(tenant);
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword(email, password, *tenant, done); }));
        AdminServices made;
        made.databases = [client = rest](std::optional<std::string_view> name) { return name ? client->firestore(*name) : client->firestore(); };
        made.auth = rest->auth();
        made.functions = rest->functions();
        model = std::make_unique<NativeAdminModel>(*session->context(), made);
        ASSERT_TRUE(model->canOpen());
    }
    void TearDown() override
    {
        model.reset();
        if (session) finish([this](auto done) { session->signOut(done); });
    }
    std::filesystem::path file(const std::string& name, std::size_t size)
    {
        const auto path = std::filesystem::path(folder.path().toStdString()) / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'v');
        return path;
    }

    QTemporaryDir folder;
    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<NativeAdminModel> model;
};

TEST_F(VideoMediaEndToEnd, AnUploadedVideoIsStoredWithItsRecordAndListedWithProgressToTheEnd)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    const auto& scope = *model->scope();
    CloudBackend::TransferProgress last;
    const auto uploaded = uploadMedia(scope, *rest->storage(), file("Les 1.MP4", 300'000), "videos",
                                      [&](const CloudBackend::TransferProgress& step) { last = step; });
    ASSERT_TRUE(uploaded) << uploaded.error().description;
    EXPECT_EQ(last.transferred, 300'000);
    EXPECT_EQ(last.total, 300'000);
    const auto stored = served.local->firestore("demoschool")->document("bestanden/" + uploaded->id).get();
    ASSERT_TRUE(stored && stored->exists());
    const auto* path = stored->get("storagePath");
    ASSERT_TRUE(path && path->stringValue());
    EXPECT_TRUE(path->stringValue()->starts_with("tenantDocs/demoschool/media/"));
    EXPECT_TRUE(path->stringValue()->ends_with(".mp4")) << "the object keeps the lower-cased extension";
    EXPECT_EQ(*stored->get("contentType")->stringValue(), "video/mp4");
    EXPECT_EQ(*stored->get("originalFileName")->stringValue(), "Les 1.MP4");
    EXPECT_TRUE(served.local->storage()->download(*path->stringValue(), 1 << 20, {}));

    const auto videos = loadMediaRecords(scope, "videos");
    ASSERT_TRUE(videos);
    ASSERT_EQ(videos->size(), 1u);
    EXPECT_EQ(videos->front().id, uploaded->id);
    EXPECT_EQ(recordName(videos->front().data, ""), "Les 1.MP4");
    EXPECT_TRUE(loadMediaRecords(scope, "files")->empty()) << "each type lists its own records";
    EXPECT_FALSE(loadMediaRecords(scope, "documents")) << "an unknown type is refused";
}

TEST_F(VideoMediaEndToEnd, AFileOfTheWrongKindOrSizeIsRefusedBeforeAnythingIsStored)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    const auto& scope = *model->scope();
    struct Case {
        const char* name;
        std::filesystem::path file;
        const char* type;
    };
    const Case cases[] = {
        {"an empty video", file("empty.mp4", 0), "videos"},
        {"a text as video", file("notes.txt", 10), "videos"},
        {"an SVG picture", file("logo.svg", 10), "images"},
        {"a picture over 10 MiB", file("huge.png", 10'485'761), "images"},
        {"a missing file", folder.path().toStdString() + "/gone.pdf", "files"},
        {"an unknown type", file("a.pdf", 10), "documents"},
    };
    for (const auto& test : cases) EXPECT_FALSE(uploadMedia(scope, *rest->storage(), test.file, test.type)) << test.name;
    const auto written = served.local->firestore("demoschool")->collection("bestanden").get();
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->empty()) << "no record of a refused file";
    EXPECT_TRUE(uploadMedia(scope, *rest->storage(), file("map.pdf", 10), "files")) << "any data may be an attachment";
}

TEST_F(VideoMediaEndToEnd, YouTubeMetadataComesFromTheStandInAndAnUnknownVideoSaysSo)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    const auto& scope = *model->scope();
    const auto known = youTubeMetadata(scope, "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=4");
    ASSERT_TRUE(known) << known.error().description;
    EXPECT_EQ(*known->at("title").stringValue(), "De waterkringloop in drie minuten");
    EXPECT_EQ(*known->at("duration").stringValue(), "PT3M12S");
    Record values{{"titel", AnyValue("earlier")}};
    applyYouTubeMetadata(values, *youTubeMetadata(scope, "https://youtu.be/aBcDeFgHiJk"), "https://youtu.be/aBcDeFgHiJk");
    EXPECT_EQ(*values.at("titel").stringValue(), "Breuken vergelijken");
    EXPECT_EQ(*values.at("beschrijving").stringValue(), "") << "a reply without a description empties it";
    EXPECT_FALSE(values.contains("youtubePublishedAt"));

    EXPECT_FALSE(youTubeMetadata(scope, "https://youtu.be/zzzzzzzzzzz")) << "not seeded: not available here";
    EXPECT_FALSE(youTubeMetadata(scope, "https://example.com/watch?v=dQw4w9WgXcQ")) << "no YouTube link";
}

TEST_F(VideoMediaEndToEnd, WithoutAModelServerTheTranslationIsUnavailable)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    const auto& scope = *model->scope();
    const Record values{{"titel", AnyValue("Breuken")}, {"beschrijving", AnyValue("Uitleg")}};
    const auto translated = translateVideo(scope, "breuken-uitgelegd", values);
    ASSERT_FALSE(translated);
    EXPECT_NE(translated.error().description.find("language model"), std::string::npos) << translated.error().description;
    EXPECT_FALSE(translateVideo(scope, "../videos", values)) << "an id outside the pattern is refused before the call";
}

TEST_F(VideoMediaEndToEnd, ASuperAdministratorBrowsesTheSeededFolders)
{
    signIn("beheer@korvane.test", "demo-beheer-2024", "default");
    const auto& scope = *model->scope();
    const auto top = listWorkflowFolders(scope, "/");
    ASSERT_TRUE(top) << top.error().description;
    EXPECT_EQ(top->current, "/");
    EXPECT_EQ(top->parent, std::nullopt) << "the top of the storage has no folder above";
    ASSERT_EQ(top->folders.size(), 2u);
    EXPECT_EQ(top->folders[0], (std::pair<std::string, std::string>{"Archief", "/Archief"}));
    const auto year = listWorkflowFolders(scope, "/Video's/2025/");
    ASSERT_TRUE(year);
    EXPECT_EQ(year->current, "/Video's/2025") << "the current folder is the one the backend answers";
    EXPECT_EQ(year->parent, "/Video's");
    EXPECT_EQ(year->folders.size(), 2u);
    EXPECT_TRUE(listWorkflowFolders(scope, "/Archief")->folders.empty());
    EXPECT_FALSE(listWorkflowFolders(scope, "/Nergens"));
    EXPECT_FALSE(listWorkflowFolders(scope, "/a/../b")) << "an unsafe path is refused without a call";
}

TEST_F(VideoMediaEndToEnd, TheFoldersAreRefusedToASchoolBoard)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    EXPECT_FALSE(listWorkflowFolders(*model->scope(), "/"));
    // The backend itself refuses the board too.
    const auto reply = rest->functions()->callable("triggerN8nWorkflow").call(AnyValue::map(
        {{"workflow", "nextcloudListFolders"}, {"payload", AnyValue::map({{"path", "/"}})}}));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::permissionDenied);
}

} // namespace
} // namespace Korvane::Admin
