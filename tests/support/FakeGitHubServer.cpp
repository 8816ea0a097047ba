/*
 * Answers the device sign-in, user and repository requests over HTTPS with replies a test can
 * change at run time. One handler factory serves all four routes: it records the request, picks a
 * fixed reply or the next queued one, and sends it as JSON. Handlers run on the server's threads
 * while the test sets replies and reads requests, so lock_ guards all of that state.
 */
#include "support/FakeGitHubServer.h"

#include <httplib.h>

namespace TestSupport {

FakeGitHubServer::FakeGitHubServer(const std::string& authorityFile) : certificates_(authorityFile)
{
    deviceCode_ = {200, R"({"device_code":"dev-1","user_code":"ABCD-1234","verification_uri":"https://github.com/login/device",)"
                        R"("expires_in":900,"interval":5})", {}};
    user_ = {200, R"({"login":"octo","id":42})", {}};
    createRepository_ = {201, "{}", {}};
    server_ = std::make_unique<httplib::SSLServer>(certificates_.serverCertificate(), certificates_.serverKey());
    // A route holds a pointer to the member and not a copy of the reply, so a setter called later
    // changes what the next request gets.
    const auto handle = [this](Reply FakeGitHubServer::*fixed, bool queued) {
        return [this, fixed, queued](const httplib::Request& request, httplib::Response& response) {
            Request seen{request.method, request.path, request.body, {}};
            // A header sent more than once keeps its last value only.
            for (const auto& [name, value] : request.headers) seen.headers[name] = value;
            Reply reply;
            {
                std::lock_guard guard(lock_);
                requests_.push_back(seen);
                if (queued) {
                    // With two replies queued, the first two polls take them in order and the
                    // third is told to keep waiting.
                    if (tokens_.empty()) {
                        reply = {200, R"({"error":"authorization_pending"})", {}};
                    } else {
                        reply = tokens_.front();
                        tokens_.pop_front();
                    }
                } else {
                    // The token route passes a null member pointer, which is never followed
                    // because `queued` is true there.
                    reply = this->*fixed;
                }
            }
            response.status = reply.status;
            for (const auto& [name, value] : reply.headers) response.set_header(name, value);
            response.set_content(reply.body, "application/json");
        };
    };
    server_->Post("/login/device/code", handle(&FakeGitHubServer::deviceCode_, false));
    server_->Post("/login/oauth/access_token", handle(nullptr, true));
    server_->Get("/user", handle(&FakeGitHubServer::user_, false));
    server_->Post("/user/repos", handle(&FakeGitHubServer::createRepository_, false));
    // Serving starts last, once the default replies and routes are in place.
    serving_ = std::make_unique<ServingThread>(*server_);
}

FakeGitHubServer::~FakeGitHubServer()
{
    // lock_ and the reply members are declared after serving_ and would be destroyed before it, so
    // serving has to end here while handlers can still use them.
    serving_.reset();
}

std::string FakeGitHubServer::base() const
{
    return "https://127.0.0.1:" + std::to_string(serving_->port());
}

void FakeGitHubServer::setDeviceCodeReply(Reply reply)
{
    std::lock_guard guard(lock_);
    deviceCode_ = std::move(reply);
}

void FakeGitHubServer::queueTokenReply(Reply reply)
{
    std::lock_guard guard(lock_);
    tokens_.push_back(std::move(reply));
}

void FakeGitHubServer::setUserReply(Reply reply)
{
    std::lock_guard guard(lock_);
    user_ = std::move(reply);
}

void FakeGitHubServer::setCreateRepositoryReply(Reply reply)
{
    std::lock_guard guard(lock_);
    createRepository_ = std::move(reply);
}

std::vector<FakeGitHubServer::Request> FakeGitHubServer::requests(const std::string& path) const
{
    std::lock_guard guard(lock_);
    std::vector<Request> matching;
    for (const auto& request : requests_) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

} // namespace TestSupport
