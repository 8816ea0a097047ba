// The storage path of a generated image, from its reference or its file record.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The storage path of a generated image: a "tenantDocs/" or "flamelink/" path as it is, otherwise
// the "bestanden" record named by the reference's last part ("storagePath" folder and "file").
// `readRecord` gives nothing when the record cannot be read.
std::optional<std::string> generatedImageStoragePath(
    std::string_view reference,
    const std::function<std::optional<DesktopCore::AnyValue::Map>(const std::string& id)>& readRecord);

} // namespace Korvane
