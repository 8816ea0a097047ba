// The server's document functions called in process: the answer export and the files of
// assistant chats.

#include "CloudBackend/Exports/ExportFunctions.h"
#include "CloudBackend/Exports/FileProcessingFunctions.h"
#include "CloudBackend/Server/AssistantFileFunctions.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/Bytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <thread>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

// Calls the export, assistant file and file processing functions through the backend's registry,
// without a server or HTTP in between, and judges them by what they leave behind. Exports are
// followed from the reply's file id to the record and on to the stored bytes, which outside tools
// turn into text where the content matters. The assistant tests set up chats, workflows and files
// of several owners and ask for attachments. Processing runs on after its call has returned, so
// those tests poll the record's status, or end the backend and look at what was written.
class DocumentFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = LocalBackend::open({});
        ASSERT_TRUE(opened);
        backend = *opened;
        registerExportFunctions(*backend);
        registerAssistantFileFunctions(*backend);
        // No model server answers here: paragraphs get no summary.
        registerFileProcessingFunctions(*backend, {"http://127.0.0.1:9", "llama3.2"});
    }

    std::expected<AnyValue, BackendError> call(std::string_view name, AnyValue payload, std::optional<std::string> uid = "u1")
    {
        // The caller's identity is put into the context directly, with no sign-in. Leaving uid out
        // means the user u1, while std::nullopt stands for a caller who is not signed in.
        CallContext context;
        context.uid = std::move(uid);
        return backend->functionRegistry().invoke(name, payload, context, std::chrono::seconds(60), {}, {});
    }

    // The stored document of an export's reply.
    std::string exported(const AnyValue& reply)
    {
        // Goes from the reply's fileId to the record in bestanden and from there to the object it
        // names. A missing id, record or object gives an empty string, so a failed export shows up
        // as wrong content in the caller's comparison.
        const AnyValue* id = reply["fileId"];
        if (!id || !id->stringValue()) return {};
        auto record = backend->firestore()->collection("bestanden").document(*id->stringValue()).get();
        if (!record || !record->exists()) return {};
        // No separator is added between the two parts, so this relies on the export storing a
        // storagePath that ends in a slash.
        const std::string path = *record->get("storagePath")->stringValue() + *record->get("file")->stringValue();
        auto bytes = backend->storage()->download(path, 50'000'000, {});
        return bytes ? DesktopCore::stringOf(*bytes) : std::string();
    }

    std::shared_ptr<LocalBackend> backend;
};

TEST_F(DocumentFunctionsTest, ExportsMakeEachFormatAndRefuseWhatTheyCannotMake)
{
    // The title holds a slash, which could not go unchanged into a stored file's name, and the
    // bold text and the table give each format more than plain paragraphs to convert.
    const std::string answer = "## Plan: rood/blauw\n\nEerst rood, dan **blauw**.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
    // The first bytes tell the formats apart without parsing them: Word and PowerPoint files are
    // ZIP archives, which begin with PK, and a PDF begins with %PDF.
    const struct {
        const char* format;
        std::string magic;
    } formats[] = {{"word", "PK"}, {"powerpoint", "PK"}, {"pdf", "%PDF"}};
    for (const auto& [format, magic] : formats) {
        // Slot 0 holds the size with headers and slot 1 the size without, so the two exports of
        // one format can be compared after the inner loop.
        std::size_t sizes[2] = {};
        for (const bool headers : {true, false}) {
            const auto reply = call("exporteerResponse", AnyValue::map({{"response", answer}, {"exportNaar", format},
                                                                         {"locale", "school1"}, {"schoolId", ""},
                                                                         {"logoSize", "small"}, {"includeHeaders", headers}}));
            ASSERT_TRUE(reply) << format << ": " << reply.error().description();
            const std::string document = exported(*reply);
            EXPECT_EQ(document.substr(0, magic.size()), magic) << format;
            sizes[headers ? 0 : 1] = document.size();
        }
        EXPECT_GT(sizes[0], sizes[1]) << format << ": the headers add a title and a date";
    }

    // Each row breaks one rule and keeps the rest of the payload valid, so the expected code can
    // be put down to that rule alone. The first row differs from a valid request only in its
    // missing uid.
    const struct {
        const char* name;
        AnyValue payload;
        std::optional<std::string> uid;
        StatusCode code;
    } refused[] = {
        {"a caller not signed in", AnyValue::map({{"response", "x"}, {"exportNaar", "pdf"}, {"locale", "s"}}), std::nullopt,
         StatusCode::unauthenticated},
        {"no answer", AnyValue::map({{"exportNaar", "pdf"}, {"locale", "s"}}), "u1", StatusCode::invalidArgument},
        {"an answer of white space", AnyValue::map({{"response", " \t\n"}, {"exportNaar", "pdf"}, {"locale", "s"}}), "u1",
         StatusCode::invalidArgument},
        {"an unknown format", AnyValue::map({{"response", "x"}, {"exportNaar", "html"}, {"locale", "s"}}), "u1",
         StatusCode::invalidArgument},
        {"a locale with a slash", AnyValue::map({{"response", "x"}, {"exportNaar", "pdf"}, {"locale", "a/b"}}), "u1",
         StatusCode::invalidArgument},
    };
    for (const auto& test : refused) {
        const auto reply = call("exporteerResponse", test.payload, test.uid);
        ASSERT_FALSE(reply) << test.name;
        EXPECT_EQ(reply.error().code, test.code) << test.name;
    }
}

TEST_F(DocumentFunctionsTest, ASpreadsheetOfRowsKeepsTheTablesColumnOrderAndFormulaTextAsText)
{
    // The shell's command -v ends with status 0 when the tool is found. A missing converter fails
    // this test, whereas the PDF test below is skipped without its tool.
    ASSERT_EQ(std::system("command -v ssconvert >/dev/null 2>&1"), 0) << "gnumeric is part of the bootstrap";
    // After C++ unescaping the header cells read E\-mail and Rol \| functie. The second is one
    // column whose name contains a pipe, so the header has three columns; splitting at every pipe
    // would make four.
    const std::string table = "| Naam | E\\-mail | Rol \\| functie |\n| --- | --- | --- |\n| =1+1 | a@b.test | leerling |";
    // The keys are the column names without their Markdown escapes, so the header has to be
    // unescaped before a cell can be looked up. The row for Bo is missing from the table's text,
    // which shows that the rows come from the items and the table supplies the order. The 7 covers
    // a cell that is a number.
    const auto rows = AnyValue::array({
        AnyValue::map({{"Naam", "=1+1"}, {"E-mail", "a@b.test"}, {"Rol | functie", "leerling"}}),
        AnyValue::map({{"Naam", "Bo"}, {"E-mail", "b@b.test"}, {"Rol | functie", AnyValue(std::int64_t{7})}}),
    });
    const auto reply = call("exporteerResponse", AnyValue::map({{"response", table}, {"items", rows}, {"exportNaar", "excel"},
                                                                 {"locale", "school1"}, {"includeHeaders", true},
                                                                 {"baseName", "Accounts/../x"}}));
    ASSERT_TRUE(reply) << reply.error().description();
    const auto record = backend->firestore()->document("bestanden/" + *(*reply)["fileId"]->stringValue()).get();
    ASSERT_TRUE(record && record->exists());
    // Slashes and dots are dropped from the given name: Accounts/../x becomes Accountsx, and the
    // extension is added afterwards.
    EXPECT_EQ(*record->get("file")->stringValue(), "Accountsx.xlsx") << "the given name, only its safe characters";
    EXPECT_EQ(*record->get("_fl_meta_.createdBy")->stringValue(), "u1");
    EXPECT_EQ(*record->get("_fl_meta_.locale")->stringValue(), "school1");

    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("korvane-sheet-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the converter opens it.
    std::ofstream(folder / "a.xlsx", std::ios::binary) << exported(*reply);
    ASSERT_EQ(std::system(("ssconvert '" + (folder / "a.xlsx").string() + "' '" + (folder / "a.csv").string() + "' 2>/dev/null").c_str()), 0);
    std::ifstream in(folder / "a.csv");
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    // The first cell reads =1+1 and not 2: it was stored as text and never evaluated. The header's
    // third name is the unescaped one, and the last row ends in the number 7.
    EXPECT_EQ(csv, "Naam,E-mail,\"Rol | functie\"\n=1+1,a@b.test,leerling\nBo,b@b.test,7\n");

    const struct {
        const char* name;
        AnyValue items;
    } refused[] = {
        {"no rows", AnyValue()},
        {"an empty list", AnyValue::array({})},
        {"a row that is no map", AnyValue::array({AnyValue("x")})},
    };
    for (const auto& test : refused) {
        auto payload = AnyValue::map({{"response", table}, {"exportNaar", "excel"}, {"locale", "school1"}});
        // A null stands for leaving the key out altogether, so the first case sends a payload
        // without items, while the others send items of the wrong content.
        if (!test.items.isNull()) (*payload.mapValue())["items"] = test.items;
        const auto refusal = call("exporteerResponse", payload);
        ASSERT_FALSE(refusal) << test.name;
        EXPECT_EQ(refusal.error().code, StatusCode::invalidArgument) << test.name;
    }
}

TEST_F(DocumentFunctionsTest, AnExportedPDFWithHeadersShowsItsTitleOnce)
{
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils is not installed";
    // The word is counted over the whole text of the PDF. An answer that opens with the heading
    // shows it once, as the document's title. With a sentence before it, the heading stays in the
    // text as well as in the title, which makes two.
    const struct {
        const char* name;
        std::string answer;
        int titles;
    } cases[] = {
        {"an answer that opens with its title", "## Fotosynthese\n\nPlanten maken suiker.\n", 1},
        {"a title further down stays in the text", "Eerst dit.\n\n# Fotosynthese\n\nPlanten maken suiker.\n", 2},
    };
    for (const auto& test : cases) {
        const auto reply = call("exporteerResponse", AnyValue::map({{"response", test.answer}, {"exportNaar", "pdf"},
                                                                     {"locale", "school1"}, {"includeHeaders", true}}));
        ASSERT_TRUE(reply) << test.name << ": " << reply.error().description();
        const auto folder = std::filesystem::temp_directory_path() / ("korvane-export-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "export.pdf", std::ios::binary) << exported(*reply);
        const auto textFile = folder / "export.txt";
        ASSERT_EQ(std::system(("pdftotext '" + (folder / "export.pdf").string() + "' '" + textFile.string() + "'").c_str()), 0);
        std::ifstream in(textFile);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove_all(folder);
        int count = 0;
        // Each search starts one character past the previous match, so the loop moves on and ends
        // when find returns npos.
        for (auto at = text.find("Fotosynthese"); at != std::string::npos; at = text.find("Fotosynthese", at + 1)) ++count;
        EXPECT_EQ(count, test.titles) << test.name << ":\n" << text;
        EXPECT_NE(text.find("Planten maken suiker."), std::string::npos) << test.name;
    }
}

// A request has to pass several checks: both names must be plain, the chat must exist with a link
// and belong to the caller, and the file must be named by the linked workflow with a record the
// caller may get. The setup breaks these one at a time, and the u2 files test that sharing a name
// is not enough.
TEST_F(DocumentFunctionsTest, AssistantFilesAreHandedOutOnlyForTheAuthorsLinkedChats)
{
    const auto by = [](const char* uid) { return AnyValue::map({{"createdBy", uid}}); };
    ASSERT_TRUE(backend->firestore("school1")->collection("chats").document("a").set(
        {{"workflowId", AnyValue("w1")}, {"_fl_meta_", by("u1")}}));
    ASSERT_TRUE(backend->firestore("school1")->collection("chats").document("b").set(
        {{"workflowId", AnyValue("")}, {"_fl_meta_", by("u1")}}));
    ASSERT_TRUE(backend->firestore("school1")->collection("chats").document("d").set(
        {{"assistentId", AnyValue("a1")}, {"_fl_meta_", by("u2")}}));
    ASSERT_TRUE(backend->firestore("school1")->collection("chats").document("e").set({{"assistentId", AnyValue("a1")}}));
    // The workflow names two files. One has a record owned by the workflow's author, admin, and
    // the other exists only under u2, so being named here does not by itself give access.
    ASSERT_TRUE(backend->firestore()->collection("workflows").document("w1").set(
        {{"bestandsNamen", AnyValue::array({"blad.txt", "elders.txt"})}, {"_fl_meta_", by("admin")}}));
    // This storagePath has no slash at its end, while the object lies at f1/blad.txt, so the
    // function has to supply the separator itself.
    ASSERT_TRUE(backend->firestore()->collection("bestanden").document("f1").set(
        {{"file", AnyValue("blad.txt")}, {"storagePath", AnyValue("tenantDocs/school1/sharedDocs/files/f1")},
         {"ownerUid", AnyValue("admin")}}));
    // A file of the same name another user owns, and one the workflow names that only another user has.
    for (const std::string name : {"blad.txt", "elders.txt"}) {
        ASSERT_TRUE(backend->firestore()->collection("bestanden").document("u2-" + name).set(
            {{"file", AnyValue(name)}, {"storagePath", AnyValue("tenantDocs/school1/userDocs/u2")}, {"ownerUid", AnyValue("u2")}}));
        ASSERT_TRUE(backend->storage()->upload("tenantDocs/school1/userDocs/u2/" + name, DesktopCore::bytesOf("van u2"),
                                               "text/plain", {}, {}));
    }
    ASSERT_TRUE(backend->storage()->upload("tenantDocs/school1/sharedDocs/files/f1/blad.txt", DesktopCore::bytesOf("inhoud"),
                                           "text/plain", {}, {}));
    // An empty refusal marks the one case that must succeed. A chat that does not exist gets the
    // same code as one with an empty link, and a file that only another user has gets the same
    // code as a file with no record.
    const struct {
        const char* name;
        std::string chatId, fileName;
        std::optional<StatusCode> refusal;
    } cases[] = {
        {"a workflow's chat", "a", "blad.txt", std::nullopt},
        {"an empty link", "b", "blad.txt", StatusCode::failedPrecondition},
        {"no chat", "c", "blad.txt", StatusCode::failedPrecondition},
        {"another user's chat", "d", "blad.txt", StatusCode::permissionDenied},
        {"a chat without an author", "e", "blad.txt", StatusCode::permissionDenied},
        {"no record", "a", "ander.txt", StatusCode::notFound},
        {"named by the workflow, but only another user's", "a", "elders.txt", StatusCode::notFound},
        {"a path", "a", "f1/blad.txt", StatusCode::invalidArgument},
        {"a chat that is a path", "../a", "blad.txt", StatusCode::invalidArgument},
    };
    for (const auto& test : cases) {
        const auto reply = call("getAssistantAttachmentDownloadUrl",
                                AnyValue::map({{"chatId", test.chatId}, {"fileName", test.fileName}, {"kind", "file"},
                                               {"locale", "school1"}, {"env", "production"}}));
        ASSERT_EQ(reply.has_value(), !test.refusal) << test.name;
        if (test.refusal) {
            EXPECT_EQ(reply.error().code, *test.refusal) << test.name;
            continue;
        }
        const auto bytes = DesktopCore::base64Decode(*(*reply)["dataBase64"]->stringValue());
        ASSERT_TRUE(bytes);
        // Both files called blad.txt were uploaded, with different contents. Reading inhoud and
        // not "van u2" proves that the right owner's file was chosen.
        EXPECT_EQ(DesktopCore::stringOf(*bytes), "inhoud");
    }
}

TEST_F(DocumentFunctionsTest, ProcessingReadsATextIntoParagraphsAndTranscribesRecordings)
{
    // Stores the object and its record under matching paths, with the status already at verwerken
    // as the starting point for processing. Both files get the type text/plain, so the stored type
    // does not tell the recording from the text.
    const auto put = [&](const std::string& id, const std::string& file, const std::string& contents) {
        const std::string folder = "tenantDocs/t1/userDocs/u1/files/" + id + "/";
        ASSERT_TRUE(backend->storage()->upload(folder + file, DesktopCore::Bytes(contents.begin(), contents.end()), "text/plain", {}, {}));
        ASSERT_TRUE(backend->firestore()->document("bestanden/" + id).set(
            {{"file", file}, {"storagePath", folder}, {"ownerUid", "u1"}, {"status", "verwerken"}}));
    };
    put("tekst", "notities.txt", "Eerste alinea over de toetsweek.\n\nTweede alinea over het rooster.");
    put("opname", "les.mp3", "ID3");
    ASSERT_TRUE(call("verwerkBestand", AnyValue::map({{"fileId", "tekst"}})));
    ASSERT_TRUE(call("verwerkBestand", AnyValue::map({{"fileId", "opname"}})));
    // Another user's file is reported as not found, the same answer as for an id that does not
    // exist, so the reply does not reveal that the file is there.
    EXPECT_EQ(call("verwerkBestand", AnyValue::map({{"fileId", "tekst"}}), "u2").error().code, StatusCode::notFound);
    const auto status = [&](const std::string& id) {
        auto record = backend->firestore()->document("bestanden/" + id).get();
        const AnyValue* value = record && record->exists() ? record->get("status") : nullptr;
        return value && value->stringValue() ? *value->stringValue() : std::string();
    };
    // The call returns before the work is finished, so the status is polled every 10 ms, 500 times
    // at most, or about five seconds. The assertion after the loop tells a finished file from a
    // wait that ran out.
    for (int wait = 0; wait < 500 && status("tekst") != "afgerond"; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(status("tekst"), "afgerond");
    // A recording is transcribed rather than read; one that is no audio ends failed, never left processing.
    for (int wait = 0; wait < 500 && status("opname") == "verwerken"; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(status("opname"), "error") << "a recording that cannot be decoded";
    auto paragraphs = backend->firestore()->collection("documenten").get();
    ASSERT_TRUE(paragraphs);
    ASSERT_EQ(paragraphs->size(), 1u) << "two short paragraphs make one stored paragraph";
    // The word rooster occurs only in the second paragraph of the source, so finding it in the
    // single stored paragraph shows that the two were joined and the second was not dropped.
    EXPECT_NE(paragraphs->documents[0].get("tekstUitDocument")->stringValue()->find("rooster"), std::string::npos);

    // Deleting has to remove both halves, the record and the stored object; the two checks below
    // look for each separately.
    ASSERT_TRUE(call("verwijderAudioBestand", AnyValue::map({{"fileId", "opname"}})));
    EXPECT_FALSE(backend->firestore()->document("bestanden/opname").get()->exists());
    EXPECT_FALSE(backend->storage()->metadata("tenantDocs/t1/userDocs/u1/files/opname/les.mp3", {}));
}

TEST_F(DocumentFunctionsTest, TheBackendEndsOnlyAfterTheFilesItIsProcessing)
{
    const std::string folder = "tenantDocs/t1/userDocs/u1/files/tekst/";
    const std::string contents = "Een alinea over de toetsweek.";
    ASSERT_TRUE(backend->storage()->upload(folder + "notities.txt", DesktopCore::Bytes(contents.begin(), contents.end()), "text/plain", {}, {}));
    ASSERT_TRUE(backend->firestore()->document("bestanden/tekst").set(
        {{"file", "notities.txt"}, {"storagePath", folder}, {"ownerUid", "u1"}, {"status", "verwerken"}}));
    // This handle is taken before the backend is let go, so the record can still be read once the
    // fixture's pointer is empty.
    const auto database = backend->firestore();
    ASSERT_TRUE(call("verwerkBestand", AnyValue::map({{"fileId", "tekst"}})));
    // Going at once: the file in hand is finished first, so no worker outlives the backend it writes to.
    backend.reset();
    // There is no polling here, on purpose: when reset returns, the final status must already have
    // been written. A wait would hide a backend that ends before its worker does.
    const auto record = database->document("bestanden/tekst").get();
    ASSERT_TRUE(record && record->exists());
    EXPECT_EQ(*record->get("status")->stringValue(), "afgerond");
}

} // namespace
} // namespace CloudBackend
