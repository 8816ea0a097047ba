// Every localisation key written in the application's sources has a text in Dutch and English:
// a missing key shows on screen as the key itself.

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>
#include <string>

namespace {

namespace fs = std::filesystem;

using Texts = std::set<std::string, std::less<>>;

// The dotted keys of one catalogue with a non-empty text.
void collect(const DesktopCore::JSONValue& value, const std::string& prefix, Texts& keys)
{
    if (const auto* object = value.objectValue()) {
        for (const auto& [name, member] : *object) collect(member, prefix.empty() ? name : prefix + "." + name, keys);
        return;
    }
    if (const auto* text = value.stringValue(); text && !text->empty()) keys.insert(prefix);
}

// Keys present in both languages of a catalogue file pair ("i18n/<language>.json" or a named table,
// whose keys are flat).
Texts bothLanguages(const std::string& nl, const std::string& en)
{
    Texts result;
    std::map<std::string, Texts> byLanguage;
    for (const auto& file : {nl, en}) {
        const auto text = DesktopCore::ResourceFolder::readText(file);
        EXPECT_TRUE(text.has_value()) << file;
        if (!text) return result;
        const auto parsed = DesktopCore::JSONValue::parse(*text);
        EXPECT_TRUE(parsed.has_value()) << file;
        if (!parsed) return result;
        collect(*parsed, "", byLanguage[file]);
    }
    for (const auto& key : byLanguage[nl])
        if (byLanguage[en].contains(key)) result.insert(key);
    return result;
}

// A line without its trailing comment: "//" outside a string literal.
std::string withoutComment(const std::string& line)
{
    bool inString = false;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && inString) ++i;
        else if (line[i] == '"') inString = !inString;
        else if (!inString && line[i] == '/' && line[i + 1] == '/') return line.substr(0, i);
    }
    return line;
}

struct Use {
    std::string file;
    int line = 0;
};

// String literals shaped like keys ("SECTION.NAME"); one ending in "_" or "." is the fixed start
// of keys the code completes at run time.
std::multimap<std::string, Use> keysInSources(const fs::path& root)
{
    static const std::regex literal(R"re("([A-Z][A-Z0-9_]*(?:\.[A-Z0-9_][A-Za-z0-9_]*)+\.?)")re");
    std::multimap<std::string, Use> keys;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream in(entry.path());
        std::string line;
        int number = 0;
        bool inBlockComment = false;
        while (std::getline(in, line)) {
            ++number;
            if (inBlockComment) {
                const auto end = line.find("*/");
                if (end == std::string::npos) continue;
                line = line.substr(end + 2);
                inBlockComment = false;
            }
            if (const auto start = line.find("/*"); start != std::string::npos && line.find("*/", start) == std::string::npos) {
                line = line.substr(0, start);
                inBlockComment = true;
            }
            const auto code = withoutComment(line);
            for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it)
                keys.emplace((*it)[1].str(), Use{fs::relative(entry.path(), root).string(), number});
        }
    }
    return keys;
}

bool known(const std::string& key, const Texts& texts)
{
    if (key.ends_with('_') || key.ends_with('.')) {
        const auto next = texts.lower_bound(key);
        return next != texts.end() && next->starts_with(key);
    }
    // A text with plural forms is known by its "other" form.
    return texts.contains(key) || texts.contains(key + ".other");
}

TEST(LocalisationKeys, EveryKeyInTheSourcesHasDutchAndEnglishTexts)
{
    const char* sources = std::getenv("KORVANE_SOURCES");
    ASSERT_TRUE(sources) << "KORVANE_SOURCES names the source folder";
    const fs::path root = fs::path(sources) / "Korvane";
    ASSERT_TRUE(fs::is_directory(root)) << root;

    // The interface catalogues, and the named tables that the error and sign-in texts come from.
    Texts texts = bothLanguages("i18n/nl.json", "i18n/en.json");
    for (const char* table : {"Chat", "Login"}) texts.merge(bothLanguages(std::string(table) + "/nl.json", std::string(table) + "/en.json"));
    ASSERT_GT(texts.size(), 100u);

    const auto keys = keysInSources(root);
    ASSERT_GT(keys.size(), 100u) << "the scan finds the keys the code uses";
    // Completed with codes that arrive with a command from elsewhere; none is known here.
    const Texts openEnded{"LOCAL_COMMANDS.NOTICE."};
    std::string missing;
    int count = 0;
    for (auto it = keys.begin(); it != keys.end(); it = keys.upper_bound(it->first)) {
        if (known(it->first, texts) || openEnded.contains(it->first)) continue;
        ++count;
        missing += "\n  " + it->first + "  (" + it->second.file + ":" + std::to_string(it->second.line) + ")";
    }
    EXPECT_EQ(count, 0) << "keys without a Dutch and English text:" << missing;
}

// The scan itself: keys in code are found, keys in comments are not, prefixes match by their start.
TEST(LocalisationKeys, TheScanReadsCodeNotComments)
{
    const fs::path folder = fs::temp_directory_path() / ("korvane-keys-" + std::to_string(::getpid()));
    fs::create_directories(folder / "Area");
    std::ofstream(folder / "Area" / "Sample.cpp") << "auto a = l10n_.text(\"CHAT.TITLE\"); // \"CHAT.IN_COMMENT\"\n"
                                                     "/* \"CHAT.IN_BLOCK\"\n \"CHAT.STILL_BLOCK\" */ auto b = \"https://x.test/\";\n"
                                                     "auto c = key(\"MESSAGE.KIND_\" + kind); auto d = \"lower.case\";\n"
                                                     "auto e = exact ? \"SAFETY.ALWAYS_exact\" : \"Qt.Widget\";\n";
    std::ofstream(folder / "Area" / "Notes.txt") << "\"CHAT.NOT_CODE\"\n";
    const auto keys = keysInSources(folder);
    std::set<std::string> found;
    for (const auto& [key, use] : keys) found.insert(key);
    EXPECT_EQ(found, (std::set<std::string>{"CHAT.TITLE", "MESSAGE.KIND_", "SAFETY.ALWAYS_exact"}));
    EXPECT_TRUE(known("MESSAGE.KIND_", Texts{"MESSAGE.KIND_FILE"}));
    EXPECT_FALSE(known("MESSAGE.KIND_", Texts{"MESSAGE.KINDS"}));
    EXPECT_FALSE(known("CHAT.TITLE", Texts{"CHAT.TITLES"}));
    EXPECT_TRUE(known("CHAT.FILES", Texts{"CHAT.FILES.one", "CHAT.FILES.other"}));
    EXPECT_FALSE(known("CHAT.FILES", Texts{"CHAT.FILES.one"}));
    fs::remove_all(folder);
}

} // namespace
