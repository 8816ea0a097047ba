// The signed-in session's tenant key as function routing reads it.

#include "Korvane/Backend/FunctionGroupTenant.h"

#include <mutex>
#include <utility>

namespace Korvane::FunctionGroupTenant {

namespace {

struct Guarded {
    std::mutex mutex;
    std::optional<std::string> value;
};

Guarded& guarded()
{
    static Guarded instance;
    return instance;
}

} // namespace

std::optional<std::string> current()
{
    auto& state = guarded();
    std::lock_guard lock(state.mutex);
    return state.value;
}

void setCurrent(std::optional<std::string> tenant)
{
    auto& state = guarded();
    std::lock_guard lock(state.mutex);
    state.value = std::move(tenant);
}

} // namespace Korvane::FunctionGroupTenant
