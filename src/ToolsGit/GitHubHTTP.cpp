// The GitHub REST client of the git tools: its transport and repository creation.
#include "ToolsGit/GitHubHTTP.h"
#include "ToolsGit/GitToolSet.h"

#include "ToolsGit/RemoteAddress.h"

#include "DesktopAgent/Model/AgentError.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <re2/re2.h>


namespace ToolsGit {

using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

// Carries the git tools' requests over one process-wide client and turns GitHub's answer to a
// repository creation into a record or a failure text. Session::send puts the time limit and,
// through NoRedirects, the redirect setting on each request, whatever the caller had set.
// Repository creation checks the name and the account before anything is sent, takes its transport
// from the session's options or else GitTools::defaultSend, and then sorts the outcome by
// transport failure, status code and reply fields, in that order.
DesktopCore::HttpRequest GitHubHTTP::NoRedirects::applied(DesktopCore::HttpRequest request) const
{
    request.returnRedirects = true;
    return request;
}

std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError>
GitHubHTTP::Session::send(DesktopCore::HttpRequest request, const DesktopCore::CancellationToken& token)
{
    request.timeout = requestTimeout;
    return client_.send(delegate_.applied(std::move(request)), token);
}

GitHubHTTP::Session& GitHubHTTP::sharedSession()
{
    // A function-local static is built once even when several threads make the first call
    // together, so they all get the same client.
    static Session session;
    return session;
}

ToolOutcome<GitToolSet::CreatedRepository> GitToolSet::createRepository(const GitSession& session,
                                                                        const std::string& name, bool isPrivate,
                                                                        const std::optional<std::string>& description,
                                                                        const DesktopCore::CancellationToken& token)
{
    // The pattern allows dots, so "." and ".." would match it; they are refused by name.
    static const RE2 namePattern("^[A-Za-z0-9._-]{1,100}$");
    if (!RE2::FullMatch(name, namePattern) || name == "." || name == "..")
        return std::unexpected(ToolFailure{"Use a repository name with letters, digits, -, _ or . (for example \"rekenquiz\")."});
    const auto account = session.githubAccount();
    if (!account)
        return std::unexpected(ToolFailure{
            "GitHub is not connected. Ask the user to connect GitHub in the desktop settings (Settings > Desktop > GitHub)."});

    JS::Object body{{"name", JS(name)}, {"private", JS(isPrivate)}};
    // An empty description is left out of the body. A long one is cut to 350 graphemes instead of
    // failing the call, and the cut never splits a visible character.
    if (description && !description->empty())
        body.push_back({"description", std::optional<JS>(std::in_place, std::string(DesktopCore::prefixGraphemes(*description, 350)))});
    DesktopCore::HttpRequest request;
    request.method = "POST";
    std::string base = session.options.githubAPI;
    if (!base.ends_with("/")) base += "/";
    request.url = base + "user/repos";
    request.headers = {{"Accept", "application/vnd.github+json"},
                       {"Authorization", "Bearer " + account->token},
                       {"Content-Type", "application/json"},
                       {"X-GitHub-Api-Version", "2022-11-28"}};
    request.body = JS::object(std::move(body)).jsonText();
    const GitHubSend send = session.options.send ? session.options.send : GitHubSend(GitTools::defaultSend);
    const auto response = send(request, token);
    if (!response) {
        if (response.error().failure == DesktopCore::HttpFailure::cancelled) return std::unexpected(DesktopAgent::AgentError::cancelled());
        // A redirect is GitHub's answer, not a transport failure; any other failure reaches the
        // caller as the transport worded it.
        if (response.error().failure != DesktopCore::HttpFailure::redirect) return std::unexpected(ToolFailure{response.error().message});
    }
    // The client refuses redirects and keeps their status.
    int status = 0;
    // A refused redirect arrives as an error, so its status is taken from there. With 301 the
    // reply stays empty, no check below matches, and the call ends with "GitHub could not create
    // the repository (301).".
    if (response)
        status = response->status;
    else
        status = response.error().status;
    // Starts as an empty object, so a body that is not JSON, or not a JSON object, just has no
    // fields in the lookups below.
    JSONValue reply = JSONValue::object({});
    if (response) {
        if (auto parsed = JSONValue::parse(response->body); parsed && parsed->objectValue() != nullptr) reply = std::move(*parsed);
    }
    if (status == 422)
        return std::unexpected(ToolFailure{"A repository named \"" + name + "\" already exists on this GitHub account. Choose another name."});
    if (status == 401 || status == 403)
        return std::unexpected(ToolFailure{"GitHub refused to create the repository. Connect GitHub again in the desktop settings."});
    const JSONValue* cloneUrl = reply["clone_url"];
    const JSONValue* htmlUrl = reply["html_url"];
    if (status >= 200 && status <= 299 && cloneUrl != nullptr && cloneUrl->stringValue() != nullptr && htmlUrl != nullptr &&
        htmlUrl->stringValue() != nullptr) {
        // The address in the reply becomes the project's origin and the target of a push, so it
        // must pass the same check as a typed address, with file remotes off, and be a GitHub one.
        const auto target = RemoteTarget::check(*cloneUrl->stringValue(), false);
        if (!target || !target->github) return std::unexpected(ToolFailure{"GitHub returned an unexpected repository address."});
        const JSONValue* fullName = reply["full_name"];
        const JSONValue* privateFlag = reply["private"];
        // Only the two addresses are required: without "full_name" the requested name stands in,
        // and without a boolean "private" the record says false.
        return CreatedRepository{fullName != nullptr && fullName->stringValue() != nullptr ? *fullName->stringValue() : name,
                                 *htmlUrl->stringValue(), *cloneUrl->stringValue(),
                                 privateFlag != nullptr && privateFlag->boolValue() ? *privateFlag->boolValue() : false};
    }
    return std::unexpected(ToolFailure{"GitHub could not create the repository (" + std::to_string(status) + ")."});
}

} // namespace ToolsGit
