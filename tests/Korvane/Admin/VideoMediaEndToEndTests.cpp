// The video editor's media operations against korvane-backend over the REST client with the demo
// seed: uploads into the tenant's media library with progress and their refusals, YouTube metadata
// from the local stand-in, machine translation without a model server and the time-out it waits,
// and the workflow folders of the seeded folder tree for a super administrator.

#include "Korvane/Admin/Content/Quiz/QuizTranslation.h"
#include "Korvane/Admin/Content/Videos/VideoLibrary.h"
#include "Korvane/Admin/Content/Videos/VideoMedia.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Surveys/SurveySchema.h"

#include "CloudBackend/Server/VideoContentFunctions.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <tuple>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// Runs a served local backend and a desktop session that reaches it through a REST client. Tests
// act through the signed-in model's scope or through `rest`, then read the outcome straight from
// `served.local`, so what was stored is checked apart from what the client reports. SetUp starts
// the server and the session but signs nobody in; a test calls signIn before it touches `model`,
// which does not exist until then. TearDown drops the model before it signs the session out,
// because the model is built on the session's context.
class VideoMediaEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(served.start());
        // The video functions are registered before the client and the session are made, so they
        // are in place when a test makes its first call.
        CloudBackend::registerVideoContentFunctions(served.local, "");
        rest = served.restClient();
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
    }
    // `functions` stands in for the backend's callables when given.
    void signIn(const std::string& email, const std::string& password, const std::string& key,
                std::shared_ptr<CloudBackend::Functions> functions = {})
    {
        // The tenant list comes from the started session, so this works only after SetUp. The key
        // is matched exactly, and a key that no entry carries leaves the optional empty and fails
        // the assertion below.
        std::optional<LoginTenant> tenant;
        for (const auto& entry : session->tenants())
            if (entry.tenant == key) tenant = entry;
        ASSERT_TRUE(tenant);
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword(email, password, *tenant, done); }));
        AdminServices made;
        // A call with a name opens that database and a call without one opens the default
        // database, which is how one model reaches both the school's and the platform's records.
        // The lambda holds its own shared pointer, so the client stays alive as long as the
        // services do.
        made.databases = [client = rest](std::optional<std::string_view> name) { return name ? client->firestore(*name) : client->firestore(); };
        made.auth = rest->auth();
        made.functions = functions ? functions : rest->functions();
        // The model takes the session's context, which is read here after the password sign-in;
        // the two steps cannot change places.
        model = std::make_unique<NativeAdminModel>(*session->context(), made);
        ASSERT_TRUE(model->canOpen());
    }
    void TearDown() override
    {
        model.reset();
        // TearDown also runs when SetUp stopped at a failed assertion, and the session may then be
        // missing.
        if (session) finish([this](auto done) { session->signOut(done); });
    }
    // Writes a file of exactly `size` bytes, every one the letter v, and returns its path. The
    // content is no real video or picture, so a test that passes relies on name, size and media
    // type alone. The stream is a temporary that closes at the end of its statement, so the bytes
    // are on disk before the path is returned.
    std::filesystem::path file(const std::string& name, std::size_t size)
    {
        const auto path = std::filesystem::path(folder.path().toStdString()) / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'v');
        return path;
    }

    // Members are destroyed in reverse order of declaration: model, session, defaults, client,
    // server and then this folder. Keep that order when adding members, so that the users go
    // before what they use.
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
    // Each progress step overwrites the one before. After the upload returns this holds the last
    // step, which has to read 300,000 of 300,000 bytes.
    CloudBackend::TransferProgress last;
    const auto uploaded = uploadMedia(scope, *rest->storage(), file("Les 1.MP4", 300'000), "videos",
                                      [&](const CloudBackend::TransferProgress& step) { last = step; });
    ASSERT_TRUE(uploaded) << uploaded.error().description;
    EXPECT_EQ(last.transferred, 300'000);
    EXPECT_EQ(last.total, 300'000);
    // In the platform-wide library, where a saved video's references point.
    const auto stored = served.local->firestore()->document("bestanden/" + uploaded->id).get();
    ASSERT_TRUE(stored && stored->exists());
    // The same id is absent from the school's own database. The record is platform-wide although
    // the stored object lies under the school's folder, so a lookup in the wrong database finds
    // nothing.
    EXPECT_FALSE(served.local->firestore("demoschool")->document("bestanden/" + uploaded->id).get()->exists());
    const auto* path = stored->get("storagePath");
    ASSERT_TRUE(path && path->stringValue());
    EXPECT_TRUE(path->stringValue()->starts_with("tenantDocs/demoschool/media/"));
    EXPECT_TRUE(path->stringValue()->ends_with(".mp4")) << "the object keeps the lower-cased extension";
    EXPECT_EQ(*stored->get("contentType")->stringValue(), "video/mp4");
    EXPECT_EQ(*stored->get("originalFileName")->stringValue(), "Les 1.MP4");
    EXPECT_TRUE(served.local->storage()->download(*path->stringValue(), 1 << 20, {}));

    // The same user's records of files outside the tenant's folders are not offered.
    for (const auto& [id, folder] : {std::pair{"ELSEWHERE", "tenantDocs/otherschool/media/"}, {"CLIMBING", "tenantDocs/demoschool/../x/"}}) {
        // Both records are copies of the real one with just the path changed, so owner and type
        // still match and the path alone can exclude them. The second path begins with the
        // school's folder and then climbs out through "..", so comparing the start with
        // "tenantDocs/demoschool/" would let it through.
        auto data = stored->data();
        data["storagePath"] = std::string(folder);
        ASSERT_TRUE(served.local->firestore()->document(std::string("bestanden/") + id).set(data));
    }

    const auto videos = loadMediaRecords(scope, "videos");
    ASSERT_TRUE(videos);
    // Three records with the type of a video now exist for this user, and just the uploaded one
    // may be listed. The size is asserted first because front() needs a non-empty list.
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
    // Initialising the table writes the files, so they exist before the first upload is tried. The
    // large picture is 10 x 1024 x 1024 + 1 = 10,485,761 bytes, one byte over the limit. The
    // missing file is given as a bare path and not created.
    const Case cases[] = {
        {"an empty video", file("empty.mp4", 0), "videos"},
        {"a text as video", file("notes.txt", 10), "videos"},
        {"an SVG picture", file("logo.svg", 10), "images"},
        {"a picture over 10 MiB", file("huge.png", 10'485'761), "images"},
        {"a missing file", folder.path().toStdString() + "/gone.pdf", "files"},
        {"an unknown type", file("a.pdf", 10), "documents"},
    };
    // Adds up the file records of the default and the school's database, so a record left behind
    // by a refused upload shows up whichever of the two it landed in.
    const auto count = [&] {
        std::size_t records = 0;
        for (const auto& database : {served.local->firestore(), served.local->firestore("demoschool")}) records += database->collection("bestanden").get()->size();
        return records;
    };
    const auto before = count();
    for (const auto& test : cases) EXPECT_FALSE(uploadMedia(scope, *rest->storage(), test.file, test.type)) << test.name;
    EXPECT_EQ(count(), before) << "no record of a refused file";
    // The counterpart to the refusals: a ten-byte PDF is accepted as "files", while the same kind
    // of file was refused above as "documents". The type made the difference, not the account or
    // the storage.
    EXPECT_TRUE(uploadMedia(scope, *rest->storage(), file("map.pdf", 10), "files")) << "any data may be an attachment";
}

TEST_F(VideoMediaEndToEnd, YouTubeMetadataComesFromTheStandInAndAnUnknownVideoSaysSo)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    const auto& scope = *model->scope();
    // The link carries a second query parameter, so the video id has to be cut out as dQw4w9WgXcQ
    // without the "&t=4" behind it.
    const auto known = youTubeMetadata(scope, "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=4");
    ASSERT_TRUE(known) << known.error().description;
    EXPECT_EQ(*known->at("title").stringValue(), "De waterkringloop in drie minuten");
    EXPECT_EQ(*known->at("duration").stringValue(), "PT3M12S");
    // Starts with a title already filled in, to show that applying metadata replaces what the
    // editor held. The short link form is read as well as the long one.
    Record values{{"titel", AnyValue("earlier")}};
    applyYouTubeMetadata(values, *youTubeMetadata(scope, "https://youtu.be/aBcDeFgHiJk"), "https://youtu.be/aBcDeFgHiJk");
    EXPECT_EQ(*values.at("titel").stringValue(), "Breuken vergelijken");
    EXPECT_EQ(*values.at("beschrijving").stringValue(), "") << "a reply without a description empties it";
    // A reply without a publication date adds no key at all, unlike the missing description, which
    // is written as an empty text.
    EXPECT_FALSE(values.contains("youtubePublishedAt"));

    EXPECT_FALSE(youTubeMetadata(scope, "https://youtu.be/zzzzzzzzzzz")) << "not seeded: not available here";
    // The id is the seeded one that succeeded above, so the host name alone causes this refusal.
    EXPECT_FALSE(youTubeMetadata(scope, "https://example.com/watch?v=dQw4w9WgXcQ")) << "no YouTube link";
}

TEST_F(VideoMediaEndToEnd, AFailedTranslationShowsTheBackendsOwnError)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    const auto& scope = *model->scope();
    // The direct call further down repeats these two fields and the same id. Change them together,
    // or the two errors no longer come from the same request.
    const Record values{{"titel", AnyValue("Breuken")}, {"beschrijving", AnyValue("Uitleg")}};
    const auto translated = translateVideo(scope, "breuken-uitgelegd", values);
    ASSERT_FALSE(translated) << "no language model server runs here";
    // The same request straight to the backend: its error is what the editor shows, in its words.
    const auto direct =
        rest->functions()
            ->callable("translateContent")
            .call(AnyValue::map(
                {{"collection", "videos"},
                 {"docId", "breuken-uitgelegd"},
                 {"document", AnyValue::map({{"titel", AnyValue("Breuken")}, {"beschrijving", AnyValue("Uitleg")}})}}));
    ASSERT_FALSE(direct);
    // Message, domain and code are compared with the backend's own answer instead of with fixed
    // texts, so the test holds when the backend words its error differently but fails when the
    // editor replaces that error.
    EXPECT_EQ(userMessage(translated.error()), userMessage(errorInfo(direct.error())));
    EXPECT_EQ(translated.error().domain, errorInfo(direct.error()).domain);
    EXPECT_EQ(translated.error().code, errorInfo(direct.error()).code);
    EXPECT_FALSE(translateVideo(scope, "../videos", values)) << "an id outside the pattern is refused before the call";
}

// Refuses every call itself, keeping the name and time-out each was sent with.
class TimedFunctions final : public CloudBackend::Functions {
public:
    std::string region() const override { return std::string(CloudBackend::defaultFunctionsRegion); }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue&,
                                                             std::chrono::milliseconds timeout,
                                                             const DesktopCore::CancellationToken&) override
    {
        // The call is noted before it is refused. The name is copied into a string because a
        // string_view does not keep its text alive.
        asked.emplace_back(name, timeout);
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                          CloudBackend::StatusCode::unavailable, "not served"));
    }
    // Goes through call, so a streamed request is refused and recorded in the same list. The
    // message handler gets nothing.
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload,
                                                               std::chrono::milliseconds timeout,
                                                               const CloudBackend::StreamMessageHandler&,
                                                               const DesktopCore::CancellationToken& token) override
    {
        return call(name, payload, timeout, token);
    }
    // In the order of the calls. It grows until a test clears it.
    std::vector<std::pair<std::string, std::chrono::milliseconds>> asked;
};

// A video's texts wait as long as any call does; only a whole quiz is given five minutes.
TEST_F(VideoMediaEndToEnd, EachTranslationWaitsAsLongAsItsFunctionIsGiven)
{
    // Kept under its concrete type so the test can read `asked`, while the model sees it as the
    // backend's callables.
    auto functions = std::make_shared<TimedFunctions>();
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool", functions);
    const auto& scope = *model->scope();
    const QuizDocument quiz{
        {"pages", AnyValue::array({AnyValue::map(
                      {{"elements", AnyValue::array({AnyValue::map(
                                        {{"type", "text"}, {"name", "vraag"}, {"title", "Wat is een breuk?"}})})}})})}};
    // The quiz has to be valid first; otherwise translateQuiz could fail on the schema, and the
    // refusal would say nothing about the call or its time-out.
    ASSERT_TRUE(isValidSurveySchema(quiz));
    const struct {
        const char* function;
        std::function<bool()> translate;
        // In milliseconds, so the quiz's std::chrono::seconds(300) converts to 300,000 ms and
        // compares directly with the recorded value.
        std::chrono::milliseconds timeout;
    } cases[] = {
        {"translateContent",
         [&] {
             return translateVideo(scope, "breuken-uitgelegd", {{"titel", AnyValue("Breuken")}}).has_value();
         },
         CloudBackend::defaultCallableTimeout},
        {"translateQuiz", [&] { return translateQuiz(scope, quiz).has_value(); }, std::chrono::seconds(300)},
    };
    for (const auto& c : cases) {
        // Both cases share one recorder, so the earlier call is dropped before the next one runs.
        functions->asked.clear();
        EXPECT_FALSE(c.translate()) << c.function << ": the stand-in refuses";
        // The whole list is compared, which also proves that one translation sends exactly one
        // call: a retry or an extra request would make the list longer.
        EXPECT_EQ(functions->asked,
                  (std::vector<std::pair<std::string, std::chrono::milliseconds>>{{c.function, c.timeout}}))
            << c.function;
    }
}

TEST_F(VideoMediaEndToEnd, ASuperAdministratorBrowsesTheSeededFolders)
{
    signIn("beheer@korvane.test", "demo-beheer-2024", "default");
    const auto& scope = *model->scope();
    const auto top = listWorkflowFolders(scope, "/");
    ASSERT_TRUE(top) << top.error().description;
    EXPECT_EQ(top->current, "/");
    EXPECT_EQ(top->parent, std::nullopt) << "the top of the storage has no folder above";
    // Asserted and not merely expected, because the lines below index into the list.
    ASSERT_EQ(top->folders.size(), 3u);
    EXPECT_EQ(top->folders[0], (std::pair<std::string, std::string>{"Archief", "/Archief"}));
    EXPECT_EQ(top->folders[1], (std::pair<std::string, std::string>{"Video Team", "/Video Team"}));
    // The path holds an apostrophe and ends in a slash. Both must survive the trip to the backend,
    // and the answer comes back without the trailing slash.
    const auto year = listWorkflowFolders(scope, "/Video's/2025/");
    ASSERT_TRUE(year);
    EXPECT_EQ(year->current, "/Video's/2025") << "the current folder is the one the backend answers";
    EXPECT_EQ(year->parent, "/Video's");
    EXPECT_EQ(year->folders.size(), 2u);
    // An existing folder without subfolders is a success with an empty list, whereas the unknown
    // folder on the next line is an error. Callers can tell the two apart.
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
    // The exact code matters: a mistyped workflow name or a broken payload would fail as well, but
    // would not show that the account's rights are the reason.
    EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::permissionDenied);
}


// The calls "authorizeContentMedia" receives, in order, instead of the backend's own marking.
struct RecordedCalls {
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> calls; // kind, source, files
};

// Puts a recording function in place of "authorizeContentMedia" and returns the list it fills. The
// function shares ownership of that list, so either side may outlive the other. Calling this again
// installs a new function with an empty list, and the earlier list receives nothing more.
std::shared_ptr<RecordedCalls> recordMediaCalls(CloudBackend::LocalBackend& backend)
{
    auto recorded = std::make_shared<RecordedCalls>();
    backend.functionRegistry().replaceFunction("authorizeContentMedia", [recorded](const AnyValue& request, const CloudBackend::CallContext&,
                                                                                   const CloudBackend::StreamMessageHandler&) {
        const auto& payload = CloudBackend::callPayload(request);
        std::vector<std::string> files;
        for (const auto& id : *payload["fileIds"]->arrayValue()) files.push_back(*id.stringValue());
        // Sorted so that the order of ids within one call does not matter; expected lists must
        // therefore be in alphabetical order, such as b2 before w1. The order of the calls
        // themselves is kept.
        std::sort(files.begin(), files.end());
        recorded->calls.emplace_back(*payload["kind"]->stringValue(), *payload["sourceId"]->stringValue(), files);
        // Answers with success so that the sender goes on to its next call; the case with four
        // calls depends on that.
        return std::expected<AnyValue, CloudBackend::BackendError>(AnyValue::map({{"success", true}}));
    });
    return recorded;
}

TEST_F(VideoMediaEndToEnd, MediaConfirmationCallsTheVideoFirstThenEveryEmbeddingArticleAndNewsItem)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    const auto db = served.local->firestore("demoschool");
    const auto file = [&](const char* id) { return AnyValue(db->document(std::string("bestanden/") + id).value()); };
    // Writes a video that belongs to "hoofdlocatie". The metadata, school and title are set here
    // and replace any such keys in `fields`, so a case passes just the media fields it is about.
    const auto video = [&](const std::string& id, AnyValue::Map fields) {
        fields["_fl_meta_"] = AnyValue::map({{"locale", "demoschool"}, {"env", "production"}, {"schema", "videos"}});
        fields["school"] = AnyValue(db->document("scholen/hoofdlocatie").value());
        fields["titel"] = id;
        ASSERT_TRUE(db->document("videos/" + id).set(fields));
    };
    // Stores an entry that holds nothing but a reference to the video. The collection in `path`
    // decides whether it counts as an article or a news item.
    const auto embeds = [&](const std::string& path, const std::string& id) {
        ASSERT_TRUE(db->document(path).set({{"videoReference", AnyValue(db->document("videos/" + id).value())}}));
    };
    // One entry has a number as its id and the other has no id, so neither names a file. The
    // confirmation sends no call and still has to succeed.
    video("m-ids-only", {{"bestanden", AnyValue::array({AnyValue::map({{"id", 3}}), AnyValue::map({{"naam", "x"}})})}});
    // The same file is named twice, as a reference in the picture field and as a plain id among
    // the attachments, and must be sent once.
    video("m-shared", {{"afbeelding", AnyValue::array({file("b1")})}, {"bestanden", AnyValue::array({AnyValue::map({{"id", "b1"}})})}});
    video("m-files", {{"videoFiles", AnyValue::map({{"nl", AnyValue::array({file("v1")})}})}});
    // An article embeds this video, yet the expected list has a call for the video alone: its one
    // file is a video file, and embedding entries are sent the picture.
    embeds("documentatie/over-files", "m-files");
    // The video's own call carries the picture b2 and the attachment w1. Two articles and one news
    // item embed it and each get a call with b2 alone, which makes 1 + 2 + 1 = 4 calls.
    video("m-embedded", {{"afbeelding", AnyValue::array({file("b2")})}, {"bestanden", AnyValue::array({AnyValue::map({{"id", "w1"}})})}});
    embeds("documentatie/artikel-a", "m-embedded");
    embeds("documentatie/artikel-b", "m-embedded");
    embeds("nieuws/bericht-x", "m-embedded");
    using Call = std::tuple<std::string, std::string, std::vector<std::string>>;
    struct Case {
        const char* video;
        std::vector<Call> calls;
    };
    const Case cases[] = {
        {"m-ids-only", {}},
        {"m-shared", {{"video", "m-shared", {"b1"}}}},
        {"m-files", {{"video", "m-files", {"v1"}}}},
        {"m-embedded",
         {{"video", "m-embedded", {"b2", "w1"}}, {"knowledge", "artikel-a", {"b2"}}, {"knowledge", "artikel-b", {"b2"}}, {"news", "bericht-x", {"b2"}}}},
    };
    // The model runs it in its guarded frame and words the notice itself, also when nothing was sent.
    const auto authorise = [&](const std::string& school, const std::string& id) {
        // The chosen school is set for each run, since the refusals below depend on it. The
        // earlier notice is planted so that a notice seen afterwards must come from this run, and
        // so that a refusal is seen to clear it.
        model->setSchoolID(school);
        model->setNotice("an earlier notice");
        // The callback stores the result before it calls `done`, so the value is already set when
        // waiting ends.
        bool succeeded = false;
        EXPECT_TRUE(finish([&](auto done) {
            EXPECT_TRUE(model->authorizeVideoMedia(id, [&succeeded, done](bool ok) { succeeded = ok, done(); },
                                                   [](std::string_view key) { return "text of " + std::string(key); }));
        }));
        return succeeded;
    };
    for (const auto& test : cases) {
        // Each case gets a new recorder, so its list holds the calls of that case alone.
        const auto recorded = recordMediaCalls(*served.local);
        EXPECT_TRUE(authorise("hoofdlocatie", test.video)) << test.video << ": " << model->error().value_or("");
        EXPECT_EQ(recorded->calls, test.calls) << test.video;
        EXPECT_EQ(model->notice(), std::optional<std::string>("text of NATIVE.CONTENT_MEDIA.CONFIRMED")) << test.video;
        EXPECT_EQ(model->error(), std::nullopt) << test.video;
    }
    const auto recorded = recordMediaCalls(*served.local);
    // The first pair names a video that exists but belongs to "hoofdlocatie" while another school
    // is chosen; the second names a video that does not exist.
    for (const auto& [school, id] : {std::pair{"bijlocatie", "m-embedded"}, std::pair{"hoofdlocatie", "bestaat-niet"}}) {
        EXPECT_FALSE(authorise(school, id)) << id << " in " << school;
        EXPECT_EQ(model->notice(), std::nullopt) << "a refusal leaves no notice";
        EXPECT_TRUE(model->error()) << "a refusal is the model's error";
    }
    EXPECT_TRUE(recorded->calls.empty()) << "a refusal calls nothing";
}

TEST_F(VideoMediaEndToEnd, ASaveKeepsItsKnowledgeEntryAndNewsItemAndMarksTheFiles)
{
    signIn("beheer@korvane.test", "demo-beheer-2024", "default");
    const auto db = served.local->firestore();
    // The file records are written directly, without an upload, because saving has to mark
    // existing records and needs no stored bytes here.
    ASSERT_TRUE(db->document("bestanden/clip-1").set({{"type", "videos"}}));
    ASSERT_TRUE(db->document("bestanden/beeld-1").set({{"type", "images"}}));
    auto values = videoEditorValues({}, "default");
    values["titel"] = "Welkom bij het platform";
    values["afbeelding"] = AnyValue::array({AnyValue("beeld-1")});
    values["videoFiles"] = AnyValue::map({{"nl", AnyValue::array({AnyValue("clip-1")})}});
    // The first flag asks for the knowledge entry, the second for the news item, and the text
    // becomes the category of that item.
    const RelatedVideoContent related{true, true, "Nieuw"};
    ASSERT_TRUE(saveVideo(*model->scope(), "", "welkom", values, std::nullopt, related));

    // The entry's id is the video's id behind a fixed prefix, so "welkom" gives
    // "native-video-welkom" and a later save finds the same entry again.
    const auto knowledge = db->document("documentatie/native-video-welkom").get()->data();
    EXPECT_EQ(knowledge.at("videoReference"), AnyValue(db->document("videos/welkom").value()));
    EXPECT_EQ(knowledge.at("titel"), AnyValue("Welkom bij het platform"));
    // The news item is looked up by its reference to the video, which also lets the test count how
    // many items are linked.
    const auto news = db->collection("nieuws").where("videoReference", CloudBackend::FilterOperator::equal,
                                                     AnyValue(db->document("videos/welkom").value())).get();
    ASSERT_TRUE(news);
    ASSERT_EQ(news->size(), 1u);
    EXPECT_EQ(news->documents.front().data().at("categorie"), AnyValue("Nieuw"));
    EXPECT_EQ(*news->documents.front().get("_fl_meta_.status")->stringValue(), "review") << "a made news item waits for review";
    // The e-learning video's own file is protected; the picture stays linkable.
    const auto clip = db->document("bestanden/clip-1").get()->data();
    EXPECT_EQ(clip.at("beschermd"), AnyValue(true));
    EXPECT_FALSE(db->document("bestanden/beeld-1").get()->data().contains("beschermd"));
    const auto marks = db->document("bestanden/beeld-1").get()->data().at("toegang");
    // The order is part of the check: the video first, then its knowledge entry. The news item
    // made in the same save adds no mark.
    EXPECT_EQ(marks, AnyValue::array({AnyValue::map({{"kind", "video"}, {"sourceId", "welkom"}}),
                                      AnyValue::map({{"kind", "knowledge"}, {"sourceId", "native-video-welkom"}})}));

    // Saving again updates the linked item instead of adding one.
    const auto row = AdminManagedRecord{"welkom", db->document("videos/welkom").get()->data()};
    auto edited = videoEditorValues(row.data, "default");
    edited["titel"] = "Welkom terug";
    ASSERT_TRUE(saveVideo(*model->scope(), "", "welkom", edited, row, related));
    EXPECT_EQ(db->collection("nieuws").where("videoReference", CloudBackend::FilterOperator::equal,
                                             AnyValue(db->document("videos/welkom").value())).get()->size(), 1u);
    EXPECT_EQ(db->document("documentatie/native-video-welkom").get()->data().at("titel"), AnyValue("Welkom terug"));
}

TEST_F(VideoMediaEndToEnd, ASchoolsVideoNamesItsFilesInThePlatformWideLibraryWhereTheyAreMarked)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    const auto& scope = *model->scope();
    // Unlike the previous test, the files go through a real upload, so the ids are the ones the
    // library hands out and the records lie where uploads put them.
    const auto picture = uploadMedia(scope, *rest->storage(), file("dia.png", 10), "images");
    const auto clip = uploadMedia(scope, *rest->storage(), file("les.mp4", 10), "videos");
    ASSERT_TRUE(picture && clip);
    auto values = videoEditorValues({}, "demoschool");
    values["titel"] = "Eigen les";
    values["afbeelding"] = AnyValue::array({AnyValue(picture->id)});
    values["videoFiles"] = AnyValue::map({{"nl", AnyValue::array({AnyValue(clip->id)})}, {"en", AnyValue::array({})}});
    ASSERT_TRUE(saveVideo(scope, "hoofdlocatie", "eigen-les", values, std::nullopt));

    const auto platform = served.local->firestore();
    const auto saved = served.local->firestore("demoschool")->document("videos/eigen-les").get()->data();
    // The editor works with plain ids, but the saved video holds document references. They point
    // into the default database although the video itself lies in the school's. The empty "en"
    // list is kept as it is.
    EXPECT_EQ(saved.at("afbeelding"), AnyValue::array({AnyValue(platform->document("bestanden/" + picture->id).value())}));
    EXPECT_EQ(saved.at("videoFiles"), AnyValue::map({{"nl", AnyValue::array({AnyValue(platform->document("bestanden/" + clip->id).value())})},
                                                     {"en", AnyValue::array({})}}));
    for (const auto& id : {picture->id, clip->id})
        EXPECT_TRUE(platform->document("bestanden/" + id).get()->data().contains("toegang")) << id << " is marked where the video names it";
    // The editor reads the references back as the ids it offers.
    const auto reopened = videoEditorValues(saved, "demoschool");
    EXPECT_EQ(reopened.at("afbeelding"), values.at("afbeelding"));
    EXPECT_EQ(reopened.at("videoFiles"), values.at("videoFiles"));
}

TEST_F(VideoMediaEndToEnd, ASchoolBoardMakesNoNewsItem)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    auto values = videoEditorValues({}, "demoschool");
    values["titel"] = "Alleen kennis";
    EXPECT_FALSE(saveVideo(*model->scope(), "hoofdlocatie", "alleen-kennis", values, std::nullopt, {false, true, "Update"}));
    // The refusal covers the whole save, not just the news item: the video itself must be absent
    // as well.
    EXPECT_FALSE(served.local->firestore("demoschool")->document("videos/alleen-kennis").get()->exists()) << "nothing is written";
    // The same id and values are saved again as a new video, with just the news item left out.
    // This shows that the news item caused the refusal above.
    ASSERT_TRUE(saveVideo(*model->scope(), "hoofdlocatie", "alleen-kennis", values, std::nullopt, {true, false, "Update"}));
    EXPECT_TRUE(served.local->firestore("demoschool")->document("documentatie/native-video-alleen-kennis").get()->exists());
}

TEST_F(VideoMediaEndToEnd, WorkflowsStartForASuperAdministratorAndAStaleVideoIsNotPublished)
{
    signIn("beheer@korvane.test", "demo-beheer-2024", "default");
    const auto& scope = *model->scope();
    const auto run = triggerVideoWorkflow(scope, "", videoCreateWorkflow, std::nullopt, "/Video Team/Velmora/");
    ASSERT_TRUE(run) << run.error().description;
    // Two layers are checked: the outer result says that the workflow started, the inner optional
    // holds the id of its run. Publication below succeeds with the inner one empty.
    ASSERT_TRUE(*run);
    EXPECT_TRUE(served.local->firestore()->document("werkstroomRuns/" + **run).get()->exists());
    // The folder must be an absolute path without climbing or backslashes. "Video Team" names a
    // seeded folder and fails for lack of the leading slash.
    for (const auto* folder : {"/a/../b", "Video Team", "", "/a\\b"})
        EXPECT_FALSE(triggerVideoWorkflow(scope, "", videoCreateWorkflow, std::nullopt, folder)) << folder;
    EXPECT_FALSE(triggerVideoWorkflow(scope, "", "somethingElse", std::nullopt, "/"));

    auto values = videoEditorValues({}, "default");
    values["titel"] = "Te publiceren";
    ASSERT_TRUE(saveVideo(scope, "", "te-publiceren", values, std::nullopt));
    const auto document = served.local->firestore()->document("videos/te-publiceren");
    // Copies the video as it stands before the next line changes its title, which turns this row
    // into an outdated one.
    const AdminManagedRecord row{"te-publiceren", document.get()->data()};
    ASSERT_TRUE(document.update({{"titel", AnyValue("Elders gewijzigd")}}));
    EXPECT_FALSE(triggerVideoWorkflow(scope, "", videoPublishWorkflow, row, "")) << "changed elsewhere since it was listed";
    // Read again after the change, so the row matches what is stored and publication goes ahead.
    // The id is the same as before, so the row's data makes the difference.
    const AdminManagedRecord fresh{"te-publiceren", document.get()->data()};
    const auto published = triggerVideoWorkflow(scope, "", videoPublishWorkflow, fresh, "");
    ASSERT_TRUE(published) << published.error().description;
    EXPECT_EQ(*published, std::nullopt) << "publication names no run";
    EXPECT_TRUE(document.get()->data().contains("publicatie"));
}

TEST_F(VideoMediaEndToEnd, ASchoolBoardStartsNoWorkflow)
{
    signIn("bestuur@demoschool.test", "demo-bestuur-2024", "demoschool");
    // The folder is one of the seeded ones and the workflow is the one that started for the super
    // administrator, so the refusal is not about either of them.
    EXPECT_FALSE(triggerVideoWorkflow(*model->scope(), "hoofdlocatie", videoCreateWorkflow, std::nullopt, "/Archief"));
}

} // namespace
} // namespace Korvane::Admin
