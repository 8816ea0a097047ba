// The file errors and the texts they show.

#pragma once

#include "Korvane/Errors/ErrorMessages.h"

#include <string>
#include <system_error>
#include <string_view>

namespace Korvane {

// The file errors: a refused name, a record, file or operation not available to the user, a size
// or count limit, and a failed processing of an upload. Their description is a "Chat" text.
enum class FileFailure { invalidName, unavailable, tooLarge, processing };

// "FILE.INVALID_NAME", "FILE.UNAVAILABLE", "FILE.TOO_LARGE", "FILE.PROCESSING_FAILED".
std::string_view messageKey(FileFailure failure);
// The text of its key in the interface language.
std::string localizedDescription(FileFailure failure);
// Of its own domain, so userMessage shows its description.
ErrorInfo errorInfo(FileFailure failure);
// The description of the cloud file store's one error of its own: the backend did not process an upload.
std::string cloudFileProcessingText();

inline constexpr std::string_view fileFailureDomain = "Korvane.FileFailure";

// The failure to show when writing a local file fails. A name the rules accept (240 UTF-16 units)
// can still exceed the 255 bytes a Linux file name may take: ENAMETOOLONG is invalidName, as are
// the other refusals of a name (EINVAL, EILSEQ); EFBIG and ENOSPC are tooLarge; the rest unavailable.
FileFailure localWriteFailure(const std::error_code& error);

} // namespace Korvane
