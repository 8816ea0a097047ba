// The agent's fresh identifiers and where an object takes them from.

#pragma once

#include <functional>
#include <string>

namespace DesktopAgent {

// A fresh random (version 4) UUID as 8-4-4-4-12 lower-case hexadecimal digits. Thread-safe.
std::string newUUIDString();

// Where an object takes its fresh identifiers from; tests install a deterministic one.
using IdentifierSource = std::function<std::string()>;

inline IdentifierSource randomIdentifiers() { return newUUIDString; }

} // namespace DesktopAgent
