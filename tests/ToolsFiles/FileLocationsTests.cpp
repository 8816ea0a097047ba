/*
 * Checks how file tools resolve paths to in-memory virtual files, mounted project folders or the
 * work folder on disk, and the exact text they answer with. Most tests build a ToolContext and
 * send tool calls through one helper that flattens the outcome to a string, so a single comparison
 * covers success, reported errors and thrown failures. State carries over between calls only
 * through that context, which makes the order of write, read and edit matter. The remaining checks
 * query FileBackend directly for mount order, virtual listings and extensions.
 */
#include "ToolsFiles/FileBackend.h"
#include "ToolsFiles/FileTools.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace ToolsFiles;
using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

std::string call(ToolContext& context, std::string_view name, JSONValue arguments)
{
    // The tool list is rebuilt on each call, so anything a later call must see has to live in the
    // context.
    for (const auto& tool : FileTools::tools(true, false, false))
        if (tool->name() == name) {
            auto result = tool->call(arguments, context, {});
            // A failed call becomes text with its own prefix, so it can't be mistaken for an
            // "Error: ..." answer that a tool returned normally.
            if (!result) return "thrown: " + result.error().description();
            // The dereference requires string content; a tool that answers with another JSON type
            // can't go through this helper.
            return *result->content.stringValue();
        }
    return "no tool";
}

ChatScope chat() { return ChatScope{AccountScope{"u1", "tenant", "production"}, "c1"}; }

TEST(FileLocations, WithoutAWorkFolderEveryPathIsVirtual)
{
    // No workspace is set, so the write lands in the context's virtual files, where the later
    // steps find it.
    ToolContext context(ToolContext::Setup{.scope = chat()});
    EXPECT_EQ(call(context, "write_file", JSONValue::object({{"file_path", "/notes.txt"}, {"content", "één\ntwee"}})),
              "Successfully wrote to '/notes.txt'");
    // Line numbers are right-aligned in six columns and followed by a tab.
    EXPECT_EQ(call(context, "read_file", JSONValue::object({{"file_path", "/notes.txt"}})), "     1\téén\n     2\ttwee");
    EXPECT_EQ(call(context, "edit_file", JSONValue::object({{"file_path", "/notes.txt"}, {"old_string", "twee"}, {"new_string", "drie"}})),
              "Successfully replaced 1 occurrence(s) in '/notes.txt'");
    // The edited text is 3 + 1 + 4 = 8 UTF-16 units, the size listed below; in UTF-8 it would be
    // 10 bytes, as each é takes two.
    EXPECT_EQ(context.virtualFiles().at("/notes.txt"), "één\ndrie");
    EXPECT_EQ(call(context, "edit_file", JSONValue::object({{"file_path", "/none.txt"}, {"old_string", "a"}, {"new_string", "b"}})),
              "Error: File '/none.txt' not found");
    // Sizes of virtual files are UTF-16 units of their text.
    EXPECT_EQ(call(context, "ls", JSONValue::object({})), "/notes.txt (8 bytes)");
}

TEST(FileLocations, VirtualFoldersMountsAndTheWorkFolder)
{
    TestSupport::TemporaryFolder temporary;
    const std::string work = temporary.folder("work");
    const std::string site = temporary.folder("site");
    // Both folders hold an a.txt with different text, so the answer reveals which root a path was
    // resolved against. Each temporary stream closes at the end of its statement, so the text is
    // on disk before a tool reads it.
    std::ofstream(site + "/a.txt") << "in the mount";
    std::ofstream(work + "/a.txt") << "in the work folder";
    ToolContext context(ToolContext::Setup{
        .scope = chat(), .workspace = std::make_shared<const Workspace>(work, std::map<std::string, std::string>{{"site", site}, {"b", site}})});
    context.setVirtualFiles({{"/conversation_history/a.txt", "abc"}, {"/conversation_history/old/b.txt", "x"}});

    struct Case {
        std::string tool;
        JSONValue arguments;
        std::string answer;
    };
    // These cases only read, so they can share one context and be reordered freely.
    const std::vector<Case> cases{
        {"read_file", JSONValue::object({{"file_path", "/project-folders/site/a.txt"}}), "     1\tin the mount"},
        {"read_file", JSONValue::object({{"file_path", work + "/a.txt"}}), "     1\tin the work folder"},
        {"read_file", JSONValue::object({{"file_path", "/project-folders/nope/x"}}),
         "Error: Unknown project folder. Available: /project-folders/b/, /project-folders/site/."},
        {"ls", JSONValue::object({{"path", "/project-folders"}}), "/project-folders/b/ (directory)\n/project-folders/site/ (directory)"},
        {"ls", JSONValue::object({{"path", "/conversation_history"}}),
         "/conversation_history/a.txt (3 bytes)\n/conversation_history/old/ (directory)"},
        {"read_file", JSONValue::object({{"file_path", "/Large_Tool_Results/x.txt"}}),
         "Error: File '/Large_Tool_Results/x.txt' not found"},
        {"grep", JSONValue::object({{"pattern", "mount"}, {"path", "/project-folders/site"}}), "\n/project-folders/site/a.txt:\n  1: in the mount"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(context, c.tool, c.arguments), c.answer) << c.arguments.jsonString();

    const std::string root = call(context, "ls", JSONValue::object({}));
    // Only presence is checked, not order. The work folder's a.txt has 18 bytes, and
    // /large_tool_results/ must appear even though no virtual file lies under it.
    for (const std::string entry : {"/a.txt (18 bytes)", "/conversation_history/ (directory)", "/large_tool_results/ (directory)",
                                    "/project-folders/site/ (directory)"})
        EXPECT_NE(root.find(entry), std::string::npos) << root;
}

// Code-point order, not UTF-16 order (which puts U+1F600 before U+FF5E) nor the locale's.
TEST(FileLocations, MountsAreNamedInCodePointOrder)
{
    TestSupport::TemporaryFolder temporary;
    const std::string work = temporary.folder("work");
    const std::string site = temporary.folder("site");
    std::map<std::string, std::string> mounts;
    // U+1F600 starts with surrogate D83D in UTF-16, below FF5E, so this pair tells the two
    // orderings apart.
    for (const char* name : {"\U0001F600", "\uFF5E", "\u00E9", "alpha", "Zeta"}) mounts[name] = site;
    ToolContext context(ToolContext::Setup{.scope = chat(), .workspace = std::make_shared<const Workspace>(work, mounts)});
    const std::vector<std::string> order{"Zeta", "alpha", "\u00E9", "\uFF5E", "\U0001F600"};
    EXPECT_EQ(FileBackend(context, {}).sortedMountNames(), order);

    // Both expected texts are built from the same order, so the error message and the listing must
    // agree on it.
    std::string available, listing;
    for (const auto& name : order) {
        available += std::string(available.empty() ? "" : ", ") + "/project-folders/" + name + "/";
        listing += std::string(listing.empty() ? "" : "\n") + "/project-folders/" + name + "/ (directory)";
    }
    EXPECT_EQ(call(context, "read_file", JSONValue::object({{"file_path", "/project-folders/nope/x"}})),
              "Error: Unknown project folder. Available: " + available + ".");
    EXPECT_EQ(call(context, "ls", JSONValue::object({{"path", "/project-folders/"}})), listing);

    // Without a workspace the result is an empty list, not a failure.
    ToolContext alone(ToolContext::Setup{.scope = chat()});
    EXPECT_TRUE(FileBackend(alone, {}).sortedMountNames().empty());
}

TEST(FileLocations, AVirtualFolderListsItsFilesAndSubfoldersOnce)
{
    // Two files lie under old/, one of them deeper, yet they must give a single entry. The
    // conversation_historyX path shares the prefix but not the slash, so it must stay out.
    const std::map<std::string, std::string> files{{"/conversation_history/a.txt", "\U0001F600b"},
                                                   {"/conversation_history/old/b.txt", "x"},
                                                   {"/conversation_history/old/c/d.txt", "y"},
                                                   {"/conversation_historyX/e.txt", "z"}};
    // The emoji is a surrogate pair, so with the b the size is 2 + 1 = 3; folders carry size 0.
    const std::vector<FileInfo> listed{{"/conversation_history/a.txt", false, 3}, {"/conversation_history/old/", true, 0}};
    for (const char* folder : {"/conversation_history", "/conversation_history/"})
        EXPECT_EQ(FileBackend::listVirtual(files, folder), listed) << folder;
    EXPECT_TRUE(FileBackend::listVirtual(files, "/large_tool_results").empty());
}

TEST(FileLocations, LowercasedExtension)
{
    // A dot that starts the file name or sits in a folder name gives no extension, and only the
    // last dot counts, so x.tar.gz yields .gz.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"/.env", std::nullopt}, {"/Makefile", std::nullopt}, {"/notes/README.MD", ".md"}, {"x.tar.gz", ".gz"}, {"/a.b/c", std::nullopt}};
    for (const auto& [path, extension] : cases) EXPECT_EQ(FileBackend::lowercasedExtension(path), extension) << path;
}

} // namespace
