// One backend's five services (identity, documents, functions, storage, App Check) as the application reaches them.

#pragma once

#include "CloudBackend/AppCheck.h"
#include "CloudBackend/Auth.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"

#include <memory>
#include <string_view>

namespace CloudBackend {

// The five services of one backend, as the application reaches them.
class Backend {
public:
    virtual ~Backend() = default;

    virtual std::shared_ptr<Auth> auth() = 0;
    // The same instance for the same name.
    virtual std::shared_ptr<Firestore> firestore(std::string_view databaseName = defaultDatabaseName) = 0;
    virtual std::shared_ptr<Functions> functions(std::string_view region = defaultFunctionsRegion) = 0;
    virtual std::shared_ptr<Storage> storage() = 0;
    virtual std::shared_ptr<AppCheck> appCheck() = 0;
};

} // namespace CloudBackend
