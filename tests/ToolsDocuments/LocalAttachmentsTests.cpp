/*
 * Runs LocalAttachments against real files: most tests write fixtures into a TemporaryFolder, read
 * them back through readAll and compare contents and failures. A refused attachment is expected as
 * an entry in failures next to what was read, while a cancelled read fails as a whole. The
 * expected texts are matched literally, so a changed message in the reading code must be changed
 * here too. The prompt and JSON tests at the end work on values alone and touch no files.
 */
#include "ToolsDocuments/LocalAttachments.h"

#include "support/TemporaryFolder.h"

#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unordered_set>

using namespace ToolsDocuments;
using DesktopAgent::ToolError;
using TestSupport::TemporaryFolder;

namespace {

// Parent folders are made first because ofstream does not create them. Binary mode keeps the bytes
// exactly as given, which the decoding and size tests rely on. The stream is a temporary that
// closes at the end of the statement, so the file is complete before it is read.
void write(const std::string& path, std::string_view bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Expects the call as a whole to succeed; refusals of single files arrive in failures instead.
// EXPECT is used because ASSERT cannot return from a function with a result. After an error the
// caller gets an empty result, so its own size checks fail without touching a missing value.
LocalAttachmentsResult readAll(const std::vector<LocalAttachmentInput>& inputs, const std::vector<std::string>& roots, std::int64_t limit = 100'000,
                               const LocalAttachments::Readers& readers = LocalAttachments::defaultReaders())
{
    auto result = LocalAttachments::read(inputs, roots, readers, limit);
    EXPECT_TRUE(result.has_value());
    return result.value_or(LocalAttachmentsResult{});
}

} // namespace

// Every way an attachment can be refused, each with the message the model and the user read.
TEST(LocalAttachments, RefusesWhatLiesOutsideTheAllowedFoldersOrHasNoReader)
{
    TemporaryFolder temporary;
    const std::string allowed = temporary.folder("toegestaan");
    const std::string outside = temporary.folder("elders");
    // The name starts with the full text of the allowed folder, so comparing paths as plain
    // strings would let near.txt in. Roots have to match on whole path components.
    const std::string sibling = temporary.folder("toegestaanx");
    write(allowed + "/notes.txt", "hallo");
    write(allowed + "/photo.png", "not really a picture");
    write(outside + "/secret.txt", "geheim");
    write(sibling + "/near.txt", "bijna");
    // The link itself lies in the allowed folder and only its target lies outside, so the path
    // must be resolved before it is compared with the roots.
    std::filesystem::create_symlink(outside + "/secret.txt", allowed + "/link.txt");
    ::mkfifo((allowed + "/pipe.txt").c_str(), 0600);
    // The pipe and this folder both have a .txt name, so the extension alone would let them
    // through and the kind of file must be checked. For the pipe that has to happen before it is
    // opened: opening a FIFO for reading normally blocks until a writer appears.
    std::filesystem::create_directory(allowed + "/map.txt");

    struct Case {
        std::string path;
        std::vector<std::string> roots;
        std::string reason; // empty: read
    };
    // The order of the checks shows in the messages: weg.txt without any roots is reported as
    // missing, not as outside the folders. A leading ~ is not expanded and counts as not local,
    // just like a relative path. Dot segments are resolved first, so "/../elders/secret.txt" is
    // refused although it begins with the allowed folder, and "/./notes.txt" is read. An empty
    // list of roots admits nothing, whereas "/" admits notes.txt.
    const std::vector<Case> cases{
        {"docs/a.txt", {allowed}, "Geen lokaal bestand."},
        {"~/notes.txt", {allowed}, "Geen lokaal bestand."},
        {allowed + "/weg.txt", {allowed}, "Het bestand bestaat niet (meer): weg.txt."},
        {outside + "/secret.txt", {allowed}, "Bestandspad valt buiten de expliciet toegestane mappen."},
        {allowed + "/link.txt", {allowed}, "Bestandspad valt buiten de expliciet toegestane mappen."},
        {allowed + "/../elders/secret.txt", {allowed}, "Bestandspad valt buiten de expliciet toegestane mappen."},
        {sibling + "/near.txt", {allowed}, "Bestandspad valt buiten de expliciet toegestane mappen."},
        {allowed + "/notes.txt", {}, "Bestandspad valt buiten de expliciet toegestane mappen."},
        {allowed + "/weg.txt", {}, "Het bestand bestaat niet (meer): weg.txt."},
        {allowed + "/photo.png", {allowed}, "Dit bestandstype kan offline niet worden gelezen."},
        {allowed + "/pipe.txt", {allowed}, "Het gekozen pad is geen bestand."},
        {allowed + "/map.txt", {allowed}, "Het gekozen pad is geen bestand."},
        {allowed + "/notes.txt", {allowed}, ""},
        {allowed + "/notes.txt", {allowed + "/"}, ""},
        {allowed + "/./notes.txt", {allowed}, ""},
        {allowed + "/notes.txt", {"/"}, ""},
    };
    for (const Case& c : cases) {
        const auto result = readAll({{c.path, std::nullopt, std::nullopt}}, c.roots);
        if (c.reason.empty()) {
            ASSERT_EQ(result.contents.size(), 1u) << c.path;
            EXPECT_EQ(result.contents[0].text, "hallo");
        } else {
            ASSERT_EQ(result.failures.size(), 1u) << c.path;
            EXPECT_EQ(result.failures[0].reason, c.reason) << c.path;
            // No name was given in these inputs, so the last path component stands in, also for a
            // path that was refused: docs/a.txt is reported as a.txt.
            EXPECT_EQ(result.failures[0].fileName, std::filesystem::path(c.path).filename().string()) << c.path;
        }
    }
}

TEST(LocalAttachments, ARootThatIsALinkAdmitsWhatLiesInItsTarget)
{
    TemporaryFolder temporary;
    const std::string target = temporary.folder("doel");
    write(target + "/a.md", "# kop");
    std::filesystem::create_directory_symlink(target, temporary / "verwijzing");
    // The file is named by its real path and the root by the link, so they only match when the
    // root is resolved as well.
    const auto result = readAll({{target + "/a.md", std::nullopt, std::nullopt}}, {temporary / "verwijzing"});
    ASSERT_EQ(result.contents.size(), 1u);
    EXPECT_EQ(result.contents[0].fileName, "a.md");
}

// The budget is shared by the message: the file that exhausts it comes back cut, later readable
// files fail with the budget message, while files that fail for another reason keep that reason.
TEST(LocalAttachments, ShareOneBudgetCountedInUTF16UnitsAndNeverSplitACharacter)
{
    TemporaryFolder temporary;
    const std::string folder = temporary.folder("map");
    write(folder + "/a.txt", "12345678");
    write(folder + "/b.txt", "abcde");
    write(folder + "/c.txt", "x");
    // With a limit of 10, a.txt takes 8 and leaves 2, so b.txt is cut from "abcde" to "ab" and
    // nothing is left for c.txt. The second a.txt fails too: a repeated input is charged again,
    // not served from the first read. The given name B.txt replaces the one from the path.
    const auto result = readAll({{folder + "/a.txt", std::nullopt, std::nullopt},
                                 {folder + "/b.txt", "B.txt", std::nullopt},
                                 {folder + "/c.txt", std::nullopt, std::nullopt},
                                 {folder + "/weg.txt", std::nullopt, std::nullopt},
                                 {folder + "/a.txt", std::nullopt, std::nullopt}},
                                {folder}, 10);
    ASSERT_EQ(result.contents.size(), 2u);
    EXPECT_EQ(result.contents[0], (LocalAttachmentContent{"a.txt", "12345678", false, {}}));
    EXPECT_EQ(result.contents[1], (LocalAttachmentContent{"B.txt", "ab", true, {}}));
    ASSERT_EQ(result.failures.size(), 3u);
    EXPECT_EQ(result.failures[0], (LocalAttachmentFailure{"c.txt", "De leeslimiet voor bijlagen in dit bericht is bereikt."}));
    EXPECT_EQ(result.failures[1].reason, "Het bestand bestaat niet (meer): weg.txt.");
    EXPECT_EQ(result.failures[2].reason, "De leeslimiet voor bijlagen in dit bericht is bereikt.");

    write(folder + "/emoji.txt", "ab\xF0\x9F\x98\x80"); // 4 UTF-16 units
    // The emoji needs a surrogate pair, so a limit of 3 has room for "ab" and only half of it. The
    // character is dropped whole and the text ends at 2 units, one below the limit.
    const auto emoji = readAll({{folder + "/emoji.txt", std::nullopt, std::nullopt}}, {folder}, 3);
    ASSERT_EQ(emoji.contents.size(), 1u);
    EXPECT_EQ(emoji.contents[0].text, "ab");
    EXPECT_TRUE(emoji.contents[0].truncated);

    // A budget of zero gives a failure for the first file already, not an empty text marked as
    // truncated.
    EXPECT_EQ(readAll({{folder + "/c.txt", std::nullopt, std::nullopt}}, {folder}, 0).failures.at(0).reason,
              "De leeslimiet voor bijlagen in dit bericht is bereikt.");
}

TEST(LocalAttachments, TextFilesAreDecodedLeniently)
{
    TemporaryFolder temporary;
    const std::string folder = temporary.folder("map");
    // Starts with a UTF-8 byte order mark, which must not reach the text, and holds the byte FF,
    // which is never valid UTF-8 and comes back as the replacement character U+FFFD.
    write(folder + "/bom.txt", "\xEF\xBB\xBFhallo \xFF!");
    // These two files pin the boundary: exactly maxBytes is still read, one byte more is refused
    // outright instead of cut. The limit of 10'000'000 is roomy enough that the shared budget
    // cannot truncate the first one.
    write(folder + "/exact.log", std::string(TextFileAttachmentReader::maxBytes, 'a'));
    write(folder + "/groot.log", std::string(TextFileAttachmentReader::maxBytes + 1, 'a'));
    const auto result = readAll({{folder + "/bom.txt", std::nullopt, std::nullopt},
                                 {folder + "/exact.log", std::nullopt, std::nullopt},
                                 {folder + "/groot.log", std::nullopt, std::nullopt}},
                                {folder}, 10'000'000);
    ASSERT_EQ(result.contents.size(), 2u);
    EXPECT_EQ(result.contents[0].text, "hallo \xEF\xBF\xBD!");
    EXPECT_EQ(result.contents[1].text.size(), static_cast<std::size_t>(TextFileAttachmentReader::maxBytes));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].reason, "Dit tekstbestand is groter dan 5 MB.");
}

TEST(LocalAttachments, PicturesAreDocumentsOnlyWhenTheReaderReadsThemAsText)
{
    auto withImages = std::make_shared<DocumentReader>(LocalDocumentReadOptions{LocalOCRMode::automatic, true, {}, {}});
    auto withoutImages = std::make_shared<DocumentReader>(LocalDocumentReadOptions{});
    // The path /x has no extension and stays the same for all rows, so the differing answers can
    // only come from the file argument of canRead. None of the named files exist; the name is
    // enough to decide.
    const LocalAttachmentInput input{"/x", std::nullopt, std::nullopt};
    struct Case {
        std::string file;
        bool withImages;
        bool withoutImages;
    };
    // Only photo.png depends on the options of the reader. REPORT.PDF shows that the case of the
    // extension does not matter, and notes.txt is turned down here because plain text belongs to
    // the text reader.
    for (const Case& c : std::vector<Case>{{"photo.png", true, false},
                                           {"REPORT.PDF", true, true},
                                           {"slides.pptx", true, true},
                                           {"notes.txt", false, false},
                                           {"noextension", false, false}}) {
        EXPECT_EQ(DocumentAttachmentReader(withImages).canRead(c.file, input), c.withImages) << c.file;
        EXPECT_EQ(DocumentAttachmentReader(withoutImages).canRead(c.file, input), c.withoutImages) << c.file;
    }
    EXPECT_TRUE(TextFileAttachmentReader().canRead("A.MarkDown", input));
    // Passing a document reader puts it at the front of the list; without one a single reader
    // remains.
    EXPECT_EQ(LocalAttachments::defaultReaders(withImages).front()->kind(), "document");
    EXPECT_EQ(LocalAttachments::defaultReaders().size(), 1u);
}

TEST(LocalAttachments, WithoutReadersOrInputs)
{
    TemporaryFolder temporary;
    const std::string folder = temporary.folder("map");
    write(folder + "/a.txt", "a");
    // The file exists and lies within the root, so the empty list of readers is the only reason
    // left to refuse it.
    EXPECT_EQ(readAll({{folder + "/a.txt", std::nullopt, std::nullopt}}, {folder}, 10, {}).failures.at(0).reason,
              "Dit bestandstype kan offline niet worden gelezen.");
    // With nothing to read, a root that does not exist is no error. The prompt for an empty result
    // is an empty string, without the enclosing tags.
    EXPECT_EQ(readAll({}, {"/bestaat/niet"}), LocalAttachmentsResult{});
    EXPECT_EQ(LocalAttachments::promptBlock({}), "");
}

TEST(LocalAttachments, CancellingMidwayReturnsNothingRead)
{
    TemporaryFolder temporary;
    const std::string folder = temporary.folder("map");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) write(folder + "/" + name, name);
    DesktopCore::CancellationToken token;
    // Accepts every file and cancels from inside the second read, which makes the moment of
    // cancelling exact without threads or timing. The counter is mutable because read is const.
    struct CancellingReader final : LocalAttachmentReader {
        DesktopCore::CancellationToken token;
        mutable int reads = 0;
        std::string kind() const override { return "text"; }
        bool canRead(const std::filesystem::path&, const LocalAttachmentInput&) const override { return true; }
        std::expected<LocalAttachmentContent, ToolError> read(const std::filesystem::path& file, const LocalAttachmentInput& input, std::int64_t limit,
                                                              const DesktopCore::CancellationToken& callToken) const override
        {
            if (++reads == 2) this->token.cancel();
            return TextFileAttachmentReader().read(file, input, limit, callToken);
        }
    };
    auto reader = std::make_shared<CancellingReader>();
    // The reader cancels its own copy of the token, while LocalAttachments::read is handed the
    // original. The test therefore depends on copies sharing one cancelled state.
    reader->token = token;
    // Called directly because readAll takes no token and expects success. By the time of the
    // cancel a.txt has been read, yet the outcome is a stop error and that text is not handed
    // back.
    const auto result = LocalAttachments::read({{folder + "/a.txt", std::nullopt, std::nullopt},
                                                {folder + "/b.txt", std::nullopt, std::nullopt},
                                                {folder + "/c.txt", std::nullopt, std::nullopt}},
                                               {folder}, {reader}, 100, token);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().as<DesktopAgent::AgentError>() && result.error().as<DesktopAgent::AgentError>()->isStop());
}

TEST(LocalAttachments, PromptBlock)
{
    // The fourth field of the content, here "ignored", must not show up in the prompt, and the
    // truncated attribute is left out when it is false.
    EXPECT_EQ(LocalAttachments::promptBlock({{{"notes.txt", "abc", false, {"ignored"}}}, {}}),
              "<local_attachments>\n"
              "The user attached these files from this computer. They were read locally; quote and use them as sources.\n"
              "<attached_file name=\"notes.txt\">\nabc\n</attached_file>\n"
              "</local_attachments>");
    // Quotes and line breaks in a file name are escaped, so the name stays inside its attribute
    // and on one line, while the file text is passed on unchanged. Failures follow after the files
    // that were read.
    EXPECT_EQ(LocalAttachments::promptBlock({{{"a \"b\"\nc.txt", "<x>", true, {}}}, {{"d.pdf", "Geen lokaal bestand."}}}),
              "<local_attachments>\n"
              "The user attached these files from this computer. They were read locally; quote and use them as sources.\n"
              "<attached_file name=\"a \\\"b\\\"\\nc.txt\" truncated=\"true\">\n<x>\n</attached_file>\n"
              "These attached files could not be read; tell the user:\n"
              "- d.pdf: Geen lokaal bestand.\n"
              "</local_attachments>");
}


// The JSON form leaves out an absent name or type, reads null as absent and refuses a missing path;
// equal inputs hash alike, so a set of them holds each attachment once.
TEST(LocalAttachments, InputsHaveAJSONFormAndAHash)
{
    struct Case {
        const char* json;
        // Left empty when fromJSON must refuse the input.
        std::optional<LocalAttachmentInput> decoded;
    };
    // A null name counts as absent, but a value of the wrong type, such as 3 for the name or 7 for
    // the path, makes the whole input invalid. So does a top level that is not an object.
    const Case cases[] = {
        {R"({"localPath":"/tmp/a.pdf"})", LocalAttachmentInput{"/tmp/a.pdf", std::nullopt, std::nullopt}},
        {R"({"localPath":"/tmp/a.pdf","fileName":"Plan.pdf","mimeType":"application/pdf"})",
         LocalAttachmentInput{"/tmp/a.pdf", "Plan.pdf", "application/pdf"}},
        {R"({"localPath":"/tmp/a.pdf","fileName":null,"mimeType":null})", LocalAttachmentInput{"/tmp/a.pdf", std::nullopt, std::nullopt}},
        {R"({"fileName":"Plan.pdf"})", std::nullopt},
        {R"({"localPath":7})", std::nullopt},
        {R"({"localPath":"/tmp/a.pdf","fileName":3})", std::nullopt},
        {R"(["/tmp/a.pdf"])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Each text in the table is valid JSON, so parse can be dereferenced and a refusal can
        // only come from fromJSON.
        auto decoded = LocalAttachmentInput::fromJSON(*DesktopCore::JSONValue::parse(c.json));
        ASSERT_EQ(decoded.has_value(), c.decoded.has_value());
        if (!decoded) continue;
        EXPECT_EQ(*decoded, *c.decoded);
        // Writing the value out and reading it again must give an equal one, including which
        // fields were absent.
        EXPECT_EQ(LocalAttachmentInput::fromJSON(decoded->toJSON()), decoded);
    }
    EXPECT_EQ(LocalAttachmentInput({"/tmp/a.pdf", std::nullopt, "text/plain"}).toJSON().jsonString(),
              R"({"localPath":"/tmp/a.pdf","mimeType":"text/plain"})");

    // The first and last entries are equal and collapse, leaving 4 of the 5. The others differ
    // from the first in just one field each, so path, name and type all have to count in the
    // comparison.
    const std::unordered_set<LocalAttachmentInput> inputs = {{"/tmp/a.pdf", std::nullopt, std::nullopt},
                                                             {"/tmp/a.pdf", "a.pdf", std::nullopt},
                                                             {"/tmp/a.pdf", std::nullopt, "application/pdf"},
                                                             {"/tmp/b.pdf", std::nullopt, std::nullopt},
                                                             {"/tmp/a.pdf", std::nullopt, std::nullopt}};
    EXPECT_EQ(inputs.size(), 4u);
}
