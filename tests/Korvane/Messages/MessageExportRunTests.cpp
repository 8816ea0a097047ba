// An answer exported from its row against korvane-backend: the confirmed sheet, the backend's
// document, the wait for its file record, the download and the save offer.

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MessageExportRun.h"
#include "Korvane/Messages/MessageExportSheet.h"
#include "Korvane/Messages/MessageRow.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/ExportFunctions.h"

#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Korvane {
namespace {

using namespace SessionTesting;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "korvane-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

std::string text(std::string_view key)
{
    return L10n::shared().text(key);
}

class MessageExportRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        application();
        served = new ServedBackend;
        ASSERT_TRUE(served->start());
        CloudBackend::registerExportFunctions(*served->local);
    }
    static void TearDownTestSuite()
    {
        delete served;
        served = nullptr;
    }

    void SetUp() override
    {
        rest = CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(
            served->server->address(), served->local->options().projectID, served->local->options().storageBucket));
        DesktopSession::Services services;
        services.auth = rest->auth();
        services.databases = [rest = rest](std::optional<std::string> name) {
            return name ? rest->firestore(*name) : rest->firestore();
        };
        services.functions = rest->functions("europe-west1");
        services.http = std::make_shared<DesktopCore::HttpClient>();
        services.defaults = defaults.defaults();
        services.tenantListURL = served->tenantListURL();
        services.webOrigin = "http://127.0.0.1:9";
        services.edition = NativeBrand::school;
        session = std::make_unique<DesktopSession>(std::move(services));
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
        LoginTenant school;
        for (const auto& entry : session->tenants())
            if (entry.tenant == "demoschool") school = entry;
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword("docent@demoschool.test", "demo-docent-2024", school, done); }));
        ASSERT_EQ(session->phase(), DesktopSession::Phase::signedIn) << session->errorMessage().value_or("");

        MessageExportRun::Services exports;
        const auto& context = *session->context();
        exports.exporter = {.functions = rest->functions("europe-west1"),
                            .databases = [rest = rest](std::optional<std::string_view> name) {
                                return name ? rest->firestore(*name) : rest->firestore();
                            },
                            .storage = rest->storage(),
                            .uid = context.uid,
                            .tenant = context.tenant.tenant,
                            .schoolID = context.session.schoolID.value_or(""),
                            .temporaryFolder = folder.path() / "copies",
                            .waitOneSecond = [] {},
                            .translate = [](std::string_view key) { return L10n::shared().text(key); }};
        exports.notice = [this](std::optional<std::string> notice) { notices.push_back(std::move(notice)); };
        exports.chooseDestination = [this](const QString& name, ExportFormat) -> std::optional<QString> {
            proposed = name;
            if (!destination) return std::nullopt;
            return QString::fromStdString(destination->string());
        };
        run = std::make_unique<MessageExportRun>(std::move(exports), nullptr);
        QObject::connect(run.get(), &MessageExportRun::finished, [this](const std::optional<QString>& saved) {
            ended = true;
            this->saved = saved;
        });
    }
    void TearDown() override
    {
        run.reset();
        if (session) (void)finish([this](auto done) { session->signOut(done); });
    }

    // A finished answer in a row wired to the runner; the sheet is confirmed as a person does.
    void exportFromRow(const std::string& response, ExportFormat format)
    {
        MessageRow row;
        ChatMessage message;
        message.id = "m1";
        message.type = "tekst";
        message.status = "afgerond";
        message.prompt = "Maak een plan";
        message.response = response;
        row.setMessage(message, false);
        AnswerActionContext context;
        context.isLastMessage = true;
        context.hasModel = true;
        row.setActionContext(context);
        QObject::connect(&row, &MessageRow::exportRequested, run.get(), &MessageExportRun::start);
        ended = false;
        notices.clear();
        row.requestExport(format);
        auto* sheet = row.findChild<MessageExportSheet*>("exportSheet");
        ASSERT_NE(sheet, nullptr);
        sheet->confirm();
        ASSERT_TRUE(spinUntil([&] { return ended; })) << "the export ends";
    }

    static ServedBackend* served;
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<MessageExportRun> run;
    std::vector<std::optional<std::string>> notices;
    std::optional<std::filesystem::path> destination;
    QString proposed;
    bool ended = false;
    std::optional<QString> saved;
};

ServedBackend* MessageExportRunTest::served = nullptr;

QByteArray contents(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

TEST_F(MessageExportRunTest, AConfirmedExportIsMadeDownloadedAndSavedWhereThePersonChose)
{
    const struct {
        ExportFormat format;
        std::string name;
        QByteArray magic;
    } cases[] = {
        {ExportFormat::word, "Plan- red-blue.docx", "PK"},
        {ExportFormat::powerpoint, "Plan- red-blue.pptx", "PK"},
        {ExportFormat::pdf, "Plan- red-blue.pdf", "%PDF"},
    };
    for (const auto& test : cases) {
        destination = folder.path() / "saved" / test.name;
        std::filesystem::create_directories(destination->parent_path());
        exportFromRow("## Plan: red/blue\n\nFirst paint the wall red, then blue.\n\n- one\n- two\n", test.format);
        EXPECT_EQ(proposed.toStdString(), test.name) << "the answer's own name is proposed";
        ASSERT_TRUE(saved) << test.name << ": " << (notices.empty() ? "" : notices.back().value_or(""));
        EXPECT_EQ(saved->toStdString(), destination->string());
        EXPECT_TRUE(contents(*destination).startsWith(test.magic)) << test.name;
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices.front(), text("DOCUMENT_EXPORT.GENERATING")) << "the notice says the document is being made";
        EXPECT_EQ(notices.back(), std::nullopt) << "and leaves once it is there";
    }
    // The downloads stay private copies in their own folders; the saved copy is the person's.
    int copies = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path() / "copies")) {
        if (!entry.is_regular_file()) continue;
        ++copies;
        struct stat status {};
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << entry.path();
    }
    EXPECT_EQ(copies, 3);
}

TEST_F(MessageExportRunTest, FailuresAndRefusalsLeaveANoticeAndNothingBehind)
{
    // An empty answer never reaches the backend.
    destination = folder.path() / "never.docx";
    exportFromRow("  \n\n \t\n", ExportFormat::word);
    EXPECT_FALSE(saved);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), text("DOCUMENT_EXPORT.ERROR") + " " + text("MESSAGE.NO_RESPONSE_AVAILABLE"));
    EXPECT_TRUE(proposed.isEmpty()) << "no save is offered";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "copies")) << "nothing was downloaded";

    // Cancelling the save keeps nothing and reports nothing.
    destination.reset();
    exportFromRow("# Kort\nTekst", ExportFormat::pdf);
    EXPECT_FALSE(saved);
    EXPECT_EQ(notices.back(), std::nullopt);

    // A folder at the chosen place is never replaced: the save is refused with a notice.
    destination = folder.path() / "Kort.pdf";
    std::filesystem::create_directories(*destination / "inside");
    exportFromRow("# Kort\nTekst", ExportFormat::pdf);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(std::filesystem::is_directory(*destination / "inside")) << "the folder and its contents stay";
    ASSERT_TRUE(notices.back());
    EXPECT_TRUE(notices.back()->starts_with(text("DOCUMENT_EXPORT.ERROR"))) << *notices.back();

    // An existing file there is replaced.
    destination = folder.path() / "old.pdf";
    { QFile old(QString::fromStdString(destination->string())); ASSERT_TRUE(old.open(QIODevice::WriteOnly)); old.write("old"); }
    exportFromRow("# Kort\nTekst", ExportFormat::pdf);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(contents(*destination).startsWith("%PDF"));
}

TEST_F(MessageExportRunTest, TheBackendRefusesMalformedExportsAndRecordsTheFilesItMakes)
{
    const BackendCallable call(rest->functions("europe-west1"), "exporteerResponse", 200);
    using DesktopCore::AnyValue;
    const struct {
        std::string name;
        AnyValue payload;
    } refused[] = {
        {"no answer", AnyValue::map({{"exportNaar", "word"}, {"locale", "demoschool"}})},
        {"a blank answer", AnyValue::map({{"response", " \n"}, {"exportNaar", "word"}, {"locale", "demoschool"}})},
        {"an unknown format", AnyValue::map({{"response", "x"}, {"exportNaar", "odt"}, {"locale", "demoschool"}})},
        {"a locale that leaves its folder", AnyValue::map({{"response", "x"}, {"exportNaar", "pdf"}, {"locale", "../x"}})},
    };
    for (const auto& test : refused) {
        const auto reply = call.call(test.payload);
        ASSERT_FALSE(reply) << test.name;
        EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::invalidArgument) << test.name;
    }
    const auto reply = call.call(AnyValue::map({{"response", "# Titel: a/b\nTekst"}, {"exportNaar", "word"},
                                                {"locale", "demoschool"}, {"schoolId", ""}, {"logoSize", "small"},
                                                {"includeHeaders", false}}));
    ASSERT_TRUE(reply) << reply.error().description();
    const AnyValue* id = (*reply)["fileId"];
    ASSERT_TRUE(id && id->stringValue());
    auto record = served->local->firestore()->collection("bestanden").document(*id->stringValue()).get();
    ASSERT_TRUE(record && record->exists());
    EXPECT_EQ(*record->get("ownerUid")->stringValue(), session->context()->uid);
    EXPECT_EQ(*record->get("file")->stringValue(), "Titel- a-b.docx") << "a name safe in a path";
    const std::string path = *record->get("storagePath")->stringValue() + *record->get("file")->stringValue();
    const auto stored = served->local->storage()->download(path, 10000000, {});
    ASSERT_TRUE(stored) << path;
    EXPECT_EQ(DesktopCore::stringOf(*stored).substr(0, 2), "PK");
}

} // namespace
} // namespace Korvane
