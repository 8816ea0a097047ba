#pragma once

#include "support/ServingThread.h"
#include "support/TestCertificates.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace TestSupport {

// GitHub's device flow, user endpoint and repository creation as its public documentation
// describes them, served over HTTPS on 127.0.0.1 with a certificate of a test authority. Replies
// are scripted by the test; requests are recorded.
class FakeGitHubServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::map<std::string, std::string> headers;
    };
    struct Request {
        std::string method;
        std::string path;
        std::string body;
        std::map<std::string, std::string> headers;
    };

    // `authorityFile` receives the test authority's certificate.
    explicit FakeGitHubServer(const std::string& authorityFile);
    ~FakeGitHubServer();

    std::string base() const; // "https://127.0.0.1:<port>"
    const std::string& authorityFile() const { return certificates_.authorityFile(); }

    void setDeviceCodeReply(Reply reply);
    // Token replies in order; {"error": "authorization_pending"} once they run out.
    void queueTokenReply(Reply reply);
    void setUserReply(Reply reply);
    void setCreateRepositoryReply(Reply reply);

    std::vector<Request> requests(const std::string& path) const;

private:
    void record(const Request& request);

    TestCertificates certificates_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::unique_ptr<ServingThread> serving_;
    mutable std::mutex lock_;
    Reply deviceCode_;
    std::deque<Reply> tokens_;
    Reply user_;
    Reply createRepository_;
    std::vector<Request> requests_;
};

} // namespace TestSupport
