// The video editor's edits of its working copy (files per language, attachments, YouTube
// metadata, translations) and the checks of the workflow folder reply.

#include "Korvane/Admin/Content/News/RecordPickerOption.h"
#include "Korvane/Admin/Content/Videos/VideoLibrary.h"
#include "Korvane/Admin/Content/Videos/VideoMedia.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <vector>

#include <optional>

#include <cstdint>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;

// Builds an array value of text ids, the shape in which one language's files are stored under
// "videoFiles". An empty argument list gives an empty array, which still counts as a list.
AnyValue list(std::initializer_list<const char*> ids)
{
    AnyValue::Array made;
    for (const auto* id : ids) made.emplace_back(AnyValue(id));
    return AnyValue(std::move(made));
}

TEST(VideoEditorEdits, AnUploadReplacesTheFileOfItsLanguageAndKeepsTheOthers)
{
    // Two languages start with one file each, so the test can tell a replacement (nl), an addition
    // (de) and an untouched neighbour (en) apart within one record.
    Record values{{"videoFiles", AnyValue::map({{"nl", list({"old-nl"})}, {"en", list({"old-en"})}})}};
    setVideoFile(values, "nl", "new-nl");
    setVideoFile(values, "de", "new-de");
    EXPECT_EQ(videoFile(values, "nl"), "new-nl");
    EXPECT_EQ(videoFile(values, "en"), "old-en");
    EXPECT_EQ(videoFile(values, "de"), "new-de");
    // An empty id clears the language: the key "en" stays in the map and its list becomes empty.
    // The check below reads through that key, so it relies on the entry still being there.
    setVideoFile(values, "en", "");
    EXPECT_EQ(values.at("videoFiles")["en"]->arrayValue()->size(), 0u) << "no file keeps the language with an empty list";

    // Any other shape counts as no files: the pickers show none and a choice starts a new map.
    struct Case {
        const char* name;
        AnyValue stored;
    };
    // The last two shapes hold a perfectly good "nl" list beside a bad "en". They show that the
    // map is judged as a whole: one malformed language makes videoFile return an empty id for "nl"
    // too.
    for (const auto& test : std::vector<Case>{{"text", AnyValue("not a map")},
                                              {"one language as text", AnyValue::map({{"nl", list({"a"})}, {"en", AnyValue("x")}})},
                                              {"an id that is a number", AnyValue::map({{"nl", list({"a"})}, {"en", AnyValue(AnyValue::Array{AnyValue(7)})}})}}) {
        Record broken{{"videoFiles", test.stored}};
        EXPECT_TRUE(videoFilesByLanguage(broken).empty()) << test.name;
        EXPECT_EQ(videoFile(broken, "nl"), "") << test.name;
        setVideoFile(broken, "fr", "x");
        // Comparing the whole map, not just "fr", proves that the earlier "nl" entry does not
        // survive the write. After a malformed start the result is exactly one language with one
        // id.
        EXPECT_EQ(*broken.at("videoFiles").mapValue(), (AnyValue::Map{{"fr", list({"x"})}})) << test.name;
    }
}

TEST(VideoEditorEdits, AttachmentsAppendInOrderAndDetachingRemovesEveryCopy)
{
    // The record has no "bestanden" key yet, so the first attach also has to create the list.
    // Attaching "A" a second time adds another entry instead of being ignored, which gives A, B,
    // A.
    Record values;
    attachFile(values, {"A", {{"naam", AnyValue("first.pdf")}}});
    attachFile(values, {"B", {}});
    attachFile(values, {"A", {{"naam", AnyValue("first.pdf")}}});
    auto& attached = *values.at("bestanden").arrayValue();
    ASSERT_EQ(attached.size(), 3u);
    EXPECT_EQ(*attached[0]["displayName"]->stringValue(), "first.pdf");
    EXPECT_EQ(*attached[1]["displayName"]->stringValue(), "B") << "a record without a name is named by its id";
    // An entry without a text id is no copy of any file and stays.
    auto withLoose = attached;
    // withLoose is a copy, because auto drops the reference, so this entry reaches the record
    // through the assignment that follows. It has a display name but no "id", and therefore cannot
    // match the id given to detachFile.
    withLoose.emplace_back(AnyValue::map({{"displayName", "loose"}}));
    values["bestanden"] = AnyValue(withLoose);
    detachFile(values, "A");
    EXPECT_FALSE(isAttached(values, "A"));
    EXPECT_TRUE(isAttached(values, "B"));
    // Four entries went in: A, B, A and the loose one. Detaching "A" takes out both copies, so B
    // and the loose entry remain.
    EXPECT_EQ(values.at("bestanden").arrayValue()->size(), 2u);
}

// A stored attachment keeps its first present name key as stored, whatever its kind.
TEST(VideoEditorEdits, AStoredAttachmentKeepsItsFirstNameAsStored)
{
    const auto number = AnyValue(7);
    const auto nested = AnyValue::map({{"nl", AnyValue("Werkblad")}});
    // An empty displayName in a row means that attachmentEntry must return no entry at all.
    // Otherwise it is the exact value expected under "displayName", which may be a number or a map
    // as well as text.
    const struct {
        const char* name;
        AnyValue stored;
        std::optional<AnyValue> displayName;
    } cases[] = {
        {"no id", AnyValue::map({{"displayName", AnyValue("x")}}), std::nullopt},
        {"an id that is no text", AnyValue::map({{"id", AnyValue(3)}, {"file", AnyValue("a.pdf")}}), std::nullopt},
        {"not a map", AnyValue("a"), std::nullopt},
        {"every name", AnyValue::map({{"id", AnyValue("a")}, {"displayName", AnyValue("Werkblad")}, {"originalFileName", AnyValue("w.pdf")}, {"file", AnyValue("f")}}), AnyValue("Werkblad")},
        {"a number as its name", AnyValue::map({{"id", AnyValue("a")}, {"displayName", number}, {"originalFileName", AnyValue("w.pdf")}}), number},
        {"a map as its name", AnyValue::map({{"id", AnyValue("a")}, {"displayName", nested}, {"file", AnyValue("f")}}), nested},
        {"the original file name", AnyValue::map({{"id", AnyValue("a")}, {"originalFileName", AnyValue("w.pdf")}, {"file", AnyValue("f")}}), AnyValue("w.pdf")},
        {"the file", AnyValue::map({{"id", AnyValue("a")}, {"file", AnyValue("f")}}), AnyValue("f")},
        {"only the id", AnyValue::map({{"id", AnyValue("a")}, {"extra", AnyValue(1)}}), AnyValue("a")},
    };
    for (const auto& c : cases) {
        const auto entry = attachmentEntry(c.stored);
        ASSERT_EQ(entry.has_value(), c.displayName.has_value()) << c.name;
        if (entry) {
            // The whole entry is compared, so other stored keys must be gone: "extra",
            // "originalFileName" and "file" do not carry over. The rows fix the order of
            // preference as displayName, originalFileName, file and finally the id.
            EXPECT_EQ(*entry, AnyValue::map({{"id", AnyValue("a")}, {"displayName", *c.displayName}})) << c.name;
        }
    }
    // The rows are picked by position: 4 is the number used as a name and 0 is the map without an
    // id. Inserting or reordering rows above changes what these checks test.
    const Record stored{{"bestanden", AnyValue::array({cases[4].stored, cases[0].stored})}};
    EXPECT_EQ(*videoEditorValues(stored, "demoschool").at("bestanden").arrayValue(), AnyValue::Array{*attachmentEntry(cases[4].stored)})
        << "the loading keeps the entries with an id";

    // The reading of the working copy is strict where the loading above is selective. A single
    // text entry among the maps empties the whole selection, even though the map beside it has an
    // id.
    EXPECT_TRUE(selectedAttachments({{"bestanden", AnyValue::array({cases[4].stored, AnyValue("loose")})}}).empty())
        << "a list that is not all maps counts as none";
    EXPECT_TRUE(selectedAttachments({{"bestanden", AnyValue("a")}}).empty());
}

TEST(VideoEditorEdits, MetadataFillsTheRecordAndRemovesWhatTheReplyLacks)
{
    // title is what "titel" must hold afterwards, and hasPublished says whether
    // "youtubePublishedAt" may still exist. The two fields react differently when the reply lacks
    // them.
    struct Case {
        const char* name;
        Record metadata;
        std::string title;
        bool hasPublished;
    };
    const Case cases[] = {
        {"a full reply", {{"id", AnyValue("dQw4w9WgXcQ")}, {"title", AnyValue("T")}, {"description", AnyValue("D")},
                          {"thumbnailUrl", AnyValue("https://i/x.jpg")}, {"duration", AnyValue("PT3M")}, {"publishedAt", AnyValue("2024")}},
         "T", true},
        {"no title and no date", {{"id", AnyValue("dQw4w9WgXcQ")}}, "", false},
    };
    for (const auto& test : cases) {
        // The record starts with values from an earlier video, so anything the call fails to
        // overwrite or remove would show up as "earlier" or "old".
        Record values{{"titel", AnyValue("earlier")}, {"beschrijving", AnyValue("earlier")}, {"youtubePublishedAt", AnyValue("old")}};
        applyYouTubeMetadata(values, test.metadata, "https://youtu.be/dQw4w9WgXcQ");
        // With no title in the reply the key stays and holds empty text; at() would throw if it
        // had been removed. The publication date is treated the other way round, and its key
        // disappears.
        EXPECT_EQ(*values.at("titel").stringValue(), test.title) << test.name;
        EXPECT_EQ(values.contains("youtubePublishedAt"), test.hasPublished) << test.name;
        // The link comes from the address passed as the third argument, since neither metadata
        // record contains one.
        EXPECT_EQ(*values.at("link").stringValue(), "https://youtu.be/dQw4w9WgXcQ") << test.name;
        EXPECT_EQ(values.at("isExterneLink").boolValue(), true) << test.name;
        EXPECT_EQ(*values.at("youtubeId").stringValue(), "dQw4w9WgXcQ") << test.name;
    }
}

TEST(VideoEditorEdits, ATranslationReplyMergesPerFieldAndTypingMakesOneLanguage)
{
    Record values{{"translations", AnyValue::map({{"en", AnyValue::map({{"titel", "Old"}, {"beschrijving", "Kept"}})}})}};
    // The reply names only "titel" for "en", so the stored "beschrijving" of that language must
    // survive, while "de" is new and is added as a whole. Merging per language instead of per
    // field would lose "Kept".
    mergeVideoTranslations(values, {{"en", AnyValue::map({{"titel", "New"}})}, {"de", AnyValue::map({{"titel", "Neu"}})}});
    EXPECT_EQ(videoTranslation(values, "en", "titel"), "New");
    EXPECT_EQ(videoTranslation(values, "en", "beschrijving"), "Kept");
    EXPECT_EQ(videoTranslation(values, "de", "titel"), "Neu");
    // An empty reply is a valid merge that changes nothing: "en" and "de" both remain.
    mergeVideoTranslations(values, {});
    EXPECT_EQ(values.at("translations").mapValue()->size(), 2u);

    // A malformed map counts as empty: typing stores only the edited language.
    Record broken{{"translations", AnyValue::map({{"en", AnyValue("not a map")}})}};
    EXPECT_EQ(videoTranslation(broken, "en", "titel"), "");
    setVideoTranslation(broken, "fr", "beschrijving", "");
    // Typing an empty text still stores it, so "fr" holds "beschrijving" with "" and not an empty
    // map. The malformed "en" entry is dropped by the same write.
    EXPECT_EQ(*broken.at("translations").mapValue(), (AnyValue::Map{{"fr", AnyValue::map({{"beschrijving", ""}})}}));
}

// The defaults describe a reply that is accepted when the result is well formed. A test passes a
// different status or workflow to break just that one part.
AnyValue folderReply(AnyValue result, AnyValue status = AnyValue(200), const char* workflow = "nextcloudListFolders")
{
    return AnyValue::map({{"workflow", workflow}, {"status", std::move(status)}, {"result", std::move(result)}});
}
AnyValue folder(const char* name, const char* path) { return AnyValue::map({{"name", name}, {"path", path}}); }

TEST(VideoEditorEdits, TheOrderKeepsAnyWholeNumberAndAnythingElseLeavesNone)
{
    // An empty stored means that the typed text must leave the record without an "order" key.
    struct Case {
        const char* typed;
        std::optional<std::int64_t> stored;
    };
    // The accepted texts run up to the largest 64-bit value. "99999999999999999999" has only
    // digits but does not fit in 64 bits, so it is refused instead of being clamped. A leading
    // sign is fine, yet a lone "+", a leading space or trailing letters are not.
    const std::vector<Case> cases{{"+12", 12},         {"-3", -3},           {"2500000", 2500000}, {"9223372036854775807", INT64_MAX},
                                  {"12a", std::nullopt}, {"1.5", std::nullopt}, {" 7", std::nullopt}, {"", std::nullopt},
                                  {"+", std::nullopt},  {"99999999999999999999", std::nullopt}};
    for (const auto& entry : cases) {
        // The record begins with order 5, so refused text has to remove the previous number.
        // Leaving it in place would fail the check for a missing key.
        Record values{{"order", AnyValue(std::int64_t{5})}};
        setVideoOrder(values, entry.typed);
        if (entry.stored) {
            ASSERT_TRUE(values.contains("order")) << entry.typed;
            EXPECT_EQ(values.at("order"), AnyValue(*entry.stored)) << entry.typed;
            // The number is written back in its plain form, so "+12" is stored as 12 and shown as
            // "12".
            EXPECT_EQ(videoOrderText(values), std::to_string(*entry.stored));
        } else {
            EXPECT_FALSE(values.contains("order")) << entry.typed;
        }
    }
    EXPECT_EQ(videoOrderText(Record{}), "");
}

TEST(VideoEditorEdits, SubjectsKeepAStoredChoiceAndTheListFiltersByCategoryAndText)
{
    // The second subject has no fields at all, which exercises the fallback from name to id.
    const std::vector<AdminManagedRecord> subjects{{"wiskunde", {{"naam", AnyValue("Wiskunde")}}}, {"nl", {}}};
    const auto ids = [](const std::vector<VideoSubjectOption>& options) {
        std::vector<std::string> out;
        for (const auto& option : options) out.push_back(option.id);
        return out;
    };
    // The list opens with an option whose id is empty, followed by the subjects in the order
    // given. A current choice that is already among them adds no second entry; an unknown one is
    // appended at the end.
    EXPECT_EQ(ids(videoSubjectOptions(subjects, "")), (std::vector<std::string>{"", "wiskunde", "nl"}));
    EXPECT_EQ(ids(videoSubjectOptions(subjects, "wiskunde")), (std::vector<std::string>{"", "wiskunde", "nl"}));
    const auto kept = videoSubjectOptions(subjects, "oud-vak");
    EXPECT_EQ(ids(kept), (std::vector<std::string>{"", "wiskunde", "nl", "oud-vak"})) << "a subject no longer loaded stays visible";
    EXPECT_EQ(kept[2].label, "nl") << "a subject without a name shows its id";

    const AdminManagedRecord learning{"a", {{"titel", AnyValue("Breuken")}, {"beschrijving", AnyValue("Delen en vermenigvuldigen")},
                                            {"categorie", AnyValue("leren")}}};
    const AdminManagedRecord uncategorised{"b", {{"titel", AnyValue("Zonder")}}};
    struct Case {
        // The rows point at the two records above instead of copying them, so those records must
        // outlive the loop.
        const AdminManagedRecord* record;
        std::string category;
        std::string query;
        bool shown;
    };
    // Category and text must both match, and an empty one does not restrict. " BREUK " finds
    // "Breuken", so the query is trimmed and case is ignored; "vermenigvuld" is found in the
    // description. The query "leren" finds nothing because the category is not part of the
    // searched text. A record without a category is hidden as soon as one is chosen.
    for (const auto& entry : std::vector<Case>{{&learning, "", "", true},
                                               {&learning, "leren", " BREUK ", true},
                                               {&learning, "leren", "vermenigvuld", true},
                                               {&learning, "beheer", "", false},
                                               {&learning, "", "leren", false},
                                               {&uncategorised, "leren", "", false},
                                               {&uncategorised, "", "  ", true}})
        EXPECT_EQ(videoMatchesFilter(*entry.record, entry.category, entry.query), entry.shown)
            << entry.record->id << " " << entry.category << " '" << entry.query << "'";
}

TEST(WorkflowFolderReply, OnlyAWellFormedReplyOfTheFolderWorkflowIsRead)
{
    // This is the well-formed result from which the refused replies below are derived. A folder is
    // read as a pair of name and path, so second in the check below is the path.
    const auto good = AnyValue::map({{"currentPath", "/Video's"}, {"parentPath", "/"},
                                     {"folders", AnyValue(AnyValue::Array{folder("2025", "/Video's/2025")})}});
    const auto read = workflowFoldersFromReply(folderReply(good));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->current, "/Video's");
    EXPECT_EQ(read->parent, "/");
    ASSERT_EQ(read->folders.size(), 1u);
    EXPECT_EQ(read->folders[0].second, "/Video's/2025");
    // The outer result is dereferenced directly, so this reply must be accepted even though its
    // parent is a number. A parent that is text but a bad path is stricter: the "/a/../b" row
    // below refuses the entire reply.
    EXPECT_FALSE(workflowFoldersFromReply(folderReply(AnyValue::map({{"currentPath", "/"}, {"parentPath", AnyValue(3)},
                                                                     {"folders", AnyValue(AnyValue::Array{})}})))
                     ->parent)
        << "a parent that is no text is none";

    struct Case {
        const char* name;
        AnyValue reply;
    };
    // Copies the good result and replaces one key, so a refusal can be traced to that key alone.
    // The captured map itself stays unchanged for the next row.
    const auto with = [&](const char* key, AnyValue value) {
        auto map = *good.mapValue();
        map[key] = std::move(value);
        return folderReply(AnyValue(std::move(map)));
    };
    // The statuses 199 and 300 sit just outside the accepted range, and the text "200" shows that
    // the type counts as well. One bad folder refuses the whole list: "/a" is fine, but "/b/./c"
    // beside it leaves no partial result.
    const Case refused[] = {
        {"another workflow's reply", folderReply(good, AnyValue(200), "videoCreate")},
        {"status 300", folderReply(good, AnyValue(300))},
        {"status 199", folderReply(good, AnyValue(199))},
        {"status as text", folderReply(good, AnyValue("200"))},
        {"no result", AnyValue::map({{"workflow", "nextcloudListFolders"}, {"status", 200}})},
        {"a relative current path", with("currentPath", AnyValue("Video's"))},
        {"a dot-dot parent", with("parentPath", AnyValue("/a/../b"))},
        {"a folder with a backslash", with("folders", AnyValue(AnyValue::Array{folder("x", "/a\\b")}))},
        {"a folder without a name", with("folders", AnyValue(AnyValue::Array{folder("", "/a")}))},
        {"a name of 301 characters", with("folders", AnyValue(AnyValue::Array{folder(std::string(301, 'n').c_str(), "/a")}))},
        {"one good and one bad folder", with("folders", AnyValue(AnyValue::Array{folder("a", "/a"), folder("b", "/b/./c")}))},
        {"a control character", with("currentPath", AnyValue("/a\nb"))},
    };
    for (const auto& test : refused) EXPECT_FALSE(workflowFoldersFromReply(test.reply)) << test.name;
}

TEST(VideoWorkflowReply, OnlyASuccessOfTheAskedWorkflowCountsAndTheChatLeads)
{
    struct Case {
        const char* name;
        const char* reply;
        // There are two levels of absence. An empty outer value means the reply is refused; a
        // filled outer value with an empty inner one means the workflow succeeded but gave no
        // usable id.
        std::optional<std::optional<std::string>> run;
    };
    // The expected values depend on their type: std::nullopt empties the outer level, while
    // std::optional<std::string>() fills it with an empty inner value. Swapping them would turn
    // "accepted without an id" into "refused".
    const Case cases[] = {
        {"a run", R"({"workflow":"videoCreate","status":202,"runId":"r1"})", std::optional<std::string>("r1")},
        {"chat before run", R"({"workflow":"videoCreate","status":200,"runId":"r1","chatId":"c1"})", std::optional<std::string>("c1")},
        {"neither", R"({"workflow":"videoCreate","status":299})", std::optional<std::string>()},
        {"a run id that is no text", R"({"workflow":"videoCreate","status":200,"runId":7})", std::optional<std::string>()},
        {"another workflow", R"({"workflow":"videoYoutubePublish","status":200,"runId":"r1"})", std::nullopt},
        {"status 300", R"({"workflow":"videoCreate","status":300})", std::nullopt},
        {"status 199", R"({"workflow":"videoCreate","status":199})", std::nullopt},
        {"status as text", R"({"workflow":"videoCreate","status":"200"})", std::nullopt},
        {"status as fraction", R"({"workflow":"videoCreate","status":200.5})", std::nullopt},
        {"no status", R"({"workflow":"videoCreate"})", std::nullopt},
        {"not a map", R"([1])", std::nullopt},
    };
    for (const auto& test : cases) {
        // The reply goes through the JSON parser first, so the number kinds are those that parsing
        // yields, such as 200.5 for the fraction row. Each reply is checked against the same asked
        // workflow, which is why the publish reply is refused despite its status of 200.
        EXPECT_EQ(workflowRunFromReply(TestSupport::parsedAnyValue(test.reply), videoCreateWorkflow), test.run) << test.name;
    }
}

TEST(VideoEditorValues, TheImageAndFilesAreTakenWholeOrNotAtAll)
{
    // Stored files are references with a path such as "bestanden/beeld", whereas the editor works
    // with the bare id "beeld". The cases below check that conversion.
    const AnyValue image(DesktopCore::DocumentReference{"(default)", "bestanden/beeld"});
    const AnyValue clip(DesktopCore::DocumentReference{"(default)", "bestanden/clip"});
    const struct {
        const char* what;
        Record stored;
        AnyValue::Array image;
        AnyValue::Map files;
    } cases[] = {
        {"references", {{"afbeelding", AnyValue::array({image})}, {"videoFiles", AnyValue::map({{"nl", AnyValue::array({clip})}})}},
         {AnyValue("beeld")}, {{"nl", list({"clip"})}}},
        {"a text among the references",
         {{"afbeelding", AnyValue::array({image, AnyValue("los")})}, {"videoFiles", AnyValue::map({{"nl", AnyValue::array({clip, AnyValue(3)})}})}},
         {}, {}},
        {"one language not a list", {{"videoFiles", AnyValue::map({{"nl", AnyValue::array({clip})}, {"en", AnyValue("kapot")}})}}, {}, {}},
        {"neither a list nor a map", {{"afbeelding", AnyValue("geen lijst")}, {"videoFiles", AnyValue::array({clip})}}, {}, {}},
        {"missing", {}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto values = videoEditorValues(c.stored, "demoschool");
        // at() throws on a missing key, so even an empty stored record must yield both fields, as
        // an empty list and an empty map.
        EXPECT_EQ(values.at("afbeelding"), AnyValue(c.image)) << c.what;
        EXPECT_EQ(values.at("videoFiles"), AnyValue(c.files)) << c.what;
    }
}

TEST(VideoEditorValues, DefaultsByTenantAndStoredValuesKeptAsTheyAre)
{
    // Wraps a status in the "_fl_meta_" map, where the stored record keeps it. The editor's values
    // carry it under "_nativeStatus" instead.
    const auto meta = [](AnyValue status) { return AnyValue::map({{"status", std::move(status)}}); };
    const struct {
        const char* what;
        Record stored;
        const char* tenant;
        AnyValue status;
        AnyValue visibility;
    } cases[] = {
        {"new video of the default tenant", {}, "default", AnyValue("draft"), AnyValue("e-learning")},
        {"new video of a school", {}, "demoschool", AnyValue("publish"), AnyValue("public")},
        {"stored review", {{"_fl_meta_", meta(AnyValue("review"))}}, "demoschool", AnyValue("review"), AnyValue("public")},
        {"stored status that is no text", {{"_fl_meta_", meta(AnyValue(7))}}, "demoschool", AnyValue(7), AnyValue("public")},
        {"meta without a status", {{"_fl_meta_", AnyValue::map({{"created", 1}})}, {"visibility", "public"}}, "default",
         AnyValue("draft"), AnyValue("public")},
    };
    for (const auto& c : cases) {
        const auto values = videoEditorValues(c.stored, c.tenant);
        EXPECT_EQ(values.at("_nativeStatus"), c.status) << c.what;
        EXPECT_EQ(values.at("visibility"), c.visibility) << c.what;
        EXPECT_EQ(values.at("order"), AnyValue(0)) << c.what;
        EXPECT_EQ(values.at("categorie"), AnyValue("ontdekken")) << c.what;
    }

    // The stored record mixes a known field with three keys that must not reach the working copy.
    // "school" is dropped even though it matches the tenant, and "_fl_meta_" goes because its
    // status has its own key.
    const Record stored{{"titel", "Bestaand"}, {"school", "demoschool"}, {"onbekend", "weg"}, {"_fl_meta_", meta(AnyValue("publish"))}};
    const auto values = videoEditorValues(stored, "demoschool");
    EXPECT_EQ(values.at("titel"), AnyValue("Bestaand"));
    EXPECT_FALSE(values.contains("onbekend")) << "keys outside the record's own are dropped";
    EXPECT_FALSE(values.contains("school"));
    EXPECT_FALSE(values.contains("_fl_meta_"));
}

TEST(VideoMediaFiles, ImagesFirstEachFileOnceAndOnlyTextIDsOfAttachments)
{
    const DesktopCore::DocumentReference image{"(default)", "bestanden/beeld"};
    const DesktopCore::DocumentReference clip{"(default)", "bestanden/clip"};
    // "beeld" occurs both as the image and as an attachment, to test that it is listed once. The
    // text under "en" does not discard the "nl" clip here, unlike in the editor's values, where
    // one bad language empties the map.
    const Record stored{{"afbeelding", AnyValue::array({AnyValue(image)})},
                        {"videoFiles", AnyValue::map({{"nl", AnyValue::array({AnyValue(clip)})}, {"en", AnyValue("kapot")}})},
                        {"bestanden", AnyValue::array({AnyValue::map({{"id", "beeld"}}), AnyValue::map({{"id", 4}}), AnyValue("los"),
                                                       AnyValue::map({{"id", "werkblad"}})})}};
    std::vector<std::string> images;
    // The order is image, video file, attachment. The attachment with the numeric id 4 and the
    // entry "los" are skipped without affecting "werkblad" after them. The second argument
    // receives the image ids separately and can be left out, as in the last check.
    EXPECT_EQ(videoMediaFileIDs(stored, &images), (std::vector<std::string>{"beeld", "clip", "werkblad"}));
    EXPECT_EQ(images, (std::vector<std::string>{"beeld"}));
    EXPECT_TRUE(videoMediaFileIDs({{"afbeelding", AnyValue("geen lijst")}}).empty());
}

// A library record's picker option: its name verbatim, its id where it has no name, tagged with its id.
TEST(RecordPickerOption, LabelsByNameAndTagsById)
{
    struct Case {
        const char* what;
        AdminManagedRecord record;
        AdminPickerOption expected;
    };
    // The name must be text to serve as the label: the number 3 falls back to the id "img-3", just
    // like a missing name. "ADMIN.Zomer" has to come through unchanged.
    const Case cases[] = {
        {"named", {"img-1", {{"naam", AnyValue("ADMIN.Zomer")}}}, {"img-1", "ADMIN.Zomer"}},
        {"no name", {"img-2", {}}, {"img-2", "img-2"}},
        {"a name of no text", {"img-3", {{"naam", AnyValue(3)}}}, {"img-3", "img-3"}},
    };
    for (const auto& test : cases) EXPECT_EQ(recordPickerOption(test.record), test.expected) << test.what;
}

} // namespace
} // namespace Korvane::Admin
