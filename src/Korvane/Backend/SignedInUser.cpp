// The signed-in user's identifier as function routing reads it.

#include "Korvane/Backend/SignedInUser.h"

#include <mutex>
#include <utility>

namespace Korvane::SignedInUser {

namespace {

struct Guarded {
    std::mutex mutex;
    Reader reader;
};

Guarded& guarded()
{
    static Guarded instance;
    return instance;
}

} // namespace

// The reader is copied under the lock and called after its release, so a reader may itself call
// setReader() without a deadlock. A replaced reader can therefore still be running when
// setReader() returns.
std::optional<std::string> uid()
{
    Reader reader;
    {
        auto& state = guarded();
        std::lock_guard lock(state.mutex);
        reader = state.reader;
    }
    if (!reader) return std::nullopt;
    return reader();
}

void setReader(Reader reader)
{
    auto& state = guarded();
    std::lock_guard lock(state.mutex);
    state.reader = std::move(reader);
}

} // namespace Korvane::SignedInUser
