/*
 * Checks how programs are found on disk, using real files, folders and links inside temporary
 * folders. The tests cover the steps separately: building the ordered list of search folders,
 * ordering the Node versions of nvm, finding a program in a given list, and composing the search
 * path for a child process. Order matters throughout, because an earlier folder wins over a later
 * one.
 */
#include "ToolsIntegrations/ExecutableLocator.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using ToolsIntegrations::ExecutableLocator;

namespace {

namespace fs = std::filesystem;

// Writes a small script, executable by its owner unless other permissions are passed. The stream
// is a temporary that closes at the end of its statement, so the content is on file before the
// permissions change.
void writeProgram(const std::string& path, fs::perms permissions = fs::perms::owner_all)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, permissions);
}

// Returns the version names in the order nvmNodeDirectories gives them. The versions stay in
// `home` between calls while the alias is rebuilt, so one home can serve several cases in turn.
std::vector<std::string> nvmOrder(const TestSupport::TemporaryFolder& home, std::optional<std::string> alias)
{
    const std::string nvm = home / ".nvm";
    // v9 is there to catch sorting as text, which would place it above v20.
    for (const char* version : {"v9.11.2", "v20.11.1", "v18.19.0"}) fs::create_directories(nvm + "/versions/node/" + version);
    fs::create_directories(nvm + "/versions/node/system"); // not a version
    // Clears the alias of an earlier call, so that a case without one really has none. A missing
    // folder is no error here.
    fs::remove_all(nvm + "/alias");
    if (alias) {
        fs::create_directories(nvm + "/alias");
        std::ofstream(nvm + "/alias/default") << *alias;
    }
    std::vector<std::string> versions;
    // Each result ends in the version's bin folder, so its parent carries the version name.
    for (const auto& folder : ExecutableLocator::nvmNodeDirectories({}, home.path().string()))
        versions.push_back(fs::path(folder).parent_path().filename().string());
    return versions;
}

TEST(ExecutableLocatorTest, SearchDirectoriesInOrderWithoutDuplicatesOrRelativeEntries)
{
    TestSupport::TemporaryFolder home;
    // Of the four PATH entries, the empty one, the relative "bin" and the second "/usr/bin" are
    // dropped. The home folders are expected although nothing creates them, so the list does not
    // depend on their existence.
    const auto directories = ExecutableLocator::searchDirectories({{"PATH", "/usr/bin::bin:/usr/bin"}}, home.path().string());
    const std::string h = home.path().string();
    const std::vector<std::string> expected = {"/usr/bin", "/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin",
                                               h + "/.volta/bin", h + "/.asdf/shims", h + "/.local/bin", h + "/.cargo/bin",
                                               h + "/.bun/bin", "/bin", "/usr/sbin", "/sbin"};
    EXPECT_EQ(directories, expected);
    // Without PATH and NVM_DIR the fixed folders remain.
    EXPECT_EQ(ExecutableLocator::searchDirectories({}, h).front(), "/opt/homebrew/bin");
}

TEST(ExecutableLocatorTest, NvmVersionsHighestFirstWithTheDefaultAliasInFront)
{
    TestSupport::TemporaryFolder home;
    // The alias is trimmed and matched against whole leading parts of a version: "18" picks
    // v18.19.0. The match moves to the front and the rest stay highest first; an alias without a
    // match, such as "16", changes nothing.
    const std::pair<std::optional<std::string>, std::vector<std::string>> cases[] = {
        {std::nullopt, {"v20.11.1", "v18.19.0", "v9.11.2"}},
        {"18\n", {"v18.19.0", "v20.11.1", "v9.11.2"}},
        {"  v9.11 ", {"v9.11.2", "v20.11.1", "v18.19.0"}},
        {"16", {"v20.11.1", "v18.19.0", "v9.11.2"}},
        {"1", {"v20.11.1", "v18.19.0", "v9.11.2"}}, // "v1" matches no version: not a prefix of "v18" with a dot
    };
    for (const auto& [alias, expected] : cases) EXPECT_EQ(nvmOrder(home, alias), expected) << alias.value_or("(none)");

    // NVM_DIR wins over the home folder's .nvm.
    TestSupport::TemporaryFolder other;
    // The home folder still holds its three versions from the loop above, so the single expected
    // result shows that NVM_DIR replaces that folder instead of adding to it.
    fs::create_directories(other / "versions/node/v22.0.0");
    const auto folders = ExecutableLocator::nvmNodeDirectories({{"NVM_DIR", other.path().string()}}, home.path().string());
    EXPECT_EQ(folders, std::vector<std::string>{other / "versions/node/v22.0.0/bin"});
}

TEST(ExecutableLocatorTest, LocatesExecutableFilesAndLinksOnly)
{
    TestSupport::TemporaryFolder root;
    const std::string first = root.folder("first");
    const std::string second = root.folder("second");
    const std::string third = root.folder("third");
    // Folders usually carry execute permission too, so a check of permissions alone would stop
    // here. The search must pass over it and go on to the file in the second folder.
    fs::create_directories(first + "/npx"); // a folder named like the program
    writeProgram(second + "/npx");
    writeProgram(first + "/plain", fs::perms::owner_read | fs::perms::owner_write);
    writeProgram(third + "/real-node");
    fs::create_symlink(third + "/real-node", second + "/node");

    const ExecutableLocator locator({first, second, third});
    // A name given as a full path is checked itself, under the same rule: it must be an executable
    // file. That is why the full path to "plain" also finds nothing.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"npx", second + "/npx"},
        {"node", second + "/node"}, // the link itself, not its target
        {"plain", std::nullopt},
        {"missing", std::nullopt},
        {second + "/npx", second + "/npx"},
        {first + "/plain", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(locator.locate(name), expected) << name;
}

TEST(ExecutableLocatorTest, ChildSearchPathPutsTheProgramsFolderFirstOnce)
{
    // A program's folder already in the list moves to the front and is not repeated, an unlisted
    // one is added in front, and without a program the list keeps its order. None of these
    // programs has to exist.
    const ExecutableLocator locator({"/usr/bin", "/opt/homebrew/bin", "/bin"});
    EXPECT_EQ(locator.searchPath("/opt/homebrew/bin/npx"), "/opt/homebrew/bin:/usr/bin:/bin");
    EXPECT_EQ(locator.searchPath("/elsewhere/npx"), "/elsewhere:/usr/bin:/opt/homebrew/bin:/bin");
    EXPECT_EQ(locator.searchPath(std::nullopt), "/usr/bin:/opt/homebrew/bin:/bin");
}

} // namespace
