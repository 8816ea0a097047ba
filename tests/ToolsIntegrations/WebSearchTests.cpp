// The Wikipedia and Edurep searches against a local HTTPS server that answers as the services'
// public interfaces do, verified with a test certificate authority; and the quiz tool.
#include "ToolsIntegrations/EncyclopaediaSearch.h"
#include "ToolsIntegrations/UniversalTools.h"

#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopCore/TextMeasures.h"

#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace ToolsIntegrations {
namespace {

using DesktopCore::JSONValue;
namespace Search = EncyclopaediaSearch;

// Wikimedia's "/core/v1/wikipedia/{lang}/search/title" and "/page/{key}", and Edurep's
// "/jsonsearch", with canned bodies per path; a path can be held until the test ends.
class FakeServices {
public:
    // The certificates must exist before the server that is built from them, which the order of
    // the member declarations ensures. Serving starts as the last step, once the handler is in
    // place.
    explicit FakeServices(const TestSupport::TemporaryFolder& folder)
        : authority((folder.path() / "ca.pem").string()), server(authority.serverCertificate(), authority.serverKey())
    {
        // One handler takes every GET and chooses by path. It runs on the server's threads while
        // the test changes the tables, hence the lock from the first line on.
        server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex);
            // Recorded before any branch, so held, redirected and unknown requests count too. The
            // target includes the query string, which the tests check; the tables below are looked
            // up by the path without it.
            targets.push_back(request.target);
            if (heldPaths.contains(request.path)) {
                // Waiting gives up the mutex, so other requests and the test itself can go on in
                // the meantime. The predicate also lets a request through that arrives after the
                // release.
                released.wait(lock, [this] { return release; });
                return;
            }
            // A redirect goes before a body, so a path that has both answers with the redirect.
            if (const auto redirect = redirects.find(request.path); redirect != redirects.end()) {
                response.status = 302;
                response.set_header("Location", redirect->second);
                return;
            }
            const auto found = bodies.find(request.path);
            // A path without a body answers 404. Tests rely on this for a missing page or edition
            // and simply put nothing there.
            if (found == bodies.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "application/json");
        });
        serving = std::make_unique<TestSupport::ServingThread>(server);
    }
    // Held handlers must be let go before the server is stopped; otherwise one could still be
    // waiting for a release that no longer comes. The lock is in a block of its own, so the woken
    // handlers can take the mutex.
    ~FakeServices()
    {
        {
            const std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        serving.reset();
    }

    // The port is known once the server is being served, so the address can be asked for just
    // after construction.
    std::string base() const { return "https://127.0.0.1:" + std::to_string(serving->port()); }
    // A second body for the same path replaces the first, which lets a test change the answer
    // between two calls.
    void put(const std::string& path, std::string body)
    {
        const std::lock_guard lock(mutex);
        bodies[path] = std::move(body);
    }
    void redirect(const std::string& path, std::string location)
    {
        const std::lock_guard lock(mutex);
        redirects[path] = std::move(location);
    }
    void hold(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        heldPaths.insert(path);
    }
    // Returns a copy made under the lock, so a test can look through it while the server goes on
    // recording.
    std::vector<std::string> requests()
    {
        const std::lock_guard lock(mutex);
        return targets;
    }

    TestSupport::TestCertificates authority;
    httplib::SSLServer server;

private:
    // Guards the release flag, the three tables and the recorded targets, which the test thread
    // and the server's threads share.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::map<std::string, std::string> bodies;
    std::map<std::string, std::string> redirects;
    std::set<std::string> heldPaths;
    std::vector<std::string> targets;
    std::unique_ptr<TestSupport::ServingThread> serving;
};

class WebSearch : public ::testing::Test {
protected:
    // The folder, the services and the session are built in this order and each needs the one
    // before it: the certificates go into the folder, and the session takes its addresses from the
    // running server.
    TestSupport::TemporaryFolder folder;
    FakeServices services{folder};
    // Built by a function called on the spot, because several fields depend on the port and the
    // authority file of the services. The article base stays the public address: it appears in the
    // answers and is not requested by these tests.
    WebSearchSession session = [this] {
        WebSearchSession made;
        made.wikimediaBase = services.base() + "/core/v1/wikipedia/";
        made.wikipediaArticleBase = "https://{language}.wikipedia.org/wiki/";
        made.edurepSearch = services.base() + "/jsonsearch";
        made.certificateAuthorities = services.authority.authorityFile();
        // Generous, so a loaded machine never turns an answer into a time-out; the slow-service test
        // sets its own short limit.
        made.timeout = std::chrono::seconds(20);
        return made;
    }();
    DesktopCore::CancellationToken token;

    // Folds both outcomes into one string. Service errors are expected as ordinary answer texts,
    // so a real failure gets a prefix that makes the comparison fail and shows its description.
    std::string wikipedia(const JSONValue& arguments)
    {
        auto answer = Search::wikipediaSearch(arguments, session, token);
        return answer ? *answer : "failure: " + answer.error().description();
    }
    std::string wikiwijs(const JSONValue& arguments)
    {
        auto answer = Search::wikiwijsSearch(arguments, session, token);
        return answer ? *answer : "failure: " + answer.error().description();
    }
};

// Begins with the full stop that closes the message before it, so that a test can add it straight
// after the error text.
constexpr std::string_view wikipediaClosing = ". Probeer een andere zoekopdracht of informeer de gebruiker over de fout.";

TEST_F(WebSearch, WikipediaListsThreePagesWithCleanedBoundedArticles)
{
    std::string pages = R"({"pages": [)";
    for (int i = 1; i <= 5; ++i)
        pages += std::string(i > 1 ? "," : "") + R"({"key": "Page_)" + std::to_string(i) + R"(", "title": "Page\u0007 )" +
                 std::to_string(i) + R"(", "description": "Beschrijving )" + std::to_string(i) + R"("})";
    services.put("/core/v1/wikipedia/nl/search/title", pages + "]}");
    // The template is dropped, the bold marks go, a link leaves its label or else its target, and
    // the three line breaks shrink to one.
    services.put("/core/v1/wikipedia/nl/page/Page_1",
                 R"({"source": "{{Infobox}}'''Amsterdam''' is de [[hoofdstad]] van [[Nederland|ons land]].\n\n\nEinde"})");
    // Page 2 has no content (404); page 3's article is one unit over the cap.
    services.put("/core/v1/wikipedia/nl/page/Page_3", R"({"source": ")" + std::string(1001, 'a') + R"("})");

    const auto answer = wikipedia(JSONValue::object({{"query", "stad & land"}}));
    // The second page shows no description: without content, a single line with the address takes
    // the place of the whole entry. The article of the third page has 1001 letters, of which 1000
    // remain, followed by three dots.
    EXPECT_EQ(answer, "Wikipedia resultaten:\n"
                      "\n***Page\x07 1***\nBeschrijving 1\n\nAmsterdam is de hoofdstad van ons land.\nEinde\n\nBron: "
                      "https://nl.wikipedia.org/wiki/Page_1\n"
                      "\n***Page\x07 2***\nGeen inhoud beschikbaar. URL: https://nl.wikipedia.org/wiki/Page_2\n"
                      "\n***Page\x07 3***\nBeschrijving 3\n\n" +
                          std::string(1000, 'a') + "...\n\nBron: https://nl.wikipedia.org/wiki/Page_3");
    const auto requests = services.requests();
    ASSERT_EQ(requests.size(), 4u) << "one search and three pages";
    // In this query a space becomes %20, unlike the plus sign that the Edurep search sends.
    EXPECT_EQ(requests[0], "/core/v1/wikipedia/nl/search/title?q=stad%20%26%20land");
}

// An article whose cap falls inside a surrogate pair ends in a replacement character, and a key
// of letters of any script goes into the content address as it is.
TEST_F(WebSearch, AnArticleCutInsideAPairEndsInAReplacementCharacter)
{
    // The accent is a JSON escape here and is decoded by the reader. In the path of the next line
    // it is an ordinary character of the string, and the two have to meet for the page to be
    // found.
    services.put("/core/v1/wikipedia/nl/search/title", R"({"pages": [{"key": "Caf\u00E9", "title": "Caf\u00E9"}]})");
    // 999 letters and an emoji of two UTF-16 units make 1001, and the b makes 1002. The cap of
    // 1000 falls between the two halves of the emoji, and the half that is left becomes U+FFFD.
    services.put("/core/v1/wikipedia/nl/page/Caf\u00E9", R"({"source": ")" + std::string(999, 'a') + "\U0001F600b\"}");
    EXPECT_EQ(wikipedia(JSONValue::object({{"query", "caf\u00E9"}})),
              "Wikipedia resultaten:\n\n***Caf\u00E9***\n\n" + std::string(999, 'a') +
                  "\uFFFD...\n\nBron: https://nl.wikipedia.org/wiki/Caf\u00E9");
    const auto requests = services.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "/core/v1/wikipedia/nl/search/title?q=caf\u00E9");
}

// Every item the service returned is listed, however long the answer grows, with its text as the
// service wrote it; only the descriptions are capped.
TEST_F(WebSearch, EdurepAnswersAreWholeAndKeepTheServicesText)
{
    std::string items;
    for (int i = 1; i <= 120; ++i)
        items += std::string(i > 1 ? "," : "") + R"({"schema:name": "Les\u0007 )" + std::to_string(i) + R"(", "schema:description": ")" +
                 std::string(400, 'd') + R"("})";
    services.put("/jsonsearch", R"({"response": {"total": 120, "items": [)" + items + "]}}");
    const auto answer = wikiwijs(JSONValue::object({{"query", "x"}, {"starCollections", false}}));
    // The capped descriptions alone come to 120 times 300, or 36000 units, so any overall limit
    // near 32000 would show here.
    EXPECT_GT(DesktopCore::utf16Length(answer), 32000u);
    EXPECT_TRUE(answer.starts_with("Wikiwijs/Edurep resultaten (120 van 120) (Bron: EduRep - Wikiwijs collectie):\n")) << answer.substr(0, 200);
    EXPECT_TRUE(answer.ends_with("\n***Les\x07 120***\n" + std::string(300, 'd') + "...")) << answer.substr(answer.size() - 400);
    // Each title has one such control character, so the count doubles as a count of the listed
    // items and proves that the characters were not stripped.
    EXPECT_EQ(std::ranges::count(answer, '\x07'), 120);
}

TEST_F(WebSearch, WikipediaFailuresBecomeAnswerTexts)
{
    services.put("/core/v1/wikipedia/en/search/title", R"({"pages": []})");
    // The text for no results ends with a full stop of its own and the closing begins with one.
    // Both stay in the answer, which is why two are written out here and the first character of
    // the closing is skipped.
    EXPECT_EQ(wikipedia(JSONValue::object({{"query", "xyz"}, {"language", "en"}})),
              "Wikipedia zoekopdracht mislukt: Geen Wikipedia resultaten gevonden voor 'xyz'.." +
                  std::string(wikipediaClosing.substr(1)));
    // The Dutch edition does not exist on the fake: the service answers 404.
    EXPECT_EQ(wikipedia(JSONValue::object({{"query", "xyz"}, {"language", ""}})),
              "Wikipedia zoekopdracht mislukt: Wikipedia zoekopdracht mislukt: 404 not found" + std::string(wikipediaClosing));
    // A language that would steer the address elsewhere never reaches the network.
    const auto before = services.requests().size();
    // Slashes, dots, a question mark, a hash and a leading hyphen are all refused. A hyphen inside
    // the code is fine, as zh-classical shows further down.
    for (const auto* language : {"../../evil", "nl/x?y", "nl.evil.example", "-nl", "nl#x"})
        EXPECT_EQ(wikipedia(JSONValue::object({{"query", "xyz"}, {"language", language}})),
                  "Wikipedia zoekopdracht mislukt: Ongeldige taalcode" + std::string(wikipediaClosing))
            << language;
    // The number of requests has not moved, so the refusal came before any connection was made.
    EXPECT_EQ(services.requests().size(), before);
    // Any other edition's name is put into the address as given.
    for (const std::string language : {"simple", "zh-classical", "EN"}) {
        (void)wikipedia(JSONValue::object({{"query", "xyz"}, {"language", language}}));
        ASSERT_GT(services.requests().size(), before) << language;
        // These editions have no body on the fake and answer 404, so the test looks at the
        // recorded target instead of the answer. EN keeps its capitals there.
        EXPECT_NE(services.requests().back().find("/wikipedia/" + language + "/"), std::string::npos) << services.requests().back();
    }
}

TEST_F(WebSearch, ASlowServiceHitsTheTimeLimit)
{
    // Replaces the fixture's twenty seconds for this test alone. The held paths give no answer
    // until the fixture is torn down, so the limit is what ends both calls.
    session.timeout = std::chrono::milliseconds(300);
    services.hold("/core/v1/wikipedia/nl/search/title");
    services.hold("/jsonsearch");
    EXPECT_EQ(wikipedia(JSONValue::object({{"query", "traag"}})),
              "Wikipedia zoekopdracht mislukt: Er is een time-out opgetreden voor het verzoek" + std::string(wikipediaClosing));
    EXPECT_EQ(wikiwijs(JSONValue::object({{"query", "traag"}})),
              "Wikiwijs zoekopdracht mislukt: Er is een time-out opgetreden voor het verzoek. Probeer een andere zoekopdracht "
              "of informeer de gebruiker dat Wikiwijs momenteel niet beschikbaar is.");
}

TEST_F(WebSearch, EdurepSendsTheStarClausesAndPageSizeAndListsEveryItem)
{
    services.put("/jsonsearch", R"({"response": {"total": 42, "items": [
        {"schema:name": ["Breuken"], "schema:description": ")" + std::string(301, 'd') + R"(",
         "schema:learningResourceType": [{"schema:termCode": "les"}, {"schema:termCode": "oefening"}],
         "schema:educationalLevel": {"schema:termCode": "VO"},
         "dcterms:publisher": {"schema:name": "VO-content"}, "schema:keywords": ["rekenen"],
         "schema:datePublished": "2020-01-01", "schema:license": [{"@id": "https://creativecommons.org/licenses/by/4.0/"}],
         "schema:url": "https://maken.wikiwijs.nl/1"},
        {"@id": "https://example.org/2", "dcterms:publisher": null}]}})");
    const auto answer = wikiwijs(JSONValue::object({{"query", "breuken & procenten"}, {"subject", "Wiskunde"}, {"pageSize", 250}}));
    // The heading gives the number of items listed and then the service's own total, 2 and 42. The
    // description of 301 letters is cut to 300 with three dots added.
    EXPECT_EQ(answer,
              "Wikiwijs/Edurep resultaten (2 van 42) (Bron: VO-Content Stercollecties):\n"
              "[System Note: Results found in VO-Content Stercollecties. Please answer the user's question using these "
              "results and explicitly mention the source 'VO-Content Stercollecties'. Do not search again.]\n"
              "\n***Breuken***\n" + std::string(300, 'd') + "...\nType: les, oefening\nOnderwijsniveau: VO\n"
              "Uitgever: VO-content\nTrefwoorden: rekenen\nPublicatiedatum: 2020-01-01\n"
              "Licentie: https://creativecommons.org/licenses/by/4.0/\n\nBron: https://maken.wikiwijs.nl/1\n"
              "\n***Geen titel***\n\nBron: https://example.org/2");
    // A size above the limit becomes 100, a fraction loses its decimals, and a string is not read
    // as a number but gives the default of 10. A negative size is sent as it is.
    const struct {
        JSONValue pageSize;
        const char* sent;
    } sizes[] = {{250, "page-size=100"}, {2.9, "page-size=2"}, {"12", "page-size=10"}, {-3, "page-size=-3"}};
    for (const auto& row : sizes) wikiwijs(JSONValue::object({{"query", "x"}, {"pageSize", row.pageSize}}));
    const auto requests = services.requests();
    ASSERT_EQ(requests.size(), 5u);
    // Leaving out starCollections means the clauses for the star collections are sent, and the
    // subject adds one more. The whole query is form-encoded: spaces are plus signs, and colons,
    // equals signs and quotes are escaped.
    EXPECT_EQ(requests[0], "/jsonsearch?query=breuken+%26+procenten+AND+schema%3AencodingFormat%3D%22application%2Fx-Wikiwijs-"
                           "Arrangement%22+AND+dcterms%3Apublisher%3D%22VO-content%22+AND+schema%3AeducationalAlignment.schema%"
                           "3Aname%3D%22Wiskunde%22&page-size=100");
    // The first request came from the search above, so row i belongs to request i + 1. The size is
    // the last parameter, which makes checking the end of the target enough.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(requests[i + 1].ends_with(sizes[i].sent)) << requests[i + 1];
}

TEST_F(WebSearch, EdurepAnswersNoResultsAndServiceErrors)
{
    // A null error member is not an error; the empty list of items decides the answer.
    services.put("/jsonsearch", R"({"error": null, "response": {"total": 0, "items": []}})");
    // With the star collections on, the answer points to the wider search. The next call has
    // already switched them off and gets a text without that hint.
    EXPECT_EQ(wikiwijs(JSONValue::object({{"query", "niets"}})),
              "Geen resultaten gevonden in VO-Content Stercollecties voor 'niets'. Je kunt de zoekopdracht opnieuw uitvoeren "
              "met starCollections=false om in de volledige Wikiwijs database te zoeken.");
    EXPECT_EQ(wikiwijs(JSONValue::object({{"query", "niets"}, {"starCollections", false}})),
              "Geen Wikiwijs resultaten gevonden voor 'niets'. Probeer een andere zoekopdracht met andere zoektermen.");
    EXPECT_EQ(services.requests().back().find("VO-content"), std::string::npos) << "no star clauses";
    services.put("/jsonsearch", R"({"error": {"message": "bad query", "type": "syntax"}})");
    // The switch is read as a boolean and nothing else, so the string "false" does not turn it
    // off.
    EXPECT_EQ(wikiwijs(JSONValue::object({{"query", "x"}, {"starCollections", "false"}})),
              "Wikiwijs zoekopdracht mislukt: Edurep API fout: bad query (syntax). Probeer een andere zoekopdracht of "
              "informeer de gebruiker dat Wikiwijs momenteel niet beschikbaar is.");
    EXPECT_NE(services.requests().back().find("VO-content"), std::string::npos) << "a string leaves the stars on";
    // A body that is not JSON is answered with the JSON reader's own error.
    services.put("/jsonsearch", "<html>");
    // The expected text is taken from the reader itself, so this test does not depend on how the
    // reader words its errors.
    EXPECT_EQ(wikiwijs(JSONValue::object({{"query", "x"}})),
              "Wikiwijs zoekopdracht mislukt: " + JSONValue::parse("<html>").error().message +
                  ". Probeer een andere zoekopdracht of informeer de gebruiker dat Wikiwijs momenteel niet beschikbaar is.");
    services.put("/jsonsearch", R"({"response": null})");
    EXPECT_NE(wikiwijs(JSONValue::object({{"query", "x"}})).find("Geen response ontvangen van Edurep API."), std::string::npos);
}

TEST_F(WebSearch, RedirectsToAnotherHostOrAPrivateAddressAreNeverFollowed)
{
    // Another host, a link-local address, and the server's own address with another scheme and
    // port. The last one shows that an equal host name is not enough for a redirect to be
    // followed.
    for (const auto* location : {"https://evil.example/steal", "http://169.254.169.254/latest/meta-data/", "http://127.0.0.1:1/"}) {
        services.redirect("/core/v1/wikipedia/nl/search/title", location);
        services.redirect("/jsonsearch", location);
        EXPECT_EQ(wikipedia(JSONValue::object({{"query", "x"}})),
                  "Wikipedia zoekopdracht mislukt: De server verwees naar een ander adres; dat wordt niet gevolgd" +
                      std::string(wikipediaClosing))
            << location;
        EXPECT_NE(wikiwijs(JSONValue::object({{"query", "x"}})).find("dat wordt niet gevolgd. Probeer"), std::string::npos);
    }
}

TEST_F(WebSearch, AServerWithoutTheTrustedAuthorityIsRefused)
{
    // Without the authority file the certificate of the fake cannot be verified. The change has to
    // come before the first search, which reads the session.
    session.certificateAuthorities.reset();
    EXPECT_NE(wikipedia(JSONValue::object({{"query", "x"}})).find("Er kon geen veilige verbinding"), std::string::npos);
    // The connection breaks off during the TLS handshake, before an HTTP request could reach the
    // handler.
    EXPECT_TRUE(services.requests().empty());
}

TEST(UniversalTools, OffersWhatTheSettingsSwitchOnInCatalogueOrder)
{
    const auto session = std::make_shared<const WebSearchSession>();
    const auto names = [&](std::string_view settings) {
        std::vector<std::string> result;
        for (const auto& tool : UniversalTools::tools(*JSONValue::parse(settings), session)) result.push_back(tool->name());
        return result;
    };
    EXPECT_EQ(names(R"({"wikipedia_search": "enabled"})"), std::vector<std::string>{"wikipedia_search"});
    // The order is fixed and does not follow the settings. A present value without a known state,
    // such as 3 or "auto", switches a tool on, whereas a tool that is not mentioned is left out,
    // as the check above shows.
    EXPECT_EQ(names(R"({"wikiwijs_search": {"enabled": true}, "generate_quiz": 3, "wikipedia_search": "auto"})"),
              (std::vector<std::string>{"generate_quiz", "wikipedia_search", "wikiwijs_search"}));
    EXPECT_TRUE(names(R"({"wikipedia_search": "hidden", "generate_quiz": {"enabled": false}})").empty());
    // Settings that are not an object offer nothing.
    EXPECT_TRUE(names(R"([])").empty());
}

TEST(UniversalTools, QuizSortsMembersKeepsTitleFirstAndRefusesWithoutTitleOrPages)
{
    std::vector<std::string> quizzes;
    // Keeps just the quiz events, as JSON text, so that the exact order of the members can be
    // compared.
    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{.emit = [&](DesktopAgent::AgentEvent event) {
        if (const auto* quiz = event.as<DesktopAgent::AgentEvent::Quiz>()) quizzes.push_back(quiz->json);
    }});
    const auto quiz = UniversalTools::generateQuiz(
        *JSONValue::parse(R"({"pages": [{"title": "P", "name": "p1", "elements": [{"type": "radiogroup", "title": "Q",
                              "name": "q1", "isRequired": true, "choices": ["a", "b"]}]}], "title": "Toets"})"),
        context);
    ASSERT_TRUE(quiz);
    // The model gets a fixed sentence back; the quiz itself travels in the event and not in the
    // result.
    EXPECT_EQ(quiz->content, JSONValue(std::string(UniversalTools::quizAnswer)));
    ASSERT_EQ(quizzes.size(), 1u);
    // At the top the title comes first, although it was given last and sorts after pages. Inside
    // the pages and elements the members are in plain alphabetical order, with title between name
    // and type.
    EXPECT_EQ(quizzes[0], R"({"title":"Toets","pages":[{"elements":[{"choices":["a","b"],"isRequired":true,"name":"q1",)"
                          R"("title":"Q","type":"radiogroup"}],"name":"p1","title":"P"}]})");
    // The check is on the kinds of the values and not on their contents: an empty title and an
    // empty list of pages are accepted and emitted.
    EXPECT_TRUE(UniversalTools::generateQuiz(*JSONValue::parse(R"({"title": "", "pages": []})"), context));
    EXPECT_EQ(quizzes.back(), R"({"title":"","pages":[]})");

    // A title that is a number, no pages at all, and pages that are an object instead of a list.
    for (const auto* wrong : {R"({"title": 4, "pages": []})", R"({"title": "T"})", R"({"title": "T", "pages": {}})"}) {
        const auto refused = UniversalTools::generateQuiz(*JSONValue::parse(wrong), context);
        ASSERT_FALSE(refused) << wrong;
        EXPECT_EQ(refused.error().description(), "title en pages zijn verplicht.");
    }
    EXPECT_EQ(quizzes.size(), 2u) << "no event for a refused quiz";
}

TEST(EncyclopaediaSearch, CleansMarkupAndEncodesAddresses)
{
    // Five apostrophes are bold and italic together and go as a whole. A link with a label leaves
    // the label, and one without leaves its target.
    EXPECT_EQ(Search::cleanWikitext("{{a}}'''''x''''' ''y'' [[A|b]] [[C]]\n\n\nz"), "x y b C\nz");
    // Letters, marks and numbers of every script stay as they are; symbols, punctuation and other
    // spaces are escaped as UTF-8.
    const std::vector<std::pair<std::string, std::string>> segments{
        {"a b&c/é", "a%20b%26c%2F\u00E9"},
        {"Stra\u00DFe_\u0663\u00BD\u216B-!~*'()", "Stra\u00DFe_\u0663\u00BD\u216B-!~*'()"},
        {"e\u0301\u4E2D", "e\u0301\u4E2D"},
        {"\u20AC\u00A0\U0001F600", "%E2%82%AC%C2%A0%F0%9F%98%80"},
        {"?#%+=", "%3F%23%25%2B%3D"},
    };
    // The slash is escaped as well, so a key that contains one stays a single segment of the path.
    for (const auto& [text, encoded] : segments) EXPECT_EQ(Search::percentEncoded(text), encoded) << text;
    // Pairs keep the order in which they are given, and the asterisk stays as it is.
    EXPECT_EQ(Search::formEncoded({{"q", "a b&c*"}, {"n", "1"}}), "q=a+b%26c*&n=1");
    // The form encoding escapes the tilde and the exclamation mark, which percentEncoded leaves
    // alone, so the two functions cannot stand in for each other. Accented letters stay unescaped
    // in both.
    EXPECT_EQ(Search::formEncoded({{"q", "trashed = false"}, {"t", "caf\u00E9 \u00FC~!\u20AC"}}),
              "q=trashed+%3D+false&t=caf\u00E9+\u00FC%7E%21%E2%82%AC");
}

} // namespace
} // namespace ToolsIntegrations
