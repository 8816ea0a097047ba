/*
 * Runs the shared backend contract against an engine opened in this process: the instantiation
 * hands the contract a factory, and the environment it builds supplies the backend and registers
 * functions directly in that engine's registry.
 */
#include "CloudBackend/BackendContract.h"

#include "CloudBackend/Local/LocalBackend.h"

namespace CloudBackend::Contract {

namespace {

// The embedded engine in this process, on an in-memory database and a private storage folder.
class LocalEnvironment final : public LocalEngineEnvironment {
public:
    LocalEnvironment()
    {
        auto opened = LocalBackend::open();
        // ADD_FAILURE fits here because GoogleTest's fatal assertions return from the function,
        // which a constructor does not allow.
        if (!opened) ADD_FAILURE() << opened.error().description();
        else local_ = *opened;
    }

    std::shared_ptr<Backend> backend() override { return local_; }

    void registerFunction(const std::string& name, FunctionHandler handler, bool isPublic) override
    {
        local_->functionRegistry().registerFunction(name, std::move(handler), isPublic);
    }

};

} // namespace

KORVANE_INSTANTIATE_BACKEND_CONTRACT(Local, (ContractParam{"Local", [] {
                                         return std::unique_ptr<ContractEnvironment>(new LocalEnvironment());
                                     }}));

} // namespace CloudBackend::Contract
