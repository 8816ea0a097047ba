// Image files as the agent's file tools hand them to a model.

#pragma once

#include "DesktopAgent/Tools/ToolServices.h"

namespace Korvane {

// Image files as the file tools hand them to a model, decoded with Qt's image readers: turned as
// their orientation says, reduced to the longer side asked for, drawn on white and encoded as
// JPEG. Thread-safe; blocking.
class ImageFileReader final : public DesktopAgent::ImageReading {
public:
    std::optional<std::string> jpeg(const std::string& fileLocation, int longestSide, int quality) const override;
};

} // namespace Korvane
