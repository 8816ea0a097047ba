// The one error of the update path.

#pragma once

#include <string>

namespace DesktopCore {

// The one error of the update path. Its user-facing description is the message itself: the update
// refusals carry fixed Dutch messages, and failures of the platform carry the platform's text.
struct UpdateError {
    std::string message;

    const std::string& description() const { return message; }
    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

} // namespace DesktopCore
