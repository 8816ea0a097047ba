// The lesson builder's save and edit-with-AI against korvane-backend over the REST client, with
// the demo seed and a fake model server: a save from a stale copy keeps what changed elsewhere, a
// new lesson is made, a proposal is applied, a stale revision is a conflict and the next request
// starts afresh, and a pupil may do neither.

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Lessons/LessonEditorModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/DemoSchoolSessions.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/LessonFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include "support/FakeOllamaServer.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using TestSupport::FakeOllamaReply;
using TestSupport::FakeOllamaServer;
using DesktopCore::AnyValue;
using F = LessonDraft::Fields;

// Runs the lesson editor model against a backend served in the test process, with a fake server in
// place of the language model. Edits go through the REST functions of a signed-in user, while the
// checks read the documents straight from the backend's local store, so a test sees what was
// really stored and not what the model believes. The helpers turn the model's callbacks into
// blocking calls by spinning until the callback has run. A test signs in first, then builds an
// editor on a lesson read at that moment, then saves or asks.
class LessonEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT ends SetUp and googletest then skips the test body, so the functions
        // below are registered on a backend that has started.
        ASSERT_TRUE(served.start());
        CloudBackend::registerGroupFunctions(*served.local);
        CloudBackend::registerTeacherOversightFunctions(*served.local);
        // The model server's address is fixed at registration. A test that wants another server
        // registers the lesson functions again.
        CloudBackend::registerLessonFunctions(*served.local, ollama.baseURL());
        ollama.script("api/tags", FakeOllamaReply::json(R"({"models":[{"name":"les-model"}]})"));
    }
    // Runs before the members are destroyed, so the sessions sign out while the backend still
    // exists.
    void TearDown() override { sessions.signOut(); }
    using Signed = DemoSchoolSessions::Signed;
    Signed& signIn(const std::string& email, const std::string& password) { return sessions.signIn(email, password); }
    CloudBackend::DocumentSnapshot stored(const std::string& id) const
    {
        auto read = served.local->firestore("demoschool")->document("lessen/" + id).get(Source::server);
        EXPECT_TRUE(read.has_value());
        return *read;
    }
    // Reads the document at the moment of the call. An item taken before a later save therefore
    // stands for a stale copy.
    AssistantItem lesson(const std::string& id) const { return {AssistantItem::Kind::lesson, id, stored(id).data()}; }
    // Without an item the editor makes a new lesson. In both cases the six form fields are filled
    // in, so even an editor on a stored lesson has changes to send.
    std::unique_ptr<LessonEditorModel> editor(Signed& who, std::optional<AssistantItem> item)
    {
        auto model = std::make_unique<LessonEditorModel>(*who.session->context(), who.rest->functions("europe-west1"), std::move(item), l10n);
        model->prepare({"korvane-standaard"}, std::chrono::milliseconds(0));
        auto& draft = model->draft();
        // The first element names std::pair and thereby fixes the list's type, which lets the
        // others be plain braces. This needs fields of one and the same member type.
        for (auto [field, text] : {std::pair{&F::name, "Betoog"}, {&F::summary, "Argumenten"}, {&F::subject, "Nederlands"},
                                   {&F::level, "havo 4"}, {&F::goal, "Een betoog opbouwen."}, {&F::structure, "Instructie, dan schrijven"}})
            draft.set(field, std::string(text));
        return model;
    }
    bool save(LessonEditorModel& model)
    {
        // The empty optional means no answer yet, which a plain bool could not tell from a refused
        // save. The callback writes to this local, so the function has to wait for it before
        // returning.
        std::optional<bool> saved;
        model.save([&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }
    void ask(LessonEditorModel& model, const std::string& request)
    {
        model.setAiRequest(request);
        bool done = false;
        // The callback reports that the request has ended, not that it succeeded. The tests read
        // aiError and aiConflict afterwards.
        model.requestAiEdit([&] { done = true; });
        EXPECT_TRUE(spinUntil([&] { return done; }));
    }
    static std::string text(const CloudBackend::DocumentSnapshot& snapshot, const std::string& path)
    {
        const auto* value = snapshot.get(path);
        return value && value->stringValue() ? *value->stringValue() : "<none>";
    }

    ServedBackend served;
    FakeOllamaServer ollama;
    DefaultsFile defaults;
    L10n& l10n = L10n::shared();
    // Declared after the backend and the defaults it is built from, so it is destroyed before
    // them.
    DemoSchoolSessions sessions{served, defaults};
};

TEST_F(LessonEndToEnd, ASaveSendsTheStoredLessonWithItsStatusAndTheBuildersKeysOverIt)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    // A withdrawn lesson shared with a group: the builder reads it as it is stored.
    auto document = served.local->firestore("demoschool")->document("lessen/les-betoog");
    // The status "review" differs from the "publish" that a new lesson gets further down, so a
    // save that put in the default for a new lesson would be noticed.
    ASSERT_TRUE(document.update(CloudBackend::DocumentData{
        {"_fl_meta_.status", AnyValue("review")},
        {"gedeeldMetGroepen", AnyValue::array({AnyValue(DesktopCore::DocumentReference{"demoschool", "groepen/klas-1a"})})}}));
    // Has to follow the update above, or the copy would lack the status and the share that the
    // save is expected to keep.
    const auto copy = lesson("les-betoog");

    auto builder = editor(teacher, copy);
    ASSERT_TRUE(builder->draft().canSave());
    ASSERT_TRUE(save(*builder)) << builder->error().value_or("");
    const auto after = stored("les-betoog");
    EXPECT_EQ(text(after, "naam"), "Betoog");
    EXPECT_EQ(text(after, "_fl_meta_.status"), "review") << "the stored status is sent";
    EXPECT_EQ(text(after, "_fl_meta_.createdBy"), "demo-docent");
    ASSERT_TRUE(after.get("gedeeldMetGroepen") && after.get("gedeeldMetGroepen")->arrayValue());
    EXPECT_EQ(after.get("gedeeldMetGroepen")->arrayValue()->size(), 1u) << "the share stays";
    EXPECT_TRUE(after.get("school") && after.get("school")->referenceValue()) << "a stored key the builder does not own";
    EXPECT_EQ(after.get("lesvorm.werkblad")->boolValue(), false);
    EXPECT_TRUE(text(after, "systeemPrompt").starts_with("Je begeleidt een les voor Nederlands op niveau havo 4.")) << "composed from the form";

    auto fresh = editor(teacher, std::nullopt);
    ASSERT_TRUE(save(*fresh)) << fresh->error().value_or("");
    // The new lesson's id is not known here, so it is looked up by its maker's name. The status
    // "publish" checked below tells it from les-betoog, which is still on "review".
    auto lessons = served.local->firestore("demoschool")->collection("lessen").where("gemaaktDoor", CloudBackend::FilterOperator::equal,
                                                                                     AnyValue(teacher.session->context()->displayName)).get(Source::server);
    ASSERT_TRUE(lessons);
    ASSERT_EQ(lessons->documents.size(), 1u);
    const auto& made = lessons->documents.front();
    EXPECT_EQ(text(made, "_fl_meta_.status"), "publish");
    EXPECT_EQ(text(made, "_fl_meta_.createdBy"), "demo-docent");
    EXPECT_EQ(text(made, "_fl_meta_.schema"), "lessen");
    EXPECT_TRUE(made.get("school") && made.get("school")->referenceValue()) << "references cross as references";

    auto& pupil = signIn("leerling@demoschool.test", "demo-leerling-2024");
    auto refused = editor(pupil, lesson("les-betoog"));
    EXPECT_FALSE(save(*refused));
    EXPECT_EQ(refused->error(), l10n.text("ASSISTANTS.OWNERSHIP.ERROR"));
    EXPECT_EQ(text(stored("les-betoog"), "naam"), "Betoog");
}

TEST_F(LessonEndToEnd, AnAiEditAppliesTheProposalAndAStaleRevisionIsAConflictAfterWhichTheNextStartsAfresh)
{
    // The model's answer is JSON text inside a JSON string, hence the escaped quotes. The 300
    // minutes are too many on purpose, and the lesson form sits under "settings", outside
    // "proposed".
    ollama.script("api/chat", FakeOllamaReply::json(
                                  R"({"message":{"role":"assistant","content":"{\"proposed\":{\"toetsvorm\":\"quiz\",\"aantalVragen\":8,\"lesduurMinuten\":300,\"niveau\":\"vmbo\"},\"explanation\":\"Een quiz van acht vragen.\",\"settings\":{\"lesvorm\":\"beide\"}}"},"done":true})"));
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto builder = editor(teacher, lesson("les-betoog"));
    ask(*builder, "  maak er een quiz van  ");
    EXPECT_EQ(builder->aiError(), std::nullopt);
    const auto& f = builder->draft().fields();
    EXPECT_EQ(f.completion, "quiz");
    EXPECT_EQ(f.questions, 8);
    // The proposed 300 is brought down to 240 and not refused, and the rest of the proposal still
    // applies.
    EXPECT_EQ(f.minutes, 240);
    EXPECT_EQ(f.level, "vmbo");
    // Follows from "lesvorm" being "beide" in the reply's settings.
    EXPECT_TRUE(f.worksheet);
    EXPECT_NE(f.systemPrompt.find("een quiz van precies 8 vragen"), std::string::npos) << "the proposal recomposes the prompts";
    ASSERT_EQ(builder->aiMessages().size(), 2u);
    // The padding around the request is trimmed before it is kept as a message.
    EXPECT_EQ(builder->aiMessages()[0].text, "maak er een quiz van");
    EXPECT_EQ(builder->aiMessages()[1].text, "Een quiz van acht vragen.");
    EXPECT_TRUE(builder->aiRevision().has_value());
    const auto sentToModel = ollama.requests("api/chat");
    ASSERT_EQ(sentToModel.size(), 1u);
    EXPECT_NE(sentToModel[0].body.find("maak er een quiz van"), std::string::npos);

    // A save elsewhere makes the proposal stale.
    auto other = editor(teacher, lesson("les-betoog"));
    // Saving through a second editor changes the stored lesson while the first one still holds the
    // revision from its proposal.
    ASSERT_TRUE(save(*other));
    ask(*builder, "korter graag");
    EXPECT_TRUE(builder->aiConflict());
    EXPECT_EQ(builder->aiError(), l10n.text("LESSONS.AI_EDIT.CONFLICT"));
    EXPECT_EQ(ollama.requests("api/chat").size(), 1u) << "a stale revision never reaches the model";
    // The conflict drops the earlier proposal from the payload. That is why the same request, sent
    // again below, reaches the model and brings the count from 1 to 2.
    EXPECT_FALSE(builder->aiPayload("x").contains("previous"));
    ask(*builder, "korter graag");
    EXPECT_FALSE(builder->aiConflict());
    EXPECT_EQ(builder->aiError(), std::nullopt);
    EXPECT_EQ(ollama.requests("api/chat").size(), 2u);

    auto& pupil = signIn("leerling@demoschool.test", "demo-leerling-2024");
    auto refused = editor(pupil, lesson("les-betoog"));
    ask(*refused, "mag ik?");
    EXPECT_EQ(refused->aiError(), l10n.text("ASSISTANTS.AI_EDIT.ERROR"));
    // The count is still 2, so the pupil's request was refused before the model was asked.
    EXPECT_EQ(ollama.requests("api/chat").size(), 2u);
}

TEST_F(LessonEndToEnd, WithoutAModelServerTheAiEditFailsAndTheDraftStaysAsItWas)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    // Replaces the registration from SetUp with one whose model server refuses connections. It has
    // to come before the request, not before the sign-in.
    CloudBackend::registerLessonFunctions(*served.local, FakeOllamaServer::refusingBaseURL());
    auto builder = editor(teacher, lesson("les-betoog"));
    // Plain auto makes a copy of the fields. A reference would follow the draft and the comparison
    // below would hold whatever happened.
    const auto before = builder->draft().fields();
    ask(*builder, "maak er een quiz van");
    EXPECT_EQ(builder->aiError(), l10n.text("ASSISTANTS.AI_EDIT.ERROR"));
    EXPECT_FALSE(builder->aiConflict());
    EXPECT_EQ(builder->draft().fields(), before);
    EXPECT_EQ(builder->aiMessages().size(), 1u) << "the request stays, no answer is added";
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Qt needs its application object before events can be processed, and the tests wait on
    // events. It is created ahead of the tests and lives until they have all run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
