// The assistant editor's rules without widgets: reading a stored record into the draft, when a
// draft may be saved, the default model, the editor read's reply, the record a save sends per
// kind, voice, ownership and audience, the save's payload, and a role merged into the account.

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/Editor/AssistantDraft.h"
#include "Korvane/Assistants/Editor/AssistantEditorModel.h"
#include "Korvane/Assistants/Editor/AssistantVoiceOptions.h"
#include "Korvane/Assistants/Library/AssistantShareModel.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Assistants/Library/FileLibraryModel.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"

#include "CloudBackend/Storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <unordered_set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::DocumentReference;
using Map = AnyValue::Map;
using F = AssistantDraft::Fields;
using Kind = AssistantEditorModel::Kind;

// Builds a list value whose entries are all texts, the shape that file names and departments have
// in a record.
AnyValue texts(std::initializer_list<const char*> values)
{
    AnyValue::Array out;
    for (const auto* value : values) out.emplace_back(value);
    return AnyValue(std::move(out));
}

// A missing key gives null, and the callers dereference the result at once, so a test uses this
// for keys it expects to be there. The pointer refers into the map: with a temporary record it is
// good until the end of the full expression, which is enough for a comparison inside one EXPECT.
const std::string* textAt(const Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.stringValue();
}

// Each row applies one stored record to a fresh draft and looks at the fields afterwards. The rows
// separate three situations that are easy to mix up: a key that is missing, a key that holds an
// empty text and a key whose value has another type.
TEST(AssistantDraft, ApplyReadsEachKeyWithItsFallback)
{
    struct Case {
        const char* what;
        Map record;
        std::function<void(const F&)> check;
    };
    const Case cases[] = {
        {"an empty record", {}, [](const F& f) {
             // The fallback for a record differs from the start value of a new draft, which is
             // "openbaar" as the end of this test shows. A change to one of the two must not be
             // carried over to the other.
             EXPECT_EQ(f.visibility, "persoonlijk") << "no visibility reads as personal";
             EXPECT_EQ(f.ownership, "personal");
             EXPECT_EQ(f.model, "gpt-x") << "the editor's model stays";
             EXPECT_EQ(f.voiceModel, "gpt-live-1");
             EXPECT_TRUE(f.canViewFiles);
             EXPECT_FALSE(f.canAddImages);
             EXPECT_EQ(f.sourceText, "automatisch");
             EXPECT_EQ(f.tools.at("generate_quiz"), "disabled");
         }},
        {"empty ownership and visibility", {{"ownership", AnyValue("")}, {"zichtbaarheid", AnyValue("")}}, [](const F& f) {
             // The two keys treat an empty text differently. An empty ownership counts as absent
             // and becomes "personal", while an empty visibility is taken as it stands; its
             // fallback applies to a missing key.
             EXPECT_EQ(f.ownership, "personal");
             EXPECT_EQ(f.visibility, "");
         }},
        {"source text in capitals", {{"brontekst", AnyValue("VOLLEDIG_VEREIST")}}, [](const F& f) { EXPECT_EQ(f.sourceText, "automatisch"); }},
        {"source text a number", {{"brontekst", AnyValue(3)}}, [](const F& f) { EXPECT_EQ(f.sourceText, "automatisch"); }},
        {"source text required", {{"brontekst", AnyValue("volledig_vereist")}}, [](const F& f) { EXPECT_EQ(f.sourceText, "volledig_vereist"); }},
        {"a voice record without voice model", {{"isSpraakChatBot", AnyValue(true)}, {"model", AnyValue("gemini-live")}}, [](const F& f) {
             // A voice record that has just "model" fills both fields from it, so the chosen voice
             // model is not lost. The text record in the next row leaves voiceModel at its start
             // value.
             EXPECT_EQ(f.voiceModel, "gemini-live");
             EXPECT_EQ(f.model, "gemini-live");
         }},
        {"a text record without voice model", {{"model", AnyValue("claude")}}, [](const F& f) {
             EXPECT_EQ(f.voiceModel, "gpt-live-1");
             EXPECT_EQ(f.model, "claude");
         }},
        {"tools of mixed types",
         {{"toolSettings", AnyValue(Map{{"internet_search", AnyValue("enabled")}, {"generate_quiz", AnyValue(3)}})}}, [](const F& f) {
             // Tool settings are read entry by entry: the text is taken over and the number beside
             // it is passed by, so one odd value does not cost the other tools their setting.
             EXPECT_EQ(f.tools.at("internet_search"), "enabled");
             EXPECT_EQ(f.tools.at("generate_quiz"), "disabled");
         }},
        {"names of the wrong type", {{"bestandsNamen", AnyValue("a.pdf")}, {"afbeeldingNamen", texts({"b.png"})}, {"naam", AnyValue(7)}},
         [](const F& f) {
             // A single text where a list is expected is not turned into a list of one. The wrong
             // type in one key leaves the other keys alone: the image list in the same record is
             // still read.
             EXPECT_TRUE(f.files.empty());
             EXPECT_EQ(f.images, std::vector<std::string>{"b.png"});
             EXPECT_EQ(f.name, "");
         }},
        {"voice fields", {{"language", AnyValue("fr")}, {"voice", AnyValue("marin")}, {"geminiVoice", AnyValue("Kore")}, {"geminiLanguageCode", AnyValue("fr-FR")}},
         [](const F& f) {
             // The two voice families have separate fields. "voice" goes to voiceName and
             // "geminiLanguageCode" to geminiLanguage, so a record can hold a choice for both
             // without one overwriting the other.
             EXPECT_EQ(f.language, "fr");
             EXPECT_EQ(f.voiceName, "marin");
             EXPECT_EQ(f.geminiVoice, "Kore");
             EXPECT_EQ(f.geminiLanguage, "fr-FR");
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        AssistantDraft draft;
        // The model is set before apply() so that the first row can show it surviving a record
        // without a "model" key. Set afterwards, it would hide what apply() did to the field.
        draft.set(&F::model, std::string("gpt-x"));
        draft.apply(entry.record);
        entry.check(draft.fields());
    }
    EXPECT_EQ(AssistantDraft().fields().visibility, "openbaar") << "a new draft is public";
}

TEST(AssistantDraft, CompleteWhenTheNeededFieldsHoldText)
{
    struct Case {
        const char* name;
        const char* prompt;
        const char* summary;
        const char* model;
        bool voice;
        bool complete;
    };
    // The fields are trimmed by different rules. Spaces and tabs alone do not make a name, but a
    // lone line break does; in the prompt and the summary a line break counts as white space too.
    // A voice draft needs neither summary nor model, as the row with both empty shows, though it
    // still needs a name.
    const Case cases[] = {
        {"Coach", "Help", "Een coach", "gpt", false, true},
        {"  \t", "Help", "Een coach", "gpt", false, false},
        {"\n", "Help", "Een coach", "gpt", false, true},
        {"Coach", " \n ", "Een coach", "gpt", false, false},
        {"Coach", "Help", "\n", "gpt", false, false},
        {"Coach", "Help", "Een coach", "", false, false},
        {"Coach", "Help", "", "", true, true},
        {"", "Help", "", "", true, false},
    };
    for (const auto& entry : cases) {
        AssistantDraft draft;
        draft.set(&F::name, std::string(entry.name));
        draft.set(&F::systemPrompt, std::string(entry.prompt));
        draft.set(&F::summary, std::string(entry.summary));
        draft.set(&F::model, std::string(entry.model));
        draft.set(&F::voice, entry.voice);
        EXPECT_EQ(draft.isComplete(), entry.complete) << "'" << entry.name << "' '" << entry.prompt << "' voice " << entry.voice;
    }
}

TEST(AssistantEditorModel, TheDefaultModelIsTheFavouriteElseAnOpenAiOneElseTheFirst)
{
    // The choice rests on the identifier and the provider, so the other members stay at their
    // defaults.
    const auto model = [](const char* id, const char* provider) {
        DesktopModel out;
        out.identifier = id;
        out.provider = provider;
        return out;
    };
    // The OpenAI model stands second on purpose, so it wins by its provider and not by its place.
    // Its provider text is longer than the bare name, so a comparison for equality with "OpenAI"
    // would miss it.
    const std::vector<DesktopModel> models{model("claude", "Anthropic"), model("gpt-5", "Azure OpenAI"), model("mistral", "Mistral")};
    EXPECT_EQ(AssistantEditorModel::defaultModel(models, "mistral"), "mistral");
    // A favourite that is no longer in the list counts as no favourite: the result is the same as
    // with nullopt in the next line.
    EXPECT_EQ(AssistantEditorModel::defaultModel(models, "gone"), "gpt-5");
    EXPECT_EQ(AssistantEditorModel::defaultModel(models, std::nullopt), "gpt-5");
    EXPECT_EQ(AssistantEditorModel::defaultModel({models[0], models[2]}, std::nullopt), "claude");
    // A favourite is not returned unchecked. With no models to find it in, the answer is an empty
    // text.
    EXPECT_EQ(AssistantEditorModel::defaultModel({}, "mistral"), "");
}

// A signed-in user with the given roles. The profile id "mw-1" is what a new staff record is
// shared with as "medewerkers/mw-1", and the school becomes "scholen/school-1". Tests of the share
// model pass no school, which keeps its load() from querying.
SignedInContext contextOf(std::vector<std::string> roles, std::optional<std::string> school = "school-1", std::string tenant = "demoschool")
{
    SignedInContext context;
    context.uid = "demo-docent";
    context.displayName = "Docent Demo";
    context.tenant.tenant = std::move(tenant);
    context.realRoles = std::move(roles);
    context.session.schoolID = std::move(school);
    context.session.profile = Map{{"id", AnyValue("mw-1")}};
    return context;
}

// Builds an editor model without a backend: the tests hand the replies in themselves through
// applyEditorReply and applyAiReply. Without a stored record the model is that of a new item.
std::unique_ptr<AssistantEditorModel> editor(SignedInContext context, std::optional<Map> stored, Kind kind = Kind::assistant)
{
    std::optional<AssistantItem> item;
    if (stored) item = AssistantsModel::itemFromRecord(*stored);
    auto out = std::make_unique<AssistantEditorModel>(AssistantEditorModel::Environment{std::move(context), {}, {}, nullptr}, item, kind, nullptr);
    // The stored record is put into the draft here, since there is no read to do it. Without this
    // step the tests would see the start values of a new draft under the id of an existing item.
    if (item) out->draft().apply(item->data);
    return out;
}

TEST(AssistantEditorModel, ApplyingTheEditorReplySetsOwnershipsAndRevision)
{
    using List = std::vector<std::string>;
    const auto owners = [](std::initializer_list<const char*> values) {
        AnyValue::Array out;
        for (const auto* value : values) out.emplace_back(Map{{"ownership", AnyValue(value)}});
        // Adds an entry without the "ownership" key to each list. Such a map is skipped and the
        // rest of the list still counts, in contrast to an entry that is no map, which makes the
        // whole list unusable.
        out.emplace_back(Map{{"other", AnyValue(1)}});
        return AnyValue(std::move(out));
    };
    struct Case {
        const char* what;
        std::expected<Map, CloudBackend::BackendError> reply;
        List ownerships;
        const char* ownership;
        std::optional<std::string> revision;
    };
    // An empty list and an unusable one lead to different results. The empty list is believed:
    // nothing is offered and the stored "school" stays. A missing or malformed list falls back to
    // "personal" for both the offer and the draft. A failed read offers "personal" but does not
    // touch the draft's ownership. A revision sent as a number is not taken over.
    const Case cases[] = {
        {"the stored one is offered", Map{{"ownerships", owners({"personal", "school"})}, {"revision", AnyValue("4")}}, {"personal", "school"}, "school", "4"},
        {"the stored one is not offered", Map{{"ownerships", owners({"personal"})}}, {"personal"}, "personal", std::nullopt},
        {"no list", Map{{"revision", AnyValue(4)}}, {"personal"}, "personal", std::nullopt},
        {"an empty list", Map{{"ownerships", AnyValue(AnyValue::Array{})}}, {}, "school", std::nullopt},
        {"a list holding a text", Map{{"ownerships", AnyValue(AnyValue::Array{AnyValue(Map{{"ownership", AnyValue("board")}}), AnyValue("x")})}},
         {"personal"}, "personal", std::nullopt},
        {"a map", Map{{"ownerships", AnyValue(Map{{"ownership", AnyValue("board")}})}}, {"personal"}, "personal", std::nullopt},
        {"a failed read", std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "x")),
         {"personal"}, "school", std::nullopt},
    };
    for (const auto& entry : cases) {
        auto model = editor(contextOf({"medewerker", "admin"}), Map{{"id", AnyValue("a-1")}, {"ownership", AnyValue("school")}});
        // A model on a stored record is loading from its construction on, and the failed read in
        // the last row ends that state just as a good reply does.
        ASSERT_TRUE(model->loading());
        model->applyEditorReply(entry.reply);
        EXPECT_FALSE(model->loading()) << entry.what;
        EXPECT_EQ(model->ownerships(), entry.ownerships) << entry.what;
        EXPECT_EQ(model->draft().fields().ownership, entry.ownership) << entry.what;
        EXPECT_EQ(model->revision(), entry.revision) << entry.what;
    }
}

TEST(AssistantEditorModel, AnAiReplyWritesItsTextsAndSettingsAsTheyCome)
{
    // Wraps the error in the same expected type as a good reply, so both fit in one column of the
    // table.
    const auto failure = [](CloudBackend::StatusCode code) {
        return std::expected<Map, CloudBackend::BackendError>(std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, code, "x")));
    };
    // A null error marks a row in which the reply was accepted. The history column counts entries,
    // not exchanges.
    struct Case {
        const char* what;
        const char* stored;
        std::expected<Map, CloudBackend::BackendError> reply;
        const char* name;
        const char* visibility;
        const char* source;
        std::optional<std::string> revision;
        std::size_t history;
        const char* error;
    };
    const Map proposed{{"naam", AnyValue("Nieuw")}, {"beschrijving", AnyValue("")}};
    // The first map goes under "settings", the second is laid over the top level of the reply.
    // That is where "revision" belongs, so a row can add a newer one without spelling out the
    // whole reply.
    const auto with = [&](Map settings, Map extra = {}) {
        Map reply{{"proposed", AnyValue(proposed)}, {"settings", AnyValue(std::move(settings))}, {"explanation", AnyValue("Korter.")}};
        for (auto& [key, value] : extra) reply.insert_or_assign(key, value);
        return std::expected<Map, CloudBackend::BackendError>(std::move(reply));
    };
    // Settings are written without a check against known values, so "iedereen" and an empty text
    // both land in the draft. A reply without a usable revision leaves the held "3". An accepted
    // exchange adds two history entries, but one when the explanation is no text, and a failure
    // adds none. An aborted call gets the conflict text, because the draft was based on an older
    // revision; the other failure gets the general one.
    const Case cases[] = {
        {"public made personal", "openbaar", with({{"zichtbaarheid", AnyValue("persoonlijk")}, {"brontekst", AnyValue("volledig_vereist")}}, {{"revision", AnyValue("8")}}),
         "Nieuw", "persoonlijk", "volledig_vereist", "8", 2, nullptr},
        {"personal made public", "persoonlijk", with({{"zichtbaarheid", AnyValue("openbaar")}}), "Nieuw", "openbaar", "automatisch", "3", 2, nullptr},
        {"an unknown visibility", "openbaar", with({{"zichtbaarheid", AnyValue("iedereen")}}), "Nieuw", "iedereen", "automatisch", "3", 2, nullptr},
        {"an empty visibility", "persoonlijk", with({{"zichtbaarheid", AnyValue("")}}), "Nieuw", "", "automatisch", "3", 2, nullptr},
        {"values of other types", "openbaar",
         Map{{"proposed", AnyValue(Map{{"naam", AnyValue(4)}})}, {"settings", AnyValue("x")}, {"revision", AnyValue(9)}, {"explanation", AnyValue(1)}},
         "Oud", "openbaar", "automatisch", "3", 1, nullptr},
        {"a stale revision", "openbaar", failure(CloudBackend::StatusCode::aborted), "Oud", "openbaar", "automatisch", "3", 0, "ASSISTANTS.AI_EDIT.CONFLICT"},
        {"unreachable", "openbaar", failure(CloudBackend::StatusCode::unavailable), "Oud", "openbaar", "automatisch", "3", 0, "ASSISTANTS.AI_EDIT.ERROR"},
    };
    for (const auto& entry : cases) {
        auto model = editor(contextOf({"medewerker"}), Map{{"id", AnyValue("a-1")}, {"naam", AnyValue("Oud")}, {"beschrijving", AnyValue("Lang")},
                                                           {"zichtbaarheid", AnyValue(entry.stored)}});
        // A revision has to be held before the AI reply comes in. Otherwise the rows that expect
        // "3" could not tell a kept revision from one that was never there.
        model->applyEditorReply(Map{{"revision", AnyValue("3")}});
        // The request is put in the input field as well as passed to applyAiReply, so that the
        // check below can see whether the field was cleared.
        model->setAiRequest("korter graag");
        model->applyAiReply("korter graag", entry.reply);
        const auto& f = model->draft().fields();
        EXPECT_EQ(f.name, entry.name) << entry.what;
        // The summary follows the name: where the row failed or the name is still "Oud", the
        // stored "Lang" must stand. In the other rows the proposal's empty text has replaced it.
        EXPECT_EQ(f.summary, entry.error || std::string(entry.name) == "Oud" ? "Lang" : "") << entry.what << ": an empty text empties the field";
        EXPECT_EQ(f.visibility, entry.visibility) << entry.what;
        EXPECT_EQ(f.sourceText, entry.source) << entry.what;
        EXPECT_EQ(model->revision(), entry.revision) << entry.what;
        EXPECT_EQ(model->aiHistory().size(), entry.history) << entry.what;
        EXPECT_EQ(model->aiRequest(), entry.error ? "korter graag" : "") << entry.what << ": a failure keeps the request";
        EXPECT_EQ(model->error(), entry.error ? std::optional(L10n::shared().text(entry.error)) : std::nullopt) << entry.what;
        EXPECT_FALSE(model->aiBusy()) << entry.what;
    }
}

TEST(AssistantEditorModel, TheAiPayloadCarriesTheDraftTheLastTwelveExchangesAndTheHeldRevision)
{
    // The name has spaces around it and the visibility is empty, so the payload shows which of the
    // two is sent untouched and which is mapped.
    auto model = editor(contextOf({"medewerker"}), Map{{"id", AnyValue("a-1")}, {"naam", AnyValue(" Coach ")}, {"zichtbaarheid", AnyValue("")}});
    auto payload = model->aiPayload("p");
    EXPECT_FALSE(payload.contains("revision")) << "no revision held";
    EXPECT_EQ(*payload.at("current")["naam"]->stringValue(), " Coach ") << "texts as they stand";
    EXPECT_EQ(*payload.at("currentSettings")["zichtbaarheid"]->stringValue(), "persoonlijk") << "anything but openbaar is sent as personal";
    EXPECT_EQ(*textAt(payload, "tenant"), "demoschool");
    EXPECT_EQ(*textAt(payload, "action"), "propose");
    model->applyEditorReply(Map{{"revision", AnyValue("3")}});
    // Seven exchanges of two entries make 14. The payload takes the last 12, which are the
    // exchanges 2 to 7, so it begins with a question and no exchange is cut in half.
    for (int turn = 1; turn <= 7; ++turn)
        model->applyAiReply("vraag " + std::to_string(turn), Map{{"explanation", AnyValue("antwoord " + std::to_string(turn))}, {"revision", AnyValue("3")}});
    ASSERT_EQ(model->aiHistory().size(), 14u) << "the history keeps every entry";
    payload = model->aiPayload("p");
    // Refers into payload, so payload must not be assigned again while this is in use.
    const auto& sent = *payload.at("history").arrayValue();
    ASSERT_EQ(sent.size(), 12u);
    EXPECT_EQ(*sent.front()["text"]->stringValue(), "vraag 2") << "oldest first, the first exchange left out";
    EXPECT_EQ(*sent.back()["role"]->stringValue(), "assistant");
    EXPECT_EQ(*textAt(payload, "revision"), "3");
    model->setAiRequest(" \n\t ");
    EXPECT_FALSE(model->canRequestAiEdit()) << "only white space";
    model->setAiRequest(" korter ");
    EXPECT_TRUE(model->canRequestAiEdit());
    // Set on the draft after the request was found acceptable, so the refusal that follows can
    // come from the voice setting alone.
    model->draft().set(&F::voice, true);
    EXPECT_FALSE(model->canRequestAiEdit()) << "not for a voice assistant";
    EXPECT_FALSE(editor(contextOf({"medewerker"}), std::nullopt)->offersAiEdit()) << "not for a new one";
    EXPECT_FALSE(editor(contextOf({"medewerker"}), Map{{"id", AnyValue("r-1")}}, Kind::role)->offersAiEdit()) << "not for a role";
}

TEST(AssistantEditorModel, TheSavedRecordFollowsKindVoiceOwnershipAndAudience)
{
    // Fills a draft with texts that have stray white space, an image, a first prompt and an
    // enabled tool. Each of these comes out differently depending on the kind of item saved.
    // Ownership, visibility and voice are not touched, so a test sets those itself or leaves them
    // as the stored record gave them.
    const auto fill = [](AssistantDraft& draft) {
        draft.set(&F::name, std::string("  Coach\n"));
        draft.set(&F::summary, std::string(" Een coach\n"));
        draft.set(&F::systemPrompt, std::string("Help "));
        draft.set(&F::firstPrompt, std::string("Hoi"));
        draft.set(&F::model, std::string("gpt-5"));
        draft.set(&F::images, std::vector<std::string>{"b.png"});
        draft.set(&F::tools, AssistantDraft::Tools{{"internet_search", "enabled"}});
    };
    // A text assistant owned by a school that also holds voice keys and pupils it is shared with.
    // Its owner is "school-9" while the session is at "school-1", so a saved record shows which of
    // the two was used.
    const Map stored{{"id", AnyValue("coach-1")},
                     {"naam", AnyValue("Oud")},
                     {"ownership", AnyValue("school")},
                     {"ownerSchoolId", AnyValue("school-9")},
                     {"zichtbaarheid", AnyValue("persoonlijk")},
                     {"gemaaktDoor", AnyValue("Iemand")},
                     {"voiceModel", AnyValue("gpt-live-1")},
                     {"geminiVoice", AnyValue("Puck")},
                     {"gedeeldMetLeerlingen", AnyValue(AnyValue::Array{AnyValue(DocumentReference{"demoschool", "leerlingen/l-1"})})}};

    {
        SCOPED_TRACE("a new assistant");
        auto model = editor(contextOf({"medewerker"}), std::nullopt);
        fill(model->draft());
        // The generator makes the id of a new item predictable. An existing item is saved under
        // its own id, which is why the blocks below call makeRecord without one.
        const auto record = model->makeRecord([] { return std::string("0f0e-new"); });
        EXPECT_EQ(*textAt(record, "id"), "0f0e-new");
        EXPECT_EQ(*textAt(record, "naam"), "Coach\n") << "a name keeps its line break";
        EXPECT_EQ(*textAt(record, "beschrijving"), "Een coach");
        EXPECT_EQ(*textAt(record, "type"), "assistent");
        EXPECT_EQ(*textAt(record, "zichtbaarheid"), "openbaar");
        // The draft is personal, so no tenant is named as the owner. The school's assistant in the
        // next block gets "demoschool" here.
        EXPECT_EQ(*textAt(record, "ownerTenant"), "");
        EXPECT_EQ(*textAt(record, "gemaaktDoor"), "Docent Demo");
        EXPECT_EQ(*textAt(*record.at("toolSettings").mapValue(), "internet_search"), "auto") << "a new item's enabled tool becomes auto";
        // A new staff record is shared with its maker from the start, by the id in the session's
        // profile. The pupil list is present but empty, so it is written and not left out.
        EXPECT_EQ(record.at("gedeeldMetMedewerkers"), AnyValue(AnyValue::Array{AnyValue(DocumentReference{"demoschool", "medewerkers/mw-1"})}));
        EXPECT_EQ(record.at("gedeeldMetLeerlingen"), AnyValue(AnyValue::Array{}));
        EXPECT_EQ(record.at("school"), AnyValue(DocumentReference{"demoschool", "scholen/school-1"}));
        EXPECT_FALSE(record.contains("voiceModel"));
    }
    {
        SCOPED_TRACE("an existing school assistant keeps its school and sharing");
        auto model = editor(contextOf({"medewerker", "admin"}), stored);
        fill(model->draft());
        const auto record = model->makeRecord();
        EXPECT_EQ(*textAt(record, "id"), "coach-1");
        // The stored ownership is already "school", so the school on record stays the owner even
        // though the person saving is at another one.
        EXPECT_EQ(*textAt(record, "ownerSchoolId"), "school-9");
        EXPECT_EQ(*textAt(record, "ownerTenant"), "demoschool");
        EXPECT_EQ(*textAt(record, "zichtbaarheid"), "openbaar") << "a school's item is public";
        EXPECT_EQ(*textAt(record, "gemaaktDoor"), "Iemand");
        // The change from "enabled" to "auto" is for new items. An existing one keeps the setting
        // as it stands in the draft.
        EXPECT_EQ(*textAt(*record.at("toolSettings").mapValue(), "internet_search"), "enabled");
        EXPECT_EQ(record.at("gedeeldMetLeerlingen"), stored.at("gedeeldMetLeerlingen"));
        EXPECT_FALSE(record.contains("school"));
        // The stored record had "voiceModel" and "geminiVoice". They are taken out when a text
        // assistant is saved, so the keys of the stored record are not simply carried along.
        for (const auto* key : {"voiceModel", "language", "voice", "geminiVoice", "geminiLanguageCode"}) EXPECT_FALSE(record.contains(key)) << key;
    }
    {
        SCOPED_TRACE("a school assistant of another ownership takes the session's school");
        // The stored record is personal but still names "school-9". That leftover must not become
        // the owner when the ownership changes to "school": with ownership personal before and
        // school now, the session's "school-1" is used.
        auto model = editor(contextOf({"medewerker", "admin"}), Map{{"id", AnyValue("c-2")}, {"ownership", AnyValue("personal")}, {"ownerSchoolId", AnyValue("school-9")}});
        fill(model->draft());
        model->draft().set(&F::ownership, std::string("school"));
        EXPECT_EQ(*textAt(model->makeRecord(), "ownerSchoolId"), "school-1");
    }
    {
        SCOPED_TRACE("a voice assistant");
        // Starts from the school's text assistant and turns it into a personal voice assistant, so
        // the keys of both the old kind and the old owner have to change in one save.
        auto model = editor(contextOf({"medewerker"}), stored);
        fill(model->draft());
        model->draft().set(&F::voice, true);
        model->draft().set(&F::voiceModel, std::string("gemini-live"));
        model->draft().set(&F::ownership, std::string("personal"));
        const auto record = model->makeRecord();
        // The voice model is saved under "model" and replaces the "gpt-5" that fill() had set for
        // the text kind.
        EXPECT_EQ(*textAt(record, "model"), "gemini-live");
        // fill() had set a first prompt and an image. A voice assistant is saved with both
        // emptied, not with the keys missing, so older values in the stored record are
        // overwritten.
        EXPECT_EQ(*textAt(record, "eerstePrompt"), "");
        EXPECT_EQ(record.at("afbeeldingNamen"), AnyValue(AnyValue::Array{}));
        EXPECT_EQ(*textAt(record, "geminiVoice"), "Puck");
        // The stored record has no language code, so this is the draft's start value. The voice
        // one line up did come from the record.
        EXPECT_EQ(*textAt(record, "geminiLanguageCode"), "nl-NL");
        EXPECT_EQ(*textAt(record, "ownerSchoolId"), "");
        // A personal item of a staff member keeps the visibility of its draft, here the stored
        // one. Compare the school's item, which is made public whatever the draft says.
        EXPECT_EQ(*textAt(record, "zichtbaarheid"), "persoonlijk");
    }
    {
        SCOPED_TRACE("a pupil's personal assistant is public");
        auto model = editor(contextOf({"leerling"}), Map{{"id", AnyValue("p-1")}, {"zichtbaarheid", AnyValue("persoonlijk")}});
        fill(model->draft());
        // The record said "persoonlijk", so the role of the person signed in overrules the draft's
        // visibility here.
        EXPECT_EQ(*textAt(model->makeRecord(), "zichtbaarheid"), "openbaar");
        auto fresh = editor(contextOf({"leerling"}), std::nullopt);
        fill(fresh->draft());
        const auto made = fresh->makeRecord([] { return std::string("p-2"); });
        EXPECT_EQ(*textAt(made, "zichtbaarheid"), "openbaar");
        EXPECT_EQ(made.at("gedeeldMetMedewerkers"), AnyValue(AnyValue::Array{})) << "a pupil's own record is no staff record";
    }
    {
        SCOPED_TRACE("a role");
        // The key "eigen" is unknown to the editor and has to come through the save. The assistant
        // keys are another matter: a role is saved without them, so they may not be filled with
        // defaults.
        auto model = editor(contextOf({"medewerker"}), Map{{"id", AnyValue("rol-1")}, {"type", AnyValue("rol")}, {"eigen", AnyValue("x")}}, Kind::role);
        fill(model->draft());
        const auto record = model->makeRecord();
        EXPECT_EQ(*textAt(record, "type"), "rol");
        EXPECT_EQ(*textAt(record, "eigen"), "x");
        for (const auto* key : {"ownership", "zichtbaarheid", "isSpraakChatBot", "brontekst", "gemaaktDoor"}) EXPECT_FALSE(record.contains(key)) << key;
    }
}

TEST(AssistantsModel, ASavedRoleIsMergedIntoItsEntryOrAppended)
{
    // The second entry is a text and not a role. It has no id to compare, and the merge has to
    // step over it without dropping it or failing.
    const AnyValue stored(AnyValue::Array{AnyValue(Map{{"id", AnyValue("r1")}, {"naam", AnyValue("Oud")}, {"extra", AnyValue(1)}}),
                                          AnyValue("rommel"), AnyValue(Map{{"id", AnyValue("r2")}})});
    // The entry is found by its id and merged key by key: "naam" is replaced, while "extra", which
    // the saved record does not mention, survives.
    const auto merged = AssistantsModel::mergedRoles(&stored, Map{{"id", AnyValue("r1")}, {"naam", AnyValue("Nieuw")}});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(*merged[0]["naam"]->stringValue(), "Nieuw");
    EXPECT_EQ(merged[0]["extra"]->intValue(), 1) << "keys the record does not set stay";
    // The odd entry is still at index 1, so the list is not rebuilt from its readable roles and
    // the order of the others does not shift.
    EXPECT_EQ(merged[1], AnyValue("rommel"));
    // No entry has the id "r3", so the new role goes after the three existing ones.
    const auto appended = AssistantsModel::mergedRoles(&stored, Map{{"id", AnyValue("r3")}});
    ASSERT_EQ(appended.size(), 4u);
    EXPECT_EQ(*appended[3]["id"]->stringValue(), "r3");
    // A "rollen" that is missing or no list is an empty list: the save writes the new role alone.
    const std::pair<const char*, AnyValue> noList[] = {
        {"a text", AnyValue("r1")},
        {"a map", AnyValue(Map{{"id", AnyValue("r1")}, {"naam", AnyValue("Oud")}})},
        {"a number", AnyValue(3)},
        {"null", AnyValue()},
    };
    const AnyValue::Array alone{AnyValue(Map{{"id", AnyValue("r1")}, {"naam", AnyValue("Nieuw")}})};
    for (const auto& [what, value] : noList)
        EXPECT_EQ(AssistantsModel::mergedRoles(&value, Map{{"id", AnyValue("r1")}, {"naam", AnyValue("Nieuw")}}), alone) << what;
    // A null pointer stands for an account record without the key and gives the same result as a
    // value of the wrong type.
    EXPECT_EQ(AssistantsModel::mergedRoles(nullptr, Map{{"id", AnyValue("r1")}, {"naam", AnyValue("Nieuw")}}), alone);
}

TEST(AssistantVoiceOptions, TheFixedListsAndTheirShownNames)
{
    namespace Voice = AssistantVoiceOptions;
    // The counts are fixed, so adding or removing a choice has to be accompanied by a change here.
    EXPECT_EQ(Voice::voiceModels().size(), 3u);
    EXPECT_EQ(Voice::languages().size(), 29u);
    EXPECT_EQ(Voice::geminiVoices().size(), 28u);
    EXPECT_EQ(Voice::geminiLanguages().size(), 24u);
    EXPECT_EQ(Voice::voices().front(), "") << "the model's own voice comes first";
    EXPECT_EQ(Voice::voiceLabel("cedar"), "Cedar");
    struct Case {
        const char* code;
        const char* shownIn;
        const char* name;
    };
    // The second code is the language the name is written in, so "nl" shown in "en" gives "Dutch".
    // An unknown code such as "qq" is shown as it is, which leaves no blank row in a list.
    const Case cases[] = {{"de", "nl", "Duits"},          {"nl", "en", "Dutch"},
                          {"fr", "fr", "français"},       {"qq", "nl", "qq"},
                          // Regions tell one language's choices apart.
                          {"en-US", "en", "English (United States)"}, {"en-GB", "en", "English (United Kingdom)"}};
    for (const auto& entry : cases) EXPECT_EQ(Voice::languageName(entry.code, entry.shownIn), entry.name) << entry.code << " in " << entry.shownIn;
    // The name of the model decides, and the comparison minds upper and lower case.
    EXPECT_TRUE(Voice::usesGeminiVoices("gemini-live"));
    EXPECT_FALSE(Voice::usesGeminiVoices("Gemini-live"));
}

TEST(AssistantsModel, TypedCodesKeepSixLettersAndDigitsInLowerCase)
{
    // Letters and digits are kept, put in lower case and then cut to six: "ab 12 cd 34" becomes
    // "ab12cd34" and then "ab12cd". The limit counts characters and not bytes. "Ärger1" is six
    // characters but seven bytes in UTF-8, and it keeps its final digit.
    const std::pair<const char*, const char*> cases[] = {
        {"ab 12 cd 34", "ab12cd"}, {"AB-12", "ab12"}, {"  x\n", "x"}, {"Ärger1", "ärger1"}, {"!!--", ""}, {"abcdefgh", "abcdef"},
    };
    for (const auto& [typed, kept] : cases) EXPECT_EQ(AssistantsModel::normalisedCode(typed), kept) << typed;
}

TEST(AssistantsModel, ACopyIsPersonalUnsharedAndNamedAsACopy)
{
    // The source is owned by a school, shared and versioned, so each thing that a copy has to shed
    // is there to begin with.
    auto item = AssistantsModel::itemFromRecord(
        Map{{"id", AnyValue("bron-1")},
            {"naam", AnyValue("Betoogcoach")},
            {"ownership", AnyValue("school")},
            {"ownerSchoolId", AnyValue("school-1")},
            {"revision", AnyValue(4)},
            {"activeVersion", AnyValue(2)},
            {"attachmentFileIds", AnyValue(AnyValue::Array{AnyValue("bestand-1")})},
            {"systeemPrompt", AnyValue("Help")},
            {"isBestuurBreedGedeeldMetLeerlingen", AnyValue(true)},
            {"gedeeldMetGroepen", AnyValue(AnyValue::Array{AnyValue(DocumentReference{"demoschool", "groepen/g"})})},
            {"_fl_meta_", AnyValue(Map{{"createdBy", AnyValue("iemand")}})}});
    ASSERT_TRUE(item);
    // The visibility and the new id come from the caller. The ownership does not: it is personal
    // for each copy, whoever owned the source.
    const auto copy = AssistantsModel::copyRecord(*item, "persoonlijk", "nieuw-1");
    EXPECT_EQ(*textAt(copy, "id"), "nieuw-1");
    EXPECT_EQ(*textAt(copy, "naam"), "Betoogcoach (kopie)");
    EXPECT_EQ(*textAt(copy, "ownership"), "personal");
    EXPECT_EQ(*textAt(copy, "ownerSchoolId"), "");
    EXPECT_EQ(*textAt(copy, "zichtbaarheid"), "persoonlijk");
    EXPECT_EQ(*textAt(copy, "copyFromAssistantId"), "bron-1");
    EXPECT_EQ(*textAt(copy, "systeemPrompt"), "Help");
    // Sharing is reset to an empty value and stays in the record, while the keys in the loop below
    // are gone altogether. A new sharing key has to be reset in the copy in the same way, or the
    // copy would reach the source's audience.
    EXPECT_EQ(copy.at("gedeeldMetGroepen"), AnyValue(AnyValue::Array{}));
    EXPECT_EQ(copy.at("isBestuurBreedGedeeldMetLeerlingen"), AnyValue(false));
    for (const auto* dropped : {"_fl_meta_", "activeVersion", "attachmentFileIds"})
        EXPECT_FALSE(copy.contains(dropped)) << dropped;
    EXPECT_EQ(copy.at("revision"), AnyValue(4)) << "what is not reset is copied as it is";
}

// Waits by the clock: processEvents returns at once when nothing is queued, so a count of rounds can
// run out in milliseconds while an upload thread is still at work.
bool spinUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    // The limit is 30 seconds, so a condition that never comes true fails the test and does not
    // hang it.
    while (!condition() && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The condition is asked again so that no sleep follows when the events just processed
        // have fulfilled it. The sleep itself keeps the loop from using a whole processor core
        // while uploads run elsewhere.
        if (!condition()) QThread::msleep(1);
    }
    // Asked one last time, so a condition that became true right at the limit still counts.
    return condition();
}

// Stores "<stem>.stored" for each file; a file named "kapot" fails with its own text.
// Uploads run on the pool's threads at once, so what they were asked is written under a lock.
struct ScriptedUpload {
    // Shared pointers, because the callable copies them: it may outlive this object and be copied
    // between threads while the test still reads the same list.
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    LibraryFileUpload upload() const
    {
        // For "/tmp/een.pdf" this gives the id "een" and the stored name "een.stored". The path is
        // never opened, so the tests can name files that do not exist.
        return [asked = asked, lock = lock](const std::filesystem::path& file) -> std::expected<CloudFileStore::Uploaded, std::string> {
            {
                // The lock covers just the note of the request. The answer is built from local
                // data outside the block, so uploads do not wait for each other there.
                const std::lock_guard hold(*lock);
                asked->push_back(file.filename().string());
            }
            // Compared by stem, so the extension does not matter. The failure is noted in the list
            // before it is returned, which lets a test see that the file was tried.
            if (file.stem() == "kapot") return std::unexpected(std::string("Schijf vol"));
            CloudFileStore::Uploaded uploaded;
            uploaded.id = file.stem().string();
            uploaded.fileName = file.stem().string() + ".stored";
            return uploaded;
        };
    }
};

TEST(AssistantEditorModel, DroppedFilesLandInOrderAFailureIsShownAndAWebLinkIsIgnored)
{
    ScriptedUpload scripted;
    // The failing file stands between two good ones, so a run that stopped at the first failure
    // would lose "drie.png". The web link has a file name like the others and can be told apart by
    // its scheme alone.
    const QList<QUrl> dropped{QUrl::fromLocalFile("/tmp/een.pdf"), QUrl("https://example.org/twee.pdf"), QUrl::fromLocalFile("/tmp/kapot.pdf"),
                              QUrl::fromLocalFile("/tmp/drie.png")};
    for (const bool images : {false, true}) {
        SCOPED_TRACE(images ? "images" : "files");
        // The script is shared by both rounds, so the names of the first round have to go before
        // the second is compared.
        scripted.asked->clear();
        AssistantEditorModel model({contextOf({"medewerker"}), {}, {}, nullptr, scripted.upload()}, std::nullopt, Kind::assistant, nullptr);
        // The list already holds a name, which shows that uploads are added after what is there
        // and do not replace it.
        model.draft().set(images ? &F::images : &F::files, std::vector<std::string>{"al.pdf"});
        bool done = false;
        model.uploadDroppedFiles(dropped, images, [&] { done = true; });
        // The completion call comes later through the event loop, so the draft is not looked at
        // before it has run. The assertion is fatal, since the lists mean nothing until then.
        ASSERT_TRUE(spinUntil([&] { return done; }));
        const auto& list = images ? model.draft().fields().images : model.draft().fields().files;
        EXPECT_EQ(list, (std::vector<std::string>{"al.pdf", "een.stored", "drie.stored"})) << "the others land after the failure, in order";
        EXPECT_EQ(*scripted.asked, (std::vector<std::string>{"een.pdf", "kapot.pdf", "drie.png"})) << "the web link is never uploaded";
        EXPECT_EQ(model.error(), "Schijf vol");
        EXPECT_TRUE((images ? model.draft().fields().files : model.draft().fields().images).empty()) << "the other list is untouched";
    }
    AssistantEditorModel model({contextOf({"medewerker"}), {}, {}, nullptr, scripted.upload()}, std::nullopt, Kind::assistant, nullptr);
    bool done = false;
    model.uploadDroppedFiles({QUrl("https://example.org/a.pdf")}, false, [&] { done = true; });
    // With no local file left, the completion call runs inside uploadDroppedFiles itself, which is
    // why no waiting is needed here. A caller must be ready for its callback before the call
    // returns.
    EXPECT_TRUE(done) << "only a web link: nothing to do";
    EXPECT_TRUE(model.draft().fields().files.empty());
    EXPECT_EQ(model.error(), std::nullopt);
}

// A removal takes out every entry equal to the name, by exact text, from its own list only.
TEST(AssistantEditorModel, RemovingANameTakesEveryCopyOutOfItsOwnList)
{
    using List = std::vector<std::string>;
    struct Case {
        const char* what;
        const char* removed;
        List left;
    };
    // From a, b, a, c the removal of "a.pdf" takes both copies and leaves b, c. "A.pdf" and a name
    // not in the list remove nothing, so the whole list stays in its order.
    const Case cases[] = {
        {"a name held twice", "a.pdf", {"b.pdf", "c.pdf"}},
        {"a name held once", "c.pdf", {"a.pdf", "b.pdf", "a.pdf"}},
        {"another case", "A.pdf", {"a.pdf", "b.pdf", "a.pdf", "c.pdf"}},
        {"a name not held", "x.pdf", {"a.pdf", "b.pdf", "a.pdf", "c.pdf"}},
    };
    for (const bool images : {false, true})
        for (const auto& entry : cases) {
            SCOPED_TRACE(std::string(images ? "images: " : "files: ") + entry.what);
            AssistantEditorModel model({contextOf({"medewerker"}), {}, {}, nullptr, {}}, std::nullopt, Kind::assistant, nullptr);
            // Both lists get the same content, so a removal that reached into the wrong one would
            // show. The flag then picks which list is expected to change.
            const List held{"a.pdf", "b.pdf", "a.pdf", "c.pdf"};
            model.draft().set(&F::files, held);
            model.draft().set(&F::images, held);
            model.removeAttachment(entry.removed, images);
            EXPECT_EQ(images ? model.draft().fields().images : model.draft().fields().files, entry.left);
            EXPECT_EQ(images ? model.draft().fields().files : model.draft().fields().images, held) << "the other list is untouched";
        }
}

TEST(FileLibraryModel, UploadsBecomeChosenTopRowsAndAFailureLeavesTheOthers)
{
    ScriptedUpload scripted;
    FileLibraryModel model("demo-docent", FileLibraryModel::Kind::files, nullptr, scripted.upload());
    bool done = false;
    // The middle file fails, so there is a good upload on either side of the failure.
    model.upload({"/tmp/een.pdf", "/tmp/kapot.pdf", "/tmp/twee.docx"}, [&] { done = true; });
    // Read before any event is processed, so it still shows all three files. It counts files in
    // progress, the one that will fail included, and has to come back to 0 below.
    EXPECT_EQ(model.uploading(), 3);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(model.uploading(), 0);
    ASSERT_EQ(model.files().size(), 2u);
    // Gathered into a set, so that the comparison does not depend on which upload lands first.
    std::set<std::string> names;
    for (const auto& file : model.files()) names.insert(file.display);
    EXPECT_EQ(names, (std::set<std::string>{"een.pdf", "twee.docx"})) << "shown by the local name";
    // Three names are in play for one file: the choice holds the id "een", the row shows
    // "een.pdf", and the merged list holds the stored name "een.stored".
    EXPECT_EQ(model.chosen(), (std::set<std::string>{"een", "twee"})) << "an upload is chosen at once";
    EXPECT_EQ(model.error(), "Schijf vol");
    // With nothing attached before, the merged list is the chosen rows in the order in which the
    // library shows them.
    EXPECT_EQ(model.merged({}), (std::vector<std::string>{model.files()[0].name, model.files()[1].name}));
}

// A bucket that refuses every object with one error.
struct RefusingStorage final : CloudBackend::Storage {
    // In the initialiser the outer name is the member and the inner one the parameter. Each
    // operation below gives this same error, so the test that uses the class does not depend on
    // which of them an upload calls first.
    explicit RefusingStorage(CloudBackend::BackendError error) : error(std::move(error)) {}
    CloudBackend::BackendError error;
    std::expected<CloudBackend::StorageMetadata, CloudBackend::BackendError> upload(std::string_view, const DesktopCore::Bytes&, std::string_view,
                                                                                   const CloudBackend::ProgressHandler&,
                                                                                   const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(error);
    }
    std::expected<CloudBackend::StorageMetadata, CloudBackend::BackendError> uploadFile(std::string_view, const std::filesystem::path&, std::string_view,
                                                                                       const CloudBackend::ProgressHandler&,
                                                                                       const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(error);
    }
    std::expected<DesktopCore::Bytes, CloudBackend::BackendError> download(std::string_view, std::int64_t, const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(error);
    }
    std::expected<CloudBackend::StorageMetadata, CloudBackend::BackendError> downloadToFile(std::string_view, const std::filesystem::path&,
                                                                                           const CloudBackend::ProgressHandler&,
                                                                                           const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(error);
    }
    std::expected<void, CloudBackend::BackendError> remove(std::string_view, const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(error);
    }
    std::expected<CloudBackend::StorageMetadata, CloudBackend::BackendError> metadata(std::string_view, const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(error);
    }
    std::expected<std::string, CloudBackend::BackendError> downloadURL(std::string_view, const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(error);
    }
};

// The failure's own description, not a general upload text, reaches the editor's footer and the library sheet, whatever went wrong.
TEST(FileLibraryModel, AFailedUploadGivesTheFailuresOwnDescription)
{
    using CloudBackend::BackendError;
    using CloudBackend::Service;
    using CloudBackend::StatusCode;
    // Three different status codes, each with a text of its own, so a text picked by code or one
    // general text would not pass for all rows.
    const std::vector<std::pair<const char*, BackendError>> cases{
        {"refused", BackendError(Service::storage, StatusCode::permissionDenied, "Geen toegang tot deze map")},
        {"full", BackendError(Service::storage, StatusCode::resourceExhausted, "De opslag is vol")},
        {"offline", BackendError(Service::storage, StatusCode::unavailable, "De opslag is niet bereikbaar")},
    };
    // The upload gets a real file with content, so a failure to read it cannot be taken for the
    // refusal by the storage.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile written(folder.filePath("leesplan.pdf"));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("Leesplan\n");
    // Closed before the upload so that the buffered bytes are on disk by then.
    written.close();
    const std::filesystem::path file = written.fileName().toStdString();
    for (const auto& [what, error] : cases) {
        SCOPED_TRACE(what);
        // The storage is passed in, so no network is involved. The callable returns its result
        // directly, so unlike the model tests this one needs no event loop.
        const auto upload = cloudFileUpload(contextOf({"medewerker"}), nullptr, {}, std::make_shared<RefusingStorage>(error));
        const auto uploaded = upload(file);
        ASSERT_FALSE(uploaded);
        EXPECT_EQ(uploaded.error(), userMessage(error)) << "the error's own description, as every screen shows it";
        // The file's name must not slip into the text. It is searched for by its stem, which would
        // also find it inside a full path.
        EXPECT_EQ(uploaded.error().find("leesplan"), std::string::npos) << "without the file's name";
        EXPECT_NE(uploaded.error(), L10n::shared().text("CHAT.INPUT.UPLOAD_FAILED"));
    }
}

TEST(WorkflowInfo, TheEditorAddressCarriesTheRecordIdAsOnePathSegmentAndTheRecordThreeTexts)
{
    struct Case {
        const char* origin;
        const char* id;
        std::optional<std::string> address;
    };
    // Slashes at the end of the origin are dropped, so two of them do not leave an empty segment.
    // In the id, "/", "?", "#" and the space are percent-encoded. The dots of ".." remain, but
    // between encoded slashes they are no step up in the path. An empty origin or an empty id
    // gives no address at all.
    const Case cases[] = {
        {"https://demo.web.app", "wf-1", "https://demo.web.app/auth/assistenten/workflow/wf-1"},
        {"https://demo.web.app//", "a/../b?c#d e", "https://demo.web.app/auth/assistenten/workflow/a%2F..%2Fb%3Fc%23d%20e"},
        {"", "wf-1", std::nullopt},
        {"https://demo.web.app", "", std::nullopt},
    };
    for (const auto& entry : cases) EXPECT_EQ(workflowEditorAddress(entry.origin, entry.id), entry.address) << entry.id;

    const auto item = *AssistantsModel::itemFromRecord({{"id", AnyValue("wf-1")}, {"type", AnyValue("workflow")}, {"naam", AnyValue("Oud")},
                                                        {"_fl_meta_", AnyValue(Map{{"status", AnyValue("review")}})}, {"vervaltOp", AnyValue("x")}});
    // The item also has a type, a status and an expiry. None of them is sent along, so an edit of
    // the name and description leaves them out of the save.
    EXPECT_EQ(AssistantsModel::workflowInfoRecord(item, "  Nieuw ", "Kort"),
              (Map{{"id", AnyValue("wf-1")}, {"naam", AnyValue("  Nieuw ")}, {"beschrijving", AnyValue("Kort")}}))
        << "exactly the three texts, the name as typed";
}

TEST(AssistantShareModel, TheSavedSharingPerKindOfUser)
{
    const auto refs = [](std::initializer_list<const char*> paths) {
        AnyValue::Array out;
        for (const auto* path : paths) out.emplace_back(DocumentReference{"demoschool", path});
        return AnyValue(std::move(out));
    };
    // The groups are stored in another order than the one they are saved in, which makes the
    // sorting by path visible.
    const Map stored{{"id", AnyValue("a-1")},
                     {"gedeeldMetGroepen", refs({"lesgroepen/1a", "groepen/klas-1a"})},
                     {"gedeeldMetMedewerkers", refs({"medewerkers/mira"})},
                     {"isBestuurBreedGedeeldMetMedewerkers", AnyValue(false)}};
    // The moment is passed in, so the saved record does not depend on the clock.
    const DesktopCore::Timestamp now{1'700'000'000, 0};
    struct Case {
        const char* what;
        std::vector<std::string> roles;
        std::vector<std::pair<std::string, bool>> changes;
        bool boardWide;
        bool widened;
    };
    // Sharing counts as widened when someone is added or the board-wide switch goes on. Removing a
    // colleague or saving the same choice does not count, and then neither the date nor the
    // message is written.
    const Case cases[] = {
        {"nothing changed", {"medewerker"}, {}, false, false},
        {"a colleague removed", {"medewerker"}, {{"medewerkers/mira", false}}, false, false},
        {"a colleague added", {"medewerker"}, {{"medewerkers/bas", true}}, false, true},
        {"board-wide switched on", {"medewerker", "badmin"}, {}, true, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        auto context = contextOf(entry.roles, std::nullopt);
        AssistantShareModel model({context, {}, {}, false, nullptr}, *AssistantsModel::itemFromRecord(stored), nullptr);
        // Loading comes before the changes because it makes the stored references the current
        // choice. The changes then add to that choice or take from it.
        model.load();
        EXPECT_FALSE(model.loading()) << "without a school nothing is queried";
        for (const auto& [path, on] : entry.changes) model.setChosen(path, on);
        model.setBoardWide(entry.boardWide);
        // The message is set in each row, also where nothing was widened, so a record without it
        // shows that it was held back and not just empty.
        model.message = "Kijk eens";
        const auto record = model.saveRecord(now);
        EXPECT_EQ(record.contains("gedeeldOp"), entry.widened);
        EXPECT_EQ(record.contains("gedeeldBericht"), entry.widened);
        // Whether the key is present follows from the role and not from the switch: the stored
        // record has it as well, and for an ordinary staff member it is still left out.
        EXPECT_EQ(record.contains("isBestuurBreedGedeeldMetMedewerkers"), model.isBoardAdmin())
            << "only board administrators send it";
        EXPECT_EQ(record.at("gedeeldMetGroepen"), refs({"groepen/klas-1a", "lesgroepen/1a"})) << "a reference no row shows stays, in path order";
        EXPECT_FALSE(record.contains("gedeeldMetLeerlingen"));
    }
    {
        SCOPED_TRACE("a pupil");
        AssistantShareModel model({contextOf({"leerling"}, std::nullopt), {}, {}, true, nullptr}, *AssistantsModel::itemFromRecord(Map{{"id", AnyValue("p-1")}}), nullptr);
        // Four choices of which two may be saved. The colleague is not a kind a pupil's record
        // has, and the path with ".." is not accepted as a reference to a pupil.
        model.setChosen("leerlingen/klas1a-01", true);
        model.setChosen("groepen/klas-1a", true);
        model.setChosen("medewerkers/docent", true);
        model.setChosen("leerlingen/../x", true);
        const auto record = model.saveRecord(now);
        EXPECT_EQ(record.at("gedeeldMetLeerlingen"), refs({"leerlingen/klas1a-01"}));
        EXPECT_EQ(record.at("gedeeldMetGroepen"), refs({"groepen/klas-1a"}));
        for (const auto* key : {"gedeeldMetMedewerkers", "gedeeldMetNamen", "gedeeldOp", "gedeeldBericht"}) EXPECT_FALSE(record.contains(key)) << key;
    }
    for (const bool pupil : {false, true}) {
        SCOPED_TRACE(pupil ? "a pupil's lesson" : "a teacher's lesson");
        // A lesson starts from the stored assistant record, so the sharing keys are the same. The
        // saved record is compared as a whole, which also catches a key that should not have been
        // added.
        Map lesson = stored;
        lesson["titel"] = AnyValue("Breuken");
        // The number among the colleagues is no reference. It is dropped on saving, while the real
        // reference beside it stays.
        lesson["gedeeldMetMedewerkers"] = AnyValue(AnyValue::Array{AnyValue(DocumentReference{"demoschool", "medewerkers/mira"}), AnyValue(3)});
        AssistantShareModel model({contextOf(pupil ? std::vector<std::string>{"leerling"} : std::vector<std::string>{"medewerker", "badmin"}, std::nullopt),
                                   {}, {}, pupil, nullptr},
                                  AssistantItem{AssistantItem::Kind::lesson, "les-1", lesson}, nullptr);
        // A pupil's load asks the backend; the stored groups are chosen by hand instead.
        if (pupil) model.setChosen("groepen/klas-1a", true);
        else model.load();
        // One group is taken away, and a colleague, a pupil and the board-wide switch are added.
        // For a lesson just the change to the groups may reach the record.
        model.setChosen("lesgroepen/1a", false);
        model.setChosen("medewerkers/bas", true);
        model.setChosen("leerlingen/klas1a-01", true);
        model.setBoardWide(true);
        model.message = "Kijk eens";
        auto expected = lesson;
        // The item's own id is the one that is saved. The copied map still says "a-1", so a save
        // that trusted the map would write to another record.
        expected["id"] = AnyValue("les-1");
        expected["gedeeldMetGroepen"] = refs({"groepen/klas-1a"});
        expected["gedeeldMetMedewerkers"] = refs({"medewerkers/mira"});
        EXPECT_EQ(model.saveRecord(now), expected) << "the whole lesson, new groups, its colleagues as stored, nothing else of the choice";
    }
}

TEST(AssistantShareModel, AColleaguesNameComesFromNaamElseFirstAndLastNameElseTheID)
{
    // The key "naam" decides by being there and not by having content: with an empty one the id is
    // shown, although a first name is known. A last name alone comes without a space in front of
    // it.
    const std::pair<Map, const char*> cases[] = {
        {{{"naam", AnyValue("Mira de Vries")}, {"voornaam", AnyValue("M")}}, "Mira de Vries"},
        {{{"naam", AnyValue("")}, {"voornaam", AnyValue("Mira")}}, "mw-1"},
        {{{"voornaam", AnyValue("Mira")}, {"achternaam", AnyValue("Vries")}}, "Mira Vries"},
        {{{"achternaam", AnyValue("Vries")}}, "Vries"},
        {{}, "mw-1"},
    };
    for (const auto& [data, name] : cases) EXPECT_EQ(AssistantShareModel::colleagueTarget("mw-1", data).name, name);
    const auto target = AssistantShareModel::colleagueTarget("mw-1", Map{{"afdelingen", texts({"Talen", "Bovenbouw"})}});
    EXPECT_EQ(target.detail, "Talen, Bovenbouw");
    EXPECT_EQ(target.path, "medewerkers/mw-1");
    // A map without an id cannot be turned into a reference, so it gives no target and not one
    // with an incomplete path.
    EXPECT_FALSE(AssistantShareModel::recipientTarget(Map{{"name", AnyValue("x")}}, "groepen"));
}

// Targets are equal and hash alike only when id, path, name and departments all agree: a renamed
// colleague or one with other departments is another target.
TEST(AssistantShareModel, TargetsCompareAndHashOverAllFourFields)
{
    using Target = AssistantShareModel::Target;
    const Target mira{"mira", "medewerkers/mira", "Mira de Vries", "Talen"};
    const std::hash<Target> hash;
    EXPECT_EQ(hash(mira), hash(Target(mira)));
    // Each row differs from the first target in exactly one field, so a field left out of the
    // comparison or the hash is caught by its own row.
    const Target others[] = {{"bas", "medewerkers/mira", "Mira de Vries", "Talen"},
                             {"mira", "leerlingen/mira", "Mira de Vries", "Talen"},
                             {"mira", "medewerkers/mira", "Mira Jansen", "Talen"},
                             {"mira", "medewerkers/mira", "Mira de Vries", "Talen, Bovenbouw"}};
    std::unordered_set<Target> distinct{mira};
    for (const auto& other : others) {
        EXPECT_NE(other, mira) << other.id << " " << other.path << " " << other.name << " " << other.detail;
        // Unequal hashes are more than std::hash promises, since collisions are allowed. Here it
        // is the check that each field takes part in the hash.
        EXPECT_NE(hash(other), hash(mira)) << other.id << " " << other.path << " " << other.name << " " << other.detail;
        distinct.insert(other);
    }
    distinct.insert(Target(mira));
    // The set began with one target and gained four. The copy inserted last equals the first one
    // and adds nothing.
    EXPECT_EQ(distinct.size(), 5u);
}

TEST(FileLibraryModel, RowsPicksAndTheMergedList)
{
    // A row needs a text under "file", and a file marked as hidden gives no row even when its name
    // is good.
    EXPECT_FALSE(FileLibraryModel::fileFrom("a", Map{{"file", AnyValue(3)}}));
    EXPECT_FALSE(FileLibraryModel::fileFrom("a", Map{{"file", AnyValue("x.pdf")}, {"hiddenInFileManager", AnyValue(true)}}));
    // The part before the underscore has 36 characters and is cut off together with the
    // underscore.
    const auto stored = FileLibraryModel::fileFrom("a", Map{{"file", AnyValue("0123456789abcdef0123456789abcdef0123_plan.pdf")}});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->display, "plan.pdf") << "the identifier prefix is not shown";
    // The fallback to the stored name is for a missing original name. An empty one is present and
    // is shown as such.
    EXPECT_EQ(FileLibraryModel::fileFrom("a", Map{{"file", AnyValue("x.pdf")}, {"originalFileName", AnyValue("")}})->display, "") << "an empty original name is a name";

    FileLibraryModel model("demo-docent", FileLibraryModel::Kind::files, nullptr, {});
    EXPECT_FALSE(model.canSave()) << "nothing picked";
    // Eleven ids are one too many. Taking one away gives exactly ten, so both sides of the limit
    // are tested.
    std::set<std::string> eleven;
    for (int index = 0; index < 11; ++index) eleven.insert("id-" + std::to_string(index));
    model.setChosen(eleven);
    EXPECT_FALSE(model.canSave()) << "at most ten at a time";
    eleven.erase("id-0");
    model.setChosen(eleven);
    EXPECT_TRUE(model.canSave());
}

// A kind is known by its raw value alone; a row is equal and hashes alike only over all four fields.
TEST(FileLibraryModel, AKindComesFromItsRawValueAndARowHashesOverItsFields)
{
    using Kind = FileLibraryModel::Kind;
    // Goes to the raw value and back for both kinds. The lines below fix the texts themselves,
    // which a round trip alone would not notice changing.
    for (const auto kind : {Kind::files, Kind::images}) EXPECT_EQ(FileLibraryModel::kindFrom(FileLibraryModel::rawValue(kind)), kind);
    EXPECT_EQ(FileLibraryModel::rawValue(Kind::files), "files");
    EXPECT_EQ(FileLibraryModel::rawValue(Kind::images), "images");
    // Another case, a singular and an unknown word are refused, so there is no lenient reading and
    // no default kind.
    for (const char* other : {"", "Files", "image", "documents"}) EXPECT_FALSE(FileLibraryModel::kindFrom(other)) << other;

    using File = FileLibraryModel::File;
    const File row{"a", "x.pdf", "x.pdf", DesktopCore::Timestamp{100, 5}};
    std::unordered_set<File> seen{row, row};
    EXPECT_EQ(seen.size(), 1u);
    // Five variants that each change one field, the date in two ways: later by a single
    // nanosecond, and absent.
    for (const auto& other : {File{"b", "x.pdf", "x.pdf", row.date}, File{"a", "y.pdf", "x.pdf", row.date}, File{"a", "x.pdf", "y.pdf", row.date},
                              File{"a", "x.pdf", "x.pdf", DesktopCore::Timestamp{100, 6}}, File{"a", "x.pdf", "x.pdf", std::nullopt}}) {
        EXPECT_NE(other, row);
        seen.insert(other);
    }
    // One row, inserted twice but held once, and the five variants.
    EXPECT_EQ(seen.size(), 6u) << "each field tells rows apart";
    EXPECT_EQ(std::hash<File>{}(row), std::hash<File>{}(File(row)));
}

// Records what reaches the callable.
class RecordingFunctions final : public CloudBackend::Functions {
public:
    std::string region() const override { return "test"; }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                            const DesktopCore::CancellationToken&) override
    {
        // The arguments may come wrapped under "data". They are unwrapped here so that the tests
        // can look at the entries directly, and copied because the payload belongs to the caller.
        sent = payload["data"] ? *payload["data"] : payload;
        called = std::string(name);
        waited = timeout;
        // The answer is whatever the test stored beforehand. It stays in place for the next call
        // until the test replaces it.
        return reply;
    }
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                              const CloudBackend::StreamMessageHandler&, const DesktopCore::CancellationToken& token) override
    {
        // A streamed call is recorded in the same way as a plain one. The message handler is not
        // called.
        return call(name, payload, timeout, token);
    }
    AnyValue sent;
    std::string called;
    std::chrono::milliseconds waited{};
    AnyValue reply = AnyValue(Map{});
};

// Every library call names its function, waits its time and carries the tenant and "env"; a reply's non-empty
// "error" is a failure with that text, an empty one is not.
TEST(AssistantBackend, EachCallCarriesTenantEnvAndTimeOutAndAReplyErrorFails)
{
    // The test keeps its own handle to the functions that the backend uses. Through it the reply
    // is set before a call and what was sent is read after it.
    auto functions = std::make_shared<RecordingFunctions>();
    const AssistantBackend backend(functions, "demoschool");
    struct Case {
        const char* what;
        // The calls return different types, so each is reduced to whether it succeeded and can
        // stand in one table. The lambda is run twice per row, each time with another reply.
        std::function<bool()> call;
        const char* function;
        long seconds;
        const char* action;
    };
    const Case cases[] = {
        {"read", [&] { return backend.read("a-1", std::nullopt).has_value(); }, "manageAssistant", 540, "read"},
        {"read-list", [&] { return backend.readList({}).has_value(); }, "manageAssistant", 540, "read-list"},
        {"save", [&] { return backend.save(Map{{"id", AnyValue("a-1")}}, "publish", std::nullopt, false).has_value(); }, "manageAssistant",
         540, "save"},
        {"saveLesson", [&] { return backend.saveLesson(Map{{"id", AnyValue("l-1")}}, "concept").has_value(); }, "saveLesson", 120, nullptr},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Holds both "record" and "records", so the same reply satisfies a single read, a list and
        // a save.
        functions->reply = AnyValue(Map{{"record", AnyValue(Map{})}, {"records", AnyValue(AnyValue::Array{})}, {"error", AnyValue("")}});
        EXPECT_TRUE(entry.call()) << "an empty error is no failure";
        EXPECT_EQ(functions->called, entry.function);
        // The wait arrives in milliseconds. The comparison converts, so 540 seconds equals 540000
        // milliseconds.
        EXPECT_EQ(functions->waited, std::chrono::seconds(entry.seconds));
        EXPECT_EQ(*functions->sent["tenant"]->stringValue(), "demoschool");
        EXPECT_EQ(*functions->sent["env"]->stringValue(), "production");
        if (entry.action) {
            EXPECT_EQ(*functions->sent["action"]->stringValue(), entry.action);
        } else {
            // A lesson has a function of its own and sends no action. Its second argument is sent
            // as the status.
            EXPECT_EQ(*functions->sent["status"]->stringValue(), "concept") << "the lesson's status goes along";
        }
        // The wrapper is the same as for a good reply, so the error is recognised by its text and
        // not by a failed call.
        functions->reply = AnyValue(Map{{"error", AnyValue("Record is locked")}});
        EXPECT_FALSE(entry.call()) << "a reply with an error text fails";
    }
    functions->reply = AnyValue(Map{{"error", AnyValue("Record is locked")}});
    const auto failed = backend.read("a-1", std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Record is locked");
}

TEST(AssistantBackend, TheSavePayloadCarriesExpectNewInsideTheRecordAndTheRevisionOnlyWhenGiven)
{
    auto functions = std::make_shared<RecordingFunctions>();
    const AssistantBackend backend(functions, "demoschool");
    // Has one entry for each rule of the payload: the metadata and the expiry are left out, and
    // the moment is turned into text. Its half second makes the fraction visible.
    const Map record{{"id", AnyValue("a-1")},
                     {"_fl_meta_", AnyValue(Map{{"status", AnyValue("publish")}})},
                     {"vervaltOp", AnyValue(DesktopCore::Timestamp{1'700'000'000, 0})},
                     {"gedeeldOp", AnyValue(DesktopCore::Timestamp{1'700'000'000, 500'000'000})}};
    ASSERT_TRUE(backend.save(record, "publish", std::nullopt, true));
    // A reference to what was sent last, not a copy. After the second save it would show the new
    // payload, so the lines below that call read functions->sent again.
    const auto& sent = functions->sent;
    EXPECT_EQ(*sent["action"]->stringValue(), "save");
    // Without a revision the key is absent, whereas "clearExpiry" is sent with the value false.
    EXPECT_FALSE(sent["expectedRevision"]);
    EXPECT_EQ(sent["clearExpiry"]->boolValue(), false);
    // This flag sits inside the record, not beside it. When it is false, as in the second save,
    // the key is left out of the record.
    EXPECT_EQ((*sent["record"])["expectNew"]->boolValue(), true);
    EXPECT_FALSE((*sent["record"])["_fl_meta_"]);
    EXPECT_FALSE((*sent["record"])["vervaltOp"]);
    // 1,700,000,000 seconds after 1970 is 22:13:20 UTC on 14 November 2023, and 500,000,000
    // nanoseconds make the ".500".
    EXPECT_EQ(*(*sent["record"])["gedeeldOp"]->stringValue(), "2023-11-14T22:13:20.500Z") << "always with milliseconds";
    ASSERT_TRUE(backend.save(record, "publish", std::string("3"), false));
    EXPECT_EQ(*functions->sent["expectedRevision"]->stringValue(), "3");
    EXPECT_FALSE((*functions->sent["record"])["expectNew"]);
}

// A reply's marks become references and moments; a mark that cannot be read stays data and never
// fails the reply.
TEST(AssistantBackend, AReplysMarksAreReadLenientlyIntoTheTenantsDatabase)
{
    auto functions = std::make_shared<RecordingFunctions>();
    // The same instant as 09:30:00 UTC on 31 January 2024, the text used in the rows below.
    const DesktopCore::Timestamp moment{1'706'693'400, 0};
    struct Case {
        const char* what;
        const char* tenant;
        AnyValue wire;
        AnyValue read;
    };
    const Map brokenDate{{"__timestamp", AnyValue("gisteren")}};
    const Map sentDate{{"__date", AnyValue("2024-01-31T09:30:00.000Z")}};
    const Map oddRef{{"__ref", AnyValue(3)}};
    // A reference mark is recognised by its key, and other entries beside it are dropped. The
    // tenant "default" has its database under the name "(default)". "__date" is the mark used for
    // sending, so in a reply it is left as plain data, as is a mark whose value cannot be read.
    const Case cases[] = {
        {"a reference with more entries", "demoschool", AnyValue(Map{{"__ref", AnyValue("scholen/a")}, {"naam", AnyValue("x")}}),
         AnyValue(DocumentReference{"demoschool", "scholen/a"})},
        {"the default tenant's reference", "default", AnyValue(Map{{"__ref", AnyValue("scholen/a")}}), AnyValue(DocumentReference{"(default)", "scholen/a"})},
        {"a moment without a fraction", "demoschool", AnyValue(Map{{"__timestamp", AnyValue("2024-01-31T09:30:00Z")}}), AnyValue(moment)},
        {"a moment with one", "demoschool", AnyValue(Map{{"__timestamp", AnyValue("2024-01-31T09:30:00.000Z")}}), AnyValue(moment)},
        {"an unreadable moment", "demoschool", AnyValue(brokenDate), AnyValue(brokenDate)},
        {"a sent date mark", "demoschool", AnyValue(sentDate), AnyValue(sentDate)},
        {"a reference that is no text", "demoschool", AnyValue(AnyValue::Array{AnyValue(oddRef)}), AnyValue(AnyValue::Array{AnyValue(oddRef)})},
    };
    for (const auto& entry : cases) {
        // Made anew for each row, because the tenant given here decides the database of the
        // references that are read.
        const AssistantBackend backend(functions, entry.tenant);
        functions->reply = AnyValue(Map{{"value", entry.wire}});
        const auto reply = backend.manage("x", {});
        ASSERT_TRUE(reply) << entry.what;
        EXPECT_EQ(reply->at("value"), entry.read) << entry.what;
    }
    // Sending is not the mirror image of reading: a moment goes out under "__date", while a reply
    // brings it under "__timestamp".
    EXPECT_EQ(AssistantBackend::wireValue(AnyValue(Map{{"when", AnyValue(moment)}})), AnyValue(Map{{"when", AnyValue(sentDate)}}));
}

// A reply of another shape is read as nothing: a whole reply that is a mark or no map gives an empty
// map, and "records" that is missing or not a list of maps gives no records at all.
TEST(AssistantBackend, AReplyOfAnotherShapeGivesAnEmptyMapOrNoRecords)
{
    auto functions = std::make_shared<RecordingFunctions>();
    const AssistantBackend backend(functions, "demoschool");
    const AnyValue record(Map{{"id", AnyValue("a-1")}});
    struct Case {
        const char* what;
        AnyValue reply;
        std::size_t records;
    };
    // One text between two good records is enough to give none at all. The list is not filtered,
    // so a caller does not get a part of it that looks complete.
    const Case cases[] = {
        {"a reference mark", AnyValue(Map{{"__ref", AnyValue("scholen/a")}}), 0},
        {"a moment mark", AnyValue(Map{{"__timestamp", AnyValue("2024-01-31T09:30:00Z")}}), 0},
        {"a list", AnyValue(AnyValue::Array{record}), 0},
        {"a text", AnyValue("ok"), 0},
        {"records missing", AnyValue(Map{}), 0},
        {"records a map", AnyValue(Map{{"records", record}}), 0},
        {"records holding a text", AnyValue(Map{{"records", AnyValue(AnyValue::Array{record, AnyValue("x"), record})}}), 0},
        {"records of maps", AnyValue(Map{{"records", AnyValue(AnyValue::Array{record, record})}}), 2},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        functions->reply = entry.reply;
        const auto whole = backend.callFunction("anyFunction", {}, 30);
        ASSERT_TRUE(whole);
        // Selects the rows whose whole reply is no map or is itself a mark. These are read as an
        // empty map and not as a failure. For the other rows just the list below is compared.
        if (!entry.reply.mapValue() || entry.reply.mapValue()->contains("__ref") || entry.reply.mapValue()->contains("__timestamp")) {
            EXPECT_TRUE(whole->empty());
        }
        const auto listed = backend.readList({});
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->size(), entry.records);
    }
}

// The gateway names its own failures apart from failed calls, and describes each: a reply's text
// translated only when it is a known key, a missing record by the ownership text.
TEST(AssistantBackend, ItsOwnFailuresAreNamedAndDescribed)
{
    using CloudBackend::BackendError;
    const auto& l10n = L10n::shared();
    auto functions = std::make_shared<RecordingFunctions>();
    const AssistantBackend backend(functions, "demoschool");
    // Sets the reply and makes the call in one step, so each row of the table gets the error that
    // belongs to its own reply. The reply has to be one that fails, since the error is taken
    // without a check.
    const auto failureOf = [&](AnyValue reply, bool read) {
        functions->reply = std::move(reply);
        return read ? backend.read("a-1").error() : backend.manage("x", {}).error();
    };
    struct Case {
        const char* what;
        BackendError error;
        // Empty for a failure that came from the call and not from the gateway's reading of the
        // reply. Such an error has no description here.
        std::optional<AssistantError> kind;
        std::string description;
    };
    // The second text contains a dot, as keys do, but is not a known key, so it is shown as it
    // came. A record that is missing and one that is no map are the same failure.
    const Case cases[] = {
        {"a reply's key", failureOf(AnyValue(Map{{"error", AnyValue("ERRORS.GENERIC")}}), false), AssistantError::server, l10n.text("ERRORS.GENERIC")},
        {"a reply's dotted text", failureOf(AnyValue(Map{{"error", AnyValue("Slot bezet. Later opnieuw")}}), false), AssistantError::server,
         "Slot bezet. Later opnieuw"},
        {"a missing record", failureOf(AnyValue(Map{}), true), AssistantError::unavailable, l10n.text("ASSISTANTS.OWNERSHIP.ERROR")},
        {"a record that is no map", failureOf(AnyValue(Map{{"record", AnyValue("a-1")}}), true), AssistantError::unavailable,
         l10n.text("ASSISTANTS.OWNERSHIP.ERROR")},
        {"a failed call", BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::aborted, "stale"), std::nullopt, ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        const auto kind = AssistantBackend::assistantError(entry.error);
        EXPECT_EQ(kind, entry.kind);
        if (kind) {
            // The kind alone is not enough for the description: for a server failure the text is
            // in the error's message.
            EXPECT_EQ(errorDescription(*kind, entry.error.message, l10n), entry.description);
            EXPECT_EQ(friendlyErrorMessage(entry.error, l10n), entry.description) << "the friendly text is the description";
        }
    }
}

// One display text per failure, by who failed and how.
TEST(AssistantBackend, EachFailureHasItsFriendlyText)
{
    using CloudBackend::BackendError;
    using CloudBackend::Service;
    using CloudBackend::StatusCode;
    const auto& l10n = L10n::shared();
    auto functions = std::make_shared<RecordingFunctions>();
    const AssistantBackend backend(functions, "demoschool");
    // Each failure is fetched under its own reply before the table is built, as the functions hold
    // one reply at a time.
    functions->reply = AnyValue(Map{{"error", AnyValue("ERRORS.GENERIC")}});
    const auto keyReply = backend.manage("x", {});
    functions->reply = AnyValue(Map{{"error", AnyValue("Slot bezet. Later opnieuw")}});
    const auto textReply = backend.manage("x", {});
    functions->reply = AnyValue(Map{});
    const auto missing = backend.read("a-1");
    // The errors are read below, and a result that succeeded has none to read, so these checks end
    // the test.
    ASSERT_FALSE(keyReply);
    ASSERT_FALSE(textReply);
    ASSERT_FALSE(missing);
    struct Case {
        const char* what;
        BackendError error;
        std::string text;
    };
    // The service counts as much as the code. An unavailable function reads as being offline, but
    // an unavailable database gives the general text, and a refusal likewise has its own text for
    // functions alone. A known key in a function's message is translated even though its code is
    // internal. For a connection that failed, the storage service gets the offline text as well.
    const Case cases[] = {
        {"a reply's key", keyReply.error(), l10n.text("ERRORS.GENERIC")},
        {"a reply's text", textReply.error(), "Slot bezet. Later opnieuw"},
        {"a missing record", missing.error(), l10n.text("ASSISTANTS.OWNERSHIP.ERROR")},
        {"a function's key", BackendError(Service::functions, StatusCode::internal, "ASSISTANTS.OWNERSHIP.ERROR"), l10n.text("ASSISTANTS.OWNERSHIP.ERROR")},
        {"a deadline", BackendError(Service::functions, StatusCode::deadlineExceeded, "late"), l10n.text("ERRORS.FRIENDLY.OFFLINE")},
        {"an unavailable function", BackendError(Service::functions, StatusCode::unavailable, "down"), l10n.text("ERRORS.FRIENDLY.OFFLINE")},
        {"a refusal", BackendError(Service::functions, StatusCode::permissionDenied, "no"), l10n.text("ASSISTANTS.OWNERSHIP.ERROR")},
        {"another function code", BackendError(Service::functions, StatusCode::aborted, "x.y"), l10n.text("ERRORS.GENERIC")},
        {"no connection", BackendError::connectionFailed(Service::storage, CloudBackend::ConnectionFailure::refused, "refused"),
         l10n.text("ERRORS.FRIENDLY.OFFLINE")},
        {"the database unavailable", BackendError(Service::firestore, StatusCode::unavailable, "down"), l10n.text("ERRORS.GENERIC")},
        {"the database refusing", BackendError(Service::firestore, StatusCode::permissionDenied, "no"), l10n.text("ERRORS.GENERIC")},
    };
    for (const auto& entry : cases) EXPECT_EQ(friendlyErrorMessage(entry.error, l10n), entry.text) << entry.what;
}

} // namespace
} // namespace Korvane

// The tests share one Qt application, made before the first of them runs. The upload tests rely on
// it, because their results arrive through its event loop, and it has to live until the last test
// is done.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Not zero as soon as one test has failed, which is how the caller of the program learns of
    // it.
    return RUN_ALL_TESTS();
}
