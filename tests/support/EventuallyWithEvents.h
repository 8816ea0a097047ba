#pragma once

#include "support/Eventually.h"

#include <QCoreApplication>

#include <functional>
#include <string_view>

namespace TestSupport {

// eventually() with the event loop running between the polls, so results posted to the main
// thread arrive.
inline ::testing::AssertionResult eventuallyWithEvents(const std::function<bool()>& condition, std::string_view what)
{
    return eventually(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        what);
}

} // namespace TestSupport
