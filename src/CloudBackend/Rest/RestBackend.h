// The backend reached over its public HTTPS protocols.

#pragma once

#include "CloudBackend/Backend.h"
#include "CloudBackend/Rest/RestSettings.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace CloudBackend {

class RestAuth;
class RestContext;

// The backend reached over its public HTTPS protocols: the identity REST interface, the document
// database's REST interface, the callable protocol and the storage REST interface. Requests carry
// the signed-in user's ID token and the App Check token. Snapshot listeners poll (see
// RestSettings::pollInterval), since the REST interface has no push.
class RestBackend final : public Backend {
public:
    static std::shared_ptr<RestBackend> create(RestSettings settings);
    ~RestBackend() override;
    RestBackend(const RestBackend&) = delete;
    RestBackend& operator=(const RestBackend&) = delete;

    std::shared_ptr<Auth> auth() override;
    std::shared_ptr<Firestore> firestore(std::string_view databaseName = defaultDatabaseName) override;
    std::shared_ptr<Functions> functions(std::string_view region = defaultFunctionsRegion) override;
    std::shared_ptr<Storage> storage() override;
    std::shared_ptr<AppCheck> appCheck() override;

private:
    explicit RestBackend(RestSettings settings);

    std::shared_ptr<RestContext> context_;
    std::shared_ptr<RestAuth> auth_;
    std::shared_ptr<Storage> storage_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Firestore>, std::less<>> databases_;
    std::map<std::string, std::shared_ptr<Functions>, std::less<>> regions_;
};

} // namespace CloudBackend
