#pragma once

#include <filesystem>
#include <string_view>

namespace TestSupport {

// The path the test's environment names (the build sets these for every test): the tests' data
// folder "KORVANE_TEST_DATA", the sandbox launcher "KORVANE_SANDBOX_LAUNCHER". An unset or empty
// variable fails the test and gives an empty path.
std::filesystem::path environmentPath(std::string_view variable);

// The folder of the tests' own data files.
inline std::filesystem::path testDataFolder() { return environmentPath("KORVANE_TEST_DATA"); }

} // namespace TestSupport
