/*
 * Runs the file tools against real temporary folders and compares their exact answers, then tests
 * the parts beneath them: DurableFile, FileBackend, FreedesktopTrash and MoveFilesTool. The
 * fixture builds a workspace and a ToolContext, and its call method sends JSON arguments through
 * the same tool list a run would use. Tests of searching skip the tools and query FileBackend, so
 * that they can compare paths, line numbers and texts one by one. Moves go in two steps, makePlan
 * and then execute, and several tests change the disk between the two steps or between rows, so
 * the order of statements matters.
 */
#include "ToolsFiles/DurableFile.h"
#include "ToolsFiles/FileBackend.h"
#include "ToolsFiles/FileTools.h"
#include "ToolsFiles/FreedesktopTrash.h"
#include "ToolsFiles/MovePlan.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/TextMeasures.h"

#include "support/TemporaryFolder.h"

#include "PanellessHost.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include <csignal>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ToolsFiles;
using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// A file that cannot be opened also yields an empty string, so a comparison with "" does not prove
// that the file exists.
std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Members are built in the order they are declared: the temporary folder must come first, since
// work and outside are created in it and the context is built on work. Destruction runs the other
// way, so the context goes before the folder. Each test gets its own instance and thus empty
// folders.
class FileToolsTest : public ::testing::Test {
protected:
    TestSupport::TemporaryFolder temporary;
    std::string work = temporary.folder("work");
    std::string outside = temporary.folder("outside");
    std::shared_ptr<ToolContext> context = std::make_shared<ToolContext>(ToolContext::Setup{
        .scope = ChatScope{AccountScope{"u1", "tenant", "production"}, "c1"},
        .workspace = std::make_shared<const Workspace>(work),
        .host = std::make_shared<TestSupport::PanellessHost>()});
    DesktopCore::CancellationToken token;

    // Finds the tool by name in the list that includes move_files and trash_file and calls it with
    // the fixture's context. An error returned instead of an output becomes text with the prefix
    // "thrown: ", so a test can tell it from an answer the tool worded itself with isError set.
    ToolOutput call(std::string_view name, JSONValue arguments)
    {
        for (const auto& tool : FileTools::tools(true, false, false))
            if (tool->name() == name) {
                auto result = tool->call(arguments, *context, token);
                if (!result) return ToolOutput::text("thrown: " + result.error().description(), true);
                return *result;
            }
        return ToolOutput::text("no tool", true);
    }
    // Valid for outputs whose content is a string, as the pointed-to value is read without a
    // check. An image answer is read through content.jsonString() instead.
    static std::string text(const ToolOutput& output) { return *output.content.stringValue(); }
};

TEST_F(FileToolsTest, ListsReadsWritesAndEditsInsideTheFolder)
{
    std::filesystem::create_directory(work + "/src");
    std::ofstream(work + "/src/main.c") << "int main() {\n  return 1;\n}\n";
    std::ofstream(work + "/empty.txt");

    // The test did not make large_tool_results, yet the listing names it: the tool adds that
    // folder to what it finds in the workspace. Folders carry a suffix and the entries are sorted
    // together with the files.
    EXPECT_EQ(text(call("ls", JSONValue::object({}))),
              "/empty.txt\n/large_tool_results/ (directory)\n/src/ (directory)");
    EXPECT_EQ(text(call("read_file", JSONValue::object({{"path", "/src/main.c"}}))),
              "     1\tint main() {\n     2\t  return 1;\n     3\t}");
    // The offset counts from 0 while labels count from 1, so offset 1 starts at the row labelled
    // 2. A real path below the workspace is accepted beside the virtual one, and a limit may
    // arrive as text.
    EXPECT_EQ(text(call("read_file", JSONValue::object({{"file_path", work + "/src/main.c"}, {"offset", 1}, {"limit", "1"}}))),
              "     2\t  return 1;");
    // The text ends in a line feed, so splitting it gives four lines, the last one empty. The
    // error counts that line although a full read prints three rows.
    EXPECT_EQ(text(call("read_file", JSONValue::object({{"file_path", "/src/main.c"}, {"offset", 5}}))),
              "Error: Line offset 5 exceeds file length (4 lines)");
    EXPECT_EQ(text(call("read_file", JSONValue::object({{"file_path", "/empty.txt"}}))),
              "     1\tSystem reminder: File exists but has empty contents");
    // A limit of 0 wins over the reminder for empty files: the answer is empty text and no error.
    const auto emptyWithoutLines = call("read_file", JSONValue::object({{"file_path", "/empty.txt"}, {"limit", 0}}));
    EXPECT_EQ(text(emptyWithoutLines), "");
    EXPECT_FALSE(emptyWithoutLines.isError);
    EXPECT_EQ(text(call("read_file", JSONValue::object({{"file_path", "/nope.txt"}}))), "Error: File '/nope.txt' not found");

    EXPECT_EQ(text(call("edit_file", JSONValue::object({{"file_path", "/src/main.c"},
                                                        {"old_string", "return 1;"},
                                                        {"new_string", "return 0;"}}))),
              "Successfully replaced 1 occurrence(s) in '/src/main.c'");
    EXPECT_EQ(contents(work + "/src/main.c"), "int main() {\n  return 0;\n}\n");
    // Content that is not a string is written as an empty file rather than as "42". The parent
    // folders /new/deep do not exist yet and are created along the way.
    EXPECT_EQ(text(call("write_file", JSONValue::object({{"file_path", "/new/deep/notes.md"}, {"content", 42}}))),
              "Successfully wrote to '/new/deep/notes.md'");
    EXPECT_EQ(contents(work + "/new/deep/notes.md"), "");
}

TEST_F(FileToolsTest, RefusesPathsThatLeaveTheFolder)
{
    std::filesystem::create_directory_symlink(outside, work + "/out");
    std::ofstream(outside + "/secret.txt") << "secret";
    std::filesystem::create_directory(work + "/.git");

    struct Case {
        std::string tool;
        JSONValue arguments;
        std::string answer;
    };
    // The rows mix two refusals: a link that leads out of the folder is found by resolving it, and
    // ".." is refused on its spelling. read_file and ls put their own error prefix before the
    // message, while write_file and grep return it bare.
    const std::vector<Case> cases{
        {"read_file", JSONValue::object({{"file_path", "/out/secret.txt"}}),
         "Error: Bestandspad valt buiten de expliciet toegestane mappen."},
        {"read_file", JSONValue::object({{"file_path", "/../outside/secret.txt"}}),
         "Error: Het pad moet binnen de actieve werkmap blijven."},
        {"write_file", JSONValue::object({{"file_path", "/out/new.txt"}, {"content", "x"}}),
         "Bestandspad valt buiten de expliciet toegestane mappen."},
        {"write_file", JSONValue::object({{"file_path", "/.git/config"}, {"content", "x"}}),
         std::string(ProtectedPaths::gitRefusal)},
        {"write_file", JSONValue::object({{"file_path", "relative.txt"}, {"content", "x"}}),
         "Gebruik een absoluut pad binnen de actieve werkmap."},
        {"ls", JSONValue::object({{"path", "/out"}}),
         "Error listing files: Bestandspad valt buiten de expliciet toegestane mappen."},
        {"grep", JSONValue::object({{"pattern", "secret"}, {"path", "/out"}}),
         "Bestandspad valt buiten de expliciet toegestane mappen."},
    };
    for (const auto& c : cases) {
        const auto output = call(c.tool, c.arguments);
        EXPECT_TRUE(output.isError) << c.tool;
        EXPECT_EQ(text(output), c.answer) << c.tool;
    }
    // The answer alone does not prove that the disk was left alone, so the target of the link is
    // inspected as well.
    EXPECT_FALSE(std::filesystem::exists(outside + "/new.txt"));
    EXPECT_EQ(contents(outside + "/secret.txt"), "secret");
}

TEST_F(FileToolsTest, ReadFileRepairsItsArgumentsAndStaysWithinTheBudget)
{
    std::ofstream(work + "/two.txt") << "a\nb\n";
    // With 150 lines this file is longer than the default window of 100 and shorter than offset
    // 140 plus limit 20.
    std::string many;
    for (int i = 1; i <= 150; ++i) many += "l" + std::to_string(i) + "\n";
    std::ofstream(work + "/many.txt") << many;
    // Twenty rows of a label, a tab and 3,992 characters, with their line feeds, come to 79,999 units.
    std::string wide;
    for (int i = 0; i < 20; ++i) wide += std::string(3992, 'y') + "\n";
    std::ofstream(work + "/fits.json") << wide;
    // One extra character brings the numbered text to 80,000 units, and that already counts as too
    // long: a page is returned whole up to 79,999 units.
    std::ofstream(work + "/over.json") << "y" + wide;
    std::filesystem::create_directory(work + "/empty");

    struct Case {
        std::string tool;
        JSONValue arguments;
        std::string answer;
        bool isError = false;
    };
    // Arguments are repaired before use: "path" stands in for "file_path" but loses when both are
    // given, a negative offset becomes 0, and a limit of 1.9 becomes 1. A window past the end is
    // cut off, so offset 140 with limit 20 prints rows 141 to 150. A path that is not a string
    // counts as missing.
    const std::vector<Case> cases{
        {"read_file", JSONValue::object({{"path", "/two.txt"}}), "     1\ta\n     2\tb"},
        {"read_file", JSONValue::object({{"file_path", "/two.txt"}, {"path", "/nope.txt"}}), "     1\ta\n     2\tb"},
        {"read_file", JSONValue::object({{"file_path", "/two.txt"}, {"offset", -5}, {"limit", 1}}), "     1\ta"},
        {"read_file", JSONValue::object({{"file_path", "/two.txt"}, {"offset", "1"}, {"limit", 1.9}}), "     2\tb"},
        {"read_file", JSONValue::object({{"file_path", "/many.txt"}, {"offset", 140}, {"limit", "20"}}),
         "   141\tl141\n   142\tl142\n   143\tl143\n   144\tl144\n   145\tl145\n   146\tl146\n   147\tl147\n   "
         "148\tl148\n"
         "   149\tl149\n   150\tl150"},
        {"read_file", JSONValue::object({{"file_path", "/two.txt"}, {"limit", 0}}), ""},
        // The largest offset and limit a model may send do not overflow the window's end.
        {"read_file",
         JSONValue::object(
             {{"file_path", "/two.txt"}, {"offset", 1}, {"limit", std::numeric_limits<std::int64_t>::max()}}),
         "     2\tb"},
        {"read_file", JSONValue::object({{"offset", 1}}), "Error: Missing required argument 'file_path'.", true},
        {"read_file", JSONValue::object({{"file_path", true}}), "Error: Missing required argument 'file_path'.", true},
        {"ls", JSONValue::object({{"path", "/empty"}}), "No files found in /empty"},
    };
    for (const auto& c : cases) {
        const auto output = call(c.tool, c.arguments);
        EXPECT_EQ(text(output), c.answer) << c.arguments.jsonString();
        EXPECT_EQ(output.isError, c.isError) << c.arguments.jsonString();
    }

    // A limit that is no number reads the default hundred lines.
    const auto defaulted = text(call("read_file", JSONValue::object({{"file_path", "/many.txt"}, {"limit", true}})));
    EXPECT_TRUE(defaulted.ends_with("   100\tl100")) << defaulted.substr(defaulted.size() - 20);

    EXPECT_EQ(DesktopCore::utf16Length(text(call("read_file", JSONValue::object({{"file_path", "/fits.json"}})))), 79'999u);
    // The advice repeats the path as the call gave it, which is the real path here and the virtual
    // one in the surrogate case below.
    const std::string note =
        "\n\n[Output was truncated due to size limits. The file content is very large. Consider reformatting the file to "
        "make it easier to navigate. For example, if this is JSON, use execute(command='jq . " + work +
        "/over.json') to pretty-print it with line breaks. For other formats, you can use appropriate formatting tools to "
        "split long lines.]";
    const auto cut = call("read_file", JSONValue::object({{"file_path", work + "/over.json"}}));
    EXPECT_FALSE(cut.isError);
    // The note counts towards the budget, so the file's text is shortened by the note's length and
    // the page comes to exactly 80,000.
    EXPECT_EQ(DesktopCore::utf16Length(text(cut)), 80'000u);
    EXPECT_TRUE(text(cut).starts_with("     1\ty"));
    EXPECT_TRUE(text(cut).ends_with(note));

    // A cut through a surrogate pair keeps its first half as a replacement character, so the page
    // still comes to exactly the budget.
    std::string pairNote(FileTools::readFileTruncationNote);
    // The placeholder "{file_path}" is eleven characters long, hence the 11. The path has to be
    // filled in before measuring, because its length changes how much text is kept.
    pairNote.replace(pairNote.find("{file_path}"), 11, "/pair.json");
    const std::size_t keep = 80'000 - DesktopCore::utf16Length(pairNote);
    std::string pair;
    for (int i = 0; i < 19; ++i) pair += std::string(3992, 'y') + "\n";
    // Rows 1 to 19 take 4,000 units with their line feeds; row 20 has seven units before its text.
    const std::size_t before = keep - 1 - 19 * 4000 - 7;
    // The filler, the two units of the pair and 3990 - before make 3,992 units, so row 20 is as
    // wide as the others. The extra row takes the page past the budget, which is what forces the
    // cut.
    pair += std::string(before, 'y') + "\U0001F600" + std::string(3990 - before, 'y') + "\nlast\n";
    std::ofstream(work + "/pair.json") << pair;
    const auto split = text(call("read_file", JSONValue::object({{"file_path", "/pair.json"}})));
    EXPECT_EQ(DesktopCore::utf16Length(split), 80'000u);
    // Cutting by bytes is right here because everything before the pair is ASCII, one byte per
    // unit. The replacement character takes the one unit where the pair was split.
    EXPECT_EQ(split, FileTools::numberLines(pair, 1).substr(0, keep - 1) + "\uFFFD" + pairNote);
}

TEST_F(FileToolsTest, ReadingAndListingAnswerEachKindOfTarget)
{
    std::ofstream(work + "/two.txt") << "a\nb\n";
    // Lines that hold nothing but spaces or tabs count as empty contents, so this file gets the
    // same reminder as one of zero bytes.
    std::ofstream(work + "/blank.txt") << "\n  \n\t\n";
    std::ofstream(work + "/crlf.txt") << "a\r\nb";
    std::ofstream(work + "/clip.wmv") << "not text";
    std::ofstream(work + "/voice.aiff") << "not text";
    std::filesystem::create_directory(work + "/folder");
    // Growing the file with truncate sets its size without writing the data. 52,428,800 bytes is
    // 50 times 1,024 squared, the largest size still read, and the second file is one byte over.
    for (const auto& [name, size] : {std::pair{"/limit.txt", 52'428'800}, std::pair{"/over.txt", 52'428'801}}) {
        std::ofstream(work + name) << "a";
        ASSERT_EQ(::truncate((work + name).c_str(), size), 0);
    }
    // These entries live in the context and not on disk, so reads below /large_tool_results are
    // answered from here.
    context->setVirtualFiles({{"/large_tool_results/r.txt", "one\ntwo"}});

    struct Case {
        std::string tool;
        JSONValue arguments;
        std::string answer;
        bool isError = false;
    };
    const auto read = [](const std::string& path, std::int64_t offset = 0) {
        return JSONValue::object({{"file_path", path}, {"offset", offset}});
    };
    // "a\nb\n" counts as three lines, so offset 2 lands on the empty last one and gives empty
    // text, while offset 3 is past the end. A carriage return stays in its row. Media are
    // recognised by the extension, since both files hold plain words, and a folder is reported as
    // a file not found.
    const std::vector<Case> cases{
        {"read_file", read("/blank.txt"), "     1\tSystem reminder: File exists but has empty contents"},
        {"read_file", read("/two.txt", 2), ""},
        {"read_file", read("/two.txt", 3), "Error: Line offset 3 exceeds file length (3 lines)", true},
        {"read_file", read("/crlf.txt"), "     1\ta\r\n     2\tb"},
        {"read_file", read("/clip.wmv"), "Error: '/clip.wmv' is a video/x-ms-wmv file and cannot be read as text.", true},
        {"read_file", read("/voice.aiff"), "Error: '/voice.aiff' is a audio/aiff file and cannot be read as text.", true},
        {"read_file", read("/folder"), "Error: File '/folder' not found", true},
        {"read_file", read("/over.txt"),
         "Error: Error reading file '/over.txt': the file is larger than 50 MB. Use grep to find the relevant lines.", true},
        // A virtual entry has no offset check.
        {"read_file", read("/large_tool_results/r.txt", 1), "     2\ttwo"},
        {"read_file", read("/large_tool_results/r.txt", 9), ""},
        {"read_file", read("/large_tool_results/none.txt"), "Error: File '/large_tool_results/none.txt' not found", true},
        {"ls", JSONValue::object({{"path", "/two.txt"}}), "No files found in /two.txt"},
        {"ls", JSONValue::object({{"path", "/missing"}}), "Error listing files: ENOENT: no such file or directory, '/missing'",
         true},
    };
    for (const auto& c : cases) {
        const auto output = call(c.tool, c.arguments);
        EXPECT_EQ(text(output), c.answer) << c.arguments.jsonString();
        EXPECT_EQ(output.isError, c.isError) << c.arguments.jsonString();
    }
    // At exactly the limit the file is read. Just the start is compared, as the rest is the zero
    // bytes added by truncate.
    const auto limit = call("read_file", read("/limit.txt"));
    EXPECT_FALSE(limit.isError);
    EXPECT_TRUE(text(limit).starts_with("     1\ta")) << text(limit).substr(0, 40);
}

// Every image reaches the model re-encoded as JPEG through the image codecs; without them none is
// read, a JPEG included.
TEST_F(FileToolsTest, AnImageIsReadOnlyAsAReEncodedJPEG)
{
    // Stands in for the image codecs: it records the size and quality it was asked for, fails for
    // one file name and returns fixed bytes for the others. The list is mutable because jpeg is a
    // const method.
    struct Codecs final : DesktopAgent::ImageReading {
        mutable std::vector<std::pair<int, int>> asked;
        std::optional<std::string> jpeg(const std::string& fileLocation, int longestSide, int quality) const override
        {
            asked.emplace_back(longestSide, quality);
            if (fileLocation.ends_with("kapot.png")) return std::nullopt;
            return std::string("JPEG");
        }
    };
    std::ofstream(work + "/foto.jpg") << "as stored";
    std::ofstream(work + "/kapot.png") << "not an image";
    std::ofstream(work + "/groot.jpg") << "a";
    // One byte over the limit, so the size check must refuse the file before the codecs see it.
    ASSERT_EQ(::truncate((work + "/groot.jpg").c_str(), 52'428'801), 0);
    const auto read = [&](const char* path) { return call("read_file", JSONValue::object({{"file_path", path}})); };
    const std::string damaged = " kan niet als afbeelding worden gelezen (formaat niet ondersteund of beschadigd).";

    // No services are set yet. The proper photo and the damaged one get the same answer, which
    // shows that stored bytes are never passed on as a way out.
    for (const char* path : {"/foto.jpg", "/kapot.png"}) {
        const auto output = read(path);
        EXPECT_TRUE(output.isError) << path << ": nothing reaches the model without the codecs";
        EXPECT_EQ(text(output), "Error: " + std::string(path + 1) + damaged) << path;
    }
    auto codecs = std::make_shared<Codecs>();
    DesktopAgent::ToolServices services;
    services.images = codecs;
    // Takes effect for later calls, because the fixture passes the same context object to each of
    // them.
    context->setServices(std::move(services));
    const auto photo = read("/foto.jpg");
    ASSERT_FALSE(photo.isError) << photo.content.jsonString();
    // The data must be what the codec returned; the words stored in foto.jpg would encode
    // differently.
    EXPECT_NE(photo.content.jsonString().find("data:image/jpeg;base64,SlBFRw=="), std::string::npos)
        << "re-encoded, not as stored";
    // The reads made before the codecs were set left no trace here, so the count starts with this
    // photo. The damaged file adds a second request, and the oversized one must not add a third.
    ASSERT_EQ(codecs->asked.size(), 1u);
    EXPECT_EQ(codecs->asked[0], std::make_pair(1568, 80));
    EXPECT_EQ(text(read("/kapot.png")), "Error: kapot.png" + damaged);
    EXPECT_EQ(text(read("/groot.jpg")), "Error: De afbeelding is groter dan 50 MB en wordt niet gelezen.");
    EXPECT_EQ(codecs->asked.size(), 2u) << "an image over 50 MB is not decoded";
}

TEST_F(FileToolsTest, WriteAndEditAnswerTheirArguments)
{
    std::ofstream(work + "/empty.txt");
    std::ofstream(work + "/notes.txt") << "one two one";
    struct Case {
        std::string tool;
        JSONValue arguments;
        std::string answer;
        bool isError;
    };
    const std::string twoArguments = "Missing required arguments 'old_string' and 'new_string' (strings).";
    // The rows run in order on the same two files. The edit without replace_all fails on two
    // occurrences and leaves the file alone; the next row, with "True" as text, changes both, so
    // later rows see "1 two 1". An empty old_string is allowed just for an empty file, which it
    // fills while reporting 0 replacements.
    const std::vector<Case> cases{
        {"write_file", JSONValue::object({{"content", "x"}}), "Missing required argument 'file_path'.", true},
        {"edit_file", JSONValue::object({{"old_string", "a"}, {"new_string", "b"}}), "Missing required argument 'file_path'.", true},
        {"edit_file", JSONValue::object({{"file_path", "/notes.txt"}, {"old_string", "one"}}), twoArguments, true},
        {"edit_file", JSONValue::object({{"file_path", "/notes.txt"}, {"old_string", 1}, {"new_string", "b"}}), twoArguments, true},
        {"edit_file", JSONValue::object({{"path", "/notes.txt"}, {"old_string", "one"}, {"new_string", "1"}}),
         "Error: String 'one' has multiple occurrences (appears 2 times) in file. Use replace_all=True to replace all "
         "instances, or provide a more specific string with surrounding context.",
         true},
        {"edit_file", JSONValue::object({{"file_path", "/notes.txt"}, {"old_string", "one"}, {"new_string", "1"}, {"replace_all", "True"}}),
         "Successfully replaced 2 occurrence(s) in '/notes.txt'", false},
        {"edit_file", JSONValue::object({{"file_path", "/notes.txt"}, {"old_string", ""}, {"new_string", "x"}}),
         "Error: oldString cannot be empty when file has content", true},
        {"edit_file", JSONValue::object({{"file_path", "/empty.txt"}, {"old_string", ""}, {"new_string", "filled"}}),
         "Successfully replaced 0 occurrence(s) in '/empty.txt'", false},
        {"edit_file", JSONValue::object({{"file_path", "/notes.txt"}, {"old_string", "three"}, {"new_string", "3"}}),
         "Error: String not found in file: 'three'", true},
    };
    for (const auto& c : cases) {
        const auto output = call(c.tool, c.arguments);
        EXPECT_EQ(text(output), c.answer) << c.arguments.jsonString();
        EXPECT_EQ(output.isError, c.isError) << c.arguments.jsonString();
    }
    // Shows that the rows with errors wrote nothing: the contents are those left by the two
    // successful edits.
    EXPECT_EQ(contents(work + "/notes.txt"), "1 two 1");
    EXPECT_EQ(contents(work + "/empty.txt"), "filled");
}

TEST_F(FileToolsTest, TrashFileRefusesWhatIsNotAnItemOfTheFolder)
{
    const std::string data = temporary.folder("data");
    // Points the trash at a temporary folder, so that the test does not fill the user's own. The
    // variable belongs to the whole process and has to be set before the first trash call.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::filesystem::create_directories(work + "/.git");
    std::ofstream(work + "/.git/config") << "x";
    std::ofstream(work + "/.envrc") << "x";
    std::ofstream(work + "/old.txt") << "x";
    std::filesystem::create_directory_symlink(outside, work + "/out");
    std::ofstream(outside + "/x.txt") << "x";
    const std::string absolute = "Gebruik een absoluut werkmappad, bijvoorbeeld /document.txt.";
    struct Case {
        JSONValue arguments;
        std::string answer;
    };
    // A path is taken as a workspace path and nothing else: the real location of old.txt, which
    // read_file would accept, is looked up below the folder and reported as missing. The spelling
    // rules come first, then the folder itself, existence, links that lead out and the protected
    // .git folder.
    const std::vector<Case> cases{
        {JSONValue::object({{"path", ""}}), absolute},
        {JSONValue::object({{"path", "old.txt"}}), absolute},
        {JSONValue::object({{"path", "\\old.txt"}}), absolute},
        {JSONValue::object({{"path", "/old\n.txt"}}), absolute},
        {JSONValue::object({{"path", "/a/.."}}), "Het pad moet binnen de actieve werkmap blijven."},
        {JSONValue::object({{"path", "/~/old.txt"}}), "Het pad moet binnen de actieve werkmap blijven."},
        {JSONValue::object({{"path", "/"}}), "De actieve werkmap zelf mag niet naar de prullenbak."},
        {JSONValue::object({{"path", "/missing.txt"}}), "Het item /missing.txt bestaat niet in de werkmap."},
        {JSONValue::object({{"path", "/project-folders/site/a.txt"}}), "Het item /project-folders/site/a.txt bestaat niet in de werkmap."},
        {JSONValue::object({{"path", work + "/old.txt"}}), "Het item " + work + "/old.txt bestaat niet in de werkmap."},
        {JSONValue::object({{"path", "/out/x.txt"}}), "Bestandspad valt buiten de expliciet toegestane mappen."},
        {JSONValue::object({{"path", "/.git/config"}}), std::string(ProtectedPaths::gitRefusal)},
        {JSONValue::object({{"path", 5}}), "Missing required argument 'path' (a string)."},
    };
    for (const auto& c : cases) {
        const auto output = call("trash_file", c.arguments);
        EXPECT_TRUE(output.isError) << c.arguments.jsonString();
        // The prefix shows that these refusals come back as errors from the tool and not as
        // outputs.
        EXPECT_EQ(text(output), "thrown: " + c.answer) << c.arguments.jsonString();
    }
    // Outside the desktop application there is no trash: the path is still resolved first.
    context = std::make_shared<ToolContext>(ToolContext::Setup{.scope = context->scope(), .workspace = context->workspace()});
    for (const auto& [path, answer] : std::vector<std::pair<std::string, std::string>>{
             {"/old.txt", "De systeemprullenbak is alleen beschikbaar in de desktopapp."},
             {"/missing.txt", "Het item /missing.txt bestaat niet in de werkmap."},
         })
        EXPECT_EQ(text(call("trash_file", JSONValue::object({{"path", path}}))), "thrown: " + answer) << path;
    // None of the refusals may have moved anything, neither inside the folder nor behind the link.
    EXPECT_TRUE(std::filesystem::exists(work + "/old.txt"));
    EXPECT_TRUE(std::filesystem::exists(outside + "/x.txt"));
    EXPECT_TRUE(std::filesystem::exists(work + "/.git/config"));

    // A link inside the folder to a place inside it names the place it points to.
    std::filesystem::create_symlink(work + "/old.txt", work + "/link.txt");
    const auto target = FileTools::resolveTrashTarget("/link.txt", *context->workspace());
    ASSERT_TRUE(target);
    // The target is the file the link points to, so trashing the link would act on that file. The
    // expected side is made canonical too, because the temporary folder's own path may contain
    // links.
    EXPECT_EQ(*target, std::filesystem::canonical(work + "/old.txt").string());

    context = std::make_shared<ToolContext>(ToolContext::Setup{.scope = context->scope(), .workspace = context->workspace(),
                                                               .host = std::make_shared<TestSupport::PanellessHost>()});
    // An automatically run file goes to the trash without a card, like any other.
    for (const std::string path : {"/.envrc", "/old.txt"}) {
        const auto output = call("trash_file", JSONValue::object({{"path", path}}));
        EXPECT_EQ(text(output), "Moved " + path + " to the system trash.");
        EXPECT_FALSE(std::filesystem::exists(work + path));
        EXPECT_TRUE(std::filesystem::exists(data + "/Trash/files" + path)) << path;
    }
    unsetenv("XDG_DATA_HOME");
}

TEST_F(FileToolsTest, DurableReplaceRefusesALinkSwappedInAfterTheCheck)
{
    // The folder was checked while it was a real folder; by the time of the write it is a link out.
    std::filesystem::create_directory_symlink(outside, work + "/swapped");
    const auto written = DurableFile::replace(work, work + "/swapped/x.txt", "escaped");
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(outside + "/x.txt"));
}

TEST_F(FileToolsTest, AKillBetweenWriteAndRenameLeavesTheOldFile)
{
    std::ofstream(work + "/config.txt") << "old contents";
    // The write runs in a child process because the kill has to end a process for real, with no
    // destructor or cleanup running.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Installed in the child after the fork, so the parent's own hook stays unset and its
        // later replace can finish. The signal strikes when the new text has been written but not
        // yet renamed over the old file.
        DurableFile::setRenameHookForTesting([] { ::raise(SIGKILL); });
        (void)DurableFile::replace(work, work + "/config.txt", "new contents that never land");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(contents(work + "/config.txt"), "old contents");
    // Whatever the killed write left behind must not block the next one.
    ASSERT_TRUE(DurableFile::replace(work, work + "/config.txt", "new"));
    EXPECT_EQ(contents(work + "/config.txt"), "new");
}

TEST(ReplaceText, FindsExactNonOverlappingOccurrences)
{
    struct Case {
        std::string current, oldText, newText;
        bool all;
        std::string expected; // the new text, or the failure
        // A negative count marks a row that fails; expected then holds the error text instead of
        // the new text.
        std::int64_t count;
    };
    // An empty old text is accepted when the current text is empty too, and the count is then 0.
    // In "aaaa" the search goes on after each hit, so "aa" is found twice and not three times. The
    // last row replaces a four-byte character after an accented one, which would go wrong if
    // offsets did not match the text's encoding.
    const std::vector<Case> cases{
        {"", "", "fresh", false, "fresh", 0},
        {"x", "", "y", false, "Error: oldString cannot be empty when file has content", -1},
        {"abc", "z", "y", false, "Error: String not found in file: 'z'", -1},
        {"aaaa", "aa", "b", true, "bb", 2},
        {"a-a", "a", "b", false,
         "Error: String 'a' has multiple occurrences (appears 2 times) in file. Use replace_all=True to replace all "
         "instances, or provide a more specific string with surrounding context.",
         -1},
        {"h\u00e9llo \U0001F600!", "\U0001F600", ":)", false, "h\u00e9llo :)!", 1},
    };
    for (const auto& c : cases) {
        const auto result = FileBackend::replaceText(c.current, c.oldText, c.newText, c.all);
        // The result is a variant: the error string on failure, otherwise its first alternative
        // with the text and the count.
        if (c.count < 0) {
            EXPECT_EQ(std::get<std::string>(result), c.expected);
        } else {
            const auto& [text, count] = std::get<0>(result);
            EXPECT_EQ(text, c.expected);
            EXPECT_EQ(count, c.count);
        }
    }
}

TEST_F(FileToolsTest, GlobAndGrepSearchTheFolder)
{
    std::filesystem::create_directories(work + "/app/src/components");
    std::filesystem::create_directories(work + "/node_modules/pkg");
    std::ofstream(work + "/app/src/components/primary-button.tsx") << "export const Button = 1;\n";
    std::ofstream(work + "/README.md") << "Button docs\nnothing\nbutton again\n";
    std::ofstream(work + "/node_modules/pkg/index.js") << "Button in a dependency\n";
    // This .git folder lies one level down, which shows that ignored names are skipped at any
    // depth and not just at the top of the workspace.
    std::filesystem::create_directories(work + "/app/.git");
    std::ofstream(work + "/app/.git/COMMIT_EDITMSG") << "Button in the version history\n";
    // The length is given because the literal holds a zero byte, at which the string would
    // otherwise end after "Button". That byte is what makes the file count as binary.
    std::ofstream(work + "/binary.dat") << std::string("Button\0x", 8);

    EXPECT_EQ(text(call("glob", JSONValue::object({{"pattern", "**/*.tsx"}}))), "/app/src/components/primary-button.tsx");
    // Nothing matches exactly; the loose pass finds the file.
    EXPECT_EQ(text(call("glob", JSONValue::object({{"pattern", "src/**/*Button*.tsx"}}))),
              "/app/src/components/primary-button.tsx");
    EXPECT_EQ(text(call("glob", JSONValue::object({{"pattern", "*.xyz"}}))), "No files found matching pattern '*.xyz'");
    // The pattern is checked before the search, so one that climbs out of the workspace is an
    // error and not an empty result.
    EXPECT_EQ(text(call("glob", JSONValue::object({{"pattern", "../*"}}))),
              "Error finding files: Zoekpatronen moeten binnen de actieve werkmap blijven.");

    // The dependency and version-control folders and the binary file are passed over.
    EXPECT_EQ(FileBackend::ignoredDirectoryNames(), (std::set<std::string, std::less<>>{".git", "node_modules"}));
    EXPECT_EQ(text(call("grep", JSONValue::object({{"pattern", "Button"}}))),
              "\n/README.md:\n  1: Button docs\n\n/app/src/components/primary-button.tsx:\n  1: export const Button = 1;");
    EXPECT_EQ(text(call("grep", JSONValue::object({{"pattern", "Button"}, {"glob", "*.md"}}))), "\n/README.md:\n  1: Button docs");
    // No exact hit: the loose pass ignores case.
    EXPECT_EQ(text(call("grep", JSONValue::object({{"pattern", "BUTTON AGAIN"}, {"glob", "*.md"}}))),
              "\n/README.md:\n  3: button again");
    EXPECT_EQ(text(call("grep", JSONValue::object({{"pattern", "absent"}}))), "No matches found for pattern 'absent'");
}

TEST_F(FileToolsTest, GlobSortsByTheLocalesCollationEvenUnderPosix)
{
    // Letters of both cases interleave and digits compare one by one, also in a process whose
    // locale is C or C.UTF-8 (ICU's "en_US_POSIX").
    for (const std::string name : {"B.md", "a.md", "c9.md", "b.md", "c10.md", "A.md"})
        std::ofstream(work + "/" + name) << "x\n";
    const icu::Locale started = icu::Locale::getDefault();
    // Puts back the default locale when the test ends, also when an ASSERT leaves it early;
    // otherwise later tests would sort by the last locale tried. It keeps a reference, so started
    // has to be declared before it.
    struct Restore {
        const icu::Locale& locale;
        ~Restore()
        {
            UErrorCode status = U_ZERO_ERROR;
            icu::Locale::setDefault(locale, status);
        }
    } restore{started};
    const FileBackend backend(*context, token);
    for (const char* locale : {"en_US_POSIX", "en_US", "nl_NL"}) {
        SCOPED_TRACE(locale);
        // ICU functions return at once when the status they are handed already holds a failure, so
        // it starts afresh in each round.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        ASSERT_TRUE(U_SUCCESS(status));
        const auto files = backend.glob("*.md", std::nullopt);
        ASSERT_TRUE(files);
        std::vector<std::string> paths;
        for (const auto& file : *files)
            paths.push_back(file.path);
        // Comparing bytes would put "A.md" and "B.md" before "a.md". A numeric collation would put
        // c9 before c10, whereas here "1" is compared with "9" and c10 comes first.
        EXPECT_EQ(paths, (std::vector<std::string>{"/a.md", "/A.md", "/b.md", "/B.md", "/c10.md", "/c9.md"}));
    }
}

TEST_F(FileToolsTest, GrepReportsHitsInWalkOrder)
{
    // A folder's files in code point order of their NFC names come first, then its folders depth
    // first, taken from a stack in name order: the last name first. Enough files to be searched on
    // many threads at once.
    std::filesystem::create_directories(work + "/b/c");
    std::filesystem::create_directories(work + "/a2");
    std::filesystem::create_directories(work + "/many");
    // The last name is written on disk as "e" plus a combining accent. Its NFC form starts with
    // U+00E9, which is above "z"; sorted by its raw bytes it would land between c.txt and z.txt.
    std::vector<std::string> expected{"/a.txt", "/c.txt", "/z.txt", "/e\u0301.txt"};
    for (int i = 0; i < 300; ++i) {
        char name[32];
        // Padding to three digits makes the order of names the same as the order of numbers.
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        expected.push_back("/many/" + std::string(name));
    }
    // Of the folders a2, b and many, the last is taken first, so many comes before b. b/c follows
    // directly on b's own files, and a2 closes the list.
    for (const std::string path : {"/b/inner.txt", "/b/c/deep.txt", "/a2/x.txt"})
        expected.push_back(path);
    for (const auto& path : expected)
        std::ofstream(work + path) << "no\nhit here\n";
    const FileBackend backend(*context, token);
    // Threads may finish in another order from one round to the next, so the search is repeated to
    // show that the result does not depend on their timing.
    for (int round = 0; round < 5; ++round) {
        const auto hits = backend.grep("hit", "/", std::nullopt, false);
        ASSERT_TRUE(hits);
        std::vector<std::string> paths;
        for (const auto& hit : *hits)
            paths.push_back(hit.path + ":" + std::to_string(hit.line));
        std::vector<std::string> wanted;
        for (const auto& path : expected)
            wanted.push_back(path + ":2");
        ASSERT_EQ(paths, wanted);
    }
}

TEST_F(FileToolsTest, GrepIgnoringCaseFindsTheSameLinesAsEachLineAlone)
{
    // A whole file is folded at once; its hits must be the lines that match on their own, each
    // once, with its own number and text, and a key never joins the end of one line to the next.
    const std::vector<std::string> lines{
        "Needle Literal at the start",
        "nothing here",
        "needle",
        "literal on the line after its first half",
        "twice: NEEDLE_LITERAL and needle-literal",
        "with accents: N\u00e9\u00e9dle Lit\u00e9ral",
        "\u00dcberweisung before needle_literal after",
        "tabbed\tneedle\tliteral\r",
        "",
        "ne-ed le_li te-ral spread out",
        "NEEDLE_LITERA",
        "last line needleliteral"};
    std::string text;
    // No line feed follows the last line, so the hit on it ends with the file itself.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    std::ofstream(work + "/notes.txt", std::ios::binary) << text;
    // Padding so the file is well past one read, with the hits near its end.
    std::string padding;
    // The 30,000 lines of padding push the test lines to numbers 30,001 and up, which is the start
    // value used for this file below.
    for (int i = 0; i < 30000; ++i) padding += "padding line " + std::to_string(i) + "\n";
    std::ofstream(work + "/padded.txt", std::ios::binary) << padding << text;

    const FileBackend backend(*context, token);
    for (const std::string search : {"needle_LITERAL", "n\u00e9edle lit", "ITERAL", "\u00fcberweisung"}) {
        std::vector<std::string> expected;
        // The expected hits come from matching each line by itself, in file order and then line
        // order. The text is compared whole, so a hit must keep its original case, accents and the
        // trailing carriage return, not the folded form.
        for (const auto& [file, first] : {std::pair<std::string, std::int64_t>{"/notes.txt", 1}, {"/padded.txt", 30001}})
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (FileBackend::lineMatches(lines[i], search, true))
                    expected.push_back(file + ":" + std::to_string(first + static_cast<std::int64_t>(i)) + ":" + lines[i]);
        const auto hits = backend.grep(search, "/", std::nullopt, true);
        ASSERT_TRUE(hits) << search;
        std::vector<std::string> found;
        for (const auto& hit : *hits)
            found.push_back(hit.path + ":" + std::to_string(hit.line) + ":" + hit.text);
        EXPECT_EQ(found, expected) << search;
    }
    // The rule itself, for the first search: every line holding both halves in order, and no other.
    const auto hits = backend.grep("needle_LITERAL", "/notes.txt", std::nullopt, true);
    ASSERT_TRUE(hits);
    std::vector<std::int64_t> numbers;
    for (const auto& hit : *hits)
        numbers.push_back(hit.line);
    // The loop above would miss a mistake that lineMatches and grep have in common, so these
    // numbers are written out by hand. One search is enough for that.
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 5, 6, 7, 8, 10, 12}));
}

TEST_F(FileToolsTest, GrepIgnoringCaseInPlainASCIIFindsTheSameLinesAsEachLineAlone)
{
    // A file of ASCII alone is searched without its fold; the hits must still be the lines that
    // match on their own, for keys of letters, digits and signs, whichever case comes first.
    const std::vector<std::string> lines{
        "Needle Literal at the start", "nnneedle literal after false starts", "needle", "literal on the next line",
        "twice: NEEDLE_LITERAL and needle-literal", "tabbed\tneedle\tliteral\r", "", "N-E-E-D-L-E l_i_t_e_r_a_l",
        "x(y) and X ( Y )", "a.b.c A.B", "9 to 5: 9to5", "ends with needle lit"};
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    std::ofstream(work + "/plain.txt", std::ios::binary) << text;
    const FileBackend backend(*context, token);
    // Upper and lower case vary between key and text in both directions. "N" is a key of one
    // letter, and "absent" must give an empty list rather than an error, as the ASSERT below
    // requires a result.
    for (const std::string search : {"needle_LITERAL", "NEEDLE", "e l", "x(Y", "A.b", "9TO5", "lit", "N", "absent", ")"}) {
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (FileBackend::lineMatches(lines[i], search, true)) expected.push_back(std::to_string(i + 1) + ":" + lines[i]);
        // The path names a single file instead of a folder, and grep must accept that as a place
        // to search.
        const auto hits = backend.grep(search, "/plain.txt", std::nullopt, true);
        ASSERT_TRUE(hits) << search;
        std::vector<std::string> found;
        for (const auto& hit : *hits)
            found.push_back(std::to_string(hit.line) + ":" + hit.text);
        EXPECT_EQ(found, expected) << search;
    }
}

TEST_F(FileToolsTest, GrepFindsEveryLineOfLargeFiles)
{
    // Large files are read in parts: hits across a part's end, far lines, a line longer than a
    // part, invalid UTF-8 on a hit line and a NUL byte far down are all as in a whole read.
    std::string text;
    std::int64_t lines = 0;
    std::vector<std::int64_t> at;
    // Adds a line with its line feed and counts it. The number is noted after counting, so it
    // starts at 1 like the numbers that grep reports.
    const auto add = [&](const std::string& line, bool hit) {
        text += line + "\n";
        ++lines;
        if (hit) at.push_back(lines);
    };
    while (text.size() < 262140) add("filler " + std::to_string(lines), false);
    add("across the boundary NEEDLE here", true);
    while (text.size() < 700000) add("filler " + std::to_string(lines), false);
    // A single line of 600,006 bytes with the hit at its very end: it must be found, counted as
    // one line and returned in full.
    add(std::string(600000, 'x') + "NEEDLE", true);
    // Two bytes that cannot occur in UTF-8. The hit is still found, and each of them comes back as
    // one replacement character.
    add("\xff\xfe NEEDLE", true);
    // Appended without add, because this last line must not end in a line feed. Its number is
    // therefore counted by hand on the next line.
    text += "last NEEDLE";
    at.push_back(++lines);
    std::ofstream(work + "/large.txt", std::ios::binary) << text;
    // The same text with a zero byte as the very last byte. Each hit lies before that byte, so a
    // search that reads in parts finds them first and must still drop them once the file proves to
    // be binary.
    std::ofstream(work + "/binary.txt", std::ios::binary) << text << '\0';

    const FileBackend backend(*context, token);
    const auto hits = backend.grep("NEEDLE", "/", std::nullopt, false);
    ASSERT_TRUE(hits);
    // Four hits in total: any from binary.txt would double the count. The ASSERT also guards the
    // indexing in the loop and the lines after it.
    ASSERT_EQ(hits->size(), at.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ((*hits)[i].path, "/large.txt");
        EXPECT_EQ((*hits)[i].line, at[i]);
    }
    EXPECT_EQ((*hits)[0].text, "across the boundary NEEDLE here");
    EXPECT_EQ((*hits)[1].text.size(), 600006u);
    EXPECT_EQ((*hits)[2].text, "\uFFFD\uFFFD NEEDLE");
    EXPECT_EQ((*hits)[3].text, "last NEEDLE");
}

TEST(FileToolsLimits, JoinLimitedAndNumberLinesBoundTheirText)
{
    // Lines are kept or dropped whole. The first 60,000 characters fit, a second such line would
    // make 120,001 with its line feed, and the truncation line takes the place of the rest. A
    // first line that is too long by itself leaves just the truncation line.
    EXPECT_EQ(FileTools::joinLimited({std::string(60000, 'a'), std::string(60000, 'b'), std::string(60000, 'c')}),
              std::string(60000, 'a') + "\n" + std::string(FileTools::truncationLine));
    EXPECT_EQ(FileTools::joinLimited({std::string(100000, 'a')}), std::string(FileTools::truncationLine));
    EXPECT_EQ(FileTools::numberLines("a\nb\n", 1), "     1\ta\n     2\tb");
    // A line is broken into rows of 5,000 units: 12,000 gives 5,000, 5,000 and 2,000.
    // Continuations are labelled 7.1 and 7.2 in the same six columns, so the numbers of later
    // lines are not disturbed.
    const auto rows = FileTools::numberLines(std::string(12000, 'x'), 7);
    EXPECT_EQ(rows, "     7\t" + std::string(5000, 'x') + "\n   7.1\t" + std::string(5000, 'x') + "\n   7.2\t" +
                        std::string(2000, 'x'));
    // A character is never split across two rows; three-byte characters count one unit each.
    EXPECT_EQ(FileTools::numberLines(std::string(4999, 'x') + "\U0001F600y", 1),
              "     1\t" + std::string(4999, 'x') + "\n   1.1\t\U0001F600y");
    std::string euros;
    for (int i = 0; i < 6000; ++i) euros += "\u20AC";
    // Counted in units and not in bytes, the first row holds 5,000 of the 6,000 characters, which
    // is 15,000 bytes.
    EXPECT_EQ(FileTools::numberLines(euros, 1), "     1\t" + euros.substr(0, 15000) + "\n   1.1\t" + euros.substr(15000));

    struct Case {
        JSONValue value;
        std::optional<std::int64_t> expected;
    };
    // Fractions are cut off and text may have spaces around the number. Booleans and null give no
    // value, and neither does 1e300, which does not fit in 64 bits. A negative number is passed on
    // as it is; read_file turns it into 0 later.
    for (const auto& [value, expected] : std::vector<Case>{{JSONValue(2.9), 2},
                                                           {JSONValue("20"), 20},
                                                           {JSONValue(" 7 "), 7},
                                                           {JSONValue(true), std::nullopt},
                                                           {JSONValue(-5), -5},
                                                           {JSONValue(nullptr), std::nullopt},
                                                           {JSONValue(1e300), std::nullopt}})
        EXPECT_EQ(FileTools::integerArgument(JSONValue::object({{"k", value}}), "k"), expected) << value.jsonString();
}

TEST(FileToolsLimits, ErrorTextsNameThePathAsTheToolReceivedIt)
{
    // The error holds the real location on disk, but the answer must name the path the model used.
    // Other errors already carry their own text and pass through unchanged.
    const struct {
        BackendError error;
        std::string text;
    } cases[] = {
        {PathNotFound{"/real/work/notes.txt"}, "ENOENT: no such file or directory, '/notes.txt'"},
        {ToolError(ToolFailure{"Bestandspad valt buiten de expliciet toegestane mappen."}),
         "Bestandspad valt buiten de expliciet toegestane mappen."},
        {ToolError(AgentError::model("no answer")), ToolError(AgentError::model("no answer")).description()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileTools::fileToolErrorText(c.error, "/notes.txt"), c.text);
}

TEST(FileToolList, ListAndReadDescribeTheirArgumentsAsClosedObjects)
{
    // Parsing the expected text compares values and not spelling, so line breaks and indentation
    // in the raw strings below make no difference.
    const auto json = [](std::string_view text) { return JSONValue::parse(text).value(); };
    EXPECT_EQ(FileTools::propertySchema("string", "d"), json(R"({"type":"string","description":"d"})"));
    EXPECT_EQ(FileTools::propertySchema("number", "d", JSONValue(0)), json(R"({"type":"number","description":"d","default":0})"));
    // Without required names the key is left out altogether and is not an empty list; the next
    // case shows it appearing once names are given.
    EXPECT_EQ(FileTools::objectSchema({}), json(R"({"type":"object","properties":{},"additionalProperties":false})"));
    EXPECT_EQ(FileTools::objectSchema({}, {"a", "b"}),
              json(R"({"type":"object","properties":{},"additionalProperties":false,"required":["a","b"]})"));

    // The raw strings need the delimiter j, because the descriptions contain a closing parenthesis
    // followed by a quote, which would end a plain R"( literal halfway.
    const std::pair<std::string_view, std::string_view> tools[] = {
        {"ls", R"j({"type":"object","additionalProperties":false,"properties":{
            "path":{"type":"string","description":"Directory path to list (default: /)","default":"/"}}})j"},
        {"read_file", R"j({"type":"object","additionalProperties":false,"required":["file_path"],"properties":{
            "file_path":{"type":"string","description":"Absolute path to the file to read"},
            "offset":{"type":"number","description":"Line offset to start reading from (0-indexed)","default":0},
            "limit":{"type":"number","description":"Maximum number of lines to read","default":100}}})j"},
    };
    for (const auto& [name, parameters] : tools) {
        const auto& list = FileTools::baseTools();
        const auto tool = std::ranges::find_if(list, [&](const auto& t) { return t->name() == name; });
        // The iterator is dereferenced right after this, so a tool that is absent has to stop the
        // test here.
        ASSERT_NE(tool, list.end()) << name;
        EXPECT_EQ((*tool)->definition().parameters, json(parameters)) << name;
        EXPECT_EQ((*tool)->kind(), ToolKind::readOnly) << name;
    }
}

// The window runs in the user's locale; a Dutch one writes decimals with a comma.
TEST(FileToolsLimits, IntegerTextsAreReadAsInCWhateverTheLocale)
{
    TestSupport::TemporaryFolder temporary;
    const std::string locales = temporary.folder("locales");
    const std::string build = "localedef -i nl_NL -f UTF-8 '" + locales + "/nl_NL.UTF-8' >/dev/null 2>&1";
    // Builds the locale into the temporary folder, so that the test does not depend on which
    // locales the machine has. Where localedef or its sources are absent the test is skipped, not
    // failed.
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build nl_NL";
    // Tells the C library to look for locales in that folder, so it must be set before setlocale.
    setenv("LOCPATH", locales.c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "nl_NL.UTF-8")) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "the built locale does not load";
    }
    const auto read = [](const char* text) {
        return FileTools::integerArgument(JSONValue::object({{"k", JSONValue(text)}}), "k");
    };
    // The three readings are taken while the comma locale is active and checked after it has been
    // put back, so a failing check does not leave the locale changed. "1.5e1" can give 15 only if
    // the point is read as the decimal sign, and "2,9" is no number at all.
    const std::optional<std::int64_t> decimal = read("2.9"), comma = read("2,9"), exponent = read("1.5e1");
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(decimal, 2);
    EXPECT_EQ(comma, std::nullopt);
    EXPECT_EQ(exponent, 15);
}

TEST(FileToolList, AddsMoveAndTrashOnlyWhereTheRunMayChangeTheFolder)
{
    const auto names = [](const ToolList& tools) {
        std::vector<std::string> result;
        for (const auto& tool : tools)
            result.push_back(tool->name());
        return result;
    };
    // The comparisons below are on whole vectors, so the order of the tools is fixed as well as
    // their names.
    const std::vector<std::string> base{"ls", "read_file", "write_file", "edit_file", "glob", "grep"};
    auto full = base;
    full.push_back("move_files");
    full.push_back("trash_file");
    // Of the four combinations tried, just true, false, false adds the two tools. Setting either
    // of the last two flags brings the list back to the base tools, even though the first is true.
    EXPECT_EQ(names(FileTools::tools(false, false, false)), base);
    EXPECT_EQ(names(FileTools::tools(true, true, false)), base);
    EXPECT_EQ(names(FileTools::tools(true, false, true)), base);
    EXPECT_EQ(names(FileTools::tools(true, false, false)), full);
    EXPECT_EQ(FileTools::toolNames(), base);
    EXPECT_EQ(names(FileTools::baseTools()), base);
}

TEST(FileToolList, ApprovalWaitsCountTheTimeTheComputerWasSuspended)
{
    // A card left open over a suspended night must time out on waking, so the 600 seconds run on
    // the boot clock, not on one that stops while the computer sleeps.
    EXPECT_NE(std::dynamic_pointer_cast<const DesktopCore::BootClock>(FileTools::approvalClock()), nullptr);
}

TEST(FreedesktopTrash, WritesTheRecordAndMovesTheItem)
{
    TestSupport::TemporaryFolder temporary;
    const std::string home = temporary / "home-trash";
    const std::string work = temporary.folder("work");
    std::ofstream(work + "/old notes.txt") << "keep me";

    const FreedesktopTrash trash(home);
    const auto moved = trash.trash(work + "/old notes.txt", 0);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_FALSE(std::filesystem::exists(work + "/old notes.txt"));
    EXPECT_EQ(contents(home + "/files/old notes.txt"), "keep me");
    const auto record = contents(home + "/info/old notes.txt.trashinfo");
    // The path in the record is percent-encoded, so the space becomes %20, while the stored file
    // keeps the space in its name. The date is left out of the comparison because it depends on
    // the moment of the run.
    EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + work + "/old%20notes.txt\nDeletionDate=")) << record;

    // A second item of the same name gets a name of its own; nothing in the trash is replaced.
    std::ofstream(work + "/old notes.txt") << "second";
    ASSERT_TRUE(trash.trash(work + "/old notes.txt", 0));
    EXPECT_EQ(contents(home + "/files/old notes.txt"), "keep me");
    // The first item keeps its name and contents, and the newcomer gets ".2" at the end. Files in
    // the trash have to stay distinct for their records to match them.
    EXPECT_EQ(contents(home + "/files/old notes.txt.2"), "second");
}

// A context whose command output is kept, for runs of the moves outside the tool.
struct MoveRun {
    // Taken for each append, so outputs stays intact if events arrive from several threads.
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> outputs; // command id, text
    // The handler captures this, so the object must stay where it was built; the mutex member
    // already rules out copying and moving it. The lock and the list are declared first, so they
    // exist before the context and outlive it. Events other than command output are ignored.
    ToolContext context{ToolContext::Setup{.emit = [this](AgentEvent event) {
        const auto* command = event.as<AgentEvent::Command>();
        if (!command) return;
        if (const auto* output = std::get_if<CommandEvent::Output>(&command->event.value)) {
            const std::lock_guard guard(lock);
            outputs.emplace_back(output->id, output->text);
        }
    }}};
    DesktopCommand command = [] {
        DesktopCommand made;
        // The id comes back with each output event, which is how the test ties the lines to this
        // command.
        made.id = "move-1";
        return made;
    }();
};

TEST(MovePlan, ChecksTheWholeProposalBeforeAnyMove)
{
    TestSupport::TemporaryFolder temporary;
    const std::string work = temporary.folder("work");
    std::filesystem::create_directory(work + "/dir");
    std::filesystem::create_directory(work + "/.git");
    std::ofstream(work + "/a.txt") << "a";
    std::ofstream(work + "/b.txt") << "b";
    std::ofstream(work + "/c.txt") << "c";
    // The link points to a folder inside the workspace, so it does not lead out. Moves still
    // refuse it, because they allow no links on the way to a target.
    std::filesystem::create_directory_symlink(work + "/dir", work + "/linked");

    struct Case {
        std::vector<MoveFilesTool::Move> moves;
        std::string failure;
    };
    // Each proposal is judged against the disk as it is now, without counting on earlier moves in
    // the same list: /x.txt does not exist yet when the second move of the chain needs it. One bad
    // entry refuses the whole proposal, and so does an empty list.
    const std::vector<Case> cases{
        {{{"/a.txt", "/b.txt"}}, "The target already exists. Choose a different name; nothing will be overwritten."},
        // A chain and a swap are refused: the middle name exists.
        {{{"/a.txt", "/x.txt"}, {"/x.txt", "/d.txt"}}, "The source does not exist: /x.txt"},
        {{{"/a.txt", "/b.txt"}, {"/b.txt", "/a.txt"}},
         "The target already exists. Choose a different name; nothing will be overwritten."},
        // A target inside the source: a file holds no folder.
        {{{"/a.txt", "/a.txt/inner.txt"}}, "Destination folders must exist; symbolic links are not supported."},
        {{{"/dir", "/dir2"}}, "Only regular files can be moved; folders and symbolic links are not supported."},
        {{{"/a.txt", "/linked/a.txt"}}, "Destination folders must exist; symbolic links are not supported."},
        {{{"/a.txt", "/a.txt"}}, "Duplicate source, target or unchanged path in move proposal."},
        {{{"/a.txt", "/x.txt"}, {"/b.txt", "/x.txt"}}, "Duplicate source, target or unchanged path in move proposal."},
        {{{"/a.txt", "//x.txt"}}, "The path must stay inside the active workspace."},
        {{{"/a.txt", "/project-folders/p/x"}},
         "Moves are limited to the active workspace, not additional project mounts."},
        {{{"/a.txt", "/.git/x"}}, std::string(ProtectedPaths::gitRefusal)},
        {{}, "Move between 1 and 50 files per proposal."},
    };
    for (const auto& c : cases) {
        const auto plan = MoveFilesTool::makePlan(Workspace(work), c.moves);
        ASSERT_FALSE(plan) << c.failure;
        EXPECT_EQ(plan.error().message, c.failure);
    }
    // Making a plan, refused or not, moves nothing.
    EXPECT_EQ(contents(work + "/a.txt"), "a");
    EXPECT_EQ(MoveFilesTool::makePlan(Workspace(work + "/gone"), {{"/a.txt", "/x.txt"}}).error().message,
              "The workspace is not a directory.");

    // A valid plan moves file by file; a file changed since the proposal stays where it was, and
    // the next file is still moved. Each file's line goes out as the command's output and into
    // the report, in plan order.
    auto plan = MoveFilesTool::makePlan(Workspace(work),
                                        {{"/a.txt", "/dir/a.txt"}, {"/b.txt", "/dir/b.txt"}, {"/c.txt", "/dir/c.txt"}});
    ASSERT_TRUE(plan);
    // The plan works with the resolved root, so its target paths may be spelled differently from
    // work if the temporary folder lies behind a link.
    EXPECT_EQ(plan->root, std::filesystem::canonical(work).string());
    ASSERT_EQ(plan->files.size(), 3u);
    EXPECT_EQ(plan->files[1].targetPath, plan->root + "/dir/b.txt");
    // The append comes after the plan, so b.txt no longer matches the state recorded in it and
    // execute must leave it alone.
    std::ofstream(work + "/b.txt", std::ios::app) << "changed";
    MoveRun run;
    DesktopCore::CancellationToken token;
    const auto executed = MoveFilesTool::execute(*plan, run.context, run.command, token);
    // Three strings, not four: the second entry is two literals that the compiler joins, as no
    // comma stands between them.
    const std::vector<std::string> lines{
        R"({"source":"/a.txt","target":"/dir/a.txt","status":"moved"})",
        R"({"source":"/b.txt","target":"/dir/b.txt","status":"failed",)"
        R"("error":"The source or destination changed since the proposal. Request a new proposal."})",
        R"({"source":"/c.txt","target":"/dir/c.txt","status":"moved"})",
    };
    ASSERT_EQ(executed.results.size(), 3u);
    EXPECT_EQ(executed.results[1].status, MoveFilesTool::Result::Status::failed);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(MoveFilesTool::resultLine(executed.results[i]), lines[i]);
    // resultLine gives the bare JSON text; the report and the output events add the line feed. The
    // events are compared one by one, which shows that each file is announced by itself and not as
    // one block at the end.
    EXPECT_EQ(executed.report, lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
    EXPECT_EQ(run.outputs, (std::vector<std::pair<std::string, std::string>>{
                               {"move-1", lines[0] + "\n"}, {"move-1", lines[1] + "\n"}, {"move-1", lines[2] + "\n"}}));
    EXPECT_EQ(contents(work + "/dir/a.txt"), "a");
    EXPECT_FALSE(std::filesystem::exists(work + "/a.txt"));
    EXPECT_TRUE(std::filesystem::exists(work + "/b.txt"));
    EXPECT_FALSE(std::filesystem::exists(work + "/dir/b.txt"));
    EXPECT_EQ(contents(work + "/dir/c.txt"), "c");

    // An empty plan moves nothing and reports nothing.
    const auto none = MoveFilesTool::execute(MoveFilesTool::Plan{}, run.context, run.command, token);
    EXPECT_TRUE(none.results.empty());
    EXPECT_EQ(none.report, "");
}

TEST(MovePlan, ATargetIsAbsentOnlyWhenNothingIsThere)
{
    TestSupport::TemporaryFolder temporary;
    const std::string work = temporary.folder("work");
    std::ofstream(work + "/file") << "x";
    // The link itself exists but its target does not. A check that follows links would call this
    // name free, and the move could then replace the link.
    std::filesystem::create_symlink(work + "/nowhere", work + "/dangling");
    const std::string exists = "The target already exists. Choose a different name; nothing will be overwritten.";
    struct Case {
        std::string path;
        std::string failure; // empty: absent
    };
    for (const auto& [path, failure] : std::vector<Case>{
             {work + "/free", ""},
             {work + "/file", exists},
             {work + "/dangling", exists},
             {work + "/file/inner", std::strerror(ENOTDIR)},
         }) {
        const auto absent = MoveFilesTool::requireTargetAbsent(path);
        if (failure.empty())
            EXPECT_TRUE(absent) << path;
        else
            EXPECT_EQ(absent ? "absent" : absent.error().message, failure) << path;
    }
}

TEST(MovePlan, AFailedSideEffectNoteEndsTheFileWithItsOwnError)
{
    TestSupport::TemporaryFolder temporary;
    const std::string work = temporary.folder("work");
    struct Case {
        const char* what;
        ToolError error;
        bool cancel;
        MoveFilesTool::Result::Status status;
        std::string message;
    };
    // A ToolFailure passes its own message on, a cancelled run gets a fixed text and its own
    // status, and an error of another kind is reported in general terms, without "server gone".
    const std::vector<Case> cases{
        {"the receipt cannot be marked", ToolFailure{"database is locked"}, false,
         MoveFilesTool::Result::Status::failed, "database is locked"},
        {"the run is cancelled", DesktopAgent::AgentError::cancelled(), true, MoveFilesTool::Result::Status::cancelled,
         "Move cancelled."},
        {"another error", DesktopAgent::MCPToolError{"server gone"}, false, MoveFilesTool::Result::Status::failed,
         "Move failed."},
    };
    for (const auto& c : cases) {
        // Each round starts from the same state: a.txt is there and b.txt is not. Had a round
        // moved the file, the next makePlan would refuse because the target exists.
        std::ofstream(work + "/a.txt") << "a";
        auto plan = MoveFilesTool::makePlan(Workspace(work), {{"/a.txt", "/b.txt"}});
        ASSERT_TRUE(plan) << c.what;
        MoveRun run;
        DesktopCore::CancellationToken token;
        // Called before the file is touched, so an error here still prevents the move. The lambda
        // refers to the token and the row of this round, and execute runs while both are alive.
        // For the cancelled row the token is cancelled as well, as it would be in a real run.
        run.context.setSideEffectHandler([&]() -> std::expected<void, ToolError> {
            if (c.cancel) token.cancel();
            return std::unexpected(c.error);
        });
        const auto results = MoveFilesTool::execute(*plan, run.context, run.command, token).results;
        ASSERT_EQ(results.size(), 1u) << c.what;
        EXPECT_EQ(results[0].status, c.status) << c.what;
        EXPECT_EQ(results[0].error, c.message) << c.what;
        // The error text would look the same if the move had happened first, so the disk decides:
        // the source must still be there and the target must not.
        EXPECT_TRUE(std::filesystem::exists(work + "/a.txt")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(work + "/b.txt")) << c.what;
    }
}

TEST(MovePlan, ObjectTextKeepsTheKeysInTheirGivenOrder)
{
    EXPECT_EQ(MoveFilesTool::jsonObjectText({}), "{}");
    // Two bytes that are not valid UTF-8. The result is still a valid JSON literal, so a line
    // built with it can be parsed.
    EXPECT_EQ(MoveFilesTool::jsonStringLiteral("\xff\xfe"), "\"\"") << "text that is not UTF-8 is the empty string";
    // Keys are quoted and escaped, but values go in as given and must already be JSON text: "1"
    // becomes the number 1. That is why the string value is passed through jsonStringLiteral
    // first. Slashes and letters beyond ASCII stay unescaped, and z stays ahead of m.
    EXPECT_EQ(
        MoveFilesTool::jsonObjectText({{"z", "1"}, {"a\"b", MoveFilesTool::jsonStringLiteral("x/ü")}, {"m", "[]"}}),
        R"({"z":1,"a\"b":"x/ü","m":[]})");
}

} // namespace
