// The rules behind the transcript actions: the generation request and its chunks, the cleaning of
// an improvement, titles, the editor's markers, the minutes prompts and the cloud audio list.

#include "Korvane/Transcription/CloudAudioFiles.h"
#include "Korvane/Transcription/TranscriptMinutes.h"
#include "Korvane/Transcription/TranscriptWork.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <functional>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// Takes the place of the translation lookup and returns the key in angle brackets, so the expected
// strings show which key was asked for and do not depend on translated wording.
std::string keyOnly(std::string_view key) { return "<" + std::string(key) + ">"; }

TEST(TranscriptGeneration, TheRequestHasElevenKeysAndSwitchesAllTwentySixToolsOff)
{
    // The first value fills both chatberichtId and chatId, as checked below. The last is the
    // user's language, which is sent on only if the generation knows it.
    const auto payload = TranscriptGeneration::payload(
        {"transcription-minutes", "llama3.2", "Transcriptie:\n\ntekst", "Maak notulen", "demoschool", "es"});
    ASSERT_TRUE(payload.mapValue());
    // The exact count catches a key that is added to the request without being checked here; the
    // same holds for the tools below.
    EXPECT_EQ(payload.mapValue()->size(), 11u);
    for (const auto* key : {"chatberichtId", "chatId"}) EXPECT_EQ(*payload[key]->stringValue(), "transcription-minutes");
    EXPECT_EQ(*payload["modelIdentifier"]->stringValue(), "llama3.2");
    EXPECT_EQ(*payload["systeemPrompt"]->stringValue(), "Maak notulen");
    EXPECT_EQ(*payload["locale"]->stringValue(), "demoschool");
    // Spanish is no language of the generation: it asks in Dutch.
    EXPECT_EQ(*payload["language"]->stringValue(), "nl");
    EXPECT_EQ(*payload["env"]->stringValue(), "production");
    EXPECT_EQ(payload["updateChat"]->boolValue(), false);
    EXPECT_EQ(payload["saveConversation"]->boolValue(), false);
    const auto* tools = payload["toolSettings"]->mapValue();
    // The loop below dereferences this pointer, so a missing or differently typed map has to end
    // the test here.
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->size(), 26u);
    for (const auto& [tool, setting] : *tools) EXPECT_EQ(*setting.stringValue(), "disabled") << tool;
    EXPECT_TRUE(tools->contains("google_maps"));
    // Languages are compared exactly: "de" passes, while "DE" is unknown and falls back to Dutch.
    EXPECT_EQ(TranscriptGeneration::requestLanguage("de"), "de");
    EXPECT_EQ(TranscriptGeneration::requestLanguage("DE"), "nl");
}

TEST(TranscriptGeneration, ChunksAppendRetractAndALoneNulEmpties)
{
    // Built by length, because a string made from the literal "\0" would end at its first
    // character and be empty.
    const std::string nul(1, '\0');
    struct Case {
        AnyValue message;
        std::optional<std::string> after; // none: the message does not decode
    };
    // Each step starts from the text the previous one left.
    const std::vector<Case> steps{
        {AnyValue::map({{"type", "token"}, {"content", "A"}}), "A"},
        {AnyValue::map({{"type", "text_chunk"}, {"content", "B"}}), "AB"},
        {AnyValue::map({{"type", "model_chunk"}, {"content", "x"}}), "AB"},
        {AnyValue::map({{"content", "x"}}), "AB"},
        {AnyValue::map({{"type", "token"}}), "AB"},
        {AnyValue::map({{"type", AnyValue()}, {"content", "x"}}), "AB"},
        {AnyValue::map({{"type", "token"}, {"content", AnyValue()}}), "AB"},
        {AnyValue::map({{"type", "Token"}, {"content", "x"}}), "AB"},
        {AnyValue::map({{"type", "retract"}}), ""},
        {AnyValue::map({{"type", "token"}, {"content", "C"}}), "C"},
        {AnyValue::map({{"type", "token"}, {"content", nul}}), ""},
        {AnyValue::map({{"type", "token"}, {"content", nul + nul}}), nul + nul},
        {AnyValue("not a map"), std::nullopt},
        {AnyValue::map({{"type", 1}, {"content", "x"}}), std::nullopt},
        {AnyValue::map({{"type", "token"}, {"content", AnyValue::map({{"text", "x"}})}}), std::nullopt},
        {AnyValue::map({{"type", "retract"}, {"content", false}}), std::nullopt},
    };
    // Lives outside the loop because the steps form one stream: "B" gives "AB" only since "A" came
    // before it.
    std::string sink;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto chunk = TranscriptGeneration::readChunk(steps[i].message);
        ASSERT_EQ(chunk.has_value(), steps[i].after.has_value()) << "step " << i;
        // A message that does not decode is not applied, so the text would carry over unchanged to
        // a following step.
        if (!chunk) continue;
        TranscriptGeneration::apply(*chunk, sink);
        EXPECT_EQ(sink, *steps[i].after) << "step " << i;
    }
}

TEST(TranscriptGeneration, TheResultDecodesOnlyWithABooleanSuccess)
{
    using TranscriptGeneration::GenerationResult;
    struct Case {
        const char* what;
        AnyValue element;
        std::optional<bool> success; // none: does not decode
        std::optional<std::string> message;
        std::optional<std::string> response;
    };
    // Success is required and must be a real boolean. The other fields may be missing or null, and
    // both read as absent. A field that is present with another type is not treated as absent: it
    // rejects the whole result, even when success itself is fine.
    const std::vector<Case> cases{
        {"answer", AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", "AB"}})}}), true,
         std::nullopt, "AB"},
        {"no data", AnyValue::map({{"success", true}}), true, std::nullopt, std::nullopt},
        {"no success", AnyValue::map({{"data", AnyValue::Map{}}}), std::nullopt, std::nullopt, std::nullopt},
        {"success as text", AnyValue::map({{"success", "true"}}), std::nullopt, std::nullopt, std::nullopt},
        {"refusal", AnyValue::map({{"success", false}, {"message", "geweigerd"}}), false, "geweigerd", std::nullopt},
        {"null message", AnyValue::map({{"success", false}, {"message", AnyValue()}}), false, std::nullopt,
         std::nullopt},
        {"null data", AnyValue::map({{"success", true}, {"data", AnyValue()}}), true, std::nullopt, std::nullopt},
        {"null response", AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", AnyValue()}})}}), true,
         std::nullopt, std::nullopt},
        {"message as a number", AnyValue::map({{"success", false}, {"message", 5}}), std::nullopt, std::nullopt,
         std::nullopt},
        {"data as text", AnyValue::map({{"success", true}, {"data", "x"}}), std::nullopt, std::nullopt, std::nullopt},
        {"response as a list",
         AnyValue::map({{"success", true}, {"data", AnyValue::map({{"response", AnyValue::Array{}}})}}), std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = GenerationResult::decode(c.element);
        // Ends the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(result.has_value(), c.success.has_value());
        if (!result) continue;
        EXPECT_EQ(result->success, *c.success);
        EXPECT_EQ(result->message, c.message);
        // Folds two levels into one optional: absent data and data without a response both compare
        // as no response.
        EXPECT_EQ(result->data && result->data->response ? result->data->response : std::nullopt, c.response);
    }
}

TEST(TranscriptGeneration, AFailureDescribesItselfWithTheBackendsMessageOrTheMinutesError)
{
    // A message from the backend is shown as it came, without a lookup; the translated text is
    // used when there is none.
    EXPECT_EQ(GenerationFailure{.message = "Tegoed op"}.errorDescription(keyOnly), "Tegoed op");
    EXPECT_EQ(GenerationFailure{}.errorDescription(keyOnly), "<FEATURES.TRANSCRIPTIE.MINUTES_ERROR>");
}

TEST(TranscriptGeneration, AnImprovementLosesItsFencesOnly)
{
    // A fence is removed when the trimmed reply starts with one, together with a tag of the text
    // kind in any case, here markdown, md or text. The json tag is not among them, so the word
    // stays behind as content. Fences in the middle of a reply belong to its content and stay. A
    // reply with nothing but fences or blanks becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"```markdown\nx\n```", "x"},
        {"```\nx\n```", "x"},
        {"```MD\nregel een\nregel twee\n```  ", "regel een\nregel twee"},
        {"  ```text x```", "x"},
        {"```json\n{\"a\": 1}\n```", "json\n{\"a\": 1}"},
        {"begin\n```\ncode\n```\neinde", "begin\n```\ncode\n```\neinde"},
        {"```markdown\n\n```", ""},
        {"   \n ", ""},
    };
    for (const auto& [reply, cleaned] : cases) EXPECT_EQ(TranscriptGeneration::cleanImprovement(reply), cleaned) << reply;
}

TEST(TranscriptGeneration, PromptsJoinLabelsAndTexts)
{
    // The transcript goes into the minutes prompt untouched, spaces included, whereas the
    // improvement prompt below trims both the instruction and the text.
    EXPECT_EQ(TranscriptGeneration::minutesPrompt(" tekst ", keyOnly), "<FEATURES.TRANSCRIPTIE.TRANSCRIPTION>:\n\n tekst ");
    // The flag picks the label above the text: minutes when true, transcription when false.
    EXPECT_EQ(TranscriptGeneration::improvementPrompt(true, "  korter ", " notulen \n", keyOnly),
              "<FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_INSTRUCTION>:\nkorter\n\n<FEATURES.TRANSCRIPTIE.MEETING_MINUTES>:\nnotulen");
    // An empty instruction keeps its label and its line, which accounts for the three line breaks
    // in a row.
    EXPECT_EQ(TranscriptGeneration::improvementPrompt(false, "", "t", keyOnly),
              "<FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_INSTRUCTION>:\n\n\n<FEATURES.TRANSCRIPTIE.TRANSCRIPTION>:\nt");
    // The length in bytes guards the wording of this prompt: an edit that makes it longer or
    // shorter fails here.
    EXPECT_EQ(TranscriptGeneration::minutesRevisionPrompt.size(), 235u);
}

TEST(TranscriptRecords, EachFieldComesFromItsOwnKeyOrItsDefault)
{
    // The creation date is read from the map nested under _fl_meta_, not from a key of the
    // document itself.
    const AnyValue::Map created{{"createdDate", DesktopCore::Timestamp{1'700'000'000, 0}}};
    // Starts from a default record with id "t" and status "completed", which is what an empty
    // document gives. A row therefore names just the fields in which its result differs.
    const auto record = [](const std::function<void(TranscriptRecord&)>& fill) {
        TranscriptRecord made;
        made.id = "t";
        made.status = "completed";
        fill(made);
        return made;
    };
    // Wrong types fall back to the default instead of failing the record. The address list is all
    // or nothing: the number 3 beside a valid address discards both. Deleted audio hides an
    // address that is still stored. A status, in contrast, is kept as text whatever it says, and
    // an empty one is not replaced by "completed".
    const struct {
        const char* what;
        AnyValue::Map data;
        TranscriptRecord expected;
    } cases[] = {
        {"nothing stored", {}, record([](auto&) {})},
        {"every field",
         {{"userId", "docent-1"}, {"title", "Les"}, {"text", "Tekst"}, {"vergadernotulen", "# Notulen"}, {"duration", 12.5},
          {"status", "exported"}, {"audioUrl", AnyValue::array({"https://a/1.wav", "", "https://a/2.wav"})}, {"_fl_meta_", created}},
         record([](TranscriptRecord& r) {
             r.userId = "docent-1";
             r.title = "Les";
             r.text = "Tekst";
             // Minutes are stored under vergadernotulen; a later row shows that a key named
             // minutes is ignored.
             r.minutes = "# Notulen";
             r.status = "exported";
             r.date = DesktopCore::Timestamp{1'700'000'000, 0};
             r.duration = 12.5;
             // The empty address between the two is dropped without affecting its neighbours.
             r.audioURLs = {"https://a/1.wav", "https://a/2.wav"};
         })},
        {"integer duration, one address", {{"duration", 0}, {"audioUrl", "https://a/1.wav"}},
         record([](TranscriptRecord& r) { r.audioURLs = {"https://a/1.wav"}; })},
        {"text duration, a number among the addresses", {{"duration", "12"}, {"audioUrl", AnyValue::array({"https://a/1.wav", 3})}},
         record([](auto&) {})},
        {"audio deleted", {{"audioDeleted", true}, {"audioUrl", "https://a/1.wav"}}, record([](auto&) {})},
        {"other keys carry nothing", {{"titel", "Oud"}, {"minutes", "Notulen"}}, record([](auto&) {})},
        {"a status is carried as stored, even empty", {{"status", ""}}, record([](TranscriptRecord& r) { r.status = ""; })},
        {"a status of another type is completed", {{"status", 3}}, record([](auto&) {})},
    };
    // Compares whole records, so a value that ends up in the wrong field fails as well as one that
    // is missing.
    for (const auto& [what, data, expected] : cases) EXPECT_EQ(TranscriptRecord::fromDocument("t", data), expected) << what;
}

TEST(TranscriptTitles, AtMostOneHundredTwentyPerceivedCharactersOnceTrimmed)
{
    // Five code points in 18 bytes that show as one character. Repeated 120 times they take 2160
    // bytes and still fit, so a limit on bytes or code points would fail this test.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // man ZWJ woman ZWJ girl
    std::string families;
    for (int i = 0; i < 120; ++i) families += family;
    struct Case {
        std::string title;
        std::optional<std::string> accepted;
    };
    // Trimming comes before counting, so 120 letters with blanks around them are accepted. Spaces
    // inside a title stay as they are. A title that is too long is refused, not shortened, and so
    // is one that is blank.
    const std::vector<Case> cases{
        {std::string(120, 'a'), std::string(120, 'a')},
        {std::string(121, 'a'), std::nullopt},
        {"  \n" + std::string(120, 'b') + "\t\n ", std::string(120, 'b')},
        {families, families},
        {families + "e\xCC\x81", std::nullopt}, // an accented e is one more character
        {" \n\t ", std::nullopt},
        {"Les  3", "Les  3"},
    };
    for (const auto& [title, accepted] : cases) EXPECT_EQ(acceptedTitle(title), accepted) << title.size();
}

TEST(MarkdownFormatting, MarkersWrapTheSelectionOrAPlaceholder)
{
    using Selection = std::optional<std::pair<qsizetype, qsizetype>>;
    // Selections are a start and an exclusive end, so (1, 2) in "abc" is the "b". Like the caret
    // they count QString's UTF-16 units, not bytes.
    struct Case {
        QString text;
        Selection selection;
        MarkdownFormat format;
        QString result;
        qsizetype caret;
    };
    // The caret lands behind everything inserted: bold on the "b" of "abc" gives 1 + 2 + 1 + 2 =
    // 6. A heading gets a line break in front unless it already starts a line, and two behind it:
    // "tekst" gives 5 + 1 + 8 + 2 = 16. A selection reaching past the end, (2, 40) in "kort",
    // selects nothing, and the placeholder goes at the end. Existing markers are wrapped again,
    // not removed.
    const std::vector<Case> cases{
        {"", std::nullopt, MarkdownFormat::bold, "**vet**", 7},
        {"abc", std::pair(1, 2), MarkdownFormat::bold, "a**b**c", 6},
        {"abc", std::pair(1, 2), MarkdownFormat::italic, "a*b*c", 4},
        {"", std::nullopt, MarkdownFormat::heading1, "# Kop 1\n\n", 9},
        {"tekst", std::pair(5, 5), MarkdownFormat::heading2, "tekst\n## Kop 2\n\n", 16},
        {"een woord hier", std::pair(4, 9), MarkdownFormat::heading3, "een \n### woord\n\n hier", 16},
        {"regel\n", std::pair(6, 6), MarkdownFormat::heading1, "regel\n# Kop 1\n\n", 15},
        {"kort", std::pair(2, 40), MarkdownFormat::italic, "kort*cursief*", 13},
        {"**al**", std::pair(0, 6), MarkdownFormat::bold, "****al****", 10},
    };
    for (const auto& [text, selection, format, result, caret] : cases) {
        const auto formatted = applyFormat(text, selection, format);
        EXPECT_EQ(formatted.text, result) << text.toStdString();
        EXPECT_EQ(formatted.caret, caret) << text.toStdString();
    }
}

TEST(TranscriptionPrompts, TheAccountGivesOwnPromptsAndAChoiceThatExists)
{
    const auto own = AnyValue::map({{"id", "eigen-1"}, {"name", "Kort"}, {"prompt", "Kort samenvatten"}});
    // Marked as a default, so it does not count among the user's own prompts although it has an id
    // of its own.
    const auto builtInCopy = AnyValue::map({{"id", "nieuw"}, {"name", "x"}, {"isDefault", true}});
    const auto noID = AnyValue::map({{"name", "zonder id"}});
    // An empty id is still an id. This prompt separates two cases that are easily confused: no
    // choice stored, which gives the standard prompt, and a stored empty choice, which selects
    // this one.
    const auto emptyID = AnyValue::map({{"id", ""}, {"name", "leeg"}, {"prompt", "Lege id"}});
    struct Case {
        const char* what;
        std::optional<AnyValue> account;
        std::size_t own;
        std::string selected;
        bool migrated;
    };
    // A choice holds only if a built-in or own prompt has that id; otherwise the standard meeting
    // prompt is selected. One stray value in the list discards all of it, while a map without an
    // id is skipped on its own. The older single prompt is taken over only when there is no list
    // key: even an empty list blocks it.
    const std::vector<Case> cases{
        {"no account", std::nullopt, 0, "default_standard_meeting", false},
        {"own prompt chosen",
         AnyValue::map(
             {{"transcriptionPrompts", AnyValue::array({own, builtInCopy, noID})}, {"selectedPromptId", "eigen-1"}}),
         1, "eigen-1", false},
        {"deleted prompt chosen",
         AnyValue::map({{"transcriptionPrompts", AnyValue::array({own})}, {"selectedPromptId", "weg"}}), 1,
         "default_standard_meeting", false},
        {"built-in chosen", AnyValue::map({{"selectedPromptId", "default_speaker_recognition"}}), 0,
         "default_speaker_recognition", false},
        {"list of another type", AnyValue::map({{"transcriptionPrompts", "kapot"}, {"selectedPromptId", "eigen-1"}}), 0,
         "default_standard_meeting", false},
        {"list with a stray value", AnyValue::map({{"transcriptionPrompts", AnyValue::array({own, AnyValue(3)})}}), 0,
         "default_standard_meeting", false},
        {"no choice stored beside a prompt with an empty id",
         AnyValue::map({{"transcriptionPrompts", AnyValue::array({emptyID})}}), 1, "default_standard_meeting", false},
        {"a choice that is no text beside a prompt with an empty id",
         AnyValue::map({{"transcriptionPrompts", AnyValue::array({emptyID})}, {"selectedPromptId", 3}}), 1,
         "default_standard_meeting", false},
        {"an empty choice stored",
         AnyValue::map({{"transcriptionPrompts", AnyValue::array({emptyID})}, {"selectedPromptId", ""}}), 1, "", false},
        {"older single prompt", AnyValue::map({{"vergadernotulenSystemPrompt", "Oude prompt"}}), 1, "made-1", true},
        {"older prompt beside a list",
         AnyValue::map({{"vergadernotulenSystemPrompt", "Oud"}, {"transcriptionPrompts", AnyValue::Array{}}}), 0,
         "default_standard_meeting", false},
    };
    for (const auto& [what, account, ownCount, selected, migrated] : cases) {
        SCOPED_TRACE(what);
        // A null pointer means no account. The last argument supplies the id for a prompt taken
        // over from the older key, fixed here so that the selected id can be predicted.
        const auto settings = PromptSettings::fromAccount(account ? &*account : nullptr, keyOnly, [] { return std::string("made-1"); });
        EXPECT_EQ(settings.custom.size(), ownCount);
        EXPECT_EQ(settings.selected, selected);
        EXPECT_EQ(settings.migrated.has_value(), migrated);
    }
}

TEST(TranscriptionPrompts, TheChosenPromptTextAndTheStoredForm)
{
    // The first prompt deliberately carries the id of a built-in one, to test which of the two
    // wins.
    const std::vector<TranscriptionPrompt> own{{"default_speaker_recognition", "Kaper", "gekaapt", false, std::nullopt},
                                               {"eigen", "Eigen", "eigen tekst", false, std::nullopt}};
    EXPECT_EQ(minutesSystemPrompt(own, "eigen", keyOnly), "eigen tekst");
    // A prompt of one's own never wins over the built-in one with its id.
    EXPECT_EQ(minutesSystemPrompt(own, "default_speaker_recognition", keyOnly), "<FEATURES.TRANSCRIPTIE.SPEAKER_RECOGNITION_PROMPT>");
    // An id that belongs to no prompt gives the standard text instead of an empty prompt.
    EXPECT_EQ(minutesSystemPrompt(own, "weg", keyOnly), "<FEATURES.TRANSCRIPTIE.MINUTES_SYSTEM_PROMPT>");
    const auto stored = own[1].dictionary();
    EXPECT_EQ(stored.mapValue()->size(), 4u) << "no createdAt without a date";
    EXPECT_EQ(TranscriptionPrompt::fromDictionary(stored), own[1]);
    // An id of another type is no id, and without one the map is no prompt.
    EXPECT_EQ(TranscriptionPrompt::fromDictionary(AnyValue::map({{"id", 4}})), std::nullopt);
    auto dated = own[1];
    // A date on a whole second survives the conversion to a timestamp and back, so the comparison
    // at the end can be exact.
    dated.createdAt =
        DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
    const auto storedDated = dated.dictionary();
    ASSERT_EQ(storedDated.mapValue()->size(), 5u);
    EXPECT_TRUE(storedDated.mapValue()->at("createdAt").timestampValue().has_value())
        << "a date is stored as a timestamp";
    EXPECT_EQ(TranscriptionPrompt::fromDictionary(storedDated), dated);
}

TEST(CloudAudioFiles, AudioAndVideoOfTheUserNewestFirst)
{
    const auto dated = [](std::int64_t seconds) {
        return AnyValue::map({{"createdDate", AnyValue(DesktopCore::Timestamp{seconds, 0})}});
    };
    struct Case {
        const char* id;
        AnyValue::Map data;
        bool listed;
    };
    // An audio or video content type is enough by itself, even without a file name. With any other
    // type the extension decides, in any case. The hidden flag overrules both. Two of the listed
    // rows have no date, for the ordering below.
    const std::vector<Case> cases{
        {"hidden", {{"file", "a.mp3"}, {"contentType", "audio/mpeg"}, {"hiddenInFileManager", true}}, false},
        {"capitals", {{"file", "LES.M4A"}, {"contentType", "application/octet-stream"}, {"_fl_meta_", dated(10)}}, true},
        {"text", {{"file", "les.txt"}, {"contentType", "application/octet-stream"}}, false},
        {"typed", {{"file", "zonder-extensie"}, {"contentType", "audio/ogg"}, {"_fl_meta_", dated(30)}}, true},
        {"nameless", {{"contentType", "video/mp4"}}, true},
        {"named", {{"file", "x.wav"}, {"originalFileName", "Les 3.wav"}, {"transcription", AnyValue::map({{"rawSegments", AnyValue::array({AnyValue::map({{"text", "hoi"}})})}})}}, true},
    };
    std::vector<CloudAudioFile> files;
    for (const auto& [id, data, listed] : cases) {
        auto file = CloudAudioFile::fromDocument(id, data);
        EXPECT_EQ(file.has_value(), listed) << id;
        if (file) files.push_back(*file);
    }
    // The sort must be stable: "nameless" and "named" both lack a date, so neither is newer and
    // they keep their input order behind the dated files.
    std::stable_sort(files.begin(), files.end(), cloudAudioFileIsNewer);
    std::vector<std::string> order;
    for (const auto& file : files) order.push_back(file.id);
    EXPECT_EQ(order, (std::vector<std::string>{"typed", "capitals", "nameless", "named"}));
    // The original file name takes precedence over the stored one, "x.wav".
    EXPECT_EQ(files[3].name, "Les 3.wav");
    EXPECT_TRUE(files[3].hasTranscript);
    // A file without a name is listed with an empty one; no substitute is filled in.
    EXPECT_EQ(files[2].name, "");
    // Without an audio or video type the ten extensions of an import decide, in any case.
    const std::vector<std::string_view> audio{"mp3", "mp4", "mpeg", "mpga", "m4a", "wav", "webm", "ogg", "flac", "aac"};
    EXPECT_EQ(cloudAudioExtensions(), audio);
    for (const auto extension : audio)
        EXPECT_TRUE(CloudAudioFile::fromDocument(
            "x", {{"file", "les." + QString::fromLatin1(extension).toUpper().toStdString()}}))
            << extension;
    // These have no content type either. The bare "mp3" has no dot, so it is a name without an
    // extension.
    for (const auto* file : {"les.opus", "les.mov", "les", "mp3"})
        EXPECT_FALSE(CloudAudioFile::fromDocument("x", {{"file", file}})) << file;
}

TEST(CloudAudioFiles, RawSegmentsAndProcessing)
{
    const auto segment = AnyValue::map({{"text", "hoi"}});
    EXPECT_EQ(rawSegments({{"transcription", AnyValue::map({{"rawSegments", AnyValue::array({segment})}})}}).size(), 1u);
    // One element that is not a map empties the whole list, so callers get all the segments or
    // none.
    EXPECT_TRUE(rawSegments({{"transcription", AnyValue::map({{"rawSegments", AnyValue::array({segment, AnyValue(1)})}})}}).empty());
    EXPECT_TRUE(rawSegments({{"transcription", "tekst"}}).empty());
    EXPECT_TRUE(isProcessing({{"status", "verwerken"}}));
    // Either the status or the waiting flag is enough, but the flag must be a real boolean; the
    // text "true" does not count.
    EXPECT_TRUE(isProcessing({{"wachtOpVerwerking", true}}));
    EXPECT_FALSE(isProcessing({{"wachtOpVerwerking", "true"}}));
    EXPECT_FALSE(isProcessing({{"status", "afgerond"}}));
}

TEST(TranscriptExport, TheRequestAndTheOfferedName)
{
    // The text goes out untrimmed, because its line breaks are part of what is exported.
    const auto payload = exportPayload(" tekst\n", "pdf", "demoschool", "", false);
    EXPECT_EQ(*payload["response"]->stringValue(), " tekst\n");
    EXPECT_EQ(*payload["exportNaar"]->stringValue(), "pdf");
    EXPECT_EQ(payload["includeHeaders"]->boolValue(), false);
    EXPECT_EQ(payload.mapValue()->size(), 5u);
    // The title supplies the name and the downloaded file the extension. A slash would split the
    // name into a folder and a file, so it becomes a dash. Without a title the file keeps its own
    // name.
    EXPECT_EQ(exportFileName("Les 3/4", "/tmp/x/Document.docx"), "Les 3-4.docx");
    EXPECT_EQ(exportFileName("", "/tmp/x/Document.pdf"), "Document.pdf");
}

TEST(TranscriptExport, TheStorageObjectOfItsFileRecord)
{
    // The folder may be stored with or without its closing slash, and both give the same object.
    // If either part is missing or is not text there is no path, rather than half of one.
    const std::vector<std::pair<AnyValue::Map, std::optional<std::string>>> cases{
        {{{"file", "a.pdf"}, {"storagePath", "exports/x/"}}, "exports/x/a.pdf"},
        {{{"file", "a.pdf"}, {"storagePath", "exports/x"}}, "exports/x/a.pdf"},
        {{{"file", "a.pdf"}}, std::nullopt},
        {{{"storagePath", "exports/x/"}}, std::nullopt},
        {{{"file", "a.pdf"}, {"storagePath", true}}, std::nullopt},
    };
    for (const auto& [record, object] : cases) EXPECT_EQ(exportStoragePath(record), object) << AnyValue(record).describe();
}


// An untitled transcript is named by its abbreviated date with the time, so a search by month name finds it.
TEST(TranscriptRecords, TheDateNamesItsMonthSoASearchFindsIt)
{
    // A default-constructed QLocale is the current default, kept here because setDefault below
    // changes it for the whole process.
    const QLocale before;
    TranscriptRecord untitled;
    // In the middle of the month no time zone can move the date into another one, so the test
    // holds wherever it runs.
    untitled.date = DesktopCore::Timestamp{1'700'000'000, 0}; // mid-November 2023
    TranscriptRecord titled = untitled;
    titled.title = "Teamoverleg";
    // The month is looked up with its exact capitals, so the table follows each language: Dutch
    // writes it in lower case.
    const struct {
        const char* locale;
        const char* month;
    } cases[] = {{"en_US", "Nov"}, {"nl_NL", "nov"}, {"de_DE", "Nov"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(test.locale)));
        // The argument is the name for a transcript without a title; as this one has a date, the
        // date is expected instead.
        const auto shown = untitled.displayTitle("Naamloos");
        EXPECT_NE(shown.find(test.month), std::string::npos) << shown;
        EXPECT_NE(shown.find("2023"), std::string::npos) << shown;
        EXPECT_NE(shown.find(':'), std::string::npos) << "with its time: " << shown;
        EXPECT_TRUE(untitled.matches(test.month, "Naamloos"));
        EXPECT_TRUE(titled.matches(test.month, "Naamloos")) << "a titled transcript is found by its date too";
        // The Dutch abbreviation for March occurs in neither the title nor the date, which shows
        // that matching is not simply always true.
        EXPECT_FALSE(titled.matches("mrt", "Naamloos"));
    }
    // The checks in the loop record a failure and carry on, so the old locale is also put back
    // when one of them fails.
    QLocale::setDefault(before);
}

} // namespace
} // namespace Korvane
