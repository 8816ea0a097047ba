// The file manager's model against korvane-backend over the REST client: uploads, processing,
// rename, downloads and ZIP archives, as a person's actions reach the backend.

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/ChatData/NativeAccessPolicy.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/FileRules/TemporaryCopies.h"
#include "Korvane/Files/FileCopies.h"
#include "Korvane/Files/FilesModel.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/SignedInRestClient.h"

#include "../../ToolsDocuments/DocumentFixtures.h"
#include "CloudBackend/Exports/FileProcessingFunctions.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/HttpClient.h"
#include "support/ForwardingFirestore.h"
#include "support/Eventually.h"
#include "support/EventuallyWithEvents.h"
#include "support/FakeOllamaServer.h"
#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <zlib.h>
#include <fstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using TestSupport::eventuallyWithEvents;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A PNG of a colour gradient, `width` by `height`.
std::string gradientPNG(std::uint32_t width, std::uint32_t height)
{
    // Holds the unpacked image: per row one zero filter byte and then three bytes per pixel, so a
    // 4 by 4 picture takes 4 * (1 + 12) = 52 bytes. A colour value is x * 255 / width, which stays
    // below 255 because x is below width; at width 4 the last column gets 191.
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        for (std::uint32_t x = 0; x < width; ++x) raw += {static_cast<char>(x * 255 / width), static_cast<char>(y * 255 / height), '\x80'};
    }
    // compressBound gives the most zlib can need for this input, so the packing below cannot run
    // out of room.
    std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
    // Goes in as the room available and comes back as the length used, after which the buffer is
    // cut to that length. Without the cut the chunk would carry trailing zero bytes.
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    // PNG stores its numbers with the highest byte first, whatever the order of the machine. A
    // width of 600, for example, becomes 00 00 02 58.
    const auto big = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    // The length counts the data alone, while the checksum covers the four-letter type and the
    // data together. Swapping the two gives a file that readers reject.
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        return big(static_cast<std::uint32_t>(data.size())) + body +
               big(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    // The lengths 8 and 5 are passed explicitly because the second literal contains zero bytes, at
    // which a string built from a plain literal would end.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", big(width) + big(height) + std::string("\x08\x02\x00\x00\x00", 5)) +
           chunk("IDAT", packed) + chunk("IEND", "");
}

// Runs a local backend, its server and a REST client in one process. Tests act through the model
// or the client as user u1 of tenant t1, and look at the outcome directly in local, so a check
// does not depend on what the client has already seen.
class FilesRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        // An address that refuses connections stands in for the model server, so processing runs
        // its course without summaries unless a test registers the functions again with a server
        // that answers.
        const auto modelServer = TestSupport::FakeOllamaServer::refusingBaseURL();
        CloudBackend::registerChatFunctions(*local, {.modelServer = modelServer, .confirmsFiles = false});
        CloudBackend::registerFileProcessingFunctions(*local, {modelServer, "llama3.2"});
        auto started = CloudBackend::BackendServer::start(local);
        ASSERT_TRUE(started);
        server = std::move(*started);
        rest = SessionTesting::restClientOf(*server, *local, 20ms);
        ASSERT_TRUE(SessionTesting::signInNewUser(*local, *rest, "u1", "docent@example.org", "correct horse"));
        context.uid = "u1";
        context.tenant.tenant = "t1";
        context.tenant.tenantId = "t1";
        copies = std::make_shared<FileCopies>(folder.path() / "copies");
        // Comes last because services() reads the REST client, the copies and the router, and
        // takes the values they have at this moment. A test that changes one of them later has to
        // build a new model or service.
        model = std::make_unique<FilesModel>(context, services());
    }

    // Work a test left behind (an import cleared while it waited for the backend) still uses the
    // router and the server; it ends before they are destroyed.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    FilesModel::Services services()
    {
        // Gives a fresh value per call, so a test can replace one entry and build its own model
        // from the result. The database function keeps the REST client alive through its captured
        // pointer, while the router is passed as a bare pointer and has to outlive the model.
        return {.storage = rest->storage(),
                .databases = [rest = rest](std::optional<std::string_view> name) {
                    // No name means the default database.
                    return rest->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                },
                .functions = rest->functions(),
                .copies = copies,
                .router = router.get(),
                .finishedRowDelay = 10ms,
                .noticeDuration = 5s};
    }

    // Puts the file in a folder of its own for picked files, so that it cannot meet the copies or
    // the downloads that share the temporary folder. The same name written twice replaces the
    // earlier file.
    fs::path write(const std::string& name, const std::string& bytes)
    {
        const auto path = folder.path() / "picked" / name;
        fs::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::optional<AnyValue::Map> record(const std::string& id)
    {
        // A failed read and a missing document both give no value. Tests that check for absence
        // therefore rely on the local backend answering.
        auto snapshot = local->firestore()->document("bestanden/" + id).get();
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        return snapshot->data();
    }

    // Puts a listed record and its object into the backend directly.
    std::string stored(const std::string& id, const std::string& name, const std::string& bytes)
    {
        // The object is named after the identifier, as in "<id>/<id>.pdf", while the readable name
        // lives only in the record. The slash at the end belongs to the stored path, since object
        // paths are made by putting the file name straight behind it.
        const std::string folderPath = "tenantDocs/t1/userDocs/u1/files/" + id + "/";
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // nothing and this one returns the identifier.
        EXPECT_TRUE(local->storage()->upload(folderPath + id + ".pdf", DesktopCore::Bytes(bytes.begin(), bytes.end()),
                                             "application/pdf", {}, {}));
        EXPECT_TRUE(local->firestore()->document("bestanden/" + id).set({
            {"file", id + ".pdf"},
            {"originalFileName", name},
            {"storagePath", folderPath},
            {"type", "files"},
            {"ownerUid", "u1"},
            {"isGegenereerd", false},
            {"status", "afgerond"},
            {"_fl_meta_", AnyValue::map({{"createdBy", "u1"}, {"createdDate", CloudBackend::FieldValue::serverTimestamp()}})},
        }));
        return id;
    }

    std::string text(std::string_view key, const TranslationParameters& parameters = {})
    {
        return L10n::shared().text(key, parameters);
    }

    // The model's services with the backend's own database, which hands every change of a record
    // to its listeners in order; the REST client polls and may pass over a short-lived state.
    FilesModel::Services followingEveryChange()
    {
        auto direct = services();
        // Only the databases change; storage and functions still go over REST, so uploads and
        // processing calls take the same road as elsewhere.
        direct.databases = [local = local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
        return direct;
    }

    // A processing state of record `id`, told apart from the others by its part.
    void writePhase(const std::string& id, const std::string& status, int part)
    {
        // The total of 9 is fixed here and in phaseText alike. A part of 1 is therefore shown as
        // part 1 of 9, and a test can wait for exactly that text to know that this write has
        // arrived.
        ASSERT_TRUE(local->firestore()
                        ->document("bestanden/" + id)
                        .update({{"status", status},
                                 {"verwerking", AnyValue::map({{"fase", "extraheren"}, {"deel", part}, {"van", 9}})}}));
    }
    std::string phaseText(int part)
    {
        return text(
            "FILE_PROCESSING.PROGRESS_PART",
            {{"phase", text("FILE_PROCESSING.PHASE_EXTRAHEREN")}, {"deel", std::to_string(part)}, {"van", "9"}});
    }

    // Processing that the backend accepts and leaves to the record.
    void acceptProcessing()
    {
        // Answers with an empty value and leaves the record untouched, so the test itself decides
        // which states the record goes through and when.
        local->functionRegistry().replaceFunction(
            "verwerkBestand",
            [](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                -> std::expected<AnyValue, CloudBackend::BackendError> { return AnyValue(); });
    }

    // Members are destroyed from the last to the first: the model goes before the copies, the
    // router, the client, the server and the backend it works with, and the temporary folder goes
    // last. Moving a member changes that order.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    // The flag reader answers with an empty map right here, so routing does not depend on any
    // record in the backend. The router itself is made before SetUp runs, which lets services()
    // hand out its pointer.
    std::shared_ptr<FunctionGroupRouter> router = std::make_shared<FunctionGroupRouter>(std::make_shared<FunctionGroupFlagCache>(
        []() -> std::expected<std::optional<AnyValue::Map>, CloudBackend::BackendError> { return AnyValue::Map{}; },
        DesktopCore::SystemClock::shared()));
    SignedInContext context;
    std::shared_ptr<FileCopies> copies;
    std::unique_ptr<FilesModel> model;
};

// A files page built before any backend is configured (a screen shown on its own) lists nothing,
// sends nothing and does not crash: the configured backend answers empty instead of asserting.
TEST(FilesWithoutBackend, AModelBuiltBeforeTheBackendIsConfiguredListsAndSendsNothing)
{
    // The test has a meaning only while nothing in this process has configured a backend, so it
    // stops here if an earlier test did.
    ASSERT_FALSE(isBackendConfigured());
    EXPECT_EQ(configuredBackend(), nullptr);
    EXPECT_EQ(firestore(), nullptr);
    EXPECT_EQ(backendFunctions(), nullptr);
    EXPECT_EQ(functionsBaseURL(), "");

    TestSupport::TemporaryFolder folder;
    SignedInContext context;
    context.uid = "u1";
    context.tenant.tenant = "t1";
    // Only the copies are given; storage, databases, functions and router stay empty. Starting and
    // uploading have to cope with each of those being absent.
    FilesModel model(context, {.copies = std::make_shared<FileCopies>(folder.path() / "copies")});
    model.start();
    const auto picked = folder.path() / "notes.txt";
    std::ofstream(picked) << "text";
    model.upload({picked});
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.items().empty());
    model.stop();
}

TEST_F(FilesRoadTest, APDFLandsWithItsRecordAndIsReadIntoParagraphs)
{
    model->start();
    model->upload({write("Jaarplan.pdf", DocumentFixtures::buildPDF({{"Doelen voor dit jaar", "Samen leren"}}))});
    // The upload starts in the background, so its row is awaited before the identifier is read
    // from it. The row may leave soon after the record is finished, which is why the identifier is
    // copied at once.
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->uploads().size() == 1 && model->uploads()[0]->recordCreated; }, "the record"));
    const std::string id = model->uploads()[0]->id;
    // The identifier becomes part of object paths, which distinguish case, so it has to be in
    // lower case from the start.
    EXPECT_EQ(id, QString::fromStdString(id).toLower().toStdString());
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->uploads().empty(); }, "the finished row leaves"));
    const auto data = record(id);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 15u + 2u) << "15 fields written, then the processing's start time and message";
    EXPECT_EQ(data->at("status"), AnyValue("afgerond"));
    EXPECT_EQ(data->at("file"), AnyValue(id + ".pdf"));
    EXPECT_EQ(data->at("storagePath"), AnyValue("tenantDocs/t1/userDocs/u1/files/" + id + "/"));
    EXPECT_EQ(data->at("type"), AnyValue("files"));
    // Present but null: without a retention rule the field is still written, which also keeps the
    // count of 15 fields.
    EXPECT_TRUE(data->at("vervaltOp").isNull());
    // The progress entry belongs to running processing and is gone from the finished record.
    EXPECT_FALSE(data->contains("verwerking"));
    // The whole collection can be read because this backend was opened for this test alone; the
    // one small page gives one paragraph.
    auto paragraphs = local->firestore()->collection("documenten").get();
    ASSERT_TRUE(paragraphs);
    ASSERT_EQ(paragraphs->size(), 1u);
    EXPECT_NE(paragraphs->documents[0].get("tekstUitDocument")->stringValue()->find("Samen leren"), std::string::npos);
    EXPECT_FALSE(paragraphs->documents[0].get("samenvatting")) << "no model server answers: no summary is made up";
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->items().size() == 1; }, "the listing"));
    EXPECT_EQ(model->items()[0]->displayName(), "Jaarplan.pdf");
    EXPECT_EQ(model->notice(), text("APP_MESSAGES.M_1FA53C674994", {{"value1", "Jaarplan.pdf"}}));

    // Processing again replaces the paragraphs instead of adding to them.
    const std::string earlier(paragraphs->documents[0].id());
    model->regenerate(*model->items()[0]);
    ASSERT_TRUE(eventuallyWithEvents(
        [&] {
            // A count of one already holds before the work starts, so the changed identifier is
            // what proves that the paragraph was replaced. The status is checked as well, since
            // the record finishes separately from the paragraphs.
            auto now = local->firestore()->collection("documenten").get();
            return now && now->size() == 1 && now->documents[0].id() != earlier && record(id)->at("status") == AnyValue("afgerond");
        },
        "the paragraphs made again"));
}

TEST_F(FilesRoadTest, ANameWithoutExtensionFailsAtTheObjectNameAndOthersAreRefusedAtIntake)
{
    // Three picks take three roads: README gets a row and fails later, the old format is refused
    // at once with an alert, and the path that does not exist is passed over. That leaves one row.
    model->upload({write("README", "lees mij"), write("oud.doc", "x"), folder.path() / "bestaat-niet.pdf"});
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->uploads().size() == 1 && model->uploads()[0]->state == FileUpload::State::failed; },
                           "README fails"));
    EXPECT_EQ(model->alert(), text("FILE_PROCESSING.LEGACY_FORMAT", {{"extension", "doc"}, {"modern", "docx"}}))
        << "a missing file adds nothing to the alert";
    // The failure comes before anything is written, so there is no record to clean up.
    EXPECT_FALSE(record(model->uploads()[0]->id));
}

// Stores through another storage but reports the transfer as the given fractions of a
// 1000-byte file, the way a client reports whatever steps its chunks make.
class ScriptedProgressStorage : public CloudBackend::Storage {
public:
    // Takes the storage that does the real work and the fractions to report, in the order in which
    // they are to be reported.
    ScriptedProgressStorage(std::shared_ptr<CloudBackend::Storage> inner, std::vector<double> fractions)
        : inner_(std::move(inner)), fractions_(std::move(fractions))
    {
    }

    std::expected<CloudBackend::StorageMetadata, CloudBackend::BackendError>
    upload(std::string_view path, const DesktopCore::Bytes& data, std::string_view type,
           const CloudBackend::ProgressHandler& progress, const DesktopCore::CancellationToken& token) override
    {
        // Plain data is passed on unchanged, its own progress included; only file uploads follow
        // the script.
        return inner_->upload(path, data, type, progress, token);
    }
    std::expected<CloudBackend::StorageMetadata, CloudBackend::BackendError>
    uploadFile(std::string_view path, const fs::path& file, std::string_view type,
               const CloudBackend::ProgressHandler& progress, const DesktopCore::CancellationToken& token) override
    {
        // The scripted steps are reported before the transfer begins, and the inner storage then
        // gets an empty handler. Its own reports would otherwise mix with the script and make the
        // percentages seen depend on timing. A fraction of 0.125 is reported as 125 of 1000 bytes.
        for (const double fraction : fractions_)
            progress({.transferred = std::llround(fraction * 1000), .total = 1000});
        return inner_->uploadFile(path, file, type, {}, token);
    }
    std::expected<DesktopCore::Bytes, CloudBackend::BackendError>
    download(std::string_view path, std::int64_t maxSize, const DesktopCore::CancellationToken& token) override
    {
        return inner_->download(path, maxSize, token);
    }
    std::expected<CloudBackend::StorageMetadata, CloudBackend::BackendError>
    downloadToFile(std::string_view path, const fs::path& destination, const CloudBackend::ProgressHandler& progress,
                   const DesktopCore::CancellationToken& token) override
    {
        return inner_->downloadToFile(path, destination, progress, token);
    }
    std::expected<void, CloudBackend::BackendError> remove(std::string_view path,
                                                           const DesktopCore::CancellationToken& token) override
    {
        return inner_->remove(path, token);
    }
    std::expected<CloudBackend::StorageMetadata, CloudBackend::BackendError>
    metadata(std::string_view path, const DesktopCore::CancellationToken& token) override
    {
        return inner_->metadata(path, token);
    }
    std::expected<std::string, CloudBackend::BackendError>
    downloadURL(std::string_view path, const DesktopCore::CancellationToken& token) override
    {
        return inner_->downloadURL(path, token);
    }

private:
    std::shared_ptr<CloudBackend::Storage> inner_;
    std::vector<double> fractions_;
};

// Every change of the shown percentage reaches the upload list, including a half that rounds up
// where cutting the fraction off would not move; repeats of a shown step are not needed.
TEST_F(FilesRoadTest, EveryChangeOfTheShownPercentageReachesTheUpload)
{
    // A list of shown values starts with 0, the percentage before the first report. In the second
    // case 12.4 shows as 12 and 12.5 as 13, and 12.6 stays at 13, so three reports give two new
    // steps. In the third case 0.5 already shows as 1, and the two later reports add nothing.
    const struct {
        std::vector<double> fractions;
        std::vector<int> shown;
    } cases[] = {
        {{0.120, 0.125}, {0, 12, 13}},       {{0.124, 0.125, 0.126}, {0, 12, 13}}, {{0.005, 0.009, 0.010}, {0, 1}},
        {{0.994, 0.995, 1.0}, {0, 99, 100}}, {{0.5, 0.5, 0.504}, {0, 50}},
    };
    for (const auto& [fractions, shown] : cases) {
        SCOPED_TRACE(::testing::PrintToString(fractions));
        auto scripted = services();
        scripted.storage = std::make_shared<ScriptedProgressStorage>(rest->storage(), fractions);
        FilesModel uploading(context, scripted);
        std::vector<int> seen;
        QObject::connect(&uploading, &FilesModel::uploadsChanged, [&] {
            // The signal also fires for other changes of the list, and a percentage read in
            // another state is not part of the transfer.
            if (uploading.uploads().size() != 1 || uploading.uploads()[0]->state != FileUpload::State::uploading)
                return;
            const int percent = uploading.uploads()[0]->percent();
            // Repeats are dropped here, so the test does not fix how often the signal comes, only
            // which values are passed. Reports of 0.5, 0.5 and 0.504 end up as the single step 50.
            if (seen.empty() || seen.back() != percent) seen.push_back(percent);
        });
        uploading.upload({write("Verslag.pdf", "%PDF-1.4")});
        // The record is made after the transfer, so by then the scripted reports have been
        // handled.
        ASSERT_TRUE(eventuallyWithEvents(
            [&] { return !uploading.uploads().empty() && uploading.uploads()[0]->recordCreated; }, "the record"));
        EXPECT_EQ(seen, shown);
        // Background work of this round ends before its model and storage go out of scope at the
        // end of the loop body.
        QThreadPool::globalInstance()->waitForDone();
    }
}

TEST_F(FilesRoadTest, DismissingMidTransferLeavesNoRecord)
{
    // Twenty-four mebibytes keep the transfer busy long enough for the dismissal to fall in the
    // middle of it; a tiny file could be through before the next statement.
    model->upload({write("groot.pdf", std::string(24 * 1024 * 1024, 'x'))});
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->uploads().size() == 1; }, "the upload"));
    const std::string id = model->uploads()[0]->id;
    // The row leaves the list at once, before the background run has noticed the cancellation.
    model->dismissUpload(id);
    EXPECT_TRUE(model->uploads().empty());
    // That something does not happen cannot be awaited with a condition. The pause gives a run
    // that ignored the cancellation time to write its record, and the events after it let late
    // results arrive.
    std::this_thread::sleep_for(500ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(record(id)) << "the cancelled run writes no record afterwards";
}

TEST_F(FilesRoadTest, ARefusedRenameKeepsTheOldObjectDownloadable)
{
    model->start();
    const auto id = stored("0b5c4e1e-5a0c-4d4a-9f53-1f0c2b7d9a11", "Verslag.pdf", "oude inhoud");
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->items().size() == 1; }, "the listing"));
    // A copy, because the listing drops the item once the record is gone and a pointer into the
    // list would no longer be valid.
    const auto item = *model->items()[0];
    // The record goes away before the rename reaches it: its update fails.
    ASSERT_TRUE(local->firestore()->document("bestanden/" + id).remove());
    model->rename(item, "Nieuw verslag.pdf");
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->alert().has_value(); }, "the refusal"));
    EXPECT_TRUE(local->storage()->download(item.objectPath(), 1024, {})) << "the old object stays";
    EXPECT_FALSE(local->storage()->metadata(item.storagePath + "Nieuw verslag.pdf", {})) << "the new object is removed again";

    const auto other = stored("7f3d2a10-6b1e-4c59-8d0a-3e2f1c4b5a66", "Notities.pdf", "inhoud");
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->item(other) != nullptr; }, "the second file"));
    // The refused case above left its alert in place, so this one is recognised by its notice.
    // Afterwards the record, the new object and the absence of the old object are checked
    // together, as a rename has to change all three.
    model->rename(*model->item(other), "Notities 2025.pdf");
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->notice() == text("DASHBOARD.BESTANDEN.MESSAGES.FILE_RENAMED"); }, "renamed"));
    EXPECT_EQ(record(other)->at("file"), AnyValue("Notities 2025.pdf"));
    EXPECT_TRUE(local->storage()->download("tenantDocs/t1/userDocs/u1/files/" + other + "/Notities 2025.pdf", 1024, {}));
    EXPECT_FALSE(local->storage()->metadata("tenantDocs/t1/userDocs/u1/files/" + other + "/" + other + ".pdf", {}));
}

TEST_F(FilesRoadTest, ACutDownloadIsFetchedAgainAndAFailedSaveKeepsTheExistingFile)
{
    model->start();
    // Large enough that a download cut short could leave a part behind; the size check further
    // down would notice if such a part were taken for the whole.
    const std::string contents(3 * 1024 * 1024, 'k');
    stored("5d1f0c3e-2b4a-4e6f-8a9b-0c1d2e3f4a5b", "Lijst.pdf", contents);
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->items().size() == 1; }, "the listing"));
    const auto item = *model->items()[0];

    DesktopCore::CancellationToken cut;
    // The function is called on the spot, so the token handed over has been cancelled before the
    // copy begins. The point is what the cache keeps afterwards, not when the cancellation comes.
    auto cancelled = copies->localCopy(*rest->storage(), {}, item.id, item.objectPath(), item.displayName(), [&] {
        cut.cancel();
        return cut;
    }());
    EXPECT_FALSE(cancelled);
    // Counted from the start: the file appears before its operation reports the end, so a later
    // listener could take that report for the next download's.
    int finished = 0;
    QObject::connect(model.get(), &FilesModel::operationFinished, [&] { ++finished; });
    const fs::path destination = folder.path() / "Lijst.pdf";
    model->download(item, destination);
    ASSERT_TRUE(eventuallyWithEvents([&] { return finished == 1; }, "the download"));
    ASSERT_TRUE(fs::exists(destination));
    EXPECT_EQ(fs::file_size(destination), contents.size()) << "nothing of the cut download was reused";

    // A folder where the file should go is never removed: the save fails and leaves it.
    const fs::path occupied = folder.path() / "bezet.pdf";
    // The folder has a folder inside it, so it is not empty and a plain removal could not clear it
    // away unnoticed either.
    fs::create_directories(occupied / "binnen");
    model->download(item, occupied);
    ASSERT_TRUE(eventuallyWithEvents([&] { return finished == 2; }, "the failed save"));
    EXPECT_EQ(model->alert(), text("BESTANDSBEHEER.DOWNLOAD_FAILED"));
    EXPECT_TRUE(fs::is_directory(occupied / "binnen"));

    // An object gone from the storage gives the same bare alert: no cause is named.
    const auto gone = stored("9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d", "Weg.pdf", "inhoud");
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->item(gone) != nullptr; }, "the second file"));
    // Copied before the object is removed. The record stays, so the model still lists a file whose
    // contents are gone.
    const auto missing = *model->item(gone);
    ASSERT_TRUE(local->storage()->remove(missing.objectPath(), {}));
    // The failed save above produced the very same text. Without clearing it, the check below
    // would pass on the old alert.
    model->setAlert(std::nullopt);
    model->download(missing, folder.path() / "Weg.pdf");
    ASSERT_TRUE(eventuallyWithEvents([&] { return finished == 3; }, "the failed download"));
    EXPECT_EQ(model->alert(), text("BESTANDSBEHEER.DOWNLOAD_FAILED"));
    EXPECT_FALSE(fs::exists(folder.path() / "Weg.pdf"));
}

TEST_F(FilesRoadTest, AZipHoldsEveryFileUnderItsOwnNameAndStaysWithinItsLimits)
{
    // The archive is judged by an outside program and not by the code that wrote it. Where that
    // program is missing the test is skipped and not failed.
    if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    model->start();
    std::vector<std::string> ids;
    // Three records share one readable name but have their own contents, which is the case where
    // entries in the archive would overwrite one another.
    for (const auto* id : {"1a2b3c4d-0000-4000-8000-000000000001", "1a2b3c4d-0000-4000-8000-000000000002",
                           "1a2b3c4d-0000-4000-8000-000000000003"})
        ids.push_back(stored(id, "Rapport.pdf", std::string("inhoud ") + id));
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->items().size() == 3; }, "the listing"));
    const fs::path archive = folder.path() / "bestanden.zip";
    // Something is already at the destination, so the export has to replace an existing file.
    std::ofstream(archive) << "oud";
    model->downloadZip(ids, archive);
    // The activity ends on failure too; asking for the notice as well makes a failed export run
    // into the time limit here.
    ASSERT_TRUE(eventuallyWithEvents([&] { return !model->activity() && model->notice(); }, "the archive"));
    EXPECT_EQ(model->notice(), text("BESTANDSBEHEER.DOWNLOAD_ZIP_SUCCESS", {{"count", "3"}}));
    EXPECT_EQ(std::system(("unzip -tq '" + archive.string() + "' >/dev/null").c_str()), 0);
    const auto listing = folder.path() / "listing.txt";
    // Lists the names one per line, which is how the loop below reads them. Quotes around the
    // paths protect a temporary folder with spaces in its name.
    ASSERT_EQ(std::system(("unzip -Z1 '" + archive.string() + "' > '" + listing.string() + "'").c_str()), 0);
    std::ifstream names(listing);
    std::vector<std::string> entries;
    for (std::string line; std::getline(names, line);) entries.push_back(line);
    // The order of the entries is the archive writer's.
    std::ranges::sort(entries);
    // The first file keeps its name and the later ones get a number before the extension, so the
    // names stay usable after unpacking.
    EXPECT_EQ(entries, (std::vector<std::string>{"Rapport (1).pdf", "Rapport (2).pdf", "Rapport.pdf"}));
    // The entries were packed from a staging folder that is gone now; the local copies they came
    // from stay, one folder per record, for later downloads, drags and renames.
    EXPECT_TRUE(fs::is_directory(copies->root() / "ai-files-zip") && fs::is_empty(copies->root() / "ai-files-zip"));
    std::set<std::string> cached;
    // With an error code, a cache folder that does not exist gives an empty listing instead of an
    // exception, and the comparison then fails with a readable message.
    std::error_code unlisted;
    for (const auto& entry : fs::directory_iterator(copies->root() / "ai-files-cache", unlisted))
        if (fs::exists(entry.path() / "Rapport.pdf"))
            cached.insert(entry.path().filename().string().substr(0, ids[0].size() + 1));
    // The folder names are cut after the identifier and one more character, 37 in all for these
    // identifiers. What follows the dash is left out of the comparison, so the test fixes one
    // folder per record and not its full name.
    EXPECT_EQ(cached, (std::set<std::string>{ids[0] + "-", ids[1] + "-", ids[2] + "-"}));

    // 101 files: the alert, and nothing fetched.
    std::vector<std::string> many(101, ids[0]);
    // The three known identifiers are repeated until the list holds 101, so the limit of 100 is
    // held against the number of requested entries, repeats included.
    for (std::size_t index = 0; index < many.size(); ++index) many[index] = ids[index % 3];
    model->setAlert(std::nullopt);
    model->downloadZip(many, folder.path() / "te-veel.zip");
    // Checked without waiting: the refusal is decided before the call returns, and no activity is
    // left to end.
    EXPECT_EQ(model->alert(), text("BESTANDSBEHEER.DOWNLOAD_ZIP_TOO_MANY", {{"max", "100"}}));
    EXPECT_FALSE(model->activity());
    EXPECT_FALSE(fs::exists(folder.path() / "te-veel.zip"));
}

// Whatever ends an export (some files missing, all of them, no staging folder) ends its activity,
// leaves no staging behind and names what happened.
TEST_F(FilesRoadTest, AZipOfPartlyMissingFilesIsPartialAndOneOfNoneFails)
{
    if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    model->start();
    std::vector<std::string> ids;
    for (const auto* id : {"2b3c4d5e-0000-4000-8000-000000000001", "2b3c4d5e-0000-4000-8000-000000000002",
                           "2b3c4d5e-0000-4000-8000-000000000003"})
        ids.push_back(stored(id, std::string("Deel ") + std::string(id).back() + ".pdf", std::string("inhoud ") + id));
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->items().size() == 3; }, "the listing"));
    int finished = 0;
    QObject::connect(model.get(), &FilesModel::operationFinished, [&] { ++finished; });
    // An archive that is missing or unreadable gives an empty list, since the command then fails
    // and its output is not read.
    const auto entriesOf = [&](const fs::path& archive) {
        const auto listing = folder.path() / "listing.txt";
        std::vector<std::string> entries;
        if (std::system(("unzip -Z1 '" + archive.string() + "' > '" + listing.string() + "' 2>/dev/null").c_str()) != 0)
            return entries;
        std::ifstream names(listing);
        for (std::string line; std::getline(names, line);)
            entries.push_back(line);
        std::ranges::sort(entries);
        return entries;
    };

    // Only the object goes. The record stays listed, so the export starts with three files and
    // finds out along the way that the second cannot be fetched.
    ASSERT_TRUE(local->storage()->remove(model->item(ids[1])->objectPath(), {}));
    // The selection is filled to show that it is emptied even when the export succeeds only in
    // part.
    model->setSelection({ids.begin(), ids.end()});
    model->downloadZip(ids, folder.path() / "deels.zip");
    ASSERT_TRUE(eventuallyWithEvents([&] { return finished == 1; }, "the partial archive"));
    EXPECT_EQ(model->alert(), text("BESTANDSBEHEER.DOWNLOAD_ZIP_PARTIAL", {{"success", "2"}, {"failed", "1"}}));
    EXPECT_EQ(entriesOf(folder.path() / "deels.zip"), (std::vector<std::string>{"Deel 1.pdf", "Deel 3.pdf"}));
    EXPECT_TRUE(model->selection().empty());
    EXPECT_FALSE(model->activity());

    for (const auto& id : {ids[0], ids[2]})
        ASSERT_TRUE(local->storage()->remove(model->item(id)->objectPath(), {}));
    // The first export left local copies of files 1 and 3. They would still serve this one
    // although their objects are gone, and the export would not fail as intended.
    fs::remove_all(copies->root() / "ai-files-cache");
    model->setAlert(std::nullopt);
    model->downloadZip(ids, folder.path() / "niets.zip");
    ASSERT_TRUE(eventuallyWithEvents([&] { return finished == 2; }, "the failed archive"));
    EXPECT_EQ(model->alert(), text("BESTANDSBEHEER.DOWNLOAD_ZIP_FAILED"));
    EXPECT_FALSE(fs::exists(folder.path() / "niets.zip"));
    EXPECT_FALSE(model->activity());
    EXPECT_TRUE(fs::is_directory(copies->root() / "ai-files-zip") && fs::is_empty(copies->root() / "ai-files-zip"));

    // No staging folder can be made: the export stops before it fetches anything.
    const auto listed = stored("2b3c4d5e-0000-4000-8000-000000000004", "Nieuw.pdf", "inhoud");
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->item(listed) != nullptr; }, "the fourth file"));
    fs::remove_all(copies->root() / "ai-files-zip");
    fs::remove_all(copies->root() / "ai-files-cache");
    // A plain file now occupies the place of the staging folder, so the folder cannot be created
    // whatever permissions the test runs with.
    std::ofstream(copies->root() / "ai-files-zip") << "geen map";
    model->setAlert(std::nullopt);
    model->downloadZip({listed}, folder.path() / "geen-map.zip");
    EXPECT_EQ(model->alert(), text("BESTANDSBEHEER.DOWNLOAD_ZIP_FAILED"));
    EXPECT_FALSE(model->activity());
    QCoreApplication::processEvents();
    // The count is still 2 after the events were handled: this early refusal does not report a
    // finished operation, unlike a failure during the export.
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(fs::exists(folder.path() / "geen-map.zip"));
    // The cache folder was removed above and has not come back, which shows that no file was
    // fetched.
    EXPECT_FALSE(fs::exists(copies->root() / "ai-files-cache"));
}

// The progress counts every handled file, not only every batch of five.
TEST_F(FilesRoadTest, AZipsProgressCountsEachFile)
{
    model->start();
    std::vector<std::string> ids;
    for (int index = 1; index <= 7; ++index)
        ids.push_back(stored("3c4d5e6f-0000-4000-8000-00000000000" + std::to_string(index),
                             "Blad " + std::to_string(index) + ".pdf", "inhoud " + std::to_string(index)));
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->items().size() == 7; }, "the listing"));
    // Keeps each value in the order in which it was announced, the empty one at the end included.
    // A step announced twice would make the list differ too.
    std::vector<std::optional<std::string>> shown;
    QObject::connect(model.get(), &FilesModel::activityChanged, [&] { shown.push_back(model->activity()); });
    // Seven files are more than one batch of five, so both a full batch and a partial one are
    // passed.
    model->downloadZip(ids, folder.path() / "bladen.zip");
    ASSERT_TRUE(eventuallyWithEvents([&] { return !model->activity() && model->notice(); }, "the archive"));
    std::vector<std::optional<std::string>> expected;
    // Eight texts, from 0 of 7 to 7 of 7, followed by the end of the activity: nine announcements
    // in all.
    for (int current = 0; current <= 7; ++current)
        expected.push_back(
            text("BESTANDSBEHEER.DOWNLOAD_ZIP_PROGRESS", {{"current", std::to_string(current)}, {"total", "7"}}));
    expected.push_back(std::nullopt);
    EXPECT_EQ(shown, expected);
}

// The file manager's copies last the whole run: a sign-out empties the message files' copies,
// and they are not among them.
TEST(FileManagerCopies, LieOutsideTheFolderASignOutEmpties)
{
    const fs::path messageFiles =
        TemporaryCopies::defaultFolder(QString::fromStdString(DesktopBrand::current().dataFolderName())).toStdString();
    // Compares the paths as text, so neither folder has to exist. Seen from /tmp/a/messages, for
    // example, /tmp/a/files becomes ../files, while a folder inside would begin with its own name.
    const auto inside =
        FileCopies::shared()->root().lexically_normal().lexically_relative(messageFiles.lexically_normal());
    // The result is empty when the two paths cannot be related, such as an absolute and a relative
    // one; reading its first part would then not be possible.
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(*inside.begin(), "..") << FileCopies::shared()->root();
}

// Each process claims its own folder: a running one's copies stay, what an ended one left goes.
TEST(FileManagerCopies, AProcessClaimsItsOwnFolderAndClearsOnlyWhatEndedProcessesLeft)
{
    TestSupport::TemporaryFolder folder;
    const fs::path base = folder.path() / "temporary";
    // Sets up three leftovers: a folder whose lock will be held, a folder with a lock that nobody
    // holds, and a folder without any lock file.
    fs::create_directories(base / "run-running");
    fs::create_directories(base / "run-ended" / "ai-files-cache");
    fs::create_directories(base / "ai-files-cache" / "left-over");
    for (const char* lock : {"run-running.lock", "run-ended.lock"})
        std::ofstream(base / lock).put('\n');
    // Another process that still runs holds its lock.
    const int running = ::open((base / "run-running.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(running, 0);
    // This kind of lock belongs to the opened file and not to the process. A second opening of the
    // same file is therefore refused as if it came from elsewhere, which lets this one process
    // play both sides.
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    std::ofstream(base / "run-running" / "copy.pdf").put('x');

    const fs::path mine = FileCopies::claimRunFolder(base);
    EXPECT_EQ(mine.parent_path(), base);
    EXPECT_TRUE(fs::exists(base / "run-running" / "copy.pdf")) << "a running process keeps its copies";
    EXPECT_TRUE(fs::exists(base / "run-running.lock"));
    EXPECT_FALSE(fs::exists(base / "run-ended")) << "an ended process's folder goes";
    EXPECT_FALSE(fs::exists(base / "run-ended.lock"));
    EXPECT_FALSE(fs::exists(base / "ai-files-cache")) << "a folder nobody holds goes";
    // This process's own claim holds against the next process that starts.
    const int probe = ::open(fs::path(mine).concat(".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    // Asks without waiting, so a lock that is held gives an error at once; a plain request would
    // block the test on its own lock.
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "claimed for as long as this process runs";
    ::close(probe);
    // A second claim stands for the next process. It has to pass over the folder that is still
    // claimed and take another.
    const fs::path next = FileCopies::claimRunFolder(base);
    EXPECT_NE(next, mine);
    FileCopies copies(mine);
    // The claimed folder is usable as the root of the copies: a folder made below it lands where
    // expected.
    ASSERT_TRUE(copies.makeFolder("ai-files-cache", "one"));
    EXPECT_TRUE(fs::is_directory(mine / "ai-files-cache" / "one"));
    ::close(running);
}

TEST_F(FilesRoadTest, TheBackendRefusesAnotherUsersRecordAndUnsafeStoragePaths)
{
    // Calls the function over REST as the signed-in user u1, so the identity is the one the server
    // derives from the session and not something the test passes along.
    const auto call = [&](const std::string& id) {
        return rest->functions()->callable("verwerkBestand").call(AnyValue::map({{"fileId", id}}));
    };
    ASSERT_TRUE(local->firestore()->document("bestanden/vreemd").set({{"ownerUid", "u2"}, {"file", "a.pdf"}, {"storagePath", "x/"}}));
    ASSERT_TRUE(local->firestore()->document("bestanden/klimt").set(
        {{"ownerUid", "u1"}, {"file", "x.pdf"}, {"storagePath", "flamelink/media/../tenantDocs/"}}));
    ASSERT_TRUE(local->firestore()->document("bestanden/schuin").set({{"ownerUid", "u1"}, {"file", "x.pdf"}, {"storagePath", "a\\b/"}}));
    // Someone else's record is answered as not found. The two records of u1 are found, but their
    // paths, one climbing with ".." and one with a backslash, are refused as invalid arguments.
    EXPECT_EQ(call("vreemd").error().code, CloudBackend::StatusCode::notFound);
    EXPECT_EQ(call("klimt").error().code, CloudBackend::StatusCode::invalidArgument);
    EXPECT_EQ(call("schuin").error().code, CloudBackend::StatusCode::invalidArgument);
}

TEST_F(FilesRoadTest, AnotherUserNeitherReadsNorWritesSomeonesRecordsOrFolder)
{
    const auto id = stored("2c9e7b1a-8d4f-4e3a-9b6c-5f1e2d3c4b5a", "Eigen.pdf", "inhoud");
    CloudBackend::NewUser other;
    other.uid = "u2";
    other.email = "ander@example.org";
    other.password = "ander wachtwoord";
    ASSERT_TRUE(local->identity().createUser(other));
    // The second person gets a client with a session of its own against the same server. The
    // fixture's client stays signed in as u1, so both can be used side by side.
    auto settings = CloudBackend::RestSettings::forLocalServer(server->address(), local->options().projectID,
                                                               local->options().storageBucket);
    auto intruder = CloudBackend::RestBackend::create(settings);
    ASSERT_TRUE(intruder->auth()->signInWithPassword("ander@example.org", "ander wachtwoord"));
    const auto db = intruder->firestore();
    // Takes any kind of result and asks for the permission code in particular, so a call that
    // fails for another reason, such as a missing document, does not count as refused.
    const auto denied = [](const auto& result) {
        return !result.has_value() && result.error().code == CloudBackend::StatusCode::permissionDenied;
    };
    EXPECT_TRUE(denied(db->document("bestanden/" + id).get()));
    EXPECT_TRUE(denied(db->document("bestanden/" + id).update({{"originalFileName", "Van mij.pdf"}})));
    EXPECT_TRUE(denied(db->document("bestanden/" + id).remove()));
    EXPECT_TRUE(denied(db->collection("bestanden").get())) << "the records are not listed without an owner";
    EXPECT_TRUE(denied(db->collection("bestanden").where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue("u1")).get()));
    EXPECT_TRUE(denied(db->document("bestanden/nieuw").set({{"ownerUid", "u1"}, {"file", "x.pdf"}})))
        << "nobody makes a record in another's name";
    // The same query for one's own records is allowed, even though there are none. This shows that
    // the refusals above depend on the owner asked for and not on the query as such.
    EXPECT_TRUE(db->collection("bestanden").where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue("u2")).get());

    // The owner's folder is the owner's; the tenant's folder is everybody's.
    CloudFileStore files("u1", "t1", {.storage = rest->storage(), .databases = services().databases, .functions = rest->functions(),
                                      .router = router.get(), .temporaryFolder = folder.path(), .newIdentifier = {}});
    // Creates the folders of the tenant and of u1 through the owner's own client, so that the
    // refusals below concern documents that really exist.
    ASSERT_TRUE(files.ensureFolder());
    EXPECT_TRUE(denied(db->document("folders/u1").get()));
    EXPECT_TRUE(denied(db->document("folders/u1").set({{"name", "overgenomen"}})));
    EXPECT_TRUE(db->document("folders/t1").get());
    EXPECT_TRUE(local->storage()->metadata("tenantDocs/t1/userDocs/u1/files/" + id + "/" + id + ".pdf", {}));
}

// A database that hands everything to another one and notes how the folders were read and which
// documents were written.
class FolderWatch final : public TestSupport::ForwardingFirestore {
public:
    explicit FolderWatch(std::shared_ptr<CloudBackend::Firestore> inner) : ForwardingFirestore(std::move(inner)) {}

    std::vector<CloudBackend::Source> folderReads;
    std::vector<std::string> written;

    std::expected<CloudBackend::DocumentSnapshot, CloudBackend::BackendError> getDocument(
        const std::string& path, CloudBackend::Source source, const std::optional<std::string>& transaction) override
    {
        // The source is noted along with the read, because a folder found only in a cache would
        // not prove that it exists on the server.
        if (path.starts_with("folders/")) folderReads.push_back(source);
        return inner_->getDocument(path, source, transaction);
    }
    std::expected<DesktopCore::Timestamp, CloudBackend::BackendError> commit(const std::vector<CloudBackend::Write>& writes,
                                                                              const std::optional<std::string>& transaction) override
    {
        // Paths are noted in the order of the writes and before they are passed on, so the list
        // shows the order of creation also across several commits.
        for (const auto& write : writes) written.push_back(write.path);
        return inner_->commit(writes, transaction);
    }

private:
};

// An upload's row redraws only for a value that changed; an attachment counts as changed when any
// of its fields differs.
TEST(NativeUploadState, ASetterTellsObserversOnlyOfADifferentValue)
{
    NativeUpload upload("u1", "/copies/native-upload/x/Verslag.pdf", "Verslag.pdf");
    EXPECT_EQ(upload.id(), "u1");
    EXPECT_EQ(upload.localURL(), fs::path("/copies/native-upload/x/Verslag.pdf"));
    EXPECT_EQ(upload.name(), "Verslag.pdf");
    // Counts the signals over the whole test. The numbers in the table are therefore running
    // totals: a step that repeats the total of the one before it must not have been announced.
    int heard = 0;
    QObject::connect(&upload, &NativeUpload::changed, [&] { ++heard; });
    const NativeAttachment attachment{"file", "context", "user", "u1", "Verslag.pdf", "application/pdf", "tenantDocs/t1/Verslag.pdf"};
    // Differs from the first attachment in the file name alone, which is the smallest change that
    // still has to be announced.
    auto renamed = attachment;
    renamed.fileName = "Verslag (1).pdf";
    const struct {
        const char* what;
        std::function<void()> set;
        int heard;
    } steps[] = {
        {"a new phase", [&] { upload.setPhase("COMMON.UPLOADING"); }, 1},
        {"the same phase", [&] { upload.setPhase("COMMON.UPLOADING"); }, 1},
        {"progress", [&] { upload.setProgress(0.5); }, 2},
        {"the same progress", [&] { upload.setProgress(0.5); }, 2},
        {"an error", [&] { upload.setError("mislukt"); }, 3},
        {"the same error", [&] { upload.setError("mislukt"); }, 3},
        {"an attachment", [&] { upload.setAttachment(attachment); }, 4},
        {"an equal attachment", [&] { upload.setAttachment(NativeAttachment(attachment)); }, 4},
        {"an attachment with one field changed", [&] { upload.setAttachment(renamed); }, 5},
        {"uploaded", [&] { upload.setUploaded(true); }, 6},
        {"uploaded again", [&] { upload.setUploaded(true); }, 6},
        {"the record saved", [&] { upload.setMetadataSaved(true); }, 7},
        {"the record saved again", [&] { upload.setMetadataSaved(true); }, 7},
    };
    for (const auto& step : steps) {
        // The steps build on one another, so their order matters: "the same phase" is a repeat
        // only because the step before it set that phase.
        step.set();
        EXPECT_EQ(heard, step.heard) << step.what;
    }
    EXPECT_EQ(upload.attachment(), renamed);
}

TEST(FileFolders, EachFolderIsReadFromTheServerAndOnlyAMissingOneIsWrittenTenantFirst)
{
    // With neither folder there, the tenant's is written before the person's, since the person's
    // folder refers to the tenant's as its parent. Where one exists, only the other may appear in
    // the list.
    const struct {
        const char* name;
        bool tenantThere, userThere;
        std::vector<std::string> written;
    } cases[] = {
        {"neither", false, false, {"folders/t1", "folders/u1"}},
        {"both", true, true, {}},
        {"only the tenant's", true, false, {"folders/u1"}},
    };
    for (const auto& c : cases) {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        auto database = (*opened)->firestore();
        for (const auto& [there, path] : {std::pair{c.tenantThere, "folders/t1"}, std::pair{c.userThere, "folders/u1"}})
            if (there) {
                ASSERT_TRUE(database->document(path).set({{"name", AnyValue("eigen naam")}})) << c.name;
            }
        // The watch is put around the database after the existing folders were written, so those
        // writes are not among the noted ones.
        auto watch = std::make_shared<FolderWatch>(database);
        CloudFileStore files("u1", "t1", {.storage = (*opened)->storage(),
                                          .databases = [watch](std::optional<std::string_view>) -> std::shared_ptr<CloudBackend::Firestore> { return watch; },
                                          .functions = {}, .router = {}, .temporaryFolder = {}, .newIdentifier = {}});
        ASSERT_TRUE(files.ensureFolder()) << c.name;
        // Two reads in each case, one per folder, both from the server, also when nothing needs to
        // be written.
        EXPECT_EQ(watch->folderReads, std::vector<CloudBackend::Source>(2, CloudBackend::Source::server)) << c.name;
        EXPECT_EQ(watch->written, c.written) << c.name;
        // An existing folder keeps what it had; a new one hangs under its parent.
        const auto tenant = database->document("folders/t1").get();
        // A folder that was there keeps "eigen naam"; a new tenant folder is named after its
        // identifier, t1.
        EXPECT_EQ(*tenant->data().at("name").stringValue(), c.tenantThere ? "eigen naam" : "t1") << c.name;
        if (!c.userThere) {
            const auto user = database->document("folders/u1").get()->data();
            EXPECT_EQ(user.at("parentId").referenceValue()->path, "folders/t1") << c.name;
        }
    }
}

TEST_F(FilesRoadTest, ProcessingAnImageMakesItsReducedCopy)
{
    // The kind decides how the picked file is recorded and which records are listed, so it is set
    // before the upload.
    model->setKind(FilesModel::Kind::images);
    model->upload({write("Schema.png", gradientPNG(600, 400))});
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->items().size() == 1; }, "the listed image"));
    const auto image = *model->items()[0];
    EXPECT_EQ(image.status, "afgerond") << "an image is finished at once";
    // An image is finished without waiting for processing, so the test calls the function itself
    // and awaits what it leaves behind.
    auto processed = rest->functions()->callable("verwerkBestand").call(AnyValue::map({{"fileId", image.id}}));
    ASSERT_TRUE(processed) << processed.error().description();
    ASSERT_TRUE(eventuallyWithEvents([&] { return local->storage()->metadata(image.thumbnailPath(), {}).has_value(); }, "sized/240"));
    // The reduced copy appears before the function is done with the record. Waiting for its
    // message keeps that last write from falling outside the test.
    ASSERT_TRUE(eventuallyWithEvents([&] { return record(image.id)->contains("statusBericht"); }, "the processing's end"));
    const auto reduced = local->storage()->metadata(image.thumbnailPath(), {});
    EXPECT_EQ(reduced->contentType, "image/jpeg");
    EXPECT_LT(reduced->size, 30'000);
    // The copy keeps the file name of the original and lies in a subfolder next to it, so its path
    // follows from the record without a field of its own.
    EXPECT_TRUE(image.thumbnailPath().ends_with("/sized/240/" + image.file));
}

TEST_F(FilesRoadTest, AnAnsweringModelServerSummarisesEachParagraph)
{
    TestSupport::FakeOllamaServer ollama;
    // The scripted answer has spaces around the text; the summary is compared without them further
    // down, so the trimming is part of what is tested.
    ollama.script("api/chat", TestSupport::FakeOllamaReply::json(R"({"message": {"role": "assistant", "content": " Kort samengevat. "}, "done": true})"));
    // The fixture registered these two functions with a model server that refuses. They are taken
    // out first so that the same registration can be made again with the one that answers.
    for (const auto* name : {"verwerkBestand", "verwijderAudioBestand"}) local->functionRegistry().unregisterFunction(name);
    CloudBackend::registerFileProcessingFunctions(*local, {ollama.baseURL(), "llama3.2"});
    const auto id = stored("6e1d2c3b-4a5f-4b6e-8c7d-9e0f1a2b3c4d", "Notulen.pdf",
                           DocumentFixtures::buildPDF({{"Vergadering van de sectie", "Besluit: toetsweek in maart"}}));
    ASSERT_TRUE(rest->functions()->callable("verwerkBestand").call(AnyValue::map({{"fileId", id}})));
    ASSERT_TRUE(eventuallyWithEvents([&] { return record(id)->at("status") == AnyValue("afgerond"); }, "processed"));
    auto paragraphs = local->firestore()->collection("documenten").get();
    ASSERT_TRUE(paragraphs);
    ASSERT_EQ(paragraphs->size(), 1u);
    EXPECT_EQ(*paragraphs->documents[0].get("samenvatting")->stringValue(), "Kort samengevat.");
    EXPECT_EQ(*paragraphs->documents[0].get("_fl_meta_.createdBy")->stringValue(), "u1");
    // One paragraph leads to one question to the model server, and the body of that question has
    // to contain the paragraph's own words.
    ASSERT_EQ(ollama.requests("api/chat").size(), 1u);
    EXPECT_NE(ollama.requests("api/chat")[0].body.find("toetsweek in maart"), std::string::npos);
}

TEST_F(FilesRoadTest, DeletingRemovesRecordsAndRecordingsThroughTheBackendAndExpiryIsSwitched)
{
    model->start();
    const auto pdf = stored("3b2a1c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d", "Verslag.pdf", "inhoud");
    const std::string recording = "4c3b2a1d-2f3e-4b4c-9d5e-6f7a8b9c0d1e";
    const std::string folderPath = "tenantDocs/t1/userDocs/u1/files/" + recording + "/";
    // The recording has an upper-case extension, so recognising it as audio must not depend on
    // case.
    ASSERT_TRUE(local->storage()->upload(folderPath + "Opname.MP3", DesktopCore::Bytes{'I', 'D', '3'}, "audio/mpeg", {}, {}));
    // This record has no status and no readable name. It still has to be listed and deleted next
    // to the complete one.
    ASSERT_TRUE(local->firestore()->document("bestanden/" + recording).set({
        {"file", "Opname.MP3"}, {"storagePath", folderPath}, {"type", "files"}, {"ownerUid", "u1"},
        {"_fl_meta_", AnyValue::map({{"createdBy", "u1"}, {"createdDate", CloudBackend::FieldValue::serverTimestamp()}})},
    }));
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->items().size() == 2; }, "both files"));

    bool finished = false;
    QObject::connect(model.get(), &FilesModel::operationFinished, [&] { finished = true; });
    model->toggleAutoDelete(*model->item(pdf));
    ASSERT_TRUE(eventuallyWithEvents([&] { return finished; }, "the expiry switch"));
    EXPECT_EQ(model->notice(), text("DASHBOARD.BESTANDEN.MESSAGES.AUTO_DELETE_ENABLED"));
    // The field is there but null, as no retention rule was given from which a date could be
    // worked out.
    EXPECT_TRUE(record(pdf)->at("vervaltOp").isNull()) << "no retention rule: switched on without a date";

    // Set back before the next operation is started; left true, the wait below would end at once
    // and the checks would run too early.
    finished = false;
    model->setSelection({pdf, recording});
    // The third identifier is not listed. It neither fails the operation nor counts: the notice
    // speaks of 2 files.
    model->deleteFiles({pdf, recording, "bestaat-niet"});
    EXPECT_TRUE(model->activity().has_value());
    ASSERT_TRUE(eventuallyWithEvents([&] { return finished; }, "the deletion"));
    EXPECT_FALSE(model->activity());
    EXPECT_EQ(model->notice(), text("DASHBOARD.BESTANDEN.MESSAGES.FILES_DELETED", {{"count", "2"}}));
    EXPECT_TRUE(model->selection().empty());
    EXPECT_FALSE(record(pdf));
    EXPECT_FALSE(record(recording)) << "the recording went through verwijderAudioBestand";
    EXPECT_FALSE(local->storage()->metadata(folderPath + "Opname.MP3", {})) << "with its audio";
}

// A database that holds each record deletion until `together` of them are in flight, notes the
// most that were, and refuses the deletion of one record.
class HeldDeletions final : public TestSupport::ForwardingFirestore {
public:
    // Takes the number that has to be in flight before any may go on, and the identifier whose
    // deletion is refused; an empty one refuses none.
    HeldDeletions(std::shared_ptr<CloudBackend::Firestore> inner, std::size_t together, std::string refused)
        : ForwardingFirestore(std::move(inner)), together_(together), refused_(std::move(refused))
    {
    }

    std::size_t peak() const
    {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    // Prepares a new round by clearing the peak and closing the gate again. The number in flight
    // is not reset, so this has to be called while no deletion is waiting.
    void expect(std::size_t together, std::string refused)
    {
        std::lock_guard lock(mutex_);
        together_ = together;
        refused_ = std::move(refused);
        peak_ = 0;
        reached_ = false;
    }

    std::expected<DesktopCore::Timestamp, CloudBackend::BackendError>
    commit(const std::vector<CloudBackend::Write>& writes, const std::optional<std::string>& transaction) override
    {
        // Only a commit that consists of one removal in the records' collection passes through the
        // gate. Other writes, such as those that create a record, go on unhindered.
        if (writes.size() != 1 || writes[0].operation != CloudBackend::Write::Operation::remove ||
            !writes[0].path.starts_with("bestanden/"))
            return inner_->commit(writes, transaction);
        bool refused = false;
        {
            std::unique_lock lock(mutex_);
            // The increase and the comparison happen under one lock, so the peak is the true
            // largest number. With three deletions arriving one after another it goes 1, 2, 3.
            peak_ = std::max(peak_, ++inFlight_);
            // Stays set once reached, so those that waited can all leave although the number in
            // flight falls again, and later deletions of the same round do not wait.
            if (inFlight_ >= together_) reached_ = true;
            changed_.notify_all();
            // Bounded only so that a failing test cannot hang.
            changed_.wait_for(lock, std::chrono::minutes(2), [this] { return reached_; });
            --inFlight_;
            // Read while the lock is still held, since a new round may change the identifier. The
            // commit itself comes after the lock is released, so deletions do not queue behind one
            // another.
            refused = writes[0].path == "bestanden/" + refused_;
        }
        if (refused)
            return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore,
                                                              CloudBackend::StatusCode::permissionDenied, "refused"));
        return inner_->commit(writes, transaction);
    }

private:
    // Mutable so that the peak can be read under the lock from a const method.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t together_;
    std::string refused_;
    std::size_t inFlight_ = 0;
    std::size_t peak_ = 0;
    bool reached_ = false;
};

TEST_F(FilesRoadTest, EveryDeletionIsInFlightAtOnceAndTheFailedOnesAreCounted)
{
    const std::string refused = "5d4c3b2a-3a4b-4c5d-8e6f-7a8b9c0d1e2f";
    // The gate opens at three. If the model sent the deletions one by one, the first would wait
    // out the time limit and the peak would stay at 1.
    auto held = std::make_shared<HeldDeletions>(rest->firestore(), 3, refused);
    auto routed = services();
    routed.databases = [held](std::optional<std::string_view>) -> std::shared_ptr<CloudBackend::Firestore> {
        return held;
    };
    // Replaces the model made in the set-up, which was given the plain database, before anything
    // has been started on it.
    model = std::make_unique<FilesModel>(context, routed);
    model->start();
    const std::vector<std::string> ids{stored("1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d", "Een.pdf", "een"),
                                       stored("2b3c4d5e-6f7a-4b8c-9d0e-1f2a3b4c5d6e", "Twee.pdf", "twee"),
                                       stored(refused, "Drie.pdf", "drie")};
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->items().size() == 3; }, "the three files"));
    bool finished = false;
    QObject::connect(model.get(), &FilesModel::operationFinished, [&] { finished = true; });

    model->setSelection({ids.begin(), ids.end()});
    model->deleteFiles(ids);
    ASSERT_TRUE(eventuallyWithEvents([&] { return finished; }, "the deletion"));
    // The peak is read after the operation ended, when no deletion can raise it any more.
    EXPECT_EQ(held->peak(), 3u) << "the three requests were sent together";
    // Two deletions succeeded and one was refused, so the outcome is told as one alert with both
    // counts instead of the notice of a complete success.
    EXPECT_EQ(model->alert(), text("DASHBOARD.BESTANDEN.MESSAGES.DELETE_RESULT", {{"count", "2"}, {"failed", "1"}}));
    EXPECT_FALSE(model->notice() == text("DASHBOARD.BESTANDEN.MESSAGES.FILES_DELETED", {{"count", "2"}}));
    EXPECT_TRUE(model->selection().empty()) << "the failed one leaves the selection too";
    EXPECT_FALSE(record(ids[0]));
    EXPECT_FALSE(record(ids[1]));
    EXPECT_TRUE(record(refused));

    // One file deleted: the notice without a count.
    held->expect(1, "");
    model->setAlert(std::nullopt);
    finished = false;
    // The listing has to catch up with the two deletions first, so that the next call concerns the
    // one file still listed.
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->item(refused) != nullptr && model->items().size() == 1; },
                                     "the listing"));
    model->deleteFiles({refused});
    ASSERT_TRUE(eventuallyWithEvents([&] { return finished; }, "the second deletion"));
    EXPECT_EQ(model->notice(), text("DASHBOARD.BESTANDEN.MESSAGES.FILE_DELETED"));
    EXPECT_FALSE(model->alert());
    EXPECT_FALSE(record(refused));
}

// A rename refused before anything is written says why; processing again stays silent where the
// backend may still be at work and says it failed otherwise.
TEST_F(FilesRoadTest, RefusedRenamesAndFailedProcessingSayWhyOrStaySilent)
{
    model->start();
    const auto id = stored("6f5e4d3c-2b1a-4c0d-9e8f-7a6b5c4d3e2f", "Rapport.pdf", "inhoud");
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->items().size() == 1; }, "the listing"));
    // The whole record is kept, so the comparison later covers each field and not just the name.
    const auto before = record(id);
    // An altered copy of the listed item: it points to a folder outside the person's own, while
    // the record in the backend stays as it was.
    auto elsewhere = *model->item(id);
    elsewhere.storagePath = "tenantDocs/t1/gedeeld/" + id + "/";
    const struct {
        const char* what;
        CloudFileItem item;
        const char* name;
        std::string alert;
    } renames[] = {
        {"another folder", elsewhere, "Rapport 2.pdf", text("BESTANDSBEHEER.RENAME_NOT_ALLOWED")},
        {"no extension", *model->item(id), "rapport", text("DASHBOARD.BESTANDEN.MESSAGES.NO_EXTENSION")},
    };
    for (const auto& r : renames) {
        model->setAlert(std::nullopt);
        model->rename(r.item, r.name);
        // Read straight after the call, without waiting: both refusals are decided before any work
        // is sent off. The alert was cleared in between, so one case cannot pass on the text of
        // the other.
        EXPECT_EQ(model->alert(), r.alert) << r.what;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(record(id), before) << "a refused rename writes nothing";

    bool finished = false;
    QObject::connect(model.get(), &FilesModel::operationFinished, [&] { finished = true; });
    // The first three codes leave open whether the backend is still working, so no alert may
    // follow. The last two are clear answers that it failed.
    const struct {
        CloudBackend::StatusCode code;
        bool alerts;
    } failures[] = {
        {CloudBackend::StatusCode::cancelled, false},       {CloudBackend::StatusCode::deadlineExceeded, false},
        {CloudBackend::StatusCode::unavailable, false},     {CloudBackend::StatusCode::internal, true},
        {CloudBackend::StatusCode::permissionDenied, true},
    };
    for (const auto& f : failures) {
        local->functionRegistry().replaceFunction(
            "verwerkBestand",
            [code = f.code](
                const AnyValue&, const CloudBackend::CallContext&,
                const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, code, "mislukt"));
            });
        model->setAlert(std::nullopt);
        finished = false;
        model->regenerate(*model->item(id));
        // The start is announced at once, whatever the call turns out to give later.
        EXPECT_EQ(model->notice(), text("DASHBOARD.BESTANDEN.MESSAGES.REGENERATION_STARTED"));
        ASSERT_TRUE(eventuallyWithEvents([&] { return finished; }, "the processing call"));
        // For the silent codes the expected value is no alert at all, and not an empty text.
        EXPECT_EQ(model->alert(),
                  f.alerts ? std::optional(text("DASHBOARD.BESTANDEN.MESSAGES.REGENERATION_FAILED")) : std::nullopt)
            << static_cast<int>(f.code);
    }
}

// An upload's copy goes once it leaves, also when the screen's model is gone before its removal:
// a finished upload still waiting to leave the list, or a dismissal whose record deletion was
// still under way.
TEST_F(FilesRoadTest, AFinishedOrDismissedUploadLeavesNoCopyWhenTheModelGoesFirst)
{
    const struct {
        const char* what;
        const char* name;
        std::string bytes;
        bool dismiss;
    } cases[] = {
        {"finished, waiting to leave the list", "Foto.png", gradientPNG(4, 4), false},
        {"dismissed while its record is deleted", "Verslag.pdf", "%PDF-1.4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Processing fails for both files. The image is done regardless, whereas the PDF ends as
        // failed, and these are the two states in which the cases begin.
        local->functionRegistry().replaceFunction(
            "verwerkBestand",
            [](const AnyValue&, const CloudBackend::CallContext&,
               const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                  CloudBackend::StatusCode::internal, "mislukt"));
            });
        auto lingering = services();
        // With an hour's delay the finished row cannot leave on its own during the test, so the
        // cleaning has to come from the model's own end.
        lingering.finishedRowDelay = std::chrono::hours(1);
        model = std::make_unique<FilesModel>(context, lingering);
        model->upload({write(c.name, c.bytes)});
        const auto settled = c.dismiss ? FileUpload::State::failed : FileUpload::State::done;
        ASSERT_TRUE(
            eventuallyWithEvents([&] { return model->uploads().size() == 1 && model->uploads()[0]->state == settled; },
                                 "the upload settles"));
        const std::string id = model->uploads()[0]->id;
        // Noted while the upload still exists. The copy has a folder of its own, and it is this
        // folder that has to be gone, not just the file in it.
        const fs::path copyFolder = model->uploads()[0]->localPath.parent_path();
        ASSERT_TRUE(fs::exists(copyFolder));
        if (c.dismiss) model->dismissUpload(id);
        // Destroys the model immediately after the dismissal, so the deletion of the record may
        // still be running. The pool is then waited for and the remaining events are handled
        // before the disk is looked at.
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(fs::exists(copyFolder));
        // Finishing keeps the record, as the file was uploaded; dismissing takes it away even
        // though the model no longer exists.
        EXPECT_EQ(record(id).has_value(), !c.dismiss);
    }
}

// A record that reads "afgerond" finishes the upload only when it is public, says its processing
// started, or was seen processing ("verwerken") by this registration; a retry follows the record
// afresh, so a state from before it does not count.
TEST_F(FilesRoadTest, AFinishedRecordEndsTheUploadOnlyOnceItsProcessingIsKnown)
{
    acceptProcessing();
    // atRetry is written into the record together with "afgerond" before the retry, and before
    // holds the states that follow it. So "seen regenerating" does not finish, while "seen
    // processing, then regenerating" does, because one "verwerken" is enough and is not undone by
    // what comes later.
    const struct {
        const char* what;
        AnyValue::Map atRetry;
        std::vector<std::string> before;
        bool finishes;
    } cases[] = {
        {"public", {{"isOpenbaar", true}}, {}, true},
        {"processing started", {{"processingStartedAt", CloudBackend::FieldValue::serverTimestamp()}}, {}, true},
        {"neither", {}, {}, false},
        {"seen processing", {}, {"verwerken"}, true},
        {"seen regenerating", {}, {"hergenereren"}, false},
        {"seen initialising", {}, {"initialiseren"}, false},
        {"seen processing, then regenerating", {}, {"verwerken", "hergenereren"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilesModel following(context, followingEveryChange());
        following.upload({write("Verslag.pdf", "%PDF-1.4")});
        ASSERT_TRUE(eventuallyWithEvents(
            [&] {
                return following.uploads().size() == 1 && following.uploads()[0]->recordCreated &&
                       following.uploads()[0]->state == FileUpload::State::processing;
            },
            "the processing request"));
        // Held on its own, so that its state can still be read at any point, independent of its
        // place in the list.
        const auto upload = following.uploads()[0];
        const auto document = local->firestore()->document("bestanden/" + upload->id);
        // An error ends the first registration, and with it what it saw.
        ASSERT_TRUE(document.update({{"status", "error"}}));
        ASSERT_TRUE(eventuallyWithEvents([&] { return upload->state == FileUpload::State::failed; }, "the failure"));
        // A copy of the case's fields, since the table is const and the status has to go in with
        // them. Written in one update, the listener cannot see the status without the field that
        // explains it.
        auto finished = c.atRetry;
        finished["status"] = "afgerond";
        ASSERT_TRUE(document.update(finished));
        // Clears what the first run may have shown, as the last check for an unfinished upload is
        // that there is no notice.
        following.showNotice(std::nullopt);

        following.retryUpload(upload->id);
        // Numbers the states, so two in a row can be told apart by their text even when they would
        // read the same otherwise.
        int part = 0;
        for (const auto& status : c.before) {
            // An assertion that fails inside writePhase leaves only that method. This wrapper
            // makes the failure end the test here.
            ASSERT_NO_FATAL_FAILURE(writePhase(upload->id, status, ++part));
            // The next state is written only after this one was seen. Otherwise the record could
            // already be further along and the case would not prove which states the upload had
            // met.
            ASSERT_TRUE(eventuallyWithEvents([&] { return upload->stateText == phaseText(part); }, status));
        }
        // Without states in between, the record already reads "afgerond" from before the retry,
        // and that single reading is what the case is about.
        if (!c.before.empty()) {
            ASSERT_TRUE(document.update({{"status", "afgerond"}}));
        }
        if (c.finishes) {
            ASSERT_TRUE(
                eventuallyWithEvents([&] { return following.uploads().empty(); }, "the finished upload leaves"));
            EXPECT_EQ(following.notice(), text("APP_MESSAGES.M_1FA53C674994", {{"value1", "Verslag.pdf"}}));
            continue;
        }
        // A later state still reaches the upload: the "afgerond" before it left the listener on.
        ASSERT_NO_FATAL_FAILURE(writePhase(upload->id, "initialiseren", 99));
        // Part 99 is not used by the loop above, so this text can only come from the write just
        // made.
        ASSERT_TRUE(eventuallyWithEvents([&] { return upload->stateText == phaseText(99); }, "the later state"));
        EXPECT_EQ(upload->state, FileUpload::State::processing);
        // Only now is it certain that the earlier "afgerond" was handled and did not finish the
        // upload; checked sooner, the row might simply not have been updated yet.
        EXPECT_EQ(following.uploads().size(), 1u);
        EXPECT_FALSE(following.notice());
    }
}

// A processing call cut off by a time-out or an unreachable backend is not a failure: the upload
// says its processing is unconfirmed. Any other failure says why, from the reply's details. Either
// way the record is still followed, and its "afgerond" finishes the upload.
TEST_F(FilesRoadTest, AnUnansweredProcessingRequestWaitsForTheRecordAndAFailedOneSaysWhy)
{
    // A failure is shown as the general sentence, a space and the reason, each translated
    // separately.
    const auto failedWith = [&](std::string_view key) { return text("FILE_PROCESSING.FAILED") + " " + text(key); };
    // The code is looked at before the details: "unavailable" stays unconfirmed although its
    // details name a cause. For the real failures the details supply the reason, and when they are
    // missing, or hold a number such as 7 where a text key belongs, the unknown error is shown.
    const struct {
        CloudBackend::StatusCode code;
        std::optional<AnyValue> details;
        FileUpload::State state;
        std::string shown;
    } cases[] = {
        {CloudBackend::StatusCode::cancelled, std::nullopt, FileUpload::State::processing,
         text("DASHBOARD.BESTANDEN.MESSAGES.PROCESSING_UNCONFIRMED")},
        {CloudBackend::StatusCode::deadlineExceeded, std::nullopt, FileUpload::State::processing,
         text("DASHBOARD.BESTANDEN.MESSAGES.PROCESSING_UNCONFIRMED")},
        {CloudBackend::StatusCode::unavailable, AnyValue::map({{"statusBericht", "FILE_PROCESSING.PDF_PROTECTED"}}),
         FileUpload::State::processing, text("DASHBOARD.BESTANDEN.MESSAGES.PROCESSING_UNCONFIRMED")},
        {CloudBackend::StatusCode::internal, AnyValue::map({{"statusBericht", "FILE_PROCESSING.PDF_PROTECTED"}}),
         FileUpload::State::failed, failedWith("FILE_PROCESSING.PDF_PROTECTED")},
        {CloudBackend::StatusCode::permissionDenied, std::nullopt, FileUpload::State::failed,
         failedWith("FILE_PROCESSING.UNKNOWN_ERROR")},
        {CloudBackend::StatusCode::invalidArgument, AnyValue::map({{"statusBericht", 7}}), FileUpload::State::failed,
         failedWith("FILE_PROCESSING.UNKNOWN_ERROR")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        // The call is held until the record's first states reached the upload, so that none of
        // them can overwrite what the failure shows.
        auto entered = std::make_shared<std::atomic<bool>>(false);
        // Shared, because the function in the registry can outlive this round of the loop. The
        // same holds for the flag that tells that the call has arrived.
        auto release = std::make_shared<std::promise<void>>();
        local->functionRegistry().replaceFunction(
            "verwerkBestand",
            [entered, held = release->get_future().share(), code = c.code, details = c.details](
                const AnyValue&, const CloudBackend::CallContext&,
                const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                *entered = true;
                // Bounded only so that a failing test cannot hang.
                held.wait_for(std::chrono::minutes(2));
                // The details travel with the error through the server to the client, so the case
                // also depends on their surviving that road.
                CloudBackend::BackendError error(CloudBackend::Service::functions, code, "mislukt");
                error.details = details;
                return std::unexpected(error);
            });
        FilesModel following(context, followingEveryChange());
        following.upload({write("Verslag.pdf", "%PDF-1.4")});
        // Waits for the call itself to arrive, since the row alone does not tell that processing
        // was requested.
        ASSERT_TRUE(
            eventuallyWithEvents([&] { return following.uploads().size() == 1 && *entered; }, "the processing call"));
        const auto upload = following.uploads()[0];
        ASSERT_NO_FATAL_FAILURE(writePhase(upload->id, "verwerken", 1));
        ASSERT_TRUE(eventuallyWithEvents([&] { return upload->stateText == phaseText(1); }, "the record's state"));

        // Lets the held call answer. The record's state was shown just before, so a change of the
        // text from here on comes from the failed call.
        release->set_value();
        ASSERT_TRUE(eventuallyWithEvents([&] { return upload->state == c.state && upload->stateText == c.shown; },
                                         "the call's failure"));
        EXPECT_EQ(upload->statusText(L10n::shared()), c.shown);

        // The same final write is made for each case, so the failed uploads are finished by their
        // record as well as the unconfirmed ones.
        ASSERT_TRUE(local->firestore()->document("bestanden/" + upload->id).update({{"status", "afgerond"}}));
        ASSERT_TRUE(eventuallyWithEvents([&] { return following.uploads().empty(); }, "the record finishes it"));
        EXPECT_EQ(following.notice(), text("APP_MESSAGES.M_1FA53C674994", {{"value1", "Verslag.pdf"}}));
    }
}

// Dismissing deletes the upload's record first; when that is refused, the upload stays in the list,
// no longer followed, and the alert says so. A dismissal that succeeds takes the record, the entry
// and the local copy.
TEST_F(FilesRoadTest, DismissingAnUploadWhoseRecordCannotBeDeletedKeepsItWithAnAlert)
{
    // Keeps the record from being changed by processing, so the upload stays as it is until it is
    // dismissed.
    acceptProcessing();
    // With a gate of one the first deletion opens it by itself, so nothing is held here; the class
    // is used for its refusal.
    auto held = std::make_shared<HeldDeletions>(rest->firestore(), 1, "");
    auto routed = services();
    routed.databases = [held](std::optional<std::string_view>) -> std::shared_ptr<CloudBackend::Firestore> {
        return held;
    };
    model = std::make_unique<FilesModel>(context, routed);
    model->upload({write("Verslag.pdf", "%PDF-1.4")});
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->uploads().size() == 1 && model->uploads()[0]->recordCreated; },
                                     "the record"));
    const auto upload = model->uploads()[0];
    const fs::path copyFolder = upload->localPath.parent_path();

    // The identifier is known only after the upload began, so the refusal is set at this point and
    // not in the constructor.
    held->expect(1, upload->id);
    model->dismissUpload(upload->id);
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->alert().has_value(); }, "the refusal"));
    EXPECT_EQ(model->alert(), text("APP_MESSAGES.M_673AABE66962"));
    ASSERT_EQ(model->uploads().size(), 1u);
    // Not just an equal entry but the same object, so anything that points to this upload stays
    // valid after the refusal.
    EXPECT_EQ(model->uploads()[0], upload);
    // The listener was ended before the deletion was tried, and a refusal does not bring it back.
    EXPECT_FALSE(upload->listener.isActive());
    EXPECT_TRUE(record(upload->id));
    EXPECT_TRUE(fs::exists(copyFolder));

    held->expect(1, "");
    model->setAlert(std::nullopt);
    // A second attempt works on the same entry; the refusal has left nothing that stands in its
    // way.
    model->dismissUpload(upload->id);
    ASSERT_TRUE(eventuallyWithEvents([&] { return model->uploads().empty(); }, "the dismissal"));
    EXPECT_FALSE(model->alert());
    EXPECT_FALSE(record(upload->id));
    EXPECT_FALSE(fs::exists(copyFolder));
}

// --- The file service of the pickers outside the composer ---

class FileServiceRoadTest : public FilesRoadTest {
protected:
    // Builds a service for tenant t1 from the fixture's current members, so a test that replaces
    // the copies has to do so before calling this. Without storage the service gets a null pointer
    // and a queued file cannot be sent.
    std::unique_ptr<NativeFileService> service(std::string storageHost = "storage.example", bool withStorage = true)
    {
        LoginTenant tenant;
        tenant.tenant = "t1";
        tenant.tenantId = "t1";
        return std::make_unique<NativeFileService>(
            tenant, std::string("default"), false,
            NativeFileService::Services{.auth = rest->auth(),
                                        .databases = services().databases,
                                        .storage = withStorage ? rest->storage() : nullptr,
                                        .functions = rest->functions(),
                                        .copies = copies,
                                        .router = router.get(),
                                        .storageHost = std::move(storageHost),
                                        .certificateAuthorities = std::nullopt});
    }

    ::testing::AssertionResult settled(NativeFileService& files, const std::function<void()>& start)
    {
        // The listener is connected before the operation starts, because some operations report
        // their end within the starting call. It is disconnected afterwards, since it writes to a
        // variable of this function.
        bool done = false;
        const auto connection = QObject::connect(&files, &NativeFileService::finished, [&] { done = true; });
        start();
        auto result = eventuallyWithEvents([&] { return done; }, "the operation's end");
        QObject::disconnect(connection);
        return result;
    }

    void libraryRecord(const std::string& id, const std::string& owner, const std::string& locale, std::int64_t second)
    {
        // The last parameter is an offset in seconds to the creation time: the larger it is, the
        // newer the record. Tests use it to fix the order of the listing.
        ASSERT_TRUE(local->firestore()->document("bestanden/" + id).set({
            {"file", id + ".pdf"},
            {"type", "files"},
            {"storagePath", "tenantDocs/" + locale + "/userDocs/" + owner + "/files/" + id + "/"},
            {"_fl_meta_", AnyValue::map({{"createdBy", owner}, {"locale", locale},
                                         {"createdDate", DesktopCore::Timestamp{1'800'000'000 + second, 0}}})},
        }));
    }
};

TEST_F(FileServiceRoadTest, TheLibraryComesInPagesOfTwentyAndNeverListsAnotherTenant)
{
    // 40 files of this tenant, then 5 older ones of another tenant by the same person, and one of someone else.
    for (int index = 0; index < 40; ++index) libraryRecord("eigen" + std::to_string(index), "u1", "t1", 100 - index);
    // These are older than the tenant's own files, so they come up for reading after them and may
    // not fill a page.
    for (int index = 0; index < 5; ++index) libraryRecord("elders" + std::to_string(index), "u1", "t2", 10 - index);
    libraryRecord("vreemd", "u2", "t1", 200);
    auto files = service();
    // The second load has all 40 own files but still reports more, because older records remain to
    // be looked at. The third finds none of this tenant among them, adds nothing and ends the
    // list.
    const std::pair<std::size_t, bool> expected[] = {{20, true}, {40, true}, {40, false}};
    bool append = false;
    // The first load replaces the list and the following ones add to it, which is why the flag
    // changes inside the loop.
    for (const auto& [count, more] : expected) {
        ASSERT_TRUE(settled(*files, [&] { files->loadLibrary("files", append); }));
        append = true;
        EXPECT_EQ(files->library().size(), count);
        EXPECT_EQ(files->hasMore(), more) << count;
        EXPECT_FALSE(files->loadingLibrary());
    }
    // The newest record of all belongs to someone else, so the front of the list also shows that
    // it was left out and not merely sorted further down.
    for (const auto& entry : files->library()) EXPECT_TRUE(entry.id.starts_with("eigen")) << entry.id;
    EXPECT_EQ(files->library().front().path, "tenantDocs/t1/userDocs/u1/files/eigen0/eigen0.pdf");
}

TEST_F(FileServiceRoadTest, EachCategoryListsItsOwnKinds)
{
    // The kinds contradict one another on purpose: "lied" is audio by its content type in odd
    // case, "gesprek" only by its extension, and "foto" stays an image by its type although its
    // name and content type say audio.
    const struct {
        const char* id;
        const char* file;
        const char* type;
        const char* contentType;
    } records[] = {
        {"rapport", "rapport.pdf", "files", "application/pdf"},
        {"lied", "lied.bin", "files", "Audio/MPEG"},
        {"gesprek", "talk.M4A", "files", "application/octet-stream"},
        {"foto", "foto.mp3", "images", "audio/mpeg"},
    };
    // A decreasing creation time makes the listing follow the order of the table, so the results
    // can be compared as lists.
    for (int index = 0; const auto& record : records) {
        ASSERT_TRUE(local->firestore()->document(std::string("bestanden/") + record.id).set({
            {"file", record.file},
            {"type", record.type},
            {"contentType", record.contentType},
            {"_fl_meta_", AnyValue::map({{"createdBy", "u1"}, {"locale", "t1"},
                                         {"createdDate", DesktopCore::Timestamp{1'800'000'000 - index++, 0}}})},
        }));
    }
    // "files" takes in the recordings, while "documents" leaves them out again. The comparison is
    // exact: "Documents" with a capital is not recognised as a filter.
    const struct {
        const char* category;
        std::vector<std::string> listed;
    } cases[] = {
        {"files", {"rapport", "lied", "gesprek"}},
        {"documents", {"rapport"}},
        {"audio", {"lied", "gesprek"}},
        {"images", {"foto"}},
        // Not filter words: no type asked for, every kind.
        {"document", {"rapport", "lied", "gesprek", "foto"}},
        {"Documents", {"rapport", "lied", "gesprek", "foto"}},
    };
    auto files = service();
    for (const auto& c : cases) {
        // A load without appending starts afresh, so one service can go through the categories
        // without results from the previous one.
        ASSERT_TRUE(settled(*files, [&] { files->loadLibrary(c.category, false); }));
        std::vector<std::string> listed;
        for (const auto& entry : files->library()) listed.push_back(entry.id);
        EXPECT_EQ(listed, c.listed) << c.category;
    }
}

TEST_F(FileServiceRoadTest, ARecordIsTheTenantsOnlyWithItsOwnLocale)
{
    // The last three cases cover a value that is a number, a missing locale and a record without
    // the meta map at all. In none of them may the absence of another tenant count as belonging to
    // this one.
    const struct {
        const char* id;
        AnyValue::Map fields;
        bool tenants;
    } cases[] = {
        {"eigen", {{"_fl_meta_", AnyValue::map({{"locale", "t1"}})}}, true},
        {"elders", {{"_fl_meta_", AnyValue::map({{"locale", "t2"}})}}, false},
        {"getal", {{"_fl_meta_", AnyValue::map({{"locale", 1}})}}, false},
        {"zonder", {{"_fl_meta_", AnyValue::map({{"createdBy", "u1"}})}}, false},
        {"kaal", {{"file", "a.pdf"}}, false},
    };
    auto files = service();
    for (const auto& c : cases) {
        ASSERT_TRUE(local->firestore()->document(std::string("bestanden/") + c.id).set(c.fields));
        // Read back before it is judged, as the method takes a snapshot and not the fields
        // themselves.
        const auto document = local->firestore()->document(std::string("bestanden/") + c.id).get();
        ASSERT_TRUE(document);
        EXPECT_EQ(files->isTenantDocument(*document), c.tenants) << c.id;
    }
}

// The closed-mode decision is the reply data itself, the five Booleans at its top, so the policy
// decodes from it as it comes; one level down nothing decodes and the upload is refused.
TEST_F(FileServiceRoadTest, TheClosedModeDecisionIsTheReplyDataItself)
{
    CloudBackend::registerRunPolicyFunctions(*local);
    // The stored fields only need to name what differs: what is absent comes back as not closed,
    // or as allowed. In the expected value the first Boolean is the closed mode, the third the
    // uploads and the fifth the support.
    const struct {
        const char* name;
        AnyValue::Map closedMode;
        NativeAccessPolicy expected;
    } cases[] = {
        {"no record: open", {}, {false, true, true, true, true}},
        {"closed, uploads off", {{"geslotenModus", true}, {"fileUploadAllowed", false}}, {true, true, false, true, true}},
        {"open, support off", {{"supportAllowed", false}}, {false, true, true, true, false}},
    };
    for (const auto& c : cases) {
        // Writes the whole document anew, so fields from the previous case do not remain.
        ASSERT_TRUE(local->firestore()->document("tenants/t1").set({{"closedMode", AnyValue(c.closedMode)}}));
        const auto reply = rest->functions()->call("checkClosedModeRestrictions", AnyValue::map({{"locale", "t1"}}),
                                                   std::chrono::seconds(30), {});
        ASSERT_TRUE(reply) << c.name << ": " << reply.error().message;
        EXPECT_EQ(NativeAccessPolicy::fromAny(*reply), c.expected) << c.name;
    }

    local->functionRegistry().replaceFunction(
        "checkClosedModeRestrictions", [](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                                           -> std::expected<AnyValue, CloudBackend::BackendError> {
            return AnyValue::map({{"data", AnyValue::map({{"geslotenModus", false}, {"transcriptionAllowed", true},
                                                          {"fileUploadAllowed", true}, {"assistantsAllowed", true},
                                                          {"supportAllowed", true}})}});
        });
    auto nested = service();
    // The decision is asked for before any copying, so a reply that cannot be decoded leaves the
    // list of uploads empty.
    ASSERT_TRUE(settled(*nested, [&] { nested->importFiles({write("Genest.pdf", "x")}); }));
    EXPECT_EQ(nested->error(), localizedDescription(FileFailure::unavailable));
    EXPECT_TRUE(nested->uploads().empty());
}

TEST_F(FileServiceRoadTest, PickedFilesUnderOneGibibyteAreQueuedAndOnlyATrueSuccessConfirmsProcessing)
{
    // An empty map means no restrictions. The imports below first ask for this decision, so the
    // functions that answer it are registered as well.
    ASSERT_TRUE(local->firestore()->document("tenants/t1").set({{"closedMode", AnyValue::map({})}}));
    CloudBackend::registerRunPolicyFunctions(*local);
    // A backend that answers its success as text.
    local->functionRegistry().replaceFunction(
        "verwerkBestand", [](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                              -> std::expected<AnyValue, CloudBackend::BackendError> { return AnyValue::map({{"success", "true"}}); });
    const auto limit = folder.path() / "picked" / "limit.pdf";
    const auto under = folder.path() / "picked" / "under.pdf";
    // Creates the empty files and their folder first, since only an existing file can be given
    // another size.
    write("limit.pdf", "");
    write("under.pdf", "");
    // Sparse files: the intake's copy keeps the holes, so a gibibyte takes no disk.
    fs::resize_file(limit, NativeFileService::maxPickedBytes);
    fs::resize_file(under, NativeFileService::maxPickedBytes - 1);
    // Without file storage the queued file stops before sending a gibibyte anywhere.
    auto picker = service("storage.example", false);
    // Both are picked in one go: the refusal of the first must not keep the second from being
    // queued.
    ASSERT_TRUE(settled(*picker, [&] { picker->importFiles({limit, under}); }));
    EXPECT_EQ(picker->error(), localizedDescription(FileFailure::tooLarge));
    ASSERT_EQ(picker->uploads().size(), 1u) << "1 GiB is refused, one byte less is queued";
    EXPECT_EQ(picker->uploads()[0]->name(), "under.pdf");
    EXPECT_EQ(fs::file_size(picker->uploads()[0]->localURL()), static_cast<std::uintmax_t>(NativeFileService::maxPickedBytes - 1));

    // Each copy joins the uploads as soon as it is made: a person sees one row more per copied file,
    // not every row at once after the last copy.
    auto several = service("storage.example", false);
    // Notes the number of rows each time it differs from the last one noted, so other
    // announcements in between do not matter. It starts at 0 because the signal also comes before
    // the first copy has joined.
    std::vector<std::size_t> counts;
    QObject::connect(several.get(), &NativeFileService::changed, [&] {
        if (counts.empty() || counts.back() != several->uploads().size()) counts.push_back(several->uploads().size());
    });
    ASSERT_TRUE(settled(*several, [&] { several->importFiles({write("een.pdf", "1"), write("twee.pdf", "2"), write("drie.pdf", "3")}); }));
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 1, 2, 3}));

    // The organisation keeps uploaded files for three months: the record says when it goes.
    auto files = service();
    files->setRetention("3");
    // Taken before the import, so the expiry date can be held against a moment that is certainly
    // not later than its starting point.
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(settled(*files, [&] { files->importFiles({write("Verslag.pdf", "%PDF-1.4 inhoud")}); }));
    ASSERT_EQ(files->uploads().size(), 1u);
    const auto& upload = *files->uploads()[0];
    EXPECT_EQ(upload.error(), localizedDescription(FileFailure::processing)) << "{\"success\": \"true\"} confirms nothing";
    EXPECT_EQ(upload.phase(), "CHAT.UPLOAD_ERROR");
    // Full progress next to an error: the transfer was completed, and only the processing after it
    // was not confirmed.
    EXPECT_EQ(upload.progress(), 1.0) << "the storage transfer's reports reached the upload";
    EXPECT_TRUE(files->selected().empty());
    const auto data = record(upload.id());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 15u);
    EXPECT_EQ(data->at("file"), AnyValue("Verslag.pdf"));
    ASSERT_TRUE(data->at("vervaltOp").timestampValue()) << "three months of retention give a date";
    const auto expires = data->at("vervaltOp").timestampValue()->timePoint();
    // Three calendar months take 89 to 92 days, depending on the date of the run, so the bounds of
    // 88 and 93 leave room on either side.
    EXPECT_GT(expires, before + std::chrono::days(88));
    EXPECT_LT(expires, before + std::chrono::days(93));

    // Without a rule an image is ready at once and never expires.
    auto unruled = service();
    // The upper-case extension has to be recognised as an image as well; an image does not wait
    // for the processing call that answers with text here.
    ASSERT_TRUE(settled(*unruled, [&] { unruled->importFiles({write("Foto.PNG", gradientPNG(2, 2))}); }));
    ASSERT_EQ(unruled->uploads().size(), 1u);
    EXPECT_EQ(unruled->uploads()[0]->phase(), "CHAT.UPLOAD_READY");
    ASSERT_TRUE(record(unruled->uploads()[0]->id()));
    EXPECT_TRUE(record(unruled->uploads()[0]->id())->at("vervaltOp").isNull());

    // Closed mode refuses before anything is copied.
    ASSERT_TRUE(local->firestore()->document("tenants/t1").set({{"closedMode", AnyValue::map({{"geslotenModus", true}})}}));
    auto closed = service();
    ASSERT_TRUE(settled(*closed, [&] { closed->importFiles({write("Notities.pdf", "x")}); }));
    EXPECT_EQ(closed->error(), localizedDescription(FileFailure::unavailable));
    EXPECT_TRUE(closed->uploads().empty());
}

// A local copy that fails shows the file text in the person's language, never a path or the
// system's English.
// A local copy is whole and keeps its holes, also from another file system, where the kernel's
// in-place copy refuses (a file picked from a stick or a memory-backed folder).
TEST(LocalFileCopy, AFileFromAnotherFileSystemIsCopiedWholeWithItsHoles)
{
    TestSupport::TemporaryFolder target("korvane-copy-target");
    std::vector<std::pair<std::string, fs::path>> sources;
    TestSupport::TemporaryFolder same("korvane-copy-source");
    sources.emplace_back("the same file system", same.path());
    std::error_code error;
    std::optional<fs::path> memory;
    // The memory-backed folder takes part only where it exists and can be written to; elsewhere
    // the test covers the first source alone.
    if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) {
        // The process number keeps two runs at the same time out of each other's folder.
        memory = fs::path("/dev/shm") / ("korvane-copy-" + std::to_string(::getpid()));
        fs::create_directories(*memory, error);
        if (!error) sources.emplace_back("a memory-backed folder", *memory);
    }
    for (const auto& [name, folder] : sources) {
        SCOPED_TRACE(name);
        const auto from = folder / "Verslag.pdf";
        // The first letter of the case, "t" or "a", keeps the two targets apart in one folder.
        const auto to = target.path() / (name.substr(0, 1) + "-Verslag.pdf");
        {
            // 8 MiB with two written pieces and a hole between and after them.
            std::ofstream file(from, std::ios::binary);
            file << std::string(70000, 'a');
            // Moving ahead without writing leaves the hole in between: 70000 bytes at the start,
            // then nothing until 4 MiB, then 5000 bytes.
            file.seekp(4 << 20);
            file << std::string(5000, 'b');
        }
        // Lengthens the file to 8 MiB without writing, which makes the second hole. It has to
        // follow the closing of the stream, so that no buffered bytes are still to come.
        fs::resize_file(from, 8 << 20);
        ASSERT_TRUE(copyLocalFile(from, to).has_value());
        std::ifstream a(from, std::ios::binary), b(to, std::ios::binary);
        const std::string left((std::istreambuf_iterator<char>(a)), {}), right((std::istreambuf_iterator<char>(b)), {});
        EXPECT_EQ(left.size(), std::size_t{8 << 20});
        EXPECT_TRUE(left == right) << "the copy holds every byte";
        struct stat status {};
        ASSERT_EQ(::stat(to.c_str(), &status), 0);
        // The blocks are counted in units of 512 bytes. The two written pieces need well under 2
        // MiB, while a copy with its holes filled in would take the full 8 MiB.
        EXPECT_LT(status.st_blocks * 512, 2 << 20) << "the holes stay holes";
        // The copy is readable and writable for its owner alone, whatever the source allowed.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    if (memory) fs::remove_all(*memory, error);
}

TEST_F(FileServiceRoadTest, AFailedLocalCopyShowsTheFileTextWithoutItsPath)
{
    ASSERT_TRUE(local->firestore()->document("tenants/t1").set({{"closedMode", AnyValue::map({})}}));
    CloudBackend::registerRunPolicyFunctions(*local);
    const auto picked = folder.path() / "picked";
    // A folder that carries the name of a document, so the name passes and the copying itself has
    // to fail.
    fs::create_directories(picked / "Map.pdf");
    const auto blocked = folder.path() / "blocked";
    std::ofstream(blocked) << "a file where the copies' folder should be";
    // The first two cases fail while copying or making a folder and are shown as an unavailable
    // file. In the third a part of 300 characters is longer than the 255 that common file systems
    // accept.
    const struct {
        const char* name;
        fs::path copiesRoot;
        fs::path file;
        FileFailure shown;
    } cases[] = {
        {"a folder picked as a file cannot be copied", folder.path() / "copies", picked / "Map.pdf", FileFailure::unavailable},
        {"no folder can be made for the copy", blocked / "copies", write("Brief.pdf", "x"), FileFailure::unavailable},
        // The cause picks the text: a name longer than the file system takes is the name's fault.
        {"the copies' folder name is too long for the file system", folder.path() / std::string(300, 'k') / "copies",
         write("Brief.pdf", "x"), FileFailure::invalidName},
    };
    for (const auto& c : cases) {
        // Replaced before the service is built, because the service takes over the copies the
        // fixture has at that moment.
        copies = std::make_shared<FileCopies>(c.copiesRoot);
        auto files = service();
        ASSERT_TRUE(settled(*files, [&] { files->importFiles({c.file}); })) << c.name;
        EXPECT_EQ(files->error(), localizedDescription(c.shown)) << c.name;
        EXPECT_TRUE(files->uploads().empty()) << c.name;
    }
}

TEST_F(FileServiceRoadTest, ClearingOrRemovingDuringAnImportEndsItAndLeavesNoCopies)
{
    ASSERT_TRUE(local->firestore()->document("tenants/t1").set({{"closedMode", AnyValue::map({})}}));
    CloudBackend::registerRunPolicyFunctions(*local);
    // Counts the folders of copies on disk. A root that was not yet made counts as none, because
    // listing a folder that does not exist would throw.
    const auto uploadFolders = [&] {
        std::size_t count = 0;
        if (fs::exists(copies->root() / "native-upload"))
            for (const auto& entry : fs::directory_iterator(copies->root() / "native-upload")) count += entry.is_directory() ? 1 : 0;
        return count;
    };

    // Cleared while the import still waits for the backend's answer: nothing is copied or shown.
    auto files = service();
    files->setPreparingPhotos(true);
    // Starting and clearing happen within one call, before any event is handled, so the backend's
    // answer cannot have come in between. The operation still has to report its end, or this wait
    // would run out.
    ASSERT_TRUE(settled(*files, [&] {
        files->importFiles({write("a.pdf", "a"), write("b.pdf", "b"), write("c.pdf", "c")});
        files->clearAttachments();
        EXPECT_FALSE(files->importing()) << "clearing ends the import at once";
        EXPECT_FALSE(files->preparingPhotos());
    }));
    EXPECT_TRUE(files->uploads().empty());
    EXPECT_FALSE(files->error());
    EXPECT_EQ(uploadFolders(), 0u) << "no copy of the cleared import stays on disk";

    // A queued upload removed before its turn: the import still ends and the next one is taken.
    std::optional<std::string> removed;
    // Acts on the moment the second row appears, while the first is still first in line. After
    // that it does nothing more.
    const auto connection = QObject::connect(files.get(), &NativeFileService::changed, [&] {
        if (removed || files->uploads().size() != 2) return;
        // Noted before the removal, because removing announces a change itself and would otherwise
        // enter this handler again.
        removed = files->uploads()[1]->id();
        files->removeAttachment(*removed);
    });
    ASSERT_TRUE(settled(*files, [&] { files->importFiles({write("d.pdf", "%PDF d"), write("e.pdf", "%PDF e")}); }));
    QObject::disconnect(connection);
    // Makes sure that the handler really took a file away; the checks after it would say nothing
    // otherwise.
    ASSERT_TRUE(removed);
    EXPECT_FALSE(files->importing());
    ASSERT_EQ(files->uploads().size(), 1u);
    EXPECT_FALSE(record(*removed)) << "the removed file was never sent";
    ASSERT_TRUE(settled(*files, [&] { files->importFiles({write("f.png", gradientPNG(1, 1))}); }));
    EXPECT_EQ(files->uploads().size(), 2u) << "a later import is not refused as still running";
}

// The folders are set up only for the service's own user and tenant, the tenant's first, and a
// folder already there is left as it is.
TEST_F(FileServiceRoadTest, TheFoldersAreSetUpOnlyForTheSignedInUserAndKeepWhatIsThere)
{
    // The outer optional tells whether an answer came at all and the inner result what it was, so
    // a silent service is not mistaken for a refusal.
    const auto setUp = [&](NativeFileService& files) -> std::optional<std::expected<void, CloudFileFailure>> {
        std::optional<std::expected<void, CloudFileFailure>> result;
        files.ensureFolders([&](std::expected<void, CloudFileFailure> done) { result = std::move(done); });
        if (!eventuallyWithEvents([&] { return result.has_value(); }, "the folders' set-up")) return std::nullopt;
        return result;
    };
    const auto folder = [&](const std::string& id) -> std::optional<AnyValue::Map> {
        auto snapshot = local->firestore()->document("folders/" + id).get();
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        return snapshot->data();
    };

    LoginTenant tenant;
    tenant.tenant = "t1";
    tenant.tenantId = "t1";
    // Differs from the usual service in its second argument only, so that the session of the
    // fixture's client no longer fits it.
    NativeFileService elsewhere(tenant, std::string("another-tenant"), false,
                                NativeFileService::Services{.auth = rest->auth(), .databases = services().databases,
                                                            .storage = rest->storage(), .functions = rest->functions(),
                                                            .copies = copies, .router = router.get(), .storageHost = "storage.example",
                                                            .certificateAuthorities = std::nullopt});
    const auto refused = setUp(elsewhere);
    ASSERT_TRUE(refused.has_value());
    ASSERT_FALSE(*refused) << "another tenant's session sets up nothing";
    // The failure can be of more than one kind, so the kind is asked for before its value is
    // compared.
    EXPECT_EQ(std::get_if<FileFailure>(&refused->error()) != nullptr && *std::get_if<FileFailure>(&refused->error()) == FileFailure::unavailable,
              true);
    // The refusal comes before any write: neither folder exists, the tenant's included.
    EXPECT_FALSE(folder("t1"));
    EXPECT_FALSE(folder("u1"));

    ASSERT_TRUE(local->firestore()->document("folders/t1").set(
        {{"name", "Eigen naam"}, {"parentId", DesktopCore::DocumentReference{"(default)", "folders/root"}}}));
    auto files = service();
    const auto made = setUp(*files);
    ASSERT_TRUE(made.has_value());
    ASSERT_TRUE(*made);
    EXPECT_EQ(folder("t1")->at("name"), AnyValue("Eigen naam")) << "an existing folder is not written again";
    // Only the person's folder was missing, so it alone is made, named after its identifier and
    // with the tenant's folder as its parent.
    const auto own = folder("u1");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->at("name"), AnyValue("u1"));
    EXPECT_EQ(own->at("parentId").referenceValue()->path, "folders/t1");
}

TEST_F(FileServiceRoadTest, OnlyOwnRecordsInTheTenantsFoldersBecomeAttachmentsAndPreviews)
{
    // Stores a record that would be accepted as it stands, except for the path; the extra fields
    // are laid over the defaults, so a case can replace the file name or the whole meta map.
    const auto put = [&](const std::string& id, const std::string& path, AnyValue::Map extra = {}) {
        AnyValue::Map data{{"file", "a.pdf"}, {"storagePath", path}, {"type", "files"},
                           {"_fl_meta_", AnyValue::map({{"createdBy", "u1"}, {"locale", "t1"}})}};
        for (auto& [key, value] : extra) data[key] = value;
        ASSERT_TRUE(local->firestore()->document("bestanden/" + id).set(data));
    };
    put("eigen", "tenantDocs/t1/userDocs/u1/files/eigen/", {{"hiddenInFileManager", true}});
    ASSERT_TRUE(local->storage()->upload("tenantDocs/t1/userDocs/u1/files/eigen/a.pdf", DesktopCore::Bytes{'%', 'P', 'D', 'F'},
                                         "application/pdf", {}, {}));
    put("klimt", "flamelink/media/../tenantDocs/t2/");
    put("ander", "tenantDocs/t2/userDocs/u1/files/ander/");
    put("schuin", "flamelink/media\\..\\x/");
    auto files = service();
    const auto attach = [&](const std::string& id) {
        std::optional<std::expected<NativeAttachment, ErrorInfo>> result;
        files->attachStoredFile(id, [&](std::expected<NativeAttachment, ErrorInfo> attached) { result = std::move(attached); });
        EXPECT_TRUE(eventuallyWithEvents([&] { return result.has_value(); }, "the lookup"));
        // Without an answer the result is an error from a domain of the test's own, which matches
        // none of the expected ones.
        return result.value_or(std::unexpected(ErrorInfo{"test", -1, "no answer"}));
    };
    const auto own = attach("eigen");
    ASSERT_TRUE(own) << "a hidden file can still be attached by its identifier";
    EXPECT_EQ(own->storagePath, "tenantDocs/t1/userDocs/u1/files/eigen/a.pdf");
    const std::string tooLong(129, 'a');
    // The failure itself comes back, not yet worded.
    const auto unavailable = errorInfo(FileFailure::unavailable);
    // One refusal for each reason: a path that climbs, another tenant's folder, backslashes, an
    // identifier that climbs itself, and one of 129 characters.
    for (const std::string& refused : {std::string("klimt"), std::string("ander"), std::string("schuin"), std::string("../eigen"), tooLong}) {
        const auto refusal = attach(refused);
        ASSERT_FALSE(refusal) << refused;
        // Domain and code are compared and not the message, since the wording is left to whoever
        // shows the failure.
        EXPECT_EQ(std::tuple(refusal.error().domain, refusal.error().code), std::tuple(unavailable.domain, unavailable.code)) << refused;
    }

    // Fetched on its own, the file lands in a preview folder of its own under its name.
    std::optional<std::expected<fs::path, std::string>> fetched;
    files->downloadForPreview(*own, [&](std::expected<fs::path, std::string> path) { fetched = std::move(path); });
    ASSERT_TRUE(eventuallyWithEvents([&] { return fetched.has_value(); }, "the download"));
    ASSERT_TRUE(*fetched) << fetched->error();
    EXPECT_EQ((*fetched)->filename(), "a.pdf");
    // Two levels up from the file lies the common preview folder, so there is one folder of its
    // own in between.
    EXPECT_EQ((*fetched)->parent_path().parent_path(), copies->root() / "native-preview");
    EXPECT_EQ(fs::file_size(**fetched), 4u);
    fs::remove_all((*fetched)->parent_path());

    ASSERT_TRUE(settled(*files, [&] { files->previewAttachment(*own); }));
    ASSERT_TRUE(files->previewURL());
    EXPECT_EQ(fs::file_size(*files->previewURL()), 4u);
    // The path is copied first, because clearing the preview also clears the value it would be
    // read from.
    const auto shown = *files->previewURL();
    files->setPreviewURL(std::nullopt);
    EXPECT_FALSE(fs::exists(shown.parent_path())) << "closing the preview removes its folder";

    // Without an identifier the record is found by its stored name, in this tenant only.
    put("al-elders", "tenantDocs/t2/userDocs/u1/files/al-elders/",
        {{"file", "Rooster.pdf"}, {"_fl_meta_", AnyValue::map({{"createdBy", "u1"}, {"locale", "t2"}})}});
    // The same stored name exists in both tenants. Only this tenant's file has 2 bytes behind it,
    // so the size shows which record was found.
    put("rooster", "tenantDocs/t1/userDocs/u1/files/rooster/", {{"file", "Rooster.pdf"}});
    ASSERT_TRUE(local->storage()->upload("tenantDocs/t1/userDocs/u1/files/rooster/Rooster.pdf", DesktopCore::Bytes{'r', 'o'},
                                         "application/pdf", {}, {}));
    const struct {
        const char* fileName;
        std::optional<std::uintmax_t> size; // none: refused
    } byName[] = {{"Rooster.pdf", 2}, {"Onbekend.pdf", std::nullopt}};
    for (const auto& test : byName) {
        // Identifier and path are left empty, so the file name is all the service has to go by.
        const NativeAttachment named{"file", "context", "user", "", test.fileName, "application/pdf", ""};
        ASSERT_TRUE(settled(*files, [&] { files->previewAttachment(named); })) << test.fileName;
        if (!test.size) {
            EXPECT_EQ(files->error(), localizedDescription(FileFailure::unavailable)) << test.fileName;
            continue;
        }
        ASSERT_TRUE(files->previewURL()) << test.fileName << ": " << files->error().value_or("");
        EXPECT_EQ(files->previewURL()->filename(), test.fileName);
        EXPECT_EQ(fs::file_size(*files->previewURL()), *test.size);
    }
    EXPECT_TRUE(files->selected().empty() && files->uploads().empty()) << "a preview only looks the file up";
}

// HTTPS on loopback under an authority of the test's own: the storage service of the previews.
class PreviewServer {
public:
    // The authority is made first, since the server needs its certificate and key to be
    // constructed at all. The handlers are in place before the serving thread starts.
    explicit PreviewServer(const fs::path& folder)
        : authority((folder / "authority.pem").string()), server(authority.serverCertificate(), authority.serverKey())
    {
        server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // Counted before the path is looked at, so a request that is redirected counts as
            // well, and a count of 0 means that nothing arrived.
            ++requests;
            if (request.path == "/verder") {
                response.status = 302;
                response.set_header("Location", "/klein");
                return;
            }
            // One answer of exactly the allowed size, one of a byte more, and 5 bytes for the
            // other paths, the target of the redirect included.
            const std::size_t size = request.path == "/precies" ? NativeFileService::maxPreviewBytes
                                     : request.path == "/te-groot" ? NativeFileService::maxPreviewBytes + 1
                                                                   : 5;
            response.set_content(std::string(size, 'p'), "application/pdf");
        });
        serving = std::make_unique<TestSupport::ServingThread>(server);
    }
    // Ends the serving thread first, while the server and the counter it uses still exist.
    ~PreviewServer() { serving.reset(); }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(serving->port()) + path; }

    // Declared before the server, because members are constructed in this order and the server
    // reads the certificate from it.
    TestSupport::TestCertificates authority;
    httplib::SSLServer server;
    std::atomic<int> requests{0};
    std::unique_ptr<TestSupport::ServingThread> serving;
};

TEST_F(FileServiceRoadTest, PreviewsComeFromTheStorageHostOnlyWithinSixtyFourMebibytesAndWithoutRedirects)
{
    PreviewServer storage(folder.path());
    LoginTenant tenant;
    tenant.tenant = "t1";
    tenant.tenantId = "t1";
    // Only the storage host varies. The test's own authority is passed along, without which the
    // client would have no ground to accept this server's certificate.
    const auto make = [&](std::string host) {
        return std::make_unique<NativeFileService>(
            tenant, std::string("default"), false,
            NativeFileService::Services{.auth = rest->auth(), .databases = services().databases, .storage = rest->storage(),
                                        .functions = rest->functions(), .copies = copies, .router = router.get(),
                                        .storageHost = std::move(host),
                                        .certificateAuthorities = fs::path(storage.authority.authorityFile())});
    };
    auto other = make("storage.example");
    ASSERT_TRUE(settled(*other, [&] { other->loadPreview(storage.url("/klein"), "a.pdf"); }));
    EXPECT_EQ(other->error(), localizedDescription(FileFailure::unavailable));
    EXPECT_EQ(storage.requests.load(), 0) << "another host gets no request";

    auto files = make("127.0.0.1");
    // The redirect leads to a small file on the same host and is refused all the same. The small
    // file comes last, so that it has to replace a preview after two refusals in between.
    const struct {
        const char* path;
        bool shown;
    } cases[] = {{"/precies", true}, {"/te-groot", false}, {"/verder", false}, {"/klein", true}};
    std::optional<fs::path> previous;
    for (const auto& test : cases) {
        ASSERT_TRUE(settled(*files, [&] { files->loadPreview(storage.url(test.path), "Verslag.pdf"); })) << test.path;
        EXPECT_EQ(files->error().has_value(), !test.shown) << test.path;
        if (!test.shown) continue;
        ASSERT_TRUE(files->previewURL()) << test.path;
        EXPECT_EQ(files->previewURL()->filename(), "Verslag.pdf");
        // From the second shown preview on there is an earlier one, and its whole folder has to be
        // gone, not only the file.
        if (previous) {
            EXPECT_FALSE(fs::exists(previous->parent_path())) << "a new preview removes the previous one's folder";
        }
        previous = files->previewURL();
    }
    // Nothing answers on the storage host: the connection's failure is told, not an unavailable file.
    ASSERT_TRUE(settled(*files, [&] { files->loadPreview("https://127.0.0.1:1/klein", "Verslag.pdf"); }));
    // Builds the expected text from a refused connection in the same way as the service words its
    // own failures, so the test does not repeat the sentence.
    DesktopCore::HttpError refused;
    refused.failure = DesktopCore::HttpFailure::refused;
    EXPECT_EQ(files->error(), userMessage(errorInfo(refused)));
    EXPECT_NE(files->error(), localizedDescription(FileFailure::unavailable));
    EXPECT_EQ(files->previewURL(), previous) << "the shown preview stays";
    // Refused downloads leave no preview folder behind.
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(copies->root() / "native-preview")) folders += entry.is_directory() ? 1 : 0;
    // What remains is the folder of the preview still on show.
    EXPECT_EQ(folders, 1u);
}

TEST_F(FileServiceRoadTest, InlinePreviewsTakeOnlyStrictBase64WithinTheirLimits)
{
    auto files = service();
    // 10 MiB decoded, and one byte more; "A" decodes to zero bits, so only the length matters.
    const auto encoded = [](std::size_t bytes) { return DesktopCore::base64Encode(std::vector<std::uint8_t>(bytes, 0)); };
    const auto unavailable = localizedDescription(FileFailure::unavailable);
    // Reads the bytes as they are, without any translation of line ends.
    const auto read = [](const fs::path& path) {
        std::ifstream input(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(input), {});
    };
    // The refused texts differ in one thing each: a line break, the other alphabet, a missing or
    // misplaced padding sign. The text past the character limit has four characters extra, so its
    // length still forms whole groups of four and only its size can be at fault.
    const struct {
        std::string label;
        std::string base64;
        std::string name;
        std::optional<std::string> content; // none: refused
        std::optional<std::string> error = std::nullopt;
    } cases[] = {
        {"plain", "JVBERi0=", "Verslag.pdf", "%PDF-"},
        {"empty text gives an empty file", "", "leeg.txt", ""},
        {"line break", "JVBE\nRi0=", "a.pdf", std::nullopt},
        {"url alphabet", "-_-_", "a.pdf", std::nullopt},
        {"missing padding", "JVBERi0", "a.pdf", std::nullopt},
        {"padding inside", "JV=ERi0=", "a.pdf", std::nullopt},
        {"exactly 10 MiB", encoded(NativeFileService::maxInlinePreviewBytes), "groot.bin", std::string()},
        {"one byte past 10 MiB", encoded(NativeFileService::maxInlinePreviewBytes + 1), "a.bin", std::nullopt},
        {"text past 16 Mi characters", std::string(NativeFileService::maxInlinePreviewCharacters + 4, 'A'), "a.bin", std::nullopt},
        {"unusable name", "JVBERi0=", "..", std::nullopt, localizedDescription(FileFailure::invalidName)},
    };
    // Keeps the last preview that succeeded, so a refusal can be checked against it and a success
    // against its removal.
    std::optional<fs::path> shown;
    for (const auto& test : cases) {
        ASSERT_TRUE(settled(*files, [&] { files->loadPreviewData(test.base64, test.name); })) << test.label;
        EXPECT_FALSE(files->previewLoading()) << test.label;
        if (!test.content) {
            // The case's own error where it has one, such as the unusable name, and the general
            // one for an unavailable file otherwise.
            EXPECT_EQ(files->error(), test.error.value_or(unavailable)) << test.label;
            EXPECT_EQ(files->previewURL(), shown) << test.label << ": a refusal keeps the preview on show";
            continue;
        }
        ASSERT_FALSE(files->error()) << test.label << ": " << *files->error();
        ASSERT_TRUE(files->previewURL()) << test.label;
        EXPECT_EQ(files->previewURL()->filename(), test.name) << test.label;
        // Only the size is compared here; the content in the table is left empty for this case, so
        // that ten mebibytes of zeros need not be held against each other.
        if (test.label == "exactly 10 MiB") {
            EXPECT_EQ(fs::file_size(*files->previewURL()), NativeFileService::maxInlinePreviewBytes);
        } else {
            EXPECT_EQ(read(*files->previewURL()), *test.content) << test.label;
        }
        // The mask leaves only the permission bits, and the file may be read and written by its
        // owner alone.
        EXPECT_EQ(fs::status(*files->previewURL()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        if (shown) {
            EXPECT_FALSE(fs::exists(shown->parent_path())) << test.label << ": the previous preview's folder goes";
        }
        shown = files->previewURL();
    }
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(copies->root() / "native-preview")) folders += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(folders, 1u) << "refusals leave no folder behind";

    // Signed out: nothing is written.
    rest->auth()->signOut();
    // The text is one that was accepted above, so the refusal can only come from the missing
    // session. The preview already on show stays.
    ASSERT_TRUE(settled(*files, [&] { files->loadPreviewData("JVBERi0=", "b.pdf"); }));
    EXPECT_EQ(files->error(), unavailable);
    EXPECT_EQ(files->previewURL(), shown);
}

} // namespace
} // namespace Korvane

// Brings its own main because the models and services work with Qt's events, signals and timers,
// which need an application object.
int main(int argc, char** argv)
{
    // Made before any test runs and destroyed after the last one has returned, so it outlives the
    // objects the tests create.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
