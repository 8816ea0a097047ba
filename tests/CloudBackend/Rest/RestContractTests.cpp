#include "CloudBackend/BackendContract.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"

namespace CloudBackend::Contract {

namespace {

using namespace std::chrono_literals;

// The REST client against korvane-backend's server, started in this process on a random loopback
// port over a fresh in-memory engine, and stopped with the environment.
class RestEnvironment final : public LocalEngineEnvironment {
public:
    RestEnvironment()
    {
        auto opened = LocalBackend::open();
        if (!opened) {
            ADD_FAILURE() << opened.error().description();
            return;
        }
        local_ = *opened;
        auto started = BackendServer::start(local_);
        if (!started) {
            ADD_FAILURE() << started.error().description();
            return;
        }
        server_ = std::move(*started);
        auto settings = RestSettings::forLocalServer(server_->address(), local_->options().projectID,
                                                     local_->options().storageBucket);
        // Listeners poll; a short interval keeps the listener cases quick.
        settings.pollInterval = 20ms;
        rest_ = RestBackend::create(std::move(settings));
    }

    ~RestEnvironment() override
    {
        // The client goes first: its listeners' polls must not meet a stopped server.
        rest_.reset();
        server_.reset();
    }

    std::shared_ptr<Backend> backend() override { return rest_; }

    void registerFunction(const std::string& name, FunctionHandler handler, bool isPublic) override
    {
        local_->functionRegistry().registerFunction(name, std::move(handler), isPublic);
    }

private:
    std::unique_ptr<BackendServer> server_;
    std::shared_ptr<RestBackend> rest_;
};

} // namespace

KORVANE_INSTANTIATE_BACKEND_CONTRACT(Rest, (ContractParam{"Rest", [] {
                                        return std::unique_ptr<ContractEnvironment>(new RestEnvironment());
                                    }}));

} // namespace CloudBackend::Contract
