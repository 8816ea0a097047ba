// Fetching Gmail messages and rendering them as the flat records the model reads.

#include "ToolsIntegrations/GmailMessages.h"

#include "ToolsIntegrations/GoogleWorkspaceRequests.h"

#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/UnicodeText.h"

#include <re2/re2.h>

#include <cctype>
#include <future>
#include <mutex>
#include <optional>

namespace ToolsIntegrations::ConnectorTools {

using DesktopAgent::ToolError;
using DesktopCore::JSONValue;

namespace {

// Null stands for each way the lookup can fail: no value, no such member, or a member that is not
// a string. Callers therefore need one test, and can pass on a null pointer from an earlier
// lookup. The result points into the JSON value, which has to outlive it.
const std::string* stringMember(const JSONValue* value, std::string_view key)
{
    const auto* member = value ? (*value)[key] : nullptr;
    return member ? member->stringValue() : nullptr;
}

// The fallback is used only when the lookup finds no member. A member that is there is copied
// whatever its type.
JSONValue memberOr(const JSONValue& value, std::string_view key, JSONValue fallback)
{
    const auto* member = value[key];
    return member ? *member : std::move(fallback);
}

} // namespace

// Turns the URL alphabet back into the standard one and rebuilds the padding. "SGk" has three
// characters, so one "=" is added and "SGk=" decodes to "Hi". Input that cannot be decoded gives
// an empty string, which callers treat as no text.
std::string decodeBase64URL(std::string_view text)
{
    std::string standard;
    standard.reserve(text.size() + 3);
    for (const char character : text) {
        // Padding already present is dropped, so that the loop below can count it afresh.
        if (character == '=') continue;
        standard += character == '-' ? '+' : character == '_' ? '/' : character;
    }
    while (standard.size() % 4 != 0) standard += '=';
    const auto bytes = DesktopCore::base64Decode(standard);
    if (!bytes) return {};
    return DesktopCore::repairedUTF8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::string htmlToText(std::string_view html)
{
    // RE2 objects can be neither copied nor moved, hence the unique_ptr around each rule. The
    // replacement is only a view, so rules must be given text that lives on, such as the literals
    // below.
    struct Rule {
        Rule(std::string_view source, std::string_view text) : pattern(source), replacement(text) {}
        RE2 pattern;
        std::string_view replacement;
    };
    // Built once, on first use. Initialisation of a local static is thread-safe, which matters
    // because messages are rendered on several threads at once.
    static const std::vector<std::unique_ptr<Rule>> rules = [] {
        std::vector<std::unique_ptr<Rule>> made;
        const auto add = [&](std::string_view pattern, std::string_view replacement) {
            made.push_back(std::make_unique<Rule>(pattern, replacement));
        };
        // The order of the rules counts. Style and script go with their contents before the
        // general tag rule, which would leave their code behind as text. Line breaks are also
        // taken from tags before that rule removes them. Entities come after it, or an escaped
        // "&lt;b&gt;" would become a tag and vanish. "<p>A&nbsp;<b>B</b></p>" ends as "A B".
        add(R"((?is)<style\b[^>]*>.*?</style>)", " ");
        add(R"((?is)<script\b[^>]*>.*?</script>)", " ");
        add(R"((?i)<br\s*/?>)", "\n");
        add(R"((?i)</p>)", "\n");
        add(R"(<[^>]+>)", " ");
        add(R"((?i)&nbsp;)", " ");
        add(R"((?i)&amp;)", "&");
        add(R"((?i)&lt;)", "<");
        add(R"((?i)&gt;)", ">");
        add(R"((?i)&quot;)", "\"");
        add(R"((?i)&#39;)", "'");
        // Comes after the tag and entity rules, since both leave runs of spaces behind.
        add(R"([ \t]+)", " ");
        add(R"(\n{3,})", "\n\n");
        return made;
    }();
    std::string text(html);
    for (const auto& rule : rules) {
        // The replacement is literal: a backslash in it would be a group reference to RE2.
        std::string literal;
        for (const char character : rule->replacement) {
            if (character == '\\') literal += '\\';
            literal += character;
        }
        RE2::GlobalReplace(&text, rule->pattern, literal);
    }
    return GoogleWorkspaceRequests::truncated(DesktopAgent::trimWhitespaceAndNewlines(text), gmailBodyUnits);
}

// The caller gives the name in lower case; only the header's own name is lowered here, so
// "Subject" matches "subject". The first match decides, even when its value is not a string, and
// then gives an empty result.
std::string gmailHeader(std::string_view lowerCaseName, const JSONValue& headers)
{
    const auto* list = headers.arrayValue();
    if (!list) return {};
    for (const auto& entry : *list) {
        const auto* name = stringMember(&entry, "name");
        if (!name) continue;
        std::string lowered = *name;
        for (auto& character : lowered) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        if (lowered != lowerCaseName) continue;
        const auto* value = stringMember(&entry, "value");
        return value ? *value : std::string();
    }
    return {};
}

// Walks the MIME tree depth first. A part's own plain text comes first, then the first child that
// yields any text, and its own HTML last. In a multipart message holding a plain and then an HTML
// version, the plain one is returned and the HTML is never converted.
std::string gmailBodyText(const JSONValue* part)
{
    if (!part || part->isNull()) return {};
    const auto* mime = stringMember(part, "mimeType");
    const auto* body = (*part)["body"];
    const auto* data = stringMember(body, "data");
    if (mime && *mime == "text/plain" && data && !data->empty())
        return GoogleWorkspaceRequests::truncated(decodeBase64URL(*data), gmailBodyUnits);
    if (const auto* parts = (*part)["parts"]; parts && parts->arrayValue())
        for (const auto& child : *parts->arrayValue())
            if (auto text = gmailBodyText(&child); !text.empty()) return text;
    if (mime && *mime == "text/html" && data && !data->empty()) return htmlToText(decodeBase64URL(*data));
    return {};
}

// Lists a part's own file name before those of its children, depth first. Parts without a name are
// passed over, and equal names are all kept.
std::vector<std::string> gmailAttachmentNames(const JSONValue* part)
{
    std::vector<std::string> names;
    if (!part || part->isNull()) return names;
    if (const auto* name = stringMember(part, "filename"); name && !name->empty()) names.push_back(*name);
    if (const auto* parts = (*part)["parts"]; parts && parts->arrayValue())
        for (const auto& child : *parts->arrayValue())
            for (auto& name : gmailAttachmentNames(&child)) names.push_back(std::move(name));
    return names;
}

JSONValue renderGmailMessage(const JSONValue& message)
{
    const auto* payload = message["payload"];
    const auto* headersValue = payload ? (*payload)["headers"] : nullptr;
    // Anything but an array becomes an empty one, so each header below turns into an empty string.
    const JSONValue headers = headersValue && headersValue->arrayValue() ? *headersValue : JSONValue(JSONValue::Array{});
    const auto* snippetValue = stringMember(&message, "snippet");
    const std::string snippet = snippetValue ? *snippetValue : std::string();
    std::string body = gmailBodyText(payload);
    // A message without readable text still gets a body.
    if (body.empty()) body = snippet;
    JSONValue::Array attachments;
    for (auto& name : gmailAttachmentNames(payload)) attachments.emplace_back(std::move(name));
    // Each record has the same keys. A missing identifier is null, a missing header an empty
    // string and missing labels an empty array.
    return JSONValue::object({
        {"id", memberOr(message, "id", JSONValue())},
        {"threadId", memberOr(message, "threadId", JSONValue())},
        {"subject", gmailHeader("subject", headers)},
        {"from", gmailHeader("from", headers)},
        {"to", gmailHeader("to", headers)},
        {"cc", gmailHeader("cc", headers)},
        {"date", gmailHeader("date", headers)},
        {"snippet", snippet},
        {"body", body},
        {"labels", memberOr(message, "labelIds", JSONValue(JSONValue::Array{}))},
        {"attachments", JSONValue(std::move(attachments))},
    });
}

// Returns the resource as Gmail sends it; callers pass it to renderGmailMessage.
std::expected<JSONValue, ToolError> fetchGmailMessage(const std::string& id, const std::string& token,
                                                 const GoogleWorkspaceSession& session,
                                                 const DesktopCore::CancellationToken& cancel)
{
    return GoogleWorkspaceRequests::fetchGoogleJSON(
        "/gmail/v1/users/me/messages/" + GoogleWorkspaceRequests::encodedSegment(id) + "?format=full", token, session, cancel);
}

// The lambda borrows token and session, which is sound because the overload below waits for its
// tasks before returning. It passes on the group's token, so that one failure reaches the other
// requests.
std::expected<JSONValue, ToolError> fetchGmailMessages(const std::vector<std::string>& ids, const std::string& token,
                                                       const GoogleWorkspaceSession& session,
                                                       const DesktopCore::CancellationToken& cancel)
{
    return fetchGmailMessages(
        ids, [&](const std::string& id, const DesktopCore::CancellationToken& group) { return fetchGmailMessage(id, token, session, group); },
        cancel);
}

std::expected<JSONValue, ToolError> fetchGmailMessages(const std::vector<std::string>& ids, const GmailMessageFetch& fetch,
                                                       const DesktopCore::CancellationToken& cancel)
{
    // One fetch a message, all at once. The first failure is kept as it happens, before it stops
    // the others: their own failures after that are the stops it set off, or come later.
    const auto group = cancel.child();
    std::mutex failureLock;
    std::optional<ToolError> failure;
    // Declared after the lock and the failure, so it is destroyed before them. A future from
    // std::async waits for its task on destruction, so no task outlives what it refers to.
    std::vector<std::future<std::optional<JSONValue>>> fetches;
    fetches.reserve(ids.size());
    for (const auto& id : ids)
        fetches.push_back(std::async(std::launch::async, [&, id]() -> std::optional<JSONValue> {
            auto message = fetch(id, group);
            if (!message) {
                {
                    const std::lock_guard guard(failureLock);
                    if (!failure) failure = std::move(message.error());
                }
                group.cancel();
                return std::nullopt;
            }
            return renderGmailMessage(*message);
        }));
    // Each result goes into the slot of its identifier, whatever order the fetches end in. A
    // failed fetch leaves its slot null, but then the array is not returned.
    JSONValue::Array rendered(ids.size());
    for (std::size_t index = 0; index < fetches.size(); ++index)
        if (auto result = fetches[index].get()) rendered[index] = std::move(*result);
    // No lock is needed here, since get() has waited for each task.
    if (failure) {
        // Asks the caller's token, not the group's, which a plain failure cancels too. A
        // cancellation by the caller outranks the recorded failure.
        if (cancel.isCancelled()) return std::unexpected(DesktopAgent::AgentError::cancelled());
        return std::unexpected(std::move(*failure));
    }
    return JSONValue(std::move(rendered));
}

} // namespace ToolsIntegrations::ConnectorTools
