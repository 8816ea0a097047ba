// The demo providers' authorization server: the consent page, its decision and the token endpoint.

#include "CloudBackend/Server/DemoAuthorizationServer.h"

#include "DesktopCore/JSONValue.h"
#include "CloudBackend/Server/WebForms.h"

#include "DesktopCore/PercentEncoding.h"
#include "DesktopCore/SystemRandom.h"

#include <fmt/format.h>

#include <array>
#include <map>
#include <mutex>

namespace CloudBackend {

namespace {

using WebForms::Fields;
using WebForms::escaped;
using WebForms::field;
using WebForms::formFields;

// Ages are compared with > in both decide and token, so a code is still good at exactly ten
// minutes and refused after that.
constexpr auto codeLifetime = std::chrono::minutes(10);

// Writes 24 random bytes as 48 lowercase hex digits after the prefix, so "demo-code-" gives 58
// characters. The result is empty when the random source fails; callers must test for that before
// they store or send it.
std::string randomToken(std::string_view prefix)
{
    std::array<unsigned char, 24> bytes{};
    if (!DesktopCore::fillRandom({bytes.data(), bytes.size()})) return {};
    std::string text(prefix);
    for (const unsigned char byte : bytes) text += fmt::format("{:02x}", byte);
    return text;
}

// The title is escaped here and used twice, as window title and heading. The content goes in as it
// stands, so a caller must escape every request value it puts there. The doubled braces in the
// style are how fmt writes a single one.
WebPageReply page(std::string_view title, std::string_view content, int status = 200)
{
    WebPageReply reply;
    reply.status = status;
    reply.body = fmt::format(
        "<!DOCTYPE html>\n<html lang=\"nl\"><head><meta charset=\"utf-8\"><title>{0}</title>"
        "<meta name=\"viewport\" content=\"width=device-width\">"
        "<style>body{{font-family:sans-serif;max-width:30rem;margin:4rem auto;padding:0 1rem}}"
        "button{{margin:1.5rem .5rem 0 0;padding:.5rem 1rem}}li{{margin:.2rem 0}}</style></head>"
        "<body><h1>{0}</h1>{1}</body></html>\n",
        escaped(title), content);
    return reply;
}

WebPageReply tokenReply(int status, const DesktopCore::JSONValue& body)
{
    WebPageReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = body.jsonString();
    return reply;
}

// For refusals answered with 400. An unknown client (401) and a failed random source (500) go
// through tokenReply directly.
WebPageReply refused(std::string_view error) { return tokenReply(400, DesktopCore::JSONValue::object({{"error", error}})); }

} // namespace

// The state shared by the page handlers and the server object. A sign-in runs through consent,
// decide and token in that order; decide leaves a code that token takes out again. The mutex
// guards callback, codes and refreshTokens, while clock and clientID are set in the constructor
// and read without it. It is not recursive, so acceptedRedirect must not be called with it held.
struct DemoAuthorizationServer::State {
    // What an exchange needs to know of the consent: the redirect it must repeat, the scope its
    // tokens get and the moment of minting. That moment is monotonic, so setting the computer's
    // clock does not change a code's age.
    struct Code {
        std::string redirect;
        std::string scope;
        DesktopCore::Clock::MonotonicTime minted;
    };
    std::shared_ptr<DesktopCore::Clock> clock;
    std::string clientID;
    std::mutex mutex;
    std::string callback;
    std::map<std::string, Code, std::less<>> codes;
    // Refresh token → its grant's scope.
    std::map<std::string, std::string, std::less<>> refreshTokens;

    // The redirect a request may name: this backend's callback, once it listens.
    bool acceptedRedirect(std::string_view redirect)
    {
        const std::lock_guard lock(mutex);
        // Without the test for empty, an empty redirect would equal the callback that has not been
        // set yet.
        return !callback.empty() && redirect == callback;
    }

    WebPageReply consent(const Fields& asked)
    {
        // A bad request gets a page and not an error redirect, because the address to redirect to
        // is one of the things that may be wrong.
        if (field(asked, "response_type") != "code" || field(asked, "client_id") != clientID ||
            !acceptedRedirect(field(asked, "redirect_uri")) || field(asked, "state").empty())
            return page("Ongeldig verzoek", "<p>Dit aanmeldverzoek is ongeldig. Start het aanmelden opnieuw vanuit de app.</p>", 400);
        std::string content = "<p>De desktop-app vraagt toegang tot je account bij deze demo-aanbieder";
        const auto scope = field(asked, "scope");
        if (scope.empty()) {
            content += ".</p>";
        } else {
            content += ", voor:</p><ul id=\"scopes\">";
            // Splits on spaces and skips empty pieces. For "a  b" (two spaces) start goes 0, 2, 3,
            // 5: "a" is listed, the piece at 2 is empty, and "b" ends at the size, to which min
            // brings a failed find.
            for (std::size_t start = 0; start < scope.size();) {
                const auto end = std::min(scope.find(' ', start), scope.size());
                if (end > start) content += fmt::format("<li>{}</li>", escaped(scope.substr(start, end - start)));
                start = end + 1;
            }
            content += "</ul>";
        }
        content += "<p>Dit is de aanmeldpagina van de lokale demo: er verlaat niets deze computer.</p><form method=\"post\">";
        // Nothing is stored between showing the page and the decision, so the form itself carries
        // what decide reads.
        for (const auto* name : {"client_id", "redirect_uri", "scope", "state"})
            content += fmt::format("<input type=\"hidden\" name=\"{}\" value=\"{}\">", name, escaped(field(asked, name)));
        content += "<button type=\"submit\" name=\"decision\" value=\"allow\">Toestaan</button>"
                   "<button type=\"submit\" name=\"decision\" value=\"deny\">Weigeren</button></form>";
        return page("Toegang verlenen", content);
    }

    // Checks client, redirect and state again, since the posted fields come from the browser and
    // need not be those consent approved. Only then may the redirect be used, for a refusal as
    // well.
    WebPageReply decide(const Fields& form)
    {
        const auto redirect = field(form, "redirect_uri");
        const auto state = field(form, "state");
        if (field(form, "client_id") != clientID || !acceptedRedirect(redirect) || state.empty())
            return page("Ongeldig verzoek", "<p>Dit aanmeldverzoek is ongeldig. Start het aanmelden opnieuw vanuit de app.</p>", 400);
        // A callback ending in "/cb" is continued with "?code=", one ending in "/cb?x=1" with
        // "&code=".
        const char* separator = redirect.find('?') == std::string::npos ? "?" : "&";
        WebPageReply reply;
        // 303 makes the browser fetch the callback with GET instead of posting the form to it.
        reply.status = 303;
        // Only "allow" grants; a missing or unknown decision counts as a refusal.
        if (field(form, "decision") != "allow") {
            reply.location = fmt::format("{}{}error=access_denied&state={}", redirect, separator, DesktopCore::percentEncode(state));
            return reply;
        }
        const auto code = randomToken("demo-code-");
        if (code.empty()) return page("Aanmelden mislukt", "<p>Er kon geen code worden gemaakt. Probeer het opnieuw.</p>", 500);
        {
            const std::lock_guard lock(mutex);
            const auto now = clock->monotonicNow();
            // Codes that are never exchanged leave the map here, at the next minting after they
            // expire.
            std::erase_if(codes, [&](const auto& entry) { return now - entry.second.minted > codeLifetime; });
            codes.insert_or_assign(code, Code{redirect, field(form, "scope"), now});
        }
        reply.location = fmt::format("{}{}code={}&state={}", redirect, separator, code, DesktopCore::percentEncode(state));
        return reply;
    }

    WebPageReply token(const Fields& form)
    {
        if (field(form, "client_id") != clientID) return tokenReply(401, DesktopCore::JSONValue::object({{"error", "invalid_client"}}));
        const auto grant = field(form, "grant_type");
        std::string scope;
        // Held for the whole exchange, so two requests with the same code or refresh token cannot
        // both find it.
        const std::lock_guard lock(mutex);
        if (grant == "authorization_code") {
            // A code is used up by its first exchange, a refused one included.
            const auto found = codes.find(field(form, "code"));
            if (found == codes.end()) return refused("invalid_grant");
            // Taken out before the erase, which destroys the entry that found points to.
            const auto code = std::move(found->second);
            codes.erase(found);
            if (clock->monotonicNow() - code.minted > codeLifetime || code.redirect != field(form, "redirect_uri"))
                return refused("invalid_grant");
            scope = code.scope;
        } else if (grant == "refresh_token") {
            const auto found = refreshTokens.find(field(form, "refresh_token"));
            if (found == refreshTokens.end()) return refused("invalid_grant");
            // Copied first for the same reason. A refresh token works once: the reply carries its
            // successor with the same scope.
            scope = found->second;
            refreshTokens.erase(found);
        } else {
            return refused("unsupported_grant_type");
        }
        const auto access = randomToken("demo-access-");
        const auto refresh = randomToken("demo-refresh-");
        // Tested before storing, or an empty string would become a valid refresh token.
        if (access.empty() || refresh.empty()) return tokenReply(500, DesktopCore::JSONValue::object({{"error", "server_error"}}));
        refreshTokens.insert_or_assign(refresh, scope);
        // The lifetime of one hour is sent as 3600 seconds. The scope is the one consented to,
        // whatever the token request names.
        return tokenReply(200, DesktopCore::JSONValue::object(
                                   {{"access_token", access},
                                    {"token_type", "Bearer"},
                                    {"expires_in", std::chrono::duration_cast<std::chrono::seconds>(accessTokenLifetime).count()},
                                    {"refresh_token", refresh},
                                    {"scope", scope}}));
    }
};

DemoAuthorizationServer::DemoAuthorizationServer(std::shared_ptr<DesktopCore::Clock> clock, std::string clientID)
    : state_(std::make_shared<State>())
{
    state_->clock = std::move(clock);
    state_->clientID = std::move(clientID);
}

DemoAuthorizationServer::~DemoAuthorizationServer() = default;

// The handlers hold the state by shared pointer, so they outlive this object if need be and see a
// callback that is set later. Pages may therefore be added before the address is known; until
// listening is called they refuse each sign-in.
void DemoAuthorizationServer::addPages(WebPages& pages)
{
    pages.insert_or_assign(std::string(demoAuthorizePath), [state = state_](const WebPageRequest& request) {
        if (request.method == "POST") return state->decide(formFields(request.body));
        return state->consent(Fields(request.query.begin(), request.query.end()));
    });
    pages.insert_or_assign(std::string(demoTokenPath), [state = state_](const WebPageRequest& request) {
        if (request.method != "POST") return refused("invalid_request");
        return state->token(formFields(request.body));
    });
}

// Needs the real address, port included, and joins the paths straight onto it, so it must not end
// in a slash.
OAuthServerSettings DemoAuthorizationServer::listening(std::string_view address, std::string callback)
{
    {
        // The pages may already be answering requests on other threads.
        const std::lock_guard lock(state_->mutex);
        state_->callback = std::move(callback);
    }
    OAuthServerSettings settings;
    settings.authorizeEndpoint = fmt::format("{}{}", address, demoAuthorizePath);
    settings.tokenEndpoint = fmt::format("{}{}", address, demoTokenPath);
    settings.clientID = state_->clientID;
    return settings;
}

} // namespace CloudBackend
