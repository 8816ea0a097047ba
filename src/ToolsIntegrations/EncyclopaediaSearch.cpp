// The Wikipedia and Edurep searches the desktop application runs itself.

#include "ToolsIntegrations/EncyclopaediaSearch.h"

#include "ToolsIntegrations/ServiceText.h"

#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

namespace ToolsIntegrations::EncyclopaediaSearch {

using DesktopAgent::AgentError;
using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

// These limits bound how much of each reply reaches the model. The two text limits count UTF-16
// units, not bytes or characters, so an accented letter counts as one and most emoji as two.
constexpr std::size_t articleUnits = 1000;
constexpr std::size_t edurepDescriptionUnits = 300;
constexpr std::size_t shownPages = 3;
constexpr std::int64_t largestPageSize = 100;

std::string trimmed(std::string_view text) { return std::string(DesktopAgent::trimWhitespaceAndNewlines(text)); }

// Gives null both for an absent key and for a member of another type, so callers test once. The
// result points at the stored string instead of copying it, so the JSON value must outlive its
// use.
const std::string* stringMember(const JSONValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}

// Accepts a field that holds either one string or a list of them. Only the first element counts: a
// list that opens with a non-string gives an empty string even when a later element is text.
std::string firstString(const JSONValue* value)
{
    if (!value) return {};
    if (const auto* text = value->stringValue()) return *text;
    if (const auto* elements = value->arrayValue(); elements && !elements->empty() && (*elements)[0].stringValue())
        return *(*elements)[0].stringValue();
    return {};
}

// Lets callers loop over a field that may hold one value or several. Absent and null become an
// empty list, and any value that is not a list becomes a list of one.
std::vector<JSONValue> listOf(const JSONValue* value)
{
    if (!value || value->isNull()) return {};
    if (const auto* elements = value->arrayValue()) return *elements;
    return {*value};
}

// An edition's name goes into the address as given ("nl", "EN", "simple", "zh-classical") as long as
// it is one name of letters, digits and hyphens: a slash, a dot or a query would steer the address
// to another page or host.
bool isLanguageCode(std::string_view text)
{
    // FullMatch ties the pattern to the whole text. The optional group allows one character on its
    // own and at most 1 + 61 + 1 = 63 in total, and a hyphen can stand neither first nor last:
    // "zh-classical" passes, "nl-" and "nl/x" do not.
    static const RE2 pattern("[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?");
    return RE2::FullMatch(text, pattern);
}

// A ToolFailure is unwrapped to its bare message, because the callers put it inside a sentence of
// their own; other kinds of error fall back to their description.
std::string failureMessage(const ToolError& error)
{
    if (const auto* failure = error.as<ToolFailure>()) return failure->message;
    return error.description();
}

// Separates a stopped run from an ordinary failure. Both searches ask this after a failed fetch,
// before they turn the error into answer text; without it a stop would read as a failed search and
// the run would go on.
bool isStop(const ToolError& error)
{
    const auto* agent = error.as<AgentError>();
    return agent && agent->isStop();
}

// Percent-encodes the UTF-8 of everything but letters, marks and numbers of every script and the
// given ASCII characters; a byte that is no part of a valid scalar is escaped on its own.
std::string escapedExcept(std::string_view text, std::string_view kept, bool spaceAsPlus)
{
    std::string out;
    const auto escapeBytes = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; ++at) {
            // Room for the percent sign, two hex digits and the closing zero. The cast to unsigned
            // char matters for bytes from 0x80 up: where char is signed they would widen to a
            // negative int and print as more than two digits.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(text[at]));
            out += escape;
        }
    };
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t from = at;
        UChar32 scalar = 0;
        // U8_NEXT moves `at` past the scalar it reads, which is why the loop has no increment, and
        // sets a negative scalar for malformed bytes. The span from `from` to `at` is then the
        // exact source of this step, to be copied or escaped.
        U8_NEXT(text.data(), at, length, scalar);
        const auto piece = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(at - from));
        if (scalar < 0) {
            escapeBytes(static_cast<std::size_t>(from), static_cast<std::size_t>(at));
        } else if (scalar < 0x80 && kept.find(static_cast<char>(scalar)) != std::string_view::npos) {
            // A space gets here only if the caller lists it in `kept`. formEncoded does, so "a b"
            // becomes "a+b"; percentEncoded does not, so there it falls through to the last branch
            // and becomes "a%20b". A literal plus is in neither list and becomes "%2B", so it
            // can't be mistaken for a space.
            out += spaceAsPlus && scalar == ' ' ? "+" : piece;
        } else if ((U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            out += piece;
        } else {
            escapeBytes(static_cast<std::size_t>(from), static_cast<std::size_t>(at));
        }
    }
    return out;
}

// The first `limit` UTF-16 units; a pair cut in half stands as one replacement character.
std::string firstUnits(std::string_view text, std::size_t limit)
{
    std::string cut(DesktopCore::prefixUTF16(text, limit));
    // A cut that comes out shorter than the limit, although the text was longer, means the limit
    // fell inside a surrogate pair. With a limit of 1000 and 999 letters before an emoji, the cut
    // holds 999 units and U+FFFD (these three bytes) fills the last one. The first test keeps text
    // that simply is short from getting the mark.
    if (DesktopCore::utf16Length(text) > limit && DesktopCore::utf16Length(cut) < limit) cut += "\xEF\xBF\xBD";
    return cut;
}

} // namespace

std::string statusText(int status)
{
    static const std::map<int, std::string_view> phrases = {
        {400, "bad request"},          {401, "unauthorized"},       {403, "forbidden"},
        {404, "not found"},            {405, "method not allowed"}, {408, "request timed out"},
        {410, "no longer exists"},     {429, "too many requests"},  {500, "internal server error"},
        {501, "unimplemented"},        {502, "bad gateway"},        {503, "service unavailable"},
        {504, "gateway timed out"},
    };
    // Exact phrases go before the ranges, which only catch what the table lacks: 404 gives "not
    // found", 418 "client error", 204 "success". A 302 lies in no range and gives "unknown".
    if (const auto found = phrases.find(status); found != phrases.end()) return std::string(found->second);
    if (status >= 200 && status < 300) return "success";
    if (status >= 400 && status < 500) return "client error";
    if (status >= 500 && status < 600) return "server error";
    return "unknown";
}

std::string percentEncoded(std::string_view text) { return escapedExcept(text, "-_.!~*'()", false); }

std::string formEncoded(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    const auto encode = [](std::string_view text) { return escapedExcept(text, "*-._ ", true); };
    std::string out;
    // Pairs keep their order and repeated names are kept. Names and values are encoded separately,
    // before the "=" and "&" are added, so such characters inside a value can't split it:
    // {"query", "a&b"} gives "query=a%26b".
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += encode(name) + "=" + encode(value);
    }
    return out;
}

std::string cleanWikitext(std::string_view text)
{
    static const RE2 templates(R"(\{\{[^}]*\}\})");
    static const RE2 pipedLink(R"(\[\[([^|\]]*)\|([^\]]*)\]\])");
    static const RE2 plainLink(R"(\[\[([^\]]*)\]\])");
    static const RE2 lineFeeds("\n+");
    std::string clean(text);
    RE2::GlobalReplace(&clean, templates, "");
    // Piped links must go before plain ones. The plain pattern also matches "[[Amsterdam|the
    // city]]" and would leave "Amsterdam|the city", where this one leaves "the city".
    RE2::GlobalReplace(&clean, pipedLink, R"(\2)");
    RE2::GlobalReplace(&clean, plainLink, R"(\1)");
    // The longest run of quotes goes first. Taking out pairs first would leave a stray quote
    // behind from the three around bold text. The search resumes at the place of the erasure,
    // since the following text has moved there.
    for (const std::string_view quotes : {"'''''", "'''", "''"})
        for (auto at = clean.find(quotes); at != std::string::npos; at = clean.find(quotes, at)) clean.erase(at, quotes.size());
    // Runs last because removing a template that stood on its own line leaves an empty line, which
    // this then closes.
    RE2::GlobalReplace(&clean, lineFeeds, "\n");
    return clean;
}

// Succeeds for whatever HTTP status the service answers, so callers must check for 200 to 299
// themselves. An error means that no reply was obtained: a bad address, a network failure or a
// stop.
std::expected<FetchResult, ToolError> fetch(const WebSearchSession& session, const std::string& address,
                                            std::optional<std::string> accept,
                                            const DesktopCore::CancellationToken& token)
{
    if (!(address.starts_with("https://") || address.starts_with("http://")))
        return std::unexpected(ToolFailure{"Ongeldig adres."});
    DesktopCore::HttpRequest request;
    request.url = address;
    if (accept) request.headers.push_back({"Accept", *accept});
    request.timeout = session.timeout;
    request.maxResponseBytes = session.maximumReplyBytes;
    request.certificateAuthorities = session.certificateAuthorities;
    auto response = session.client->send(request, token);
    if (!response) {
        // The token is checked as well as the failure kind, so a request that fails in some other
        // way after the run was stopped is still reported as a stop.
        if (response.error().failure == DesktopCore::HttpFailure::cancelled || token.isCancelled())
            return std::unexpected(AgentError::cancelled());
        return std::unexpected(ToolFailure{networkFailureText(response.error())});
    }
    return FetchResult{std::move(response->body), response->status, statusText(response->status)};
}

// Makes one search request and then one request per shown page, in sequence, so at most four. A
// failed search ends in a Dutch explanation; a failed page costs only that page's text.
std::expected<std::string, ToolError> wikipediaSearch(const JSONValue& arguments, const WebSearchSession& session,
                                                      const DesktopCore::CancellationToken& token)
{
    std::string language = "nl";
    // An empty language counts as not given and leaves the Dutch edition in place.
    if (const auto* given = stringMember(arguments, "language"); given && !given->empty()) language = *given;
    const auto* queryValue = stringMember(arguments, "query");
    const std::string query = queryValue ? *queryValue : std::string();
    // The sentence is returned as the successful value of the call, so the model reads it as the
    // tool's answer and can try again or tell the user.
    const auto failed = [](std::string_view message) {
        std::string reason = trimmed(message);
        if (reason.empty()) reason = "Onbekende fout";
        return "Wikipedia zoekopdracht mislukt: " + reason +
               ". Probeer een andere zoekopdracht of informeer de gebruiker over de fout.";
    };
    // Must come before the first address is built, because the code goes into the address without
    // encoding.
    if (!isLanguageCode(language)) return failed("Ongeldige taalcode");

    auto found = fetch(session, session.wikimediaBase + language + "/search/title?q=" + percentEncoded(query), std::nullopt, token);
    if (!found) {
        if (isStop(found.error())) return std::unexpected(found.error());
        return failed(failureMessage(found.error()));
    }
    if (found->status < 200 || found->status > 299)
        return failed("Wikipedia zoekopdracht mislukt: " + std::to_string(found->status) + " " + found->statusText);
    const auto parsed = JSONValue::parse(DesktopCore::repairedUTF8(found->body));
    // Points into `parsed`, which therefore has to live until the loop over the pages ends. A
    // reply that can't be parsed gives null here and so shares the "no results" answer with an
    // empty list.
    const auto* pages = parsed ? (*parsed)["pages"] : nullptr;
    if (!pages || !pages->arrayValue() || pages->arrayValue()->empty())
        return failed("Geen Wikipedia resultaten gevonden voor '" + query + "'.");

    std::string articleBase = session.wikipediaArticleBase;
    // 10 is the length of "{language}". A base address without that placeholder is used as it is.
    if (const auto at = articleBase.find("{language}"); at != std::string::npos) articleBase.replace(at, 10, language);
    std::string answer = "\n\nWikipedia resultaten:\n";
    const auto& list = *pages->arrayValue();
    for (std::size_t index = 0; index < list.size() && index < shownPages; ++index) {
        const auto& page = list[index];
        const auto* keyValue = stringMember(page, "key");
        const std::string key = keyValue ? *keyValue : std::string();
        // Only a missing title falls back to the key.
        const auto* titleValue = stringMember(page, "title");
        const std::string title = titleValue ? *titleValue : key;
        // Shown, never fetched: the key as the service gave it.
        const std::string article = articleBase + key;
        // The key is encoded as one path segment: "AC/DC" becomes "AC%2FDC" and doesn't add a
        // level to the path.
        auto content = fetch(session, session.wikimediaBase + language + "/page/" + percentEncoded(key), std::nullopt, token);
        // A stop ends the whole search and drops the pages gathered so far. It must be tested
        // before the next check, which treats every other failure as a page without content and
        // moves on.
        if (!content && isStop(content.error())) return std::unexpected(content.error());
        if (!content || content->status < 200 || content->status > 299) {
            answer += "\n***" + title + "***\nGeen inhoud beschikbaar. URL: " + article + "\n";
            continue;
        }
        answer += "\n***" + title + "***\n";
        if (const auto* description = stringMember(page, "description"); description && !description->empty())
            answer += *description + "\n";
        const auto body = JSONValue::parse(DesktopCore::repairedUTF8(content->body));
        if (const auto* source = body ? stringMember(*body, "source") : nullptr; source && !source->empty()) {
            const std::string cleaned = cleanWikitext(*source);
            answer += "\n" + firstUnits(cleaned, articleUnits);
            // The length is taken after cleaning, as the cut is. An article of 1400 units that
            // cleans down to 900 is shown whole and gets no dots.
            if (DesktopCore::utf16Length(cleaned) > articleUnits) answer += "...";
            answer += "\n";
        }
        answer += "\nBron: " + article + "\n";
    }
    return trimmed(answer);
}

// Builds one query string from the search words and the optional filters, sends it once, and
// writes a block of text per item. As in wikipediaSearch, only a stop comes back as an error.
std::expected<std::string, ToolError> wikiwijsSearch(const JSONValue& arguments, const WebSearchSession& session,
                                                     const DesktopCore::CancellationToken& token)
{
    const auto* queryValue = stringMember(arguments, "query");
    const std::string query = queryValue ? *queryValue : std::string();
    std::int64_t pageSize = 10;
    // Without an integer page size the default of 10 stands, and larger requests are capped: 250
    // becomes 100.
    if (const auto* size = arguments["pageSize"]; size && size->intValue()) pageSize = std::min(*size->intValue(), largestPageSize);
    const auto* star = arguments["starCollections"];
    // On unless the argument is the boolean false. An absent value or one of another type, such as
    // the text "false", leaves the restriction on.
    const bool starCollections = !(star && star->boolValue() == false);
    const auto* subject = stringMember(arguments, "subject");
    const auto* level = stringMember(arguments, "educationalLevel");

    std::string search = query;
    if (starCollections)
        search += " AND schema:encodingFormat=\"application/x-Wikiwijs-Arrangement\" AND dcterms:publisher=\"VO-content\"";
    if (subject && !subject->empty()) search += " AND schema:educationalAlignment.schema:name=\"" + *subject + "\"";
    if (level && !level->empty()) search += " AND schema:educationalLevel.schema:name=\"" + *level + "\"";

    const auto failed = [](std::string_view message) {
        return "Wikiwijs zoekopdracht mislukt: " + std::string(message) +
               ". Probeer een andere zoekopdracht of informeer de gebruiker dat Wikiwijs momenteel niet beschikbaar is.";
    };
    // The complete query, with its quotes, colons and equals signs, travels as a single form
    // value, so the encoding has to come after all filters are appended.
    auto found = fetch(session, session.edurepSearch + "?" + formEncoded({{"query", search}, {"page-size", std::to_string(pageSize)}}),
                       "application/json", token);
    if (!found) {
        if (isStop(found.error())) return std::unexpected(found.error());
        return failed(failureMessage(found.error()));
    }
    if (found->status < 200 || found->status > 299)
        return failed("Wikiwijs/Edurep zoekopdracht mislukt: " + std::to_string(found->status) + " " + found->statusText);
    const auto parsed = JSONValue::parse(DesktopCore::repairedUTF8(found->body));
    if (!parsed) return failed(parsed.error().message); // the reader's own words
    // An error object can arrive with a successful status, so it is looked for before the response
    // and its message and type are passed on.
    if (const auto* error = (*parsed)["error"]; error && !error->isNull()) {
        const auto* message = stringMember(*error, "message");
        const auto* type = stringMember(*error, "type");
        return failed("Edurep API fout: " + (message ? *message : std::string()) + " (" + (type ? *type : std::string()) + ")");
    }
    const auto* response = (*parsed)["response"];
    if (!response || response->isNull()) return failed("Geen response ontvangen van Edurep API");
    const auto* itemsValue = (*response)["items"];
    // A missing "items" or one that is not a list becomes an empty list and leads to the "no
    // results" answers below.
    const auto items = itemsValue && itemsValue->arrayValue() ? *itemsValue->arrayValue() : JSONValue::Array{};
    const auto* totalValue = (*response)["total"];
    const std::int64_t total = totalValue && totalValue->intValue() ? *totalValue->intValue() : 0;
    if (items.empty()) {
        // The empty answer depends on the filter. With it on, the model is told that it can repeat
        // the search with starCollections=false; with it off, other search terms are all that is
        // left to suggest.
        if (starCollections)
            return "Geen resultaten gevonden in VO-Content Stercollecties voor '" + query +
                   "'. Je kunt de zoekopdracht opnieuw uitvoeren met starCollections=false om in de volledige Wikiwijs "
                   "database te zoeken.";
        return "Geen Wikiwijs resultaten gevonden voor '" + query +
               "'. Probeer een andere zoekopdracht met andere zoektermen.";
    }

    // Shows the items in this reply against the service's own total, as in "10 van 42". A missing
    // total shows as 0.
    std::string answer = "\n\nWikiwijs/Edurep resultaten (" + std::to_string(items.size()) + " van " + std::to_string(total) + ")" +
                         (starCollections ? " (Bron: VO-Content Stercollecties)" : " (Bron: EduRep - Wikiwijs collectie)") + ":\n";
    if (starCollections)
        answer += "[System Note: Results found in VO-Content Stercollecties. Please answer the user's question using these "
                  "results and explicitly mention the source 'VO-Content Stercollecties'. Do not search again.]\n";
    // Joins the codes of one entry or a list of entries with commas. Entries without a code are
    // skipped and leave no empty place, and a field without codes gives an empty string, so its
    // line is left out.
    const auto termCodes = [](const JSONValue* value) {
        std::string joined;
        for (const auto& entry : listOf(value))
            if (const auto* code = stringMember(entry, "schema:termCode")) joined += (joined.empty() ? "" : ", ") + *code;
        return joined;
    };
    for (const auto& item : items) {
        std::string block;
        const std::string title = firstString(item["schema:name"]);
        block += "\n***" + (title.empty() ? std::string("Geen titel") : title) + "***\n";
        if (const auto description = firstString(item["schema:description"]); !description.empty()) {
            // Unlike firstUnits, this adds no replacement character when the limit falls inside a
            // surrogate pair.
            block += std::string(DesktopCore::prefixUTF16(description, edurepDescriptionUnits));
            if (DesktopCore::utf16Length(description) > edurepDescriptionUnits) block += "...";
            block += "\n";
        }
        if (const auto types = termCodes(item["schema:learningResourceType"]); !types.empty()) block += "Type: " + types + "\n";
        if (const auto levels = termCodes(item["schema:educationalLevel"]); !levels.empty())
            block += "Onderwijsniveau: " + levels + "\n";
        // Only the first publisher is named; the emptiness test must precede front(), which is
        // undefined on an empty list. The licence below works the same way.
        if (const auto publishers = listOf(item["dcterms:publisher"]); !publishers.empty())
            if (const auto* name = stringMember(publishers.front(), "schema:name"); name && !name->empty())
                block += "Uitgever: " + *name + "\n";
        if (const auto keywords = firstString(item["schema:keywords"]); !keywords.empty()) block += "Trefwoorden: " + keywords + "\n";
        if (const auto* date = stringMember(item, "schema:datePublished"); date && !date->empty())
            block += "Publicatiedatum: " + *date + "\n";
        if (const auto licenses = listOf(item["schema:license"]); !licenses.empty())
            if (const auto* id = stringMember(licenses.front(), "@id"); id && !id->empty()) block += "Licentie: " + *id + "\n";
        // The item's own URL is preferred and its identifier is the fallback. With neither, the
        // block has no source line.
        std::string address = firstString(item["schema:url"]);
        if (address.empty()) address = firstString(item["@id"]);
        if (!address.empty()) block += "\nBron: " + address + "\n";
        answer += block;
    }
    return trimmed(answer);
}

} // namespace ToolsIntegrations::EncyclopaediaSearch
