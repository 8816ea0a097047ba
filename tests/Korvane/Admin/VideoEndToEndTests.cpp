// The video library's operations against korvane-backend over the REST client with the demo
// seed: a school's videos, a load overtaken by a school change, saves that keep the video's
// school, a new video placed last, and the quiz check on save.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Content/Quiz/QuizDocument.h"
#include "Korvane/Admin/Content/Videos/VideoLibrary.h"
#include "Korvane/Surveys/SurveySchema.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// Runs the video library's load and save functions against the backend that the base fixture
// serves. Each test starts from SetUp, which signs in and builds the admin model, and takes its
// scope from that model. loadVideos supplies the rows, videoEditorValues turns a row into editable
// values, and saveVideo receives those values together with the row they came from, so that it can
// judge them against what is stored now. Outcomes are read back from the stored documents as well
// as from the returned results.
class VideoEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // The library reads and writes the organisation's database only: no functions served or passed.
    void serveFunctions() override {}
    void SetUp() override
    {
        // The model below is built from the session's context, so signing in comes first. The
        // wrapper is needed because a fatal failure inside signIn would only leave signIn, not
        // SetUp.
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        auto made = services();
        made.functions = nullptr;
        model = std::make_unique<NativeAdminModel>(*session->context(), made);
        ASSERT_TRUE(model->canOpen());
    }
    // Reads the document straight from the served database, so a check on a save does not lean on
    // loadVideos.
    Record stored(const std::string& id) const { return served.local->firestore("demoschool")->document("videos/" + id).get()->data(); }
    static std::vector<std::string> ids(const std::vector<AdminManagedRecord>& records)
    {
        std::vector<std::string> made;
        for (const auto& record : records) made.push_back(record.id);
        return made;
    }
};

TEST_F(VideoEndToEnd, EachSchoolListsItsOwnVideosAndAnOvertakenLoadIsRefused)
{
    const auto& scope = *model->scope();
    const auto main = loadVideos(scope, "hoofdlocatie");
    ASSERT_TRUE(main) << main.error().description;
    EXPECT_EQ(ids(*main), (std::vector<std::string>{"waterkringloop-oefenen", "breuken-uitgelegd", "veilig-online"}));
    const auto branch = loadVideos(scope, "bijlocatie");
    ASSERT_TRUE(branch);
    EXPECT_EQ(ids(*branch), (std::vector<std::string>{"planeten-tour", "samenwerken-in-groepen", "beheer-van-de-klas"}));
    // The third argument reports the school selected now. It answers bijlocatie while hoofdlocatie
    // was asked for, so the result is refused although the read itself can succeed.
    EXPECT_FALSE(loadVideos(scope, "hoofdlocatie", [] { return std::string("bijlocatie"); }))
        << "a school change during the load never hands over the old school's rows";
}

TEST_F(VideoEndToEnd, ASavedVideoKeepsItsSchoolAndAStaleRowIsRefused)
{
    const auto& scope = *model->scope();
    auto main = loadVideos(scope, "hoofdlocatie");
    ASSERT_TRUE(main);
    // Index 1 is breuken-uitgelegd. The row is a copy, so it keeps the state from before the save
    // and can serve as the stale row further down.
    const auto row = (*main)[1];
    auto values = videoEditorValues(row.data, "demoschool");
    EXPECT_FALSE(values.contains("school"));
    values["titel"] = "Breuken opnieuw uitgelegd";

    // The console switched to the other school while this row was open: it is not that school's.
    EXPECT_FALSE(saveVideo(scope, "bijlocatie", row.id, values, row));
    ASSERT_TRUE(saveVideo(scope, "hoofdlocatie", row.id, values, row));
    const auto saved = stored(row.id);
    EXPECT_EQ(saved.at("titel"), AnyValue("Breuken opnieuw uitgelegd"));
    EXPECT_EQ(referenceID(&saved.at("school")), "hoofdlocatie");
    EXPECT_FALSE(saveVideo(scope, "hoofdlocatie", row.id, values, row)) << "the row is stale after the save";

    // A new video goes last in its school.
    auto fresh = videoEditorValues({}, "demoschool");
    // The seed gives bijlocatie three videos, so the new one is stored with order 4 and comes back
    // last.
    fresh["titel"] = "Nieuwe video";
    ASSERT_TRUE(saveVideo(scope, "bijlocatie", "nieuwe-video", fresh, std::nullopt));
    const auto created = stored("nieuwe-video");
    EXPECT_EQ(referenceID(&created.at("school")), "bijlocatie");
    EXPECT_EQ(created.at("order"), AnyValue(4));
    EXPECT_EQ(created.at("visibility"), AnyValue("public"));
    EXPECT_EQ(ids(*loadVideos(scope, "bijlocatie")).back(), "nieuwe-video");
    EXPECT_FALSE(saveVideo(scope, "bijlocatie", "nieuwe-video", fresh, std::nullopt)) << "never over an existing video";
}

TEST_F(VideoEndToEnd, AQuizIsCheckedWhenItChanges)
{
    const auto& scope = *model->scope();
    auto main = loadVideos(scope, "hoofdlocatie");
    ASSERT_TRUE(main);
    const auto withQuiz = main->front();
    auto values = videoEditorValues(withQuiz.data, "demoschool");
    ASSERT_TRUE(isValidSurveySchema(*values.at("verwerking").mapValue())) << "the seeded quiz runs";
    QuizEdits edits(*values.at("verwerking").mapValue());
    auto question = edits.question(0, 0);
    // An empty title makes the quiz invalid. The same question is put back with a title below,
    // after a second question has been added.
    question["title"] = "";
    edits.setQuestion(0, 0, question);
    values["verwerking"] = edits.document();
    // The second argument says whether the quiz differs from the row's own, which is what brings
    // the quiz check into play.
    EXPECT_FALSE(isValidVideoRecord(values, videoProcessingChanged(values, withQuiz)));
    EXPECT_FALSE(saveVideo(scope, "hoofdlocatie", withQuiz.id, values, withQuiz));
    edits.addQuestion("boolean", 0, "Is ijs water?", "");
    question["title"] = "Wat gebeurt er met water in de zon?";
    edits.setQuestion(0, 0, question);
    values["verwerking"] = edits.document();
    ASSERT_TRUE(saveVideo(scope, "hoofdlocatie", withQuiz.id, values, withQuiz));
    EXPECT_EQ(stored(withQuiz.id).at("verwerking"), AnyValue(edits.document()));
    EXPECT_EQ(stored(withQuiz.id).at("heeftVerwerking"), AnyValue(true));
}

} // namespace
} // namespace Korvane::Admin
