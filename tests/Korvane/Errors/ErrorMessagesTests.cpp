/*
 * Checks the way an error becomes a sentence for the user: errorInfo reduces a typed error to
 * domain, code and description, userMessage picks a family text or the description, and the tables
 * supply the wording in the interface language. The fixture's tests share the static language
 * setting, which SetUp points at a fresh defaults file and TearDown releases. The NamedStringTable
 * tests load tables directly, first from temporary folders with gaps and damage, then from the
 * shipped resources.
 */
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/FileRules/FileFailure.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace Korvane {
namespace {

using CloudBackend::BackendError;
using CloudBackend::Service;
using CloudBackend::StatusCode;

using TestSupport::TemporaryFolder;

// Creates the parent folders first, because an ofstream does not make them. The stream is a
// temporary, so the text is flushed and the file closed when the statement ends, and a table can
// be loaded right after.
void writeFile(const std::filesystem::path& file, std::string_view text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The interface language comes from the installed defaults; each test sets its own.
class ErrorMessagesTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so each starts with its own temporary folder
    // and no stored language.
    void SetUp() override
    {
        defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
        InterfaceLanguageSetting::setDefaults(defaults);
    }
    // The setting is static and would otherwise keep these defaults alive, and their path in a
    // deleted folder, for whichever test runs next.
    void TearDown() override { InterfaceLanguageSetting::setDefaults(nullptr); }

    // ASSERT_TRUE requires a function returning void, and on failure it leaves only this helper;
    // the calling test carries on.
    void setLanguage(std::string_view language)
    {
        ASSERT_TRUE(defaults->set(InterfaceLanguageSetting::defaultsKey, language));
    }

    // Declared before defaults, so it is destroyed after them and the folder outlasts the
    // fixture's hold on the file inside it.
    TemporaryFolder folder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults;
};

TEST_F(ErrorMessagesTest, EachFamilyShowsItsChatTextAndEveryOtherErrorItsOwnDescription)
{
    // No language has been set in this test, so these are the Dutch texts.
    const auto noConnection = chatText("COMMON.NO_CONNECTION");
    const auto generic = chatText("CHAT.GENERIC_ERROR");
    const auto processing = chatText("FILE.PROCESSING_FAILED");
    // If two families shared a text, a case landing in the wrong family would still pass, so the
    // three must differ before the table below means anything.
    ASSERT_EQ((std::set<std::string>{noConnection, generic, processing}).size(), 3u);
    // One text is written out in full, so the test does not rest on chatText alone for what it
    // expects.
    EXPECT_EQ(noConnection, "Geen verbinding. Controleer je internetverbinding en probeer het opnieuw.");

    struct Case {
        const char* what;
        ErrorInfo error;
        std::string expected;
    };
    // Most rows come in contrasting pairs. Unavailable means no connection for the database but is
    // generic for authentication, so the service counts along with the status.
    // "FIRMessagingErrorDomain" is generic while "firmware" shows its own text, so that prefix is
    // case-sensitive, whereas "com.FireBase.ai" is recognised in mixed case. Code 14 under
    // "Korvane.Upload" changes nothing, because codes are only read within their own domain.
    const std::vector<Case> cases{
        {"a transport failure of a call",
         errorInfo(BackendError::connectionFailed(Service::functions, CloudBackend::ConnectionFailure::refused, "x")),
         noConnection},
        {"a time-out of the HTTP client",
         errorInfo(DesktopCore::HttpError{DesktopCore::HttpFailure::timedOut, "slow", true}), noConnection},
        {"a cancelled HTTP request", errorInfo(DesktopCore::HttpError{DesktopCore::HttpFailure::cancelled, "", false}),
         noConnection},
        {"database unavailable", errorInfo(BackendError(Service::firestore, StatusCode::unavailable, "x")),
         noConnection},
        {"database permission denied", errorInfo(BackendError(Service::firestore, StatusCode::permissionDenied, "x")),
         generic},
        {"call deadline exceeded", errorInfo(BackendError(Service::functions, StatusCode::deadlineExceeded, "x")),
         noConnection},
        {"call failed precondition", errorInfo(BackendError(Service::functions, StatusCode::failedPrecondition, "x")),
         generic},
        {"authentication unavailable is not a connection rule",
         errorInfo(BackendError(Service::auth, StatusCode::unavailable, "x")), generic},
        {"a wrong password", errorInfo(BackendError::auth(CloudBackend::AuthReason::wrongPassword, "x")), generic},
        {"storage", errorInfo(BackendError(Service::storage, StatusCode::notFound, "x")), generic},
        {"the platform's name in mixed case", ErrorInfo{"com.FireBase.ai", 3, "own"}, generic},
        {"any domain beginning with FIR", ErrorInfo{"FIRMessagingErrorDomain", 0, "own"}, generic},
        {"fir in lower case is no prefix", ErrorInfo{"firmware", 14, "Firmware kapot"}, "Firmware kapot"},
        {"media", ErrorInfo{std::string(ErrorDomain::media), 11800, "own"}, processing},
        {"platform status", ErrorInfo{std::string(ErrorDomain::platformStatus), -50, "own"}, processing},
        {"a file failure shows its own text", errorInfo(FileFailure::tooLarge), chatText("FILE.TOO_LARGE")},
        {"codes 4 and 14 count only for the two backend domains", ErrorInfo{"Korvane.Upload", 14, "Eigen tekst"},
         "Eigen tekst"},
        {"an empty description stays empty", ErrorInfo{"Korvane.Upload", 1, ""}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(userMessage(c.error), c.expected) << c.what;

    // userMessage also accepts the typed errors themselves and must give the same answer as the
    // route through errorInfo.
    EXPECT_EQ(userMessage(BackendError(Service::firestore, StatusCode::unavailable, "x")), noConnection);
    EXPECT_EQ(userMessage(FileFailure::invalidName), "Deze bestandsnaam is niet toegestaan.");
}

TEST_F(ErrorMessagesTest, TheInterfaceLanguageChoosesTheTableAndDutchFillsTheGaps)
{
    EXPECT_EQ(InterfaceLanguageSetting::current(), "nl");
    // The language changes several times within one test and nothing is reloaded by hand, so each
    // lookup has to follow the current setting; a table kept from the previous language would give
    // the wrong sentence.
    setLanguage("en");
    EXPECT_EQ(userMessage(FileFailure::unavailable), "This file is not available.");
    setLanguage("de");
    EXPECT_EQ(localizedDescription(FileFailure::tooLarge), "Diese Datei ist zu groß.");
    // No table of its own: the Dutch one.
    setLanguage("xx");
    EXPECT_EQ(localizedDescription(FileFailure::tooLarge), "Dit bestand is te groot.");
}

TEST(NamedStringTable, ALanguageFallsBackToDutchPerKeyThenToTheKey)
{
    TemporaryFolder resources;
    writeFile(resources.path() / "Chat" / "nl.json", R"({"A": "a-nl", "B": "b-nl"})");
    // Has no B, to force the Dutch fallback, and an N that is a number and is missing from the
    // Dutch table too, so that only the key is left to show.
    writeFile(resources.path() / "Chat" / "de.json", R"({"A": "a-de", "N": 5})");
    // Lies one level above the Chat tables. If the code "../secret" were joined into a path,
    // Chat/../secret.json would be read and A would give "outside" instead of "a-nl".
    writeFile(resources.path() / "secret.json", R"({"A": "outside"})");

    struct Case {
        const char* table;
        const char* language;
        const char* key;
        const char* expected;
        bool hasLanguage;
    };
    // hasLanguage speaks of the file and not of the key: German stays true for B, although the
    // text shown is Dutch. It turns false only where no table exists for the code, as with fr.
    const std::vector<Case> cases{
        {"Chat", "de", "A", "a-de", true},
        {"Chat", "de", "B", "b-nl", true},
        {"Chat", "de", "N", "N", true},     // not text: the key
        {"Chat", "de", "Z", "Z", true},     // in no table: the key
        {"Chat", "fr", "A", "a-nl", false}, // no file: the Dutch table
        {"Chat", "nl", "B", "b-nl", true},
        {"Chat", "../", "A", "a-nl", false}, // a code never names a path
        {"Chat", "../secret", "A", "a-nl", false},
    };
    for (const auto& c : cases) {
        const auto table = NamedStringTable::load(resources.path(), c.table, c.language);
        // A failed load holds an error and no table, so the test must stop before the dereferences
        // below.
        ASSERT_TRUE(table) << table.error().message();
        EXPECT_EQ((*table)->text(c.key), c.expected) << c.table << "/" << c.language << " " << c.key;
        EXPECT_EQ((*table)->hasLanguage(), c.hasLanguage) << c.table << "/" << c.language;
    }
}

TEST(NamedStringTable, AMissingOrDamagedTableIsAnErrorNamingTheFile)
{
    TemporaryFolder resources;
    // Valid JSON but an array, while the German file below does not parse at all. Both are
    // reported with the same reason.
    writeFile(resources.path() / "Broken" / "nl.json", "[1, 2]");
    writeFile(resources.path() / "BrokenGerman" / "nl.json", R"({"A": "a-nl"})");
    writeFile(resources.path() / "BrokenGerman" / "de.json", "{");
    // A German table alone is not enough: loading de must still fail, and the error names nl.json,
    // because the Dutch table is needed as the fallback for every language.
    writeFile(resources.path() / "OnlyGerman" / "de.json", R"({"A": "a-de"})");

    struct Case {
        const char* table;
        const char* language;
        std::string file;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"Broken", "nl", "Broken/nl.json", "not a JSON object"},
        {"BrokenGerman", "de", "BrokenGerman/de.json", "not a JSON object"},
        {"OnlyGerman", "de", "OnlyGerman/nl.json", "the Dutch table is missing"},
        {"Missing", "nl", "Missing/nl.json", "the Dutch table is missing"},
    };
    for (const auto& c : cases) {
        const auto table = NamedStringTable::load(resources.path(), c.table, c.language);
        ASSERT_FALSE(table) << c.table << "/" << c.language;
        // The message is compared whole: full path, colon, reason. For a damaged German table it
        // names de.json, although the Dutch one beside it is fine.
        EXPECT_EQ(table.error().message(), (resources.path() / c.file).string() + ": " + c.reason);
    }
    // The Dutch table of a language with a damaged file still loads.
    EXPECT_TRUE(NamedStringTable::load(resources.path(), "BrokenGerman", "nl"));
}

TEST(NamedStringTable, TheShippedTablesHoldEveryKeyInEveryLanguage)
{
    // Every interface language has its own tables: a missing one would show that person Dutch.
    const auto resources = DesktopCore::ResourceFolder::find();
    ASSERT_TRUE(resources) << resources.error().message();
    for (const std::string name : {"Chat", "Login"}) {
        // A file that cannot be read becomes empty text, which is not a JSON object, so the
        // assertion below stops the test and names the table.
        const auto dutch = DesktopCore::JSONValue::parse(DesktopCore::ResourceFolder::readText(name + "/nl.json").value_or(""));
        ASSERT_TRUE(dutch && dutch->objectValue()) << name;
        int languages = 0;
        // The languages are taken from the i18n folder, not from the Chat or Login folders. A
        // language added there without both of these tables therefore fails at hasLanguage()
        // instead of being passed over.
        for (const auto& entry : std::filesystem::directory_iterator(*resources / "i18n")) {
            const std::string language = entry.path().stem().string();
            ++languages;
            const auto table = NamedStringTable::load(name, language);
            ASSERT_TRUE(table) << table.error().message();
            ASSERT_TRUE((*table)->hasLanguage()) << name << "/" << language;
            for (const auto& [key, value] : *dutch->objectValue()) {
                // A Dutch value that is not text becomes "" here. In the Dutch round the lookup
                // then gives back the key, which differs from "", so the check below reports it.
                const std::string text = value.stringValue() ? *value.stringValue() : std::string();
                const auto shown = (*table)->text(key);
                // The sign-in table's keys are its Dutch sentences.
                if (language != "nl" || key != text) {
                    EXPECT_NE(shown, key) << name << "/" << language << " " << key;
                }
                if (language != "nl") {
                    // Equality with the Dutch text counts as untranslated. A word spelled the same
                    // in both languages would fail here too, so a translation has to differ in at
                    // least one character.
                    EXPECT_NE(shown, text) << name << "/" << language << " " << key << " reads Dutch";
                }
                if (text.find("{{button}}") != std::string::npos) {
                    EXPECT_NE(shown.find("{{button}}"), std::string::npos) << name << "/" << language << " " << key << " keeps its placeholder";
                }
            }
        }
        // Guards the loop itself: with an empty folder no check would run and the test would pass.
        // Adding or removing a language means changing this number.
        EXPECT_EQ(languages, 20) << name;
    }
}

} // namespace
} // namespace Korvane
