// The refusal the accounts' files return for a failed account change (private to the accounts).

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Records/GroupRecords.h"

#include <string>

namespace Korvane::Admin {

namespace {

inline AdminError adminFailure(std::string message)
{
    return AdminFailure{std::move(message)}.error();
}

} // namespace

} // namespace Korvane::Admin
