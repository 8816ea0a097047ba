// Machine translation of the console's content against korvane-backend, with a fake model server
// behind it: a quiz comes back with every text per language and keeps its structure, a reply that
// does not match the quiz sent is refused as a whole, and nothing is asked for a quiz that cannot
// run, without a model server or by someone who may not translate; a news item's texts come back
// per language for the platform's super administrator only.

#include "Korvane/Admin/Content/News/NewsAdmin.h"
#include "Korvane/Admin/Content/News/NewsRecords.h"
#include "Korvane/Admin/Content/Quiz/QuizTranslation.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Surveys/SurveySchema.h"
#include "support/FakeOllamaServer.h"

#include "CloudBackend/Server/QuizTranslationFunctions.h"
#include "CloudBackend/Server/VideoContentFunctions.h"
#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// The explicit std::string keeps the literal from being taken as some other kind of value by an
// implicit pointer conversion.
AnyValue text(const char* value) { return AnyValue(std::string(value)); }

// One page, one choice question, as an author leaves it.
QuizDocument colourQuiz()
{
    // `correctAnswer` repeats the choice's `value`, "blauw", so the quiz stays answerable only
    // while both keep the same string. `beschrijving` is left empty on purpose, to carry a field
    // without text through the translation as well.
    return Map{{"titel", text("Kleuren")},
               {"beschrijving", text("")},
               {"type", text("quiz")},
               {"pages", AnyValue::array({AnyValue(Map{
                             {"name", text("p1")},
                             {"elements", AnyValue::array({AnyValue(Map{{"type", text("radiogroup")},
                                                                        {"name", text("q1")},
                                                                        {"title", text("Welke kleur?")},
                                                                        {"choices", AnyValue::array({AnyValue(Map{{"value", text("blauw")}, {"text", text("Blauw")}})})},
                                                                        {"correctAnswer", text("blauw")}})})}})})}};
}

// What the model answers: the quiz with its texts as language maps, the choice under `value`.
std::string modelAnswer(const std::string& value)
{
    // `value` is pasted in unescaped, so it must be plain text without quotes or backslashes. With
    // "blauw" the choice matches colourQuiz(), with "groen" it does not. The reply leaves out
    // `correctAnswer`, and holds no `nl` text, so whatever the merged quiz has of those must come
    // from the quiz that was sent.
    const std::string proposed = R"({"titel":{"en":"Colours","de":"Farben"},"beschrijving":{"en":""},"type":"quiz","pages":[{"name":"p1","elements":[{"type":"radiogroup","name":"q1","title":{"en":"Which colour?","de":"Welche Farbe?"},"choices":[{"value":")" +
                                 value + R"(","text":{"en":"Blue","de":"Blau"}}]}]}]})";
    // The model's content is a string that itself holds JSON. jsonString() supplies the
    // surrounding quotes and the escaping, which is why the envelope below adds no quotes around
    // `content`.
    const auto content = DesktopCore::JSONValue(R"({"proposed":)" + proposed + "}").jsonString();
    return R"({"message":{"role":"assistant","content":)" + content + R"(},"done":true})";
}

// Fixture that runs the real client path: a DesktopSession and a NativeAdminModel talk over REST
// to the served backend, whose translation functions call the fake model server. Tests call
// signIn() first, then script replies and translate through `model->scope()`, or call the backend
// directly through `rest`.
class ContentTranslationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(served.start()); }
    // A fatal assertion in here ends this helper but not the test that called it, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE; otherwise they would go on to dereference a null
    // `model`. A test that signs in twice first resets `model`, signs out and resets `session`.
    void signIn(const char* email, const char* password, const std::string& modelServer, const char* tenantKey = "demoschool")
    {
        // The model server's address goes to the backend functions alone. The client built below
        // is not given it, so a translation can reach the model only by way of the backend.
        CloudBackend::registerQuizTranslationFunctions(served.local, modelServer);
        CloudBackend::registerVideoContentFunctions(served.local, modelServer);
        rest = served.restClient();
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
        std::optional<LoginTenant> tenant;
        // `tenants()` is read after start() has finished. If no entry has the wanted key, `tenant`
        // stays empty and the assertion stops before it is dereferenced for the sign-in.
        for (const auto& entry : session->tenants())
            if (entry.tenant == tenantKey) tenant = entry;
        ASSERT_TRUE(tenant);
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword(email, password, *tenant, done); }));
        AdminServices made;
        // Capturing a copy of the shared pointer keeps the REST client alive for as long as this
        // function exists, even if `rest` is assigned again by a second signIn(). Without a name
        // the client's default database is used.
        made.databases = [client = rest](std::optional<std::string_view> name) { return name ? client->firestore(*name) : client->firestore(); };
        made.auth = rest->auth();
        made.functions = rest->functions("europe-west1");
        // Built last, because it dereferences the session's context and so needs the sign-in to
        // have succeeded.
        model = std::make_unique<NativeAdminModel>(*session->context(), made);
    }
    // The model goes before the sign-out because it was made from the session's context. `session`
    // can be null here: googletest also runs TearDown when SetUp failed, and signIn() may have
    // stopped early.
    void TearDown() override
    {
        model.reset();
        if (session) finish([this](auto done) { session->signOut(done); });
    }
    // Two endpoints are scripted: `api/tags` lists one installed model and `api/chat` gives the
    // quiz reply with the given choice value.
    void scriptModel(const std::string& value)
    {
        ollama.script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"vertaal-model"}]})"));
        ollama.script("api/chat", TestSupport::FakeOllamaReply::json(modelAnswer(value)));
    }

    // Members are destroyed in reverse order, so `model` and `session` go before the REST client
    // and the backend they use. Keep `served` first.
    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<NativeAdminModel> model;
    TestSupport::FakeOllamaServer ollama;
};

TEST_F(ContentTranslationEndToEnd, AQuizComesBackWithEveryTextPerLanguageAndItsStructureKept)
{
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024", ollama.baseURL()));
    scriptModel("blauw");
    const auto merged = translateQuiz(*model->scope(), colourQuiz());
    ASSERT_TRUE(merged) << merged.error().description;
    EXPECT_TRUE(isValidSurveySchema(*merged));
    // The whole map is compared, so an extra language would fail too. The author's text appears
    // twice, under `nl` and `default`; `en` and `de` come from the reply.
    EXPECT_EQ(merged->at("titel"), AnyValue(Map{{"nl", text("Kleuren")}, {"default", text("Kleuren")}, {"en", text("Colours")}, {"de", text("Farben")}}));
    // Refers into `merged`: the first element of the first page.
    const auto& question = *(*merged->at("pages").arrayValue())[0]["elements"]->arrayValue()->front().mapValue();
    EXPECT_EQ(question.at("title"),
              AnyValue(Map{{"nl", text("Welke kleur?")}, {"default", text("Welke kleur?")}, {"en", text("Which colour?")}, {"de", text("Welche Farbe?")}}));
    EXPECT_EQ(question.at("correctAnswer"), text("blauw")) << "the answer stays attached to its choice";
    // The choice's value must still be a plain string, since only its text becomes a language map.
    EXPECT_EQ(*question.at("choices").arrayValue()->front()["value"], text("blauw"));

    // The model was asked for the quiz in every content language.
    const auto asked = ollama.requests("api/chat");
    // One request carries the whole quiz. The assertion also guards `asked[0]` below.
    ASSERT_EQ(asked.size(), 1u);
    const auto body = DesktopCore::JSONValue::parse(asked[0].body);
    // The second message holds the quiz, and its content is JSON inside a string, hence the second
    // parse. `content` points into `body`, which must stay alive until then.
    const auto* content = (*(*body)["messages"])[1]->operator[]("content");
    const auto sent = DesktopCore::JSONValue::parse(*content->stringValue());
    ASSERT_TRUE(sent && (*sent)["targetLanguages"] && (*sent)["quizJson"]);
    // Compares the number of languages, not which ones they are.
    EXPECT_EQ((*sent)["targetLanguages"]->arrayValue()->size(), contentLanguages.size());
}

TEST_F(ContentTranslationEndToEnd, AReplyThatDoesNotMatchOrCannotRunIsRefusedAsAWhole)
{
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024", ollama.baseURL()));
    // The reply says "groen" where the quiz has "blauw". Its texts are otherwise the same as in
    // the accepted reply, so the changed value alone causes the refusal.
    scriptModel("groen");
    EXPECT_FALSE(translateQuiz(*model->scope(), colourQuiz())) << "a choice value the model changed";

    // A quiz that cannot run is never sent.
    const auto before = ollama.requests("api/chat").size();
    auto empty = colourQuiz();
    empty["pages"] = AnyValue(AnyValue::Array{});
    EXPECT_FALSE(translateQuiz(*model->scope(), empty));
    EXPECT_EQ(ollama.requests("api/chat").size(), before);

    // Through the model's frame the failure reaches the caller itself and is the model's error, and
    // the busy frame ends.
    std::optional<AdminResult<QuizDocument>> finished;
    ASSERT_TRUE(startQuizTranslation(*model, colourQuiz(),
                                     [&](AdminResult<QuizDocument> merged) { finished = std::move(merged); }));
    EXPECT_TRUE(model->busy());
    // A second translation while the first runs is refused at once, with the unavailable failure.
    std::optional<AdminResult<QuizDocument>> second;
    // Refusal shows in two ways: the return value is false, and the callback has already run with
    // an error, as `second` is read without waiting.
    EXPECT_FALSE(startQuizTranslation(*model, colourQuiz(),
                                      [&](AdminResult<QuizDocument> merged) { second = std::move(merged); }));
    ASSERT_TRUE(second.has_value());
    ASSERT_FALSE(second->has_value());
    EXPECT_EQ(second->error().description, unavailableFailure().description);
    ASSERT_TRUE(spinUntil([&] { return finished.has_value(); }));
    ASSERT_FALSE(finished->has_value());
    EXPECT_EQ(finished->error().description, unavailableFailure().description);
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(model->error().has_value());
}

TEST_F(ContentTranslationEndToEnd, WithoutAModelServerOrTheRightNothingIsTranslated)
{
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024", TestSupport::FakeOllamaServer::refusingBaseURL()));
    const auto refused = translateQuiz(*model->scope(), colourQuiz());
    ASSERT_FALSE(refused);

    // A teacher is refused by the backend itself.
    model.reset();
    finish([this](auto done) { session->signOut(done); });
    session.reset();
    ASSERT_NO_FATAL_FAILURE(signIn("docent@demoschool.test", "demo-docent-2024", ollama.baseURL()));
    // Calling the function directly bypasses translateQuiz() and the admin model, so the refusal
    // cannot come from a check in the client.
    const auto direct = BackendCallable(rest->functions("europe-west1"), "translateQuiz", 30)
                            .call(AnyValue::map({{"quizJson", AnyValue(colourQuiz())}, {"targetLanguages", AnyValue::array({text("en")})}}));
    ASSERT_FALSE(direct);
    // The exact code matters: a failing model server would also give an error, but not show that
    // the right was checked.
    EXPECT_EQ(direct.error().code, CloudBackend::StatusCode::permissionDenied);
    EXPECT_TRUE(ollama.requests("api/chat").empty());
}

TEST_F(ContentTranslationEndToEnd, ANewsItemsTextsComeBackPerLanguageForThePlatformOnly)
{
    ASSERT_NO_FATAL_FAILURE(signIn("beheer@korvane.test", "demo-beheer-2024", ollama.baseURL(), "default"));
    // The model adds a language and a field that were not asked for: the backend keeps neither.
    const auto proposed = DesktopCore::JSONValue(
        R"({"proposed":{"en":{"titel":"Open day","korteBeschrijving":"Come and visit.","link":"https://x"},"xx":{"titel":"?"}}})");
    ollama.script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"vertaal-model"}]})"));
    ollama.script("api/chat", TestSupport::FakeOllamaReply::json(R"({"message":{"role":"assistant","content":)" + proposed.jsonString() +
                                                                  R"(},"done":true})"));
    Record item{{"titel", text("Open dag")}, {"korteBeschrijving", text("Kom langs.")}, {"link", text("https://example.test")}};
    const auto translated = translateNews(*model->scope(), "open-dag", item);
    ASSERT_TRUE(translated) << translated.error().description;
    // Unlike a merged quiz, the result holds translations alone, without the Dutch source. The
    // reply's `link` under `en` and its `xx` entry are both gone.
    EXPECT_EQ(*translated, (NewsTranslations{{"en", {{"titel", "Open day"}, {"korteBeschrijving", "Come and visit."}}}}));
    const auto asked = ollama.requests("api/chat");
    ASSERT_EQ(asked.size(), 1u);
    const auto body = DesktopCore::JSONValue::parse(asked[0].body);
    const auto sent = DesktopCore::JSONValue::parse(*(*(*body)["messages"])[1]->operator[]("content")->stringValue());
    ASSERT_TRUE(sent && (*sent)["document"]);
    EXPECT_EQ(*(*(*sent)["document"])["titel"]->stringValue(), "Open dag") << "the item's texts reach the model";
    EXPECT_EQ((*(*sent)["document"])["link"], nullptr) << "the link is never sent for translation";

    // A board administrator may translate his own content, never the platform's news.
    model.reset();
    finish([this](auto done) { session->signOut(done); });
    session.reset();
    ASSERT_NO_FATAL_FAILURE(signIn("bestuur@demoschool.test", "demo-bestuur-2024", ollama.baseURL()));
    const auto direct = BackendCallable(rest->functions("europe-west1"), "translateContent", 30)
                            .call(AnyValue::map({{"collection", text("nieuws")}, {"docId", text("open-dag")},
                                                 {"documentData", AnyValue::map({{"titel", text("Open dag")}})}}));
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().code, CloudBackend::StatusCode::permissionDenied);
    // The one request is from the administrator's translation above; the refused call added none.
    EXPECT_EQ(ollama.requests("api/chat").size(), 1u);
}

} // namespace
} // namespace Korvane::Admin
