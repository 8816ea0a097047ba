// A web page the local server serves to a browser: its request and reply.

#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace CloudBackend {

// A page the server serves to a browser, beside the protocols: a GET or a form's POST of one path.
struct WebPageRequest {
    std::string method;
    // The query's items (a repeated name: its first value).
    std::map<std::string, std::string, std::less<>> query;
    std::string body;
};

struct WebPageReply {
    int status = 200;
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    // Sent as "Location" (with status 302 or 303).
    std::optional<std::string> location;
};

using WebPage = std::function<WebPageReply(const WebPageRequest&)>;
// The pages by their path ("/desktop-koppelen").
using WebPages = std::map<std::string, WebPage, std::less<>>;

} // namespace CloudBackend
