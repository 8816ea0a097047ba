// The Google connector tools' requests to Google's REST interface and the texts made of their answers.

#include "ToolsIntegrations/GoogleWorkspaceRequests.h"

#include "ToolsIntegrations/EncyclopaediaSearch.h"
#include "ToolsIntegrations/GmailMessages.h"
#include "ToolsIntegrations/OrderedJSON.h"
#include "ToolsIntegrations/ServiceText.h"

#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>

namespace ToolsIntegrations::GoogleWorkspaceRequests {

using DesktopAgent::AgentError;
using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

// Google's own document types have no stored bytes to download and must be exported; this gives
// the text format for each. The transparent comparison allows lookups without building a string.
const std::map<std::string, std::string, std::less<>>& driveExportTypes()
{
    static const std::map<std::string, std::string, std::less<>> types = {
        {"application/vnd.google-apps.document", "text/plain"},
        {"application/vnd.google-apps.spreadsheet", "text/csv"},
        {"application/vnd.google-apps.presentation", "text/plain"},
    };
    return types;
}

// The body is repaired before it is cut, since it may hold broken UTF-8. Status 404 with the body
// "Not found" ends in "HTTP 404: Not found"; an empty body leaves out the colon as well.
ToolFailure statusFailure(int status, std::string_view body)
{
    const std::string cut = truncated(DesktopCore::repairedUTF8(body), errorBodyUnits);
    return ToolFailure{"Werkruimtekoppeling gaf HTTP " + std::to_string(status) + (cut.empty() ? std::string() : ": " + cut)};
}

// Cancellation is tested first, also on the token itself, so a connection that broke while the
// user was stopping the call counts as cancelled and not as a network failure.
ToolError transferFailure(const DesktopCore::HttpError& error, const DesktopCore::CancellationToken& cancel)
{
    if (error.failure == DesktopCore::HttpFailure::cancelled || cancel.isCancelled()) return AgentError::cancelled();
    if (error.failure == DesktopCore::HttpFailure::invalidRequest) return ToolFailure{"Ongeldig Google-adres."};
    return ToolFailure{networkFailureText(error) + "."};
}

// The parts each request shares. The path must start with a slash, as it is appended to the base
// unchanged. The timeout is left to the caller, because JSON answers and downloads have different
// ones.
DesktopCore::HttpRequest request(const std::string& path, const std::string& token, const GoogleWorkspaceSession& session)
{
    DesktopCore::HttpRequest made;
    made.url = session.base + path;
    made.headers.push_back({"Authorization", "Bearer " + token});
    made.certificateAuthorities = session.certificateAuthorities;
    return made;
}

// An answer without the member gives an empty list, so that a search with no hits reads as an
// empty list and not as a failure.
JSONValue listMember(const JSONValue& answer, std::string_view key)
{
    const auto* member = answer[key];
    return member ? *member : JSONValue(JSONValue::Array{});
}

std::string decimal(std::int64_t number) { return std::to_string(number); }

} // namespace

// The limit counts UTF-16 units and covers the text only: the closing marker adds 12 more. Text of
// exactly the limit comes back unchanged. With limit 3, "ab" followed by an emoji measures 4; half
// the emoji's pair would fit, so the result is "ab", a replacement character and the marker.
std::string truncated(std::string_view text, std::size_t limit)
{
    if (DesktopCore::utf16Length(text) <= limit) return std::string(text);
    std::string cut(DesktopCore::prefixUTF16(text, limit));
    // A pair cut in half stands as one replacement character.
    if (DesktopCore::utf16Length(cut) < limit) cut += "\xEF\xBF\xBD";
    return cut + "\n\xE2\x80\xA6[ingekort]";
}

std::string encodedSegment(std::string_view text) { return EncyclopaediaSearch::percentEncoded(text); }

// A missing, non-string or empty argument gives the same failure, for instance "query is
// verplicht."
std::expected<std::string, ToolFailure> requiredString(std::string_view key, const JSONValue& arguments)
{
    const auto* value = arguments[key];
    if (!value || !value->stringValue() || value->stringValue()->empty())
        return std::unexpected(ToolFailure{std::string(key) + " is verplicht."});
    return *value->stringValue();
}

// Rounds down and keeps the result within 1 to 25: 7.9 gives 7, 0.4 gives 1 and 100 gives 25.
// Without a finite number it is 10.
std::int64_t resultLimit(const JSONValue& arguments)
{
    const auto* value = arguments["maxResults"];
    const auto number = value ? value->doubleValue() : std::nullopt;
    if (!number || !std::isfinite(*number)) return 10;
    const double floored = std::floor(*number);
    // The bounds are applied while the number is still a double, because converting one too large
    // for the integer type is undefined.
    return floored < 1 ? 1 : floored > 25 ? 25 : static_cast<std::int64_t>(floored);
}

// The identifier must already be encoded, as it is placed in the path unchanged.
std::string driveExportPath(const std::string& encodedID, std::string_view exportType)
{
    return "/drive/v3/files/" + encodedID + "/export?" + EncyclopaediaSearch::formEncoded({{"mimeType", std::string(exportType)}});
}

// Puts the notice ahead of the data. The limit applies to the whole serialised text and cuts from
// the end, so overlong data loses its tail while the notice stays in front.
std::string securedToolText(const JSONValue& data)
{
    const auto envelope = OrderedJSON::object({{"securityNotice", std::string(securityNotice)}, {"data", OrderedJSON::fromJSONValue(data)}});
    return truncated(envelope.serialized(), resultUnits);
}

// The checks run from the outside in: transport, missing status, HTTP error, then content. Only a
// successful answer is parsed, so an HTML error page is reported with its status and not as broken
// JSON.
std::expected<JSONValue, ToolError> fetchGoogleJSON(const std::string& path, const std::string& token,
                                                    const GoogleWorkspaceSession& session,
                                                    const DesktopCore::CancellationToken& cancel)
{
    auto made = request(path, token, session);
    made.timeout = session.jsonTimeout;
    const auto response = session.client->send(made, cancel);
    if (!response) return std::unexpected(transferFailure(response.error(), cancel));
    if (response->status == 0) return std::unexpected(ToolFailure{"Werkruimtekoppeling gaf geen antwoord."});
    if (!response->isSuccess()) return std::unexpected(statusFailure(response->status, response->body));
    // These statuses may come without a body, which would not parse as JSON; they give a null
    // value.
    if (response->status == 202 || response->status == 204) return JSONValue();
    auto parsed = JSONValue::parse(DesktopCore::repairedUTF8(response->body));
    if (!parsed) return std::unexpected(ToolFailure{parsed.error().message}); // the reader's own words
    return std::move(*parsed);
}

// Returns the content type and the text. The head callback records status and type, and the sink
// uses that type to decide whether to collect or stop. A stop by the sink comes back from send as
// an error, so it has to be told apart from a real failure afterwards. A binary file counts as a
// success with an explanatory text.
std::expected<std::pair<std::string, std::string>, ToolError> downloadDriveText(const std::string& path, const std::string& token,
                                                                                const GoogleWorkspaceSession& session,
                                                                                const DesktopCore::CancellationToken& cancel)
{
    auto made = request(path, token, session);
    made.timeout = session.downloadTimeout;
    // The sink bounds a text body and refuses a binary one at its first byte, and an error answer
    // is read to its own limit; no overall cap, whose announced-length check would refuse a large
    // file before its first bytes could be read.
    made.maxResponseBytes = std::numeric_limits<std::int64_t>::max();
    made.errorBodyBytes = errorBodyBytes;
    int status = 0;
    // An answer that names no type is thus treated as binary.
    std::string contentType = "application/octet-stream";
    // The status is kept here because a stopped transfer returns an error without a response, and
    // the check after send still needs it.
    made.onHead = [&](int code, const std::vector<DesktopCore::HttpHeader>& headers) {
        status = code;
        for (const auto& header : headers) {
            std::string name = header.name;
            // HTTP header names are case-insensitive.
            std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (name == "content-type") {
                contentType = header.value;
                break;
            }
        }
    };
    std::string collected;
    bool binary = false;
    // Returning false ends the transfer. That happens at the first chunk of a binary type, or once
    // the collected text is full.
    const auto sink = [&](std::string_view chunk) {
        if (!contentType.starts_with("text/") && contentType.find("json") == std::string::npos) {
            binary = true;
            return false;
        }
        // Takes only what still fits; the min keeps the unsigned subtraction from wrapping. Were
        // the limit 100 with 90 bytes collected, a chunk of 20 would add 10 and the next line
        // would stop the transfer.
        collected.append(chunk.substr(0, textFileBytes - std::min(textFileBytes, collected.size())));
        return collected.size() < textFileBytes;
    };
    const auto response = session.client->send(made, sink, cancel);
    if (!response) {
        const auto& error = response.error();
        // The sink stops a transfer on purpose, and with a success status that leaves a usable
        // result. Any other error is a real failure.
        const bool stoppedByUs = error.failure == DesktopCore::HttpFailure::stopped && status >= 200 && status < 300;
        if (!stoppedByUs) return std::unexpected(transferFailure(error, cancel));
    } else {
        status = response->status;
        if (status == 0) return std::unexpected(ToolFailure{"Werkruimtekoppeling gaf geen antwoord."});
        if (!response->isSuccess())
            return std::unexpected(statusFailure(status, std::string_view(response->body).substr(0, errorBodyBytes)));
        // The type is read again from the finished response; without the header, the earlier value
        // stands.
        if (const auto type = response->header("Content-Type")) contentType = std::string(*type);
    }
    // The type is tested again because an empty body may never reach the sink, which would leave
    // the flag unset.
    if (binary || (!contentType.starts_with("text/") && contentType.find("json") == std::string::npos))
        return std::pair{contentType, std::string("Dit binaire bestand kan niet rechtstreeks als tekst worden gelezen.")};
    // The byte limit can split a UTF-8 character, so the text is repaired before it is measured
    // and cut.
    return std::pair{contentType, truncated(DesktopCore::repairedUTF8(collected), fileTextUnits)};
}

// Picks the request by tool name. Required arguments are checked before anything is sent, and each
// successful result leaves through securedToolText, so the notice goes with all data from Google.
// A new tool has to keep to both.
Result runGoogleTool(std::string_view name, const JSONValue& arguments, const std::string& token,
                     const GoogleWorkspaceSession& session, const DesktopCore::CancellationToken& cancel)
{
    using EncyclopaediaSearch::formEncoded;
    // Worked out for each call, though only the listing tools use it.
    const std::int64_t count = resultLimit(arguments);
    const auto fetch = [&](const std::string& path) { return fetchGoogleJSON(path, token, session, cancel); };
    // Failures pass through as they are; only data gets the envelope.
    const auto secured = [](const std::expected<JSONValue, ToolError>& data) -> Result {
        if (!data) return std::unexpected(data.error());
        return securedToolText(*data);
    };

    if (name == "google_account_profile") return secured(fetch("/oauth2/v2/userinfo"));
    if (name == "gmail_search_emails") {
        auto query = requiredString("query", arguments);
        if (!query) return std::unexpected(query.error());
        auto listed = fetch("/gmail/v1/users/me/messages?" + formEncoded({{"q", *query}, {"maxResults", decimal(count)}}));
        if (!listed) return std::unexpected(listed.error());
        // The listing gives identifiers, not contents, so each message found is then fetched in
        // full. Entries without a string identifier are skipped, and no hits gives an empty list.
        std::vector<std::string> ids;
        if (const auto* messages = (*listed)["messages"]; messages && messages->arrayValue())
            for (const auto& message : *messages->arrayValue())
                if (const auto* id = message["id"]; id && id->stringValue()) ids.push_back(*id->stringValue());
        return secured(ConnectorTools::fetchGmailMessages(ids, token, session, cancel));
    }
    if (name == "gmail_read_email") {
        auto id = requiredString("messageId", arguments);
        if (!id) return std::unexpected(id.error());
        auto message = ConnectorTools::fetchGmailMessage(*id, token, session, cancel);
        if (!message) return std::unexpected(message.error());
        return securedToolText(ConnectorTools::renderGmailMessage(*message));
    }
    if (name == "gmail_batch_read_emails") {
        // At most 25 identifiers are taken, which also bounds the requests running at once. Empty
        // and non-string entries do not count towards that, and of 30 usable ones the last 5 are
        // ignored. Duplicates are fetched again each time.
        std::vector<std::string> ids;
        if (const auto* list = arguments["messageIds"]; list && list->arrayValue())
            for (const auto& id : *list->arrayValue())
                if (id.stringValue() && !id.stringValue()->empty() && ids.size() < 25) ids.push_back(*id.stringValue());
        if (ids.empty()) return std::unexpected(ToolFailure{"messageIds is verplicht."});
        return secured(ConnectorTools::fetchGmailMessages(ids, token, session, cancel));
    }
    if (name == "gmail_read_thread") {
        auto id = requiredString("threadId", arguments);
        if (!id) return std::unexpected(id.error());
        // One request brings the thread with its messages in full, so they are rendered directly,
        // in the order of the answer.
        auto thread = fetch("/gmail/v1/users/me/threads/" + encodedSegment(*id) + "?format=full");
        if (!thread) return std::unexpected(thread.error());
        JSONValue::Array rendered;
        if (const auto* messages = (*thread)["messages"]; messages && messages->arrayValue())
            for (const auto& message : *messages->arrayValue()) rendered.push_back(ConnectorTools::renderGmailMessage(message));
        return securedToolText(JSONValue(std::move(rendered)));
    }
    if (name == "google_calendar_list_events") {
        // Google Calendar accepts ordering by start time only when recurring events are expanded
        // into single ones, so the first two parameters belong together.
        std::vector<std::pair<std::string, std::string>> pairs{
            {"singleEvents", "true"}, {"orderBy", "startTime"}, {"maxResults", decimal(count)}};
        // Optional filters, passed on as given; absent or empty ones are left out. Only "query"
        // changes its name, to the "q" Google expects.
        for (const auto& [argument, key] : {std::pair{"timeMin", "timeMin"}, std::pair{"timeMax", "timeMax"}, std::pair{"query", "q"}})
            if (const auto* value = arguments[argument]; value && value->stringValue() && !value->stringValue()->empty())
                pairs.emplace_back(key, *value->stringValue());
        auto answer = fetch("/calendar/v3/calendars/primary/events?" + formEncoded(pairs));
        if (!answer) return std::unexpected(answer.error());
        return securedToolText(listMember(*answer, "items"));
    }
    if (name == "google_calendar_get_event") {
        auto id = requiredString("eventId", arguments);
        if (!id) return std::unexpected(id.error());
        return secured(fetch("/calendar/v3/calendars/primary/events/" + encodedSegment(*id)));
    }
    if (name == "google_drive_search_files") {
        auto query = requiredString("query", arguments);
        if (!query) return std::unexpected(query.error());
        // The query goes inside a quoted string of Drive's search language, where a bare
        // apostrophe would end the string. "O'Brien" therefore gets a backslash before the
        // apostrophe. Backslashes are doubled in the same pass, so those added for apostrophes are
        // not doubled again.
        std::string escaped;
        for (const char character : *query) {
            if (character == '\\') escaped += "\\\\";
            else if (character == '\'') escaped += "\\'";
            else escaped += character;
        }
        // The parentheses make the trash condition hold for both the name and the full-text match.
        // The fields parameter names what Drive returns for each file, including the mimeType that
        // google_drive_read_file can take.
        auto answer = fetch("/drive/v3/files?" +
                            formEncoded({{"q", "trashed = false and (name contains '" + escaped + "' or fullText contains '" + escaped + "')"},
                                         {"pageSize", decimal(count)},
                                         {"orderBy", "modifiedTime desc"},
                                         {"fields", "files(id,name,mimeType,modifiedTime,createdTime,webViewLink,owners,driveId,size,description)"},
                                         {"supportsAllDrives", "true"},
                                         {"includeItemsFromAllDrives", "true"}}));
        if (!answer) return std::unexpected(answer.error());
        return securedToolText(listMember(*answer, "files"));
    }
    if (name == "google_drive_recent_files") {
        // Needs no argument of its own: the newest files come first, up to the result limit.
        auto answer = fetch("/drive/v3/files?" + formEncoded({{"q", "trashed = false"},
                                                              {"pageSize", decimal(count)},
                                                              {"orderBy", "modifiedTime desc"},
                                                              {"fields", "files(id,name,mimeType,modifiedTime,webViewLink,owners,driveId,size)"}}));
        if (!answer) return std::unexpected(answer.error());
        return securedToolText(listMember(*answer, "files"));
    }
    if (name == "google_drive_read_file") {
        auto id = requiredString("fileId", arguments);
        if (!id) return std::unexpected(id.error());
        const std::string encoded = encodedSegment(*id);
        // Downloading the stored content is the default. Only a mimeType argument found in the
        // export table switches to an export; a missing or other type keeps this path.
        std::string path = "/drive/v3/files/" + encoded + "?alt=media";
        if (const auto* mime = arguments["mimeType"]; mime && mime->stringValue())
            if (const auto found = driveExportTypes().find(*mime->stringValue()); found != driveExportTypes().end())
                path = driveExportPath(encoded, found->second);
        auto file = downloadDriveText(path, token, session, cancel);
        if (!file) return std::unexpected(file.error());
        // The type goes along with the text, so the reader can tell CSV from plain text, or see
        // which binary type was refused.
        return securedToolText(JSONValue::object({{"contentType", file->first}, {"text", file->second}}));
    }
    // Reached only when no name above matched.
    return std::unexpected(ToolFailure{"Onbekende Google-tool " + std::string(name) + "."});
}

} // namespace ToolsIntegrations::GoogleWorkspaceRequests
