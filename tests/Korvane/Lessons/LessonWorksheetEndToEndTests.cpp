// The worksheet screen's model against korvane-backend over the REST client, with the demo seed
// and a fake model server: a sheet read, edited, saved and downloaded as a PDF pdfinfo accepts; a
// sheet made from the lesson and outdated once the lesson is saved; a model's revision applied;
// a line-broken PDF refused, an unsafe name made safe, a failed save that keeps the edits, and
// a pupil refused.

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Lessons/LessonWorksheetModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/DemoSchoolSessions.h"

#include "CloudBackend/Exports/WorksheetFunctions.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "DesktopCore/JSONValue.h"

#include "support/FakeOllamaServer.h"
#include "support/ManualClock.h"

#include <QFile>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using DesktopCore::AnyValue;
using TestSupport::FakeOllamaReply;
using TestSupport::FakeOllamaServer;
using W = WorksheetDraft::Fields;

// Drives the worksheet screen's model against a backend served in the test process, with a fake
// language model server and with recorders in place of the save dialog and the file manager.
// Opening a sheet reads it once through the REST functions, after which a test edits the draft,
// saves, downloads or asks for a revision, and checks both the model and the stored document. The
// helpers wait for the model's callbacks by spinning. Several tests register a function again
// under its own name to force a reply the real one would not give. The last test needs none of
// this and calls the Markdown drawing directly.
class WorksheetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(served.start());
        // The downloaded PDFs are written to this folder, so without it the download checks would
        // fail for an unrelated reason.
        ASSERT_TRUE(folder.isValid());
        CloudBackend::registerGroupFunctions(*served.local);
        CloudBackend::registerTeacherOversightFunctions(*served.local);
        // The address of the model server is handed over here. One test registers the functions
        // again with an address that refuses connections to take the model away.
        CloudBackend::registerWorksheetFunctions(*served.local, ollama.baseURL());
        ollama.script("api/tags", FakeOllamaReply::json(R"({"models":[{"name":"les-model"}]})"));
    }
    void TearDown() override { sessions.signOut(); }
    using Signed = DemoSchoolSessions::Signed;
    Signed& signIn(const std::string& email, const std::string& password) { return sessions.signIn(email, password); }
    Signed& teacher() { return signIn("docent@demoschool.test", "demo-docent-2024"); }
    CloudBackend::DocumentSnapshot stored(const std::string& path) const
    {
        auto read = served.local->firestore("demoschool")->document(path).get(Source::server);
        EXPECT_TRUE(read.has_value());
        return *read;
    }
    AssistantItem lesson(const std::string& id) const { return {AssistantItem::Kind::lesson, id, stored("lessen/" + id).data()}; }
    // The screen's model, read once; files "saved" into the test's folder under the proposed name.
    std::unique_ptr<LessonWorksheetModel> opened(Signed& who, const std::string& id)
    {
        LessonWorksheetModel::Options options;
        // Stands in for the save dialog. The callbacks hold a pointer to the fixture, so a model
        // may not outlive it; the tests keep theirs as locals.
        options.chooseLocation = [this](const WorksheetFile& file) -> std::optional<std::string> {
            offered.push_back(file.fileName);
            // The name is recorded before this check, so a cancelled dialog still counts as
            // offered. The empty optional is what tells the model of the cancelling.
            if (cancel) return std::nullopt;
            return folder.filePath(QString::fromStdString(file.fileName)).toStdString();
        };
        options.reveal = [this](const std::string& path) { revealed.push_back(path); };
        auto model = std::make_unique<LessonWorksheetModel>(*who.session->context(), who.rest->functions("europe-west1"), lesson(id), l10n,
                                                            std::move(options));
        bool done = false;
        model->load(false, [&] { done = true; });
        // Checked before any event is processed: loading is set by the call itself, not once the
        // reply comes.
        EXPECT_TRUE(model->loading());
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return model;
    }
    static bool save(LessonWorksheetModel& model)
    {
        // Stays empty until the callback runs, which keeps "no answer yet" apart from "not saved".
        // Should the wait run out, the result is false.
        std::optional<bool> saved;
        model.save([&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }
    static void download(LessonWorksheetModel& model, bool answers)
    {
        bool done = false;
        // The callback comes after a success, a failure and a cancelled dialog alike, so the tests
        // look at error, notice and the recorded names to tell which it was.
        model.download(answers, [&] { done = true; });
        EXPECT_TRUE(spinUntil([&] { return done; }));
    }
    static std::string titleOf(const CloudBackend::DocumentSnapshot& sheet)
    {
        const auto* title = sheet.get("inhoud.titel");
        return title && title->stringValue() ? *title->stringValue() : "<none>";
    }
    std::string text(std::string_view key) const { return l10n.text(key); }
    // Lets an outside program judge the file. It has to be installed where the tests run. A
    // non-zero exit code gives an empty string, in which the callers' search for "Pages:" finds
    // nothing.
    static std::string pdfinfo(const QString& path)
    {
        QProcess process;
        process.start("pdfinfo", {path});
        process.waitForFinished(20'000);
        return process.exitCode() == 0 ? process.readAllStandardOutput().toStdString() : std::string();
    }

    ServedBackend served;
    FakeOllamaServer ollama;
    DefaultsFile defaults;
    QTemporaryDir folder;
    L10n& l10n = L10n::shared();
    // Built from the two members above, so it has to be declared after them and is destroyed
    // before them.
    DemoSchoolSessions sessions{served, defaults};
    std::vector<std::string> offered;
    std::vector<std::string> revealed;
    // Read whenever a location is asked for, so a test can switch it on for a model that is
    // already open.
    bool cancel = false;
};

TEST_F(WorksheetEndToEnd, TheSeededSheetIsReadEditedSavedAndDownloadedAsAPdf)
{
    auto& who = teacher();
    auto model = opened(who, "les-breuken-werkblad");
    ASSERT_TRUE(model->loaded()) << model->loadError().value_or("");
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->draft().fields().titel, "Breuken vereenvoudigen");
    ASSERT_EQ(model->draft().fields().opdrachten.size(), 4u);
    EXPECT_FALSE(model->hasUnsavedChanges());
    EXPECT_FALSE(model->canSave()) << "nothing to save right after reading";
    EXPECT_TRUE(model->canDownload());

    // An edit and its undoing by hand.
    model->draft().set(&W::titel, std::string("Breuken vereenvoudigen!"));
    // Unsaved changes are judged by content, not by whether a setter ran: putting the old title
    // back, as the next lines do, clears them.
    EXPECT_TRUE(model->canSave());
    model->draft().set(&W::titel, std::string("Breuken vereenvoudigen"));
    EXPECT_FALSE(model->hasUnsavedChanges());
    // A blank title keeps Save and download off.
    model->draft().set(&W::titel, std::string(" \t"));
    // A title of a space and a tab counts as blank. The draft does differ from the stored sheet
    // here, so it is the title that holds Save back.
    EXPECT_FALSE(model->canSave());
    EXPECT_FALSE(model->canDownload());

    model->draft().set(&W::titel, std::string("Breuken oefenen"));
    ASSERT_TRUE(save(*model));
    EXPECT_EQ(model->notice(), text("LESSONS.WORKSHEET.SAVED"));
    EXPECT_FALSE(model->hasUnsavedChanges());
    EXPECT_TRUE(model->adapted());
    const auto sheet = stored("lesWerkbladen/les-breuken-werkblad");
    EXPECT_EQ(titleOf(sheet), "Breuken oefenen");
    // Saving marks the stored sheet as adapted by the teacher, and the model's adapted() agrees
    // without reading the sheet again.
    EXPECT_TRUE(*sheet.get("aangepast")->boolValue());
    const auto* options = sheet.get("inhoud.opdrachten");
    ASSERT_TRUE(options && options->arrayValue());
    EXPECT_EQ(options->arrayValue()->size(), 4u) << "the sheet is stored whole";

    // A download without unsaved edits saves nothing; the file is a PDF, shown in the file manager.
    download(*model, false);
    ASSERT_FALSE(model->error()) << *model->error();
    // The proposed name is built from the lesson's name and the variant. The sheet's own title is
    // "Breuken oefenen" by now and does not appear in it.
    ASSERT_EQ(offered, std::vector<std::string>{"Breuken vereenvoudigen (werkblad) - werkblad.pdf"});
    EXPECT_EQ(model->notice(), offered.back());
    ASSERT_EQ(revealed.size(), 1u);
    const auto info = pdfinfo(QString::fromStdString(revealed.back()));
    EXPECT_NE(info.find("Pages:"), std::string::npos) << "pdfinfo refused the worksheet";

    // With unsaved edits the download saves first.
    model->draft().set(&W::samenvatting, std::string("Deel teller en noemer."));
    download(*model, true);
    EXPECT_FALSE(model->hasUnsavedChanges());
    // The download was the only call made after the edit, so it was the download that stored the
    // summary.
    EXPECT_EQ(*stored("lesWerkbladen/les-breuken-werkblad").get("inhoud.samenvatting")->stringValue(), "Deel teller en noemer.");
    ASSERT_EQ(offered.size(), 2u);
    // The argument true picks the answers, which get a file name of their own and so do not
    // overwrite the pupils' sheet saved before.
    EXPECT_EQ(offered.back(), "Breuken vereenvoudigen (werkblad) - antwoorden.pdf");
    EXPECT_NE(pdfinfo(QString::fromStdString(revealed.back())).find("Pages:"), std::string::npos);

    // Cancelling the dialog is no failure and leaves no notice.
    cancel = true;
    download(*model, false);
    EXPECT_FALSE(model->error());
    // The download before left its file name as the notice, so this also shows that a new download
    // clears the old one.
    EXPECT_FALSE(model->notice());
    // Still the two files from before: nothing is shown in the file manager after a cancelled
    // dialog.
    EXPECT_EQ(revealed.size(), 2u);
}

TEST_F(WorksheetEndToEnd, ALessonWithoutASheetGetsOneThatIsOutdatedOnceTheLessonIsSavedUntilItIsMadeAnew)
{
    auto& who = teacher();
    auto model = opened(who, "les-betoog");
    ASSERT_TRUE(model->loaded()) << model->loadError().value_or("");
    // No model proposes one here (the fake server has no chat answer), so it is made from the lesson.
    EXPECT_EQ(model->draft().fields().titel, "Een betoog opbouwen");
    EXPECT_FALSE(model->draft().fields().opdrachten.empty());
    EXPECT_FALSE(model->outdated());
    EXPECT_FALSE(model->adapted());
    // No save was called, so reading a lesson that has no sheet both makes one and stores it.
    EXPECT_EQ(titleOf(stored("lesWerkbladen/les-betoog")), "Een betoog opbouwen");

    const AssistantBackend backend(who.rest->functions("europe-west1"), "demoschool");
    // Read after the sheet was made, so the save below starts from the lesson as it is stored now.
    const auto betoog = lesson("les-betoog");
    auto record = betoog.data;
    // The id is put into the record because the call takes no other argument that says which
    // lesson to save.
    record["id"] = AnyValue("les-betoog");
    record["niveau"] = AnyValue("havo 5");
    ASSERT_TRUE(backend.saveLesson(record, betoog.status()).has_value());
    // Opening reads without asking for a remake, so the stored sheet comes back and is marked as
    // outdated, not silently replaced.
    auto again = opened(who, "les-betoog");
    EXPECT_TRUE(again->outdated()) << "the lesson was saved after the sheet was made";

    // Not adapted and no unsaved edits: the remake needs no confirmation and shows the making text.
    EXPECT_FALSE(again->requestRemake());
    // The false above means that no confirmation is needed and that the remake has already begun.
    // A true, as at the end of this test, means that the teacher has to be asked first.
    EXPECT_TRUE(again->making());
    // requestRemake takes no callback, so the end of the loading is what there is to wait for.
    ASSERT_TRUE(spinUntil([&] { return !again->loading(); }));
    EXPECT_FALSE(again->outdated());
    again->draft().set(&W::inleiding, std::string("Eigen inleiding"));
    EXPECT_TRUE(again->requestRemake()) << "unsaved edits ask first";
}

TEST_F(WorksheetEndToEnd, AModelsRevisionReplacesTheSheetAndAFailedOneLeavesIt)
{
    auto& who = teacher();
    auto model = opened(who, "les-breuken-werkblad");
    ASSERT_TRUE(model->loaded());
    // Built as JSON and turned into text, because the chat reply carries the proposal as a string
    // in its "content". The reply around it is serialised a second time, which takes care of the
    // escaping.
    const auto proposal = DesktopCore::JSONValue::object(
        {{"proposed", DesktopCore::JSONValue::object({{"titel", "Breuken in de keuken"},
                                                      {"opdrachten", DesktopCore::JSONValue(DesktopCore::JSONValue::Array{DesktopCore::JSONValue::object(
                                                                         {{"onderdeel", "oefenen"}, {"opdracht", "Halveer 3/4 kopje."}})})}})},
         {"explanation", "Ik heb het werkblad in de keuken gezet."}});
    ollama.script("api/chat", FakeOllamaReply::json(
                                  DesktopCore::JSONValue::object({{"message", DesktopCore::JSONValue::object({{"content", proposal.jsonString()}})}}).jsonString()));
    model->setAiRequest(" \n\t");
    // No waiting is needed here: a blank request is dropped within the call, so the checks can
    // follow at once.
    model->sendAiRequest();
    EXPECT_TRUE(model->aiMessages().empty()) << "a blank request sends nothing";
    EXPECT_FALSE(model->aiBusy());
    model->setAiRequest("  Maak het over koken  ");
    bool done = false;
    model->sendAiRequest([&] { done = true; });
    // The input is emptied on sending, before the answer is there, so the teacher can already type
    // the next request.
    EXPECT_EQ(model->aiRequest(), "");
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(model->aiError()) << *model->aiError();
    EXPECT_EQ(model->draft().fields().titel, "Breuken in de keuken");
    // The sheet had four tasks and the proposal has one. The list is replaced as a whole, not
    // merged.
    ASSERT_EQ(model->draft().fields().opdrachten.size(), 1u);
    // The revision changes the draft alone. The teacher still has to save it.
    EXPECT_TRUE(model->hasUnsavedChanges());
    ASSERT_EQ(model->aiMessages().size(), 2u);
    EXPECT_EQ(model->aiMessages()[0], (LessonWorksheetModel::Message{"user", "Maak het over koken"}));
    EXPECT_EQ(model->aiMessages()[1].text, "Ik heb het werkblad in de keuken gezet.");
    const auto asked = ollama.requests("api/chat");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked.back().body.find("Breuken vereenvoudigen"), std::string::npos) << "the current sheet goes with the request";

    // A proposal names the lesson's revision; one for an older lesson is refused before the model is asked.
    const AssistantBackend backend(who.rest->functions("europe-west1"), "demoschool");
    // Calls the backend function directly, as that allows a revision to be set that the model
    // itself would not send.
    auto stale = model->basePayload();
    stale["prompt"] = AnyValue("Korter");
    stale["revision"] = AnyValue("les-99");
    const auto refused = backend.callFunction("bewerkLesWerkbladMetAi", stale, 30);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, CloudBackend::StatusCode::aborted);
    // The count is still the 1 from the first request, so the comparison of revisions comes before
    // the model is asked.
    EXPECT_EQ(ollama.requests("api/chat").size(), 1u);

    // The content is valid JSON but has no "proposed" object, so the call succeeds and it is the
    // answer that cannot be used.
    ollama.script("api/chat", FakeOllamaReply::json(R"({"message":{"content":"{\"geen\":1}"}})"));
    model->setAiRequest("Nog korter");
    done = false;
    model->sendAiRequest([&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(model->aiError(), text("ASSISTANTS.AI_EDIT.ERROR"));
    EXPECT_EQ(model->draft().fields().titel, "Breuken in de keuken");
    // Two messages from the first request and the one just sent.
    EXPECT_EQ(model->aiMessages().size(), 3u) << "the request stays without an answer";

    // Without a model server a revision is unavailable, and a remake is made from the lesson.
    CloudBackend::registerWorksheetFunctions(*served.local, FakeOllamaServer::refusingBaseURL());
    auto offline = model->basePayload();
    offline["prompt"] = AnyValue("Korter");
    // The code is "unavailable" here and "aborted" for the old revision above, so a caller can
    // tell a server that is away from a lesson that has changed.
    const auto unavailable = backend.callFunction("bewerkLesWerkbladMetAi", offline, 30);
    ASSERT_FALSE(unavailable.has_value());
    EXPECT_EQ(unavailable.error().code, CloudBackend::StatusCode::unavailable);
    bool remade = false;
    // A remake does not depend on the model server: without one the sheet is made from the lesson
    // itself. It also replaces the unsaved draft with the kitchen title.
    model->load(true, [&] { remade = true; });
    ASSERT_TRUE(spinUntil([&] { return remade; }));
    EXPECT_FALSE(model->loadError());
    EXPECT_EQ(model->draft().fields().titel, "Breuken vereenvoudigen (werkblad)") << "made from the lesson's name";
}

TEST_F(WorksheetEndToEnd, BadRepliesAndFailedSavesAreShownAndKeepTheSheet)
{
    auto& who = teacher();
    auto model = opened(who, "les-breuken-werkblad");
    ASSERT_TRUE(model->loaded());
    // Registering under a name already in use replaces that function. The canned replies thus
    // still travel through the REST client to the model under test.
    auto& registry = served.local->functionRegistry();
    // Nothing more than a PDF header and an end marker, encoded as base64. These cases are about
    // how the reply is handled and do not run pdfinfo.
    const std::string pdf = QByteArray("%PDF-1.4\n%%EOF\n").toBase64().toStdString();
    struct Case {
        const char* what;
        // The reply of the replaced function: either the value it returns or the error it fails
        // with.
        std::expected<AnyValue, CloudBackend::BackendError> reply;
        std::string error;    // empty: saved
        std::string fileName; // offered
    };
    const auto failure = [](std::string message) {
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::failedPrecondition,
                                                          std::move(message)));
    };
    // The first case breaks the base64 after its sixth character. In the second, "../x.pdf" has to
    // be offered as "x.pdf", without the step to the folder above. The last two differ in the case
    // of the key alone: the upper case one is shown as its own text, the other gives way to the
    // general error.
    const Case cases[] = {
        {"a line-broken PDF", AnyValue::map({{"pdfBase64", pdf.substr(0, 6) + "\n" + pdf.substr(6)}}), "LESSONS.WORKSHEET.ERROR", ""},
        {"a name upwards", AnyValue::map({{"pdfBase64", pdf}, {"fileName", "../x.pdf"}}), "", "x.pdf"},
        {"the backend's own key", failure("LESSONS.WORKSHEET.SAVE_ERROR"), "LESSONS.WORKSHEET.SAVE_ERROR", ""},
        {"a key in lower case", failure("LESSONS.WORKSHEET.save_error"), "LESSONS.WORKSHEET.ERROR", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one model and one fixture, so the names offered in an earlier case have
        // to go first.
        offered.clear();
        // The reply is copied into the handler, which stays registered after this round of the
        // loop has ended.
        registry.registerFunction("maakLesWerkblad", [reply = c.reply](const AnyValue&, const CloudBackend::CallContext&,
                                                                       const CloudBackend::StreamMessageHandler&) { return reply; });
        download(*model, false);
        if (c.error.empty()) {
            EXPECT_FALSE(model->error());
            EXPECT_EQ(offered, std::vector<std::string>{c.fileName});
            EXPECT_EQ(model->notice(), c.fileName);
        } else {
            EXPECT_EQ(model->error(), text(c.error));
            EXPECT_TRUE(offered.empty()) << "no dialog without a usable file";
            EXPECT_FALSE(model->notice());
        }
        // Holds after a failure too; a model left busy would spoil the next case.
        EXPECT_FALSE(model->busy());
    }

    // A failed save keeps the edits and its own text; a download then saves nothing either.
    registry.registerFunction("bewaarLesWerkblad", [](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                                  -> std::expected<AnyValue, CloudBackend::BackendError> {
        // The message "weg" is not a text key, so the model shows its own text for a failed save.
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "weg"));
    });
    model->draft().set(&W::titel, std::string("Nieuwe titel"));
    EXPECT_FALSE(save(*model));
    EXPECT_EQ(model->error(), text("LESSONS.WORKSHEET.SAVE_ERROR"));
    EXPECT_EQ(model->draft().fields().titel, "Nieuwe titel");
    EXPECT_TRUE(model->canSave()) << "the teacher can try again";
    offered.clear();
    // There are unsaved edits, so the download saves first, and that save fails again. It ends
    // there, before the dialog.
    download(*model, false);
    // The download function still has the last case's failure, which would show the general error.
    // Seeing the save error proves that the save stopped it.
    EXPECT_EQ(model->error(), text("LESSONS.WORKSHEET.SAVE_ERROR"));
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(titleOf(stored("lesWerkbladen/les-breuken-werkblad")), "Breuken vereenvoudigen");
}

TEST_F(WorksheetEndToEnd, ASlowReadSaysTheSheetIsBeingMadeAndAFailedOneShowsTheBackendsKey)
{
    auto& who = teacher();
    auto& registry = served.local->functionRegistry();
    // Atomic because the handler runs on another thread than the test: it blocks until release is
    // set, and it is the test that sets it. They are captured by reference, so the test waits for
    // the calls to end before it returns.
    std::atomic<int> calls = 0;
    std::atomic<bool> release = false;
    registry.registerFunction("leesLesWerkblad", [&](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                                  -> std::expected<AnyValue, CloudBackend::BackendError> {
        // The first call is held until the test lets it go. Later calls fail at once with a text
        // key as their message.
        if (++calls == 1) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return AnyValue::map({{"inhoud", AnyValue::map({{"titel", "Langzaam"}})}, {"verouderd", true}});
        }
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::notFound,
                                                          "LESSONS.WORKSHEET.CHIP_ONLY"));
    });
    // Time stands still until the test advances it, so the hint's wait can be checked to the
    // millisecond without really waiting.
    const auto clock = std::make_shared<DesktopCore::ManualClock>();
    // Built here and not through opened(), which waits for the read to finish and sets no clock.
    // The two empty braces leave out the dialog and the file manager, as nothing is downloaded.
    LessonWorksheetModel model(*who.session->context(), who.rest->functions("europe-west1"), lesson("les-betoog"), l10n, {clock, {}, {}});
    bool done = false;
    model.load(false, [&] { done = true; });
    // The clock may be advanced only once the model is sleeping on it. Otherwise the wait would
    // start after the advance and end later than the test reckons.
    ASSERT_TRUE(spinUntil([&] { return clock->sleeperCount() == 1; }));
    clock->advance(LessonWorksheetModel::makingHint - std::chrono::milliseconds(1));
    // Gives a hint that came too early the chance to be delivered. Without this the check below
    // could pass merely because the event was still queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.making()) << "not before the hint's wait";
    clock->advance(std::chrono::milliseconds(1));
    // The end of the sleep reaches the model through the event loop, so this has to spin where the
    // check above did not.
    EXPECT_TRUE(spinUntil([&] { return model.making(); })) << "a read past the wait says the sheet is being made";
    // Set after the hint was seen. Released earlier, the read could finish first and the hint
    // would never show.
    release = true;
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(model.making());
    EXPECT_EQ(model.draft().fields().titel, "Langzaam");
    EXPECT_TRUE(model.outdated());
    // What was read becomes the new base for comparison, so a sheet that has just arrived has no
    // changes, outdated or not.
    EXPECT_FALSE(model.hasUnsavedChanges());

    done = false;
    model.load(true, [&] { done = true; });
    EXPECT_TRUE(model.making()) << "a remake says so from the start";
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The failure's message is a known key, so its own text is shown in place of the general one.
    EXPECT_EQ(model.loadError(), text("LESSONS.WORKSHEET.CHIP_ONLY"));
    // A wait left behind could fire after the read and announce a making that is already over.
    EXPECT_TRUE(spinUntil([&] { return clock->sleeperCount() == 0; })) << "the read's end cancels the wait";
    EXPECT_TRUE(model.loaded()) << "the sheet read before stays";
    EXPECT_EQ(model.draft().fields().titel, "Langzaam");
}

TEST_F(WorksheetEndToEnd, APupilMayNeitherReadNorSaveALessonsSheet)
{
    auto& pupil = signIn("leerling@demoschool.test", "demo-leerling-2024");
    auto model = opened(pupil, "les-breuken-werkblad");
    EXPECT_FALSE(model->loaded());
    // The refusal reaches the screen as the general worksheet error, while the direct calls below
    // show the code behind it.
    EXPECT_EQ(model->loadError(), text("LESSONS.WORKSHEET.ERROR"));
    const AssistantBackend backend(pupil.rest->functions("europe-west1"), "demoschool");
    // One payload carries what the different functions need, so a missing argument cannot be the
    // reason for a refusal. Calling them directly shows that the backend itself refuses, whatever
    // the screen allows.
    for (const auto* function : {"leesLesWerkblad", "bewaarLesWerkblad", "maakLesWerkblad", "bewerkLesWerkbladMetAi"}) {
        SCOPED_TRACE(function);
        auto payload = model->basePayload();
        payload["inhoud"] = AnyValue::map({{"titel", "Van mij"}});
        payload["variant"] = AnyValue("werkblad");
        payload["prompt"] = AnyValue("Alles anders");
        const auto reply = backend.callFunction(function, payload, 30);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::permissionDenied);
    }
    // The calls carried the title "Van mij", so the old title shows that none of them wrote it.
    EXPECT_EQ(titleOf(stored("lesWerkbladen/les-breuken-werkblad")), "Breuken vereenvoudigen");
}

TEST(WorksheetMarkdown, TheSheetAndItsAnswersAreDrawnFromWhatTheRecordHolds)
{
    // The lines are passed as an AnyValue so that a task can hold a whole number, as in 2, or a
    // floating one, as in 2.0 and 1e300.
    const auto task = [](const char* part, const char* kind, const char* text, AnyValue lines, AnyValue::Array options, const char* answer) {
        return AnyValue::map({{"onderdeel", part}, {"soort", kind}, {"opdracht", text}, {"antwoordRegels", std::move(lines)},
                              {"opties", AnyValue(std::move(options))}, {"antwoord", answer}});
    };
    // Mixes good entries with ones of the wrong type: a 3 among the explanations, a 7 among the
    // options and a plain string among the tasks. The title has a line break followed by "#",
    // which would start a second heading if it were kept.
    const AnyValue::Map sheet{
        {"titel", AnyValue("Breuken\n# niet nog een kop")},
        {"inleiding", AnyValue("Lees eerst de uitleg.")},
        {"uitleg", AnyValue(AnyValue::Array{AnyValue::map({{"kop", "Delen"}, {"tekst", "Deel boven en onder."}}), AnyValue(3)})},
        {"opdrachten", AnyValue(AnyValue::Array{
                           task("oefenen", "meerkeuze", "Welke is 3/4?", AnyValue(2), {AnyValue("6/8"), AnyValue(7), AnyValue("2/3")}, "6/8"),
                           task("oefenen", "open", "Vereenvoudig 4/8.", AnyValue(2.0), {}, "1/2"),
                           task("afsluiting", "tekenen", "Teken 1/4.", AnyValue(1e300), {}, "Een kwart"),
                           AnyValue("geen opdracht"),
                       })},
        {"verderOefenen", AnyValue(AnyValue::Array{AnyValue("Oefen thuis.")})},
    };
    const auto worksheet = CloudBackend::worksheetMarkdown(sheet, false);
    const auto answers = CloudBackend::worksheetMarkdown(sheet, true);
    struct Case {
        // Points at one of the two drawings above, which therefore have to outlive the table.
        const std::string* text;
        const char* part;
        bool present;
    };
    // The 7 is skipped and leaves no gap in the letters: "2/3" is the third option but gets B. The
    // numbering of the tasks runs on across the parts, so the first task under "Afsluiting" is
    // number 3. The answers leave out the introduction, and the worksheet has no answer in it.
    const Case cases[] = {
        {&worksheet, "# Breuken # niet nog een kop\n", true},
        {&worksheet, "Lees eerst de uitleg.", true},
        {&worksheet, "## Delen", true},
        {&worksheet, "- A. 6/8\n- B. 2/3\n", true},
        {&worksheet, "## Afsluiting\n\n**3.** Teken 1/4.", true},
        {&worksheet, "(Teken hier.)", true},
        {&worksheet, "- Oefen thuis.", true},
        {&worksheet, "Antwoord:", false},
        {&answers, "— antwoorden", true},
        {&answers, "**2.** Vereenvoudig 4/8.\n\nAntwoord: 1/2", true},
        {&answers, "Lees eerst de uitleg.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text->find(c.part) != std::string::npos, c.present) << c.part << "\nin\n" << *c.text;
    // A practice task of 2 lines draws two, a huge number at most 30.
    const auto start = worksheet.find("**3.**");
    // Without this a missing third task would leave the search below without a valid starting
    // point.
    ASSERT_NE(start, std::string::npos);
    std::size_t lines = 0;
    // Counts from the third task on. After the first hit it looks for a blank line followed by
    // underscores, so the further underscores of one long line are not counted again. With 1e300
    // as the number asked for, 30 are found.
    for (auto at = worksheet.find("____", start); at != std::string::npos; at = worksheet.find("\n\n____", at + 1)) ++lines;
    EXPECT_EQ(lines, 30u);
    // A string where the list of tasks belongs and a number as the title have to be passed over,
    // not end in an exception.
    EXPECT_NO_THROW(CloudBackend::worksheetMarkdown({{"opdrachten", AnyValue("geen lijst")}, {"titel", AnyValue(5)}}, false));
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Created first because the models' callbacks arrive through Qt's event loop, and kept until
    // the last test is done. InitGoogleTest then takes its own flags out of the arguments.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
