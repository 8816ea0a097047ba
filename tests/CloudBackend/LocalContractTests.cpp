/*
 * Runs the shared contract suite against the engine living in the test process. The instantiation
 * at the bottom hands the suite a factory; each environment it makes opens a LocalBackend and
 * seeds users, custom tokens and functions by calling that backend directly. Seeding errors become
 * recorded test failures, so they appear beside the contract checks they would upset.
 */
#include "CloudBackend/BackendContract.h"

#include "CloudBackend/LocalBackend.h"

namespace CloudBackend::Contract {

namespace {

// The embedded engine in this process, on an in-memory database and a private storage folder.
class LocalEnvironment final : public ContractEnvironment {
public:
    LocalEnvironment()
    {
        // ADD_FAILURE rather than an ASSERT macro, because the fatal macros return from the
        // function and do not compile in a constructor.
        auto opened = LocalBackend::open();
        if (!opened) ADD_FAILURE() << opened.error().description();
        else local_ = *opened;
    }

    std::shared_ptr<Backend> backend() override { return local_; }

    void addUser(const SeedUser& user) override
    {
        NewUser newUser;
        newUser.tenantID = user.tenantID;
        newUser.uid = user.uid;
        newUser.email = user.email;
        newUser.password = user.password;
        newUser.displayName = user.displayName;
        newUser.customClaims = user.customClaims;
        if (const auto created = local_->identity().createUser(newUser); !created)
            ADD_FAILURE() << created.error().description();
    }

    std::string customToken(const std::optional<std::string>& tenantID, const std::string& uid) override
    {
        const auto token = local_->identity().createCustomToken(tenantID, uid);
        if (!token) ADD_FAILURE() << token.error().description();
        // The signature has no room for an error, so after the failure is recorded the caller gets
        // an empty token.
        return token.value_or("");
    }

    void registerFunction(const std::string& name, FunctionHandler handler, bool isPublic) override
    {
        local_->functionRegistry().registerFunction(name, std::move(handler), isPublic);
    }

private:
    std::shared_ptr<LocalBackend> local_;
};

} // namespace

// The parentheses around ContractParam keep its comma from splitting the macro's arguments, since
// braces do not protect commas from the preprocessor.
KORVANE_INSTANTIATE_BACKEND_CONTRACT(Local, (ContractParam{"Local", [] {
                                         return std::unique_ptr<ContractEnvironment>(new LocalEnvironment());
                                     }}));

} // namespace CloudBackend::Contract
