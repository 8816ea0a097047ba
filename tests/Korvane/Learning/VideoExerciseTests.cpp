#include "Korvane/Forms/NativeSurveyEngine.h"
#include "Korvane/Forms/NativeTemplateFields.h"
#include "Korvane/Learning/CourseServices.h"
#include "Korvane/Knowledge/NativeVideoExerciseView.h"
#include "Korvane/Knowledge/VideoQuizFeedback.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/LoginMessages.h"
#include "Korvane/Window/WorkspaceWindow.h"

#include "CloudBackend/Server/LearningFunctions.h"

#include "support/JSONParsing.h"
#include "support/MirroredWindowTest.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;
using Map = AnyValue::Map;

// The stored fields of a demo document.
Map seedDocument(std::string_view file, std::string_view path)
{
    std::ifstream in(std::filesystem::path(std::getenv("KORVANE_DEMO_SEED")) / file);
    const auto seed = TestSupport::parsedAnyValue(std::string(std::istreambuf_iterator<char>(in), {}));
    for (const auto& document : *seed["documents"]->arrayValue())
        if (*document["path"]->stringValue() == path)
            return *document["data"]->mapValue();
    ADD_FAILURE() << "no " << path << " in the seed";
    return {};
}

Map seedVideo() { return seedDocument("40-knowledge.json", "videos/kringloop-van-water"); }

// Every answer of the demo quiz right.
const Map rightAnswers{
    {"verdampen", AnyValue("verdampt")},
    {"neerslag", AnyValue::array({AnyValue("regen"), AnyValue("sneeuw"), AnyValue("hagel")})},
    {"zeeZout", AnyValue(true)},
};

TEST(VideoQuizReply, ScoresAndKeysAreChecked)
{
    struct Case {
        std::string_view reply;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"feedback":"f","score":100,"passed":true})", true},
        {R"({"feedback":"f","score":0,"passed":false})", true},
        {R"({"feedback":"f","score":87.5,"passed":true,"extra":1})", true},
        {R"({"data":{"feedback":"f","score":50,"passed":false}})", true},
        {R"({"data":"x","feedback":"f","score":50,"passed":false})", true},
        {R"({"feedback":"f","score":100.5,"passed":true})", false},
        {R"({"feedback":"f","score":-1,"passed":false})", false},
        {R"({"feedback":"f","score":true,"passed":true})", false},
        {R"({"feedback":"f","score":"80","passed":true})", false},
        {R"({"score":80,"passed":true})", false},
        {R"({"feedback":"f","score":80,"passed":"true"})", false},
        {R"("text")", false},
    };
    for (const auto& c : cases) {
        auto checked = VideoQuizFeedback::checkedReply(TestSupport::parsedAnyValue(c.reply));
        EXPECT_EQ(checked.has_value(), c.accepted) << c.reply;
        if (!checked) {
            EXPECT_EQ(checked.error().description, localizedDescription(FileFailure::unavailable)) << c.reply;
        }
    }
    auto inner = VideoQuizFeedback::checkedReply(TestSupport::parsedAnyValue(R"({"data":{"feedback":"in","score":1,"passed":true},"feedback":"out"})"));
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->at("feedback"), AnyValue("in"));
}

class VideoExercise : public TestSupport::MirroredWindowTest {
protected:
    VideoExercise() { settings.account = TestSupport::demoPupil; }

    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerLearningFunctions(backend().local);
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        if (!NativeSurveyEngine::findScript())
            GTEST_SKIP() << "the survey runtime was not built (no Node.js)";
    }

    void TearDown() override
    {
        view.reset();
        MirroredWindowTest::TearDown();
    }

    // The inspiration model over the test's REST client (or `functions`), counting the grading calls
    // that reach it. `stored` changes the video as the server returns it.
    std::shared_ptr<NativeInspirationModel> feedbackService(std::shared_ptr<CloudBackend::Functions> functions = nullptr,
                                                       std::function<void(Map&)> stored = nullptr,
                                                       std::function<bool()> sameAccount = nullptr)
    {
        const auto services = workspaceServices();
        auto course = courseServicesOver(*session->context(), services.databases, services.functions, services.auth, "nl");
        if (sameAccount)
            course.reader.sameAccount = std::move(sameAccount);
        if (stored)
            course.reader.document = [real = course.reader.document, stored](const std::string& database, const std::string& path) {
                auto read = real(database, path);
                if (read && *read && path.starts_with("videos/"))
                    stored(**read);
                return read;
            };
        auto grade = VideoQuizFeedback::over(functions ? functions : services.functions);
        course.reader.gradeQuiz = [grade, count = calls](const Map& payload) {
            ++*count;
            return grade(payload);
        };
        return std::make_shared<NativeInspirationModel>(course.reader);
    }

    NativeVideoExerciseView& open(NativeContentItem item, std::shared_ptr<const NativeInspirationModel> service)
    {
        view = std::make_unique<NativeVideoExerciseView>(std::move(item), std::move(service), *l10n);
        view->show();
        EXPECT_TRUE(spinUntil([&] { return view->survey().has_value() || view->error().has_value(); }));
        return *view;
    }

    NativeContentItem quizVideo() const { return {"kringloop-van-water", "demoschool", NativeContentItem::Kind::video, seedVideo(), "nl"}; }

    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<NativeVideoExerciseView> view;
};

TEST_F(VideoExercise, TheDemoQuizGetsFeedbackAndAScore)
{
    auto& exercise = open(quizVideo(), feedbackService());
    ASSERT_TRUE(exercise.survey().has_value());
    EXPECT_EQ(exercise.survey()->fields.size(), 3u);
    EXPECT_FALSE(exercise.submitButton()->isEnabled());
    grab(exercise, "video-exercise-quiz.png");

    exercise.setValues(rightAnswers);
    ASSERT_TRUE(spinUntil([&] { return exercise.survey() && exercise.survey()->valid; }));
    EXPECT_TRUE(exercise.submitButton()->isEnabled());
    exercise.submit();
    // While the backend grades, the sheet stays open.
    EXPECT_TRUE(exercise.busy());
    EXPECT_FALSE(exercise.closeButton()->isEnabled());
    exercise.reject();
    EXPECT_TRUE(exercise.isVisible());
    ASSERT_TRUE(spinUntil([&] { return !exercise.busy(); }));
    ASSERT_TRUE(exercise.feedback().has_value()) << exercise.error().value_or("");
    EXPECT_EQ(exercise.feedback()->at("score").numberValue(), 100.0);
    EXPECT_EQ(exercise.feedback()->at("passed"), AnyValue(true));
    EXPECT_EQ(*calls, 1);
    const QImage picture = grab(exercise, "video-exercise-feedback.png");
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(exercise, QStringLiteral("Geslaagd")), nullptr);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(exercise, QStringLiteral("Score: 100%")), nullptr);
    EXPECT_GT(TestSupport::inkPixels(picture, picture.rect()), 500);

    // Retry empties the answers and shows the form again.
    exercise.retry();
    EXPECT_FALSE(exercise.feedback().has_value());
    EXPECT_TRUE(exercise.values().empty());
    EXPECT_FALSE(exercise.submitButton()->isEnabled());
}

TEST_F(VideoExercise, AWrongAnswerScoresLowerAndAChangedQuizIsRefusedWithoutACall)
{
    auto service = feedbackService();
    auto wrong = rightAnswers;
    wrong["zeeZout"] = AnyValue(false);
    auto graded = service->requestQuizFeedback(quizVideo(), wrong);
    ASSERT_TRUE(graded.has_value()) << graded.error().description;
    EXPECT_EQ(graded->at("score"), AnyValue(66.7));
    EXPECT_EQ(graded->at("passed"), AnyValue(true));
    EXPECT_EQ(*calls, 1);

    auto changed = quizVideo();
    (*changed.data["verwerking"].mapValue())["title"] = AnyValue("Een andere quiz");
    EXPECT_EQ(service->requestQuizFeedback(changed, rightAnswers).error().description, localizedDescription(FileFailure::unavailable));
    auto without = quizVideo();
    without.data.erase("verwerking");
    EXPECT_FALSE(service->requestQuizFeedback(without, rightAnswers).has_value());
    auto elsewhere = quizVideo();
    elsewhere.database = "anderetenant";
    EXPECT_FALSE(service->requestQuizFeedback(elsewhere, rightAnswers).has_value());
    EXPECT_EQ(*calls, 1);

    // The server's copy decides: a video no longer marked as holding a quiz, or whose quiz changed there.
    const std::function<void(Map&)> storedChanges[] = {
        [](Map& video) { video["heeftVerwerking"] = AnyValue(false); },
        [](Map& video) { video["heeftVerwerking"] = AnyValue("true"); },
        [](Map& video) { video.erase("heeftVerwerking"); },
        [](Map& video) { (*video["verwerking"].mapValue())["passingScore"] = AnyValue(90); },
    };
    for (const auto& change : storedChanges)
        EXPECT_EQ(feedbackService(nullptr, change)->requestQuizFeedback(quizVideo(), rightAnswers).error().description,
                  localizedDescription(FileFailure::unavailable));
    EXPECT_EQ(*calls, 1);

    // The backend grades only quizzes of videos the caller may watch.
    auto functions = workspaceServices().functions;
    auto refused = functions->call("getBeoordelingFeedback",
                                   AnyValue::map({{"quiz", AnyValue::map({{"pages", AnyValue::array({})}})},
                                                  {"submission", AnyValue(Map{})}, {"language", "nl"}, {"locale", "demoschool"},
                                                  {"env", "production"}}),
                                   std::chrono::seconds(30), {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, CloudBackend::StatusCode::permissionDenied);
}

// A video shown only inside a course is graded only for a learner who opened it in a course that
// lists it; a school the video names holds whether stored as a reference or as a map.
TEST_F(VideoExercise, ACourseVideoNeedsItsCourseAndTheVideosSchoolHoldsInEveryForm)
{
    const std::string unavailable = localizedDescription(FileFailure::unavailable);
    const NativeContentItem alone{"video-leren-1", "default", NativeContentItem::Kind::video, seedDocument("43-courses.json", "videos/video-leren-1"), "nl"};
    const Map answers{{"uitlegVragen", AnyValue("uitleg")},
                      {"goedeVraag", AnyValue::array({AnyValue("context"), AnyValue("voorbeeld")})},
                      {"controleren", AnyValue(true)}};
    auto service = feedbackService();
    struct Case {
        std::optional<std::string> course;
        bool graded;
    };
    for (const auto& c : {Case{std::nullopt, false}, Case{"onbekende-cursus", false}, Case{"cursus/leren", false},
                          Case{"cursus-leren-met-ai", true}}) {
        auto item = alone;
        if (c.course) item.data["_nativeCourseId"] = AnyValue(*c.course);
        auto graded = service->requestQuizFeedback(item, answers);
        EXPECT_EQ(graded.has_value(), c.graded) << c.course.value_or("(none)");
        if (graded) EXPECT_EQ(graded->at("score").numberValue(), 100.0);
        else EXPECT_EQ(graded.error().description, unavailable);
    }
    EXPECT_EQ(*calls, 1);

    const auto own = session->context()->session.schoolID;
    ASSERT_TRUE(own.has_value());
    struct School {
        std::string_view name;
        AnyValue stored;
        bool graded;
    };
    const School schools[] = {
        {"another school as a reference", AnyValue(DesktopCore::DocumentReference{"(default)", "scholen/elders"}), false},
        {"another school as a map", AnyValue(Map{{"id", AnyValue("elders")}}), false},
        {"the pupil's school as a reference", AnyValue(DesktopCore::DocumentReference{"(default)", "scholen/" + *own}), true},
        {"the pupil's school as a map", AnyValue(Map{{"id", AnyValue(*own)}}), true},
        {"a map without a text id", AnyValue(Map{{"id", AnyValue(3)}}), true},
    };
    for (const auto& school : schools) {
        const int before = *calls;
        auto graded = feedbackService(nullptr, [&](Map& video) { video["school"] = school.stored; })->requestQuizFeedback(quizVideo(), rightAnswers);
        EXPECT_EQ(graded.has_value() || *calls > before, school.graded) << school.name;
        if (!school.graded) {
            EXPECT_EQ(graded.error().description, unavailable) << school.name;
            EXPECT_EQ(*calls, before) << school.name;
        }
    }
}

// The grading function answering `reply`, or, without one, running out of time.
class TimingOutFunctions final : public CloudBackend::Functions {
public:
    std::string region() const override { return "europe-west1"; }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue&, std::chrono::milliseconds timeout,
                                                             const DesktopCore::CancellationToken&) override
    {
        called = std::string(name);
        given = timeout;
        if (reply)
            return *reply;
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::deadlineExceeded,
                                                          "deadline exceeded"));
    }
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload,
                                                               std::chrono::milliseconds timeout, const CloudBackend::StreamMessageHandler&,
                                                               const DesktopCore::CancellationToken& token) override
    {
        return call(name, payload, timeout, token);
    }
    std::optional<AnyValue> reply;
    std::string called;
    std::chrono::milliseconds given{0};
};

// Replies whose score is out of range or of the wrong type are refused after the call; a sound one
// under "data" is taken.
TEST_F(VideoExercise, TheGradingReplyIsChecked)
{
    auto functions = std::make_shared<TimingOutFunctions>();
    auto service = feedbackService(functions);
    for (std::string_view score : {"100.5", "-1", "true", R"("80")"}) {
        functions->reply = TestSupport::parsedAnyValue(R"({"data":{"feedback":"f","passed":true,"score":)" + std::string(score) + "}}");
        EXPECT_EQ(service->requestQuizFeedback(quizVideo(), rightAnswers).error().description, localizedDescription(FileFailure::unavailable)) << score;
    }
    functions->reply = TestSupport::parsedAnyValue(R"({"data":{"feedback":"Goed","passed":true,"score":80}})");
    auto taken = service->requestQuizFeedback(quizVideo(), rightAnswers);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->at("score"), AnyValue(80));
    EXPECT_EQ(*calls, 5);
}

// The score line writes the reply's number in full and with a point, whatever the system's numeric
// locale says.
TEST_F(VideoExercise, TheScoreLineShowsTheScoresDecimalText)
{
    const struct {
        std::string_view score;
        QString line;
    } cases[] = {
        {"87.5", QStringLiteral("Score: 87.5%")},
        {"12.3456789", QStringLiteral("Score: 12.3456789%")},
        {"0", QStringLiteral("Score: 0%")},
    };
    auto functions = std::make_shared<TimingOutFunctions>();
    for (const auto& item : cases) {
        functions->reply = TestSupport::parsedAnyValue(R"({"data":{"feedback":"Goed","passed":true,"score":)" + std::string(item.score) + "}}");
        auto& exercise = open(quizVideo(), feedbackService(functions));
        exercise.setValues(rightAnswers);
        ASSERT_TRUE(spinUntil([&] { return exercise.survey() && exercise.survey()->valid; }));
        exercise.submit();
        ASSERT_TRUE(spinUntil([&] { return !exercise.busy(); }));
        ASSERT_TRUE(exercise.feedback().has_value()) << exercise.error().value_or("");
        EXPECT_NE(TestSupport::widgetWithText<QLabel>(exercise, item.line), nullptr) << item.score;
    }
}

// Another learner signed in while the grading waited: neither the reply nor the call's failure
// reaches them, only the missing account.
TEST_F(VideoExercise, ALearnerChangedDuringTheGradingGetsTheMissingAccount)
{
    auto functions = std::make_shared<TimingOutFunctions>();
    auto service = feedbackService(functions, nullptr, [count = calls] { return *count == 0; });
    for (const auto& reply : {std::optional<AnyValue>(), std::optional(TestSupport::parsedAnyValue(R"({"feedback":"Goed","passed":true,"score":80})"))}) {
        functions->reply = reply;
        *calls = 0;
        const auto taken = service->requestQuizFeedback(quizVideo(), rightAnswers);
        ASSERT_FALSE(taken.has_value()) << reply.has_value();
        EXPECT_EQ(taken.error().domain, "Korvane.AccountLoadFailure") << reply.has_value();
        EXPECT_EQ(taken.error().code, static_cast<std::int64_t>(AccountLoadFailure::accountMissing)) << reply.has_value();
        EXPECT_EQ(taken.error().description, loginErrorMessage(AccountLoadFailure::accountMissing, NativeBrand::current()))
            << "the account's own words, not those of an unavailable file";
        EXPECT_EQ(*calls, 1);
    }
}

TEST_F(VideoExercise, AGradingPastItsTimeOutFreesTheSheet)
{
    auto functions = std::make_shared<TimingOutFunctions>();
    auto& exercise = open(quizVideo(), feedbackService(functions));
    exercise.setValues(rightAnswers);
    ASSERT_TRUE(spinUntil([&] { return exercise.survey() && exercise.survey()->valid; }));
    exercise.submit();
    ASSERT_TRUE(spinUntil([&] { return !exercise.busy(); }));
    EXPECT_EQ(functions->called, "getBeoordelingFeedback");
    EXPECT_EQ(functions->given, std::chrono::seconds(300));
    ASSERT_TRUE(exercise.error().has_value());
    EXPECT_EQ(*exercise.error(), userMessage(errorInfo(CloudBackend::BackendError(
                                     CloudBackend::Service::functions, CloudBackend::StatusCode::deadlineExceeded, "deadline exceeded"))));
    EXPECT_FALSE(exercise.feedback().has_value());
    EXPECT_EQ(exercise.values(), rightAnswers);
    EXPECT_TRUE(exercise.closeButton()->isEnabled());
    EXPECT_TRUE(exercise.submitButton()->isEnabled());
}

// A definition the runtime cannot read ("FILE.UNAVAILABLE"), or answers that cannot be sent to it
// (the JSON writer's error): the answers kept, nothing submitted.
TEST_F(VideoExercise, BadInputIsUnavailableAndKeepsTheAnswers)
{
    const std::string unavailable = localizedDescription(FileFailure::unavailable);
    auto broken = quizVideo();
    broken.data["verwerking"] = TestSupport::parsedAnyValue(R"({"pages":[{"elements":[{"type":"text","name":{"a":1}}]}]})");
    auto& unreadable = open(broken, feedbackService());
    EXPECT_EQ(unreadable.error(), unavailable);
    EXPECT_FALSE(unreadable.submitButton()->isEnabled());
    unreadable.setValues(rightAnswers);
    TestSupport::settle();
    EXPECT_EQ(unreadable.error(), unavailable);
    EXPECT_EQ(unreadable.values(), rightAnswers);
    unreadable.submit();
    EXPECT_FALSE(unreadable.feedback().has_value());

    // Answers that cannot be written as JSON: the JSON writer's own error, the form stays as it
    // was, submitting waits.
    auto& exercise = open(quizVideo(), feedbackService());
    exercise.setValues(rightAnswers);
    ASSERT_TRUE(spinUntil([&] { return exercise.survey() && exercise.survey()->valid && exercise.submitButton()->isEnabled(); }));
    auto malformed = rightAnswers;
    malformed["extra"] = AnyValue(std::nan(""));
    exercise.setValues(malformed);
    ASSERT_TRUE(spinUntil([&] { return exercise.error().has_value(); }));
    const auto unwritable = NativeSurveyEngine::requestJSON({}, malformed, {}, "nl", {}, {});
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_EQ(exercise.error(), userMessage(unwritable.error()));
    EXPECT_NE(exercise.error(), unavailable);
    EXPECT_TRUE(exercise.form()->isVisible());
    EXPECT_EQ(exercise.survey()->fields.size(), 3u);
    EXPECT_EQ(exercise.values().at("verdampen"), rightAnswers.at("verdampen"));
    EXPECT_FALSE(exercise.submitButton()->isEnabled());
    grab(exercise, "video-exercise-bad-answers.png");
    exercise.setValues(rightAnswers);
    ASSERT_TRUE(spinUntil([&] { return !exercise.error().has_value(); }));
    EXPECT_TRUE(exercise.submitButton()->isEnabled());
    EXPECT_EQ(*calls, 0);
}

// An answered quiz that is no longer the stored one: the sheet says so and keeps the answers.
TEST_F(VideoExercise, ARefusedSubmissionKeepsTheAnswersAndTheForm)
{
    auto changed = quizVideo();
    (*changed.data["verwerking"].mapValue())["title"] = AnyValue("Een oudere versie");
    auto& exercise = open(changed, feedbackService());
    exercise.setValues(rightAnswers);
    ASSERT_TRUE(spinUntil([&] { return exercise.survey() && exercise.survey()->valid; }));
    exercise.submit();
    ASSERT_TRUE(spinUntil([&] { return !exercise.busy(); }));
    EXPECT_EQ(exercise.error(), localizedDescription(FileFailure::unavailable));
    EXPECT_FALSE(exercise.feedback().has_value());
    EXPECT_EQ(exercise.values(), rightAnswers);
    EXPECT_TRUE(exercise.form()->isVisible());
    EXPECT_TRUE(exercise.submitButton()->isEnabled());
    EXPECT_TRUE(exercise.closeButton()->isEnabled());
    EXPECT_EQ(*calls, 0);
    grab(exercise, "video-exercise-refused.png");
}

TEST_F(VideoExercise, APreviewConfirmsWithoutTheBackendInArabicToo)
{
    language->choose("ar");
    NativeContentItem preview{"preview", "default", NativeContentItem::Kind::video, {{"titel", AnyValue("Proefquiz")}, {"verwerking", seedVideo().at("verwerking")}}, "nl"};
    auto& exercise = open(preview, nullptr);
    exercise.setValues(rightAnswers);
    ASSERT_TRUE(spinUntil([&] { return exercise.survey() && exercise.survey()->valid; }));
    grab(exercise, "video-exercise-ar.png");
    exercise.submit();
    EXPECT_TRUE(exercise.previewSubmitted());
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(exercise, QString::fromStdString(l10n->text("QUIZ.SUBMITTED"))), nullptr);
    EXPECT_EQ(exercise.layoutDirection(), Qt::RightToLeft);
    exercise.retry();
    EXPECT_FALSE(exercise.previewSubmitted());
    EXPECT_TRUE(exercise.values().empty());

    // A record without a quiz evaluates an empty one: nothing to submit.
    auto& empty = open({"preview", "default", NativeContentItem::Kind::video, {{"titel", AnyValue("Leeg")}}, "nl"}, nullptr);
    ASSERT_TRUE(empty.survey().has_value());
    EXPECT_TRUE(empty.survey()->fields.empty());
    EXPECT_FALSE(empty.submitButton()->isEnabled());
}

} // namespace
} // namespace Korvane
