// The backend's function groups: which group function serves each callable.

#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>

namespace CloudBackend {

// The backend gathers its callables into seven function groups; each group is also served by one
// group function, which takes the wanted function's name as its action. Fixed data, shared by the
// client's routing and the local server's group functions.
using FunctionGroupTable = std::unordered_map<std::string_view, std::string_view>;

// Group key → group function ("chat" → "backendChat", ...): seven rows.
const FunctionGroupTable& groupFunctions();
// Function name → group key: 224 rows. A name outside it is never routed.
const FunctionGroupTable& callableGroups();
// The group function that serves `name`; none for a name outside the table.
std::optional<std::string_view> groupFunctionOf(std::string_view name);

} // namespace CloudBackend
