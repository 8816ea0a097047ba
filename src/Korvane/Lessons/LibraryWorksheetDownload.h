// The library's download of a lesson's worksheet or answer sheet, from the backend's file to the user's folder.

#pragma once

#include "Korvane/Lessons/WorksheetDownload.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Functions.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class L10n;

// The library's download of a lesson's worksheet or answer sheet: the backend makes the file, the
// user picks where it goes, it is written and shown. The outcome as the text of a failure, none
// when the file was saved or the dialog cancelled.
// With an `owner`, nothing is delivered once it is gone; without one, always.
using WorksheetDownloadDone = std::function<void(std::optional<std::string> failure, std::optional<std::string> savedPath)>;
void downloadWorksheetPdf(const SignedInContext& context, std::shared_ptr<CloudBackend::Functions> functions, const AssistantItem& item,
                          bool answers, const L10n& l10n, QObject* owner,
                          std::function<std::optional<std::string>(const WorksheetFile&)> chooseLocation,
                          std::function<void(const std::string&)> reveal, WorksheetDownloadDone done);

} // namespace Korvane
