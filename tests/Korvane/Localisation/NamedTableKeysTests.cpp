/*
 * Checks the Chat and Login text tables against the code that looks texts up in them. One test
 * collects keys, for the larger part by calling the key functions themselves, and parses the Dutch
 * and English file of each table straight from the resource folder. The other goes through
 * localizedBundle and compares a few finished chat texts word for word, German among them.
 */
#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Session/LoginMessages.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane {
namespace {

// Every key the code asks a named table for. A key missing from a table shows as the key itself,
// so each must be in the source language and in English.
struct TableKeys {
    std::string table;
    std::vector<std::string> keys;
};

std::vector<TableKeys> keysTheCodeAsksFor()
{
    std::vector<std::string> chat{"COMMON.NO_CONNECTION", "CHAT.GENERIC_ERROR", "CHAT.SPEECH_RECOGNITION_UNAVAILABLE",
                                  std::string(NativeChatSummary::unnamedChatKey)};
    // The keys come from messageKey and not from literals, so a key changed there is followed
    // here. A new failure value has to be added to this list by hand.
    for (FileFailure failure : {FileFailure::invalidName, FileFailure::unavailable, FileFailure::tooLarge,
                                FileFailure::processing})
        chat.emplace_back(messageKey(failure));
    std::vector<std::string> login;
    for (AccountLoadFailure failure :
         {AccountLoadFailure::tenantMissing, AccountLoadFailure::accountMissing, AccountLoadFailure::profileMissing}) {
        // Both brands are asked because the brand is an input to the key. Where they give the same
        // key it is merely checked twice.
        login.push_back(loginErrorKey(failure, NativeBrand::school));
        login.push_back(loginErrorKey(failure, NativeBrand::corporate));
    }
    login.push_back(loginErrorKey(ErrorInfo{std::string(ErrorDomain::network), 0, ""}, NativeBrand::school));
    for (std::int64_t code : {17004, 17005, 17008, 17010, 17020, 17029, 17044, 17048, 17058, 17995, 1})
        login.push_back(loginErrorKey(ErrorInfo{"FIRAuthErrorDomain", code, ""}, NativeBrand::school));
    return {{"Chat", chat}, {"Login", login}};
}

TEST(NamedTables, EveryKeyTheCodeAsksForIsInDutchAndEnglish)
{
    for (const TableKeys& table : keysTheCodeAsksFor()) {
        for (const char* language : {"nl", "en"}) {
            const auto text = DesktopCore::ResourceFolder::readText(table.table + "/" + language + ".json");
            // The text may only be dereferenced when it is there, so this stops the test. A
            // missing key below uses EXPECT, so one run can name several.
            ASSERT_TRUE(text.has_value()) << text.error().message();
            const auto parsed = DesktopCore::JSONValue::parse(*text);
            ASSERT_TRUE(parsed.has_value()) << table.table << "/" << language;
            for (const std::string& key : table.keys) {
                // Absent key, value that is not a string and empty text fail alike, and the order
                // of the tests keeps a null pointer from being read.
                const auto* entry = (*parsed)[key];
                EXPECT_TRUE(entry && entry->stringValue() && !entry->stringValue()->empty())
                    << table.table << "/" << language << " lacks " << key;
            }
        }
    }
}

TEST(NamedTables, ChatTextsReadAsWritten)
{
    struct Case {
        const char* language;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"nl", "HISTORY.UNNAMED_CHAT", "Naamloze chat"},
        {"en", "HISTORY.UNNAMED_CHAT", "Untitled chat"},
        {"de", "HISTORY.UNNAMED_CHAT", "Unbenannter Chat"},
        {"nl", "CHAT.SPEECH_RECOGNITION_UNAVAILABLE", "Spraakherkenning is niet beschikbaar."},
        {"en", "CHAT.SPEECH_RECOGNITION_UNAVAILABLE", "Speech recognition is not available."},
    };
    for (const Case& c : cases) {
        const auto table = localizedBundle(c.language).table("Chat");
        ASSERT_TRUE(table.has_value()) << table.error().message();
        EXPECT_EQ((*table)->text(c.key), c.expected) << c.language << " " << c.key;
    }
}

} // namespace
} // namespace Korvane
