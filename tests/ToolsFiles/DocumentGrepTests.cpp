/*
 * Tests grep and glob of FileBackend on real temporary folders, a work folder and a second one
 * mounted under it as the project folder "site". Document texts come from a scripted reader that
 * the tool context hands to the backend, not from the bytes on disk. The reader, the clock and the
 * cancellation token are shared between the fixture and the code under test, so a test can let
 * time pass during a read or cancel in the middle of a walk. The reader's record of the names it
 * was asked for shows which documents were reached and in what order.
 */
#include "ToolsFiles/FileBackend.h"
#include "ToolsFiles/FolderDescriptors.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

using namespace ToolsFiles;
using namespace DesktopAgent;

namespace {

// A document reader that gives each document's text by its file name and keeps the order it was asked in.
class NamedTexts final : public DocumentReading {
public:
    std::map<std::string, std::string> texts;
    std::vector<std::string> asked;
    std::shared_ptr<DesktopCore::ManualClock> clock;
    // Reading this name takes 31 seconds of the clock.
    std::string slow;

    // This answers false for an rtf file, yet the search still puts one to documentText, as the
    // first test shows.
    bool canRead(const std::string& fileLocation) const override { return fileLocation.ends_with(".docx"); }
    std::expected<std::string, ToolError> readForTool(const std::string&, const std::string&, std::int64_t, std::int64_t,
                                               const ToolContext&, const DesktopCore::CancellationToken&) override
    {
        return "";
    }
    std::expected<std::optional<std::string>, ToolError> documentText(const std::string& fileLocation,
                                                                   const DesktopCore::CancellationToken&) override
    {
        const std::string name = std::filesystem::path(fileLocation).filename().string();
        asked.push_back(name);
        // Time moves during the read itself, so the limit is passed while this document is in
        // hand. The clock must have been set before, which the fixture's constructor does.
        if (name == slow) clock->advance(std::chrono::seconds(31));
        const auto found = texts.find(name);
        // An unknown name is a success without text, not an error, so the search goes on to the
        // next document.
        if (found == texts.end()) return std::optional<std::string>();
        return std::optional(found->second);
    }
};

class DocumentGrepTest : public ::testing::Test {
protected:
    // The folder must be declared before the two paths, because their initialisers call it and
    // members are initialised in order of declaration.
    TestSupport::TemporaryFolder temporary;
    std::string work = temporary.folder("work");
    std::string mounted = temporary.folder("mounted");
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<NamedTexts> reader = std::make_shared<NamedTexts>();
    DesktopCore::CancellationToken token;

    // The reader has to move the very clock that the backend is given, or the time limit would
    // never be reached.
    DocumentGrepTest() { reader->clock = clock; }

    // Builds a new context on each call. Without the reader no services are set at all, which is
    // how the tests get a search of plain text files only.
    std::shared_ptr<ToolContext> context(bool withReader)
    {
        auto made = std::make_shared<ToolContext>(ToolContext::Setup{
            .scope = ChatScope{AccountScope{"u1", "tenant", "production"}, "c1"},
            .workspace = std::make_shared<const Workspace>(work, std::map<std::string, std::string>{{"site", mounted}})});
        if (withReader) {
            ToolServices services;
            services.documents = reader;
            made->setServices(std::move(services));
        }
        return made;
    }
    void put(const std::string& path, std::string_view text) const
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode and a string_view keep the bytes as given, zero bytes included.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Flattens each hit to "path:line:text" so that a whole result compares as a list of strings.
    // A failed search is reported here and then gives an empty list.
    std::vector<std::string> found(const std::shared_ptr<ToolContext>& on, const std::string& search,
                                   const std::string& path = "/", const std::optional<std::string>& filter = std::nullopt)
    {
        const FileBackend backend(*on, token, clock);
        auto hits = backend.grep(search, path, filter, false);
        EXPECT_TRUE(hits);
        std::vector<std::string> rows;
        for (const auto& hit : hits.value_or(std::vector<GrepMatch>{}))
            rows.push_back(hit.path + ":" + std::to_string(hit.line) + ":" + hit.text);
        return rows;
    }
};

TEST_F(DocumentGrepTest, DocumentsAreSearchedAfterTheTextFilesInWalkOrder)
{
    put(work + "/notes.txt", "budget in text\n");
    put(work + "/notes.rtf", "budget in rtf source\n");
    // The length 10 is given because a plain literal would end at the zero byte, after "budget".
    put(work + "/report.docx", std::string("budget\0zip", 10));
    put(work + "/a/early.docx", "x");
    put(work + "/b/late.docx", "x");
    put(work + "/.git/hidden.docx", "x");
    put(mounted + "/plan.docx", "x");
    // The documents' words exist only here; most files on disk hold just "x", so a hit for them
    // proves that the reader's text was searched.
    reader->texts = {{"report.docx", "intro\nthe budget line\n"},
                     {"early.docx", "budget " + std::string(600, 'e')},
                     {"late.docx", "a budget"},
                     {"hidden.docx", "budget"},
                     {"plan.docx", "budget plan"}};
    // A long line is cut: 7 characters of "budget " and 493 more make 500, then an ellipsis. The
    // document's own line has 607.
    const std::string cut = "budget " + std::string(493, 'e') + "\u2026";
    EXPECT_EQ(found(context(true), "budget"),
              (std::vector<std::string>{"/notes.txt:1:budget in text", "/report.docx:2:the budget line",
                                        "/b/late.docx:1:a budget", "/a/early.docx:1:" + cut,
                                        "/project-folders/site/plan.docx:1:budget plan"}));
    // The rtf file went to the reader, which had no text for it; .git is never entered.
    EXPECT_EQ(reader->asked, (std::vector<std::string>{"notes.rtf", "report.docx", "late.docx", "early.docx", "plan.docx"}));

    // A folder, a single document and a filter narrow what is read.
    reader->asked.clear();
    EXPECT_EQ(found(context(true), "budget", "/b"), (std::vector<std::string>{"/b/late.docx:1:a budget"}));
    EXPECT_EQ(found(context(true), "budget", "/report.docx"), (std::vector<std::string>{"/report.docx:2:the budget line"}));
    EXPECT_EQ(found(context(true), "budget", "/", "*.txt"), (std::vector<std::string>{"/notes.txt:1:budget in text"}));
    // Only two names for three searches: the "*.txt" filter kept every document from being read.
    EXPECT_EQ(reader->asked, (std::vector<std::string>{"late.docx", "report.docx"}));

    // Without a reader the rtf file is text, the docx with a zero byte is passed over.
    reader->asked.clear();
    EXPECT_EQ(found(context(false), "budget"),
              (std::vector<std::string>{"/notes.rtf:1:budget in rtf source", "/notes.txt:1:budget in text"}));
    EXPECT_TRUE(reader->asked.empty());
}

// A cancellation met while a mounted project folder at the work folder's root is walked drops that
// folder's whole part and nothing else; met in the searched folder itself, or before a document is
// read, it fails the call.
TEST_F(DocumentGrepTest, ACancelledWalkOfAMountedFolderEndsOnlyThatFoldersPart)
{
    put(work + "/top.md", "find me\n");
    put(work + "/sub/below.md", "find me\n");
    put(mounted + "/first.md", "find me\n");
    put(mounted + "/inside-mount/deep.md", "find me\n");
    std::string stopAt;
    // The hook is called with names met during a walk and cancels in the middle of it when the
    // chosen one comes up.
    FolderDescriptors::setWalkHookForTesting([&](std::string_view name) {
        if (name == stopAt) token.cancel();
    });
    // The hook is static and refers to this test's locals, so the destructor clears it on every
    // way out of the test.
    struct Unhook {
        ~Unhook() { FolderDescriptors::setWalkHookForTesting({}); }
    } unhook;

    // One lambda serves both glob and grep: the caller says how an item is shown, and an error
    // that is not a ToolError is listed as a path not found.
    const auto outcome = [](const auto& result, const auto& shown) {
        if (!result) {
            const auto* error = std::get_if<ToolError>(&result.error());
            return "failed: " + (error ? error->description() : std::string("path not found"));
        }
        std::string listed;
        for (const auto& item : *result)
            listed += shown(item) + ";";
        return listed;
    };
    const std::string cancelled = "failed: " + ToolError(AgentError::cancelled()).description();
    struct Case {
        std::string stopAt;
        std::string operation;
        std::string expected;
    };
    // Stopping at "inside-mount" loses first.md too, since the mounted part is dropped whole. With
    // documents the same cancellation fails the call, because the token is still cancelled when
    // their turn comes. The name "none" matches nothing and gives the full lists: glob's in path
    // order, grep's in walk order.
    const Case cases[] = {
        {"inside-mount", "glob", "/sub/below.md;/top.md;"},
        {"inside-mount", "grep", "/top.md:1;/sub/below.md:1;"},
        {"inside-mount", "grep with documents", cancelled},
        {"sub", "glob", cancelled},
        {"sub", "grep", cancelled},
        {"none", "glob", "/project-folders/site/first.md;/project-folders/site/inside-mount/deep.md;/sub/below.md;/top.md;"},
        {"none", "grep", "/top.md:1;/sub/below.md:1;/project-folders/site/first.md:1;/project-folders/site/inside-mount/deep.md:1;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAt + ", " + c.operation);
        stopAt = c.stopAt;
        // A cancelled token would spoil the next case, so each gets a new one. It goes into the
        // member because that is the one the hook cancels.
        token = DesktopCore::CancellationToken();
        const auto on = context(c.operation == "grep with documents");
        const FileBackend backend(*on, token, clock);
        if (c.operation == "glob")
            EXPECT_EQ(outcome(backend.glob("**/*.md", std::nullopt), [](const FileInfo& file) { return file.path; }), c.expected);
        else
            EXPECT_EQ(outcome(backend.grep("find", "/", std::nullopt, false),
                              [](const GrepMatch& hit) { return hit.path + ":" + std::to_string(hit.line); }),
                      c.expected);
    }
}

TEST_F(DocumentGrepTest, AtMostThreeHundredDocumentsAndThirtySecondsAreRead)
{
    for (int i = 0; i < 301; ++i) {
        char name[32];
        // Padding to three digits makes name order the same as number order, so d299 is the 300th
        // document and d300 the one left out.
        std::snprintf(name, sizeof name, "d%03d.docx", i);
        put(work + "/" + name, "x");
        reader->texts[name] = "hit";
    }
    EXPECT_EQ(found(context(true), "hit").size(), 300u);
    EXPECT_EQ(reader->asked.size(), 300u);
    EXPECT_EQ(reader->asked.back(), "d299.docx");

    // The document that ends the 30 seconds is still reported; none is started after it.
    reader->asked.clear();
    // The first document costs no time; the second takes 31 seconds, past the limit of 30, so d002
    // is never asked for.
    reader->slow = "d001.docx";
    EXPECT_EQ(found(context(true), "hit"), (std::vector<std::string>{"/d000.docx:1:hit", "/d001.docx:1:hit"}));
    EXPECT_EQ(reader->asked.size(), 2u);
}

} // namespace
