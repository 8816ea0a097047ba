// The document-template lists against korvane-backend over the REST client with the demo seed, as
// the board administrator: two editors saving one list (the second is told it changed elsewhere and
// writes nothing), the Word file of a saved list marked in use and released when the list drops it,
// and the refusals before anything is sent. AI authoring over the fake model server: the revision a
// proposal gives is the only one preview and save accept, and without a server nothing is made up.
// A Word file written by python-docx imports as one written by hand does.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/DocumentTemplates/TemplateStore.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "WordFixture.h"
#include "support/FakeOllamaServer.h"
#include "support/TemporaryFolder.h"

#include "CloudBackend/Server/ChatFunctions.h"
#include "CloudBackend/Server/DocumentTemplateFunctions.h"

#include "Korvane/FileRules/FileFailure.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using A = AnyValue::Array;
using M = AnyValue::Map;

// The id serves both as folder and as file prefix: entry("a1", "Brief ouders") gets a storagePath
// ending in files/a1/a1-Brief ouders.docx. The tests that follow a file's mark use the same id as
// the name of its record in "bestanden", which is how list entry and record are tied together.
AnyValue entry(const std::string& id, const std::string& name)
{
    return AnyValue(AnyValue::Map{{"id", AnyValue(id)}, {"name", AnyValue(name)}, {"description", AnyValue("")},
                                  {"visualType", AnyValue("overig")}, {"fileName", AnyValue(name + ".docx")},
                                  {"storagePath", AnyValue("tenantDocs/demoschool/adminDocs/files/" + id + "/" + id + "-" + name + ".docx")},
                                  {"fields", AnyValue(A{})}, {"enabled", AnyValue(true)}});
}

// Gives each test a signed-in console whose organisation starts without templates. The helpers
// turn the model's callbacks into plain return values by spinning until the answer is there.
// Results are checked in the server's own store through served.local, so that a test sees what was
// written and not what the model believes.
class TemplateStoreEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    void SetUp() override
    {
        // The order matters: the list is removed before the model is opened and loaded, so the
        // model starts from the record without it. ASSERT_NO_FATAL_FAILURE is needed because a
        // fatal failure inside a called function leaves that function only, and the set-up would
        // carry on.
        ASSERT_NO_FATAL_FAILURE(startSession());
        // These cases start from an organisation without templates; the seed's letter is the editor's.
        ASSERT_TRUE(served.local->firestore()->document("tenants/demoschool").update(
            {{"branding.documentTemplates", CloudBackend::FieldValue::deleteField()}}));
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
        ASSERT_TRUE(loadModel());
    }

    // An empty school asks for the organisation's own list. When no answer comes in time the wait
    // is reported as a failure and the caller still gets an error result, so its own ASSERT can
    // end the test in the normal way.
    AdminResult<NativeTemplateScope> load(const std::string& school = {})
    {
        // Shared with the callback, which may still come after a wait that gave up.
        auto result = std::make_shared<std::optional<AdminResult<NativeTemplateScope>>>();
        model->loadTemplateScope(school, [result](auto loaded) { *result = std::move(loaded); });
        EXPECT_TRUE(spinUntil([&] { return result->has_value(); }));
        return *result ? std::move(**result) : AdminResult<NativeTemplateScope>(std::unexpected(unavailableFailure()));
    }
    // Replaces the whole list, so a caller that wants to keep earlier entries has to send them
    // again. False means a refusal or no answer in time; the latter also fails the test here. The
    // reason for a refusal is read afterwards from model->error().
    bool save(const NativeTemplateScope& scope, const A& templates)
    {
        auto saved = std::make_shared<std::optional<bool>>();
        model->saveDocumentTemplates(scope, templates, [saved](AdminResult<void> ok) { *saved = ok.has_value(); });
        EXPECT_TRUE(spinUntil([&] { return saved->has_value(); }));
        return saved->value_or(false);
    }
    // A missing record, a missing house style and a missing list all come back as an empty list,
    // so callers can compare without checking each step. The list is copied out because the
    // pointers lead into `data`, which ends with this function.
    A storedList() const
    {
        auto snapshot = served.local->firestore()->document("tenants/demoschool").get();
        if (!snapshot || !snapshot->exists()) return {};
        const AnyValue data(snapshot->data());
        const auto* branding = data["branding"];
        const auto* list = branding ? (*branding)["documentTemplates"] : nullptr;
        return list && list->arrayValue() ? *list->arrayValue() : A{};
    }
    // The template's Word file as the model fetches it into `folder`.
    AdminResult<std::filesystem::path> download(const AnyValue& template_, const std::filesystem::path& folder)
    {
        // Shared with the callback for the same reason as in load(): an answer that comes after
        // the wait has ended must still have somewhere to go.
        auto result = std::make_shared<std::optional<AdminResult<std::filesystem::path>>>();
        model->downloadDocumentTemplate(rest->storage(), template_, folder,
                                        [result](auto file) { *result = std::move(file); });
        EXPECT_TRUE(spinUntil([&] { return result->has_value(); }));
        return *result ? std::move(**result)
                       : AdminResult<std::filesystem::path>(std::unexpected(unavailableFailure()));
    }
    // Has three outcomes. Nothing is returned when the record is missing or carries no boolean
    // mark; otherwise the mark itself. A test for a released file therefore compares with false,
    // which demands that the mark was really written back and not just absent.
    std::optional<bool> fileInUse(const std::string& id) const
    {
        auto snapshot = served.local->firestore()->document("bestanden/" + id).get();
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        const auto* mark = snapshot->get("documentTemplateInUse");
        return mark ? mark->boolValue() : std::nullopt;
    }
};

TEST_F(TemplateStoreEndToEnd, TheSecondOfTwoEditorsIsToldTheListChangedElsewhere)
{
    // Both scopes are loaded before either is saved, so the second one describes a state that the
    // first save makes outdated.
    auto first = load();
    auto second = load();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->reference.path(), "tenants/demoschool");
    EXPECT_TRUE(first->canEdit);
    EXPECT_TRUE(first->templates.empty()) << "the seed's record has no list yet";
    const auto before = served.local->firestore()->document("tenants/demoschool").get();
    ASSERT_TRUE(before && before->get("branding"));
    // Copied before the first save, while the set-up has the list removed. It is the yardstick for
    // everything else in the house style.
    const auto brandingBefore = *before->get("branding");

    ASSERT_TRUE(save(*first, A{entry("a1", "Brief ouders")})) << model->error().value_or("");
    EXPECT_EQ(storedList(), (A{entry("a1", "Brief ouders")}));
    // The scope still says editable, so the refusal comes from the changed list and not from
    // missing rights. The error and the unchanged store are both checked: a message alone would
    // not prove that nothing was written.
    EXPECT_FALSE(save(*second, A{entry("b1", "Verslag")}));
    EXPECT_EQ(model->error(), adminLocalized("NATIVE.CHANGED_ELSEWHERE"));
    EXPECT_NE(model->error(), std::optional<std::string>("NATIVE.CHANGED_ELSEWHERE")) << "the words, not the key";
    EXPECT_EQ(storedList(), (A{entry("a1", "Brief ouders")})) << "nothing of the second save is written";
    // The first save wrote the list alone: the rest of the house style is as it was.
    const auto after = served.local->firestore()->document("tenants/demoschool").get();
    ASSERT_TRUE(after && after->get("branding"));
    auto brandingAfter = *after->get("branding");
    // The list is taken out of the copy because brandingBefore had none. What is left must be
    // equal, which would fail if the save wrote back a house style with keys lost or added.
    brandingAfter.mapValue()->erase("documentTemplates");
    EXPECT_EQ(brandingAfter, brandingBefore);

    // Over a fresh load the second editor's change goes through.
    auto fresh = load();
    ASSERT_TRUE(fresh);
    // The first editor's entry is sent along, since the saved list takes the place of the stored
    // one. With b1 alone, a1 would be dropped.
    EXPECT_TRUE(save(*fresh, A{entry("a1", "Brief ouders"), entry("b1", "Verslag")}));
    EXPECT_EQ(storedList().size(), 2u);
}

TEST_F(TemplateStoreEndToEnd, AListsWordFileIsAdoptedOnSaveAndReleasedWhenDropped)
{
    // This id names the file record and, further down, the list entry, so saving the list can find
    // the record.
    const std::string id = "4f1c2a9e-7d2b-4c1e-9a55-0e6b7f3d2c10";
    ASSERT_TRUE(served.local->firestore()->document("bestanden/" + id).set(
        {{"file", AnyValue("Brief ouders.docx")}, {"tenant", AnyValue("demoschool")}}));
    // Another tenant's file of the same id is never marked.
    ASSERT_TRUE(served.local->firestore()->document("bestanden/other-tenant-file").set({{"tenant", AnyValue("elders")}}));
    auto scope = load();
    ASSERT_TRUE(scope);
    // Both ids are in the saved list and the save succeeds, yet only the record of this tenant
    // gets a mark. The other record exists without one, which fileInUse() reports as no value.
    ASSERT_TRUE(save(*scope, A{entry(id, "Brief ouders"), entry("other-tenant-file", "Elders")})) << model->error().value_or("");
    // Read without waiting: the mark has to be there by the time the save reports success. The
    // release at the end of the test has no such promise and is polled.
    EXPECT_EQ(fileInUse(id), true);
    EXPECT_EQ(fileInUse("other-tenant-file"), std::nullopt);

    // A new load is needed because the save above changed the stored list. Over the old scope this
    // save would be refused as changed elsewhere.
    scope = load();
    ASSERT_TRUE(scope);
    ASSERT_TRUE(save(*scope, A{}));
    EXPECT_TRUE(storedList().empty());
    // The release is not waited for.
    EXPECT_TRUE(spinUntil([&] { return fileInUse(id) == false; }));
}

// A list the backend rewrote itself (as the AI authoring's save does) leaves its dropped file marked
// until the model's release is asked for.
TEST_F(TemplateStoreEndToEnd, TheModelsReleaseFreesAFileTheListNoLongerNames)
{
    // First brings the file into use through a normal save, then empties the list behind the
    // model's back, so that the release can be seen on its own.
    const std::string id = "9b2e4d1a-3c5f-4e7a-8b9c-1d2e3f4a5b6c";
    ASSERT_TRUE(served.local->firestore()->document("bestanden/" + id).set(
        {{"file", AnyValue("Verslag.docx")}, {"tenant", AnyValue("demoschool")}}));
    auto scope = load();
    ASSERT_TRUE(scope);
    ASSERT_TRUE(save(*scope, A{entry(id, "Verslag")})) << model->error().value_or("");
    ASSERT_EQ(fileInUse(id), true);
    auto record = served.local->firestore()->document("tenants/demoschool").get();
    ASSERT_TRUE(record && record->exists());
    // A copy of the whole record, because set() below is given the complete document. Only the
    // list inside the house style is replaced; the other keys must travel along or they would be
    // lost.
    auto data = record->data();
    (*data.at("branding").mapValue())["documentTemplates"] = AnyValue(A{});
    ASSERT_TRUE(served.local->firestore()->document("tenants/demoschool").set(data));
    // Without this check the last one would prove little, as the file might have been freed by the
    // write itself and not by the call that follows.
    EXPECT_EQ(fileInUse(id), true) << "nothing released it yet";

    // No school is named, which goes with the list emptied above: it belongs to the organisation's
    // record. The mark is polled because the call hands nothing back to wait on.
    model->releaseTemplateFiles(std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return fileInUse(id) == false; }));
}

TEST_F(TemplateStoreEndToEnd, AWordFileImportsToItsObjectFileRecordFieldsAndListEntry)
{
    // One text for several rules. "leerling" is cut in two by a run with bold type, "naam" comes
    // back with blanks inside the braces, and "{{half" and "open}}" stand in two paragraphs. The
    // first must be joined, the second counted once, and the third must give no field.
    const auto docx = TestSupport::wordFile("<w:p><w:r><w:t>Beste {{naam}},</w:t></w:r></w:p>"
                               "<w:p><w:r><w:t>Uw kind {{lee</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>rling}} </w:t></w:r>"
                               "<w:r><w:t>krijgt {{ naam }} en {{datum}}.</w:t></w:r></w:p><w:p><w:r><w:t>{{half</w:t></w:r></w:p>"
                               "<w:p><w:r><w:t>open}}</w:t></w:r></w:p>");
    auto scope = load();
    ASSERT_TRUE(scope);
    auto storage = rest->storage();
    std::optional<bool> imported;
    std::string given;
    // The colon and the question mark are there to be replaced by underscores, and the upper-case
    // extension to be accepted and kept. "Brief: ouders?.DOCX" becomes the file name "Brief_
    // ouders_.DOCX" and, without its extension, the template name "Brief_ ouders_".
    uploadDocumentTemplate(*model, storage, *scope, docx, "Brief: ouders?.DOCX", [&](AdminResult<std::string> id) {
        imported = id.has_value();
        given = id.value_or("");
    });
    ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }));
    ASSERT_TRUE(*imported) << model->error().value_or("");

    const auto list = storedList();
    ASSERT_EQ(list.size(), 1u);
    const auto& added = list.front();
    // The import makes up the id itself, so the test takes it from the stored entry and builds the
    // expected paths from it.
    const auto id = *added["id"]->stringValue();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(given, id) << "the import names the template it added";
    EXPECT_EQ(QString::fromStdString(id), QString::fromStdString(id).toLower());
    EXPECT_EQ(*added["name"], AnyValue("Brief_ ouders_"));
    EXPECT_EQ(*added["fileName"], AnyValue("Brief_ ouders_.DOCX"));
    EXPECT_EQ(*added["visualType"], AnyValue("overig"));
    EXPECT_EQ(*added["enabled"], AnyValue(true));
    const auto path = "tenantDocs/demoschool/adminDocs/files/" + id + "/" + id + "-Brief_ ouders_.DOCX";
    EXPECT_EQ(*added["storagePath"], AnyValue(path));
    std::vector<std::string> names;
    for (const auto& field : *added["fields"]->arrayValue()) names.push_back(*field["name"]->stringValue());
    EXPECT_EQ(names, (std::vector<std::string>{"naam", "leerling", "datum"})) << "split runs joined, repeats once, never across paragraphs";
    const auto* pages = (*added["surveyJson"])["pages"];
    ASSERT_TRUE(pages && pages->arrayValue() && !pages->arrayValue()->empty());
    // One form element for each of the three fields found, so form and fields start out in step.
    EXPECT_EQ((*(*pages)[0])["elements"]->arrayValue()->size(), 3u);

    // The object holds the bytes sent; the file record names it and the tenant, and is in use.
    auto object = served.local->storage()->download(path, 10'000'000, {});
    ASSERT_TRUE(object) << object.error().message;
    EXPECT_EQ(*object, docx);
    // The file record splits the location in two: storagePath is the folder with its closing
    // slash, and file is the name including the id. Put together they give the path of the object,
    // which the list entry holds in one piece.
    auto record = served.local->firestore()->document("bestanden/" + id).get();
    ASSERT_TRUE(record && record->exists());
    EXPECT_EQ(*record->get("tenant"), AnyValue("demoschool"));
    EXPECT_EQ(*record->get("visibility"), AnyValue("admin"));
    EXPECT_EQ(*record->get("file"), AnyValue(id + "-Brief_ ouders_.DOCX"));
    EXPECT_EQ(*record->get("storagePath"), AnyValue("tenantDocs/demoschool/adminDocs/files/" + id + "/"));
    EXPECT_EQ(fileInUse(id), true);
    EXPECT_TRUE(served.local->firestore()->document("folders/demoschool").get()->exists());

    // Too large, the older Word format and an empty file are refused before anything is stored.
    scope = load();
    ASSERT_TRUE(scope);
    struct Refused { const char* why; DesktopCore::Bytes bytes; std::string name; };
    // The first size is 8 x 1,048,576 + 1, one byte above 8 MiB. The .doc row sends the good Word
    // bytes from above, so the extension in the name is the only thing left to refuse it for.
    for (const auto& c : {Refused{"8,388,609 bytes", DesktopCore::Bytes(8'388'609, 'x'), "groot.docx"}, Refused{"a .doc file", docx, "oud.doc"},
                          Refused{"an empty file", {}, "leeg.docx"}}) {
        // Stays unset until the callback has run, which keeps "not answered yet" apart from
        // "refused".
        std::optional<bool> done;
        uploadDocumentTemplate(*model, storage, *scope, c.bytes, c.name, [&](AdminResult<std::string> id) { done = id.has_value(); });
        ASSERT_TRUE(spinUntil([&] { return done.has_value(); }));
        EXPECT_FALSE(*done) << c.why;
        EXPECT_EQ(model->error(), adminLocalized("BRANDING.TEMPLATE_UPLOAD_ERROR")) << c.why;
    }
    // Still the one template imported at the start: none of the three refusals added an entry.
    EXPECT_EQ(storedList().size(), 1u);
}

// A Word file of the old media folder is read where its file record now says it is; without such a
// record, or when that read fails, from the old path itself.
TEST_F(TemplateStoreEndToEnd, AnOldMediaPathIsReadFromTheFolderItsFileRecordNames)
{
    // The resolution is the chat functions' one, which korvane-backend serves beside these.
    CloudBackend::registerChatFunctions(*served.local);
    // The two files have different text, so their bytes show which of the two locations was read.
    const auto moved = TestSupport::wordFile("<w:p><w:r><w:t>Verhuisd</w:t></w:r></w:p>");
    const auto old = TestSupport::wordFile("<w:p><w:r><w:t>Oud</w:t></w:r></w:p>");
    const std::string word = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    // verhuisd.docx is put in both places with different content. If the old path were read in
    // spite of the file record, the read would succeed but give the wrong bytes. oud.docx lies in
    // the old folder alone and gets no record.
    ASSERT_TRUE(served.local->storage()->upload("tenantDocs/demoschool/sharedDocs/files/f1/verhuisd.docx", moved, word, {}, {}));
    ASSERT_TRUE(served.local->storage()->upload("flamelink/media/verhuisd.docx", old, word, {}, {}));
    ASSERT_TRUE(served.local->storage()->upload("flamelink/media/oud.docx", old, word, {}, {}));
    ASSERT_TRUE(served.local->firestore()->document("bestanden/verhuisd").set(
        {{"file", AnyValue("verhuisd.docx")}, {"storagePath", AnyValue("tenantDocs/demoschool/sharedDocs/files/f1/")}}));
    TestSupport::TemporaryFolder folder;
    // A failed download becomes no value, which cannot be confused with a file that was read and
    // turned out different. The bytes are taken from the file on disk, so the fetch is checked to
    // its very end.
    const auto read = [&](const std::string& path) -> std::optional<DesktopCore::Bytes> {
        auto file = download(AnyValue(AnyValue::Map{{"storagePath", AnyValue(path)}}), folder.path());
        if (!file) return std::nullopt;
        std::ifstream in(*file, std::ios::binary);
        return DesktopCore::Bytes(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read("flamelink/media/verhuisd.docx"), moved) << "the folder its file record names";
    EXPECT_EQ(read("flamelink/media/oud.docx"), old) << "no record: the old path";
}

// The model fetches a template's file into a new "template-<UUID>.docx" readable by the user alone;
// what lies outside the console's two prefixes, climbs out with "..", or is empty is unavailable,
// and nothing is written for it.
TEST_F(TemplateStoreEndToEnd, TheModelFetchesATemplatesWordFileIntoItsOwnTemporaryFile)
{
    const auto docx = TestSupport::wordFile("<w:p><w:r><w:t>Beste ouders</w:t></w:r></w:p>");
    const std::string word = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    const std::string own = "tenantDocs/demoschool/adminDocs/files/t1/t1-brief.docx";
    // The objects for the other tenant and for the empty file are really uploaded. Their refusal
    // below is then due to the path or the missing content and not to an object that cannot be
    // found.
    ASSERT_TRUE(served.local->storage()->upload(own, docx, word, {}, {}));
    ASSERT_TRUE(
        served.local->storage()->upload("tenantDocs/anders/adminDocs/files/t2/t2-brief.docx", docx, word, {}, {}));
    ASSERT_TRUE(
        served.local->storage()->upload("tenantDocs/demoschool/adminDocs/files/t3/t3-leeg.docx", {}, word, {}, {}));
    // One text for all refused rows: the user is told that the file is unavailable, whatever the
    // reason was.
    const auto unavailable = userMessage(errorInfo(FileFailure::unavailable));
    // storagePath is kept as a loose value and not as text, so that a row can also put a number
    // there.
    struct Case {
        const char* name;
        AnyValue storagePath;
        bool fetched;
    };
    // The climbing path begins with the tenant's own, permitted prefix. A check that looked at the
    // start of the path alone would let it through, which is why the ".." inside has to be refused
    // as well.
    const Case cases[] = {
        {"the tenant's own administration document", AnyValue(own), true},
        {"another tenant's administration document", AnyValue("tenantDocs/anders/adminDocs/files/t2/t2-brief.docx"),
         false},
        {"a path climbing out of the prefix",
         AnyValue("tenantDocs/demoschool/adminDocs/files/../../anders/adminDocs/files/t2/t2-brief.docx"), false},
        {"no text under storagePath", AnyValue(std::int64_t{7}), false},
        {"an empty object", AnyValue("tenantDocs/demoschool/adminDocs/files/t3/t3-leeg.docx"), false},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so that the check for an empty folder speaks about this row
        // and not about files of an earlier one.
        TestSupport::TemporaryFolder folder;
        auto file = download(AnyValue(AnyValue::Map{{"storagePath", c.storagePath}}), folder.path());
        ASSERT_EQ(file.has_value(), c.fetched) << (file ? file->string() : file.error().description);
        if (!c.fetched) {
            EXPECT_EQ(userMessage(file.error()), unavailable);
            EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "nothing written";
            continue;
        }
        EXPECT_EQ(file->parent_path(), folder.path());
        const auto name = QString::fromStdString(file->filename().string());
        // Anchored at both ends, so nothing may stand before or after the expected name. The
        // letters in the UUID must be upper case.
        EXPECT_TRUE(
            QRegularExpression(
                QStringLiteral("^template-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.docx$"))
                .match(name)
                .hasMatch())
            << name.toStdString();
        // The mask leaves out the special bits beyond the nine ordinary permission bits. The rest
        // must be exactly read and write for the owner, so a single bit for group or others fails
        // the test.
        EXPECT_EQ(std::filesystem::status(*file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::ifstream in(*file, std::ios::binary);
        EXPECT_EQ(DesktopCore::Bytes(std::istreambuf_iterator<char>(in), {}), docx);
        names.insert(name.toStdString());
        // A second fetch of the same entry gets a file of its own.
        auto again = download(AnyValue(AnyValue::Map{{"storagePath", c.storagePath}}), folder.path());
        ASSERT_TRUE(again);
        EXPECT_NE(*again, *file);
    }
    // Names are added by a fetched row only, so this also confirms that the successful branch ran
    // once and was not skipped.
    EXPECT_EQ(names.size(), 1u);
}

// The import's folder transaction: a console whose access no longer holds writes no folder; one
// whose access holds adds the tenant's folder under the root and leaves the user's existing one.
TEST_F(TemplateStoreEndToEnd, TheFolderTransactionChecksAccessFirstAndWritesOnlyMissingFolders)
{
    const auto folders = served.local->firestore()->collection("folders");
    const auto& allowed = *model->scope();
    // The tenant's folder is removed to give the transaction something to create. The user's
    // folder is set with a name of its own and without a parent, so that any rewriting of it would
    // show.
    ASSERT_TRUE(folders.document("demoschool").remove());
    ASSERT_TRUE(folders.document(allowed.uid).set({{"name", AnyValue("Eigen map")}}));
    // Runs the folder step alone in a transaction. The callback can return nothing but a backend
    // error, so the console's own error is carried out through `failure`.
    const auto run = [](const AdminScope& scope) -> AdminResult<void> {
        std::optional<AdminError> failure;
        auto committed = scope.global()->runTransaction(
            [&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
                // Cleared whenever the callback starts, so that a refusal from an earlier attempt
                // cannot outlive a later one that passes.
                failure.reset();
                if (auto ensured = ensureAdminDocumentFolders(transaction, scope); !ensured) {
                    failure = ensured.error();
                    // Returning an error is what makes the transaction give up. Its text does not
                    // matter to the test, since the error kept in `failure` is the one reported.
                    return std::unexpected(transactionRefusal("refused in the test"));
                }
                return {};
            });
        // Looked at before the commit result: after a refusal both hold an error, and this is the
        // one that says why.
        if (failure) return std::unexpected(*failure);
        if (!committed) return std::unexpected(errorInfo(committed.error()));
        return {};
    };

    // A copy, so taking away the access here leaves the model's scope, which `allowed` refers to,
    // as it was for the second run.
    auto refused = allowed;
    refused.canOpen = false;
    auto denied = run(refused);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().description, accessRefused().description);
    EXPECT_FALSE(folders.document("demoschool").get()->exists()) << "nothing written without access";

    ASSERT_TRUE(run(allowed)) << "with access";
    auto tenant = folders.document("demoschool").get();
    ASSERT_TRUE(tenant && tenant->exists());
    EXPECT_EQ(*tenant->get("id"), AnyValue("demoschool"));
    EXPECT_EQ(*tenant->get("order"), AnyValue(0));
    // The parent is stored as a reference to another document and not as its path in text, hence
    // referenceValue().
    const auto* parent = tenant->get("parentId");
    ASSERT_TRUE(parent && parent->referenceValue());
    EXPECT_EQ(parent->referenceValue()->path, "folders/root");
    EXPECT_EQ(*(*tenant->get("_fl_meta_"))["createdBy"], AnyValue(allowed.uid));
    auto user = folders.document(allowed.uid).get();
    ASSERT_TRUE(user && user->exists());
    EXPECT_EQ(*user->get("name"), AnyValue("Eigen map")) << "an existing folder is left as it is";
    // No parent was added either, so the existing folder is not even completed with the keys a new
    // one would get.
    EXPECT_EQ(user->get("parentId"), nullptr);
}

// The file as Word writes it, made by python-docx: styles, settings and a section after the text, a
// placeholder split where its bold part starts, one inside a table cell, one repeated with blanks.
TEST_F(TemplateStoreEndToEnd, AWordFileWrittenByPythonDocxImportsToItsObjectFileRecordFieldsAndListEntry)
{
    // Runs the interpreter only to learn whether the package can be imported; its output is thrown
    // away. GTEST_SKIP leaves the test at once, so on a machine without it the rest does not run.
    if (std::system("/usr/bin/python3 -c 'import docx' > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3-docx is not installed";
    TestSupport::TemporaryFolder folder("python-docx-template");
    const auto script = folder / "make.py";
    const auto file = folder / "Brief ouders.docx";
    // The stream is a temporary that ends with this statement, which flushes and closes the script
    // before the interpreter is started on it.
    std::ofstream(script) << R"(import sys
import docx
document = docx.Document()
document.add_heading('Brief aan de ouders', level=1)
document.add_paragraph('Beste {{naam}},')
paragraph = document.add_paragraph('Uw kind {{lee')
paragraph.add_run('rling}}').bold = True
paragraph.add_run(' krijgt op {{ datum }} een brief van {{naam}} & de school.')
table = document.add_table(rows=1, cols=2)
table.rows[0].cells[0].text = 'Klas'
table.rows[0].cells[1].text = '{{klas}}'
document.add_paragraph('{{niet')
document.add_paragraph('afgesloten}}')
document.save(sys.argv[1])
)";
    // Both paths are quoted for the shell because the name "Brief ouders.docx" contains a blank.
    // The second one reaches the script as sys.argv[1], the file it saves to.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + file + "'").c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    const DesktopCore::Bytes docx{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Stops here if the script left an empty or cut-off file, before that could look like a fault
    // in the import.
    ASSERT_GT(docx.size(), 1000u);

    auto scope = load();
    ASSERT_TRUE(scope);
    std::optional<bool> imported;
    uploadDocumentTemplate(*model, rest->storage(), *scope, docx, "Brief ouders.docx", [&](AdminResult<std::string> id) { imported = id.has_value(); });
    ASSERT_TRUE(spinUntil([&] { return imported.has_value(); }));
    ASSERT_TRUE(*imported) << model->error().value_or("");

    const auto list = storedList();
    ASSERT_EQ(list.size(), 1u);
    const auto& added = list.front();
    ASSERT_TRUE(added["id"] && added["id"]->stringValue());
    const auto id = *added["id"]->stringValue();
    const auto folderPath = "tenantDocs/demoschool/adminDocs/files/" + id + "/";
    const auto path = folderPath + id + "-Brief ouders.docx";
    EXPECT_EQ(*added["name"], AnyValue("Brief ouders"));
    EXPECT_EQ(*added["fileName"], AnyValue("Brief ouders.docx"));
    EXPECT_EQ(*added["storagePath"], AnyValue(path));
    EXPECT_EQ(*added["enabled"], AnyValue(true));
    std::vector<std::string> names;
    // The placeholders carry no type of their own, so each field found must start as text.
    for (const auto& field : *added["fields"]->arrayValue()) {
        names.push_back(*field["name"]->stringValue());
        EXPECT_EQ(*field["type"], AnyValue("text")) << names.back();
    }
    // In the order of the document: "naam" stands twice and is listed once, "datum" loses its
    // blanks, and "klas" is found in the table cell. "{{niet" and "afgesloten}}" are in two
    // paragraphs and give nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"naam", "leerling", "datum", "klas"}));
    const auto* pages = (*added["surveyJson"])["pages"];
    ASSERT_TRUE(pages && pages->arrayValue() && !pages->arrayValue()->empty());
    EXPECT_EQ((*(*pages)[0])["elements"]->arrayValue()->size(), names.size());

    auto object = served.local->storage()->download(path, 10'000'000, {});
    ASSERT_TRUE(object) << object.error().message;
    EXPECT_EQ(*object, docx);
    // The record is found under the template's id, and its folder and file name together must lead
    // to the object read above.
    auto record = served.local->firestore()->document("bestanden/" + id).get();
    ASSERT_TRUE(record && record->exists());
    EXPECT_EQ(*record->get("tenant"), AnyValue("demoschool"));
    EXPECT_EQ(*record->get("file"), AnyValue(id + "-Brief ouders.docx"));
    EXPECT_EQ(*record->get("storagePath"), AnyValue(folderPath));
    EXPECT_EQ(fileInUse(id), true);
}

// Whom a school's template may be addressed to: its published staff and pupils, in name order, and the
// departments handed in; without a school only the departments.
TEST_F(TemplateStoreEndToEnd, TheAudienceOptionsAreTheSchoolsPeopleInNameOrder)
{
    // Waits in the same way as load(), with the result shared with the callback and an error
    // result when no answer comes.
    const auto options = [&](const std::optional<std::string>& school, const std::vector<std::string>& departments) {
        auto result = std::make_shared<std::optional<AdminResult<M>>>();
        model->templateAudienceOptions(school, departments, [result](auto given) { *result = std::move(given); });
        EXPECT_TRUE(spinUntil([&] { return result->has_value(); }));
        return *result ? std::move(**result) : AdminResult<M>(std::unexpected(unavailableFailure()));
    };
    const auto none = options(std::nullopt, {"Onderbouw"});
    ASSERT_TRUE(none) << none.error().description;
    // The list of people is present but empty, so a reader can rely on both keys whether or not a
    // school was chosen.
    EXPECT_EQ(*none, (M{{"people", AnyValue(A{})}, {"departments", AnyValue(A{AnyValue("Onderbouw")})}}));

    const auto school = options(std::string("hoofdlocatie"), {"Onderbouw", "Bovenbouw"});
    ASSERT_TRUE(school) << school.error().description;
    // Departments come back in the order they were handed in: Onderbouw stays before Bovenbouw, so
    // they are not sorted as the people are.
    EXPECT_EQ(school->at("departments"), AnyValue(A{AnyValue("Onderbouw"), AnyValue("Bovenbouw")}));
    const auto* people = school->at("people").arrayValue();
    ASSERT_NE(people, nullptr);
    ASSERT_FALSE(people->empty()) << "the seed's school has people";
    for (std::size_t at = 0; at < people->size(); ++at) {
        const auto* person = (*people)[at].mapValue();
        ASSERT_NE(person, nullptr);
        const auto* stored = (*people)[at]["path"];
        // A person without a path, or with one that is no text, becomes an empty string. That
        // fails the check on the two collections below and does not break the loop.
        const auto path = stored && stored->stringValue() ? *stored->stringValue() : std::string();
        EXPECT_TRUE(path.starts_with("medewerkers/") || path.starts_with("leerlingen/")) << path;
        if (at > 0) {
            // Compares each person with the one before: a later person may not sort ahead of an
            // earlier one. Two people whom the order does not separate pass.
            EXPECT_FALSE(audienceNameOrder(*person, *(*people)[at - 1].mapValue())) << path;
        }
    }
}

TEST_F(TemplateStoreEndToEnd, RefusalsComeBeforeAnythingIsSentOrWritten)
{
    auto scope = load();
    ASSERT_TRUE(scope);
    // Starts one entry over the limit. After pop_back() the same list holds 100 entries and is
    // saved over the same scope, which also shows that the refused save left that scope usable.
    A hundred;
    for (int i = 0; i < 101; ++i) hundred.push_back(entry("t" + std::to_string(i), "T" + std::to_string(i)));
    EXPECT_FALSE(save(*scope, hundred)) << "101 entries";
    EXPECT_TRUE(storedList().empty());
    hundred.pop_back();
    EXPECT_TRUE(save(*scope, hundred)) << "100 entries are accepted: " << model->error().value_or("");

    // One id contains a slash, which would make it more than one step in a document path; the
    // other is 129 characters long. Both must fail on loading already.
    for (const auto& bad : {std::string("a/b"), std::string(129, 'x')}) EXPECT_FALSE(load(bad)) << bad;

    // A school of the tenant that the console does not offer is never editable, even by a forged scope.
    ASSERT_TRUE(served.local->firestore("demoschool")->document("scholen/elders").set(
        {{"naam", AnyValue("Elders")}, {"_fl_meta_", AnyValue(AnyValue::Map{{"env", AnyValue("production")}, {"schema", AnyValue("scholen")},
                                                                              {"status", AnyValue("publish")}, {"locale", AnyValue("demoschool")}})}}));
    // Loading succeeds although the school is not offered: it may be read, and canEdit says that
    // it may not be changed.
    auto elsewhere = load("elders");
    ASSERT_TRUE(elsewhere) << elsewhere.error().description;
    EXPECT_FALSE(elsewhere->canEdit);
    // Sets the flag by hand, so the save can only be refused if the right to edit is worked out
    // again and not taken from the scope it is given.
    elsewhere->canEdit = true;
    EXPECT_FALSE(save(*elsewhere, A{entry("x1", "Overgenomen")}));
    auto stored = served.local->firestore("demoschool")->document("scholen/elders").get();
    ASSERT_TRUE(stored);
    // The school was created without a house style, so a missing key proves that the refused save
    // wrote nothing at all.
    EXPECT_EQ(stored->get("branding"), nullptr);

    // A school the console offers: editable by its administrators, with its departments.
    ASSERT_FALSE(model->schools().empty());
    auto offered = load(model->schools().front().id);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->school, model->schools().front().id);
}

TEST_F(TemplateStoreEndToEnd, TheFileFunctionsRefuseOtherTenantsAndMalformedRequests)
{
    using Code = CloudBackend::StatusCode;
    // A request that is accepted as it stands. The other rows put a single key in its place, so
    // the status code they get belongs to that key.
    const AnyValue::Map base{{"tenant", AnyValue("demoschool")}, {"env", AnyValue("production")}, {"fileIds", AnyValue(A{AnyValue("f1")})}};
    const auto with = [&](std::string key, AnyValue value) {
        auto payload = base;
        payload.insert_or_assign(std::move(key), std::move(value));
        return payload;
    };
    // A row without a code is expected to succeed.
    struct Case { const char* name; AnyValue::Map payload; std::optional<Code> code; };
    // Three kinds of refusal are kept apart: a tenant the caller has no rights to is denied, a
    // malformed value is an invalid argument, and a well-formed school id that leads nowhere is
    // not found.
    const std::vector<Case> cases{
        {"the board's own organisation", base, std::nullopt},
        {"a school of the organisation", with("schoolId", AnyValue("hoofdlocatie")), std::nullopt},
        {"the platform's tenant", with("tenant", AnyValue("default")), Code::permissionDenied},
        {"another environment", with("env", AnyValue("test")), Code::invalidArgument},
        {"a school id with a path", with("schoolId", AnyValue("../scholen")), Code::invalidArgument},
        {"a school that does not exist", with("schoolId", AnyValue("nergens")), Code::notFound},
        {"no file ids", with("fileIds", AnyValue(A{})), Code::invalidArgument},
        {"a file id with a path", with("fileIds", AnyValue(A{AnyValue("a/b")})), Code::invalidArgument},
    };
    // Calls the function directly, past the model, so that payloads can be sent which name another
    // tenant or a malformed id.
    const BackendCallable adopt(model->services().functions, "adoptDocumentTemplateFiles", 540.0);
    for (const auto& c : cases) {
        const auto reply = adopt.call(AnyValue(c.payload));
        if (!c.code) {
            ASSERT_TRUE(reply) << c.name << ": " << reply.error().message;
            EXPECT_EQ(*(*reply)["success"], AnyValue(true)) << c.name;
        } else {
            ASSERT_FALSE(reply) << c.name;
            EXPECT_EQ(reply.error().code, *c.code) << c.name << ": " << reply.error().message;
        }
    }
}


TEST_F(TemplateStoreEndToEnd, AiAuthoringAcceptsOnlyItsOwnRevisionAndMakesNothingUpWithoutAModel)
{
    using Code = CloudBackend::StatusCode;
    TestSupport::FakeOllamaServer modelServer;
    // The answer is JSON within JSON: the content of the message is text that has to be parsed
    // again to get the proposal. Its paragraph holds the placeholder "naam".
    modelServer.script("api/chat", TestSupport::FakeOllamaReply::json(
        R"({"message":{"content":"{\"proposed\":{\"name\":\"Verlofaanvraag\",\"description\":\"Aanvraag van verlof.\",\"paragraphs\":[{\"text\":\"Naam: {{naam}}\"}]}}"},"done":true})"));
    CloudBackend::registerDocumentTemplateAiFunctions(served.local, modelServer.baseURL());
    // Goes through the console's own call and waits for it. Tenant and environment are not in
    // these payloads, and an error comes back as text without a status code.
    const auto author = [&](AnyValue::Map payload) {
        auto reply = std::make_shared<std::optional<std::expected<AnyValue::Map, std::string>>>();
        callTemplateFunction(*model, "authorDocumentTemplateWithAi", std::nullopt, std::move(payload), [reply](auto answered) { *reply = answered; });
        EXPECT_TRUE(spinUntil([&] { return reply->has_value(); }));
        return reply->value_or(std::unexpected(std::string("no answer")));
    };
    const auto proposed = author({{"action", AnyValue("propose")}, {"prompt", AnyValue("Een verlofaanvraag")}});
    ASSERT_TRUE(proposed) << proposed.error();
    const auto revision = *proposed->at("revision").stringValue();
    EXPECT_EQ(*proposed->at("draft")["name"], AnyValue("Verlofaanvraag"));
    EXPECT_FALSE(model->busy()) << "the call holds the console's busy flag only while it runs";

    // Used next to `author` because the refusals below are told apart by status code. A direct
    // call has to bring the tenant and the environment itself, hence `base`.
    const BackendCallable direct(model->services().functions, "authorDocumentTemplateWithAi", 600.0);
    const AnyValue::Map base{{"tenant", AnyValue("demoschool")}, {"env", AnyValue("production")}, {"action", AnyValue("preview")}};
    // Takes several keys at once and may replace the action, which is "preview" unless a row says
    // otherwise.
    const auto with = [&](std::initializer_list<std::pair<const std::string, AnyValue>> more) {
        auto payload = base;
        for (const auto& [key, value] : more) payload.insert_or_assign(key, value);
        return AnyValue(payload);
    };
    struct Case { const char* name; AnyValue payload; Code code; };
    // Most of these rows send the real revision and change what goes with it. A revision that is
    // missing, unknown or meant for another list or template gives failedPrecondition; a value
    // that is wrong in itself gives invalidArgument.
    const std::vector<Case> refused{
        {"no revision", with({}), Code::failedPrecondition},
        {"a revision never given", with({{"revision", AnyValue("0123abcd")}}), Code::failedPrecondition},
        {"the revision for another template", with({{"revision", AnyValue(revision)}, {"templateId", AnyValue("sjabloon-brief-ouders")}}),
         Code::failedPrecondition},
        {"the revision for a school's list", with({{"revision", AnyValue(revision)}, {"schoolId", AnyValue("hoofdlocatie")}}), Code::failedPrecondition},
        {"an unknown action", with({{"action", AnyValue("publish")}, {"revision", AnyValue(revision)}}), Code::invalidArgument},
        {"a draft that is no map", with({{"revision", AnyValue(revision)}, {"draft", AnyValue("tekst")}}), Code::invalidArgument},
        {"an empty prompt", with({{"action", AnyValue("propose")}, {"prompt", AnyValue(" \n")}}), Code::invalidArgument},
        {"a prompt over 10,000 characters", with({{"action", AnyValue("propose")}, {"prompt", AnyValue(std::string(10'001, 'a'))}}),
         Code::invalidArgument},
    };
    for (const auto& c : refused) {
        const auto reply = direct.call(c.payload);
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error().code, c.code) << c.name << ": " << reply.error().message;
    }

    // Its own revision previews the sample and saves the template with the placeholder as a field.
    const auto preview = author({{"action", AnyValue("preview")}, {"revision", AnyValue(revision)}});
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_FALSE(preview->at("sampleBase64").stringValue()->empty());
    // The draft sent along takes the place of the proposal. Its text names "naam" and "datum", so
    // two fields are expected where the proposal had a single placeholder.
    const auto saved = author({{"action", AnyValue("save")}, {"revision", AnyValue(revision)},
                               {"draft", AnyValue(AnyValue::Map{{"name", AnyValue("Verlof")}, {"paragraphs", AnyValue(A{AnyValue(AnyValue::Map{
                                                                    {"text", AnyValue("{{naam}} vraagt verlof op {{datum}}")}})})}})}});
    ASSERT_TRUE(saved) << saved.error();
    const auto list = storedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(*list[0]["name"], AnyValue("Verlof")) << "the adjusted draft, not the proposal";
    EXPECT_EQ(list[0]["fields"]->arrayValue()->size(), 2u);
    // The record is looked up through the entry's fileId here, not through its id as for the
    // entries made by entry().
    EXPECT_EQ(fileInUse(*list[0]["fileId"]->stringValue()), true);
    EXPECT_FALSE(author({{"action", AnyValue("save")}, {"revision", AnyValue(revision)}})) << "a revision is spent by its save";

    // Another name, or a busy console, is refused before anything is sent; without a model server the
    // proposal fails.
    EXPECT_FALSE(callTemplateFunction(*model, "analyseerWordTemplate", std::nullopt, {}, [](auto) {}));
    // Registered again over the earlier one, now with an address that refuses connections, so the
    // proposal has to fail instead of using the scripted answer.
    CloudBackend::registerDocumentTemplateAiFunctions(served.local, TestSupport::FakeOllamaServer::refusingBaseURL());
    const auto offline = author({{"action", AnyValue("propose")}, {"prompt", AnyValue("Een verlofaanvraag")}});
    ASSERT_FALSE(offline);
    EXPECT_FALSE(offline.error().empty());
    // Still the template saved before: a failed proposal leaves no entry behind.
    EXPECT_EQ(storedList().size(), 1u);
}

} // namespace
} // namespace Korvane::Admin
