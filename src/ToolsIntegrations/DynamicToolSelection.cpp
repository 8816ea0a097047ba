// Ranking a run's tool-server tools against the conversation and the search that finds the rest.

#include "ToolsIntegrations/DynamicToolSelection.h"

#include "ToolsIntegrations/OrderedJSON.h"
#include "ToolsIntegrations/SharedToolDefinitions.h"

#include "DesktopAgent/Tools/ToolArguments.h"

#include "DesktopCore/TextMeasures.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace ToolsIntegrations {

using DesktopAgent::AgentMessage;
using DesktopAgent::ToolFailure;
using DesktopAgent::ToolOutput;
using DesktopCore::JSONValue;

namespace {

// Chooses which tool-server tools the model sees at each step when there are more than the visible
// limit. The constructor collects the candidates and, if they exceed the limit, adds a search
// tool; toolsFor then offers the names the model has just found by searching and fills the
// remaining room by ranking the others against recent messages. Both ways use the same ranking. A
// search hands its finds to the next step only through the conversation: pinnedNames reads back
// the JSON that the search tool wrote, so no state is kept between calls.
constexpr std::size_t defaultSearchLimit = 8;
constexpr std::int64_t largestSearchLimit = 20;
constexpr std::size_t minimumQueryUnits = 2;
constexpr std::size_t windowMessages = 8;
constexpr std::size_t windowUnits = 12'000;
constexpr std::size_t scoredDescriptionUnits = 4'000;
constexpr std::size_t shownDescriptionUnits = 500;
constexpr std::size_t minimumTokenUnits = 2;
constexpr std::size_t substringMinimumUnits = 4;
constexpr int nameWeight = 12;
constexpr int descriptionWeight = 3;
constexpr int substringWeight = 4;

// Words must be written as tokens come out of normalising, in a-z and 0-9 without accents, or they
// never match. A word belongs in one group only, since the index keeps just the last group it
// meets.
const std::vector<std::vector<std::string_view>>& synonymGroups()
{
    static const std::vector<std::vector<std::string_view>> groups = {
        {"agenda", "calendar", "appointment", "appointments", "event", "events", "meeting", "meetings", "afspraak",
         "afspraken"},
        {"mail", "email", "emails", "gmail", "message", "messages", "bericht", "berichten"},
        {"bestand", "bestanden", "file", "files", "document", "documents", "doc", "docs"},
        {"map", "mappen", "folder", "folders", "directory", "directories"},
        {"zoeken", "zoek", "search", "find", "lookup"},
        {"maken", "maak", "create", "add", "new"},
        {"bewerken", "bewerk", "edit", "update", "change"},
        {"verwijderen", "verwijder", "delete", "remove", "prullenbak", "trash", "recycle", "bin"},
        {"bekijken", "bekijk", "lezen", "lees", "read", "get", "list", "show"},
        {"factuur", "facturen", "invoice", "invoices"},
        {"klant", "klanten", "customer", "customers", "contact", "contacts"},
    };
    return groups;
}

// Word → its group; built once, thread-safely, on first use.
const std::map<std::string_view, const std::vector<std::string_view>*, std::less<>>& synonymIndex()
{
    static const auto index = [] {
        std::map<std::string_view, const std::vector<std::string_view>*, std::less<>> built;
        // The index holds pointers into the static groups, which therefore must not be changed
        // after first use.
        for (const auto& group : synonymGroups())
            for (const auto word : group) built[word] = &group;
        return built;
    }();
    return index;
}

// ASCII only: tokens and the names compared are made of a-z and 0-9 after normalising.
std::size_t units(std::string_view text) { return DesktopCore::utf16Length(text); }

// Keeps the end of the text and may return one unit less than allowed. With "a", a two-unit emoji
// and "b" (4 units) and a limit of 2, cutting 2 units would split the emoji, so 3 are dropped and
// "b" is left.
std::string suffixUTF16(std::string_view text, std::size_t maxUnits)
{
    const std::size_t total = units(text);
    if (total <= maxUnits) return std::string(text);
    // The prefix that must go, grown to a whole character so the suffix starts on one.
    std::string_view drop = DesktopCore::prefixUTF16(text, total - maxUnits);
    if (units(drop) < total - maxUnits) {
        // The cut fell inside a character: drop that whole character too.
        drop = DesktopCore::prefixUTF16(text, total - maxUnits + 1);
    }
    return std::string(text.substr(drop.size()));
}

// Takes an item that is itself a text, else its "text" member, else its "content"; other items,
// such as images, count as empty.
std::string joinedText(const JSONValue& item)
{
    if (const auto* text = item.stringValue()) return *text;
    for (const auto* key : {"text", "content"})
        if (const auto* member = item[key]; member && member->stringValue()) return *member->stringValue();
    return {};
}

} // namespace

const std::string& DynamicToolSelection::promptBlock()
{
    static const std::string text =
        "\n\n<dynamic_desktop_tools>\nInstalled desktop integrations are selected dynamically for each model call. If "
        "the required integration is not immediately visible, call search_installed_tools before saying it is "
        "unavailable.\n</dynamic_desktop_tools>";
    return text;
}

// A double underscore marks a tool-server tool: "calendar__listEvents" qualifies, "read_file" does
// not. The search tool is excluded so that it never becomes a candidate that ranking could hide.
bool DynamicToolSelection::isDynamicToolName(std::string_view name)
{
    return !name.empty() && name != searchToolName && name.find("__") != std::string_view::npos;
}

DynamicToolSelection::DynamicToolSelection(DesktopAgent::ToolList tools, std::size_t maximumVisible)
    : maximumVisible_(maximumVisible)
{
    for (const auto& tool : tools) {
        if (!isDynamicToolName(tool->name())) continue;
        candidates_.push_back({tool->name(), tool->definition().description});
        dynamicNames_.insert(tool->name());
    }
    // Only dynamic tools count towards the limit, and reaching it exactly is not enough: 10
    // candidates with a limit of 10 are all shown and no search tool is added.
    isActive_ = maximumVisible_ < candidates_.size();
    // The search tool receives its own copy of the candidates, so it does not depend on the
    // lifetime of this object.
    if (isActive_) tools.push_back(makeSearchTool(candidates_, maximumVisible_));
    tools_ = std::move(tools);
}

// Gives none for content that is neither a text nor a list, which lets callers tell it from empty
// text. List items are joined with one space each.
std::optional<std::string> DynamicToolSelection::contentText(const JSONValue& content)
{
    if (const auto* text = content.stringValue()) return *text;
    const auto* items = content.arrayValue();
    if (!items) return std::nullopt;
    std::string joined;
    for (std::size_t index = 0; index < items->size(); ++index) {
        if (index > 0) joined += ' ';
        joined += joinedText((*items)[index]);
    }
    return joined;
}

// Brings names, descriptions and queries to one comparable form: "Café" becomes "cafe" and
// "listEvents" becomes "list events". The space must go in before lowering, because the capital is
// what shows the word boundary.
std::string DynamicToolSelection::normalize(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfkd = icu::Normalizer2::getNFKDInstance(status);
    auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfkd->normalize(source, status) : source;
    // If ICU cannot decompose the text, the original goes on and merely keeps its accents.
    if (U_FAILURE(status)) decomposed = source;
    icu::UnicodeString stripped;
    for (int32_t index = 0; index < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(index);
        // Decomposition has split accented letters into a base letter and combining marks;
        // dropping U+0300 to U+036F leaves the base letter.
        if (scalar < 0x300 || scalar > 0x36F) stripped.append(scalar);
        index += U16_LENGTH(scalar);
    }
    std::string utf8;
    stripped.toUTF8String(utf8);
    // A lower letter or digit followed by a capital gets a space between (listEvents → list Events).
    std::string spaced;
    spaced.reserve(utf8.size() + 8);
    // Going byte by byte is fine in UTF-8, as the bytes of a multi-byte character never fall in
    // the ASCII ranges tested.
    for (std::size_t index = 0; index < utf8.size(); ++index) {
        const char here = utf8[index];
        spaced += here;
        const bool lowerOrDigit = (here >= 'a' && here <= 'z') || (here >= '0' && here <= '9');
        if (lowerOrDigit && index + 1 < utf8.size() && utf8[index + 1] >= 'A' && utf8[index + 1] <= 'Z') spaced += ' ';
    }
    auto lowered = icu::UnicodeString::fromUTF8(spaced);
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // lower "I" to a dotless i.
    lowered.toLower(icu::Locale::getRoot());
    std::string result;
    lowered.toUTF8String(result);
    return result;
}

// Cuts the normalised text at everything outside a-z and 0-9, drops single characters and adds the
// synonyms. Text wholly in another script, such as Cyrillic, gives no tokens.
std::set<std::string> DynamicToolSelection::tokens(std::string_view text)
{
    const std::string normalized = normalize(text);
    std::set<std::string> result;
    std::string piece;
    const auto flush = [&] {
        if (piece.size() >= minimumTokenUnits) result.insert(piece);
        piece.clear();
    };
    for (const char character : normalized) {
        if ((character >= 'a' && character <= 'z') || (character >= '0' && character <= '9'))
            piece += character;
        else
            flush();
    }
    flush();
    // Synonyms go into a copy, so the loop runs over the original tokens only and the set it
    // iterates does not change.
    std::set<std::string> expanded = result;
    for (const auto& token : result)
        if (const auto group = synonymIndex().find(token); group != synonymIndex().end())
            for (const auto word : *group->second) expanded.emplace(word);
    return expanded;
}

// Query and name are both expanded with synonyms, so one shared meaning counts once per word in
// its group. For the query "agenda" and the name "x__calendar" without description, all 10 words
// of the group match, giving 120, and "calendar" is also found inside the name for 4 more: 124.
int DynamicToolSelection::score(const Candidate& candidate, const std::set<std::string>& queryTokens)
{
    const std::string normalizedName = normalize(candidate.name);
    const auto nameTokens = tokens(normalizedName);
    const auto descriptionTokens =
        tokens(DesktopCore::prefixUTF16(candidate.description, scoredDescriptionUnits));
    int total = 0;
    for (const auto& token : queryTokens) {
        if (nameTokens.contains(token)) total += nameWeight;
        if (descriptionTokens.contains(token)) total += descriptionWeight;
        // This also finds words inside longer ones, such as "mail" in "webmail". Shorter tokens
        // are left out because they turn up by chance, as "get" does in "widget".
        if (token.size() >= substringMinimumUnits && normalizedName.find(token) != std::string::npos)
            total += substringWeight;
    }
    return total;
}

std::vector<std::string> DynamicToolSelection::rank(const std::vector<Candidate>& candidates, std::string_view query,
                                                    std::size_t limit,
                                                    const std::set<std::string, std::less<>>& preferred)
{
    const auto queryTokens = tokens(query);
    struct Scored {
        std::size_t position;
        int points;
        bool preferred;
    };
    std::vector<Scored> kept;
    for (std::size_t position = 0; position < candidates.size(); ++position) {
        const auto& candidate = candidates[position];
        if (candidate.name.empty()) continue;
        const int points = score(candidate, queryTokens);
        const bool isPreferred = preferred.contains(candidate.name);
        // A candidate without points stays only if preferred, so a query that yields no tokens
        // returns preferred names or nothing.
        if (points > 0 || isPreferred) kept.push_back({position, points, isPreferred});
    }
    // Preferred names come first whatever their points, then higher points, then the original
    // order, which makes the result repeatable.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
        if (a.preferred != b.preferred) return a.preferred;
        if (a.points != b.points) return a.points > b.points;
        return a.position < b.position;
    });
    std::vector<std::string> names;
    // A limit of 0 still lets one name through.
    for (std::size_t index = 0; index < kept.size() && index < std::max<std::size_t>(1, limit); ++index)
        names.push_back(candidates[kept[index].position].name);
    return names;
}

// System and request-only messages are left out before anything else, so their text does not steer
// the ranking and they cannot be taken for the latest turn in pinnedNames.
std::vector<AgentMessage> DynamicToolSelection::considered(const std::vector<AgentMessage>& conversation) const
{
    std::vector<AgentMessage> result;
    for (const auto& message : conversation)
        if (message.role != AgentMessage::Role::system && !message.requestOnly) result.push_back(message);
    return result;
}

std::set<std::string, std::less<>> DynamicToolSelection::pinnedNames(const std::vector<AgentMessage>& messages) const
{
    std::set<std::string, std::less<>> pinned;
    std::optional<std::size_t> turn;
    // Walks back over the tool results at the end to the message that made the calls. Pins
    // therefore last only until a newer message that is not a tool result appears.
    for (std::size_t index = messages.size(); index-- > 0;)
        if (!messages[index].toolCallID) {
            turn = index;
            break;
        }
    if (!turn || *turn + 1 == messages.size()) return pinned;
    std::set<std::string, std::less<>> searchCalls;
    for (const auto& call : messages[*turn].toolCalls)
        if (call.name == searchToolName) searchCalls.insert(call.id);
    for (std::size_t index = *turn + 1; index < messages.size(); ++index) {
        const auto& message = messages[index];
        // The tool name and the call identifier must both match a search of this turn, so similar
        // JSON from another tool pins nothing.
        if (message.name != searchToolName || !message.toolCallID || !searchCalls.contains(*message.toolCallID))
            continue;
        const auto text = contentText(message.content);
        if (!text) continue;
        const auto parsed = JSONValue::parse(*text);
        if (!parsed) continue;
        const auto* offered = (*parsed)["availableOnNextStep"];
        if (!offered || !offered->arrayValue()) continue;
        for (const auto& item : *offered->arrayValue())
            if (const auto* name = item["name"]; name && name->stringValue() && dynamicNames_.contains(*name->stringValue()))
                pinned.insert(*name->stringValue());
    }
    return pinned;
}

DesktopAgent::ToolList DynamicToolSelection::toolsFor(const std::vector<AgentMessage>& conversation) const
{
    if (!isActive_) return tools_;
    const auto messages = considered(conversation);
    auto pinned = pinnedNames(messages);
    // The check keeps the unsigned subtraction from wrapping. With a limit of 10 and 3 pins there
    // is room for 7; pins that fill or exceed the limit are all kept and nothing is ranked.
    if (maximumVisible_ > pinned.size()) {
        const std::size_t room = maximumVisible_ - pinned.size();
        std::vector<Candidate> rest;
        for (const auto& candidate : candidates_)
            if (!pinned.contains(candidate.name)) rest.push_back(candidate);
        // The query: the last eight messages' texts, at most 12,000 units from the end.
        std::string query;
        // With 11 messages the window starts at index 3; with 8 or fewer it starts at 0.
        const std::size_t first = messages.size() > windowMessages ? messages.size() - windowMessages : 0;
        for (std::size_t index = first; index < messages.size(); ++index) {
            if (index > first) query += '\n';
            query += contentText(messages[index].content).value_or("");
        }
        // Cutting from the front keeps the newest text when the window is too long.
        query = suffixUTF16(query, windowUnits);
        // Names are taken from all considered messages, not just the window, so a tool used
        // earlier is still preferred after its messages have left the query. Names that are not
        // candidates have no effect.
        std::set<std::string, std::less<>> used;
        for (const auto& message : messages) {
            if (message.name) used.insert(*message.name);
            for (const auto& call : message.toolCalls) used.insert(call.name);
        }
        for (auto& name : rank(rest, query, room, used)) pinned.insert(std::move(name));
    }
    DesktopAgent::ToolList offered;
    // Filtering the full list keeps the tools in their original order, and tools that are not
    // dynamic, including the search tool, always pass.
    for (const auto& tool : tools_)
        if (!dynamicNames_.contains(tool->name()) || pinned.contains(tool->name())) offered.push_back(tool);
    return offered;
}

DesktopAgent::ToolList::value_type DynamicToolSelection::makeSearchTool(std::vector<Candidate> candidates,
                                                                        std::size_t maximumVisible)
{
    auto body = [candidates = std::move(candidates), maximumVisible](
                    const JSONValue& arguments, DesktopAgent::ToolContext&,
                    const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
        const auto* query = arguments["query"];
        if (!query || !query->stringValue() || units(*query->stringValue()) < minimumQueryUnits)
            return std::unexpected(ToolFailure{"query must be a text of at least 2 characters."});
        // Finding more than the visible limit would be pointless, so it caps both the default and
        // a requested number: 20 asked with a limit of 10 gives 10.
        std::size_t limit = std::min(defaultSearchLimit, maximumVisible);
        // A null limit counts as absent, and 0 keeps the default.
        if (const auto* given = arguments["limit"]; given && !given->isNull()) {
            const auto asked = DesktopAgent::intArgument("limit", arguments);
            if (!asked || *asked < 0 || *asked > largestSearchLimit)
                return std::unexpected(
                    ToolFailure{"limit must be a whole number from 1 to " + std::to_string(largestSearchLimit) + "."});
            if (*asked > 0) limit = std::min(static_cast<std::size_t>(*asked), maximumVisible);
        }
        OrderedJSON::Array found;
        // No names are preferred here, so only tools that match the query are returned, and the
        // list can be empty.
        for (const auto& name : rank(candidates, *query->stringValue(), limit, {})) {
            const auto match = std::ranges::find(candidates, name, &Candidate::name);
            const std::string description =
                match == candidates.end() ? std::string() : std::string(DesktopCore::prefixUTF16(match->description, shownDescriptionUnits));
            found.push_back(OrderedJSON::object({{"name", name}, {"description", description}}));
        }
        // pinnedNames looks for "availableOnNextStep" and the "name" of each item, so these keys
        // must change in both places together or found tools would no longer be pinned.
        const auto result = OrderedJSON::object({{"query", *query->stringValue()}, {"availableOnNextStep", OrderedJSON(std::move(found))}});
        return ToolOutput::text(result.serialized());
    };
    return std::make_shared<const DesktopAgent::FunctionTool>(SharedToolDefinitions::definition(searchToolName),
                                                              DesktopAgent::ToolKind::readOnly, std::move(body));
}

} // namespace ToolsIntegrations
