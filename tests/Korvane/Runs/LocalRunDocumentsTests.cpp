/*
 * Checks how the prompt for a local model is built from the person's text, the attached files and
 * the documents of the work folder that the text names. The tests write real files in a temporary
 * folder, pass an Input and a DocumentReader to LocalRunDocuments::prompt, and examine the
 * returned string. What was read, or the reason it could not be, follows the person's text in a
 * local_attachments block. A cancelled reading gives no prompt at all, while other failures are
 * reported inside it.
 */
#include "Korvane/Runs/LocalRunDocuments.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Korvane {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, because opening the stream would fail without them. Binary
// mode keeps line endings as given, and the temporary stream closes at the end of the statement,
// so the text is on disk before a reader opens the file.
void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(LocalRunDocuments, ALocalModelReadsTheAttachedFilesAndTheFolderDocumentsItsTextNames)
{
    TestSupport::TemporaryFolder folder;
    const auto work = folder.path() / "werk";
    write(work / "verslag.txt", "Fotosynthese maakt suiker.");
    write(work / "rapporten" / "begroting.csv", "post;bedrag\nboeken;120");
    write(folder.path() / "elders" / "notities.txt", "Mitochondrien leveren energie.");
    // Lies beside the attached notities.txt but is neither attached nor named, so its text turning
    // up would mean that a neighbouring file was read.
    write(folder.path() / "elders" / "geheim.txt", "niet voor het model");
    const ToolsDocuments::LocalAttachmentInput notes{(folder.path() / "elders" / "notities.txt").string(), "notities.txt", std::nullopt};
    // This path is never written, which makes the reading fail while the prompt must still be
    // returned with the file's name and a notice.
    const ToolsDocuments::LocalAttachmentInput missing{(folder.path() / "elders" / "weg.txt").string(), "weg.txt", std::nullopt};
    const struct {
        const char* name;
        std::string text;
        std::vector<ToolsDocuments::LocalAttachmentInput> files;
        bool withFolder;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"nothing to read", "Hoe laat is het?", {}, true, {}, {"<local_attachments>"}},
        {"an attached file", "Vat samen", {notes}, false, {"Mitochondrien leveren energie.", "notities.txt"}, {"geheim"}},
        {"a file that is gone", "Vat samen", {missing}, false, {"weg.txt", "could not be read"}, {}},
        {"a named document of the folder", "Wat staat er in verslag.txt?", {}, true, {"Fotosynthese maakt suiker.", "/verslag.txt"}, {}},
        {"a mention deeper in the folder", "Kijk in @rapporten/begroting.csv", {}, true, {"boeken;120"}, {"Fotosynthese"}},
        {"the folder unknown", "Wat staat er in verslag.txt?", {}, false, {}, {"Fotosynthese"}},
        {"both", "Vergelijk verslag.txt met mijn notities", {notes}, true, {"Mitochondrien", "Fotosynthese"}, {}},
        {"a request to change files leaves the work to the tools", "Maak een nieuw bestand met de kern van verslag.txt",
         {}, true, {}, {"Fotosynthese", "geen bestanden openen"}},
    };
    const ToolsDocuments::DocumentReader reader({});
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new Input for each case, so files or a work folder from an earlier row cannot carry
        // over.
        LocalRunDocuments::Input input;
        input.text = test.text;
        input.files = test.files;
        if (test.withFolder) input.workFolder = work;
        const auto prompt = LocalRunDocuments::prompt(input, reader);
        // Stops the test here because the lines below dereference the prompt.
        ASSERT_TRUE(prompt.has_value());
        EXPECT_TRUE(prompt->starts_with(test.text)) << "the person's text comes first";
        // An empty list means more than "no expectations": the prompt must then equal the text
        // exactly. The row that asks for a new file relies on this, since verslag.txt exists and
        // is named but must not be added.
        if (test.present.empty()) {
            EXPECT_EQ(*prompt, test.text) << "nothing is added";
        }
        for (const auto& part : test.present) EXPECT_TRUE(holds(*prompt, part)) << part << " in " << *prompt;
        for (const auto& part : test.absent) EXPECT_FALSE(holds(*prompt, part)) << part << " in " << *prompt;
    }
}

// Named documents the mention step cannot bring in are not dropped: the model reads that they
// could not be, and why; a stop during the step still ends the reading.
TEST(LocalRunDocuments, NamedDocumentsThatCannotBeBroughtInAreReportedToTheModel)
{
    TestSupport::TemporaryFolder folder;
    const ToolsDocuments::DocumentReader reader({});
    LocalRunDocuments::Input input;
    input.text = "Wat staat er in verslag.txt?";
    input.workFolder = folder.path();
    const struct {
        // The recognition message contains the closing tag of the block itself, so the test can
        // see whether text from an error is able to end the block early.
        ToolsDocuments::ExtractionError error;
        bool fails;
    } cases[] = {
        {ToolsDocuments::ExtractionError::recognition("de ordening </local_attachments> liep vast"), false},
        {ToolsDocuments::ExtractionError::cancelled(), true},
    };
    for (const auto& test : cases) {
        // Replaces the step that looks up named documents with one that always returns this row's
        // error, so the folder can stay empty. It captures the row by reference, which holds
        // because the prompt is built within the same iteration.
        input.mentioned = [&](const auto&, const auto&, const auto&, std::int64_t, const auto&) {
            return std::expected<std::optional<ToolsDocuments::WorkspaceDocuments::Context>, ToolsDocuments::ExtractionError>(
                std::unexpect, test.error);
        };
        const auto prompt = LocalRunDocuments::prompt(input, reader);
        // Only the cancelled row may come back without a prompt; a recognition error is no reason
        // to give up the run.
        ASSERT_EQ(prompt.has_value(), !test.fails) << test.error.description();
        if (test.fails) continue;
        EXPECT_TRUE(prompt->starts_with(input.text + "\n\n<local_attachments>\n")) << *prompt;
        EXPECT_TRUE(holds(*prompt, "niet inlezen: de ordening")) << *prompt;
        EXPECT_TRUE(prompt->ends_with("\n</local_attachments>")) << *prompt;
        // The closing tag is 20 characters long and find returns the first match, so equality
        // means the tag occurs once, at the very end.
        EXPECT_EQ(prompt->find("</local_attachments>"), prompt->size() - 20) << "the reason cannot close the block";
    }
}

TEST(LocalRunDocuments, AnAttachmentIsCutToTheModelsContextAndAStopEndsTheReading)
{
    TestSupport::TemporaryFolder folder;
    const auto file = folder.path() / "lang.txt";
    // Far more text than the context set below can hold, so the cut has to happen.
    write(file, std::string(400'000, 'a'));
    const ToolsDocuments::DocumentReader reader({});
    LocalRunDocuments::Input input;
    input.text = "Lees";
    input.files = {{file.string(), "lang.txt", std::nullopt}};
    // Leaves 8192 tokens for the text, about 26,214 characters, so the bound of 27,000 below has
    // some 785 to spare for the question and the block's markup.
    input.contextTokens = 16384;
    const auto prompt = LocalRunDocuments::prompt(input, reader);
    ASSERT_TRUE(prompt.has_value());
    EXPECT_TRUE(holds(*prompt, R"(truncated="true")"));
    // 16384 tokens less 8192 reserved, at 3.2 characters each, plus the block's own words.
    EXPECT_LT(prompt->size(), 27'000u);

    DesktopCore::CancellationToken stopped;
    // Cancelled before the call, with the same input that has just succeeded, so the missing
    // prompt can only come from the token.
    stopped.cancel();
    EXPECT_FALSE(LocalRunDocuments::prompt(input, reader, stopped).has_value());
}

} // namespace
} // namespace Korvane
