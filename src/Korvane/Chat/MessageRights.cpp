// Whether the session may delete its own chat messages, and whether the account has speech support.

#include "Korvane/Chat/MessageRights.h"

#include <array>
#include <string_view>

namespace Korvane {

bool canDeleteOwnMessages(const SchoolSession& session)
{
    if (!session.permissions) return false;
    const Record* level = &*session.permissions;
    constexpr std::array<std::string_view, 3> path{"tenant", "chatberichten", "delete"};
    for (const auto step : path) {
        const auto found = level->find(std::string(step));
        if (found == level->end() || !found->second.mapValue()) return false;
        level = found->second.mapValue();
    }
    const auto own = level->find("eigenRecords");
    return own != level->end() && own->second.boolValue() == true;
}

bool accountHasSpeechSupport(const Record& account)
{
    const auto found = account.find("heeftSpraakOndersteuning");
    return found != account.end() && found->second.boolValue() == true;
}

} // namespace Korvane
