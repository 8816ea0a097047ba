/*
 * Exercises document reading from outside in: line windows, row numbering, the shared extraction
 * cache, vision options, progress events and the answer a tool receives. Small files are written
 * into a throwaway folder and read through a DocumentReader with a cache of its own, so one test's
 * results cannot reach another. The cache tests skip files and hand the cache an operation that
 * counts its runs; promises, flags and spin loops then fix the order in which threads meet.
 * Counters tell whether a request joined a running extraction, took a finished result or started
 * afresh. Much of the expected text is the exact Dutch wording a user sees, so rewording a message
 * means changing it here too.
 */
#include "ToolsDocuments/DocumentReader.h"

#include "DocumentFixtures.h"

#include "DesktopAgent/Ollama/OllamaChatModel.h"
#include "DesktopAgent/Ollama/OllamaClient.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

using namespace ToolsDocuments;

namespace {

// The process id keeps test programs that run side by side apart, and the counter does the same
// for folders within one program. The folder and all it holds go when the object leaves its scope.
struct TempFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("docs-reader-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() { std::filesystem::remove_all(path); }
    // The stream is a temporary that closes at the end of its statement, so the bytes are on file
    // before the path is returned. Writing the same name again replaces the content, which the
    // test on changed files relies on.
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
    static inline int counter = 0;
};

// A Word document of `lines` numbered paragraphs.
std::string wordOfLines(int lines)
{
    std::string body;
    for (int i = 1; i <= lines; ++i) body += "<w:p><w:r><w:t>regel " + std::to_string(i) + "</w:t></w:r></w:p>";
    return DocumentFixtures::wordPackage(body);
}

} // namespace

TEST(DocumentReader, ReadsLineWindowsWithTheirHeader)
{
    TempFolder folder;
    // Paragraphs are separated by empty lines: 250 paragraphs make 499 lines.
    const std::string file = folder.write("lang.docx", wordOfLines(250));
    DocumentReader reader({}, nullptr, std::make_shared<DocumentExtractionCache>());
    auto first = reader.readLines(file, 0, 100, nullptr, {});
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isError);
    // Offsets count from 0 but the header counts from 1: offset 0 with limit 100 reads as 1-100,
    // and the offset to continue with, 100, is the first line not yet given. The header shares a
    // line with the first line of text.
    EXPECT_TRUE(first->text.starts_with("[Gedeeltelijk gelezen: regels 1-100 van 499. Lees verder met offset=100; baseer conclusies over het hele "
                                        "document pas op alle delen. ] regel 1\n\nregel 2"))
        << first->text.substr(0, 200);
    auto last = reader.readLines(file, 450, 100, nullptr, {});
    EXPECT_TRUE(last->text.starts_with("[Gelezen: regels 451-499 van 499. ] ")) << last->text.substr(0, 80);
    struct Case { std::int64_t offset, limit; const char* error; };
    // With 499 lines, 498 is the last offset that works and 499 the first that does not. A zero
    // limit and a negative offset share one message, and each refusal is an outcome with its error
    // flag set.
    for (const Case& c : {Case{499, 100, "Regeloffset 499 valt buiten de uitgelezen tekst (499 regels)."},
                          Case{0, 0, "Gebruik een niet-negatieve regeloffset en een positieve regellimiet."},
                          Case{-1, 10, "Gebruik een niet-negatieve regeloffset en een positieve regellimiet."}})
        EXPECT_EQ(reader.readLines(file, c.offset, c.limit, nullptr, {}), (DocumentReader::ReadOutcome{true, c.error})) << c.offset;
    // A folder whose name ends in .pdf passes the check on the extension, so it is the kind of
    // file that has to refuse it.
    std::filesystem::create_directory(folder.path / "map.pdf");
    EXPECT_EQ(reader.readLines((folder.path / "map.pdf").string(), 0, 10, nullptr, {}), (DocumentReader::ReadOutcome{true, "Het gekozen pad is geen bestand."}));
    const std::string broken = folder.write("kapot.pdf", "not a pdf");
    EXPECT_EQ(reader.readLines(broken, 0, 10, nullptr, {})->text,
              "Deze PDF kan niet worden geopend: het bestand is geen geldige PDF of is beschadigd. De inhoud is niet gelezen.");
    // An extension the reader does not handle gives no outcome at all, which a caller can tell
    // apart from an outcome that reports an error.
    EXPECT_FALSE(reader.readLines(folder.write("notes.txt", "x"), 0, 10, nullptr, {}));
    EXPECT_TRUE(reader.canRead("Scan.PDF"));
    EXPECT_FALSE(reader.canRead("photo.JPG"));
    // Pictures count as readable only once the second option, imagesAsText, is on. With the
    // default options the same name is turned down.
    EXPECT_TRUE(DocumentReader({LocalOCRMode::automatic, true, {}, {}}).canRead("photo.JPG"));
}

TEST(DocumentReader, NumbersLinesCutsLongOnesAndCapsTheAnswer)
{
    // Offset 200 makes the first label 201, right-aligned in six columns and followed by a tab.
    // The line feed at the end closes row b and does not start a third row.
    EXPECT_EQ(DocumentReader::numberedLines("a\nb\n", 200, 100, "/x"), "   201\ta\n   202\tb");
    auto rows = DocumentReader::numberedLines(std::string(12'000, 'q'), 0, 100, "/x");
    // A line is cut every 5,000 characters: 12,000 gives 5,000, 5,000 and 2,000. The later pieces
    // are labelled 1.1 and 1.2, so the next real line keeps its own number.
    EXPECT_TRUE(rows.starts_with("     1\t" + std::string(5000, 'q') + "\n   1.1\t" + std::string(5000, 'q') + "\n   1.2\t" + std::string(2000, 'q')));
    // Six columns is a minimum width: label 1000000 has seven digits and is written in full.
    EXPECT_EQ(DocumentReader::numberedLines("x", 999'999, 10, "/x"), "1000000\tx");
    const std::string notice = "\n\n[Output was truncated due to size limits. The file content is very large. Consider reformatting the file to make it easier "
                               "to navigate. For example, if this is JSON, use execute(command='jq . /big.json') to pretty-print it with line breaks. For "
                               "other formats, you can use appropriate formatting tools to split long lines.]";
    // 20 rows of 3,992 characters with label, tab and line feeds come to 79,999 units: kept whole.
    std::string text;
    // Each row is 6 + 1 + 3,992 = 3,999 units; twenty rows make 79,980, and the 19 line feeds
    // between them bring that to 79,999.
    for (int i = 0; i < 20; ++i) text += std::string(3992, 'y') + "\n";
    EXPECT_EQ(DocumentReader::numberedLines(text, 0, 100, "/big.json").size(), 79'999u);
    // One character more makes exactly 80,000: cut, with the notice.
    auto capped = DocumentReader::numberedLines("y" + text, 0, 100, "/big.json");
    // The notice counts towards the 80,000 units, so rows give way to make room for it and the
    // answer does not grow beyond the limit.
    EXPECT_EQ(capped.size(), 80'000u);
    EXPECT_TRUE(capped.ends_with(notice));
}

TEST(DocumentReader, ConcurrentReadsShareOneExtraction)
{
    auto cache = std::make_shared<DocumentExtractionCache>();
    std::atomic<int> runs = 0;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // The operation waits at the gate before it reports or returns, so the extraction is still
    // running for as long as the test holds back the release.
    auto operation = [&](const std::function<void(const LocalDocumentProgress&)>& progress, const DesktopCore::CancellationToken&) {
        ++runs;
        gate.wait();
        progress({LocalDocumentProgress::Stage::ocr, 1, 1, 1});
        LocalDocumentResult result;
        result.text = "gedeeld";
        return std::expected<LocalDocumentResult, ExtractionError>(result);
    };
    std::atomic<int> reports = 0;
    std::vector<std::thread> readers;
    std::vector<std::string> texts(2);
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&, i] {
            // Each thread writes to its own element of a vector sized beforehand, so no lock is
            // needed.
            texts[static_cast<std::size_t>(i)] = cache->value("k", [&](const LocalDocumentProgress&) { ++reports; }, operation, {})->text;
        });
    while (runs == 0) std::this_thread::yield();
    // Only the start of the first run has been awaited. The other reader may join that run or come
    // after it has finished; one run must serve both either way.
    release.set_value();
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"gedeeld", "gedeeld"}));
    // This request comes after the extraction has ended and is answered from the finished result,
    // without a progress callback.
    EXPECT_EQ(cache->value("k", nullptr, operation, {})->text, "gedeeld");
    EXPECT_EQ(runs, 1);

    // A failure is not served again.
    auto failing = [&](const std::function<void(const LocalDocumentProgress&)>&, const DesktopCore::CancellationToken&) {
        // It shares the counter with the operation above, so the two failed requests take it from
        // 1 to 3.
        ++runs;
        return std::expected<LocalDocumentResult, ExtractionError>(std::unexpected(ExtractionError(LocalDocumentError{"kapot", LocalDocumentError::Code::unreadable})));
    };
    EXPECT_FALSE(cache->value("f", nullptr, failing, {}));
    while (cache->size() != 1) std::this_thread::yield();
    // The wait before this call lets the cache shrink back to its one finished entry, "k". Without
    // it, this request could still meet the failed entry instead of starting a new run.
    EXPECT_FALSE(cache->value("f", nullptr, failing, {}));
    EXPECT_EQ(runs, 3);

    // Emptied, the cache extracts again.
    while (cache->size() != 1) std::this_thread::yield();
    // This drops the finished "k" as well. The gate was opened long ago, so the fourth run passes
    // straight through it.
    cache->removeAll();
    EXPECT_EQ(cache->size(), 0u);
    EXPECT_EQ(cache->value("k", nullptr, operation, {})->text, "gedeeld");
    EXPECT_EQ(runs, 4);
}

TEST(DocumentReader, ALocalModelThatSeesImagesDescribesThem)
{
    const auto client = std::make_shared<DesktopAgent::OllamaClient>("http://127.0.0.1:1");
    // The identifier carries a provider prefix and a size tag. The options expected below keep
    // "llava:7b": the prefix goes and the tag stays.
    const DesktopAgent::OllamaChatModel seeing("ollama:llava:7b", client, 8192, true);
    const DesktopAgent::OllamaChatModel blind("llama3", client, 8192, false);
    struct Case {
        const DesktopAgent::ChatModel* model;
        std::optional<LocalVisionMode> mode;
        bool imagesAsText;
        std::optional<LocalVisionOptions> vision;
    };
    // With no mode chosen, a model that sees images gets the images mode and a budget of 6 calls.
    // A chosen mode wins over that, and "off" leaves no vision options at all. Pictures are read
    // as text for both local models, seeing or not, but not when there is no model.
    const std::vector<Case> cases{
        {&seeing, std::nullopt, true, LocalVisionOptions{"llava:7b", LocalVisionMode::images, 6}},
        {&seeing, LocalVisionMode::imagesAndPages, true, LocalVisionOptions{"llava:7b", LocalVisionMode::imagesAndPages, 6}},
        {&seeing, LocalVisionMode::off, true, std::nullopt},
        {&blind, std::nullopt, true, std::nullopt},
        {nullptr, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto options = LocalDocumentReadOptions::forModel(c.model, std::nullopt, c.mode);
        EXPECT_EQ(options.imagesAsText, c.imagesAsText);
        EXPECT_EQ(options.vision, c.vision) << (c.model ? c.model->identifier() : "none");
    }
}

TEST(DocumentReader, TheCacheKeepsEightFinishedResultsForHalfAnHour)
{
    // The cache measures age with this clock, so the test can let half an hour pass without
    // waiting.
    const auto clock = std::make_shared<DesktopCore::ManualClock>();
    auto cache = std::make_shared<DocumentExtractionCache>(clock);
    std::map<std::string, int> runs;
    // The result's text is its own key, so an answer taken from the wrong entry would show.
    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this lambda, not
    // the test.
    auto read = [&](const std::string& key) {
        auto operation = [&runs, key](const std::function<void(const LocalDocumentProgress&)>&, const DesktopCore::CancellationToken&) {
            ++runs[key];
            LocalDocumentResult result;
            result.text = key;
            return std::expected<LocalDocumentResult, ExtractionError>(result);
        };
        auto value = cache->value(key, nullptr, operation, {});
        ASSERT_TRUE(value);
        EXPECT_EQ(value->text, key);
    };
    // Nine keys, k0 to k8, are one more than the cache keeps, so k0 is the one to go.
    for (int i = 0; i < 9; ++i) read("k" + std::to_string(i));
    EXPECT_EQ(cache->size(), 8u) << "the oldest finished result made room";
    read("k1");
    read("k8");
    EXPECT_EQ(runs["k1"], 1);
    EXPECT_EQ(runs["k8"], 1);
    read("k0");
    // Bringing k0 back pushes out another entry. Reading k1 and k8 did not shield them at the cost
    // of k2: the test still finds k2 below, so entries are not ordered by their last use.
    EXPECT_EQ(runs["k0"], 2) << "a trimmed result is extracted again";

    clock->advance(std::chrono::seconds(1800));
    read("k2");
    EXPECT_EQ(runs["k2"], 1) << "half an hour old is still kept";
    clock->advance(std::chrono::seconds(1));
    // The read one second earlier did not renew k2: its age still counts from the extraction, and
    // 1,801 seconds is too old.
    read("k2");
    EXPECT_EQ(runs["k2"], 2);
    EXPECT_EQ(cache->size(), 1u) << "every result older than half an hour went at that request";
}

// A caller that leaves gets a stop, the others still get the result; the last one to leave stops
// the extraction itself.
TEST(DocumentReader, AnExtractionStopsOnlyWhenItsLastCallerLeaves)
{
    auto cache = std::make_shared<DocumentExtractionCache>();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> started = 0;
    std::atomic<bool> stopped = false;
    // The extraction reports while it runs, so the test knows who is waiting for it.
    auto operation = [&](const std::function<void(const LocalDocumentProgress&)>& progress, const DesktopCore::CancellationToken& token) {
        ++started;
        while (gate.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && !token.isCancelled())
            progress({LocalDocumentProgress::Stage::reading, std::nullopt, std::nullopt, 0});
        // Recorded before the return, so the test can wait for it even after the last caller has
        // already gone.
        stopped = token.isCancelled();
        if (stopped) return std::expected<LocalDocumentResult, ExtractionError>(std::unexpected(ExtractionError::cancelled()));
        LocalDocumentResult result;
        result.text = "klaar";
        return std::expected<LocalDocumentResult, ExtractionError>(result);
    };
    DesktopCore::CancellationToken leaving, staying;
    std::expected<LocalDocumentResult, ExtractionError> left, stayed;
    std::atomic<bool> firstWaits = false, secondWaits = false;
    // Each caller's progress callback raises its own flag. Both must be up before the cancel,
    // otherwise the first caller might leave as the only one and end the extraction.
    std::thread first([&] { left = cache->value("k", [&](const LocalDocumentProgress&) { firstWaits = true; }, operation, leaving); });
    std::thread second([&] { stayed = cache->value("k", [&](const LocalDocumentProgress&) { secondWaits = true; }, operation, staying); });
    while (!firstWaits || !secondWaits) std::this_thread::yield();
    leaving.cancel();
    // The thread writes a plain variable, so it has to be joined before that result is read.
    first.join();
    ASSERT_FALSE(left);
    EXPECT_TRUE(left.error().isCancelled());
    release.set_value();
    second.join();
    ASSERT_TRUE(stayed) << stayed.error().description();
    EXPECT_EQ(stayed->text, "klaar");
    EXPECT_FALSE(stopped);
    EXPECT_EQ(started, 1);

    DesktopCore::CancellationToken alone;
    std::promise<void> never;
    // The operation holds the gate by reference, so the next run meets this new, closed one.
    // Replacing it is sound only here, after the second caller has its result and no run is
    // reading the old gate.
    gate = never.get_future().share();
    std::expected<LocalDocumentResult, ExtractionError> gone;
    std::thread only([&] { gone = cache->value("other", nullptr, operation, alone); });
    while (started == 1) std::this_thread::yield();
    // This time the only caller leaves, so the cancel reaches the extraction's own token and ends
    // its loop.
    alone.cancel();
    only.join();
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().isCancelled());
    while (!stopped) std::this_thread::yield();
    // The stopped extraction's failure is not kept: the next read starts afresh.
    while (cache->size() != 1) std::this_thread::yield();
    // Opening the gate lets the fresh run end by itself. That makes three starts: "k", the stopped
    // "other" and this one.
    never.set_value();
    EXPECT_EQ(cache->value("other", nullptr, operation, {})->text, "klaar");
    EXPECT_EQ(started, 3);
}

// A run stopped while the finished text is being handed to its callers gets that text or a stop,
// and is never left waiting; the caller that stays gets the text every time.
TEST(DocumentReader, ACallerStoppedAsItsExtractionFinishesIsNeverLeftWaiting)
{
    LocalDocumentResult longDocument;
    longDocument.text = std::string(4'000'000, 'x'); // copying it keeps the hand-over busy for a while
    // The clash depends on timing, so it is tried 200 times, each round with a new cache and new
    // flags.
    for (int round = 0; round < 200; ++round) {
        auto cache = std::make_shared<DocumentExtractionCache>();
        std::atomic<bool> finish = false, secondDone = false;
        auto operation = [&](const std::function<void(const LocalDocumentProgress&)>& progress, const DesktopCore::CancellationToken&) {
            while (!finish) progress({LocalDocumentProgress::Stage::reading, std::nullopt, std::nullopt, 0});
            return std::expected<LocalDocumentResult, ExtractionError>(longDocument);
        };
        DesktopCore::CancellationToken stopping;
        // Registered before the caller's own handler, so the stop reaches that caller only once the
        // extraction has ended and the other caller has its text.
        auto endFirst = stopping.onCancel([&] {
            finish = true;
            while (!secondDone) std::this_thread::yield();
        });
        std::expected<LocalDocumentResult, ExtractionError> stopped, stayed;
        std::atomic<bool> firstWaits = false, secondWaits = false;
        // Either caller may come first, and so be handed the text first.
        auto stop = [&] { stopped = cache->value("k", [&](const LocalDocumentProgress&) { firstWaits = true; }, operation, stopping); };
        auto stay = [&] {
            // The default token is cancelled by nobody, so this caller has to get the text. The
            // flag goes up only after the result is stored.
            stayed = cache->value("k", [&](const LocalDocumentProgress&) { secondWaits = true; }, operation, {});
            secondDone = true;
        };
        // Even rounds start the stopping caller first, odd rounds the staying one. The two lambdas
        // have different types, so both are wrapped to give the conditional one common type.
        std::thread first(round % 2 == 0 ? std::function<void()>(stop) : std::function<void()>(stay));
        while (!firstWaits && !secondWaits) std::this_thread::yield();
        std::thread second(round % 2 == 0 ? std::function<void()>(stay) : std::function<void()>(stop));
        while (!firstWaits || !secondWaits) std::this_thread::yield();
        stopping.cancel();
        // If a caller were left waiting, the test would hang at a join rather than fail an
        // expectation.
        first.join();
        second.join();
        // Both endings are accepted for the stopped caller: the whole text, or an error that says
        // cancelled.
        EXPECT_TRUE(stopped ? stopped->text.size() == longDocument.text.size() : stopped.error().isCancelled()) << "round " << round;
        ASSERT_TRUE(stayed) << stayed.error().description();
        EXPECT_EQ(stayed->text.size(), longDocument.text.size());
    }
}

// A read is keyed by the file's size and modification time: an unchanged file comes from the cache,
// a touched or resized one is extracted again.
TEST(DocumentReader, AChangedFileIsExtractedAgain)
{
    TempFolder folder;
    DocumentReader reader({}, nullptr, std::make_shared<DocumentExtractionCache>());
    const std::string file = folder.write("brief.rtf", "{\\rtf1 aaa}");
    // A failed read yields its description, so a mismatch shows the reason instead of an empty
    // value.
    const auto text = [&] {
        auto result = reader.read(file, nullptr, {});
        return result ? result->text : result.error().description();
    };
    EXPECT_EQ(text(), "aaa");
    const auto written = std::filesystem::last_write_time(file);
    folder.write("brief.rtf", "{\\rtf1 bbb}");
    // "bbb" is as long as "aaa", and putting the old time back makes size and time match the first
    // read, so the new content goes unseen.
    std::filesystem::last_write_time(file, written);
    EXPECT_EQ(text(), "aaa") << "same size, same time: the cached result";
    // Only the time moves, by a set five seconds, so the outcome does not hang on how finely the
    // file system records times.
    std::filesystem::last_write_time(file, written + std::chrono::seconds(5));
    EXPECT_EQ(text(), "bbb");
    folder.write("brief.rtf", "{\\rtf1 bbbb}");
    // The time equals that of the previous read; only the extra byte sets this file apart.
    std::filesystem::last_write_time(file, written + std::chrono::seconds(5));
    EXPECT_EQ(text(), "bbbb");
    const auto missing = reader.read((folder.path / "weg.rtf").string(), nullptr, {});
    ASSERT_FALSE(missing) << "a missing file fails before any extraction";
    // The failure comes as a file system error with its standard code, not as a document error
    // with a message for the user.
    EXPECT_EQ(missing.error().kind, ExtractionError::Kind::fileSystem);
    EXPECT_EQ(missing.error().fileSystemError, std::errc::no_such_file_or_directory);
}

TEST(DocumentReader, AFileOverFiftyMegabytesIsRefusedBeforeItIsRead)
{
    TempFolder folder;
    DocumentReader reader({}, nullptr, std::make_shared<DocumentExtractionCache>());
    const std::string file = folder.write("groot.pdf", "");
    // Resizing sets the length without writing fifty megabytes of data; the added bytes read as
    // zeros.
    std::filesystem::resize_file(file, DocumentReader::maxFileBytes + 1);
    EXPECT_EQ(reader.readLines(file, 0, 10, nullptr, {}),
              (DocumentReader::ReadOutcome{true, "Dit document is groter dan de lokale leeslimiet van 50 MB. De inhoud is niet gelezen."}));
    // At the limit itself the size check lets the file through, and the different message shows
    // that the PDF reader was reached.
    std::filesystem::resize_file(file, DocumentReader::maxFileBytes);
    EXPECT_EQ(reader.readLines(file, 0, 10, nullptr, {}),
              (DocumentReader::ReadOutcome{
                  true, "Deze PDF kan niet worden geopend: het bestand is geen geldige PDF of is beschadigd. De inhoud is niet gelezen."}))
        << "exactly fifty megabytes is read";
}

// A document's plain text for a search: documents only, pictures never, whatever the reader reads.
TEST(DocumentReader, PlainTextIsReadFromDocumentsOnly)
{
    TempFolder folder;
    // Forced recognition and pictures as text are the widest settings, so what documentText passes
    // over below is not a matter of options.
    const DocumentReader reader({LocalOCRMode::force, true, std::nullopt, {}}, nullptr, std::make_shared<DocumentExtractionCache>());
    const std::string letter = folder.write("brief.rtf", "{\\rtf1 Beste ouders}");
    const std::string photo = folder.write("foto.png", "geen beeld");
    const std::string note = folder.write("notitie.txt", "tekst");
    EXPECT_TRUE(reader.canRead(photo));
    DocumentReader searching = reader;
    // There are three answers to tell apart: text, nothing because the file is not a document, and
    // "failed" for an error.
    const auto text = [&](const std::string& file) { return searching.documentText(file, {}).value_or(std::optional<std::string>("failed")); };
    EXPECT_EQ(text(letter), std::optional<std::string>("Beste ouders"));
    // The file is not a real picture, so trying to open it would have failed. Getting nothing
    // shows that it was passed over.
    EXPECT_EQ(text(photo), std::nullopt);
    EXPECT_EQ(text(note), std::nullopt);
    EXPECT_FALSE(searching.documentText((folder.path / "weg.docx").string(), {})) << "a failed read is an error";
}

// A tool gets the numbered window or an "Error: " refusal; the extraction's progress reaches the
// run's event stream under the file's name.
// Each stage reaches the run by its own name, with the pages as reported, absent ones staying absent.
TEST(DocumentReader, ProgressReachesTheRunAsOneDocumentEvent)
{
    using Stage = LocalDocumentProgress::Stage;
    const struct {
        LocalDocumentProgress reported;
        const char* stage;
    } cases[] = {
        {{Stage::reading, std::nullopt, std::nullopt, 0.0}, "reading"},
        {{Stage::ocr, 3, 12, 0.25}, "ocr"},
        {{Stage::vision, 7, std::nullopt, 0.5}, "vision"},
        {{Stage::converting, std::nullopt, 4, 1.0}, "converting"},
    };
    for (const auto& c : cases) {
        std::vector<DesktopAgent::AgentEvent> sent;
        DocumentReadProgress::emit({"scan.pdf", c.reported}, [&](DesktopAgent::AgentEvent event) { sent.push_back(std::move(event)); });
        ASSERT_EQ(sent.size(), 1u) << c.stage;
        // The cast gives a null pointer for an event of another kind, so it is checked before any
        // field is read.
        const auto* progress = sent[0].as<DesktopAgent::AgentEvent::DocumentProgress>();
        ASSERT_NE(progress, nullptr) << c.stage;
        EXPECT_EQ(progress->fileName, "scan.pdf");
        // The event carries the stage as text, in the same spelling as the stored raw values of
        // the stages.
        EXPECT_EQ(progress->stage, c.stage);
        EXPECT_EQ(progress->page, c.reported.page) << c.stage;
        EXPECT_EQ(progress->totalPages, c.reported.totalPages) << c.stage;
        EXPECT_EQ(progress->progress, c.reported.progress) << c.stage;
    }
}

TEST(DocumentReader, AToolGetsNumberedLinesOrARefusalAndTheRunHearsTheProgress)
{
    TempFolder folder;
    DocumentReader reader({}, nullptr, std::make_shared<DocumentExtractionCache>());
    std::vector<DesktopAgent::AgentEvent::DocumentProgress> heard;
    std::mutex lock;
    DesktopAgent::ToolContext::Setup setup;
    setup.emit = [&](DesktopAgent::AgentEvent event) {
        // Other kinds of event are ignored, and the lock lets the emitter be called from a thread
        // other than the test's.
        if (const auto* progress = event.as<DesktopAgent::AgentEvent::DocumentProgress>()) {
            std::lock_guard guard(lock);
            heard.push_back(*progress);
        }
    };
    const DesktopAgent::ToolContext context(std::move(setup));
    const std::string file = folder.write("brief.rtf", "{\\rtf1 Beste ouders,\\par Tot vrijdag.}");
    const auto answer = reader.readForTool(file, "/brief.rtf", 0, 100, context, {});
    ASSERT_TRUE(answer);
    // The header is put before the text and the rows are numbered afterwards, so it shares row 1
    // with the first line and adds nothing to the count of 2.
    EXPECT_EQ(*answer, "     1\t[Gelezen: regels 1-2 van 2. Afbeeldingen en visuele inhoud zijn niet beoordeeld; presenteer dit document niet "
                       "als volledig visueel gelezen.] Beste ouders,\n     2\tTot vrijdag.");
    ASSERT_FALSE(heard.empty());
    // Read directly, the reports carry the file's name and the pipeline's report unchanged.
    std::vector<DocumentReadProgress> reports;
    // This reader has an empty cache. The one above already holds the result for this file and
    // would run no extraction to report on.
    ASSERT_TRUE(DocumentReader({}, nullptr, std::make_shared<DocumentExtractionCache>()).read(file, [&](const DocumentReadProgress& report) {
        std::lock_guard guard(lock);
        reports.push_back(report);
    }, {}));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (DocumentReadProgress{"brief.rtf", {LocalDocumentProgress::Stage::reading, std::nullopt, 1, 1.0}}));
    // The same progress under another file name must differ, so the name takes part in the
    // comparison.
    EXPECT_NE(reports.back(), (DocumentReadProgress{"brief.docx", reports.back().progress}));
    EXPECT_EQ(heard.front().fileName, "brief.rtf");
    EXPECT_EQ(heard.front().stage, "reading");
    EXPECT_EQ(heard.back().progress, 1.0);
    // A refusal is an ordinary answer that starts with "Error: ", so the tool has text to pass on
    // either way.
    EXPECT_EQ(reader.readForTool(file, "/brief.rtf", 5, 100, context, {}), "Error: Regeloffset 5 valt buiten de uitgelezen tekst (2 regels).");
    EXPECT_EQ(reader.readForTool(folder.write("kapot.docx", "geen pakket"), "/kapot.docx", 0, 100, context, {}),
              "Error: Dit document kan niet worden geopend: Het bestand is geen geldig ZIP-pakket. De inhoud is niet gelezen.");
}
