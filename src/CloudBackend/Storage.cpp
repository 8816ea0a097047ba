#include "CloudBackend/Storage.h"

#include <mutex>

namespace CloudBackend {

namespace {

std::mutex& limitsMutex()
{
    static std::mutex mutex;
    return mutex;
}

StorageRetryLimits& limits()
{
    static StorageRetryLimits current;
    return current;
}

} // namespace

void setStorageRetryLimits(StorageRetryLimits newLimits)
{
    std::lock_guard lock(limitsMutex());
    limits() = newLimits;
}

StorageRetryLimits storageRetryLimits()
{
    std::lock_guard lock(limitsMutex());
    return limits();
}

} // namespace CloudBackend
