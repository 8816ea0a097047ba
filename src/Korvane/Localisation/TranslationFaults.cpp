// How wrong translation lookups are logged once and kept for the tests.

#include "Korvane/Localisation/TranslationFaults.h"

#include "DesktopCore/Log.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace Korvane {

namespace {

struct Record {
    std::mutex mutex;
    std::set<TranslationFault> logged;
    std::vector<TranslationFault> pending;
};

Record& record()
{
    // Never destroyed: a lookup during shutdown still finds it.
    static auto* const instance = new Record;
    return *instance;
}

} // namespace

std::string TranslationFault::description() const
{
    return (kind == Kind::countMissing ? "plural text looked up without its count: " : "key missing from nl.json: ") + key;
}

void TranslationFaults::record(TranslationFault::Kind kind, std::string_view key)
{
    TranslationFault fault{kind, std::string(key)};
    auto& faults = Korvane::record();
    std::lock_guard lock(faults.mutex);
    if (std::ranges::find(faults.pending, fault) == faults.pending.end()) faults.pending.push_back(fault);
    if (faults.logged.insert(fault).second)
        DesktopCore::Logger("Korvane", "Localisation").notice("{}", fault.description());
}

std::vector<TranslationFault> TranslationFaults::take()
{
    auto& faults = Korvane::record();
    std::lock_guard lock(faults.mutex);
    return std::exchange(faults.pending, {});
}

} // namespace Korvane
