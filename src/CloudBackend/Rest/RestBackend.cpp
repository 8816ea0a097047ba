// The REST client's settings for a local server, and how the REST backend makes and hands out its services.

#include "CloudBackend/Rest/RestBackend.h"

#include "CloudBackend/Rest/RestAuth.h"
#include "CloudBackend/Rest/RestContext.h"
#include "CloudBackend/Rest/RestFirestore.h"
#include "CloudBackend/Rest/RestFunctions.h"
#include "CloudBackend/Rest/RestStorage.h"

#include <utility>

namespace CloudBackend {

RestSettings RestSettings::forLocalServer(std::string_view address, std::string projectID, std::string storageBucket,
                                          std::string apiKey)
{
    RestSettings settings;
    settings.projectID = std::move(projectID);
    settings.storageBucket = std::move(storageBucket);
    settings.apiKey = std::move(apiKey);
    const std::string origin(address);
    settings.identityBase = origin + "/identitytoolkit.googleapis.com";
    settings.secureTokenBase = origin + "/securetoken.googleapis.com";
    settings.firestoreBase = origin;
    settings.storageBase = origin;
    settings.functionsURLPattern = origin + "/{project}/{region}/{name}";
    return settings;
}

std::shared_ptr<RestBackend> RestBackend::create(RestSettings settings)
{
    return std::shared_ptr<RestBackend>(new RestBackend(std::move(settings)));
}

RestBackend::RestBackend(RestSettings settings)
    : context_(std::make_shared<RestContext>(std::move(settings))),
      auth_(std::make_shared<RestAuth>(context_)),
      storage_(std::make_shared<RestStorage>(context_, auth_))
{
}

RestBackend::~RestBackend()
{
    // Services handed out may outlive the backend; they reconnect when used, but connections kept
    // alive for nothing would hold the server's workers.
    context_->http().closeIdleConnections();
}

std::shared_ptr<Auth> RestBackend::auth() { return auth_; }

std::shared_ptr<Firestore> RestBackend::firestore(std::string_view databaseName)
{
    std::lock_guard lock(mutex_);
    auto found = databases_.find(databaseName);
    if (found == databases_.end())
        found = databases_.emplace(std::string(databaseName),
                                   std::make_shared<RestFirestore>(context_, auth_, std::string(databaseName))).first;
    return found->second;
}

std::shared_ptr<Functions> RestBackend::functions(std::string_view region)
{
    std::lock_guard lock(mutex_);
    auto found = regions_.find(region);
    if (found == regions_.end())
        found = regions_.emplace(std::string(region), std::make_shared<RestFunctions>(context_, auth_, std::string(region))).first;
    return found->second;
}

std::shared_ptr<Storage> RestBackend::storage() { return storage_; }

std::shared_ptr<AppCheck> RestBackend::appCheck() { return context_->appCheck(); }

} // namespace CloudBackend
