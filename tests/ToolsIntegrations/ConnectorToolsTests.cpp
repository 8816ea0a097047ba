// The connector tools: the catalogue, which tools a run gets for its connectors, and every Google
// request against a local HTTPS server that answers as Google's REST interfaces do (paths,
// parameters and reply shapes from their public documentation), with the mail rendering.
#include "ToolsIntegrations/ConnectorTools.h"
#include "ToolsIntegrations/EncyclopaediaSearch.h"
#include "ToolsIntegrations/GmailMessages.h"
#include "ToolsIntegrations/GoogleWorkspaceRequests.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/Base64.h"

#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <future>
#include <map>
#include <mutex>

namespace ToolsIntegrations {
namespace {

using namespace DesktopAgent;
using DesktopCore::JSONValue;
namespace Requests = GoogleWorkspaceRequests;

// Bad JSON is recorded as a failure and replaced by a default value, so the test runs on. The
// message shows at most 200 characters because some texts here are megabytes long.
JSONValue parsed(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value) << text.substr(0, 200);
    return value ? *value : JSONValue();
}

// Keeps the order of the list, so comparing the result checks the order of the tools as well as
// which ones are there.
std::vector<std::string> names(const ToolList& tools)
{
    std::vector<std::string> result;
    for (const auto& tool : tools) result.push_back(tool->name());
    return result;
}

// Encodes with the URL alphabet, the form in which Gmail delivers body data, so the fake messages
// pass through the same decoding as real ones.
std::string base64url(std::string_view text)
{
    auto encoded = DesktopCore::base64Encode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), DesktopCore::Base64Alphabet::url);
    return encoded;
}

TEST(ConnectorCatalogue, HoldsThirtyThreeEntriesOfWhichEightWrite)
{
    const auto& entries = ConnectorTools::entries();
    ASSERT_EQ(entries.size(), 33u);
    // An entry with an action is a writing tool. The 8 here and the 25 read-only names further
    // down add up to the 33 entries, so a new entry changes two of these three numbers.
    EXPECT_EQ(std::ranges::count_if(entries, [](const auto& entry) { return entry.action.has_value(); }), 8);
    std::vector<std::string> everywhere;
    for (const auto& entry : entries) {
        // "*" stands for no single connector: the tests below get these profile tools along with
        // the tools of whichever connector of that provider is in use.
        if (entry.connector == "*") everywhere.push_back(entry.name);
        // The schemas are closed: arguments outside "properties" are not allowed. Looking up a key
        // gives a pointer, null when the key is absent, hence the dereference here and the
        // comparison with nullptr below.
        EXPECT_EQ(*entry.definition.parameters["additionalProperties"], JSONValue(false)) << entry.name;
        // A tool without parameters must leave "required" out altogether; an empty list would fail
        // this check.
        if (entry.definition.parameters["properties"]->objectValue()->empty()) {
            EXPECT_EQ(entry.definition.parameters["required"], nullptr) << entry.name;
        }
    }
    EXPECT_EQ(everywhere, (std::vector<std::string>{"google_account_profile", "microsoft_account_profile"}));
    // Names must match in full: listing Teams chats is in the set, while the similar
    // "microsoft_teams_list_teams" is not.
    const auto readOnly = ConnectorTools::readOnlyToolNames();
    EXPECT_EQ(readOnly.size(), 25u);
    EXPECT_TRUE(readOnly.contains("microsoft_teams_list_chats"));
    EXPECT_FALSE(readOnly.contains("microsoft_teams_list_teams"));
}

TEST(ConnectorTools, GoogleToolsFollowTheConnectorsAndNeedAToken)
{
    const auto session = std::make_shared<const GoogleWorkspaceSession>();
    // outlook_email is not a Google connector and adds nothing. The tools come back sorted by
    // name, so the order of the connectors does not show in the result.
    EXPECT_EQ(names(ConnectorTools::googleTools({"google_drive", "outlook_email"}, "t", session)),
              (std::vector<std::string>{"google_account_profile", "google_drive_read_file", "google_drive_recent_files",
                                        "google_drive_search_files"}));
    // Naming a connector twice gives its tools once.
    EXPECT_EQ(names(ConnectorTools::googleTools({"google_mail", "google_mail"}, "t", session)),
              (std::vector<std::string>{"gmail_batch_read_emails", "gmail_read_email", "gmail_read_thread", "gmail_search_emails",
                                        "google_account_profile"}));
    // An empty token counts as no token. Without one, or without a Google connector as in the
    // third case, even the profile tool is left out.
    EXPECT_TRUE(ConnectorTools::googleTools({"google_mail"}, "", session).empty());
    EXPECT_TRUE(ConnectorTools::googleTools({"google_mail"}, std::nullopt, session).empty());
    EXPECT_TRUE(ConnectorTools::googleTools({"sharepoint"}, "t", session).empty());
    for (const auto& tool : ConnectorTools::googleTools({"google_calendar"}, "t", session)) EXPECT_EQ(tool->kind(), ToolKind::readOnly);
}

// Stands in for the Microsoft side: a test sets what is allowed and reads back which tools were
// executed.
class FakeMicrosoft final : public MicrosoftDesktopBackend {
public:
    // Left empty, it makes the capabilities request fail; a value with an empty connector list is
    // a successful answer that allows nothing.
    std::optional<MicrosoftCapabilities> allowed;
    // Mutable because execute() is const in the interface and still has to record its calls.
    mutable std::vector<std::string> executed;

    std::expected<MicrosoftCapabilities, ToolError> capabilities(const std::vector<std::string>&,
                                                                 const DesktopCore::CancellationToken&) const override
    {
        if (!allowed) return std::unexpected(ToolFailure{"Microsoft-backend niet beschikbaar of toegang geweigerd."});
        return *allowed;
    }
    // Records the tool with the first connector it was given, as in
    // "outlook_create_draft:outlook_email". The list must hold at least one connector, since
    // front() needs an element.
    std::expected<std::string, ToolError> execute(const std::vector<std::string>& connectors, const std::string& toolName,
                                                  const JSONValue&, const DesktopCore::CancellationToken&) const override
    {
        executed.push_back(toolName + ":" + connectors.front());
        return "ok";
    }
};

TEST(ConnectorTools, MicrosoftToolsFollowWhatTheBackendAllows)
{
    auto backend = std::make_shared<FakeMicrosoft>();
    // The tools follow the backend's answer, not the request: the loop asks for outlook_email and
    // google_mail each time, yet the third and fourth rows yield Teams and SharePoint tools. In
    // the first row mailDrafts adds the create and update draft tools. In the second, a write
    // action without a connector gives nothing, not even the profile.
    const struct {
        std::vector<std::string> connectors;
        std::set<std::string> writeActions;
        std::vector<std::string> tools;
    } rows[] = {
        {{"outlook_email"}, {"mailDrafts"}, {"microsoft_account_profile", "outlook_batch_read_emails", "outlook_create_draft",
                                             "outlook_list_emails", "outlook_read_email", "outlook_search_emails", "outlook_update_draft"}},
        {{}, {"mailDrafts"}, {}},
        {{"microsoft_teams"}, {}, {"microsoft_account_profile", "microsoft_teams_get_chat_members", "microsoft_teams_get_chat_messages",
                                   "microsoft_teams_list_chats", "microsoft_teams_search_messages"}},
        {{"sharepoint"}, {}, {"microsoft_account_profile", "sharepoint_get_site", "sharepoint_read_file", "sharepoint_recent_files",
                              "sharepoint_search_files"}},
    };
    for (const auto& row : rows) {
        backend->allowed = MicrosoftCapabilities{row.connectors, row.writeActions};
        EXPECT_EQ(names(ConnectorTools::microsoftTools({"outlook_email", "google_mail"}, backend)), row.tools);
    }
    backend->allowed = MicrosoftCapabilities{{"outlook_email"}, {"mailDrafts"}};
    const auto tools = ConnectorTools::microsoftTools({"outlook_email"}, backend);
    // Index 2 is outlook_create_draft and index 0 the account profile, by the sorted order of the
    // first row above. A writing tool must not pass for read-only, so its kind is unknown.
    EXPECT_EQ(tools[2]->kind(), ToolKind::unknown);
    EXPECT_EQ(tools[0]->kind(), ToolKind::readOnly);
    ToolContext context(ToolContext::Setup{});
    DesktopCore::CancellationToken token;
    // Calling the tool must end in execute() on the backend that was handed in, with the tool's
    // own name.
    ASSERT_TRUE(tools[2]->call(JSONValue::object({}), context, token));
    EXPECT_EQ(backend->executed, std::vector<std::string>{"outlook_create_draft:outlook_email"});

    // A failed capabilities request leaves the run without Microsoft tools instead of raising an
    // error; having no backend at all has the same effect.
    backend->allowed.reset();
    EXPECT_TRUE(ConnectorTools::microsoftTools({"outlook_email"}, backend).empty()) << "a failed capabilities request";
    EXPECT_TRUE(ConnectorTools::microsoftTools({"outlook_email"}, nullptr).empty());
    EXPECT_TRUE(ConnectorTools::microsoftTools({"google_mail"}, backend).empty());
}

// Google's REST interfaces on 127.0.0.1: canned answers by path, every request recorded.
class FakeGoogle {
public:
    // The defaults describe a successful JSON reply, so a test spells out what differs from that.
    struct Answer {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
    };

    // The server is built from the authority's certificate and key, so authority has to be
    // declared before server: members are initialised in the order of their declaration. The
    // authority's file lies in the caller's folder, which must outlive this object.
    explicit FakeGoogle(const TestSupport::TemporaryFolder& folder)
        : authority((folder.path() / "ca.pem").string()), server(authority.serverCertificate(), authority.serverKey())
    {
        // One handler takes every GET. It runs on the server's side while the test thread calls
        // put() and requests(), so the shared maps and lists are touched under the mutex.
        server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(mutex);
            // target is the request line as sent, with its query and percent-encoding, and that is
            // what tests compare; the lookup below uses path, which is decoded and has no query.
            // Recording comes before the lookup, so requests that end in 404 are listed too.
            targets.push_back(request.target);
            authorizations.push_back(request.get_header_value("Authorization"));
            const auto found = answers.find(request.path);
            // A path nobody prepared gives a 404 with an empty body, which tests use for a missing
            // message.
            if (found == answers.end()) {
                response.status = 404;
                return;
            }
            response.status = found->second.status;
            // A 204 with an empty body gets no content at all. With another status an empty body
            // is still set, so the content type goes out with it.
            if (!found->second.body.empty() || found->second.status != 204)
                response.set_content(found->second.body, found->second.contentType);
        });
        // Serving begins once the handler is in place, so no request can arrive before there is
        // something to answer it.
        serving = std::make_unique<TestSupport::ServingThread>(server);
    }
    // Stops the serving before the other members go, because the handler uses the mutex, the
    // answers and both lists through this.
    ~FakeGoogle() { serving.reset(); }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(serving->port()); }
    // Putting a path again replaces its answer, which lets one test run the same tool against
    // several replies in turn.
    void put(const std::string& path, Answer answer)
    {
        const std::lock_guard lock(mutex);
        answers[path] = std::move(answer);
    }
    void put(const std::string& path, std::string json) { put(path, Answer{200, "application/json", std::move(json)}); }
    // Returns a copy made under the lock, so the caller can read it while the server goes on
    // recording.
    std::vector<std::string> requests()
    {
        const std::lock_guard lock(mutex);
        return targets;
    }
    std::vector<std::string> headers()
    {
        const std::lock_guard lock(mutex);
        return authorizations;
    }

    TestSupport::TestCertificates authority;
    httplib::SSLServer server;

private:
    std::mutex mutex;
    std::map<std::string, Answer> answers;
    std::vector<std::string> targets;
    std::vector<std::string> authorizations;
    std::unique_ptr<TestSupport::ServingThread> serving;
};

// The members build on each other in the order of declaration: the folder holds the authority's
// file, the server uses it, and the session takes its address and authority from the running
// server. Reordering them would use members that do not exist yet.
class GoogleRequests : public ::testing::Test {
protected:
    TestSupport::TemporaryFolder folder;
    FakeGoogle google{folder};
    GoogleWorkspaceSession session = [this] {
        GoogleWorkspaceSession made;
        made.base = google.base();
        // Makes the client trust the test authority; without it the TLS handshake with the local
        // server is refused, as one of the tests shows.
        made.certificateAuthorities = google.authority.authorityFile();
        return made;
    }();
    DesktopCore::CancellationToken token;
    const std::string secret = "ya29.secret-token";

    // The data of the envelope, or the failure's text.
    JSONValue run(std::string_view tool, const JSONValue& arguments)
    {
        const auto text = Requests::runGoogleTool(tool, arguments, secret, session, token);
        // A failure is returned as a JSON string that starts with "failure: ", so one EXPECT_EQ
        // can check either outcome.
        if (!text) return JSONValue("failure: " + text.error().description());
        const auto envelope = parsed(*text);
        // Compares the raw text because the order counts: the security notice has to stand before
        // the data, which the parsed value would not show.
        EXPECT_TRUE(text->starts_with(R"({"securityNotice":")" + std::string(Requests::securityNotice) + R"(","data":)")) << *text;
        return envelope["data"] ? *envelope["data"] : JSONValue();
    }
};

TEST_F(GoogleRequests, ProfileCalendarAndDriveListsSendTheDocumentedRequests)
{
    // A profile is passed on as it came, while the calendar list below is unwrapped to the array
    // under "items".
    google.put("/oauth2/v2/userinfo", R"({"email": "a@b.nl", "name": "A"})");
    EXPECT_EQ(run("google_account_profile", JSONValue::object({})), parsed(R"({"email": "a@b.nl", "name": "A"})"));
    EXPECT_EQ(google.headers().back(), "Bearer " + secret);

    google.put("/calendar/v3/calendars/primary/events", R"({"items": [{"id": "e1"}]})");
    // The empty query is left out of the request instead of being sent as an empty parameter.
    // maxResults goes through as 3 because it lies within the limits.
    EXPECT_EQ(run("google_calendar_list_events", parsed(R"({"timeMin": "2025-03-01T00:00:00Z", "query": "", "maxResults": 3})")),
              parsed(R"([{"id": "e1"}])"));
    EXPECT_EQ(google.requests().back(), "/calendar/v3/calendars/primary/events?singleEvents=true&orderBy=startTime&maxResults=3&"
                                        "timeMin=2025-03-01T00%3A00%3A00Z");
    // The server sees the decoded path; on the wire the slash stays inside its segment.
    google.put("/calendar/v3/calendars/primary/events/e/1", R"({"id": "e/1"})");
    EXPECT_EQ(run("google_calendar_get_event", parsed(R"({"eventId": "e/1"})")), parsed(R"({"id": "e/1"})"));
    // An unescaped slash would have made "e/1" two path segments and so addressed another
    // resource.
    EXPECT_EQ(google.requests().back(), "/calendar/v3/calendars/primary/events/e%2F1");
    // Letters of any script stay as they are, in a segment and in a query value alike.
    EXPECT_EQ(Requests::encodedSegment("\u00E9v\u00E9nement\u20AC/1"), "\u00E9v\u00E9nement%E2%82%AC%2F1");
    google.put("/calendar/v3/calendars/primary/events/\u00E9v\u00E9nement", R"({"id": "x"})");
    EXPECT_EQ(run("google_calendar_get_event", parsed(R"({"eventId": "\u00E9v\u00E9nement"})")), parsed(R"({"id": "x"})"));
    // In form encoding a space becomes a plus and the exclamation mark %21, while the accented
    // letters and the one-half sign stay unescaped.
    EXPECT_EQ(EncyclopaediaSearch::formEncoded({{"q", "f\u00EAte \u00E0 \u00BD!"}}), "q=f\u00EAte+\u00E0+\u00BD%21");

    // The reply has no "files" member, which must read as an empty list and not as a failure.
    google.put("/drive/v3/files", R"({"kind": "drive#fileList"})");
    EXPECT_EQ(run("google_drive_search_files", parsed(R"({"query": "it's a\\b"})")), parsed("[]"));
    EXPECT_EQ(google.requests().back(),
              "/drive/v3/files?q=trashed+%3D+false+and+%28name+contains+%27it%5C%27s+a%5C%5Cb%27+or+fullText+contains+%27it%5C%27s+"
              "a%5C%5Cb%27%29&pageSize=10&orderBy=modifiedTime+desc&fields=files%28id%2Cname%2CmimeType%2CmodifiedTime%2CcreatedTime%"
              "2CwebViewLink%2Cowners%2CdriveId%2Csize%2Cdescription%29&supportsAllDrives=true&includeItemsFromAllDrives=true");
    // A 204 has no body to parse, yet the tool still answers with an empty list. The 400 results
    // asked for are cut to 25.
    google.put("/drive/v3/files", FakeGoogle::Answer{204, "application/json", ""});
    EXPECT_EQ(run("google_drive_recent_files", parsed(R"({"maxResults": 400})")), parsed("[]"));
    EXPECT_NE(google.requests().back().find("pageSize=25"), std::string::npos);
}

TEST_F(GoogleRequests, ReadsArgumentsLenientlyAndRefusesMissingOnes)
{
    // Numbers lose their fraction and are then held between 1 and 25: 7.9 gives 7, 25.7 gives 25,
    // and 0 and -3 give 1. A missing value or a string gives the default of 10, so "5" does not
    // count as 5.
    const struct {
        const char* arguments;
        std::int64_t limit;
    } limits[] = {{"{}", 10}, {R"({"maxResults": "5"})", 10}, {R"({"maxResults": 0})", 1},
                  {R"({"maxResults": 25.7})", 25}, {R"({"maxResults": 1e9})", 25}, {R"({"maxResults": -3})", 1},
                  {R"({"maxResults": 7.9})", 7}};
    for (const auto& row : limits) EXPECT_EQ(Requests::resultLimit(parsed(row.arguments)), row.limit) << row.arguments;

    // A value of the wrong type or an empty one counts as missing: the number 4 for query, a bare
    // string for messageIds. The last row shows that a Microsoft tool's name is unknown here, and
    // that this is reported before its missing argument.
    const struct {
        const char* tool;
        const char* arguments;
        const char* failure;
    } refused[] = {
        {"gmail_read_email", R"({"messageId": ""})", "failure: messageId is verplicht."},
        {"gmail_search_emails", R"({"query": 4})", "failure: query is verplicht."},
        {"gmail_batch_read_emails", R"({"messageIds": []})", "failure: messageIds is verplicht."},
        {"gmail_batch_read_emails", R"({"messageIds": "a"})", "failure: messageIds is verplicht."},
        {"google_drive_read_file", R"({})", "failure: fileId is verplicht."},
        {"outlook_read_email", R"({})", "failure: Onbekende Google-tool outlook_read_email."},
    };
    for (const auto& row : refused) EXPECT_EQ(run(row.tool, parsed(row.arguments)), JSONValue(row.failure)) << row.tool;
    // The arguments are checked before any connection is made, so a refused call leaves no trace
    // at the server.
    EXPECT_TRUE(google.requests().empty()) << "nothing sent for a refused call";
}

TEST_F(GoogleRequests, StatusFailuresCarryTheCutBodyButNeverTheToken)
{
    // With an empty body the message ends at the status; the colon appears when there is text to
    // follow it.
    google.put("/oauth2/v2/userinfo", FakeGoogle::Answer{401, "application/json", ""});
    EXPECT_EQ(run("google_account_profile", JSONValue::object({})), JSONValue("failure: Werkruimtekoppeling gaf HTTP 401"));
    // Of the 2500 characters the first 2000 are kept and the marker for shortened text is added on
    // a new line.
    google.put("/oauth2/v2/userinfo", FakeGoogle::Answer{403, "text/plain", std::string(2500, 'x')});
    const auto failure = run("google_account_profile", JSONValue::object({}));
    EXPECT_EQ(*failure.stringValue(), "failure: Werkruimtekoppeling gaf HTTP 403: " + std::string(2000, 'x') + "\n\xE2\x80\xA6[ingekort]");
    EXPECT_EQ(failure.stringValue()->find(secret), std::string::npos);
    // The status is a success here, so the failure comes from reading the body and does not
    // mention HTTP.
    google.put("/oauth2/v2/userinfo", FakeGoogle::Answer{200, "application/json", "not json"});
    // A body that is not JSON fails with the JSON reader's own error.
    EXPECT_EQ(run("google_account_profile", JSONValue::object({})),
              JSONValue("failure: " + JSONValue::parse("not json").error().message));
    // A server the test authority did not sign for is refused.
    session.certificateAuthorities.reset();
    // No HTTP status appears because the connection fails before a request is sent. The text is
    // the fixed one for a connection that could not be secured.
    EXPECT_EQ(run("google_account_profile", JSONValue::object({})),
              JSONValue("failure: Er kon geen veilige verbinding met de server worden gemaakt."));
}

TEST_F(GoogleRequests, DriveFilesAreExportedDownloadedOrRefusedAsBinaryWithinTheirBounds)
{
    // The export reaches the model as Google wrote it, its CR LF line ends included.
    google.put("/drive/v3/files/doc1/export", FakeGoogle::Answer{200, "text/csv", "a,b\r\n1,2\r\n"});
    // The mimeType argument picks the route: a Google spreadsheet has no bytes to download, so it
    // is exported, and the request asks for text/csv.
    EXPECT_EQ(run("google_drive_read_file", parsed(R"({"fileId": "doc1", "mimeType": "application/vnd.google-apps.spreadsheet"})")),
              parsed(R"({"contentType": "text/csv", "text": "a,b\r\n1,2\r\n"})"));
    EXPECT_EQ(google.requests().back(), "/drive/v3/files/doc1/export?mimeType=text%2Fcsv");
    google.put("/drive/v3/files/pdf1", FakeGoogle::Answer{200, "application/pdf", std::string(100000, '%')});
    // The content is dropped and a fixed sentence takes its place in "text", so the reply keeps
    // the same shape as for a readable file. The file itself is requested with alt=media.
    EXPECT_EQ(run("google_drive_read_file", parsed(R"({"fileId": "pdf1", "mimeType": "application/pdf"})")),
              parsed(R"({"contentType": "application/pdf", "text": "Dit binaire bestand kan niet rechtstreeks als tekst worden gelezen."})"));
    EXPECT_EQ(google.requests().back(), "/drive/v3/files/pdf1?alt=media");
    // No mimeType is given here, so the file is downloaded and judged by the text/plain of the
    // reply. Of its 1,048,576 characters the first 80,000 remain, with the marker after them.
    google.put("/drive/v3/files/big", FakeGoogle::Answer{200, "text/plain", std::string(1024 * 1024, 'a')});
    const auto big = run("google_drive_read_file", parsed(R"({"fileId": "big"})"));
    EXPECT_EQ(*big["text"]->stringValue(), std::string(80000, 'a') + "\n\xE2\x80\xA6[ingekort]");
    // However large a file or an error answer, the file's first part and the answer's start come through.
    google.put("/drive/v3/files/huge", FakeGoogle::Answer{200, "text/plain", std::string(3 * 1024 * 1024, 'b')});
    // The same bound holds at three times the size: a larger file is cut like the one above and
    // does not turn into an error.
    EXPECT_EQ(*run("google_drive_read_file", parsed(R"({"fileId": "huge"})"))["text"]->stringValue(),
              std::string(80000, 'b') + "\n\xE2\x80\xA6[ingekort]");
    google.put("/drive/v3/files/denied", FakeGoogle::Answer{403, "text/plain", std::string(3 * 1024 * 1024, 'e')});
    EXPECT_EQ(run("google_drive_read_file", parsed(R"({"fileId": "denied"})")),
              JSONValue("failure: Werkruimtekoppeling gaf HTTP 403: " + std::string(2000, 'e') + "\n\xE2\x80\xA6[ingekort]"));
    // The byte FF is not valid UTF-8 and comes out as the replacement character, so the failure
    // stays valid text. The CR LF in the body is kept.
    google.put("/drive/v3/files/gone", FakeGoogle::Answer{404, "text/plain", "Not\r\nFound\xFF"});
    EXPECT_EQ(run("google_drive_read_file", parsed(R"({"fileId": "gone"})")),
              JSONValue("failure: Werkruimtekoppeling gaf HTTP 404: Not\r\nFound\xEF\xBF\xBD"));
}

// Builds a Gmail message by joining text, so nothing is escaped: id must be plain, payload must be
// complete JSON, and a non-empty extra must be whole members ending in a comma, since "payload"
// follows directly. The snippet names the id, which shows when a body fell back to it.
std::string message(std::string_view id, std::string_view payload, std::string_view extra = "")
{
    return R"({"id": ")" + std::string(id) + R"(", "threadId": "t1", "snippet": "Snip )" + std::string(id) + R"(", "labelIds": ["INBOX"],)" +
           std::string(extra) + R"( "payload": )" + std::string(payload) + "}";
}

TEST_F(GoogleRequests, GmailSearchFetchesAndRendersMultipartHtmlOnlyAttachmentsAndBoundsBodies)
{
    // Header names match whatever their case, and the first match wins: SUBJECT with "Factuur" is
    // used, and the later Subject is ignored.
    const auto headers = R"("headers": [{"name": "SUBJECT", "value": "Factuur"}, {"name": "From", "value": "a@b.nl"},
                                         {"name": "Subject", "value": "later"}])";
    // The entry whose id is a number is skipped, so five entries lead to four messages.
    google.put("/gmail/v1/users/me/messages", R"({"messages": [{"id": "m1"}, {"id": 5}, {"id": "m2"}, {"id": "m3"}, {"id": "m4"}],
                                                  "nextPageToken": "x", "resultSizeEstimate": 4})");
    // Holds both forms of the text; the plain part must win over the HTML. The control character
    // must survive, and the space after \x07 also ends the escape, which would otherwise take in
    // following hex digits.
    google.put("/gmail/v1/users/me/messages/m1",
               message("m1", R"({"mimeType": "multipart/alternative", )" + std::string(headers) + R"(, "parts": [
                   {"mimeType": "text/plain", "body": {"data": ")" + base64url("Hallo\x07 daar") + R"("}},
                   {"mimeType": "text/html", "body": {"data": ")" + base64url("<p>html</p>") + R"("}}]})"));
    // With HTML as its sole form, the message goes through the conversion to text, where the style
    // element disappears together with its content.
    google.put("/gmail/v1/users/me/messages/m2",
               message("m2", R"({"mimeType": "text/html", "body": {"data": ")" +
                                 base64url("<style>p{}</style>a<br>b<p>c</p>&amp;&nbsp;d") + R"("}})"));
    // Three cases in one message: text that cannot be decoded, a named attachment one level deeper
    // in a nested part, and an image with an empty filename that must not be listed as an
    // attachment.
    google.put("/gmail/v1/users/me/messages/m3",
               message("m3", R"({"mimeType": "multipart/mixed", "filename": "", "parts": [
                   {"mimeType": "text/plain", "body": {"data": "!!not base64!!"}},
                   {"mimeType": "multipart/mixed", "parts": [{"mimeType": "application/pdf", "filename": "factuur.pdf", "body": {}}]},
                   {"mimeType": "image/png", "filename": "", "body": {}}]})"));
    // A 5 MB body reaches the model as its first 16,000 units.
    google.put("/gmail/v1/users/me/messages/m4",
               message("m4", R"({"mimeType": "text/plain", "body": {"data": ")" + base64url(std::string(5 * 1024 * 1024, 'z')) + R"("}})"));

    const auto data = run("gmail_search_emails", parsed(R"({"query": "factuur has:attachment", "maxResults": 4})"));
    ASSERT_TRUE(data.arrayValue()) << data.jsonString().substr(0, 300);
    ASSERT_EQ(data.arrayValue()->size(), 4u);
    const auto& first = (*data.arrayValue())[0];
    EXPECT_EQ(first, parsed(R"({"id": "m1", "threadId": "t1", "subject": "Factuur", "from": "a@b.nl", "to": "", "cc": "",
                                "date": "", "snippet": "Snip m1", "body": "Hallo\u0007 daar", "labels": ["INBOX"], "attachments": []})"))
        << "plain text first, as written";
    // The br gives the first line break, the opening p a space and the closing p the second line
    // break; the non-breaking space ends up as an ordinary one.
    EXPECT_EQ(*(*data.arrayValue())[1]["body"], JSONValue("a\nb c\n& d"));
    EXPECT_EQ(*(*data.arrayValue())[2]["body"], JSONValue("Snip m3")) << "undecodable text falls back to the snippet";
    EXPECT_EQ(*(*data.arrayValue())[2]["attachments"], parsed(R"(["factuur.pdf"])"));
    EXPECT_EQ(*(*data.arrayValue())[3]["body"], JSONValue(std::string(16000, 'z') + "\n\xE2\x80\xA6[ingekort]"));
    // The search has to come first because its reply supplies the ids to fetch. Message m1 is then
    // requested in full exactly once.
    const auto requests = google.requests();
    EXPECT_EQ(requests.front(), "/gmail/v1/users/me/messages?q=factuur+has%3Aattachment&maxResults=4");
    EXPECT_EQ(std::ranges::count(requests, "/gmail/v1/users/me/messages/m1?format=full"), 1);
}

TEST_F(GoogleRequests, GmailBatchKeepsTheOrderAndAThreadRendersItsMessages)
{
    // Both messages are prepared in the opposite order to the one the batch asks for.
    google.put("/gmail/v1/users/me/messages/a", message("a", R"({"mimeType": "text/plain", "body": {"data": ")" + base64url("A") + R"("}})"));
    google.put("/gmail/v1/users/me/messages/b", message("b", R"({"mimeType": "text/plain", "body": {"data": "SGVsbG8"}})"));
    // The empty id and the number are dropped without an error, leaving "b" and "a" in the order
    // they were asked for.
    const auto batch = run("gmail_batch_read_emails", parsed(R"({"messageIds": ["b", "", 7, "a"]})"));
    ASSERT_TRUE(batch.arrayValue());
    ASSERT_EQ(batch.arrayValue()->size(), 2u);
    EXPECT_EQ(*(*batch.arrayValue())[0]["body"], JSONValue("Hello"));
    EXPECT_EQ(*(*batch.arrayValue())[1]["id"], JSONValue("a"));
    // One missing message fails the whole batch.
    EXPECT_EQ(run("gmail_batch_read_emails", parsed(R"({"messageIds": ["a", "nope"]})")),
              JSONValue("failure: Werkruimtekoppeling gaf HTTP 404"));

    // The payload is an empty object, so there is no body part and the snippet takes its place.
    google.put("/gmail/v1/users/me/threads/t1", R"({"id": "t1", "messages": [)" + message("x", "{}") + "]}");
    const auto thread = run("gmail_read_thread", parsed(R"({"threadId": "t1"})"));
    ASSERT_EQ(thread.arrayValue()->size(), 1u);
    EXPECT_EQ(*(*thread.arrayValue())[0]["body"], JSONValue("Snip x"));
    // A thread without a "messages" member gives an empty list, not a failure.
    google.put("/gmail/v1/users/me/threads/t2", R"({"id": "t2"})");
    EXPECT_EQ(run("gmail_read_thread", parsed(R"({"threadId": "t2"})")), parsed("[]"));
}

TEST(GmailMessages, ABatchFailsWithTheFirstFailureToHappen)
{
    // "b" fails at once; "a" fails only once that failure has stopped it, later but with an earlier
    // place in the batch.
    const auto fetch = [](const std::string& id, const DesktopCore::CancellationToken& cancel)
        -> std::expected<JSONValue, ToolError> {
        // Succeeds at once, so successful fetches stand around the failing ones in the second
        // case.
        if (id == "ok") return parsed(R"({"id": "ok"})");
        if (id == "b") return std::unexpected(ToolFailure{"Werkruimtekoppeling gaf HTTP 404"});
        // Blocks until the batch cancels its token. This makes the order of the failures certain
        // without sleeping, but it also means the test hangs if a failure does not stop the other
        // fetches or if they run one after another.
        std::promise<void> stopped;
        // The callback refers to stopped, so the registration is declared after it and is
        // destroyed before it.
        const auto registration = cancel.onCancel([&] { stopped.set_value(); });
        stopped.get_future().wait();
        return std::unexpected(ToolFailure{"Werkruimtekoppeling gaf HTTP 500"});
    };
    struct Case {
        std::vector<std::string> ids;
        std::string failure;
    };
    // In both cases "a" stands before "b" but fails after it, so choosing the failure by position
    // would report the 500 instead of the 404.
    const std::vector<Case> cases{
        {{"a", "b"}, "Werkruimtekoppeling gaf HTTP 404"},
        {{"ok", "a", "ok", "b"}, "Werkruimtekoppeling gaf HTTP 404"},
    };
    DesktopCore::CancellationToken token;
    for (const auto& c : cases) {
        const auto batch = ConnectorTools::fetchGmailMessages(c.ids, fetch, token);
        ASSERT_FALSE(batch) << c.ids.size();
        EXPECT_EQ(batch.error().description(), c.failure) << c.ids.size();
    }
    // The same id twice gives two results: repeated ids are not merged, so places in the answer
    // match places in the request.
    const auto whole = ConnectorTools::fetchGmailMessages({"ok", "ok"}, fetch, token);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*(*whole->arrayValue())[1]["id"], JSONValue("ok"));
}

TEST(GmailMessages, DecodesBase64UrlAndConvertsHtml)
{
    // Seven characters without padding are accepted, although padded base64 would need an eighth.
    EXPECT_EQ(ConnectorTools::decodeBase64URL("SGVsbG8"), "Hello");
    // One character outside the alphabet, here a line break, rejects the whole text: the result is
    // empty, not the part that could be read. An empty result is what lets a message fall back to
    // its snippet.
    EXPECT_EQ(ConnectorTools::decodeBase64URL("SGVs\nbG8"), "");
    EXPECT_EQ(ConnectorTools::htmlToText("a<br>b<p>c</p>&amp;&nbsp;d"), "a\nb c\n& d");
    // A script disappears with its content, and four line breaks in a row shrink to two. The
    // numeric and named entities shown are decoded, while &euro; is not among the known ones and
    // stays as written.
    EXPECT_EQ(ConnectorTools::htmlToText("<script>x</script>1\n\n\n\n2 &#39;&quot;&lt;&gt; &euro;"), "1\n\n2 '\"<> &euro;");
    // An absent header gives an empty string, which is why "to", "cc" and "date" are present but
    // empty in the first message of the search test.
    EXPECT_EQ(ConnectorTools::gmailHeader("cc", parsed(R"([{"name": "To", "value": "x"}])")), "");
    // The limit counts UTF-16 units. The emoji takes two, so the text has five and a limit of 4
    // cuts it in half; the half that is left becomes the replacement character, and the result
    // remains valid UTF-8.
    EXPECT_EQ(Requests::truncated(std::string(3, 'a') + "\xF0\x9F\x98\x80", 4), "aaa\xEF\xBF\xBD\n\xE2\x80\xA6[ingekort]");
}

} // namespace
} // namespace ToolsIntegrations
