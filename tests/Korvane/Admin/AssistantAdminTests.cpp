// The console's assistant list and editor: the page, save and AI-authoring rules as tables, and the
// management list, saves and AI proposals against korvane-backend with the demo seed (who may ask,
// pages by cursor, nothing shown twice, stale revisions refused).

#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Assistants/AssistantAdmin.h"
#include "Korvane/Admin/Assistants/AssistantAiAuthoring.h"
#include "Korvane/Admin/Assistants/AssistantSections.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Server/AssistantFileFunctions.h"
#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/JSONValue.h"
#include "support/FakeOllamaServer.h"

#include <QCoreApplication>
#include <QLocale>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <tuple>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = AnyValue::Map;
using A = AnyValue::Array;

// An entry stays when its id is text of 1 to 128 letters, digits, hyphens or underscores; the nine
// entries here leave three. A bad id costs that entry alone and the rest keep their reply order,
// unlike an entry that is no map at all, which the next test covers.
TEST(AssistantAdminRules, APageKeepsOnlyPlainIdsInReplyOrder)
{
    const auto item = [](AnyValue id) { return AnyValue(M{{"id", std::move(id)}, {"naam", AnyValue("x")}}); };
    // The longest accepted length. The list below also holds an id of 129 characters, so both
    // sides of the limit are tested.
    const std::string longest(128, 'a');
    const auto page = decodeAssistantPage(AnyValue(
        M{{"records",
           AnyValue(A{item(AnyValue("b-2")), item(AnyValue("a/b")), item(AnyValue("a.b")),
                      item(AnyValue(std::string(129, 'a'))), item(AnyValue("")), item(AnyValue(7)),
                      AnyValue(M{{"naam", AnyValue("no id")}}), item(AnyValue(longest)), item(AnyValue("A_1"))})},
          {"cursor", AnyValue("A_1")}}));
    std::vector<std::string> ids;
    for (const auto& record : page.records) ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b-2", longest, "A_1"}));
    EXPECT_EQ(page.cursor, "A_1");
    // A cursor that is a number reads as no cursor, so paging stops instead of asking for a page
    // with a made-up position.
    EXPECT_FALSE(decodeAssistantPage(AnyValue(M{{"records", AnyValue("x")}, {"cursor", AnyValue(3)}})).cursor);
    EXPECT_TRUE(decodeAssistantPage(AnyValue(M{{"records", AnyValue("x")}})).records.empty());
    // A null reply gives an empty page rather than a failure, so callers need no check of their
    // own before reading the records.
    EXPECT_TRUE(decodeAssistantPage(AnyValue()).records.empty());
}

// One entry that is not a map empties the whole list, because the list then no longer counts as a
// list of records. The cursor survives, so an empty page can still lead to a next one.
TEST(AssistantAdminRules, ARecordsListHoldingANonDictionaryReadsAsAnEmptyPage)
{
    // The valid record stands before and after the stray one. A decoder that stopped at the stray
    // would return one record, and one that skipped it would return two; both would fail the
    // check.
    const AnyValue valid(M{{"id", AnyValue("a-1")}, {"naam", AnyValue("Schrijfhulp")}});
    const std::vector<std::pair<const char*, AnyValue>> strays{
        {"text", AnyValue("text")}, {"number", AnyValue(7)}, {"list", AnyValue(A{valid})}, {"null", AnyValue()}};
    for (const auto& [name, stray] : strays) {
        const auto page = decodeAssistantPage(
            AnyValue(M{{"records", AnyValue(A{valid, stray, valid})}, {"cursor", AnyValue("next")}}));
        EXPECT_TRUE(page.records.empty()) << name;
        EXPECT_EQ(page.cursor, "next") << name << ": the cursor is read on its own";
    }
}

// The ids already shown decide the merge: of the incoming "b" and "zz-9" only "zz-9" is appended,
// so two shown records become three. The search then runs over that merged list and answers with
// positions in it, not with records.
TEST(AssistantAdminRules, ANextPageAddsOnlyNewIdsAndTheSearchIgnoresCase)
{
    const auto record = [](std::string id, std::optional<std::string> name) {
        M data{{"id", AnyValue(id)}};
        // The key is left out entirely for a nameless record, since an empty text would test
        // something other than a missing name.
        if (name) data.insert_or_assign("naam", AnyValue(*name));
        return AdminManagedRecord{std::move(id), std::move(data)};
    };
    std::vector<AdminManagedRecord> shown{record("a", "Schrijfhulp"), record("b", "Rekencoach")};
    const auto merged = mergeAssistantPage(shown, {record("b", "Changed"), record("zz-9", std::nullopt)}, false);
    ASSERT_EQ(merged.size(), 3U);
    EXPECT_EQ(assistantName(merged[1]), "Rekencoach") << "a repeated id keeps its place and content";
    EXPECT_EQ(assistantName(merged[2]), "zz-9") << "without a name the id";
    // With true as the last argument the incoming page replaces what was shown: two shown records
    // and one new one give 1, where appending would give 3.
    EXPECT_EQ(mergeAssistantPage(shown, {record("c", "Nieuw")}, true).size(), 1U);

    struct Case { const char* search; std::vector<std::size_t> shown; };
    // The search is trimmed first, so two spaces show everything and " hulp " finds "Schrijfhulp"
    // in the middle of the word. "ZZ" finds position 2 through its id, because the nameless record
    // is searched by the text shown for it.
    const std::vector<Case> cases{{"  ", {0, 1, 2}}, {"SCHRIJF", {0}}, {"coach", {1}}, {"ZZ", {2}}, {" hulp ", {0}}, {"xyz", {}}};
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    for (const auto& test : cases)
        EXPECT_EQ(visibleAssistants(merged, QString::fromUtf8(test.search), dutch), test.shown) << test.search;
}

// Letter case by the locale's rules: in Turkish "I" is the capital of a dotless "ı" and "İ" that of
// "i"; elsewhere "I" pairs with "i".
TEST(AssistantAdminRules, TheSearchIgnoresLetterCaseByTheLocalesRules)
{
    const auto record = [](std::string id, std::string name) {
        return AdminManagedRecord{id, M{{"id", AnyValue(id)}, {"naam", AnyValue(std::move(name))}}};
    };
    const std::vector<AdminManagedRecord> records{record("isik", "IŞIK rehberi"), record("izmir", "İzmir gids"),
                                                  record("iris", "Iris")};
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    // In Turkish "Iris" becomes "ıris" in lower case, so "ıris" finds position 2 and "iris" finds
    // nothing. In Dutch the same name becomes "iris" and the results swap. The locale member is a
    // reference, so both locales must be declared before this table and outlive it.
    const struct {
        const char* search;
        const QLocale& locale;
        std::vector<std::size_t> shown;
    } cases[] = {
        {"ışık", turkish, {0}}, {"İZMİR", turkish, {1}}, {"ıris", turkish, {2}}, {"iris", turkish, {}},
        {"iris", dutch, {2}},   {"IRIS", dutch, {2}},    {"ışık", dutch, {}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(visibleAssistants(records, QString::fromUtf8(test.search), test.locale), test.shown)
            << test.search << " in " << test.locale.name().toStdString();
}

// The second argument of assistantEditorState says whether the assistant is new. For an existing
// one the rights come from the reply and the record's type together; for a new one the offered
// ownerships decide whether it can be written.
TEST(AssistantAdminRules, TheEditorStateFollowsTheReplyAndTheRecordsType)
{
    const M meta{{"status", AnyValue("publish")}};
    // The status lives in the nested "_fl_meta_" map and not among the record's own fields, so the
    // state has to lift it out.
    const M stored{{"naam", AnyValue("A")}, {"type", AnyValue("assistent")}, {"_fl_meta_", AnyValue(meta)}};
    const auto existing = assistantEditorState(AnyValue(M{{"record", AnyValue(stored)}, {"revision", AnyValue("4")},
                                                          {"update", AnyValue(true)}, {"delete", AnyValue(true)}}), false);
    EXPECT_TRUE(existing.writable);
    EXPECT_TRUE(existing.deletable);
    EXPECT_EQ(existing.revision, "4");
    EXPECT_EQ(existing.status, "publish");
    // Nothing counts as changed right after loading, so saving an untouched existing record would
    // send no fields.
    EXPECT_TRUE(existing.dirty.empty());
    auto workflow = stored;
    workflow.insert_or_assign("type", AnyValue("workflow"));
    // Without the meta map there is no status to read, and the state falls back to "draft". The
    // reply below also leaves out the revision, which must then stay absent instead of becoming an
    // empty text.
    workflow.erase("_fl_meta_");
    const auto other = assistantEditorState(AnyValue(M{{"record", AnyValue(workflow)}, {"update", AnyValue(true)}}), false);
    EXPECT_FALSE(other.writable) << "another kind is read-only";
    EXPECT_EQ(other.status, "draft");
    EXPECT_FALSE(other.revision);
    // A right must be the boolean true. The text "true" gives no permission, even with a record of
    // the right type.
    EXPECT_FALSE(assistantEditorState(AnyValue(M{{"record", AnyValue(stored)}, {"update", AnyValue("true")}}), false).writable);

    const M option{{"ownership", AnyValue("board")}, {"type", AnyValue("assistent")}};
    // The reply has no "record" and no "update" here. Being writable rests on the one ownership
    // option, whose two fields become the starting values and are both marked as changed.
    const auto fresh = assistantEditorState(AnyValue(M{{"ownerships", AnyValue(A{AnyValue(option)})}}), true);
    EXPECT_TRUE(fresh.writable);
    EXPECT_EQ(fresh.values, option) << "without a record the first ownership";
    EXPECT_EQ(fresh.dirty.size(), 2U) << "a new assistant is saved whole";
    EXPECT_FALSE(fresh.deletable);
    // Deleting follows the reply alone, for a new assistant too; copying never offers one.
    const auto deletableNew = assistantEditorState(AnyValue(M{{"ownerships", AnyValue(A{AnyValue(option)})}, {"delete", AnyValue(true)},
                                                              {"update", AnyValue(true)}, {"copy", AnyValue(true)}}), true);
    EXPECT_TRUE(deletableNew.deletable);
    EXPECT_FALSE(deletableNew.copyable);
    // An empty list of ownerships leaves a new assistant nothing to belong to, so it cannot be
    // written.
    EXPECT_FALSE(assistantEditorState(AnyValue(M{{"ownerships", AnyValue(A{})}}), true).writable);
}

// An ownership option is a whole record of fields, not just a name. Choosing one copies all its
// fields into the form and marks them as changed, so that owner ids belonging to the choice reach
// the save along with it.
TEST(AssistantAdminRules, OwnershipChoicesDefaultsAndApplyingAnOwnershipCopiesItsWholeRecord)
{
    const M personal{{"ownership", AnyValue("personal")}, {"zichtbaarheid", AnyValue("persoonlijk")}};
    const M board{{"ownership", AnyValue("board")}, {"bestuurId", AnyValue("b1")}, {"schoolId", AnyValue("")}};
    // The stored record names no ownership, and the middle option lacks the key as well. The first
    // must read as "personal", and the second must not appear among the choices.
    auto state = assistantEditorState(AnyValue(M{{"record", AnyValue(M{{"type", AnyValue("assistent")}})},
                                                 {"ownerships", AnyValue(A{AnyValue(personal), AnyValue(M{{"naam", AnyValue("x")}}), AnyValue(board)})},
                                                 {"update", AnyValue(true)}}),
                                      false);
    EXPECT_EQ(ownershipChoices(state), (std::vector<std::string>{"personal", "board"})) << "records without an ownership are skipped";
    EXPECT_EQ(assistantOwnership(state.values), "personal");

    // Defaults of the visibility depend on whether the record is new.
    struct Visibility {
        M values;
        bool isNew;
        std::string shown;
    };
    // A stored text wins over the default. Without one, a new assistant shows "openbaar" and an
    // existing one "persoonlijk"; the boolean in the third row counts as no value, so the default
    // for a new record applies.
    for (const auto& entry : std::vector<Visibility>{{M{}, true, "openbaar"},
                                                     {M{}, false, "persoonlijk"},
                                                     {M{{"zichtbaarheid", AnyValue(true)}}, true, "openbaar"},
                                                     {M{{"zichtbaarheid", AnyValue("persoonlijk")}}, true, "persoonlijk"}})
        EXPECT_EQ(assistantVisibility(entry.values, entry.isNew), entry.shown);

    EXPECT_TRUE(applyOwnership(state, "board"));
    EXPECT_EQ(state.values.at("ownership"), AnyValue("board"));
    EXPECT_EQ(state.values.at("bestuurId"), AnyValue("b1")) << "keys no control shows are copied too";
    // "schoolId" is marked although its text is empty. Leaving it out would keep an earlier school
    // id in the stored record after the ownership moved to the board.
    EXPECT_EQ(state.dirty, (std::set<std::string, std::less<>>{"ownership", "bestuurId", "schoolId"}));
    // A full copy taken before the refused call, so the checks show that neither the values nor
    // the marks were partly changed.
    const auto before = state;
    EXPECT_FALSE(applyOwnership(state, "school")) << "no option record for it";
    EXPECT_EQ(state.values, before.values);
    EXPECT_EQ(state.dirty, before.dirty);

    // Without option records the current ownership is the only choice.
    const auto lone = assistantEditorState(AnyValue(M{{"record", AnyValue(M{{"ownership", AnyValue("school")}})}}), false);
    EXPECT_EQ(ownershipChoices(lone), (std::vector<std::string>{"school"}));
    EXPECT_EQ(ownershipLabelKey("board"), "ASSISTANTS.OWNERSHIP.BOARD");
    // An ownership outside the known ones has no label key; the caller gets an empty result and
    // must handle it.
    EXPECT_FALSE(ownershipLabelKey("tenant"));
}

// Two rules meet here: whether the form's values may be saved at all, and which of them are sent.
// The second does not check the first, so a caller asks both.
TEST(AssistantAdminRules, ValidityAndWhatASaveSends)
{
    const M good{{"naam", AnyValue("Coach")}, {"systeemPrompt", AnyValue("Help")}, {"beschrijving", AnyValue("D")}, {"model", AnyValue("m")}};
    ASSERT_TRUE(assistantRecordValid(good));
    // "erase" removes the key instead of setting a value, which keeps a missing field apart from a
    // null one.
    struct Case { const char* name; std::string key; AnyValue value; bool erase; bool valid; };
    const std::vector<Case> cases{
        {"no description", "beschrijving", AnyValue(), true, false},
        {"name of spaces and breaks", "naam", AnyValue(" \n\t"), false, false},
        {"name of another type", "naam", AnyValue(3), false, false},
        {"text of 100,000 bytes", "extra", AnyValue(std::string(100'000, 'a')), false, true},
        {"text of 100,001 bytes", "extra", AnyValue(std::string(100'001, 'a')), false, false},
        {"a 100,001-byte prompt", "systeemPrompt", AnyValue(std::string(100'001, 'a')), false, false},
    };
    // Starting from the valid record and changing one key per row means a refusal can only come
    // from that key. The "extra" rows show that the length limit of 100,000 bytes also holds for
    // fields the form does not require.
    for (const auto& test : cases) {
        auto values = good;
        if (test.erase) values.erase(test.key);
        else values.insert_or_assign(test.key, test.value);
        EXPECT_EQ(assistantRecordValid(values), test.valid) << test.name;
    }
    const M voice{{"naam", AnyValue("Spreek")}, {"systeemPrompt", AnyValue("Praat")}, {"isSpraakChatBot", AnyValue(true)}};
    EXPECT_TRUE(assistantRecordValid(voice)) << "a voice assistant needs neither description nor model";
    // The same record with the flag set to false needs a description and a model again, so it is
    // the flag's value that counts and not its presence.
    auto notVoice = voice;
    notVoice.insert_or_assign("isSpraakChatBot", AnyValue(false));
    EXPECT_FALSE(assistantRecordValid(notVoice));

    // "_status" marks a changed status in the set of changed keys but is no field of the record.
    // It is filtered out here, as the status travels to saveAssistant as an argument of its own.
    EXPECT_EQ(assistantFieldsToSave(good, {"naam", "_status"}, false), (M{{"naam", AnyValue("Coach")}}));
    EXPECT_EQ(assistantFieldsToSave(good, {"_status"}, false), M{}) << "a status change sends an empty record";
    // A new assistant ignores the set of changed keys, which is empty here: all values go, and the
    // type "assistent" is added although the form never held it.
    auto whole = good;
    whole.insert_or_assign("type", AnyValue("assistent"));
    EXPECT_EQ(assistantFieldsToSave(good, {}, true), whole);
}

// ---- Edit with AI ----------------------------------------------------------------------------------

M aiValues(std::initializer_list<std::pair<const std::string, AnyValue>> extra = {})
{
    // The smallest record the AI rules accept: a name and a system prompt.
    M values{{"naam", AnyValue("Schrijfhulp")}, {"systeemPrompt", AnyValue("Help schrijven.")}};
    // An extra with a key that is already present replaces the value, which lets a case pass an
    // invalid name without building the whole record again.
    for (const auto& [key, value] : extra) values.insert_or_assign(key, value);
    return values;
}

// Repeats a piece of several bytes, such as an emoji or a letter with a combining accent. The
// count constructor of std::string repeats a single byte and cannot do this.
std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t index = 0; index < times; ++index) out += piece;
    return out;
}

TEST(AssistantAiRules, GenerateNeedsANamedPromptedRecordWithinItsLimitsAndASendableRequest)
{
    // "😀" is two UTF-16 code units and four bytes: the limits count code units.
    struct Case { const char* what; M values; std::string request; bool allowed; };
    // Each refused row breaks one condition, either a field or the request, so the combined check
    // below still points at one cause. 5,000 emoji take 20,000 bytes but 10,000 units and pass; a
    // limit counted in bytes would refuse them, and one counted in characters would let the next
    // row through.
    const std::vector<Case> cases{
        {"a plain request", aiValues(), "Korter graag", true},
        {"spaces and line breaks only", aiValues(), " \n\t\r\n ", false},
        {"exactly 10,000 units", aiValues(), std::string(10'000, 'a'), true},
        {"10,001 units", aiValues(), std::string(10'001, 'a'), false},
        {"5,000 emoji are 10,000 units", aiValues(), repeated("😀", 5'000), true},
        {"5,001 emoji", aiValues(), repeated("😀", 5'000) + "a", false},
        {"no name", aiValues({{"naam", AnyValue(" \n")}}), "x", false},
        {"a name of another type", aiValues({{"naam", AnyValue(7)}}), "x", false},
        {"a name of 80 units", aiValues({{"naam", AnyValue(repeated("😀", 40))}}), "x", true},
        {"a name of 81 units", aiValues({{"naam", AnyValue(repeated("😀", 40) + "a")}}), "x", false},
        {"no system prompt", aiValues({{"systeemPrompt", AnyValue("")}}), "x", false},
        {"a description of 500", aiValues({{"beschrijving", AnyValue(std::string(500, 'b'))}}), "x", true},
        {"a description of 501", aiValues({{"beschrijving", AnyValue(std::string(501, 'b'))}}), "x", false},
        {"a first prompt of 4,001", aiValues({{"eerstePrompt", AnyValue(std::string(4'001, 'e'))}}), "x", false},
        {"a system prompt of 60,001", aiValues({{"systeemPrompt", AnyValue(std::string(60'001, 's'))}}), "x", false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(assistantAiFieldsValid(assistantAiSnapshot(test.values)) && assistantAiRequestSendable(test.request), test.allowed) << test.what;
    // The snapshot has a fixed shape: missing keys are filled with empty text and "model" is
    // dropped. Two snapshots can therefore be compared directly, which is how applying a proposal
    // notices an edited form.
    const auto snapshot = assistantAiSnapshot({{"naam", AnyValue("A")}, {"model", AnyValue("m")}, {"ownership", AnyValue(3)}});
    EXPECT_EQ(snapshot.size(), 7U) << "always the seven keys, and only those";
    EXPECT_EQ(snapshot.at("ownership"), "") << "a value of another type reads as empty";
}

// The payload is built from three sources: the request and history in the state, the snapshot of
// the form, and the proposal of the previous reply. Each row varies these and states which parts
// must be sent or left out.
TEST(AssistantAiRules, TheRequestCarriesTheSettingsTheLastTenTurnsAndAfterAProposalItsTexts)
{
    struct Case {
        const char* what;
        M values;
        std::optional<M> proposal;
        std::size_t turns;
        M settings;
        // Empty means that the key must be missing from the payload, not that it is sent as null.
        std::optional<AnyValue> previous;
        std::size_t sentTurns;
    };
    // "model" is not one of the texts a proposal may change. It is here to show that "previous"
    // returns the map unfiltered.
    const M proposed{{"naam", AnyValue("Nieuw")}, {"model", AnyValue("x")}};
    // The visibility is sent for a personal assistant only, and a missing ownership counts as
    // personal. A school's assistant sends none even when the form still holds one. Missing
    // settings are filled in with "automatisch" and "persoonlijk".
    const std::vector<Case> cases{
        {"personal without settings",
         aiValues({{"ownership", AnyValue("personal")}}),
         std::nullopt,
         0,
         {{"brontekst", AnyValue("automatisch")}, {"zichtbaarheid", AnyValue("persoonlijk")}},
         std::nullopt,
         0},
        {"no ownership counts as personal",
         aiValues({{"zichtbaarheid", AnyValue("openbaar")}, {"brontekst", AnyValue("volledig_vereist")}}),
         std::nullopt,
         3,
         {{"brontekst", AnyValue("volledig_vereist")}, {"zichtbaarheid", AnyValue("openbaar")}},
         std::nullopt,
         3},
        {"a school's has no visibility",
         aiValues({{"ownership", AnyValue("school")}, {"zichtbaarheid", AnyValue("openbaar")}}),
         M{{"proposed", AnyValue(proposed)}},
         10,
         {{"brontekst", AnyValue("automatisch")}},
         AnyValue(proposed),
         10},
        {"a board's has no visibility",
         aiValues({{"ownership", AnyValue("board")}}),
         std::nullopt,
         12,
         {{"brontekst", AnyValue("automatisch")}},
         std::nullopt,
         10},
        {"a reply without texts sends no previous",
         aiValues(),
         M{{"explanation", AnyValue("Niets")}},
         2,
         {{"brontekst", AnyValue("automatisch")}, {"zichtbaarheid", AnyValue("persoonlijk")}},
         std::nullopt,
         2},
        {"proposed texts of another type are sent back as received",
         aiValues(),
         M{{"proposed", AnyValue("Nieuw")}},
         0,
         {{"brontekst", AnyValue("automatisch")}, {"zichtbaarheid", AnyValue("persoonlijk")}},
         AnyValue("Nieuw"),
         0},
    };
    for (const auto& test : cases) {
        NativeAssistantAiState state;
        std::vector<AssistantAiEntry> history;
        // Turns alternate and start with the user. Their numbered texts make it possible to tell
        // which ones were sent.
        for (std::size_t turn = 0; turn < test.turns; ++turn) history.push_back({turn % 2 ? "assistant" : "user", "beurt " + std::to_string(turn)});
        state.setHistory(history);
        if (test.proposal) state.setProposal(*test.proposal);
        // The surrounding spaces and the line break are there on purpose: blanks matter when
        // deciding whether a request may be sent, but the text itself goes out untrimmed.
        state.setRequest("  Korter\n");
        const auto payload = assistantAiPayload(state, assistantAiSnapshot(test.values), "4");
        EXPECT_EQ(payload.at("prompt"), AnyValue("  Korter\n")) << test.what << ": sent as typed";
        EXPECT_EQ(payload.at("currentSettings"), AnyValue(test.settings)) << test.what;
        const auto& current = *payload.at("current").mapValue();
        // Exactly the four texts are sent here. The two settings go under "currentSettings", so
        // neither shows up twice.
        EXPECT_EQ(current.size(), 4U) << test.what;
        EXPECT_EQ(current.at("beschrijving"), AnyValue("")) << test.what;
        ASSERT_EQ(payload.contains("previous"), test.previous.has_value()) << test.what;
        // The revision is tied to "previous": both are present or both are absent. A first request
        // therefore carries no revision in this payload, although one was passed in.
        EXPECT_EQ(payload.contains("revision"), test.previous.has_value()) << test.what;
        if (test.previous) {
            EXPECT_EQ(payload.at("previous"), *test.previous) << test.what << ": as received, unknown keys too";
            EXPECT_EQ(payload.at("revision"), AnyValue("4")) << test.what;
        }
        const auto& turns = *payload.at("history").arrayValue();
        ASSERT_EQ(turns.size(), test.sentTurns) << test.what;
        // The last element of an empty array may not be read, and the rows without turns produce
        // one. For twelve turns the last one sent must be "beurt 11", which shows that the oldest
        // are dropped and not the newest.
        if (!turns.empty()) {
            EXPECT_EQ(turns.back(), AnyValue(M{{"role", AnyValue(history.back().role)}, {"text", AnyValue(history.back().text)}})) << test.what;
        }
    }
}

// A reply changes the whole state in one step: it adds the request and the explanation as two
// turns, keeps the reply as the proposal and the snapshot as the baseline, and clears the request.
// Ten turns are already present, so the addition must push two out.
TEST(AssistantAiRules, AReplyKeepsTheLastTenTurnsCutToTenThousandAndEmptiesTheRequest)
{
    NativeAssistantAiState state;
    std::vector<AssistantAiEntry> history;
    for (int turn = 0; turn < 10; ++turn) history.push_back({turn % 2 ? "assistant" : "user", "beurt " + std::to_string(turn)});
    state.setHistory(history);
    // 10,001 letters with a combining accent: 20,002 code units, cut after 10,000 letters whole.
    state.setRequest(repeated("e\u0301", 10'001));
    const auto snapshot = assistantAiSnapshot(aiValues());
    // An explanation whose 10,000th unit is the first half of an emoji.
    const M reply{{"proposed", AnyValue(M{{"naam", AnyValue("Nieuw")}})}, {"explanation", AnyValue(std::string(9'999, 'u') + "😀" + "rest")},
                  {"revision", AnyValue("4")}};
    // The snapshot passed in is the form as it was when the request was made. It becomes the
    // baseline that a later apply compares with.
    recordAssistantAiReply(state, snapshot, reply);
    ASSERT_EQ(state.history().size(), 10U);
    EXPECT_EQ(state.history().front().text, "beurt 2") << "the two oldest of twelve are dropped";
    EXPECT_EQ(state.history()[8].role, "user");
    EXPECT_EQ(state.history()[8].text, repeated("e\u0301", 10'000));
    EXPECT_EQ(state.history()[9].role, "assistant");
    // Explanations are cut by UTF-16 units, unlike the request above. 9,999 letters and half an
    // emoji make 10,000 units, and the lone half becomes the replacement character once it is text
    // again.
    EXPECT_EQ(state.history()[9].text, std::string(9'999, 'u') + "\uFFFD");
    // The reply is kept whole, with its explanation and revision, and not just the proposed texts.
    // The next payload and the apply step each take their own part from it.
    EXPECT_EQ(state.proposal(), reply);
    EXPECT_EQ(state.baseline(), snapshot);
    EXPECT_EQ(state.request(), "");

    // A second reply replaces the first proposal even though it has no texts, so an outdated
    // proposal cannot stay on screen beside a newer answer.
    recordAssistantAiReply(state, snapshot, M{{"explanation", AnyValue(3)}});
    EXPECT_EQ(state.history().back(), (AssistantAiEntry{"assistant", ""})) << "an explanation of another type is an empty turn";
    EXPECT_FALSE(assistantAiProposedTexts(state)) << "a reply without texts shows no proposal";
}

// Applying compares the form's present snapshot with the baseline of the reply. Any difference
// refuses the whole proposal, since its texts were written for other contents; a difference
// outside the snapshot does not matter.
TEST(AssistantAiRules, ApplyWritesOnlyTheFourTextsAndTwoSettingsWhileTheFormIsUnchanged)
{
    const auto values = aiValues({{"ownership", AnyValue("personal")}, {"zichtbaarheid", AnyValue("openbaar")}});
    // The proposed name equals the one in the form, to show that it is marked as changed all the
    // same. "model" and the ownership under "settings" are keys that applying must pass over.
    const M reply{{"proposed", AnyValue(M{{"naam", AnyValue("Schrijfhulp")}, {"eerstePrompt", AnyValue("Waar wil je aan werken?")},
                                          {"model", AnyValue("ander-model")}})},
                  {"settings", AnyValue(M{{"zichtbaarheid", AnyValue("persoonlijk")}, {"ownership", AnyValue("board")}})}};
    struct Case { const char* what; std::function<void(M&, NativeAssistantAiState&)> change; bool applied; };
    // The comparison is by value and keeps no record of edits, so a name changed and put back is
    // accepted. The ownership blocks an apply because it is part of the snapshot, although a
    // proposal can never write it.
    const std::vector<Case> cases{
        {"unchanged", [](M&, NativeAssistantAiState&) {}, true},
        {"the name edited", [](M& form, NativeAssistantAiState&) { form.insert_or_assign("naam", AnyValue("Anders")); }, false},
        {"the name edited and put back", [](M& form, NativeAssistantAiState&) {
             form.insert_or_assign("naam", AnyValue("Anders"));
             form.insert_or_assign("naam", AnyValue("Schrijfhulp"));
         }, true},
        {"the ownership edited", [](M& form, NativeAssistantAiState&) { form.insert_or_assign("ownership", AnyValue("school")); }, false},
        {"a key outside the snapshot edited", [](M& form, NativeAssistantAiState&) { form.insert_or_assign("model", AnyValue("m2")); }, true},
        {"no proposal", [](M&, NativeAssistantAiState& state) { state.setProposal(std::nullopt); }, false},
    };
    for (const auto& test : cases) {
        NativeAssistantAiState state;
        auto form = values;
        // The reply is recorded before the case changes the form. The other way round, the
        // baseline would already contain the edit and nothing would be refused.
        recordAssistantAiReply(state, assistantAiSnapshot(form), reply);
        test.change(form, state);
        // Taken after the case's own change, so what differs later was written by the apply step
        // alone.
        const auto before = form;
        std::set<std::string, std::less<>> dirty;
        const auto history = state.history();
        EXPECT_EQ(applyAssistantAiProposal(state, form, dirty), test.applied) << test.what;
        EXPECT_EQ(state.history(), history) << test.what;
        if (!test.applied) {
            EXPECT_EQ(form, before) << test.what << ": nothing written";
            EXPECT_TRUE(dirty.empty()) << test.what;
            continue;
        }
        EXPECT_EQ(dirty, (std::set<std::string, std::less<>>{"naam", "eerstePrompt", "zichtbaarheid"}))
            << test.what << ": an unchanged name is marked too; model and ownership are not";
        EXPECT_EQ(form.at("eerstePrompt"), AnyValue("Waar wil je aan werken?")) << test.what;
        EXPECT_EQ(form.at("zichtbaarheid"), AnyValue("persoonlijk")) << test.what;
        EXPECT_EQ(form.at("ownership"), before.at("ownership")) << test.what;
        // A proposal can be applied once: success removes it, and a further call then falls under
        // the "no proposal" case.
        EXPECT_FALSE(state.proposal()) << test.what;
        EXPECT_FALSE(assistantAiPayload(state, assistantAiSnapshot(form), "4").contains("previous")) << test.what << ": the next request starts afresh";
    }
}

// The setters compare with the present value before they signal a change, with the proposal as the
// exception. A listener may therefore set a value it already shows without starting a round of
// signals.
TEST(AssistantAiRules, OnlyADifferentValueNotifiesButAProposalAlwaysDoes)
{
    NativeAssistantAiState state;
    int notified = 0;
    QObject::connect(&state, &NativeAssistantAiState::changed, [&] { ++notified; });
    // These four calls repeat the values a new state starts with: no text, no baseline, no turns
    // and no confirmation.
    state.setRequest("");
    state.setBaseline({});
    state.setHistory({});
    state.setConfirm(false);
    EXPECT_EQ(notified, 0);
    state.setRequest("x");
    state.setConfirm(true);
    EXPECT_EQ(notified, 2);
    // No proposal is set twice on a state that has none. Both calls signal, which brings the count
    // from 2 to 4.
    state.setProposal(std::nullopt);
    state.setProposal(std::nullopt);
    EXPECT_EQ(notified, 4);
    EXPECT_EQ(assistantAiSettingLabel("school"), std::nullopt) << "a value without a label of its own";
}

// Runs the console's own calls through a REST client against a served backend. SetUp starts the
// backend, signIn builds the session and the model on it, and the helpers turn callbacks into
// return values by running the event loop until an answer arrives. A test must call signIn before
// any helper that uses the model.
class AssistantAdminEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(served.start());
        // The functions are registered on the local backend before a client exists, so the first
        // call from a test already finds them.
        CloudBackend::registerAssistantLibraryFunctions(*served.local);
        CloudBackend::registerAssistantFileFunctions(*served.local);
        rest = served.restClient();
    }
    // The model is built on the session's context and therefore has to go before the session signs
    // out. The check on the session covers a test that failed before it signed in.
    void TearDown() override
    {
        model.reset();
        if (session) finish([this](auto done) { session->signOut(done); });
    }
    // A fatal check in here ends this method but not the test that called it. Callers therefore
    // wrap it in ASSERT_NO_FATAL_FAILURE, or they would go on with a missing model.
    void signIn(const std::string& email, const std::string& password)
    {
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        // The list of tenants is read after the start has finished, because the demo school is
        // looked up in it for the sign-in.
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
        std::optional<LoginTenant> tenant;
        for (const auto& entry : session->tenants())
            if (entry.tenant == "demoschool") tenant = entry;
        ASSERT_TRUE(tenant);
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword(email, password, *tenant, done); }));
        AdminServices services;
        // A name selects a tenant's database and no name the default one. The function holds its
        // own shared pointer to the client, so it stays usable for as long as the model keeps it.
        services.databases = [client = rest](std::optional<std::string_view> name) {
            return name ? client->firestore(*name) : client->firestore();
        };
        services.functions = rest->functions("europe-west1");
        services.auth = rest->auth();
        model = std::make_unique<NativeAdminModel>(*session->context(), services);
    }
    // Loads one page and waits for it; no cursor asks for the first page. When no answer arrives
    // in time, the result is an "unavailable" failure, so the caller can check it like any other
    // error.
    AdminResult<AssistantPage> page(std::optional<std::string> cursor)
    {
        std::optional<AdminResult<AssistantPage>> result;
        loadAssistantPage(*model, std::move(cursor), [&](auto loaded) { result = std::move(loaded); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : AdminResult<AssistantPage>(std::unexpected(unavailableFailure()));
    }

    // Asks for the editor data and returns the reply as a map. When a state is passed, it is
    // filled from the same reply, including the revision that a later save must present. A failed
    // call returns an empty map and leaves the state as it was.
    AnyValue::Map editor(const std::string& id, bool isNew, AssistantEditorState* state = nullptr)
    {
        std::optional<AdminResult<AnyValue>> result;
        loadAssistantEditor(*model, id, isNew, [&](auto reply) { result = std::move(reply); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result && *result) << (result && !*result ? (*result).error().description : "");
        if (!result || !*result) return {};
        if (state) *state = assistantEditorState(**result, isNew);
        return (**result).mapValue() ? *(**result).mapValue() : AnyValue::Map{};
    }
    // Saves as the editor does: the changed keys decide what is sent, and the status and revision
    // come from the loaded state. Deleting uses the same call with the last argument true, and so
    // passes the same revision check.
    bool save(const std::string& id, const AssistantEditorState& state, bool isNew, bool remove = false)
    {
        std::optional<bool> saved;
        saveAssistant(*model, id, assistantFieldsToSave(state.values, state.dirty, isNew), state.status, state.revision, remove,
                      [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        // A save that never reports back counts as failed.
        return saved.value_or(false);
    }
    // Waits for a call that delivers one value through a callback. The type must be written out at
    // the call, since it cannot be deduced from a lambda passed as std::function.
    template <typename T>
    T await(std::function<void(std::function<void(T)>)> start)
    {
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return std::move(*result);
    }
    // Waits until the model has loaded its organisation data and checks that a school is set
    // afterwards. It chooses none itself.
    void selectSchool()
    {
        std::optional<bool> loaded;
        model->ensureLoaded([&](bool ok) { loaded = ok; });
        ASSERT_TRUE(spinUntil([&] { return loaded.has_value(); }));
        ASSERT_TRUE(*loaded);
        ASSERT_FALSE(model->schoolID().empty());
    }
    // Reads the document straight from the local backend, past the client and its rights, so a
    // test sees what was really stored. An empty result stands for a missing document as well as
    // for a read that failed.
    std::optional<M> stored(const std::string& id) const
    {
        auto snapshot = served.local->firestore("demoschool")->document("assistenten/" + id).get();
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        return snapshot->data();
    }

    // Members are destroyed in reverse order of declaration: the model first, then the session,
    // the client and last the backend they talk to. Moving this line down would stop the backend
    // while the others still exist.
    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<NativeAdminModel> model;
};

TEST_F(AssistantAdminEndToEnd, TheBoardAdministratorPagesThroughEveryAssistantOnce)
{
    // Enough board assistants for two pages beside the seeded ones.
    for (int index = 0; index < 60; ++index) {
        // The number in the name starts at 100, so all sixty have three digits and sort the same
        // as text and as numbers. The ids keep the plain index, which is why the last one is
        // "extra-59".
        const auto id = "extra-" + std::to_string(index);
        ASSERT_TRUE(served.local->firestore("demoschool")->document("assistenten/" + id).set(
            {{"naam", AnyValue("Extra " + std::to_string(100 + index))}, {"ownership", AnyValue("board")},
             {"_fl_meta_", AnyValue(M{{"locale", AnyValue("demoschool")}, {"status", AnyValue("publish")}})}}));
    }
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024"));
    auto first = page(std::nullopt);
    ASSERT_TRUE(first) << first.error().description;
    // A full page holds 50. With sixty added assistants the first page must be full and leave a
    // remainder for the second, whatever number the seed adds up to forty.
    EXPECT_EQ(first->records.size(), 50U);
    ASSERT_TRUE(first->cursor);
    auto second = page(first->cursor);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->cursor) << "the last page";
    std::set<std::string> ids;
    // Inserting into the set reports false for an id that is already there, so a record returned
    // on both pages is named in the failure.
    for (const auto* part : {&*first, &*second})
        for (const auto& record : part->records) EXPECT_TRUE(ids.insert(record.id).second) << record.id << " twice";
    EXPECT_TRUE(ids.contains("extra-59"));
    EXPECT_TRUE(ids.contains("bestuur-beleidsassistent"));
    EXPECT_FALSE(ids.contains("systeem-standaard")) << "the built-in assistant is never managed here";
}

// A new assistant sends all its values, an edit the marked keys alone. The test reads the stored
// documents afterwards, since the reply to a save does not show which fields were sent.
TEST_F(AssistantAdminEndToEnd, ANewAssistantIsSavedWholeAndAnEditOnlyItsChangedKeys)
{
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024"));
    AssistantEditorState state;
    // A new assistant has no id yet, so the editor is asked with an empty one. The reply supplies
    // the ownerships from which the starting values come.
    editor("", true, &state);
    ASSERT_TRUE(state.writable);
    for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
             {"naam", "Roostercoach"}, {"beschrijving", "Helpt plannen"}, {"systeemPrompt", "Plan mee."}, {"model", "gpt-4.1-mini"}}) {
        // The value and its mark are set together, as an edit in the form needs both. For a new
        // assistant the marks make no difference to what is sent.
        state.values.insert_or_assign(key, AnyValue(text));
        state.dirty.insert(key);
    }
    ASSERT_TRUE(assistantRecordValid(state.values));
    // The caller chooses the id of a new assistant and the backend stores the record under it, as
    // the read below confirms.
    const std::string id = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    ASSERT_TRUE(save(id, state, true)) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminLocalized("ADMIN.CHANGES_SAVED"));
    // If the lookup of the words returned its own key, the comparison above would still hold, as
    // both sides would be the same. This check rules that out.
    EXPECT_NE(model->notice(), std::optional<std::string>("ADMIN.CHANGES_SAVED")) << "the words, not the key";
    const auto created = stored(id);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->at("naam"), AnyValue("Roostercoach"));
    // The test never set an ownership; it arrived with the editor state and was saved along with
    // the four texts.
    EXPECT_EQ(created->at("ownership"), AnyValue("board"));
    EXPECT_EQ(created->at("model"), AnyValue("gpt-4.1-mini"));

    // An edit of the name alone: the description another administrator sets meanwhile outside the
    // revision survives, because only the name is sent.
    AssistantEditorState edit;
    editor("school-schrijfhulp", false, &edit);
    ASSERT_TRUE(edit.writable);
    ASSERT_TRUE(edit.revision);
    edit.values.insert_or_assign("naam", AnyValue("Schrijfhulp (nieuw)"));
    edit.dirty.insert("naam");
    // This value is changed without being marked. If the save sent all values, it would end up in
    // the stored record and fail the last check.
    edit.values.insert_or_assign("beschrijving", AnyValue("van dit scherm, niet gewijzigd gemeld"));
    ASSERT_TRUE(save("school-schrijfhulp", edit, false)) << model->error().value_or("");
    const auto after = stored("school-schrijfhulp");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->at("naam"), AnyValue("Schrijfhulp (nieuw)"));
    EXPECT_NE(after->at("beschrijving"), AnyValue("van dit scherm, niet gewijzigd gemeld")) << "a key not marked changed is not sent";
}

// Two editors load the same revision and one saves. The other then holds a revision that no longer
// matches, and neither its save nor its delete may go through.
TEST_F(AssistantAdminEndToEnd, AStaleRevisionIsRefusedForSaveAndDelete)
{
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024"));
    AssistantEditorState mine;
    editor("bestuur-beleidsassistent", false, &mine);
    ASSERT_TRUE(mine.writable && mine.deletable && mine.revision);
    // Another administrator saves first.
    AssistantEditorState theirs;
    // Loaded before either side saves, so both states start from the same revision.
    editor("bestuur-beleidsassistent", false, &theirs);
    theirs.values.insert_or_assign("naam", AnyValue("Hun naam"));
    theirs.dirty.insert("naam");
    ASSERT_TRUE(save("bestuur-beleidsassistent", theirs, false));

    mine.values.insert_or_assign("naam", AnyValue("Mijn naam"));
    mine.dirty.insert("naam");
    EXPECT_FALSE(save("bestuur-beleidsassistent", mine, false));
    EXPECT_TRUE(model->error().has_value());
    EXPECT_FALSE(save("bestuur-beleidsassistent", mine, false, true)) << "nor deleted over their save";
    ASSERT_TRUE(stored("bestuur-beleidsassistent"));
    // The stored name settles it: a refusal that had still written something would show "Mijn
    // naam" here.
    EXPECT_EQ(stored("bestuur-beleidsassistent")->at("naam"), AnyValue("Hun naam"));

    AssistantEditorState fresh;
    editor("bestuur-beleidsassistent", false, &fresh);
    // The same delete succeeds with a freshly loaded revision, so the refusals above were about
    // the revision and not about the right to delete.
    EXPECT_TRUE(save("bestuur-beleidsassistent", fresh, false, true)) << model->error().value_or("");
    EXPECT_FALSE(stored("bestuur-beleidsassistent"));
    // Bad input is refused before any call, and the banner says so instead of staying silent.
    const std::vector<std::tuple<std::string, AssistantRecord, std::string>> refused{
        {"a/b", {}, "draft"}, {"ok", {}, "weg"}, {"ok", {{"naam", AnyValue(std::string(1'048'577, 'a'))}}, "draft"}};
    for (const auto& [id, fields, status] : refused) {
        std::optional<bool> saved;
        saveAssistant(*model, id, fields, status, std::nullopt, false, [&](bool ok) { saved = ok; });
        // The callback must also come for a call that is never sent; otherwise a screen that waits
        // for it would hang.
        ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
        EXPECT_FALSE(*saved) << id << " " << status;
        EXPECT_EQ(model->error(), std::optional<std::string>(adminErrorMessage(unavailableFailure()))) << id << " " << status;
        EXPECT_FALSE(model->busy());
    }
}

// A copy is made by the backend from the stored assistant, so the caller sends a revision and a
// visibility but no fields. The result is a separate document with an ownership and status of its
// own.
TEST_F(AssistantAdminEndToEnd, ACopyNeedsTheCurrentRevisionAndStartsAsADraft)
{
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024"));
    AssistantEditorState state;
    editor("school-schrijfhulp", false, &state);
    ASSERT_TRUE(state.copyable && state.revision);
    const auto copy = [&](const std::optional<std::string>& revision, const std::string& visibility) {
        std::optional<bool> copied;
        // Starting and finishing are reported separately: the return value says whether the call
        // began, the callback how it ended. The callback is expected even when nothing began, and
        // both must be true for a copy to count.
        const bool began = copyAssistant(*model, "school-schrijfhulp", revision, visibility, [&](bool ok) { copied = ok; });
        EXPECT_TRUE(spinUntil([&] { return copied.has_value(); }));
        return began && copied.value_or(false);
    };
    EXPECT_FALSE(copy(std::nullopt, "persoonlijk")) << "without a revision nothing is sent";
    EXPECT_FALSE(copy(std::string("99"), "persoonlijk")) << "a stale revision";
    ASSERT_TRUE(copy(state.revision, "persoonlijk")) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminLocalized("ASSISTANTS.MESSAGES.ASSISTANT_COPIED"));
    EXPECT_NE(model->notice(), std::optional<std::string>("ASSISTANTS.MESSAGES.ASSISTANT_COPIED")) << "the words, not the key";
    // The copy gets an id that the caller is not told, so it is found by its name with the
    // original left out. Exactly one match also shows that the two refused attempts created
    // nothing.
    std::vector<M> copies;
    const auto all = served.local->firestore("demoschool")->collection("assistenten").get();
    ASSERT_TRUE(all);
    for (const auto& document : all->documents)
        if (document.data().at("naam") == AnyValue("Schrijfhulp Demoschool") && document.id() != "school-schrijfhulp") copies.push_back(document.data());
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(copies.front().at("ownership"), AnyValue("personal"));
    EXPECT_EQ(copies.front().at("_fl_meta_").mapValue()->at("status"), AnyValue("draft"));
}

// The same call that gives a board administrator the first page ends in an error for this account,
// not in an empty list.
TEST_F(AssistantAdminEndToEnd, OnlyAdministratorsGetTheList)
{
    ASSERT_NO_FATAL_FAILURE(signIn("leerling@demoschool.test", "demo-leerling-2024"));
    const auto refused = page(std::nullopt);
    ASSERT_FALSE(refused);
}

// Sharing is stored as one list per audience. Selecting a recipient must change that list in
// place, as writing it anew from the recognised ids would lose the extra keys and the entry of
// another shape.
TEST_F(AssistantAdminEndToEnd, TogglingOneRecipientKeepsTheOthers)
{
    // Stored shares whose entries carry keys of their own, and one of another shape.
    const AnyValue imported(M{{"__ref", AnyValue("medewerkers/docent")}, {"sinds", AnyValue("2026-08-01")}});
    // Written before the editor is loaded, so the loaded values and revision already include both
    // entries.
    ASSERT_TRUE(served.local->firestore("demoschool")
                    ->document("assistenten/school-schrijfhulp")
                    .update({{"gedeeldMetMedewerkers", AnyValue(A{imported, AnyValue("medewerkers/oud")})}}));
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024"));
    ASSERT_NO_FATAL_FAILURE(selectSchool());
    AssistantEditorState state;
    editor("school-schrijfhulp", false, &state);
    ASSERT_TRUE(state.writable);
    EXPECT_TRUE(state.canShareBoard) << "a board administrator may share organisation-wide";
    // The map with "__ref" counts as selected, the plain text does not. The text is still part of
    // the list and has to survive the save.
    EXPECT_EQ(selectedReferences(state.values, "gedeeldMetMedewerkers"), (std::set<std::string, std::less<>>{"medewerkers/docent"}));

    const auto staff = await<AdminResult<std::vector<AdminManagedRecord>>>(
        [&](auto done) { loadAssistantRecipients(*model, "medewerkers", std::move(done)); });
    ASSERT_TRUE(staff) << staff.error().description;
    const auto published = publishedRecipients(*staff);
    ASSERT_TRUE(std::ranges::any_of(published, [](const auto& row) { return row.id == "medewerker"; }));
    // Changes the values and marks the list's key in one step; without the mark the save would not
    // send the list.
    setRecipientSelected(state.values, state.dirty, "gedeeldMetMedewerkers", "medewerkers/medewerker", true);
    ASSERT_TRUE(save("school-schrijfhulp", state, false)) << model->error().value_or("");

    const auto after = stored("school-schrijfhulp");
    ASSERT_TRUE(after);
    const auto* list = after->at("gedeeldMetMedewerkers").arrayValue();
    ASSERT_NE(list, nullptr);
    // Two existing entries plus the new one, which is added at the end. The checks by position
    // below depend on that order.
    ASSERT_EQ(list->size(), 3U) << "the other entries are kept";
    EXPECT_EQ((*list)[0].mapValue()->at("sinds"), AnyValue("2026-08-01"));
    EXPECT_EQ((*list)[1], AnyValue("medewerkers/oud"));
    ASSERT_NE((*list)[2].referenceValue(), nullptr) << "the new recipient is stored as a reference";
    EXPECT_EQ((*list)[2].referenceValue()->path, "medewerkers/medewerker");

    // A collection outside the three audiences is refused.
    EXPECT_FALSE((await<AdminResult<std::vector<AdminManagedRecord>>>([&](auto done) { loadAssistantRecipients(*model, "scholen", std::move(done)); })));
    const auto models = await<AdminResult<std::vector<ChatModelOption>>>([&](auto done) { loadAssistantChatModels(*model, std::move(done)); });
    ASSERT_TRUE(models) << models.error().description;
    EXPECT_FALSE(models->empty()) << "the organisation offers chat models";

    // Without the catalogue the models are not available; a catalogue that does not decode shows
    // its own error, naming the file.
    // The resources folder points at an empty one until the end of the test, also when it fails.
    struct ResourcesElsewhere {
        std::optional<std::string> restore;
        std::filesystem::path folder;
        ResourcesElsewhere()
        {
            // Stays empty when the variable was not set. The destructor then removes it instead of
            // leaving an empty text behind, which is a different state.
            if (const char* shipped = std::getenv("KORVANE_RESOURCES")) restore = shipped;
            // The random part of the name keeps test runs at the same time out of each other's
            // folder.
            folder = std::filesystem::temp_directory_path() / ("catalogue-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
            std::filesystem::create_directories(folder);
            ::setenv("KORVANE_RESOURCES", folder.c_str(), 1);
        }
        ~ResourcesElsewhere()
        {
            if (restore) ::setenv("KORVANE_RESOURCES", restore->c_str(), 1);
            else ::unsetenv("KORVANE_RESOURCES");
            // With an error code remove_all reports a failure instead of throwing it. An exception
            // leaving a destructor would end the whole test program.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } elsewhere;
    const auto& resources = elsewhere.folder;
    const auto load = [&] {
        return await<AdminResult<std::vector<ChatModelOption>>>([&](auto done) { loadAssistantChatModels(*model, std::move(done)); });
    };
    // The models loaded successfully a moment ago, so this failure also shows that the catalogue
    // is read again for each call and not kept from the first.
    const auto missing = load();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain, errorInfo(FileFailure::unavailable).domain);
    EXPECT_EQ(missing.error().code, errorInfo(FileFailure::unavailable).code);
    // The text is well-formed JSON, so the error must come from decoding its contents. The
    // temporary stream is destroyed at the end of this statement, which writes and closes the file
    // before it is loaded.
    std::ofstream(resources / "ChatCatalog.json") << R"({"models": [{"identifier": "m", "label": "M"}], "pairs": []})";
    const auto damaged = load();
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().domain, errorInfo(FileFailure::unavailable).domain);
    EXPECT_NE(damaged.error().description.find("ChatCatalog.json"), std::string::npos) << damaged.error().description;
}

// A file is asked for by assistant and file name, never by its storage path. The backend has to
// find the name in that assistant's own list and check that the caller may edit the assistant.
TEST_F(AssistantAdminEndToEnd, AKnowledgeFileIsFetchedOnlyThroughItsOwnAssistant)
{
    const std::string folder = "tenantDocs/demoschool/sharedDocs/files/k1/";
    // The file's record goes into the default database and the assistant that names it into the
    // school's. Together with the stored bytes these are the three parts the fetch has to bring
    // together.
    ASSERT_TRUE(served.local->firestore()->collection("bestanden").document("k1").set(
        {{"file", AnyValue("rooster.pdf")}, {"storagePath", AnyValue(folder)}, {"ownerUid", AnyValue("demo-beheerder")}}));
    ASSERT_TRUE(served.local->storage()->upload(folder + "rooster.pdf", DesktopCore::bytesOf("%PDF-1.7 rooster"), "application/pdf", {}, {}));
    // The assistant holds just the name. This update is what makes the file reachable, as the
    // refused rows below show for names and assistants without such an entry.
    ASSERT_TRUE(served.local->firestore("demoschool")
                    ->document("assistenten/school-schrijfhulp")
                    .update({{"bestandsNamen", AnyValue(A{AnyValue("rooster.pdf")})}}));
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024"));
    const auto fetch = [&](const std::string& id, const std::string& name, bool image) {
        return await<AdminResult<AnyValue::Map>>(
            [&](auto done) { model->getAssistantAttachmentDownloadUrl(id, name, image, std::move(done)); });
    };
    const auto reply = fetch("school-schrijfhulp", "rooster.pdf", false);
    ASSERT_TRUE(reply) << reply.error().description;
    // The reply carries the contents themselves as Base64 text. Decoding and comparing them shows
    // that the right file came back, not merely that the call succeeded.
    const auto* data = recordTextAt(*reply, "dataBase64");
    ASSERT_TRUE(data);
    const auto bytes = DesktopCore::base64Decode(*data);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "%PDF-1.7 rooster");

    struct Refusal {
        const char* why;
        std::string id;
        std::string name;
        bool image;
    };
    // Each row changes one part of the request that succeeded above, so its refusal can be traced
    // to the kind, the assistant or the name.
    for (const auto& refusal : std::vector<Refusal>{{"asked as an image, listed as a document", "school-schrijfhulp", "rooster.pdf", true},
                                                    {"another assistant does not name it", "bestuur-beleidsassistent", "rooster.pdf", false},
                                                    {"a path", "school-schrijfhulp", "../rooster.pdf", false},
                                                    {"not listed at all", "school-schrijfhulp", "ander.pdf", false}})
        EXPECT_FALSE(fetch(refusal.id, refusal.name, refusal.image)) << refusal.why;

    // A member of staff who may not edit the assistant gets nothing either.
    model.reset();
    finish([this](auto done) { session->signOut(done); });
    ASSERT_NO_FATAL_FAILURE(signIn("docent@demoschool.test", "demo-docent-2024"));
    EXPECT_FALSE(fetch("school-schrijfhulp", "rooster.pdf", false));
}

} // namespace
// "proposed" and "settings" are maps of texts or absent: one value of another type makes the whole
// map count as missing, so nothing of it is shown or applied. The next request still sends the
// "proposed" entry back as "previous", as it was received.
TEST(AssistantAiRules, AProposedOrSettingsMapHoldingAnotherTypeCountsAsAbsent)
{
    // The mixed maps below repeat the valid entry and add a number. If entries were judged one by
    // one, the valid one would still be applied and the test would fail.
    const auto texts = AnyValue(M{{"naam", AnyValue("Schrijfhulp")}});
    const auto mixed = AnyValue(M{{"naam", AnyValue("Schrijfhulp")}, {"eerstePrompt", AnyValue(3)}});
    const auto settings = AnyValue(M{{"zichtbaarheid", AnyValue("openbaar")}});
    const auto mixedSettings = AnyValue(M{{"zichtbaarheid", AnyValue("openbaar")}, {"brontekst", AnyValue(2)}});
    struct Case {
        const char* what;
        M reply;
        bool proposal;
        std::set<std::string, std::less<>> applied;
    };
    // The two maps are judged separately, but not as equals. Bad settings drop the settings and
    // the texts still apply; bad texts stop the whole apply, so the valid settings in the second
    // row are not written either.
    const std::vector<Case> cases{
        {"texts and settings of texts", {{"proposed", texts}, {"settings", settings}}, true, {"naam", "zichtbaarheid"}},
        {"a proposed number", {{"proposed", mixed}, {"settings", settings}}, false, {}},
        {"a setting that is a number", {{"proposed", texts}, {"settings", mixedSettings}}, true, {"naam"}},
        {"proposed that is a list", {{"proposed", AnyValue(AnyValue::Array{AnyValue("naam")})}}, false, {}},
    };
    for (const auto& test : cases) {
        NativeAssistantAiState state;
        // The ownership is personal because a visibility does not apply to a school's or a board's
        // assistant.
        auto form = aiValues({{"ownership", AnyValue("personal")}});
        recordAssistantAiReply(state, assistantAiSnapshot(form), test.reply);
        EXPECT_EQ(assistantAiProposedTexts(state).has_value(), test.proposal) << test.what;
        // Built before applying, since a successful apply removes the proposal and "previous" with
        // it.
        const auto payload = assistantAiPayload(state, assistantAiSnapshot(form), "4");
        ASSERT_TRUE(payload.contains("previous")) << test.what;
        EXPECT_EQ(payload.at("previous"), test.reply.at("proposed")) << test.what << ": as received";
        EXPECT_EQ(payload.at("revision"), AnyValue("4")) << test.what;
        std::set<std::string, std::less<>> dirty;
        EXPECT_EQ(applyAssistantAiProposal(state, form, dirty), test.proposal) << test.what;
        EXPECT_EQ(dirty, test.applied) << test.what;
        if (test.applied.contains("naam")) {
            EXPECT_EQ(form.at("naam"), AnyValue("Schrijfhulp")) << test.what;
        }
    }
}

// The console's AI authoring against korvane-backend, with a fake model server behind it.
class AssistantAiEndToEnd : public AssistantAdminEndToEnd {
protected:
    // The base must be set up first, as the AI functions are registered on the backend it starts.
    // Its fatal failures do not end this method by themselves, hence the check around the call.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(AssistantAdminEndToEnd::SetUp());
        CloudBackend::registerAssistantAiFunctions(*served.local, ollama.baseURL());
        // Offers one model by name, so the backend has something to choose before it sends a chat
        // request.
        ollama.script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"assistent-model"}]})"));
        // The answer is JSON inside a JSON text, which is why its quotes are escaped twice over.
        // It deliberately contains a "model" and a visibility, two values that must not reach the
        // saved record of a school's assistant.
        ollama.script("api/chat", TestSupport::FakeOllamaReply::json(
                                      R"({"message":{"role":"assistant","content":"{\"proposed\":{\"naam\":\"Schrijfhulp\",\"eerstePrompt\":\"Waar schrijf je aan?\",\"model\":\"x\"},\"explanation\":\"Een kortere naam.\",\"settings\":{\"brontekst\":\"volledig_vereist\",\"zichtbaarheid\":\"openbaar\"}}"},"done":true})"));
    }
    // Starts a request and waits for its end. The state receives the reply through
    // generateAssistantAiEdit, so tests look there for the result. A record without a revision is
    // sent with an empty one.
    bool generate(NativeAssistantAiState& ai, const AssistantEditorState& state, const std::string& id)
    {
        std::optional<bool> finished;
        generateAssistantAiEdit(*model, ai, state.values, id, state.revision.value_or(""), [&](bool ok) { finished = ok; });
        EXPECT_TRUE(spinUntil([&] { return finished.has_value(); }));
        return finished.value_or(false);
    }
    // What the backend put to the model server: the user message's JSON.
    static DesktopCore::JSONValue question(const TestSupport::FakeOllamaRequest& request)
    {
        const auto body = DesktopCore::JSONValue::parse(request.body);
        const auto* messages = body ? (*body)["messages"] : nullptr;
        // Expects exactly two messages and takes the second. With any other shape the result is an
        // empty value, and the lookups made in it find nothing.
        const auto* content = messages && messages->arrayValue() && messages->arrayValue()->size() == 2 ? (*messages)[1]->operator[]("content") : nullptr;
        if (!content || !content->stringValue()) return {};
        return DesktopCore::JSONValue::parse(*content->stringValue()).value_or(DesktopCore::JSONValue());
    }

    TestSupport::FakeOllamaServer ollama;
};

// Follows one proposal through its whole life: generated, followed up with a second request,
// refused while the form differs, applied, saved, and then blocked by the revision that the save
// made stale.
TEST_F(AssistantAiEndToEnd, AProposalIsFollowedUpAppliedWhileTheFormHoldsItsTextsAndSaved)
{
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024"));
    AssistantEditorState state;
    editor("school-schrijfhulp", false, &state);
    ASSERT_TRUE(state.writable && state.revision);
    NativeAssistantAiState ai;
    ai.setRequest("Maak de naam korter");
    ASSERT_TRUE(generate(ai, state, "school-schrijfhulp")) << model->error().value_or("");
    EXPECT_FALSE(model->error());
    const auto texts = assistantAiProposedTexts(ai);
    ASSERT_TRUE(texts);
    EXPECT_EQ(*texts, (AssistantAiTexts{{"naam", "Schrijfhulp"}, {"eerstePrompt", "Waar schrijf je aan?"}})) << "the backend drops other keys";
    EXPECT_EQ(assistantAiSources(*ai.proposal()), std::vector<AssistantAiSource>{});
    EXPECT_EQ(ai.history(), (std::vector<AssistantAiEntry>{{"user", "Maak de naam korter"}, {"assistant", "Een kortere naam."}}));
    EXPECT_EQ(ai.request(), "");
    // The baseline holds the name from the form, not the proposed one. Generating leaves the form
    // itself untouched.
    EXPECT_EQ(ai.baseline().at("naam"), "Schrijfhulp Demoschool");

    ai.setRequest("En een vriendelijker begin");
    ASSERT_TRUE(generate(ai, state, "school-schrijfhulp")) << model->error().value_or("");
    const auto asked = ollama.requests("api/chat");
    ASSERT_EQ(asked.size(), 2U);
    const auto first = question(asked[0]);
    EXPECT_EQ(first["previous"], nullptr) << "the first request carries no proposal";
    // Also proves that the question could be read at all: an empty value would have passed the
    // check above.
    ASSERT_NE(first["currentSettings"], nullptr);
    EXPECT_EQ((*first["currentSettings"])["zichtbaarheid"], nullptr) << "a school's assistant sends no visibility";
    // The form has no source setting here, and the default is sent in its place.
    EXPECT_EQ(*(*first["currentSettings"])["brontekst"]->stringValue(), "automatisch");
    const auto second = question(asked[1]);
    ASSERT_NE(second["previous"], nullptr);
    EXPECT_EQ(*(*second["previous"])["naam"]->stringValue(), "Schrijfhulp");
    ASSERT_NE(second["history"], nullptr);
    // The two turns of the first exchange. The new request is not among them; it travels as the
    // prompt and joins the history once its reply arrives, which then makes four.
    EXPECT_EQ(second["history"]->arrayValue()->size(), 2U);
    EXPECT_EQ(ai.history().size(), 4U);

    // Edited in the form, the proposal may not be applied; put back, it may.
    state.values.insert_or_assign("naam", AnyValue("Iets anders"));
    EXPECT_FALSE(applyAssistantAiProposal(ai, state.values, state.dirty));
    state.values.insert_or_assign("naam", AnyValue("Schrijfhulp Demoschool"));
    ASSERT_TRUE(applyAssistantAiProposal(ai, state.values, state.dirty));
    // The scripted reply also proposed a visibility, but a school's assistant has none, so three
    // keys are marked and not four.
    EXPECT_EQ(state.dirty, (std::set<std::string, std::less<>>{"naam", "eerstePrompt", "brontekst"}));
    ASSERT_TRUE(save("school-schrijfhulp", state, false)) << model->error().value_or("");
    const auto after = stored("school-schrijfhulp");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->at("naam"), AnyValue("Schrijfhulp"));
    EXPECT_EQ(after->at("eerstePrompt"), AnyValue("Waar schrijf je aan?"));
    EXPECT_EQ(after->at("brontekst"), AnyValue("volledig_vereist"));
    EXPECT_FALSE(after->contains("model")) << "a proposed key outside the four texts is never saved";

    // The editor's revision is stale now: refused before the model is asked, and nothing changes.
    ai.setRequest("Nog korter");
    const auto history = ai.history();
    EXPECT_FALSE(generate(ai, state, "school-schrijfhulp"));
    EXPECT_TRUE(model->error().has_value());
    EXPECT_FALSE(model->busy());
    // The request stays in place after a failure, so it can be sent again without typing it anew.
    // It is cleared by a recorded reply and not by sending.
    EXPECT_EQ(ai.request(), "Nog korter");
    EXPECT_EQ(ai.history(), history);
    EXPECT_FALSE(ai.proposal());
    // Still the two requests from before: the refusal came before the model server was reached.
    EXPECT_EQ(ollama.requests("api/chat").size(), 2U);
}

TEST_F(AssistantAiEndToEnd, WithoutAModelServerTheRequestFailsAndTheStateStays)
{
    // Registers the functions again, now with an address that refuses connections. This takes the
    // place of the scripted server set up for this class.
    CloudBackend::registerAssistantAiFunctions(*served.local, TestSupport::FakeOllamaServer::refusingBaseURL());
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024"));
    AssistantEditorState state;
    editor("bestuur-beleidsassistent", false, &state);
    ASSERT_TRUE(state.writable && state.revision);
    NativeAssistantAiState ai;
    ai.setRequest("Korter");
    EXPECT_FALSE(generate(ai, state, "bestuur-beleidsassistent"));
    EXPECT_TRUE(model->error().has_value()) << "the failure is shown, never a canned proposal";
    // A failure must leave no trace in the state: the request is kept, no turn is added and there
    // is no proposal to apply.
    EXPECT_EQ(ai.request(), "Korter");
    EXPECT_TRUE(ai.history().empty());
    EXPECT_FALSE(ai.proposal());

    // Refused before any call: a busy-free model, but an id outside the pattern or fields that may not go.
    auto invalid = state;
    // One character over the 80 allowed for a name; the rest of the record stays valid.
    invalid.values.insert_or_assign("naam", AnyValue(std::string(81, 'n')));
    const auto calls = ollama.requests().size();
    // No callback is passed, as the return value alone says whether a request was started. There
    // is nothing to wait for, and the model must not be left busy.
    EXPECT_FALSE(generateAssistantAiEdit(*model, ai, invalid.values, "bestuur-beleidsassistent", *state.revision));
    EXPECT_FALSE(generateAssistantAiEdit(*model, ai, state.values, "a/b", *state.revision));
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(ollama.requests().size(), calls);
}

} // namespace Korvane::Admin
