#pragma once

// The behaviour every backend implementation must show, written once against the interfaces.
// An implementation instantiates the suite (both fixtures) with a factory for its environment:
//
//   KORVANE_INSTANTIATE_BACKEND_CONTRACT(Local, (ContractParam{"Local", [] { return makeLocalEnvironment(); }}));

#include "CloudBackend/Backend.h"
#include "CloudBackend/Local/LocalBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace CloudBackend::Contract {

struct SeedUser {
    std::optional<std::string> tenantID;
    std::string uid;
    std::string email;
    std::string password;
    std::string displayName;
    DesktopCore::AnyValue::Map customClaims;
};

// A fresh, empty backend under test and the ways to seed what the interfaces cannot create.
class ContractEnvironment {
public:
    virtual ~ContractEnvironment() = default;

    virtual std::shared_ptr<Backend> backend() = 0;
    // Creates a user that can sign in with its e-mail address and password.
    virtual void addUser(const SeedUser& user) = 0;
    // A custom token for signInWithCustomToken.
    virtual std::string customToken(const std::optional<std::string>& tenantID, const std::string& uid) = 0;
    // Makes a callable function available to backend()->functions().
    virtual void registerFunction(const std::string& name, FunctionHandler handler, bool isPublic = false) = 0;
};

// An environment whose users and custom tokens come from an embedded engine (`local_`), whether the
// backend under test is that engine itself or a client of a server over it.
class LocalEngineEnvironment : public ContractEnvironment {
public:
    void addUser(const SeedUser& user) override;
    std::string customToken(const std::optional<std::string>& tenantID, const std::string& uid) override;

protected:
    std::shared_ptr<LocalBackend> local_;
};

struct ContractParam {
    std::string name;
    std::function<std::unique_ptr<ContractEnvironment>()> makeEnvironment;
};

// Test names and failure messages show the implementation's name, not the parameter's bytes.
inline void PrintTo(const ContractParam& param, std::ostream* out) { *out << param.name; }

inline std::string contractParamName(const ::testing::TestParamInfo<ContractParam>& info) { return info.param.name; }

class BackendContract : public ::testing::TestWithParam<ContractParam> {
protected:
    void SetUp() override;
    void TearDown() override;

    // The default database, and a database named for a tenant.
    std::shared_ptr<Firestore> db();
    std::shared_ptr<Firestore> tenantDB(const std::string& tenantKey);
    // Signs in a seeded user (ok@example.com / "correct horse"), needed before calling functions.
    void signIn();

    std::unique_ptr<ContractEnvironment> environment;
    std::shared_ptr<Backend> backend;
};

// The query cases share a seeded collection of cities.
class QueryContract : public BackendContract {
protected:
    void SetUp() override;
    std::vector<std::string> run(const Query& query);

    CollectionReference cities;
};

} // namespace CloudBackend::Contract

#define KORVANE_INSTANTIATE_BACKEND_CONTRACT(prefix, param)                                                            \
    INSTANTIATE_TEST_SUITE_P(prefix, BackendContract, ::testing::Values param,                                         \
                             ::CloudBackend::Contract::contractParamName);                                             \
    INSTANTIATE_TEST_SUITE_P(prefix, QueryContract, ::testing::Values param, ::CloudBackend::Contract::contractParamName)
