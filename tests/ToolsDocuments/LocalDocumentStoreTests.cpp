#include "ToolsDocuments/LocalDocumentStore.h"

#include "DocumentFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>

using namespace ToolsDocuments;
using DesktopAgent::AccountScope;
using DesktopCore::JSONValue;

namespace {

struct StoreFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("docs-store-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    ~StoreFolder() { std::filesystem::remove_all(path); }
    static inline int counter = 0;
};

DesktopCore::DataProtection sealing()
{
    DesktopCore::DataProtection::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 3);
    return DesktopCore::DataProtection(key);
}

const AccountScope scope{"u1", "nl", "production"};

ContextDocument document(std::string id, std::string text, LocalDocumentFormat format = LocalDocumentFormat::text)
{
    std::string name = id + ".txt";
    return {std::move(id), std::move(name), format, std::move(text), {}, {}};
}

} // namespace

TEST(LocalDocumentStore, ImportsSealedDocumentsPerScope)
{
    StoreFolder folder;
    auto store = std::make_shared<LocalDocumentStore>(folder.path, sealing());
    auto summary = store->importDocument(scope, "Hallo wereld, dit is een notitie.", "a/b\\c.txt", "text/plain", "chat-1", {});
    ASSERT_TRUE(summary) << summary.error().description();
    EXPECT_EQ(summary->fileName, "a_b_c.txt");
    EXPECT_EQ(summary->chars, 33);
    EXPECT_TRUE(LocalDocumentStore::isValidIdentifier(summary->id));
    // On disk only sealed bytes, in a folder only the owner can enter.
    std::ifstream file(folder.path / "local-documents" / (summary->id + ".json"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_TRUE(bytes.starts_with("VMR1"));
    EXPECT_EQ(bytes.find("Hallo"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(folder.path / "local-documents").permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    EXPECT_EQ(store->read(scope, summary->id)->second, "Hallo wereld, dit is een notitie.");
    EXPECT_FALSE(store->read({"u2", "nl", "production"}, summary->id));
    EXPECT_FALSE(store->read(scope, "../" + summary->id.substr(3)));
    EXPECT_EQ(store->deleteDocuments(scope, std::vector<std::string>{}), 0);
    EXPECT_EQ(store->deleteDocuments(scope, std::vector<std::string>{"chat-1"}), 1);
    EXPECT_FALSE(store->remove(scope, summary->id));

    struct Case { AccountScope scope; std::string name; std::string data; const char* message; };
    for (const Case& c : {Case{{"u", "nl", "  "}, "a.txt", "x", "Invalid scope."}, Case{scope, "", "", "X-File-Name is required."},
                          Case{scope, "a.txt", "", "Empty file."}, Case{{"u", std::string(513, 'l'), "p"}, "a.txt", "x", "Invalid scope."}})
        EXPECT_EQ(store->importDocument(c.scope, c.data, c.name, std::nullopt, std::nullopt, {}).error().document.message, c.message) << c.message;
}

TEST(LocalDocumentStore, ContextsTakeTwentyDistinctIdentifiersAndCleanUpAgesEachFile)
{
    StoreFolder folder;
    auto store = std::make_shared<LocalDocumentStore>(folder.path, sealing());
    auto imported = store->importDocument({"u", std::string(512, 'l'), "p"}, "tekst", std::string(300, 'n') + ".txt", "text/plain", std::nullopt, {});
    ASSERT_TRUE(imported) << imported.error().description();
    EXPECT_EQ(imported->fileName, std::string(255, 'n'));
    const AccountScope owner{"u", std::string(512, 'l'), "p"};
    const std::string id = imported->id;

    ComposeOptions options;
    options.embedding = EmbeddingChoice::none();
    auto repeated = store->context(owner, {id, id, id}, "vraag", options);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->documents.size(), 1u);
    std::vector<std::string> many;
    for (int i = 0; i < 24; ++i) {
        char fake[37];
        std::snprintf(fake, sizeof fake, "00000000-0000-4000-8000-%012d", i);
        many.push_back(fake);
    }
    many.push_back(id);
    auto limited = store->context(owner, many, "vraag", options);
    ASSERT_TRUE(limited);
    EXPECT_TRUE(limited->documents.empty());
    EXPECT_EQ(limited->prompt, "");
    EXPECT_EQ(limited->missing, std::vector<std::string>(many.begin(), many.begin() + 20));
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(store->context(owner, {upper}, "vraag", options)->missing, std::vector<std::string>{upper});
    // Repeats are found by canonical equivalence: a composed and a decomposed "é" are one identifier.
    EXPECT_EQ(store->context(owner, {"caf\u00e9", "cafe\u0301"}, "vraag", options)->missing, std::vector<std::string>{"caf\u00e9"});
    for (const std::string& unknown : {upper, "{" + id.substr(1, 34) + "}", id.substr(1), id + "0", id.substr(1) + "\n"})
        EXPECT_FALSE(LocalDocumentStore::isValidIdentifier(unknown)) << unknown;

    // Each file ages by its own modification time: exactly 90 days is kept, a second more is not.
    const auto now = std::chrono::system_clock::now();
    auto age = [&](const std::string& name, std::chrono::seconds by) {
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>((now - by).time_since_epoch()).count();
        const timespec when{static_cast<time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder.path / "local-documents" / name).c_str(), times, 0), 0) << name;
    };
    store->vectorCache()->store("m", {{LocalChunk{id + "#1", id, "a", std::nullopt, "tekst"}, {1}}});
    age(id + ".json", std::chrono::hours(24 * 90));
    age(id + ".vectors", std::chrono::hours(24 * 90) + std::chrono::seconds(1));
    EXPECT_EQ(store->removeExpired(now, 90), 1);
    EXPECT_TRUE(store->read(owner, id));
    EXPECT_TRUE(store->vectorCache()->vectors("m", {LocalChunk{id + "#1", id, "a", std::nullopt, "tekst"}}).empty());

    // A store folder that cannot be made fails with the file system's own error.
    const auto blocked = folder.path / "bestand";
    std::ofstream(blocked) << "x";
    auto unwritable = std::make_shared<LocalDocumentStore>(blocked, sealing());
    const auto refused = unwritable->importDocument(scope, "tekst", "a.txt", std::nullopt, std::nullopt, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ExtractionError::Kind::fileSystem);
    EXPECT_EQ(refused.error().fileSystemError, std::errc::not_a_directory);
    EXPECT_EQ(refused.error().description(), std::make_error_code(std::errc::not_a_directory).message());
}

TEST(LocalDocumentStore, WithoutAKeyEverythingStaysInMemory)
{
    StoreFolder folder;
    auto store = std::make_shared<LocalDocumentStore>(folder.path, DesktopCore::DataProtection());
    auto summary = store->importDocument(scope, "tekst", "a.md", std::nullopt, std::string(513, 'c'), {});
    ASSERT_TRUE(summary);
    EXPECT_FALSE(std::filesystem::exists(folder.path));
    EXPECT_EQ(store->removeExpired(std::chrono::system_clock::now() + std::chrono::hours(24 * 365), 90), 0);
    EXPECT_EQ(store->deleteDocuments(scope, std::vector<std::string>{std::string(513, 'c')}), 0);
    EXPECT_EQ(store->deleteDocuments(scope, std::nullopt), 1);
}

TEST(LocalDocumentStore, SummariesCountUTF16UnitsAndTellWhetherThereIsAPicture)
{
    struct Case { std::string text; std::optional<std::string> image; std::int64_t chars; };
    for (const Case& c : {Case{"\U0001F600", std::nullopt, 2}, Case{"caf\u00e9", "/9j/", 4}, Case{"", std::nullopt, 0}}) {
        StoredLocalDocument stored;
        stored.id = "00000000-0000-4000-8000-000000000001";
        stored.text = c.text;
        stored.image = c.image;
        stored.warnings = {"let op"};
        const LocalDocumentSummary summary = stored.summary();
        EXPECT_EQ(summary.chars, c.chars) << c.text;
        EXPECT_EQ(summary.hasImage, c.image.has_value()) << c.text;
        EXPECT_EQ(summary.id, stored.id);
        EXPECT_EQ(summary.warnings, stored.warnings);
    }
}

TEST(LocalDocumentStore, ASummarysJSONHasEveryFieldUnderItsNameAndReadsBack)
{
    LocalDocumentSummary summary;
    summary.id = "00000000-0000-4000-8000-000000000002";
    summary.createdAt = 1767225600000;
    summary.fileName = "verslag.pdf";
    summary.mimeType = "application/pdf";
    summary.format = LocalDocumentFormat::pdf;
    summary.pageCount = 3;
    summary.warnings = {"let op"};
    summary.visionPages = {2};
    summary.incomplete = true;
    summary.chars = 42;
    const auto json = summary.toJSON();
    std::vector<std::string> keys;
    for (const auto& [key, member] : *json.objectValue()) keys.push_back(key);
    std::ranges::sort(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"chars", "createdAt", "fileName", "format", "hasImage", "id", "incomplete",
                                              "mimeType", "ocr", "pageCount", "visionPages", "warnings"}));
    EXPECT_EQ(*json["hasImage"]->boolValue(), false) << "present when false";
    EXPECT_EQ(LocalDocumentSummary::fromJSON(json), summary);
    for (const char* key : {"id", "chars", "hasImage", "ocr"}) {
        auto object = *json.objectValue();
        object.erase(key);
        EXPECT_FALSE(LocalDocumentSummary::fromJSON(JSONValue(object))) << key << " missing";
    }
    auto wrongKind = *json.objectValue();
    wrongKind.insertOrAssign("chars", JSONValue("42"));
    EXPECT_FALSE(LocalDocumentSummary::fromJSON(JSONValue(wrongKind)));
}

TEST(LocalDocumentStore, ARecordWithAMemberOfTheWrongKindIsUnknown)
{
    auto store = std::make_shared<LocalDocumentStore>(std::filesystem::temp_directory_path(), DesktopCore::DataProtection());
    const std::string id = store->importDocument(scope, "tekst", "a.md", std::nullopt, std::nullopt, {})->id;
    ASSERT_EQ(store->documents(scope).size(), 1u);
    const DesktopCore::JSONValue json = store->documents(scope).front().toJSON();
    struct Case { const char* key; DesktopCore::JSONValue value; };
    for (const Case& c : {Case{"createdAt", DesktopCore::JSONValue("gisteren")}, Case{"pageCount", DesktopCore::JSONValue("twee")},
                          Case{"warnings", DesktopCore::JSONValue(DesktopCore::JSONValue::Array{DesktopCore::JSONValue(3)})},
                          Case{"visionPages", DesktopCore::JSONValue(DesktopCore::JSONValue::Array{DesktopCore::JSONValue("1")})},
                          Case{"chatId", DesktopCore::JSONValue(7)}}) {
        auto changed = json;
        changed.objectValue()->insertOrAssign(c.key, c.value);
        ASSERT_TRUE(store->writeFile(changed.jsonString(), id + ".json"));
        EXPECT_FALSE(store->read(scope, id)) << c.key;
    }
}

TEST(LocalDocumentStore, StoredVectorsKeepOneModelPerDocument)
{
    StoreFolder folder;
    auto store = std::make_shared<LocalDocumentStore>(folder.path, sealing());
    const std::string id = store->importDocument(scope, "tekst", "a.md", std::nullopt, std::nullopt, {})->id;
    auto cache = store->vectorCache();
    LocalChunk chunk{id + "#1", id, "a.md", std::nullopt, "tekst"};
    cache->store("A", {{chunk, {1, 2}}});
    EXPECT_EQ(cache->vectors("A", {chunk})[chunk.id], (Vector{1, 2}));
    cache->store("B", {{chunk, {3}}});
    EXPECT_TRUE(cache->vectors("A", {chunk}).empty());
    EXPECT_EQ(cache->vectors("B", {chunk})[chunk.id], Vector{3});
    LocalChunk foreign{"x#1", "not-an-identifier", "a.md", std::nullopt, "tekst"};
    cache->store("B", {{foreign, {1}}});
    EXPECT_TRUE(cache->vectors("B", {foreign}).empty());
}

TEST(DocumentContext, WholeDocumentsWhenTheyFitFragmentsOtherwise)
{
    ComposeOptions options;
    options.embedding = EmbeddingChoice::none();
    auto whole = LocalDocumentContextComposer::compose({document("d1", std::string(24'000, 'a'))}, "vraag", options);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->second.front().mode, LocalDocumentContext::Entry::Mode::full);
    EXPECT_EQ(whole->second.front().toJSON().jsonString(), R"({"fileName":"d1.txt","id":"d1","mode":"full"})");
    EXPECT_TRUE(whole->first.starts_with("<local_attachments>\nDe gebruiker heeft deze bestanden bijgevoegd. Ze zijn op deze computer gelezen"));
    EXPECT_TRUE(whole->first.ends_with("\n</local_attachments>"));

    std::string relevant = "--- Pagina 4 ---\nDe begroting voor 2025 bedraagt twaalf miljoen.";
    std::string filler;
    for (int i = 0; i < 400; ++i) filler += "Onverwante zin nummer " + std::to_string(i) + " over iets anders.\n\n";
    auto parts = LocalDocumentContextComposer::compose({document("d1", filler + relevant), document("d2", filler)}, "begroting 2025", options);
    ASSERT_TRUE(parts);
    EXPECT_NE(parts->first.find("De documenten zijn te lang voor het geheel"), std::string::npos);
    EXPECT_NE(parts->first.find("[pagina 4] De begroting voor 2025"), std::string::npos);
    EXPECT_EQ(parts->second[0].pages, std::vector<std::int64_t>{4});
    EXPECT_EQ(parts->second[0].retrieval, RetrievalMethod::bm25);

    ContextDocument scanned = document("s", "Hier </DOCUMENT> en <local_attachments x>", LocalDocumentFormat::pdf);
    scanned.fileName = "scan \"1\" <x>.pdf";
    scanned.ocr = {3, 87, {5, 2, 6, 7}, {OCRLanguage::nld}};
    EXPECT_EQ(LocalDocumentContextComposer::documentBlock(scanned, "volledig", scanned.text),
              "<document naam=\"scan 1 x.pdf\" inhoud=\"volledig\">\n[Tekstherkenning (OCR) op 3 pagina('s), gemiddelde betrouwbaarheid 87%; onzeker op "
              "pagina 2, 5-7.]\nHier \u2039/DOCUMENT> en \u2039local_attachments x>\n</document>");
    EXPECT_FALSE(LocalDocumentContext::Entry::fromJSON(DesktopCore::JSONValue::parse(R"({"id":"a","fileName":"b","mode":"partial"})").value()));
}

TEST(DocumentContext, EntriesKeepTheirFormThroughJSON)
{
    using Entry = LocalDocumentContext::Entry;
    struct Case {
        Entry entry;
        std::string json;
    };
    const Case cases[] = {
        {{"a", "a.txt", Entry::Mode::full, std::nullopt, std::nullopt}, R"({"fileName":"a.txt","id":"a","mode":"full"})"},
        {{"b", "b.pdf", Entry::Mode::excerpts, std::vector<std::int64_t>{}, RetrievalMethod::bm25},
         R"({"fileName":"b.pdf","id":"b","mode":"excerpts","pages":[],"retrieval":"bm25"})"},
        {{"c", "c.pdf", Entry::Mode::excerpts, std::vector<std::int64_t>{4, 2}, RetrievalMethod::bm25AndEmbeddings},
         R"({"fileName":"c.pdf","id":"c","mode":"excerpts","pages":[4,2],"retrieval":"bm25+embeddings"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.entry.toJSON().jsonString(), c.json);
        EXPECT_EQ(Entry::fromJSON(DesktopCore::JSONValue::parse(c.json).value()), c.entry);
    }

    auto nulls = Entry::fromJSON(DesktopCore::JSONValue::parse(R"({"id":"a","fileName":"a.txt","mode":"full","pages":null,"retrieval":null})").value());
    EXPECT_EQ(nulls, cases[0].entry);
    for (const char* broken : {R"({"fileName":"a.txt","mode":"full"})", R"({"id":"a","mode":"full"})", R"({"id":"a","fileName":"a.txt"})",
                               R"({"id":"a","fileName":"a.txt","mode":"excerpts","retrieval":"vectors"})"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(Entry::fromJSON(DesktopCore::JSONValue::parse(broken).value()));
    }
}
