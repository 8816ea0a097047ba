// How the local server's desktop sign-in page is drawn, signs the user in and sends the browser back.

#include "CloudBackend/Server/DesktopLinkPage.h"

#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/WebForms.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace CloudBackend {

namespace {

using DesktopCore::AnyValue;
using WebForms::Fields;
using WebForms::escaped;
using WebForms::field;
using WebForms::formFields;

// The desktop's state and challenge: 43 base64url characters.
bool isToken(std::string_view text)
{
    // 43 characters are what 32 bytes take in base64url without padding. The ranges are spelled
    // out so that the locale has no say, and a text that passes can go into a URL unencoded.
    return text.size() == 43 && std::ranges::all_of(text, [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

// Takes plain decimal digits only: "8080" gives 8080, while "", "+80", "0" and "65536" give none.
std::optional<int> loopbackPort(std::string_view text)
{
    // At most five digits reach stoi, so it can neither throw nor overflow.
    if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int port = std::stoi(std::string(text));
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Escapes the title but not the content; callers escape the request values and school names they
// put in it.
WebPageReply page(std::string_view title, std::string_view content, int status = 200)
{
    WebPageReply reply;
    reply.status = status;
    reply.body = fmt::format(
        "<!DOCTYPE html>\n<html lang=\"nl\"><head><meta charset=\"utf-8\"><title>{0}</title>"
        "<meta name=\"viewport\" content=\"width=device-width\">"
        "<style>body{{font-family:sans-serif;max-width:26rem;margin:4rem auto;padding:0 1rem}}"
        "label{{display:block;margin-top:1rem}}input{{width:100%;padding:.4rem;box-sizing:border-box}}"
        "button{{margin-top:1.5rem;padding:.5rem 1rem}}.error{{color:#b00020}}</style></head>"
        "<body><h1>{0}</h1>{1}</body></html>\n",
        escaped(title), content);
    return reply;
}

// A school of the public tenant list: its key, identifier and name.
struct ListedTenant {
    std::string key;
    std::string id;
    // Never empty: a school listed without a name shows its key here.
    std::string title;
};

// Asks the registered public function, with an empty call context, and waits at most ten seconds.
// A failed call or an answer of another shape gives an empty list; the form then offers no school,
// and tenantID refuses every key.
std::vector<ListedTenant> listedTenants(LocalBackend& backend)
{
    std::vector<ListedTenant> found;
    const auto listed = backend.functionRegistry().invoke(publicTenantListFunction, AnyValue::map({}), CallContext{},
                                                          std::chrono::seconds(10), {}, {});
    const auto* tenants = listed ? (*listed)["tenants"] : nullptr;
    if (!tenants || !tenants->arrayValue()) return found;
    for (const auto& tenant : *tenants->arrayValue()) {
        const auto* key = tenant["tenant"];
        const auto* id = tenant["tenantId"];
        const auto* title = tenant["titel"];
        // An entry needs a non-empty key and a textual identifier to be usable for signing in;
        // only the name may be missing.
        if (!key || !key->stringValue() || key->stringValue()->empty() || !id || !id->stringValue()) continue;
        found.push_back({*key->stringValue(), *id->stringValue(),
                         title && title->stringValue() && !title->stringValue()->empty() ? *title->stringValue() : *key->stringValue()});
    }
    return found;
}

// The form; opened without a school (the desktop's first screen has none chosen) it asks for one,
// since an account lives in its school's identity tenant and nowhere else.
WebPageReply form(LocalBackend& backend, const Fields& fields, std::string_view error = {})
{
    std::string content;
    if (!error.empty()) content += fmt::format("<p class=\"error\" id=\"error\">{}</p>", escaped(error));
    content += "<p>Log in om de desktop-app aan je account te koppelen.</p><form method=\"post\">";
    // These must survive the round trip, since a post is read from its body alone. They are
    // request values, hence the escaping.
    for (const auto* name : {"port", "state", "challenge", "chosen"})
        content += fmt::format("<input type=\"hidden\" name=\"{}\" value=\"{}\">", name, escaped(field(fields, name)));
    const auto tenant = field(fields, "tenant");
    // A school named in the link stays fixed and hidden. With none named, or with the mark set,
    // the list is shown: after a refused post with tenant "a" and chosen "1" it comes back with
    // "a" selected, so another school can still be picked.
    if (!tenant.empty() && field(fields, "chosen").empty()) {
        content += fmt::format("<input type=\"hidden\" name=\"tenant\" value=\"{}\">", escaped(tenant));
    } else {
        // The first option has an empty value, which makes "required" hold the form back until a
        // school is picked.
        content += "<label>School<select name=\"tenant\" required><option value=\"\">Kies je school</option>";
        for (const auto& listed : listedTenants(backend))
            content += fmt::format("<option value=\"{}\"{}>{}</option>", escaped(listed.key), listed.key == tenant ? " selected" : "",
                                   escaped(listed.title));
        content += "</select></label>";
    }
    // The address is filled in again after a refusal; the password is not.
    content += fmt::format("<label>E-mailadres<input type=\"email\" name=\"email\" value=\"{}\" autocomplete=\"username\" required "
                           "autofocus></label>",
                           escaped(field(fields, "email")));
    content += "<label>Wachtwoord<input type=\"password\" name=\"password\" autocomplete=\"current-password\" required></label>"
               "<button type=\"submit\">Inloggen en koppelen</button></form>";
    // Any message means a refused sign-in, an unknown school included, and gives 401.
    return page("Desktop-app koppelen", content, error.empty() ? 200 : 401);
}

// The tenant's identifier for its key, from the public tenant list; none for the default environment.
std::expected<std::optional<std::string>, std::string> tenantID(LocalBackend& backend, std::string_view key)
{
    // There are three outcomes: a message for the form, no identifier for the default environment,
    // or the school's identifier. The caller has to tell the first two apart.
    if (key.empty()) return std::unexpected(std::string("Kies je school."));
    for (const auto& listed : listedTenants(backend)) {
        // Only listed schools are found, so a key typed into the request by hand gets no further
        // than one from the list.
        if (listed.key != key) continue;
        if (listed.id == "default") return std::nullopt;
        return listed.id;
    }
    return std::unexpected(std::string("Deze school is onbekend."));
}

} // namespace

// Handles a request in a fixed order: the closing status page, the check of port, state and
// challenge, the form for a first visit, and last the sign-in of a posted form. The returned page
// shares ownership of the backend and the codes, so both live as long as it does.
WebPage desktopLinkPage(std::shared_ptr<LocalBackend> backend, std::shared_ptr<DesktopLoginCodes> codes)
{
    return [backend = std::move(backend), codes = std::move(codes)](const WebPageRequest& request) -> WebPageReply {
        const auto status = request.query.find("status");
        // Comes before the checks below, because this return visit needs no port, state or
        // challenge and would be refused there. Any status other than "done" reads as broken off.
        if (request.method == "GET" && status != request.query.end()) {
            if (status->second == "done")
                return page("Je bent ingelogd", "<p>De desktop-app is ingelogd. Je kunt dit venster sluiten en teruggaan naar de app.</p>");
            return page("Inloggen afgebroken", "<p>Het inloggen in de desktop-app is afgebroken. Probeer het opnieuw vanuit de app.</p>");
        }
        const bool posted = request.method == "POST";
        // A post is read from its body only; what its address carries is ignored.
        const Fields fields = posted ? formFields(request.body) : request.query;
        const auto port = loopbackPort(field(fields, "port"));
        const auto state = field(fields, "state");
        const auto challenge = field(fields, "challenge");
        // Applies to showing and posting alike, so the redirect at the end is built from a number
        // and a state of known characters.
        if (!port || !isToken(state) || !isToken(challenge))
            return page("Ongeldige koppeling", "<p>Deze koppeling is ongeldig. Start het inloggen opnieuw vanuit de app.</p>", 400);
        if (!posted) {
            // The school is asked for once the page opened without one; the mark keeps it asked for
            // when the form comes back with a refusal.
            Fields shown = fields;
            // Only whether the mark is empty counts, not its value.
            if (field(fields, "tenant").empty()) shown.insert_or_assign(std::string("chosen"), std::string(1, '1'));
            return form(*backend, shown);
        }

        const auto tenant = tenantID(*backend, field(fields, "tenant"));
        if (!tenant) return form(*backend, fields, tenant.error());
        const auto email = field(fields, "email");
        // The tenant is passed on as an optional; none signs in to the default environment.
        const auto signedIn = backend->identity().signInWithPassword(*tenant, email, field(fields, "password"));
        // One message for every failed sign-in, so it does not tell whether the address has an
        // account.
        if (!signedIn) return form(*backend, fields, "Het e-mailadres of wachtwoord is onjuist.");
        // The code stands for this user in this tenant and is tied to the challenge the desktop
        // sent.
        const auto code = codes->mint(challenge, {signedIn->user.uid, *tenant});
        WebPageReply reply;
        // 303 turns the post into a GET, so the password is not sent on to the desktop's port.
        reply.status = 303;
        // The state needs no encoding: isToken let through only letters, digits, "-" and "_".
        reply.location = fmt::format("http://127.0.0.1:{}/callback?state={}&code={}", *port, state, code);
        return reply;
    };
}

} // namespace CloudBackend
