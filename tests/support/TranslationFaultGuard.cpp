// Compiled into every program that links the window-test support: a test fails when a text it showed
// came from a lookup that shows a person a wrong text (a plural text without its count, a key Dutch
// lacks), so such a lookup cannot come back unseen.
#include "Korvane/Localisation/TranslationFaults.h"

#include <gtest/gtest.h>

namespace {

class TranslationFaultListener final : public ::testing::EmptyTestEventListener {
    // End events run in reverse order of the listeners, so this runs before the printer reports the
    // test, and a failure added here belongs to the test. Faults from before the test (a suite's
    // shared set-up) are reported with its first test rather than dropped.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (const auto& fault : Korvane::TranslationFaults::take()) ADD_FAILURE() << fault.description();
    }
};

[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TranslationFaultListener);
    return true;
}();

} // namespace
