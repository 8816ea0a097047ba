// The local server's seven group functions.

#pragma once

namespace CloudBackend {

class LocalFunctionRegistry;

// The seven group functions ("backendChat", "backendAccount", ...): each takes {"action": the name
// of one function of its group, "data": that function's payload or null} and answers exactly as
// the named function answers that payload, its errors and streamed messages included. An action
// outside the group is invalid-argument. The named function keeps its own sign-in rule.
void registerFunctionGroupFunctions(LocalFunctionRegistry& registry);

} // namespace CloudBackend
