// A finished answer's actions against korvane-backend: the export (the confirmed sheet, the
// backend's document, the wait for its file record, the download, the save offer and the opened
// copy) and the report the window sends.

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/MessageView.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/ChatData/ChatPageState.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/AssistantAttachment.h"
#include "Korvane/Messages/MessageExporter.h"
#include "Korvane/Messages/MessageExportRun.h"
#include "Korvane/Messages/MessageExportSheet.h"
#include "Korvane/Messages/MessageReportSheet.h"
#include "Korvane/Messages/TrackedChangesView.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/AssistantFileFunctions.h"
#include "CloudBackend/Exports/ExportFunctions.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QFile>

#include <mutex>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

#include <sys/stat.h>

namespace Korvane {
namespace {

using namespace SessionTesting;

// Expected notices are looked up by key like the window's own, so the checks hold in whatever
// language the texts are loaded.
std::string text(std::string_view key)
{
    return L10n::shared().text(key);
}

// Builds an export runner on the signed-in session and replaces what a person or the desktop would
// do with callbacks that record it. Tests set the destination, start an export, wait until ended
// is set and then read the recorded notices, proposed name, opened paths and saved path.
class MessageExportRunTest : public TestSupport::SignedInWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // The backend has to exist before the export functions are registered on it. When the base
        // setup fails, the macro returns here, so backend() is not used after a failed start.
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        CloudBackend::registerExportFunctions(*backend().local);
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        // A fatal failure in the base setup returns only from that function; without this line the
        // session below would be used although it might not have been made.
        if (HasFatalFailure()) return;

        MessageExportRun::Services exports;
        const auto& context = *session->context();
        // The exporter works through rest, with the signed-in user's uid and tenant. Waiting is an
        // empty function, so checking again for the file record costs no real seconds. The copies
        // folder is where tests look for downloads.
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
        // These callbacks write into the fixture through this, so the runner must be destroyed
        // before the fixture is. An empty notice means that the shown notice was cleared.
        exports.notice = [this](std::optional<std::string> notice) { notices.push_back(std::move(notice)); };
        exports.chooseDestination = [this](const QString& name, HistoryExportFormat) -> std::optional<QString> {
            proposed = name;
            // An empty destination plays the person who cancels the save.
            if (!destination) return std::nullopt;
            return QString::fromStdString(destination->string());
        };
        exports.openFile = [this](const QString& path) { opened.push_back(path); };
        run = std::make_unique<MessageExportRun>(std::move(exports), nullptr);
        QObject::connect(run.get(), &MessageExportRun::finished, [this](const std::optional<QString>& saved) {
            ended = true;
            // The parameter hides the member of the same name, so the member needs this->. It is
            // set on each finish, with nothing in it when no file was saved.
            this->saved = saved;
        });
    }
    void TearDown() override
    {
        // The window's runner reports to the finished test's own variables.
        window.reset();
        // The runner goes before the base class cleans up, while the session and services it was
        // built from still stand.
        run.reset();
        SignedInWindowTest::TearDown();
    }

    // A finished answer in a row wired to the runner; the sheet is confirmed as a person does.
    void exportFromRow(const std::string& response, HistoryExportFormat format)
    {
        // The row is local, so its connection to the runner ends with this function; by then the
        // export has ended or the wait has failed.
        MessageView row;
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
        // This connection stands in for the window's own wiring from a row to its runner.
        QObject::connect(&row, &MessageView::exportRequested, run.get(), &MessageExportRun::startMessageExport);
        // Cleared so that the wait cannot end on an earlier export. proposed keeps its old value,
        // so only a test's first export can show that no save was offered.
        ended = false;
        notices.clear();
        opened.clear();
        row.exportAnswer(format);
        auto* sheet = row.findChild<MessageExportSheet*>("exportSheet");
        ASSERT_NE(sheet, nullptr);
        sheet->confirm();
        // Confirming starts the export; the end is reported later through finished, so the event
        // loop has to run meanwhile.
        ASSERT_TRUE(spinUntil([&] { return ended; })) << "the export ends";
    }

    std::unique_ptr<MessageExportRun> run;
    std::vector<std::optional<std::string>> notices;
    std::optional<std::filesystem::path> destination;
    QString proposed;
    std::vector<QString> opened;
    bool ended = false;
    std::optional<QString> saved;
};

// Returns nothing when the file cannot be opened, so a missing file fails a check on its first
// bytes without stopping the test.
QByteArray contents(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Answers every call with the export's file identifier it is given.
class ExportReply final : public CloudBackend::Functions {
public:
    explicit ExportReply(std::string fileID) : fileID_(std::move(fileID)) {}
    std::string region() const override { return "europe-west1"; }
    std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> call(std::string_view, const DesktopCore::AnyValue&, std::chrono::milliseconds,
                                                             const DesktopCore::CancellationToken&) override
    {
        return DesktopCore::AnyValue::map({{"fileId", fileID_}});
    }
    std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> stream(std::string_view name, const DesktopCore::AnyValue& payload,
                                                               std::chrono::milliseconds timeout, const CloudBackend::StreamMessageHandler&,
                                                               const DesktopCore::CancellationToken& token) override
    {
        // Streaming gives the same single reply and sends no messages.
        return call(name, payload, timeout, token);
    }

private:
    std::string fileID_;
};

// The backend's file identifier becomes a database path only when it is one well-formed
// identifier; anything else fails the export at once without a read.
TEST(MessageExporterIDs, OnlyAWellFormedFileIdentifierIsLookedUp)
{
    // Letters, digits, underscore and hyphen pass, up to 128 characters; 129 is one too many.
    // Dots, slashes, spaces and accented letters are refused.
    const struct {
        std::string id;
        bool lookedUp;
    } cases[] = {
        {"export_1-A", true}, {"../bestanden", false}, {"a/b", false},       {"..", false},
        {"a b", false},       {"é", false},            {std::string(129, 'x'), false}, {std::string(128, 'x'), true},
    };
    for (const auto& c : cases) {
        int reads = 0;
        MessageExporter::Environment environment;
        environment.functions = std::make_shared<ExportReply>(c.id);
        environment.databases = [&reads](std::optional<std::string_view>) -> std::shared_ptr<CloudBackend::Firestore> {
            // Counting here shows that a lookup was tried. Without a database the lookup can only
            // fail, which gives the open error; an identifier refused earlier gives the general
            // one.
            ++reads;
            return nullptr;
        };
        // An accepted identifier may be looked up many times before the exporter gives up, so the
        // pause between tries is empty.
        environment.waitOneSecond = [] {};
        const auto result = MessageExporter::export_(QStringLiteral("# Plan"), HistoryExportFormat::pdf, true, environment);
        ASSERT_FALSE(result) << c.id;
        EXPECT_EQ(reads > 0, c.lookedUp) << c.id;
        EXPECT_EQ(result.error(), c.lookedUp ? "DOCUMENT_EXPORT.OPEN_ERROR" : "DOCUMENT_EXPORT.ERROR") << c.id;
    }
}

TEST_F(MessageExportRunTest, AConfirmedExportIsMadeDownloadedAndSavedWhereThePersonChose)
{
    // Word and PowerPoint files are ZIP packages and start with PK, a PDF with %PDF. The heading
    // Plan: red/blue becomes the name Plan- red-blue: colon and slash each turn into a hyphen.
    const struct {
        HistoryExportFormat format;
        std::string name;
        QByteArray magic;
    } cases[] = {
        {HistoryExportFormat::word, "Plan- red-blue.docx", "PK"},
        {HistoryExportFormat::powerpoint, "Plan- red-blue.pptx", "PK"},
        {HistoryExportFormat::pdf, "Plan- red-blue.pdf", "%PDF"},
    };
    for (const auto& test : cases) {
        destination = folder.path() / "saved" / test.name;
        std::filesystem::create_directories(destination->parent_path());
        exportFromRow("## Plan: red/blue\n\nFirst paint the wall red, then blue.\n\n- one\n- two\n", test.format);
        EXPECT_EQ(proposed.toStdString(), test.name) << "the exported file's own name is proposed";
        ASSERT_TRUE(saved) << test.name << ": " << (notices.empty() ? "" : notices.back().value_or(""));
        EXPECT_EQ(saved->toStdString(), destination->string());
        EXPECT_EQ(opened, std::vector<QString>{*saved}) << "the saved copy is opened, once";
        EXPECT_TRUE(contents(*destination).startsWith(test.magic)) << test.name;
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices.front(), text("DOCUMENT_EXPORT.GENERATING")) << "the notice says the document is being made";
        EXPECT_EQ(notices.back(), std::nullopt) << "and leaves once it is there";
    }
    // The name proposed is the exported file's, whatever the request suggested; the copy lands
    // exactly where the person chose, only ever given the format's extension when it lacks it.
    const struct {
        std::string typed;
        // In Verslag v1.2 the part after the last dot is not the format's extension, so .pdf is
        // added and the .2 stays. Kort.PDF already has it, since letter case does not count.
        std::string savedAs;
    } places[] = {
        {"Verslag v1.2.pdf", "Verslag v1.2.pdf"},
        {"Verslag v1.2", "Verslag v1.2.pdf"},
        {"Kort.desktop", "Kort.desktop.pdf"},
        {"Kort.PDF", "Kort.PDF"},
    };
    for (const auto& place : places) {
        destination = folder.path() / "saved" / place.typed;
        // This loop starts the runner directly and so resets the flags itself; with ended still
        // true the wait would return at once, with the previous result.
        ended = false;
        opened.clear();
        run->startMessageExport({QStringLiteral("# Kort\nTekst"), HistoryExportFormat::pdf, QStringLiteral("Iets anders.pdf")},
                                true);
        ASSERT_TRUE(spinUntil([&] { return ended; }));
        EXPECT_EQ(proposed, QStringLiteral("Kort.pdf"));
        const auto pdf = folder.path() / "saved" / place.savedAs;
        ASSERT_TRUE(saved) << place.typed;
        EXPECT_EQ(saved->toStdString(), pdf.string()) << place.typed;
        EXPECT_EQ(opened, std::vector<QString>{*saved});
        EXPECT_TRUE(contents(pdf).startsWith("%PDF")) << place.typed;
    }
    // The downloads stay private copies in their own folders; the saved copy is the person's.
    int copies = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path() / "copies")) {
        if (!entry.is_regular_file()) continue;
        ++copies;
        struct stat status {};
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        // The mask leaves the permission bits only; 0600 lets the owner read and write and gives
        // nobody else access.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << entry.path();
    }
    // Three formats and four chosen places make seven exports, each with one download.
    EXPECT_EQ(copies, 7);
}

TEST_F(MessageExportRunTest, FailuresAndRefusalsLeaveANoticeAndNothingBehind)
{
    // An empty answer never reaches the backend.
    destination = folder.path() / "never.docx";
    // This case has to stay first: a later export would fill proposed and create the copies
    // folder, and the two checks below would no longer tell anything.
    exportFromRow("  \n\n \t\n", HistoryExportFormat::word);
    EXPECT_FALSE(saved);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), text("DOCUMENT_EXPORT.ERROR") + " " + text("MESSAGE.NO_RESPONSE_AVAILABLE"));
    EXPECT_TRUE(proposed.isEmpty()) << "no save is offered";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "copies")) << "nothing was downloaded";

    // Cancelling the save keeps nothing and reports nothing.
    destination.reset();
    // The chooser answers with nothing. The runner still reports finished, only without a path,
    // and its last notice is the cleared one.
    exportFromRow("# Kort\nTekst", HistoryExportFormat::pdf);
    EXPECT_FALSE(saved);
    EXPECT_EQ(notices.back(), std::nullopt);

    EXPECT_TRUE(opened.empty());

    // A folder at the chosen place is never replaced: the save is refused with a beep, the notice
    // stays cleared and nothing is opened.
    destination = folder.path() / "Kort.pdf";
    // The inner folder makes the target non-empty and shows afterwards that it was not removed and
    // made again.
    std::filesystem::create_directories(*destination / "inside");
    exportFromRow("# Kort\nTekst", HistoryExportFormat::pdf);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(std::filesystem::is_directory(*destination / "inside")) << "the folder and its contents stay";
    EXPECT_EQ(notices.back(), std::nullopt);
    EXPECT_TRUE(opened.empty());

    // An existing file there is replaced.
    destination = folder.path() / "old.pdf";
    { QFile old(QString::fromStdString(destination->string())); ASSERT_TRUE(old.open(QIODevice::WriteOnly)); old.write("old"); }
    exportFromRow("# Kort\nTekst", HistoryExportFormat::pdf);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(contents(*destination).startsWith("%PDF"));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MessageExportRunTest, TheBackendRefusesMalformedExportsAndRecordsTheFilesItMakes)
{
    // The function is called directly, past the exporter and its sheet, so the refusals come from
    // the backend's own checks.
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
    // The lookup gives a pointer, so a reply without the field stops the test here before it is
    // read.
    ASSERT_TRUE(id && id->stringValue());
    // The record is read from the backend itself and not through the signed-in client, so it shows
    // what was stored.
    auto record = backend().local->firestore()->collection("bestanden").document(*id->stringValue()).get();
    ASSERT_TRUE(record && record->exists());
    EXPECT_EQ(*record->get("ownerUid")->stringValue(), session->context()->uid);
    EXPECT_EQ(*record->get("file")->stringValue(), "Titel- a-b.docx") << "a name safe in a path";
    // The stored folder path ends in a slash: it is joined to the file name without one, and the
    // download below must find the file.
    const std::string path = *record->get("storagePath")->stringValue() + *record->get("file")->stringValue();
    const auto stored = backend().local->storage()->download(path, 10000000, {});
    ASSERT_TRUE(stored) << path;
    EXPECT_EQ(DesktopCore::stringOf(*stored).substr(0, 2), "PK");
}

} // namespace
} // namespace Korvane

namespace Korvane {
namespace {

// The chat as versions in the signed-in window: the settings flag shows the screen in place of
// the timeline, an edit is stored in the message's document, and an export leaves the window.
TEST_F(MessageExportRunTest, TheWindowShowsAChatAsVersionsSavesEditsAndExportsThem)
{
    const auto& context = *session->context();
    // Set before the window opens, so that the screens it builds can find this backend.
    configureBackend({.backend = rest, .functionsBaseURL = "", .storageHost = ""});
    // The seed data goes straight into the local backend, under the same user and tenant the
    // window is signed in with.
    FlamelinkStore cms(context.uid, context.tenant.tenant, [local = backend().local](std::optional<std::string_view> name) {
        return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    });
    ASSERT_TRUE(cms.createDocument("chats", "versies", {{"titel", DesktopCore::AnyValue("Brief")}}));
    // Messages point to their chat by this document reference, so the chat is made first.
    const auto reference = (*cms.database("chats"))->collection("chats").document("versies").value();
    // Two turns give two versions of one letter; the second drops words of the first, which the
    // tracked view has to mark.
    const std::pair<const char*, const char*> turns[] = {{"Schrijf een brief", "Beste Jan, de vergadering is maandag."},
                                                         {"Formeler", "Geachte heer, de vergadering is op maandag."}};
    // The first prompt came with a picture, stored where uploads go.
    const std::string picturePath = "tenantDocs/demoschool/userDocs/" + context.uid + "/files/f9/schets.png";
    {
        // A real PNG is encoded here because the thumbnail can only appear when the picture
        // decodes.
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(QColor(40, 170, 60));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        ASSERT_TRUE(backend().local->storage()->upload(picturePath, DesktopCore::Bytes(png.begin(), png.end()), "image/png", {}, {}));
    }
    int number = 0;
    for (const auto& [prompt, response] : turns) {
        FlamelinkStore::Fields fields{{"chat", reference},
                                      {"prompt", DesktopCore::AnyValue(prompt)},
                                      {"response", DesktopCore::AnyValue(response)},
                                      {"status", DesktopCore::AnyValue("afgerond")}};
        // Only the first message gets the attachment, and it names the same storage path as the
        // upload above.
        if (number == 0)
            fields.emplace("attachments", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{DesktopCore::AnyValue::map(
                                              {{"type", "image"}, {"fileName", "schets.png"}, {"storagePath", picturePath}})}));
        // The identifiers become versies-m0 and versies-m1; the second is read back after the
        // edit.
        ASSERT_TRUE(cms.createDocument("chatberichten", "versies-m" + std::to_string(number++), fields));
    }

    auto& window = openWindow({.welcomeSeen = false, .waitForChats = false});
    window.workspace().setDestination(Destination::chat("versies"));
    auto* screen = window.chatScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->store().messages().size() == 2; }));

    // The picture sent with the first prompt shows as a thumbnail under it, fetched from storage.
    screen->refreshNow();
    ASSERT_TRUE(spinUntil([&] { return screen->timeline()->rowWidgetCount() > 0; }));
    MessageView* first = nullptr;
    // The rows are searched on each turn of the wait, because they may be made anew while messages
    // and pictures arrive. Only the first message has attachments, so the row found is that one.
    ASSERT_TRUE(spinUntil([&] {
        for (int i = 0; i < screen->timeline()->rowWidgetCount(); ++i)
            if (auto* row = qobject_cast<MessageView*>(screen->timeline()->rowWidget(i)); row && row->attachmentsView())
                first = row;
        return first && first->attachmentsView()->chips().front()->hasThumbnail();
    })) << "the thumbnail arrives";
    EXPECT_EQ(first->attachmentsView()->chips().front()->text(), "schets.png");
    TestSupport::grab(window, "korvane-chat-attachments-window.png");

    screen->page().setTrackedChanges(true);
    auto* tracked = screen->trackedChanges();
    ASSERT_NE(tracked, nullptr);
    EXPECT_FALSE(screen->timeline()->isVisible()) << "the versions take the timeline's place";
    // Versions count from 0, so 1 is the latest.
    EXPECT_EQ(tracked->currentIndex(), 1);
    const QImage picture = TestSupport::grab(window, "korvane-tracked-changes-window.png");
    // The count is limited to the tracked view's own rectangle, in window coordinates, so red
    // elsewhere in the window does not help.
    const QRect area(tracked->mapTo(&window, QPoint()), tracked->size());
    // The colour test is loose and the check asks only for more than 10 pixels, because smoothing
    // and fonts change the exact shades and count.
    const int red = TestSupport::countPixels(picture, area, [](QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; });
    EXPECT_GT(red, 10) << "the words the formal version dropped are struck through in red";

    // An edit is stored in the message's own document; the listener brings it back.
    tracked->startEditing();
    tracked->editor()->setPlainText("Geachte heer Jansen, de vergadering is op maandag.");
    tracked->saveEdit();
    // The test takes the end of editing as the sign that the write went through. On a timeout the
    // window's notice is printed, which may name the reason.
    ASSERT_TRUE(spinUntil([&] { return !tracked->editing(); })) << window.workspace().notice().value_or("");
    EXPECT_EQ(window.workspace().notice(), text("APP_MESSAGES.M_79931A8143FD"));
    auto stored = backend().local->firestore(context.tenant.tenant)->collection("chatberichten").document("versies-m1").get();
    ASSERT_TRUE(stored && stored->exists());
    EXPECT_EQ(*stored->get("response")->stringValue(), "Geachte heer Jansen, de vergadering is op maandag.");
    EXPECT_TRUE(spinUntil([&] {
        return screen->store().messages().back().response == "Geachte heer Jansen, de vergadering is op maandag.";
    }));

    // The shown version exported through the window's runner.
    bool saved = false;
    const auto target = folder.path() / "brief.pdf";
    // The window has a runner of its own, apart from the fixture's run, so its chooser, opener and
    // finished signal are set up again here.
    window.exportRun()->setDestinationChooser([&](const QString&, HistoryExportFormat) -> std::optional<QString> {
        return QString::fromStdString(target.string());
    });
    std::vector<QString> shown;
    window.exportRun()->setFileOpener([&](const QString& path) { shown.push_back(path); });
    QObject::connect(window.exportRun(), &MessageExportRun::finished, [&](const std::optional<QString>& path) { saved = path.has_value(); });
    tracked->requestExport(HistoryExportFormat::pdf);
    auto* sheet = tracked->findChild<MessageExportSheet*>("exportSheet");
    ASSERT_NE(sheet, nullptr);
    sheet->confirm();
    ASSERT_TRUE(spinUntil([&] { return saved; })) << window.workspace().notice().value_or("");
    EXPECT_TRUE(contents(target).startsWith("%PDF"));
    EXPECT_EQ(shown, std::vector<QString>{QString::fromStdString(target.string())}) << "the saved copy is opened";

    // Closing the screen brings the timeline back.
    tracked->findChild<QToolButton*>("closeTrackedChanges")->click();
    EXPECT_EQ(screen->trackedChanges(), nullptr);
    EXPECT_TRUE(screen->timeline()->isVisible());
}

} // namespace
} // namespace Korvane

namespace Korvane {
namespace {

TEST_F(MessageExportRunTest, AnAssistantsFileIsHandedOutOnlyForItsChatsAndKeptPrivately)
{
    CloudBackend::registerAssistantFileFunctions(*backend().local);
    const auto& context = *session->context();
    auto tenantDatabase = backend().local->firestore(context.tenant.tenant);
    // The chats and the assistant that have an author name it in the same nested map, so one
    // helper builds it for them.
    const auto authoredBy = [](const std::string& uid) {
        return DesktopCore::AnyValue::map({{"createdBy", DesktopCore::AnyValue(uid)}});
    };
    ASSERT_TRUE(tenantDatabase->collection("chats").document("assistent-chat").set(
        {{"assistentId", DesktopCore::AnyValue("as1")}, {"_fl_meta_", authoredBy(context.uid)}}));
    // Same assistant, other author: this chat differs from the first only in createdBy, so a
    // refusal must come from that.
    ASSERT_TRUE(tenantDatabase->collection("chats").document("andermans-chat").set(
        {{"assistentId", DesktopCore::AnyValue("as1")}, {"_fl_meta_", authoredBy("iemand-anders")}}));
    // This chat has no assistentId, so no assistant can give it a file.
    ASSERT_TRUE(tenantDatabase->collection("chats").document("gewone-chat").set({{"titel", DesktopCore::AnyValue("t")}}));
    // The assistant names the file, and its author owns the file's record.
    ASSERT_TRUE(tenantDatabase->collection("assistenten").document("as1").set(
        {{"bestandsNamen", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{DesktopCore::AnyValue("uitleg.pdf")})},
         {"_fl_meta_", authoredBy("auteur")}}));
    const std::string folderPath = "tenantDocs/demoschool/sharedDocs/files/f1/";
    // The record lies in the default database, while the chats and the assistant lie in the
    // tenant's. Its ownerUid matches the assistant's author, not the signed-in user.
    ASSERT_TRUE(backend().local->firestore()->collection("bestanden").document("f1").set(
        {{"file", DesktopCore::AnyValue("uitleg.pdf")}, {"storagePath", DesktopCore::AnyValue(folderPath)},
         {"ownerUid", DesktopCore::AnyValue("auteur")}}));
    ASSERT_TRUE(backend().local->storage()->upload(folderPath + "uitleg.pdf", DesktopCore::bytesOf("%PDF-1.7 uitleg"),
                                                 "application/pdf", {}, {}));

    const AssistantAttachmentEnvironment environment{.functions = rest->functions("europe-west1"),
                                                       .http = std::make_shared<DesktopCore::HttpClient>(),
                                                       .storageHost = "firebasestorage.googleapis.com",
                                                       .temporaryFolder = folder.path() / "assistant"};
    const PromptAttachment file{"uitleg.pdf", "uitleg.pdf", std::nullopt, false, "uitleg.pdf"};
    const PromptAttachment missing{"weg.pdf", "weg.pdf", std::nullopt, false, "weg.pdf"};
    // The middle field holds the plain name, so a check of that field alone would let this
    // attachment pass.
    const PromptAttachment climbing{"../uitleg.pdf", "uitleg.pdf", std::nullopt, false, "../uitleg.pdf"};
    const struct {
        const char* name;
        std::string chatId;
        PromptAttachment attachment;
        bool handedOut;
    } cases[] = {
        {"an assistant's chat", "assistent-chat", file, true},
        {"a chat of no assistant", "gewone-chat", file, false},
        {"another user's assistant chat", "andermans-chat", file, false},
        {"a file that has no record", "assistent-chat", missing, false},
        {"a name that climbs out of its folder", "assistent-chat", climbing, false},
    };
    for (const auto& test : cases) {
        const auto local = downloadAssistantAttachment(test.chatId, test.attachment, context.tenant.tenant, environment);
        ASSERT_EQ(local.has_value(), test.handedOut) << test.name << ": " << (local ? "" : local.error());
        if (!local) {
            EXPECT_FALSE(local.error().empty()) << test.name;
            continue;
        }
        EXPECT_EQ(contents(*local), "%PDF-1.7 uitleg");
        EXPECT_EQ(local->filename(), "uitleg.pdf");
        // The copy sits in one folder of its own directly below the temporary folder.
        EXPECT_EQ(local->parent_path().parent_path(), environment.temporaryFolder);
        struct stat status {};
        ASSERT_EQ(::stat(local->c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(local->parent_path().c_str(), &status), 0);
        // The folder also needs the execute bit, without which its owner could not enter it: 0700
        // for the folder, 0600 for the file.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }

    // A reply's "dataBase64" is taken only when it is standard Base64; anything else falls back to "url",
    // which this backend's reply does not hold.
    class WithData final : public CloudBackend::Functions {
    public:
        // Wraps the real service, so the backend still decides who gets the file and only the
        // reply's data changes.
        WithData(std::shared_ptr<CloudBackend::Functions> inner, std::string data) : inner_(std::move(inner)), data_(std::move(data)) {}
        std::string region() const override { return inner_->region(); }
        std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> call(std::string_view name, const DesktopCore::AnyValue& payload,
                                                                             std::chrono::milliseconds timeout,
                                                                             const DesktopCore::CancellationToken& token) override
        {
            auto reply = inner_->call(name, payload, timeout, token);
            // Errors and replies that are not a map pass through unchanged, since there is no
            // place for the field.
            if (!reply || !reply->mapValue()) return reply;
            auto fields = *reply->mapValue();
            fields["dataBase64"] = DesktopCore::AnyValue(data_);
            return DesktopCore::AnyValue(std::move(fields));
        }
        std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> stream(std::string_view name, const DesktopCore::AnyValue& payload,
                                                                               std::chrono::milliseconds timeout,
                                                                               const CloudBackend::StreamMessageHandler& onMessage,
                                                                               const DesktopCore::CancellationToken& token) override
        {
            return inner_->stream(name, payload, timeout, onMessage, token);
        }

    private:
        std::shared_ptr<CloudBackend::Functions> inner_;
        std::string data_;
    };
    // Two bytes need three Base64 characters and one =, as in aGk= for hi. The other inputs use
    // the URL alphabet's hyphen, leave out the = or hold a space; each is refused, although a
    // lenient decoder might take it.
    const struct {
        const char* data;
        std::optional<std::string> contents;
    } encodings[] = {{"aGk=", "hi"}, {"aGk-", std::nullopt}, {"aGk", std::nullopt}, {"a Gk=", std::nullopt}};
    for (const auto& encoding : encodings) {
        auto withData = environment;
        withData.functions = std::make_shared<WithData>(environment.functions, encoding.data);
        const auto local = downloadAssistantAttachment("assistent-chat", file, context.tenant.tenant, withData);
        ASSERT_EQ(local.has_value(), encoding.contents.has_value()) << encoding.data;
        if (local) EXPECT_EQ(contents(*local).toStdString(), *encoding.contents) << encoding.data;
        else EXPECT_EQ(local.error(), localizedDescription(FileFailure::unavailable)) << encoding.data;
    }

    // A write the system refuses tells its reason: past the largest file allowed, the file is too large.
    {
        auto withData = environment;
        // Sixteen Base64 characters with one = hold 4 * 3 - 1 = 11 bytes, more than the limit of 4
        // set below.
        withData.functions = std::make_shared<WithData>(environment.functions, "aGVsbG8gd29ybGQ=");
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // By default this signal ends the process when a write passes the limit; when it is
        // ignored, the write fails with EFBIG and the code under test can report it.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards.
        small.rlim_cur = 4;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit holds for the whole process, so it is lifted before the result is checked: a
        // failed ASSERT returns from the test and would leave it in place.
        const auto refused = downloadAssistantAttachment("assistent-chat", file, context.tenant.tenant, withData);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), localizedDescription(FileFailure::tooLarge));
    }
}

} // namespace
} // namespace Korvane

namespace Korvane {
namespace {

// A chat of the window with one finished answer, and that answer's row.
class MessageReportRunTest : public MessageExportRunTest {
protected:
    // Stores the chat and its answer, opens the window on that chat and waits for the answer's
    // row. On a timeout it returns null, so callers test the pointer first. It returns a value, so
    // EXPECT is used: GoogleTest's ASSERT macros only fit functions that return void.
    MessageView* answerToReport()
    {
        using DesktopCore::AnyValue;
        const auto& context = *session->context();
        configureBackend({.backend = rest, .functionsBaseURL = "", .storageHost = ""});
        FlamelinkStore cms(context.uid, context.tenant.tenant, [local = backend().local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        });
        EXPECT_TRUE(cms.createDocument("chats", "gemeld", {{"titel", AnyValue("Melding")}}));
        const auto reference = (*cms.database("chats"))->collection("chats").document("gemeld").value();
        EXPECT_TRUE(cms.createDocument("chatberichten", "gemeld-m0",
                                       {{"chat", reference}, {"prompt", AnyValue("Vraag")},
                                        {"response", AnyValue("Een onjuist antwoord.")}, {"status", AnyValue("afgerond")}}));

        // Kept in the member, because the tests need the window after this method has returned the
        // row.
        shown = &openWindow({.welcomeSeen = false, .waitForChats = false});
        shown->workspace().setDestination(Destination::chat("gemeld"));
        auto* screen = shown->chatScreen();
        if (!screen) return nullptr;
        if (!spinUntil([&] { return screen->store().messages().size() == 1; })) return nullptr;
        screen->refreshNow();
        MessageView* row = nullptr;
        spinUntil([&] {
            for (int i = 0; i < screen->timeline()->rowWidgetCount(); ++i)
                if (auto* found = qobject_cast<MessageView*>(screen->timeline()->rowWidget(i))) row = found;
            return row != nullptr;
        });
        return row;
    }

    WorkspaceWindow* shown = nullptr;
};

// A report sent from the window reaches the demo backend's own "reportAiContent", which confirms
// it: the sheet closes and the window says the report was sent.
TEST_F(MessageReportRunTest, TheDemoBackendConfirmsAReportSentFromTheWindow)
{
    serveChatRuns();
    auto* row = answerToReport();
    ASSERT_NE(row, nullptr);
    row->trigger(AnswerAction::report);
    // The sheet may be destroyed when it closes; QPointer then turns null, while a plain pointer
    // would dangle.
    QPointer<MessageReportSheet> sheet = row->findChild<MessageReportSheet*>("reportSheet");
    ASSERT_NE(sheet, nullptr);
    sheet->chooseReason(ChatReportReason::other);
    sheet->setDetails("  Dit klopt niet.\n");
    sheet->send();
    // Any outcome ends the wait: sheet gone, hidden or failed. The next line tells failure from
    // success, so a refusal shows without a timeout.
    ASSERT_TRUE(spinUntil([&] { return !sheet || !sheet->isVisible() || sheet->hasFailed(); }));
    ASSERT_TRUE(!sheet || !sheet->hasFailed()) << "the demo backend refused the report";
    EXPECT_EQ(shown->workspace().notice().value_or(""), text("CHAT.REPORT_SENT"));
}

// The report a person sends from a chat of the window names the tenant by its key, as the goal
// scope of the same screen does, not by the tenant record's identifier.
TEST_F(MessageReportRunTest, TheWindowsReportNamesTheTenantByItsKey)
{
    using DesktopCore::AnyValue;
    // The handler may run on another thread, so the payload is guarded by the mutex.
    struct Received {
        std::mutex mutex;
        std::optional<AnyValue> payload;
    };
    // Shared, because the registered handler keeps its copy and may outlive this test's locals.
    auto received = std::make_shared<Received>();
    backend().local->functionRegistry().replaceFunction(
        "reportAiContent", [received](const AnyValue& request, const CloudBackend::CallContext&,
                                      const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const std::lock_guard lock(received->mutex);
            received->payload = CloudBackend::callPayload(request);
            // This reply lets the sheet end as after a real confirmation; the test itself only
            // reads the payload.
            return AnyValue::map({{"success", true}});
        });
    const auto& context = *session->context();
    // If key and identifier were equal, the check of locale below would pass for either and prove
    // nothing.
    ASSERT_NE(context.tenant.tenant, context.tenant.tenantId) << "the fixture tells the two apart";
    auto* row = answerToReport();
    ASSERT_NE(row, nullptr);
    row->trigger(AnswerAction::report);
    auto* sheet = row->findChild<MessageReportSheet*>("reportSheet");
    ASSERT_NE(sheet, nullptr) << "the window sends reports itself";
    sheet->chooseReason(ChatReportReason::incorrect);
    sheet->send();
    ASSERT_TRUE(spinUntil([&] {
        // The lock lasts for one look only, so the handler can take it between two turns of the
        // wait.
        const std::lock_guard lock(received->mutex);
        return received->payload.has_value();
    }));
    const std::lock_guard lock(received->mutex);
    const AnyValue* locale = (*received->payload)["locale"];
    ASSERT_TRUE(locale && locale->stringValue());
    EXPECT_EQ(*locale->stringValue(), context.tenant.tenant);
    EXPECT_EQ(*(*received->payload)["chatberichtId"]->stringValue(), "gemeld-m0");
    // The reason travels as the backend's word: incorrect is sent as onjuist.
    EXPECT_EQ(*(*received->payload)["reason"]->stringValue(), "onjuist");
}

} // namespace
} // namespace Korvane
