// The advanced tab's diagnostics without the window: LibreOffice's candidates, the support bundle's
// members and code, and the local data export against a real store on disk.

#include "Korvane/Settings/DesktopDiagnostics.h"
#include "Korvane/KorvaneTests.h"

#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/JSONValue.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvane {
namespace {

namespace fs = std::filesystem;
using DesktopCore::JSONValue;

// Binary mode keeps the bytes as they lie on disk. A file that cannot be opened gives an empty
// string and no exception, so the caller's comparison or parse is what fails.
std::string read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A member that must be there.
const JSONValue& at(const JSONValue& value, std::string_view key)
{
    // Static, because the function returns a reference that must outlive the call. An absent key
    // is recorded as a failure and the test goes on with a default value instead of dereferencing
    // a null member.
    static const JSONValue missing;
    const auto* member = value[key];
    EXPECT_NE(member, nullptr) << key;
    return member ? *member : missing;
}

mode_t permissions(const fs::path& path)
{
    // Zeroed first, so a failed stat gives permissions 0 and not leftover memory.
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask drops the file type and the special bits: a regular file's 0100600 becomes 0600,
    // and a folder's 040700 becomes 0700.
    return status.st_mode & 0777;
}

TEST(DesktopDiagnosticsRules, LibreOfficeIsLookedForInTheSystemFoldersThenAlongPath)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> candidates;
    };
    // These two lead every expected list, in this order, whatever PATH holds.
    const std::vector<std::string> fixed{"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"};
    // Works on a copy, so each case starts again from the two fixed paths.
    const auto with = [&fixed](std::vector<std::string> more) {
        auto all = fixed;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Each PATH entry adds two candidates, "soffice" before "libreoffice", and the entries keep
    // their order, so two entries give 2 + 4 = 6 paths. None of them has to exist, since this step
    // only names places. "::/x::" splits into five entries of which one is not empty, which leaves
    // 2 + 2 = 4 paths. An empty entry must not turn into "/soffice" or a path relative to the
    // working folder.
    for (const auto& test : std::vector<Case>{
             {"no PATH", {}, fixed},
             {"two entries", {{"PATH", "/opt/lo/bin:/home/ada/bin"}},
              with({"/opt/lo/bin/soffice", "/opt/lo/bin/libreoffice", "/home/ada/bin/soffice", "/home/ada/bin/libreoffice"})},
             {"empty entries skipped", {{"PATH", "::/x::"}}, with({"/x/soffice", "/x/libreoffice"})},
         })
        EXPECT_EQ(DesktopDiagnostics::libreOfficeCandidates(test.environment), test.candidates) << test.name;
}

TEST(DesktopDiagnosticsRules, LibreOfficeIsTheFirstCandidateThatIsAnExecutableFile)
{
    TestSupport::TemporaryFolder folder;
    const auto bin = folder.path() / "bin";
    // A folder normally carries the execute bit, which for a folder means it may be entered. A
    // check of that bit alone would accept this one, so the search must also ask for a regular
    // file.
    fs::create_directories(bin / "soffice");
    std::ofstream(bin / "libreoffice") << "#!/bin/sh\n";
    // A stream creates files without any execute bit, so this one exists under the right name but
    // cannot be run, not even by root.
    std::ofstream(folder.path() / "soffice") << "not runnable\n";
    // Owner-only 0700 is enough: this becomes the one runnable file in the fixture, and the answer
    // wherever "bin" is on the PATH.
    fs::permissions(bin / "libreoffice", fs::perms::owner_all);
    // A LibreOffice installed on this machine's system folders comes before any PATH entry.
    std::optional<std::string> installed;
    // Repeats the rule for the two system paths on the machine that runs the test. Where one of
    // them is there, it is the right answer in every case below; elsewhere the case's own
    // expectation holds.
    for (const auto* system : {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"})
        if (!installed && ::access(system, X_OK) == 0 && fs::is_regular_file(system)) installed = system;
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> found;
    };
    for (const auto& test : std::vector<Case>{
             {"a folder named soffice is passed over", bin.string(), (bin / "libreoffice").string()},
             {"a file that may not run is passed over", folder.path().string(), std::nullopt},
             {"empty entries are skipped", "::" + folder.path().string() + "::" + bin.string(), (bin / "libreoffice").string()},
         }) {
        DesktopDiagnostics::Environment environment;
        environment.processEnvironment = {{"PATH", test.path}};
        // Both sides are optional, so "nothing found" is compared like any path. In the last case
        // the first real entry holds only the file that may not run, and the search has to go on
        // to "bin".
        EXPECT_EQ(DesktopDiagnostics(environment).findLibreOffice(), installed ? installed : test.found) << test.name;
    }
}

TEST(DesktopDiagnosticsRules, AStageIsReadBackFromItsNameOnly)
{
    // Runs over the whole list of stages, so one whose name is not read back to the same stage
    // fails here, with that name in the message.
    for (const auto stage : DesktopDiagnostics::stages)
        EXPECT_EQ(DesktopDiagnostics::stageFromRawValue(DesktopDiagnostics::rawValue(stage)), stage) << DesktopDiagnostics::rawValue(stage);
    // The match is exact: a capital letter or a trailing space is enough to miss. Text that
    // matches no stage gives nullopt and not some default stage.
    for (const auto* text : {"", "Login", "appcheck", "cloud ", "unknown"})
        EXPECT_EQ(DesktopDiagnostics::stageFromRawValue(text), std::nullopt) << text;
}

TEST(DesktopDiagnosticsRules, ToolsAreOneEntryOnlyWhenCommandAndPathAgree)
{
    using Tool = DesktopDiagnostics::Tool;
    // Hash and equality both have to take in the command and the path. Five entries go in and the
    // two equal ones fall together, leaving four. "git" without a path is an entry of its own, and
    // "node" stays apart from "git" although the path is the same.
    const std::unordered_set<Tool> tools{{"git", "/usr/bin/git"}, {"git", "/usr/bin/git"}, {"git", std::nullopt},
                                         {"git", "/usr/local/bin/git"}, {"node", "/usr/bin/git"}};
    EXPECT_EQ(tools.size(), 4U);
    EXPECT_TRUE(tools.contains(Tool{"git", std::nullopt}));
    // An entry without a path is already in the set, but under another command, so a shared absent
    // path alone must not match.
    EXPECT_FALSE(tools.contains(Tool{"npm", std::nullopt}));
}

TEST(DesktopDiagnosticsRules, ObserversHearOnlyOfValuesThatChange)
{
    KorvaneTests::coreApplication();
    DesktopDiagnostics::Environment environment;
    // An empty PATH adds no LibreOffice candidates to the two system ones.
    environment.processEnvironment = {{"PATH", ""}};
    DesktopDiagnostics diagnostics(environment);
    int heard = 0;
    QObject::connect(&diagnostics, &DesktopDiagnostics::changed, [&heard] { ++heard; });
    int finished = 0;
    const SignedInContext context;
    diagnostics.run(context, [&finished] { ++finished; });
    // Read before the event loop has turned, so the signal must come from within run() itself and
    // not from a later event.
    EXPECT_EQ(heard, 1) << "running turned true";
    // Only the value's change is signalled, not the call: running stays true, so the count stays
    // at 1. The second call still hands over a callback of its own.
    diagnostics.run(context, [&finished] { ++finished; });
    EXPECT_EQ(heard, 1) << "a second run while one is under way finds running already true";
    // Both callbacks must be called, the second as well, although its run began while the first
    // was under way. Waiting for only one would let a dropped callback go unseen.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&finished] { return finished == 2; }));
    EXPECT_FALSE(diagnostics.running());
}

TEST(DesktopDiagnosticsRules, TheSupportBundleIsTheSameOnEveryMachineAndNamesNothingPersonal)
{
    KorvaneTests::coreApplication();
    struct Case {
        DesktopBrand::Case edition;
        const char* code;
    };
    // Only the middle part of the code follows the edition; the rest is the same text in all three
    // cases.
    for (const auto& test : std::vector<Case>{{DesktopBrand::school, "DESKTOP-school-linux-x64-ready"},
                                              {DesktopBrand::corporate, "DESKTOP-corporate-linux-x64-ready"},
                                              {DesktopBrand::publicEdition, "DESKTOP-public-linux-x64-ready"}}) {
        // Nothing of the machine is given: the processor and the code are the client's constants.
        DesktopDiagnostics::Environment environment;
        environment.edition = DesktopBrand(test.edition);
        // A personal name and home folder are put in on purpose, so that a bundle which copied
        // them would be caught by the search of the written file further down.
        environment.processEnvironment = {{"HOME", "/home/ada"}, {"USER", "ada"}};
        environment.homeFolder = "/home/ada";
        DesktopDiagnostics diagnostics(environment);
        const auto bundle = diagnostics.supportBundle();
        const auto* object = bundle.objectValue();
        // Fatal, because the loop below dereferences the pointer.
        ASSERT_NE(object, nullptr);
        std::vector<std::string> keys;
        for (const auto& [key, value] : *object) keys.push_back(key);
        // The list is exact and in the order the object is walked. A member added to the bundle
        // fails here until it is listed, which makes each addition a deliberate one.
        EXPECT_EQ(keys, (std::vector<std::string>{"arch", "brand", "build", "code", "optionalTools", "platform", "runtime", "schema",
                                                  "startupState", "timings", "version"}));
        EXPECT_EQ(*at(bundle, "code").stringValue(), test.code);
        EXPECT_EQ(*at(bundle, "arch").stringValue(), "x64");
        EXPECT_EQ(*at(bundle, "platform").stringValue(), "linux");
        EXPECT_EQ(*at(bundle, "version").stringValue(), "") << "an empty text, not null";
        EXPECT_TRUE(at(bundle, "optionalTools").arrayValue()->empty()) << "before any run";
        EXPECT_EQ(diagnostics.supportBundleName(), "desktop-support-" + std::string(DesktopBrand(test.edition).rawValue()) + ".json");

        // Replaced whole, owner-only, and free of the user's name and home.
        TestSupport::TemporaryFolder folder;
        const auto file = folder.path() / diagnostics.supportBundleName();
        // The stream is a temporary and closes at the end of the statement, so "old" is on disk
        // before the export starts. The mode is then set to 0644 whatever the umask, so the 0600
        // found afterwards must come from the export and not from the file it replaced.
        std::ofstream(file) << "old";
        ::chmod(file.c_str(), 0644);
        ASSERT_TRUE(diagnostics.exportSupportBundle(file));
        EXPECT_EQ(permissions(file), 0600);
        const auto text = read(file);
        // Searching for the short name also covers the home folder, because "/home/ada" contains
        // it.
        EXPECT_EQ(text.find("ada"), std::string::npos);
        // The file was written by a later call than the one that made this value, so equality also
        // shows that building the bundle twice gives the same members.
        EXPECT_EQ(JSONValue::parse(text).value(), bundle);
        // Exactly one entry means the bundle alone: a temporary beside it would make two.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no temporary left";
        // An absent parent is reported as false rather than thrown.
        EXPECT_FALSE(diagnostics.exportSupportBundle(folder.path() / "missing" / "bundle.json"));
    }
}

// The former folder is looked for in the data folder before the configuration folder, the edition's own name
// before "velmora"; only a real folder holding "local-runtime" or "recordings" counts.
TEST(DesktopDiagnosticsRules, TheFormerDataFolderIsTheFirstQualifyingCandidateDataFolderFirst)
{
    struct Case {
        const char* name;
        DesktopBrand::Case edition;
        std::vector<std::string> folders; // relative to the fixture, each made with the item after the colon
        std::vector<std::pair<std::string, std::string>> links;
        std::optional<std::string> found;
        // Has a default, so only the case without a data folder has to name it.
        bool noDataFolder = false;
    };
    // Each case leaves out or spoils a better candidate to show which one comes next. For the
    // corporate edition "data/velmora" exists but holds only "notes", so it does not count and the
    // search reaches "config/tessvane-desktop". For the public edition both folders under "data"
    // qualify, and the edition's own name wins.
    for (const auto& test : std::vector<Case>{
             {"under the data folder", DesktopBrand::school, {"data/velmora:recordings"}, {}, "data/velmora"},
             {"the data folder before the configuration folder",
              DesktopBrand::school,
              {"config/velmora-desktop:local-runtime", "data/velmora:recordings"},
              {},
              "data/velmora"},
             {"the configuration folder when the data folder has none",
              DesktopBrand::corporate,
              {"data/velmora:notes", "config/tessvane-desktop:recordings"},
              {},
              "config/tessvane-desktop"},
             {"the edition's name before velmora",
              DesktopBrand::publicEdition,
              {"data/velmora:local-runtime", "data/quillby-desktop:recordings"},
              {},
              "data/quillby-desktop"},
             {"another edition's name is not looked for",
              DesktopBrand::school,
              {"data/quillby-desktop:recordings"},
              {},
              std::nullopt},
             {"a linked folder is passed over",
              DesktopBrand::school,
              {"real:recordings", "config/velmora:local-runtime"},
              {{"data/velmora", "real"}},
              "config/velmora"},
             {"a data folder that is unknown is skipped",
              DesktopBrand::school,
              {"config/velmora:recordings"},
              {},
              "config/velmora",
              true},
             {"nothing qualifies",
              DesktopBrand::school,
              {"data/velmora:other", "config/velmora:other"},
              {},
              std::nullopt},
         }) {
        TestSupport::TemporaryFolder folder;
        // Both base folders exist in every case, so a miss is due to what they hold and not to a
        // base that is absent.
        fs::create_directories(folder.path() / "data");
        fs::create_directories(folder.path() / "config");
        for (const auto& made : test.folders) {
            const auto colon = made.find(':');
            // Splits at the colon: "data/velmora:recordings" makes the folder
            // data/velmora/recordings, parents included.
            fs::create_directories(folder.path() / made.substr(0, colon) / made.substr(colon + 1));
        }
        // The pair names the link first, while the library call takes the target first. Here
        // data/velmora points at "real", which holds "recordings" and would qualify if links were
        // followed; the expected answer is therefore the next candidate, under "config".
        for (const auto& [link, target] : test.links)
            fs::create_directory_symlink(folder.path() / target, folder.path() / link);
        DesktopDiagnostics::Environment environment;
        environment.edition = DesktopBrand(test.edition);
        // Left unassigned in that one case, which is how an environment says that the folder is
        // not known. The data folder made above still exists on disk but must play no part.
        if (!test.noDataFolder) environment.dataFolder = folder.path() / "data";
        environment.configFolder = folder.path() / "config";
        const auto expected = test.found ? std::optional<fs::path>(folder.path() / *test.found) : std::nullopt;
        EXPECT_EQ(DesktopDiagnostics(environment).legacyDataFolder(), expected) << test.name;
    }
}

// The data folder is $XDG_DATA_HOME and the configuration folder $XDG_CONFIG_HOME, each under the home
// folder when unset, empty or relative.
TEST(DesktopDiagnosticsRules, TheStandardFoldersFollowTheBaseDirectoryVariables)
{
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    // The environment belongs to the whole process, so the old values are kept here and put back
    // at the end for the tests that follow. Each value is copied into a string, because the
    // pointer from getenv need not survive a later setenv.
    std::vector<Saved> saved;
    for (const auto* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const char* value = std::getenv(name);
        // nullopt stands for unset and an empty string for set but empty; the restoring loop has
        // to tell them apart.
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    struct Case {
        const char* name;
        std::optional<std::string> data;
        std::optional<std::string> config;
        fs::path dataFolder;
        fs::path configFolder;
    };
    // A relative value is ignored and not joined to the home folder: with HOME as /home/ada,
    // "data" gives /home/ada/.local/share and not /home/ada/data.
    for (const auto& test : std::vector<Case>{
             {"both set", "/srv/ada/data", "/srv/ada/config", "/srv/ada/data", "/srv/ada/config"},
             {"both unset", std::nullopt, std::nullopt, "/home/ada/.local/share", "/home/ada/.config"},
             {"empty", "", "", "/home/ada/.local/share", "/home/ada/.config"},
             {"relative", "data", "config", "/home/ada/.local/share", "/home/ada/.config"},
         }) {
        ::setenv("HOME", "/home/ada", 1);
        // Every case sets or clears both variables. Without the clearing, "both unset" would still
        // see /srv/ada/data from the case before it.
        for (const auto& [name, value] :
             {std::pair{"XDG_DATA_HOME", test.data}, std::pair{"XDG_CONFIG_HOME", test.config}}) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
        // Asked for again in each round, after the variables are set, so the folders must follow
        // the environment of the moment and not a value kept from the first call.
        const auto environment = DesktopDiagnostics::standardEnvironment();
        EXPECT_EQ(environment.dataFolder, test.dataFolder) << test.name;
        EXPECT_EQ(environment.configFolder, test.configFolder) << test.name;
    }
    // The checks above do not end the test when they fail, so this loop is reached after a
    // mismatch too.
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
}

// What JSON cannot hold becomes text; maps and arrays are walked, whatever they hold.
TEST(DesktopDiagnosticsRules, JsonSafeTurnsStoredValuesIntoValuesJSONHolds)
{
    using DesktopCore::AnyValue;
    // 1,700,000,000 seconds after the start of 1970 is 22:13:20 UTC on 14 November 2023, the text
    // expected wherever this moment is stored.
    const auto moment = DesktopCore::Timestamp{1'700'000'000, 0};
    // Bytes become Base64: 00 ff 61 fills one group of three and gives "AP9h", while the single
    // byte 61 needs padding and gives "YQ==". A reference keeps its path and drops the database
    // name. JSON has no infinity, so that number turns into text, while ordinary numbers stay
    // numbers. The nested case puts a date in an array and bytes in an inner map, so the
    // conversion has to reach below the top level.
    const struct {
        const char* name;
        AnyValue stored;
        JSONValue expected;
    } cases[] = {
        {"a date", AnyValue(moment), JSONValue("2023-11-14T22:13:20Z")},
        {"raw bytes", AnyValue(DesktopCore::Bytes{0x00, 0xff, 'a'}), JSONValue("AP9h")},
        {"a reference", AnyValue(DesktopCore::DocumentReference{"(default)", "accounts/u1"}), JSONValue("accounts/u1")},
        {"an infinite number", AnyValue(-std::numeric_limits<double>::infinity()), JSONValue("-inf")},
        {"null, text, numbers and Booleans", AnyValue::array({AnyValue(), AnyValue("tekst"), AnyValue(42), AnyValue(2.5), AnyValue(true)}),
         JSONValue::array({JSONValue(), JSONValue("tekst"), JSONValue(42), JSONValue(2.5), JSONValue(true)})},
        {"nested", AnyValue::map({{"at", AnyValue::array({AnyValue(moment)})}, {"inner", AnyValue::map({{"data", AnyValue(DesktopCore::Bytes{'a'})}})}}),
         JSONValue::object({{"at", JSONValue::array({JSONValue("2023-11-14T22:13:20Z")})}, {"inner", JSONValue::object({{"data", JSONValue("YQ==")}})}})},
    };
    for (const auto& c : cases) {
        const auto safe = DesktopDiagnostics::jsonSafe(c.stored);
        EXPECT_EQ(safe, c.expected) << c.name;
        // Equality alone would not show that the result can be encoded, so it is also written out.
        EXPECT_TRUE(safe.write().has_value()) << c.name;
    }
}

// Gives each test a store of its own on disk, and helpers that fill it and export from it under
// one account scope.
class LocalDataExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        DesktopCore::DataProtection::Key key{};
        key.fill(3);
        store = *DesktopAgent::RuntimeStore::open(folder.folder("store"), DesktopCore::DataProtection(key));
    }
    // Returns void because the ASSERT macros leave the function with a bare return. Chats are
    // numbered from 0, and a message's id starts with its chat's id, as in "offline-3-m0", so ids
    // do not collide between chats.
    void addChats(int count, int messages)
    {
        const DesktopAgent::OfflineChats chats(store);
        for (int i = 0; i < count; ++i) {
            const auto id = "offline-" + std::to_string(i);
            ASSERT_TRUE(chats.saveLocalChat(scope, id, {{"titel", DesktopCore::AnyValue("Chat " + std::to_string(i))}}).has_value());
            for (int m = 0; m < messages; ++m)
                ASSERT_TRUE(chats.saveLocalChatMessage(scope, id, id + "-m" + std::to_string(m),
                                                       {{"tekst", DesktopCore::AnyValue("bericht " + std::to_string(m))}})
                                .has_value());
        }
    }
    // The moment is fixed, so "createdAt" can be compared exactly. Two calls in one test pass the
    // same moment, so the time alone cannot make their folder names differ.
    DesktopDiagnostics::ExportResult write(const fs::path& parent)
    {
        return DesktopDiagnostics::writeLocalData(store, scope, "demoschool", "velmora-test", DesktopBrand(DesktopBrand::school),
                                                  std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)), parent);
    }

    // Declared before the store, so it is destroyed after it and the store's files outlast the
    // open store.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopAgent::RuntimeStore> store;
    // Chats are saved and exported under this same scope.
    DesktopAgent::AccountScope scope{"u1", "demoschool", "production"};
};

TEST_F(LocalDataExport, EveryChatIsWrittenIntoAnOwnerOnlyFolderNamedWhenComplete)
{
    // 503 is just above 500, so an export that stopped at such a limit would lose three chats and
    // fail the counts below.
    addChats(503, 2);
    const auto target = folder.folder("target");
    const auto first = write(target);
    ASSERT_TRUE(first.written);
    EXPECT_EQ(first.chats, 503U) << "no cap at 500";
    // Only the start of the name is fixed; the rest has to vary for a second export to get a
    // folder of its own.
    EXPECT_TRUE(first.folder.filename().string().starts_with("desktop-data-school-"));
    EXPECT_EQ(permissions(first.folder), 0700);
    EXPECT_EQ(permissions(first.folder / "desktop-data.json"), 0600);
    const auto document = JSONValue::parse(read(first.folder / "desktop-data.json"));
    ASSERT_TRUE(document.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : *document->objectValue()) keys.push_back(key);
    // An exact list in the order the object is walked, so a member added to the export or dropped
    // from it shows up here.
    EXPECT_EQ(keys, (std::vector<std::string>{"brand", "createdAt", "drafts", "excluded", "projectId", "recordings", "restoreMode",
                                              "schema", "scope", "taskData"}));
    EXPECT_EQ(at(*document, "createdAt"), JSONValue("2023-11-14T22:13:20Z"));
    EXPECT_EQ(at(at(*document, "scope"), "tenant"), JSONValue("demoschool"));
    const auto& chats = *at(at(*document, "taskData"), "localChats").arrayValue();
    ASSERT_EQ(chats.size(), 503U);
    // Messages run the other way from chats: the first saved, "bericht 0", comes first.
    const auto& message = (*at(chats.front(), "messages").arrayValue())[0];
    EXPECT_EQ(at(message, "tekst"), JSONValue("bericht 0"));
    // Ids count from 0, so the last of the 503 chats saved is offline-502, and it stands at the
    // front.
    EXPECT_EQ(at(at(chats.front(), "chat"), "id"), JSONValue("offline-502")) << "newest first";
    EXPECT_TRUE(at(at(*document, "taskData"), "projects").arrayValue()->empty());

    const auto second = write(target);
    ASSERT_TRUE(second.written);
    EXPECT_NE(second.folder, first.folder) << "a new folder every time";
}

TEST_F(LocalDataExport, AnUnwritableTargetLeavesNoTemporaryFolder)
{
    // There is something to export, so the failures below come from the targets and not from an
    // empty store.
    addChats(1, 1);
    // Targets no one may write into, root included, and one only an owner's rights keep closed.
    std::ofstream(folder.path() / "a-file") << "x";
    // A regular file cannot hold a folder, /proc takes no new entries even from root, and the last
    // one does not exist.
    std::vector<fs::path> targets{folder.path() / "a-file", "/proc", folder.path() / "missing"};
    const auto locked = folder.folder("locked");
    ::chmod(locked.c_str(), 0500);
    // Root is not held back by mode 0500 and could write there, so this target counts only for
    // other users.
    if (::geteuid() != 0) targets.push_back(locked);
    for (const auto& target : targets) EXPECT_FALSE(write(target).written) << target;
    ::chmod(locked.c_str(), 0700);
    // Walks the whole fixture at every depth, not just the targets, so a temporary folder left
    // beside a target is found as well.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    EXPECT_FALSE(fs::exists(folder.path() / "missing")) << "missing parents are not made";
}

TEST_F(LocalDataExport, AFailedReadRemovesTheTemporaryFolder)
{
    // Only the table of messages is dropped afterwards, so the chats themselves are still in the
    // store when the export starts.
    addChats(2, 1);
    // A chat's messages that cannot be read fail the whole export.
    ASSERT_TRUE(store->db().execute("DROP TABLE local_chat_messages", {}).has_value());
    // An ordinary writable folder, so the failure can only come from reading.
    const auto target = folder.folder("target");
    EXPECT_FALSE(write(target).written);
    // The folder must be quite empty: neither a temporary folder nor a finished one that lacks its
    // messages.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 0);
}

} // namespace
} // namespace Korvane
