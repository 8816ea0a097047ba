/*
 * Reads a path from the process environment, recording a test failure without stopping the test.
 */
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace TestSupport {

std::filesystem::path environmentPath(std::string_view variable)
{
    // getenv needs a terminated string, which a view may lack.
    const std::string name(variable);
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) {
        ADD_FAILURE() << name << " is not set; run the test through ctest, which sets it";
        return {};
    }
    return value;
}

} // namespace TestSupport
