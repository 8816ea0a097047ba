// The window's backend calls off the main thread, answered on it.

#pragma once

#include "Korvane/Messages/MessageReportSheet.h"
#include "Korvane/Voice/NativeVoiceModel.h"

#include "CloudBackend/Functions.h"

#include "DesktopCore/AnyValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// The window's backend calls off the main thread, answered on it.

// One report of an answer, sent off the main thread; the answer comes back on it.
ReportSender reportSender(std::shared_ptr<CloudBackend::Functions> functions);

// A backend function off the main thread, its reply back on it.
void callInBackground(std::shared_ptr<CloudBackend::Functions> functions, std::string name, DesktopCore::AnyValue payload,
                      std::optional<double> timeout, std::function<void(NativeVoiceModel::Reply)> done);

} // namespace Korvane
