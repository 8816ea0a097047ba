/*
 * Checks how an image from an attachment, a generated picture or a web address ends up as a file
 * in the workspace. The static steps are tested separately first: judging addresses, validating
 * URLs, following redirects, limiting size and matching attachment names. The fixture then runs
 * the whole tool against a temporary folder, with a fresh context for each save. Scripted answers,
 * a fake resolver and a server on the loopback address stand in for the internet, so no outside
 * host has to be reachable.
 */
#include "ToolsOffice/SaveImageTool.h"

#include "TestImages.h"
#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"

#include "DesktopCore/Base64.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unordered_set>

using namespace ToolsOffice;
using namespace DesktopAgent;
using DesktopCore::JSONValue;
namespace fs = std::filesystem;

namespace {

// The label says PNG whatever bytes are passed in, so the tests can pair it with any file name.
// The span only borrows the bytes, which is enough for the length of the encoding call.
std::string dataURL(const std::string& bytes)
{
    return "data:image/png;base64," +
           DesktopCore::base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Folds both outcomes into one string, so a test can compare successes and failures in the same
// way. It relies on a successful result holding plain text.
std::string describe(const ToolResult& result)
{
    if (!result) return "Error: " + result.error().description();
    return *result->content.stringValue();
}

// Tests change images, offline and options between calls, and save applies the current values. The
// temporary folder is declared first because the initialiser of work uses it.
struct SaveImageToolTest : ::testing::Test {
    TestSupport::TemporaryFolder temporary{"save-image"};
    // The path is made canonical so that the workspace root contains no links, even where the
    // system's temporary folder is one.
    std::string work = fs::canonical(temporary.folder("work")).string();
    OfficeToolOptions options;
    std::vector<ChatImage> images;
    bool offline = false;
    std::unique_ptr<ToolContext> context;
    DesktopCore::CancellationToken token;

    // Runs the tool once in a new context. What carries over from one save to the next is the
    // folder on disk and the fixture's members, including a fetch hook set by the test.
    ToolResult save(const JSONValue& arguments)
    {
        // The hook reads images through the fixture when it is called, so a list assigned after an
        // earlier save is still picked up.
        options.chatImages = [this](const ToolContext&) { return images; };
        // Replacing the context makes a change of offline take effect and drops what the previous
        // one remembered, so a refusal on a second save comes from the file on disk.
        context = std::make_unique<ToolContext>(ToolContext::Setup{.scope = ChatScope{AccountScope{"u1", "nl", "production"}, "c1"},
                                                                   .offline = offline,
                                                                   .workspace = std::make_shared<const Workspace>(work)});
        // The new context starts without generated images, so this picture of 5 by 4 pixels is
        // registered before each run. The tests refer to it as gen-1.png.
        context->rememberGeneratedImage(GeneratedImage{DesktopCore::base64Encode({reinterpret_cast<const std::uint8_t*>(TestImages::png(5, 4).data()),
                                                                                   TestImages::png(5, 4).size()}),
                                                       "image/png", "gen-1.png"});
        return SaveImageTool::run(arguments, *context, options, token);
    }
};

JSONValue object(std::initializer_list<JSONValue::Member> members) { return JSONValue::object(members); }

} // namespace

// A chat's images are one value by name and address: equal ones hash alike and a set keeps one of them.
TEST(ChatImages, AreEqualAndHashedByNameAndAddress)
{
    // The cases below differ from this value in one respect at a time, apart from the empty one:
    // one character of the address, or one capital in the name.
    const ChatImage plot{"plot.png", "data:image/png;base64,AAAA"};
    const struct {
        ChatImage other;
        bool equal;
    } cases[] = {
        {{"plot.png", "data:image/png;base64,AAAA"}, true},
        {{"plot.png", "data:image/png;base64,AAAB"}, false},
        {{"Plot.png", "data:image/png;base64,AAAA"}, false},
        {{"", ""}, false},
    };
    const std::hash<ChatImage> hash;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.other.name + " " + test.other.url);
        EXPECT_EQ(plot == test.other, test.equal);
        // Hashes are compared only for equal values; unequal ones may share a hash without
        // breaking a set.
        if (test.equal) {
            EXPECT_EQ(hash(plot), hash(test.other));
        }
    }
    // Five values go in, but the first two are equal, so four remain.
    const std::unordered_set<ChatImage> images{plot, cases[0].other, cases[1].other, cases[2].other, cases[3].other};
    EXPECT_EQ(images.size(), 4u);
}

// Covers private, loopback, link-local, multicast and unspecified addresses in both families. An
// IPv4 address written inside an IPv6 one is judged by the IPv4 part: in ::ffff:7f00:1 the groups
// 7f00 and 1 spell 127.0.0.1.
TEST(SaveImageTool, LocalAddressesAreRecognised)
{
    for (const char* host : {"10.0.0.5", "127.0.0.1", "169.254.169.254", "172.20.1.1", "192.168.1.10", "100.64.0.1", "198.18.0.1",
                             "0.0.0.0", "224.0.0.1", "::1", "::", "fd00::1", "fe80::1", "FF02::1", "::ffff:192.168.0.1",
                             // Other spellings of the same places.
                             "::ffff:7f00:1", "::127.0.0.1", "fec0::1", "0:0:0:0:0:0:0:1"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(SaveImageTool::isLocalAddress(host));
    }
    for (const char* host : {"8.8.8.8", "172.32.0.1", "100.128.0.1", "example.org", "2001:db8::1", "::ffff:8.8.8.8"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(SaveImageTool::isLocalAddress(host));
    }
    // The host must be taken out of the URL correctly first: capitals do not matter, the brackets
    // of an IPv6 address are removed and a port is left out.
    for (const char* url : {"https://LOCALHOST/a.png", "https://[::1]/a.png", "https://10.1.2.3:8443/a.png"})
        EXPECT_FALSE(SaveImageTool::checkHost(url)) << url;
    EXPECT_TRUE(SaveImageTool::checkHost("https://example.org/a.png"));
}

// Distinguishes text that is no URL at all from a well-formed URL of a kind that is not accepted,
// since each has its own message.
TEST(SaveImageTool, OnlyHttpsAddressesWithoutCredentials)
{
    // "example.org/a.png" has no scheme and therefore counts as invalid, whereas the http and ftp
    // addresses can be read and are refused for their scheme. A user name in an https address
    // leads to the same refusal.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"geen adres", "Ongeldige afbeeldings-URL."},
        {"example.org/a.png", "Ongeldige afbeeldings-URL."},
        {"http://example.org/a.png", "Alleen https-afbeeldingen van het internet kunnen worden opgeslagen."},
        {"https://user:pw@example.org/a.png", "Alleen https-afbeeldingen van het internet kunnen worden opgeslagen."},
        {"ftp://example.org/a.png", "Alleen https-afbeeldingen van het internet kunnen worden opgeslagen."},
    };
    for (const auto& [url, message] : refused) {
        SCOPED_TRACE(url);
        auto validated = SaveImageTool::validatedURL(url);
        ASSERT_FALSE(validated);
        EXPECT_EQ(validated.error().message, message);
    }
    // A scheme in capitals is accepted and returned in lower case, so later steps can work with
    // one spelling.
    EXPECT_EQ(SaveImageTool::validatedURL("HTTPS://example.org/a.png").value_or(""), "https://example.org/a.png");
    // A space is not quietly escaped; the address is refused.
    EXPECT_FALSE(SaveImageTool::validatedURL("https://example.org/a b.png"));
}

TEST(SaveImageTool, RedirectsAndSizesAreLimited)
{
    // A scripted server: each address answers with a status, a location and a body.
    std::map<std::string, ImageFetchResponse> answers = {
        {"https://a.example/1", {302, "/2", {}}},
        {"https://a.example/2", {301, "https://b.example/3", {}}},
        {"https://b.example/3", {307, "4", {}}},
        {"https://b.example/4", {200, std::nullopt, std::string(SaveImageTool::largestImage, 'x')}},
        {"https://b.example/5", {302, "https://b.example/1", {}}},
        {"https://b.example/inside", {302, "https://192.168.1.1/x", {}}},
        {"https://b.example/plain", {302, "http://b.example/x", {}}},
        {"https://b.example/nowhere", {302, std::nullopt, {}}},
        {"https://b.example/big", {200, std::nullopt, std::string(SaveImageTool::largestImage + 1, 'x')}},
        {"https://b.example/gone", {404, std::nullopt, {}}},
    };
    // With these answers the chain from /5 runs through /1, /2 and /3 to /4. That takes four
    // redirects, one more than allowed, although an image waits at the end.
    answers["https://b.example/1"] = {302, "/2", {}};
    answers["https://b.example/2"] = {302, "/3", {}};
    answers["https://b.example/3"] = {302, "/4", {}};
    // Keeps the addresses in the order of the requests, which shows how each location was resolved
    // and that nothing was fetched twice.
    std::vector<std::string> asked;
    // Takes the place of the network. An address without a scripted answer gives a 404, so a
    // wrongly resolved location ends in an error.
    const ImageFetch fetch = [&](const std::string& url) -> std::expected<ImageFetchResponse, ToolError> {
        asked.push_back(url);
        auto found = answers.find(url);
        if (found == answers.end()) return ImageFetchResponse{404, std::nullopt, {}};
        return found->second;
    };
    // Three redirects are followed; the body of exactly 15 MiB is accepted.
    auto three = SaveImageTool::download("https://a.example/1", fetch);
    ASSERT_TRUE(three) << three.error().description();
    EXPECT_EQ(three->size(), static_cast<std::size_t>(SaveImageTool::largestImage));
    // One request for the start and one for each of three redirects. "/2" is resolved against
    // a.example, and after the move to the other host "/4" is resolved against b.example.
    EXPECT_EQ(asked, (std::vector<std::string>{"https://a.example/1", "https://a.example/2", "https://b.example/3", "https://b.example/4"}));

    const std::vector<std::pair<std::string, std::string>> failures = {
        {"https://b.example/5", "Te veel doorverwijzingen."},
        {"https://b.example/inside", "Afbeeldingen van het lokale netwerk kunnen niet worden opgeslagen."},
        {"https://b.example/plain", "Alleen https-afbeeldingen van het internet kunnen worden opgeslagen."},
        {"https://b.example/nowhere", "De afbeelding kon niet worden gedownload."},
        {"https://b.example/big", "De afbeelding is groter dan 15 MB."},
        {"https://b.example/gone", "De afbeelding kon niet worden gedownload (404)."},
        {"https://127.0.0.1/x", "Afbeeldingen van het lokale netwerk kunnen niet worden opgeslagen."},
    };
    for (const auto& [url, message] : failures) {
        SCOPED_TRACE(url);
        auto result = SaveImageTool::download(url, fetch);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().description(), message);
    }
}

// guardedFetch looks the name up first and refuses unless there is at least one address and none
// of them is local. The resolver is passed in, so the answers are fixed.
TEST(SaveImageTool, NamesThatResolveInsideAreRefusedBeforeAnyRequest)
{
    std::vector<std::string> resolved;
    // Makes a resolver with a fixed answer. The answer is copied into it, while the log of host
    // names is shared, so the lookups of all the resolvers are counted together.
    auto resolver = [&](const std::vector<std::string>& answer) {
        return [&resolved, answer](const std::string& host) {
            resolved.push_back(host);
            return answer;
        };
    };
    // No answer at all, only a local address, and a public address next to a local one. The last
    // shows that one local address among the answers is enough to refuse.
    for (const auto& answer : std::vector<std::vector<std::string>>{{}, {"10.0.0.7"}, {"93.184.216.34", "fd12::3"}}) {
        auto fetched = SaveImageTool::guardedFetch("https://images.example/a.png", resolver(answer));
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().description(), "Afbeeldingen van het lokale netwerk kunnen niet worden opgeslagen.");
    }
    // One lookup per call, with the bare host name and without scheme or path.
    EXPECT_EQ(resolved, (std::vector<std::string>(3, "images.example")));
    // A literal local address is refused without even asking the resolver.
    EXPECT_FALSE(SaveImageTool::guardedFetch("https://[fe80::1]/a.png", resolver({"8.8.8.8"})));
    // The count has not moved, although this resolver would have given a public address.
    EXPECT_EQ(resolved.size(), 3u);
    // A request the transport cannot make fails in the transport's own words.
    auto unsendable = SaveImageTool::guardedFetch("https://images.example:0/a.png", resolver({"93.184.216.34"}));
    // The resolver's answer is public and passes the check, so the failure comes from port 0, to
    // which no connection can be made.
    ASSERT_FALSE(unsendable);
    EXPECT_FALSE(unsendable.error().description().empty());
    EXPECT_EQ(unsendable.error().description().find("De afbeelding kon niet worden gedownload"), std::string::npos)
        << unsendable.error().description();
}

TEST(SaveImageTool, ADownloadEndsTwentySecondsAfterItStarts)
{
    // The whole exchange, body included, has twenty seconds: a server that keeps trickling bytes
    // cannot hold the tool longer, whatever its pauses.
    const auto request = SaveImageTool::imageRequest("https://images.example/a.png", "93.184.216.34");
    EXPECT_EQ(request.timeout, std::chrono::seconds(20));
    EXPECT_LE(request.connectTimeout, std::chrono::seconds(20));
    // A stall limit other than zero may not be shorter than the total, or a slow but steady server
    // could be cut off before its twenty seconds are over.
    EXPECT_TRUE(request.stallTimeout == std::chrono::milliseconds::zero() || request.stallTimeout >= request.timeout);
    // The connection goes to the address that was already checked. A second lookup of the name
    // might give a different one.
    EXPECT_EQ(request.connectAddress, "93.184.216.34");
    // Redirects are handed back and not followed by the transport, so that download can check each
    // target and count the steps.
    EXPECT_TRUE(request.returnRedirects);
    // 15 × 1024 × 1024 bytes, the 15 MiB that download accepts as the largest body.
    EXPECT_EQ(request.maxResponseBytes, 15728640);
}

TEST(SaveImageTool, ARedirectIsTakenFromItsHeadWhateverItsBodyAnnounces)
{
    // A redirect that announces a body over the image limit is still a redirect; the image itself
    // keeps the limit.
    const std::string big(SaveImageTool::largestImage + 1, 'r');
    // The handlers refer to the big string declared before the server, so that string has to
    // outlive it. Locals are destroyed in reverse order, which takes care of this.
    httplib::Server http;
    http.Get("/moved", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "/elsewhere.png");
        response.set_content(big, "text/html");
    });
    http.Get("/big.png", [&](const httplib::Request&, httplib::Response& response) { response.set_content(big, "image/png"); });
    // Declared after the server it runs, so it is destroyed before the server goes away.
    TestSupport::ServingThread serving(http);
    ASSERT_TRUE(serving.listening());
    // Builds the request directly, past validatedURL and checkHost, which would refuse plain http
    // and a loopback address.
    const auto address = [&](const std::string& path) {
        return SaveImageTool::imageRequest("http://127.0.0.1:" + std::to_string(serving.port()) + path, "127.0.0.1");
    };

    const auto moved = SaveImageTool::fetchImage(address("/moved"));
    ASSERT_TRUE(moved) << moved.error().description();
    EXPECT_EQ(moved->status, 302);
    // The location is passed on exactly as the server sent it; making it absolute is left to the
    // caller.
    EXPECT_EQ(moved->location, "/elsewhere.png");
    EXPECT_TRUE(moved->body.empty());

    // The same oversized body, now with a normal status, does run into the limit.
    const auto image = SaveImageTool::fetchImage(address("/big.png"));
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().description(), "De afbeelding is groter dan 15 MB.");
}

// An exact name goes first, then one that differs only in capitals, then one without its
// extension. Among records with the same name the later attachment is taken, and when the
// remaining candidates have different names nothing is chosen.
TEST(SaveImageTool, AttachmentNamesAreMatchedWithoutGuessing)
{
    // Each record gets its position as address, "data:,0" and so on, so a test can tell apart
    // records whose names are equal.
    auto names = [](std::initializer_list<const char*> list) {
        std::vector<ChatImage> images;
        int i = 0;
        for (const char* name : list) images.push_back({name, "data:," + std::to_string(i++)});
        return images;
    };
    struct Case {
        std::vector<ChatImage> images;
        std::string argument;
        std::optional<std::string> url; // the chosen record's, or none
    };
    // With foto.png, Foto.png and foto.PNG, the argument Foto.png finds its exact match at 1 and
    // not the last record. "foto" fits both foto.png and foto.jpg, so it finds none, but foto.png
    // and Foto.PNG are one name apart from capitals and give the later. Only the last extension is
    // dropped: archief.tar.zip becomes archief.tar and matches archief.tar.gz, while archief.tar
    // becomes archief and does not.
    const std::vector<Case> cases = {
        {names({"Foto.png", "foto.png"}), "Foto.png", "data:,0"},
        {names({"Foto.png", "foto.PNG"}), "FOTO.png", "data:,1"},
        {names({"vakantie.jpg"}), "Bureaublad/foto's/Vakantie.JPG", "data:,0"},
        {names({"vakantie.jpg"}), "vakantie.jpeg", "data:,0"},
        {names({"scan"}), "scan.png", "data:,0"},
        {names({"foto.png", "foto.jpg"}), "foto", std::nullopt},
        {names({"foto.png", "foto.jpg"}), "foto.gif", std::nullopt},
        {names({"foto.png", "Foto.PNG"}), "foto", "data:,1"},
        {names({"archief.tar.gz"}), "archief.tar.zip", "data:,0"},
        {names({"archief.tar.gz"}), "archief.tar", std::nullopt},
        // a folder in front, with either separator, and blanks or a separator after the name
        {names({"foto.png"}), "map\\sub/ foto.png /", "data:,0"},
        {names({"foto.png"}), "map/sub/foto.png", "data:,0"},
        {names({"foto.png"}), "map\\foto.png", "data:,0"},
        {names({"foto.png"}), "foto.png/", "data:,0"},
        {names({"foto.png", "\\"}), "\\", "data:,1"},
        // the same picture name pasted twice: the later attachment
        {names({"foto.png", "foto.png"}), "foto.png", "data:,1"},
        {names({"Foto.png", "foto.png", "foto.png"}), "FOTO.PNG", "data:,2"},
        {names({"foto.png", "Foto.png", "foto.PNG"}), "Foto.png", "data:,1"},
        {names({"scan.jpg", "Scan.JPG"}), "scan.png", "data:,1"},
        {names({"foto.png ", " foto.png"}), "foto", std::nullopt},
        {names({"café.png"}), "cafe\u0301.png", "data:,0"},
        // lower-cased code point by code point: a word-final sigma is still "σ"
        {names({"ΦΩΤΟΣ.png"}), "ΦΩΤΟΣ", "data:,0"},
        {names({"ΦΩΤΟΣ.png"}), "φωτος.png", std::nullopt},
        // the extension is found before a final line break too
        {names({"foto.png\n"}), "foto.jpg\n", "data:,0"},
        {names({"foto.png\r\n"}), "foto.gif\r\n", "data:,0"},
        {names({}), "foto.png", std::nullopt},
    };
    for (const auto& [images, argument, url] : cases) {
        SCOPED_TRACE(argument);
        const auto found = SaveImageTool::matchingChatImage(argument, images);
        // Compares addresses and not names, because only the address shows which of several equal
        // names was chosen.
        EXPECT_EQ(found ? std::optional<std::string>(found->url) : std::nullopt, url);
    }
}

// The extension of the saved file follows the content of the image, not the requested path or the
// attachment's name. The message reports the path that was really used.
TEST_F(SaveImageToolTest, ImagesAreStoredUnderTheirRealExtension)
{
    // Only /site is made beforehand; the img folder below it has to be created by the tool.
    fs::create_directories(work + "/site");
    // The name says JPEG, but the bytes are a PNG of 6 by 3 pixels, which is why the file below is
    // called foto1.png.
    images = {{"foto1.jpeg", dataURL(TestImages::png(6, 3))}};
    auto saved = save(object({{"path", JSONValue("/site/img/foto1.jpg")}, {"attachment", JSONValue("foto1.jpeg")}}));
    ASSERT_TRUE(saved) << describe(saved);
    EXPECT_TRUE(describe(saved).starts_with("Afbeelding opgeslagen als /site/img/foto1.png (6\u00D73 px, ")) << describe(saved);
    EXPECT_TRUE(fs::is_regular_file(work + "/site/img/foto1.png"));

    // The arguments come as a string of JSON this time. The backslash in the path is read as a
    // folder separator, and the missing extension is added.
    auto generated = save(JSONValue(R"({"path":"/img\\logo","source":"gen-1.png"})"));
    EXPECT_TRUE(describe(generated).starts_with("Afbeelding opgeslagen als /img/logo.png (5\u00D74 px, ")) << describe(generated);
    // Never overwritten: the second save to the same path fails and the first file stays.
    auto twice = save(JSONValue(R"({"path":"/img/logo.png","source":"gen-1.png"})"));
    EXPECT_NE(describe(twice).find("Er bestaat al een bestand /img/logo.png"), std::string::npos) << describe(twice);
    // A generated image works offline.
    offline = true;
    // save builds its context anew, so the changed flag applies to this call. A generated picture
    // is already at hand and needs no download.
    EXPECT_TRUE(save(JSONValue(R"({"path":"/offline.png","source":"gen-1.png"})")));
}

// Goes through the refusals from path to source to content, and afterwards verifies that none of
// them left a file or folder behind.
TEST_F(SaveImageToolTest, RefusalsComeBeforeAnythingIsWritten)
{
    // Twenty-five attachments with twenty-three different names, since foto0.png and foto1.png
    // come back at the end. The message drops the repeats and lists the last twenty names: 23 - 20
    // = 3, so it starts at foto3.png.
    std::vector<ChatImage> many;
    for (int i = 0; i < 25; ++i) many.push_back({"foto" + std::to_string(i % 23) + ".png", "data:,AAAA"});
    struct Case {
        std::vector<ChatImage> images;
        bool offline;
        std::string arguments;
        std::string message;
    };
    // A path must name a file, so "/" alone is refused. An http address as source is not taken for
    // a download and gets the same message as an unknown id. "AAAA" decodes properly but to three
    // bytes that are no image, and "geen komma" lacks the comma that separates the data in a data
    // URL.
    const std::vector<Case> cases = {
        {{}, false, R"({"path":"relatief.png","source":"gen-1.png"})", "Gebruik een absoluut werkmappad, bijvoorbeeld /beelden/zon.png."},
        {{}, false, R"({"path":"/","source":"gen-1.png"})", "Gebruik een absoluut werkmappad, bijvoorbeeld /beelden/zon.png."},
        {{}, false, R"({"path":"/a/~/b.png","source":"gen-1.png"})", "Het pad moet binnen de actieve werkmap blijven."},
        {{}, false, R"({"path":"/a/../../b.png","source":"gen-1.png"})", "Het pad moet binnen de actieve werkmap blijven."},
        {{}, false, R"({"path":"/a.png"})", "Geef attachment (de naam van een bijgevoegde afbeelding) of source."},
        {{}, false, R"({"path":"/a.png","attachment":"x.png"})",
         "Dit gesprek heeft geen bijgevoegde afbeeldingen die de app kan opslaan. Vraag de gebruiker de foto opnieuw bij te voegen."},
        {many, false, R"({"path":"/a.png","attachment":"zon.png"})",
         "Geen bijgevoegde afbeelding met de naam zon.png. Bijgevoegd: foto3.png, foto4.png, foto5.png, foto6.png, foto7.png, foto8.png, "
         "foto9.png, foto10.png, foto11.png, foto12.png, foto13.png, foto14.png, foto15.png, foto16.png, foto17.png, foto18.png, "
         "foto19.png, foto20.png, foto21.png, foto22.png."},
        {{{"kapot.png", "data:image/png;base64,AAAA"}}, false, R"({"path":"/a.png","attachment":"kapot.png"})",
         "Het bestand is geen bruikbare afbeelding."},
        {{{"leeg.png", "geen komma"}}, false, R"({"path":"/a.png","attachment":"leeg.png"})", "Het bestand is geen bruikbare afbeelding."},
        {{}, true, R"({"path":"/a.png","source":"https://example.org/a.png"})",
         "Offline kan alleen een bijgevoegde afbeelding worden opgeslagen; er wordt niets gedownload."},
        {{}, false, R"({"path":"/a.png","source":"http://example.org/a.png"})",
         "Onbekende afbeelding: geef een bestand-id van een gegenereerde afbeelding uit deze sessie of een https-URL."},
        {{}, false, R"({"path":"/a.png","source":"onbekend-id"})",
         "Onbekende afbeelding: geef een bestand-id van een gegenereerde afbeelding uit deze sessie of een https-URL."},
    };
    // Makes the test fail as soon as a download is attempted, even if the message returned
    // afterwards would be the expected one.
    options.fetchImage = [](const std::string&) -> std::expected<ImageFetchResponse, ToolError> {
        ADD_FAILURE() << "nothing may be downloaded";
        return std::unexpected(ToolFailure{"no"});
    };
    for (const auto& [given, isOffline, arguments, message] : cases) {
        SCOPED_TRACE(arguments);
        images = given;
        offline = isOffline;
        EXPECT_EQ(describe(save(JSONValue(arguments))), "Error: " + message);
    }
    // Checked once after all the cases, so a leftover from any of them is noticed, including an
    // empty folder.
    EXPECT_TRUE(fs::is_empty(work));
}

// Follows a web image through the whole tool, with the hook replacing the network at the point
// where an address is fetched.
TEST_F(SaveImageToolTest, DownloadsGoThroughTheFetchHook)
{
    const auto jpegLike = TestImages::png(30, 20);
    // Only the start address redirects, and other addresses get the picture. The tool therefore
    // has to call the hook a second time, with the location it resolved.
    options.fetchImage = [&](const std::string& url) -> std::expected<ImageFetchResponse, ToolError> {
        if (url == "https://images.example/start") return ImageFetchResponse{302, "/beeld.png", {}};
        return ImageFetchResponse{200, std::nullopt, jpegLike};
    };
    auto saved = save(JSONValue(R"({"path":"/web.jpg","source":"https://images.example/start"})"));
    // The stem comes from the requested path and not from beeld.png in the redirect. The extension
    // changes from .jpg to .png because the downloaded bytes are a PNG.
    EXPECT_TRUE(describe(saved).starts_with("Afbeelding opgeslagen als /web.png (30\u00D720 px, ")) << describe(saved);
}
