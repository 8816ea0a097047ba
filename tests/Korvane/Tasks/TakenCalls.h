// The tasks' "taken" calls made reachable to a test: the knowledge model they go through again, over
// callables that pass each "taken" call to a hook the test may wrap around the real one.

#pragma once

#include "Korvane/Session/NativeKnowledgeModel.h"
#include "Korvane/Tasks/NativeTakenModel.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace Korvane {

class TakenCalls {
public:
    using Error = CloudBackend::BackendError;
    using Call = std::function<std::expected<TakenMap, Error>(const TakenMap& payload, double timeoutSeconds)>;

    explicit TakenCalls(TakenServices services) : services_(std::move(services))
    {
        if (!services_.knowledge) return;
        call = [functions = services_.knowledge->backend().functions](const TakenMap& payload,
                                                                      double timeoutSeconds) -> std::expected<TakenMap, Error> {
            auto reply = functions->call("taken", DesktopCore::AnyValue(payload),
                                         std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000)), {});
            if (!reply) return std::unexpected(reply.error());
            return reply->mapValue() ? *reply->mapValue() : TakenMap{};
        };
    }

    // What every "taken" call goes to; the real call at first.
    Call call;

    // The services again, their knowledge model (same user, tenant and checks) sending "taken"
    // through `call` as it is now.
    TakenServices services() const
    {
        auto made = services_;
        if (!made.knowledge) return made;
        auto backend = made.knowledge->backend();
        backend.functions = std::make_shared<Hooked>(backend.functions, call);
        made.knowledge = std::make_shared<NativeKnowledgeModel>(made.knowledge->tenant(), LoginIdentity{}, std::nullopt, std::move(backend));
        return made;
    }

private:
    class Hooked : public CloudBackend::Functions {
    public:
        Hooked(std::shared_ptr<CloudBackend::Functions> real, Call hook) : real_(std::move(real)), hook_(std::move(hook)) {}
        std::string region() const override { return real_->region(); }
        std::expected<DesktopCore::AnyValue, Error> call(std::string_view name, const DesktopCore::AnyValue& payload,
                                                         std::chrono::milliseconds timeout, const DesktopCore::CancellationToken& token) override
        {
            if (name != "taken" || !hook_ || !payload.mapValue()) return real_->call(name, payload, timeout, token);
            auto reply = hook_(*payload.mapValue(), timeout.count() / 1000.0);
            if (!reply) return std::unexpected(reply.error());
            return DesktopCore::AnyValue(std::move(*reply));
        }
        std::expected<DesktopCore::AnyValue, Error> stream(std::string_view name, const DesktopCore::AnyValue& payload,
                                                           std::chrono::milliseconds timeout, const CloudBackend::StreamMessageHandler& onMessage,
                                                           const DesktopCore::CancellationToken& token) override
        {
            return real_->stream(name, payload, timeout, onMessage, token);
        }

    private:
        std::shared_ptr<CloudBackend::Functions> real_;
        Call hook_;
    };

    TakenServices services_;
};

} // namespace Korvane
